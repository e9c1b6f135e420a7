// bapdb trace: a CAN log (or a live bus through a pipe) into decoded BAP messages. The log reader and the
// reassembly run on the main thread in log order; decoding runs there too, or with --jobs N on N worker
// threads, each with message objects of its own over the loaded description, the output kept in input
// order.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Commands.h"
#include "Output.h"
#include "Session.h"
#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb/BapDb.h"

namespace Cli {

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

struct TraceOptions {
    LoadOptions Load;
    std::string Input = "-";
    std::string Format = "auto";
    std::string Ids, IdMap;
    std::string Lsg, Fct, Op;
    bool Scan = false, Raw = false, Json = false, SingleLine = false, Stats = false;
    bool NoExpand = false, NoGroups = false, Lean = false;
    uint32_t MaxParams = 100000;
    double Timeout = BapReassembler::DefaultTimeout;
    unsigned Jobs = 1;
};

// The header fields a filter keeps; -1 keeps every value.
struct HeaderFilter {
    int Lsg = -1, Fct = -1, Op = -1;
    bool Any() const { return Lsg >= 0 || Fct >= 0 || Op >= 0; }
    bool Keeps(const BapHeader& h) const {
        return (Lsg < 0 || h.Lsg == Lsg) && (Fct < 0 || h.Fct == Fct) && (Op < 0 || h.OpCode == Op);
    }
};

// One output record: a completed message or a broken transfer, with what formatting needs. Data is a
// view (of the reassembler's buffer, or of a batch's bytes with --jobs).
struct Record {
    bool IsBreak = false;
    double Time = 0;
    bool HasTime = false;
    uint32_t Bus = 0;
    uint32_t CanId = 0;
    bool Extended = false;
    int Channel = NoChannel;
    BapHeader Header;
    bool HasHeader = true;
    int ExtLsg = -1;  // from the id map, or -1
    BapBreakReason Reason = BapBreakReason::Malformed;
    uint32_t Received = 0;
    uint32_t Length = 0;  // payload length (announced length for a break)
    const uint8_t* Data = nullptr;
    size_t Offset = 0;  // of Data in a batch's bytes
};

void AppendHexSpaced(std::string& out, const uint8_t* data, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
}

void AppendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    char* p = buffer + sizeof buffer;
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    out.append(p, static_cast<size_t>(buffer + sizeof buffer - p));
}

