// The CAN log readers on real traces (every format of the same frames gives the same messages), on
// expected results worked out by hand from the traces' bytes, and line by line on each format's features.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "support/System.h"
#include "transport/EventLog.h"

using namespace BapDb::Ext;
using BapDb::Ext::Testing::EventLog;

namespace {

// Ends in a slash because the tests append bare names to it; the damage test also reaches the
// sibling directory through it with names such as "../readers/frames.asc".
const std::string Traces = std::string(BAPDB_TEST_DATA_DIR) + "/traces/";

// What one complete pass over a log leaves behind, kept apart from the reader so that tests can
// compare passes after the reader is gone. A log that would not open gives the defaults: no
// events, no problems, zero frames.
struct ReadResult {
    std::vector<std::string> Events;
    std::vector<CanLogProblem> Problems;
    // Taken from the reader after the pass, so under Auto it holds the format that was recognised
    // and not the one asked for.
    CanLogFormat Format = CanLogFormat::Auto;
    uint64_t Frames = 0;
};

// Takes the reader over and runs it dry: each frame goes from Next through the reassembler, which
// writes its events into the log. The log is declared before the reassembler that is built on it,
// so it is destroyed after it. The results are copied out before the reader is destroyed on
// return.
ReadResult ReadLog(std::unique_ptr<CanLogReader> reader) {
    ReadResult result;
    EventLog log;
    BapReassembler r(log);
    CanFrame f;
    while (reader->Next(f)) {
        ++result.Frames;
        r.Push(f);
    }
    // Must come before Lines is copied, so that whatever the reassembler reports at the end of
    // input is part of the result.
    r.Finish();
    // The loop above stops on false whatever the cause, so a failed read would otherwise look like
    // a short but good log. Malformed lines are a separate matter and are returned in Problems.
    EXPECT_EQ(reader->ReadError(), "");
    result.Events = log.Lines;
    result.Problems = reader->Problems();
    result.Format = reader->Format();
    return result;
}

// Names are relative to Traces. A failure to open is recorded with ADD_FAILURE and an empty result
// is returned, since the ASSERT macros contain a plain return and cannot be used in a function
// that returns a value. The caller therefore carries on, and its own checks usually fail as well.
ReadResult ReadFile(const std::string& name, CanLogFormat format = CanLogFormat::Auto) {
    std::string error;
    auto reader = CanLogReader::OpenFile(Traces + name, format, error);
    if (!reader) {
        ADD_FAILURE() << error;
        return {};
    }
    return ReadLog(std::move(reader));
}

// The reader is given a pointer into the caller's string. It is used up and destroyed before this
// returns, so the string needs to live no longer than the call.
ReadResult ReadText(const std::string& text, CanLogFormat format = CanLogFormat::Auto) {
    std::string error;
    auto reader = CanLogReader::OpenMemory(text.data(), text.size(), format, error);
    if (!reader) {
        ADD_FAILURE() << error;
        return {};
    }
    return ReadLog(std::move(reader));
}

// Compares whole lines, so time, id, channel and payload must all match. It says nothing about
// order or about how often the line occurs.
bool Has(const std::vector<std::string>& events, const std::string& line) {
    return std::find(events.begin(), events.end(), line) != events.end();
}

// Replaces the text before the first space by "-", the mark that events without a time carry:
// "0.900123 6dd 0 7.14.4 440300" becomes "- 6dd 0 7.14.4 440300". The list is taken by value, so
// the caller's copy keeps its times. Every event must contain a space, or substr throws.
std::vector<std::string> WithoutTimes(std::vector<std::string> events) {
    for (std::string& e : events) e = "-" + e.substr(e.find(' '));
    return events;
}

TEST(CanLogReaders, EveryFormatOfTheSameFramesGivesTheSameMessages) {
    // Timed is false for a recording that holds no times. Its events are then compared with the
    // reference after the reference's times have been replaced by "-".
    struct Form {
        const char* File;
        CanLogFormat Format;
        bool Timed;
    };
    const Form forms[] = {
        {"lsg31_audio_startup.candump-L.log", CanLogFormat::CandumpLog, true},
        {"lsg31_audio_startup.candump-L.log.gz", CanLogFormat::CandumpLog, true},
        {"lsg31_audio_startup.candump-ta.txt", CanLogFormat::CandumpScreen, true},
        {"lsg31_audio_startup.asc", CanLogFormat::Asc, true},
        {"lsg31_audio_startup.python-can.csv", CanLogFormat::Csv, true},
        {"lsg31_audio_startup.blf", CanLogFormat::Blf, true},
        {"lsg31_audio_startup.split.blf", CanLogFormat::Blf, true},
        {"lsg31_audio_startup.candump-screen.txt", CanLogFormat::CandumpScreen, false},
    };
    // The reference for all the comparisons below. Its format and frame count are checked first,
    // because an error here would show up as a mismatch in every other file.
    const ReadResult crtd = ReadFile("lsg31_audio_startup.crtd");
    EXPECT_EQ(crtd.Format, CanLogFormat::Crtd);
    EXPECT_EQ(crtd.Frames, 68u);
    // Guards against an empty comparison: if nothing were reassembled from any file, the equal but
    // empty lists below would pass.
    EXPECT_GT(crtd.Events.size(), 40u);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.File);
        const ReadResult r = ReadFile(form.File);
        EXPECT_EQ(r.Format, form.Format);
        EXPECT_EQ(r.Frames, 68u);
        EXPECT_TRUE(r.Problems.empty());
        EXPECT_EQ(r.Events, form.Timed ? crtd.Events : WithoutTimes(crtd.Events));
    }
    // candump -t d gives gaps: the reader adds them up (the sums may differ from the stamps in the last
    // digit, so the times are compared to the microsecond through the events' six decimals).
    // Told from the content too: gaps go down as well as up, times from the start (-t z) never do.
    for (const CanLogFormat format : {CanLogFormat::CandumpDelta, CanLogFormat::Auto}) {
        // The first pass names the delta format and the second leaves it to detection; both must
        // end in the same format and in events equal to the reference, times included.
        const ReadResult delta = ReadFile("lsg31_audio_startup.candump-td.txt", format);
        EXPECT_EQ(delta.Format, CanLogFormat::CandumpDelta);
        EXPECT_EQ(delta.Events, crtd.Events);
    }
}

