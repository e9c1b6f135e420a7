// Speed of the trace outputs as ratios measured in the same run: the bapdb command on a generated log
// (bapdb_gen --lsgs 10 --can-log N), one job, whole process times with the loading of the description
// (the processor time, user and system, of the command and what it runs: on a shared machine the wall
// time mostly measures the neighbours),
// against 'bapdb trace --scan' on the same log (it reads and reassembles and prints almost nothing), and
// --json into a file against cat writing the same JSON into a new file.
// Targets: --values to /dev/null at most 3x --scan, --csv at most 4x, --sqlite at most 8x; --json into a
// file at most 1.5x cat.
// Extra options: --frames=N (default 1000000), --lsgs=N (default 10).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string Directory;
std::string Trace;  // bapdb trace --ids all with the description, up to the output options
double ScanSeconds = 0;
double CatSeconds = 0;

std::string Quote(const std::string& text) { return "'" + text + "'"; }

void RemoveOutputs() {
    std::error_code ignored;
    for (const char* name : {"trace.json", "cat.json", "trace.db"}) std::filesystem::remove(Directory + "/" + name, ignored);
}

double ChildSeconds() {
    struct rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds of one run of the command (with the shell that starts it); outputs of the last run
// are removed first, untimed.
double RunSeconds(const std::string& command) {
    RemoveOutputs();
    const double start = ChildSeconds();
    int status = std::system(command.c_str());
    const double seconds = ChildSeconds() - start;
    return status == 0 ? std::max(seconds, 1e-6) : -1;
}

struct Case {
    const char* Name;
    std::string Command;
    double Target;      // at most this ratio
    const double* Base;  // to the time of this
    const char* BaseName;
};
std::vector<Case> Cases;

void BM_TraceOutput(benchmark::State& state) {
    Case& c = Cases[static_cast<size_t>(state.range(0))];
    double total = 0;
    for (auto _ : state) {
        double seconds = RunSeconds(c.Command);
        if (seconds < 0) {
            state.SkipWithError(("failed: " + c.Command).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / static_cast<double>(state.iterations());
    if (!c.Base) {
        ScanSeconds = mean;
        return;
    }
    const double ratio = *c.Base > 0 ? mean / *c.Base : 0;
    state.counters["ratio"] = ratio;
    char label[128];
    std::snprintf(label, sizeof label, "%.2fx %s, target <= %.1fx: %s", ratio, c.BaseName, c.Target,
                  ratio <= c.Target ? "met" : "MISSED");
    state.SetLabel(label);
}

void BM_Cat(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        double seconds = RunSeconds("cat " + Quote(Directory + "/kept.json") + " >" + Quote(Directory + "/cat.json"));
        state.SetIterationTime(seconds);
        total += seconds;
    }
    CatSeconds = total / static_cast<double>(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    unsigned long long frames = 1000000, lsgs = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::strtoull(argv[i] + 9, nullptr, 10);
        else if (std::strncmp(argv[i], "--lsgs=", 7) == 0)
            lsgs = std::strtoull(argv[i] + 7, nullptr, 10);
        else {
            std::fprintf(stderr, "unknown option %s (--frames=N, --lsgs=N)\n", argv[i]);
            return 2;
        }
    }
    char pattern[] = "/tmp/bapdb-bench-outputs-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    Directory = pattern;
    struct Cleanup {
        ~Cleanup() {
            std::error_code ignored;
            std::filesystem::remove_all(Directory, ignored);
        }
    } cleanup;
    const std::string log = Directory + "/can.log";
    if (std::system((Quote(BAPDB_GEN_PATH) + " --lsgs " + std::to_string(lsgs) + " --can-log " +
                     std::to_string(frames) + " " + Quote(Directory) + " >/dev/null")
                        .c_str()) != 0) {
        std::fprintf(stderr, "bapdb_gen failed\n");
        return 1;
    }
    std::string files = Quote(Directory + "/Config.xml");
    for (const auto& entry : std::filesystem::directory_iterator(Directory)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".xml" && name != "Config.xml") files += " " + Quote(entry.path().string());
    }
    const std::string cli = Quote(BAPDB_CLI_PATH);
    const std::string input = " --input " + Quote(log) + " 2>" + Quote(Directory + "/trace.err");
    Trace = cli + " trace --ids all " + files;
    // The JSON cat copies, written once.
    if (std::system((Trace + " --json" + input + " >" + Quote(Directory + "/kept.json")).c_str()) != 0) {
        std::fprintf(stderr, "bapdb trace --json failed\n");
        return 1;
    }
    std::error_code ignored;
    std::fprintf(stderr, "log: %llu frames, %llu LSGs; JSON %.0f MB\n", frames, lsgs,
                 static_cast<double>(std::filesystem::file_size(Directory + "/kept.json", ignored)) / 1e6);
    Cases = {
        {"scan", cli + " trace --scan" + input + " >/dev/null", 0, nullptr, ""},
        {"values", Trace + " --values" + input + " >/dev/null", 3, &ScanSeconds, "--scan"},
        {"csv", Trace + " --csv" + input + " >/dev/null", 4, &ScanSeconds, "--scan"},
        {"sqlite", Trace + " --sqlite " + Quote(Directory + "/trace.db") + input, 8, &ScanSeconds, "--scan"},
        {"json", Trace + " --json" + input + " >" + Quote(Directory + "/trace.json"), 1.5, &CatSeconds, "cat"},
    };
    // scan first: the others are measured against it; cat before json.
    for (size_t i = 0; i < Cases.size(); ++i) {
        if (i + 1 == Cases.size())
            benchmark::RegisterBenchmark("BM_TraceOutput/cat_json", BM_Cat)
                ->UseManualTime()
                ->Iterations(3)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_TraceOutput/") + Cases[i].Name).c_str(), BM_TraceOutput)
            ->Arg(static_cast<int64_t>(i))
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
