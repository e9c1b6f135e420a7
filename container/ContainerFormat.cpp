/*
 * Writes and opens containers that hold several named files in one byte block: a fixed header,
 * then a body made of a table and zlib streams. WriteContainer compresses the inputs and builds
 * the body, and SealBody adds the header, the optional encryption and the digests. Opening runs
 * the other way: ReadContainerFile loads the bytes, ReadContainer wraps Read, which checks the
 * header and the body digest, decrypts if needed and hands the plain body to UnpackBody. Each
 * layer is checked before the next one is interpreted, so the order of these steps decides which
 * Status a caller gets. No state is kept between calls apart from libsodium's own initialisation.
 */
#include "ContainerFormat.h"

#include <sodium.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace BapDb {
namespace Container {

namespace {

// The context of the two keys derived from the password's Argon2id output.
constexpr char KeyContext[crypto_kdf_CONTEXTBYTES + 1] = "bapdbcnt";
// These ids and the context are part of the format. Changing one of them derives other keys, and
// encrypted containers written before would then be refused as having a wrong password.
constexpr uint64_t EncryptionKeyId = 1;
constexpr uint64_t CheckKeyId = 2;
// The body's associated data: the header up to and with the body size (the digests after it cover the
// ciphertext, so they cannot be part of what the cipher authenticates).
constexpr size_t AssociatedBytes = OffsetBodyDigest;
// A table entry: name length, name (at least one byte), unpacked size, packed size, offset.
constexpr size_t EntryFixedBytes = 2 + 4 + 4 + 8;

// The header's field sizes are plain numbers, while libsodium reads and writes as many bytes as
// its own constants say. A mismatch has to stop the build, or a call would run over into the next
// field.
static_assert(crypto_pwhash_SALTBYTES == SaltSize, "salt size");
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == NonceSize, "nonce size");
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == KeySize, "key size");
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == TagSize, "tag size");
static_assert(crypto_kdf_KEYBYTES == KeySize, "derivation key size");
// The header digest is the last field and ends the header exactly: 136 + 32 = 168.
static_assert(OffsetHeaderDigest + DigestSize == HeaderSize, "header layout");

// Numbers are stored low byte first, one byte at a time, so the result depends neither on the
// host's byte order nor on alignment. Table fields follow names of varying length and can start at
// any address. 0x1234 becomes 34 12.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Starts at the highest byte and shifts it up as the lower ones join: 2C 01 00 00 gives 0x012C,
// which is 300.
uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

Outcome Fail(Status code, const std::string& reason) { return Outcome{code, reason}; }

// sodium_init returns 0 the first time, 1 when it has already run and -1 on failure, so each entry
// point can call this again without harm.
bool Start() { return sodium_init() >= 0; }

