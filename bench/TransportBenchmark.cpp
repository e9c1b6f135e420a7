// Speed of the BAP transport on generated traffic: the payloads of the generated description as about a
// million CAN frames (long payloads segmented on four channels at once, single frames in between).
// Targets on one core: reassembly alone at least 50 million frames/s from memory; reading candump -L text
// from memory plus reassembly at least 5 million frames/s. The reader alone runs for comparison.
// Extra option: --frames=N (default 1000000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CanLogGenerator.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanLogReader.h"

using namespace BapDb;
using namespace BapDb::Bench;
using namespace BapDb::Ext;

namespace {

// Both targets are in frames per second; Report compares them with the frames of all iterations
// together.
constexpr double ReassemblyTarget = 50e6;
constexpr double ReadTarget = 5e6;

// Frames and Text hold the same traffic in the same order, once as structures and once as candump
// text. main fills both before the benchmarks run, and these only read them.
std::vector<CanFrame> Frames;
std::string Text;
// Messages in one pass over the traffic, as counted by the generator. Report checks the sinks
// against it; inside CountingSink the member of the same name hides it.
uint64_t Messages = 0;

struct CountingSink : BapEventSink {
    uint64_t Messages = 0, Bytes = 0, Breaks = 0;
    void OnMessage(const BapMessage& m) override {
        ++Messages;
        Bytes += m.Length;
    }
    void OnBreak(const BapBreak&) override { ++Breaks; }
};

// The counters are divided by the time the library measures, but the met or MISSED verdict uses
// the caller's own wall-clock seconds.
void Report(benchmark::State& state, const CountingSink& sink, uint64_t frames, double seconds, double target,
            bool hasTarget) {
    // The sink counts over all iterations, and each iteration replays the whole traffic: with 1000
    // messages and 3 iterations it must hold exactly 3000. A break or a different count makes the
    // run an error instead of a speed.
    if (sink.Breaks != 0 || sink.Messages != Messages * state.iterations()) {
        state.SkipWithError("the generated traffic did not reassemble cleanly");
        return;
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["messages/s"] =
        benchmark::Counter(static_cast<double>(sink.Messages), benchmark::Counter::kIsRate);
    char label[64];
    // Multiplying avoids a division by the time: at 50e6 frames/s, a run of 0.5 s needs 25 million
    // frames.
    if (hasTarget)
        std::snprintf(label, sizeof label, "target >= %.0fM frames/s: %s", target / 1e6,
                      static_cast<double>(frames) >= target * seconds ? "met" : "MISSED");
    else
        std::snprintf(label, sizeof label, "reader alone, for comparison");
    state.SetLabel(label);
}

void BM_Reassembly(benchmark::State& state) {
    CountingSink sink;
    BapReassembler r(sink);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const CanFrame& f : Frames) r.Push(f);
        // Finish closes each pass before the same reassembler starts again on the first frame.
        r.Finish();
        frames += Frames.size();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Bytes is reported nowhere; this use keeps the compiler from dropping the sum.
    benchmark::DoNotOptimize(sink.Bytes);
    Report(state, sink, frames, seconds, ReassemblyTarget, true);
}

void BM_CandumpRead(benchmark::State& state, bool reassemble) {
    CountingSink sink;
    BapReassembler r(sink);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::string error;
        // A reader goes through the text once, so each iteration opens a new one, and opening is
        // part of the measured time.
        auto reader = CanLogReader::OpenMemory(Text.data(), Text.size(), CanLogFormat::CandumpLog, error);
        if (!reader) {
            state.SkipWithError(error.c_str());
            return;
        }
        CanFrame f;
        // Without reassembly, summing the first data bytes gives the loop a result that depends on
        // the frames read.
        uint64_t sum = 0;
        while (reader->Next(f)) {
            ++frames;
            if (reassemble)
                r.Push(f);
            else
                sum += f.Data[0];
        }
        benchmark::DoNotOptimize(sum);
        r.Finish();
        if (reader->ProblemCount() != 0) {
            state.SkipWithError("the generated log has malformed lines");
            return;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetBytesProcessed(static_cast<int64_t>(Text.size() * state.iterations()));
    // No frame reached the reassembler here, so the expected count is filled in to pass the check
    // in Report.
    if (!reassemble) sink.Messages = Messages * state.iterations();
    Report(state, sink, frames, seconds, ReadTarget, reassemble);
}

// Takes --frames=N out of argv and closes the gap, so that ParseOptions does not see it. The last
// one given wins; a value without digits becomes 0, which main refuses with exit code 2.
uint64_t TakeFramesOption(int& argc, char** argv) {
    uint64_t frames = 1000000;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frames=", 9) == 0)
            frames = std::strtoull(argv[i] + 9, nullptr, 10);
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const uint64_t frameCount = TakeFramesOption(argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options) || frameCount == 0) return 2;
    const GeneratedDescription* d = GetDescription(1);
    if (!d) return 1;
    std::vector<GeneratedPayload> payloads = d->Showcase;
    payloads.insert(payloads.end(), d->StatusPayloads.begin(), d->StatusPayloads.end());
    CCanLogGenerator::Options logOptions;
    logOptions.Frames = frameCount;
    CCanLogGenerator generator(payloads, logOptions);
    GeneratedFrame g;
    while (generator.Next(g)) {
        CanFrame f;
        f.Time = g.Time;
        f.HasTime = true;
        f.Id = g.Id;
        f.Length = g.Length;
        std::memcpy(f.Data, g.Data, g.Length);
        Frames.push_back(f);
        CCanLogGenerator::AppendCandump(Text, g);
    }
    // Read only after the loop has drained the generator, so the count covers the whole traffic.
    Messages = generator.Messages();
    std::fprintf(stderr, "traffic: %zu frames, %llu messages, %.1f MB of candump -L text\n", Frames.size(),
                 static_cast<unsigned long long>(Messages), static_cast<double>(Text.size()) / MB);

    benchmark::RegisterBenchmark("BM_Reassembly", BM_Reassembly)->Unit(benchmark::kMillisecond);
    // The last argument is passed on as reassemble.
    benchmark::RegisterBenchmark("BM_CandumpRead/reassembled", BM_CandumpRead, true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CandumpRead/reader_only", BM_CandumpRead, false)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
