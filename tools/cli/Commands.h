// The command table of bapdb: one entry per subcommand, each defined in a file of its own.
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

struct Command {
    const char* Name;
    const char* Summary;
    const char* Usage;  // the usage line
    SetupFn Setup;
};

std::function<int()> SetupList(CLI::App& app);
std::function<int()> SetupShow(CLI::App& app);
std::function<int()> SetupDump(CLI::App& app);
std::function<int()> SetupDecode(CLI::App& app);
std::function<int()> SetupTrace(CLI::App& app);
std::function<int()> SetupEncode(CLI::App& app);
std::function<int()> SetupCheck(CLI::App& app);
std::function<int()> SetupExport(CLI::App& app);
std::function<int()> SetupDoc(CLI::App& app);
std::function<int()> SetupLint(CLI::App& app);
std::function<int()> SetupDiff(CLI::App& app);
std::function<int()> SetupPack(CLI::App& app);
std::function<int()> SetupMonitor(CLI::App& app);

// Writes text to the file, or to stdout for "" and "-"; false with a message naming what was written.
bool WriteOutput(const std::string& path, const std::string& text, const std::string& what);

// Exit statuses: 0 done, 1 the work failed (a file, a payload, an output), 2 the command line is wrong,
// 130 interrupted.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;
constexpr int ExitInterrupted = 130;  // Ctrl-C, as shells report a process that SIGINT ended

}  // namespace Cli

#endif
