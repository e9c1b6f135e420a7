// The options trace, check and monitor share, registered once.
#include "TraceInput.h"

#include <CLI/CLI.hpp>

#include "bapdb-ext/CanLogReader.h"

namespace Cli {

using namespace BapDb::Ext;

// Copies text as typed, without parsing ids or names. Load, Input and Format are not passed on
// here; the command reads those itself.
void TraceInputOptions::ApplyTo(TraceSettings& s) const {
    s.HaveIds = HaveIds;
    s.IdsText = Ids;
    s.IdMap = IdMap;
    s.Lsg = Lsg;
    s.Fct = Fct;
    s.Op = Op;
    // One of the two is empty, by the syntax the command gave --bus. Every name between commas counts,
    // an empty one too.
    s.Buses = Buses;
    // The test is begin <= size so that a trailing comma still yields its empty name: for "can0,"
    // the first pass pushes "can0" and sets begin to 5, the size, and the second pushes "". An
    // empty BusList must skip the loop, or one empty name would join the list.
    for (size_t begin = 0; !BusList.empty() && begin <= BusList.size();) {
        size_t end = BusList.find(',', begin);
        if (end == std::string::npos) end = BusList.size();
        s.Buses.push_back(BusList.substr(begin, end - begin));
        begin = end + 1;
    }
    s.Start = Start;
    s.Stop = Stop;
    s.Timeout = Timeout;
}

// The options are bound to the fields of o by reference and filled when app parses, so o must
// outlive the parse.
void AddTraceInputOptions(CLI::App& app, TraceInputOptions& o, const TraceInputLayout& layout) {
    o.Load.AddTo(app);
    app.add_option("--input", o.Input, "the CAN log, '-' for standard input (the default)");
    app.add_option("--format", o.Format, "log format: auto (the default), " + CanLogFormatList(false));
    // HaveIds records that the option was given at all, which the text alone could not tell from
    // the default.
    app.add_option("--ids", o.Ids, "CAN ids that carry BAP: '0x66C,0x67C' (hex with 0x, or decimal) or 'all'")
        ->each([&o](const std::string&) { o.HaveIds = true; });
    app.add_option("--id-map", o.IdMap,
                   "file of 'NAME ID' lines: the CAN ids of the description's CAN messages");
    if (layout.AfterIdMap) layout.AfterIdMap();
    if (layout.Selection) {
        app.add_option("--lsg", o.Lsg, "only messages of this LSG (number or name)");
        app.add_option("--fct", o.Fct, "only messages of this function (number, or name with --lsg)");
        app.add_option("--op", o.Op, "only messages of this OpCode (number, or name with --lsg and --fct)");
    }
    // Just one of the two fields is bound, so the other stays empty and ApplyTo can join both
    // without asking for the syntax.
    if (layout.Bus == BusSyntax::Repeated)
        app.add_option("--bus", o.Buses, "only messages of this interface (again for more)");
    else
        app.add_option("--bus", o.BusList, "only messages of these interfaces (names with commas between)");
    if (layout.Selection) {
        app.add_option("--start", o.Start, "only messages at or after this time (the log's seconds)");
        app.add_option("--stop", o.Stop, "only messages at or before this time; reading stops after it");
    }
    if (layout.BeforeTimeout) layout.BeforeTimeout();
    app.add_option("--timeout", o.Timeout,
                   "seconds of silence that end an open transfer (default 0.5; 0: never)");
}

}  // namespace Cli