// ftell's long has 32 bits on Windows.
int64_t FileOffset(FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

// No key goes into the hash, so damage can be found before a password is known.
bool Digest(uint8_t* out, const uint8_t* data, size_t size) {
    return crypto_generichash(out, DigestSize, data, size, nullptr, 0) == 0;
}

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The encryption key and the check value that tells a wrong password from damaged bytes. Both are
// subkeys of the Argon2id output, so revealing the check value reveals nothing of the other key.
struct Keys {
    uint8_t Encryption[KeySize];
    uint8_t Check[KeySize];
    // The arrays stay unset until DeriveKeys fills them. Copying is off so that no second set of
    // keys arises beside the one the destructor wipes.
    Keys() = default;
    Keys(const Keys&) = delete;
    Keys& operator=(const Keys&) = delete;
    ~Keys() {
        // A plain memset on an object about to die may be optimised away; sodium_memzero is not.
        sodium_memzero(Encryption, sizeof Encryption);
        sodium_memzero(Check, sizeof Check);
    }
};

// The same password, salt and costs give the same keys, which is how Read recovers what SealBody
// used. Both callers have the costs checked by CostsWithinLimits first, since they set the time
// and memory spent here: 65536 KiB asks for 67108864 bytes.
Outcome DeriveKeys(const std::string& password, const uint8_t* salt, uint32_t opsLimit, uint32_t memLimitKiB,
                   Keys& keys) {
    uint8_t master[KeySize];
    // Fails only when the memory it asks for cannot be had.
    if (crypto_pwhash(master, sizeof master, password.data(), password.size(), salt, opsLimit,
                      static_cast<size_t>(memLimitKiB) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return Fail(Status::NoMemory, "not enough memory for the key derivation");
    crypto_kdf_derive_from_key(keys.Encryption, KeySize, EncryptionKeyId, KeyContext, master);
    crypto_kdf_derive_from_key(keys.Check, KeySize, CheckKeyId, KeyContext, master);
    // Both subkeys can be derived again from this value, so it is wiped as soon as they exist.
    sodium_memzero(master, sizeof master);
    return Outcome();
}

// Both ends of each range are allowed: 4 passes over 262144 KiB are accepted, 5 passes are not.
// SealBody applies the same test as ReadHeader, so it cannot write costs the reader would refuse.
bool CostsWithinLimits(uint32_t opsLimit, uint32_t memLimitKiB) {
    return opsLimit >= MinOpsLimit && opsLimit <= MaxOpsLimit && memLimitKiB >= MinMemLimitKiB &&
           memLimitKiB <= MaxMemLimitKiB;
}

// The table and the unpacked files of a plain body.
Outcome UnpackBody(const uint8_t* body, size_t size, std::vector<FileEntry>& files) {
    // Four bytes are enough for a body: a count of 0 with nothing after it is accepted and yields
    // no files.
    if (size < 4) return Fail(Status::Damaged, "its table is cut short");
    const uint32_t count = Get32(body);
    if (count > MaxFiles)
        return Fail(Status::TooLarge, "its table lists " + std::to_string(count) + " files, more than " +
                                          std::to_string(MaxFiles));
    size_t pos = 4;
    // An entry takes at least 18 + 1 = 19 bytes, so a body of 42 bytes can list (42 - 4) / 19 = 2
    // files at most. Checking this first keeps a false count from sizing the two vectors below.
    if (count > (size - pos) / (EntryFixedBytes + 1))
        return Fail(Status::Damaged, "its table lists more files than the container can hold");

    // Entries are collected here first, so that the whole table is checked before space for any
    // unpacked file is allocated.
    struct Place {
        uint32_t Size, Packed;
        uint64_t Offset;
    };
    std::vector<Place> places(count);
    files.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        // pos never passes size, because every advance is preceded by a check of the bytes left.
        // The unsigned subtraction therefore cannot wrap.
        if (size - pos < 2) return Fail(Status::Damaged, "its table is cut short");
        const size_t nameLength = Get16(body + pos);
        pos += 2;
        if (nameLength == 0 || nameLength > MaxNameBytes)
            return Fail(Status::Damaged, "file " + std::to_string(i) + " has a name of " +
                                             std::to_string(nameLength) + " bytes");
        // The 16 bytes after the name are the unpacked size (4), the packed size (4) and the
        // offset (8).
        if (size - pos < nameLength + 16) return Fail(Status::Damaged, "its table is cut short");
        const char* name = reinterpret_cast<const char*>(body + pos);
        if (std::memchr(name, '\0', nameLength))
            return Fail(Status::Damaged, "file " + std::to_string(i) + " has a zero byte in its name");
        // Names are not compared with one another, so two entries with the same name both come
        // out, in table order.
        files[i].Name.assign(name, nameLength);
        pos += nameLength;
        places[i] = Place{Get32(body + pos), Get32(body + pos + 4), Get64(body + pos + 8)};
        pos += 16;
    }

    // The files' bytes follow the table back to back, in table order, up to the end of the body.
    const uint64_t dataSize = size - pos;
    // next is where the coming file must start, counted from the end of the table. It stays at or
    // below dataSize, which keeps the subtraction in the loop from wrapping. With packed sizes 30
    // and 50 the offsets must be 0 and 30, and next ends at 80.
    uint64_t next = 0;
    uint64_t total = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Place& place = places[i];
        if (place.Offset != next || place.Packed > dataSize - next)
            return Fail(Status::Damaged, "the table points outside the container for " + files[i].Name);
        // The product is computed in 64 bits and cannot overflow. Ten packed bytes may claim up to
        // 10320 unpacked ones; zero packed bytes may claim none.
        if (place.Size > MaxInflateRatio * place.Packed)
            return Fail(Status::Damaged, "the table claims more for " + files[i].Name +
                                             " than its packed bytes can hold");
        // Checked after each addition, so the sum stops growing soon after the limit. It bounds
        // what the resize calls below can allocate together.
        total += place.Size;
        if (total > MaxUnpackedTotal)
            return Fail(Status::TooLarge, "its files unpack to more than " +
                                              std::to_string(MaxUnpackedTotal >> 20) + " MiB");
        next += place.Packed;
    }
    if (next != dataSize) return Fail(Status::Damaged, "it has bytes after its last file");

    for (uint32_t i = 0; i < count; ++i) {
        const Place& place = places[i];
        FileEntry& file = files[i];
        file.PackedSize = place.Packed;
        file.Bytes.resize(place.Size);
        uint8_t spare = 0;  // zlib wants somewhere to write even when nothing comes
        z_stream stream{};
        if (inflateInit(&stream) != Z_OK) return Fail(Status::NoMemory, "not enough memory to unpack");
        stream.next_in = const_cast<Bytef*>(body + pos + place.Offset);
        stream.avail_in = place.Packed;
        // An empty vector's data() may be null, and inflate rejects a null output pointer even
        // with no room announced. An empty file still has a zlib stream whose end must be read.
        stream.next_out = place.Size > 0 ? file.Bytes.data() : &spare;
        stream.avail_out = place.Size;
        const int result = inflate(&stream, Z_FINISH);
        // The stream must end, use up its input and fill its output exactly. One that yields less
        // than the table says leaves avail_out above 0, one that yields more does not reach
        // Z_STREAM_END, and stray bytes after the stream leave avail_in above 0.
        const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && stream.avail_out == 0;
        // Comes before the returns below, so the inflate state is freed on every outcome.
        inflateEnd(&stream);
        if (result == Z_MEM_ERROR) return Fail(Status::NoMemory, "not enough memory to unpack");
        if (!whole) return Fail(Status::Damaged, "the packed bytes of " + file.Name + " are damaged");
    }
    return Outcome();
}

Outcome Read(std::vector<uint8_t>& bytes, const std::string& password, ContainerInfo& info,
             std::vector<FileEntry>& files) {
    // Success also means that bytes holds at least HeaderSize bytes and that the body has the size
    // the header states. The subtraction below relies on it.
    Outcome header = ReadHeader(bytes.data(), bytes.size(), info);
    if (!header.Ok()) return header;
    if (!Start()) return Fail(Status::NoMemory, "the cryptography library cannot start");

    uint8_t* body = bytes.data() + HeaderSize;
    size_t bodySize = bytes.size() - HeaderSize;
    uint8_t digest[DigestSize];
    // The digest covers the body as stored, so damage is reported before the costly key derivation
    // and is not mistaken for a wrong password.
    if (!Digest(digest, body, bodySize) || sodium_memcmp(digest, bytes.data() + OffsetBodyDigest, DigestSize) != 0)
        return Fail(Status::Damaged, "its contents are damaged");

    if (info.Encrypted) {
        if (bodySize < TagSize) return Fail(Status::Damaged, "its contents are cut short");
        // SealBody encrypts only with a password that is not empty, so an empty one cannot match,
        // and the derivation is spared.
        if (password.empty()) return Fail(Status::WrongPassword, "it is encrypted and needs a password");
        Keys keys;
        Outcome derived = DeriveKeys(password, bytes.data() + OffsetSalt, info.OpsLimit, info.MemLimitKiB, keys);
        if (!derived.Ok()) return derived;
        // Compared before decrypting: a mismatch here means the password, while a failure of the
        // cipher after a match means the contents.
        if (sodium_memcmp(keys.Check, bytes.data() + OffsetPasswordCheck, KeySize) != 0)
            return Fail(Status::WrongPassword, "the password is wrong");
        unsigned long long plainSize = 0;
        // In place: the cipher reads each block before it writes it.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt(body, &plainSize, nullptr, body, bodySize, bytes.data(),
                                                       AssociatedBytes, bytes.data() + OffsetNonce,
                                                       keys.Encryption) != 0)
            return Fail(Status::Damaged, "its encrypted contents do not authenticate");
        // The tag is gone from the end: 116 stored bytes leave 100. UnpackBody needs the shorter
        // size, or it would find bytes after the last file.
        bodySize = static_cast<size_t>(plainSize);
    }
    // Not returned at once, so that the wiping below also happens when unpacking reports damage.
    Outcome unpacked = UnpackBody(body, bodySize, files);
    // The decrypted table and packed bytes go now; only the unpacked files stay.
    sodium_memzero(bytes.data(), bytes.size());
    // clear() would keep the memory allocated; swapping with an empty vector gives it back.
    std::vector<uint8_t>().swap(bytes);
    return unpacked;
}

}  // namespace

