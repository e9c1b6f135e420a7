// bapdb encode: a BAP payload built from values, printed as hex or as the CAN frames that carry it.
#include "bapdb-ext/Encode.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"

namespace Cli {

using namespace BapDb;

namespace {

// Builds one BAP payload from named values and prints it as hex or as CAN frames. RunEncode first
// splits the positional arguments into files and assignments and checks the option combinations,
// then gathers the values, and only then loads the description, so a mistake on the command line
// is told without an import. The loaded description turns the LSG, function and OpCode into
// numbers and encodes the values against them. With --frames the payload also passes through
// BuildBapFrames, and CandumpLine formats each frame.
struct EncodeCommandOptions {
    LoadOptions Load;
    std::string Lsg, Fct, Op;
    std::string ValuesFile;
    bool Strict = false;
    bool Frames = false;
    std::string Id;
    int Channel = 0;
    bool Segmented = false;
    bool Extended = false;
    // Lets RunEncode ask whether --id was given at all, which the text in Id cannot tell when it
    // is empty. The CLI::App owns the option, so the app has to outlive the run.
    CLI::Option* IdOption = nullptr;
};

// After the configuration, an argument with '=' is an assignment, whatever stands left of it: a bad
// name is then reported as one, not looked for as a file.
bool IsAssignment(const std::string& argument) { return argument.find('=') != std::string::npos; }

// The terminal's text as UTF-8, the encoding the values are read in.
std::string TerminalToUtf8(const std::string& text) {
    // Text in any other charset is passed on unchanged.
    if (GetCharset() != Charset::Latin1) return text;
    std::string out;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
    // the ASCII test.
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Latin-1 bytes equal the code points U+0080 to U+00FF, so two UTF-8 bytes are enough.
            // 0xE4 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Empty input is a success with an empty text; only a file that does not open or a stream gone bad
// returns false.
bool ReadAll(const std::string& path, std::string& text) {
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return !std::cin.bad();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// "(0.000000) can0 66C#3C4201"
std::string CandumpLine(const Ext::CanFrame& frame, size_t index) {
    // The width of the id tells a candump reader its kind: three digits for standard, eight for
    // extended. The time is made up from the index, one millisecond per frame, so index 2 prints
    // (0.002000).
    char head[48];
    std::snprintf(head, sizeof head, frame.Extended ? "(%.6f) can0 %08X#" : "(%.6f) can0 %03X#",
                  static_cast<double>(index) * 0.001, frame.Id);
    std::string line = head;
    for (uint8_t i = 0; i < frame.Length; ++i) {
        char byte[3];
        std::snprintf(byte, sizeof byte, "%02X", frame.Data[i]);
        line += byte;
    }
    return line + "\n";
}

// Takes the options by non-const reference because it cuts Load.Files down to the real files.
int RunEncode(EncodeCommandOptions& options) {
    std::vector<std::string> assignments;
    std::vector<std::string> files;
    // The first argument is a file even if it contains '=', since a configuration has to come
    // first. "a=b.xml Cat.xml X=1" gives the files a=b.xml and Cat.xml and the assignment X=1.
    for (const std::string& argument : options.Load.Files)
        (IsAssignment(argument) && !files.empty() ? assignments : files).push_back(argument);
    // Has to happen before the load, which would otherwise take the assignments for files.
    options.Load.Files = files;
    if (!options.ValuesFile.empty() && !assignments.empty()) {
        Error("give the values either as NAME=VALUE or with --values, not both");
        return ExitUsage;
    }
    // One comparison covers both mistakes: the two sides differ exactly when one option was given
    // without the other.
    if (options.Frames != (options.IdOption->count() > 0)) {
        Error(options.Frames ? "--frames needs --id (the CAN id of the frames)" : "--id needs --frames");
        return ExitUsage;
    }
    // Kept in 64 bits until the range check below, so a number too large for 32 bits is refused
    // there instead of being cut to a valid id.
    uint64_t canId = 0;
    if (options.Frames && !Ext::ParseNumber(options.Id, canId)) {
        Error("bad CAN id '" + options.Id + "': not a number (decimal, or hex with 0x)");
        return ExitUsage;
    }
    // 0x7FF is the highest id without --extended; 0x800 is refused then, but accepted with it.
    if (options.Frames && canId > (options.Extended ? 0x1FFFFFFFu : 0x7FFu)) {
        Error(
            "bad CAN id '" + options.Id + "': " +
            (options.Extended ? "an extended id has 29 bits" : "a standard id has 11 bits (use --extended)"));
        return ExitUsage;
    }

    Ext::EncodeValues values;
    std::string error;
    if (!options.ValuesFile.empty()) {
        std::string text;
        if (options.ValuesFile == "-" && StandardInputClosed()) return ExitFailure;
        if (!ReadAll(options.ValuesFile, text)) {
            Error("cannot read values from '" + options.ValuesFile + "'");
            return ExitFailure;
        }
        if (!Ext::EncodeValues::FromJson(text, values, error)) {
            Error("bad values in '" + options.ValuesFile + "': " + error);
            return ExitFailure;
        }
    }
    for (const std::string& assignment : assignments) {
        // Only the first '=' separates, so "Name=a=b" assigns "a=b" to Name, and "Name=" assigns
        // an empty text.
        const size_t equals = assignment.find('=');
        if (equals == 0) {
            Error("bad assignment '" + assignment.substr(0, 60) + "': no parameter name before '='");
            return ExitUsage;
        }
        // Both halves are converted, since parameter names can hold non-ASCII letters as well as
        // values can.
        if (!values.Assign(TerminalToUtf8(assignment.substr(0, equals)),
                           TerminalToUtf8(assignment.substr(equals + 1)), error)) {
            Error(error);
            return ExitUsage;
        }
    }

    Session session;
    if (!session.Load(options.Load)) return session.LoadFailure();
    // Names can only be resolved against a loaded description, so an unknown LSG, function or
    // OpCode is reported after the import and as a failure, not as a usage error.
    Resolver names(session.Db);
    uint32_t lsgId = 0, fctId = 0, opCode = 0;
    if (!names.Resolve(options.Lsg, options.Fct, options.Op, lsgId, fctId, opCode, error)) {
        Error(error);
        return ExitFailure;
    }
    Ext::EncodeOptions encodeOptions;
    encodeOptions.Strict = options.Strict;
    Ext::EncodeResult result = session.Db.Encode(lsgId, fctId, opCode, values, encodeOptions);
    if (!result.Ok) {
        Error("cannot encode: " + result.Message());
        return ExitFailure;
    }
    // The hex line holds the payload alone; the LSG, function and OpCode go out only with the
    // frames, through the header.
    if (!options.Frames) {
        Print(Ext::LowerHex(result.Data.data(), result.Data.size()) + "\n");
    } else {
        Ext::BapHeader header;
        header.Lsg = static_cast<uint8_t>(lsgId);
        header.Fct = static_cast<uint8_t>(fctId);
        header.OpCode = static_cast<uint8_t>(opCode);
        Ext::BapFrameOptions frameOptions;
        frameOptions.CanId = static_cast<uint32_t>(canId);
        frameOptions.Extended = options.Extended;
        frameOptions.Channel = options.Channel;
        frameOptions.Segmented = options.Segmented;
        std::vector<Ext::CanFrame> frames;
        if (!Ext::BuildBapFrames(header, result.Data.data(), result.Data.size(), frameOptions, frames,
                                 error)) {
            Error("cannot build frames: " + error);
            return ExitFailure;
        }
        // All frames exist before the first is printed, so an error in building them leaves no
        // partial output.
        std::string out;
        for (size_t i = 0; i < frames.size(); ++i) out += CandumpLine(frames[i], i);
        Print(out);
    }
    if (!FinishOutput()) return ExitFailure;
    return session.Failed() ? ExitFailure : 0;
}

std::function<int()> SetupEncode(CLI::App& app) {
    auto options = std::make_shared<EncodeCommandOptions>();
    options->Load.AddTo(app);
    app.add_option("--lsg", options->Lsg, "LSG (number or name)")->required();
    app.add_option("--fct", options->Fct, "function (number or name)")->required();
    app.add_option("--op", options->Op, "OpCode (number or name)")->required();
    app.add_option("--values", options->ValuesFile,
                   "the values as JSON, in the shape 'decode --values' prints, from FILE or - (stdin)");
    app.add_flag("--strict", options->Strict, "a parameter left out is an error instead of raw value 0");
    // Kept so that the options below can require --frames while parsing. --id has no such link,
    // because RunEncode checks that pair in both directions.
    auto* frames = app.add_flag("--frames", options->Frames, "print the CAN frames (candump -L format)");
    options->IdOption = app.add_option("--id", options->Id, "CAN id of the frames (with --frames)");
    app.add_flag("--extended", options->Extended, "the CAN id is a 29-bit extended id")->needs(frames);
    app.add_option("--channel", options->Channel, "BAP channel 0-3 of a segmented message (default 0)")
        ->check(CLI::Range(0, 3))
        ->needs(frames);
    app.add_flag("--segmented", options->Segmented, "segment even a payload that fits one frame")
        ->needs(frames);
    return [options] { return RunEncode(*options); };
}

}  // namespace

const Command EncodeCommand = {
    "encode", "build a BAP payload (or its CAN frames) from values",
    "usage: bapdb encode [options] CONFIG [CATALOG...] --lsg L --fct F --op O [NAME=VALUE... | --values "
    "FILE]",
    "Values are NAME=VALUE arguments after the files (dotted paths for records and arrays: "
    "Contacts[1].Name=Anna) or one JSON object in the shape 'bapdb decode --values' prints (--values FILE, "
    "or - for stdin), so decoded values can be edited and encoded again. A number parameter takes its "
    "physical value, an enum its text or code, a bit field its bits by name (with their texts, 1 or 0) or a "
    "whole number, a function list names or ids. Array headers follow from the elements where they are not "
    "given. A parameter left out is raw 0 (an error with --strict). Output: the payload in hexadecimal, or "
    "with --frames --id ID the CAN frames of the BAP transport in candump -L format.",
    &SetupEncode};

}  // namespace Cli
