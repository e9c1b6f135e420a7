#include "import/Diagnostics.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace BapDb {

namespace {

constexpr size_t FormatBufferSize = 5000;
void WriteRecord(DiagnosticContext* context, const char* kind, uint32_t number, const std::string& message,
                 const std::string& where) {
    if (!context->LogStream) return;
    // Number 7 prints as #0007; the message follows on its own line, indented by two blanks.
    std::fprintf(context->LogStream, "%s #%04u in '%s':\n  %s\n", kind, number, where.c_str(),
                 message.c_str());
}

}  // namespace

DiagnosticContext::~DiagnosticContext() {
    // Covers a context that goes away without WriteSummaryAndClose, which nulls the stream so it
    // is not closed twice.
    if (LogStream) std::fclose(LogStream);
}

bool DiagnosticContext::OpenLog(const std::string& path) {
    if (LogStream) {
        std::fclose(LogStream);
        LogStream = nullptr;
    }
    if (path.empty()) return false;
    // Mode "w" empties an existing log of that name. The counters are not reset here.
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
    // Counted before the log is looked at, so the totals hold without a log too.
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
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

void WriteDumpLine(CTreeLog& log, const std::string& text, uint32_t depth) {
    if (!log.OutputStream) return;
    for (uint32_t i = 0; i < depth; ++i) std::fputc('\t', log.OutputStream);
    // Written by length, not as a format, so percent signs stay as they are.
    std::fwrite(text.data(), 1, text.size(), log.OutputStream);
    std::fputc('\n', log.OutputStream);
}

}  // namespace BapDb
