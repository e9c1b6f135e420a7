// Value sets from JSON and from assignments, and the encoding of one message.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "EncodeMessage.h"
#include "bapdb/Constants.h"
#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"

namespace BapDb {
namespace Ext {

namespace {

// JSON nests at most this deep; descriptions nest far less.
constexpr int MaxJsonDepth = 200;
constexpr size_t MaxAssignedIndex = 4095;

// Appends the code point as ISO-8859-1; false beyond U+00FF.
bool AppendLatin1(std::string& out, uint32_t code) {
    if (code > 0xFF) return false;
    out += static_cast<char>(code);
    return true;
}

// Decodes one UTF-8 sequence at text[i]; false when it is not well-formed.
bool NextUtf8(const std::string& text, size_t& i, uint32_t& code) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<size_t>(extra) >= text.size())) return false;
    code = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const unsigned char d = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
        if ((d & 0xC0) != 0x80) return false;
        code = (code << 6) | (d & 0x3F);
    }
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<size_t>(extra) + 1;
    return true;
}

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
    void Skip() {
        while (Pos < Text.size() && std::strchr(" \t\r\n", Text[Pos]) && Text[Pos]) ++Pos;
    }
    bool Fail(const char* problem) {
        Problem = problem;
        return false;
    }
    bool Literal(const char* word) {
        const size_t n = std::strlen(word);
        if (Text.compare(Pos, n, word) != 0) return Fail("unknown literal");
        Pos += n;
        return true;
    }

    bool Value(CEncodeValue& out, int depth) {
        if (depth > MaxJsonDepth) return Fail("nesting too deep");
        if (Pos >= Text.size()) return Fail("a value is missing");
        const char c = Text[Pos];
        if (c == '{') return Object(out, depth);
        if (c == '[') return List(out, depth);
        if (c == '"') {
            out.Type = CEncodeValue::Text;
            return String(out.Str);
        }
        if (c == 't' || c == 'f') {
            const bool yes = c == 't';
            if (!Literal(yes ? "true" : "false")) return false;
            out.Type = CEncodeValue::Number;
            out.Num = yes ? 1 : 0;
            out.Str = yes ? "1" : "0";
            return true;
        }
        if (c == 'n') {
            out.Type = CEncodeValue::Absent;
            return Literal("null");
        }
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
        if (Pos < Text.size() && Text[Pos] == '.' && (++Pos, !digits())) return Fail("bad number");
        if (Pos < Text.size() && (Text[Pos] == 'e' || Text[Pos] == 'E')) {
            ++Pos;
            if (Pos < Text.size() && (Text[Pos] == '+' || Text[Pos] == '-')) ++Pos;
            if (!digits()) return Fail("bad number");
        }
        out.Type = CEncodeValue::Number;
        out.Str = Text.substr(start, Pos - start);
        out.Num = std::strtod(out.Str.c_str(), nullptr);
        return true;
    }

    bool Hex4(uint32_t& code) {
        if (Pos + 4 > Text.size()) return Fail("bad \\u escape");
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = Text[Pos++];
            const int d = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
            if (d < 0) return Fail("bad \\u escape");
            code = code * 16 + static_cast<uint32_t>(d);
        }
        return true;
    }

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
                        if (code >= 0xD800 && code <= 0xDFFF) return Fail("a character beyond ISO-8859-1");
                        break;
                    default:
                        return Fail("bad escape");
                }
            } else if (!NextUtf8(Text, Pos, code)) {
                return Fail("text that is not UTF-8");
            }
            if (!AppendLatin1(out, code)) return Fail("a character beyond ISO-8859-1");
        }
        return Fail("unterminated string");
    }

    bool Object(CEncodeValue& out, int depth) {
        ++Pos;
        out.Type = CEncodeValue::Object;
        Skip();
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

    const std::string& Text;
    size_t Pos = 0;
    std::string Problem;
};

// UTF-8 as ISO-8859-1; false with the reason for text that is not UTF-8 or goes beyond ISO-8859-1, as
// the JSON reader refuses them.
bool AssignedText(const std::string& text, std::string& out, std::string& error) {
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        const size_t at = i;
        if (!NextUtf8(text, i, code)) {
            error = "text that is not UTF-8 (byte " + std::to_string(at) + ")";
            return false;
        }
        if (!AppendLatin1(out, code)) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(code));
            error = std::string("a character beyond ISO-8859-1 (") + buffer + ", byte " + std::to_string(at) + ")";
            return false;
        }
    }
    return true;
}

struct PathStep {
    bool IsIndex = false;
    std::string Name;
    size_t Index = 0;
};

