// bapdb list: the imported LSG versions, then the functions and operations of the LSGs in effect.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"

namespace Cli {

namespace {

// Prints a table of the imported LSG versions, followed by a section for each LSG in effect with
// its functions and their operations. RunList loads the Session, resolves the optional --lsg to an
// id, and sorts both lists by id. The same id then filters both parts. The whole text is collected
// in one string and printed once at the end.
struct ListOptions {
    LoadOptions Load;
    std::string Lsg;
};

int RunList(const ListOptions& options) {
    Session session;
    if (!session.Load(options.Load)) return session.LoadFailure();
    Resolver resolver(session.Db);
    // Kept apart from the id, because the 0 that only starts with does not mean "no filter"; the
    // id counts only while this is true.
    bool restricted = !options.Lsg.empty();
    uint32_t only = 0;
    std::string error;
    // Resolved before any output, so an unknown LSG gives just the message.
    if (restricted && !resolver.ResolveLsg(options.Lsg, only, error)) {
        Error(error);
        return ExitFailure;
    }

    std::string out = "LSG versions ('*' = in effect):\n";
    // Reused for each formatted line. snprintf stops at its size, so an overlong name is cut
    // rather than written past the end.
    char line[512];
    // By id, as show and the functions are; the versions of one id stay in their import order.
    auto byId = [](const BapDb::Ext::LsgInfo& a, const BapDb::Ext::LsgInfo& b) { return a.Id < b.Id; };
    std::vector<BapDb::Ext::LsgInfo> versions = session.Db.LsgVersions();
    // The comparison sees only the id, so versions of one LSG count as equal; a plain sort would
    // be free to swap them.
    std::stable_sort(versions.begin(), versions.end(), byId);
    std::vector<BapDb::Ext::LsgInfo> visible = session.Db.VisibleLsgs();
    std::stable_sort(visible.begin(), visible.end(), byId);
    for (const auto& lsg : versions) {
        if (restricted && lsg.Id != only) continue;
        // The casts give the variadic call the int that %d expects. The text returned by Show is a
        // temporary that lives until the call ends, long enough for its c_str().
        std::snprintf(line, sizeof line, "  %c 0x%02X %-20s PV %d.%d  DF %d.%d%s\n", lsg.Visible ? '*' : ' ',
                      lsg.Id, Show(lsg.Name).c_str(), static_cast<int32_t>(lsg.PVMajor),
                      static_cast<int32_t>(lsg.PVMinor), static_cast<int32_t>(lsg.DFMajor),
                      static_cast<int32_t>(lsg.DFMinor), lsg.HasCatalog ? "" : "  (no catalog)");
        out += line;
    }
    for (const auto& lsg : visible) {
        if (restricted && lsg.Id != only) continue;
        std::snprintf(line, sizeof line, "\nLSG 0x%02X %s (PV %d.%d, DF %d.%d)\n", lsg.Id,
                      Show(lsg.Name).c_str(), static_cast<int32_t>(lsg.PVMajor),
                      static_cast<int32_t>(lsg.PVMinor), static_cast<int32_t>(lsg.DFMajor),
                      static_cast<int32_t>(lsg.DFMinor));
        out += line;
        // Functions are asked for by id alone, without a version, and so stand under the version
        // in effect.
        for (const auto& fct : session.Db.Functions(lsg.Id)) {
            std::snprintf(line, sizeof line, "  %2u %-24s %-8s", fct.Id, Show(fct.Name).c_str(),
                          BapDb::Ext::FunctionClassName(fct.Class));
            out += line;
            // Operations go straight into the string, not through the fixed buffer, as their
            // number varies. One with OpCode 3 and no name becomes " 3:-".
            for (const auto& op : fct.Ops)
                out += " " + std::to_string(op.OpCode) + ":" + (op.Name.empty() ? "-" : Show(op.Name));
            out += "\n";
        }
    }
    Print(out);
    if (!FinishOutput()) return ExitFailure;
    return session.Failed() ? ExitFailure : 0;
}

std::function<int()> SetupList(CLI::App& app) {
    auto options = std::make_shared<ListOptions>();
    options->Load.AddTo(app);
    app.add_option("--lsg", options->Lsg, "only this LSG (number or name)");
    return [options] { return RunList(*options); };
}

}  // namespace

const Command ListCommand = {"list", "LSGs with their versions, functions with class and operations",
                             "usage: bapdb list [--lsg L] [options] CONFIG [CATALOG...]", nullptr,
                             &SetupList};

}  // namespace Cli
