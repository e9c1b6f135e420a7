/*
 * Checks how CMsgParam stores one decoded entry and how CMsgParamNode::BuildTree turns a flat list
 * of levelled entries into a tree. The entry tests build objects directly and read them back, with
 * emphasis on what counts as present: zero values do, empty strings and marker values do not. The
 * tree tests go through EntryTree, which numbers entries by list position, so a node found in the
 * tree can be traced back to its place in the input.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "bapdb/Constants.h"
#include "core/MsgParam.h"

namespace BapDb {
namespace {

TEST(MsgParamConstruct, ByBytesCopiesDataAndStartsEmpty) {
    uint8_t bytes[] = {0x12, 0x34, 0x56};
    CMsgParam entry(EntryNumber, bytes, 3, 7);
    bytes[0] = 0xFF;  // the entry holds its own copy

    ASSERT_NE(entry.GetData(), nullptr);
    EXPECT_NE(entry.GetData(), bytes);
    EXPECT_EQ(entry.GetData()[0], 0x12);
    EXPECT_EQ(entry.GetData()[2], 0x56);
    EXPECT_EQ(entry.GetKind(), EntryNumber);
    EXPECT_EQ(entry.GetByteLength(), 3u);
    // Derived from the byte count: 3 * 8 = 24.
    EXPECT_EQ(entry.GetBitLength(), 24u);
    EXPECT_EQ(entry.GetPartType(), PartBytes);
    EXPECT_EQ(entry.GetPosition(), 7u);
    EXPECT_EQ(entry.GetLevel(), 0u);
    EXPECT_EQ(entry.GetErrorCode(), 0u);
    EXPECT_EQ(entry.IsMarked(), 0);
    EXPECT_STREQ(entry.GetName(), "");
    EXPECT_STREQ(entry.GetPath(), "");
    EXPECT_FALSE(entry.HasRawHex());
    EXPECT_FALSE(entry.HasValueText());
    EXPECT_FALSE(entry.HasSymbolText());
    EXPECT_FALSE(entry.HasUnit());
    EXPECT_FALSE(entry.HasPhysValue());
    EXPECT_FALSE(entry.HasRawValue());
    EXPECT_FALSE(entry.HasArrayIndex());
    // The getters return marker values when nothing was set: all bits set for the array index,
    // DBL_MAX for the factor.
    EXPECT_EQ(entry.GetArrayIndex(), 0xFFFFFFFFu);
    EXPECT_FALSE(entry.HasFactor());
    EXPECT_EQ(entry.GetFactor(), DBL_MAX);
}

TEST(MsgParamConstruct, LengthsWithAndWithoutBytes) {
    const uint8_t bytes[] = {0xA5, 0x01, 0x02};
    // CountOrBits is a bit count when ByBits is set and a byte count otherwise. PartType is passed
    // in only for ByBits; in the other rows it is just the expected result.
    struct Case {
        const char* Label;
        bool ByBits;
        const uint8_t* Bytes;
        uint32_t CountOrBits;
        uint32_t PartType;
        uint32_t ByteLength;
        uint32_t BitLength;
        bool HasData;
    };
    // Bits round up to whole bytes, so 1 and 4 bits take 1 byte and 12 bits take 2, while the bit
    // length stays exact. Without bytes both lengths are 0 whatever count was given, but a part
    // type passed in is kept.
    const Case cases[] = {
        {"error entry without bytes", false, nullptr, 0, 0, 0, 0, false},
        {"bytes given, count 0", false, bytes, 0, 0, 0, 0, false},
        {"null bytes with a count", false, nullptr, 3, 0, 0, 0, false},
        {"high nibble", true, bytes, 4, PartHighNibble, 1, 4, true},
        {"single bit", true, bytes, 1, PartBit, 1, 1, true},
        {"12 bits round up to 2 bytes", true, bytes, 12, PartBytes, 2, 12, true},
        {"by bits without bytes", true, nullptr, 4, PartLowNibble, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        std::unique_ptr<CMsgParam> entry(c.ByBits
                                             ? new CMsgParam(EntryEnum, c.Bytes, c.CountOrBits, c.PartType, 5)
                                             : new CMsgParam(EntryError, c.Bytes, c.CountOrBits, 5));
        EXPECT_EQ(entry->GetByteLength(), c.ByteLength);
        EXPECT_EQ(entry->GetBitLength(), c.BitLength);
        EXPECT_EQ(entry->GetPartType(), c.PartType);
        EXPECT_EQ(entry->GetData() != nullptr, c.HasData);
        if (c.HasData) {
            // A partial entry still holds the whole source byte: the high nibble case gives 0xA5,
            // not 0x0A.
            EXPECT_EQ(entry->GetData()[0], 0xA5);
        }
        EXPECT_EQ(entry->GetPosition(), 5u);
    }
}

TEST(MsgParamFill, SettersAndPresenceQueries) {
    CMsgParam entry(EntryNumber, nullptr, 0, 0);
    entry.SetName("Speed");
    EXPECT_STREQ(entry.GetName(), "Speed");
    // Null clears the name to an empty string, so GetName can still be read as text.
    entry.SetName(nullptr);
    EXPECT_STREQ(entry.GetName(), "");

    // A zero value is still a value.
    entry.SetPhysValue(0.0);
    entry.SetRawValue(0);
    EXPECT_TRUE(entry.HasPhysValue());
    EXPECT_TRUE(entry.HasRawValue());

    // Any factor other than the "none" marker counts, 1.0 included; the decoders decide when to set it.
    entry.SetFactor(1.0);
    EXPECT_TRUE(entry.HasFactor());

    entry.SetArrayIndex(0);
    EXPECT_TRUE(entry.HasArrayIndex());
    // SetPath also sets the array index, replacing the 0 stored just before with 3.
    entry.SetPath("List.Entry[3]", 3);
    EXPECT_STREQ(entry.GetPath(), "List.Entry[3]");
    EXPECT_EQ(entry.GetArrayIndex(), 3u);
    entry.SetPath(nullptr, CMsgParam::NoArrayIndex);
    EXPECT_STREQ(entry.GetPath(), "");
    EXPECT_FALSE(entry.HasArrayIndex());

    entry.SetRawHex("0A");
    entry.SetValueText("10");
    entry.SetSymbolText("On");
    entry.SetUnit("km/h");
    EXPECT_TRUE(entry.HasRawHex() && entry.HasValueText() && entry.HasSymbolText() && entry.HasUnit());
    // An empty string counts as no unit, unlike the zero numbers above.
    entry.SetUnit("");
    EXPECT_FALSE(entry.HasUnit());
}

// An unset path equals the empty string, but null matches nothing, before or after a path is set.
// Case, prefixes and longer paths all make a difference.
TEST(MsgParamFill, HasPathComparesExactly) {
    CMsgParam entry(EntryNumber, nullptr, 0, 0);
    EXPECT_TRUE(entry.HasPath(""));
    EXPECT_FALSE(entry.HasPath(nullptr));
    entry.SetPath("Rec.Speed", CMsgParam::NoArrayIndex);
    EXPECT_TRUE(entry.HasPath("Rec.Speed"));
    EXPECT_FALSE(entry.HasPath("rec.speed"));
    EXPECT_FALSE(entry.HasPath("Rec"));
    EXPECT_FALSE(entry.HasPath("Rec.Speed.X"));
    EXPECT_FALSE(entry.HasPath(nullptr));
}

// Entries with the given levels, and the tree built from them.
class EntryTree {
  public:
    explicit EntryTree(const std::vector<uint32_t>& levels) {
        for (uint32_t level : levels) {
            // The position is the list size before insertion, so the first entry gets 0.
            Entries.emplace_back(
                new CMsgParam(EntryNumber, nullptr, 0, static_cast<uint32_t>(Entries.size())));
            Entries.back()->SetLevel(level);
            // Growth of Entries moves only the owning pointers, so the raw addresses collected
            // here stay valid.
            Raw.push_back(Entries.back().get());
        }
        CMsgParamNode::BuildTree(Root, Raw.data(), Raw.size());
    }
    // Position of the node's entry in the flat list.
    static uint32_t Index(IMsgParamNode* node) { return node->GetParam()->GetPosition(); }

    // Entries owns the objects and Raw only borrows them. Root is declared last and therefore
    // destroyed first, while the entries its nodes refer to still exist.
    std::vector<std::unique_ptr<CMsgParam>> Entries;
    std::vector<CMsgParam*> Raw;
    CMsgParamNode Root;
};

TEST(MsgParamTree, LevelsNestUnderTheMostRecentNode) {
    EntryTree tree({0, 1, 1, 0, 2});
    // The root stands for no entry, so EntryTree::Index must not be called on it.
    EXPECT_EQ(tree.Root.GetParam(), nullptr);
    ASSERT_EQ(tree.Root.GetChildCount(), 2u);

    IMsgParamNode* first = tree.Root.GetChild(0);
    EXPECT_EQ(EntryTree::Index(first), 0u);
    ASSERT_EQ(first->GetChildCount(), 2u);
    EXPECT_EQ(EntryTree::Index(first->GetChild(0)), 1u);
    EXPECT_EQ(EntryTree::Index(first->GetChild(1)), 2u);
    EXPECT_EQ(first->GetChild(0)->GetChildCount(), 0u);

    // The level-2 entry after a level-0 one is clamped to level 1.
    IMsgParamNode* second = tree.Root.GetChild(1);
    EXPECT_EQ(EntryTree::Index(second), 3u);
    ASSERT_EQ(second->GetChildCount(), 1u);
    EXPECT_EQ(EntryTree::Index(second->GetChild(0)), 4u);

    // An index equal to the child count yields null.
    EXPECT_EQ(tree.Root.GetChild(2), nullptr);
    EXPECT_EQ(first->GetChild(2), nullptr);
}

TEST(MsgParamTree, EntriesLeftOut) {
    struct Case {
        const char* Label;
        std::vector<uint32_t> Levels;
        uint64_t RootChildren;
        uint64_t FirstChildChildren;
    };
    // In the second row 101 and 5000 are dropped without disturbing their neighbours: the level 1
    // entry between them still lands under entry 0.
    const Case cases[] = {
        // Nothing to descend to: the orphan and the entry that would hang below it are dropped.
        {"orphan level 1 first", {1, 2, 0}, 1, 0},
        {"level 101 and beyond", {0, 101, 1, 5000}, 1, 1},
        {"level 100 still enters (clamped)", {0, 100}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        EntryTree tree(c.Levels);
        // Must stop on failure, since the next line dereferences the first child.
        ASSERT_EQ(tree.Root.GetChildCount(), c.RootChildren);
        EXPECT_EQ(tree.Root.GetChild(0)->GetChildCount(), c.FirstChildChildren);
    }
}

TEST(MsgParamTree, NodesStayValidWhileSiblingArraysGrow) {
    // Many groups with children make every child array reallocate several times.
    std::vector<uint32_t> levels;
    for (int group = 0; group < 300; ++group) {
        // Five entries per group: the first has children at offsets 1 and 4, and offsets 2 and 3
        // hang below offset 1.
        levels.insert(levels.end(), {0, 1, 2, 2, 1});
    }
    EntryTree tree(levels);
    ASSERT_EQ(tree.Root.GetChildCount(), 300u);
    for (uint64_t group = 0; group < 300; ++group) {
        IMsgParamNode* node = tree.Root.GetChild(group);
        // Group 2, for example, starts at 10; its deepest last node is 13 and its second child 14.
        ASSERT_EQ(EntryTree::Index(node), group * 5);
        ASSERT_EQ(node->GetChildCount(), 2u);
        ASSERT_EQ(node->GetChild(0)->GetChildCount(), 2u);
        EXPECT_EQ(EntryTree::Index(node->GetChild(0)->GetChild(1)), group * 5 + 3);
        EXPECT_EQ(EntryTree::Index(node->GetChild(1)), group * 5 + 4);
    }
}

}  // namespace
}  // namespace BapDb