Outcome ReadHeader(const uint8_t* bytes, size_t size, ContainerInfo& info) {
    // Clears what an earlier call left. On failure info holds whatever was read up to that point,
    // such as the version of an unsupported container.
    info = ContainerInfo();
    if (size < sizeof Magic || std::memcmp(bytes, Magic, sizeof Magic) != 0)
        return Fail(Status::NotContainer, "it is not a bapdb container");
    if (size < HeaderSize) return Fail(Status::Damaged, "it is cut short in its header");
    info.Version = Get16(bytes + OffsetVersion);
    // The version first: another version may lay out the rest of its header otherwise.
    if (info.Version != FormatVersion)
        return Fail(Status::Unsupported, "it has format version " + std::to_string(info.Version) +
                                             "; this library reads version " + std::to_string(FormatVersion));
    if (!Start()) return Fail(Status::NoMemory, "the cryptography library cannot start");
    uint8_t digest[DigestSize];
    // Covers the first 136 bytes, the body digest among them. The fields below are used only once
    // this matches.
    if (!Digest(digest, bytes, OffsetHeaderDigest) ||
        sodium_memcmp(digest, bytes + OffsetHeaderDigest, DigestSize) != 0)
        return Fail(Status::Damaged, "its header is damaged");

    const uint16_t flags = Get16(bytes + OffsetFlags);
    // Flags of 0x0003 leave 0x0002 after masking and are refused, since an unknown bit could
    // change how the rest is to be read.
    if ((flags & ~FlagEncrypted) != 0) return Fail(Status::Unsupported, "it has flags this library does not know");
    info.Encrypted = (flags & FlagEncrypted) != 0;
    const uint32_t kdf = Get32(bytes + OffsetKdf);
    info.OpsLimit = Get32(bytes + OffsetOpsLimit);
    info.MemLimitKiB = Get32(bytes + OffsetMemLimitKiB);
    if (info.Encrypted) {
        if (kdf != KdfArgon2id13) return Fail(Status::Unsupported, "it names an unknown key derivation");
        if (!CostsWithinLimits(info.OpsLimit, info.MemLimitKiB))
            return Fail(Status::Unsupported, "its key derivation asks for " + std::to_string(info.OpsLimit) +
                                                 " passes over " + std::to_string(info.MemLimitKiB) +
                                                 " KiB, beyond the limits");
    } else if (kdf != KdfNone || !AllZero(bytes + OffsetOpsLimit, OffsetBodySize - OffsetOpsLimit)) {
        // Offsets 16 to 95 hold the costs, salt, nonce and password check. SealBody leaves all of
        // them zero without a password.
        return Fail(Status::Damaged, "its header has key derivation fields but no encryption");
    }

    const uint64_t bodySize = Get64(bytes + OffsetBodySize);
    // size is at least HeaderSize here, so this cannot wrap. With 1000 bytes in hand actual is
    // 832: a stated body of 900 means cut short, one of 800 means 32 bytes too many.
    const uint64_t actual = size - HeaderSize;
    if (bodySize > actual)
        return Fail(Status::Damaged, "it is cut short: " + std::to_string(size) + " of " +
                                         std::to_string(bodySize + HeaderSize) + " bytes");
    if (bodySize < actual)
        return Fail(Status::Damaged, "it has " + std::to_string(actual - bodySize) + " bytes after its end");
    return Outcome();
}

