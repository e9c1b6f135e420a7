// The extension library as a host sees it: its public headers and the shared library only.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bapdb-ext/BapTransport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/MessageJson.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb/BapDb.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb::Ext;
using BapDb::Test::ScratchDir;

// Held as a std::string so that the tests can put a file name after it with +; two string literals
// could not be joined that way.
const std::string Examples = BAPDB_EXAMPLES_DIR;

// One input line and what parsing it must give. Which columns count depends on Status: the three
// names and Hex are compared for a Record, Error for an Error, and for Skipped only the status and
// the line number, so the other columns stay empty.
struct LineCase {
    const char* Line;
    ReadStatus Status;
    const char* Lsg;
    const char* Fct;
    const char* Op;
    const char* Hex;    // expected payload, lower-case hex
    const char* Error;  // expected error text (Error status)
};

// The names are kept as written and the payload may be spelled loosely: "0C,01:0x02" gives the
// bytes 0c 01 02, with the comma, the colon and the 0x prefix dropped. Two messages about odd
// digits differ on purpose: in "0 C" the space cuts a byte in half, so its position is named
// (counted from 1), while "0C 1" has an odd count only at its end and names none.
TEST(PayloadLineReader, ParsesLinesOfEveryShape) {
    const std::vector<LineCase> cases = {
        {"Radio Volume Status 0C", ReadStatus::Record, "Radio", "Volume", "Status", "0c", ""},
        {"  0x2A\t16 4  0C,01:0x02  ", ReadStatus::Record, "0x2A", "16", "4", "0c0102", ""},
        {"Radio Volume Status 0C # twelve steps", ReadStatus::Record, "Radio", "Volume", "Status", "0c", ""},
        {"Radio BAP_Config Get", ReadStatus::Record, "Radio", "BAP_Config", "Get", "", ""},
        {"Radio BAP_Config Get   # no payload", ReadStatus::Record, "Radio", "BAP_Config", "Get", "", ""},
        {"Radio Volume Status 0C\r", ReadStatus::Record, "Radio", "Volume", "Status", "0c", ""},
        {"", ReadStatus::Skipped, "", "", "", "", ""},
        {"   \t", ReadStatus::Skipped, "", "", "", "", ""},
        {"# Radio Volume Status 0C", ReadStatus::Skipped, "", "", "", "", ""},
        {"Radio Volume", ReadStatus::Error, "", "", "", "", "expected 'LSG FUNCTION OPCODE [HEX...]'"},
        {"Radio Volume Status 0G", ReadStatus::Error, "", "", "", "",
         "bad payload '0G': 'G' is not a hexadecimal digit (position 2)"},
        {"Radio Volume Status 0C 1", ReadStatus::Error, "", "", "", "",
         "bad payload '0C 1': odd number of hexadecimal digits"},
        {"Radio Volume Status 0 C", ReadStatus::Error, "", "", "", "",
         "bad payload '0 C': odd number of hexadecimal digits before position 2"},
    };
    // Record and error text are made anew for each case, so nothing left by one line can satisfy
    // the checks of the next.
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.Line);
        PayloadRecord record;
        std::string error;
        // The line number 7 is arbitrary. A wrong status ends the test, because the checks below
        // are chosen by the expected status and would compare fields that were not filled.
        ASSERT_EQ(ParsePayloadLine(c.Line, 7, record, error), c.Status);
        // Holds for every status: skipped and failed lines must carry their number too, not just
        // records.
        EXPECT_EQ(record.Line, 7u);
        if (c.Status == ReadStatus::Error) {
            EXPECT_EQ(error, c.Error);
        } else if (c.Status == ReadStatus::Record) {
            EXPECT_EQ(record.Lsg, c.Lsg);
            EXPECT_EQ(record.Fct, c.Fct);
            EXPECT_EQ(record.Op, c.Op);
            // Turned back into text so that one column of the table can describe payloads of any
            // length; an operation without a payload gives the empty string.
            EXPECT_EQ(LowerHex(record.Data.data(), record.Data.size()), c.Hex);
        }
    }
}