// Log times to the microsecond, the resolution of the text formats, without the noise of their binary
// form ("0.669", not "0.6689999999999999").
void AppendTime(std::string& out, double t) {
    if (!(t > -1e12 && t < 1e12)) {
        AppendJsonNumber(out, t);
        return;
    }
    long long micros = std::llround(t * 1e6);
    if (micros < 0) {
        out += '-';
        micros = -micros;
    }
    AppendUnsigned(out, static_cast<uint64_t>(micros / 1000000));
    long long fraction = micros % 1000000;
    if (!fraction) return;
    char digits[7] = {'.'};
    for (int i = 6; i > 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
    size_t n = 7;
    while (digits[n - 1] == '0') --n;
    out.append(digits, n);
}

// Formats records; with a description it decodes them, through message objects of its own (one per
// LSG, function and OpCode, made on first use). One Formatter per thread.
class Formatter {
  public:
    Formatter(const TraceOptions& options, IManager* manager, const std::vector<std::string>& buses)
        : O(options), Manager(manager), Buses(buses) {
        Flags = O.Lean ? (SetPhysValue | SetRawValue)
                       : (ReportLengthErrors | ReportStringTruncation | SetNames | SetRawHex | SetValueText |
                          SetSymbolText | SetUnit | SetPhysValue | SetPath | SetRawValue);
        if (!O.NoExpand) Flags |= ExpandBits | ExpandFunctions;
        if (!O.NoGroups) Flags |= AddGroupEntries;
        if (Manager) Msgs.assign(64 * 64 * 8, nullptr);
    }
    ~Formatter() {
        for (IMsg* msg : Msgs)
            if (msg) Manager->DestroyMsg(msg);
    }
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    void Append(std::string& out, const Record& r) {
        if (r.IsBreak)
            AppendBreak(out, r);
        else if (!Manager)
            AppendRaw(out, r);
        else
            AppendDecoded(out, r);
    }

  private:
    const std::string& BusName(uint32_t bus) const {
        static const std::string none = "-";
        return bus < Buses.size() ? Buses[bus] : none;
    }

    void AppendJsonHead(std::string& out, const Record& r) {
        out += "\"t\":";
        if (r.HasTime)
            AppendTime(out, r.Time);
        else
            out += "null";
        out += ",\"bus\":";
        AppendJsonString(out, BusName(r.Bus).c_str());
        out += ",\"id\":";
        AppendUnsigned(out, r.CanId);
        if (r.Extended) out += ",\"extended\":true";
        out += ",\"ch\":";
        if (r.Channel == NoChannel)
            out += "null";
        else
            AppendUnsigned(out, static_cast<uint64_t>(r.Channel));
        if (r.ExtLsg >= 0) {
            out += ",\"ext_lsg\":";
            AppendUnsigned(out, static_cast<uint64_t>(r.ExtLsg));
        }
    }

    void AppendTextHead(std::string& out, const Record& r) {
        char buffer[64];
        if (r.HasTime)
            std::snprintf(buffer, sizeof buffer, "(%.6f) ", r.Time);
        else
            std::snprintf(buffer, sizeof buffer, "(-) ");
        out += buffer;
        out += Show(BusName(r.Bus));
        std::snprintf(buffer, sizeof buffer, r.Extended ? " %08X" : " %03X", static_cast<unsigned>(r.CanId));
        out += buffer;
        if (r.Channel == NoChannel)
            out += " -  ";
        else {
            std::snprintf(buffer, sizeof buffer, " ch%d", r.Channel);
            out += buffer;
        }
        if (r.ExtLsg >= 0) {
            std::snprintf(buffer, sizeof buffer, " ext 0x%02X", static_cast<unsigned>(r.ExtLsg));
            out += buffer;
        }
        out += ' ';
    }

    // The "lsg", "fct" and "op" members of a transfer's header.
    static void AppendJsonHeader(std::string& out, const BapHeader& h) {
        out += ",\"lsg\":";
        AppendUnsigned(out, h.Lsg);
        out += ",\"fct\":";
        AppendUnsigned(out, h.Fct);
        out += ",\"op\":";
        AppendUnsigned(out, h.OpCode);
    }

    void AppendBreak(std::string& out, const Record& r) {
        if (O.Json) {
            out += '{';
            AppendJsonHead(out, r);
            if (r.HasHeader) AppendJsonHeader(out, r.Header);
            out += ",\"error\":\"";
            out += BapBreakReasonName(r.Reason);
            out += "\",\"received\":";
            AppendUnsigned(out, r.Received);
            out += ",\"len\":";
            AppendUnsigned(out, r.Length);
            out += "}\n";
            return;
        }
        AppendTextHead(out, r);
        out += "broken transfer: ";
        out += BapBreakReasonName(r.Reason);
        char buffer[96];
        if (r.HasHeader)
            std::snprintf(buffer, sizeof buffer, " [0x%02X %u %u]", r.Header.Lsg, r.Header.Fct,
                          r.Header.OpCode);
        else
            buffer[0] = 0;
        out += buffer;
        std::snprintf(buffer, sizeof buffer, ", %u of %u bytes\n", static_cast<unsigned>(r.Received),
                      static_cast<unsigned>(r.Length));
        out += buffer;
        if (!O.SingleLine) out += '\n';
    }

    void AppendRaw(std::string& out, const Record& r) {
        if (O.Json) {
            out += '{';
            AppendJsonHead(out, r);
            AppendJsonHeader(out, r.Header);
            out += ",\"len\":";
            AppendUnsigned(out, r.Length);
            out += ",\"data\":\"";
            out += LowerHex(r.Data, r.Length);
            out += "\"}\n";
            return;
        }
        AppendTextHead(out, r);
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "[0x%02X %u %u] len %u", r.Header.Lsg, r.Header.Fct,
                      r.Header.OpCode, static_cast<unsigned>(r.Length));
        out += buffer;
        if (r.Length) {
            out += ": ";
            AppendHexSpaced(out, r.Data, r.Length);
        }
        out += '\n';
    }

    void AppendDecoded(std::string& out, const Record& r) {
        size_t key = (static_cast<size_t>(r.Header.Lsg) * 64 + r.Header.Fct) * 8 + r.Header.OpCode;
        IMsg*& msg = Msgs[key];
        if (!msg) {
            msg = Manager->CreateMsg(NetworkKindBap, 0, r.Header.Lsg, r.Header.Fct, r.Header.OpCode);
            if (!msg) {
                AppendRaw(out, r);
                return;
            }
            msg->SetFlags(Flags);
            msg->SetMaxParams(O.MaxParams);
        }
        msg->SetData(r.Length ? r.Data : nullptr, static_cast<int32_t>(r.Length));
        if (O.Json) {
            Head.clear();
            AppendJsonHead(Head, r);
            Head += ",\"len\":";
            AppendUnsigned(Head, r.Length);
            AppendMessageJson(out, msg, 0, Head);
            out += '\n';
            return;
        }
        AppendTextHead(out, r);
        if (O.SingleLine) {
            AppendSingleLine(out, msg);
        } else {
            AppendTree(out, msg);
            out += '\n';
        }
    }

    const TraceOptions& O;
    IManager* Manager;
    const std::vector<std::string>& Buses;
    uint32_t Flags = 0;
    std::vector<IMsg*> Msgs;
    std::string Head;
};

