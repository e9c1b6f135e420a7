// bapdb show: one LSG (its versions and functions) or one function (its operations and parameter trees).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"

namespace Cli {

namespace {

// An empty Fct selects the view of the whole LSG; Lsg is required by the option parser.
struct ShowOptions {
    LoadOptions Load;
    std::string Lsg;
    std::string Fct;
};

// Fifteen significant digits print 0.1 as "0.1", where seventeen would show 0.10000000000000001,
// and whole numbers come without a decimal point. The longest such text, with sign and exponent,
// fits the 32 bytes.
std::string Number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A range of one value is written as that value: 3 and 3 give "3", 0 and 7 give "0..7".
std::string Range(int64_t min, int64_t max) {
    return min == max ? std::to_string(min) : std::to_string(min) + ".." + std::to_string(max);
}

// Writes one parameter line, then its values, then its children by calling itself one level
// deeper. The indent is 4 blanks at depth 0, 6 at depth 1 and so on; values stand 4 further in
// than their parameter.
void AppendParam(std::string& out, const BapDb::Ext::ParamInfo& param, int depth) {
    std::string indent(static_cast<size_t>(depth) * 2 + 4, ' ');
    out += indent;
    // Position 0 means there is none to show.
    if (param.Position) out += std::to_string(param.Position) + " ";
    out += Show(param.Name) + ": " + param.Type;
    // A negative width marks a variable length, so 0 would still be printed as a width.
    if (param.BitWidth >= 0) {
        out += ", " + std::to_string(param.BitWidth) + " bits";
        if (param.Nibble) out += " (nibble)";
    } else {
        out += ", variable length";
    }
    if (param.Type == "number") out += param.Signed ? ", signed" : ", unsigned";
    // A factor of 1 changes nothing and is left out.
    if (param.HasFactor && param.Factor != 1.0) out += ", factor " + Number(param.Factor);
    if (!param.Unit.empty()) out += ", unit " + Show(param.Unit);
    if (param.HasRange) out += ", range " + Number(param.Minimum) + ".." + Number(param.Maximum);
    // The same field counts elements for an array and characters for the other types.
    if (param.MaxSize > 0)
        out += (param.Type == "array" ? ", up to " : ", at most ") + std::to_string(param.MaxSize) +
               (param.Type == "array" ? " elements" : " characters");
    out += "\n";
    for (const auto& value : param.Values) {
        out += indent + "    ";
        // For a bitfield, Min is the number of the bit and the entry has a text for each of its
        // states; for other types the entry gives one text to the values Min to Max.
        if (param.Type == "bitfield")
            out += "bit " + std::to_string(value.Min) + " " + Show(value.Name) + ": 1 = \"" +
                   Show(value.Text) + "\", 0 = \"" + Show(value.FalseText) + "\"\n";
        else
            out += Range(value.Min, value.Max) + " = \"" + Show(value.Text) + "\"\n";
    }
    for (const auto& child : param.Children) AppendParam(out, child, depth + 1);
}

// Builds the whole text first and prints it at the end, so a name that cannot be resolved leaves
// standard output empty.
int RunShow(const ShowOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return session.LoadFailure();
    Resolver resolver(session.Db);
    uint32_t lsgId = 0, fctId = 0;
    std::string error;
    // The LSG comes first because its number is needed for the function; without --fct the second
    // half is skipped and fctId stays 0.
    if (!resolver.ResolveLsg(options.Lsg, lsgId, error) ||
        (!options.Fct.empty() && !resolver.ResolveFct(lsgId, options.Fct, fctId, error))) {
        Error(error);
        return ExitFailure;
    }
    const BapDb::Ext::LsgInfo* lsg = resolver.FindLsg(lsgId);
    std::string out;
    char line[512];
    if (options.Fct.empty()) {
        out += "LSG " + LsgLabel(*lsg) + "\n";
        out += "  versions ('*' = in effect):\n";
        for (const auto& version : session.Db.LsgVersions()) {
            // The list covers all LSGs and can hold several versions of one, so it is filtered by
            // id here.
            if (version.Id != lsgId) continue;
            std::snprintf(line, sizeof line, "    %c PV %d.%d  DF %d.%d  from %s%s\n", version.Visible ? '*' : ' ',
                          static_cast<int32_t>(version.PVMajor), static_cast<int32_t>(version.PVMinor),
                          static_cast<int32_t>(version.DFMajor), static_cast<int32_t>(version.DFMinor),
                          ShowMessage(version.File).c_str(), version.HasCatalog ? "" : "  (no catalog)");
            out += line;
        }
        out += "  functions:\n";
        for (const auto& fct : session.Db.Functions(lsgId)) {
            // Names are padded to 24 characters and not cut there; a longer one pushes the class
            // to the right.
            std::snprintf(line, sizeof line, "    %2u %-24s %-8s%s\n", fct.Id, Show(fct.Name).c_str(),
                          BapDb::Ext::FunctionClassName(fct.Class), fct.HasCatalog ? "" : "  (no catalog)");
            out += line;
        }
    } else {
        BapDb::Ext::FctInfo fct;
        session.Db.Function(lsgId, fctId, fct);
        out += Show(lsg->Name) + "." + Show(fct.Name) + " (LSG " + LsgLabel(*lsg) + ", function " +
               std::to_string(fct.Id) + "): " + BapDb::Ext::FunctionClassName(fct.Class) + "\n";
        if (!fct.HasCatalog) {
            // Its OpCodes come from the configuration; without a catalog nothing is known of parameters.
            out += "  no function catalog is loaded for it: its parameters are not known\n  OpCodes:";
            // The index picks the separator: two OpCodes, 1 named Get and 2 without a name, give "
            // 1 Get, 2 -".
            for (size_t i = 0; i < fct.Ops.size(); ++i)
                out += std::string(i ? ", " : " ") + std::to_string(fct.Ops[i].OpCode) + " " +
                       (fct.Ops[i].Name.empty() ? "-" : Show(fct.Ops[i].Name));
            out += "\n";
        }
        for (const auto& op : fct.Ops) {
            // Without a catalog the OpCodes are listed above already; the break keeps them from
            // appearing twice.
            if (!fct.HasCatalog) break;
            out += "  OpCode " + std::to_string(op.OpCode) + " " + (op.Name.empty() ? "-" : Show(op.Name)) +
                   (op.Params.empty() ? ": no parameters\n" : ":\n");
            for (const auto& param : op.Params) AppendParam(out, param, 0);
        }
    }
    Print(out);
    if (!FinishOutput()) return ExitFailure;
    // With --keep-going the output is complete for what did load, but a failed catalog still shows
    // in the exit status.
    return session.Failed() ? ExitFailure : 0;
}

// The options are filled by the parser after this function has returned. The shared pointer,
// copied into the returned function, keeps them alive until the command runs.
std::function<int()> SetupShow(CLI::App& app) {
    auto options = std::make_shared<ShowOptions>();
    options->Load.AddTo(app);
    app.add_option("--lsg", options->Lsg, "the LSG (number or name)")->required();
    app.add_option("--fct", options->Fct, "one function of the LSG (number or name)");
    return [options] { return RunShow(*options); };
}

}  // namespace

// SetupShow registers the options and returns the function that does the work; the null pointer
// stands where TraceCommand has its long help text.
const Command ShowCommand = {"show", "one LSG, or one function with its parameters",
                             "usage: bapdb show --lsg L [--fct F] [options] CONFIG [CATALOG...]", nullptr,
                             &SetupShow};

}  // namespace Cli
