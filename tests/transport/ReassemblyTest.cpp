// The reassembly rules as one table: each case is a frame sequence and the events it must give, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "bapdb-ext/BapTransport.h"
#include "transport/EventLog.h"

using namespace BapDb::Ext;
using BapDb::Ext::Testing::EventLog;

namespace {

// A frame as test text: hex bytes (spaces anywhere), with the words "remote", "error", "fd", "ext",
// "bus1" and "notime" for the frame's flags.
struct F {
    double Time;
    uint32_t Id;
    // Borrowed text: the characters must live as long as the frame list does. String literals do
    // so by themselves; built texts need an owner that outlives the list.
    const char* Bytes;
};

// Turns the text into a frame. A word that is no flag is taken as hex digits and appended to one
// string, so the blanks need not fall between bytes: "8003 4C51 030405" gives the seven bytes 80
// 03 4C 51 03 04 05. Flags may stand before or after the digits. A misspelled flag ends up among
// the digits too, where std::stoul throws if a pair does not start with a hex digit.
CanFrame MakeFrame(const F& f) {
    CanFrame frame;
    frame.Time = f.Time;
    frame.HasTime = true;
    frame.Id = f.Id;
    std::istringstream in(f.Bytes);
    std::string word, hex;
    while (in >> word) {
        if (word == "remote")
            frame.Remote = true;
        else if (word == "error")
            frame.Error = true;
        else if (word == "fd")
            frame.Fd = true;
        else if (word == "ext")
            frame.Extended = true;
        else if (word == "bus1")
            frame.Bus = 1;
        else if (word == "notime")
            frame.HasTime = false;
        else
            hex += word;
    }
    // Two digits make one byte and Length grows with each; an odd digit at the end is ignored. The
    // text must not hold more bytes than Data has room for.
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        frame.Data[frame.Length++] = static_cast<uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16));
    return frame;
}

// One row of the table. The last two members have defaults, so a row names them only when it is
// about the timeout or the id selection.
struct Case {
    const char* Name;
    std::vector<F> Frames;
    // The lines EventLog must hold after Finish, in the order the events were reported.
    std::vector<std::string> Expected;
    double Timeout = BapReassembler::DefaultTimeout;
    // Text for CanIdSelection::Parse, in the form a user would give it.
    const char* Ids = "all";
};

