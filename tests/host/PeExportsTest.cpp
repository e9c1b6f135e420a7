// The export table of bapdb.dll: exactly the three entry points (Windows). The interface classes are not
// exported there: a MinGW DLL could only export GCC-mangled names, which MSVC hosts cannot use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Names in the export directory of a PE32+ image; empty when the file is no such image.
class PeImage {
  public:
    explicit PeImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Walks from the PE header through the section table and export directory to the name table. A
    // failed read ends the walk with the names gathered so far.
    std::vector<std::string> ExportNames() {
        std::vector<std::string> names;
        uint32_t headers = 0;
        if (!U32(0x3C, headers) || !HasBytes(headers, 4) || std::memcmp(&Bytes[headers], "PE\0\0", 4) != 0)
            return names;
        // The 20-byte COFF header follows the four signature bytes, with the section count at
        // offset 2 and the optional header's size at offset 16.
        const uint32_t coff = headers + 4;
        uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
        if (!U16(coff + 2, sectionCount) || !U16(coff + 16, optionalSize)) return names;
        const uint32_t optional = coff + 20;
        if (!U16(optional, magic) || magic != 0x20B) return names;  // PE32+
        // The section table starts right behind the optional header. Both fields must be set
        // before the first FileOffset call, which searches that table.
        Sections = optional + optionalSize;
        SectionCount = sectionCount;
        uint32_t exportRva = 0, exportSize = 0;
        if (!U32(optional + 112, exportRva) || !U32(optional + 116, exportSize) || exportRva == 0)
            return names;
        const uint32_t directory = FileOffset(exportRva);
        uint32_t nameCount = 0, nameTable = 0;
        if (directory == 0 || !U32(directory + 24, nameCount) || !U32(directory + 32, nameTable))
            return names;
        const uint32_t table = FileOffset(nameTable);
        // The cap bounds the loop when a damaged image claims a huge name count.
        for (uint32_t i = 0; table != 0 && i < nameCount && i < 100000; ++i) {
            uint32_t nameRva = 0;
            if (!U32(table + 4 * i, nameRva)) break;
            const uint32_t at = FileOffset(nameRva);
            if (at == 0) break;
            const char* start = &Bytes[at];
            // FileOffset returned an offset inside Bytes, and strnlen stops at the end of the file
            // if the terminating zero is missing.
            names.emplace_back(start, strnlen(start, Bytes.size() - at));
        }
        return names;
    }

  private:
    // The sum is 64 bits wide, so an offset of 0xFFFFFFFF plus 4 does not wrap to 3 and pass.
    bool HasBytes(uint64_t at, uint64_t n) const { return at + n <= Bytes.size(); }
    bool U16(uint64_t at, uint16_t& value) const {
        if (!HasBytes(at, 2)) return false;
        // Little-endian; the casts to uint8_t keep a negative char from setting the upper bits.
        // Bytes 0B 02 give 0x20B.
        value =
            static_cast<uint16_t>(static_cast<uint8_t>(Bytes[at]) | static_cast<uint8_t>(Bytes[at + 1]) << 8);
        return true;
    }
    bool U32(uint64_t at, uint32_t& value) const {
        uint16_t low = 0, high = 0;
        if (!U16(at, low) || !U16(at + 2, high)) return false;
        value = static_cast<uint32_t>(high) << 16 | low;
        return true;
    }
    // The file offset of a relative virtual address, 0 when no section holds it.
    uint32_t FileOffset(uint32_t rva) const {
        for (uint32_t i = 0; i < SectionCount; ++i) {
            const uint32_t header = Sections + 40 * i;
            uint32_t size = 0, address = 0, rawSize = 0, raw = 0;
            if (!U32(header + 8, size) || !U32(header + 12, address) || !U32(header + 16, rawSize) ||
                !U32(header + 20, raw))
                return 0;
            // Testing rva >= address first keeps the unsigned subtraction from wrapping. With
            // address 0x1000 and raw 0x400, rva 0x1010 gives file offset 0x410.
            if (rva >= address && rva - address < std::max(size, rawSize)) {
                const uint64_t at = static_cast<uint64_t>(raw) + (rva - address);
                return at < Bytes.size() ? static_cast<uint32_t>(at) : 0;
            }
        }
        return 0;
    }

    std::vector<char> Bytes;
    uint32_t Sections = 0;
    uint32_t SectionCount = 0;
};

TEST(HostSession, DllExportsExactlyTheThreeEntryPoints) {
    std::vector<std::string> names = PeImage(BAPDB_SHARED_LIBRARY).ExportNames();
    // Sorted to match the alphabetical expected list; comparing whole vectors makes an extra name
    // fail as well as a missing one.
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected = {"BapDbIsCompatibleInterface", "BapDbManagerCreate",
                                               "BapDbManagerDestroy"};
    EXPECT_EQ(names, expected);
}

}  // namespace
