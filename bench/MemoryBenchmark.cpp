// Memory of a loaded vehicle description, per MB of XML loaded, for every size of the growth series.
// Resident memory is what the host sees after loading (target: at most 4 times the XML size); heap in use
// is what the description tree holds; the peak shows what the loading itself needs on top.
// A program of its own, so that no other benchmark has grown the heap before.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchSupport.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr double ResidentTargetRatio = 4.0;

double Delta(uint64_t after, uint64_t before) {
    return after > before ? static_cast<double>(after - before) : 0.0;
}

void BM_Memory(benchmark::State& state) {
    uint32_t scale = static_cast<uint32_t>(state.range(0));
    const GeneratedDescription* d = GetDescription(scale);
    if (!d) {
        state.SkipWithError("no description");
        return;
    }
    double resident = 0, heap = 0, peak = 0, trimmed = 0;
    for (auto _ : state) {
        TrimHeap();
        uint64_t rss0 = ResidentBytes();
        uint64_t heap0 = HeapBytesInUse();
        bool peakKnown = ResetPeakResident();
        IManager* manager = BapDbManagerCreate();
        bool ok = manager && LoadDescription(*manager, *d);
        resident = Delta(ResidentBytes(), rss0);
        heap = Delta(HeapBytesInUse(), heap0);
        peak = peakKnown ? Delta(PeakResidentBytes(), rss0) : 0.0;
        TrimHeap();
        trimmed = Delta(ResidentBytes(), rss0);
        BapDbManagerDestroy(manager);
        if (!ok) {
            state.SkipWithError("load failed");
            return;
        }
    }
    double xml = static_cast<double>(d->XmlBytes());
    double ratio = resident / xml;
    state.counters["xml_MB"] = xml / MB;
    state.counters["rss_MB"] = resident / MB;
    state.counters["rss/xml"] = ratio;
    state.counters["rss_trimmed/xml"] = trimmed / xml;
    state.counters["heap/xml"] = heap / xml;
    state.counters["peak_rss/xml"] = peak / xml;
    state.counters["bytes/function"] = heap / d->FunctionCount;
    char label[64];
    std::snprintf(label, sizeof label, "target rss <= %.0fx xml: %s", ResidentTargetRatio,
                  ratio <= ResidentTargetRatio ? "met" : "MISSED");
    state.SetLabel(label);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    benchmark::internal::Benchmark* memory = benchmark::RegisterBenchmark("BM_Memory", BM_Memory);
    for (uint32_t scale : options.Growth) memory->Arg(scale);
    memory->ArgName("scale")->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
