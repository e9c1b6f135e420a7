// Encode speed of the decode benchmark's payloads: each payload's values as its decoding gives them (prepared
// before the timed loop) encoded again through the extension library, as a simulation host sends. In the same
// run the same payloads are decoded with the value options (plus the expansions without which a payload is
// not decoded whole), the decode benchmark's lean case; encoding must be at least as fast per entry.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Encode.h"
#include "bapdb-ext/MessageJson.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr uint32_t ValueOptions = SetRawValue | SetPhysValue;
// What the values need (decode --values).
constexpr uint32_t ValuesJsonOptions =
    SetNames | SetValueText | SetSymbolText | SetPhysValue | AddGroupEntries | ExpandBits | ExpandFunctions;
constexpr uint32_t MaxEntries = 100000;

// Not owned: points to the database on main's stack, set before the benchmarks run and cleared
// after them.
Ext::Database* TheDb = nullptr;
// BM_DecodeValues fills this and BM_Encode reads it under the same name, so the decode run of a
// set has to come first.
std::map<std::string, double> DecodeRates;  // entries per second of the decode run, by payload set

// Runs a whole message life (create, decode, read, destroy) and returns the number of entries, or
// 0 when no message can be created. The payload's own NeededFlags are added here, so callers pass
// only the options they measure.
uint64_t DecodeOnce(const GeneratedPayload& p, uint32_t flags) {
    IManager* manager = TheDb->Manager();
    IMsg* msg = manager->CreateMsg(NetworkKind, NetworkNumber, p.LsgId, p.FctId, p.OpCode);
    if (!msg) return 0;
    msg->SetFlags(flags | p.NeededFlags);
    msg->SetMaxParams(MaxEntries);
    msg->SetData(p.Data.data(), static_cast<int32_t>(p.Data.size()));
    IMsgParam* const* params = msg->GetParams();
    const uint64_t count = msg->GetParamCount();
    uint64_t sum = 0;
    for (uint64_t k = 0; k < count; ++k) {
        sum += static_cast<uint64_t>(params[k]->GetRawValue()) + params[k]->GetKind();
        sum += static_cast<uint64_t>(params[k]->GetPhysValue());
    }
    // Using the sum keeps the compiler from dropping the reads above.
    benchmark::DoNotOptimize(sum);
    manager->DestroyMsg(msg);
    return count;
}

// Payload points into the vector given to Prepare, which has to outlive this and must not be
// resized meanwhile.
struct Prepared {
    const GeneratedPayload* Payload;
    Ext::EncodeValues Values;
    uint64_t Entries = 0;  // with the value options
};

// Turns each payload into encoder input: decode it, write the entries as JSON, and parse that into
// EncodeValues. Stops at the first failure with the reason in error; out may then already hold
// earlier payloads.
bool Prepare(const std::vector<GeneratedPayload>& payloads, std::vector<Prepared>& out, std::string& error) {
    for (const GeneratedPayload& p : payloads) {
        IMsg* msg = TheDb->Manager()->CreateMsg(NetworkKind, NetworkNumber, p.LsgId, p.FctId, p.OpCode);
        if (!msg) return error = "no message for " + p.Name, false;
        msg->SetFlags(ValuesJsonOptions);
        msg->SetMaxParams(MaxEntries);
        msg->SetData(p.Data.data(), static_cast<int32_t>(p.Data.size()));
        std::string json;
        // The JSON is built from the message's entries, so it has to be complete before the
        // message is destroyed.
        Ext::AppendValuesJson(json, msg);
        TheDb->Manager()->DestroyMsg(msg);
        Prepared prepared;
        prepared.Payload = &p;
        if (!Ext::EncodeValues::FromJson(json, prepared.Values, error)) return false;
        // A trial encode, so that a payload the encoder refuses ends the benchmark with a message
        // instead of being timed.
        Ext::EncodeResult check = TheDb->Encode(p.LsgId, p.FctId, p.OpCode, prepared.Values);
        if (!check.Ok) return error = p.Name + ": " + check.Message(), false;
        // Counted with the value options, not those used for the JSON, because they may yield
        // different numbers of entries. Encoding is thus credited with the same count per payload
        // as BM_DecodeValues.
        prepared.Entries = DecodeOnce(p, ValueOptions);
        out.push_back(std::move(prepared));
    }
    return true;
}