// Two digits make a byte, so 8190 digits are the most that fit. The failing text is longer by two
// digits, not one: the count stays even, and the refusal can only come from the length, not from
// the check for an odd number of digits.
TEST(PayloadLineReader, LimitsPayloadsToWhatBapCarries) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(ParseHexPayload(std::string(MaxPayloadBytes * 2, 'a'), bytes, error));
    // The literal ties MaxPayloadBytes to the number that the error text below spells out.
    EXPECT_EQ(bytes.size(), 4095u);
    EXPECT_FALSE(ParseHexPayload(std::string(MaxPayloadBytes * 2 + 2, 'a'), bytes, error));
    EXPECT_EQ(error, "more than 4095 bytes, the most a BAP message can carry");
}

TEST(PayloadLineReader, CountsLinesAcrossSkippedAndFailedOnes) {
    std::istringstream input("# header\nRadio Volume Status 0C\n\nRadio Volume\nRadio Band Status 02\n");
    PayloadLineReader reader(input);
    PayloadRecord record;
    std::string error;
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Record);
    EXPECT_EQ(record.Line, 2u);
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Error);
    EXPECT_EQ(record.Line, 4u);
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Record);
    EXPECT_EQ(record.Line, 5u);
    EXPECT_EQ(record.Fct, "Band");
    EXPECT_EQ(reader.Next(record, error), ReadStatus::End);
}

TEST(PayloadLineReader, SkipsAnOverlongLineAndGoesOn) {
    // The limit itself fits; one byte more is an error for that line only, also as the last line.
    const std::string fits = "Radio Volume Status 0C" + std::string(PayloadLineReader::MaxLine - 22, ' ');
    // "Radio Volume Status 0C" has 22 characters, so the padded line is exactly MaxLine bytes
    // without its line feed. The last line is three times the limit and has no line feed, so the
    // end of the input has to close it.
    std::istringstream input(fits + "\n" + std::string(PayloadLineReader::MaxLine + 1, 'x') +
                             "\nRadio Band Status 02\n" + std::string(3 * PayloadLineReader::MaxLine, '1'));
    PayloadLineReader reader(input);
    PayloadRecord record;
    std::string error;
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Record);
    EXPECT_EQ(record.Data, std::vector<uint8_t>{0x0C});
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Error);
    EXPECT_EQ(record.Line, 2u);
    EXPECT_EQ(error, "line longer than 65536 bytes");
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Record);
    // An overlong line counts as one line. Were its rest read as further lines, this record would
    // come later and with a higher number.
    EXPECT_EQ(record.Line, 3u);
    EXPECT_EQ(record.Fct, "Band");
    ASSERT_EQ(reader.Next(record, error), ReadStatus::Error);
    EXPECT_EQ(record.Line, 4u);
    // The last line, three limits long, gave a single error and not one for each stretch of
    // MaxLine bytes.
    EXPECT_EQ(reader.Next(record, error), ReadStatus::End);
}