// Turns exceptions from Read into an Outcome. Once unpacking has returned, bytes comes back empty;
// a wrong password is noticed before anything is changed, so the same bytes can be tried again
// with another one.
Outcome ReadContainer(std::vector<uint8_t>& bytes, const std::string& password, ContainerInfo& info,
                      std::vector<FileEntry>& files) {
    files.clear();
    Outcome outcome;
    try {
        outcome = Read(bytes, password, info, files);
    } catch (const std::bad_alloc&) {
        outcome = Fail(Status::NoMemory, "not enough memory");
    } catch (...) {
        outcome = Fail(Status::NoMemory, "not enough memory");
    }
    if (!outcome.Ok()) {
        // A damaged file may follow others that were already unpacked. Their contents are wiped
        // before the memory is released.
        for (FileEntry& file : files) sodium_memzero(file.Bytes.data(), file.Bytes.size());
        files.clear();
    }
    return outcome;
}

Outcome ReadContainerFile(const std::string& path, const std::string& password, ContainerInfo& info,
                          std::vector<FileEntry>& files) {
    files.clear();
    info = ContainerInfo();
    std::vector<uint8_t> bytes;
    try {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return Fail(Status::Unreadable, "it cannot be opened");
        // Stays -1 when the seek fails, which the next check treats like a failed offset query.
        int64_t length = -1;
        if (std::fseek(file, 0, SEEK_END) == 0) length = FileOffset(file);
        if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            std::fclose(file);
            return Fail(Status::Unreadable, "it cannot be read");
        }
        // The cast is sound only because negative lengths were ruled out above. The limit comes
        // before the resize so that a huge file is not loaded.
        if (static_cast<uint64_t>(length) > MaxContainerBytes) {
            std::fclose(file);
            return Fail(Status::TooLarge, "it is larger than " + std::to_string(MaxContainerBytes >> 20) + " MiB");
        }
        bytes.resize(static_cast<size_t>(length));
        // Fewer bytes than measured count as a read error. An empty file passes here and is then
        // refused by ReadHeader as not being a container.
        const bool read = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        std::fclose(file);
        if (!read) return Fail(Status::Unreadable, "it cannot be read");
    } catch (...) {
        return Fail(Status::NoMemory, "not enough memory to read it");
    }
    return ReadContainer(bytes, password, info, files);
}

