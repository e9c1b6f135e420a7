// Hexadecimal bytes both ways: texts of hex digits to bytes, and the byte-to-text table. A digit's value is
// the one decoder every part of the system uses (bapdb-ext/Numbers.h, free of dependencies).
#ifndef BAPDB_IMPORT_HEX_H
#define BAPDB_IMPORT_HEX_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "bapdb-ext/Numbers.h"

namespace BapDb {

using Ext::HexDigitValue;
// Exactly 2n digits, no blanks, into n bytes; false (bytes unspecified) for anything else.
bool ParseHexBytes(const char* text, uint8_t* bytes, size_t n);
// Digits into at most n bytes, blanks skipped; a lone last digit is a byte of its own. False at the first
// character that is neither digit nor blank.
bool DecodeHexText(const std::string& text, uint8_t* bytes, size_t n);

// "%02X" of every byte value.
extern const char* const HexByteTable[256];

}  // namespace BapDb

#endif
