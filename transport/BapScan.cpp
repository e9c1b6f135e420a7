/*
 * Sorts CAN traffic by bus and id and judges which ids look like BAP. Push() tallies each plain
 * data frame in its id's entry, then hands every frame to the reassembler, which reports back
 * through OnMessage() and OnBreak() to the same entries. Ids past the limit get no entry and are
 * only counted. Entries() derives the verdict from the tallies on demand, so it can be asked at
 * any point in the stream.
 */
#include <map>
#include <new>

#include "bapdb-ext/BapTransport.h"

namespace BapDb {
namespace Ext {

std::vector<uint32_t> BapScanEntry::Lsgs() const {
    std::vector<uint32_t> lsgs;
    for (uint32_t n = 0; n < 64; ++n)
        if (LsgMask & (1ull << n)) lsgs.push_back(n);
    return lsgs;
}

namespace {

uint64_t KeyOf(uint32_t bus, uint32_t id, bool extended) {
    // Bit 31 keeps a standard and an extended id of the same number apart: bus 1, extended id
    // 0x123 gives 0x180000123.
    return (static_cast<uint64_t>(bus) << 32) | id | (extended ? 0x80000000u : 0u);
}

int PopCount(uint64_t v) {
    int n = 0;
    // Each round clears the lowest set bit, so 0b1010 takes two rounds.
    for (; v; v &= v - 1) ++n;
    return n;
}

// The keys of ids beyond the limit, only to count them: open addressing of MaxCountedIds keys at half load.
class KeySet {
  public:
    // True for a key not seen before; false once full (or out of memory), when Full() tells.
    bool Insert(uint64_t key) {
        if (Overflowed) return false;
        if (Keys.empty()) {
            try {
                Keys.assign(2 * BapScan::MaxCountedIds, Empty);
            } catch (const std::bad_alloc&) {
                Overflowed = true;
                return false;
            }
        }
        // Masking stands in for modulo, so twice MaxCountedIds must be a power of two.
        const size_t mask = Keys.size() - 1;
        size_t i = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask;
        // The probe ends because at least half the slots stay Empty.
        for (; Keys[i] != Empty; i = (i + 1) & mask)
            if (Keys[i] == key) return false;
        // Tested after the probe, so a repeated key in a full table doesn't set Overflowed; only a
        // further new key does.
        if (Count == BapScan::MaxCountedIds) {
            Overflowed = true;
            return false;
        }
        Keys[i] = key;
        ++Count;
        return true;
    }
    bool Full() const { return Overflowed; }

  private:
    static constexpr uint64_t Empty = ~0ull;  // no key has every bit set: ids have 29 bits
    std::vector<uint64_t> Keys;
    size_t Count = 0;
    bool Overflowed = false;
};

}  // namespace

struct BapScan::Impl final : BapEventSink {
    Impl() : Reassembler(*this) {}

    BapReassembler Reassembler;
    std::map<uint64_t, BapScanEntry> Ids;
    KeySet Beyond;
    BapScanOverflow Overflow;
    uint64_t LastKey = ~0ull;  // consecutive frames and events often share an id
    // Stays valid because map nodes don't move on insertion and nothing is erased from Ids.
    BapScanEntry* Last = nullptr;

    // The id's entry, or null for an id beyond the limit; creates one when create is set.
    BapScanEntry* EntryOf(uint32_t bus, uint32_t id, bool extended, bool create) {
        const uint64_t key = KeyOf(bus, id, extended);
        if (key == LastKey && Last) return Last;
        auto it = Ids.find(key);
        BapScanEntry* e = nullptr;
        if (it != Ids.end()) {
            e = &it->second;
        } else if (create && Ids.size() < MaxIds) {
            try {
                e = &Ids[key];
            } catch (const std::bad_alloc&) {
                // Out of memory is treated like the limit: the frame goes to the overflow counts.
                e = nullptr;
            }
            if (e) {
                e->Bus = bus;
                e->CanId = id;
                e->Extended = extended;
            }
        }
        if (!e) {
            if (create) {
                ++Overflow.Frames;
                if (Beyond.Insert(key)) ++Overflow.Ids;
                // Once set, Overflow.Ids is only a lower bound.
                Overflow.IdsAtLeast = Beyond.Full();
            }
            return nullptr;
        }
        LastKey = key;
        Last = e;
        return e;
    }

    void OnMessage(const BapMessage& m) override {
        if (m.Channel == NoChannel) return;
        // Looks up without creating, so ids beyond the limit are not counted as overflow a second
        // time.
        if (BapScanEntry* e = EntryOf(m.Bus, m.CanId, m.Extended, false)) ++e->Transfers;
    }
    void OnBreak(const BapBreak& b) override {
        if (b.Reason == BapBreakReason::CanFd) return;
        if (BapScanEntry* e = EntryOf(b.Bus, b.CanId, b.Extended, false)) ++e->Breaks;
    }

    void Push(const CanFrame& f) {
        if (!f.Remote && !f.Error && !f.Fd) {
            if (BapScanEntry* e = EntryOf(f.Bus, f.Id, f.Extended, true)) {
                ++e->Frames;
                if (f.Length >= 2 && FrameKindOf(f.Data[0]) == BapFrameKind::Single) {
                    ++e->SingleFrames;
                    e->LsgMask |= 1ull << BapHeader::FromBytes(f.Data[0], f.Data[1]).Lsg;
                } else if (f.Length >= 4 && FrameKindOf(f.Data[0]) == BapFrameKind::Start) {
                    // A start frame has its header in bytes 2 and 3, hence the minimum length of
                    // 4.
                    e->LsgMask |= 1ull << BapHeader::FromBytes(f.Data[2], f.Data[3]).Lsg;
                }
            }
        }
        // Runs after the tally, so the entry already exists if the reassembler reports on this
        // frame.
        Reassembler.Push(f);
    }
};

BapScan::BapScan() : Self(new Impl) {}
BapScan::~BapScan() = default;
void BapScan::SetTimeout(double seconds) { Self->Reassembler.SetTimeout(seconds); }
void BapScan::Push(const CanFrame& frame) { Self->Push(frame); }
void BapScan::Finish() { Self->Reassembler.Finish(); }

const BapScanOverflow& BapScan::Overflow() const { return Self->Overflow; }

std::vector<BapScanEntry> BapScan::Entries() const {
    std::vector<BapScanEntry> entries;
    for (const auto& item : Self->Ids) {
        BapScanEntry e = item.second;
        const uint64_t messages = e.SingleFrames + e.Transfers;
        // LSG 0 alone is not enough, and too many different LSGs speak against BAP. Breaks may
        // reach a quarter of the messages plus 2: 40 messages allow 12, none allow 2.
        e.LooksLikeBap = (e.LsgMask & ~1ull) != 0 && PopCount(e.LsgMask) <= static_cast<int>(MaxLsgsPerId) &&
                         e.Breaks <= messages / 4 + 2;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace Ext
}  // namespace BapDb