// Output to stdout in large writes; flushed after every frame that gave output when the input is live.
class Output {
  public:
    explicit Output(bool live) : Live(live) { Buffer.reserve(1 << 17); }
    std::string& Text() { return Buffer; }
    void Done() {
        if (Buffer.size() >= (1u << 16) || (Live && !Buffer.empty())) Write();
    }
    // A finished batch's text, written as it is (no copy into the buffer).
    void WriteText(const std::string& text) {
        if (!Buffer.empty()) Write();
        Print(text);
        if (Live) std::fflush(stdout);
    }
    void Write() {
        Print(Buffer);
        Buffer.clear();
        if (Live) std::fflush(stdout);
    }

  private:
    bool Live;
    std::string Buffer;
};

// Decoding on worker threads: records are copied (with their bytes) into batches, each batch formatted
// by one worker, and the batches written by a writer thread in the order they were filled. The main
// thread only reads, reassembles and fills batches: with heavy JSON the writing (most of it the
// kernel's work of taking the text into the page cache) would otherwise limit it.
class ParallelFormatter {
  public:
    static constexpr size_t BatchRecords = 512;

    ParallelFormatter(const TraceOptions& options, IManager* manager, const std::vector<std::string>& buses,
                      Output& out)
        : Out(out), MaxBatches(options.Jobs * 3 + 2) {
        // Every formatter exists before the first worker starts: the list does not move under them.
        for (unsigned i = 0; i < options.Jobs; ++i)
            Formatters.emplace_back(new Formatter(options, manager, buses));
        for (unsigned i = 0; i < options.Jobs; ++i) Workers.emplace_back([this, i] { Work(*Formatters[i]); });
        WriterThread = std::thread([this] { WriteInOrder(); });
        std::unique_lock<std::mutex> lock(M);
        Current = TakeBatch(lock);
    }
    ~ParallelFormatter() {
        {
            std::lock_guard<std::mutex> lock(M);
            Stopping = true;
        }
        WorkReady.notify_all();
        BatchDone.notify_all();
        for (std::thread& t : Workers) t.join();
        WriterThread.join();
    }

    void Add(const Record& r) {
        Batch& b = *Current;
        b.Records.push_back(r);
        Record& copy = b.Records.back();
        if (!r.IsBreak && r.Length) {
            copy.Offset = b.Bytes.size();
            b.Bytes.insert(b.Bytes.end(), r.Data, r.Data + r.Length);
        }
        if (b.Records.size() >= BatchRecords) Submit();
    }

    // Hands over the batch being filled; blocks while every batch is in use.
    void Submit() {
        if (Current->Records.empty()) return;
        std::unique_lock<std::mutex> lock(M);
        Pending.push_back(Current);
        Queue.push_back(Current);
        WorkReady.notify_one();
        Current = TakeBatch(lock);
    }

    // Returns when everything handed over is written.
    void Finish() {
        Submit();
        std::unique_lock<std::mutex> lock(M);
        Written.wait(lock, [this] { return Pending.empty(); });
    }

  private:
    struct Batch {
        std::vector<Record> Records;
        std::vector<uint8_t> Bytes;
        std::string Text;
        bool Done = false;
    };

    Batch* TakeBatch(std::unique_lock<std::mutex>& lock) {
        if (Free.empty() && All.size() < MaxBatches) {
            All.emplace_back(new Batch);
            All.back()->Records.reserve(BatchRecords);
            return All.back().get();
        }
        Written.wait(lock, [this] { return !Free.empty(); });
        Batch* b = Free.back();
        Free.pop_back();
        return b;
    }

    // Writes each batch when it is formatted, in the order handed over; a batch stays pending until it
    // is written, so Finish knows when output is complete.
    void WriteInOrder() {
        std::unique_lock<std::mutex> lock(M);
        for (;;) {
            BatchDone.wait(lock, [this] { return (!Pending.empty() && Pending.front()->Done) || Stopping; });
            if (Pending.empty() || !Pending.front()->Done) return;
            Batch* front = Pending.front();
            lock.unlock();
            Out.WriteText(front->Text);
            front->Records.clear();
            front->Bytes.clear();
            front->Text.clear();
            front->Done = false;
            lock.lock();
            Pending.pop_front();
            Free.push_back(front);
            Written.notify_all();
        }
    }