// Gives each test its own database, loaded from copies of the example files. Copies are needed
// because an import writes its log next to the file it reads, as the LogPath check shows; the
// examples themselves stay untouched.
class ExampleDatabase : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on all three
    // files being loaded completely. The log checks are not fatal, since the tests can do without
    // a log.
    void SetUp() override {
        for (const char* name : {"Config.xml", "Radio_Telephone_FBlock.xml", "Climate_LCU.xml"})
            Scratch.Copy(Examples + "/" + name, name);
        FileReport config = Db.AddSwConfig(Scratch.Path("Config.xml"));
        ASSERT_TRUE(config.Complete()) << config.Problem;
        EXPECT_TRUE(config.LogWritten);
        EXPECT_EQ(config.LogPath, Scratch.Path("Config.xml.log"));
        ASSERT_TRUE(Db.AddFunctionCatalog(Scratch.Path("Radio_Telephone_FBlock.xml")).Complete());
        ASSERT_TRUE(Db.AddFunctionCatalog(Scratch.Path("Climate_LCU.xml")).Complete());
    }

    // Decodes through the 3.4 manager the database hands out.
    std::string Values(uint32_t lsg, uint32_t fct, uint32_t op, const std::vector<uint8_t>& payload) {
        // A null message becomes a text of its own, so an operation that cannot be created shows
        // up as a readable mismatch in the caller's comparison.
        BapDb::IMsg* msg = Db.Manager()->CreateMsg(BapDb::NetworkKindBap, 0, lsg, fct, op);
        if (!msg) return "no message";
        msg->SetFlags(BapDb::SetNames | BapDb::SetValueText | BapDb::SetSymbolText | BapDb::SetPhysValue |
                      BapDb::AddGroupEntries | BapDb::ExpandBits | BapDb::ExpandFunctions);
        msg->SetMaxParams(1000);
        msg->SetData(payload.data(), static_cast<int32_t>(payload.size()));
        std::string out;
        AppendValuesJson(out, msg);
        // The message is destroyed only after its values have been written into out, which owns
        // its characters and does not depend on the message any more.
        Db.Manager()->DestroyMsg(msg);
        return out;
    }

    // Members are destroyed in reverse order, so the database goes before the scratch directory
    // that holds the files it was loaded from. Keep this order.
    ScratchDir Scratch;
    Database Db;
};

TEST_F(ExampleDatabase, KnowsWhichVersionsHaveACatalog) {
    std::vector<LsgInfo> versions = Db.LsgVersions();
    ASSERT_EQ(versions.size(), 4u);
    int radios = 0;
    for (const LsgInfo& lsg : versions) {
        if (lsg.Id != 0x2A) {
            EXPECT_TRUE(lsg.HasCatalog && lsg.Visible) << lsg.Name;
            continue;
        }
        ++radios;
        EXPECT_EQ(lsg.Name, "Radio");
        // DF 1.0 is the visible version and the one the catalog fills; DF 2.0 stays empty.
        EXPECT_EQ(lsg.Visible, lsg.DFMajor == 1);
        EXPECT_EQ(lsg.HasCatalog, lsg.DFMajor == 1);
    }
    // Without this count the checks on the Radio versions could pass by never running.
    EXPECT_EQ(radios, 2);
    // Asked by ID alone, the answer is yes although one of the two versions with this ID has no
    // catalog.
    EXPECT_TRUE(Db.HasCatalog(0x2A));
    EXPECT_FALSE(Db.HasCatalog(0x30));
}

