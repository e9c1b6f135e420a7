#include "bapdb-ext/MessageJson.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "bapdb/Constants.h"

namespace BapDb {
namespace Ext {

namespace {

// Groups nest as deep as the description; the bound keeps a malformed tree from recursing without end.
constexpr uint32_t MaxValueDepth = 256;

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

template <size_t N>
void AppendLiteral(std::string& out, const char (&text)[N]) {
    out.append(text, N - 1);
}

void AppendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    out.append(buffer,
               static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
}

void AppendSigned(std::string& out, int64_t value) {
    char buffer[24];
    out.append(buffer,
               static_cast<size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer));
}

const char HexDigits[] = "0123456789abcdef";

void AppendLowerHex(std::string& out, const uint8_t* bytes, size_t count) {
    size_t at = out.size();
    out.resize(at + count * 2);
    char* p = &out[at];
    for (size_t i = 0; i < count; ++i) {
        *p++ = HexDigits[bytes[i] >> 4];
        *p++ = HexDigits[bytes[i] & 0xF];
    }
}

// What each ISO-8859-1 byte becomes in a JSON string; text runs of Plain bytes are copied in one piece.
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

void AppendValue(std::string& out, IMsgParamNode* node, uint32_t depth);

// The children of node as members named by their entries.
void AppendMembers(std::string& out, IMsgParamNode* node, uint32_t depth) {
    out += '{';
    bool first = true;
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* entry = child ? child->GetParam() : nullptr;
        if (!entry || entry->GetKind() == EntryError) continue;
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, entry->GetName());
        out += ':';
        AppendValue(out, child, depth + 1);
    }
    out += '}';
}

void AppendList(std::string& out, IMsgParamNode* node, uint32_t depth) {
    out += '[';
    bool first = true;
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        IMsgParam* entry = child ? child->GetParam() : nullptr;
        if (!entry || entry->GetKind() == EntryError) continue;
        if (!first) out += ',';
        first = false;
        AppendValue(out, child, depth + 1);
    }
    out += ']';
}

// The library names a code no value text covers "# Unknown code: n #"; such a code is given as its number.
bool IsUnknownCodeText(const char* text) { return text && std::strncmp(text, "# Unknown code", 14) == 0; }

void AppendScalar(std::string& out, IMsgParam* entry, bool preferText) {
    if (preferText && entry->HasSymbolText() && !IsUnknownCodeText(entry->GetSymbolText()))
        AppendJsonString(out, entry->GetSymbolText());
    else if (entry->HasPhysValue())
        AppendJsonNumber(out, entry->GetPhysValue());
    else if (entry->HasRawValue())
        AppendSigned(out, entry->GetRawValue());
    else if (entry->HasValueText())
        AppendJsonString(out, entry->GetValueText());
    else
        AppendLiteral(out, "null");
}

void AppendValue(std::string& out, IMsgParamNode* node, uint32_t depth) {
    IMsgParam* entry = node->GetParam();
    if (!entry || depth > MaxValueDepth) {
        AppendLiteral(out, "null");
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
                AppendJsonString(out, entry->GetValueText());
            else
                AppendLiteral(out, "null");
            return;
        case EntryString:
            // The decoded characters are the entry's symbol text; the value text is left empty.
            AppendJsonString(out, entry->HasSymbolText()  ? entry->GetSymbolText()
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
                    out += text;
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

}  // namespace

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

void AppendJsonString(std::string& out, const char* text) {
    out += '"';
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    for (;;) {
        const unsigned char* run = p;
        while (Classes.Of[*p] == Plain) ++p;
        if (p != run) out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        const unsigned char c = *p++;
        switch (Classes.Of[c]) {
            case End:
                out += '"';
                return;
            case Escaped: {
                const char escaped[2] = {'\\', static_cast<char>(c)};
                out.append(escaped, 2);
                break;
            }
            case Control: {
                const char escaped[6] = {'\\', 'u', '0', '0', HexDigits[c >> 4], HexDigits[c & 0xF]};
                out.append(escaped, 6);
                break;
            }
            default: {
                const char utf8[2] = {static_cast<char>(0xC0 | (c >> 6)),
                                      static_cast<char>(0x80 | (c & 0x3F))};
                out.append(utf8, 2);
                break;
            }
        }
    }
}

// printf's "%.15g", then 16 and 17 digits until the text reads back as the same double (the shortest of
// those that do). Whole numbers below 1e15 print as their digits under "%.15g", so they skip the search.
void AppendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        AppendLiteral(out, "null");
        return;
    }
    if (value > -1e15 && value < 1e15 && value == std::trunc(value)) {
        if (value == 0 && std::signbit(value))
            AppendLiteral(out, "-0");
        else
            AppendSigned(out, static_cast<int64_t>(value));
        return;
    }
    char buffer[32];
    char* end = buffer;
    for (int precision = 15; precision <= 17; ++precision) {
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision).ptr;
        double back = 0;
        std::from_chars(buffer, end, back);
        if (back == value) break;
    }
    out.append(buffer, static_cast<size_t>(end - buffer));
}