    void Work(Formatter& formatter) {
        std::unique_lock<std::mutex> lock(M);
        for (;;) {
            WorkReady.wait(lock, [this] { return Stopping || !Queue.empty(); });
            if (Queue.empty()) return;
            Batch* b = Queue.front();
            Queue.pop_front();
            lock.unlock();
            for (Record& r : b->Records) {
                if (!r.IsBreak) r.Data = b->Bytes.data() + r.Offset;
                formatter.Append(b->Text, r);
            }
            lock.lock();
            b->Done = true;
            if (b == Pending.front()) BatchDone.notify_one();
        }
    }

    Output& Out;
    const size_t MaxBatches;
    std::vector<std::unique_ptr<Formatter>> Formatters;
    std::vector<std::thread> Workers;
    std::thread WriterThread;
    std::mutex M;
    std::condition_variable WorkReady, BatchDone, Written;
    std::deque<Batch*> Queue, Pending;
    std::vector<Batch*> Free;
    std::vector<std::unique_ptr<Batch>> All;
    Batch* Current = nullptr;
    bool Stopping = false;
};

struct Counts {
    uint64_t Messages = 0;
    uint64_t PerLsg[64] = {};
    uint64_t Shown = 0;
};

// Receives the transport's events in log order: counts them, filters them and formats them (here, or
// through the workers).
class TraceSink : public BapEventSink {
  public:
    TraceSink(const HeaderFilter& filter, Formatter* formatter, ParallelFormatter* parallel, Output& out,
              IManager* manager, bool haveMap)
        : Filter(filter),
          Single(formatter),
          Parallel(parallel),
          Out(out),
          Manager(manager),
          HaveMap(haveMap) {}

    void OnMessage(const BapMessage& m) override {
        ++C.Messages;
        ++C.PerLsg[m.Header.Lsg & 63];
        if (!Filter.Keeps(m.Header)) return;
        Record r = Origin(m);
        r.Header = m.Header;
        r.Length = m.Length;
        r.Data = m.Data;
        Emit(r);
    }

    void OnBreak(const BapBreak& b) override {
        if (Filter.Any() && (!b.HasHeader || !Filter.Keeps(b.Header))) return;
        Record r = Origin(b);
        r.IsBreak = true;
        r.HasHeader = b.HasHeader;
        r.Header = b.Header;
        r.Reason = b.Reason;
        r.Received = b.Received;
        r.Length = b.Announced;
        Emit(r);
    }

    const Counts& GetCounts() const { return C; }

  private:
    // When and where a message or a break came: the fields both kinds of event carry.
    template <typename Event>
    Record Origin(const Event& e) {
        Record r;
        r.Time = e.Time;
        r.HasTime = e.HasTime;
        r.Bus = e.Bus;
        r.CanId = e.CanId;
        r.Extended = e.Extended;
        r.Channel = e.Channel;
        r.ExtLsg = ExtLsgOf(e.CanId);
        return r;
    }

    void Emit(const Record& r) {
        ++C.Shown;
        if (Parallel)
            Parallel->Add(r);
        else
            Single->Append(Out.Text(), r);
    }

    // The extended LSG id the id map and the description give the CAN id, or -1.
    int ExtLsgOf(uint32_t canId) {
        if (!HaveMap || !Manager) return -1;
        auto found = ExtLsgs.find(canId);
        if (found != ExtLsgs.end()) return found->second;
        uint32_t ext = 0;
        int value =
            Manager->GetExtLsgIdOfMessage(NetworkKindBap, 0, canId, &ext) ? static_cast<int>(ext) : -1;
        ExtLsgs.emplace(canId, value);
        return value;
    }

    HeaderFilter Filter;
    Formatter* Single;
    ParallelFormatter* Parallel;
    Output& Out;
    IManager* Manager;
    bool HaveMap;
    std::unordered_map<uint32_t, int> ExtLsgs;
    Counts C;
};

