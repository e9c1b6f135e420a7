// bapdb_gen: writes a large, valid, deterministic BAP description (software configuration, catalogs in
// both dialects, sample payloads) for benchmarks and load tests.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CanLogGenerator.h"
#include "DescriptionGenerator.h"
#include "bapdb-ext/Numbers.h"

using BapDb::CDescriptionGenerator;
using BapDb::GeneratedDescription;

namespace {

// Goes to stdout with exit code 0 for --help and to stderr with code 2 for a wrong command line.
// Defaults and limits are repeated here as text and have to follow the options and checks.
const char* const Usage =
    "usage: bapdb_gen [--lsgs N] [--functions M] [--scale K] [--seed S] [--can-log FRAMES] DIRECTORY\n"
    "\n"
    "Writes Config.xml, one function catalog per LSG (FBlock and LCU dialect in turn) and payloads.txt\n"
    "into DIRECTORY (created when missing). The same options always give the same files.\n"
    "\n"
    "  --lsgs N        LSG versions (default 40); LSG ids repeat with a new version after 224\n"
    "  --functions M   user functions per LSG besides GetAll, BAP_Config and FunctionList, 4 to 60 (default "
    "60)\n"
    "  --scale K       multiplies the LSG count (default 1)\n"
    "  --seed S        seed of the generator (default 1)\n"
    "  --can-log N     also can.log: the payloads as N CAN frames in candump -L format, long ones\n"
    "                  segmented on four channels at once, single frames in between\n";

// The command's number syntax ("010" is ten), to 64 bits.
bool ParseNumber(const char* text, uint64_t& value) {
    return BapDb::Ext::ParseNumber(std::string(text), value, UINT64_MAX);
}

}  // namespace

// All options are checked before anything is written. Exit code 2 means a wrong command line, 1 a
// failure to create or write the output, 0 success.
int main(int argc, char** argv) {
    CDescriptionGenerator::Options options;
    uint64_t scale = 1;
    uint64_t canFrames = 0;
    const char* directory = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        uint64_t value = 0;
        // Help ends the run at once, so later arguments are not looked at, while an earlier bad
        // one has already ended it with code 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        // An option that comes last, without its value, fails this test and the next, and ends in
        // the usage branch because it starts with a dash.
        if (arg == "--can-log" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], value) || value == 0) {
                std::fprintf(stderr, "bapdb_gen: bad value for %s: %s\n", arg.c_str(), argv[i]);
                return 2;
            }
            canFrames = value;
        } else if ((arg == "--lsgs" || arg == "--functions" || arg == "--scale" || arg == "--seed") &&
                   i + 1 < argc) {
            // The seed may be any 64-bit number, 0 included. The others are limited to 1 to
            // 100000, which lets the casts below keep the full value.
            if (!ParseNumber(argv[++i], value) || (arg != "--seed" && (value == 0 || value > 100000))) {
                std::fprintf(stderr, "bapdb_gen: bad value for %s: %s\n", arg.c_str(), argv[i]);
                return 2;
            }
            if (arg == "--lsgs") options.Lsgs = static_cast<uint32_t>(value);
            if (arg == "--functions") options.Functions = static_cast<uint32_t>(value);
            if (arg == "--scale") scale = value;
            if (arg == "--seed") options.Seed = value;
        } else if (!arg.empty() && arg[0] != '-' && !directory) {
            // Only the first plain argument is taken; a second one leads to the usage text.
            directory = argv[i];
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (!directory) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (options.Functions > CDescriptionGenerator::MaxFunctions) {
        std::fprintf(stderr, "bapdb_gen: at most %u functions per LSG\n",
                     CDescriptionGenerator::MaxFunctions);
        return 2;
    }
    // The product is formed in 64 bits, as two values of 100000 make 10000000000, too much for 32.
    // The check has to come before the cast below. 40 LSGs at scale 2500 are just allowed.
    if (options.Lsgs * scale > 100000) {
        std::fputs("bapdb_gen: too many LSGs\n", stderr);
        return 2;
    }
    options.Lsgs = static_cast<uint32_t>(options.Lsgs * scale);
    std::error_code made;
    // Creates only the last path component, so the parent has to exist. An existing directory is
    // no error, and problems are returned in made instead of thrown.
    std::filesystem::create_directory(directory, made);
    if (made) {
        std::fprintf(stderr, "bapdb_gen: cannot create %s: %s\n", directory, made.message().c_str());
        return 1;
    }

    GeneratedDescription result;
    std::string error;
    if (!CDescriptionGenerator(options).Write(directory, result, error)) {
        std::fprintf(stderr, "bapdb_gen: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u LSGs, %u functions, %u parameters\n", result.LsgCount, result.FunctionCount,
                result.ParameterCount);
    std::printf("software configuration: %s (%" PRIu64 " bytes)\n", result.SwConfigPath.c_str(),
                result.SwConfigBytes);
    std::printf("catalogs: %zu files, %" PRIu64 " bytes; total %.2f MB\n", result.CatalogPaths.size(),
                result.CatalogBytes, static_cast<double>(result.XmlBytes()) / 1e6);
    if (canFrames > 0) {
        // The showcase payloads come first, then the status payloads. This is a copy, so result
        // stays complete.
        std::vector<BapDb::GeneratedPayload> payloads = result.Showcase;
        payloads.insert(payloads.end(), result.StatusPayloads.begin(), result.StatusPayloads.end());
        BapDb::CCanLogGenerator::Options logOptions;
        logOptions.Frames = canFrames;
        const std::string path = std::string(directory) + "/can.log";
        uint64_t messages = 0;
        if (!BapDb::CCanLogGenerator::WriteCandumpLog(path, payloads, logOptions, messages, error)) {
            std::fprintf(stderr, "bapdb_gen: %s\n", error.c_str());
            return 1;
        }
        std::printf("CAN log: %s (%" PRIu64 " frames, %" PRIu64 " messages)\n", path.c_str(), canFrames,
                    messages);
    }
    return 0;
}