std::string LowerHex(const uint8_t* bytes, size_t count) {
    std::string out;
    AppendLowerHex(out, bytes, count);
    return out;
}

void AppendEntryJson(std::string& out, IMsgParam* p) {
    AppendLiteral(out, "{\"kind\":\"");
    out += KindName(p->GetKind());
    AppendLiteral(out, "\",\"level\":");
    AppendUnsigned(out, p->GetLevel());
    AppendLiteral(out, ",\"name\":");
    AppendJsonString(out, p->GetName());
    AppendLiteral(out, ",\"position\":");
    AppendUnsigned(out, p->GetPosition());
    AppendLiteral(out, ",\"byteLength\":");
    AppendUnsigned(out, p->GetByteLength());
    AppendLiteral(out, ",\"bitLength\":");
    AppendUnsigned(out, p->GetBitLength());
    AppendLiteral(out, ",\"partType\":");
    AppendUnsigned(out, p->GetPartType());
    if (p->HasValueText()) {
        AppendLiteral(out, ",\"value\":");
        AppendJsonString(out, p->GetValueText());
    }
    if (p->HasSymbolText()) {
        AppendLiteral(out, ",\"symbol\":");
        AppendJsonString(out, p->GetSymbolText());
    }
    if (p->HasUnit()) {
        AppendLiteral(out, ",\"unit\":");
        AppendJsonString(out, p->GetUnit());
    }
    if (p->HasRawHex()) {
        AppendLiteral(out, ",\"rawHex\":");
        AppendJsonString(out, p->GetRawHex());
    }
    if (p->HasPhysValue()) {
        AppendLiteral(out, ",\"phys\":");
        AppendJsonNumber(out, p->GetPhysValue());
    }
    if (p->HasRawValue()) {
        AppendLiteral(out, ",\"raw\":");
        AppendSigned(out, p->GetRawValue());
    }
    if (p->HasFactor()) {
        AppendLiteral(out, ",\"factor\":");
        AppendJsonNumber(out, p->GetFactor());
    }
    const char* path = p->GetPath();
    if (path && *path) {
        AppendLiteral(out, ",\"path\":");
        AppendJsonString(out, path);
    }
    if (p->HasArrayIndex()) {
        AppendLiteral(out, ",\"arrayIndex\":");
        AppendUnsigned(out, p->GetArrayIndex());
    }
    if (p->GetKind() == EntryError) {
        AppendLiteral(out, ",\"errorCode\":");
        AppendUnsigned(out, p->GetErrorCode());
    }
    if (p->IsMarked()) AppendLiteral(out, ",\"marked\":true");
    out += '}';
}

void AppendMessageJson(std::string& out, IMsg* msg, uint64_t line, const std::string& extraFields) {
    out += '{';
    if (!extraFields.empty()) {
        out += extraFields;
        if (extraFields.back() != ',') out += ',';
    }
    AppendLiteral(out, "\"lsg\":");
    AppendUnsigned(out, msg->GetLsgId());
    AppendLiteral(out, ",\"fct\":");
    AppendUnsigned(out, msg->GetFctId());
    AppendLiteral(out, ",\"op\":");
    AppendUnsigned(out, msg->GetOpCode());
    auto name = [&](const char* key, const char* value) {
        out += key;
        if (value)
            AppendJsonString(out, value);
        else
            AppendLiteral(out, "null");
    };
    name(",\"lsgName\":", msg->GetLsgName());
    name(",\"fctName\":", msg->GetFctName());
    name(",\"opName\":", msg->GetOpName());
    AppendLiteral(out, ",\"data\":\"");
    int32_t length = msg->GetDataLength();
    if (length > 0 && msg->GetData()) AppendLowerHex(out, msg->GetData(), static_cast<size_t>(length));
    out += '"';
    if (line) {
        AppendLiteral(out, ",\"line\":");
        AppendUnsigned(out, line);
    }
    AppendLiteral(out, ",\"entries\":[");
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; params && i < msg->GetParamCount(); ++i) {
        if (i) out += ',';
        AppendEntryJson(out, params[i]);
    }
    AppendLiteral(out, "]}");
}

void AppendErrorJson(std::string& out, uint64_t line, const std::string& error) {
    AppendLiteral(out, "{\"line\":");
    AppendUnsigned(out, line);
    AppendLiteral(out, ",\"error\":");
    AppendJsonString(out, error.c_str());
    out += '}';
}

void AppendValuesJson(std::string& out, IMsg* msg) {
    IMsgParamNode* root = msg->GetParamTree();
    if (!root) {
        AppendLiteral(out, "{}");
        return;
    }
    AppendMembers(out, root, 0);
}

}  // namespace Ext
}  // namespace BapDb
