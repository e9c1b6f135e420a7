#include "import/Diagnostics.h"

#include <cstdarg>
#include <cstring>

namespace BapDb {

namespace {

constexpr size_t FormatBufferSize = 5000;
constexpr size_t MaxNameChars = 255;

bool IsIdentifierChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Separators in description names that stand for a word break and become '_'.
bool IsWordBreak(char c) { return c != '\0' && std::strchr(" ()+,-.:;[]{}", c) != nullptr; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void WriteRecord(DiagnosticContext* context, const char* kind, uint32_t number, const std::string& message,
                 const std::string& where) {
    if (!context->LogStream) return;
    std::fprintf(context->LogStream, "%s #%04u in '%s':\n  %s\n", kind, number, where.c_str(),
                 message.c_str());
}

}  // namespace

DiagnosticContext::~DiagnosticContext() {
    if (LogStream) std::fclose(LogStream);
}

bool DiagnosticContext::OpenLog(const std::string& path) {
    if (LogStream) {
        std::fclose(LogStream);
        LogStream = nullptr;
    }
    if (path.empty()) return false;
    LogStream = std::fopen(path.c_str(), "w");
    return LogStream != nullptr;
}

void DiagnosticContext::WriteLog(const std::string& text) {
    if (LogStream && !text.empty()) std::fwrite(text.data(), 1, text.size(), LogStream);
}

void DiagnosticContext::WriteSummaryAndClose() {
    if (!LogStream) return;
    std::fprintf(LogStream, "\nfatal errors: %u  errors: %u  warnings: %u\n", FatalErrorCount, ErrorCount,
                 WarningCount);
    std::fclose(LogStream);
    LogStream = nullptr;
}

void ReportError(DiagnosticContext* context, uint32_t number, const std::string& message,
                 const std::string& where) {
    if (!context) return;
    ++context->ErrorCount;
    WriteRecord(context, "Error", number, message, where);
}

void ReportWarning(DiagnosticContext* context, uint32_t number, const std::string& message,
                   const std::string& where) {
    if (!context) return;
    ++context->WarningCount;
    WriteRecord(context, "Warning", number, message, where);
}

std::string FormatText(const char* format, ...) {
    if (!format || !*format) return std::string();
    char buffer[FormatBufferSize];
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (written < 0) return std::string();
    size_t length =
        static_cast<size_t>(written) < FormatBufferSize ? static_cast<size_t>(written) : FormatBufferSize - 1;
    try {
        return std::string(buffer, length);
    } catch (...) {
        return std::string();
    }
}

void WriteDumpLine(CTreeLog& log, const std::string& text, uint32_t depth) {
    if (!log.OutputStream) return;
    for (uint32_t i = 0; i < depth; ++i) std::fputc('\t', log.OutputStream);
    std::fwrite(text.data(), 1, text.size(), log.OutputStream);
    std::fputc('\n', log.OutputStream);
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
    } catch (...) {
    }
}

}  // namespace BapDb
