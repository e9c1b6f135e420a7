// Encoding of single parameters where the layout is subtle: nibbles and their pairing, bit places of
// nibble and 8-byte bit fields, rounding to the step, and what decoding could not read back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "params/DbBoolField.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"
#include "params/DbParamNumber.h"
#include "params/DbParamString.h"
#include "params/Encoding.h"

namespace BapDb {
namespace {

// Str is not set here, which lets the number test tell numeric cases from text cases when it
// labels them.
CEncodeValue Num(double value) {
    CEncodeValue v;
    v.Type = CEncodeValue::Number;
    v.Num = value;
    return v;
}

// Passes the characters on unparsed, so the encoder itself has to read forms such as "0x7FFFFFFF"
// or refuse "nan".
CEncodeValue Text(const std::string& text) {
    CEncodeValue v;
    v.Type = CEncodeValue::Text;
    v.Str = text;
    return v;
}

// Every bit value goes in as text, even "1", under the bit's name.
CEncodeValue Bits(const std::vector<std::pair<std::string, std::string>>& bits) {
    CEncodeValue v;
    v.Type = CEncodeValue::Object;
    for (const auto& b : bits) v.Members.emplace_back(b.first, Text(b.second));
    return v;
}

// Uses EXPECT_TRUE because the ASSERT macros return without a value and cannot stand in a function
// that returns one.
std::unique_ptr<CDbParamNumber> Number(uint32_t type, double factor = 1.0) {
    auto p = std::make_unique<CDbParamNumber>();
    p->SetName("N");
    EXPECT_TRUE(p->SetDataType(type, nullptr, "type"));
    p->Factor = factor;
    return p;
}

// Prints bytes in buffer order, high nibble first, so a 2-byte number shows its low byte first: 3
// reads "0300".
std::string Hex(const CEncodeContext& c) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < c.Out.size(); ++i) {
        out += digits[c.Out.data()[i] >> 4];
        out += digits[c.Out.data()[i] & 15];
    }
    return out;
}