TEST_F(ExampleDatabase, ShowsParameterTreesWithWidthsAndTexts) {
    FctInfo tone;
    ASSERT_TRUE(Db.Function(0x2A, 21, tone));
    EXPECT_EQ(tone.Name, "Tone");
    EXPECT_EQ(tone.Class, BapDb::FunctionClassProperty);
    // Points into tone.Ops, so tone must stay unchanged while it is used. The operation is looked
    // up by its code, 4 for Status, and not by its place in the list.
    const OpInfo* status = nullptr;
    for (const OpInfo& op : tone.Ops)
        if (op.OpCode == 4) status = &op;
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->Params.size(), 3u);
    const ParamInfo& bass = status->Params[0];
    EXPECT_EQ(bass.Name, "Bass");
    EXPECT_EQ(bass.Type, "number");
    EXPECT_EQ(bass.Position, 1u);
    // Bass takes half a byte and is signed, and with the factor 2.0 one raw step is worth 2 dB.
    // The third parameter is the contrast: a full byte, for which Nibble is false.
    EXPECT_EQ(bass.BitWidth, 4);
    EXPECT_TRUE(bass.Nibble);
    EXPECT_TRUE(bass.Signed);
    EXPECT_DOUBLE_EQ(bass.Factor, 2.0);
    EXPECT_EQ(bass.Unit, "dB");
    EXPECT_EQ(status->Params[2].BitWidth, 8);
    EXPECT_FALSE(status->Params[2].Nibble);

    FctInfo phoneBook;
    ASSERT_TRUE(Db.Function(0x28, 18, phoneBook));
    // Both branches name an element of phoneBook.Ops, so op is a reference to it and not a copy.
    // The assertion on the code that follows ends the test if neither place held the Status
    // operation.
    const OpInfo& op = phoneBook.Ops.back().OpCode == 4 ? phoneBook.Ops.back() : phoneBook.Ops[2];
    ASSERT_EQ(op.OpCode, 4u);
    ASSERT_EQ(op.Params.size(), 2u);
    const ParamInfo& header = op.Params[0];
    ASSERT_EQ(header.Type, "record");
    ASSERT_EQ(header.Children.size(), 4u);
    EXPECT_EQ(header.Children[0].Type, "bitfield");
    // Each value of a bitfield describes one bit: Text is the meaning when it is set, FalseText
    // when it is clear.
    ASSERT_EQ(header.Children[0].Values.size(), 4u);
    EXPECT_EQ(header.Children[0].Values[3].Name, "IndexSize");
    EXPECT_EQ(header.Children[0].Values[3].Text, "16 bits");
    EXPECT_EQ(header.Children[0].Values[3].FalseText, "8 bits");
    // One value can stand for a range of codes, here 3 to 15, so Min and Max may differ.
    EXPECT_EQ(header.Children[1].Values.back().Min, 3);
    EXPECT_EQ(header.Children[1].Values.back().Max, 15);
    const ParamInfo& contacts = op.Params[1];
    EXPECT_EQ(contacts.Type, "array");
    EXPECT_EQ(contacts.MaxSize, 500);
    // An array has a single child that describes one element; the fields of the element are one
    // level further down.
    ASSERT_EQ(contacts.Children.size(), 1u);
    ASSERT_EQ(contacts.Children[0].Children.size(), 3u);
    EXPECT_EQ(contacts.Children[0].Children[1].Name, "Number");
    EXPECT_EQ(contacts.Children[0].Children[1].MaxSize, 24);

    FctInfo none;
    // Unknown functions and unknown LSGs are ordinary answers: false, or an empty list.
    EXPECT_FALSE(Db.Function(0x2A, 63, none));
    EXPECT_FALSE(Db.Function(0x30, 1, none));
    EXPECT_TRUE(Db.Functions(0x30).empty());
}

TEST_F(ExampleDatabase, ValuesNestRecordsArraysAndBits) {
    EXPECT_EQ(Values(0x2A, 17, 4, {0x66, 0x08}), "{\"Frequency\":107.5}");
    // 0x13 is 0001 0011 in binary, so bits 0, 1 and 4 are set and bit 5 is clear. Bits 0 and 1
    // show their own texts, bits 4 and 5 the plain Set and Clear, and bits 2, 3, 6 and 7 do not
    // appear at all.
    EXPECT_EQ(Values(0x2A, 20, 4, {0x13}),
              "{\"TrafficFlags\":{\"Bit0\":\"Traffic programme\",\"Bit1\":\"Announcement active\","
              "\"Bit4\":\"Set\",\"Bit5\":\"Clear\"}}");
    // An undescribed enum code is given as its number, not as the library's placeholder text.
    EXPECT_EQ(Values(0x2A, 22, 0, {0x02}), "{\"Direction\":2}");
    // After the header come two elements, each a length byte and its characters: 4 for Anna, 3 for
    // Ben. The header's record address is "Name", and the elements hold just that field, although
    // the description gives an element three.
    EXPECT_EQ(Values(0x28, 18, 4, {0x01, 0x00, 0x02, 0x04, 'A', 'n', 'n', 'a', 0x03, 'B', 'e', 'n'}),
              "{\"ArrayHeader\":{\"Mode_UN\":{\"Shift\":\"Not shift\",\"Direction\":\"Forward\","
              "\"Transmit_Pos\":\"Not transmitted\",\"IndexSize\":\"8 bits\"},\"RecordAddress\":\"Name\","
              "\"Start\":0,\"Elements\":2},\"Contacts\":[{\"Name\":\"Anna\"},{\"Name\":\"Ben\"}]}");
    // Error entries (here the byte left over) stay out of the values.
    EXPECT_EQ(Values(0x2A, 16, 4, {0x0C, 0x01}), "{\"Volume\":12}");
}

