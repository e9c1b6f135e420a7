// The traffic check: a sink over the trace core's events that follows the conversation between the
// displays and the function units and reports what breaks the description or the protocol's rules:
// requests without an answer, Error answers, heartbeats that stop, a unit that announces another version
// than the one loaded, functions its FunctionList does not announce, OpCodes and functions the
// description lacks, payloads of the wrong length, and broken transfers.
//
// Feed it the events of a TraceRun decoded with CheckFlags (TraceSettings::Flags); the findings are
// complete once the run has ended (OnEnd). One thread at a time.
#ifndef BAPDB_EXT_CHECK_H
#define BAPDB_EXT_CHECK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bapdb-ext/Export.h"
#include "bapdb-ext/Trace.h"

namespace BapDb {
namespace Ext {

class Database;

enum class CheckKind { Unanswered, Error, Heartbeat, Version, FunctionList, Opcode, Length, Transport };
constexpr int CheckKindCount = 8;
// "unanswered", "error", "heartbeat", "version", "function-list", "opcode", "length", "transport".
BAPDB_EXT_API const char* CheckKindName(CheckKind kind);

enum class CheckSeverity { Info, Warning, Error };
// "info", "warning", "error".
BAPDB_EXT_API const char* CheckSeverityName(CheckSeverity severity);
// Reads "info", "warning" or "error".
BAPDB_EXT_API bool ParseCheckSeverity(const std::string& text, CheckSeverity& severity);

// The first and last frame of a message or a transfer, numbered from 1 in the input.
struct CheckFrames {
    uint64_t First = 0, Last = 0;
};

struct CheckFinding {
    TraceOrigin Origin;  // time, interface, CAN id and channel of the message the finding is about
    bool HasHeader = true;
    BapHeader Header;
    CheckKind Kind = CheckKind::Unanswered;
    CheckSeverity Severity = CheckSeverity::Error;
    std::string Text;
    std::vector<CheckFrames> Frames;  // the message's frames, then those of a late answer
};

// The message flags the check reads.
constexpr uint32_t CheckFlags = BapDb::ReportLengthErrors | BapDb::ReportStringTruncation | BapDb::SetNames |
                                BapDb::SetValueText | BapDb::SetSymbolText | BapDb::SetPhysValue |
                                BapDb::SetRawValue | BapDb::SetUnit | BapDb::AddGroupEntries |
                                BapDb::ExpandFunctions;

struct CheckSettings {
    double AnswerTimeout = 1.0;   // seconds a request waits for its answer
    double HeartbeatSlack = 1.5;  // a heartbeat is missed after heartbeat time x slack
    double Heartbeat = 0;         // heartbeat time in seconds where the traffic gives none; 0: none
    // The run chooses versions (TraceSettings::AutoVersion): its choices become info findings.
    bool AutoVersion = false;
    bool CommandSpelling = true;  // messages name "--answer-timeout" or "answer_timeout"
};

// "" when the settings are usable, else why not.
BAPDB_EXT_API std::string CheckSettingsProblem(const CheckSettings& settings);

class BAPDB_EXT_API TrafficCheck : public TraceSink {
  public:
    // db null: no description (only what the headers and the transport tell).
    TrafficCheck(Database* db, const CheckSettings& settings);
    ~TrafficCheck();
    TrafficCheck(const TrafficCheck&) = delete;
    TrafficCheck& operator=(const TrafficCheck&) = delete;

    void OnEvent(const TraceEvent& event) override;
    void OnEnd(const TraceStats& stats) override;

    // In time order (input order for equal times) once the run has ended.
    const std::vector<CheckFinding>& Findings() const;
    // Findings of this severity or worse.
    size_t Count(CheckSeverity atLeast) const;

    // The summary: counts per kind and per LSG, what was not checked and why, what --auto-version chose.
    void AppendSummaryText(std::string& out) const;
    // {"summary":{...}} (without newline).
    void AppendSummaryJson(std::string& out) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> Self;
};

// One finding as a JSON record (without newline): the trace records' "t", "bus", "id" ("extended"),
// "ch", "lsg", "fct", "op", then "kind", "severity", "text", "frames" ([[first,last],...]).
BAPDB_EXT_API void AppendFindingJson(std::string& out, const CheckFinding& finding);
// One line of text (with newline): "(0.669000) can0 66C ch0 error [0x31 2 4] unanswered: ...".
BAPDB_EXT_API void AppendFindingText(std::string& out, const CheckFinding& finding);

}  // namespace Ext
}  // namespace BapDb

#endif
