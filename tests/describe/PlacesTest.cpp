// The places of the describe model against the decode plans: both follow the entry decoder's walk of
// the fixed part of a payload, and must agree on every leaf the plan has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DescriptionGenerator.h"
#include "bapdb-ext/Database.h"
#include "bapdb-ext/Describe.h"
#include "bapdb-ext/Plan.h"
#include "support/ExtDescriptions.h"
#include "support/TestFiles.h"

using namespace BapDb;
using namespace BapDb::Ext;

namespace {

struct Place {
    std::string Name;
    uint32_t Byte, Bits, Shift;
};

// The model's value leaves in payload order (records opened), up to the first without a place.
void ModelLeaves(const std::vector<ParamDesc>& params, std::vector<Place>& out, bool& open) {
    for (const ParamDesc& param : params) {
        if (!open) return;
        if (param.Info.Type == "record") {
            ModelLeaves(param.Children, out, open);
            continue;
        }
        if (!param.Placed) {
            open = false;
            return;
        }
        out.push_back({param.Info.Name, param.Byte, param.Bits, param.Bit});
    }
}

// Compares every operation of the visible LSG versions; returns the leaves compared.
size_t CompareWithPlans(Database& db) {
    size_t compared = 0;
    Description model = Describe(db);
    for (const LsgDesc& lsg : model.Networks.at(0).Lsgs) {
        if (!lsg.Visible) continue;
        for (const FunctionDesc& fct : lsg.Functions) {
            for (const OpDesc& op : fct.Ops) {
                std::shared_ptr<const DecodePlan> plan = db.Plan(lsg.Id, fct.Id, op.OpCode);
                if (!plan) continue;
                std::vector<Place> planned;
                for (const PlanLeaf& leaf : plan->Leaves())
                    if (leaf.Kind != EntryRecord && leaf.Kind != EntryBit)
                        planned.push_back({leaf.Name, leaf.Byte, leaf.Bits, leaf.Shift});
                std::vector<Place> placed;
                bool open = true;
                ModelLeaves(op.Params, placed, open);
                const std::string where = lsg.Name + "." + fct.Name + "." + op.Name;
                EXPECT_LE(planned.size(), placed.size()) << where;
                if (planned.size() > placed.size()) continue;
                for (size_t i = 0; i < planned.size(); ++i) {
                    EXPECT_EQ(planned[i].Name, placed[i].Name) << where;
                    EXPECT_EQ(planned[i].Byte, placed[i].Byte) << where << "." << placed[i].Name;
                    EXPECT_EQ(planned[i].Bits, placed[i].Bits) << where << "." << placed[i].Name;
                    EXPECT_EQ(planned[i].Shift, placed[i].Shift) << where << "." << placed[i].Name;
                }
                if (plan->Complete()) {
                    EXPECT_TRUE(op.FixedSize) << where;
                    EXPECT_EQ(plan->FixedLength(), op.FixedBytes) << where;
                }
                compared += planned.size();
            }
        }
    }
    return compared;
}

}  // namespace

TEST(DescribePlaces, TheExamplesAgreeWithTheirPlans) {
    Database db;
    ASSERT_TRUE(db.AddSwConfig(BAPDB_EXAMPLES_DIR "/Config.xml").Ok());
    ASSERT_TRUE(db.AddFunctionCatalog(BAPDB_EXAMPLES_DIR "/Radio_Telephone_FBlock.xml").Ok());
    ASSERT_TRUE(db.AddFunctionCatalog(BAPDB_EXAMPLES_DIR "/Climate_LCU.xml").Ok());
    EXPECT_GT(CompareWithPlans(db), 30u);
}

TEST(DescribePlaces, TheGeneratedDescriptionAgreesWithItsPlans) {
    BapDb::Test::ScratchDir scratch;
    CDescriptionGenerator::Options options;
    options.Lsgs = 4;
    GeneratedDescription generated;
    Database db;
    ASSERT_TRUE(BapDb::Test::LoadGenerated(db, scratch, options, generated));
    EXPECT_GT(CompareWithPlans(db), 500u);
}