// Each case must be reported as incomplete, with a reason. Two of the files are sound but handed
// to the wrong loader, which must recognise them by their root element.
TEST(DatabaseFiles, SaysWhyAFileDidNotLoad) {
    ScratchDir scratch;
    scratch.Copy(Examples + "/Config.xml", "Config.xml");
    scratch.Copy(Examples + "/Climate_LCU.xml", "Climate_LCU.xml");
    scratch.Write("empty.xml", "");
    scratch.Write("broken.xml", "<?xml version=\"1.0\"?>\n<Config>\n  <Lsgs>\n</Config>\n");
    std::filesystem::create_directory(scratch.Path("dir.xml"));
    struct Case {
        std::string File;
        FileKind Kind;
        // ResultOk does not mean that the whole file was loaded: broken.xml has this result and
        // still a Problem, so a caller has to ask Complete() to know.
        uint32_t Result;
        std::string Problem;
        uint64_t Line;
    };
    const std::vector<Case> cases = {
        {"dir.xml", FileKind::SwConfig, BapDb::ResultLoadFailed, "is a directory", 0},
        {"empty.xml", FileKind::FunctionCatalog, BapDb::ResultLoadFailed, "is empty", 0},
        {"missing.xml", FileKind::SwConfig, BapDb::ResultFileNotFound, "does not exist", 0},
        {"Climate_LCU.xml", FileKind::SwConfig, BapDb::ResultLoadFailed,
         "has the root element <LCU> (a function catalog), expected <Config> (a software configuration)", 0},
        {"Config.xml", FileKind::FunctionCatalog, BapDb::ResultLoadFailed,
         "has the root element <Config> (a software configuration), expected <FunctionCatalog> or <LCU> (a "
         "function catalog)",
         0},
        // The parser stops at the bad end tag; what came before it loads.
        {"broken.xml", FileKind::SwConfig, BapDb::ResultOk, "is not well-formed XML", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        // A new database for each case, so that no file is judged on top of what an earlier one
        // loaded.
        Database db;
        FileReport report = c.Kind == FileKind::SwConfig ? db.AddSwConfig(scratch.Path(c.File))
                                                         : db.AddFunctionCatalog(scratch.Path(c.File));
        EXPECT_EQ(report.Result, c.Result);
        EXPECT_EQ(report.Problem, c.Problem);
        EXPECT_EQ(report.ParserLine, c.Line);
        EXPECT_FALSE(report.Complete());
        EXPECT_EQ(report.ParserReport.empty(), c.Line == 0);
    }
    // No log was made for the files the library never read.
    EXPECT_FALSE(scratch.Exists("missing.xml.log"));
    EXPECT_FALSE(scratch.Exists("empty.xml.log"));
    EXPECT_FALSE(scratch.Exists("dir.xml.log"));
}

TEST(DatabaseFiles, TellsWhenTheImportLogCouldNotBeWritten) {
    ScratchDir scratch;
    scratch.Copy(Examples + "/Config.xml", "Config.xml");
    // A directory where the log belongs: no import can replace it, whoever runs the test.
    std::filesystem::create_directory(scratch.Path("Config.xml.log"));
    Database db;
    FileReport report = db.AddSwConfig(scratch.Path("Config.xml"));
    // A log that cannot be written does not fail the import. LogPath is filled all the same, so it
    // does not prove that a log exists; LogWritten does.
    EXPECT_TRUE(report.Ok());
    EXPECT_FALSE(report.LogWritten);
    EXPECT_EQ(report.LogPath, scratch.Path("Config.xml.log"));
}

TEST(MessageJson, WritesUtf8AndEscapesControls) {
    std::string out;
    AppendJsonString(out, "a\"\\\x1b\x7f\x9b\xe4\xff");
    EXPECT_EQ(out, "\"a\\\"\\\\\\u001b\\u007f\\u009b\xc3\xa4\xc3\xbf\"");
    // The x ends the hexadecimal escape in the literal. A letter from a to f in its place would be
    // taken as part of the escape.
    EXPECT_EQ(Latin1ToUtf8("\xe4x"), "\xc3\xa4x");
    const std::vector<std::pair<double, const char*>> numbers = {
        {107.5, "107.5"}, {0.1, "0.1"}, {-3, "-3"}, {1e300, "1e+300"}, {1.0 / 3, "0.3333333333333333"}};
    for (const auto& n : numbers) {
        // The writers append to the string and do not replace it, so it has to be emptied between
        // checks.
        out.clear();
        AppendJsonNumber(out, n.first);
        EXPECT_EQ(out, n.second);
    }
    out.clear();
    AppendErrorJson(out, 3, "bad \"x\"");
    EXPECT_EQ(out, "{\"line\":3,\"error\":\"bad \\\"x\\\"\"}");
}

// The number text is printf's "%.15g", else 16 or 17 digits, whichever first reads back as the same
// double: edge values and random bit patterns against that rule done with snprintf and strtod.
TEST(MessageJson, NumbersAreTheShortestPrintfTextThatReadsBack) {
    // Leaves the loop with the first text that reads back as the same value; 17 digits always do.
    // 0.1 stops at 15 digits, while 0.1 + 0.2 gives "0.3" at 15 and 16 and needs 17:
    // "0.30000000000000004". Infinities and NaN have no JSON number and become null.
    auto expected = [](double value) -> std::string {
        if (!std::isfinite(value)) return "null";
        char buffer[32];
        for (int precision = 15; precision <= 17; ++precision) {
            std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
            if (std::strtod(buffer, nullptr) == value) break;
        }
        return buffer;
    };
    // The values around 1e15 sit where "%.15g" changes form: 1e15 - 1 is written out as 15 digits,
    // 1e15 becomes "1e+15", and 1e15 + 2 needs the 16-digit attempt.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1,
                                  -1,
                                  0.5,
                                  107.5,
                                  0.1,
                                  1.0 / 3,
                                  2.0 / 3,
                                  1e15,
                                  -1e15,
                                  1e15 - 1,
                                  1e15 + 2,
                                  123456789012345,
                                  1e16,
                                  9007199254740993.0,
                                  1e21,
                                  1e-7,
                                  5e-324,
                                  DBL_MIN,
                                  DBL_MAX,
                                  -DBL_MAX,
                                  0.1 + 0.2,
                                  4186.1,
                                  -10714.5,
                                  1e300,
                                  std::nan(""),
                                  HUGE_VAL,
                                  -HUGE_VAL};
    // The generator's sequence is fixed by the standard, so the constant seed gives the same
    // values on every run and a failure can be repeated.
    std::mt19937_64 random(14);
    for (int i = 0; i < 20000; ++i) {
        // One draw gives three kinds of value: the raw bit pattern, which reaches every exponent
        // as well as NaN; a 44-bit integer divided by ten, for short decimals; and a 24-bit
        // integer scaled by a power of two from -40 to 39.
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        values.push_back(static_cast<double>(static_cast<int64_t>(bits >> 20)) / 10.0);
        values.push_back(std::ldexp(static_cast<double>(bits >> 40), static_cast<int>(bits % 80) - 40));
    }
    for (double value : values) {
        std::string out;
        AppendJsonNumber(out, value);
        ASSERT_EQ(out, expected(value)) << "bits of the value: " << std::hexfloat << value;
    }
}