Outcome SealBody(const std::vector<uint8_t>& body, const PackOptions& options, std::vector<uint8_t>& out) {
    out.clear();
    try {
        if (!Start()) return Fail(Status::NoMemory, "the cryptography library cannot start");
        // The password alone decides. Without one the costs in options are neither checked nor
        // stored.
        const bool encrypted = !options.Password.empty();
        if (options.Password.size() > MaxPasswordBytes)
            return Fail(Status::TooLarge,
                        "the password is longer than " + std::to_string(MaxPasswordBytes) + " bytes");
        if (encrypted && !CostsWithinLimits(options.OpsLimit, options.MemLimitKiB))
            return Fail(Status::Unsupported, "the key derivation's costs are beyond the limits");
        // The cipher adds a 16-byte tag: a body of 100 bytes is stored as 116, and the container
        // has 168 + 116 = 284 bytes.
        const uint64_t bodySize = body.size() + (encrypted ? TagSize : 0);
        if (HeaderSize + bodySize > MaxContainerBytes)
            return Fail(Status::TooLarge, "the container would be larger than " +
                                              std::to_string(MaxContainerBytes >> 20) + " MiB");
        // The zeros matter: without a password they stand as the KdfNone value and as the empty
        // key derivation fields ReadHeader insists on.
        out.assign(HeaderSize + bodySize, 0);
        uint8_t* header = out.data();
        std::memcpy(header, Magic, sizeof Magic);
        Put16(header + OffsetVersion, FormatVersion);
        Put16(header + OffsetFlags, encrypted ? FlagEncrypted : 0);
        Put64(header + OffsetBodySize, bodySize);
        uint8_t* sealed = out.data() + HeaderSize;
        if (encrypted) {
            Put32(header + OffsetKdf, KdfArgon2id13);
            Put32(header + OffsetOpsLimit, options.OpsLimit);
            Put32(header + OffsetMemLimitKiB, options.MemLimitKiB);
            // Drawn anew for each container, so the same password leads to different keys, and
            // equal bodies to different ciphertext.
            randombytes_buf(header + OffsetSalt, SaltSize);
            randombytes_buf(header + OffsetNonce, NonceSize);
            Keys keys;
            Outcome derived =
                DeriveKeys(options.Password, header + OffsetSalt, options.OpsLimit, options.MemLimitKiB, keys);
            if (!derived.Ok()) {
                out.clear();
                return derived;
            }
            // Has to be in place before encrypting, like the fields set above: the cipher
            // authenticates the first 104 header bytes, and a later change to them would make
            // decryption fail.
            std::memcpy(header + OffsetPasswordCheck, keys.Check, KeySize);
            unsigned long long sealedSize = 0;
            // Writes the ciphertext with the tag behind it, filling exactly the space reserved
            // after the header.
            crypto_aead_xchacha20poly1305_ietf_encrypt(sealed, &sealedSize, body.data(), body.size(), header,
                                                       AssociatedBytes, nullptr, header + OffsetNonce,
                                                       keys.Encryption);
        } else if (!body.empty()) {
            std::memcpy(sealed, body.data(), body.size());
        }
        Digest(header + OffsetBodyDigest, sealed, bodySize);
        // Must come last, because the body digest just stored lies within the bytes hashed here.
        Digest(header + OffsetHeaderDigest, header, OffsetHeaderDigest);
    } catch (...) {
        out.clear();
        return Fail(Status::NoMemory, "not enough memory");
    }
    return Outcome();
}

