#include <algorithm>
#include <cstring>
#include <limits>

#include "bapdb-ext/BapTransport.h"

namespace BapDb {
namespace Ext {

const char* BapBreakReasonName(BapBreakReason reason) {
    switch (reason) {
        case BapBreakReason::Sequence:
            return "sequence";
        case BapBreakReason::OrphanContinuation:
            return "orphan-continuation";
        case BapBreakReason::Replaced:
            return "replaced";
        case BapBreakReason::Timeout:
            return "timeout";
        case BapBreakReason::TruncatedAtEnd:
            return "truncated-at-end";
        case BapBreakReason::Malformed:
            return "malformed";
        case BapBreakReason::CanFd:
            return "canfd";
    }
    return "unknown";
}

namespace {

constexpr double Never = std::numeric_limits<double>::infinity();
constexpr uint32_t NotSelected = std::numeric_limits<uint32_t>::max();

// The id's bits with the extended flag in bit 31 (29-bit ids never reach it) and the bus above.
uint64_t KeyOf(uint32_t bus, uint32_t id, bool extended) {
    return (static_cast<uint64_t>(bus) << 32) | id | (extended ? 0x80000000u : 0u);
}

struct Transfer {
    bool Open = false;
    bool HasTime = false;
    uint8_t NextSeq = 0;
    BapHeader Header;
    uint32_t Announced = 0;
    uint32_t Received = 0;
    uint32_t OpenSlot = 0;  // position in the open list
    double LastTime = 0;
    uint64_t FirstFrame = 0, LastFrame = 0;
    std::vector<uint8_t> Buffer;  // keeps the largest size it had, so it is allocated once per channel
};

struct IdState {
    uint32_t Bus = 0;
    uint32_t Id = 0;
    bool Extended = false;
    Transfer Channels[4];
};

// Open addressing from key to state index (or NotSelected); a CAN bus has few ids, so it stays small.
class IdTable {
  public:
    IdTable() { Rehash(64); }

    // The slot of key, or the empty slot where it belongs.
    struct Slot {
        uint64_t Key;
        uint32_t Index;
        bool Used;
    };

    Slot& Find(uint64_t key) {
        size_t i = Hash(key);
        while (Slots[i].Used && Slots[i].Key != key) i = (i + 1) & Mask;
        return Slots[i];
    }
    // Call with a slot Find returned unused; may move the slots.
    void Insert(Slot& slot, uint64_t key, uint32_t index) {
        slot.Key = key;
        slot.Index = index;
        slot.Used = true;
        if (++Count * 2 > Slots.size()) Rehash(Slots.size() * 2);
    }
    void Clear() {
        Count = 0;
        Rehash(64);
    }

  private:
    size_t Hash(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & Mask;
    }
    void Rehash(size_t size) {
        std::vector<Slot> old;
        old.swap(Slots);
        Slots.assign(size, Slot{0, 0, false});
        Mask = size - 1;
        for (const Slot& s : old) {
            if (!s.Used) continue;
            Slot& target = Find(s.Key);
            target = s;
        }
    }

    std::vector<Slot> Slots;
    size_t Mask = 0;
    size_t Count = 0;
};

}  // namespace

struct BapReassembler::Impl {
    explicit Impl(BapEventSink& sink) : Sink(sink) {}

    BapEventSink& Sink;
    double Timeout = DefaultTimeout;
    CanIdSelection Selection = CanIdSelection::AllIds();
    IdTable Table;
    std::vector<IdState> States;
    std::vector<uint32_t> OpenList;  // state index * 4 + channel of every open transfer
    double NextDeadline = Never;     // no open transfer times out before this
    double LastTime = 0;             // of the last frame with a time
    bool HasLastTime = false;
    uint64_t LastKey = ~0ull;  // one-entry cache: consecutive frames often share an id
    uint32_t LastIndex = 0;
    BapTransportStats Stats;

    uint32_t Lookup(const CanFrame& f) {
        const uint64_t key = KeyOf(f.Bus, f.Id, f.Extended);
        if (key == LastKey) return LastIndex;
        IdTable::Slot& slot = Table.Find(key);
        uint32_t index;
        if (slot.Used) {
            index = slot.Index;
        } else {
            index = NotSelected;
            if (Selection.Contains(f.Id)) {
                index = static_cast<uint32_t>(States.size());
                IdState s;
                s.Bus = f.Bus;
                s.Id = f.Id;
                s.Extended = f.Extended;
                States.push_back(std::move(s));
            }
            Table.Insert(slot, key, index);
        }
        LastKey = key;
        LastIndex = index;
        return index;
    }