TEST(ParamEncoding, NumbersTakeTheNearestStepWithinTheirType) {
    struct Case {
        uint32_t Type;
        double Factor;
        CEncodeValue Value;
        const char* Hex;    // "" when refused
        const char* Error;  // the refusal's start
    };
    // The raw value is the number divided by the factor, rounded, then stored low byte first.
    // 107.5 / 0.05 is 2150, or 0x0866, giving "6608"; -1.25 / 0.5 is -2.5, which rounds to -3, or
    // 0xFFFD, giving "fdff".
    const std::vector<Case> cases = {
        {TUByte, 1.0, Num(255), "ff", ""},
        {TUByte, 1.0, Num(256), "", "256 is outside the range of an unsigned 1-byte number (raw 0 to 255)"},
        {TSByte, 1.0, Num(-128), "80", ""},
        {TSByte, 1.0, Num(-129), "", "-129 is outside the range of a signed 1-byte number"},
        {TSWord, 0.5, Num(1.25), "0300", ""},   // 2.5 steps: half away from zero
        {TSWord, 0.5, Num(-1.25), "fdff", ""},  // -2.5 steps
        {TUWord, 0.05, Num(107.5), "6608", ""},
        {TULong, 1.0, Text("4294967295"), "ffffffff", ""},
        {TSLong, 1.0, Text("-2147483648"), "00000080", ""},
        {TSLong, 1.0, Text("0x7FFFFFFF"), "ffffff7f", ""},
        {TUByte, 1.0, Num(1.5), "02", ""},
        {TUByte, 1.0, Text("nan"), "", "'nan' is not a number"},
        {TUByte, 1.0, Text("1e400"), "", "'1e400' is not a number"},
        {TUByte, 1.0, Text(""), "", "'' is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value.Str.empty() ? std::to_string(c.Value.Num) : c.Value.Str);
        auto number = Number(c.Type, c.Factor);
        CEncodeContext context;
        const bool ok = number->Encode(context, c.Value);
        // A case expects success exactly when its Hex is not empty.
        EXPECT_EQ(ok, *c.Hex != 0) << context.ErrorText;
        if (ok) {
            EXPECT_EQ(Hex(context), c.Hex);
        } else {
            // rfind from position 0 can match only at the start, so this is a prefix test and the
            // rest of the message stays free.
            EXPECT_EQ(context.ErrorText.rfind(c.Error, 0), 0u) << context.ErrorText;
        }
    }
}

TEST(ParamEncoding, NibblesPairWithinAByteAndWholeBytesStartOnABoundary) {
    auto high = Number(TSNibble);
    auto low = Number(TUNibble);
    auto byte = Number(TUByte);
    CEncodeContext pair;
    // The first nibble takes the high half of a new byte and the second the low half: -1 in four
    // bits is f and 10 is a, so the byte is fa. The byte is then full, and the whole-byte number
    // may follow.
    ASSERT_TRUE(high->Encode(pair, Num(-1)));
    ASSERT_TRUE(low->Encode(pair, Num(10)));
    ASSERT_TRUE(byte->Encode(pair, Num(1)));
    EXPECT_EQ(Hex(pair), "fa01");

    CEncodeContext single;
    ASSERT_TRUE(low->Encode(single, Num(5)));
    EXPECT_EQ(Hex(single), "50");  // the low nibble stays 0 unless something fills it
    EXPECT_FALSE(byte->Encode(single, Num(1)));
    EXPECT_EQ(
        single.ErrorText,
        "a whole-byte parameter cannot start after a single nibble: decoding reads whole bytes only from a "
        "byte start");

    CDbParamString string;
    string.SetName("S");
    CEncodeContext afterNibble;
    ASSERT_TRUE(low->Encode(afterNibble, Num(5)));
    // A string begins with a whole-byte length prefix, so the half-filled byte refuses it as well.
    EXPECT_FALSE(string.Encode(afterNibble, Text("x")));
}

TEST(ParamEncoding, BitsLandWhereDecodingReadsThem) {
    // The array-header mode nibble: bits 4 to 7 of its byte.
    CDbParamBitField mode;
    mode.BuildPredefined();
    CDbParamEnum address;
    address.SetName("RecordAddress");
    address.PartType = ParamPartNibble;
    address.BytesInMsg = 1;
    address.Meaning = MeaningRecordAddress;

    CEncodeContext high;
    // The two named bits make the high nibble 1100, or c, and bits not named stay 0. Encoding the
    // mode also records both choices in the context, beside the output bytes.
    ASSERT_TRUE(mode.Encode(high, Bits({{"Transmit_Pos", "Transmitted"}, {"IndexSize", "16 bits"}})));
    EXPECT_EQ(high.PosTransmitted, 1);
    EXPECT_EQ(high.IndexSize16, 1);
    // Fills the low half of the same byte, so c and 3 end up together as "c3".
    ASSERT_TRUE(address.Encode(high, Num(3)));
    EXPECT_EQ(high.RecordAddress, 3);
    EXPECT_EQ(Hex(high), "c3");

    // In a low nibble the mode's bits have no place: clear is fine, set is refused.
    CEncodeContext low;
    // Encoding the address first uses up the high nibble, which pushes the mode into the low one.
    ASSERT_TRUE(address.Encode(low, Num(1)));
    ASSERT_TRUE(mode.Encode(low, Bits({{"Shift", "Not shift"}})));
    EXPECT_EQ(low.PosTransmitted, 0);
    CEncodeContext lowSet;
    ASSERT_TRUE(address.Encode(lowSet, Num(1)));
    EXPECT_FALSE(mode.Encode(lowSet, Bits({{"Shift", "Shift"}})));
    // The path names the bit that was refused, and the text gives the reason without repeating the
    // name.
    EXPECT_EQ(lowSet.ErrorPath, "Shift");
    EXPECT_EQ(lowSet.ErrorText, "cannot be set: a bit field in the low nibble does not carry bit 4");

    // An 8-byte bit field counts from each byte's most significant bit.
    CDbParamBitField wide;
    wide.SetName("Wide");
    ASSERT_TRUE(wide.SetDataType(TString_8Bytes, nullptr, "type"));
    // Bit 0 is the top bit of byte 0 (80), bit 9 is the second bit from the top of byte 1 (40),
    // and bit 63 is the lowest bit of byte 7 (01).
    for (uint32_t bit : {0u, 9u, 63u}) {
        auto* field = new CDbBoolField;
        field->SetParent(&wide);
        field->BitPos = bit;
        // The list index equals the bit position, so the places between the three fields are not
        // filled by the test.
        wide.BoolFields.SetAtGrow(field, bit);
    }
    // Called after the fields are in the list, since the Bit00, Bit09 and Bit63 used below are the
    // names it gives them.
    wide.AssignBitNames();
    CEncodeContext bytes;
    ASSERT_TRUE(wide.Encode(bytes, Bits({{"Bit00", "True"}, {"Bit09", "1"}, {"Bit63", "true"}})));
    EXPECT_EQ(Hex(bytes), "8040000000000001");

    CEncodeContext whole;
    // A plain number sets all four bits at once: 15 fills the high nibble as f0, while 16 would
    // need a fifth bit.
    ASSERT_TRUE(mode.Encode(whole, Num(15)));
    EXPECT_EQ(Hex(whole), "f0");
    CEncodeContext tooBig;
    EXPECT_FALSE(mode.Encode(tooBig, Num(16)));
    EXPECT_EQ(tooBig.ErrorText, "16 does not fit the bit field's 4 bits");
}

TEST(ParamEncoding, StringsGetTheLengthPrefixDecodingReads) {
    CDbParamString string;
    string.SetName("S");
    string.MaxSize = 3;  // informative only, as in decoding
    struct Case {
        size_t Length;
        const char* Prefix;
    };
    // Lengths up to 127 take one byte. Longer ones take two, high byte first, with the top bit set
    // as a marker: 128 becomes 0x8080 and 32767 becomes 0xffff. That leaves 15 bits for the
    // length, so 32768 is refused below. All but the empty string exceed MaxSize and still encode.
    for (const Case& c : {Case{0, "00"}, Case{127, "7f"}, Case{128, "8080"}, Case{32767, "ffff"}}) {
        CEncodeContext context;
        ASSERT_TRUE(string.Encode(context, Text(std::string(c.Length, 'a'))));
        EXPECT_EQ(Hex(context).substr(0, std::string(c.Prefix).size()), c.Prefix);
        // Two hex digits stand for one byte, so half the prefix text is the number of prefix bytes
        // before the characters.
        EXPECT_EQ(context.Out.size(), c.Length + std::string(c.Prefix).size() / 2);
    }
    CEncodeContext tooLong;
    EXPECT_FALSE(string.Encode(tooLong, Text(std::string(32768, 'a'))));
}

}  // namespace
}  // namespace BapDb
