// Load speed: AddSwConfig and AddFunctionCatalog of a whole generated vehicle through the public
// interface, against two plain parses of the same bytes with the loader's parser settings: Xerces' SAX2
// reader with an empty handler (the floor: the loader builds its tree from these events) and Xerces' DOM
// (what the loader used before). Targets: a load of at most 2.5 times the SAX2 floor and at most half the
// DOM parse, growing linearly with size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAX2XMLReaderImpl.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "BenchSupport.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr double SaxTargetRatio = 2.5;
constexpr double DomTargetRatio = 0.5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The loader's former settings: no validation, no namespaces, no external DTD, no entity reference,
// ignorable whitespace or comment nodes, every buffer read as ISO-8859-1 in place, as the loader reads it
// now; one parser per document.
bool ParseAllDom(const std::vector<std::vector<uint8_t>>& files) {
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
            source.setCopyBufToStream(false);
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

// Counts fatal reports only; an empty handler otherwise.
class CountingHandler : public xercesc::DefaultHandler {
  public:
    void fatalError(const xercesc::SAXParseException&) override { ++Fatal; }
    int Fatal = 0;
};

// The loader's settings on the SAX2 reader (no validation, namespaces, schema or external DTD, ISO-8859-1
// forced, the bytes read in place), events to an empty handler; one reader per document.
bool ParseAllSax(const std::vector<std::vector<uint8_t>>& files) {
    static const XMLCh latin1[] = u"ISO-8859-1";
    bool ok = true;
    for (const std::vector<uint8_t>& bytes : files) {
        try {
            xercesc::SAX2XMLReaderImpl reader;
            reader.setFeature(xercesc::XMLUni::fgSAX2CoreValidation, false);
            reader.setFeature(xercesc::XMLUni::fgXercesDynamic, false);
            reader.setFeature(xercesc::XMLUni::fgSAX2CoreNameSpaces, false);
            reader.setFeature(xercesc::XMLUni::fgXercesSchema, false);
            reader.setFeature(xercesc::XMLUni::fgXercesLoadExternalDTD, false);
            reader.setFeature(xercesc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
            CountingHandler handler;
            reader.setContentHandler(&handler);
            reader.setLexicalHandler(&handler);
            reader.setErrorHandler(&handler);
            xercesc::MemBufInputSource source(bytes.data(), bytes.size(), "SysID", false);
            source.setCopyBufToStream(false);
            source.setEncoding(latin1);
            reader.parse(source);
            ok = ok && handler.Fatal == 0;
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
// both ways (timed apart, so that all three see the same machine state), then the manager is destroyed.
void BM_Load(benchmark::State& state) {
    uint32_t scale = static_cast<uint32_t>(state.range(0));
    const GeneratedDescription* d = GetDescription(scale);
    if (!d) {
        state.SkipWithError("no description");
        return;
    }
    const auto& files = GetFileBytes(scale);
    double load = 0, parse = 0, sax = 0, unload = 0;
    for (auto _ : state) {
        IManager* manager = BapDbManagerCreate();
        Clock::time_point t0 = Clock::now();
        bool ok = LoadDescription(*manager, *d);
        Clock::time_point t1 = Clock::now();
        BapDbManagerDestroy(manager);
        Clock::time_point t2 = Clock::now();
        ok = ParseAllDom(files) && ok;
        Clock::time_point t3 = Clock::now();
        ok = ParseAllSax(files) && ok;
        Clock::time_point t4 = Clock::now();
        if (!ok) {
            state.SkipWithError("load or parse failed");
            return;
        }
        state.SetIterationTime(Seconds(t0, t1));
        load += Seconds(t0, t1);
        unload += Seconds(t1, t2);
        parse += Seconds(t2, t3);
        sax += Seconds(t3, t4);
    }
    SetSizeCounters(state, *d);
    double n = static_cast<double>(state.iterations());
    const double domRatio = load / parse;
    const double saxRatio = load / sax;
    state.counters["parse_ms"] = parse / n * 1e3;
    state.counters["sax_ms"] = sax / n * 1e3;
    state.counters["unload_ms"] = unload / n * 1e3;
    state.counters["load/parse"] = domRatio;
    state.counters["load/sax"] = saxRatio;
    state.counters["load_ms/MB"] = load / n * 1e3 / (static_cast<double>(d->XmlBytes()) / MB);
    char label[96];
    std::snprintf(label, sizeof label, "target <= %.1fx sax and <= %.1fx DOM parse: %s", SaxTargetRatio,
                  DomTargetRatio,
                  saxRatio <= SaxTargetRatio && domRatio <= DomTargetRatio ? "met" : "MISSED");
    state.SetLabel(label);
}

// One plain parse of every file of the description, on its own.
void ParseOnly(benchmark::State& state, bool (*parseAll)(const std::vector<std::vector<uint8_t>>&)) {
    uint32_t scale = static_cast<uint32_t>(state.range(0));
    const GeneratedDescription* d = GetDescription(scale);
    if (!d) {
        state.SkipWithError("no description");
        return;
    }
    const auto& files = GetFileBytes(scale);
    for (auto _ : state) {
        if (!parseAll(files)) {
            state.SkipWithError("parse failed");
            return;
        }
    }
    SetSizeCounters(state, *d);
}

// The DOM parse on its own.
void BM_XercesParse(benchmark::State& state) { ParseOnly(state, ParseAllDom); }

// The floor on its own: the SAX2 parse of the same bytes into an empty handler.
void BM_SaxParse(benchmark::State& state) { ParseOnly(state, ParseAllSax); }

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
    benchmark::internal::Benchmark* sax = benchmark::RegisterBenchmark("BM_SaxParse", BM_SaxParse);
    for (uint32_t scale : options.Growth) {
        load->Arg(scale);
        parse->Arg(scale);
        sax->Arg(scale);
    }
    load->ArgName("scale")->UseManualTime()->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    parse->ArgName("scale")->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    sax->ArgName("scale")->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xercesc::XMLPlatformUtils::Terminate();
    return 0;
}