// 0x3C42: OpCode 3, LSG 0x31, function 2. 0x4C55: OpCode 4, LSG 0x31, function 0x15. 0x4C51: function 0x11.
std::vector<Case> Cases() {
    // How to read a row: "8014 4C55 01020304" opens channel 0 with 0x014 = 20 announced bytes, the
    // header 4C55 and the first four payload bytes; 90, A0 and B0 open channels 1 to 3. "C0" to
    // "CF" continue channel 0 with sequence numbers 0 to 15, "D0" to "DF" channel 1. A timeout
    // carries the deadline as its time, not that of the frame that revealed it: last heard at 0.1,
    // timeout 0.5, reported as 0.6. The exact-gap row uses 0.25 and 0.75 because binary floating
    // point holds both exactly.
    std::vector<Case> cases = {
        {"SingleFrame", {{0.1, 0x66C, "3C42 0300"}}, {"0.100000 66c - 31.2.3 0300"}},
        {"SingleFrameHeaderOnly", {{0.1, 0x66C, "1C42"}}, {"0.100000 66c - 31.2.1 "}},
        {"StartFrameHoldsWholeMessage",
         {{0.1, 0x66C, "8003 4C51 030405"}},
         {"0.100000 66c 0 31.11.4 030405"}},
        {"StartFramePaddedBeyondLength",
         {{0.1, 0x66C, "8002 4C51 0304 FFFF"}},
         {"0.100000 66c 0 31.11.4 0304"}},
        {"StartFrameOfLengthZero", {{0.1, 0x66C, "B000 4C51"}}, {"0.100000 66c 3 31.11.4 "}},
        {"TwoFrames",
         {{0.1, 0x66C, "800A 4C55 01020304"}, {0.12, 0x66C, "C0 05060708090A"}},
         {"0.120000 66c 0 31.15.4 0102030405060708090a"}},
        {"LastContinuationPadded",
         {{0.1, 0x66C, "8006 4C55 01020304"}, {0.12, 0x66C, "C0 0506 FFFFFF"}},
         {"0.120000 66c 0 31.15.4 010203040506"}},
        {"ChannelsInterleaved",
         {{0.1, 0x66C, "8008 4C55 01020304"},
          {0.2, 0x66C, "9008 4C51 11121314"},
          {0.3, 0x66C, "D0 15161718"},
          {0.4, 0x66C, "C0 05060708"}},
         {"0.300000 66c 1 31.11.4 1112131415161718", "0.400000 66c 0 31.15.4 0102030405060708"}},
        {"FourTransfersInFlightOnOneId",
         {{0.1, 0x66C, "8005 4C55 00000000"},
          {0.1, 0x66C, "9005 4C55 10101010"},
          {0.1, 0x66C, "A005 4C55 20202020"},
          {0.1, 0x66C, "B005 4C55 30303030"},
          {0.2, 0x66C, "F0 33"},
          {0.2, 0x66C, "E0 22"},
          {0.2, 0x66C, "D0 11"},
          {0.2, 0x66C, "C0 00"}},
         {"0.200000 66c 3 31.15.4 3030303033", "0.200000 66c 2 31.15.4 2020202022",
          "0.200000 66c 1 31.15.4 1010101011", "0.200000 66c 0 31.15.4 0000000000"}},
        {"SingleFramesInsideTransfer",
         {{0.1, 0x66C, "8008 4C55 01020304"},
          {0.2, 0x66C, "3C42 07"},
          {0.25, 0x67C, "1C42"},
          {0.3, 0x66C, "C0 05060708"}},
         {"0.200000 66c - 31.2.3 07", "0.250000 67c - 31.2.1 ", "0.300000 66c 0 31.15.4 0102030405060708"}},
        {"SameChannelOnOtherIdIsIndependent",
         {{0.1, 0x66C, "8005 4C55 01020304"},
          {0.2, 0x67C, "8005 4C51 11121314"},
          {0.3, 0x66C, "C0 05"},
          {0.4, 0x67C, "C0 15"}},
         {"0.300000 66c 0 31.15.4 0102030405", "0.400000 67c 0 31.11.4 1112131415"}},
        {"SameIdOnTwoBusesIsIndependent",
         {{0.1, 0x66C, "8005 4C55 01020304"},
          {0.2, 0x66C, "bus1 8005 4C51 11121314"},
          {0.3, 0x66C, "bus1 C0 15"}},
         {"0.300000 66c 0 31.11.4 1112131415", "0.300000 66c 0 truncated-at-end 4/5"}},
        {"ExtendedIdIsNotTheStandardOne",
         {{0.1, 0x66C, "8005 4C55 01020304"}, {0.2, 0x66C, "ext C0 05"}},
         {"0.200000 66c 0 orphan-continuation 1/0", "0.200000 66c 0 truncated-at-end 4/5"}},
        {"WrongSequenceNumber",
         {{0.1, 0x66C, "8014 4C55 01020304"},
          {0.2, 0x66C, "C0 05060708090A0B"},
          {0.3, 0x66C, "C2 0C0D0E0F101112"},
          {0.4, 0x66C, "C3 13141516171819"}},
         {"0.300000 66c 0 sequence 11/20", "0.400000 66c 0 orphan-continuation 7/0"}},
        {"ContinuationWithoutStart", {{0.1, 0x66C, "C0 010203"}}, {"0.100000 66c 0 orphan-continuation 3/0"}},
        {"StartFrameOnBusyChannel",
         {{0.1, 0x66C, "8014 4C55 01020304"}, {0.2, 0x66C, "8003 4C51 0A0B0C"}},
         {"0.200000 66c 0 replaced 4/20", "0.200000 66c 0 31.11.4 0a0b0c"}},
        {"SilenceLongerThanTimeout",
         {{0.1, 0x66C, "8014 4C55 01020304"}, {0.7, 0x66C, "C0 05060708090A0B"}},
         {"0.600000 66c 0 timeout 4/20", "0.700000 66c 0 orphan-continuation 7/0"}},
        {"GapOfExactlyTheTimeout",
         {{0.25, 0x66C, "8005 4C55 01020304"}, {0.75, 0x66C, "C0 05"}},
         {"0.750000 66c 0 31.15.4 0102030405"}},
        {"TimeoutSeenOnAnotherIdsFrame",
         {{0.1, 0x66C, "8014 4C55 01020304"}, {0.7, 0x67C, "3C42 01"}},
         {"0.600000 66c 0 timeout 4/20", "0.700000 67c - 31.2.3 01"}},
        {"LongerTimeoutSetting",
         {{0.1, 0x66C, "8005 4C55 01020304"}, {0.7, 0x66C, "C0 05"}},
         {"0.700000 66c 0 31.15.4 0102030405"},
         1.0},
        {"TimeoutsDisabled",
         {{0.1, 0x66C, "8005 4C55 01020304"}, {100, 0x66C, "C0 05"}},
         {"100.000000 66c 0 31.15.4 0102030405"},
         0},
        {"NoTimeStampsNoTimeout",
         {{0, 0x66C, "notime 8005 4C55 01020304"}, {0, 0x67C, "notime 3C42"}, {0, 0x66C, "notime C0 05"}},
         {"- 67c - 31.2.3 ", "- 66c 0 31.15.4 0102030405"}},
        {"LogEndsInsideTransfer",
         {{0.1, 0x66C, "9014 4C55 01020304"}, {0.2, 0x67C, "3C42"}},
         {"0.200000 67c - 31.2.3 ", "0.200000 66c 1 truncated-at-end 4/20"}},
        {"FramesTooShortForTheirKind",
         {{0.1, 0x66C, "3C"}, {0.2, 0x66C, "8014 4C"}, {0.3, 0x66C, "C0"}, {0.4, 0x66C, ""}},
         {"0.100000 66c - malformed 1/0", "0.200000 66c 0 malformed 3/0", "0.300000 66c 0 malformed 1/0",
          "0.400000 66c - malformed 0/0"}},
        {"ShortContinuationLeavesTransferOpen",
         {{0.1, 0x66C, "8005 4C55 01020304"}, {0.2, 0x66C, "C0"}, {0.3, 0x66C, "C0 05"}},
         {"0.200000 66c 0 malformed 1/0", "0.300000 66c 0 31.15.4 0102030405"}},
        {"RemoteErrorAndFdFrames",
         {{0.1, 0x66C, "remote"}, {0.2, 0x66C, "error 3C42"}, {0.3, 0x66C, "fd 3C42 01"}},
         {"0.300000 66c - canfd 3/0"}},
        {"IdsNotSelectedAreSkipped",
         {{0.1, 0x67C, "3C42 01"}, {0.2, 0x66C, "3C42 02"}, {0.3, 0x67C, "C0 01"}},
         {"0.200000 66c - 31.2.3 02"},
         BapReassembler::DefaultTimeout,
         "0x66C"},
    };

    // 4 + 16 x 7 + 3 = 119 bytes: sequence numbers 0 to 15, then 0 again.
    Case wrap{"SequenceWrapsFrom15To0", {}, {}};
    // Static because F keeps only a pointer: the texts must still exist after this function has
    // returned.
    static std::vector<std::string> specs;  // the frames point into it
    // A further call starts afresh, which also ends the texts behind the frames of an earlier
    // result. Use one result at a time.
    specs.clear();
    std::string payload = "01020304";
    // 0x077 is 119, the announced length. Four bytes travel here, which leaves 115 for the
    // continuations.
    specs.push_back("8077 4C55 01020304");
    // Seventeen continuations: k = 15 gives "CF" and k = 16 gives "C0" again, the wrap under test.
    for (int k = 0; k <= 16; ++k) {
        char head[8];
        std::snprintf(head, sizeof head, "C%X ", k & 15);
        // The last continuation carries only the three bytes still due.
        const std::string bytes = k == 16 ? "AAAAAA" : "00112233445566";
        specs.push_back(head + bytes);
        // Lower case here, since the event log prints bytes with %02x; the case of the frame text
        // does not matter.
        payload += k == 16 ? "aaaaaa" : "00112233445566";
    }
    // A loop of its own, after the last push_back: a growing vector moves its strings, and
    // pointers from c_str taken earlier could then dangle.
    for (size_t k = 0; k < specs.size(); ++k)
        wrap.Frames.push_back({0.01 * static_cast<double>(k), 0x66C, specs[k].c_str()});
    // The message takes the time of its last frame: 18 frames, 10 ms apart, end at 17 x 0.01 =
    // 0.17.
    wrap.Expected = {"0.170000 66c 0 31.15.4 " + payload};
    cases.push_back(wrap);
    return cases;
}