// Escapes wherever they fall in a text, before, across and after eight-byte steps, and texts longer than
// what the writer adds at a time.
TEST(MessageJson, EscapesAtEveryOffsetOfLongAndShortTexts) {
    // 0x9F and 0xA0 are neighbours on the border between the escaped controls and the characters
    // written as UTF-8. Lengths up to 20 cover two full eight-byte steps and a remainder.
    for (const char special : {'"', '\\', '\x01', '\x7f', '\x9f', '\xa0', '\xff'}) {
        for (size_t length = 1; length <= 20; ++length) {
            for (size_t at = 0; at < length; ++at) {
                std::string text(length, 'a');
                text[at] = special;
                std::string want = "\"" + text.substr(0, at);
                // Where char is signed, 0x9F would be negative: the comparison with 0xA0 would
                // then also catch 0xFF, and "%04x" would print the sign-extended value.
                const unsigned char c = static_cast<unsigned char>(special);
                char escape[8];
                if (c == '"' || c == '\\') {
                    want += std::string("\\") + special;
                } else if (c < 0xA0) {  // the controls of the list
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    want += escape;
                } else {
                    want += Latin1ToUtf8(text.substr(at, 1).c_str());
                }
                want += text.substr(at + 1) + "\"";
                // The text already in the string must survive the call.
                std::string out = "x";
                AppendJsonString(out, text.c_str());
                ASSERT_EQ(out, "x" + want) << "length " << length << ", at " << at;
            }
        }
    }
    std::string longText(100000, 'b');
    longText[70000] = '\n';
    std::string out;
    AppendJsonString(out, longText.c_str());
    EXPECT_EQ(out, "\"" + longText.substr(0, 70000) + "\\u000a" + longText.substr(70001) + "\"");
}

