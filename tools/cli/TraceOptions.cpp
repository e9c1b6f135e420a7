// The options of bapdb trace and what they ask of the trace core.
#include <CLI/CLI.hpp>

#include "TraceCommand.h"
#include "bapdb-ext/CanLogReader.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

// The order of the tests decides when several flags are set. --summary with --json is a permitted
// pair and gives Summary, so Summary has to be tested before Json.
TraceMode TraceOptions::Mode() const {
    if (!Sqlite.empty()) return TraceMode::Sqlite;
    if (Summary) return TraceMode::Summary;
    if (Values) return TraceMode::Values;
    if (Csv) return TraceMode::Csv;
    if (Json) return TraceMode::Json;
    if (SingleLine) return TraceMode::SingleLine;
    return TraceMode::Tree;
}

// Values, Summary, Csv and Sqlite use fixed flag sets, so --lean, --no-expand and --no-groups
// change the flags of the Json, SingleLine and Tree modes alone.
uint32_t TraceOptions::Flags() const {
    switch (Mode()) {
        case TraceMode::Values:
        case TraceMode::Summary:
            return TraceValuesRecordFlags;
        case TraceMode::Csv:
        case TraceMode::Sqlite:
            return TraceValueFlags;
        default:
            break;
    }
    // Lean replaces the base set only; expansion and groups are still added below unless switched
    // off. With --lean --no-groups the result is SetPhysValue, SetRawValue, ExpandBits and
    // ExpandFunctions.
    uint32_t flags = Lean ? (SetPhysValue | SetRawValue)
                          : (ReportLengthErrors | ReportStringTruncation | SetNames | SetRawHex |
                             SetValueText | SetSymbolText | SetUnit | SetPhysValue | SetPath | SetRawValue);
    if (!NoExpand) flags |= ExpandBits | ExpandFunctions;
    if (!NoGroups) flags |= AddGroupEntries;
    return flags;
}

TraceSettings TraceOptions::Settings() const {
    TraceSettings s;
    ApplyTo(s);
    s.Flags = Flags();
    s.MaxParams = MaxParams;
    // The summary reads the decoded message on the main thread; the other outputs decode where they
    // format (with --jobs, on the workers), through the decode plans where they apply.
    s.Decode = Mode() == TraceMode::Summary;
    // The version may change under the messages: the run decodes them, on its own thread, with the
    // version of the moment.
    if (AutoVersion) {
        // This has to come after the assignment from Mode, which would otherwise clear Decode
        // again. EventFormatter::Append leaves an event that already has its Msg alone, so the
        // worker's own version choice does not come into play.
        s.AutoVersion = true;
        s.Decode = true;
        if (!Load.Filter.empty()) s.FixedVersions = VersionFilterLsgs(Load.Filter);
    }
    s.Plans = Mode() == TraceMode::Values || Mode() == TraceMode::Csv || Mode() == TraceMode::Sqlite;
    return s;
}

// Both hooks run inside AddTraceInputOptions, while app, o and layout are still alive, so
// capturing by reference holds.
void AddTraceOptions(CLI::App& app, TraceOptions& o) {
    TraceInputLayout layout;
    layout.AfterIdMap = [&app, &o] {
        auto* scan =
            app.add_flag("--scan", o.Scan,
                         "list each CAN id with its frames, LSGs, clean and broken transfers, and whether it "
                         "looks like BAP");
        auto* raw = app.add_flag("--raw", o.Raw, "the transport's messages without a description");
        auto* json = app.add_flag("--json", o.Json, "one JSON object per message or broken transfer");
        auto* single = app.add_flag("--single-line", o.SingleLine, "one line per message");
        auto* values =
            app.add_flag("--values", o.Values,
                         "one compact JSON line per message with its values (the shape of decode --values)");
        auto* csv = app.add_flag("--csv", o.Csv,
                                 "CSV, one row per leaf value: t,bus,id,lsg,fct,op,path,value,unit,raw");
        auto* summary =
            app.add_flag("--summary", o.Summary,
                         "per LSG and function: OpCode counts, first and last time, last values, breaks "
                         "(JSON with --json)");
        auto* sqlite =
            app.add_option("--sqlite", o.Sqlite, "write the decoded log into a new SQLite database FILE");
        auto* append = app.add_flag("--append", o.Append, "with --sqlite: add to an existing database");
        append->needs(sqlite);
        // CLI11 applies an exclusion in both directions, so each pair is stated once, by whichever
        // option comes first in these chains. A new output mode needs its pair with every mode it
        // cannot be combined with. json and summary are left out on purpose: together they mean a
        // summary in JSON.
        json->excludes(single)->excludes(values)->excludes(csv)->excludes(sqlite);
        values->excludes(single)->excludes(csv)->excludes(summary)->excludes(sqlite);
        csv->excludes(single)->excludes(summary)->excludes(sqlite);
        summary->excludes(single)->excludes(sqlite);
        sqlite->excludes(single);
        // json is absent from this chain, so --scan --json passes the parse.
        scan->excludes(raw)->excludes(single)->excludes(values)->excludes(csv)->excludes(summary)->excludes(
            sqlite);
        // These four outputs are built from decoded values, which raw messages do not have. --raw
        // stays usable with --json and --single-line.
        for (auto* needsDescription : {values, csv, summary, sqlite}) raw->excludes(needsDescription);
    };
    layout.BeforeTimeout = [&app, &o] {
        app.add_flag("--stats", o.Stats, "the summary on standard output (else on standard error)");
    };
    AddTraceInputOptions(app, o, layout);
    // The count also sizes the pool's store of batches: 4 jobs allow 4 * 3 + 2 = 14 batches of up
    // to 512 events, after which reading waits for the writer.
    app.add_option("--jobs", o.Jobs, "decode on N threads (output stays in input order)");
    // The range rejects 0. A limit below 1000 also makes EventFormatter give up the decode plans
    // and send every message through its decoder.
    app.add_option("--max", o.MaxParams, "at most N entries per message (default 100000)")
        ->check(CLI::Range(1u, 0x7FFFFFFFu));
    app.add_flag("--no-expand", o.NoExpand, "no entries per bit of bit fields and per listed function");
    app.add_flag("--no-groups", o.NoGroups, "no group entries for records, arrays and StatusAll shares");
    app.add_flag("--auto-version", o.AutoVersion,
                 "decode each LSG with the loaded version its unit announces in BAP_Config (a --filter wins for "
                 "the LSGs it names; not with --jobs)");
    app.add_flag("--lean", o.Lean,
                 "entries with only their raw and physical values (no names, texts, units or paths): the fastest");
}

}  // namespace Cli
