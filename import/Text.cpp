#include "import/Text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "import/Hex.h"

namespace BapDb {

namespace {

constexpr size_t MaxNameChars = 255;

// Plain ASCII ranges keep the answer independent of the locale, and bytes above 0x7F fail whether
// char is signed or not.
bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Separators in description names that stand for a word break and become '_'.
bool IsWordBreak(char c) { return c != '\0' && std::strchr(" ()+,-.:;[]{}", c) != nullptr; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

void TrimBlanks(std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
    size_t begin = 0;
    while (begin < text.size() && blank(text[begin])) ++begin;
    size_t end = text.size();
    while (end > begin && blank(text[end - 1])) --end;
    // The tail goes first because end counts from the original start of the text; a text of blanks
    // only has end equal to begin and becomes empty.
    text.erase(end);
    text.erase(0, begin);
}

namespace {

// The integer syntax shared by ParseInteger and ParseIntegerOrZero; they differ only in the width
// hexadecimal digits are accumulated in (wider digits are dropped, keeping the low bits).
bool ParseIntegerText(const std::string& text, int64_t& value, bool hex32) {
    value = 0;
    std::string copy = text;
    // Lowercasing lets the searches below find "0X" and "0B" as well.
    for (char& c : copy) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    TrimBlanks(copy);

    size_t prefix = copy.size() >= 2 ? copy.find("0x") : std::string::npos;
    if (prefix != std::string::npos) {
        const char* digits = copy.c_str() + prefix + 2;
        if (!*digits) return false;
        uint64_t bits = 0;
        for (const char* p = digits; *p; ++p) {
            int digit = HexDigitValue(*p);
            if (digit < 0) return false;
            bits = (bits << 4) | static_cast<uint64_t>(digit);
        }
        // For "0x1FFFFFFFF" ParseInteger gets 8589934591, while hex32 keeps 0xFFFFFFFF, which
        // ParseIntegerOrZero then narrows to -1.
        value = hex32 ? static_cast<int64_t>(static_cast<uint32_t>(bits)) : static_cast<int64_t>(bits);
        return true;
    }

    // Hexadecimal has to be tried first: "0x10b1" also contains "0b" and would be taken for binary
    // here.
    prefix = copy.size() >= 2 ? copy.find("0b") : std::string::npos;
    if (prefix != std::string::npos) {
        uint32_t bits = 0;
        for (size_t i = prefix + 2; i < copy.size(); ++i) {
            char c = copy[i];
            if (c == ' ') continue;
            if (c != '0' && c != '1') return false;
            bits = bits * 2 + static_cast<uint32_t>(c - '0');
        }
        // Bit 31 acts as the sign, so 32 ones give -1. Spaces between digits were skipped: "0b1010
        // 0001" gives 161.
        value = static_cast<int32_t>(bits);
        return true;
    }

    // An empty or blank text passes this test and reads as 0 with success; a caller that must tell
    // the two apart checks beforehand, as ParseRange does.
    if (copy.find_first_not_of("-0123456789") != std::string::npos) return false;
    value = std::strtoll(copy.c_str(), nullptr, 10);  // stops at the first non-digit, saturates
    return true;
}

}  // namespace

bool ParseInteger(const std::string& text, int64_t& value) {
    try {
        if (ParseIntegerText(text, value, false)) return true;
    } catch (const std::bad_alloc&) {
    }
    value = 0;
    return false;
}

int32_t ParseIntegerOrZero(const std::string& text) {
    int64_t value = 0;
    try {
        if (!ParseIntegerText(text, value, true)) return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

bool ParseRange(const std::string& text, int64_t& min, int64_t& max) {
    min = max = 0;
    try {
        if (text.find_first_of("-0123456789") == std::string::npos) return false;
        size_t separator = std::string::npos;
        size_t separatorLength = 0;
        for (const char* candidate : {"...", "..", " - "}) {
            separator = text.find(candidate);
            if (separator != std::string::npos) {
                separatorLength = std::strlen(candidate);
                break;
            }
        }
        if (separator == std::string::npos) {
            if (!ParseInteger(text, min)) return false;
            max = min;
            return true;
        }
        std::string lower = text.substr(0, separator);
        std::string upper = text.substr(separator + separatorLength);
        if (!ParseInteger(lower, min)) return false;
        // A hexadecimal lower bound makes the upper bound hexadecimal too.
        if (lower.find("0x") != std::string::npos && upper.find("0x") == std::string::npos) {
            upper = "0x" + upper;
        }
        if (!ParseInteger(upper, max)) return false;
        if (min > max) std::swap(min, max);
        return true;
    } catch (const std::bad_alloc&) {
        min = max = 0;
        return false;
    }
}

// Works in place: the result is never longer than the text.
void SanitizeIdentifier(std::string& text) {
    size_t first = 0;
    while (first < text.size() && !IsIdentifierChar(text[first])) ++first;
    if (first == text.size()) {
        text.clear();
        return;
    }
    size_t last = text.size() - 1;
    while (!IsIdentifierChar(text[last])) --last;

    // Each word break gives its own '_' and other characters vanish: "(Speed - max.)" becomes
    // "Speed___max", and "a/b" becomes "ab".
    size_t out = 0;
    for (size_t i = first; i <= last; ++i) {
        char c = text[i];
        if (IsIdentifierChar(c)) {
            text[out++] = c;
        } else if (IsWordBreak(c)) {
            text[out++] = '_';
        }
    }
    text.resize(out < MaxNameChars ? out : MaxNameChars);
}

bool IsValidIdentifier(const std::string& text) {
    if (text.empty() || text.size() > MaxNameChars) return false;
    for (char c : text) {
        if (!IsIdentifierChar(c)) return false;
    }
    return true;
}

void KeepPrintable(std::string& text) {
    size_t out = 0;
    for (char c : text) {
        // Bytes above 0x7E are dropped on either signedness of char: they are negative or too
        // large.
        if (c >= 0x20 && c <= 0x7E) text[out++] = c;
    }
    text.resize(out < MaxNameChars ? out : MaxNameChars);
}

bool NamesEqual(const std::string& a, const std::string& b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

void SplitText(const std::string& text, const std::string& separators, std::vector<std::string>& tokens) {
    try {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t begin = text.find_first_not_of(separators, pos);
            if (begin == std::string::npos) break;
            size_t end = text.find_first_of(separators, begin);
            if (end == std::string::npos) end = text.size();
            tokens.push_back(text.substr(begin, end - begin));
            pos = end;
        }
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace BapDb
