// Load speed: AddSwConfig and AddFunctionCatalog of a whole generated vehicle through the public
// interface, against the plain Xerces DOM parse of the same bytes with the loader's parser settings.
// The parse is the floor; the target is a load of at most twice the parse, growing linearly with size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "BenchSupport.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr double LoadTargetRatio = 2.0;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The loader's settings: no validation, no namespaces, no external DTD, no entity reference, ignorable
// whitespace or comment nodes, every buffer read as ISO-8859-1; one parser per document.
bool ParseAll(const std::vector<std::vector<uint8_t>>& files) {
    static const XMLCh latin1[] = u"ISO-8859-1";
    bool ok = true;
    for (const std::vector<uint8_t>& bytes : files) {
        try {
            xercesc::XercesDOMParser parser;
            parser.setValidationScheme(xercesc::XercesDOMParser::Val_Never);
            parser.setDoNamespaces(false);
            parser.setLoadExternalDTD(false);
            parser.setCreateEntityReferenceNodes(false);
            parser.setIncludeIgnorableWhitespace(false);
            parser.setCreateCommentNodes(false);
            xercesc::MemBufInputSource source(bytes.data(), bytes.size(), "SysID", false);
            source.setEncoding(latin1);
            parser.parse(source);
            benchmark::DoNotOptimize(parser.getDocument());
            ok = ok && parser.getDocument() && parser.getErrorCount() == 0;
        } catch (...) {
            ok = false;
        }
    }
    return ok;
}

void SetSizeCounters(benchmark::State& state, const GeneratedDescription& d) {
    state.counters["xml_MB"] = static_cast<double>(d.XmlBytes()) / MB;
    state.counters["files"] = static_cast<double>(1 + d.CatalogPaths.size());
    state.counters["functions"] = d.FunctionCount;
    state.SetBytesProcessed(static_cast<int64_t>(d.XmlBytes()) * state.iterations());
    state.SetComplexityN(static_cast<int64_t>(d.XmlBytes()));
}

// One iteration: a fresh manager loads the description (timed), then the same bytes are parsed plainly
// (timed apart, so that both see the same machine state), then the manager is destroyed.
void BM_Load(benchmark::State& state) {
    uint32_t scale = static_cast<uint32_t>(state.range(0));
    const GeneratedDescription* d = GetDescription(scale);
    if (!d) {
        state.SkipWithError("no description");
        return;
    }
    const auto& files = GetFileBytes(scale);
    double load = 0, parse = 0, unload = 0;
    for (auto _ : state) {
        IManager* manager = BapDbManagerCreate();
        Clock::time_point t0 = Clock::now();
        bool ok = LoadDescription(*manager, *d);
        Clock::time_point t1 = Clock::now();
        BapDbManagerDestroy(manager);
        Clock::time_point t2 = Clock::now();
        ok = ParseAll(files) && ok;
        Clock::time_point t3 = Clock::now();
        if (!ok) {
            state.SkipWithError("load or parse failed");
            return;
        }
        state.SetIterationTime(Seconds(t0, t1));
        load += Seconds(t0, t1);
        unload += Seconds(t1, t2);
        parse += Seconds(t2, t3);
    }
    SetSizeCounters(state, *d);
    double n = static_cast<double>(state.iterations());
    double ratio = load / parse;
    state.counters["parse_ms"] = parse / n * 1e3;
    state.counters["unload_ms"] = unload / n * 1e3;
    state.counters["load/parse"] = ratio;
    state.counters["load_ms/MB"] = load / n * 1e3 / (static_cast<double>(d->XmlBytes()) / MB);
    char label[64];
    std::snprintf(label, sizeof label, "target <= %.1fx parse: %s", LoadTargetRatio,
                  ratio <= LoadTargetRatio ? "met" : "MISSED");
    state.SetLabel(label);
}

// The floor on its own: the plain parse of the same bytes.
void BM_XercesParse(benchmark::State& state) {
    uint32_t scale = static_cast<uint32_t>(state.range(0));
    const GeneratedDescription* d = GetDescription(scale);
    if (!d) {
        state.SkipWithError("no description");
        return;
    }
    const auto& files = GetFileBytes(scale);
    for (auto _ : state) {
        if (!ParseAll(files)) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    SetSizeCounters(state, *d);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    try {
        xercesc::XMLPlatformUtils::Initialize();
    } catch (...) {
        std::fprintf(stderr, "cannot initialise Xerces-C\n");
        return 1;
    }
    benchmark::internal::Benchmark* load = benchmark::RegisterBenchmark("BM_Load", BM_Load);
    benchmark::internal::Benchmark* parse = benchmark::RegisterBenchmark("BM_XercesParse", BM_XercesParse);
    for (uint32_t scale : options.Growth) {
        load->Arg(scale);
        parse->Arg(scale);
    }
    load->ArgName("scale")->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    parse->ArgName("scale")->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xercesc::XMLPlatformUtils::Terminate();
    return 0;
}