// Runs each row through a new reassembler, so no open transfer, time or setting carries over from
// one row to the next.
TEST(BapReassembly, TableOfFrameSequences) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        // Declared before the reassembler that reports into it, so that it is destroyed after it.
        EventLog log;
        BapReassembler r(log);
        r.SetTimeout(c.Timeout);
        CanIdSelection ids;
        std::string error;
        // A selection that does not parse ends the whole test here, because the events of the row
        // would then mean nothing.
        ASSERT_TRUE(CanIdSelection::Parse(c.Ids, ids, error)) << error;
        r.SetSelection(ids);
        for (const F& f : c.Frames) r.Push(MakeFrame(f));
        // Reports transfers still open as truncated-at-end, stamped with the time of the last
        // frame seen: opened at 0.1 with a last frame at 0.2, the break says 0.2. Without this
        // call those rows would miss their last line.
        r.Finish();
        // Whole lists are compared, so an extra, missing or reordered event fails as well as a
        // wrong one.
        EXPECT_EQ(log.Lines, c.Expected);
    }
}

// Checks the statistics alone; the sink ignores the events. The frames are chosen so that some of
// them fall under two counters at once.
TEST(BapReassembly, CountsEveryKindOfFrame) {
    struct Counter : BapEventSink {
        void OnMessage(const BapMessage&) override {}
        void OnBreak(const BapBreak&) override {}
    } sink;
    BapReassembler r(sink);
    CanIdSelection ids;
    std::string error;
    ASSERT_TRUE(CanIdSelection::Parse("0x66C", ids, error));
    r.SetSelection(ids);
    // Only 0x66C is selected. The frame "C5 00" finds no open transfer, since the one before it
    // was complete in its start frame, and the final start frame is left open for Finish.
    for (const F& f : std::vector<F>{{0.1, 0x66C, "remote"},
                                     {0.2, 0x66C, "error"},
                                     {0.3, 0x66C, "fd 3C42"},
                                     {0.3, 0x67C, "fd 3C42"},
                                     {0.4, 0x67C, "3C42"},
                                     {0.5, 0x66C, "3C42"},
                                     {0.6, 0x66C, "8003 4C51 030405"},
                                     {0.7, 0x66C, "C5 00"},
                                     {0.8, 0x66C, "9014 4C55 01020304"}})
        r.Push(MakeFrame(f));
    r.Finish();
    const BapTransportStats& s = r.Stats();
    // Skipped frames count too: remote, error and unselected ones are all among the nine.
    EXPECT_EQ(s.Frames, 9u);
    EXPECT_EQ(s.RemoteFrames, 1u);
    EXPECT_EQ(s.ErrorFrames, 1u);
    // FD frames are counted before the selection is applied, hence the one on 0x67C is included,
    // though only the one on 0x66C gives a CanFd break below.
    EXPECT_EQ(s.FdFrames, 2u);
    // The FD frame and the classic frame on 0x67C: the former is counted both here and in
    // FdFrames.
    EXPECT_EQ(s.OtherIdFrames, 2u);
    EXPECT_EQ(s.SingleMessages, 1u);
    // The message of 8003 counts as segmented although it fits its start frame: the kind of frame
    // decides, not the number of frames.
    EXPECT_EQ(s.SegmentedMessages, 1u);
    EXPECT_EQ(s.Breaks[static_cast<int>(BapBreakReason::CanFd)], 1u);
    EXPECT_EQ(s.Breaks[static_cast<int>(BapBreakReason::OrphanContinuation)], 1u);
    // The start frame at 0.8, with 4 of its 20 bytes received.
    EXPECT_EQ(s.Breaks[static_cast<int>(BapBreakReason::TruncatedAtEnd)], 1u);
}

