// bapdb export: the whole loaded description as one JSON document.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/Describe.h"

namespace Cli {

// Writes a finished text to a file or standard output, and uses this for the export of the whole
// description as JSON. WriteOutput is visible outside this file and serves the doc command too; it
// reports its own errors, so callers only turn false into a status. An empty path or "-" means
// standard output. RunExport loads the Session, builds the JSON in memory and writes it even when
// the Session reports Failed(), which then decides the exit status.
bool WriteOutput(const std::string& path, const std::string& text, const std::string& what) {
    if (path.empty() || path == "-") {
        Print(text);
        return FinishOutput();
    }
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        Error("cannot write the " + what + " to " + path + ": is a directory");
        return false;
    }
    errno = 0;
    // Binary mode writes the bytes as they were built, with no newline translation on Windows. An
    // existing file is emptied here.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Error("cannot write the " + what + " to " + path + ": " + std::strerror(errno));
        return false;
    }
    errno = 0;
    // The flush pushes buffered data out, so that a write error shows while errno still belongs to
    // it. && stops at the first failure, and an empty text passes, as 0 bytes written equal its
    // size.
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    int error = errno;
    // Closes the file in either case, but takes over the error of closing only if nothing failed
    // before.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        Error("cannot write the " + what + " to " + path + (error ? std::string(": ") + std::strerror(error) : ""));
    return ok;
}

namespace {

struct ExportOptions {
    LoadOptions Load;
    bool Json = false;
    std::string Output;
};

int RunExport(const ExportOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return ExitFailure;
    // The JSON is complete before WriteOutput opens the file, so a load that fails does not touch
    // an earlier export.
    std::string json = BapDb::Ext::ExportJson(BapDb::Ext::Describe(session.Db));
    if (!WriteOutput(options.Output, json, "export")) return ExitFailure;
    return session.Failed() ? ExitFailure : 0;
}

std::function<int()> SetupExport(CLI::App& app) {
    auto options = std::make_shared<ExportOptions>();
    options->Load.AddTo(app);
    app.add_flag("--json", options->Json, "JSON (the only format, and the default)");
    app.add_option("-o,--output", options->Output, "write to FILE instead of standard output");
    return [options] { return RunExport(*options); };
}

}  // namespace

const Command ExportCommand = {"export", "the whole description as one JSON document",
                               "usage: bapdb export [--json] [-o FILE] [options] CONFIG [CATALOG...]",
                               nullptr, &SetupExport};

}  // namespace Cli
