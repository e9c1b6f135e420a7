#include "Output.h"

#include <cerrno>
#include <clocale>
#include <cstring>

#include "bapdb/Constants.h"
#include "bapdb/IMsgParam.h"

namespace Cli {

using namespace BapDb;

namespace {

Charset Terminal = Charset::Ascii;

bool Contains(std::string text, const char* what) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(what) != std::string::npos;
}

std::string HexBytes(const uint8_t* data, int32_t n) {
    std::string out;
    char buffer[4];
    for (int32_t i = 0; data && i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", data[i]);
        out += buffer;
    }
    return out;
}

bool IsGroup(IMsgParam* p) {
    return p->GetKind() == EntryRecord || p->GetKind() == EntryArray || p->GetKind() == EntryStatusAll;
}

// Name, value, unit and symbol of an entry, as both text forms show them.
std::string EntryText(IMsgParam* p) {
    std::string line = Show(p->GetName());
    if (p->HasArrayIndex() && p->GetKind() != EntryError)
        line += "[" + std::to_string(p->GetArrayIndex()) + "]";
    bool group = IsGroup(p);
    if (p->HasValueText() && !(group && p->GetKind() != EntryArray)) {
        line += " = ";
        line += Show(p->GetValueText());
        if (p->HasUnit()) {
            line += " ";
            line += Show(p->GetUnit());
        }
    }
    if (p->HasSymbolText()) {
        line += p->HasValueText() ? " \"" : " = \"";
        line += Show(p->GetSymbolText());
        line += "\"";
    }
    if (p->GetKind() == EntryArray && p->HasRawValue())
        line +=
            " (" + std::to_string(p->GetRawValue()) + (p->GetRawValue() == 1 ? " element)" : " elements)");
    return line;
}

std::string WhereText(IMsgParam* p) {
    std::string where;
    if (p->HasRawHex()) where = "raw " + Show(p->GetRawHex()) + ", ";
    if (p->GetByteLength() > 0 || !IsGroup(p)) {
        where += "byte " + std::to_string(p->GetPosition());
        if (p->GetPartType() == PartHighNibble) where += " high nibble";
        if (p->GetPartType() == PartLowNibble) where += " low nibble";
    }
    return where.empty() ? where : "  (" + where + ")";
}

// Entries nest as deep as the description; the bound keeps a malformed tree from recursing without end.
constexpr int MaxTreeDepth = 256;

void AppendTreeNodes(std::string& out, IMsgParamNode* node, int depth) {
    if (depth > MaxTreeDepth) return;
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        if (!child) continue;
        if (IMsgParam* p = child->GetParam()) {
            out.append(static_cast<size_t>(depth) * 2 + 2, ' ');
            out += EntryText(p);
            out += WhereText(p);
            out += '\n';
        }
        AppendTreeNodes(out, child, depth + 1);
    }
}

void AppendLineNodes(std::string& out, IMsgParamNode* node, int depth) {
    if (depth > MaxTreeDepth) return;
    for (uint64_t i = 0; i < node->GetChildCount(); ++i) {
        IMsgParamNode* child = node->GetChild(i);
        if (!child) continue;
        if (i) out += ", ";
        if (IMsgParam* p = child->GetParam()) out += EntryText(p);
        if (child->GetChildCount()) {
            out += " {";
            AppendLineNodes(out, child, depth + 1);
            out += "}";
        }
    }
}

std::string Header(IMsg* msg) {
    auto orDash = [](const char* s) { return s ? Show(s) : std::string("-"); };
    char ids[48];
    std::snprintf(ids, sizeof ids, " [0x%02X %u %u]:", msg->GetLsgId(), msg->GetFctId(), msg->GetOpCode());
    std::string header =
        orDash(msg->GetLsgName()) + "." + orDash(msg->GetFctName()) + "." + orDash(msg->GetOpName()) + ids;
    if (msg->GetDataLength() > 0) header += " " + HexBytes(msg->GetData(), msg->GetDataLength());
    return header;
}

bool OutputFailed = false;

}  // namespace

void DetectCharset() {
    const char* name = std::setlocale(LC_CTYPE, "");
    std::string locale = name ? name : "";
    std::setlocale(LC_CTYPE, "C");
    if (Contains(locale, "utf-8") || Contains(locale, "utf8"))
        Terminal = Charset::Utf8;
    else if (Contains(locale, "8859-1") || Contains(locale, "88591") || Contains(locale, "8859-15") ||
             Contains(locale, "885915") || Contains(locale, ".1252"))
        Terminal = Charset::Latin1;
    else
        Terminal = Charset::Ascii;
}

Charset GetCharset() { return Terminal; }

std::string Show(const char* text) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
        if (!control && c < 0x80) {
            out += static_cast<char>(c);
        } else if (!control && Terminal == Charset::Utf8) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (!control && Terminal == Charset::Latin1) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        }
    }
    return out;
}

void Error(const std::string& text) { std::fprintf(stderr, "bapdb: %s\n", Show(text).c_str()); }

int UsageError(const std::string& command, const std::string& text, const std::string& usage) {
    Error(text);
    if (!usage.empty()) std::fprintf(stderr, "%s\n", usage.c_str());
    std::fprintf(stderr, "Run 'bapdb %s--help' for more.\n", command.empty() ? "" : (command + " ").c_str());
    return 2;
}

void Print(const std::string& text) {
    if (text.empty() || OutputFailed) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) OutputFailed = true;
}

bool FinishOutput() {
    errno = 0;
    bool failed = OutputFailed || std::fflush(stdout) != 0 || std::ferror(stdout);
    if (failed) {
        int error = errno;
        Error(std::string("cannot write to standard output") +
              (error ? std::string(": ") + std::strerror(error) : ""));
    }
    return !failed;
}

void AppendTree(std::string& out, IMsg* msg) {
    out += Header(msg);
    out += '\n';
    if (msg->GetParamCount() == 0) {
        out += msg->GetDataLength() > 0 ? "  (no parameters)\n" : "  (empty payload)\n";
        return;
    }
    AppendTreeNodes(out, msg->GetParamTree(), 0);
}

void AppendSingleLine(std::string& out, IMsg* msg) {
    out += Header(msg);
    out += " | ";
    AppendValuesLine(out, msg);
    out += '\n';
}

void AppendValuesLine(std::string& out, IMsg* msg) {
    if (msg->GetParamCount() == 0) {
        out += msg->GetDataLength() > 0 ? "(no parameters)" : "(empty payload)";
        return;
    }
    AppendLineNodes(out, msg->GetParamTree(), 0);
}

}  // namespace Cli
