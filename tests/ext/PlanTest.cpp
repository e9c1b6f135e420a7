// Decode plans against the entry decoder: every operation of the generated description, of the examples and
// of a fixture of awkward layouts is decoded both ways, over payloads that fit, are short, are long and end
// in a nibble, and every value, name, level, unit, factor and text must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "DescriptionGenerator.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/PayloadLineReader.h"
#include "bapdb-ext/Plan.h"
#include "bapdb/BapDb.h"
#include "support/ExtDescriptions.h"
#include "support/TestFiles.h"

namespace {

using namespace BapDb;
using namespace BapDb::Ext;

constexpr uint32_t StatusOp = 4;  // the Status OpCode of a property
constexpr uint32_t ValueFlags = SetRawValue | SetPhysValue | ExpandBits | SetNames | SetSymbolText | SetUnit;

struct Coverage {
    uint32_t Plans = 0, Complete = 0, Payloads = 0, Values = 0, Short = 0, Long = 0, HighNibbleEnd = 0;
};

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Decodes one payload both ways with and without stopping at a parameter that does not fit.
void Compare(IManager* manager, uint32_t lsg, uint32_t fct, uint32_t op, const DecodePlan& plan,
             const std::vector<uint8_t>& data, Coverage& coverage) {
    SCOPED_TRACE("operation " + std::to_string(lsg) + "." + std::to_string(fct) + "." + std::to_string(op) +
                 " payload " + Hex(data));
    IMsg* msg = manager->CreateMsg(NetworkKindBap, 0, lsg, fct, op);
    ASSERT_NE(msg, nullptr);
    msg->SetMaxParams(100000);
    std::vector<PlanValue> values(plan.MaxValues() + 1);
    for (uint32_t lengthErrors : {static_cast<uint32_t>(ReportLengthErrors), 0u}) {
        SCOPED_TRACE(lengthErrors ? "stopping at a misfit" : "skipping a misfit");
        msg->SetFlags(ValueFlags | lengthErrors);
        msg->SetData(data.empty() ? nullptr : data.data(), static_cast<int32_t>(data.size()));
        const PlanResult result = plan.Decode(data.data(), data.size(), values.data(), values.size(), lengthErrors);
        ASSERT_LE(result.Count, plan.MaxValues());
        IMsgParam* const* entries = msg->GetParams();
        const uint64_t count = msg->GetParamCount();
        uint32_t next = 0;
        bool misfit = false, left = false;
        for (uint64_t k = 0; k < count; ++k) {
            IMsgParam& e = *entries[k];
            if (e.GetKind() == EntryError) {
                if (e.GetErrorCode() == ErrorExceedsLength) misfit = true;
                if (e.GetErrorCode() == ErrorBytesLeft) {
                    left = true;
                    if (plan.Complete()) {
                        EXPECT_EQ(e.GetPosition(), result.End);
                    }
                }
                continue;
            }
            if (next == result.Count) {
                // Only an operation that goes on with a part of variable length has entries beyond the plan.
                EXPECT_FALSE(plan.Complete()) << "entry " << k << " (" << e.GetName() << ") has no plan value";
                break;
            }
            const PlanValue& v = values[next++];
            const PlanLeaf& leaf = plan.Leaves()[v.Leaf];
            SCOPED_TRACE("entry " + std::to_string(k) + " " + e.GetName());
            EXPECT_EQ(e.GetKind(), leaf.Kind);
            EXPECT_STREQ(e.GetName(), leaf.Name.c_str());
            EXPECT_EQ(e.GetLevel(), leaf.Level);
            EXPECT_EQ(e.GetRawValue(), v.Raw);
            EXPECT_EQ(e.GetPhysValue(), v.Phys);
            EXPECT_EQ(e.HasFactor(), leaf.HasFactor);
            if (leaf.HasFactor) {
                EXPECT_EQ(e.GetFactor(), leaf.Factor);
            }
            EXPECT_STREQ(e.HasUnit() ? e.GetUnit() : "", leaf.Unit.c_str());
            const char* text = plan.Text(v.Leaf, v.Raw);
            const std::string symbol = e.HasSymbolText() ? e.GetSymbolText() : "";
            if (text) {
                EXPECT_EQ(symbol, text);
            } else {
                EXPECT_TRUE(symbol.empty() || symbol.rfind("# Unknown code", 0) == 0) << symbol;
            }
        }
        EXPECT_EQ(next, result.Count);
        if (plan.Complete()) {
            if (lengthErrors) {
                EXPECT_EQ(misfit, result.Short);
            }
            EXPECT_EQ(left, result.End < data.size());
        }
        coverage.Values += result.Count;
        if (lengthErrors) {
            coverage.Short += result.Short;
            coverage.Long += data.size() > plan.FixedLength();
        }
    }
    // With the group entries a payload that fits shows every leaf, records included, in the plan's order.
    const PlanResult result = plan.Decode(data.data(), data.size(), values.data(), values.size());
    if (plan.Complete() && !result.Short && !data.empty() && data.size() >= plan.FixedLength()) {
        msg->SetFlags(ValueFlags | AddGroupEntries);
        IMsgParam* const* entries = msg->GetParams();
        const uint64_t count = msg->GetParamCount();
        size_t leaf = 0;
        for (uint64_t k = 0; k < count; ++k) {
            if (entries[k]->GetKind() == EntryError) continue;
            ASSERT_LT(leaf, plan.Leaves().size());
            EXPECT_EQ(entries[k]->GetKind(), plan.Leaves()[leaf].Kind);
            EXPECT_STREQ(entries[k]->GetName(), plan.Leaves()[leaf].Name.c_str());
            EXPECT_EQ(entries[k]->GetLevel(), plan.Leaves()[leaf].Level);
            ++leaf;
        }
        EXPECT_EQ(leaf, plan.Leaves().size());
    }
    manager->DestroyMsg(msg);
    ++coverage.Payloads;
}

using Sample = BapDb::Test::IdPayload;

// Every operation of every visible LSG: its samples, and payloads from empty to three bytes longer than
// the layout (zeros, ones and mixed bytes), so that every cut of the layout is met.
Coverage CompareAll(Database& db, const std::vector<Sample>& samples) {
    Coverage coverage;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (const LsgInfo& lsg : db.VisibleLsgs()) {
        for (const FctInfo& fct : db.Functions(lsg.Id)) {
            for (const OpInfo& op : fct.Ops) {
                std::shared_ptr<const DecodePlan> plan = db.Plan(lsg.Id, fct.Id, op.OpCode);
                if (!plan) {
                    ADD_FAILURE() << "no plan for a described operation";
                    continue;
                }
                ++coverage.Plans;
                coverage.Complete += plan->Complete();
                const auto& leaves = plan->Leaves();
                bool highEnd = false;
                for (const PlanLeaf& leaf : leaves)
                    if (leaf.Kind != EntryBit && leaf.Kind != EntryRecord)
                        highEnd = leaf.Bits == 4 && leaf.Shift == 4 && leaf.Byte + 1 == plan->FixedLength();
                coverage.HighNibbleEnd += plan->Complete() && highEnd;
                std::vector<std::vector<uint8_t>> payloads;
                for (const Sample& s : samples)
                    if (s.Lsg == lsg.Id && s.Fct == fct.Id && s.Op == op.OpCode) payloads.push_back(s.Data);
                for (uint32_t length = 0; length <= plan->FixedLength() + 3; ++length) {
                    for (int fill = 0; fill < 3; ++fill) {
                        std::vector<uint8_t> data(length);
                        for (uint8_t& b : data) {
                            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                            b = fill == 0 ? 0 : fill == 1 ? 0xFF : static_cast<uint8_t>(seed >> 56);
                        }
                        payloads.push_back(data);
                    }
                }
                for (const std::vector<uint8_t>& data : payloads) {
                    Compare(db.Manager(), lsg.Id, fct.Id, op.OpCode, *plan, data, coverage);
                    if (::testing::Test::HasFatalFailure()) return coverage;
                }
            }
        }
    }
    return coverage;
}

TEST(DecodePlan, GeneratedDescriptionDecodesAsTheEntryDecoder) {
    BapDb::Test::ScratchDir scratch;
    CDescriptionGenerator::Options options;
    options.Lsgs = 2;
    options.Functions = 60;
    GeneratedDescription generated;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadGenerated(db, scratch, options, generated));
    const Coverage c = CompareAll(db, BapDb::Test::GeneratedPayloads(generated));
    EXPECT_GT(c.Complete, 50u);
    EXPECT_LT(c.Complete, c.Plans);  // strings, arrays and StatusAll fall back
    EXPECT_GT(c.Short, 0u);
    EXPECT_GT(c.Long, 0u);
}

