#include "bapdb-ext/MessageJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "bapdb-ext/Missing.h"
#include "bapdb/Constants.h"

namespace BapDb {
namespace Ext {

namespace {

// Groups nest as deep as the description; the bound keeps a malformed tree from recursing without end.
constexpr uint32_t MaxValueDepth = 256;

const char HexDigits[] = "0123456789abcdef";

// Appends to a string through a raw pointer: the pieces of an entry are small and many, and
// std::string::append costs a call and a capacity check for each. The string is lengthened ahead in
// steps and cut back to what was written when the writer ends.
class Writer {
  public:
    explicit Writer(std::string& out) : Out(out), Used(out.size()) {}
    ~Writer() { Out.resize(Used); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    char* Room(size_t n) {
        if (Out.size() - Used < n) Grow(n);
        return &Out[Used];
    }
    void Advance(size_t n) { Used += n; }
    void Char(char c) {
        *Room(1) = c;
        ++Used;
    }
    void Bytes(const char* text, size_t n) {
        std::memcpy(Room(n), text, n);
        Used += n;
    }
    template <size_t N>
    void Literal(const char (&text)[N]) {
        Bytes(text, N - 1);
    }
    void Text(const std::string& text) { Bytes(text.data(), text.size()); }
    void Unsigned(uint64_t value) {
        char* p = Room(24);
        Used += static_cast<size_t>(std::to_chars(p, p + 24, value).ptr - p);
    }
    void Signed(int64_t value) {
        char* p = Room(24);
        Used += static_cast<size_t>(std::to_chars(p, p + 24, value).ptr - p);
    }
    void Hex(const uint8_t* bytes, size_t count) {
        char* p = Room(count * 2);
        for (size_t i = 0; i < count; ++i) {
            *p++ = HexDigits[bytes[i] >> 4];
            *p++ = HexDigits[bytes[i] & 0xF];
        }
        Used += count * 2;
    }
    void String(const char* text);
    void Number(double value);

  private:
    void Grow(size_t n) {
        // std::string zeroes what resize adds, and the writer cuts it back when it ends: lengthen by little
        // more than is asked for at first, so that a short message does not zero kilobytes. The capacity
        // still doubles.
        const size_t wanted = Used + n + Slack;
        if (wanted > Out.capacity()) Out.reserve(std::max(wanted, Out.capacity() * 2));
        Out.resize(wanted);
        // A long message grows in steps that double: few resizes, and at most about as much zeroed as
        // written.
        Slack = std::min<size_t>(Slack * 2, 1 << 16);
    }
    size_t Slack = 256;

    std::string& Out;
    size_t Used;
};

// What each ISO-8859-1 byte becomes in a JSON string; runs of Plain bytes are copied in one piece.
enum CharClass : uint8_t { Plain, End, Escaped, Control, Latin1 };

struct CharClasses {
    uint8_t Of[256];
    constexpr CharClasses() : Of() {
        for (int c = 0; c < 256; ++c)
            Of[c] = c == 0                                ? End
                    : c == '"' || c == '\\'               ? Escaped
                    : c < 0x20 || (c >= 0x7F && c < 0xA0) ? Control
                    : c >= 0xA0                           ? Latin1
                                                          : Plain;
    }
};
constexpr CharClasses Classes;

// Whether any of the eight bytes of w needs more than copying: below 0x20, 0x7F and above, '"' or '\'.
bool NeedsEscape(uint64_t w) {
    constexpr uint64_t Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    auto hasZero = [](uint64_t v) { return (v - Ones) & ~v & Highs; };
    return ((w & Highs) | ((w - Ones * 0x20) & ~w & Highs) | hasZero(w ^ (Ones * 0x7F)) |
            hasZero(w ^ (Ones * '"')) | hasZero(w ^ (Ones * '\\'))) != 0;
}

void Writer::String(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    // Most texts need no escape: copied eight bytes at a time, looked at byte by byte from the first
    // byte that needs one.
    const size_t n = std::strlen(reinterpret_cast<const char*>(p));
    char* q = Room(n + 2);
    *q++ = '"';
    size_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, p + i, 8);
        if (NeedsEscape(w)) break;
        std::memcpy(q + i, &w, 8);
    }
    for (; i < n && Classes.Of[p[i]] == Plain; ++i) q[i] = static_cast<char>(p[i]);
    if (i == n) {
        q[n] = '"';
        Used += n + 2;
        return;
    }
    Used += i + 1;
    p += i;
    for (;;) {
        const unsigned char* run = p;
        while (Classes.Of[*p] == Plain) ++p;
        if (p != run) Bytes(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        const unsigned char c = *p++;
        switch (Classes.Of[c]) {
            case End:
                Char('"');
                return;
            case Escaped: {
                char* e = Room(2);
                e[0] = '\\';
                e[1] = static_cast<char>(c);
                Used += 2;
                break;
            }
            case Control: {
                char* e = Room(6);
                std::memcpy(e, "\\u00", 4);
                e[4] = HexDigits[c >> 4];
                e[5] = HexDigits[c & 0xF];
                Used += 6;
                break;
            }
            default: {
                char* e = Room(2);
                e[0] = static_cast<char>(0xC0 | (c >> 6));
                e[1] = static_cast<char>(0x80 | (c & 0x3F));
                Used += 2;
                break;
            }
        }
    }
}

// printf's "%.15g", then 16 and 17 digits until the text reads back as the same double (the shortest of
// those that do). Whole numbers below 1e15 print as their digits under "%.15g", so they skip the search.
void Writer::Number(double value) {
    if (!std::isfinite(value)) {
        Literal("null");
        return;
    }
    if (value > -1e15 && value < 1e15 && value == std::trunc(value)) {
        if (value == 0 && std::signbit(value))
            Literal("-0");
        else
            Signed(static_cast<int64_t>(value));
        return;
    }
    char* p = Room(32);
    char* end = p;
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(p, p + 32, value, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(p, end, back);
        if (back == value) break;
    }
    Used += static_cast<size_t>(end - p);
}

void AppendValue(Writer& out, IMsgParamNode* node, uint32_t depth);

// The children of node other than error entries: as members named by their entries, or as a list.
void AppendChildren(Writer& out, IMsgParamNode* node, uint32_t depth, bool named) {
    out.Char(named ? '{' : '[');
    bool first = true;
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* entry = child ? child->GetParam() : nullptr;
        if (!entry || entry->GetKind() == EntryError) continue;
        if (!first) out.Char(',');
        first = false;
        if (named) {
            out.String(entry->GetName());
            out.Char(':');
        }
        AppendValue(out, child, depth + 1);
    }
    out.Char(named ? '}' : ']');
}

void AppendMembers(Writer& out, IMsgParamNode* node, uint32_t depth) {
    AppendChildren(out, node, depth, true);
}

void AppendList(Writer& out, IMsgParamNode* node, uint32_t depth) { AppendChildren(out, node, depth, false); }

// The library names a code no value text covers "# Unknown code: n #"; such a code is given as its number.
bool IsUnknownCodeText(const char* text) { return text && std::strncmp(text, "# Unknown code", 14) == 0; }

void AppendScalar(Writer& out, IMsgParam* entry, bool preferText) {
    if (preferText && entry->HasSymbolText() && !IsUnknownCodeText(entry->GetSymbolText()))
        out.String(entry->GetSymbolText());
    else if (entry->HasPhysValue())
        out.Number(entry->GetPhysValue());
    else if (entry->HasRawValue())
        out.Signed(entry->GetRawValue());
    else if (entry->HasValueText())
        out.String(entry->GetValueText());
    else
        out.Literal("null");
}

void AppendValue(Writer& out, IMsgParamNode* node, uint32_t depth) {
    IMsgParam* entry = node->GetParam();
    if (!entry || depth > MaxValueDepth) {
        out.Literal("null");
        return;
    }
    bool children = node->GetChildCount() > 0;
    switch (entry->GetKind()) {
        case EntryRecord:
        case EntryStatusAll:
            AppendMembers(out, node, depth);
            return;
        case EntryArray:
            AppendList(out, node, depth);
            return;
        case EntryBitField:
            if (children)
                AppendMembers(out, node, depth);
            else
                AppendScalar(out, entry, false);
            return;
        case EntryFunctionList:
            if (children)
                AppendList(out, node, depth);
            else if (entry->HasValueText())
                out.String(entry->GetValueText());
            else
                out.Literal("null");
            return;
        case EntryString:
            // The decoded characters are the entry's symbol text; the value text is left empty.
            out.String(entry->HasSymbolText()  ? entry->GetSymbolText()
                       : entry->HasValueText() ? entry->GetValueText()
                                               : "");
            return;
        case EntryFunction:
            // A function the LSG does not describe has no name: its id (the value text), not the
            // entry's physical value, which is 1 for every listed function.
            if (!(entry->HasSymbolText() && entry->GetSymbolText()) && entry->HasValueText()) {
                const char* text = entry->GetValueText();
                while (text && *text == ' ') ++text;
                if (text && *text) {
                    out.Bytes(text, std::strlen(text));
                    return;
                }
            }
            AppendScalar(out, entry, true);
            return;
        case EntryEnum:
        case EntryBit:
            AppendScalar(out, entry, true);
            return;
        default:
            AppendScalar(out, entry, false);
            return;
    }
}

void Put(Writer& out, const char* text) { out.String(text); }
void Put(Writer& out, double value) { out.Number(value); }
void Put(Writer& out, int64_t value) { out.Signed(value); }
void Put(Writer& out, uint32_t value) { out.Unsigned(value); }

// key and the entry's value when the entry has one (has, get: the entry's pair of methods for it).
template <typename T, size_t N>
void Member(Writer& out, IMsgParam* p, bool (IMsgParam::*has)(), T (IMsgParam::*get)(),
            const char (&key)[N]) {
    if (!(p->*has)()) return;
    out.Literal(key);
    Put(out, (p->*get)());
}

void AppendEntry(Writer& out, IMsgParam* p) {
    out.Literal("{\"kind\":\"");
    const char* kind = KindName(p->GetKind());
    out.Bytes(kind, std::strlen(kind));
    out.Literal("\",\"level\":");
    out.Unsigned(p->GetLevel());
    out.Literal(",\"name\":");
    out.String(p->GetName());
    out.Literal(",\"position\":");
    out.Unsigned(p->GetPosition());
    out.Literal(",\"byteLength\":");
    out.Unsigned(p->GetByteLength());
    out.Literal(",\"bitLength\":");
    out.Unsigned(p->GetBitLength());
    out.Literal(",\"partType\":");
    out.Unsigned(p->GetPartType());
    Member(out, p, &IMsgParam::HasValueText, &IMsgParam::GetValueText, ",\"value\":");
    Member(out, p, &IMsgParam::HasSymbolText, &IMsgParam::GetSymbolText, ",\"symbol\":");
    Member(out, p, &IMsgParam::HasUnit, &IMsgParam::GetUnit, ",\"unit\":");
    Member(out, p, &IMsgParam::HasRawHex, &IMsgParam::GetRawHex, ",\"rawHex\":");
    Member(out, p, &IMsgParam::HasPhysValue, &IMsgParam::GetPhysValue, ",\"phys\":");
    Member(out, p, &IMsgParam::HasRawValue, &IMsgParam::GetRawValue, ",\"raw\":");
    Member(out, p, &IMsgParam::HasFactor, &IMsgParam::GetFactor, ",\"factor\":");
    const char* path = p->GetPath();
    if (path && *path) {
        out.Literal(",\"path\":");
        out.String(path);
    }
    Member(out, p, &IMsgParam::HasArrayIndex, &IMsgParam::GetArrayIndex, ",\"arrayIndex\":");
    if (p->GetKind() == EntryError) {
        out.Literal(",\"errorCode\":");
        out.Unsigned(p->GetErrorCode());
    }
    if (p->IsMarked()) out.Literal(",\"marked\":true");
    out.Char('}');
}

}  // namespace

const char* KindName(uint32_t kind) {
    switch (kind) {
        case EntryError:
            return "error";
        case EntryNumber:
            return "number";
        case EntryEnum:
            return "enum";
        case EntryBitField:
            return "bitfield";
        case EntryBit:
            return "bit";
        case EntryString:
            return "string";
        case EntryFunctionList:
            return "functionlist";
        case EntryFunction:
            return "function";
        case EntryRecord:
            return "record";
        case EntryArray:
            return "array";
        case EntryArrayIndex:
            return "arrayindex";
        case EntryStatusAll:
            return "statusall";
        default:
            return "unknown";
    }
}

std::string Latin1ToUtf8(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        if (*p < 0x80) {
            out += static_cast<char>(*p);
        } else {
            out += static_cast<char>(0xC0 | (*p >> 6));
            out += static_cast<char>(0x80 | (*p & 0x3F));
        }
    }
    return out;
}

