// Speed of the whole bapdb trace path, as a user runs it: the bapdb command reads a generated candump -L
// log of about a million frames, reassembles it, decodes every message with the value options (names,
// value and symbol texts, units, physical and raw values, paths, group entries, expanded bits) and writes
// JSON lines to a file. The time of loading the description (the same command on a one-frame log) is taken
// off, so the figure is messages per second of the trace itself. Target on one core: at least 1 million
// messages/s; --jobs N at least 0.7 x min(N, cores) times one job. The core count is in each label.
// Extra options: --frames=N (default 1000000), --jobs=1,2,4,8, --lean (bapdb trace --lean: entries with
// only their raw and physical values, the decode benchmark's value options), --null (the JSON to /dev/null:
// the command's own work without the kernel's of taking a gigabyte into the page cache).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "CanLogGenerator.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr double MessagesTarget = 1e6;
constexpr double ScalingTarget = 0.7;

bool Lean = false;       // --lean: the value options only (raw and physical values)
bool Null = false;       // --null: JSON to /dev/null
uint64_t JsonBytes = 0;  // of the log's JSON, for --null (measured once)
std::string Command;     // bapdb trace with the description, up to --input
std::string Directory;
uint64_t Messages = 0;
double LoadSeconds = 0;
double OneJobRate = 0;

double RunSeconds(const std::string& command) {
    // The last run's output goes first, untimed: truncating a gigabyte of page cache is no part of the
    // trace, and its dirty pages would otherwise build up into writeback throttling over the runs.
    std::error_code ignored;
    std::filesystem::remove(Directory + "/trace.json", ignored);
    const auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

std::string TraceCommand(unsigned jobs, const std::string& log, bool toFile = !Null) {
    return Command + " --jobs " + std::to_string(jobs) + " --input '" + log + "' >'" +
           (toFile ? Directory + "/trace.json" : std::string("/dev/null")) + "' 2>'" + Directory +
           "/trace.err'";
}

void BM_TracePath(benchmark::State& state) {
    const unsigned jobs = static_cast<unsigned>(state.range(0));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    double traceSeconds = 0;
    for (auto _ : state) {
        double seconds = RunSeconds(TraceCommand(jobs, Directory + "/can.log"));
        if (seconds < 0) {
            state.SkipWithError(("bapdb trace failed; see " + Directory + "/trace.err").c_str());
            return;
        }
        seconds = std::max(seconds - LoadSeconds, 1e-6);
        state.SetIterationTime(seconds);
        traceSeconds += seconds;
    }
    const double rate =
        static_cast<double>(Messages) * static_cast<double>(state.iterations()) / traceSeconds;
    state.counters["messages/s"] = rate;
    std::error_code ignored;
    const double bytes = static_cast<double>(
        Null ? JsonBytes : std::filesystem::file_size(Directory + "/trace.json", ignored));
    state.counters["JSON MB/s"] = bytes * static_cast<double>(state.iterations()) / traceSeconds / MB;
    state.counters["cores"] = cores;
    char label[160];
    if (jobs == 1) {
        OneJobRate = rate;
        std::snprintf(label, sizeof label, "%u cores; target >= %.0fM messages/s on one job: %s", cores,
                      MessagesTarget / 1e6, rate >= MessagesTarget ? "met" : "MISSED");
    } else {
        const double wanted = ScalingTarget * std::min(jobs, cores);
        const double speedup = OneJobRate > 0 ? rate / OneJobRate : 0;
        state.counters["speedup"] = speedup;
        std::snprintf(label, sizeof label, "%u cores; %.2fx one job, target >= %.2fx: %s", cores, speedup,
                      wanted, speedup >= wanted ? "met" : "MISSED");
    }
    state.SetLabel(label);
}

struct ExtraOptions {
    uint64_t Frames = 1000000;
    std::vector<int64_t> Jobs = {1, 2, 4, 8};
};

bool TakeExtraOptions(int& argc, char** argv, ExtraOptions& extra) {
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            extra.Frames = std::strtoull(argv[i] + 9, nullptr, 10);
        } else if (std::strcmp(argv[i], "--lean") == 0) {
            Lean = true;
        } else if (std::strcmp(argv[i], "--null") == 0) {
            Null = true;
        } else if (std::strncmp(argv[i], "--jobs=", 7) == 0) {
            extra.Jobs.clear();
            for (const char* p = argv[i] + 7; *p;) {
                char* end = nullptr;
                long n = std::strtol(p, &end, 10);
                if (end == p || n < 1 || n > 256) return false;
                extra.Jobs.push_back(n);
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            argv[out++] = argv[i];
        }
    }
    argc = out;
    return extra.Frames > 0 && !extra.Jobs.empty() && extra.Jobs.front() == 1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ExtraOptions extra;
    if (!TakeExtraOptions(argc, argv, extra)) {
        std::fprintf(stderr, "bad --frames or --jobs (a list that starts with 1)\n");
        return 2;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    const GeneratedDescription* d = GetDescription(1);
    if (!d) return 1;
    Directory = std::filesystem::path(d->SwConfigPath).parent_path().string();
    std::vector<GeneratedPayload> payloads = d->Showcase;
    payloads.insert(payloads.end(), d->StatusPayloads.begin(), d->StatusPayloads.end());
    CCanLogGenerator::Options logOptions;
    logOptions.Frames = extra.Frames;
    std::string error;
    if (!CCanLogGenerator::WriteCandumpLog(Directory + "/can.log", payloads, logOptions, Messages, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // A log of one frame: the reader tells the format from the first line, and an empty log has none.
    {
        std::ifstream full(Directory + "/can.log");
        std::string first;
        std::getline(full, first);
        std::ofstream(Directory + "/empty.log") << first << '\n';
    }
    Command = std::string("'") + BAPDB_CLI_PATH + "' trace --json --ids all " + (Lean ? "--lean " : "") +
              "'" + d->SwConfigPath + "'";
    for (const std::string& catalog : d->CatalogPaths) Command += " '" + catalog + "'";
    // Loading is the same for every run: the fastest of three runs on a one-frame log.
    LoadSeconds = 1e9;
    for (int i = 0; i < 3; ++i) {
        double seconds = RunSeconds(TraceCommand(1, Directory + "/empty.log"));
        if (seconds < 0) {
            std::fprintf(stderr, "bapdb trace on a one-frame log failed\n");
            return 1;
        }
        LoadSeconds = std::min(LoadSeconds, seconds);
    }
    if (Null) {
        std::error_code ignored;
        if (RunSeconds(TraceCommand(1, Directory + "/can.log", true)) < 0) {
            std::fprintf(stderr, "bapdb trace failed; see %s/trace.err\n", Directory.c_str());
            return 1;
        }
        JsonBytes = std::filesystem::file_size(Directory + "/trace.json", ignored);
        std::filesystem::remove(Directory + "/trace.json", ignored);
    }
    std::fprintf(stderr, "traffic: %llu frames, %llu messages; loading the description: %.0f ms\n",
                 static_cast<unsigned long long>(extra.Frames), static_cast<unsigned long long>(Messages),
                 LoadSeconds * 1e3);
    auto* b = benchmark::RegisterBenchmark("BM_TracePath/jobs", BM_TracePath);
    for (int64_t jobs : extra.Jobs) b->Arg(jobs);
    b->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
