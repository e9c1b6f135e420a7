#include "import/PasswordText.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "import/Hex.h"
#include "import/Settings.h"

namespace BapDb {

namespace {

// A password text is 5 filler bytes, each password character followed by a filler byte, and 6 filler
// bytes; every byte is offset by the key and written as two hexadecimal digits, and the first digit
// is overwritten with '1', the mark of the format.
constexpr size_t LeadBytes = 5;
constexpr size_t TrailBytes = 6;
constexpr size_t FrameBytes = LeadBytes + TrailBytes;
// The frame around one character.
constexpr size_t ShortestTextBytes = FrameBytes + 2;
// The container library takes passwords of at most 999 characters.
constexpr size_t PasswordLengthLimit = 1000;  // exclusive
// The longest text made, terminator included.
constexpr size_t ScrambledSizeLimit = 5000;
constexpr char FormatMark = '1';

char RandomLetter(char first) { return static_cast<char>(first + std::rand() % 26); }

}  // namespace

void WipeText(std::string& text) {
    WipeBytes(text);
    text.clear();
}

bool ScramblePasswordText(const char* plain, char* output, uint64_t size) {
    if (!plain || !output) return false;
    const uint64_t length = std::strlen(plain);
    const uint64_t needed = 2 * length + FrameBytes + 1;
    if (length == 0 || size < needed || needed > ScrambledSizeLimit) return false;

    uint8_t key[PasswordKeyTableSize];
    if (!GetPasswordKeyTable(key)) return false;

    bool written = false;
    std::string bytes;
    std::string text;
    try {
        const size_t n = static_cast<size_t>(2 * length + FrameBytes);
        bytes.reserve(n);
        for (size_t i = 0; i < LeadBytes; ++i) bytes.push_back(RandomLetter('A'));
        for (uint64_t i = 0; i < length; ++i) {
            bytes.push_back(plain[i]);
            bytes.push_back(RandomLetter('a'));
        }
        for (size_t i = 0; i < TrailBytes; ++i) bytes.push_back(RandomLetter('a'));

        text.reserve(2 * n + 1);
        for (size_t i = 0; i < n; ++i) {
            uint8_t byte =
                static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) + key[i % PasswordKeyTableSize]);
            text += HexByteTable[byte];
        }
        // The mark only overwrites half of a filler byte.
        text[0] = FormatMark;
        if (size >= text.size() + 1) {
            std::memcpy(output, text.c_str(), text.size() + 1);
            written = true;
        }
    } catch (const std::bad_alloc&) {
        written = false;
    }
    WipeBytes(bytes);
    WipeBytes(text);
    std::memset(key, 0, sizeof key);
    return written;
}

bool DescramblePasswordText(const std::string& text, std::string& password) {
    WipeText(password);
    const size_t textLength = text.size();
    const size_t n = textLength / 2;
    if (textLength == 0 || n < ShortestTextBytes || text[0] != FormatMark) return false;
    const size_t length = (n - FrameBytes) / 2;
    if (length >= PasswordLengthLimit) return false;

    uint8_t key[PasswordKeyTableSize];
    if (!GetPasswordKeyTable(key)) return false;
    bool ok = false;
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(n, 0);
        password.reserve(length);  // no reallocation below leaves a copy behind
        ok = DecodeHexText(text, bytes.data(), n);
        if (ok) {
            for (size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<uint8_t>(bytes[i] - key[i % PasswordKeyTableSize]);
            for (size_t i = 0; i < length; ++i) {
                char c = static_cast<char>(bytes[LeadBytes + 2 * i]);
                // The container library receives a zero-terminated text.
                if (c == '\0') break;
                password.push_back(c);
            }
        }
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    WipeBytes(bytes);
    std::memset(key, 0, sizeof key);
    if (!ok) WipeText(password);
    return ok;
}

}  // namespace BapDb