void BM_DecodeValues(benchmark::State& state, std::string name, std::vector<GeneratedPayload> payloads) {
    uint64_t entries = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (const GeneratedPayload& p : payloads) entries += DecodeOnce(p, ValueOptions);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Google Benchmark may call this function several times with growing iteration counts; each
    // call overwrites the rate, so the last one remains. The rate is worked out here because the
    // library computes its own counter only after the function returns.
    DecodeRates[name] = seconds > 0 ? static_cast<double>(entries) / seconds : 0;
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.SetLabel("decoding with the value options, for comparison");
}

void BM_Encode(benchmark::State& state, std::string name, std::vector<GeneratedPayload> payloads) {
    std::vector<Prepared> prepared;
    std::string error;
    // Done before the clock and the loop start, so decoding, JSON and the trial encode do not
    // count as encoding time.
    if (!Prepare(payloads, prepared, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint64_t entries = 0, bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const Prepared& p : prepared) {
            Ext::EncodeResult result =
                TheDb->Encode(p.Payload->LsgId, p.Payload->FctId, p.Payload->OpCode, p.Values);
            benchmark::DoNotOptimize(result.Data.data());
            entries += p.Entries;
            bytes += result.Data.size();
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = seconds > 0 ? static_cast<double>(entries) / seconds : 0;
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    char label[96];
    const auto decoded = DecodeRates.find(name);
    // A benchmark filter can leave the decode run out. A rate of 0 is treated the same way, which
    // also keeps the division below from dividing by zero.
    if (decoded == DecodeRates.end() || decoded->second <= 0) {
        std::snprintf(label, sizeof label, "no decode run to compare with");
    } else {
        // For example, 60 million entries/s against 40 million decoded prints 1.50x and "met";
        // equal rates also meet the target.
        std::snprintf(label, sizeof label, "target >= decoding per entry (%.2fx): %s", rate / decoded->second,
                      rate >= decoded->second ? "met" : "MISSED");
    }
    state.SetLabel(label);
}

// The decode benchmark is registered first because benchmarks run in registration order and
// BM_Encode needs its rate. Both get their own copy of the payloads, so the caller's list may be
// temporary.
void Register(const std::string& name, const std::vector<GeneratedPayload>& payloads) {
    benchmark::RegisterBenchmark(("BM_DecodeValues/" + name).c_str(), BM_DecodeValues, name, payloads)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Encode/" + name).c_str(), BM_Encode, name, payloads)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    // Google Benchmark takes its own flags out of argv first; ParseOptions would reject them as
    // unknown.
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    const GeneratedDescription* d = GetDescription(1);
    if (!d) return 1;
    Ext::Database db;
    bool loaded = db.AddSwConfig(d->SwConfigPath).Ok();
    // After the first failure the remaining catalogs are skipped, since the program ends anyway.
    for (const std::string& catalog : d->CatalogPaths) loaded = loaded && db.AddFunctionCatalog(catalog).Ok();
    if (!loaded) {
        std::fprintf(stderr, "cannot load the generated description\n");
        return 1;
    }
    TheDb = &db;
    for (const GeneratedPayload& p : d->Showcase) Register(p.Name, {p});
    std::vector<GeneratedPayload> mix;
    // The mix keeps to the LSG of the first showcase payload and leaves out function 1. Showcase
    // must not be empty here, as front() is read without a check.
    for (const GeneratedPayload& p : d->StatusPayloads)
        if (p.LsgId == d->Showcase.front().LsgId && p.FctId != 1) mix.push_back(p);
    Register("StatusMix", mix);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TheDb = nullptr;
    return 0;
}
