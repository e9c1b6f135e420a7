// The bapdb container format (docs/container.md): a header, a table of the contained files and their
// zlib-compressed bytes, sealed by BLAKE2b digests and, with a password, encrypted with
// XChaCha20-Poly1305 under an Argon2id key. Reading and writing both live here, so that what the
// writer makes is what the reader accepts; the limits below bind both.
#ifndef BAPDB_CONTAINER_CONTAINERFORMAT_H
#define BAPDB_CONTAINER_CONTAINERFORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {
namespace Container {

constexpr uint8_t Magic[8] = {0x89, 'B', 'A', 'P', 'C', '\r', '\n', 0x1A};
constexpr uint16_t FormatVersion = 1;
constexpr uint16_t FlagEncrypted = 0x0001;
constexpr uint32_t KdfNone = 0;
constexpr uint32_t KdfArgon2id13 = 2;  // libsodium's crypto_pwhash_ALG_ARGON2ID13

// Byte offsets of the header fields (little-endian).
constexpr size_t OffsetVersion = 8;
constexpr size_t OffsetFlags = 10;
constexpr size_t OffsetKdf = 12;
constexpr size_t OffsetOpsLimit = 16;
constexpr size_t OffsetMemLimitKiB = 20;
constexpr size_t OffsetSalt = 24;
constexpr size_t OffsetNonce = 40;
constexpr size_t OffsetPasswordCheck = 64;
constexpr size_t OffsetBodySize = 96;
constexpr size_t OffsetBodyDigest = 104;
constexpr size_t OffsetHeaderDigest = 136;
constexpr size_t HeaderSize = 168;

constexpr size_t SaltSize = 16;
constexpr size_t NonceSize = 24;
constexpr size_t KeySize = 32;
constexpr size_t DigestSize = 32;
constexpr size_t TagSize = 16;

// Limits: the reader refuses what exceeds them before it allocates, the writer refuses to make it.
constexpr uint64_t MaxContainerBytes = 256ull << 20;
constexpr uint32_t MaxFiles = 4096;
constexpr size_t MaxNameBytes = 255;
constexpr uint64_t MaxUnpackedTotal = 512ull << 20;
// Deflate cannot shrink data by more than about 1032:1, so a file claiming more is damaged.
constexpr uint64_t MaxInflateRatio = 1032;
// Argon2id's costs as a container may ask for them: from libsodium's minimum up to four passes over
// 256 MiB, so that opening a hostile container costs seconds at most.
constexpr uint32_t MinOpsLimit = 1;
constexpr uint32_t MaxOpsLimit = 4;
constexpr uint32_t MinMemLimitKiB = 8;
constexpr uint32_t MaxMemLimitKiB = 256u << 10;
// What bapdb pack uses: libsodium's interactive costs (2 passes, 64 MiB).
constexpr uint32_t DefaultOpsLimit = 2;
constexpr uint32_t DefaultMemLimitKiB = 64u << 10;
// The longest password the loader hands over.
constexpr size_t MaxPasswordBytes = 999;

enum class Status {
    Ok,
    Unreadable,     // the file cannot be read
    NotContainer,   // no container magic
    Damaged,        // truncated, altered or inconsistent
    Unsupported,    // another format version, or costs beyond the limits
    WrongPassword,  // encrypted, and the password is not its password
    TooLarge,       // beyond a limit
    NoMemory,
};

struct Outcome {
    Status Code = Status::Ok;
    std::string Reason;  // what was wrong, for people; "" when Ok
    bool Ok() const { return Code == Status::Ok; }
};

struct FileEntry {
    std::string Name;
    std::vector<uint8_t> Bytes;
    uint32_t PackedSize = 0;  // its compressed size in the container
};

struct ContainerInfo {
    uint16_t Version = 0;
    bool Encrypted = false;
    uint32_t OpsLimit = 0;
    uint32_t MemLimitKiB = 0;
};

// Opens container bytes whole: checks, decrypts with the password (ignored for a container without
// one) and unpacks every file. On failure files is empty.
Outcome ReadContainer(std::vector<uint8_t>& bytes, const std::string& password, ContainerInfo& info,
                     std::vector<FileEntry>& files);
// Reads the file (at most MaxContainerBytes) and opens it.
Outcome ReadContainerFile(const std::string& path, const std::string& password, ContainerInfo& info,
                          std::vector<FileEntry>& files);
// The header alone, for telling an encrypted container before asking for its password.
Outcome ReadHeader(const uint8_t* bytes, size_t size, ContainerInfo& info);

struct PackInput {
    std::string Name;
    const uint8_t* Bytes = nullptr;
    size_t Size = 0;
};

struct PackOptions {
    std::string Password;  // "" for a container that is only compressed
    uint32_t OpsLimit = DefaultOpsLimit;
    uint32_t MemLimitKiB = DefaultMemLimitKiB;
};

// Lays out and compresses the files into a container body (table and data), then seals it.
Outcome WriteContainer(const std::vector<PackInput>& files, const PackOptions& options,
                       std::vector<uint8_t>& out);
// Seals a body as it is: header, encryption with a password, digests. The fuzz target seals bodies of
// its own this way to reach the table and the unpacking behind the digests.
Outcome SealBody(const std::vector<uint8_t>& body, const PackOptions& options, std::vector<uint8_t>& out);

}  // namespace Container
}  // namespace BapDb

#endif
