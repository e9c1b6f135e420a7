// Decode speed of representative payloads of a loaded vehicle description, measured the way a host
// decodes: create the message, set options and payload, get the entries, read every entry, destroy.
// Every payload runs with every text and value option, and with only the value options (plus the
// expansion options without which the payload is not decoded whole); the value options run once more
// on a message that is kept across payloads, which shows what the message lifecycle costs.
// Targets on one core: 10,000,000 entries/s with every option and 40,000,000 with the value options on
// payloads of five entries or more. The program counts the calls of the global operator new (the library
// allocates through it) and reports them per decoded message as "allocs/msg".
// Last, the worst 4095-byte payload with no entry limit: a bound on what one payload can cost.
//
// Floors: the fixed-layout payloads (Numbers, BitField16 and the 11-signal frame of bench/frame, loaded
// beside the generated description) also run through hand-written decoders (Floors.h), the value floor
// and the text floor, and through the operation's decode plan (bapdb-ext/Plan.h). Their library rows show
// "x_floor", the time per payload over the floor's in the same run (value options and plans over the value
// floor, every option over the text floor, both from the thread's CPU time), with the target as
// "x_target"; the program ends with the medians of those ratios, each met or missed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <time.h>

#include "BenchSupport.h"
#include "Floors.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Plan.h"
#include "support/CountingNew.h"

using namespace BapDb;
using namespace BapDb::Bench;

