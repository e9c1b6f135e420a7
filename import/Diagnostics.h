// Counting and logging of import problems, and the dump writer.
#ifndef BAPDB_IMPORT_DIAGNOSTICS_H
#define BAPDB_IMPORT_DIAGNOSTICS_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/Compiler.h"

namespace BapDb {

// Counts and open log of one imported document.
struct DiagnosticContext {
    DiagnosticContext() = default;
    DiagnosticContext(const DiagnosticContext&) = delete;
    DiagnosticContext& operator=(const DiagnosticContext&) = delete;
    ~DiagnosticContext();

    // Opens (replacing) the log file; without success the import runs without log.
    bool OpenLog(const std::string& path);
    // Writes text verbatim when the log is open.
    void WriteLog(const std::string& text);
    // Writes the summary ("\n" + summary + "\n") and closes the log; nothing without log.
    void WriteSummaryAndClose();

    uint32_t FatalErrorCount = 0;
    uint32_t ErrorCount = 0;
    uint32_t WarningCount = 0;
    FILE* LogStream = nullptr;
};

void ReportError(DiagnosticContext* context, uint32_t number, const std::string& message,
                 const std::string& where);
void ReportWarning(DiagnosticContext* context, uint32_t number, const std::string& message,
                   const std::string& where);

// printf-style formatting, cut at 4999 characters.
std::string FormatText(const char* format, ...) BAPDB_PRINTF_FORMAT(1, 2);

// The dump writer every node's Dump writes through.
class CTreeLog {
  public:
    CTreeLog() = default;
    CTreeLog(bool filtered, FILE* stream) : Filtered(filtered), OutputStream(stream) {}
    virtual ~CTreeLog() = default;

    bool Filtered = false;
    FILE* OutputStream = nullptr;  // not owned
};

// Writes depth tabs, the text literally, and a newline.
void WriteDumpLine(CTreeLog& log, const std::string& text, uint32_t depth);

// Shared message texts.
constexpr const char* MsgChildElementMissing = "Can not find child element <%s>";
constexpr const char* MsgElementMissing = "Can not find element <%s>";
constexpr const char* MsgAttributeMissing = "Missing required attribute %s";
constexpr const char* MsgValueUnreadable = "Failed to analyze value '%s'";
constexpr const char* MsgValueOutOfRange = "Value '%d' out of range [%d, %d)";
constexpr const char* MsgElementImportFailed = "Failed to import element <%s>";
constexpr const char* MsgParamImportFailed = "Failed to import parameter.";
constexpr const char* MsgEntityRefused =
    "Document refused: it declares the entity '%s', and entity declarations are not accepted (no entity is "
    "expanded or fetched)";
constexpr const char* MsgNestingTooDeep =
    "Record or array nested more than %d records and arrays deep: not imported";

}  // namespace BapDb

#endif
