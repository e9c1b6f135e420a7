// The number and hexadecimal texts of decoded entries, written into room the caller gives, without
// allocating and without printf; each writes exactly the characters of the printf format it names.
#ifndef BAPDB_PARAMS_ENTRYTEXTS_H
#define BAPDB_PARAMS_ENTRYTEXTS_H

#include <cstddef>
#include <cstdint>

namespace BapDb {

// Room for any decimal integer of 64 bits, sign included.
constexpr size_t MaxDecimalChars = 20;
// Room for "%f" and "%e" of any double ("%f" of the largest is 309 digits and ".000000").
constexpr size_t MaxFloatChars = 330;

// Two upper-case digits per byte: bytes in order ("%02X" each), or last to first (a little-endian value
// written most significant byte first). out has room for 2 * count characters.
void WriteHexDump(const uint8_t* bytes, size_t count, char* out);
void WriteHexValue(const uint8_t* bytes, size_t count, char* out);
// "%lld" and "%llu"; the number of characters written.
size_t WriteDecimal(int64_t value, char* out);
size_t WriteDecimal(uint64_t value, char* out);
// "%f" and "%e" (six digits after the point); the number of characters written.
size_t WriteFixed(double value, char* out);
size_t WriteScientific(double value, char* out);

}  // namespace BapDb

#endif