TEST(CanIdSelection, ParsesListsAndRejectsBadIds) {
    struct IdCase {
        const char* Text;
        bool Ok;
        // Expected in ascending order without duplicates, whatever the order in the text. Compared
        // only when the text is valid.
        std::vector<uint32_t> Ids;
        bool All;
    };
    // Without 0x a number is decimal: 1644 is 0x66C, while "66C" is refused. 0x1FFFFFFF is the
    // largest 29-bit id, so 0x20000000 is the first one out of range. An empty text and a trailing
    // comma are errors, not an empty selection.
    const IdCase cases[] = {
        {"0x66C,0x67C", true, {0x66C, 0x67C}, false},
        {" 1644 , 0x67c ", true, {0x66C, 0x67C}, false},
        {"0x67C,0x66C,0x67C", true, {0x66C, 0x67C}, false},
        {"0x1FFFFFFF", true, {0x1FFFFFFF}, false},
        {"all", true, {}, true},
        {"ALL", true, {}, true},
        {"", false, {}, false},
        {"0x66C,", false, {}, false},
        {"66C", false, {}, false},
        {"0x", false, {}, false},
        {"0x20000000", false, {}, false},
        {"-1", false, {}, false},
        {"0x66C;0x67C", false, {}, false},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.Text);
        CanIdSelection s;
        std::string error;
        ASSERT_EQ(CanIdSelection::Parse(c.Text, s, error), c.Ok);
        if (!c.Ok) {
            // A refusal must come with a message for the user.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(s.Ids(), c.Ids);
        EXPECT_EQ(s.IsAll(), c.All);
    }
}