bool IsLive(const std::string& input) {
    struct stat st;
    if (input == "-") return fstat(0, &st) != 0 || !S_ISREG(st.st_mode);
    return stat(input.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The log as messages name it.
std::string InputName(const TraceOptions& o) { return o.Input == "-" ? "standard input" : o.Input; }

std::unique_ptr<CanLogReader> OpenInput(const TraceOptions& o, CanLogFormat format, uint64_t& problems) {
    if (o.Input == "-" && StandardInputClosed()) return nullptr;
    std::string error;
    std::unique_ptr<CanLogReader> reader = CanLogReader::OpenFile(o.Input, format, error);
    if (!reader) {
        // The reader's message names the file already.
        Error(o.Input == "-" ? "standard input: " + error : error);
        return nullptr;
    }
    const std::string name = InputName(o);
    reader->SetProblemHandler([name, &problems](const CanLogProblem& p) {
        // Every skipped line counts; the first ones are told.
        if (++problems <= 20)
            Error(name + ": " + (p.Line ? p.Position() + ": " : "") + p.Text);
        else if (problems == 21)
            Error(name + ": more lines skipped; the summary counts them");
    });
    return reader;
}

void AppendStats(std::string& out, bool json, const BapTransportStats& s, const Counts& c, uint64_t skipped,
                 Session* session) {
    uint64_t broken = 0;
    for (uint64_t n : s.Breaks) broken += n;
    if (json) {
        out += "{\"stats\":{\"frames\":";
        AppendUnsigned(out, s.Frames);
        out += ",\"other_id_frames\":";
        AppendUnsigned(out, s.OtherIdFrames);
        out += ",\"remote_frames\":";
        AppendUnsigned(out, s.RemoteFrames);
        out += ",\"error_frames\":";
        AppendUnsigned(out, s.ErrorFrames);
        out += ",\"fd_frames\":";
        AppendUnsigned(out, s.FdFrames);
        out += ",\"messages\":";
        AppendUnsigned(out, c.Messages);
        out += ",\"single\":";
        AppendUnsigned(out, s.SingleMessages);
        out += ",\"segmented\":";
        AppendUnsigned(out, s.SegmentedMessages);
        out += ",\"records\":";
        AppendUnsigned(out, c.Shown);
        out += ",\"broken\":{";
        bool first = true;
        for (int i = 0; i < BapBreakReasonCount; ++i) {
            if (!s.Breaks[i]) continue;
            if (!first) out += ',';
            first = false;
            AppendJsonString(out, BapBreakReasonName(static_cast<BapBreakReason>(i)));
            out += ':';
            AppendUnsigned(out, s.Breaks[i]);
        }
        out += "},\"lsgs\":{";
        first = true;
        for (int i = 0; i < 64; ++i) {
            if (!c.PerLsg[i]) continue;
            if (!first) out += ',';
            first = false;
            out += '"';
            AppendUnsigned(out, static_cast<uint64_t>(i));
            out += "\":";
            AppendUnsigned(out, c.PerLsg[i]);
        }
        out += "},\"skipped_lines\":";
        AppendUnsigned(out, skipped);
        out += "}}\n";
        return;
    }
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "frames: %llu (other ids %llu, remote %llu, error %llu, CAN FD %llu)\n"
                  "messages: %llu (single frame %llu, segmented %llu), records printed: %llu\n"
                  "broken transfers: %llu",
                  static_cast<unsigned long long>(s.Frames), static_cast<unsigned long long>(s.OtherIdFrames),
                  static_cast<unsigned long long>(s.RemoteFrames),
                  static_cast<unsigned long long>(s.ErrorFrames), static_cast<unsigned long long>(s.FdFrames),
                  static_cast<unsigned long long>(c.Messages),
                  static_cast<unsigned long long>(s.SingleMessages),
                  static_cast<unsigned long long>(s.SegmentedMessages),
                  static_cast<unsigned long long>(c.Shown), static_cast<unsigned long long>(broken));
    out += buffer;
    const char* sep = " (";
    for (int i = 0; i < BapBreakReasonCount; ++i) {
        if (!s.Breaks[i]) continue;
        out += sep;
        out += BapBreakReasonName(static_cast<BapBreakReason>(i));
        out += ' ';
        AppendUnsigned(out, s.Breaks[i]);
        sep = ", ";
    }
    if (broken) out += ')';
    out += '\n';
    std::vector<LsgInfo> lsgs;
    if (session) lsgs = session->Db.VisibleLsgs();
    for (int i = 0; i < 64; ++i) {
        if (!c.PerLsg[i]) continue;
        std::string name;
        for (const LsgInfo& lsg : lsgs)
            if (lsg.Id == static_cast<uint32_t>(i)) name = " " + Show(lsg.Name);
        std::snprintf(buffer, sizeof buffer, "LSG 0x%02X%s: %llu messages\n", i, name.c_str(),
                      static_cast<unsigned long long>(c.PerLsg[i]));
        out += buffer;
    }
    std::snprintf(buffer, sizeof buffer, "skipped log lines: %llu\n",
                  static_cast<unsigned long long>(skipped));
    out += buffer;
}

// A log that gave no frame at all is a failure whatever the reason (the wrong --format refuses every line);
// skipped lines among frames are only counted.
bool NoFrames(const TraceOptions& o, uint64_t frames, uint64_t skipped) {
    if (frames > 0) return false;
    Error(InputName(o) + ": no CAN frame in the log" +
          (skipped ? "; all its " + std::to_string(skipped) + " lines were skipped (is --format right?)" : ""));
    return true;
}

int RunScan(const TraceOptions& o, CanLogFormat format) {
    uint64_t problems = 0;
    std::unique_ptr<CanLogReader> reader = OpenInput(o, format, problems);
    if (!reader) return ExitFailure;
    BapScan scan;
    scan.SetTimeout(o.Timeout);
    CatchInterrupt();
    CanFrame frame;
    uint64_t frames = 0;
    while (!Interrupted() && reader->Next(frame)) {
        scan.Push(frame);
        ++frames;
    }
    scan.Finish();
    std::string out;
    if (!o.Json) out += "bus   id        frames  single  transfers  breaks  BAP  LSGs\n";
    for (const BapScanEntry& e : scan.Entries()) {
        const std::string& bus = reader->BusName(e.Bus);
        std::vector<uint32_t> lsgs = e.Lsgs();
        if (o.Json) {
            out += "{\"bus\":";
            AppendJsonString(out, bus.c_str());
            out += ",\"id\":";
            AppendUnsigned(out, e.CanId);
            if (e.Extended) out += ",\"extended\":true";
            out += ",\"frames\":";
            AppendUnsigned(out, e.Frames);
            out += ",\"single\":";
            AppendUnsigned(out, e.SingleFrames);
            out += ",\"transfers\":";
            AppendUnsigned(out, e.Transfers);
            out += ",\"breaks\":";
            AppendUnsigned(out, e.Breaks);
            out += ",\"lsgs\":[";
            for (size_t i = 0; i < lsgs.size(); ++i) {
                if (i) out += ',';
                AppendUnsigned(out, lsgs[i]);
            }
            out += "],\"bap\":";
            out += e.LooksLikeBap ? "true" : "false";
            out += "}\n";
            continue;
        }
        char buffer[160];
        std::snprintf(
            buffer, sizeof buffer,
            e.Extended ? "%-5s %08X %7llu %7llu %10llu %7llu  %-3s "
                       : "%-5s %03X      %7llu %7llu %10llu %7llu  %-3s ",
            Show(bus).c_str(), static_cast<unsigned>(e.CanId), static_cast<unsigned long long>(e.Frames),
            static_cast<unsigned long long>(e.SingleFrames), static_cast<unsigned long long>(e.Transfers),
            static_cast<unsigned long long>(e.Breaks), e.LooksLikeBap ? "yes" : "no");
        out += buffer;
        for (size_t i = 0; i < lsgs.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, i ? ",0x%02X" : "0x%02X", lsgs[i]);
            out += buffer;
        }
        out += '\n';
    }
    Print(out);
    const BapScanOverflow& beyond = scan.Overflow();
    if (beyond.Frames > 0)
        Error("ids beyond the limit of " + std::to_string(BapScan::MaxIds) + ": " +
              (beyond.IdsAtLeast ? "at least " : "") + std::to_string(beyond.Ids) + " (" +
              std::to_string(beyond.Frames) + " frames), not listed");
    if (!reader->ReadError().empty()) {
        Error(InputName(o) + ": " + reader->ReadError());
        FinishOutput();
        return ExitFailure;
    }
    if (!FinishOutput()) return ExitFailure;
    if (Interrupted()) return ExitInterrupted;
    return NoFrames(o, frames, reader->ProblemCount()) ? ExitFailure : 0;
}

