/*
 * Judges which CAN ids look like BAP by running the traffic through a reassembler and counting per
 * id what succeeds and what breaks. Push counts the frames and collects the LSGs, then passes the
 * frame on, and the reassembler's callbacks add transfers and breaks to the same entry. Transfers
 * left open count as breaks only once Finish is called, so call it before Entries.
 */
#include <map>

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
    return (static_cast<uint64_t>(bus) << 32) | id | (extended ? 0x80000000u : 0u);
}

int PopCount(uint64_t v) {
    int n = 0;
    // v & (v - 1) clears the lowest set bit, so the loop runs once per set bit.
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

struct BapScan::Impl : BapEventSink {
    Impl() : Reassembler(*this) {}

    BapReassembler Reassembler;
    // The key order sorts the entries by bus, then standard before extended ids, then id.
    std::map<uint64_t, BapScanEntry> Ids;

    BapScanEntry& EntryOf(uint32_t bus, uint32_t id, bool extended) {
        BapScanEntry& e = Ids[KeyOf(bus, id, extended)];
        e.Bus = bus;
        e.CanId = id;
        e.Extended = extended;
        return e;
    }

    void OnMessage(const BapMessage& m) override {
        // Single messages are left out because Push counts them itself.
        if (m.Channel != NoChannel) ++EntryOf(m.Bus, m.CanId, m.Extended).Transfers;
    }
    void OnBreak(const BapBreak& b) override {
        // FD frames say nothing about BAP here, and an id with only those gets no entry.
        if (b.Reason != BapBreakReason::CanFd) ++EntryOf(b.Bus, b.CanId, b.Extended).Breaks;
    }

    void Push(const CanFrame& f) {
        if (!f.Remote && !f.Error && !f.Fd) {
            BapScanEntry& e = EntryOf(f.Bus, f.Id, f.Extended);
            ++e.Frames;
            if (f.Length >= 2 && FrameKindOf(f.Data[0]) == BapFrameKind::Single) {
                ++e.SingleFrames;
                e.LsgMask |= 1ull << BapHeader::FromBytes(f.Data[0], f.Data[1]).Lsg;
            } else if (f.Length >= 4 && FrameKindOf(f.Data[0]) == BapFrameKind::Start) {
                e.LsgMask |= 1ull << BapHeader::FromBytes(f.Data[2], f.Data[3]).Lsg;
            }
        }
        Reassembler.Push(f);
    }
};

BapScan::BapScan() : P(new Impl) {}
BapScan::~BapScan() = default;
void BapScan::SetTimeout(double seconds) { P->Reassembler.SetTimeout(seconds); }
void BapScan::Push(const CanFrame& frame) { P->Push(frame); }
void BapScan::Finish() { P->Reassembler.Finish(); }

std::vector<BapScanEntry> BapScan::Entries() const {
    std::vector<BapScanEntry> entries;
    for (const auto& item : P->Ids) {
        BapScanEntry e = item.second;
        const uint64_t messages = e.SingleFrames + e.Transfers;
        // LSG 0 alone is not enough, and too many different LSGs speak against BAP. Some breaks
        // are tolerated: 8 messages allow 4, and no messages still allow 2.
        e.LooksLikeBap = (e.LsgMask & ~1ull) != 0 && PopCount(e.LsgMask) <= static_cast<int>(MaxLsgsPerId) &&
                         e.Breaks <= messages / 4 + 2;
        entries.push_back(e);
    }
    return entries;
}

}  // namespace Ext
}  // namespace BapDb
