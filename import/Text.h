// The value syntax of all description files and the name helpers of the import code: plain text, no XML.
#ifndef BAPDB_IMPORT_TEXT_H
#define BAPDB_IMPORT_TEXT_H

#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {

// Decimal with '-', "0x" hexadecimal or "0b" binary; value 0 on failure.
bool ParseInteger(const std::string& text, int64_t& value);
int32_t ParseIntegerOrZero(const std::string& text);
// "a", "a..b", "a...b" or "a - b"; bounds swapped when reversed.
bool ParseRange(const std::string& text, int64_t& min, int64_t& max);
// Strips ' ', '\n' and '\t' at both ends.
void TrimBlanks(std::string& text);

void SanitizeIdentifier(std::string& text);
bool IsValidIdentifier(const std::string& text);
void KeepPrintable(std::string& text);
bool NamesEqual(const std::string& a, const std::string& b, bool caseSensitive);
void SplitText(const std::string& text, const std::string& separators, std::vector<std::string>& tokens);

}  // namespace BapDb

#endif
