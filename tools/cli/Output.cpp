#include "Output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "Commands.h"
#include "bapdb-ext/Missing.h"
#include "bapdb/Constants.h"
#include "bapdb/IMsgParam.h"

namespace Cli {

using namespace BapDb;

namespace {

// Until DetectCharset has run, output is plain ASCII with escapes, which suits every terminal.
Charset Terminal = Charset::Ascii;

// The text is taken by value because it is lowered in place; what is not lowered, so callers must
// pass it in lower case.
bool Contains(std::string text, const char* what) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(what) != std::string::npos;
}

// Two digits per byte with a blank between them, so the bytes 1 and 255 give "01 FF". Null data
// gives an empty string; the buffer just holds a blank, two digits and the terminator.
std::string HexBytes(const uint8_t* data, int32_t n) {
    std::string out;
    char buffer[4];
    for (int32_t i = 0; data && i < n; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", data[i]);
        out += buffer;
    }
    return out;
}

// Groups are entries that hold other entries; the two text functions below leave out parts for
// them that make sense for a single value.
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
    // Lean entries carry no texts: their physical and raw values are what there is to show.
    if (!p->HasValueText() && !p->HasSymbolText() && p->HasPhysValue() && !group) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s%.15g (raw %lld)", line.empty() ? "" : " = ", p->GetPhysValue(),
                      static_cast<long long>(p->HasRawValue() ? p->GetRawValue() : 0));
        line += buffer;
    }
    if (p->GetKind() == EntryArray && p->HasRawValue())
        line +=
            " (" + std::to_string(p->GetRawValue()) + (p->GetRawValue() == 1 ? " element)" : " elements)");
    return line;
}

std::string WhereText(IMsgParam* p) {
    std::string where;
    if (p->HasRawHex()) where = "raw " + Show(p->GetRawHex()) + ", ";
    // A group that covers no bytes has no position worth showing, while a single value gets one
    // even at length zero.
    if (p->GetByteLength() > 0 || !IsGroup(p)) {
        where += "byte " + std::to_string(p->GetPosition());
        if (p->GetPartType() == PartHighNibble) where += " high nibble";
        if (p->GetPartType() == PartLowNibble) where += " low nibble";
    }
    return where.empty() ? where : "  (" + where + ")";
}

// The entries with their display depth. The flat list is walked rather than the library's tree, which
// leaves out the entries of records, arrays and StatusAll shares when there are no group entries: here
// an entry hangs below the latest entry of a lower level, or at the top when there is none.
std::vector<std::pair<IMsgParam*, size_t>> Nested(IMsg* msg) {
    std::vector<std::pair<IMsgParam*, size_t>> entries;
    std::vector<uint32_t> levels;  // of the entries this one may hang below
    IMsgParam* const* params = msg->GetParams();
    for (uint64_t i = 0; params && i < msg->GetParamCount(); ++i) {
        IMsgParam* p = params[i];
        if (!p) continue;
        const uint32_t level = p->GetLevel();
        while (!levels.empty() && levels.back() >= level) levels.pop_back();
        entries.emplace_back(p, levels.size());
        levels.push_back(level);
    }
    return entries;
}

void AppendTreeEntries(std::string& out, IMsg* msg) {
    for (const auto& entry : Nested(msg)) {
        out.append(entry.second * 2 + 2, ' ');
        out += EntryText(entry.first);
        out += WhereText(entry.first);
        out += '\n';
    }
}

void AppendLineEntries(std::string& out, IMsg* msg) {
    std::vector<std::pair<IMsgParam*, size_t>> entries = Nested(msg);
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t depth = entries[i].second;
        if (i && entries[i - 1].second == depth) out += ", ";
        out += EntryText(entries[i].first);
        const size_t next = i + 1 < entries.size() ? entries[i + 1].second : 0;
        if (next > depth) out += " {";
        for (size_t close = depth; close > next; --close) out += "}";
        if (next < depth && i + 1 < entries.size()) out += ", ";
    }
}

// " (short: A, B not reached)" for a payload that ends before some of the operation's parameters.
std::string ShortNote(IMsg* msg) {
    std::vector<std::string> missing = Ext::MissingParameters(msg);
    if (missing.empty()) return std::string();
    std::string note = "short: ";
    for (size_t i = 0; i < missing.size(); ++i) note += (i ? ", " : "") + Show(missing[i]);
    return note + (missing.size() == 1 ? " is not reached" : " are not reached");
}

std::string Header(IMsg* msg) {
    // An undescribed LSG, function or OpCode by its number.
    auto orNumber = [](const char* s, uint32_t id) { return s ? Show(s) : std::to_string(id); };
    char ids[48];
    std::snprintf(ids, sizeof ids, " [0x%02X %u %u]:", msg->GetLsgId(), msg->GetFctId(), msg->GetOpCode());
    std::string header =
        orNumber(msg->GetLsgName(), msg->GetLsgId()) + "." + orNumber(msg->GetFctName(), msg->GetFctId()) + "." +
        orNumber(msg->GetOpName(), msg->GetOpCode()) + ids;
    if (msg->GetDataLength() > 0) header += " " + HexBytes(msg->GetData(), msg->GetDataLength());
    return header;
}

std::atomic<bool> OutputFailed{false};
std::atomic<int> OutputError{0};
std::atomic<bool> OutputReported{false};
bool InputClosed = false;
volatile std::sig_atomic_t InterruptCount = 0;