// Covers bulk adding with duplicates, single adds afterwards, and the length of the error text for
// a huge bad item.
TEST(CanIdSelection, SortsManyIdsOnceAndCutsEchoedText) {
    CanIdSelection s;
    std::vector<uint32_t> ids;
    // 7919 and 100000 have no common factor, so each run of 100000 values of k meets each
    // remainder once. The largest product, 199999 x 7919, is about 1.58 billion and does not
    // overflow 32 bits.
    for (uint32_t k = 0; k < 200000; ++k) ids.push_back((k * 7919u) % 100000u);  // every id twice, unsorted
    s.Add(ids);
    ASSERT_EQ(s.Ids().size(), 100000u);
    EXPECT_TRUE(std::is_sorted(s.Ids().begin(), s.Ids().end()));
    // Already present, so the size must not change; only the 100000 added next is new, which makes
    // 100001.
    s.Add(5);
    s.Add(100000);
    EXPECT_EQ(s.Ids().size(), 100001u);
    EXPECT_TRUE(s.Contains(100000) && !s.Contains(100001));

    std::string error;
    CanIdSelection parsed;
    // About ten million digits in the second item: the message may quote the start of it but not
    // the whole.
    EXPECT_FALSE(CanIdSelection::Parse("0x66C," + std::string(10 << 20, '7'), parsed, error));
    EXPECT_LT(error.size(), 200u);
    EXPECT_NE(error.find("\"7777777777"), std::string::npos);
}

