#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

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
        case BapBreakReason::Dropped:
            return "dropped";
    }
    return "unknown";
}

namespace {

constexpr uint32_t None = std::numeric_limits<uint32_t>::max();

// The id's bits with the extended flag in bit 31 (29-bit ids never reach it), the channel in bits 32-33
// and the bus above.
uint64_t KeyOf(uint32_t bus, uint32_t id, bool extended, int channel) {
    return (static_cast<uint64_t>(bus) << 34) | (static_cast<uint64_t>(channel) << 32) | id |
           (extended ? 0x80000000u : 0u);
}

// An open transfer, or a free slot keeping its buffer for the next one.
struct Transfer {
    uint64_t Key = 0;
    uint32_t Bus = 0;
    uint32_t Id = 0;
    bool Extended = false;
    int Channel = 0;
    bool HasTime = false;
    uint8_t NextSeq = 0;
    BapHeader Header;
    uint32_t Announced = 0;
    uint32_t Received = 0;
    double LastTime = 0;
    uint64_t FirstFrame = 0, LastFrame = 0;  // numbers of the start frame and the latest frame
    uint32_t HeapPos = None;                 // in the deadline heap, None without a time
    uint32_t Older = None, Newer = None;     // the list of open transfers by last frame, or the free list
    std::vector<uint8_t> Buffer;             // keeps the largest size it had
};

// Open addressing from key to slot; removal shifts the entries after it back, so no tombstones pile up.
class KeyTable {
  public:
    uint32_t Find(uint64_t key) const {
        if (Keys.empty()) return None;
        for (size_t i = Hash(key);; i = (i + 1) & Mask) {
            if (Slots[i] == None) return None;
            if (Keys[i] == key) return Slots[i];
        }
    }
    // Room for count entries at half load; may throw std::bad_alloc, leaving the table as it was.
    void Reserve(size_t count) {
        if (count * 2 <= Slots.size()) return;
        size_t size = Slots.empty() ? 64 : Slots.size();
        while (count * 2 > size) size *= 2;
        std::vector<uint64_t> keys(size);
        std::vector<uint32_t> slots(size, None);
        Keys.swap(keys);
        Slots.swap(slots);
        Mask = size - 1;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slots[i] != None) Place(keys[i], slots[i]);
    }
    // After Reserve(count + 1).
    void Insert(uint64_t key, uint32_t slot) { Place(key, slot); }
    void Erase(uint64_t key) {
        size_t i = Hash(key);
        while (Keys[i] != key || Slots[i] == None) i = (i + 1) & Mask;
        Slots[i] = None;
        for (size_t j = (i + 1) & Mask; Slots[j] != None; j = (j + 1) & Mask) {
            const size_t home = Hash(Keys[j]);
            // Entry j may move to the hole at i when its home is not cyclically within (i, j].
            if (((j - home) & Mask) >= ((j - i) & Mask)) {
                Keys[i] = Keys[j];
                Slots[i] = Slots[j];
                Slots[j] = None;
                i = j;
            }
        }
    }
    void Clear() { std::fill(Slots.begin(), Slots.end(), None); }

  private:
    size_t Hash(uint64_t key) const {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & Mask;
    }
    void Place(uint64_t key, uint32_t slot) {
        size_t i = Hash(key);
        while (Slots[i] != None) i = (i + 1) & Mask;
        Keys[i] = key;
        Slots[i] = slot;
    }

    std::vector<uint64_t> Keys;
    std::vector<uint32_t> Slots;
    size_t Mask = 0;
};

}  // namespace

struct BapReassembler::Impl {
    explicit Impl(BapEventSink& sink) : Sink(sink) {}

    BapEventSink& Sink;
    double Timeout = DefaultTimeout;
    size_t MaxOpen = DefaultMaxOpenTransfers;
    CanIdSelection Selection = CanIdSelection::AllIds();
    KeyTable Table;                         // key of every open transfer to its slot
    std::vector<Transfer> Slots;            // open transfers and free slots
    uint32_t FreeHead = None;               // free slots, linked through Newer
    uint32_t Oldest = None, Newest = None;  // open transfers by their last frame, in push order
    size_t Open = 0;
    std::vector<uint32_t> Heap;  // open transfers with a time, a min-heap by last frame time
    double LastTime = 0;         // of the last frame with a time
    bool HasLastTime = false;
    uint32_t LastId = None;  // one-entry cache of the selection: consecutive frames often share an id
    bool LastSelected = false;
    BapTransportStats Stats;

    bool Selected(uint32_t id) {
        if (id != LastId) {
            LastId = id;
            LastSelected = Selection.Contains(id);
        }
        return LastSelected;
    }

    // --- the deadline heap: by last frame time, since every transfer has the same timeout ---

