// bapdb dump: the network dump of the loaded description, to stdout or a file.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"

namespace Cli {

namespace {

// Writes the network dump straight into a C stream, either standard output or a file opened for
// it. RunDump loads the Session first and then takes one of two branches, which share the same
// error handling: errno is cleared before the dump and saved right after it. A Session that loaded
// but reports Failed() is still dumped, and the command then ends with ExitFailure.
struct DumpOptions {
    LoadOptions Load;
    bool Filtered = false;
    std::string Output;
};

int RunDump(const DumpOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return session.LoadFailure();
    if (options.Output.empty()) {
        // Straight to stdout: nothing is left behind when the reader goes away early.
        if (!FinishOutput()) return ExitFailure;
        // Cleared so that a nonzero value afterwards stems from the dump. It is saved before Error
        // runs, since later calls may change it, and a zero leaves the reason out of the message.
        errno = 0;
        if (!session.Db.Dump(stdout, options.Filtered)) {
            int error = errno;
            Error(std::string("cannot write to standard output") +
                  (error ? std::string(": ") + std::strerror(error) : ""));
            return ExitFailure;
        }
        return session.Failed() ? ExitFailure : 0;
    }
    // The overload with an error code does not throw. A path that cannot be examined counts as no
    // directory, and fopen then reports the reason.
    std::error_code code;
    if (std::filesystem::is_directory(options.Output, code)) {
        Error("cannot write the dump to " + options.Output + ": is a directory");
        return ExitFailure;
    }
    errno = 0;
    // Opening with "w" empties an existing file, so it has to come after the load: a description
    // that fails to load leaves the old dump untouched.
    std::FILE* file = std::fopen(options.Output.c_str(), "w");
    if (!file) {
        Error("cannot write the dump to " + options.Output + ": " + std::strerror(errno));
        return ExitFailure;
    }
    errno = 0;
    bool ok = session.Db.Dump(file, options.Filtered);
    int error = errno;
    // Closing writes out what is still buffered, so a full disk may show only here. The call
    // stands left of && so that the file is closed even after a failed dump, whose own error is
    // then kept.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Error("cannot write the dump to " + options.Output +
              (error ? std::string(": ") + std::strerror(error) : ""));
        return ExitFailure;
    }
    return session.Failed() ? ExitFailure : 0;
}

std::function<int()> SetupDump(CLI::App& app) {
    auto options = std::make_shared<DumpOptions>();
    options->Load.AddTo(app);
    app.add_flag("--filtered", options->Filtered,
                 "only the LSG versions in effect (default: every imported version)");
    // RunDump takes only an empty path for standard output; "-" is opened as a file of that name.
    app.add_option("--output", options->Output, "write the dump to FILE instead of standard output");
    return [options] { return RunDump(*options); };
}

}  // namespace

const Command DumpCommand = {"dump", "the network dump of the loaded description",
                             "usage: bapdb dump [--filtered] [--output FILE] [options] CONFIG [CATALOG...]",
                             nullptr, &SetupDump};

}  // namespace Cli