// The transport and the log readers are part of the shared library: a real trace, read and reassembled
// through it, gives messages and the same count from the text and the binary log.
struct CountingSink : BapEventSink {
    uint64_t Messages = 0, Breaks = 0;
    void OnMessage(const BapMessage&) override { ++Messages; }
    void OnBreak(const BapBreak&) override { ++Breaks; }
};

// The same trace is read from its text and its binary form through one path: reader, reassembler,
// sink. The format is left to Auto, so the reader has to tell the two files apart itself.
TEST(TransportThroughTheLibrary, ReadsAndReassemblesARealTrace) {
    uint64_t counts[2] = {};
    const char* files[2] = {"lsg31_audio_startup.candump-L.log", "lsg31_audio_startup.blf"};
    for (int i = 0; i < 2; ++i) {
        std::string error;
        auto reader = CanLogReader::OpenFile(std::string(BAPDB_TEST_DATA_DIR) + "/traces/" + files[i],
                                             CanLogFormat::Auto, error);
        ASSERT_TRUE(reader) << error;
        // Declared before the reassembler that reports to it, and so destroyed after it.
        CountingSink sink;
        BapReassembler reassembler(sink);
        CanIdMap map;
        std::vector<CanLogProblem> problems;
        // The map limits the work to the one CAN ID named here; the selection made from it is set
        // before the first frame is pushed.
        map.Parse("BAP_Audio 0x66C\n", problems);
        std::string note;
        reassembler.SetSelection(ChooseIds(nullptr, &map, note));
        CanFrame frame;
        while (reader->Next(frame)) reassembler.Push(frame);
        // Called after the last frame and before the count is read.
        reassembler.Finish();
        // Keeps the final comparison from passing with two counts of zero.
        EXPECT_GT(sink.Messages, 0u) << files[i];
        counts[i] = sink.Messages;
    }
    EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace
