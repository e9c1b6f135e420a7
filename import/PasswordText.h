// Password texts: the scrambled form in which hosts hand container passwords to the library, so that
// the plain password appears in no configuration file and no log.
#ifndef BAPDB_IMPORT_PASSWORDTEXT_H
#define BAPDB_IMPORT_PASSWORDTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace BapDb {

// Writes the password text of plain into output (size bytes, terminator included). False, with output
// untouched, for an empty or missing password, a text longer than the limit, a buffer too small, or a
// malformed key setting.
bool ScramblePasswordText(const char* plain, char* output, uint64_t size);
// The plain password of a password text; false for a malformed text. The caller wipes the result.
bool DescramblePasswordText(const std::string& text, std::string& password);

// Overwrites the bytes before they are released, so a password does not linger in freed memory.
template <typename Container>
void WipeBytes(Container& bytes) {
    volatile char* p = reinterpret_cast<volatile char*>(bytes.data());
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}
// WipeBytes, then empties the text.
void WipeText(std::string& text);

}  // namespace BapDb

#endif
