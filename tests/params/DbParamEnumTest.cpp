/*
 * Checks CDbParamEnum from XML import through range validation, text lookup and message decoding
 * to its text dump. The tests are mostly tables: each row sets up a fresh parameter below a small
 * parent chain, runs one operation and compares the resulting state. Import rows for both XML
 * forms go through one helper, which also compares the captured log as a single string, so the
 * expected records must stand in the order in which they are logged. Decoding rows check the
 * produced entries together with the cursor that the call leaves behind, since the next parameter
 * would start from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/DbParamEnum.h"
#include "support/Chain.h"
#include "support/Decoding.h"
#include "support/DumpCapture.h"
#include "support/ImportedParam.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::Chain;
using Test::ChainImport;
using Test::Decoding;
using Test::DescribeEntry;
using Test::DumpText;
using Test::LogCapture;
using Test::TestXml;

// Path expected in log records once the parameter has its name: the three parents from Chain, then
// "Mode". Tests that use this default must name the enum "Mode" and hang it below Chain's Fct.
const std::string ModePath = "/Net/Lsg/Fct/Mode";

// Builds one expected record. Calls are joined with + to describe a longer log, so their order is
// part of the expectation. Pass a different path when the record belongs to a single value or to a
// parameter that has no name yet.
std::string Warning(uint32_t number, const std::string& text, const std::string& where = ModePath) {
    return Test::LogRecord("Warning", number, text, where);
}
std::string Error(uint32_t number, const std::string& text, const std::string& where = ModePath) {
    return Test::LogRecord("Error", number, text, where);
}

// Here the data type is the name of an empty element, such as <TUByte/> inside BasisDataType. The
// values string is pasted in unescaped after it, so it must be well-formed XML; an empty string
// gives an enum without values.
std::string FBlockEnum(const std::string& type, const std::string& values) {
    return "<PUParam><ParamName>Mode</ParamName><PUParamType><TEnum><BasisDataType><" + type +
           "/></BasisDataType>" + values + "</TEnum></PUParamType></PUParam>";
}

// Unlike the FBlock form, the name is an attribute and the data type is element text, as in
// <BaseDataType>Word</BaseDataType>.
std::string LcuEnum(const std::string& type, const std::string& values) {
    return "<Parameter xsi:type=\"EnumPAR\" Name=\"Mode\"><BaseDataType>" + type + "</BaseDataType>" +
           values + "</Parameter>";
}

// One expected enum value. Both ends belong to the range, so a single code has CodeMin equal to
// CodeMax, as with 10 and 10 for "0x0A".
struct Value {
    std::string Text;
    uint32_t CodeMin;
    uint32_t CodeMax;
};

// One row of an import table. When Ok is false, only the result and the log are compared, so the
// size, part type and values of such rows are just fillers.
struct ImportCase {
    const char* Label;
    std::string Xml;
    bool Ok;
    uint16_t BytesInMsg;
    uint32_t PartType;
    std::vector<Value> Values;
    std::string Log;
};

// Imports the row's XML while constructing ChainImport, with lcu choosing the XML form, and then
// compares the outcome. A failed ASSERT leaves only this helper, so the caller's loop still goes
// on to the remaining rows.
void RunImportCase(const ImportCase& c, bool lcu) {
    SCOPED_TRACE(c.Label);
    ChainImport<CDbParamEnum> imported(c.Xml, lcu);
    // Stops the row when its XML could not be parsed, so that a typing error in the table is not
    // mistaken for an import failure.
    ASSERT_NE(imported.Xml.Root(), nullptr);
    EXPECT_EQ(imported.Ok, c.Ok);
    EXPECT_EQ(imported.Log.Text(), c.Log);
    CDbParamEnum& param = imported.Param;
    // The log has already been compared at this point, so rejected input must still produce
    // exactly the expected errors.
    if (!c.Ok) return;
    EXPECT_EQ(param.GetName(), "Mode");
    EXPECT_EQ(param.BytesInMsg, c.BytesInMsg);
    EXPECT_EQ(param.PartType, c.PartType);
    // Must be an ASSERT: the loop below indexes by the expected count, and a shorter list would
    // have no value to compare at the later positions.
    ASSERT_EQ(param.GetChildCount(), c.Values.size());
    for (size_t i = 0; i < c.Values.size(); ++i) {
        const CDbEnumValue* value = static_cast<const CDbEnumValue*>(param.ValueList.GetAt(i));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetName(), c.Values[i].Text);
        EXPECT_EQ(value->CodeMin, c.Values[i].CodeMin);
        EXPECT_EQ(value->CodeMax, c.Values[i].CodeMax);
        // Import has to link each value to its parameter; the error paths such as
        // "/Net/Lsg/Fct/Mode/minus" are built from that chain.
        EXPECT_EQ(value->GetParent(), &param);
    }
}

// Values are collected in document order, including those inside nested elements, and a reversed
// range is put in order: "7 - 6" becomes 6 to 7. Doubtful values are kept with a warning, such as
// code 300 in a byte or 16 in a nibble. Unreadable ones are dropped without failing the import,
// and each leaves two records: the cause at the value's own path, then number 71 at the
// parameter's path. The cause is 69 for a bad single code, but 70 when the upper end is too large,
// as with 0x1FFFFFFFF, which is 8589934591.
TEST(EnumImportFBlock, ReadsTypeAndValues) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"ranges, blanks kept, values anywhere below TEnum",
         FBlockEnum("TUByte",
                    "<TEnumValue Code=\"3..5\"> three to five </TEnumValue><Group><TEnumValue Code=\"0x0A\">ten"
                    "</TEnumValue></Group><TEnumValue Code=\"7 - 6\"/>"),
         true, 1, ParamPartBytes, {{" three to five ", 3, 5}, {"ten", 10, 10}, {"", 6, 7}}, ""},
        {"code beyond a byte is kept", FBlockEnum("TUByte", "<TEnumValue Code=\"300\">big</TEnumValue>"), true, 1,
         ParamPartBytes, {{"big", 300, 300}}, Warning(72, "Enum code out of range")},
        {"code beyond a nibble", FBlockEnum("TUNibble", "<TEnumValue Code=\"0..16\">all</TEnumValue>"), true, 1,
         ParamPartNibble, {{"all", 0, 16}}, Warning(72, "Enum code out of range")},
        {"overlapping ranges", FBlockEnum("TUWord", "<TEnumValue Code=\"1..5\">a</TEnumValue>"
                                                    "<TEnumValue Code=\"3..8\">b</TEnumValue>"),
         true, 2, ParamPartBytes, {{"a", 1, 5}, {"b", 3, 8}}, Warning(74, "Overlapping value(s) of enum codes")},
        {"later range inside an earlier one", FBlockEnum("TULong", "<TEnumValue Code=\"1..10\">a</TEnumValue>"
                                                                   "<TEnumValue Code=\"3..4\">b</TEnumValue>"),
         true, 4, ParamPartBytes, {{"a", 1, 10}, {"b", 3, 4}}, ""},
        {"signed word read unsigned", FBlockEnum("TSWord", "<TEnumValue Code=\"0xFFFF\">max</TEnumValue>"), true, 2,
         ParamPartBytes, {{"max", 0xFFFF, 0xFFFF}},
         Warning(119, "Signed value type 'TSWord' for Enum parameter not supported. Using unsigned type.")},
        {"signed nibble read unsigned", FBlockEnum("TSNibble", ""), true, 1, ParamPartNibble, {},
         Warning(119, "Signed value type 'TSNibble' for Enum parameter not supported. Using unsigned type.")},
        {"bad values are dropped, the others kept",
         FBlockEnum("TUByte",
                    "<TEnumValue Code=\"-1\">minus</TEnumValue><TEnumValue Code=\"abc\">word</TEnumValue>"
                    "<TEnumValue>none</TEnumValue><TEnumValue Code=\"1..0x1FFFFFFFF\">wide</TEnumValue>"
                    "<TEnumValue Code=\"0x100000000\">huge</TEnumValue><TEnumValue Code=\"2\">two</TEnumValue>"),
         true, 1, ParamPartBytes, {{"two", 2, 2}},
         Error(69, "Value '-1' out of range [0, 4294967295)", ModePath + "/minus") +
             Error(71, "Failed to import element <TEnumValue>") +
             Error(68, "Failed to analyze value 'abc'", ModePath + "/word") +
             Error(71, "Failed to import element <TEnumValue>") +
             Error(67, "Missing required attribute Code", ModePath + "/none") +
             Error(71, "Failed to import element <TEnumValue>") +
             Error(70, "Value '8589934591' out of range [0, 4294967295)", ModePath + "/wide") +
             Error(71, "Failed to import element <TEnumValue>") +
             Error(69, "Value '4294967296' out of range [0, 4294967295)", ModePath + "/huge") +
             Error(71, "Failed to import element <TEnumValue>")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, false);
}

// Without a name the logged path ends in a bare slash, because the parameter's own part is still
// empty. A missing BasisDataType gives two records, first the absent element and then the type
// check failing on an empty type name. Having a valid TEnumValue does not rescue such an enum.
TEST(EnumImportFBlock, FailsWithoutNameEnumOrUsableType) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"no name", "<PUParam><PUParamType><TEnum/></PUParamType></PUParam>", false, 0, 0, {},
         Error(47, "Can not find child element <ParamName>", "/Net/Lsg/Fct/")},
        {"no TEnum", "<PUParam><ParamName>Mode</ParamName><PUParamType><TNumber/></PUParamType></PUParam>", false, 0,
         0, {}, Error(63, "Can not find child element <TEnum>")},
        {"string type", FBlockEnum("TString_6Bytes", ""), false, 0, 0, {},
         Error(64, "Unsupported value type 'TString_6Bytes' for Enum parameter")},
        {"no BasisDataType",
         "<PUParam><ParamName>Mode</ParamName><PUParamType><TEnum><TEnumValue Code=\"1\">a</TEnumValue>"
         "</TEnum></PUParamType></PUParam>",
         false, 0, 0, {},
         Error(59, "Can not find element <BasisDataType>") + Error(64, "Unsupported value type '' for Enum parameter")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, false);
}

// The LCU form has its own numbers for a missing Code (2026) and for a dropped value (2023), while
// an unreadable code shares number 68 with the FBlock form. In the last row the overlap warning
// follows the value errors, and it concerns only the values that were kept: 5 lies within 4 to 6.
TEST(EnumImportLcu, ReadsTypeAndValues) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"nibble with values below nested elements",
         LcuEnum("Nibble", "<EnumValue Code=\"0\">Off</EnumValue><Values><EnumValue Code=\"1..3\">On</EnumValue>"
                           "</Values>"),
         true, 1, ParamPartNibble, {{"Off", 0, 0}, {"On", 1, 3}}, ""},
        {"word", LcuEnum("Word", "<EnumValue Code=\"0x1234\">x</EnumValue>"), true, 2, ParamPartBytes,
         {{"x", 0x1234, 0x1234}}, ""},
        {"bad values use the LCU numbers",
         LcuEnum("Byte", "<EnumValue>none</EnumValue><EnumValue Code=\"zz\">bad</EnumValue>"
                         "<EnumValue Code=\"5\">five</EnumValue><EnumValue Code=\"4..6\">more</EnumValue>"),
         true, 1, ParamPartBytes, {{"five", 5, 5}, {"more", 4, 6}},
         Error(2026, "Missing required attribute Code", ModePath + "/none") +
             Error(2023, "Failed to import element <EnumValue>") +
             Error(68, "Failed to analyze value 'zz'", ModePath + "/bad") +
             Error(2023, "Failed to import element <EnumValue>") + Warning(74, "Overlapping value(s) of enum codes")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, true);
}

// A missing name is reported as an absent attribute here, not as an absent child element.
// ByteStream is a type name that the form can carry, but an enum rejects it just like an empty
// type, with number 64.
TEST(EnumImportLcu, FailsWithoutNameOrUsableType) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"no Name", "<Parameter xsi:type=\"EnumPAR\"><BaseDataType>Byte</BaseDataType></Parameter>", false, 0, 0, {},
         Error(2019, "Missing required attribute Name", "/Net/Lsg/Fct/")},
        {"no BaseDataType", "<Parameter xsi:type=\"EnumPAR\" Name=\"Mode\"/>", false, 0, 0, {},
         Error(2024, "Can not find element <BaseDataType>") + Error(64, "Unsupported value type '' for Enum parameter")},
        {"byte stream", LcuEnum("ByteStream", "<Length>6</Length>"), false, 0, 0, {},
         Error(64, "Unsupported value type 'ByteStream' for Enum parameter")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, true);
}

// One row for ValidateCodes: the values in list order, the highest permitted code, and the number
// of the single warning expected.
struct ValidateCase {
    std::vector<Value> Values;
    uint32_t MaxCode;
    uint32_t Warning;  // 0: none
};

// List order decides the result. In the rows that expect 74, an end of an earlier range lies
// inside a later one: for 1..5 then 3..8, the 5 does. For 1..10 then 3..4 neither 1 nor 10 lies in
// 3..4, and no warning is expected, yet the reverse order warns. With two problems present only
// the first one met is logged, so moving the value 300 to the front changes 74 into 72. MaxCode
// itself is allowed: 15 passes a limit of 15, while 16 does not.
TEST(EnumValidateCodes, WarnsOnceAboutTheFirstProblem) {
    // clang-format off
    const std::vector<ValidateCase> cases = {
        {{{"a", 1, 5}, {"b", 3, 8}}, 255, 74},
        {{{"a", 3, 8}, {"b", 1, 5}}, 255, 74},
        {{{"a", 1, 10}, {"b", 3, 4}}, 255, 0},
        {{{"a", 3, 4}, {"b", 1, 10}}, 255, 74},
        {{{"a", 5, 5}, {"b", 5, 5}}, 255, 74},
        {{{"a", 0, 0}, {"b", 256, 256}}, 255, 72},
        {{{"a", 1, 5}, {"b", 3, 8}, {"c", 300, 300}}, 255, 74},
        {{{"c", 300, 300}, {"a", 1, 5}, {"b", 3, 8}}, 255, 72},
        {{{"a", 0, 15}}, 15, 0},
        {{{"a", 0, 16}}, 15, 72},
        {{{"a", 0, 0xFFFFFFFF}}, 0xFFFFFFFF, 0},
        {{}, 255, 0},
    };
    // clang-format on
    for (size_t i = 0; i < cases.size(); ++i) {
        // These rows have no label, so the index is what identifies a failing one.
        SCOPED_TRACE(i);
        Chain chain;
        CDbParamEnum param;
        param.SetName("Mode");
        // The parent is needed for the expected text, since the warning carries the full path down
        // to "Mode".
        param.SetParent(&chain.Fct);
        for (const Value& v : cases[i].Values)
            param.ValueList.Append(new CDbEnumValue(v.Text, v.CodeMin, v.CodeMax));
        LogCapture log;
        // The limit is passed in directly, so the rows can test limits without giving the enum a
        // data type.
        param.ValidateCodes(cases[i].MaxCode, log.Get());
        const uint32_t expected = cases[i].Warning;
        // Stays empty for rows without a warning. A row that uses a number other than 72 or 74
        // needs its own line here, or the comparison would expect an empty log.
        std::string text;
        if (expected == 72) text = Warning(72, "Enum code out of range");
        if (expected == 74) text = Warning(74, "Overlapping value(s) of enum codes");
        EXPECT_EQ(log.Text(), text);
        EXPECT_EQ(log.Get()->WarningCount, expected ? 1u : 0u);
    }
}

// The first value in list order wins: code 5 is covered by both "low" and "five" and yields "low".
// The flag chooses between a placeholder text and an empty string when nothing covers the code,
// which also applies to an empty list. The large codes check that comparison and printing stay
// unsigned: 0x80000000 must appear as 2147483648, not as a negative number.
TEST(EnumValueText, FirstCoveringValueOrUnknownText) {
    CDbParamEnum param;
    EXPECT_EQ(param.GetValueText(5, true), "# Unknown code: 5 #");
    EXPECT_EQ(param.GetValueText(5, false), "");
    param.ValueList.Append(new CDbEnumValue("low", 0, 9));
    param.ValueList.Append(new CDbEnumValue("five", 5, 5));
    param.ValueList.Append(new CDbEnumValue("top", 0xFFFFFFF0u, 0xFFFFFFFFu));
    EXPECT_EQ(param.GetValueText(5, true), "low");
    EXPECT_EQ(param.GetValueText(0xFFFFFFFFu, true), "top");
    EXPECT_EQ(param.GetValueText(10, true), "# Unknown code: 10 #");
    EXPECT_EQ(param.GetValueText(0x80000000u, true), "# Unknown code: 2147483648 #");
    EXPECT_EQ(param.GetValueText(10, false), "");
}

// BuildPredefined alone has to set name, size, part type and values, with no import before it.
TEST(EnumBuildPredefined, MakesTheErrorCodeEnum) {
    Chain chain;
    CDbParamEnum param;
    param.SetParent(&chain.Fct);
    param.BuildPredefined();
    EXPECT_EQ(param.GetName(), "ErrorCode");
    EXPECT_EQ(param.BytesInMsg, 1);
    EXPECT_EQ(param.PartType, ParamPartBytes);
    EXPECT_EQ(param.Meaning, MeaningNone);
    // The ranges adjoin without gaps or overlaps from 0x00 to 0xFF, so each possible byte has
    // exactly one text. For example, 0x3F still belongs to the protocol errors and 0x40 starts the
    // application errors.
    const std::vector<Value> expected = {{"no error", 0x00, 0x00},
                                         {"standard protocol error", 0x01, 0x3F},
                                         {"standard application error", 0x40, 0x7F},
                                         {"function specific error", 0x80, 0xBF},
                                         {"reserved", 0xC0, 0xFF}};
    ASSERT_EQ(param.GetChildCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const CDbEnumValue* value = static_cast<const CDbEnumValue*>(param.GetChild(i));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetName(), expected[i].Text);
        EXPECT_EQ(value->CodeMin, expected[i].CodeMin);
        EXPECT_EQ(value->CodeMax, expected[i].CodeMax);
        EXPECT_EQ(value->GetParent(), &param);
        // The depth follows from the chain: Net, Lsg, Fct and the parameter stand above the value,
        // which makes four steps from the top.
        EXPECT_EQ(value->GetDepth(), 4u);
    }
    // An index one past the end must give null instead of reading beyond the list.
    EXPECT_EQ(param.GetChild(expected.size()), nullptr);
}

// Full set of request flags for decoding. Rows remove single bits from it, or pass 0, to show what
// then disappears from the entry.
constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetValueText | SetSymbolText |
                               SetUnit | SetPhysValue | SetPath | SetRawValue;

// Selects how the decoding loop prepares the enum. Only Nibble and ErrorCode come with values, so
// Word and Long rows expect the unknown-code text.
enum class Build { ErrorCode, Word, Long, Nibble };

// One decoding row: the enum to build, the message bytes, the cursor before and after, and the
// expected entries in text form.
struct DecodeCase {
    const char* Label;
    Build Kind;
    uint32_t Meaning;
    std::vector<uint8_t> Payload;
    int32_t Pos;
    // Together with Pos this is the read position. At 1 the cursor is at the start of a byte, and
    // a nibble enum takes the high half; at 0 the low half of that byte is next.
    int32_t NibbleState;
    uint32_t Flags;
    std::vector<std::string> Entries;
    int32_t PosAfter;
    int32_t NibbleStateAfter;
    // Expected to be 255 unless a nibble enum with MeaningRecordAddress was decoded; then it is
    // the nibble's value.
    uint8_t RecordAddress;
};

// Multi-byte codes are little-endian: 78 56 34 12 gives 0x12345678, or 305419896. For 0x2A, state
// 1 reads the high nibble 2 and leaves Pos at 0 with state 0; state 0 reads the low nibble 10 and
// moves on to Pos 1 with state 1. The record address is stored even with Flags 0, when the texts
// stay empty. A whole-byte enum that would start in mid-byte is reported as exceeding the message,
// and a shortage leaves the cursor unmoved. Without ReportLengthErrors a shortage adds no entry.
TEST(EnumDisassemble, ProducesCodeAndTexts) {
    // clang-format off
    const std::vector<DecodeCase> cases = {
        {"error code 0x55 lies in 0x40..0x7F", Build::ErrorCode, MeaningNone, {0x55}, 0, 1, AllFields,
         {"3@0 1/8 d=55 pt0 L0 e0 n=ErrorCode v=85 h=55 s=standard application error p=ErrorCode f=85 r=85"},
         1, 1, 255},
        {"error code 0x3F", Build::ErrorCode, MeaningNone, {0x3F}, 0, 1, AllFields,
         {"3@0 1/8 d=3F pt0 L0 e0 n=ErrorCode v=63 h=3F s=standard protocol error p=ErrorCode f=63 r=63"},
         1, 1, 255},
        {"error code 0xC3", Build::ErrorCode, MeaningNone, {0x00, 0xC3}, 1, 1, AllFields,
         {"3@1 1/8 d=C3 pt0 L0 e0 n=ErrorCode v=195 h=C3 s=reserved p=ErrorCode f=195 r=195"},
         2, 1, 255},
        {"error code 0x00", Build::ErrorCode, MeaningNone, {0x00}, 0, 1, AllFields,
         {"3@0 1/8 d=00 pt0 L0 e0 n=ErrorCode v=0 h=00 s=no error p=ErrorCode f=0 r=0"},
         1, 1, 255},
        {"signed word type decodes unsigned", Build::Word, MeaningNone, {0xFF, 0xFF}, 0, 1, AllFields,
         {"3@0 2/16 d=FFFF pt0 L0 e0 n=Mode v=65535 h=FFFF s=# Unknown code: 65535 # p=Mode f=65535 r=65535"},
         2, 1, 255},
        {"long little-endian", Build::Long, MeaningNone, {0x78, 0x56, 0x34, 0x12}, 0, 1, AllFields,
         {"3@0 4/32 d=78563412 pt0 L0 e0 n=Mode v=305419896 h=12345678 s=# Unknown code: 305419896 # p=Mode f=305419896 r=305419896"},
         4, 1, 255},
        {"long above 2^31 stays unsigned", Build::Long, MeaningNone, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 1, AllFields,
         {"3@0 4/32 d=FFFFFFFF pt0 L0 e0 n=Mode v=4294967295 h=FFFFFFFF s=# Unknown code: 4294967295 # p=Mode f=4294967295 r=4294967295"},
         4, 1, 255},
        {"record address in the low nibble", Build::Nibble, MeaningRecordAddress, {0x2A}, 0, 0, AllFields,
         {"3@0 1/4 d=2A pt2 L0 e0 n=Mode v=10 h=A s=ten p=Mode f=10 r=10"}, 1, 1, 10},
        {"record address in the high nibble", Build::Nibble, MeaningRecordAddress, {0x2A}, 0, 1, AllFields,
         {"3@0 1/4 d=2A pt3 L0 e0 n=Mode v=2 h=2 s=# Unknown code: 2 # p=Mode f=2 r=2"},
         0, 0, 2},
        {"ordinary nibble leaves the record address", Build::Nibble, MeaningNone, {0x2A}, 0, 0, AllFields,
         {"3@0 1/4 d=2A pt2 L0 e0 n=Mode v=10 h=A s=ten p=Mode f=10 r=10"}, 1, 1, 255},
        {"byte enum with record-address meaning stores nothing", Build::ErrorCode, MeaningRecordAddress, {0x03}, 0, 1,
         AllFields,
         {"3@0 1/8 d=03 pt0 L0 e0 n=ErrorCode v=3 h=03 s=standard protocol error p=ErrorCode f=3 r=3"},
         1, 1, 255},
        {"only the asked fields are filled", Build::Nibble, MeaningRecordAddress, {0xA0}, 0, 1, 0,
         {"3@0 1/4 d=A0 pt3 L0 e0 n= v= h= s= p="}, 0, 0, 10},
        {"byte after a single nibble", Build::ErrorCode, MeaningNone, {0x12, 0x34}, 0, 0, AllFields,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'ErrorCode' exceeds message length # v= h= s= p="},
         0, 0, 255},
        {"word at the last byte", Build::Word, MeaningNone, {0x12}, 0, 1, AllFields,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'Mode' exceeds message length # v= h= s= p="},
         0, 1, 255},
        {"shortage without length errors", Build::Long, MeaningNone, {}, 0, 1, AllFields & ~ReportLengthErrors, {}, 0,
         1, 255},
    };
    // clang-format on
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        CDbParamEnum param;
        param.SetParent(&chain.Fct);
        // Needed as an argument for SetDataType; the decoding checks do not use it.
        uint32_t maxCode = 0;
        switch (c.Kind) {
            case Build::ErrorCode:
                param.BuildPredefined();
                break;
            case Build::Word:
                param.SetName("Mode");
                // A signed type is chosen on purpose: it must be accepted, yet FF FF has to decode
                // as 65535 and not as -1.
                ASSERT_TRUE(param.SetDataType(TSWord, maxCode, nullptr, "TSWord"));
                break;
            case Build::Long:
                param.SetName("Mode");
                ASSERT_TRUE(param.SetDataType(TULong, maxCode, nullptr, "TULong"));
                break;
            case Build::Nibble:
                param.SetName("Mode");
                ASSERT_TRUE(param.SetDataType(TUNibble, maxCode, nullptr, "TUNibble"));
                // Gives the low nibble of 0x2A a text, while its high nibble, 2, stays unknown.
                param.ValueList.Append(new CDbEnumValue("ten", 10, 10));
                break;
        }
        // Applied to each kind of enum, so that a byte-sized one can carry MeaningRecordAddress
        // too and show that it leaves the record address alone.
        param.SetMeaning(c.Meaning);

        Decoding d(c.Payload, c.Flags);
        // The cursor is set by hand, so a row can begin in the middle of a message or of a byte
        // without decoding earlier parameters.
        d.Context.Pos = c.Pos;
        d.Context.NibbleState = c.NibbleState;
        param.Disassemble(d.Context);

        // This ASSERT stands in the test body itself, so a wrong number of entries ends the whole
        // test and the later rows do not run.
        ASSERT_EQ(d.Context.Params.size(), c.Entries.size());
        EXPECT_EQ(d.Entries(), c.Entries);
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.NibbleState, c.NibbleStateAfter);
        EXPECT_EQ(d.Context.RecordAddress, c.RecordAddress);
    }
}

// An imported enum from a fixture and the predefined one, dumped one after the other.
TEST(EnumDump, MatchesGoldenFile) {
    TestXml doc(BapDb::Test::ReadFile(BapDb::Test::TestDataPath("params/enum/source_fblock.xml")));
    ASSERT_NE(doc.Root(), nullptr);
    Chain chain;
    CDbParamEnum imported;
    imported.SetParent(&chain.Fct);
    ASSERT_TRUE(imported.ImportFBlockCatalog(doc.First("PUParam"), nullptr, nullptr));
    CDbParamEnum predefined;
    predefined.SetParent(&chain.Fct);
    predefined.BuildPredefined();
    // Gives the second dump a meaning other than the MeaningNone that BuildPredefined leaves, so
    // the golden text covers that case as well.
    predefined.SetMeaning(MeaningRecordAddress);

    // The golden file holds both dumps joined in this order. Changing the dump format, the
    // predefined values or the XML fixture means the golden file has to change with it.
    EXPECT_EQ(DumpText(imported) + DumpText(predefined),
              BapDb::Test::ReadFile(BapDb::Test::TestDataPath("params/enum/source_fblock.dump")));
}

}  // namespace
}  // namespace BapDb