// A CAN FD frame gives the same broken-transfer report, with its byte count, whichever log it comes from.
TEST(CanLogReaders, CanFdFramesBreakAlikeInEveryFormat) {
    const std::string dir = std::string(BAPDB_TEST_DATA_DIR) + "/readers/";
    std::vector<std::string> first;
    for (const char* file :
         {"frames.asc", "frames.blf", "frames.csv", "frames.candump.log", "frames-2.0.trc"}) {
        SCOPED_TRACE(file);
        std::string error;
        auto reader = CanLogReader::OpenFile(dir + file, CanLogFormat::Auto, error);
        ASSERT_TRUE(reader) << error;
        std::vector<std::string> breaks;
        // WithoutTimes is needed because the files need not agree on times. It returns its list by
        // value, and the range-for keeps that list alive for the loop. The reader is moved away
        // here and must not be used afterwards.
        for (const std::string& e : WithoutTimes(ReadLog(std::move(reader)).Events))
            if (e.find(" canfd ") != std::string::npos) breaks.push_back(e);
        // The pair at the end reads bytes received/bytes announced. A CAN FD frame announces no
        // transfer length, so the second number is 0 and the first is the size of the frame: 12
        // and 64 bytes.
        const std::vector<std::string> expected = {"- 66c - canfd 12/0", "- 1733311a - canfd 64/0"};
        // The first two reports are compared and later ones are ignored. The min keeps the end
        // iterator inside the vector when there are fewer than two, so that case fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(
            std::vector<std::string>(breaks.begin(), breaks.begin() + std::min<size_t>(2, breaks.size())),
            expected);
    }
}

// "TIME ID CH HEADER" and the payload, whose hex may be spaced out for reading.
std::string JoinHex(const std::string& event) {
    size_t at = 0;
    for (int k = 0; k < 4; ++k) at = event.find(' ', at) + 1;
    std::string data = event.substr(at);
    data.erase(std::remove(data.begin(), data.end(), ' '), data.end());
    return event.substr(0, at) + data;
}

// Worked out by hand from the traces' bytes: the header word's OpCode, LSG and function, the start frame's
// length, the payload as the frames' bytes after their first (or first four) bytes.
TEST(CanLogReaders, MessagesWorkedOutByHand) {
    struct Trace {
        const char* File;
        // A selection of the trace's events, not the full list. A channel of "-" marks a message
        // that came in a single frame, a digit the channel of a multi-frame one.
        std::vector<std::string> Expected;
    };
    const Trace traces[] = {
        {"lsg07_tyre_pressure.crtd",
         {"0.000000 6dd - 7.2.0 030007000400",
          // 39 bytes: 80 27, header 41 C1, then C0 to C4.
          std::string("0.350376 6dd 0 7.1.4 03000700") + "04000800 3807d9" + "00000000000a10" +
              "06020000000000" + "5000001b1b1b1b" + "ff001c1c1c1c1c",
          "0.385665 6c8 0 7.14.1 040105", "0.450506 6dd - 7.17.4 0112",
          // 35 bytes, with three single frames between C3 and C4.
          std::string("0.799793 6dd 0 7.14.4 44010200") + "0a3233352f3430" + "20523138011232" +
              "33352f34302052" + "3138 20436f6d66" + "6f7274",
          "0.900123 6dd 0 7.14.4 440300"}},
        {"lsg0a_parking_aid_startup.crtd",
         {"0.000000 67a - a.2.1 ", "0.198426 6da 0 a.3.4 7807ffe1c0000000",
          // 71 bytes: 80 47, header 42 81, then C0 to C9.
          std::string("0.749582 6da 0 a.1.4 03010a00") + "040108007807ff" + "e1c00000000a10" +
              "040404040f0100" + "06040405ffffff" + "ffeeeeffffffff" + "eeee0000ff0003" + "000101ffffffff" +
              "eeeeffffffffee" + "ee0000ffffffff" + "00010000"}},
        {"lsg2b_secondary_display_startup.crtd",
         {std::string("0.817000 66f 0 2b.1.4 03002b00") + "030108007801ff" + "00000000000a00" +
              "00010100080000" + "00000000000000" + "00000000ffff01" + "0100000001",
          // channel 1, with single frames of the same id between its start and its continuation
          "1.082000 67c 1 2b.12.2 0207080000000000",
          // start frame 80 30 (48 bytes) got C0 and C1, then a new start frame on channel 0
          "19.252000 66f 0 replaced 18/48"}},
        {"lsg31_audio_startup.crtd",
         {std::string("0.870000 66c 0 31.1.4 03003100") + "030108003803ff" + "bd000000000a1e" +
              "00000000000100" + "00000000000600" + "00000000ffff00" + "020000001600",
          // channels 0, 1 and 2 in flight at once
          "9.370000 66c 2 31.1a.4 0000", "9.461000 66c 0 31.15.4 000000010000",
          "9.488000 66c 1 31.16.3 800000ffff"}},
        {"lsg32_navigation_startup.crtd",
         {std::string("0.890000 67d 0 32.1.4 03003200") + "030008003801fe" + "00000000000a03" +
              "0000000007 00ff" + "ffffffff000001" + "00000100000b00" + "fffffffffff000" + "00000000",
          "1.071000 67c 0 32.16.1 000003", "9.640000 67d 1 32.16.3 0000ff",
          "9.671000 67d 0 32.15.4 ffffffff0000ffffffffff"}},
    };
    // Presence alone is checked, so extra events and their order do not matter here. A failure
    // prints the expected event with its spacing, which keeps the frame borders readable.
    for (const Trace& t : traces) {
        SCOPED_TRACE(t.File);
        const ReadResult r = ReadFile(t.File);
        EXPECT_EQ(r.Format, CanLogFormat::Crtd);
        EXPECT_TRUE(r.Problems.empty());
        for (const std::string& e : t.Expected) EXPECT_TRUE(Has(r.Events, JoinHex(e))) << e;
    }
}

