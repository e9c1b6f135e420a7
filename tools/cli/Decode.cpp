// bapdb decode: BAP payloads into parameter entries, from the command line or one payload per line.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb/BapDb.h"

namespace Cli {

using namespace BapDb;

namespace {

// Filled by CLI11 through references to the fields, so the object must stay in place from setup
// until the command has run.
struct DecodeOptions {
    LoadOptions Load;
    std::string Lsg, Fct, Op, Data;
    // Also "-" when --input is not given, so an explicit "--input -" together with --data cannot
    // be told from the default and is accepted.
    std::string Input = "-";
    bool Json = false;
    bool Values = false;
    bool SingleLine = false;
    bool NoExpand = false;
    bool NoGroups = false;
    uint32_t MaxParams = 100000;
    // Kept to ask whether --data was given at all: an empty string is a valid payload, so the text
    // alone cannot tell. The app owns the option.
    CLI::Option* DataOption = nullptr;
};

// Decodes one record after another against one loaded description. It holds references to the
// session's database and to the options, so both must outlive it.
class Decoder {
  public:
    Decoder(Session& session, const DecodeOptions& options)
        : Db(session.Db), Options(options), Names(session.Db) {}

    // Decodes one record; on failure prints the reason (stderr, and the error object in JSON).
    bool Decode(const BapDb::Ext::PayloadRecord& record) {
        uint32_t lsgId = 0, fctId = 0, opCode = 0;
        std::string error;
        // Turns the three texts, numbers or names, into ids. Nothing has been created yet, so a
        // failure can return at once.
        if (!Names.Resolve(record.Lsg, record.Fct, record.Op, lsgId, fctId, opCode, error))
            return Fail(record.Line, error);
        IMsg* msg = Db.Manager()->CreateMsg(NetworkKindBap, 0, lsgId, fctId, opCode);
        if (!msg) return Fail(record.Line, "cannot create a message for this operation");
        uint32_t flags = ReportLengthErrors | ReportStringTruncation | SetNames | SetRawHex | SetValueText |
                         SetSymbolText | SetUnit | SetPhysValue | SetPath | SetRawValue;
        // Entries per bit and group entries are the only parts the user can switch off; the other
        // flags apply to each output form.
        if (!Options.NoExpand) flags |= ExpandBits | ExpandFunctions;
        if (!Options.NoGroups) flags |= AddGroupEntries;
        msg->SetFlags(flags);
        msg->SetMaxParams(Options.MaxParams);
        // An empty vector may give any pointer from data(), so no bytes are passed as a plain null
        // with size 0.
        msg->SetData(record.Data.empty() ? nullptr : record.Data.data(),
                     static_cast<int32_t>(record.Data.size()));
        std::string out;
        // The option setup makes --values, --json and --single-line exclude each other, so the
        // order of these tests does not matter. With none of them the tree is printed.
        if (Options.Values) {
            BapDb::Ext::AppendValuesJson(out, msg);
            out += '\n';
        } else if (Options.Json) {
            BapDb::Ext::AppendMessageJson(out, msg, record.Line);
            out += '\n';
        } else if (Options.SingleLine) {
            AppendSingleLine(out, msg);
        } else {
            AppendTree(out, msg);
            // Line is 0 for the payload of the command line. Trees of line input are separated by
            // a blank line.
            if (record.Line) out += '\n';
        }
        // Destroyed only once the text has been built in out; the early returns above have no
        // message to destroy.
        Db.Manager()->DestroyMsg(msg);
        Print(out);
        return true;
    }

    bool Fail(uint64_t line, const std::string& error) {
        Error(line ? "line " + std::to_string(line) + ": " + error : error);
        // With line input and JSON output a failed line gets an object too, so a program reading
        // the output can match results to lines. A single payload reports on stderr alone.
        if (line && (Options.Json || Options.Values)) {
            std::string out;
            BapDb::Ext::AppendErrorJson(out, line, error);
            Print(out + "\n");
        }
        return false;
    }

