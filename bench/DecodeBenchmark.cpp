// Decode speed of representative payloads of a loaded vehicle description, measured the way a host
// decodes: create the message, set options and payload, get the entries, read every entry, destroy.
// Every payload runs with every text and value option, and with only the value options (plus the
// expansion options without which the payload is not decoded whole); the value options run once more
// on a message that is kept across payloads, which shows what the message lifecycle costs.
// Targets on one core: 10,000,000 entries/s with every option and 40,000,000 with the value options on
// payloads of five entries or more. The program counts the calls of the global operator new (the library
// allocates through it) and reports them per decoded message as "allocs/msg".
// Last, the worst 4095-byte payload with no entry limit: a bound on what one payload can cost.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "support/CountingNew.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr uint32_t AllOptions = ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions |
                                SetNames | SetRawHex | SetValueText | SetSymbolText | SetUnit |
                                AddGroupEntries | SetPhysValue | SetPath | SetRawValue;
constexpr uint32_t ValueOptions = SetRawValue | SetPhysValue;
constexpr uint32_t MaxEntries = 100000;

// Entries per second on payloads of five entries or more; time per message on shorter ones, whose cost
// is mostly the message's own life.
struct Target {
    double EntriesPerSecond;
    double NanosecondsPerMessage;
};
constexpr Target FullTarget{10e6, 150};
constexpr Target ValueTarget{40e6, 50};
constexpr double ManyEntries = 5;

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

// Decodes one payload into msg, or into a message of its own (created and destroyed here, as a host that
// keeps no message does) when msg is null; entries and error entries are counted for the caller.
uint64_t DecodeOnce(const GeneratedPayload& payload, uint32_t flags, IMsg* msg, uint64_t& entries,
                    uint64_t& errors) {
    IMsg* own = nullptr;
    if (!msg) {
        own = TheManager->CreateMsg(NetworkKind, NetworkNumber, payload.LsgId, payload.FctId, payload.OpCode);
        if (!own) return 0;
        own->SetFlags(flags);
        own->SetMaxParams(MaxEntries);
        msg = own;
    }
    msg->SetData(payload.Data.data(), static_cast<int32_t>(payload.Data.size()));
    IMsgParam* const* params = msg->GetParams();
    uint64_t count = msg->GetParamCount();
    uint64_t sum = 0;
    for (uint64_t k = 0; k < count; ++k) {
        sum += ReadEntry(*params[k], (flags & SetNames) != 0);
        errors += params[k]->GetKind() == EntryError ? 1 : 0;
    }
    entries += count;
    if (own) TheManager->DestroyMsg(own);
    return sum;
}

enum class Lifecycle { NewMessage, KeptMessage };

void BM_Decode(benchmark::State& state, std::vector<GeneratedPayload> payloads, uint32_t flags, Target target,
               Lifecycle lifecycle) {
    // A kept message per payload, made once with its options, as a host that keeps one per operation.
    std::vector<IMsg*> kept(payloads.size(), nullptr);
    for (size_t k = 0; lifecycle == Lifecycle::KeptMessage && k < payloads.size(); ++k) {
        const GeneratedPayload& p = payloads[k];
        kept[k] = TheManager->CreateMsg(NetworkKind, NetworkNumber, p.LsgId, p.FctId, p.OpCode);
        if (kept[k]) {
            kept[k]->SetFlags(flags | p.NeededFlags);
            kept[k]->SetMaxParams(MaxEntries);
        }
    }
    auto release = [&]() {
        for (IMsg* msg : kept) {
            if (msg) TheManager->DestroyMsg(msg);
        }
    };
    uint64_t entries = 0, errors = 0, bytes = 0;
    uint64_t perRound = 0;
    for (size_t k = 0; k < payloads.size(); ++k) {
        const GeneratedPayload& p = payloads[k];
        benchmark::DoNotOptimize(DecodeOnce(p, flags | p.NeededFlags, kept[k], perRound, errors));
    }
    if (perRound == 0 || errors != 0) {
        state.SkipWithError(perRound == 0 ? "nothing decoded" : "error entries in the decoded payload");
        release();
        return;
    }
    const uint64_t allocationsBefore = CountingNew::Allocations.load(std::memory_order_relaxed);
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (size_t k = 0; k < payloads.size(); ++k) {
            const GeneratedPayload& p = payloads[k];
            benchmark::DoNotOptimize(DecodeOnce(p, flags | p.NeededFlags, kept[k], entries, errors));
            bytes += p.Data.size();
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t allocations = CountingNew::Allocations.load(std::memory_order_relaxed) - allocationsBefore;
    release();
    double payloadCount = static_cast<double>(state.iterations()) * static_cast<double>(payloads.size());
    // Steady state: the first round above has already made whatever is made once.
    state.counters["allocs/msg"] = static_cast<double>(allocations) / payloadCount;
    state.counters["payloads/s"] = benchmark::Counter(payloadCount, benchmark::Counter::kIsRate);
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsRate);
    state.counters["entries"] = static_cast<double>(perRound) / static_cast<double>(payloads.size());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    char label[64];
    const double entriesPerPayload = static_cast<double>(perRound) / static_cast<double>(payloads.size());
    if (lifecycle == Lifecycle::NewMessage && entriesPerPayload >= ManyEntries) {
        std::snprintf(label, sizeof label, "target >= %.0fM entries/s: %s", target.EntriesPerSecond / 1e6,
                      static_cast<double>(entries) >= target.EntriesPerSecond * seconds ? "met" : "MISSED");
    } else if (lifecycle == Lifecycle::NewMessage) {
        std::snprintf(label, sizeof label, "target <= %.0f ns/message: %s", target.NanosecondsPerMessage,
                      seconds * 1e9 <= target.NanosecondsPerMessage * payloadCount ? "met" : "MISSED");
    } else {
        std::snprintf(label, sizeof label, "message kept, for comparison");
    }
    state.SetLabel(label);
}

