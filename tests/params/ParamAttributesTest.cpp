/*
 * Asks number, enum and enum value nodes for attributes by id through the IDbNode interface, and
 * checks the returned status together with the output. The builder functions turn each expected
 * answer into a Query, and ExpectAnswers picks the getter by its Kind. The test first sets up its
 * nodes, then lists them in a table that holds only pointers to them, so the nodes must stay alive
 * until the loop at the end has run.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "params/DbEnumValue.h"
#include "params/DbParamEnum.h"
#include "params/DbParamNumber.h"

namespace BapDb {
namespace {

// One attribute query and its answer; an unanswered query must leave the output as it was.
struct Query {
    enum Type { Int, Text, Real } Kind;
    uint32_t Id;
    // When false, the three values below are not read: the output is compared with its starting
    // value instead.
    bool Answered;
    // Wider than the int32_t the getter fills, so an expected value above INT32_MAX could never
    // match; a code with all 32 bits set is expected as -1.
    int64_t IntValue = 0;
    const char* TextValue = "";
    double RealValue = 0.0;
};

// These builders fill Query by position, so the order of its fields matters: the 0 and "" in the
// later ones only skip over values of other kinds.
Query AnswersInt(uint32_t id, int64_t value) { return {Query::Int, id, true, value}; }
Query AnswersText(uint32_t id, const char* value) { return {Query::Text, id, true, 0, value}; }
Query AnswersReal(uint32_t id, double value) { return {Query::Real, id, true, 0, "", value}; }
Query Unknown(Query::Type type, uint32_t id) { return {type, id, false}; }

// Each output starts at a value that no query expects (42, "untouched", 4.25), so a getter that
// writes despite answering AttributeUnknown is noticed.
void ExpectAnswers(IDbNode& node, const std::vector<Query>& queries) {
    for (const Query& q : queries) {
        SCOPED_TRACE("attribute " + std::to_string(q.Id));
        const uint32_t expected = q.Answered ? AttributeAnswered : AttributeUnknown;
        if (q.Kind == Query::Int) {
            int32_t value = 42;
            EXPECT_EQ(node.GetIntAttribute(q.Id, value), expected);
            EXPECT_EQ(value, q.Answered ? q.IntValue : 42);
        } else if (q.Kind == Query::Text) {
            const char* value = "untouched";
            EXPECT_EQ(node.GetStringAttribute(q.Id, value), expected);
            EXPECT_STREQ(value, q.Answered ? q.TextValue : "untouched");
        } else {
            double value = 4.25;
            EXPECT_EQ(node.GetFloatAttribute(q.Id, value), expected);
            // Exact comparison works because the expected reals, such as -5.5 and 0.5, have exact
            // binary forms.
            EXPECT_EQ(value, q.Answered ? q.RealValue : 4.25);
        }
    }
}

// Numbers, enums and enum values answer the ids of what they hold and no others.
TEST(ParamAttributes, AnswerTheirIdsOnly) {
    CDbParamNumber number;
    number.SetName("Speed");
    ASSERT_TRUE(number.SetDataType(TSWord, nullptr, ""));
    number.RangeMin = -5.5;
    number.RangeMax = 99.0;
    number.Factor = 0.5;
    number.UnitName = "km/h";

    CDbParamNumber nibble;
    nibble.SetName("Level");
    ASSERT_TRUE(nibble.SetDataType(TUNibble, nullptr, ""));

    CDbParamEnum mode;
    mode.SetName("Mode");
    uint32_t maxCode = 0;
    ASSERT_TRUE(mode.SetDataType(TUWord, maxCode, nullptr, ""));
    // SetDataType hands back the largest code of the type: 16 bits give 65535, and 4 bits give 15
    // further down.
    EXPECT_EQ(maxCode, 65535u);
    // The upper code 0xFFFFFFFF comes back as -1 through the signed output, as the "enum value"
    // case expects.
    mode.ValueList.Append(new CDbEnumValue("all", 1, 0xFFFFFFFFu));
    ASSERT_EQ(mode.GetChildCount(), 1u);
    // Must stop the test when null, since the loop below dereferences every node.
    ASSERT_NE(mode.GetChild(0), nullptr);

    CDbParamEnum level;
    level.SetName("Level");
    ASSERT_TRUE(level.SetDataType(TUNibble, maxCode, nullptr, ""));
    EXPECT_EQ(maxCode, 15u);

    struct Case {
        const char* Label;
        IDbNode* Node;
        std::vector<Query> Queries;
    };
    const Case cases[] = {
        {"number",
         &number,
         {AnswersInt(AttrNodeType, 7), AnswersInt(AttrBytesInMsg, 2), AnswersInt(AttrBitWidth, 16),
          AnswersInt(AttrSigned, 1), Unknown(Query::Int, AttrCodeMinimum), AnswersText(AttrName, "Speed"),
          AnswersText(AttrUnit, "km/h"), Unknown(Query::Text, AttrEnumText), AnswersReal(AttrMinimum, -5.5),
          AnswersReal(AttrMaximum, 99.0), AnswersReal(AttrFactor, 0.5), Unknown(Query::Real, AttrId)}},
        {"nibble number", &nibble, {AnswersInt(AttrBitWidth, 4), AnswersInt(AttrSigned, 0)}},
        {"enum",
         &mode,
         {AnswersInt(AttrNodeType, 8), AnswersInt(AttrBytesInMsg, 2), AnswersInt(AttrBitWidth, 16),
          Unknown(Query::Int, AttrSigned), AnswersText(AttrName, "Mode"), Unknown(Query::Text, AttrUnit),
          Unknown(Query::Real, AttrFactor)}},
        {"nibble enum", &level, {AnswersInt(AttrBitWidth, 4)}},
        {"enum value",
         mode.GetChild(0),
         {AnswersInt(AttrNodeType, 20), AnswersInt(AttrCodeMinimum, 1), AnswersInt(AttrCodeMaximum, -1),
          Unknown(Query::Int, AttrBytesInMsg), AnswersText(AttrEnumText, "all"),
          AnswersText(AttrName, "all")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        ExpectAnswers(*c.Node, c.Queries);
    }
}

}  // namespace
}  // namespace BapDb
