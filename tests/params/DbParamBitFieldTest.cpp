/*
 * Checks that a bit field parameter is read correctly from two XML dialects, decoded from message
 * bytes, and found, queried and dumped. Import tests run rows of XML through one helper and
 * compare the result flag, width, described bits and full log text. Decode tests build the field
 * in code, run Disassemble on a context, and compare the entries it produced with the byte
 * position and nibble state it left behind. The mode tests use a predefined nibble whose bits
 * change the array layout flags in that same context. In the hand-built fields the order matters:
 * width first, then the bits, then their names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/DbBoolField.h"
#include "params/DbParamBitField.h"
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
using Test::DumpCapture;
using Test::LogCapture;
using Test::TestXml;

// Location expected in log records unless a test passes another one. It ends in the field's own
// name, so it fits once the name has been read.
const std::string FlagsPath = "/Net/Lsg/Fct/Flags";

// Builds one expected error record. Tests join several of these with +, so both the wording and
// the order of the messages are compared.
std::string Error(uint32_t number, const std::string& text, const std::string& where = FlagsPath) {
    return Test::LogRecord("Error", number, text, where);
}
// Same as Error but with warning severity. A rejected bit element is expected to give an Error for
// the cause, followed by a Warning that the element failed.
std::string Warning(uint32_t number, const std::string& text, const std::string& where = FlagsPath) {
    return Test::LogRecord("Warning", number, text, where);
}

// "name:true/false" of every described bit, in bit order.
std::string Bits(const CDbParamBitField& field) {
    std::string out;
    // The array index is the bit position, so the loop walks slots and not just the described
    // bits. Bits 7 and 1 given in that order still come out as Bit1,Bit7.
    for (uint64_t i = 0; i < field.BoolFields.GetCount(); ++i) {
        const CDbBoolField* bit = field.GetBoolField(static_cast<uint32_t>(i));
        // Positions without a description leave a null slot, which is skipped here.
        if (!bit) continue;
        if (!out.empty()) out += ',';
        out += bit->GetName() + ":" + bit->TrueText + "/" + bit->FalseText;
        // A bit must sit in the slot of its own position and have the field as its parent. A
        // breach adds text that no expected string contains, so the comparison fails.
        if (bit->BitPos != i || bit->GetParent() != &field) out += "(misplaced)";
    }
    return out;
}

// A bit field of the type with the given bits described as On/Off.
std::unique_ptr<CDbParamBitField> MakeBitField(CNode* parent, uint32_t type,
                                               const std::vector<uint32_t>& bits) {
    auto field = std::make_unique<CDbParamBitField>();
    // The parent is a plain pointer from the caller's chain, so the chain must outlive the
    // returned field.
    field->SetParent(parent);
    field->SetName("Flags");
    // The type sets the width. It comes before the bits because positions are judged against the
    // width and the number of digits in the bit names follows from it.
    field->SetDataType(type, nullptr, "");
    for (uint32_t bit : bits) {
        // CreateBoolFields hands its new bits back through this list, and the caller then has to
        // store them in the field.
        std::vector<CDbBoolField*> created;
        field->CreateBoolFields(std::to_string(bit), "On", "Off", created, nullptr);
        // Storing at BitPos keeps slot and position equal, which GetBoolField and the Bits helper
        // rely on.
        for (CDbBoolField* f : created) field->BoolFields.SetAtGrow(f, f->BitPos);
    }
    // Naming comes last, when both bits and width are known: bit 5 is Bit5 in a byte but Bit05 in
    // a word.
    field->AssignBitNames();
    return field;
}

// One XML sample and what its import must yield. Lcu picks the dialect. PartType is 0 for
// whole-byte fields and 2 for a nibble, and a failed import is expected to leave both width and
// part type at 0.
struct ImportCase {
    const char* Label;
    bool Lcu;
    std::string Xml;
    bool Ok;
    uint16_t BytesInMsg;
    uint32_t PartType;
    std::string Bits;
    std::string Log;
};

// Imports one sample and compares the outcome. The fatal check inside returns from this helper
// alone, so the caller's loop goes on with the next row.
void RunImportCase(const ImportCase& c) {
    SCOPED_TRACE(c.Label);
    ChainImport<CDbParamBitField> imported(c.Xml, c.Lcu);
    // Without a root element the sample itself could not be parsed, and the comparisons below
    // would tell nothing about the import.
    ASSERT_NE(imported.Xml.Root(), nullptr);
    // Success and a clean log are separate matters: a bad bit element logs an error while the
    // field as a whole still imports.
    EXPECT_EQ(imported.Ok, c.Ok);
    EXPECT_EQ(imported.Param.GetBytesInMsg(), c.BytesInMsg);
    EXPECT_EQ(imported.Param.GetPartType(), c.PartType);
    EXPECT_EQ(Bits(imported.Param), c.Bits);
    // The whole log is compared, so an extra message fails a row just as a missing one does. An
    // empty string means that nothing may be logged.
    EXPECT_EQ(imported.Log.Text(), c.Log);
}

// Wraps a bit field in the first dialect. The type is passed as a complete element such as
// <TUByte/>, because here the element's name is the type.
std::string FBlockField(const std::string& type, const std::string& bools) {
    return "<PUParam><ParamName>Flags</ParamName><PUParamType><TBitField><BasisDataType>" + type +
           "</BasisDataType>" + bools + "</TBitField></PUParamType></PUParam>";
}
// The position is passed as a whole attribute, so a row can misname it. Passing an empty second
// argument drops both texts.
std::string FBlockBool(const std::string& pos, const std::string& texts =
                                                   "<BitTrueDesc>On</BitTrueDesc>"
                                                   "<BitFalseDesc>Off</BitFalseDesc>") {
    return "<TBoolField " + pos + ">" + texts + "</TBoolField>";
}
// Wraps a bit field in the second dialect. The type argument holds whole elements, so a row can
// add a Length to a byte stream or leave the type out.
std::string LcuField(const std::string& type, const std::string& bools) {
    return "<Parameter xsi:type=\"BitfieldPAR\" Name=\"Flags\">" + type + bools + "</Parameter>";
}
// Counterpart of FBlockBool with this dialect's element names. An empty position argument leaves
// the attribute out.
std::string LcuBool(const std::string& pos, const std::string& texts =
                                                "<TrueDescription>On</TrueDescription>"
                                                "<FalseDescription>Off</FalseDescription>") {
    return "<Boolfield " + pos + ">" + texts + "</Boolfield>";
}

// Bit problems are local, type problems are fatal. A range is taken whole or not at all: "6..9" on
// a byte fails because of 9, and bits 6 and 7 are not created either. Overlap is milder: after bit
// 2, a range "1..2" still adds bit 1, while bit 2 keeps its first texts and a warning is logged.
TEST(DbParamBitFieldImport, FBlockDialect) {
    // Second message for a bit element that was dropped. Duplicates and missing texts do not
    // produce it, since their element is still used.
    const std::string failed75 = Warning(75, "Failed to import element <TBoolField>");
    // Missing texts have two outcomes. With one text absent its side stays empty, as in "On/";
    // with both absent the bit falls back to True/False. Each absent element gives its own
    // warning.
    const std::vector<ImportCase> cases = {
        {"word with a range", false, FBlockField("<TUWord/>", FBlockBool("BitPos=\"0..3\"")), true, 2, 0,
         "Bit00:On/Off,Bit01:On/Off,Bit02:On/Off,Bit03:On/Off", ""},
        {"byte names without zero padding", false,
         FBlockField("<TUByte/>", FBlockBool("BitPos=\"7\"") + FBlockBool("BitPos=\"0x1\"")), true, 1, 0,
         "Bit1:On/Off,Bit7:On/Off", ""},
        {"nibble", false, FBlockField("<TUNibble/>", FBlockBool("BitPos=\"3\"")), true, 1, 2, "Bit3:On/Off",
         ""},
        {"8 bytes up to bit 63", false, FBlockField("<TString_8Bytes/>", FBlockBool("BitPos=\"63\"")), true,
         8, 0, "Bit63:On/Off", ""},
        {"6 bytes", false, FBlockField("<TString_6Bytes/>", FBlockBool("BitPos=\"47\"")), true, 6, 0,
         "Bit47:On/Off", ""},
        {"long", false, FBlockField("<TULong/>", ""), true, 4, 0, "", ""},
        {"first bit beyond the field", false, FBlockField("<TUByte/>", FBlockBool("BitPos=\"8\"")), true, 1,
         0, "", Error(81, "Value '8' out of range [0, 8)") + failed75},
        {"last bit beyond the field", false, FBlockField("<TUByte/>", FBlockBool("BitPos=\"6..9\"")), true, 1,
         0, "", Error(82, "Value '9' out of range [0, 8)") + failed75},
        {"negative bit", false, FBlockField("<TUByte/>", FBlockBool("BitPos=\"-1\"")), true, 1, 0, "",
         Error(81, "Value '-1' out of range [0, 8)") + failed75},
        {"double definition keeps the first", false,
         FBlockField(
             "<TUByte/>",
             FBlockBool("BitPos=\"2\"", "<BitTrueDesc>A</BitTrueDesc><BitFalseDesc>B</BitFalseDesc>") +
                 FBlockBool("BitPos=\"1..2\"", "<BitTrueDesc>C</BitTrueDesc><BitFalseDesc>D</BitFalseDesc>")),
         true, 1, 0, "Bit1:C/D,Bit2:A/B", Warning(80, "Double definition of bit at position 2")},
        {"true text only", false,
         FBlockField("<TUByte/>", FBlockBool("BitPos=\"0\"", "<BitTrueDesc>On</BitTrueDesc>")), true, 1, 0,
         "Bit0:On/", Warning(79, "Can not find element <BitFalseDesc>")},
        {"no texts", false, FBlockField("<TUByte/>", FBlockBool("BitPos=\"0\"", "")), true, 1, 0,
         "Bit0:True/False",
         Warning(78, "Can not find element <BitTrueDesc>") +
             Warning(79, "Can not find element <BitFalseDesc>")},
        {"texts kept printable", false,
         FBlockField("<TUByte/>", FBlockBool("BitPos=\"0\"",
                                             "<BitTrueDesc>\tOn\n</BitTrueDesc>"
                                             "<BitFalseDesc>Off</BitFalseDesc>")),
         true, 1, 0, "Bit0:On/Off", ""},
        {"no bit position", false, FBlockField("<TUByte/>", FBlockBool("Pos=\"1\"")), true, 1, 0, "",
         Error(76, "Missing required attribute BitPos") + failed75},
        {"unreadable bit position", false, FBlockField("<TUByte/>", FBlockBool("BitPos=\"x\"")), true, 1, 0,
         "", Error(77, "Failed to analyze value 'x'") + failed75},
        {"bad bool element does not stop the others", false,
         FBlockField("<TUByte/>", FBlockBool("BitPos=\"x\"") + FBlockBool("BitPos=\"5\"")), true, 1, 0,
         "Bit5:On/Off", Error(77, "Failed to analyze value 'x'") + failed75},
        {"signed type", false, FBlockField("<TSByte/>", FBlockBool("BitPos=\"0\"")), false, 0, 0, "",
         Error(66, "Unsupported value type 'TSByte' for BitField parameter")},
        {"unknown type", false, FBlockField("<TFloat/>", ""), false, 0, 0, "",
         Error(66, "Unsupported value type 'TFloat' for BitField parameter")},
        {"no TBitField", false,
         "<PUParam><ParamName>Flags</ParamName><PUParamType><TNumber/></PUParamType></PUParam>", false, 0, 0,
         "", Error(65, "Can not find child element <TBitField>")},
        {"no BasisDataType", false,
         "<PUParam><ParamName>Flags</ParamName><PUParamType><TBitField/></PUParamType></PUParam>", false, 0,
         0, "",
         Error(59, "Can not find element <BasisDataType>") +
             Error(66, "Unsupported value type '' for BitField parameter")},
    };
    for (const ImportCase& c : cases) RunImportCase(c);
}

// The same rules with the second dialect's elements and message numbers, while the range and type
// errors 81 and 66 are shared. A byte stream takes its width from Length, so 5 bytes allow bits 0
// to 39, and without Length the import fails.
TEST(DbParamBitFieldImport, LcuDialect) {
    // Follows the error of a dropped bit element, as in the other dialect but with its own number.
    const std::string failed = Warning(2031, "Failed to import element <Boolfield>");
    // Type element shared by the rows that test something other than the type.
    const std::string byte = "<BaseDataType>Byte</BaseDataType>";
    // In the row without a name the expected path ends at the parent's slash, because there is no
    // field name to append, and no later error is reported.
    const std::vector<ImportCase> cases = {
        {"byte", true, LcuField(byte, LcuBool("BitPosition=\"0\"")), true, 1, 0, "Bit0:On/Off", ""},
        {"word range", true, LcuField("<BaseDataType>Word</BaseDataType>", LcuBool("BitPosition=\"14..15\"")),
         true, 2, 0, "Bit14:On/Off,Bit15:On/Off", ""},
        {"long", true, LcuField("<BaseDataType>Long</BaseDataType>", ""), true, 4, 0, "", ""},
        {"nibble", true, LcuField("<BaseDataType>Nibble</BaseDataType>", LcuBool("BitPosition=\"1\"")), true,
         1, 2, "Bit1:On/Off", ""},
        {"byte stream of 5", true,
         LcuField("<BaseDataType>ByteStream</BaseDataType><Length>5</Length>", LcuBool("BitPosition=\"39\"")),
         true, 5, 0, "Bit39:On/Off", ""},
        {"byte stream of 8", true, LcuField("<BaseDataType>ByteStream</BaseDataType><Length>8</Length>", ""),
         true, 8, 0, "", ""},
        {"byte stream without Length", true, LcuField("<BaseDataType>ByteStream</BaseDataType>", ""), false,
         0, 0, "", Error(2032, "Can not find element <Length>")},
        {"bit beyond a word", true,
         LcuField("<BaseDataType>Word</BaseDataType>", LcuBool("BitPosition=\"16\"")), true, 2, 0, "",
         Error(81, "Value '16' out of range [0, 16)") + failed},
        {"double definition", true,
         LcuField(byte, LcuBool("BitPosition=\"3\"") + LcuBool("BitPosition=\"3\"")), true, 1, 0,
         "Bit3:On/Off", Warning(2030, "Double definition of bit at position 3")},
        {"no bit position", true, LcuField(byte, LcuBool("")), true, 1, 0, "",
         Error(2027, "Missing required attribute BitPosition") + failed},
        {"no true text", true,
         LcuField(byte, LcuBool("BitPosition=\"0\"", "<FalseDescription>Off</FalseDescription>")), true, 1, 0,
         "Bit0:/Off", Warning(2028, "Can not find element <TrueDescription>")},
        {"no texts", true, LcuField(byte, LcuBool("BitPosition=\"0\"", "")), true, 1, 0, "Bit0:True/False",
         Warning(2028, "Can not find element <TrueDescription>") +
             Warning(2029, "Can not find element <FalseDescription>")},
        {"empty type", true, LcuField("<BaseDataType>Empty</BaseDataType>", ""), false, 0, 0, "",
         Error(66, "Unsupported value type 'Empty' for BitField parameter")},
        {"no type", true, LcuField("", ""), false, 0, 0, "",
         Error(2024, "Can not find element <BaseDataType>") +
             Error(66, "Unsupported value type '' for BitField parameter")},
        {"no name", true, "<Parameter xsi:type=\"BitfieldPAR\">" + byte + "</Parameter>", false, 0, 0, "",
         Error(2019, "Missing required attribute Name", "/Net/Lsg/Fct/")},
    };
    for (const ImportCase& c : cases) RunImportCase(c);
}

// One payload with the state before decoding and the state expected after it. Type and BytesInMsg
// together give the width, and Bits lists the positions to describe.
struct DecodeCase {
    const char* Label;
    uint32_t Type;
    uint16_t BytesInMsg;  // overrides the type's width when not 0 (LCU byte streams)
    std::vector<uint32_t> Bits;
    std::vector<uint8_t> Payload;
    // Which half of the current byte comes next: 1 means the high nibble, or the start of a byte,
    // and 0 means the low nibble.
    int32_t NibbleState;
    uint32_t Flags;
    // Expected entries as text. "5@1 1/1 d=01" is an entry at byte offset 1, one byte holding one
    // bit, with its data. L is the level, e the error flag, and n, v, h, s, p, f and r are the
    // name, value text, hex, symbol text, path, physical value and raw value.
    std::vector<std::string> Entries;
    // Position and nibble state after decoding. When the field does not fit, both are expected to
    // be unchanged.
    int32_t PosAfter;
    int32_t NibbleAfter;
};

// Options that fill parts of an entry or report length errors. Bits are left out on purpose, so
// that a row can show they appear on request alone.
constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetValueText | SetSymbolText |
                               SetPhysValue | SetPath | SetRawValue;
constexpr uint32_t Expand = AllFields | ExpandBits;

// Values are little-endian: 01 80 reads as 0x8001, or 32769, and bit 15 is reported at byte 1.
// Eight-byte fields keep that value order but flip the bit order within a byte, so 80 01 gives 384
// while bit 0 is set from the top of byte 0 and bit 15 from the bottom of byte 1. Six-byte fields
// are not flipped: bit 41 is bit 1 of byte 5, set in 0x06.
TEST(DbParamBitFieldDecode, ValuesAndBits) {
    // A high nibble leaves the position at 0 and switches the state to 0; the low nibble then
    // moves to byte 1 and restores 1. From 0xA5 they read 10 and 5, with part types 3 and 2. A
    // whole byte cannot start at a low nibble, so with one byte of payload it counts as too long.
    const std::vector<DecodeCase> cases = {
        {"byte with two bits",
         TUByte,
         0,
         {0, 2},
         {0x05},
         1,
         Expand,
         {"4@0 1/8 d=05 pt0 L0 e0 n=Flags v=5 h=05 s= p=Flags f=5 r=5",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit0 v=1 h=1 s=On p=Flags.Bit0 f=1 r=1",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit2 v=1 h=1 s=On p=Flags.Bit2 f=1 r=1"},
         1,
         1},
        {"cleared bit gives the false text",
         TUByte,
         0,
         {1},
         {0x05},
         1,
         Expand,
         {"4@0 1/8 d=05 pt0 L0 e0 n=Flags v=5 h=05 s= p=Flags f=5 r=5",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit1 v=0 h=0 s=Off p=Flags.Bit1 f=0 r=0"},
         1,
         1},
        {"bits only when asked",
         TUByte,
         0,
         {0, 2},
         {0x05},
         1,
         AllFields,
         {"4@0 1/8 d=05 pt0 L0 e0 n=Flags v=5 h=05 s= p=Flags f=5 r=5"},
         1,
         1},
        {"nothing filled that is not asked",
         TUByte,
         0,
         {0},
         {0x05},
         1,
         ExpandBits,
         {"4@0 1/8 d=05 pt0 L0 e0 n= v= h= s= p=", "5@0 1/1 d=01 pt1 L1 e0 n= v= h= s= p="},
         1,
         1},
        {"word, little-endian",
         TUWord,
         0,
         {0, 15},
         {0x01, 0x80},
         1,
         Expand,
         {"4@0 2/16 d=0180 pt0 L0 e0 n=Flags v=32769 h=8001 s= p=Flags f=32769 r=32769",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit00 v=1 h=1 s=On p=Flags.Bit00 f=1 r=1",
          "5@1 1/1 d=01 pt1 L1 e0 n=Bit15 v=1 h=1 s=On p=Flags.Bit15 f=1 r=1"},
         2,
         1},
        {"long: bit 0 in the first byte",
         TULong,
         0,
         {0, 7, 31},
         {0x01, 0x00, 0x00, 0x80},
         1,
         Expand,
         {"4@0 4/32 d=01000080 pt0 L0 e0 n=Flags v=2147483649 h=80000001 s= p=Flags f=2147483649 "
          "r=2147483649",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit00 v=1 h=1 s=On p=Flags.Bit00 f=1 r=1",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit07 v=0 h=0 s=Off p=Flags.Bit07 f=0 r=0",
          "5@3 1/1 d=01 pt1 L1 e0 n=Bit31 v=1 h=1 s=On p=Flags.Bit31 f=1 r=1"},
         4,
         1},
        // Eight bytes count each byte's bits from its most significant bit.
        {"8 bytes: bit 0 is the top bit of byte 0",
         TString_8Bytes,
         0,
         {0, 7, 15},
         {0x80, 0x01, 0, 0, 0, 0, 0, 0},
         1,
         Expand,
         {"4@0 8/64 d=8001000000000000 pt0 L0 e0 n=Flags v=384 h=0000000000000180 s= p=Flags f=384 r=384",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit00 v=1 h=1 s=On p=Flags.Bit00 f=1 r=1",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit07 v=0 h=0 s=Off p=Flags.Bit07 f=0 r=0",
          "5@1 1/1 d=01 pt1 L1 e0 n=Bit15 v=1 h=1 s=On p=Flags.Bit15 f=1 r=1"},
         8,
         1},
        {"8 bytes, all set: unsigned value",
         TString_8Bytes,
         0,
         {63},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         1,
         Expand,
         {"4@0 8/64 d=FFFFFFFFFFFFFFFF pt0 L0 e0 n=Flags v=18446744073709551615 h=FFFFFFFFFFFFFFFF s= "
          "p=Flags f=1.8446744073709552e+19 r=-1",
          "5@7 1/1 d=01 pt1 L1 e0 n=Bit63 v=1 h=1 s=On p=Flags.Bit63 f=1 r=1"},
         8,
         1},
        {"6 bytes",
         TString_6Bytes,
         0,
         {41, 47},
         {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
         1,
         Expand,
         {"4@0 6/48 d=010203040506 pt0 L0 e0 n=Flags v=6618611909121 h=060504030201 s= p=Flags "
          "f=6618611909121 r=6618611909121",
          "5@5 1/1 d=01 pt1 L1 e0 n=Bit41 v=1 h=1 s=On p=Flags.Bit41 f=1 r=1",
          "5@5 1/1 d=00 pt1 L1 e0 n=Bit47 v=0 h=0 s=Off p=Flags.Bit47 f=0 r=0"},
         6,
         1},
        {"3-byte stream reads its value",
         TUByte,
         3,
         {16},
         {0x01, 0x02, 0x03},
         1,
         Expand,
         {"4@0 3/24 d=010203 pt0 L0 e0 n=Flags v=197121 h=030201 s= p=Flags f=197121 r=197121",
          "5@2 1/1 d=01 pt1 L1 e0 n=Bit16 v=1 h=1 s=On p=Flags.Bit16 f=1 r=1"},
         3,
         1},
        {"5-byte stream reads 0",
         TUByte,
         5,
         {0},
         {0x01, 0x02, 0x03, 0x04, 0x05},
         1,
         Expand,
         {"4@0 5/40 d=0102030405 pt0 L0 e0 n=Flags v=0 h=0504030201 s= p=Flags f=0 r=0",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit00 v=0 h=0 s=Off p=Flags.Bit00 f=0 r=0"},
         5,
         1},
        {"high nibble",
         TUNibble,
         0,
         {0, 1, 2, 3},
         {0xA5},
         1,
         Expand,
         {"4@0 1/4 d=A5 pt3 L0 e0 n=Flags v=10 h=A s= p=Flags f=10 r=10",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit0 v=0 h=0 s=Off p=Flags.Bit0 f=0 r=0",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit1 v=1 h=1 s=On p=Flags.Bit1 f=1 r=1",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit2 v=0 h=0 s=Off p=Flags.Bit2 f=0 r=0",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit3 v=1 h=1 s=On p=Flags.Bit3 f=1 r=1"},
         0,
         0},
        {"low nibble",
         TUNibble,
         0,
         {0, 1},
         {0xA5},
         0,
         Expand,
         {"4@0 1/4 d=A5 pt2 L0 e0 n=Flags v=5 h=5 s= p=Flags f=5 r=5",
          "5@0 1/1 d=01 pt1 L1 e0 n=Bit0 v=1 h=1 s=On p=Flags.Bit0 f=1 r=1",
          "5@0 1/1 d=00 pt1 L1 e0 n=Bit1 v=0 h=0 s=Off p=Flags.Bit1 f=0 r=0"},
         1,
         1},
        {"short payload: error, no bits",
         TUWord,
         0,
         {0},
         {0x01},
         1,
         Expand,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'Flags' exceeds message length # v= h= s= p="},
         0,
         1},
        {"byte after a high nibble: error",
         TUByte,
         0,
         {0},
         {0x01},
         0,
         Expand,
         {"1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'Flags' exceeds message length # v= h= s= p="},
         0,
         0},
        {"short payload without the option", TUWord, 0, {0}, {0x01}, 1, ExpandBits, {}, 0, 1},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        // Made without bits because the width may still change on the next line. Adding them here
        // would judge positions and digits by the type's width.
        auto field = MakeBitField(&chain.Fct, c.Type, {});
        // Stands in for the length of a byte stream. A TUByte widened to 3 bytes can then take bit
        // 16.
        if (c.BytesInMsg) field->BytesInMsg = c.BytesInMsg;
        for (uint32_t bit : c.Bits) {
            std::vector<CDbBoolField*> created;
            // A rejected position would leave the row testing fewer bits than it lists. This fatal
            // check ends the whole test, not just the current row.
            ASSERT_TRUE(field->CreateBoolFields(std::to_string(bit), "On", "Off", created, nullptr));
            for (CDbBoolField* f : created) field->BoolFields.SetAtGrow(f, f->BitPos);
        }
        // The call inside MakeBitField ran before these bits and the final width existed, so the
        // names are assigned again.
        field->AssignBitNames();
        Decoding d(c.Payload, c.Flags);
        d.Context.NibbleState = c.NibbleState;
        field->Disassemble(d.Context);
        EXPECT_EQ(d.Entries(), c.Entries);
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.NibbleState, c.NibbleAfter);
        // An ordinary bit field must not touch the array layout flags, whatever its payload. Both
        // are expected to keep their starting value of 1.
        EXPECT_EQ(d.Context.PosTransmitted, 1);
        EXPECT_EQ(d.Context.IndexSize16, 1);
    }
}

// A bit has no index of its own, so its path shows the index of the field twice: after the field's
// name and again after the bit's.
TEST(DbParamBitFieldDecode, BitPathRepeatsTheFieldIndex) {
    Chain chain;
    auto field = MakeBitField(&chain.Fct, TUByte, {3});
    Decoding d({0x08}, ExpandBits | SetPath | SetNames);
    // The index is registered under the field's pointer, and both the field and its bit must
    // report it as i=2.
    d.Context.SetArrayIndex(field.get(), 2);
    // Moves the entry levels. Together with the index the field is expected at level 2 and its bit
    // at 3, instead of 0 and 1.
    d.Context.LevelOffset = -1;
    field->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(),
              (std::vector<std::string>{"4@0 1/8 d=08 pt0 L2 e0 n=Flags v= h= s= p=Flags[2] i=2",
                                        "5@0 1/1 d=01 pt1 L3 e0 n=Bit3 v= h= s= p=Flags[2].Bit3[2] i=2"}));

    // An unnamed bit field (empty name element) puts no dot before its bits.
    field->SetName("");
    // A fresh context has no index and no level offset, so traces of the first run cannot leak
    // into this one.
    Decoding unnamed({0x08}, ExpandBits | SetPath);
    field->Disassemble(unnamed.Context);
    EXPECT_EQ(unnamed.Entries(), (std::vector<std::string>{"4@0 1/8 d=08 pt0 L0 e0 n= v= h= s= p=",
                                                           "5@0 1/1 d=01 pt1 L1 e0 n= v= h= s= p=Bit3"}));
}

// The predefined mode has names of its own instead of the generated BitN names. Being a nibble, it
// still reports one byte in the message.
TEST(DbParamBitFieldMode, PredefinedDefinition) {
    Chain chain;
    CDbParamBitField mode;
    mode.SetParent(&chain.Fct);
    mode.BuildPredefined();
    EXPECT_EQ(mode.GetName(), "Mode_UN");
    EXPECT_EQ(mode.GetMeaning(), static_cast<uint32_t>(MeaningArrayMode));
    EXPECT_EQ(mode.GetBytesInMsg(), 1u);
    EXPECT_EQ(mode.GetPartType(), static_cast<uint32_t>(ParamPartNibble));
    EXPECT_EQ(Bits(mode),
              "Shift:Shift/Not shift,Direction:Backward/Forward,Transmit_Pos:Transmitted/Not transmitted,"
              "IndexSize:16 bits/8 bits");
    // The bits are held in BoolFields and are not counted as children, so code that walks the
    // children will not meet them.
    EXPECT_EQ(mode.GetChildCount(), 0u);
}

// One mode byte, the half to read, and the expected texts of the four bits from lowest to highest,
// with the layout flags that result.
struct ModeCase {
    const char* Label;
    uint8_t Byte;
    int32_t NibbleState;
    std::string Value;
    std::string BitTexts;
    uint8_t PosTransmitted;
    uint8_t IndexSize16;
};

// Mode bits sit at positions 4 to 7 and are read from the nibble where it stands in the byte. 0xC5
// has 1100 in its upper half: bits 7 and 6 are set, giving 16 bits and Transmitted, while 5 and 4
// are clear, giving Forward and Not shift. An ordinary high nibble instead numbers its bits from
// 0.
TEST(DbParamBitFieldMode, DecodingSetsTheArrayLayout) {
    const std::vector<ModeCase> cases = {
        {"high nibble 0xC", 0xC5, 1, "12", "Not shift,Forward,Transmitted,16 bits", 1, 1},
        {"high nibble 0x4", 0x45, 1, "4", "Not shift,Forward,Transmitted,8 bits", 1, 0},
        {"high nibble 0x3", 0x3F, 1, "3", "Shift,Backward,Not transmitted,8 bits", 0, 0},
        // In a low nibble the bits land below bit 4: all mode bits read as cleared.
        {"low nibble 0xC", 0x5C, 0, "12", "Not shift,Forward,Not transmitted,8 bits", 0, 0},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        CDbParamBitField mode;
        mode.SetParent(&chain.Fct);
        mode.BuildPredefined();
        Decoding d({c.Byte}, ExpandBits | SetValueText | SetSymbolText);
        d.Context.NibbleState = c.NibbleState;
        mode.Disassemble(d.Context);
        // One entry for the field plus four for its bits. The check is fatal because the entries
        // are indexed right after it.
        ASSERT_EQ(d.Context.Params.size(), 5u);
        // The value is still that of the nibble alone, 12 for 0xC5, although the bits are tested
        // in place.
        EXPECT_EQ(d.Context.Params[0]->ValueText, c.Value);
        std::string texts;
        // Starts at 1 to skip the entry of the field itself.
        for (size_t i = 1; i < d.Context.Params.size(); ++i)
            texts += (i > 1 ? "," : "") + d.Context.Params[i]->SymbolText;
        EXPECT_EQ(texts, c.BitTexts);
        // Bit 6 drives PosTransmitted and bit 7 drives IndexSize16. Later array decoding can read
        // both from the context.
        EXPECT_EQ(d.Context.PosTransmitted, c.PosTransmitted);
        EXPECT_EQ(d.Context.IndexSize16, c.IndexSize16);
    }
}

// The meaning alone is not enough to change the layout: the field must also be a nibble and fit
// into the message.
TEST(DbParamBitFieldMode, ByteSizedModeLeavesTheContext) {
    Chain chain;
    auto field = MakeBitField(&chain.Fct, TUByte, {});
    field->SetMeaning(MeaningArrayMode);
    // A zero byte would clear both flags if it were applied, so values still at 1 show that it was
    // ignored.
    Decoding d({0x00}, 0);
    field->Disassemble(d.Context);
    EXPECT_EQ(d.Context.PosTransmitted, 1);
    EXPECT_EQ(d.Context.IndexSize16, 1);

    // A mode nibble that does not fit changes nothing either.
    CDbParamBitField mode;
    mode.SetParent(&chain.Fct);
    mode.BuildPredefined();
    // Without payload there is nothing to read, and no option asks for an error entry. The flags
    // must keep their defaults instead of being taken as zero bits.
    Decoding empty({}, 0);
    mode.Disassemble(empty.Context);
    EXPECT_EQ(empty.Context.PosTransmitted, 1);
    EXPECT_EQ(empty.Context.IndexSize16, 1);
}

// A path starts with the field's own name, followed by a dot and the bit's name. A bit name alone,
// a wrong field name or an undescribed bit gives null.
TEST(DbParamBitField, FindParamReachesTheBits) {
    Chain chain;
    auto field = MakeBitField(&chain.Fct, TUByte, {3});
    EXPECT_EQ(field->FindParam("Flags"), field.get());
    CDbParam* bit = field->FindParam("Flags.Bit3");
    ASSERT_NE(bit, nullptr);
    // The lookup must return the very object stored in the field, not a copy.
    EXPECT_EQ(bit, field->GetBoolField(3));
    EXPECT_EQ(bit->GetNodeType(), static_cast<uint32_t>(NodeBoolField));
    EXPECT_EQ(field->FindParam("Flags.Bit9"), nullptr);
    EXPECT_EQ(field->FindParam("Other.Bit3"), nullptr);
    EXPECT_EQ(field->FindParam("Bit3"), nullptr);
}

// Covers which attributes a field and a bit answer, and the width in bits: 16 for a word but 4 for
// a nibble, even though a nibble occupies one byte in the message.
TEST(DbParamBitField, Attributes) {
    Chain chain;
    auto word = MakeBitField(&chain.Fct, TUWord, {5});
    auto nibble = MakeBitField(&chain.Fct, TUNibble, {});
    int32_t value = -1;
    // Rows borrow the fields from the unique_ptrs above, which stay alive until the test ends.
    const struct {
        CDbParamBitField* Field;
        uint32_t Id;
        uint32_t Result;
        int32_t Value;
    } ints[] = {
        {word.get(), AttrNodeType, AttributeAnswered, NodeParamBitField},
        {word.get(), AttrBytesInMsg, AttributeAnswered, 2},
        {word.get(), AttrBitWidth, AttributeAnswered, 16},
        {nibble.get(), AttrBitWidth, AttributeAnswered, 4},
        {word.get(), AttrSigned, AttributeAnswered, 0},
        {word.get(), AttrId, AttributeUnknown, -1},
    };
    for (const auto& c : ints) {
        SCOPED_TRACE(c.Id);
        // Reset per row, so the row with the unknown attribute can show that a failed query leaves
        // the output as it was.
        value = -1;
        EXPECT_EQ(c.Field->GetIntAttribute(c.Id, value), c.Result);
        EXPECT_EQ(value, c.Value);
    }

    CDbBoolField* bit = word->GetBoolField(5);
    ASSERT_NE(bit, nullptr);
    EXPECT_EQ(bit->GetIntAttribute(AttrNodeType, value), AttributeAnswered);
    EXPECT_EQ(value, static_cast<int32_t>(NodeBoolField));
    EXPECT_EQ(bit->GetIntAttribute(AttrBitWidth, value), AttributeAnswered);
    EXPECT_EQ(value, 1);
    const char* text = nullptr;
    EXPECT_EQ(bit->GetStringAttribute(AttrTrueText, text), AttributeAnswered);
    EXPECT_STREQ(text, "On");
    EXPECT_EQ(bit->GetStringAttribute(AttrFalseText, text), AttributeAnswered);
    EXPECT_STREQ(text, "Off");
    EXPECT_EQ(bit->GetStringAttribute(AttrName, text), AttributeAnswered);
    EXPECT_STREQ(text, "Bit05");
    double number = -1.0;
    // A bit has the fixed value range 0 to 1 but no factor, so that query is expected to be
    // unknown.
    EXPECT_EQ(bit->GetFloatAttribute(AttrMinimum, number), AttributeAnswered);
    EXPECT_EQ(number, 0.0);
    EXPECT_EQ(bit->GetFloatAttribute(AttrMaximum, number), AttributeAnswered);
    EXPECT_EQ(number, 1.0);
    EXPECT_EQ(bit->GetFloatAttribute(AttrFactor, number), AttributeUnknown);
    // The width in bytes belongs to the field; a bit answers for its width in bits and not for
    // this.
    EXPECT_EQ(bit->GetIntAttribute(AttrBytesInMsg, value), AttributeUnknown);
}

// Compares the dump exactly, including tabs and the space before each line end of a bit. Bits are
// indented one tab deeper than the field and listed by rising position, 0x04 to 0x07.
TEST(DbParamBitField, DumpListsTheBits) {
    Chain chain;
    CDbParamBitField mode;
    mode.SetParent(&chain.Fct);
    mode.BuildPredefined();
    DumpCapture dump;
    // Checked before dumping, because the text comparison means nothing if the capture could not
    // be set up.
    ASSERT_TRUE(dump.Ok());
    mode.Dump(dump.Log);
    EXPECT_EQ(dump.Text(),
              "\t\t\tParamBitField: Mode_UN\n"
              "\t\t\t.BytesInMsg: 1 .PartType: 2 .Meaning: 2\n"
              "\t\t\t\tBoolField .BitBos: 0x04 .True: Shift .False: Not shift \n"
              "\t\t\t\tBoolField .BitBos: 0x05 .True: Backward .False: Forward \n"
              "\t\t\t\tBoolField .BitBos: 0x06 .True: Transmitted .False: Not transmitted \n"
              "\t\t\t\tBoolField .BitBos: 0x07 .True: 16 bits .False: 8 bits \n");
}

}  // namespace
}  // namespace BapDb
