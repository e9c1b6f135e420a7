// Number texts outside the descriptions: the command's syntax, also read by the module, the encoder's
// value sets, the CAN id selection and the description generator, and the one decoder of hex digits.
// Decimal, "0x" hexadecimal or "0b" binary digits and nothing else: no sign, no blank, no trailing text,
// and no octal ("010" is ten). The descriptions' own, more lenient syntax is the import's (import/Text.h).
// Header-only and free of dependencies, so that the CAN layer and the library floors can use it too.
#ifndef BAPDB_EXT_NUMBERS_H
#define BAPDB_EXT_NUMBERS_H

#include <cstdint>
#include <string>

namespace BapDb {
namespace Ext {

// The value of every byte as a hex digit (either case), or -1; a table, as log readers decode by the
// megabyte.
struct HexDigitTable {
    int8_t Of[256];
    constexpr HexDigitTable() : Of() {
        for (int c = 0; c < 256; ++c)
            Of[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                    : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                    : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                           : int8_t{-1};
    }
};
inline constexpr HexDigitTable HexDigitValues;
// 0 to 15 for a hexadecimal digit of either case, else -1.
inline int HexDigitValue(char c) { return HexDigitValues.Of[static_cast<unsigned char>(c)]; }

// The magnitude of the text from p to end in the command's syntax, at most limit; false for anything else.
inline bool ParseNumber(const char* p, const char* end, uint64_t& value, uint64_t limit = 0xFFFFFFFFu) {
    unsigned base = 10;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        base = 16, p += 2;
    else if (end - p > 2 && p[0] == '0' && (p[1] == 'b' || p[1] == 'B'))
        base = 2, p += 2;
    if (p >= end) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        const int digit = HexDigitValue(*p);
        if (digit < 0 || static_cast<unsigned>(digit) >= base || static_cast<uint64_t>(digit) > limit)
            return false;
        if (v > (limit - static_cast<uint64_t>(digit)) / base) return false;
        v = v * base + static_cast<uint64_t>(digit);
    }
    value = v;
    return true;
}
inline bool ParseNumber(const std::string& text, uint64_t& value, uint64_t limit = 0xFFFFFFFFu) {
    return ParseNumber(text.data(), text.data() + text.size(), value, limit);
}

// The same with an optional leading "-" or "+" (integer texts of values to encode); magnitude up to
// 2^64 - 1.
inline bool ParseSignedNumber(const std::string& text, bool& negative, uint64_t& magnitude) {
    const char* p = text.data();
    const char* end = p + text.size();
    negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    return ParseNumber(p, end, magnitude, UINT64_MAX);
}

}  // namespace Ext
}  // namespace BapDb

#endif