extern "C" void OnInterrupt(int) {
    // A second Ctrl-C does not wait for the record being finished.
    if (InterruptCount++) std::_Exit(ExitInterrupted);
}

void ReportOutputFailure() {
    if (OutputReported.exchange(true)) return;
    const int error = OutputError.load();
    Error(std::string("cannot write to standard output") + (error ? std::string(": ") + std::strerror(error) : ""));
}

}  // namespace

void GuardStandardStreams() {
    // A closed descriptor 0, 1 or 2 would be taken by the next file opened, and reading standard input
    // would read a description. Each gets a placeholder: reading standard input is refused by the
    // commands, writing to a closed standard output fails as the closed one would.
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (fstat(fd, &st) == 0 || errno != EBADF) continue;
        if (fd == 0) InputClosed = true;
#ifdef _WIN32
        int placeholder = _open("NUL", _O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            _dup2(placeholder, fd);
            _close(placeholder);
        }
#else
        int placeholder = open("/dev/null", O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
#endif
    }
}

bool StandardInputClosed() {
    if (!InputClosed) return false;
    Error("standard input is closed: give the input with --input FILE, or '< FILE'");
    return true;
}

void CatchInterrupt() { std::signal(SIGINT, OnInterrupt); }

bool Interrupted() { return InterruptCount > 0; }

void DetectCharset() {
    const char* name = std::setlocale(LC_CTYPE, "");
    // The name is copied at once, because the next setlocale call may overwrite the string it
    // points to.
    std::string locale = name ? name : "";
    // Back to the "C" locale, so that character functions such as tolower behave the same
    // everywhere.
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
            // Latin-1 codes equal the Unicode code points, so each of these bytes becomes two
            // UTF-8 bytes: 0xE4 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4.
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

std::string ShowMessage(const std::string& text) {
    if (Terminal != Charset::Utf8) return Show(text);
    std::string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.c_str());
    const unsigned char* end = p + text.size();
    while (p < end) {
        int extra = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : 0;
        bool sequence = extra > 0 && *p >= 0xC2 && *p <= 0xF4 && end - p > extra;
        for (int k = 1; sequence && k <= extra; ++k) sequence = (p[k] & 0xC0) == 0x80;
        // C1 controls (U+0080 to U+009F) are escaped in UTF-8 too: some terminals act on them.
        if (sequence && p[0] == 0xC2 && p[1] < 0xA0) sequence = false;
        if (sequence) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(extra) + 1);
            p += extra + 1;
            continue;
        }
        const char single[2] = {static_cast<char>(*p), 0};
        out += Show(single);
        ++p;
    }
    return out;
}

// Flushes stdout before a message; a failure is kept with its reason for FinishOutput to report.
static void FlushBeforeMessage() {
    errno = 0;
    if (std::fflush(stdout) != 0 && !OutputFailed) {
        OutputError = errno;
        OutputFailed = true;
    }
}

void Error(const std::string& text) {
    FlushBeforeMessage();
    std::fprintf(stderr, "bapdb: %s\n", ShowMessage(text).c_str());
}

void PrintError(const std::string& text) {
    FlushBeforeMessage();
    std::fputs(text.c_str(), stderr);
}

int UsageError(const std::string& command, const std::string& text, const std::string& usage) {
    Error(text);
    if (!usage.empty()) std::fprintf(stderr, "%s\n", usage.c_str());
    std::fprintf(stderr, "Run 'bapdb %s--help' for more.\n", command.empty() ? "" : (command + " ").c_str());
    return 2;
}

void Print(const std::string& text) {
    if (text.empty() || OutputFailed) return;
    errno = 0;
    // A write that stdio did within fwrite may fail while fwrite still counts the text as taken.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::ferror(stdout)) {
        OutputError = errno;
        OutputFailed = true;
        ReportOutputFailure();  // now, not once the whole input is read
    }
}

bool OutputBroken() { return OutputFailed; }

bool FinishOutput() {
    errno = 0;
    if (!OutputFailed && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
        OutputError = errno;
        OutputFailed = true;
    }
    if (OutputFailed) ReportOutputFailure();
    return !OutputFailed;
}

void AppendTree(std::string& out, IMsg* msg) {
    out += Header(msg);
    out += '\n';
    if (msg->GetParamCount() == 0) {
        std::string note = ShortNote(msg);
        out += msg->GetDataLength() > 0 ? "  (no parameters" : "  (empty payload";
        out += (note.empty() ? "" : "; " + note) + ")\n";
        return;
    }
    AppendTreeEntries(out, msg);
    std::string note = ShortNote(msg);
    if (!note.empty()) out += "  (" + note + ")\n";
}

void AppendSingleLine(std::string& out, IMsg* msg) {
    out += Header(msg);
    out += " | ";
    AppendValuesLine(out, msg);
    out += '\n';
}

void AppendValuesLine(std::string& out, IMsg* msg) {
    std::string note = ShortNote(msg);
    if (msg->GetParamCount() == 0) {
        out += msg->GetDataLength() > 0 ? "(no parameters" : "(empty payload";
        out += (note.empty() ? "" : "; " + note) + ")";
        return;
    }
    AppendLineEntries(out, msg);
    if (!note.empty()) out += " (" + note + ")";
}

}  // namespace Cli
