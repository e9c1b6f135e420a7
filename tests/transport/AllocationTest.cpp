// Reassembly allocates nothing per frame once every id and channel has been seen, and nothing at all once
// its pool of transfers is full, whatever the number of ids: the test binary counts calls of the global
// operator new.
#include <gtest/gtest.h>

#include "bapdb-ext/BapTransport.h"
#include "support/CountingNew.h"

namespace {

using namespace BapDb::Ext;

struct NullSink : BapEventSink {
    uint64_t Messages = 0, Breaks = 0;
    void OnMessage(const BapMessage& m) override { Messages += m.Length > 0 ? 1 : 0; }
    void OnBreak(const BapBreak&) override { ++Breaks; }
};

CanFrame Frame(double t, uint32_t id, std::initializer_list<uint8_t> bytes) {
    CanFrame f;
    f.Time = t;
    f.HasTime = true;
    f.Id = id;
    for (uint8_t b : bytes) f.Data[f.Length++] = b;
    return f;
}

TEST(BapReassembly, AllocatesNothingPerFrameInSteadyState) {
    // Long transfers on all four channels of two ids, single frames in between, and a break of each
    // kind that can recur.
    std::vector<CanFrame> round;
    for (uint32_t id : {0x66Cu, 0x67Cu}) {
        for (uint8_t ch = 0; ch < 4; ++ch)
            round.push_back(
                Frame(0, id, {static_cast<uint8_t>(0x80 | ch << 4 | 0x0F), 0xFF, 0x4C, 0x55, 1, 2, 3, 4}));
        for (int seq = 0; seq < 585; ++seq)
            for (uint8_t ch = 0; ch < 4; ++ch)
                round.push_back(
                    Frame(0, id, {static_cast<uint8_t>(0xC0 | ch << 4 | (seq & 15)), 1, 2, 3, 4, 5, 6, 7}));
        round.push_back(Frame(0, id, {0x3C, 0x42, 0x01}));
        round.push_back(Frame(0, id, {0xC3, 0x01}));                          // orphan
        round.push_back(Frame(0, id, {0x90, 0x20, 0x4C, 0x55, 1, 2, 3, 4}));  // replaced by the next
        round.push_back(Frame(0, id, {0x90, 0x03, 0x4C, 0x55, 1, 2, 3}));
    }
    NullSink sink;
    BapReassembler r(sink);
    double t = 0;
    auto feed = [&] {
        for (CanFrame f : round) {
            f.Time = (t += 0.0001);
            r.Push(f);
        }
    };
    feed();  // first sight of the ids and channels
    const uint64_t messages = sink.Messages;
    EXPECT_EQ(messages, 2u * (4 + 2));
    const uint64_t before = CountingNew::Allocations.load();
    for (int k = 0; k < 20; ++k) feed();
    EXPECT_EQ(CountingNew::Allocations.load() - before, 0u);
    EXPECT_EQ(sink.Messages, 21 * messages);
}

TEST(BapReassembly, StateStaysBoundedOverAnyNumberOfIds) {
    // Start frames announcing 4095 bytes, each on an extended id of its own, and single frames between.
    NullSink sink;
    BapReassembler r(sink);
    const size_t limit = BapReassembler::DefaultMaxOpenTransfers;
    uint32_t id = 0;
    auto feed = [&](size_t count) {
        for (size_t k = 0; k < count; ++k, ++id) {
            CanFrame start = Frame(id * 1e-6, id & 0x1FFFFFFF, {0x8F, 0xFF, 0x4C, 0x55, 1, 2, 3, 4});
            start.Extended = true;
            r.Push(start);
            r.Push(Frame(id * 1e-6, id & 0x7FF, {0x3C, 0x42, 0x01}));
        }
    };
    feed(limit + 1000);  // fills the pool of transfers
    EXPECT_EQ(r.OpenTransfers(), limit);
    const uint64_t before = CountingNew::Allocations.load();
    feed(300000);
    EXPECT_EQ(CountingNew::Allocations.load() - before, 0u);
    EXPECT_EQ(r.OpenTransfers(), limit);
    const BapTransportStats& s = r.Stats();
    EXPECT_EQ(s.Breaks[static_cast<int>(BapBreakReason::Dropped)], 1000 + 300000u);
    EXPECT_EQ(s.SingleMessages, limit + 1000 + 300000u);
}

}  // namespace