// A filter value: a number, or (with a description) a name the resolver matches.
bool ParseFilterNumber(const std::string& text, uint64_t limit, int& value, const char* what) {
    uint64_t n = 0;
    if (!ParseNumber(text, n) || n > limit) {
        Error(std::string(what) + " '" + text + "' is not a number from 0 to " + std::to_string(limit) +
              " (names need a description, and --fct and --op names need --lsg and --fct)");
        return false;
    }
    value = static_cast<int>(n);
    return true;
}

// 0, or the exit status: a bad number is a usage error, a name the description lacks a failure.
int ResolveFilter(const TraceOptions& o, Session* session, HeaderFilter& f) {
    uint64_t n = 0;
    std::string error;
    if (!session) {
        bool ok = (o.Lsg.empty() || ParseFilterNumber(o.Lsg, 63, f.Lsg, "--lsg")) &&
                  (o.Fct.empty() || ParseFilterNumber(o.Fct, 63, f.Fct, "--fct")) &&
                  (o.Op.empty() || ParseFilterNumber(o.Op, 7, f.Op, "--op"));
        return ok ? 0 : ExitUsage;
    }
    Resolver names(session->Db);
    uint32_t lsg = 0, fct = 0, op = 0;
    if (!o.Lsg.empty()) {
        if (!names.ResolveLsg(o.Lsg, lsg, error)) {
            Error(error);
            return ExitFailure;
        }
        f.Lsg = static_cast<int>(lsg);
    }
    if (!o.Fct.empty()) {
        if (f.Lsg >= 0 && !(ParseNumber(o.Fct, n) && n <= 63)) {
            if (!names.ResolveFct(lsg, o.Fct, fct, error)) {
                Error(error);
                return ExitFailure;
            }
            f.Fct = static_cast<int>(fct);
        } else if (!ParseFilterNumber(o.Fct, 63, f.Fct, "--fct")) {
            return ExitUsage;
        }
    }
    if (!o.Op.empty()) {
        if (f.Lsg >= 0 && f.Fct >= 0 && !(ParseNumber(o.Op, n) && n <= 7)) {
            if (!names.ResolveOp(lsg, static_cast<uint32_t>(f.Fct), o.Op, op, error)) {
                Error(error);
                return ExitFailure;
            }
            f.Op = static_cast<int>(op);
        } else if (!ParseFilterNumber(o.Op, 7, f.Op, "--op")) {
            return ExitUsage;
        }
    }
    return 0;
}

