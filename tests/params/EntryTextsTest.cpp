// The decoders' number texts are written without printf; each must give exactly what the printf format
// it replaces gives, so every path is compared with snprintf over edge values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "params/DbParamFunctionList.h"
#include "params/DbParamNumber.h"
#include "params/EntryTexts.h"
#include "support/Decoding.h"

namespace BapDb {
namespace {

using Test::Decoding;

template <typename... Args>
std::string Printf(const char* format, Args... args) {
    char text[MaxFloatChars + 1];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A double as printf writes it with glibc: NaN keeps its sign ("-nan"), and so does the library on every
// system. MinGW's printf drops the sign of a NaN.
std::string PrintfDouble(const char* format, double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    return Printf(format, value);
}

const double Nan = std::numeric_limits<double>::quiet_NaN();
const double Infinity = std::numeric_limits<double>::infinity();

// Zeros of both signs, halves that round to even or away (0.5 and 2.5 exactly; 1e-7 steps that are
// not exact), the edges of the %f range the numbers use, huge and tiny exponents, subnormals, NaN and
// infinity of both signs.
const std::vector<double> EdgeDoubles = {
    0.0,
    -0.0,
    0.5,
    1.5,
    2.5,
    -2.5,
    0.0000005,
    0.0000015,
    0.0000025,
    -0.0000025,
    1e-6,
    1.0000005e-6,
    1e-7,
    -1e-7,
    0.1,
    -0.1,
    0.125,
    2.0000005,
    123456.0000005,
    999999999.9999995,
    999999999.0,
    1e9,
    -1e9,
    4294967295.0 * 1e-6,
    1e22,
    1e23,
    1e300,
    -1e300,
    1e-300,
    5e-324,
    -5e-324,
    DBL_MIN,
    DBL_MAX,
    -DBL_MAX,
    Nan,
    -Nan,
    Infinity,
    -Infinity,
};

TEST(EntryTexts, FixedAndScientificMatchPrintf) {
    for (double value : EdgeDoubles) {
        SCOPED_TRACE(Printf("%.17g", value));
        char text[MaxFloatChars];
        EXPECT_EQ(std::string(text, WriteFixed(value, text)), PrintfDouble("%f", value));
        EXPECT_EQ(std::string(text, WriteScientific(value, text)), PrintfDouble("%e", value));
    }
}

TEST(EntryTexts, DecimalsMatchPrintf) {
    const std::vector<int64_t> values = {0,         1,         -1,         9,         10,        -10,
                                         99,        100,       INT8_MIN,   INT16_MIN, INT16_MAX, UINT16_MAX,
                                         INT32_MIN, INT32_MAX, UINT32_MAX, INT64_MIN, INT64_MAX};
    for (int64_t value : values) {
        SCOPED_TRACE(value);
        char text[MaxDecimalChars];
        EXPECT_EQ(std::string(text, WriteDecimal(value, text)), Printf("%" PRId64, value));
        const uint64_t unsignedValue = static_cast<uint64_t>(value);
        EXPECT_EQ(std::string(text, WriteDecimal(unsignedValue, text)), Printf("%" PRIu64, unsignedValue));
    }
}

TEST(EntryTexts, HexMatchesPrintf) {
    std::vector<uint8_t> bytes;
    for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<uint8_t>(b));
    std::string dump(2 * bytes.size(), '?');
    std::string value(2 * bytes.size(), '?');
    WriteHexDump(bytes.data(), bytes.size(), &dump[0]);
    WriteHexValue(bytes.data(), bytes.size(), &value[0]);
    std::string expectedDump;
    std::string expectedValue;
    for (size_t i = 0; i < bytes.size(); ++i) {
        expectedDump += Printf("%02X", bytes[i]);
        expectedValue += Printf("%02X", bytes[bytes.size() - 1 - i]);
    }
    EXPECT_EQ(dump, expectedDump);
    EXPECT_EQ(value, expectedValue);
}

// The old value text: decimal with factor 1, else %f inside (1e-6, 1e9) and %e outside.
std::string PrintedValue(const CDbParamNumber& number, uint32_t raw) {
    if (raw == 0) return "0";
    const int64_t value = number.ToSigned(raw);
    if (number.Factor == 1.0) return Printf("%" PRId64, value);
    const double physical = static_cast<double>(value) * number.Factor;
    const double magnitude = std::fabs(physical);
    return PrintfDouble(magnitude > 1e-6 && magnitude < 1e9 ? "%f" : "%e", physical);
}

TEST(EntryTexts, NumberValuesMatchPrintf) {
    // Factors from the descriptions' exponents and steps, with the degenerate ones an exponent far out of
    // range makes (0, infinity) and a step that reads as NaN.
    const std::vector<double> factors = {1.0,
                                         0.1,
                                         0.5,
                                         0.25,
                                         1e-6,
                                         1e-7,
                                         100000.0,
                                         -1.0,
                                         -0.01,
                                         1e-9,
                                         1e12,
                                         0.0,
                                         std::pow(10.0, -400.0),
                                         Infinity,
                                         -Infinity,
                                         Nan};
    const std::vector<uint32_t> raws = {0,          1,          2,          5,          0x7F,      0x80,
                                        0xFF,       0x7FFF,     0x8000,     0xFFFF,     10000,     1999999998,
                                        2000000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    const uint32_t types[] = {TUByte, TSByte, TUWord, TSWord, TULong, TSLong, TUNibble, TSNibble};
    for (uint32_t type : types) {
        CDbParamNumber number;
        ASSERT_TRUE(number.SetDataType(type, nullptr, ""));
        for (double factor : factors) {
            number.Factor = factor;
            for (uint32_t raw : raws) {
                SCOPED_TRACE(Printf("type %u factor %g raw %u", type, factor, raw));
                EXPECT_EQ(number.FormatValue(raw), PrintedValue(number, raw));
            }
        }
    }
}

TEST(EntryTexts, FunctionEntriesMatchPrintf) {
    // Every function id 0..63 set: the id as "%02X", "%2d" and "Function%02d".
    CDbParamFunctionList list;
    list.SetName("FunctionList");
    list.BytesInMsg = 8;
    Decoding d(std::vector<uint8_t>(8, 0xFF),
               ExpandFunctions | SetNames | SetRawHex | SetValueText | SetPath);
    list.Disassemble(d.Context);
    ASSERT_EQ(d.Context.Params.size(), 65u);
    for (int k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        const CMsgParam* entry = d.Context.Params[static_cast<size_t>(k) + 1];
        EXPECT_EQ(entry->RawHex, Printf("%02X", k));
        EXPECT_EQ(entry->ValueText, Printf("%2d", k));
        EXPECT_EQ(entry->Name, Printf("Function%02d", k));
        EXPECT_EQ(entry->Path, Printf("FunctionList.Function%02d", k));
    }
}

}  // namespace
}  // namespace BapDb
