// bapdb: lists, shows, dumps and decodes BAP descriptions through the extension library.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <new>
#include <sstream>
#include <string>

#include "Commands.h"
#include "Output.h"
#include "bapdb-ext/Version.h"
#include "bapdb/BapDb.h"

namespace {

using namespace Cli;

const Command Commands[] = {
    {"list", "LSGs with their versions, functions with class and operations",
     "usage: bapdb list [--lsg L] [options] CONFIG [CATALOG...]", &SetupList},
    {"show", "one LSG, or one function with its parameters",
     "usage: bapdb show --lsg L [--fct F] [options] CONFIG [CATALOG...]", &SetupShow},
    {"dump", "the network dump of the loaded description",
     "usage: bapdb dump [--filtered] [--output FILE] [options] CONFIG [CATALOG...]", &SetupDump},
    {"decode", "decode BAP payloads into parameters",
     "usage: bapdb decode [options] CONFIG [CATALOG...] [--lsg L --fct F --op O --data HEX]", &SetupDecode},
    {"trace", "decode the BAP messages of a CAN log or a live bus",
     "usage: bapdb trace [options] CONFIG [CATALOG...] [--input LOG] | trace --raw|--scan [options] [--input "
     "LOG]",
     &SetupTrace},
    {"encode", "build a BAP payload (or its CAN frames) from values",
     "usage: bapdb encode [options] CONFIG [CATALOG...] --lsg L --fct F --op O [NAME=VALUE... | --values "
     "FILE]",
     &SetupEncode},
    {"check", "check the BAP traffic of a CAN log against the description and the protocol's rules",
     "usage: bapdb check [options] CONFIG [CATALOG...] --input LOG", &SetupCheck},
    {"export", "the whole description as one JSON document",
     "usage: bapdb export [--json] [-o FILE] [options] CONFIG [CATALOG...]", &SetupExport},
    {"doc", "the description as one HTML file (or Markdown)",
     "usage: bapdb doc -o FILE [--format html|md] [options] CONFIG [CATALOG...]", &SetupDoc},
    {"lint", "checks of the description beyond the import log",
     "usage: bapdb lint [--json] [--fail-on error|warning] [options] CONFIG [CATALOG...]", &SetupLint},
    {"diff", "what changed between two descriptions or two LSG versions",
     "usage: bapdb diff --old CONFIG [CATALOG...] --new CONFIG [CATALOG...] | --lsg L --versions V1 V2 "
     "CONFIG [CATALOG...]  [--json] [--fail-on wire]",
     &SetupDiff},
    {"pack", "pack descriptions into a container (.xm1, .xmb), or list one",
     "usage: bapdb pack -o FILE.xm1|FILE.xmb [--password TEXT | --password-file F | --password-prompt] FILE... | "
     "pack --list FILE [password option] | pack --password-text",
     &SetupPack},
    {"monitor", "a live table of the BAP traffic of a pipe or a replayed log, in the terminal",
     "usage: bapdb monitor [options] CONFIG [CATALOG...] [--input LOG [--replay [SPEED|max]]]", &SetupMonitor},
};

const char* const Description =
    "bapdb: reads BAP descriptions (a software configuration and function catalogs) and decodes BAP "
    "payloads.";

const char* const Footer =
    "CONFIG is a software configuration (XML or .xm1 container), each CATALOG a function catalog (FBlock or "
    "LCU dialect, XML or .xmb container). Every imported file gets an import log beside it (<file>.log). "
    "Run 'bapdb <command> --help' for the options of a command.";

const char* const DecodeFooter =
    "Without --lsg, --fct, --op and --data, decodes one payload per line of standard input in the form "
    "'LSG FUNCTION OPCODE [HEX...]' (blank lines and lines starting with '#' are skipped, a '#' after the "
    "fields starts a comment). LSG, function and OpCode are numbers (decimal, 0x hex, 0b binary) or names, "
    "matched ignoring case when no name matches exactly. The payload is hexadecimal; bytes may be "
    "separated by blanks, commas or colons; no bytes is an empty payload. Output: an indented tree, one "
    "line per decoded parameter (name, value, unit, symbol text, raw value and byte position), or "
    "--single-line, --json, --values.";

const char* const TraceFooter =
    "Reads a CAN log (candump -L, candump's screen format, crtd, asc, python-can CSV or BLF, told from the "
    "content; gzip-compressed too) from --input or standard input, reassembles the BAP messages of the "
    "chosen CAN ids and decodes them. Which ids: --ids, else those of --id-map, else every id. One record "
    "per message (time, interface, CAN id, channel, then the decoded message) and per broken transfer; "
    "with --json the fields t, bus, id, ch, lsg, fct, op, len, data, entries (ext_lsg where the id map and "
    "the description give one), or t, bus, id, ch, error, received, len. From a pipe, each message is "
    "printed as soon as its last frame has arrived. A summary follows on standard error (--stats: on "
    "standard output).";
const char* const EncodeFooter =
    "Values are NAME=VALUE arguments after the files (dotted paths for records and arrays: "
    "Contacts[1].Name=Anna) or one JSON object in the shape 'bapdb decode --values' prints (--values FILE, "
    "or - for stdin), so decoded values can be edited and encoded again. A number parameter takes its "
    "physical value, an enum its text or code, a bit field its bits by name (with their texts, 1 or 0) or a "
    "whole number, a function list names or ids. Array headers follow from the elements where they are not "
    "given. A parameter left out is raw 0 (an error with --strict). Output: the payload in hexadecimal, or "
    "with --frames --id ID the CAN frames of the BAP transport in candump -L format.";

const char* const PackFooter =
    "Packs software configurations into a .xm1 container, function catalogs into a .xmb one (each file's "
    "root element is checked), compressed, and with a password encrypted (Argon2id, XChaCha20-Poly1305). "
    "--password and --password-file take a password text, the scrambled form every command's --password "
    "takes, so the same text opens the container again; --password-prompt asks for the password itself. "
    "The container library of bapdb (libXMB64.so, XMB64.dll) opens these containers for every command; "
    "see the README.";

const Command* FindCommand(const std::string& name) {
    for (const Command& command : Commands)
        if (name == command.Name) return &command;
    return nullptr;
}

std::string VersionText() {
    return std::string("bapdb ") + BAPDB_VERSION_TEXT + " (interface " +
           std::to_string(BAPDB_INTERFACE_MAJOR) + "." + std::to_string(BAPDB_INTERFACE_MINOR) + ")";
}

}  // namespace