// Several transfers open at once, each frame with its own time.
struct Timed {
    double Time;
    uint32_t Id;
    const char* Bytes;
};

// Feeds the frames and returns the event lines, checking on the way that the number of open
// transfers keeps to its limit. A maxOpen of 0 leaves the default limit in force.
std::vector<std::string> Reassemble(const std::vector<Timed>& frames, double timeout, size_t maxOpen = 0) {
    EventLog log;
    BapReassembler r(log);
    r.SetTimeout(timeout);
    if (maxOpen) r.SetMaxOpenTransfers(maxOpen);
    for (const Timed& t : frames) {
        // Parsed with time 0 and stamped afterwards, so the test's times, NaN and infinity
        // included, reach Push unchanged.
        CanFrame f = MakeFrame({0, t.Id, t.Bytes});
        f.Time = t.Time;
        r.Push(f);
        // Checked after each frame, not just at the end, so a limit exceeded for a moment is
        // noticed too.
        EXPECT_LE(r.OpenTransfers(), maxOpen ? maxOpen : BapReassembler::DefaultMaxOpenTransfers);
    }
    r.Finish();
    // Finish must close whatever is left; none may stay open behind the last event.
    EXPECT_EQ(r.OpenTransfers(), 0u);
    return log.Lines;
}

// Log times can jump back, be NaN or be infinite. Open transfers must still end by deadline, which
// is the time of their last frame plus the timeout, and be reported earliest deadline first.
TEST(BapReassembly, TimesOutByDeadlineWhateverTheOrderOfTimes) {
    const double nan = std::nan("");
    struct TimeCase {
        const char* Name;
        std::vector<Timed> Frames;
        double Timeout;
        std::vector<std::string> Expected;
    };
    // In the first case the times 2.0, 1.0 and 1.5 give the deadlines 2.5, 1.5 and 2.0, and the
    // frame at 9.0 reports them sorted. In the second, 0x100 is continued at 1.2, so its deadline
    // moves from 1.5 to 1.7 and it survives the frame at 1.3. In the NaN case the continuation
    // counts as 1.0, so the deadline stays 1.5: the frame at 1.4 leaves the transfer open and the
    // one at 1.6 ends it.
    const TimeCase cases[] = {
        {"earliest deadline first, also when times went backwards",
         {{2.0, 0x100, "8010 4C55 01020304"},
          {1.0, 0x200, "8010 4C55 01020304"},  // an earlier time: the earlier deadline
          {1.5, 0x300, "8010 4C55 01020304"},
          {9.0, 0x400, "3C42"}},
         0.5,
         {"1.500000 200 0 timeout 4/16", "2.000000 300 0 timeout 4/16", "2.500000 100 0 timeout 4/16",
          "9.000000 400 - 31.2.3 "}},
        {"a continuation moves the deadline, also backwards",
         {{1.0, 0x100, "8010 4C55 01020304"},
          {1.4, 0x200, "8010 4C55 01020304"},
          {0.2, 0x200, "C0 05060708090a0b"},  // deadline 0.7: the next frame ends it
          {1.2, 0x100, "C0 05060708090a0b"},
          {1.3, 0x300, "3C42"}},
         0.5,
         {"0.700000 200 0 timeout 11/16", "1.300000 300 - 31.2.3 ", "1.300000 100 0 truncated-at-end 11/16"}},
        {"a NaN time counts as the time before it: the transfer still times out",
         {{1.0, 0x100, "8010 4C55 01020304"},
          {nan, 0x100, "C0 05060708090a0b"},
          {1.4, 0x200, "3C42"},
          {1.6, 0x200, "3C42"}},
         0.5,
         {"1.400000 200 - 31.2.3 ", "1.500000 100 0 timeout 11/16", "1.600000 200 - 31.2.3 "}},
        {"an infinite time ends every open transfer",
         {{1.0, 0x100, "8010 4C55 01020304"}, {HUGE_VAL, 0x200, "3C42"}},
         0.5,
         {"1.500000 100 0 timeout 4/16", "inf 200 - 31.2.3 "}},
        {"a NaN timeout is none",
         {{1.0, 0x100, "8010 4C55 01020304"}, {100.0, 0x200, "3C42"}},
         nan,
         {"100.000000 200 - 31.2.3 ", "100.000000 100 0 truncated-at-end 4/16"}},
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Reassemble(c.Frames, c.Timeout), c.Expected);
    }
}