// One line of each format and the frame it gives: "t BUS ID[x] [flags] LEN:HEX", "skip", or "bad".
std::string Describe(CanLogReader& reader, const CanFrame& f) {
    char b[96];
    std::snprintf(b, sizeof b, "%s %s %x%s", f.HasTime ? std::to_string(f.Time).c_str() : "-",
                  reader.BusName(f.Bus).c_str(), f.Id, f.Extended ? "x" : "");
    std::string s = b;
    if (f.Remote) s += " remote";
    if (f.Error) s += " error";
    if (f.Fd) s += " fd";
    if (f.Brs) s += " brs";
    if (f.Esi) s += " esi";
    if (f.Tx) s += " tx";
    return s + " " + std::to_string(f.Length) + ":" + Testing::Hex(f.Data, f.Length);
}

// Covers the line-based formats CandumpLog, CandumpScreen, Crtd, Asc and Trc. CSV has its own
// test, since its rows mean nothing without a header row.
TEST(CanLogReaders, LinesOfEachFormat) {
    struct LineCase {
        CanLogFormat Format;
        // One frame line, preceded where needed by the header lines that decide how it is read.
        // The Trc cases use this to choose the version, and in one case the column order.
        const char* Line;
        // "skip" stands for input that gives neither a frame nor a problem, such as comments and
        // status records; "bad" stands for input that gives no frame but is counted as a problem.
        const char* Expected;
    };
    // Some values worked through: in "66C##1112233" the digit after ## holds the flags, 1 for brs,
    // which leaves the three bytes 11 22 33; in "66C##211" the flag 2 is esi and one byte remains.
    // In "CANFD 1 Rx 66C 1 0 9 12" the DLC 9 means 12 bytes, and the line is bad when fewer
    // follow. Trc times are in milliseconds, so 1059.9 becomes 1.059900. An 11-bit id ends at 7FF,
    // which makes 800 bad, and a 29-bit one at 1FFFFFFF, which makes 20000000x bad.
    const LineCase cases[] = {
        {CanLogFormat::CandumpLog, "(1.500000) can0 66C#0C42", "1.500000 can0 66c 2:0c42"},
        {CanLogFormat::CandumpLog, "(1.5) vcan1 1733311A#0102030405060708 T",
         "1.500000 vcan1 1733311ax tx 8:0102030405060708"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C# R", "1.500000 can0 66c 0:"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#R", "1.500000 can0 66c remote 0:"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#R3 R", "1.500000 can0 66c remote 0:"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C##1112233", "1.500000 can0 66c fd brs 3:112233"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C##211", "1.500000 can0 66c fd esi 1:11"},
        {CanLogFormat::CandumpLog, "(1.5) can0 20000080#0000000000000000",
         "1.500000 can0 80x error 8:0000000000000000"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#0102030405060708_9",
         "1.500000 can0 66c 8:0102030405060708"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#012", "bad"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#010203040506070809", "bad"},
        {CanLogFormat::CandumpLog, "(1.5) can0 800#01", "bad"},
        {CanLogFormat::CandumpLog, "(1.5) can0 66C#01 X", "bad"},
        {CanLogFormat::CandumpLog, "1.5 can0 66C#01", "bad"},
        {CanLogFormat::CandumpLog, "", "skip"},
        {CanLogFormat::CandumpScreen, "  can0  66C   [2]  0C 42", "- can0 66c 2:0c42"},
        {CanLogFormat::CandumpScreen, "(1.5)  can0  TX - -  66C   [1]  0C", "1.500000 can0 66c tx 1:0c"},
        {CanLogFormat::CandumpScreen, "  can0  66C   [3]  remote request", "- can0 66c remote 0:"},
        {CanLogFormat::CandumpScreen, "  can0  1733311A  [12]  01 02 03 04 05 06 07 08 09 0A 0B 0C",
         "- can0 1733311ax fd 12:0102030405060708090a0b0c"},
        {CanLogFormat::CandumpScreen, "  can0  66C   [3]  0C 42", "bad"},
        {CanLogFormat::CandumpScreen, "  can0  66C   0C 42", "bad"},
        {CanLogFormat::Crtd, "0.100135 1R11 000006DD 80 27", "0.100135 1 6dd 2:8027"},
        {CanLogFormat::Crtd, "2.5 2T29 1733311A 01", "2.500000 2 1733311ax tx 1:01"},
        {CanLogFormat::Crtd, "2.5 1R11 000006DD", "2.500000 1 6dd 0:"},
        {CanLogFormat::Crtd, "2.5 CXX a comment", "skip"},
        {CanLogFormat::Crtd, "2.5 CEV an event", "skip"},
        {CanLogFormat::Crtd, "2.5 CER bus off", "2.500000  0 error 0:"},
        {CanLogFormat::Crtd, "2.5 1R12 000006DD 01", "bad"},
        {CanLogFormat::Crtd, "2.5 1R11 000008DD 01", "bad"},
        {CanLogFormat::Crtd, "2.5 1R11 000006DD 1", "bad"},
        {CanLogFormat::Asc, " 0.669000 2  66C             Rx   d 2 0C 42", "0.669000 2 66c 2:0c42"},
        {CanLogFormat::Asc, " 0.669 1  1733311Ax       Tx   d 1 0C  Length = 1000 BitCount = 64",
         "0.669000 1 1733311ax tx 1:0c"},
        {CanLogFormat::Asc, " 0.669 1  66C Rx r 4", "0.669000 1 66c remote 0:"},
        {CanLogFormat::Asc, " 0.669 1  ErrorFrame", "0.669000 1 0 error 0:"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 1 0 9 12 01 02 03 04 05 06 07 08 09 0A 0B 0C",
         "0.669000 1 66c fd brs 12:0102030405060708090a0b0c"},
        {CanLogFormat::Asc, " 0.669 CANFD 2 Tx 1733311Ax  Name 0 1 2 2 0C 42  130000  130  3000  0 0 0 0 0",
         "0.669000 2 1733311ax fd esi tx 2:0c42"},
        // Flags without 0x1000: a classic frame the CANFD line carries; 0x10: a remote one.
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 0 0 2 2 0C 42 0 0 0 0 0 0 0 0", "0.669000 1 66c 2:0c42"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 0 0 3 0 0 0 10 0 0 0 0 0", "0.669000 1 66c remote 0:"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 0 0 3 0", "0.669000 1 66c remote 0:"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx ErrorFrame 0 0 0 0 0", "0.669000 1 0 error 0:"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 1 0 9 12 01 02", "bad"},
        {CanLogFormat::Asc, " 0.669 CANFD 1 Rx 66C 1 0 f 65", "bad"},
        // A classic DLC of 9 to 15 carries 8 bytes.
        {CanLogFormat::Asc, " 0.669 1 66C Rx d F 01 02 03 04 05 06 07 08",
         "0.669000 1 66c 8:0102030405060708"},
        {CanLogFormat::Asc, " 0.669 1 FFF Rx d 1 01", "bad"},
        {CanLogFormat::Asc, " 0.669 1 20000000x Rx d 1 01", "bad"},
        {CanLogFormat::Asc, " 0.000000 Start of measurement", "skip"},
        {CanLogFormat::Asc, " 0.5 1 Statistic: D 0 R 0", "skip"},
        {CanLogFormat::Asc, "Begin Triggerblock Thu Jan 01 12:00:00.0 AM 1970", "skip"},
        {CanLogFormat::Asc, " 0.669 2  66C Rx d 3 0C 42", "bad"},
        {CanLogFormat::Asc, "garbage here", "bad"},
        // PEAK traces: a file without ";$FILEVERSION=" is of version 1.0.
        {CanLogFormat::Trc, "     1)      1841  0001   8  00 01 02 03 04 05 06 07",
         "1.841000 1 1 8:0001020304050607"},
        {CanLogFormat::Trc, "     2)      1842.5  1733311A  2  0C 42", "1.842500 1 1733311ax 2:0c42"},
        {CanLogFormat::Trc, "     3)      1843  0300   4  RTR", "1.843000 1 300 remote 0:"},
        {CanLogFormat::Trc, "     4)      1844  FFFFFFFF   4  00 00 00 08  BUSHEAVY", "skip"},
        {CanLogFormat::Trc, "     5)      1845  0800   1  00", "bad"},
        {CanLogFormat::Trc, "     6)      1846  0300   2  00", "bad"},
        {CanLogFormat::Trc, ";$FILEVERSION=1.1\n  1)  1059.9  Tx  0300  2  0C 42",
         "1.059900 1 300 tx 2:0c42"},
        {CanLogFormat::Trc, ";$FILEVERSION=1.1\n  1)  1059.9  Warng  FFFFFFFF  4  00 00 00 08  BUSHEAVY",
         "skip"},
        {CanLogFormat::Trc, ";$FILEVERSION=1.3\n  1)  1059.9 2  Rx  0300 -  2  0C 42",
         "1.059900 2 300 2:0c42"},
        {CanLogFormat::Trc,
         ";$FILEVERSION=2.0\n  1  1059.900 FB  0300 Rx 12 01 02 03 04 05 06 07 08 09 0A 0B 0C",
         "1.059900 1 300 fd brs 12:0102030405060708090a0b0c"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.0\n  1  1059.900 RR  0300 Rx 4", "1.059900 1 300 remote 0:"},
        {CanLogFormat::Trc,
         ";$FILEVERSION=2.1\n  1  1059.900 BI 3 1733311A Tx - 9 01 02 03 04 05 06 07 08 09 0A 0B 0C",
         "1.059900 3 1733311ax fd brs esi tx 12:0102030405060708090a0b0c"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.1\n  1  1059.900 DT 1 0300 Rx - 2 0C 42 ",
         "1.059900 1 300 2:0c42"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.1\n  1  1059.900 ST 1 - Rx - 4 00 00 00 00", "skip"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.1\n  1  1059.900 ER 1 - Rx - 5 00 00 00 00 00",
         "1.059900 1 0 error 0:"},
        {CanLogFormat::Trc,
         ";$FILEVERSION=2.1\n;$COLUMNS=N,O,T,B,I,d,l,D\n  1  1059.900 FD 1 0300 Rx 12 01 02 03 04 05 06 07 "
         "08 09 0A 0B 0C",
         "1.059900 1 300 fd 12:0102030405060708090a0b0c"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.1\n  1  1059.900 XX 1 0300 Rx - 2 0C 42", "bad"},
        {CanLogFormat::Trc, ";$FILEVERSION=2.1\n  1  1059.900 DT 1 0300 Rx - 2 0C", "bad"},
        {CanLogFormat::Trc, ";$FILEVERSION=1.2\n  1)  1059.9 1  Rx  0300  2  0C 42", "bad"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // Held in a named string because the reader works from a pointer and a length; the string
        // outlives the reader declared below.
        const std::string text = c.Line;
        std::string error;
        auto reader = CanLogReader::OpenMemory(text.data(), text.size(), c.Format, error);
        ASSERT_TRUE(reader) << error;
        CanFrame f;
        const bool got = reader->Next(f);
        // Next returning false covers two outcomes, and the problem count tells them apart. The
        // count is looked at only when there was no frame, so a problem reported along with a
        // frame would not show here.
        const std::string what = got ? Describe(*reader, f) : reader->ProblemCount() ? "bad" : "skip";
        EXPECT_EQ(what, c.Expected);
    }
}

TEST(CanLogReaders, CsvFindsColumnsByNameAndDecodesBase64) {
    // There is no channel column, and the frames come out on bus "0". The first payload has 12
    // base64 characters, one of them padding, which makes 8 bytes and agrees with its dlc. The
    // remote row names a dlc of 2 but carries no data, so its frame has length 0.
    const std::string text =
        "timestamp,arbitration_id,extended,remote,error,dlc,data\n"
        "0.669,0x66c,0,0,0,8,DEIDADEAAwE=\n"
        "1.5,0x1733311a,1,0,0,1,AQ==\n"
        "1.6,0x66c,0,1,0,2,\n"
        "1.7,0x66c,0,0,0,2,!!\n"
        "1.8,0x66c,0,0\n";
    std::string error;
    auto reader = CanLogReader::OpenMemory(text.data(), text.size(), CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Format(), CanLogFormat::Csv);
    std::vector<std::string> frames;
    CanFrame f;
    while (reader->Next(f)) frames.push_back(Describe(*reader, f));
    EXPECT_EQ(frames, (std::vector<std::string>{"0.669000 0 66c 8:0c42030031000301",
                                                "1.500000 0 1733311ax 1:01", "1.600000 0 66c remote 0:"}));
    ASSERT_EQ(reader->Problems().size(), 2u);
    EXPECT_EQ(reader->Problems()[0].Line, 5u);
    EXPECT_EQ(reader->Problems()[1].Line, 6u);
}

// The header changes how later lines are read: with "base dec" the id 1644 is 0x66C and the bytes
// 12 66 are 0C 42, and with relative timestamps each time is a gap after the line before.
TEST(CanLogReaders, AscHeaderSetsDecimalBaseAndRelativeTimes) {
    const std::string text =
        "date Thu Dec 24 02:10:30.883 AM 2026\n"
        "base dec  timestamps relative\n"
        "Begin Triggerblock\n"
        " 0.5 1  1644  Rx d 2 12 66\n"
        " 0.25 1  1644  Rx d 1 255\n"
        "End TriggerBlock\n";
    std::string error;
    auto reader = CanLogReader::OpenMemory(text.data(), text.size(), CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(reader->Format(), CanLogFormat::Asc);
    CanFrame f;
    ASSERT_TRUE(reader->Next(f));
    EXPECT_EQ(Describe(*reader, f), "0.500000 1 66c 2:0c42");
    ASSERT_TRUE(reader->Next(f));
    // The gap of 0.25 is added to the 0.5 of the first frame. Read as an absolute time, it would
    // print 0.250000 and go backwards.
    EXPECT_EQ(Describe(*reader, f), "0.750000 1 66c 1:ff");
    EXPECT_FALSE(reader->Next(f));
    // The date, base and trigger block lines are recognised as part of the format and not counted
    // as malformed.
    EXPECT_EQ(reader->ProblemCount(), 0u);
}

TEST(CanLogReaders, MalformedLinesAreReportedWithLineNumbersAndSkipped) {
    const std::string text =
        "(0.100000) can0 66C#3C42\n"
        "(0.200000) can0 66C#3C4\n"
        "\n"
        "this is not a frame\n"
        "(0.300000) can0 66C#3C4201\r\n"
        "(0.400000) can0 66C#3C4202";  // the last line has no newline
    const ReadResult r = ReadText(text);
    EXPECT_EQ(r.Format, CanLogFormat::CandumpLog);
    EXPECT_EQ(r.Events, (std::vector<std::string>{"0.100000 66c - 31.2.3 ", "0.300000 66c - 31.2.3 01",
                                                  "0.400000 66c - 31.2.3 02"}));
    ASSERT_EQ(r.Problems.size(), 2u);
    EXPECT_EQ(r.Problems[0].Line, 2u);
    EXPECT_EQ(r.Problems[1].Line, 4u);
}

// A line of 200000 characters has to be dropped as a whole: the frame after it must still be read,
// and the line must not be reported once per piece. Memory and pipe input are both tried, because
// a pipe delivers the text in pieces.
TEST(CanLogReaders, AnOverlongLineIsOneProblem) {
    std::string text =
        "(0.100000) can0 66C#3C42\n" + std::string(200000, 'A') + "\n(0.200000) can0 66C#3C4201\n";
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "pipe");
        ReadResult r;
        if (inMemory) {
            r = ReadText(text);
        } else {
            int fds[2];
            ASSERT_EQ(BapDb::Test::MakePipe(fds), 0);
            // The writing needs its own thread: the text is larger than a usual pipe buffer, so
            // writing it from this thread before reading would block with nobody emptying the
            // pipe.
            std::thread writer([&] {
                // A write to a pipe may take just part of the data, so the loop goes on from what
                // has been accepted so far.
                size_t done = 0;
                while (done < text.size())
                    done += static_cast<size_t>(write(fds[1], text.data() + done, text.size() - done));
                // Closing the write end is what gives the reader its end of input; without it the
                // last Next would wait for ever.
                close(fds[1]);
            });
            std::string error;
            auto reader = CanLogReader::OpenDescriptor(fds[0], true, CanLogFormat::Auto, error);
            ASSERT_TRUE(reader) << error;
            // Reads to the end before joining. Joining first could deadlock, as the writer may be
            // waiting for room in the pipe.
            r = ReadLog(std::move(reader));
            writer.join();
        }
        EXPECT_EQ(r.Events, (std::vector<std::string>{"0.100000 66c - 31.2.3 ", "0.200000 66c - 31.2.3 01"}));
        ASSERT_EQ(r.Problems.size(), 1u);
        // The long line counts as a single line, so its number is 2 however many pieces it arrived
        // in.
        EXPECT_EQ(r.Problems[0].Line, 2u);
    }
}

// A named format switches detection off: the reader opens on a file of another format and reports
// its lines instead of refusing it. The 68 problems match the 68 frames that the same file gives
// when read as Crtd.
TEST(CanLogReaders, ForcedFormatReadsEveryLineThatWay) {
    const ReadResult r = ReadFile("lsg31_audio_startup.crtd", CanLogFormat::CandumpLog);
    EXPECT_EQ(r.Format, CanLogFormat::CandumpLog);
    EXPECT_EQ(r.Frames, 0u);
    EXPECT_EQ(r.Problems.size(), 68u);
}

TEST(CanLogReaders, OpenFailsClearly) {
    struct OpenCase {
        std::string Text;
        CanLogFormat Format;
        const char* Error;
    };
    // From top to bottom: nothing to detect from, text that fits no format, text forced into BLF,
    // and a file that has the BLF signature but ends inside the header. The last is still detected
    // as BLF, so the error is about the header and not about an unknown format.
    const OpenCase cases[] = {
        {"", CanLogFormat::Auto, "the log is empty"},
        {"hello\nworld\n", CanLogFormat::Auto, "cannot tell the log format from its first lines; name it"},
        {"(0.1) can0 66C#00\n", CanLogFormat::Blf, "not a BLF file (no LOGG signature)"},
        {"LOGG\x90", CanLogFormat::Auto, "the BLF file header is cut off"},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.Error);
        std::string error;
        // Failure shows as a null reader together with a text in error. The texts are compared
        // exactly, so rewording a message means changing the table too.
        EXPECT_FALSE(CanLogReader::OpenMemory(c.Text.data(), c.Text.size(), c.Format, error));
        EXPECT_EQ(error, c.Error);
    }
    std::string error;
    EXPECT_FALSE(CanLogReader::OpenFile(Traces + "missing.log", CanLogFormat::Auto, error));
    // Searched for and not compared in full, because the message also holds the path of the data
    // directory, which differs between machines.
    EXPECT_NE(error.find("missing.log: No such file or directory"), std::string::npos) << error;
}

// A frame comes out as soon as its line has arrived: the reader does not wait for more input.
TEST(CanLogReaders, PipeGivesEachFrameWithoutWaitingForMore) {
    int fds[2];
    ASSERT_EQ(BapDb::Test::MakePipe(fds), 0);
    // Both lines are in the pipe before the reader is opened, and they fit without blocking, so
    // any waiting measured below is for input that the reader did not need.
    const std::string first = "(0.100000) can0 66C#3C42\n(0.200000) can0 66C#3C4201\n";
    ASSERT_EQ(write(fds[1], first.data(), first.size()), static_cast<long>(first.size()));
    // The writer keeps the pipe open for a while: a reader that reads ahead would block until then.
    std::thread writer([fd = fds[1]] {
        // Must stay clearly longer than the 2 seconds allowed below: a reader that waits for more
        // input gets it after 3 seconds and misses the limit.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const std::string last = "(0.300000) can0 66C#3C4202\n";
        if (write(fd, last.data(), last.size()) < 0) return;
        close(fd);
    });
    // Taken before the reader is opened, so format detection is timed too; it has to decide from
    // the two lines that are there.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    auto reader = CanLogReader::OpenDescriptor(fds[0], true, CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    CanFrame f;
    ASSERT_TRUE(reader->Next(f));
    ASSERT_TRUE(reader->Next(f));
    EXPECT_EQ(f.Length, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // This call is expected to block until the writer has slept and sent its line, so it comes
    // after the time check.
    ASSERT_TRUE(reader->Next(f));
    EXPECT_EQ(f.Data[2], 2);
    // The writer closes its end after the last line, so the reader sees the end of input and not a
    // pause.
    EXPECT_FALSE(reader->Next(f));
    writer.join();
}

// Damaged logs of every format, read as every format: each reader reports and goes on, and never reads
// outside its buffers (the sanitizer build checks that).
TEST(CanLogReaders, DamagedLogsNeverStopTheReader) {
    const char* const files[] = {"lsg31_audio_startup.crtd",
                                 "lsg31_audio_startup.candump-L.log",
                                 "lsg31_audio_startup.candump-ta.txt",
                                 "lsg31_audio_startup.asc",
                                 "lsg31_audio_startup.python-can.csv",
                                 "lsg31_audio_startup.blf",
                                 "lsg31_audio_startup.split.blf",
                                 "lsg31_audio_startup.candump-L.log.gz",
                                 "../readers/frames-2.1.trc",
                                 "../readers/frames-1.3.trc",
                                 "../readers/frames.asc",
                                 "../readers/frames.blf"};
    const CanLogFormat formats[] = {
        CanLogFormat::Auto,         CanLogFormat::CandumpLog, CanLogFormat::CandumpScreen,
        CanLogFormat::CandumpDelta, CanLogFormat::Crtd,       CanLogFormat::Asc,
        CanLogFormat::Csv,          CanLogFormat::Blf,        CanLogFormat::Trc};
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated. The
    // sequence runs on across files and rounds, and adding or moving a file therefore changes the
    // damage done to those after it.
    uint32_t x = 1;
    // The multiplication wraps, which is well defined for unsigned values. The shift drops the low
    // bits, which repeat after short periods in a generator of this kind.
    auto next = [&x] { return (x = x * 1103515245u + 12345u) >> 8; };
    for (const char* name : files) {
        std::ifstream in(Traces + name, std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Catches a missing file as well as an empty one, and keeps the modulo by the size below
        // from dividing by zero.
        ASSERT_FALSE(original.empty()) << name;
        for (int round = 0; round < 40; ++round) {
            // Starts from the undamaged bytes in each round, so damage does not build up.
            std::string damaged = original;
            // Changes 1 to 8 bytes: round 0 changes one, round 7 eight, and round 8 starts again
            // at one. The same position may be hit twice.
            for (int k = 0; k < 1 + round % 8; ++k)
                damaged[next() % damaged.size()] = static_cast<char>(next());
            // Rounds 4, 9, 14 and so on up to 39 also cut the log to a random shorter length,
            // possibly zero, to end it in the middle of a line, record or compressed block.
            if (round % 5 == 4) damaged.resize(next() % damaged.size());
            for (CanLogFormat format : formats) {
                std::string error;
                auto reader = CanLogReader::OpenMemory(damaged.data(), damaged.size(), format, error);
                // Refusing to open is an accepted outcome, for instance when the signature is hit
                // or a text log is read as BLF.
                if (!reader) continue;
                EventLog log;
                BapReassembler r(log);
                CanFrame f;
                uint64_t frames = 0;
                // The cap ends the loop even if a damaged log were to yield frames without end.
                while (reader->Next(f) && frames < 100000) {
                    // 64 bytes is the largest CAN FD payload. The check stands before Push so that
                    // a wrong length is caught before the reassembler uses it.
                    ASSERT_LE(f.Length, 64);
                    r.Push(f);
                    ++frames;
                }
                r.Finish();
            }
        }
    }
}

TEST(CanIdMap, ReadsNamesAndIdsAndResolvesThem) {
    CanIdMap map;
    std::vector<CanLogProblem> problems;
    map.Parse(
        "# audio\n"
        "Audio_Rsp 0x66C\n"
        "Audio_Req 1660   # decimal\n"
        "\n"
        "Broken\n"
        "Audio_Rsp 0x111\n"
        "Bad 0x20000000\n"
        "Extra 0x1 0x2\n",
        problems);
    uint32_t id = 0;
    EXPECT_TRUE(map.GetMessageId(id, "Audio_Rsp"));
    EXPECT_EQ(id, 0x66Cu);
    EXPECT_TRUE(map.GetMessageId(id, "Audio_Req"));
    EXPECT_EQ(id, 0x67Cu);
    // Names are matched with their case, and a null name is answered with false.
    EXPECT_FALSE(map.GetMessageId(id, "audio_rsp"));
    EXPECT_FALSE(map.GetMessageId(id, nullptr));
    std::vector<uint64_t> lines;
    for (const CanLogProblem& p : problems) lines.push_back(p.Line);
    EXPECT_EQ(lines, (std::vector<uint64_t>{5, 6, 7, 8}));
    // Holds the ids of the two good lines and nothing from the rejected ones. 1660 is 0x67C.
    EXPECT_EQ(map.Selection().Ids(), (std::vector<uint32_t>{0x66C, 0x67C}));

    std::string note;
    CanIdSelection given;
    // The order of preference: ids given directly win over the map, the map is used when none are
    // given, and with neither the choice is all ids. That last case alone fills the note. The same
    // string is passed throughout, so it has to be seen empty before the final call.
    given.Add(0x123);
    EXPECT_EQ(ChooseIds(&given, &map, note).Ids(), std::vector<uint32_t>{0x123});
    EXPECT_TRUE(note.empty());
    EXPECT_EQ(ChooseIds(nullptr, &map, note).Ids(), (std::vector<uint32_t>{0x66C, 0x67C}));
    EXPECT_TRUE(note.empty());
    EXPECT_TRUE(ChooseIds(nullptr, nullptr, note).IsAll());
    EXPECT_FALSE(note.empty());
}

TEST(BapScan, TellsBapIdsFromOthers) {
    // The audio trace's two ids, an id whose headers all name LSG 0, and one of arbitrary signal bytes.
    std::string error;
    auto reader = CanLogReader::OpenFile(Traces + "lsg31_audio_startup.crtd", CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    BapScan scan;
    CanFrame f;
    // Keeps the time of the trace's last frame so that the made-up frames continue from there and
    // time does not run backwards in the scan.
    double last = 0;
    while (reader->Next(f)) {
        scan.Push(f);
        last = f.Time;
    }
    // A fixed seed, so the noise and with it the verdict on id 0x100 are the same in each run.
    uint32_t x = 12345;
    for (int k = 0; k < 200; ++k) {
        CanFrame g;
        g.HasTime = true;
        g.Time = last + 0.001 * k;
        g.Id = 0x100;
        g.Length = 8;
        for (uint8_t& b : g.Data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
        scan.Push(g);
        // The same frame is used again for the second id. Its first two bytes are overwritten
        // below, while the third keeps its noise value and serves as payload.
        g.Id = 0x200;
        g.Length = 3;
        g.Data[0] = static_cast<uint8_t>(0x10 * (1 + k % 7));  // OpCodes 1 to 7 of LSG 0
        // For k = 0 the header is 0x100F: OpCode 1, LSG 0, function 0xF. The first byte runs from
        // 0x10 to 0x70, so its top bit stays clear and no frame looks like the start of a long
        // transfer.
        g.Data[1] = 0x0F;
        scan.Push(g);
    }
    // Ends the scan before the entries are fetched, so the verdicts rest on everything that was
    // pushed.
    scan.Finish();
    const std::vector<BapScanEntry> entries = scan.Entries();
    // The entries are expected in ascending order of id, although the trace's ids were pushed
    // first; the indexes below rely on that.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].CanId, 0x100u);
    EXPECT_FALSE(entries[0].LooksLikeBap);
    EXPECT_EQ(entries[1].CanId, 0x200u);
    EXPECT_EQ(entries[1].Lsgs(), std::vector<uint32_t>{0});
    // Consistent headers are not enough: this id names one LSG throughout and is still turned
    // down.
    EXPECT_FALSE(entries[1].LooksLikeBap);
    EXPECT_EQ(entries[2].CanId, 0x66Cu);
    EXPECT_EQ(entries[2].Lsgs(), std::vector<uint32_t>{0x31});
    EXPECT_TRUE(entries[2].LooksLikeBap);
    EXPECT_EQ(entries[2].Breaks, 0u);
    EXPECT_EQ(entries[3].CanId, 0x67Cu);
    EXPECT_TRUE(entries[3].LooksLikeBap);
    // Ties the scan to the trace: the two audio ids together account for all of its 68 frames, and
    // none is lost or counted twice.
    EXPECT_EQ(entries[2].Frames + entries[3].Frames, 68u);
}

}  // namespace
