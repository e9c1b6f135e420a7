// The values of a message in the JSON shape AppendValuesJson writes, read back into the encoder's value
// tree, and the UTF-8 input they come in.
#include "MessageJsonReader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "EncodeMessage.h"
#include "bapdb-ext/Numbers.h"

namespace BapDb {
namespace Ext {

namespace {

// Appends the code point as ISO-8859-1; false beyond U+00FF.
bool AppendLatin1(std::string& out, uint32_t code) {
    // ISO-8859-1 has the same numbers as the first 256 code points, so the cast is the whole
    // conversion: U+00E9 becomes the byte 0xE9.
    if (code > 0xFF) return false;
    out += static_cast<char>(code);
    return true;
}

// Decodes one UTF-8 sequence at text[i]; false when it is not well-formed.
bool NextUtf8(const std::string& text, size_t& i, uint32_t& code) {
    // The caller makes sure that i is inside text. i moves only on success, so after a failure it
    // still stands on the first byte of the sequence.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes follow. A continuation byte (0x80 to 0xBF) or 0xF8 and
    // above cannot start a sequence and gives -1.
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) return false;
    // The shifted mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
    // three more bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) return false;
        code = (code << 6) | (d & 0x3F);
    }
    // The smallest code point each length may carry. C0 AF would decode to 0x2F, which fits in one
    // byte, so it is refused; surrogates are refused as well.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
    return true;
}

// A recursive descent parser with one shared cursor, Pos. Each parsing method starts at its first
// character and leaves Pos behind what it read, or returns false with Problem set; Read then adds
// the offset.
class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : Text(text) {}

    bool Read(CEncodeValue& root, std::string& error) {
        Skip();
        if (!Value(root, 0)) {
            error = Problem + " at offset " + std::to_string(Pos);
            return false;
        }
        Skip();
        if (Pos != Text.size()) {
            error = "text after the JSON value at offset " + std::to_string(Pos);
            return false;
        }
        return true;
    }

  private:
    // strchr also finds the terminating null of its list, so the last test keeps a zero byte in
    // the text from counting as white space.
    void Skip() {
        while (Pos < Text.size() && std::strchr(" \t\r\n", Text[Pos]) && Text[Pos]) ++Pos;
    }
    // Returns false so that a caller can fail in one statement. Pos is left where it is, since
    // Read reports it.
    bool Fail(const char* problem) {
        Problem = problem;
        return false;
    }
    // Compares only the word itself: truex passes here and fails at the x, when the caller looks
    // for a separator or the end.
    bool Literal(const char* word) {
        const size_t n = std::strlen(word);
        if (Text.compare(Pos, n, word) != 0) return Fail("unknown literal");
        Pos += n;
        return true;
    }

    bool Value(CEncodeValue& out, int depth) {
        // Each nested object or list costs stack for another round of calls, so the depth is
        // bounded before going deeper. The outermost value has depth 0.
        if (depth > MaxJsonDepth) return Fail("nesting too deep");
        if (Pos >= Text.size()) return Fail("a value is missing");
        const char c = Text[Pos];
        if (c == '{') return Object(out, depth);
        if (c == '[') return List(out, depth);
        if (c == '"') {
            out.Type = CEncodeValue::Text;
            return String(out.Str);
        }
        // The encoder's tree has no boolean type here: true and false become the numbers 1 and 0,
        // with Str filled as Number does it.
        if (c == 't' || c == 'f') {
            const bool yes = c == 't';
            if (!Literal(yes ? "true" : "false")) return false;
            out.Type = CEncodeValue::Number;
            out.Num = yes ? 1 : 0;
            out.Str = yes ? "1" : "0";
            return true;
        }
        if (c == 'n') {
            // A null counts as a value that was not given, so Assign can still fill its place
            // later.
            out.Type = CEncodeValue::Absent;
            return Literal("null");
        }
        // Any other character ends up here too, and Number rejects it as not a JSON value.
        return Number(out);
    }