    bool Earlier(uint32_t a, uint32_t b) const { return Slots[a].LastTime < Slots[b].LastTime; }
    void HeapSet(size_t pos, uint32_t slot) {
        Heap[pos] = slot;
        Slots[slot].HeapPos = static_cast<uint32_t>(pos);
    }
    void SiftUp(size_t pos) {
        const uint32_t slot = Heap[pos];
        while (pos > 0) {
            const size_t parent = (pos - 1) / 2;
            if (!Earlier(slot, Heap[parent])) break;
            HeapSet(pos, Heap[parent]);
            pos = parent;
        }
        HeapSet(pos, slot);
    }
    void SiftDown(size_t pos) {
        const uint32_t slot = Heap[pos];
        for (;;) {
            size_t child = 2 * pos + 1;
            if (child >= Heap.size()) break;
            if (child + 1 < Heap.size() && Earlier(Heap[child + 1], Heap[child])) ++child;
            if (!Earlier(Heap[child], slot)) break;
            HeapSet(pos, Heap[child]);
            pos = child;
        }
        HeapSet(pos, slot);
    }
    void HeapRemove(uint32_t slot) {
        const size_t pos = Slots[slot].HeapPos;
        if (pos == None) return;
        Slots[slot].HeapPos = None;
        const uint32_t last = Heap.back();
        Heap.pop_back();
        if (pos == Heap.size()) return;
        HeapSet(pos, last);
        SiftDown(pos);
        SiftUp(Slots[last].HeapPos);
    }

    // --- the list by last frame: the oldest is dropped for a new one at the limit ---

    void Unlink(uint32_t slot) {
        Transfer& t = Slots[slot];
        (t.Older == None ? Oldest : Slots[t.Older].Newer) = t.Newer;
        (t.Newer == None ? Newest : Slots[t.Newer].Older) = t.Older;
        t.Older = t.Newer = None;
    }
    void LinkNewest(uint32_t slot) {
        Transfer& t = Slots[slot];
        t.Older = Newest;
        t.Newer = None;
        (Newest == None ? Oldest : Slots[Newest].Newer) = slot;
        Newest = slot;
    }

    // The time a frame counts at for timeouts: a NaN time is taken as the last time before it.
    bool TimeOf(const CanFrame& f, double& time) const {
        if (!f.HasTime) return false;
        if (f.Time == f.Time) {
            time = f.Time;
            return true;
        }
        time = LastTime;
        return HasLastTime;
    }

    BapBreak BreakOf(uint32_t bus, uint32_t id, bool extended, int channel, BapBreakReason reason) const {
        BapBreak b;
        b.Bus = bus;
        b.CanId = id;
        b.Extended = extended;
        b.Channel = channel;
        b.Reason = reason;
        b.FirstFrame = b.LastFrame = Stats.Frames;
        return b;
    }

    void Report(BapBreak& b, double time, bool hasTime) {
        b.Time = time;
        b.HasTime = hasTime;
        // Counted before the call, so the sink is called with the break already in Stats.
        ++Stats.Breaks[static_cast<int>(b.Reason)];
        Sink.OnBreak(b);
    }

    // Frees the slot of an open transfer; its buffer stays for the next transfer.
    void Close(uint32_t slot) {
        Transfer& t = Slots[slot];
        Table.Erase(t.Key);
        HeapRemove(slot);
        Unlink(slot);
        t.Newer = FreeHead;
        FreeHead = slot;
        --Open;
    }

    // Ends an open transfer with a report of what it had received.
    void Break(uint32_t slot, BapBreakReason reason, double time, bool hasTime) {
        const Transfer& t = Slots[slot];
        BapBreak b = BreakOf(t.Bus, t.Id, t.Extended, t.Channel, reason);
        b.HasHeader = true;
        b.Header = t.Header;
        b.Received = t.Received;
        b.Announced = t.Announced;
        b.FirstFrame = t.FirstFrame;
        if (reason == BapBreakReason::Timeout || reason == BapBreakReason::TruncatedAtEnd)
            b.LastFrame = t.LastFrame;
        Close(slot);
        Report(b, time, hasTime);
    }

    // A slot with a buffer of at least size bytes, taken off the free list, or None when memory is short.
    uint32_t Acquire(uint32_t size) {
        try {
            uint32_t slot = FreeHead;
            if (slot == None) {
                Heap.reserve(Slots.size() + 1);
                Table.Reserve(Slots.size() + 1);
                Slots.emplace_back();
                slot = static_cast<uint32_t>(Slots.size() - 1);
            } else {
                Table.Reserve(Open + 1);
                FreeHead = Slots[slot].Newer;
                Slots[slot].Newer = None;
            }
            Transfer& t = Slots[slot];
            try {
                if (t.Buffer.size() < size) t.Buffer.resize(size);
            } catch (const std::bad_alloc&) {
                t.Newer = FreeHead;
                FreeHead = slot;
                throw;
            }
            return slot;
        } catch (const std::bad_alloc&) {
            return None;
        }
    }

