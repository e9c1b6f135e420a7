// BLF logs written byte by byte for the reader tests: a file header, objects with a version-1 header, CAN
// messages and zlib-packed log containers, with the sizes a test may falsify.
#ifndef BAPDB_TESTS_SUPPORT_BLFWRITER_H
#define BAPDB_TESTS_SUPPORT_BLFWRITER_H

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {
namespace Test {

inline void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}
inline void Put64(std::string& s, uint64_t v) {
    Put32(s, static_cast<uint32_t>(v));
    Put32(s, static_cast<uint32_t>(v >> 32));
}

// A BLF file header of 144 bytes, as the recording tools write it.
inline std::string BlfHeader() {
    std::string s = "LOGG";
    Put32(s, 144);
    s.resize(144, '\0');
    return s;
}

// An object with a version-1 header (flags 2: nanoseconds, or 1: 10 microseconds); size is what the
// header claims, 0 for the real one.
inline std::string BlfObject(uint32_t type, const std::string& body, uint64_t stamp, uint32_t flags = 2,
                             uint32_t size = 0) {
    std::string s = "LOBJ";
    Put16(s, 32);
    Put16(s, 1);
    Put32(s, size ? size : static_cast<uint32_t>(32 + body.size()));
    Put32(s, type);
    Put32(s, flags);
    Put16(s, 0);
    Put16(s, 0);
    Put64(s, stamp);
    s += body;
    s.append(s.size() % 4, '\0');  // objects are followed by size % 4 padding bytes
    return s;
}

// A CAN message object on channel 1: channel, flags, DLC, id (bit 31: 29 bits), 8 data bytes.
inline std::string BlfCan(uint32_t rawId, const std::vector<uint8_t>& data, uint64_t stamp,
                          uint32_t flags = 2) {
    std::string body;
    Put16(body, 1);
    body += '\0';
    body += static_cast<char>(data.size());
    Put32(body, rawId);
    for (uint8_t b : data) body += static_cast<char>(b);
    body.resize(16, '\0');
    return BlfObject(1, body, stamp, flags);
}

// A log container of the objects, zlib-packed; claimed is the unpacked size it states (0: the real one).
inline std::string BlfContainer(const std::string& objects, uint32_t claimed = 0) {
    std::string packed(compressBound(static_cast<uLong>(objects.size())), '\0');
    uLongf length = static_cast<uLongf>(packed.size());
    compress(reinterpret_cast<Bytef*>(&packed[0]), &length, reinterpret_cast<const Bytef*>(objects.data()),
             static_cast<uLong>(objects.size()));
    packed.resize(length);
    std::string s = "LOBJ";
    Put16(s, 16);
    Put16(s, 1);
    Put32(s, static_cast<uint32_t>(16 + 16 + packed.size()));
    Put32(s, 10);
    Put16(s, 2);
    s.append(6, '\0');
    Put32(s, claimed ? claimed : static_cast<uint32_t>(objects.size()));
    s.append(4, '\0');
    s += packed;
    s.append(s.size() % 4, '\0');
    return s;
}

}  // namespace Test
}  // namespace BapDb

#endif