    bool Number(CEncodeValue& out) {
        const size_t start = Pos;
        if (Pos < Text.size() && Text[Pos] == '-') ++Pos;
        auto digits = [&] {
            const size_t from = Pos;
            while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
            return Pos > from;
        };
        if (!digits()) return Fail("not a JSON value");
        // The comma expression steps over the point first and then demands a digit, so 1. is
        // refused.
        if (Pos < Text.size() && Text[Pos] == '.' && (++Pos, !digits())) return Fail("bad number");
        if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
            ++Pos;
            if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) ++Pos;
            if (!digits()) return Fail("bad number");
        }
        out.Type = CEncodeValue::Number;
        // The text is kept beside the double because it can be more exact: 9007199254740993
        // becomes 9007199254740992 in Num but stays whole in Str.
        out.Str = Text.substr(start, Pos - start);
        out.Num = std::strtod(out.Str.c_str(), nullptr);
        return true;
    }

    bool Hex4(uint32_t& code) {
        // One check for all four digits, so the loop can read without testing the end. 00e9 gives
        // 14 * 16 + 9 = 233.
        if (Pos + 4 > Text.size()) return Fail("bad \\u escape");
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = Text[Pos++];
            const int d = HexDigitValue(h);
            if (d < 0) return Fail("bad \\u escape");
            code = code * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

    // Used for member names and values alike, with Pos on the opening quote. The result is
    // ISO-8859-1, so names compare with those that Assign takes only when both are in that
    // encoding.
    bool String(std::string& out) {
        ++Pos;  // the opening quote
        out.clear();
        while (Pos < Text.size()) {
            const char c = Text[Pos];
            if (c == '"') {
                ++Pos;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return Fail("control character in a string");
            uint32_t code = 0;
            if (c == '\\') {
                // A backslash as the last character leaves the loop and is reported as an
                // unterminated string.
                if (++Pos >= Text.size()) break;
                const char e = Text[Pos++];
                switch (e) {
                    case '"':
                        code = '"';
                        break;
                    case '\\':
                        code = '\\';
                        break;
                    case '/':
                        code = '/';
                        break;
                    case 'b':
                        code = '\b';
                        break;
                    case 'f':
                        code = '\f';
                        break;
                    case 'n':
                        code = '\n';
                        break;
                    case 'r':
                        code = '\r';
                        break;
                    case 't':
                        code = '\t';
                        break;
                    case 'u':
                        if (!Hex4(code)) return false;
                        // Surrogate pairs stand for code points above U+FFFF, so the first half is
                        // enough to refuse the character.
                        if (code >= 0xD800 && code <= 0xDFFF) return Fail("a character beyond ISO-8859-1");
                        break;
                    default:
                        return Fail("bad escape");
                }
            } else if (!NextUtf8(Text, Pos, code)) {
                return Fail("text that is not UTF-8");
            }
            // Pos is already past the character, so the reported offset is that of the byte after
            // it.
            if (!AppendLatin1(out, code)) return Fail("a character beyond ISO-8859-1");
        }
        return Fail("unterminated string");
    }

    bool Object(CEncodeValue& out, int depth) {
        ++Pos;
        out.Type = CEncodeValue::Object;
        Skip();
        // The empty object is accepted only here. After a comma the loop insists on a name, so a
        // trailing comma fails.
        if (Pos < Text.size() && Text[Pos] == '}') return ++Pos, true;
        for (;;) {
            Skip();
            if (Pos >= Text.size() || Text[Pos] != '"') return Fail("a member name is missing");
            std::string name;
            if (!String(name)) return false;
            Skip();
            if (Pos >= Text.size() || Text[Pos] != ':') return Fail("':' is missing");
            ++Pos;
            Skip();
            // The member is added first and its value read in place. The reference stays valid,
            // because the nested call adds only to containers inside that value. Repeated names
            // are all kept, in the order of the text.
            out.Members.emplace_back(std::move(name), CEncodeValue());
            if (!Value(out.Members.back().second, depth + 1)) return false;
            Skip();
            if (Pos < Text.size() && Text[Pos] == ',') {
                ++Pos;
                continue;
            }
            if (Pos < Text.size() && Text[Pos] == '}') return ++Pos, true;
            return Fail("',' or '}' is missing");
        }
    }

    bool List(CEncodeValue& out, int depth) {
        ++Pos;
        out.Type = CEncodeValue::List;
        Skip();
        if (Pos < Text.size() && Text[Pos] == ']') return ++Pos, true;
        for (;;) {
            Skip();
            // As in Object, the item is filled in place. In [1,] the closing bracket is read as a
            // value and refused.
            out.Items.emplace_back();
            if (!Value(out.Items.back(), depth + 1)) return false;
            Skip();
            if (Pos < Text.size() && Text[Pos] == ',') {
                ++Pos;
                continue;
            }
            if (Pos < Text.size() && Text[Pos] == ']') return ++Pos, true;
            return Fail("',' or ']' is missing");
        }
    }

    // Only a reference, so the text has to outlive the reader.
    const std::string& Text;
    size_t Pos = 0;
    std::string Problem;
};

}  // namespace

// Expects a fresh out, since lists and objects append to it. After a failure it may be partly
// filled, so the callers here read into a local value and move it on success.
bool ReadJsonValue(const std::string& text, CEncodeValue& out, std::string& error) {
    JsonReader reader(text);
    return reader.Read(out, error);
}

// Appends to out without clearing it; on failure the characters before the bad one remain there.
bool Utf8ToLatin1(const std::string& text, std::string& out, std::string& error) {
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        // NextUtf8 moves i past a valid character, so its start is kept for the message about one
        // that does not fit.
        const size_t at = i;
        if (!NextUtf8(text, i, code)) {
            error = "text that is not UTF-8 (byte " + std::to_string(at) + ")";
            return false;
        }
        if (!AppendLatin1(out, code)) {
            // The longest text is U+10FFFF, eight characters and the terminating null.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
            error = std::string("a character beyond ISO-8859-1 (") + buffer + ", byte " + std::to_string(at) +
                    ")";
            return false;
        }
    }
    return true;
}

// Reads into a local root, so a failure leaves out with its earlier values; success replaces them
// all rather than merging.
bool EncodeValues::FromJson(const std::string& json, EncodeValues& out, std::string& error) {
    CEncodeValue root;
    if (!ReadJsonValue(json, root, error)) return false;
    if (root.Type != CEncodeValue::Object) {
        error = "the values must be a JSON object of parameter names";
        return false;
    }
    out.Self->Root = std::move(root);
    return true;
}

}  // namespace Ext
}  // namespace BapDb