bool ParsePath(const std::string& path, std::vector<PathStep>& steps, std::string& error) {
    size_t i = 0;
    auto bad = [&](const std::string& why) {
        error = "bad path '" + (path.size() > 60 ? path.substr(0, 60) + "..." : path) + "': " + why;
        return false;
    };
    while (i < path.size()) {
        if (path[i] == '[') {
            const size_t close = path.find(']', i);
            if (close == std::string::npos || close == i + 1) return bad("an index needs [N]");
            PathStep step;
            step.IsIndex = true;
            for (size_t k = i + 1; k < close; ++k) {
                if (path[k] < '0' || path[k] > '9') return bad("an index is a number");
                step.Index = step.Index * 10 + static_cast<size_t>(path[k] - '0');
                if (step.Index > MaxAssignedIndex) return bad("an index is at most 4095");
            }
            steps.push_back(step);
            i = close + 1;
            if (i < path.size() && path[i] == '.') {
                ++i;
                if (i >= path.size()) return bad("a name is missing after '.'");
            }
            continue;
        }
        size_t end = i;
        while (end < path.size() && path[end] != '.' && path[end] != '[') ++end;
        if (end == i) return bad("a name is missing");
        PathStep step;
        step.Name = path.substr(i, end - i);
        steps.push_back(step);
        i = end;
        if (i < path.size() && path[i] == '.') {
            ++i;
            if (i >= path.size()) return bad("a name is missing after '.'");
        }
    }
    if (steps.empty() || steps.front().IsIndex) return bad("it starts with a parameter name");
    // Values nest no deeper than JSON may: the tree is freed recursively.
    if (steps.size() > static_cast<size_t>(MaxJsonDepth)) return bad("a path has at most 200 steps");
    return true;
}

}  // namespace

EncodeValues::EncodeValues() : Impl(new State) { Impl->Root.Type = CEncodeValue::Object; }
EncodeValues::~EncodeValues() = default;
EncodeValues::EncodeValues(const EncodeValues& other) : Impl(new State(*other.Impl)) {}
EncodeValues& EncodeValues::operator=(const EncodeValues& other) {
    if (this != &other) *Impl = *other.Impl;
    return *this;
}
EncodeValues::EncodeValues(EncodeValues&& other) noexcept : Impl(std::move(other.Impl)) {
    other.Impl.reset(new (std::nothrow) State);
}
EncodeValues& EncodeValues::operator=(EncodeValues&& other) noexcept {
    Impl.swap(other.Impl);
    return *this;
}

bool EncodeValues::FromJson(const std::string& json, EncodeValues& out, std::string& error) {
    CEncodeValue root;
    JsonReader reader(json);
    if (!reader.Read(root, error)) return false;
    if (root.Type != CEncodeValue::Object) {
        error = "the values must be a JSON object of parameter names";
        return false;
    }
    out.Impl->Root = std::move(root);
    return true;
}

bool EncodeValues::Assign(const std::string& path, const std::string& text, std::string& error) {
    std::vector<PathStep> steps;
    if (!ParsePath(path, steps, error)) return false;
    CEncodeValue leaf;
    if (!text.empty() && (text[0] == '[' || text[0] == '{')) {
        JsonReader reader(text);
        if (!reader.Read(leaf, error)) {
            error = path + ": " + error;
            return false;
        }
    } else {
        leaf.Type = CEncodeValue::Text;
        if (!AssignedText(text, leaf.Str, error)) {
            error = path + ": " + error;
            return false;
        }
    }
    CEncodeValue* node = &Impl->Root;
    for (size_t s = 0; s < steps.size(); ++s) {
        const PathStep& step = steps[s];
        const bool last = s + 1 == steps.size();
        CEncodeValue* next = nullptr;
        if (step.IsIndex) {
            if (node->Type == CEncodeValue::Absent) node->Type = CEncodeValue::List;
            if (node->Type != CEncodeValue::List) {
                error = path + ": given both as a list and otherwise";
                return false;
            }
            if (node->Items.size() <= step.Index) node->Items.resize(step.Index + 1);
            next = &node->Items[step.Index];
        } else {
            if (node->Type == CEncodeValue::Absent) node->Type = CEncodeValue::Object;
            if (node->Type != CEncodeValue::Object) {
                error = path + ": given both as an object and otherwise";
                return false;
            }
            for (auto& m : node->Members)
                if (m.first == step.Name) next = &m.second;
            if (!next) {
                node->Members.emplace_back(step.Name, CEncodeValue());
                next = &node->Members.back().second;
            }
        }
        if (last) {
            if (!next->IsAbsent()) {
                error = path + " is given more than once";
                return false;
            }
            *next = std::move(leaf);
            return true;
        }
        node = next;
    }
    return true;
}

EncodeResult EncodeMessage(CDbLsg* lsg, uint32_t fctId, uint32_t opCode, const EncodeValues& values,
                           const EncodeOptions& options) {
    EncodeResult result;
    CDbFct* fct = lsg && fctId <= MaxFctId ? lsg->GetFct(fctId) : nullptr;
    CDbOp* op = fct && opCode <= MaxOpCode ? fct->GetOp(opCode) : nullptr;
    if (!lsg) {
        result.Reason = "no such LSG";
        return result;
    }
    if (!op) {
        result.Reason = fct ? "the function has no such OpCode" : "the LSG has no such function";
        return result;
    }
    // The bytes grow in the buffer that becomes the result: one allocation for most payloads. No buffer
    // is kept per thread: a thread-local object with a destructor breaks hosts that unload the library.
    CEncodeContext context;
    context.Strict = options.Strict;
    context.Lsg = lsg;
    try {
        if (!op->Encode(context, values.Tree().Root)) {
            result.Path = context.ErrorPath;
            result.Reason = context.ErrorText;
            return result;
        }
    } catch (const std::bad_alloc&) {
        result.Reason = "out of memory";
        return result;
    }
    if (context.Out.size() > 4095) {
        result.Reason = "the payload has " + std::to_string(context.Out.size()) +
                        " bytes, and a BAP message carries at most 4095";
        return result;
    }
    result.Ok = true;
    context.Out.Storage.resize(context.Out.size());
    result.Data = std::move(context.Out.Storage);
    return result;
}

}  // namespace Ext
}  // namespace BapDb