int RunTrace(const TraceOptions& o) {
    CanLogFormat format = CanLogFormat::Auto;
    if (!ParseCanLogFormat(o.Format, format)) {
        Error("unknown log format '" + o.Format +
              "' (auto, candump, candump-screen, candump-delta, crtd, asc, csv, blf, trc)");
        return ExitUsage;
    }
    if ((o.Raw || o.Scan) && !o.Load.Files.empty()) {
        Error(std::string(o.Raw ? "--raw" : "--scan") + " reads no description; leave out the files");
        return ExitUsage;
    }
    if (o.Jobs < 1 || o.Jobs > 256) {
        Error("--jobs takes 1 to 256");
        return ExitUsage;
    }

    if (o.Scan) return RunScan(o, format);

    std::unique_ptr<Session> session;
    if (!o.Raw) {
        session.reset(new Session);
        if (!session->Load(o.Load)) return session->LoadFailure();
    }

    CanIdSelection ids;
    bool haveIds = false;
    if (!o.Ids.empty()) {
        std::string error;
        if (!CanIdSelection::Parse(o.Ids, ids, error)) {
            Error("--ids: " + error);
            return ExitUsage;
        }
        haveIds = true;
    }
    CanIdMap map;
    if (!o.IdMap.empty()) {
        std::string error;
        std::vector<CanLogProblem> problems;
        if (!map.Load(o.IdMap, error, problems)) {
            Error(o.IdMap + ": " + error);
            return ExitFailure;
        }
        for (const CanLogProblem& p : problems)
            Error(o.IdMap + ": line " + std::to_string(p.Line) + ": " + p.Text);
        if (session) session->Db.Network()->ResolveMessageIds(&map);
    }
    HeaderFilter filter;
    if (int status = ResolveFilter(o, session.get(), filter)) return status;

    uint64_t problems = 0;
    std::unique_ptr<CanLogReader> reader = OpenInput(o, format, problems);
    if (!reader) return ExitFailure;

    std::string note;
    CanIdSelection selection = ChooseIds(haveIds ? &ids : nullptr, map.Empty() ? nullptr : &map, note);
    if (!note.empty()) Error(note);

    // Bus names grow as the reader meets interfaces; formatters read them only for buses already seen,
    // which the reader named before it gave their first frame. With --jobs the names are copied into a
    // list that only grows before a batch that needs them is handed over.
    std::vector<std::string> buses;
    IManager* manager = session ? session->Db.Manager() : nullptr;
    Output out(IsLive(o.Input));
    std::unique_ptr<Formatter> single;
    std::unique_ptr<ParallelFormatter> parallel;
    buses.reserve(4096);
    if (o.Jobs > 1)
        parallel.reset(new ParallelFormatter(o, manager, buses, out));
    else
        single.reset(new Formatter(o, manager, buses));
    TraceSink sink(filter, single.get(), parallel.get(), out, manager, !map.Empty());
    BapReassembler reassembler(sink);
    reassembler.SetTimeout(o.Timeout);
    reassembler.SetSelection(selection);

    CatchInterrupt();
    CanFrame frame;
    // After Ctrl-C or a failed write, the record being written is finished and the summary follows.
    while (!Interrupted() && !OutputBroken() && reader->Next(frame)) {
        if (reader->BusCount() > buses.size()) {
            // A new interface: what is pending was formatted with the old list, so finish it first.
            if (parallel) parallel->Finish();
            if (reader->BusCount() > buses.capacity()) {
                Error("more than " + std::to_string(buses.capacity()) + " CAN interfaces in one log");
                return ExitFailure;
            }
            while (buses.size() < reader->BusCount())
                buses.push_back(reader->BusName(static_cast<uint32_t>(buses.size())));
        }
        reassembler.Push(frame);
        if (!parallel) out.Done();
    }
    reassembler.Finish();
    if (parallel) parallel->Finish();
    bool readFailed = !reader->ReadError().empty();
    std::string stats;
    AppendStats(stats, o.Json && o.Stats, reassembler.Stats(), sink.GetCounts(), reader->ProblemCount(),
                session.get());
    if (o.Stats) out.Text() += stats;
    out.Write();
    if (!o.Stats) PrintError(stats);
    if (readFailed) Error(InputName(o) + ": " + reader->ReadError());
    if (!FinishOutput()) return ExitFailure;
    if (Interrupted()) return ExitInterrupted;
    if (!readFailed && NoFrames(o, reassembler.Stats().Frames, reader->ProblemCount())) return ExitFailure;
    return readFailed || (session && session->Failed()) ? ExitFailure : 0;
}

}  // namespace

