/*
 * Checks how an operation decodes a payload through its parameters and how it answers lookups and
 * attribute queries. A CDisassemblyContext carries the state: FixedParam reads at its Pos, appends
 * an entry and moves Pos on, the operation adds an entry for bytes left over, and Describe turns
 * the entries into one text to compare. OpWalk runs this path over a table of lengths, limits and
 * start positions, while OpOfFunction puts operations under a function with two interfaces.
 * Describe takes the entries out of the context and deletes them, so checks on single entries must
 * come before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"
#include "support/DumpCapture.h"

namespace BapDb {
namespace {

using Test::DumpText;

// A parameter of a fixed number of bytes: one entry over them, or the length error when they are missing.
class FixedParam : public CDbParam {
  public:
    FixedParam(const std::string& name, uint16_t bytes) {
        SetName(name);
        BytesInMsg = bytes;
    }
    uint32_t GetNodeType() const override { return NodeParamNumber; }
    bool HasVariableLength() const override { return false; }
    void Disassemble(CDisassemblyContext& context) override {
        ++Calls;
        const uint8_t* bytes = context.PeekBytes(BytesInMsg);
        // Pos stays put on failure, so the operation counts the leftover from this parameter on:
        // of 2 bytes A takes the first, B fails at 1, and the result is E1@1+0 followed by E4@1+1.
        if (!bytes) {
            context.AddErrorParam(ErrorExceedsLength, Name, nullptr, 0, context.Pos);
            return;
        }
        // The entry takes Pos as its start, so it must be built before Pos moves on. It is freed
        // in Describe.
        CMsgParam* entry = new CMsgParam(EntryNumber, bytes, BytesInMsg, static_cast<uint32_t>(context.Pos));
        entry->SetName(Name.c_str());
        context.AppendParam(entry);
        context.Pos += BytesInMsg;
    }
    // Also counts calls that end in the length error, so 0 proves that the walk did not reach the
    // parameter.
    int Calls = 0;
};

// "Name@position+bytes" per entry, "E<code>@position+bytes" for error entries, blank-separated;
// frees the entries.
std::string Describe(CDisassemblyContext& context) {
    std::string text;
    for (CMsgParam* entry : context.TakeParams()) {
        if (!text.empty()) text += ' ';
        // Error entries show their code in place of the name, which tells a length error from
        // leftover bytes.
        text += entry->GetKind() == EntryError ? "E" + std::to_string(entry->GetErrorCode())
                                               : std::string(entry->GetName());
        text += "@" + std::to_string(entry->GetPosition()) + "+" + std::to_string(entry->GetByteLength());
        delete entry;
    }
    return text;
}

struct DecodeCase {
    const char* Name;
    int32_t Length;
    // Unsigned, so that cases can set the top bit; such limits give no entries, just as 0 does.
    uint32_t MaxParams;
    // With 0 the leftover gets no entry, and the caller can still see it from Pos: 3 of 4 bytes in
    // "BytesLeftForCaller".
    uint8_t ReportBytesLeft;
    int32_t StartPos;
    const char* Expected;
    // Bytes reported as left over are not consumed: 8 bytes still end at 3, behind A and B.
    int32_t EndPos;
};

// Operation with "A" (1 byte) at position 1 and "B" (2 bytes) at position 2.
class OpWalk : public ::testing::TestWithParam<DecodeCase> {
  protected:
    OpWalk() {
        Op.AddParam(&A, 1);
        Op.AddParam(&B, 2);
    }
    // The operation refers to the parameters by pointer. Declared before Op, they exist when the
    // constructor adds them and are destroyed after it.
    FixedParam A{"A", 1};
    FixedParam B{"B", 2};
    CDbOp Op{4};
};

TEST_P(OpWalk, WalksPositionsUntilPayloadOrLimitEnds) {
    const DecodeCase& c = GetParam();
    // The array has 8 bytes in every case and the context is told c.Length of them, so reading too
    // far shows up as a wrong entry.
    const uint8_t payload[8] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
    CDisassemblyContext context(payload, c.Length, SetNames, c.MaxParams);
    context.ReportBytesLeft = c.ReportBytesLeft;
    context.Pos = c.StartPos;
    Op.Disassemble(context);
    EXPECT_EQ(context.Pos, c.EndPos);
    EXPECT_EQ(Describe(context), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, OpWalk,
    ::testing::ValuesIn(std::vector<DecodeCase>{
        {"EmptyPayload", 0, 10, 1, 0, "", 0},
        {"EndsBehindFirst", 1, 10, 1, 0, "A@0+1", 1},  // B lies wholly behind the payload: no error
        {"SecondTooShort", 2, 10, 1, 0, "A@0+1 E1@1+0 E4@1+1", 1},
        {"ExactFit", 3, 10, 1, 0, "A@0+1 B@1+2", 3},
        {"OneExtraByte", 4, 10, 1, 0, "A@0+1 B@1+2 E4@3+1", 3},
        {"ManyExtraBytes", 8, 10, 1, 0, "A@0+1 B@1+2 E4@3+5", 3},
        {"LimitOne", 4, 1, 1, 0, "A@0+1", 1},
        {"LimitReachedAtEnd", 4, 2, 1, 0, "A@0+1 B@1+2", 3},  // no room left for "Bytes left"
        {"LimitAboveEntries", 4, 3, 1, 0, "A@0+1 B@1+2 E4@3+1", 3},
        {"LimitZero", 4, 0, 1, 0, "", 0},
        {"LimitSignedNegative", 4, 0x80000000u, 1, 0, "", 0},
        {"LimitAllOnes", 4, 0xFFFFFFFFu, 1, 0, "", 0},
        {"BytesLeftForCaller", 4, 10, 0, 0, "A@0+1 B@1+2", 3},
        {"StartsInsidePayload", 4, 10, 1, 1, "A@1+1 B@2+2", 4},
        {"StartAtEnd", 4, 10, 1, 4, "", 4},
    }),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.Name); });

TEST(OpDecode, ErrorMarkSetBeforehandDecodesNothingButReportsRest) {
    FixedParam a("A", 1);
    CDbOp op(0);
    op.AddParam(&a, 1);
    const uint8_t payload[3] = {1, 2, 3};
    CDisassemblyContext context(payload, 3, SetNames, 10);
    context.Pos = 1;
    // A nonzero Error skips the parameters but not the leftover entry, which starts at Pos: 3 - 1
    // = 2 bytes at position 1.
    context.Error = 1;
    op.Disassemble(context);
    EXPECT_EQ(a.Calls, 0);
    EXPECT_EQ(Describe(context), "E4@1+2");
}

TEST(OpDecode, GapEndsTheWalk) {
    FixedParam a("A", 1), c("C", 1);
    CDbOp op(4);
    op.SetName("Status");
    op.AddParam(&a, 1);
    op.AddParam(&c, 3);
    // Counts filled positions, not the highest one: 1 and 3 make 2.
    EXPECT_EQ(op.GetParamCount(), 2u);
    EXPECT_EQ(op.GetParam(2), nullptr);

    const uint8_t payload[3] = {0xAA, 0xBB, 0xCC};
    // The operation is not changed by decoding: a second payload decodes the same way.
    for (int run = 0; run < 2; ++run) {
        CDisassemblyContext context(payload, 3, SetNames, 10);
        op.Disassemble(context);
        EXPECT_EQ(Describe(context), "A@0+1 E4@1+2");
    }
    // One byte would have been there for C, but the walk stops at the empty position 2 and does
    // not resume behind it.
    EXPECT_EQ(c.Calls, 0);

    // Lookup skips the gap.
    EXPECT_EQ(op.FindParam("C"), &c);
    EXPECT_EQ(op.FindParam("A"), &a);
    EXPECT_EQ(op.FindParam("B"), nullptr);
    EXPECT_EQ(op.FindChild("C"), &c);
    EXPECT_EQ(op.FindChild("c"), nullptr);
    // Parameters are found by name through FindChild, yet they are not listed as children by
    // index.
    EXPECT_EQ(op.GetChildCount(), 0u);
    EXPECT_EQ(op.GetChild(1), nullptr);

    EXPECT_EQ(DumpText(op), "Op: Status\n\tParam 1: A\n\tParam 3: C\n");
}

TEST(OpDecode, EmptyOperationReportsWholePayloadAsBytesLeft) {
    CDbOp op(1);
    const uint8_t payload[2] = {0x01, 0x02};
    CDisassemblyContext context(payload, 2, SetNames, 10);
    op.Disassemble(context);
    // Must be fatal, since the next line reads the first entry.
    ASSERT_EQ(context.Params.size(), 1u);
    CMsgParam* left = context.Params[0];
    EXPECT_EQ(left->GetKind(), static_cast<uint32_t>(EntryError));
    EXPECT_EQ(left->GetErrorCode(), static_cast<uint32_t>(ErrorBytesLeft));
    EXPECT_STREQ(left->GetName(), "# Bytes left #");
    EXPECT_EQ(left->GetPosition(), 0u);
    ASSERT_EQ(left->GetByteLength(), 2u);
    EXPECT_EQ(left->GetData()[0], 0x01);
    EXPECT_EQ(left->GetData()[1], 0x02);
    EXPECT_EQ(context.ParamCount, 1);
    // Called for its freeing of the entry; left dangles from here on.
    Describe(context);

    // Nothing left over means no entry at all, rather than one of 0 bytes.
    CDisassemblyContext empty(payload, 0, 0, 10);
    op.Disassemble(empty);
    EXPECT_TRUE(empty.Params.empty());
}

TEST(OpParams, AddParamReplacesAndIgnoresPositionZero) {
    FixedParam a("A", 1), b("B", 1);
    CDbOp op(0);
    op.AddParam(&a, 2);
    op.AddParam(&b, 2);
    // Positions count from 1, so this changes nothing: b stays at 2, where it replaced a, and the
    // count stays 1.
    op.AddParam(&a, 0);
    EXPECT_EQ(op.GetParam(2), &b);
    EXPECT_EQ(op.GetParam(0), nullptr);
    EXPECT_EQ(op.GetParam(3), nullptr);
    EXPECT_EQ(op.GetParam(0xFFFFFFFF), nullptr);
    EXPECT_EQ(op.GetParamCount(), 1u);
}

// Function with Rx carrying Get (1) and Tx carrying Status (4).
class OpOfFunction : public ::testing::Test {
  protected:
    OpOfFunction() {
        Fct.Rx = new CDbFctIF;
        Fct.Rx->SetDirection(FctIFRx);
        // Bit n of the mask stands for OpCode n: 0x02 is 1 << 1, and 0x10 below is 1 << 4.
        Fct.Rx->OpCodes = 0x02;
        Fct.Tx = new CDbFctIF;
        Fct.Tx->SetDirection(FctIFTx);
        Fct.Tx->OpCodes = 0x10;
        Fct.Tx->ByteSequence = true;
    }
    // Asks a new operation each time, so cases do not affect each other. The -1 survives when the
    // attribute is not answered.
    int32_t Attribute300(uint64_t opCode, uint32_t& result) {
        CDbOp op(opCode);
        op.SetParent(&Fct);
        int32_t value = -1;
        result = op.GetIntAttribute(AttrInterTelegramTime, value);
        return value;
    }
    CDbFct Fct;
};

TEST_F(OpOfFunction, InterTelegramTimeComesFromCarryingInterfaceFirst) {
    struct Case {
        uint64_t OpCode;
        int32_t Rx;
        int32_t Tx;
        int32_t Expected;  // -1: not answered
    };
    // A time of 0 counts as none: for OpCode 5 with Rx 0 and Tx 70 the function passes over Rx and
    // answers 70.
    const std::vector<Case> cases{
        {4, 50, 70, 70},                  // carried by Tx: Tx wins even though Rx has one
        {4, 50, 0, 50},                   // Tx has none: the function's answer, which is Rx's
        {1, 50, 70, 50}, {5, 0, 70, 70},  // carried by neither: the function's answer
        {4, 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("OpCode " + std::to_string(c.OpCode) + " Rx " + std::to_string(c.Rx) + " Tx " +
                     std::to_string(c.Tx));
        Fct.Rx->InterTelegramTime = c.Rx;
        Fct.Tx->InterTelegramTime = c.Tx;
        uint32_t result = 0;
        // This call also fills result, so it has to precede the check below.
        EXPECT_EQ(Attribute300(c.OpCode, result), c.Expected);
        EXPECT_EQ(result, c.Expected < 0 ? AttributeUnknown : AttributeAnswered);
    }
}

TEST_F(OpOfFunction, ByteSequenceFollowsCarryingInterface) {
    CDbOp status(4), get(1), ack(6), orphan(4);
    // Tx alone has the flag set. Status is carried by it, Get by Rx, and 6 by neither; orphan gets
    // no parent to ask.
    for (CDbOp* op : {&status, &get, &ack}) op->SetParent(&Fct);
    EXPECT_TRUE(status.IsByteSequence());
    EXPECT_FALSE(get.IsByteSequence());
    EXPECT_FALSE(ack.IsByteSequence());
    EXPECT_FALSE(orphan.IsByteSequence());
}

TEST(OpNode, AnswersTypeAndOpCodeOnly) {
    CDbOp op(6);
    int32_t value = -1;
    EXPECT_EQ(op.GetIntAttribute(AttrNodeType, value), AttributeAnswered);
    EXPECT_EQ(value, static_cast<int32_t>(NodeOp));
    EXPECT_EQ(op.GetIntAttribute(AttrId, value), AttributeAnswered);
    EXPECT_EQ(value, 6);
    // Reset so that the last check can show that unanswered queries leave the value alone.
    value = -1;
    EXPECT_EQ(op.GetIntAttribute(AttrInterTelegramTime, value), AttributeUnknown);  // no parent
    EXPECT_EQ(op.GetIntAttribute(AttrFctClass, value), AttributeUnknown);
    EXPECT_EQ(value, -1);
    FinalizeContext finalize;
    EXPECT_TRUE(op.Finalize(finalize));
}

}  // namespace
}  // namespace BapDb
