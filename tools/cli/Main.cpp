// bapdb: the command over the extension library. Each subcommand, from list and decode to trace, check,
// pack and monitor, lives in a file of its own with its help texts (its Command entry); this file lists
// them, parses the command line, refuses options given twice and runs the chosen one.
#include <CLI/CLI.hpp>
#include <cstdio>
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

// In the order 'bapdb help' lists them.
const Command* const Commands[] = {
    &ListCommand,   &ShowCommand, &DumpCommand, &DecodeCommand, &TraceCommand, &EncodeCommand, &CheckCommand,
    &ExportCommand, &DocCommand,  &LintCommand, &DiffCommand,   &PackCommand,  &MonitorCommand};

const char* const Description =
    "bapdb: reads BAP descriptions (a software configuration and function catalogs) and decodes BAP "
    "payloads.";

const char* const Usage = "usage: bapdb <command> [options] CONFIG [CATALOG...]";

const char* const Footer =
    "CONFIG is a software configuration (XML or .xm1 container), each CATALOG a function catalog (FBlock or "
    "LCU dialect, XML or .xmb container). Every imported file gets an import log beside it (<file>.log). "
    "Run 'bapdb <command> --help' for the options of a command.";

const Command* FindCommand(const std::string& name) {
    for (const Command* command : Commands)
        if (name == command->Name) return command;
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
    for (const Command* command : Commands) {
        CLI::App* sub = app.add_subcommand(command->Name, command->Summary);
        sub->description(std::string(command->Summary) + "\n" + command->Usage);
        if (command->Footer) sub->footer(command->Footer);
        runs[command->Name] = command->Setup(*sub);
        subcommands[command->Name] = sub;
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
        return UsageError("", "unknown command '" + first + "'", Usage);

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
        return UsageError(command ? command->Name : "", e.what(), command ? command->Usage : Usage);
    }
    for (const Command* command : Commands) {
        CLI::App* sub = subcommands[command->Name];
        if (!sub->parsed()) continue;
        // An option given twice is an error, unless it is a list (the files).
        for (const CLI::Option* option : sub->get_options())
            if (!option->get_positional() && option->get_items_expected_max() <= 1 && option->count() > 1)
                return UsageError(command->Name, option->get_name() + " is given more than once",
                                  command->Usage);
        try {
            return runs[command->Name]();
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
