/*
 * Checks how a numeric parameter is built from two catalog dialects, how it turns raw payload bits
 * into signed, scaled and printed values, and which entries it adds to a decoding context. The
 * import tests pass small XML fragments through ChainImport and compare the resulting fields
 * together with the full diagnostic log. The decoding tests set the type by hand with SetDataType,
 * place the read position in the context and then call Disassemble. Position and nibble state live
 * in the context and not in the number, so the order of Disassemble calls decides which bits a
 * number gets. The last test compares a dump of imported numbers with a stored text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParamNumber.h"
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
using Test::DumpCapture;
using Test::LogCapture;
using Test::ReadFile;
using Test::TestDataPath;
using Test::TestXml;

// A parameter that only groups others, so that paths and levels of nested numbers can be checked.
class GroupParam : public CDbParam {
  public:
    // Name and parent are enough for a path and a level: a number below two of these nodes is
    // expected at level 2 with both names in its path.
    GroupParam(const std::string& name, CNode* parent) {
        SetName(name);
        SetParent(parent);
    }
    uint32_t GetNodeType() const override { return NodeParamRecord; }
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext&) override {}
};

// Location expected in a diagnostic once the parameter's name has been read. An import that fails
// before that is expected to report "/Net/Lsg/Fct/", with nothing after the last slash.
const char* const SpeedPath = "/Net/Lsg/Fct/Speed";

// Builds one expected log record. Cases join several records with +, so the comparison with the
// whole log text also fixes their order and rules out extra ones.
std::string Warning(uint32_t number, const std::string& text, const std::string& where = SpeedPath) {
    return Test::LogRecord("Warning", number, text, where);
}
std::string Error(uint32_t number, const std::string& text, const std::string& where = SpeedPath) {
    return Test::LogRecord("Error", number, text, where);
}

// One key for each dialect: the FBlock import looks up the UnitRef attribute, the LCU import the
// text of the Unit element. They differ on a miss: an unknown UnitRef leaves the unit empty, while
// an unknown LCU text such as "furlong" is kept as the unit itself.
CUnitTable MakeUnits() {
    CUnitTable units;
    units.Units["U_MHZ"] = "MHz";
    units.Units["unit_km_h"] = "km/h";
    return units;
}

std::string FBlockParam(const std::string& numberContent) {
    return "<PUParam><ParamName>Speed</ParamName><PUParamType><TNumber>" + numberContent +
           "</TNumber></PUParamType></PUParam>";
}

std::string LcuParam(const std::string& content) {
    return "<Parameter xsi:type=\"NumberPAR\" Name=\"Speed\">" + content + "</Parameter>";
}

// One import with its expected outcome. The values between Ok and Log are compared only when Ok is
// true, so failing cases fill them with neutral numbers that say nothing about the state of the
// number.
struct ImportCase {
    const char* Label;
    std::string Xml;
    bool Ok;
    int32_t Exponent;
    double RangeMin;
    double RangeMax;
    double Factor;
    uint16_t BytesInMsg;
    uint32_t PartType;
    bool Signed;
    std::string Unit;
    // The complete expected log, not an excerpt. An empty text demands that the import logged
    // nothing.
    std::string Log;
};

// Imports the fragment in the dialect chosen by lcu and checks result, log and fields. The
// function returns void, as fatal assertions require, and a failing one leaves just this call: the
// caller's loop goes on with the next case.
void RunImportCase(const ImportCase& c, bool lcu) {
    SCOPED_TRACE(c.Label);
    CUnitTable units = MakeUnits();
    ChainImport<CDbParamNumber> imported(c.Xml, lcu, &units);
    ASSERT_NE(imported.Xml.Root(), nullptr);
    EXPECT_EQ(imported.Ok, c.Ok);
    // Compared before the early return below, because for a failing import the diagnostics are the
    // main result.
    EXPECT_EQ(imported.Log.Text(), c.Log);
    const CDbParamNumber& number = imported.Param;
    if (!c.Ok) return;
    EXPECT_EQ(number.GetName(), "Speed");
    EXPECT_EQ(number.Exponent, c.Exponent);
    // Tolerates four units in the last place, enough for decimal texts and products. The exact
    // last bit of the factor is checked in a test of its own.
    EXPECT_DOUBLE_EQ(number.RangeMin, c.RangeMin);
    EXPECT_DOUBLE_EQ(number.RangeMax, c.RangeMax);
    EXPECT_DOUBLE_EQ(number.Factor, c.Factor);
    EXPECT_EQ(number.BytesInMsg, c.BytesInMsg);
    EXPECT_EQ(number.PartType, c.PartType);
    EXPECT_EQ(number.Signed, c.Signed);
    EXPECT_EQ(number.UnitName, c.Unit);
}

// Stands in where the type is not the point of a case. Leaving it out would add type errors and
// make the import fail.
const std::string ByteType = "<BasisDataType><TUByte/></BasisDataType>";
const std::string FullUnit = "<Unit UnitRef=\"U_MHZ\"/>";

// The factor is 10^Exponent times Step: exponent -2 and step 25 give 0.25. A step of 0 or an
// unreadable one counts as 1, so exponent 3 with step 0 gives 1000. Range texts may be decimal,
// hex or binary; reading stops at trailing letters (" 7.5kg" is 7.5), and an empty or unreadable
// text gives 0. Missing scaling elements or a missing UnitRef merely warn and leave the defaults,
// so the import still succeeds.
TEST(NumberImportFBlock, ReadsScalingRangeTypeAndUnit) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"exponent and step multiply", FBlockParam("<BasisDataType><TSWord/></BasisDataType><Exponent>-2</Exponent>"
                                                   "<RangeMin>-40.5</RangeMin><RangeMax>1.5e3</RangeMax><Step>25</Step>" +
                                                   FullUnit),
         true, -2, -40.5, 1500.0, 0.25, 2, ParamPartBytes, true, "MHz", ""},
        {"hex and binary range texts", FBlockParam(ByteType + "<Exponent>0</Exponent><RangeMin>0x10</RangeMin>"
                                                              "<RangeMax>0b101</RangeMax><Step>1</Step>" + FullUnit),
         true, 0, 16.0, 5.0, 1.0, 1, ParamPartBytes, false, "MHz", ""},
        {"step 0 gives the power of ten", FBlockParam("<BasisDataType><TULong/></BasisDataType><Exponent>3</Exponent>"
                                                      "<RangeMin/><RangeMax> 7.5kg</RangeMax><Step>0</Step>" + FullUnit),
         true, 3, 0.0, 7.5, 1000.0, 4, ParamPartBytes, false, "MHz", ""},
        {"unreadable hex step falls back to 1", FBlockParam(ByteType + "<Exponent>-1</Exponent><RangeMin>0xZZ</RangeMin>"
                                                                       "<RangeMax>0</RangeMax><Step>0xZZ</Step>" + FullUnit),
         true, -1, 0.0, 0.0, 0.1, 1, ParamPartBytes, false, "MHz", ""},
        {"signed nibble", FBlockParam("<BasisDataType><TSNibble/></BasisDataType><Exponent>0</Exponent>"
                                      "<RangeMin>-8</RangeMin><RangeMax>7</RangeMax><Step>1</Step>" + FullUnit),
         true, 0, -8.0, 7.0, 1.0, 1, ParamPartNibble, true, "MHz", ""},
        {"unknown unit reference leaves the unit empty",
         FBlockParam("<BasisDataType><TUNibble/></BasisDataType><Exponent>0</Exponent><RangeMin>0</RangeMin>"
                     "<RangeMax>15</RangeMax><Step>1</Step><Unit UnitRef=\"U_NOPE\"/>"),
         true, 0, 0.0, 15.0, 1.0, 1, ParamPartNibble, false, "", ""},
        {"every expected element missing", FBlockParam(ByteType), true, 0, 0.0, 0.0, 1.0, 1, ParamPartBytes, false, "",
         Warning(49, "Can not find element <Exponent>") + Warning(50, "Can not find element <RangeMin>") +
             Warning(51, "Can not find element <RangeMax>") + Warning(52, "Can not find element <Step>") +
             Warning(54, "Missing required attribute UnitRef")},
        {"missing step keeps the exponent", FBlockParam(ByteType + "<Exponent>-1</Exponent><RangeMin>0</RangeMin>"
                                                                   "<RangeMax>9</RangeMax><Unit/>"),
         true, -1, 0.0, 9.0, 0.1, 1, ParamPartBytes, false, "",
         Warning(52, "Can not find element <Step>") + Warning(54, "Missing required attribute UnitRef")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, false);
}

// The factor is the nearest double of 10^exponent times the step, on every C runtime (MinGW's pow misses
// 10^-2): 3 x 10^-1 is 0.1 x 3, the same last bit glibc's pow has always given. Within a few units in the
// last place beyond 10^22; huge exponents end in zero or infinity quickly.
TEST(NumberImportFBlock, FactorIsTheExponentsPowerTimesTheStep) {
    struct Case {
        // Kept as text because it is pasted into the XML; "0.5" thus also goes through the
        // import's own number parsing.
        const char* Step;
        int32_t Exponent;
        double Factor;
    };
    // Some expectations are written as products on purpose. In doubles 0.1 * 3 is
    // 0.30000000000000004, which is not the double nearest to 0.3, so the literal 0.3 would fail
    // the exact comparison below.
    const Case cases[] = {
        {"5", -2, 0.05},     {"1", -1, 0.1},     {"25", -2, 0.25},     {"3", -3, 0.003},
        {"7", -6, 0.000007}, {"5", 2, 500.0},    {"0.5", 1, 5.0},      {"1", -30, 1e-30},
        {"3", -1, 0.1 * 3},  {"7", -1, 0.1 * 7}, {"9", -3, 0.001 * 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Step) + "e" + std::to_string(c.Exponent));
        CUnitTable units = MakeUnits();
        ChainImport<CDbParamNumber> imported(
            FBlockParam(ByteType + "<Exponent>" + std::to_string(c.Exponent) +
                        "</Exponent><RangeMin>0</RangeMin><RangeMax>1</RangeMax><Step>" + c.Step + "</Step>" +
                        FullUnit),
            false, &units);
        ASSERT_TRUE(imported.Ok);
        // 10^22 is the largest power of ten that a double holds exactly, so up to there the factor
        // has to match to the last bit. The case with exponent -30 lies outside and gets the
        // tolerant comparison.
        if (c.Exponent >= -22 && c.Exponent <= 22) {
            EXPECT_EQ(imported.Param.Factor, c.Factor);
        } else {
            EXPECT_DOUBLE_EQ(imported.Param.Factor, c.Factor);
        }
    }
}

// These faults make the import return false. Without a name it stops before the type and scaling
// are looked at, hence the single error 47. A type that is no number type ends in error 101 with
// the tag's name; if BasisDataType is absent, error 59 comes first and 101 then shows an empty
// name.
TEST(NumberImportFBlock, FailsWithoutNameNumberOrUsableType) {
    // Complete scaling keeps the warnings about missing elements out of the expected logs, so the
    // type cases show nothing but their type errors.
    const std::string scaling =
        "<Exponent>0</Exponent><RangeMin>0</RangeMin><RangeMax>1</RangeMax><Step>1</Step>";
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"no name element", "<PUParam><PUParamType><TNumber>" + ByteType + "</TNumber></PUParamType></PUParam>", false,
         0, 0, 0, 1, 0, 0, false, "", Error(47, "Can not find child element <ParamName>", "/Net/Lsg/Fct/")},
        {"no TNumber", "<PUParam><ParamName>Speed</ParamName><PUParamType><TEnum/></PUParamType></PUParam>", false, 0,
         0, 0, 1, 0, 0, false, "", Error(48, "Can not find child element <TNumber>")},
        {"string type", FBlockParam("<BasisDataType><TString_8Bytes/></BasisDataType>" + scaling + FullUnit), false, 0,
         0, 0, 1, 0, 0, false, "", Error(101, "Unsupported value type 'TString_8Bytes' for Number parameter")},
        {"unknown type tag", FBlockParam("<BasisDataType><TFloat/></BasisDataType>" + scaling + FullUnit), false, 0, 0,
         0, 1, 0, 0, false, "", Error(101, "Unsupported value type 'TFloat' for Number parameter")},
        {"no BasisDataType", FBlockParam(scaling + FullUnit), false, 0, 0, 0, 1, 0, 0, false, "",
         Error(59, "Can not find element <BasisDataType>") +
             Error(101, "Unsupported value type '' for Number parameter")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, false);
}

// The fragments of this dialect carry no exponent, so Exponent stays 0 and the factor is the step
// alone, with 0 again counting as 1. The type names say nothing about the sign; it comes from the
// minimum: a Word with minimum -100 is signed, one with minimum 0 unsigned. A missing Unit is not
// worth a warning here, unlike a missing UnitRef in the other dialect.
TEST(NumberImportLcu, ReadsRangeStepTypeAndUnit) {
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"negative minimum makes a signed word",
         LcuParam("<RangeMin>-100</RangeMin><RangeMax>100</RangeMax><Step>0.5</Step><BaseDataType>Word</BaseDataType>"
                  "<Unit>unit_km_h</Unit>"),
         true, 0, -100.0, 100.0, 0.5, 2, ParamPartBytes, true, "km/h", ""},
        {"zero minimum makes an unsigned word",
         LcuParam("<RangeMin>0</RangeMin><RangeMax>100</RangeMax><Step>1</Step><BaseDataType>Word</BaseDataType>"),
         true, 0, 0.0, 100.0, 1.0, 2, ParamPartBytes, false, "", ""},
        {"hex step 0 gives factor 1, unknown unit text is kept",
         LcuParam("<RangeMin>0x0</RangeMin><RangeMax>0xFF</RangeMax><Step>0x0</Step><BaseDataType>Long</BaseDataType>"
                  "<Unit>furlong</Unit>"),
         true, 0, 0.0, 255.0, 1.0, 4, ParamPartBytes, false, "furlong", ""},
        {"signed nibble", LcuParam("<RangeMin>-8</RangeMin><RangeMax>7</RangeMax><Step>2</Step>"
                                   "<BaseDataType>Nibble</BaseDataType>"),
         true, 0, -8.0, 7.0, 2.0, 1, ParamPartNibble, true, "", ""},
        {"missing range and step", LcuParam("<BaseDataType>Byte</BaseDataType>"), true, 0, 0.0, 0.0, 1.0, 1,
         ParamPartBytes, false, "",
         Warning(2020, "Can not find element <RangeMin>") + Warning(2021, "Can not find element <RangeMax>") +
             Warning(2022, "Can not find element <Step>")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, true);
}

// ByteStream and Empty are refused for a number with the same error 101 as a missing type, which
// logs 2024 first. As in the other dialect, a missing name ends the import before anything else is
// reported.
TEST(NumberImportLcu, FailsWithoutNameOrUsableType) {
    const std::string scaling = "<RangeMin>0</RangeMin><RangeMax>1</RangeMax><Step>1</Step>";
    // clang-format off
    const std::vector<ImportCase> cases = {
        {"no Name", "<Parameter xsi:type=\"NumberPAR\">" + scaling + "<BaseDataType>Byte</BaseDataType></Parameter>",
         false, 0, 0, 0, 1, 0, 0, false, "", Error(2019, "Missing required attribute Name", "/Net/Lsg/Fct/")},
        {"no BaseDataType", LcuParam(scaling), false, 0, 0, 0, 1, 0, 0, false, "",
         Error(2024, "Can not find element <BaseDataType>") +
             Error(101, "Unsupported value type '' for Number parameter")},
        {"byte stream", LcuParam(scaling + "<BaseDataType>ByteStream</BaseDataType><Length>8</Length>"), false, 0, 0, 0,
         1, 0, 0, false, "", Error(101, "Unsupported value type 'ByteStream' for Number parameter")},
        {"empty type", LcuParam(scaling + "<BaseDataType>Empty</BaseDataType>"), false, 0, 0, 0, 1, 0, 0, false, "",
         Error(101, "Unsupported value type 'Empty' for Number parameter")},
    };
    // clang-format on
    for (const ImportCase& c : cases) RunImportCase(c, true);
}

// A refused type must not leave the number half changed. After TSWord has set two signed bytes, a
// string code and the code 200 are both rejected and counted as errors, while width and sign stay
// those of TSWord.
TEST(NumberDataType, UnsupportedCodeKeepsTheWidth) {
    CDbParamNumber number;
    ASSERT_TRUE(number.SetDataType(TSWord, nullptr, "TSWord"));
    DiagnosticContext log;
    EXPECT_FALSE(number.SetDataType(TString_6Bytes, &log, "TString_6Bytes"));
    EXPECT_FALSE(number.SetDataType(200, &log, "x"));
    EXPECT_EQ(log.ErrorCount, 2u);
    EXPECT_EQ(number.BytesInMsg, 2);
    EXPECT_TRUE(number.Signed);
}

// Raw holds the bits as read, without sign. Signed is the value after sign extension and before
// scaling, Text the value after both.
struct FormatCase {
    uint32_t Type;
    double Factor;
    uint32_t Raw;
    // Needs 64 bits: the unsigned raw value 0xFFFFFFFF is 4294967295, which a 32-bit signed
    // integer cannot hold, while the same width must also yield -2 for a signed type.
    int64_t Signed;
    const char* Text;
};

// Fixes the choice of text format. Factor 1 or raw value 0 prints a plain integer; other values
// get six decimals. Exponent form starts at 1e9 and applies again at 1e-6 and below: 2000000000 x
// 0.5 prints 1.000000e+09, 1999999998 x 0.5 still prints 999999999.000000, and 2 x 1e-6 prints
// 0.000002.
TEST(NumberFormatValue, SignExtendsAndScales) {
    // clang-format off
    const std::vector<FormatCase> cases = {
        {TSByte, 1.0, 0xFF, -1, "-1"},
        {TUByte, 1.0, 0xFF, 255, "255"},
        {TSByte, 1.0, 0x7F, 127, "127"},
        {TSWord, 1.0, 0x8000, -32768, "-32768"},
        {TUWord, 1.0, 0x8000, 32768, "32768"},
        {TSLong, 1.0, 0xFFFFFFFE, -2, "-2"},
        {TULong, 1.0, 0xFFFFFFFF, 4294967295LL, "4294967295"},
        {TSNibble, 1.0, 0x8, -8, "-8"},
        {TSNibble, 1.0, 0x7, 7, "7"},
        {TUNibble, 1.0, 0xF, 15, "15"},
        {TUWord, 0.1, 0, 0, "0"},
        {TUWord, 0.1, 10000, 10000, "1000.000000"},
        {TSByte, 0.5, 0xFF, -1, "-0.500000"},
        {TSWord, 0.25, 0xFFFC, -4, "-1.000000"},
        {TULong, 100000.0, 50000, 50000, "5.000000e+09"},
        {TULong, 0.5, 2000000000, 2000000000, "1.000000e+09"},
        {TULong, 0.5, 1999999998, 1999999998, "999999999.000000"},
        {TUByte, 1e-7, 1, 1, "1.000000e-07"},
        {TUByte, 1e-6, 1, 1, "1.000000e-06"},
        {TUByte, 1e-6, 2, 2, "0.000002"},
    };
    // clang-format on
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.Type << " factor " << c.Factor << " raw " << c.Raw);
        CDbParamNumber number;
        ASSERT_TRUE(number.SetDataType(c.Type, nullptr, ""));
        // Set directly instead of through exponent and step, which allows factors such as 1e-7
        // without building a catalog fragment for each.
        number.Factor = c.Factor;
        // The factor plays no part here: raw 0xFF of a signed byte is -1 even with factor 0.5, and
        // becomes -0.500000 only in the formatted text.
        EXPECT_EQ(number.ToSigned(c.Raw), c.Signed);
        EXPECT_EQ(number.FormatValue(c.Raw), c.Text);
    }
}

// Asks for each entry field that the expected texts show. ReportLengthErrors is part of the set,
// so a case that wants a silent shortage has to mask it out.
constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetValueText | SetSymbolText |
                               SetUnit | SetPhysValue | SetPath | SetRawValue;

// Pos and NibbleState describe the context before the call, the two fields ending in After what it
// must hold afterwards.
struct DecodeCase {
    const char* Label;
    uint32_t Type;
    double Factor;
    std::vector<uint8_t> Payload;
    int32_t Pos;
    // With 1 the next nibble comes from the high half of the byte at Pos. With 0 the high half has
    // been used up and the low half is pending.
    int32_t NibbleState;
    uint32_t Flags;
    // Expected entries in the one-line form of the decoding helper, empty if nothing may be added.
    // A text starts with the entry's type, 2 for a value and 1 for an error, then "@" and the byte
    // position.
    std::vector<std::string> Entries;
    int32_t PosAfter;
    int32_t NibbleStateAfter;
};

const std::string ExceedsText = "# Parameter 'Speed' exceeds message length #";

// Words and longs are read with the low byte first: 10 27 is 0x2710, raw 10000, and 1000 after the
// factor 0.1. The data field keeps the payload order, the hex field the value order. A number that
// does not fit adds one error entry, or nothing without ReportLengthErrors, and leaves position
// and nibble state as they were. A byte-wide number met while a low nibble is pending is expected
// to count as too long as well, even with another byte left.
TEST(NumberDisassemble, ProducesTheEntryOfItsBytesOrNibble) {
    // clang-format off
    const std::vector<DecodeCase> cases = {
        {"signed byte FF", TSByte, 1.0, {0xFF}, 0, 1, AllFields,
         {"2@0 1/8 d=FF pt0 L0 e0 n=Speed v=-1 h=FF s= p=Speed f=-1 r=-1 u=km/h"},
         1, 1},
        {"unsigned word 10 27 scaled by 0.1", TUWord, 0.1, {0x00, 0x10, 0x27}, 1, 1, AllFields,
         {"2@1 2/16 d=1027 pt0 L0 e0 n=Speed v=1000.000000 h=2710 s= p=Speed f=1000 r=10000 u=km/h x=0.1"},
         3, 1},
        {"raw 0 with factor 0.1", TUWord, 0.1, {0x00, 0x00}, 0, 1, AllFields,
         {"2@0 2/16 d=0000 pt0 L0 e0 n=Speed v=0 h=0000 s= p=Speed f=0 r=0 u=km/h x=0.1"},
         2, 1},
        {"signed long", TSLong, 1.0, {0xFE, 0xFF, 0xFF, 0xFF}, 0, 1, AllFields,
         {"2@0 4/32 d=FEFFFFFF pt0 L0 e0 n=Speed v=-2 h=FFFFFFFE s= p=Speed f=-2 r=-2 u=km/h"},
         4, 1},
        {"signed nibble F in the high nibble", TSNibble, 1.0, {0xF3}, 0, 1, AllFields,
         {"2@0 1/4 d=F3 pt3 L0 e0 n=Speed v=-1 h=F s= p=Speed f=-1 r=-1 u=km/h"},
         0, 0},
        {"nibble at the last byte while the low nibble is pending", TUNibble, 2.0, {0x00, 0x3C}, 1, 0, AllFields,
         {"2@1 1/4 d=3C pt2 L0 e0 n=Speed v=24.000000 h=C s= p=Speed f=24 r=12 u=km/h x=2"},
         2, 1},
        {"only the asked fields are filled", TSByte, 0.5, {0x80}, 0, 1, 0,
         {"2@0 1/8 d=80 pt0 L0 e0 n= v= h= s= p= x=0.5"},
         1, 1},
        {"byte after a single nibble", TUByte, 1.0, {0xAB, 0xCD}, 0, 0, AllFields,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'Speed' exceeds message length # v= h= s= p="},
         0, 0},
        {"word at the last byte", TUWord, 1.0, {0x01, 0x02}, 1, 1, AllFields,
         {"1@1 0/0 d= pt0 L0 e1 M n=# Parameter 'Speed' exceeds message length # v= h= s= p="},
         1, 1},
        {"nibble beyond the payload", TUNibble, 1.0, {0x12}, 1, 1, AllFields,
         {"1@1 0/0 d= pt0 L0 e1 M n=# Parameter 'Speed' exceeds message length # v= h= s= p="},
         1, 1},
        {"shortage without length errors", TULong, 1.0, {0x01}, 0, 1, AllFields & ~ReportLengthErrors, {}, 0, 1},
    };
    // clang-format on
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        CDbParamNumber number;
        number.SetName("Speed");
        // The function is the parent, yet it does not appear in the entries: paths begin below it,
        // as in p=Speed.
        number.SetParent(&chain.Fct);
        ASSERT_TRUE(number.SetDataType(c.Type, nullptr, ""));
        number.Factor = c.Factor;
        number.UnitName = "km/h";

        Decoding d(c.Payload, c.Flags);
        // Placing the context by hand lets a case begin in the middle of the payload or between
        // two nibbles, without decoding other parameters first.
        d.Context.Pos = c.Pos;
        d.Context.NibbleState = c.NibbleState;
        number.Disassemble(d.Context);

        ASSERT_EQ(d.Context.Params.size(), c.Entries.size());
        EXPECT_EQ(d.Context.ParamCount, static_cast<int32_t>(c.Entries.size()));
        EXPECT_EQ(d.Entries(), c.Entries);
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.NibbleState, c.NibbleStateAfter);
        // The expected flag is derived from the expected text: rfind with start 0 matches a prefix
        // only, so it is 1 when the first entry begins with "1@". A case without entries expects
        // 0, which means a silent shortage does not set the flag.
        EXPECT_EQ(d.Context.Error, !c.Entries.empty() && c.Entries[0].rfind("1@", 0) == 0 ? 1 : 0);
    }
}

// Two nibble numbers of identical type get different halves, because the context and not the
// number chooses the half. From A5 the first call takes A (10) and keeps the position; the second
// takes 5 and moves on to byte 1.
TEST(NumberDisassemble, NibblePairSharesOneByte) {
    Chain chain;
    CDbParamNumber high;
    CDbParamNumber low;
    high.SetName("High");
    low.SetName("Low");
    for (CDbParamNumber* number : {&high, &low}) {
        number->SetParent(&chain.Fct);
        ASSERT_TRUE(number->SetDataType(TUNibble, nullptr, ""));
    }
    Decoding d({0xA5, 0x01}, AllFields);
    high.Disassemble(d.Context);
    EXPECT_EQ(d.Context.Pos, 0);
    EXPECT_EQ(d.Context.NibbleState, 0);
    low.Disassemble(d.Context);
    EXPECT_EQ(d.Context.Pos, 1);
    EXPECT_EQ(d.Context.NibbleState, 1);

    // Both entries show position 0 and the whole byte A5 as data; they differ in the part type, 3
    // for the high half and 2 for the low half.
    ASSERT_EQ(d.Context.Params.size(), 2u);
    EXPECT_EQ(DescribeEntry(*d.Context.Params[0]),
              "2@0 1/4 d=A5 pt3 L0 e0 n=High v=10 h=A s= p=High f=10 r=10");
    EXPECT_EQ(DescribeEntry(*d.Context.Params[1]), "2@0 1/4 d=A5 pt2 L0 e0 n=Low v=5 h=5 s= p=Low f=5 r=5");
}

// The level counts the groups between function and number, here List and Entry, so Title is at
// level 2.
TEST(NumberDisassemble, NestedNumberCarriesLevelPathAndIndex) {
    Chain chain;
    GroupParam list("List", &chain.Fct);
    GroupParam entryRecord("Entry", &list);
    CDbParamNumber title;
    title.SetName("Title");
    title.SetParent(&entryRecord);
    ASSERT_TRUE(title.SetDataType(TUByte, nullptr, ""));

    for (uint32_t flags : {AllFields, AllFields & ~SetPath}) {
        SCOPED_TRACE(flags);
        Decoding d({0x07}, flags);
        // Indices are stored per node. List gets none and appears without brackets, while the
        // entry's own index field (i=0) is that of Title and not the 2 of its group.
        d.Context.SetArrayIndex(&entryRecord, 2);
        d.Context.SetArrayIndex(&title, 0);
        title.Disassemble(d.Context);
        ASSERT_EQ(d.Context.Params.size(), 1u);
        // Leaving out SetPath empties the path and nothing else: the array index is still
        // delivered.
        const std::string path = (flags & SetPath) ? "List.Entry[2].Title[0]" : "";
        EXPECT_EQ(DescribeEntry(*d.Context.Params[0]),
                  "2@0 1/8 d=07 pt0 L2 e0 n=Title v=7 h=07 s= p=" + path + " i=0 f=7 r=7");
    }
}

// Imports every parameter of a fixture catalog fragment below one function and dumps them.
TEST(NumberDump, MatchesGoldenFile) {
    const std::string xml = ReadFile(TestDataPath("params/number/numbers_fblock.xml"));
    TestXml doc(xml);
    ASSERT_NE(doc.Root(), nullptr);
    Chain chain;
    CUnitTable units = MakeUnits();
    XmlElementList params = GetElementsByTag(doc.Root(), "PUParam");
    // Pins the size of the fixture, so a lost element fails here and not as a difference between
    // two long dumps.
    ASSERT_EQ(params.size(), 2u);

    // One capture outside the loop collects both numbers, so the golden file holds their dumps one
    // after the other in document order.
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    for (const XmlElement* param : params) {
        CDbParamNumber number;
        number.SetParent(&chain.Fct);
        // Imported without a diagnostic context, which the import has to accept; the assertion
        // still stops the test if a fixture element no longer imports.
        ASSERT_TRUE(number.ImportFBlockCatalog(param, nullptr, &units));
        number.Dump(dump.Log);
    }
    EXPECT_EQ(dump.Text(), ReadFile(TestDataPath("params/number/numbers_fblock.dump")));
}

}  // namespace
}  // namespace BapDb
