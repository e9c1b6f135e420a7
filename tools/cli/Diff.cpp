// bapdb diff: what changed between two descriptions, or two versions of one LSG, classified by what it
// does to the wire.
#include <CLI/CLI.hpp>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/Describe.h"

namespace Cli {

namespace {

// Compares two descriptions, or two versions of one LSG within a single description, and prints
// the changes one per line. CLI11 fills the shared options that SetupDiff registers, and the
// returned closure hands them to RunDiff. RunDiff settles which of the two modes was asked for,
// loads two Sessions or one, and both routes end in the same list of changes. Printing, counting
// and the exit status then work on that list alone. A load problem, a failed write or a change at
// or above the --fail-on class each make the status ExitFailure.
struct DiffOptions {
    LoadOptions Load;
    std::vector<std::string> Old, New;
    std::string Lsg;
    std::vector<std::string> Versions;
    bool Json = false;
    std::string FailOn;
};

// Works on a copy of the shared options, so both sides load with the same settings and differ only
// in their files. Any Files already in the base are replaced, which is why RunDiff refuses
// positional files together with --old and --new.
bool LoadInto(Session& session, const LoadOptions& base, const std::vector<std::string>& files) {
    LoadOptions options = base;
    options.Files = files;
    return session.Load(options);
}

int RunDiff(const DiffOptions& options) {
    using namespace BapDb::Ext;
    // One option of a mode is enough to select it, so a half-given mode reaches the check below:
    // --old alone sets pair, and the empty New then ends in the usage error.
    bool pair = !options.Old.empty() || !options.New.empty();
    bool versions = !options.Lsg.empty() || !options.Versions.empty();
    // Equal flags mean that neither mode or both were asked for.
    if (pair == versions || (pair && (options.Old.empty() || options.New.empty() || !options.Load.Files.empty())) ||
        (versions && (options.Lsg.empty() || options.Versions.size() != 2)))
        return UsageError(
            DiffCommand.Name,
            "give either --old FILES and --new FILES, or --lsg L --versions V1 V2 and the files",
            DiffCommand.Usage);
    std::vector<Change> changes;
    bool failed = false;
    if (pair) {
        Session before, after;
        if (!LoadInto(before, options.Load, options.Old) || !LoadInto(after, options.Load, options.New))
            return ExitFailure;
        // Only remembered here: the changes are still printed, and the status turns to failure at
        // the end.
        failed = before.Failed() || after.Failed();
        changes = Diff(Describe(before.Db), Describe(after.Db));
    } else {
        Session session;
        if (!session.Load(options.Load)) return ExitFailure;
        failed = session.Failed();
        Description description = Describe(session.Db);
        std::string error;
        const LsgDesc* a = FindLsgVersion(description, options.Lsg, options.Versions[0], error);
        // The second lookup runs only after the first succeeded, so testing b covers both and the
        // error of a failed first lookup is not overwritten.
        const LsgDesc* b = a ? FindLsgVersion(description, options.Lsg, options.Versions[1], error) : nullptr;
        if (!b) {
            Error(error);
            return ExitFailure;
        }
        changes = DiffLsg(*a, *b);
    }
    std::string out;
    // Indexed by the number behind Change::Class: 0 is names, 1 values, 2 wire. The summary and
    // the --fail-on sums rely on this order.
    uint32_t counts[3] = {0, 0, 0};
    for (const Change& change : changes) {
        ++counts[static_cast<int>(change.Class)];
        out += options.Json ? ChangeJson(change) : Show(ChangeText(change));
        out += '\n';
    }
    // The totals are left out with --json, where each line has to be a JSON object.
    if (!options.Json)
        out += std::to_string(counts[2]) + " wire, " + std::to_string(counts[1]) + " values, " +
               std::to_string(counts[0]) + " names\n";
    Print(out);
    if (!FinishOutput() || failed) return ExitFailure;
    // Each class includes the worse ones. With 0 wire, 1 values and 3 names changes, "wire" gives
    // 0, "values" 1 and "names" 4. Without --fail-on the sum is 0, so changes alone do not fail
    // the command.
    uint32_t atLeast = options.FailOn == "wire" ? counts[2]
                       : options.FailOn == "values" ? counts[2] + counts[1]
                       : options.FailOn == "names"  ? counts[2] + counts[1] + counts[0]
                                                    : 0;
    return atLeast > 0 ? ExitFailure : 0;
}

// CLI11 writes into the options while parsing, after this function has returned, so they live on
// the heap and the closure shares their ownership.
std::function<int()> SetupDiff(CLI::App& app) {
    auto options = std::make_shared<DiffOptions>();
    options->Load.AddTo(app);
    // Overrides the TakeLast default that main sets, so the files of a repeated --old add up.
    app.add_option("--old", options->Old, "the older description: CONFIG [CATALOG...]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--new", options->New, "the newer description: CONFIG [CATALOG...]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--lsg", options->Lsg, "compare two versions of this LSG (number or name) of the files");
    // Takes two values and no more, so a CONFIG that follows them is left for the positional
    // files.
    app.add_option("--versions", options->Versions, "the two LSG versions: DF ('1.0') or PV:DF ('3.0:1.0')")
        ->expected(2)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_flag("--json", options->Json, "one JSON object per change and line");
    app.add_option("--fail-on", options->FailOn,
                   "exit with 1 when a change of this class (wire > values > names) or a worse one is found")
        ->check(CLI::IsMember({"wire", "values", "names"}));
    return [options] { return RunDiff(*options); };
}

}  // namespace

// The fourth value is the Footer; main adds none to the help when it is null.
const Command DiffCommand = {"diff", "what changed between two descriptions or two LSG versions",
                             "usage: bapdb diff --old CONFIG [CATALOG...] --new CONFIG [CATALOG...] | --lsg "
                             "L --versions V1 V2 CONFIG [CATALOG...]  [--json] [--fail-on wire]",
                             nullptr, &SetupDiff};

}  // namespace Cli