// Help and version text: written, then checked like any output.
int Finish(int status) { return FinishOutput() ? status : ExitFailure; }

// CLI11's help and version output, through Print: a failed write is then told with its reason.
int ExitThroughPrint(const CLI::App& app, const CLI::Error& e) {
    std::ostringstream out, err;
    int status = app.exit(e, out, err);
    Print(out.str());
    if (!err.str().empty()) PrintError(err.str());
    return Finish(status);
}

int main(int argc, char** argv) {
    GuardStandardStreams();
    // Reading payload lines would flush standard output before every line, and lose the reason of a
    // failed write there; the command flushes where it has to (before messages, for live input).
    std::cin.tie(nullptr);
    DetectCharset();
    CLI::App app(Description, "bapdb");
    // An absolute path such as /data/Config.xml is a file, not a Windows-style option (CLI11 takes '/x'
    // for an option on Windows by default); subcommands inherit the setting.
    app.allow_windows_style_options(false);
    app.footer(Footer);
    app.set_version_flag("--version", VersionText());
    // Repeats are collected here and refused after parsing, so the message can name the option.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    std::map<std::string, std::function<int()>> runs;
    std::map<std::string, CLI::App*> subcommands;
    for (const Command& command : Commands) {
        CLI::App* sub = app.add_subcommand(command.Name, command.Summary);
        sub->description(std::string(command.Summary) + "\n" + command.Usage);
        if (std::strcmp(command.Name, "decode") == 0) sub->footer(DecodeFooter);
        if (std::strcmp(command.Name, "trace") == 0) sub->footer(TraceFooter);
        if (std::strcmp(command.Name, "encode") == 0) sub->footer(EncodeFooter);
        if (std::strcmp(command.Name, "pack") == 0) sub->footer(PackFooter);
        runs[command.Name] = command.Setup(*sub);
        subcommands[command.Name] = sub;
    }
    // Listed in the help; handled before parsing, since CLI11 would take "help decode" for two subcommands.
    app.add_subcommand("help", "this text, or 'bapdb help COMMAND' for a command's options");
    const std::string mainHelp = app.help();

    if (argc < 2) {
        PrintError(mainHelp);
        return ExitUsage;
    }
    std::string first = argv[1];
    if (first == "help") {
        if (argc == 2) {
            Print(mainHelp);
            return Finish(0);
        }
        auto found = subcommands.find(argv[2]);
        if (argc > 3 || found == subcommands.end())
            return UsageError("", "unknown command '" + std::string(argv[2]) + "'",
                              "usage: bapdb help [COMMAND]");
        Print(found->second->help());
        return Finish(0);
    }
    if (first.empty() || (first[0] != '-' && !FindCommand(first)))
        return UsageError("", "unknown command '" + first + "'",
                          "usage: bapdb <command> [options] CONFIG [CATALOG...]");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return ExitThroughPrint(app, e);
    } catch (const CLI::CallForAllHelp& e) {
        return ExitThroughPrint(app, e);
    } catch (const CLI::CallForVersion& e) {
        return ExitThroughPrint(app, e);
    } catch (const CLI::ParseError& e) {
        const Command* command = nullptr;
        for (CLI::App* sub : app.get_subcommands()) command = FindCommand(sub->get_name());
        return UsageError(command ? command->Name : "", e.what(),
                          command ? command->Usage : "usage: bapdb <command> [options] CONFIG [CATALOG...]");
    }
    for (const Command& command : Commands) {
        CLI::App* sub = subcommands[command.Name];
        if (!sub->parsed()) continue;
        // An option given twice is an error, unless it is a list (the files).
        for (const CLI::Option* option : sub->get_options())
            if (!option->get_positional() && option->get_items_expected_max() <= 1 && option->count() > 1)
                return UsageError(command.Name, option->get_name() + " is given more than once",
                                  command.Usage);
        try {
            return runs[command.Name]();
        } catch (const std::bad_alloc&) {
            // Whatever the input, running out of memory is a message and a failure, never an abort.
            FinishOutput();
            Error("out of memory");
            return ExitFailure;
        }
    }
    PrintError(mainHelp);
    return ExitUsage;
}
