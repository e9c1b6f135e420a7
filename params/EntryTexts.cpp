#include "params/EntryTexts.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "import/Hex.h"

namespace BapDb {

namespace {

// to_chars writes "inf" and "nan" with their sign as printf does; only the digits of finite values
// need its conversion, which rounds exactly like printf (to nearest, ties to even on the exact value).
size_t WriteFloat(double value, char* out, std::chars_format format) {
    const std::to_chars_result result = std::to_chars(out, out + MaxFloatChars, value, format, 6);
    return static_cast<size_t>(result.ptr - out);
}

}  // namespace

void WriteHexDump(const uint8_t* bytes, size_t count, char* out) {
    for (size_t i = 0; i < count; ++i, out += 2) std::memcpy(out, HexByteTable[bytes[i]], 2);
}

void WriteHexValue(const uint8_t* bytes, size_t count, char* out) {
    for (size_t i = count; i > 0; --i, out += 2) std::memcpy(out, HexByteTable[bytes[i - 1]], 2);
}

size_t WriteDecimal(int64_t value, char* out) {
    return static_cast<size_t>(std::to_chars(out, out + MaxDecimalChars, value).ptr - out);
}

size_t WriteDecimal(uint64_t value, char* out) {
    return static_cast<size_t>(std::to_chars(out, out + MaxDecimalChars, value).ptr - out);
}

size_t WriteFixed(double value, char* out) { return WriteFloat(value, out, std::chars_format::fixed); }

size_t WriteScientific(double value, char* out) {
    return WriteFloat(value, out, std::chars_format::scientific);
}

}  // namespace BapDb
