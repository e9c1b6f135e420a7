// A decoded entry compared field by field with what a test expects of it.
#ifndef BAPDB_TESTS_SUPPORT_EXPECTEDENTRY_H
#define BAPDB_TESTS_SUPPORT_EXPECTEDENTRY_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"

namespace BapDb {
namespace Test {

constexpr uint32_t NoIndex = CMsgParam::NoArrayIndex;
constexpr double NoFactor = CMsgParam::NoFactor;

// Every field a host reads. Texts the entry must not carry are empty, ArrayIndex and Factor hold the
// entry's "none" values, Phys and Raw are empty when the entry must not carry them.
struct ExpectedEntry {
    uint32_t Kind;
    uint32_t Position;
    std::string Bytes;  // the entry's payload bytes as hex
    uint32_t BitLength;
    uint32_t PartType;
    uint32_t Level;
    std::string Name;
    std::string ValueText;
    std::string RawHex;
    std::string SymbolText;
    std::string Unit;
    std::string Path;
    uint32_t ArrayIndex;
    std::optional<double> Phys;
    std::optional<int64_t> Raw;
    uint32_t ErrorCode;
    uint8_t Marked;
    double Factor = NoFactor;
};

inline std::string BytesOf(const CMsgParam& entry) {
    std::string text;
    for (uint32_t i = 0; i < entry.ByteLength; ++i) text += FormatText("%02X", entry.Data[i]);
    return text;
}

inline void ExpectEntry(CMsgParam& entry, const ExpectedEntry& x) {
    EXPECT_EQ(entry.GetKind(), x.Kind);
    EXPECT_EQ(entry.GetPosition(), x.Position);
    EXPECT_EQ(BytesOf(entry), x.Bytes);
    EXPECT_EQ(entry.GetBitLength(), x.BitLength);
    EXPECT_EQ(entry.GetPartType(), x.PartType);
    EXPECT_EQ(entry.GetLevel(), x.Level);
    EXPECT_STREQ(entry.GetName(), x.Name.c_str());
    EXPECT_STREQ(entry.GetValueText(), x.ValueText.c_str());
    EXPECT_STREQ(entry.GetRawHex(), x.RawHex.c_str());
    EXPECT_STREQ(entry.GetSymbolText(), x.SymbolText.c_str());
    EXPECT_STREQ(entry.GetUnit(), x.Unit.c_str());
    EXPECT_STREQ(entry.GetPath(), x.Path.c_str());
    EXPECT_EQ(entry.GetArrayIndex(), x.ArrayIndex);
    EXPECT_EQ(entry.HasPhysValue(), x.Phys.has_value());
    if (x.Phys && entry.HasPhysValue()) {
        EXPECT_DOUBLE_EQ(entry.GetPhysValue(), *x.Phys);
    }
    EXPECT_EQ(entry.HasRawValue(), x.Raw.has_value());
    if (x.Raw && entry.HasRawValue()) {
        EXPECT_EQ(entry.GetRawValue(), *x.Raw);
    }
    EXPECT_EQ(entry.GetErrorCode(), x.ErrorCode);
    EXPECT_EQ(entry.IsMarked(), x.Marked);
    EXPECT_EQ(entry.GetFactor(), x.Factor);
}

}  // namespace Test
}  // namespace BapDb

#endif