void AppendJsonString(std::string& out, const char* text) { Writer(out).String(text); }

void AppendJsonNumber(std::string& out, double value) { Writer(out).Number(value); }

std::string LowerHex(const uint8_t* bytes, size_t count) {
    std::string out;
    Writer(out).Hex(bytes, count);
    return out;
}

void AppendEntryJson(std::string& out, IMsgParam* p) {
    Writer w(out);
    AppendEntry(w, p);
}

void AppendMessageJson(std::string& out, IMsg* msg, uint64_t line, const std::string& extraFields) {
    Writer w(out);
    w.Char('{');
    if (!extraFields.empty()) {
        w.Text(extraFields);
        if (extraFields.back() != ',') w.Char(',');
    }
    w.Literal("\"lsg\":");
    w.Unsigned(msg->GetLsgId());
    w.Literal(",\"fct\":");
    w.Unsigned(msg->GetFctId());
    w.Literal(",\"op\":");
    w.Unsigned(msg->GetOpCode());
    auto name = [&](const char* value) {
        if (value)
            w.String(value);
        else
            w.Literal("null");
    };
    w.Literal(",\"lsgName\":");
    name(msg->GetLsgName());
    w.Literal(",\"fctName\":");
    name(msg->GetFctName());
    w.Literal(",\"opName\":");
    name(msg->GetOpName());
    w.Literal(",\"data\":\"");
    int32_t length = msg->GetDataLength();
    if (length > 0 && msg->GetData()) w.Hex(msg->GetData(), static_cast<size_t>(length));
    w.Char('"');
    if (line) {
        w.Literal(",\"line\":");
        w.Unsigned(line);
    }
    const std::vector<std::string> missing = MissingParameters(msg);
    if (!missing.empty()) {
        w.Literal(",\"missing\":[");
        for (size_t i = 0; i < missing.size(); ++i) {
            if (i) w.Char(',');
            w.String(missing[i].c_str());
        }
        w.Char(']');
    }
    w.Literal(",\"entries\":[");
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; params && i < msg->GetParamCount(); ++i) {
        if (i) w.Char(',');
        AppendEntry(w, params[i]);
    }
    w.Literal("]}");
}

void AppendErrorJson(std::string& out, uint64_t line, const std::string& error) {
    Writer w(out);
    w.Literal("{\"line\":");
    w.Unsigned(line);
    w.Literal(",\"error\":");
    w.String(error.c_str());
    w.Char('}');
}

void AppendValuesJson(std::string& out, IMsg* msg) {
    Writer w(out);
    IMsgParamNode* root = msg->GetParamTree();
    if (!root) {
        w.Literal("{}");
        return;
    }
    AppendMembers(w, root, 0);
}

}  // namespace Ext
}  // namespace BapDb