TEST(DecodePlan, ExamplesDecodeAsTheEntryDecoder) {
    BapDb::Test::ScratchDir scratch;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadExamples(db, scratch));
    const Coverage c = CompareAll(db, BapDb::Test::ExamplePayloads(db));
    EXPECT_GT(c.Complete, 5u);
}

}  // namespace

TEST(DecodePlan, AwkwardLayoutsDecodeAsTheEntryDecoder) {
    BapDb::Test::ScratchDir scratch;
    Database db;
    ASSERT_TRUE(db.AddSwConfig(scratch.Copy("plan/Config.xml", "Config.xml")).Complete());
    const FileReport layouts = db.AddFunctionCatalog(scratch.Copy("plan/Layouts.xml", "Layouts.xml"));
    ASSERT_TRUE(layouts.Complete());
    ASSERT_EQ(layouts.Errors + layouts.Warnings, 0u);
    const Coverage c = CompareAll(db, {});
    EXPECT_EQ(c.Complete, c.Plans);
    EXPECT_GT(c.HighNibbleEnd, 0u);
    EXPECT_GT(c.Short, 0u);

    // A whole byte after a lone high nibble never fits: the plan reads step by step and says so.
    std::shared_ptr<const DecodePlan> lone = db.Plan(0x09, 16, StatusOp);
    ASSERT_TRUE(lone);
    PlanValue values[8];
    const uint8_t bytes[] = {0x12, 0x34};
    const PlanResult stop = lone->Decode(bytes, sizeof bytes, values, 8);
    EXPECT_TRUE(stop.Short);
    EXPECT_EQ(stop.Count, 1u);
    const PlanResult skip = lone->Decode(bytes, sizeof bytes, values, 8, 0);
    ASSERT_EQ(skip.Count, 3u);  // High, then Low and After from where Byte would have been
    EXPECT_EQ(values[1].Raw, 2);
    EXPECT_EQ(values[2].Raw, 0x34);
    // Room for fewer values than the payload holds: as many as there is room for.
    EXPECT_EQ(lone->Decode(bytes, sizeof bytes, values, 2, 0).Count, 2u);
    EXPECT_FALSE(db.Plan(0x09, 40, StatusOp));
}