Outcome WriteContainer(const std::vector<PackInput>& files, const PackOptions& options,
                       std::vector<uint8_t>& out) {
    out.clear();
    // The reader would accept a table without files, but the writer does not make one.
    if (files.empty()) return Fail(Status::Damaged, "there is nothing to pack");
    if (files.size() > MaxFiles)
        return Fail(Status::TooLarge, "a container holds at most " + std::to_string(MaxFiles) + " files");
    uint64_t total = 0;
    for (const PackInput& file : files) {
        if (file.Name.empty() || file.Name.size() > MaxNameBytes || file.Name.find('\0') != std::string::npos)
            return Fail(Status::Damaged, "the name '" + file.Name + "' is not 1 to " +
                                             std::to_string(MaxNameBytes) + " bytes without a zero byte");
        total += file.Size;
        // The test on the single size also catches one so large that the addition wrapped. It
        // further ensures that the size fits its 32-bit table field.
        if (file.Size > std::numeric_limits<uint32_t>::max() || total > MaxUnpackedTotal)
            return Fail(Status::TooLarge, "the files come to more than " +
                                              std::to_string(MaxUnpackedTotal >> 20) + " MiB");
    }
    try {
        std::vector<std::vector<uint8_t>> packed(files.size());
        size_t tableSize = 4;
        for (size_t i = 0; i < files.size(); ++i) {
            // compressBound gives the worst case for this size, so compress2 cannot run out of
            // output space.
            uLongf length = compressBound(static_cast<uLong>(files[i].Size));
            packed[i].resize(length);
            if (compress2(packed[i].data(), &length, files[i].Bytes, static_cast<uLong>(files[i].Size),
                          Z_BEST_COMPRESSION) != Z_OK)
                return Fail(Status::NoMemory, "not enough memory to compress " + files[i].Name);
            // compress2 has set length to the bytes really used; the unused rest must not reach
            // the body.
            packed[i].resize(length);
            tableSize += EntryFixedBytes + files[i].Name.size();
        }
        // Holds just the table for now. Names of 5 and 3 bytes need 4 + 23 + 21 = 48 bytes, and
        // pos ends there after the loop.
        std::vector<uint8_t> body(tableSize);
        Put32(body.data(), static_cast<uint32_t>(files.size()));
        size_t pos = 4;
        uint64_t offset = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            Put16(body.data() + pos, static_cast<uint16_t>(files[i].Name.size()));
            pos += 2;
            std::memcpy(body.data() + pos, files[i].Name.data(), files[i].Name.size());
            pos += files[i].Name.size();
            Put32(body.data() + pos, static_cast<uint32_t>(files[i].Size));
            Put32(body.data() + pos + 4, static_cast<uint32_t>(packed[i].size()));
            // Counted from the end of the table, as UnpackBody expects: the first file has 0, the
            // second the packed size of the first.
            Put64(body.data() + pos + 8, offset);
            pos += 16;
            offset += packed[i].size();
            // Stops before the packed data is copied together. The tag is not counted yet;
            // SealBody checks the limit again with it.
            if (HeaderSize + tableSize + offset > MaxContainerBytes)
                return Fail(Status::TooLarge, "the container would be larger than " +
                                                  std::to_string(MaxContainerBytes >> 20) + " MiB");
        }
        // The order must match the table's. Each packed buffer is freed once copied, so the data
        // is not held twice for longer than needed.
        for (std::vector<uint8_t>& data : packed) {
            body.insert(body.end(), data.begin(), data.end());
            std::vector<uint8_t>().swap(data);
        }
        Outcome sealed = SealBody(body, options, out);
        // These bytes can be unpacked without a password, so they are overwritten after sealing,
        // whether it succeeded or not.
        sodium_memzero(body.data(), body.size());
        return sealed;
    } catch (...) {
        out.clear();
        return Fail(Status::NoMemory, "not enough memory");
    }
}

}  // namespace Container
}  // namespace BapDb
