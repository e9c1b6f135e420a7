// Decode speed of representative payloads of a loaded vehicle description, measured the way a host
// decodes: create the message, set options and payload, get the entries, read every entry, destroy.
// Every payload runs twice: with every text and value option, and with only the value options (plus
// the expansion options without which the payload is not decoded whole).
// Targets on one core: 1,000,000 entries/s with every option, 5,000,000 with the value options.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr uint32_t AllOptions = ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions |
                                SetNames | SetRawHex | SetValueText | SetSymbolText | SetUnit |
                                AddGroupEntries | SetPhysValue | SetPath | SetRawValue;
constexpr uint32_t ValueOptions = SetRawValue | SetPhysValue;
constexpr uint32_t MaxEntries = 100000;

constexpr double FullTarget = 1e6;
constexpr double ValueTarget = 5e6;

IManager* TheManager = nullptr;

size_t TextLength(const char* text) { return text ? std::strlen(text) : 0; }

// What a host does with an entry: its kind, position and values, and every text it asked for.
uint64_t ReadEntry(IMsgParam& p, bool texts) {
    uint64_t sum = p.GetKind() + p.GetLevel() + p.GetPosition() + p.GetByteLength() + p.GetErrorCode();
    if (p.HasRawValue()) sum += static_cast<uint64_t>(p.GetRawValue());
    if (p.HasPhysValue()) sum += static_cast<uint64_t>(p.GetPhysValue());
    if (p.HasArrayIndex()) sum += p.GetArrayIndex();
    if (texts) {
        sum += TextLength(p.GetName()) + TextLength(p.GetPath());
        if (p.HasRawHex()) sum += TextLength(p.GetRawHex());
        if (p.HasValueText()) sum += TextLength(p.GetValueText());
        if (p.HasSymbolText()) sum += TextLength(p.GetSymbolText());
        if (p.HasUnit()) sum += TextLength(p.GetUnit());
    }
    return sum;
}

// Decodes one payload; entries and error entries are counted for the caller.
uint64_t DecodeOnce(const GeneratedPayload& payload, uint32_t flags, uint64_t& entries, uint64_t& errors) {
    IMsg* msg =
        TheManager->CreateMsg(NetworkKind, NetworkNumber, payload.LsgId, payload.FctId, payload.OpCode);
    if (!msg) return 0;
    msg->SetFlags(flags);
    msg->SetMaxParams(MaxEntries);
    msg->SetData(payload.Data.data(), static_cast<int32_t>(payload.Data.size()));
    IMsgParam* const* params = msg->GetParams();
    uint64_t count = msg->GetParamCount();
    uint64_t sum = 0;
    for (uint64_t k = 0; k < count; ++k) {
        sum += ReadEntry(*params[k], (flags & SetNames) != 0);
        errors += params[k]->GetKind() == EntryError ? 1 : 0;
    }
    entries += count;
    TheManager->DestroyMsg(msg);
    return sum;
}

void BM_Decode(benchmark::State& state, std::vector<GeneratedPayload> payloads, uint32_t flags,
               double target) {
    uint64_t entries = 0, errors = 0, bytes = 0;
    uint64_t perRound = 0;
    for (const GeneratedPayload& p : payloads) {
        benchmark::DoNotOptimize(DecodeOnce(p, flags | p.NeededFlags, perRound, errors));
    }
    if (perRound == 0 || errors != 0) {
        state.SkipWithError(perRound == 0 ? "nothing decoded" : "error entries in the decoded payload");
        return;
    }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const GeneratedPayload& p : payloads) {
            benchmark::DoNotOptimize(DecodeOnce(p, flags | p.NeededFlags, entries, errors));
            bytes += p.Data.size();
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double payloadCount = static_cast<double>(state.iterations()) * static_cast<double>(payloads.size());
    state.counters["payloads/s"] = benchmark::Counter(payloadCount, benchmark::Counter::kIsRate);
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.counters["entries"] = static_cast<double>(perRound) / static_cast<double>(payloads.size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    char label[64];
    std::snprintf(label, sizeof label, "target >= %.0fM entries/s: %s", target / 1e6,
                  static_cast<double>(entries) >= target * seconds ? "met" : "MISSED");
    state.SetLabel(label);
}

void Register(const std::string& name, const std::vector<GeneratedPayload>& payloads) {
    benchmark::RegisterBenchmark(("BM_Decode/" + name + "/all_options").c_str(), BM_Decode, payloads,
                                 AllOptions, FullTarget)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Decode/" + name + "/value_options").c_str(), BM_Decode, payloads,
                                 ValueOptions, ValueTarget)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    const GeneratedDescription* d = GetDescription(1);
    if (!d) return 1;
    TheManager = BapDbManagerCreate();
    if (!TheManager || !LoadDescription(*TheManager, *d)) {
        std::fprintf(stderr, "cannot load the generated description\n");
        return 1;
    }
    for (const GeneratedPayload& p : d->Showcase) Register(p.Name, {p});
    // Every function's Status of the first LSG, one after the other, as a live bus mixes them.
    std::vector<GeneratedPayload> mix;
    for (const GeneratedPayload& p : d->StatusPayloads) {
        if (p.LsgId == d->Showcase.front().LsgId && p.FctId != 1) mix.push_back(p);
    }
    Register("StatusMix", mix);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BapDbManagerDestroy(TheManager);
    return 0;
}
