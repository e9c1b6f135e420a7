// bapdb lint: checks of a description beyond the import log, as text or JSON Lines.
#include <CLI/CLI.hpp>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/Describe.h"

namespace Cli {

namespace {

// Checks a loaded description and prints the findings, as text with a closing summary or as one
// JSON object per line. RunLint loads the Session, passes its database and the file names to Lint,
// and counts the findings by level while it formats them. Findings alone do not fail the command
// unless --fail-on asks for it, whereas a failed write or a Session that reports Failed() does.
struct LintOptions {
    LoadOptions Load;
    bool Json = false;
    std::string FailOn;
};

int RunLint(const LintOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return ExitFailure;
    BapDb::Ext::LintInput input;
    // The first file is the configuration and the rest are catalogs: Config.xml A.xml B.xml gives
    // the catalogs A.xml and B.xml, and a single file gives none. The list must not be empty, as
    // front() and begin() + 1 need an element.
    input.Config = options.Load.Files.front();
    input.Catalogs.assign(options.Load.Files.begin() + 1, options.Load.Files.end());
    std::vector<BapDb::Ext::Finding> findings = BapDb::Ext::Lint(session.Db, input);
    std::string out;
    // Indexed by the number behind Finding::Level: 0 is a note, 1 a warning, 2 an error.
    uint32_t counts[3] = {0, 0, 0};
    for (const BapDb::Ext::Finding& finding : findings) {
        ++counts[static_cast<int>(finding.Level)];
        out += options.Json ? BapDb::Ext::FindingJson(finding) : ShowMessage(BapDb::Ext::FindingText(finding));
        out += '\n';
    }
    if (!options.Json)
        out += std::to_string(counts[2]) + " errors, " + std::to_string(counts[1]) + " warnings, " +
               std::to_string(counts[0]) + " notes\n";
    Print(out);
    if (!FinishOutput()) return ExitFailure;
    if (session.Failed()) return ExitFailure;
    if (options.FailOn == "error" && counts[2] > 0) return ExitFailure;
    // A warning threshold includes errors. Two warnings and no error fail with "warning" but pass
    // with "error"; notes do not count for either.
    if (options.FailOn == "warning" && counts[2] + counts[1] > 0) return ExitFailure;
    return 0;
}

std::function<int()> SetupLint(CLI::App& app) {
    auto options = std::make_shared<LintOptions>();
    options->Load.AddTo(app);
    app.add_flag("--json", options->Json, "one JSON object per finding and line");
    app.add_option("--fail-on", options->FailOn, "exit with 1 when a finding of this severity or worse is made")
        ->check(CLI::IsMember({"error", "warning"}));
    return [options] { return RunLint(*options); };
}

}  // namespace

const Command LintCommand = {
    "lint", "checks of the description beyond the import log",
    "usage: bapdb lint [--json] [--fail-on error|warning] [options] CONFIG [CATALOG...]", nullptr,
    &SetupLint};

}  // namespace Cli