    BapBreak BreakOf(const IdState& s, int channel, BapBreakReason reason) const {
        BapBreak b;
        b.Bus = s.Bus;
        b.CanId = s.Id;
        b.Extended = s.Extended;
        b.Channel = channel;
        b.Reason = reason;
        b.FirstFrame = b.LastFrame = Stats.Frames;
        return b;
    }

    void Report(BapBreak& b, double time, bool hasTime) {
        b.Time = time;
        b.HasTime = hasTime;
        ++Stats.Breaks[static_cast<int>(b.Reason)];
        Sink.OnBreak(b);
    }

    // Ends an open transfer with a report of what it had received.
    void Break(IdState& s, int channel, BapBreakReason reason, double time, bool hasTime) {
        Transfer& t = s.Channels[channel];
        BapBreak b = BreakOf(s, channel, reason);
        b.HasHeader = true;
        b.Header = t.Header;
        b.Received = t.Received;
        b.Announced = t.Announced;
        b.FirstFrame = t.FirstFrame;
        if (reason == BapBreakReason::Timeout || reason == BapBreakReason::TruncatedAtEnd)
            b.LastFrame = t.LastFrame;
        Close(t);
        Report(b, time, hasTime);
    }

    void Open(uint32_t stateIndex, int channel) {
        Transfer& t = States[stateIndex].Channels[channel];
        t.Open = true;
        t.OpenSlot = static_cast<uint32_t>(OpenList.size());
        OpenList.push_back(stateIndex * 4 + static_cast<uint32_t>(channel));
    }

    void Close(Transfer& t) {
        t.Open = false;
        const uint32_t moved = OpenList.back();
        OpenList[t.OpenSlot] = moved;
        States[moved / 4].Channels[moved % 4].OpenSlot = t.OpenSlot;
        OpenList.pop_back();
    }

    void Touch(Transfer& t, const CanFrame& f) {
        t.HasTime = f.HasTime;
        t.LastTime = f.Time;
        t.LastFrame = Stats.Frames;
        if (f.HasTime && Timeout > 0) NextDeadline = std::min(NextDeadline, f.Time + Timeout);
    }

    // Ends every transfer that has been silent for longer than the timeout at time now.
    void Expire(double now) {
        double next = Never;
        for (size_t k = 0; k < OpenList.size();) {
            const uint32_t code = OpenList[k];
            IdState& s = States[code / 4];
            Transfer& t = s.Channels[code % 4];
            if (t.HasTime) {
                const double deadline = t.LastTime + Timeout;
                if (deadline < now) {
                    Break(s, static_cast<int>(code % 4), BapBreakReason::Timeout, deadline, true);
                    continue;  // Close moved another transfer into slot k
                }
                next = std::min(next, deadline);
            }
            ++k;
        }
        NextDeadline = next;
    }

    void Deliver(const IdState& s, int channel, const BapHeader& header, const uint8_t* data, uint32_t length,
                 const CanFrame& f, uint64_t firstFrame) {
        BapMessage m;
        m.Time = f.Time;
        m.HasTime = f.HasTime;
        m.Bus = s.Bus;
        m.CanId = s.Id;
        m.Extended = s.Extended;
        m.Channel = channel;
        m.Header = header;
        m.Data = data;
        m.Length = length;
        m.FirstFrame = firstFrame;
        m.LastFrame = Stats.Frames;
        if (channel == NoChannel)
            ++Stats.SingleMessages;
        else
            ++Stats.SegmentedMessages;
        Sink.OnMessage(m);
    }

    void Malformed(const IdState& s, int channel, const CanFrame& f) {
        BapBreak b = BreakOf(s, channel, BapBreakReason::Malformed);
        b.Received = f.Length;
        Report(b, f.Time, f.HasTime);
    }

