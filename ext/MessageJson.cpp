#include "bapdb-ext/MessageJson.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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

void AppendUnsigned(std::string& out, uint64_t value) { out += std::to_string(value); }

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
        out += std::to_string(entry->GetRawValue());
    else if (entry->HasValueText())
        AppendJsonString(out, entry->GetValueText());
    else
        out += "null";
}

void AppendValue(std::string& out, IMsgParamNode* node, uint32_t depth) {
    IMsgParam* entry = node->GetParam();
    if (!entry || depth > MaxValueDepth) {
        out += "null";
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
                out += "null";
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
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else if (c >= 0xA0) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    out += buffer;
}

std::string LowerHex(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    return out;
}

void AppendEntryJson(std::string& out, IMsgParam* p) {
    out += "{\"kind\":\"";
    out += KindName(p->GetKind());
    out += "\",\"level\":";
    AppendUnsigned(out, p->GetLevel());
    out += ",\"name\":";
    AppendJsonString(out, p->GetName());
    out += ",\"position\":";
    AppendUnsigned(out, p->GetPosition());
    out += ",\"byteLength\":";
    AppendUnsigned(out, p->GetByteLength());
    out += ",\"bitLength\":";
    AppendUnsigned(out, p->GetBitLength());
    out += ",\"partType\":";
    AppendUnsigned(out, p->GetPartType());
    if (p->HasValueText()) {
        out += ",\"value\":";
        AppendJsonString(out, p->GetValueText());
    }
    if (p->HasSymbolText()) {
        out += ",\"symbol\":";
        AppendJsonString(out, p->GetSymbolText());
    }
    if (p->HasUnit()) {
        out += ",\"unit\":";
        AppendJsonString(out, p->GetUnit());
    }
    if (p->HasRawHex()) {
        out += ",\"rawHex\":";
        AppendJsonString(out, p->GetRawHex());
    }
    if (p->HasPhysValue()) {
        out += ",\"phys\":";
        AppendJsonNumber(out, p->GetPhysValue());
    }
    if (p->HasRawValue()) {
        out += ",\"raw\":";
        out += std::to_string(p->GetRawValue());
    }
    if (p->HasFactor()) {
        out += ",\"factor\":";
        AppendJsonNumber(out, p->GetFactor());
    }
    const char* path = p->GetPath();
    if (path && *path) {
        out += ",\"path\":";
        AppendJsonString(out, path);
    }
    if (p->HasArrayIndex()) {
        out += ",\"arrayIndex\":";
        AppendUnsigned(out, p->GetArrayIndex());
    }
    if (p->GetKind() == EntryError) {
        out += ",\"errorCode\":";
        AppendUnsigned(out, p->GetErrorCode());
    }
    if (p->IsMarked()) out += ",\"marked\":true";
    out += '}';
}

void AppendMessageJson(std::string& out, IMsg* msg, uint64_t line, const std::string& extraFields) {
    out += '{';
    if (!extraFields.empty()) {
        out += extraFields;
        if (extraFields.back() != ',') out += ',';
    }
    out += "\"lsg\":";
    AppendUnsigned(out, msg->GetLsgId());
    out += ",\"fct\":";
    AppendUnsigned(out, msg->GetFctId());
    out += ",\"op\":";
    AppendUnsigned(out, msg->GetOpCode());
    auto name = [&](const char* key, const char* value) {
        out += key;
        if (value)
            AppendJsonString(out, value);
        else
            out += "null";
    };
    name(",\"lsgName\":", msg->GetLsgName());
    name(",\"fctName\":", msg->GetFctName());
    name(",\"opName\":", msg->GetOpName());
    out += ",\"data\":\"";
    int32_t length = msg->GetDataLength();
    if (length > 0 && msg->GetData()) out += LowerHex(msg->GetData(), static_cast<size_t>(length));
    out += '"';
    if (line) {
        out += ",\"line\":";
        AppendUnsigned(out, line);
    }
    out += ",\"entries\":[";
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; params && i < msg->GetParamCount(); ++i) {
        if (i) out += ',';
        AppendEntryJson(out, params[i]);
    }
    out += "]}";
}

void AppendErrorJson(std::string& out, uint64_t line, const std::string& error) {
    out += "{\"line\":";
    AppendUnsigned(out, line);
    out += ",\"error\":";
    AppendJsonString(out, error.c_str());
    out += '}';
}

void AppendValuesJson(std::string& out, IMsg* msg) {
    IMsgParamNode* root = msg->GetParamTree();
    if (!root) {
        out += "{}";
        return;
    }
    AppendMembers(out, root, 0);
}

}  // namespace Ext
}  // namespace BapDb
