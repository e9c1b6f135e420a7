// Payload and entry bytes live inside the objects when short and on the heap when long; both must
// hand back exactly the bytes given, also when a host passes back a slice of the message's own payload.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "bapdb/Constants.h"
#include "core/MsgParam.h"
#include "msg/Msg.h"

namespace BapDb {
namespace {

std::vector<uint8_t> Counting(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

void ExpectPayload(CMsg& msg, const std::vector<uint8_t>& expected) {
    ASSERT_EQ(msg.GetDataLength(), static_cast<int32_t>(expected.size()));
    ASSERT_NE(msg.GetData(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(msg.GetData(), msg.GetData() + expected.size()), expected);
}

TEST(MsgPayload, ShortAndLongPayloadsAndSlicesOfThem) {
    struct Case {
        size_t First, Second;  // payload length, then length of the slice taken from offset 1
    };
    const Case cases[] = {{4, 3}, {64, 63}, {65, 64}, {65, 10}, {200, 199}, {200, 150}, {10, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " then " << c.Second);
        CMsg msg(nullptr, 1, 0, 0x2A, 16, 4);
        const std::vector<uint8_t> bytes = Counting(c.First, 1);
        msg.SetData(bytes.data(), static_cast<int32_t>(bytes.size()));
        ExpectPayload(msg, bytes);
        msg.SetData(msg.GetData() + 1, static_cast<int32_t>(c.Second));
        ExpectPayload(msg, std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 1 + c.Second));
    }
}

TEST(MsgPayload, LongerPayloadAfterShortOneAndRemoval) {
    CMsg msg(nullptr, 1, 0, 0x2A, 16, 4);
    const std::vector<uint8_t> small = Counting(8, 10), large = Counting(300, 20);
    msg.SetData(small.data(), 8);
    msg.SetData(large.data(), 300);
    ExpectPayload(msg, large);
    msg.SetData(small.data(), 8);
    ExpectPayload(msg, small);
    msg.SetData(nullptr, 0);
    EXPECT_EQ(msg.GetDataLength(), 0);
    EXPECT_EQ(msg.GetData(), nullptr);
}

TEST(MsgParamBytes, EntriesKeepTheirBytesWhateverTheirLength) {
    for (uint32_t n : {1u, 31u, 32u, 33u, 500u}) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> bytes = Counting(n, 7);
        CMsgParam byBytes(EntryString, bytes.data(), n, 3u);
        ASSERT_EQ(byBytes.GetByteLength(), n);
        EXPECT_EQ(std::vector<uint8_t>(byBytes.GetData(), byBytes.GetData() + n), bytes);
        CMsgParam byBits(EntryBitField, bytes.data(), n * 8, 0u, 3u);
        ASSERT_EQ(byBits.GetByteLength(), n);
        EXPECT_EQ(std::vector<uint8_t>(byBits.GetData(), byBits.GetData() + n), bytes);
    }
}

}  // namespace
}  // namespace BapDb