    // Ends every transfer that has been silent for longer than the timeout at time now, earliest first.
    void Expire(double now) {
        while (!Heap.empty()) {
            const uint32_t slot = Heap.front();
            const double deadline = Slots[slot].LastTime + Timeout;
            if (!(deadline < now)) return;
            Break(slot, BapBreakReason::Timeout, deadline, true);
        }
    }

    void Deliver(uint32_t bus, uint32_t id, bool extended, int channel, const BapHeader& header,
                 const uint8_t* data, uint32_t length, const CanFrame& f, uint64_t firstFrame) {
        BapMessage m;
        m.Time = f.Time;
        m.HasTime = f.HasTime;
        m.Bus = bus;
        m.CanId = id;
        m.Extended = extended;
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

    void FrameBreak(const CanFrame& f, int channel, BapBreakReason reason, uint32_t received) {
        BapBreak b = BreakOf(f.Bus, f.Id, f.Extended, channel, reason);
        b.Received = received;
        Report(b, f.Time, f.HasTime);
    }

    static int ChannelOf(const CanFrame& f) { return (f.Data[0] >> 4) & 3; }

    // A whole message in one frame: the header, then the payload.
    void Single(const CanFrame& f, uint32_t length) {
        if (length < 2) {
            FrameBreak(f, NoChannel, BapBreakReason::Malformed, f.Length);
            return;
        }
        Deliver(f.Bus, f.Id, f.Extended, NoChannel, BapHeader::FromBytes(f.Data[0], f.Data[1]), f.Data + 2,
                length - 2, f, Stats.Frames);
    }

    // The first frame of a transfer: the length, the header and the first bytes. A transfer that fits is
    // delivered at once; an open one on the channel is replaced.
    void Start(const CanFrame& f, uint32_t length) {
        const int channel = ChannelOf(f);
        if (length < 4) {
            FrameBreak(f, channel, BapBreakReason::Malformed, f.Length);
            return;
        }
        const uint8_t* d = f.Data;
        const uint64_t key = KeyOf(f.Bus, f.Id, f.Extended, channel);
        const uint32_t open = Table.Find(key);
        if (open != None) Break(open, BapBreakReason::Replaced, f.Time, f.HasTime);
        const uint32_t announced = (static_cast<uint32_t>(d[0] & 0x0F) << 8) | d[1];
        const BapHeader header = BapHeader::FromBytes(d[2], d[3]);
        const uint32_t take = std::min(announced, length - 4);
        if (take == announced) {
            Deliver(f.Bus, f.Id, f.Extended, channel, header, d + 4, announced, f, Stats.Frames);
            return;
        }
        OpenTransfer(f, key, channel, header, announced, take);
    }

    // A transfer of a start frame that does not hold the whole payload: it takes a slot (the one silent for
    // longest when the limit is reached) and its first take bytes.
    void OpenTransfer(const CanFrame& f, uint64_t key, int channel, const BapHeader& header,
                      uint32_t announced, uint32_t take) {
        if (Open >= MaxOpen) Break(Oldest, BapBreakReason::Dropped, f.Time, f.HasTime);
        const uint32_t slot = Acquire(announced);
        if (slot == None) {
            BapBreak b = BreakOf(f.Bus, f.Id, f.Extended, channel, BapBreakReason::Dropped);
            b.HasHeader = true;
            b.Header = header;
            b.Received = take;
            b.Announced = announced;
            Report(b, f.Time, f.HasTime);
            return;
        }
        Transfer& t = Slots[slot];
        t.Key = key;
        t.Bus = f.Bus;
        t.Id = f.Id;
        t.Extended = f.Extended;
        t.Channel = channel;
        std::memcpy(t.Buffer.data(), f.Data + 4, take);
        t.Header = header;
        t.Announced = announced;
        t.Received = take;
        t.NextSeq = 0;
        t.FirstFrame = t.LastFrame = Stats.Frames;
        t.HeapPos = None;
        Table.Insert(key, slot);
        LinkNewest(slot);
        ++Open;
        SetTime(slot, f);
    }

    // The transfer's last frame time, kept in the heap; the heap has room (Acquire reserved it).
    void SetTime(uint32_t slot, const CanFrame& f) {
        Transfer& t = Slots[slot];
        double time = 0;
        t.HasTime = TimeOf(f, time);
        if (!t.HasTime) {
            HeapRemove(slot);
            return;
        }
        const double before = t.LastTime;
        t.LastTime = time;
        if (t.HeapPos == None) {
            Heap.push_back(slot);
            t.HeapPos = static_cast<uint32_t>(Heap.size() - 1);
            SiftUp(t.HeapPos);
        } else if (time < before) {
            SiftUp(t.HeapPos);
        } else {
            SiftDown(t.HeapPos);
        }
    }

    // A continuation frame: the next bytes of the transfer open on its channel, in sequence.
    void Continue(const CanFrame& f, uint32_t length) {
        const int channel = ChannelOf(f);
        if (length < 2) {
            FrameBreak(f, channel, BapBreakReason::Malformed, f.Length);
            return;
        }
        const uint8_t* d = f.Data;
        const uint32_t slot = Table.Find(KeyOf(f.Bus, f.Id, f.Extended, channel));
        if (slot == None) {
            FrameBreak(f, channel, BapBreakReason::OrphanContinuation, length - 1);
            return;
        }
        Transfer& t = Slots[slot];
        if ((d[0] & 0x0F) != t.NextSeq) {
            Break(slot, BapBreakReason::Sequence, f.Time, f.HasTime);
            return;
        }
        const uint32_t take = std::min(t.Announced - t.Received, length - 1);
        std::memcpy(t.Buffer.data() + t.Received, d + 1, take);
        t.Received += take;
        t.NextSeq = static_cast<uint8_t>((t.NextSeq + 1) & 0x0F);
        if (t.Received == t.Announced) {
            // The slot's buffer is not reused before the sink returns: one thread, no nested Push.
            Close(slot);
            Deliver(t.Bus, t.Id, t.Extended, channel, t.Header, t.Buffer.data(), t.Announced, f,
                    t.FirstFrame);
            return;
        }
        t.LastFrame = Stats.Frames;
        if (slot != Newest) {
            Unlink(slot);
            LinkNewest(slot);
        }
        SetTime(slot, f);
    }

    // Counts the frame and ends the transfers it shows to have timed out; true when it is a frame of a
    // selected id to reassemble (a CAN FD frame there is a break of its own).
    bool Takes(const CanFrame& f) {
        ++Stats.Frames;
        if (f.HasTime && f.Time == f.Time) {
            LastTime = f.Time;
            HasLastTime = true;
            if (Timeout > 0) Expire(f.Time);
        }
        if (f.Remote) {
            ++Stats.RemoteFrames;
            return false;
        }
        if (f.Error) {
            ++Stats.ErrorFrames;
            return false;
        }
        if (f.Fd) ++Stats.FdFrames;
        if (!Selected(f.Id)) {
            ++Stats.OtherIdFrames;
            return false;
        }
        if (f.Fd) {
            FrameBreak(f, NoChannel, BapBreakReason::CanFd, f.Length);
            return false;
        }
        return true;
    }

    void Push(const CanFrame& f) {
        if (!Takes(f)) return;
        const uint32_t length = std::min<uint32_t>(f.Length, sizeof f.Data);  // a host may give any Length
        if (length == 0) {
            FrameBreak(f, NoChannel, BapBreakReason::Malformed, f.Length);
            return;
        }
        switch (FrameKindOf(f.Data[0])) {
            case BapFrameKind::Single:
                Single(f, length);
                return;
            case BapFrameKind::Start:
                Start(f, length);
                return;
            case BapFrameKind::Continuation:
                Continue(f, length);
                return;
        }
    }

    void Finish() {
        while (Oldest != None) Break(Oldest, BapBreakReason::TruncatedAtEnd, LastTime, HasLastTime);
        HasLastTime = false;
        LastTime = 0;
    }

    // Forgets every open transfer without a report.
    void Forget() {
        while (Oldest != None) Close(Oldest);
    }
};

BapReassembler::BapReassembler(BapEventSink& sink) : Self(new Impl(sink)) {}
BapReassembler::~BapReassembler() = default;

void BapReassembler::SetTimeout(double seconds) { Self->Timeout = seconds > 0 ? seconds : 0; }
double BapReassembler::GetTimeout() const { return Self->Timeout; }

void BapReassembler::SetSelection(const CanIdSelection& selection) {
    Self->Selection = selection;
    Self->Forget();
    Self->LastId = None;
}

void BapReassembler::SetMaxOpenTransfers(size_t count) {
    Self->MaxOpen = std::max<size_t>(count, 1);
    while (Self->Open > Self->MaxOpen)
        Self->Break(Self->Oldest, BapBreakReason::Dropped, Self->LastTime, Self->HasLastTime);
}
size_t BapReassembler::GetMaxOpenTransfers() const { return Self->MaxOpen; }
size_t BapReassembler::OpenTransfers() const { return Self->Open; }

void BapReassembler::Push(const CanFrame& frame) { Self->Push(frame); }
void BapReassembler::Finish() { Self->Finish(); }
const BapTransportStats& BapReassembler::Stats() const { return Self->Stats; }

}  // namespace Ext
}  // namespace BapDb
