// Frame building against reassembly: what the sender builds, the receiver gives back whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EventLog.h"
#include "bapdb-ext/BapTransport.h"

namespace {

using namespace BapDb::Ext;
using BapDb::Ext::Testing::EventLog;
using BapDb::Ext::Testing::Hex;

// Bytes run 01, 08, 0f, 16 and so on; since 7 is odd, the sequence repeats only after 256 bytes,
// so lost, swapped or shifted segments change the content.
std::vector<uint8_t> Payload(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    return data;
}

// Takes the numbers unchecked, so the refusal test can pass values the header has no room for,
// such as LSG 64.
BapHeader Header(uint8_t lsg, uint8_t fct, uint8_t op) {
    BapHeader h;
    h.Lsg = lsg;
    h.Fct = fct;
    h.OpCode = op;
    return h;
}

TEST(BapFrames, LayoutOfSingleStartAndContinuationFrames) {
    struct Case {
        size_t Length;
        bool Segmented;
        int Channel;
        std::vector<std::string> Frames;
    };
    // Header 2a, 10, 4 packs as 4 << 12 | 0x2A << 6 | 0x10 = 0x4a90. Up to 6 bytes fit behind it
    // in one frame, which names no channel. Otherwise a start frame holds 0x80 | channel << 4, the
    // payload length, the header and 4 bytes; continuations hold 0xC0 | channel << 4 | sequence
    // and up to 7 bytes. So 11 = 4 + 7 needs one continuation, 12 a second with the single byte
    // 4e.
    const std::vector<Case> cases = {
        {0, false, 0, {"4a90"}},
        {6, false, 0, {"4a9001080f161d24"}},
        {7, false, 1, {"90074a9001080f16", "d01d242b"}},
        {2, true, 3, {"b0024a900108"}},
        {11, false, 2, {"a00b4a9001080f16", "e01d242b32394047"}},
        {12, false, 0, {"800c4a9001080f16", "c01d242b32394047", "c14e"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Length) + (c.Segmented ? " segmented" : ""));
        std::vector<uint8_t> data = Payload(c.Length);
        BapFrameOptions options;
        options.CanId = 0x66C;
        options.Channel = c.Channel;
        options.Segmented = c.Segmented;
        std::vector<CanFrame> frames;
        std::string error;
        ASSERT_TRUE(BuildBapFrames(Header(0x2A, 0x10, 4), data.data(), data.size(), options, frames, error));
        std::vector<std::string> got;
        for (const CanFrame& f : frames) {
            EXPECT_EQ(f.Id, 0x66Cu);
            got.push_back(Hex(f.Data, f.Length));
        }
        EXPECT_EQ(got, c.Frames);
    }
}

// The lengths sit at the edges: 6 is the last to fit a single frame, 116 = 4 + 16 * 7 uses each of
// the 16 sequence numbers once, 117 makes the counter wrap to 0, and 4095 takes 585 continuations.
TEST(BapFrames, ReassembleIntoTheSameMessage) {
    // Every length up to the largest, in all four channels, interleaved with a single frame.
    for (size_t length : {size_t{0}, size_t{5}, size_t{6}, size_t{7}, size_t{8}, size_t{116}, size_t{117},
                          size_t{118}, size_t{4095}}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> data = Payload(length);
        EventLog log;
        BapReassembler reassembler(log);
        std::vector<std::vector<CanFrame>> transfers;
        for (int channel = 0; channel < 4; ++channel) {
            BapFrameOptions options;
            options.CanId = 0x66C;
            options.Channel = channel;
            // Channel 0 is left to choose by length, so up to 6 bytes it travels as a single frame
            // between the segmented transfers.
            options.Segmented = channel > 0;
            std::vector<CanFrame> frames;
            std::string error;
            ASSERT_TRUE(BuildBapFrames(Header(0x2A, static_cast<uint8_t>(channel), 4), data.data(),
                                       data.size(), options, frames, error));
            transfers.push_back(frames);
        }
        // Pushes frame k of each transfer in turn; transfers may differ in length, and the loop
        // ends once none has a frame k.
        for (size_t k = 0;; ++k) {
            bool any = false;
            for (const auto& frames : transfers) {
                if (k < frames.size()) {
                    reassembler.Push(frames[k]);
                    any = true;
                }
            }
            if (!any) break;
        }
        reassembler.Finish();
        std::vector<std::string> messages;
        // Drops time and id. The search starts at 2 because a line without a time begins with "-
        // ", so the blank found is the one after the id.
        for (const std::string& line : log.Lines) messages.push_back(line.substr(line.find(' ', 2) + 1));
        // Breaks would land in the same log, so four lines, each matched below by its own function
        // id, also rule out any break.
        ASSERT_EQ(messages.size(), 4u);
        for (int channel = 0; channel < 4; ++channel) {
            const bool single = channel == 0 && length <= 6;
            EXPECT_NE(std::find(messages.begin(), messages.end(),
                                (single ? std::string("-") : std::to_string(channel)) + " 2a." +
                                    std::to_string(channel) + ".4 " + Hex(data.data(), data.size())),
                      messages.end());
        }
    }
}

TEST(BapFrames, RefusesWhatTheTransportCannotCarry) {
    const std::vector<uint8_t> big = Payload(4096);
    struct Case {
        BapHeader Header;
        size_t Length;
        int Channel;
        uint32_t Id;
        bool Extended;
        const char* Error;
    };
    // Each case breaks one rule by the first value out of range, for example 0x800 = 1 << 11 for a
    // standard id, and keeps the rest valid.
    const Case cases[] = {
        {Header(64, 1, 4), 1, 0, 0x66C, false,
         "the header holds OpCodes 0 to 7, LSG and function ids 0 to 63"},
        {Header(1, 1, 8), 1, 0, 0x66C, false,
         "the header holds OpCodes 0 to 7, LSG and function ids 0 to 63"},
        {Header(1, 1, 4), 1, 4, 0x66C, false, "the channel must be 0 to 3"},
        {Header(1, 1, 4), 4096, 0, 0x66C, false,
         "a BAP message carries at most 4095 bytes, this one has 4096"},
        {Header(1, 1, 4), 1, 0, 0x800, false, "a standard CAN id has 11 bits"},
        {Header(1, 1, 4), 1, 0, 0x20000000, true, "an extended CAN id has 29 bits"},
    };
    for (const Case& c : cases) {
        BapFrameOptions options;
        options.CanId = c.Id;
        options.Extended = c.Extended;
        options.Channel = c.Channel;
        std::vector<CanFrame> frames;
        std::string error;
        EXPECT_FALSE(BuildBapFrames(c.Header, big.data(), c.Length, options, frames, error));
        EXPECT_EQ(error, c.Error);
        // A refused message must leave no partial frames behind.
        EXPECT_TRUE(frames.empty());
    }
}

}  // namespace