  private:
    BapDb::Ext::Database& Db;
    const DecodeOptions& Options;
    Resolver Names;
};

// Two modes: one payload from --lsg, --fct, --op and --data, or a stream of payload lines. Giving
// one of the four options chooses the first mode and makes the other three required.
int RunDecode(const DecodeOptions& options) {
    bool single = !options.Lsg.empty() || !options.Fct.empty() || !options.Op.empty() ||
                  options.DataOption->count() > 0;
    // The first three must not be empty, whereas --data only has to be present: --data "" decodes
    // an empty payload.
    if (single && (options.Lsg.empty() || options.Fct.empty() || options.Op.empty() ||
                   options.DataOption->count() == 0)) {
        Error("decode needs all of --lsg, --fct, --op and --data (see --help)");
        return ExitUsage;
    }
    if (single && options.Input != "-") {
        Error("--input reads payload lines; --data gives one payload (not both)");
        return ExitUsage;
    }
    // Opened before the description loads: a wrong input is told without waiting for the import.
    std::ifstream file;
    if (!single && options.Input != "-") {
        std::error_code code;
        // Cleared so that the message below does not quote an error left by an earlier call.
        errno = 0;
        // Tested by itself because on some platforms a directory opens as a stream without error
        // and fails only when read. The error_code overload does not throw.
        if (std::filesystem::is_directory(options.Input, code)) {
            Error("cannot read " + options.Input + ": is a directory");
            return ExitFailure;
        }
        file.open(options.Input, std::ios::binary);
        if (!file) {
            Error("cannot read " + options.Input + (errno ? std::string(": ") + std::strerror(errno) : ""));
            return ExitFailure;
        }
    } else if (!single && StandardInputClosed()) {
        return ExitFailure;
    }
    Session session;
    if (!session.Load(options.Load)) return session.LoadFailure();
    Decoder decoder(session, options);
    bool ok = true;
    if (single) {
        BapDb::Ext::PayloadRecord record;
        record.Lsg = options.Lsg;
        record.Fct = options.Fct;
        record.Op = options.Op;
        std::string error;
        if (!BapDb::Ext::ParseHexPayload(options.Data, record.Data, error))
            ok = decoder.Fail(
                0, "bad payload '" +
                       (options.Data.size() > 40 ? options.Data.substr(0, 40) + "..." : options.Data) +
                       "': " + error);
        else
            ok = decoder.Decode(record);
    } else {
        CatchInterrupt();
        // Standard input buffered by the stream itself (the command writes through stdio, never cout): an
        // overlong line is then passed over a buffer at a time, not a character at a time. A read still
        // takes what a pipe has, so lines are decoded as they arrive.
        if (!file.is_open()) std::ios::sync_with_stdio(false);
        BapDb::Ext::PayloadLineReader reader(file.is_open() ? static_cast<std::istream&>(file) : std::cin);
        BapDb::Ext::PayloadRecord record;
        std::string error;
        // Checked before each record, so a closed output pipe or Ctrl-C ends the loop even when
        // input keeps coming.
        while (!OutputBroken() && !Interrupted()) {
            BapDb::Ext::ReadStatus status = reader.Next(record, error);
            if (status == BapDb::Ext::ReadStatus::End) break;
            // The call stands left of && on purpose: with ok first, the lines after a failure
            // would be skipped. A bad line makes the exit status 1 but does not stop the run.
            if (status == BapDb::Ext::ReadStatus::Error)
                ok = decoder.Fail(record.Line, error) && ok;
            else
                ok = decoder.Decode(record) && ok;
        }
    }
    // Output errors win over the interrupt, and the interrupt over failed lines.
    if (!FinishOutput()) return ExitFailure;
    if (Interrupted()) return ExitInterrupted;
    return ok && !session.Failed() ? 0 : ExitFailure;
}

// The shared object is captured by the returned function, which keeps the fields CLI11 writes to
// alive until the command has run.
std::function<int()> SetupDecode(CLI::App& app) {
    auto options = std::make_shared<DecodeOptions>();
    options->Load.AddTo(app);
    app.add_option("--lsg", options->Lsg, "LSG of the payload (number or name)");
    app.add_option("--fct", options->Fct, "function of the payload (number or name)");
    app.add_option("--op", options->Op, "OpCode of the payload (number or name)");
    app.add_option("--input", options->Input,
                   "a file of payload lines, '-' for standard input (the default without --data)");
    options->DataOption =
        app.add_option("--data", options->Data, "the payload in hexadecimal (\"\" for none)");
    auto* json = app.add_flag("--json", options->Json, "one JSON object per payload");
    auto* values = app.add_flag("--values", options->Values, "the nested values of each payload as JSON");
    auto* single = app.add_flag("--single-line", options->SingleLine, "one line per payload");
    // Each pair is excluded once, which leaves at most one output form; the plain tree is the
    // default.
    json->excludes(values)->excludes(single);
    values->excludes(single);
    // At least one entry, and at most what a signed 32-bit number can hold.
    app.add_option("--max", options->MaxParams, "at most N entries per payload (default 100000)")
        ->check(CLI::Range(1u, 0x7FFFFFFFu));
    // Excluded with --values, as is --no-groups: both options concern entries, while --values
    // prints nested values.
    app.add_flag("--no-expand", options->NoExpand, "no entries per bit of bit fields and per listed function")
        ->excludes(values);
    app.add_flag("--no-groups", options->NoGroups,
                 "no group entries for records, arrays and StatusAll shares")
        ->excludes(values);
    return [options] { return RunDecode(*options); };
}

}  // namespace

const Command DecodeCommand = {
    "decode", "decode BAP payloads into parameters",
    "usage: bapdb decode [options] CONFIG [CATALOG...] [--lsg L --fct F --op O --data HEX]",
    "Without --lsg, --fct, --op and --data, decodes one payload per line of standard input in the form 'LSG "
    "FUNCTION OPCODE [HEX...]' (blank lines and lines starting with '#' are skipped, a '#' after the fields "
    "starts a comment). LSG, function and OpCode are numbers (decimal, 0x hex, 0b binary) or names, matched "
    "ignoring case when no name matches exactly. The payload is hexadecimal; bytes may be separated by "
    "blanks, commas or colons; no bytes is an empty payload. Output: an indented tree, one line per decoded "
    "parameter (name, value, unit, symbol text, raw value and byte position), or --single-line, --json, "
    "--values.",
    &SetupDecode};

}  // namespace Cli
