// bapdb check: the traffic of a CAN log checked against the description and the protocol's rules, on
// the trace core; one line (or JSON record) per finding, then the summary.
#include <CLI/CLI.hpp>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "TraceInput.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Check.h"
#include "bapdb-ext/Trace.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

// FailOn stays text until RunCheck parses it; empty means that findings do not affect the exit
// status.
struct CheckOptions : TraceInputOptions {
    bool Json = false, AutoVersion = false;
    std::string FailOn;
    CheckSettings Check;
};

// Settings are checked before the description is loaded, so a wrong option is reported without
// that wait. Then the run is configured, the log is read into the check, and the results are
// printed after reading ends.
int RunCheck(CheckOptions& o) {
    CanLogFormat format = CanLogFormat::Auto;
    if (!ParseCanLogFormat(o.Format, format)) {
        Error("unknown log format '" + o.Format + "' (" + Ext::CanLogFormatList() + ")");
        return ExitUsage;
    }
    CheckSeverity failOn = CheckSeverity::Error;
    // "info" is a valid severity name but is refused as a threshold.
    if (!o.FailOn.empty() && (!ParseCheckSeverity(o.FailOn, failOn) || failOn == CheckSeverity::Info)) {
        Error("--fail-on takes error or warning");
        return ExitUsage;
    }
    o.Check.AutoVersion = o.AutoVersion;
    std::string problem = CheckSettingsProblem(o.Check);
    if (!problem.empty()) {
        Error(problem);
        return ExitUsage;
    }
    Session session;
    if (!session.Load(o.Load)) return ExitFailure;

    TraceSettings s;
    o.ApplyTo(s);
    s.Flags = CheckFlags;
    s.AutoVersion = o.AutoVersion;
    // Versions named by --filter stay fixed, also when --auto-version chooses the others.
    if (!o.Load.Filter.empty()) s.FixedVersions = VersionFilterLsgs(o.Load.Filter);
    TraceRun run(&session.Db);
    std::string error;
    // Only a bad value is blamed on the command line (exit 2); other failures end with 1.
    switch (run.Configure(s, error)) {
        case TraceStatus::Ok:
            break;
        case TraceStatus::BadValue:
            Error(error);
            return ExitUsage;
        default:
            Error(error);
            return ExitFailure;
    }
    for (const CanLogProblem& p : run.IdMapProblems())
        Error(o.IdMap + ": line " + std::to_string(p.Line) + ": " + p.Text);
    // Marks where the notes of Configure end: these are printed now, and the loop after reading
    // starts here, so none appears twice.
    const size_t configureNotes = run.Notes().size();
    for (const std::string& note : run.Notes()) Error(note);
    if (!run.OpenFile(o.Input, format, error)) {
        Error(error);
        return ExitFailure;
    }
    TrafficCheck check(&session.Db, o.Check);
    // Ctrl-C ends the input there: the findings so far are printed, then the exit is 130.
    CatchInterrupt();
    // Read does the work and the body stays empty. The interrupt is tested between calls, each
    // given 4096 as its limit.
    while (!Interrupted() && run.Read(check, 4096)) {
    }
    // Also runs after an interrupt, so what was read until then is still concluded and summarised.
    run.Finish(check);
    // Notes made while reading (an LSG without catalog); the version choices are findings.
    for (size_t i = configureNotes; i < run.Notes().size(); ++i)
        if (run.Notes()[i].find(": the unit speaks ") == std::string::npos &&
            run.Notes()[i].find(" names no version") == std::string::npos)
            Error(run.Notes()[i]);
    // The reader may be null, in which case there are no line problems to print.
    if (CanLogReader* reader = run.Reader())
        for (const CanLogProblem& p : reader->Problems())
            Error((o.Input == "-" ? std::string("standard input") : o.Input) + ": " +
                  (p.Position().empty() ? p.Text : p.Position() + ": " + p.Text));

    std::string out;
    for (const CheckFinding& f : check.Findings()) {
        if (o.Json) {
            AppendFindingJson(out, f);
            out += '\n';
        } else {
            std::string line;
            AppendFindingText(line, f);
            // Takes off the line's own newline, so that Show gets the bare text; the newline is
            // added again after it.
            line.pop_back();
            out += Show(line) + "\n";
        }
    }
    if (o.Json) {
        check.AppendSummaryJson(out);
        out += '\n';
    } else {
        std::string summary;
        check.AppendSummaryText(summary);
        // Interface names are the log's bytes.
        for (size_t begin = 0; begin < summary.size();) {
            size_t end = summary.find('\n', begin);
            // A last line without a newline is still printed, and gets one.
            if (end == std::string::npos) end = summary.size();
            out += Show(summary.substr(begin, end - begin)) + "\n";
            begin = end + 1;
        }
    }
    Print(out);
    const bool readFailed = !run.ReadError().empty();
    if (readFailed) Error((o.Input == "-" ? std::string("standard input") : o.Input) + ": " + run.ReadError());
    // The order decides the exit status: output that could not be written comes first (1), then
    // the interrupt (130), then a failed read or session (1), and the findings last.
    if (!FinishOutput()) return ExitFailure;
    if (Interrupted()) return ExitInterrupted;
    if (readFailed || session.Failed()) return ExitFailure;
    // Without --fail-on even a log full of errors ends with 0.
    return !o.FailOn.empty() && check.Count(failOn) > 0 ? ExitFailure : 0;
}

// The options live in a shared object because CLI11 writes into its fields while parsing, after
// this function has returned; the returned lambda keeps it alive until the run.
std::function<int()> SetupCheck(CLI::App& app) {
    auto o = std::make_shared<CheckOptions>();
    TraceInputLayout layout;
    layout.Bus = BusSyntax::CommaList;
    AddTraceInputOptions(app, *o, layout);
    app.add_flag("--json", o->Json, "one JSON record per finding, then {\"summary\":...}");
    app.add_option("--fail-on", o->FailOn, "exit 1 when a finding of this severity or worse exists: error or warning");
    app.add_option("--answer-timeout", o->Check.AnswerTimeout,
                   "seconds a request waits for its answer (default 1)");
    app.add_option("--heartbeat", o->Check.Heartbeat,
                   "heartbeat time in seconds where the traffic has no HeartbeatTime Status (default: none)");
    app.add_option("--heartbeat-slack", o->Check.HeartbeatSlack,
                   "a heartbeat is missed after heartbeat time x this factor (default 1.5)");
    app.add_flag("--auto-version", o->AutoVersion,
                 "decode each LSG with the loaded version its unit announces in BAP_Config (a --filter wins for "
                 "the LSGs it names)");
    return [o] { return RunCheck(*o); };
}

}  // namespace

const Command CheckCommand = {
    "check", "check the BAP traffic of a CAN log against the description and the protocol's rules",
    "usage: bapdb check [options] CONFIG [CATALOG...] --input LOG", nullptr, &SetupCheck};

}  // namespace Cli