    void Push(const CanFrame& f) {
        ++Stats.Frames;
        if (f.HasTime) {
            LastTime = f.Time;
            HasLastTime = true;
            if (f.Time > NextDeadline) Expire(f.Time);
        }
        if (f.Remote) {
            ++Stats.RemoteFrames;
            return;
        }
        if (f.Error) {
            ++Stats.ErrorFrames;
            return;
        }
        const uint32_t index = Lookup(f);
        if (f.Fd) ++Stats.FdFrames;
        if (index == NotSelected) {
            ++Stats.OtherIdFrames;
            return;
        }
        IdState& s = States[index];
        if (f.Fd) {
            BapBreak b = BreakOf(s, NoChannel, BapBreakReason::CanFd);
            b.Received = f.Length;
            Report(b, f.Time, f.HasTime);
            return;
        }
        const uint8_t* d = f.Data;
        const uint32_t length = f.Length;
        if (length == 0) {
            Malformed(s, NoChannel, f);
            return;
        }
        switch (FrameKindOf(d[0])) {
            case BapFrameKind::Single:
                if (length < 2) {
                    Malformed(s, NoChannel, f);
                    return;
                }
                Deliver(s, NoChannel, BapHeader::FromBytes(d[0], d[1]), d + 2, length - 2, f, Stats.Frames);
                return;
            case BapFrameKind::Start: {
                const int channel = (d[0] >> 4) & 3;
                if (length < 4) {
                    Malformed(s, channel, f);
                    return;
                }
                Transfer& t = s.Channels[channel];
                if (t.Open) Break(s, channel, BapBreakReason::Replaced, f.Time, f.HasTime);
                const uint32_t announced = (static_cast<uint32_t>(d[0] & 0x0F) << 8) | d[1];
                const BapHeader header = BapHeader::FromBytes(d[2], d[3]);
                const uint32_t take = std::min(announced, length - 4);
                if (take == announced) {
                    Deliver(s, channel, header, d + 4, announced, f, Stats.Frames);
                    return;
                }
                if (t.Buffer.size() < announced) t.Buffer.resize(announced);
                std::memcpy(t.Buffer.data(), d + 4, take);
                t.Header = header;
                t.Announced = announced;
                t.Received = take;
                t.NextSeq = 0;
                t.FirstFrame = Stats.Frames;
                Touch(t, f);
                Open(index, channel);
                return;
            }
            case BapFrameKind::Continuation: {
                const int channel = (d[0] >> 4) & 3;
                if (length < 2) {
                    Malformed(s, channel, f);
                    return;
                }
                Transfer& t = s.Channels[channel];
                if (!t.Open) {
                    BapBreak b = BreakOf(s, channel, BapBreakReason::OrphanContinuation);
                    b.Received = length - 1;
                    Report(b, f.Time, f.HasTime);
                    return;
                }
                if ((d[0] & 0x0F) != t.NextSeq) {
                    Break(s, channel, BapBreakReason::Sequence, f.Time, f.HasTime);
                    return;
                }
                const uint32_t take = std::min(t.Announced - t.Received, length - 1);
                std::memcpy(t.Buffer.data() + t.Received, d + 1, take);
                t.Received += take;
                t.NextSeq = static_cast<uint8_t>((t.NextSeq + 1) & 0x0F);
                if (t.Received == t.Announced) {
                    Close(t);
                    Deliver(s, channel, t.Header, t.Buffer.data(), t.Announced, f, t.FirstFrame);
                    return;
                }
                Touch(t, f);
                return;
            }
        }
    }

    void Finish() {
        while (!OpenList.empty()) {
            const uint32_t code = OpenList.back();
            Break(States[code / 4], static_cast<int>(code % 4), BapBreakReason::TruncatedAtEnd, LastTime,
                  HasLastTime);
        }
        NextDeadline = Never;
        HasLastTime = false;
        LastTime = 0;
    }
};

BapReassembler::BapReassembler(BapEventSink& sink) : P(new Impl(sink)) {}
BapReassembler::~BapReassembler() = default;

void BapReassembler::SetTimeout(double seconds) {
    P->Timeout = seconds;
    P->NextDeadline = Never;
    if (seconds > 0) {
        for (uint32_t code : P->OpenList) {
            const Transfer& t = P->States[code / 4].Channels[code % 4];
            if (t.HasTime) P->NextDeadline = std::min(P->NextDeadline, t.LastTime + seconds);
        }
    }
}

double BapReassembler::GetTimeout() const { return P->Timeout; }

void BapReassembler::SetSelection(const CanIdSelection& selection) {
    P->Selection = selection;
    P->Table.Clear();
    P->States.clear();
    P->OpenList.clear();
    P->NextDeadline = Never;
    P->LastKey = ~0ull;
}

void BapReassembler::Push(const CanFrame& frame) { P->Push(frame); }
void BapReassembler::Finish() { P->Finish(); }
const BapTransportStats& BapReassembler::Stats() const { return P->Stats; }

}  // namespace Ext
}  // namespace BapDb
