// What the commands that read CAN traffic (trace, check, monitor) share on their command line: the
// description, the log and its format, the CAN ids that carry BAP, the selection of messages and the
// transport's timeout.
#ifndef BAPDB_TOOLS_CLI_TRACEINPUT_H
#define BAPDB_TOOLS_CLI_TRACEINPUT_H

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Session.h"
#include "bapdb-ext/Trace.h"

namespace CLI {
class App;
}

namespace Cli {

// --bus given again for each interface (trace, monitor), or once with commas between (check).
enum class BusSyntax { Repeated, CommaList };

struct TraceInputOptions {
    LoadOptions Load;
    std::string Input = "-";
    std::string Format = "auto";
    std::string Ids, IdMap;
    bool HaveIds = false;
    std::string Lsg, Fct, Op;
    std::vector<std::string> Buses;  // --bus repeated
    std::string BusList;             // --bus as a comma list
    double Start = -std::numeric_limits<double>::infinity();
    double Stop = std::numeric_limits<double>::infinity();
    double Timeout = BapDb::Ext::BapReassembler::DefaultTimeout;

    // Sets the ids, the selection, the interfaces, the time window and the timeout of the core's settings.
    void ApplyTo(BapDb::Ext::TraceSettings& settings) const;
};

// Which of the shared options a command takes, and where its own options go among them: the help lists
// options in the order they are added.
struct TraceInputLayout {
    bool Selection = true;  // --lsg, --fct, --op, --start, --stop
    BusSyntax Bus = BusSyntax::Repeated;
    std::function<void()> AfterIdMap;     // adds the command's options listed after --id-map
    std::function<void()> BeforeTimeout;  // and those listed before --timeout
};

// Registers the shared options: the files and load options, --input, --format, --ids, --id-map, the
// selection, --bus and --timeout.
void AddTraceInputOptions(CLI::App& app, TraceInputOptions& input, const TraceInputLayout& layout);

}  // namespace Cli

#endif
