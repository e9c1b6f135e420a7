/*
 * Loads the files named on the command line into a database and turns the user's texts for LSGs,
 * functions and OpCodes into numbers. Session::Load checks the first bytes of the files, then
 * loads the configuration, then the catalogs, and applies the version filter last. Resolver
 * queries that database and keeps the lists it has fetched, so it has to be used after loading and
 * filtering are done. A function is looked up within its LSG and an OpCode within its function, so
 * names are resolved from the top down.
 */
#include "Session.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Commands.h"
#include "Output.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb/Constants.h"

namespace Cli {

using namespace BapDb;
using BapDb::Ext::FileReport;

namespace {

// Gives different spellings of one path the same key: for an existing a.xml, both "a.xml" and
// "./a.xml" become its absolute path with links resolved. A path that cannot be resolved stands
// for itself, so it still takes part in the duplicate check.
std::string FileKey(const std::string& path) {
    std::error_code error;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// What the user needs to hear about a file after its import, loaded or not.
void ReportFile(const FileReport& report) {
    // A file can be Ok without being Complete; then a part of it was read, and the message says so
    // at its end.
    if (!report.Complete())
        Error("cannot load " + std::string(Ext::FileKindText(report.Kind)) + " " + report.Path + ": " +
              Ext::FailureReason(report) + (report.Ok() ? "; read in part" : ""));
    if (report.LogPath.empty()) return;
    if (!report.LogWritten) {
        // The missing log is mentioned if the file was Ok or failed with ResultLoadFailed; other
        // results pass without a word on it. The return then keeps the lines below from pointing
        // to a log that was not written.
        if (report.Ok() || report.Result == ResultLoadFailed)
            Error("warning: cannot write the import log " + report.LogPath);
        return;
    }
    if (!report.Complete()) {
        Error("see the import log " + report.LogPath);
    } else if (report.FatalErrors + report.Errors + report.Warnings > 0) {
        // Fatal errors are counted in with the errors: 1 fatal error, 2 errors and 3 warnings read
        // as "3 errors, 3 warnings".
        Error(report.Path + ": " + std::to_string(report.Errors + report.FatalErrors) + " errors, " +
              std::to_string(report.Warnings) + " warnings; see " + report.LogPath);
    }
}

// The extension must be passed in lower case with its dot; "A.XMB" then matches ".xmb". The cast
// matters because tolower is undefined for the negative values a plain char can have.
bool HasExtension(const std::string& path, const char* extension) {
    std::string found = std::filesystem::path(path).extension().string();
    for (char& c : found) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return found == extension;
}

// Why a file given as a description is none, told from its first bytes: "" for XML (after a byte-order
// mark and blanks), for containers (told by their extension, as the loader does), and for what the
// loader reports itself (a missing, empty or unreadable file, a directory).
std::string NotADescription(const std::string& path, bool config) {
    // The container extension depends on the role: a .xmb file given as the configuration is not
    // let through here but judged by its content.
    if (HasExtension(path, config ? ".xm1" : ".xmb")) return std::string();
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return std::string();
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(&head[0], static_cast<std::streamsize>(head.size()));
    // Cut to what was really read: a file of 100 bytes leaves 100 characters, and one that did not
    // open leaves none and returns at the end-of-text test below.
    head.resize(static_cast<size_t>(in.gcount()));
    // With a byte-order mark and two blanks before the first tag, i starts at 3, stops at 5, and
    // head[5] is the '<' that is looked for.
    size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
    if (i >= head.size() || head[i] == '<') return std::string();
    // UTF-16 and other encodings the loader reports on itself.
    if (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0 || head[0] == '\0')
        return std::string();
    // This error text is dropped: a reader that cannot be opened just means the text is not a log.
    std::string readerError;
    std::unique_ptr<Ext::CanLogReader> log =
        Ext::CanLogReader::OpenMemory(head.data(), head.size(), Ext::CanLogFormat::Auto, readerError);
    Ext::CanFrame frame;
    // An opened reader is not enough, it must also give a frame. The gzip and BLF signatures are
    // tested first because 4096 bytes of such a file need not hold a whole frame.
    if (head.compare(0, 2, "\x1F\x8B") == 0 || head.compare(0, 4, "LOGG") == 0 || (log && log->Next(frame)))
        return "is not XML; looks like a CAN log; give it with --input";
    std::istringstream lines(head);
    Ext::PayloadLineReader payloads(lines);
    Ext::PayloadRecord record;
    std::string lineError;
    // Starting from Skipped makes the loop read at least once. It passes over skipped lines and
    // stops at the first other status, be it a record, an error or the end.
    Ext::ReadStatus status = Ext::ReadStatus::Skipped;
    while (status == Ext::ReadStatus::Skipped) status = payloads.Next(record, lineError);
    if (status == Ext::ReadStatus::Record)
        return "is not XML; looks like a payload file; give it with --input";
    return "is not XML";
}

}  // namespace

// CLI11 keeps references to these members and fills them while parsing, so this object must stay
// in place until then. The name "files" has no dashes, which makes it positional.
void LoadOptions::AddTo(CLI::App& app) {
    app.add_option("files", Files, "CONFIG [CATALOG...]: the software configuration, then function catalogs");
    app.add_option("--password", Password, "scrambled password text for container files");
    app.add_option("--filter", Filter,
                   "a version filter text 'BapVersionFilter|1|id|PVMaj|PVMin|DFMaj|DFMin|...'");
    app.add_flag("--keep-going", KeepGoing,
                 "load the other catalogs when one fails, and summarise the failures");
}

bool Session::Load(const LoadOptions& options) {
    // Set first so that the failing returns below need no status of their own; a missing
    // configuration is the one that changes it.
    LoadStatus = ExitFailure;
    if (options.Files.empty()) {
        Error("no software configuration given (see --help)");
        LoadStatus = ExitUsage;
        return false;
    }
    // Not imported at all: the loader would write an import log beside a CAN log.
    for (size_t i = 0; i < options.Files.size(); ++i) {
        // The first file is the configuration, the others are catalogs. All are checked before the
        // first import, so a wrong third file stops the command with nothing loaded, even with
        // --keep-going.
        std::string why = NotADescription(options.Files[i], i == 0);
        if (why.empty()) continue;
        Error("cannot load " + std::string(i == 0 ? "software configuration " : "function catalog ") +
              options.Files[i] + ": " + why);
        return false;
    }
    const char* password = options.Password.empty() ? nullptr : options.Password.c_str();
    FileReport config = Db.AddSwConfig(options.Files[0], password);
    ReportFile(config);
    // A configuration read in part ends the command too; --keep-going applies to catalogs.
    if (!config.Complete()) return false;

    // The library would log a repeated file over its first log; the command drops repeats instead.
    std::string configKey = FileKey(options.Files[0]);
    std::set<std::string> seen;
    std::vector<std::string> failures;
    uint32_t catalogs = 0;
    for (size_t i = 1; i < options.Files.size(); ++i) {
        const std::string& path = options.Files[i];
        std::string key = FileKey(path);
        // Compared by key, not by text, so another spelling of the configuration's path is caught
        // as well.
        if (key == configKey) {
            Error("note: " + path + " is the software configuration; not loaded as a catalog");
            continue;
        }
        if (!seen.insert(key).second) {
            Error("note: " + path + " is given more than once; loaded once");
            continue;
        }
        // Counted after the repeats are dropped: for c.xml a.xml ./a.xml b.xml, with a.xml and
        // b.xml existing, the count is 2, and one failure reads "1 of 2".
        ++catalogs;
        FileReport report = Db.AddFunctionCatalog(path, password);
        ReportFile(report);
        if (report.Complete()) continue;
        // Returns before FailedCatalogs is set; here the false result itself carries the failure.
        if (!options.KeepGoing) return false;
        failures.push_back(path + ": " + Ext::FailureReason(report));
    }
    FailedCatalogs = static_cast<uint32_t>(failures.size());
    if (!failures.empty()) {
        Error(std::to_string(failures.size()) + " of " + std::to_string(catalogs) +
              " function catalogs did not load:");
        for (const std::string& failure : failures) PrintError("  " + ShowMessage(failure) + "\n");
    }
    // Applied after the last catalog, and also when some have failed under --keep-going. A
    // malformed text makes the whole load fail.
    if (!options.Filter.empty() && !Db.ApplyVersionFilter(options.Filter)) {
        Error("malformed version filter text: " + options.Filter);
        return false;
    }
    return true;
}

// The list is fetched at the first call and not again, so the returned pointer stays valid as long
// as the Resolver, but later changes to the database are not seen.
const BapDb::Ext::LsgInfo* Resolver::FindLsg(uint32_t lsgId) {
    if (!HaveLsgs) {
        Lsgs = Db.VisibleLsgs();
        HaveLsgs = true;
    }
    for (const auto& lsg : Lsgs)
        if (lsg.Id == lsgId) return &lsg;
    return nullptr;
}

// Fetched once per LSG. Inserting into a std::map does not move its other entries, so references
// and pointers handed out earlier stay valid when another LSG is looked up.
const std::vector<BapDb::Ext::FctInfo>& Resolver::Functions(uint32_t lsgId) {
    auto found = FctsByLsg.find(lsgId);
    if (found != FctsByLsg.end()) return found->second;
    return FctsByLsg[lsgId] = Db.Functions(lsgId);
}

const BapDb::Ext::FctInfo* Resolver::FindFct(uint32_t lsgId, uint32_t fctId) {
    for (const auto& fct : Functions(lsgId))
        if (fct.Id == fctId) return &fct;
    return nullptr;
}

bool Resolver::ResolveLsg(const std::string& text, uint32_t& lsgId, std::string& error) {
    // Called for its side effect: it fills Lsgs, which is read directly below. The result for id 0
    // does not matter.
    FindLsg(0);
    std::vector<Ext::Choice> choices;
    for (const auto& lsg : Lsgs) choices.push_back({lsg.Id, lsg.Name});
    std::vector<Ext::Choice> candidates;
    // MatchName gets lsgId to fill in; callers may use it after a true return. An ambiguous text
    // lists the candidates, an unknown one the whole level.
    switch (Ext::MatchName(text, choices, MaxLsgId, lsgId, candidates)) {
        case Ext::NameMatch::Found:
            return true;
        case Ext::NameMatch::Ambiguous:
            error = "LSG '" + text + "' is ambiguous: " + Ext::ChoiceList(candidates, true);
            return false;
        default:
            error = "unknown LSG '" + text + "'; the LSGs are: " + Ext::ChoiceList(choices, true);
            return false;
    }
}

// lsgId must come from ResolveLsg or be a known number; the choices are the functions of that LSG
// alone, so the same name in another LSG does not make it ambiguous.
bool Resolver::ResolveFct(uint32_t lsgId, const std::string& text, uint32_t& fctId, std::string& error) {
    const BapDb::Ext::LsgInfo* lsg = FindLsg(lsgId);
    std::string where = lsg ? LsgLabel(*lsg) : "0x" + std::to_string(lsgId);
    std::vector<Ext::Choice> choices;
    for (const auto& fct : Functions(lsgId)) choices.push_back({fct.Id, fct.Name});
    std::vector<Ext::Choice> candidates;
    switch (Ext::MatchName(text, choices, MaxFctId, fctId, candidates)) {
        case Ext::NameMatch::Found:
            return true;
        case Ext::NameMatch::Ambiguous:
            error = "function '" + text + "' is ambiguous in LSG " + where + ": " +
                    Ext::ChoiceList(candidates, false);
            return false;
        default:
            error = "unknown function '" + text + "' in LSG " + where +
                    "; its functions are: " + Ext::ChoiceList(choices, false);
            return false;
    }
}

bool Resolver::ResolveOp(uint32_t lsgId, uint32_t fctId, const std::string& text, uint32_t& opCode,
                         std::string& error) {
    const BapDb::Ext::LsgInfo* lsg = FindLsg(lsgId);
    const BapDb::Ext::FctInfo* fct = FindFct(lsgId, fctId);
    std::vector<Ext::Choice> choices;
    // An unknown function leaves the choices empty instead of failing here, so the text is still
    // passed to MatchName.
    if (fct)
        for (const auto& op : fct->Ops) choices.push_back({op.OpCode, op.Name});
    std::vector<Ext::Choice> candidates;
    std::string where = "function " + (fct ? fct->Name : std::to_string(fctId)) + " of LSG " +
                        (lsg ? LsgLabel(*lsg) : std::to_string(lsgId));
    switch (Ext::MatchName(text, choices, MaxOpCode, opCode, candidates)) {
        case Ext::NameMatch::Found:
            return true;
        case Ext::NameMatch::Ambiguous:
            error =
                "OpCode '" + text + "' is ambiguous in " + where + ": " + Ext::ChoiceList(candidates, false);
            return false;
        default:
            error = "unknown OpCode '" + text + "' in " + where +
                    "; its OpCodes are: " + Ext::ChoiceList(choices, false);
            return false;
    }
}

bool Resolver::Resolve(const std::string& lsg, const std::string& fct, const std::string& op, uint32_t& lsgId,
                       uint32_t& fctId, uint32_t& opCode, std::string& error) {
    // The order is needed: each step uses the number the one before has written, and the first
    // failure stops the chain with its own message in error.
    if (!ResolveLsg(lsg, lsgId, error) || !ResolveFct(lsgId, fct, fctId, error) ||
        !ResolveOp(lsgId, fctId, op, opCode, error))
        return false;
    // Tested after the names, so a misspelt name is reported before a missing catalog.
    const BapDb::Ext::LsgInfo* info = FindLsg(lsgId);
    if (info && !info->HasCatalog) {
        error = "LSG " + LsgLabel(*info) + " has no function catalog loaded: its parameters are not known";
        return false;
    }
    return true;
}

}  // namespace Cli