// With room for two transfers, the one given up is the one not heard from for longest, not the one
// opened first: 0x100 is older, but its continuation at 1.2 is later than the only frame of 0x200
// at 1.1.
TEST(BapReassembly, DropsTheTransferSilentForLongestAtTheLimit) {
    const std::vector<Timed> frames = {
        {1.0, 0x100, "8010 4C55 01020304"}, {1.1, 0x200, "8010 4C55 01020304"},
        {1.2, 0x100, "C0 05060708090a0b"},   // 0x100 is now the newer one
        {1.3, 0x300, "8008 4C55 01020304"},  // one too many: 0x200 goes
        {1.4, 0x300, "C0 05060708"},        {1.5, 0x100, "C1 0c0d0e0f10"},
    };
    // The dropped transfer carries the time of the frame that needed its place, 1.3, not its
    // deadline of 1.6. The other two must complete undisturbed: 4 + 4 = 8 bytes and 4 + 7 + 5 = 16
    // bytes.
    EXPECT_EQ(
        Reassemble(frames, 0.5, 2),
        (std::vector<std::string>{"1.300000 200 0 dropped 4/16", "1.400000 300 0 31.15.4 0102030405060708",
                                  "1.500000 100 0 31.15.4 0102030405060708090a0b0c0d0e0f10"}));
}

// The first MaxIds ids get an entry; later ones are only counted in Overflow.
TEST(BapScan, KeepsAtMostMaxIdsAndCountsTheRest) {
    BapScan scan;
    const uint32_t beyond = 1000;
    // The second round repeats the same ids: it must double the frame counts but not the number of
    // ids, inside the limit and beyond it.
    for (int round = 0; round < 2; ++round)
        for (uint32_t id = 0; id < BapScan::MaxIds + beyond; ++id) {
            // Marked extended because a standard id ends at 0x7FF. The time follows the id, so it
            // jumps back to 0 when the second round begins.
            CanFrame f = MakeFrame({0.001 * id, id, "ext 3C42"});
            scan.Push(f);
        }
    scan.Finish();
    const std::vector<BapScanEntry> entries = scan.Entries();
    ASSERT_EQ(entries.size(), BapScan::MaxIds);
    // The ids came in ascending order from 0, so the last one kept is MaxIds - 1: later ids push
    // none out.
    EXPECT_EQ(entries.back().CanId, BapScan::MaxIds - 1);
    EXPECT_EQ(entries.back().Frames, 2u);
    // 1000, not 2000: an id beyond the limit is recognised when it comes again.
    EXPECT_EQ(scan.Overflow().Ids, beyond);
    EXPECT_EQ(scan.Overflow().Frames, 2 * beyond);
    EXPECT_FALSE(scan.Overflow().IdsAtLeast);
}

// Below the top bit the word holds three bits of OpCode, six of LSG and six of function; 0x4C41
// gives 4, 0x31 and 1.
TEST(BapHeader, SplitsTheBigEndianWord) {
    const BapHeader h = BapHeader::FromBytes(0x4C, 0x41);  // 0100 110001 000001
    EXPECT_EQ(h.OpCode, 4);
    EXPECT_EQ(h.Lsg, 0x31);
    EXPECT_EQ(h.Fct, 1);
    // All fields at their largest value at once, so bits leaking from one field into its neighbour
    // would show.
    const BapHeader max = BapHeader::FromBytes(0x7F, 0xFF);
    EXPECT_EQ(max.OpCode, 7);
    EXPECT_EQ(max.Lsg, 63);
    EXPECT_EQ(max.Fct, 63);
}

}  // namespace