namespace {

constexpr uint32_t AllOptions = ReportLengthErrors | ReportStringTruncation | ExpandBits | ExpandFunctions |
                                SetNames | SetRawHex | SetValueText | SetSymbolText | SetUnit |
                                AddGroupEntries | SetPhysValue | SetPath | SetRawValue;
constexpr uint32_t ValueOptions = SetRawValue | SetPhysValue;
constexpr uint32_t MaxEntries = 100000;
constexpr uint32_t FrameLsg = 0x08, FrameFct = 16;  // bench/frame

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
Ext::Database* TheDb = nullptr;  // the same description, for the plans and the floors' tables
Floors TheFloors;

// Targets of the ratios to the floors, in the same run.
constexpr double PlanTarget = 4;         // plan over the value floor
constexpr double ValueFloorTarget = 30;  // value options over the value floor
constexpr double TextFloorTarget = 4;    // every option over the text floor

// Figures of the runs of one row with their iteration counts: Google Benchmark first runs a row with few
// iterations to find how many it needs, and only the runs with the most count (one per repetition).
class Runs {
  public:
    void Add(uint64_t iterations, double value) { All.emplace_back(iterations, value); }
    bool Empty() const { return All.empty(); }
    double Median() const {
        uint64_t most = 0;
        for (const auto& run : All) most = std::max(most, run.first);
        std::vector<double> values;
        for (const auto& run : All)
            if (run.first == most) values.push_back(run.second);
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

  private:
    std::vector<std::pair<uint64_t, double>> All;
};

// Nanoseconds per payload of each floor ("Frame11/value"), and the ratios of each library row.
std::map<std::string, Runs> FloorTimes;
std::map<std::string, Runs> Ratios;
std::map<std::string, double> RatioTargets;

// CPU time of the running thread: the ratios to the floors count only the time the rows ran, not the time
// the core gave to other processes (the development machines are shared).
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The row's ratio to its floor as counters; nothing when the floor has not run.
void ReportRatio(benchmark::State& state, const std::string& row, const std::string& floor, double target,
                 double nanosecondsPerPayload) {
    auto it = FloorTimes.find(floor);
    if (it == FloorTimes.end() || it->second.Empty()) return;
    const double ratio = nanosecondsPerPayload / it->second.Median();
    state.counters["x_floor"] = ratio;
    state.counters["x_target"] = target;
    Ratios[row].Add(state.iterations(), ratio);
    RatioTargets[row] = target;
}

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
               Lifecycle lifecycle, std::string row, std::string floor, double floorTarget) {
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
    const double cpuStart = ThreadSeconds();
    for (auto _ : state) {
        for (size_t k = 0; k < payloads.size(); ++k) {
            const GeneratedPayload& p = payloads[k];
            benchmark::DoNotOptimize(DecodeOnce(p, flags | p.NeededFlags, kept[k], entries, errors));
            bytes += p.Data.size();
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = ThreadSeconds() - cpuStart;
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
    if (!floor.empty()) ReportRatio(state, row, floor, floorTarget, cpuSeconds * 1e9 / payloadCount);
}

// --- floors and plans ----------------------------------------------------------------------------------

template <typename Values, typename Decode>
void BM_FloorValue(benchmark::State& state, GeneratedPayload payload, Decode decode) {
    Values values{};
    const uint8_t* data = payload.Data.data();
    const size_t size = payload.Data.size();
    const double start = ThreadSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);
        if (!decode(data, size, values)) {
            state.SkipWithError("the floor does not take the payload");
            return;
        }
        benchmark::DoNotOptimize(values);
        benchmark::ClobberMemory();
    }
    const double seconds = ThreadSeconds() - start;
    FloorTimes[payload.Name + "/value"].Add(state.iterations(), seconds * 1e9 / static_cast<double>(state.iterations()));
    state.counters["payloads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What a host reads of the texts: every one, as ReadEntry does.
uint64_t ReadTexts(const FloorTexts& texts) {
    uint64_t sum = 0;
    for (size_t k = 0; k < texts.Count; ++k) {
        const FloorEntryTexts& e = texts.Entries[k];
        sum += TextLength(e.Name) + TextLength(e.Path) + TextLength(e.Hex) + TextLength(e.Value) +
               TextLength(e.Symbol) + TextLength(e.Unit);
    }
    return sum;
}

template <typename Write>
void BM_FloorText(benchmark::State& state, GeneratedPayload payload, Write write) {
    FloorTexts texts;
    const uint8_t* data = payload.Data.data();
    const size_t size = payload.Data.size();
    const double start = ThreadSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);
        if (!write(data, size, texts)) {
            state.SkipWithError("the floor does not take the payload");
            return;
        }
        benchmark::DoNotOptimize(ReadTexts(texts));
    }
    const double seconds = ThreadSeconds() - start;
    FloorTimes[payload.Name + "/text"].Add(state.iterations(), seconds * 1e9 / static_cast<double>(state.iterations()));
    state.counters["payloads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Plan(benchmark::State& state, GeneratedPayload payload, std::shared_ptr<const Ext::DecodePlan> plan,
             std::string row) {
    std::vector<Ext::PlanValue> values(plan->MaxValues());
    const uint8_t* data = payload.Data.data();
    const size_t size = payload.Data.size();
    uint64_t count = 0;
    const uint64_t allocationsBefore = CountingNew::Allocations.load(std::memory_order_relaxed);
    const double start = ThreadSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(data);
        const Ext::PlanResult result = plan->Decode(data, size, values.data(), values.size());
        count += result.Count;
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    const double seconds = ThreadSeconds() - start;
    const uint64_t allocations = CountingNew::Allocations.load(std::memory_order_relaxed) - allocationsBefore;
    const double payloads = static_cast<double>(state.iterations());
    state.counters["allocs/msg"] = static_cast<double>(allocations) / payloads;
    state.counters["payloads/s"] = benchmark::Counter(payloads, benchmark::Counter::kIsRate);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
    ReportRatio(state, row, payload.Name + "/value", PlanTarget, seconds * 1e9 / payloads);
}

// The floors, the plan and the library read the same payload alike before anything is timed: the same
// values (value options) and the same texts (every option). False with a message otherwise.
template <typename Values, typename Decode, typename Write>
bool SameAsLibrary(const GeneratedPayload& p, Decode decode, Write write, const Ext::DecodePlan& plan) {
    Values values{};
    FloorTexts texts;
    if (!decode(p.Data.data(), p.Data.size(), values) || !write(p.Data.data(), p.Data.size(), texts)) {
        std::fprintf(stderr, "%s: the floor does not take the payload\n", p.Name.c_str());
        return false;
    }
    const std::vector<double> expected = Floors::List(values);
    IMsg* msg = TheManager->CreateMsg(NetworkKind, NetworkNumber, p.LsgId, p.FctId, p.OpCode);
    if (!msg) return false;
    msg->SetMaxParams(MaxEntries);
    msg->SetFlags(ValueOptions | p.NeededFlags);
    msg->SetData(p.Data.data(), static_cast<int32_t>(p.Data.size()));
    bool same = msg->GetParamCount() == expected.size();
    for (uint64_t k = 0; same && k < expected.size(); ++k) same = msg->GetParams()[k]->GetPhysValue() == expected[k];
    std::vector<Ext::PlanValue> planned(plan.MaxValues());
    const Ext::PlanResult result = plan.Decode(p.Data.data(), p.Data.size(), planned.data(), planned.size());
    same = same && plan.Complete() && result.Count == expected.size();
    for (uint32_t k = 0; same && k < result.Count; ++k) same = planned[k].Phys == expected[k];
    if (!same) {
        std::fprintf(stderr, "%s: the value floor, the plan and the library disagree\n", p.Name.c_str());
        for (size_t k = 0; k < expected.size(); ++k)
            std::fprintf(stderr, "  %zu: floor %.17g library %.17g plan %.17g\n", k, expected[k],
                         k < msg->GetParamCount() ? msg->GetParams()[k]->GetPhysValue() : -1.0,
                         k < result.Count ? planned[k].Phys : -1.0);
    }
    msg->SetFlags(AllOptions);
    bool sameTexts = msg->GetParamCount() == texts.Count;
    for (uint64_t k = 0; sameTexts && k < texts.Count; ++k) {
        IMsgParam& e = *msg->GetParams()[k];
        const FloorEntryTexts& t = texts.Entries[k];
        sameTexts = std::strcmp(e.GetName(), t.Name) == 0 && std::strcmp(e.GetPath(), t.Path) == 0 &&
                    std::strcmp(e.HasUnit() ? e.GetUnit() : "", t.Unit) == 0 &&
                    std::strcmp(e.HasSymbolText() ? e.GetSymbolText() : "", t.Symbol) == 0 &&
                    std::strcmp(e.GetRawHex(), t.Hex) == 0 && std::strcmp(e.GetValueText(), t.Value) == 0;
        if (!sameTexts)
            std::fprintf(stderr, "%s: entry %u: library %s|%s|%s|%s|%s|%s, text floor %s|%s|%s|%s|%s|%s\n",
                         p.Name.c_str(), static_cast<unsigned>(k), e.GetName(), e.GetPath(), e.GetUnit(),
                         e.GetSymbolText(), e.GetRawHex(), e.GetValueText(), t.Name, t.Path, t.Unit, t.Symbol,
                         t.Hex, t.Value);
    }
    if (!sameTexts && msg->GetParamCount() != texts.Count)
        std::fprintf(stderr, "%s: the text floor and the library disagree\n", p.Name.c_str());
    TheManager->DestroyMsg(msg);
    return same && sameTexts;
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

// floored: the payload has floors, which have run before, and its rows show their ratio to them.
void Register(const std::string& name, const std::vector<GeneratedPayload>& payloads, bool floored = false) {
    const std::string all = "BM_Decode/" + name + "/all_options";
    const std::string value = "BM_Decode/" + name + "/value_options";
    benchmark::RegisterBenchmark(all.c_str(), BM_Decode, payloads, AllOptions, FullTarget, Lifecycle::NewMessage,
                                 all, floored ? name + "/text" : "", TextFloorTarget)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(value.c_str(), BM_Decode, payloads, ValueOptions, ValueTarget,
                                 Lifecycle::NewMessage, value, floored ? name + "/value" : "", ValueFloorTarget)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((value + "/kept_msg").c_str(), BM_Decode, payloads, ValueOptions, ValueTarget,
                                 Lifecycle::KeptMessage, "", "", 0.0)
        ->Unit(benchmark::kMicrosecond);
}

// The floors and the plan of a fixed-layout payload, then its library rows.
template <typename Values, typename Decode, typename Write>
bool RegisterFloored(const GeneratedPayload& p, Decode decode, Write write) {
    std::shared_ptr<const Ext::DecodePlan> plan = TheDb->Plan(p.LsgId, p.FctId, p.OpCode);
    if (!plan || !SameAsLibrary<Values>(p, decode, write, *plan)) return false;
    const std::string base = "BM_Decode/" + p.Name;
    benchmark::RegisterBenchmark((base + "/floor_value").c_str(), BM_FloorValue<Values, Decode>, p, decode)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark((base + "/floor_text").c_str(), BM_FloorText<Write>, p, write)
        ->Unit(benchmark::kNanosecond);
    benchmark::RegisterBenchmark((base + "/plan").c_str(), BM_Plan, p, plan, base + "/plan")
        ->Unit(benchmark::kNanosecond);
    Register(p.Name, {p}, true);
    return true;
}

// The benchmarks' 11-signal frame (bench/frame), copied beside the generated files so that its import logs
// land there too; added to the manager's network and to the database.
bool LoadFrame(const GeneratedDescription& d, std::string& config, std::string& catalog) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(d.SwConfigPath).parent_path();
    std::error_code error;
    config = (dir / "FrameConfig.xml").string();
    catalog = (dir / "Frame.xml").string();
    fs::copy_file(fs::path(BAPDB_BENCH_FRAME_DIR) / "Config.xml", config, fs::copy_options::overwrite_existing,
                  error);
    if (!error)
        fs::copy_file(fs::path(BAPDB_BENCH_FRAME_DIR) / "Frame.xml", catalog, fs::copy_options::overwrite_existing,
                      error);
    INetwork* network = TheManager->GetNetwork(NetworkKind, NetworkNumber);
    return !error && network && network->AddSwConfig(config.c_str(), nullptr) == ResultOk &&
           network->AddFunctionCatalog(catalog.c_str(), nullptr) == ResultOk;
}

void PrintRatios() {
    if (Ratios.empty()) return;
    std::printf("\nRatios to the floors (medians over the repetitions of this run):\n");
    for (const auto& row : Ratios) {
        const double ratio = row.second.Median();
        const double target = RatioTargets[row.first];
        std::printf("  %-44s x_floor %6.2f  target <= %2.0f  %s\n", row.first.c_str(), ratio, target,
                    ratio <= target ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Options options;
    if (!ParseOptions(argc, argv, options)) return 2;
    const GeneratedDescription* d = GetDescription(1);
    if (!d) return 1;
    TheManager = BapDbManagerCreate();
    std::string frameConfig, frameCatalog;
    if (!TheManager || !LoadDescription(*TheManager, *d) || !LoadFrame(*d, frameConfig, frameCatalog)) {
        std::fprintf(stderr, "cannot load the generated description and the frame\n");
        return 1;
    }
    Ext::Database db;
    TheDb = &db;
    bool loaded = db.AddSwConfig(d->SwConfigPath).Ok() && db.AddSwConfig(frameConfig).Ok() &&
                  db.AddFunctionCatalog(frameCatalog).Ok();
    for (const std::string& path : d->CatalogPaths) loaded = db.AddFunctionCatalog(path).Ok() && loaded;
    GeneratedPayload frame;
    frame.Name = "Frame11";
    frame.LsgId = FrameLsg;
    frame.FctId = FrameFct;
    frame.OpCode = 4;
    frame.OpName = "Status";
    frame.Data = {0x3A, 0x85, 0x90, 0xE8, 0x03, 0xF6, 0xFF, 0x25};
    frame.NeededFlags = ExpandBits;
    const GeneratedPayload* numbers = nullptr;
    const GeneratedPayload* flags = nullptr;
    for (const GeneratedPayload& p : d->Showcase) {
        if (p.Name == "Numbers") numbers = &p;
        if (p.Name == "BitField16") flags = &p;
    }
    std::string error;
    if (!loaded || !numbers || !flags ||
        !TheFloors.Load(db, numbers->LsgId, numbers->FctId, flags->LsgId, flags->FctId, FrameLsg, FrameFct, error)) {
        std::fprintf(stderr, "cannot set up the floors: %s\n", error.empty() ? "load failed" : error.c_str());
        return 1;
    }
    const Floors& f = TheFloors;
    const bool floored =
        RegisterFloored<NumbersValues>(
            *numbers, [&f](const uint8_t* p, size_t n, NumbersValues& v) { return f.DecodeNumbers(p, n, v); },
            [&f](const uint8_t* p, size_t n, FloorTexts& t) { return f.NumbersTexts(p, n, t); }) &&
        RegisterFloored<BitField16Values>(
            *flags, [&f](const uint8_t* p, size_t n, BitField16Values& v) { return f.DecodeBitField16(p, n, v); },
            [&f](const uint8_t* p, size_t n, FloorTexts& t) { return f.BitField16Texts(p, n, t); }) &&
        RegisterFloored<Frame11Values>(
            frame, [&f](const uint8_t* p, size_t n, Frame11Values& v) { return f.DecodeFrame11(p, n, v); },
            [&f](const uint8_t* p, size_t n, FloorTexts& t) { return f.Frame11Texts(p, n, t); });
    if (!floored) return 1;
    for (const GeneratedPayload& p : d->Showcase)
        if (p.Name != "Numbers" && p.Name != "BitField16") Register(p.Name, {p});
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
    PrintRatios();
    benchmark::Shutdown();
    TheDb = nullptr;
    BapDbManagerDestroy(TheManager);
    return 0;
}
