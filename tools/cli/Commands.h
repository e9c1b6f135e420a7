// The subcommands of bapdb: one entry each, defined in the file that implements it.
#ifndef BAPDB_TOOLS_CLI_COMMANDS_H
#define BAPDB_TOOLS_CLI_COMMANDS_H

#include <functional>
#include <string>

namespace CLI {
class App;
}

namespace Cli {

// Adds the subcommand's options to its CLI11 app; the returned function runs it once the command line
// has been parsed and gives the exit status.
using SetupFn = std::function<int()> (*)(CLI::App& app);

// A subcommand and the texts of its help.
struct Command {
    const char* Name;
    const char* Summary;  // the line in 'bapdb help'
    const char* Usage;    // the usage line, also under every message about its command line
    const char* Footer;   // the closing text of its help, or nullptr
    SetupFn Setup;
};

extern const Command ListCommand;
extern const Command ShowCommand;
extern const Command DumpCommand;
extern const Command DecodeCommand;
extern const Command TraceCommand;
extern const Command EncodeCommand;
extern const Command CheckCommand;
extern const Command ExportCommand;
extern const Command DocCommand;
extern const Command LintCommand;
extern const Command DiffCommand;
extern const Command PackCommand;
extern const Command MonitorCommand;

// Writes text to the file, or to stdout for "" and "-"; false with a message naming what was written.
bool WriteOutput(const std::string& path, const std::string& text, const std::string& what);

// Exit statuses: 0 done, 1 the work failed (a file, a payload, an output), 2 the command line is wrong,
// 130 interrupted.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;  // Ctrl-C, as shells report a process that SIGINT ended

}  // namespace Cli

#endif
