// The readers on logs made to hurt them: sizes and times beyond what any log has, names beyond any
// interface's, damaged BLF objects. Each bad line or object is refused, counted and placed (a line, or a
// BLF object and its byte), and the good frames around it still come out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "support/BlfWriter.h"

using namespace BapDb::Ext;
using namespace std::string_literals;

namespace {

using BapDb::Test::BlfContainer;
using BapDb::Test::BlfHeader;
using BapDb::Test::BlfObject;

// A CAN message object of one data byte.
std::string BlfCan(uint32_t rawId, uint8_t first, uint64_t stamp = 1000, uint32_t flags = 2) {
    // The qualified name is needed: a plain BlfCan would find this function itself, not the
    // writer's.
    return BapDb::Test::BlfCan(rawId, {first}, stamp, flags);
}

// What one log gave, in a form the tests can compare whole. Where opening failed, Firsts and
// Problems are empty and Error says why.
struct Read {
    std::vector<uint8_t> Firsts;  // the first data byte of each frame
    std::vector<std::string> Problems;
    std::string Error;
};

// Takes the reader over and reads it to the end. The reader is gone after the call, so everything
// the tests look at is copied into the result.
Read ReadAll(std::unique_ptr<CanLogReader> reader) {
    Read r;
    // A frame without data adds a 0, so Firsts has one entry for each frame that came out.
    CanFrame f;
    while (reader->Next(f)) r.Firsts.push_back(f.Length ? f.Data[0] : 0);
    for (const CanLogProblem& p : reader->Problems()) r.Problems.push_back(p.Position() + ": " + p.Text);
    r.Error = reader->ReadError();
    return r;
}

Read ReadBytes(const std::string& bytes, CanLogFormat format = CanLogFormat::Auto) {
    std::string error;
    // The reader is used up before this function returns, so bytes outlives it.
    auto reader = CanLogReader::OpenMemory(bytes.data(), bytes.size(), format, error);
    if (!reader) {
        Read r;
        r.Error = error;
        return r;
    }
    return ReadAll(std::move(reader));
}

TEST(ReaderLimits, DamagedBlfObjectsAreRefusedAndPlacedByObjectAndByte) {
    // The top bit of a raw id marks it as extended: the same 0x1733311A is refused without the bit
    // and read with it.
    const uint32_t Ext = 0x80000000u;
    struct Case {
        const char* What;
        std::string Log;
        std::vector<uint8_t> Firsts;
        std::vector<std::string> Problems;
    };
    const std::string h = BlfHeader();
    // With flags 1 a stamp counts units of 10 microseconds, so 1e17 of them are exactly 1e12 s,
    // the first time refused. In the container cases the expected numbers show that a container
    // read without trouble takes no object number, while a refused one does: the second container
    // is object 2, after the one object inside the first. It starts at byte 216 because the first
    // fills 72 bytes from 144.
    const Case cases[] = {
        // Objects of 48 bytes after the header of 144: the second starts at byte 192.
        {"a standard id of 29 bits",
         h + BlfCan(0x66C, 1) + BlfCan(0x1733311A, 2) + BlfCan(Ext | 0x1733311A, 3),
         {1, 3},
         {"object 2 at byte 192: standard CAN id out of range: 0x1733311A"}},
        {"a time of 1e12 s or more",
         h + BlfCan(0x66C, 1) + BlfCan(0x66C, 2, 100000000000000000ull, 1) + BlfCan(0x66C, 3),
         {1, 3},
         {"object 2 at byte 192: time out of range (1e12 s or more)"}},
        // Inside a container the byte is the container's; a CAN object claiming 64 MB would take the
        // next container's frames with it.
        {"a CAN object claiming 64 MB",
         h +
             BlfContainer(BlfCan(0x66C, 1) + BlfObject(1, std::string(16, '\0'), 0, 2, 64u << 20) +
                          BlfCan(0x66C, 2)) +
             BlfContainer(BlfCan(0x66C, 3)),
         {1, 2, 3},
         {"object 2 at byte 144: bad object header"}},
        {"a container claiming 64 MB from a few bytes",
         h + BlfContainer(BlfCan(0x66C, 1)) + BlfContainer(BlfCan(0x66C, 2), 64u << 20) +
             BlfContainer(BlfCan(0x66C, 3)),
         {1, 3},
         {"object 2 at byte 216: log container claims 67108864 bytes from 36"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Read r = ReadBytes(c.Log);
        // Damage to one object is a problem, not a read error: reading goes on behind it.
        EXPECT_EQ(r.Error, "");
        EXPECT_EQ(r.Firsts, c.Firsts);
        EXPECT_EQ(r.Problems, c.Problems);
    }
}

TEST(ReaderLimits, ReadErrorsNameTheByte) {
    const std::string path = testing::TempDir() + "cut.blf";
    {
        // The block closes the file, and so writes it out, before the reader opens it.
        std::ofstream out(path, std::ios::binary);
        // The log is 144 + 2 * 48 = 240 bytes long. Without the last 10 the first object is whole,
        // and the second, from byte 192, breaks off at byte 230.
        const std::string log = BlfHeader() + BlfCan(0x66C, 1) + BlfCan(0x66C, 2);
        out << log.substr(0, log.size() - 10);
    }
    std::string error;
    auto reader = CanLogReader::OpenFile(path, CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    const Read r = ReadAll(std::move(reader));
    EXPECT_EQ(r.Firsts, std::vector<uint8_t>{1});
    EXPECT_EQ(r.Error, "the file ends inside an object at byte 192");
    // ReadAll has destroyed the reader by now, so the file is no longer held open, which would
    // keep Windows from removing it.
    std::remove(path.c_str());
}

TEST(ReaderLimits, TimesBeyondAnyLogAreRefusedWithTheirLine) {
    struct Case {
        CanLogFormat Format;
        std::string Log;
        std::vector<uint8_t> Firsts;
        std::vector<std::string> Problems;
    };
    const Case cases[] = {
        {CanLogFormat::CandumpLog,
         "(999999999999.5) can0 123#01\n(1000000000000) can0 123#02\n(0.1) can0 123#03\n",
         {1, 3},
         {"line 2: time out of range (1e12 s or more)"}},
        // No digit is dropped: 22 digits are not 18 of them.
        {CanLogFormat::CandumpLog,
         "(1234567890123456789012.0) can0 123#01\n(0.1) can0 123#03\n",
         {3},
         {"line 1: time out of range (1e12 s or more)"}},
        {CanLogFormat::Csv,
         "timestamp,arbitration_id,extended,remote,error,dlc,data\n1e400,0x123,0,0,0,1,AQ==\n0.5,0x123,0,0,0,"
         "1,Aw==\n",
         {3},
         {"line 2: time is not a finite number"}},
        // Gaps that add up beyond any log: that frame is refused, the sum goes on from before it.
        {CanLogFormat::CandumpDelta,
         "(999999999999.000000) can0 123 [1] 01\n(999999999999.000000) can0 123 [1] 02\n(000.100000) can0 "
         "123 [1] 03\n",
         {1, 3},
         {"line 2: the gaps add up to 1e12 s or more"}},
        {CanLogFormat::Asc,
         "base hex  timestamps relative\n999999999999.0 1 123 Rx d 1 01\n999999999999.0 1 123 Rx d 1 02\n0.1 "
         "1 "
         "123 Rx d 1 03\n",
         {1, 3},
         {"line 3: the relative times add up to 1e12 s or more"}},
        {CanLogFormat::Trc,
         "  1)  1000000000000000  0123  1  01\n  2)  100  0123  1  03\n",
         {3},
         {"line 1: time out of range (1e12 s or more)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Log);
        const Read r = ReadBytes(c.Log, c.Format);
        EXPECT_EQ(r.Firsts, c.Firsts);
        EXPECT_EQ(r.Problems, c.Problems);
    }
}

TEST(ReaderLimits, InterfaceNamesAndCountsAreBounded) {
    const std::string longest(CanLogReader::MaxBusName, 'n');
    // Tries both sides of the limit: the name of 64 bytes passes, the one of 65 is refused.
    Read r = ReadBytes("(0.1) " + longest + " 123#01\n(0.2) " + longest + "x 123#02\n(0.3) can0 123#03\n");
    EXPECT_EQ(r.Firsts, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(r.Problems, std::vector<std::string>{"line 2: interface name longer than 64 bytes"});

    std::string log;
    for (size_t k = 0; k <= CanLogReader::MaxBuses; ++k) log += "(0.1) i" + std::to_string(k) + " 123#01\n";
    // A name already known must still be read once the table is full.
    log += "(0.2) i0 123#02\n";
    std::string error;
    auto reader = CanLogReader::OpenMemory(log.data(), log.size(), CanLogFormat::Auto, error);
    ASSERT_TRUE(reader) << error;
    r = ReadAll(std::move(reader));
    // 4096 frames with new names, and the repeated i0.
    EXPECT_EQ(r.Firsts.size(), CanLogReader::MaxBuses + 1);
    EXPECT_EQ(r.Problems, std::vector<std::string>{"line 4097: more than 4096 CAN interfaces in one log"});
}

TEST(ReaderLimits, BlankLinesCountTowardsTellingTheFormat) {
    const std::string log = std::string(40, '\n') + "(0.1) can0 123#01\n";
    std::string error;
    EXPECT_FALSE(CanLogReader::OpenMemory(log.data(), log.size(), CanLogFormat::Auto, error));
    EXPECT_EQ(error, "cannot tell the log format from its first 32 lines; name it");
    // With the format named nothing has to be detected, and the same log reads.
    EXPECT_EQ(ReadBytes(log, CanLogFormat::CandumpLog).Firsts, std::vector<uint8_t>{1});
}

TEST(ReaderLimits, IdMapMessagesShowControlBytes) {
    CanIdMap map;
    std::vector<CanLogProblem> problems;
    // The literal is split after \0 because "\02" would be read as a single octal escape. The s
    // suffix keeps the text behind the zero byte, which a plain C string would lose.
    map.Parse(
        "A 0x1\0"
        "2\nB\x01 0x2\nB\x01 0x3\n"s,
        problems);
    ASSERT_EQ(problems.size(), 2u);
    // The zero byte does not end the word: the 2 behind it is still part of the refused id.
    EXPECT_EQ(problems[0].Text, "bad CAN id \"0x1\\x002\"");
    EXPECT_EQ(problems[1].Text, "message B\\x01 given twice; the first id stays");
}

}  // namespace
