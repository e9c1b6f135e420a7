// The import log as a test reads it: a diagnostic context logging into a temporary file.
#ifndef BAPDB_TESTS_SUPPORT_LOGCAPTURE_H
#define BAPDB_TESTS_SUPPORT_LOGCAPTURE_H

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "import/Diagnostics.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {

// The text of one log record, as ReportError ("Error") and ReportWarning ("Warning") write it.
inline std::string LogRecord(const char* severity, uint32_t number, const std::string& text,
                             const std::string& where) {
    return FormatText("%s #%04u in '%s':\n  %s\n", severity, number, where.c_str(), text.c_str());
}

class LogCapture {
  public:
    LogCapture() { Context.LogStream = OpenScratchStream(); }

    DiagnosticContext* Get() { return &Context; }
    // Everything logged so far; the import may go on logging afterwards.
    std::string Text() { return ReadStream(Context.LogStream); }
    // "E23", "W32": severity letter and number of every record, in report order.
    std::vector<std::string> Codes() { return CodesOf(0); }
    std::vector<std::string> Errors() { return CodesOf('E'); }
    std::vector<std::string> Warnings() { return CodesOf('W'); }

    DiagnosticContext Context;  // closes the file

  private:
    // Records start a line with "Error #" or "Warning #"; their message lines are indented.
    std::vector<std::string> CodesOf(char severity) {
        std::vector<std::string> codes;
        std::istringstream lines(Text());
        for (std::string line; std::getline(lines, line);) {
            for (const std::string head : {"Error #", "Warning #"}) {
                if (line.compare(0, head.size(), head) != 0 || (severity && head[0] != severity)) continue;
                codes.push_back(head[0] + std::to_string(std::stoul(line.substr(head.size()))));
            }
        }
        return codes;
    }
};

}  // namespace Test
}  // namespace BapDb

#endif