std::function<int()> SetupTrace(CLI::App& app) {
    auto options = std::make_shared<TraceOptions>();
    options->Load.AddTo(app);
    app.add_option("--input", options->Input, "the CAN log, '-' for standard input (the default)");
    app.add_option(
        "--format", options->Format,
        "log format: auto (the default), candump, candump-screen, candump-delta, crtd, asc, csv, blf, trc");
    app.add_option("--ids", options->Ids,
                   "CAN ids that carry BAP: '0x66C,0x67C' (hex with 0x, or decimal) or 'all'");
    app.add_option("--id-map", options->IdMap,
                   "file of 'NAME ID' lines: the CAN ids of the description's CAN messages");
    auto* scan =
        app.add_flag("--scan", options->Scan,
                     "list each CAN id with its frames, LSGs, clean and broken transfers, and whether it "
                     "looks like BAP");
    auto* raw = app.add_flag("--raw", options->Raw, "the transport's messages without a description");
    auto* json = app.add_flag("--json", options->Json, "one JSON object per message or broken transfer");
    auto* single = app.add_flag("--single-line", options->SingleLine, "one line per message");
    json->excludes(single);
    scan->excludes(raw)->excludes(single);
    app.add_option("--lsg", options->Lsg, "only messages of this LSG (number or name)");
    app.add_option("--fct", options->Fct, "only messages of this function (number, or name with --lsg)");
    app.add_option("--op", options->Op,
                   "only messages of this OpCode (number, or name with --lsg and --fct)");
    app.add_flag("--stats", options->Stats, "the summary on standard output (else on standard error)");
    app.add_option("--timeout", options->Timeout,
                   "seconds of silence that end an open transfer (default 0.5; 0: never)")
        ->check(CLI::Range(0.0, 1e9));
    app.add_option("--jobs", options->Jobs, "decode on N threads (output stays in input order)");
    app.add_option("--max", options->MaxParams, "at most N entries per message (default 100000)")
        ->check(CLI::Range(1u, 0x7FFFFFFFu));
    app.add_flag("--no-expand", options->NoExpand,
                 "no entries per bit of bit fields and per listed function");
    app.add_flag("--no-groups", options->NoGroups,
                 "no group entries for records, arrays and StatusAll shares");
    app.add_flag("--lean", options->Lean,
                 "entries with only their raw and physical values (no names, texts, units or paths): the "
                 "fastest");
    return [options] {
        // More workers than cores only cost memory (each holds message objects and batches).
        const unsigned cores = std::thread::hardware_concurrency();
        if (cores > 0 && options->Jobs > cores && options->Jobs <= 256) options->Jobs = cores;
        return RunTrace(*options);
    };
}

}  // namespace Cli
