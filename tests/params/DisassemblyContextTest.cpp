/*
 * Checks the state that travels through a decoding and the steps that scalar parameters share. A
 * context holds the payload, the current byte and nibble position, the array indices and the list
 * of entries; parameters read from it, move it on and append to it. ScalarProbe runs the shared
 * steps with nothing added, so the later tests see their effect alone. Errors are entries in the
 * same list, and adding one also sets the context's Error flag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/MsgParam.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"
#include "support/Chain.h"
#include "support/Decoding.h"

namespace BapDb {
namespace {

using Test::Chain;
using Test::Decoding;

// Leaves SetRawValue out; the probe stores its value itself, whatever the flags are.
constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetPath;

// Decodes through the shared scalar steps only and keeps the value it was handed as RawValue.
class ScalarProbe : public CDbParam {
  public:
    ScalarProbe(const std::string& name, CNode* parent, uint16_t bytes, uint32_t partType = ParamPartBytes,
                bool readLE64 = false)
        : ReadLE64Value(readLE64) {
        SetName(name);
        SetParent(parent);
        // Width and part type are set directly, where a real parameter would have them from its
        // data type.
        BytesInMsg = bytes;
        PartType = partType;
    }
    uint32_t GetNodeType() const override { return NodeParamNumber; }
    bool HasVariableLength() const override { return false; }
    // The order matters: BeginScalarEntry checks the room, reads the value and supplies the entry,
    // and only then can the value be stored and the entry finished.
    void Disassemble(CDisassemblyContext& context) override {
        uint64_t value = 0;
        CMsgParam* entry = BeginScalarEntry(context, EntryNumber, ReadLE64Value, value);
        // Null means that the parameter did not fit. An error entry, if requested, has already
        // been added by then, so there is nothing left to do.
        if (!entry) return;
        // The bits are kept as they are; a test with 8-byte values casts them back to unsigned
        // before comparing.
        entry->SetRawValue(static_cast<int64_t>(value));
        FinishScalarEntry(context, entry);
    }

  private:
    // Selects the 64-bit read, which the 6- and 8-byte cases need; the 32-bit read handles widths
    // up to 4.
    bool ReadLE64Value;
};

// Pins the starting values that parameters rely on, then checks which parts of a context a copy
// shares with its original and which are its own.
TEST(DisassemblyContext, InitialStateAndWholeCopy) {
    const uint8_t payload[] = {1, 2, 3};
    CDisassemblyContext context(payload, 3, SetNames, 7);
    EXPECT_TRUE(context.Params.empty());
    EXPECT_EQ(context.ParamCount, 0);
    EXPECT_EQ(context.RecordAddress, 255);
    EXPECT_EQ(context.PosTransmitted, 1);
    EXPECT_EQ(context.IndexSize16, 1);
    EXPECT_EQ(context.ReportBytesLeft, 1);
    // Offsets the depth in the node tree, so that parameters directly below the function get level
    // 0.
    EXPECT_EQ(context.LevelOffset, -3);
    EXPECT_EQ(context.Pos, 0);
    EXPECT_EQ(context.NibbleState, 1);
    EXPECT_EQ(context.Error, 0);
    // The context points at the caller's bytes and does not copy them, so the payload has to
    // outlive the decoding.
    EXPECT_EQ(context.Data, payload);
    EXPECT_EQ(context.Length, 3);
    EXPECT_EQ(context.Flags, static_cast<uint32_t>(SetNames));
    EXPECT_EQ(context.MaxParams, 7u);

    Chain chain;
    context.SetArrayIndex(&chain.Fct, 3);
    context.StatusFunctions.insert(17);
    // Puts one entry in the list, so the comparison with the copy below has something to compare.
    context.AddErrorParam(ErrorBytesLeft, "", nullptr, 0, 0);
    context.Pos = 2;

    // A nested decoding works on a copy; the original stays as it was.
    CDisassemblyContext copy(context);
    copy.SetArrayIndex(&chain.Fct, 5);
    copy.StatusFunctions.insert(18);
    copy.Pos = 3;
    // The lists are separate but hold the same entry pointers. Array indices, status functions and
    // position are independent: changing them in the copy leaves 3, one element and Pos 2 in the
    // original.
    EXPECT_EQ(copy.Params, context.Params);
    EXPECT_EQ(copy.ParamCount, 1);
    EXPECT_EQ(context.GetArrayIndex(&chain.Fct), 3);
    EXPECT_EQ(context.StatusFunctions.size(), 1u);
    EXPECT_EQ(context.Pos, 2);

    // TakeParams empties the list and resets the count, and from then on the caller must delete
    // the entries. The copy still holds the same pointers, so they may be released only once and
    // not followed through it afterwards.
    for (CMsgParam* entry : context.TakeParams()) delete entry;
    EXPECT_EQ(context.ParamCount, 0);
    EXPECT_TRUE(context.Params.empty());
}

// PeekBytes answers whether that many bytes remain and where they start, without moving Pos. With
// 3 bytes and Pos 1, a request for 2 succeeds and one for 3 gives null.
TEST(DisassemblyContext, PeekBytesAndArrayIndices) {
    const uint8_t payload[] = {1, 2, 3};
    CDisassemblyContext context(payload, 3, 0, 0);
    context.Pos = 1;
    EXPECT_EQ(context.PeekBytes(2), payload + 1);
    EXPECT_EQ(context.PeekBytes(3), nullptr);
    EXPECT_EQ(context.PeekBytes(0), payload + 1);
    EXPECT_EQ(context.Pos, 1);
    // A context without payload has no address to return, so even a request for 0 bytes gives
    // null.
    EXPECT_EQ(CDisassemblyContext().PeekBytes(0), nullptr);
    // A position at the top of its range must not wrap around into the payload.
    context.Pos = INT32_MAX;
    EXPECT_EQ(context.PeekBytes(1), nullptr);
    EXPECT_EQ(context.PeekBytes(INT32_MAX), nullptr);
    context.Pos = 1;

    Chain chain;
    // -1 stands for "no index" both when nothing was ever set and after it has been set
    // explicitly, and the suffix is then empty. Index 0 is valid and prints as [0].
    EXPECT_EQ(context.GetArrayIndex(&chain.Fct), -1);
    EXPECT_EQ(context.GetIndexSuffix(&chain.Fct), "");
    context.SetArrayIndex(&chain.Fct, 0);
    EXPECT_EQ(context.GetIndexSuffix(&chain.Fct), "[0]");
    context.SetArrayIndex(&chain.Fct, 12);
    EXPECT_EQ(context.GetIndexSuffix(&chain.Fct), "[12]");
    context.SetArrayIndex(&chain.Fct, -1);
    EXPECT_EQ(context.GetIndexSuffix(&chain.Fct), "");
}

// The code decides the text and the mark. Leftover bytes are the only case here that is not
// marked, and an unlisted code such as 9 gets a general text with the parameter's name.
TEST(DisassemblyContext, ErrorEntriesByCode) {
    const uint8_t left[] = {0x0A, 0x1B};
    struct Case {
        uint32_t Code;
        const uint8_t* Bytes;
        int32_t Count;
        const char* Name;
        uint8_t Marked;
        const char* RawHex;
    };
    // Raw hex follows the count, not the pointer: the last case passes valid bytes with count 0
    // and gets an empty text. Two bytes appear in message order, 0A1B.
    const Case cases[] = {
        {ErrorExceedsLength, nullptr, 0, "# Parameter 'Speed' exceeds message length #", 1, ""},
        {ErrorStringTruncated, nullptr, 0, "# End of message while disassembling string #", 1, ""},
        {ErrorBytesLeft, left, 2, "# Bytes left #", 0, "0A1B"},
        {9, left, 1, "# Unknown error while disassembling 'Speed' #", 1, "0A"},
        {ErrorExceedsLength, left, 0, "# Parameter 'Speed' exceeds message length #", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Code);
        Decoding decoding({0x0A, 0x1B}, SetNames | SetRawHex);
        // Position 4 lies beyond the two payload bytes; it is taken over as given and not checked
        // against the length.
        decoding.Context.AddErrorParam(c.Code, "Speed", c.Bytes, c.Count, 4);
        ASSERT_EQ(decoding.Context.ParamCount, 1);
        const CMsgParam* entry = decoding.Entry(0);
        EXPECT_EQ(entry->Kind, EntryError);
        EXPECT_EQ(entry->ErrorCode, c.Code);
        EXPECT_EQ(entry->Name, c.Name);
        EXPECT_EQ(entry->Marked, c.Marked);
        EXPECT_EQ(entry->RawHex, c.RawHex);
        EXPECT_EQ(entry->ByteLength, static_cast<uint32_t>(c.Count));
        EXPECT_EQ(entry->Position, 4u);
        EXPECT_EQ(entry->Level, 0u);
        // Even the unmarked entry for leftover bytes sets the flag.
        EXPECT_EQ(decoding.Context.Error, 1);
    }
}

// Without flags the error entry is still added and only its texts stay empty, so callers can count
// on the entry and its code.
TEST(DisassemblyContext, ErrorEntryTextsOnlyWhenAskedAndBounded) {
    {
        Decoding decoding({}, 0);
        // With this offset the level becomes 3 - 1 = 2 instead of the usual 0.
        decoding.Context.LevelOffset = -1;
        decoding.Context.AddErrorParam(ErrorExceedsLength, "Speed", nullptr, 0, 0);
        const CMsgParam* entry = decoding.Entry(0);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->Name, "");
        EXPECT_EQ(entry->RawHex, "");
        EXPECT_EQ(entry->Level, 2u);
    }
    {
        // A long name cannot push the text past its limit.
        Decoding decoding({}, SetNames);
        decoding.Context.AddErrorParam(ErrorExceedsLength, std::string(400, 'x'), nullptr, 0, 0);
        const std::string& name = decoding.Entry(0)->Name;
        // The text between the hash marks is limited to 300 characters, and the marks with their
        // blanks add 4. The closing mark therefore survives, however long the name is.
        EXPECT_EQ(name.size(), 300u + 4u);
        EXPECT_EQ(name.substr(0, 13), "# Parameter '");
        EXPECT_EQ(name.substr(name.size() - 2), " #");
    }
}

// A null entry is ignored and not counted. The kind of the entry alone decides about the Error
// flag: a number entry leaves it at 0, an error entry sets it.
TEST(DisassemblyContext, OnlyErrorEntriesStopTheDecoding) {
    Decoding decoding({}, 0);
    decoding.Context.AppendParam(new CMsgParam(EntryNumber, nullptr, 0, 0));
    decoding.Context.AppendParam(nullptr);
    EXPECT_EQ(decoding.Context.Error, 0);
    EXPECT_EQ(decoding.Context.ParamCount, 1);
    decoding.Context.AppendParam(new CMsgParam(EntryError, nullptr, 0, 0));
    EXPECT_EQ(decoding.Context.Error, 1);
    EXPECT_EQ(decoding.Context.ParamCount, 2);
}

// The first nibble parameter takes the high half and leaves Pos on the byte; the second takes the
// low half and moves on. For 0xA5 that gives 0xA and then 0x5, after which a byte parameter starts
// cleanly at position 1.
TEST(ScalarSteps, NibblePairSharesAByteHighFirst) {
    Chain chain;
    ScalarProbe high("High", &chain.Fct, 1, ParamPartNibble);
    ScalarProbe low("Low", &chain.Fct, 1, ParamPartNibble);
    ScalarProbe next("Next", &chain.Fct, 1);
    Decoding decoding({0xA5, 0x3C}, AllFields | SetRawValue);

    high.Disassemble(decoding.Context);
    EXPECT_EQ(decoding.Context.Pos, 0);
    // The pending low half is recorded only here; Pos alone could not tell this state from an
    // untouched byte.
    EXPECT_EQ(decoding.Context.NibbleState, 0);
    low.Disassemble(decoding.Context);
    EXPECT_EQ(decoding.Context.Pos, 1);
    EXPECT_EQ(decoding.Context.NibbleState, 1);
    next.Disassemble(decoding.Context);
    EXPECT_EQ(decoding.Context.Pos, 2);
    ASSERT_EQ(decoding.Context.ParamCount, 3);

    struct Expected {
        const char* Name;
        int64_t Value;
        uint32_t PartType;
        uint32_t BitLength;
        uint32_t Position;
        const char* RawHex;
    };
    const Expected expected[] = {
        {"High", 0xA, PartHighNibble, 4, 0, "A"},
        {"Low", 0x5, PartLowNibble, 4, 0, "5"},
        {"Next", 0x3C, PartBytes, 8, 1, "3C"},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].Name);
        const CMsgParam* entry = decoding.Entry(i);
        EXPECT_EQ(entry->Kind, EntryNumber);
        EXPECT_EQ(entry->Name, expected[i].Name);
        EXPECT_EQ(entry->RawValue, expected[i].Value);
        EXPECT_EQ(entry->PartType, expected[i].PartType);
        EXPECT_EQ(entry->BitLength, expected[i].BitLength);
        // A nibble entry still covers one byte in the message, although its bit length is 4.
        EXPECT_EQ(entry->ByteLength, 1u);
        EXPECT_EQ(entry->Position, expected[i].Position);
        EXPECT_EQ(entry->RawHex, expected[i].RawHex);
        ASSERT_NE(entry->Data, nullptr);
        // Data points at the whole shared byte, so both nibble entries show 0xA5 there.
        EXPECT_EQ(entry->Data[0], expected[i].Position == 0 ? 0xA5 : 0x3C);
        EXPECT_EQ(entry->Level, 0u);
    }
    EXPECT_EQ(decoding.Context.Error, 0);
}

// A parameter that does not fit must leave Pos and NibbleState untouched, whether or not the
// shortage is reported.
TEST(ScalarSteps, ParameterThatDoesNotFitConsumesNothing) {
    struct Case {
        const char* Label;
        std::vector<uint8_t> Payload;
        int32_t Pos;
        int32_t NibbleState;
        uint16_t Bytes;
        uint32_t PartType;
    };
    // The first case has a second byte available and fails all the same: a whole-byte parameter
    // needs NibbleState 1, and here the low nibble of byte 0 is still pending. In the second case
    // one byte remains at Pos 2 of 3, but two are needed.
    const Case cases[] = {
        {"byte after a single nibble", {0xA5, 0x01}, 0, 0, 1, ParamPartBytes},
        {"two bytes at the last byte", {1, 2, 3}, 2, 1, 2, ParamPartBytes},
        {"nibble past the end", {0xA5}, 1, 1, 1, ParamPartNibble},
        {"empty payload", {}, 0, 1, 1, ParamPartBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Chain chain;
        ScalarProbe param("Speed", &chain.Fct, c.Bytes, c.PartType);
        // Runs the same shortage twice. Without ReportLengthErrors it leaves neither an entry nor
        // an Error flag, so the unchanged position is the only trace.
        for (uint32_t flags : {static_cast<uint32_t>(AllFields), static_cast<uint32_t>(SetNames)}) {
            Decoding decoding(c.Payload, flags);
            decoding.Context.Pos = c.Pos;
            decoding.Context.NibbleState = c.NibbleState;
            param.Disassemble(decoding.Context);
            EXPECT_EQ(decoding.Context.Pos, c.Pos);
            EXPECT_EQ(decoding.Context.NibbleState, c.NibbleState);
            if ((flags & ReportLengthErrors) == 0) {
                EXPECT_EQ(decoding.Context.ParamCount, 0);
                EXPECT_EQ(decoding.Context.Error, 0);
                continue;
            }
            ASSERT_EQ(decoding.Context.ParamCount, 1);
            const CMsgParam* entry = decoding.Entry(0);
            EXPECT_EQ(entry->Kind, EntryError);
            EXPECT_EQ(entry->ErrorCode, static_cast<uint32_t>(ErrorExceedsLength));
            EXPECT_EQ(entry->Name, "# Parameter 'Speed' exceeds message length #");
            EXPECT_EQ(entry->Position, static_cast<uint32_t>(c.Pos));
            EXPECT_EQ(entry->ByteLength, 0u);
            EXPECT_EQ(entry->Level, 0u);
            EXPECT_EQ(decoding.Context.Error, 1);
        }
    }
}

// The payload is read with the lowest byte first: 02 01 03 04 becomes 0x04030102. The raw hex
// shows the same order as the number, unlike the leftover bytes of an error entry, which keep
// message order.
TEST(ScalarSteps, LittleEndianValuesAndHexMostSignificantFirst) {
    struct Case {
        uint16_t Bytes;
        bool LE64;
        uint64_t Value;
        const char* RawHex;
    };
    const Case cases[] = {
        {2, false, 0x0102, "0102"},
        {4, false, 0x04030102u, "04030102"},
        {6, true, 0x060504030102ull, "060504030102"},
        {8, true, 0x0807060504030102ull, "0807060504030102"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bytes);
        Chain chain;
        ScalarProbe param("Value", &chain.Fct, c.Bytes, ParamPartBytes, c.LE64);
        // The final 0xFF lies behind the widest case and would change the value if a read went one
        // byte too far.
        Decoding decoding({0x02, 0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF}, SetRawHex);
        decoding.Context.NibbleState = 1;
        param.Disassemble(decoding.Context);
        ASSERT_EQ(decoding.Context.ParamCount, 1);
        EXPECT_EQ(static_cast<uint64_t>(decoding.Entry(0)->RawValue), c.Value);
        EXPECT_EQ(decoding.Entry(0)->RawHex, c.RawHex);
        EXPECT_EQ(decoding.Entry(0)->ByteLength, c.Bytes);
        EXPECT_EQ(decoding.Context.Pos, c.Bytes);
    }
}

// Name and path depend on their flags, but the array index is stored in the entry regardless, as
// the case with flags 0 and index 2 shows.
TEST(ScalarSteps, NamePathAndIndexFollowTheFlags) {
    Chain chain;
    // The two outer probes have no bytes of their own and are never decoded; they only add steps
    // to the path and the level.
    ScalarProbe list("List", &chain.Fct, 0);
    ScalarProbe entry("Entry", &list, 0);
    ScalarProbe title("Title", &entry, 1);

    struct Case {
        const char* Label;
        uint32_t Flags;
        int32_t Index;
        const char* Name;
        const char* Path;
        uint32_t ArrayIndex;
    };
    const Case cases[] = {
        {"nothing asked", 0, -1, "", "", CMsgParam::NoArrayIndex},
        {"index without path", 0, 2, "", "", 2},
        {"name only", SetNames, -1, "Title", "", CMsgParam::NoArrayIndex},
        {"path and index", SetPath, 2, "", "List.Entry.Title[2]", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Decoding decoding({0x11}, c.Flags);
        // The index has to be in the context before decoding, since the entry takes it from there;
        // negative values in the table mean that none is set.
        if (c.Index >= 0) decoding.Context.SetArrayIndex(&title, c.Index);
        title.Disassemble(decoding.Context);
        ASSERT_EQ(decoding.Context.ParamCount, 1);
        const CMsgParam* e = decoding.Entry(0);
        EXPECT_EQ(e->Name, c.Name);
        EXPECT_EQ(e->Path, c.Path);
        EXPECT_EQ(e->ArrayIndex, c.ArrayIndex);
        // None of the cases asks for raw hex, so it stays empty although a byte was read.
        EXPECT_EQ(e->RawHex, "");
        // Two parameters above the function's level: 3 + 2 - 3.
        EXPECT_EQ(e->Level, 2u);
    }
}

}  // namespace
}  // namespace BapDb