// The worst case a host can meet: a payload of the longest length BAP transfers (4095 bytes) with every
// option and the largest entry limit. The limit is compared as a signed number, so 0xFFFFFFFF allows no
// entry at all (measured too) and 0x7FFFFFFF is the largest that decodes; StatusAll shares may each
// add up to that many entries of their own. Candidates: every Status payload of the first LSG with its bytes
// repeated to that length, and all-zero and all-ones bytes for each of those operations (all ones lists every
// function for StatusAll); the one that yields the most entries is measured.
constexpr size_t LongestPayload = 4095;
constexpr uint32_t LargestLimit = 0x7FFFFFFFu;
constexpr uint32_t AllBitsLimit = 0xFFFFFFFFu;
constexpr uint32_t EveryOption = AllOptions | ExpandBits | ExpandFunctions;

uint64_t DecodeUnlimited(const GeneratedPayload& p, uint32_t limit) {
    IMsg* msg = TheManager->CreateMsg(NetworkKind, NetworkNumber, p.LsgId, p.FctId, p.OpCode);
    if (!msg) return 0;
    msg->SetFlags(EveryOption);
    msg->SetMaxParams(limit);
    msg->SetData(p.Data.data(), static_cast<int32_t>(p.Data.size()));
    IMsgParam* const* params = msg->GetParams();
    const uint64_t count = msg->GetParamCount();
    uint64_t sum = 0;
    for (uint64_t k = 0; k < count; ++k) sum += ReadEntry(*params[k], true);
    benchmark::DoNotOptimize(sum);
    TheManager->DestroyMsg(msg);
    return count;
}

GeneratedPayload WorstPayload(const GeneratedDescription& d) {
    GeneratedPayload worst;
    uint64_t most = 0;
    for (const GeneratedPayload& p : d.StatusPayloads) {
        if (p.LsgId != d.Showcase.front().LsgId) continue;
        for (int fill = 0; fill < 3; ++fill) {
            GeneratedPayload candidate = p;
            candidate.Data.resize(LongestPayload);
            for (size_t i = 0; i < LongestPayload; ++i) {
                candidate.Data[i] = fill == 0   ? (p.Data.empty() ? 0 : p.Data[i % p.Data.size()])
                                    : fill == 1 ? 0x00
                                                : 0xFF;
            }
            const uint64_t entries = DecodeUnlimited(candidate, LargestLimit);
            if (entries > most) {
                most = entries;
                worst = candidate;
                worst.Name = "Worst4095/" + p.Name +
                             (fill == 0   ? "/repeated"
                              : fill == 1 ? "/zeros"
                                          : "/ones");
            }
        }
    }
    return worst;
}

void BM_DecodeWorst(benchmark::State& state, GeneratedPayload payload, uint32_t limit) {
    uint64_t entries = 0;
    for (auto _ : state) entries += DecodeUnlimited(payload, limit);
    state.counters["payloads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["entries"] = state.iterations() ? static_cast<double>(entries) / state.iterations() : 0.0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload.Data.size()));
}

void Register(const std::string& name, const std::vector<GeneratedPayload>& payloads) {
    benchmark::RegisterBenchmark(("BM_Decode/" + name + "/all_options").c_str(), BM_Decode, payloads,
                                 AllOptions, FullTarget, Lifecycle::NewMessage)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Decode/" + name + "/value_options").c_str(), BM_Decode, payloads,
                                 ValueOptions, ValueTarget, Lifecycle::NewMessage)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Decode/" + name + "/value_options/kept_msg").c_str(), BM_Decode,
                                 payloads, ValueOptions, ValueTarget, Lifecycle::KeptMessage)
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
    const GeneratedPayload worst = WorstPayload(*d);
    if (!worst.Data.empty()) {
        benchmark::RegisterBenchmark(("BM_Decode/" + worst.Name + "/max_0x7FFFFFFF").c_str(), BM_DecodeWorst,
                                     worst, LargestLimit)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Decode/" + worst.Name + "/max_0xFFFFFFFF").c_str(), BM_DecodeWorst,
                                     worst, AllBitsLimit)
            ->Unit(benchmark::kMicrosecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BapDbManagerDestroy(TheManager);
    return 0;
}
