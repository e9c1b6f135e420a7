/*
 * Pins down how nodes answer by default and how a node list stores, grows, replaces, compacts and
 * destroys its entries. Two small node classes serve as test objects: one overrides only the type
 * and so shows the base behaviour, the other records the calls and the destruction it receives.
 * The list tests put probes at chosen indexes, run a list operation and then read both the list
 * and the probes' fields. Lists without ownership hold nodes from the stack, while an owning list
 * may keep only nodes made with new, because it deletes them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Node.h"
#include "import/Diagnostics.h"
#include "support/DumpCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::DumpCapture;

// A node that records what the list does to it.
class ProbeNode : public CNode {
  public:
    // The counter is optional and must outlive the probe, since the destructor writes through the
    // pointer. A false finalizeResult makes the probe the entry that stops a finalizing run.
    explicit ProbeNode(const std::string& name = "", int* destroyed = nullptr, bool finalizeResult = true)
        : Destroyed(destroyed), FinalizeResult(finalizeResult) {
        SetName(name);
    }
    ~ProbeNode() override {
        if (Destroyed) ++*Destroyed;
    }
    uint32_t GetNodeType() const override { return NodeFct; }
    void Dump(CTreeLog& log) override { WriteDumpLine(log, "Probe: " + GetName(), GetDepth()); }
    void ResolveMessageIds(MessageIdContext* context) override { ResolvedWith = context; }
    bool Finalize(FinalizeContext& context) override {
        ++FinalizeCalls;
        FinalizedWith = &context;
        return FinalizeResult;
    }

    int* Destroyed;
    bool FinalizeResult;
    int FinalizeCalls = 0;
    FinalizeContext* FinalizedWith = nullptr;
    MessageIdContext* ResolvedWith = nullptr;
};

// Only what every class must answer; everything else is CNode's default.
class PlainNode : public CNode {
  public:
    uint32_t GetNodeType() const override { return NodeLsg; }
};

using Test::ReadStream;

TEST(CNode, DefaultOperations) {
    PlainNode node;
    node.SetName("Climate");

    // The odd start value makes an unwanted write visible: an unanswered query must leave the
    // caller's variable as it was.
    int32_t value = -7;
    EXPECT_EQ(node.GetIntAttribute(AttrNodeType, value), AttributeAnswered);
    EXPECT_EQ(value, static_cast<int32_t>(NodeLsg));
    value = -7;
    for (uint32_t id : {1u, 3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(node.GetIntAttribute(id, value), AttributeUnknown) << id;
        EXPECT_EQ(value, -7);
    }

    const char* text = "untouched";
    EXPECT_EQ(node.GetStringAttribute(AttrNodeType, text), AttributeUnknown);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(node.GetStringAttribute(AttrName, text), AttributeAnswered);
    EXPECT_STREQ(text, "Climate");

    double number = 1.5;
    EXPECT_EQ(node.GetFloatAttribute(AttrNodeType, number), AttributeUnknown);
    EXPECT_EQ(number, 1.5);

    EXPECT_EQ(node.GetChildCount(), 0u);
    EXPECT_EQ(node.GetChild(0), nullptr);
    EXPECT_EQ(node.FindChild("Climate"), nullptr);
    FinalizeContext finalize;
    EXPECT_TRUE(node.Finalize(finalize));
    EXPECT_EQ(node.GetParent(), nullptr);

    // Setting a node's name from its own name must keep it, even where the argument refers to the
    // very string being replaced.
    node.SetName(node.GetName());
    EXPECT_EQ(node.GetName(), "Climate");
}

TEST(CNode, PathAndDepthFollowTheParents) {
    PlainNode network, lsg, fct, loose;
    lsg.SetName("Lsg");
    fct.SetName("Fct");
    loose.SetName("Loose");
    lsg.SetParent(&network);
    fct.SetParent(&lsg);

    // A path is the parent's path, a slash and the node's own name. The unnamed root gives "/", so
    // its child becomes "/" plus "/Lsg", which explains the double slash.
    EXPECT_EQ(network.GetPath(), "/");
    EXPECT_EQ(network.GetDepth(), 0u);
    EXPECT_EQ(lsg.GetPath(), "//Lsg");
    EXPECT_EQ(fct.GetPath(), "//Lsg/Fct");
    EXPECT_EQ(fct.GetDepth(), 2u);
    EXPECT_EQ(fct.GetParent(), &lsg);
    EXPECT_EQ(loose.GetPath(), "/Loose");
    EXPECT_EQ(loose.GetDepth(), 0u);
}

TEST(CNodeList, GrowthDoublesTheCapacityOrTakesTheNeededSize) {
    ProbeNode a("a"), b("b");
    CNodeList list;
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(list.GetAt(0), nullptr);

    struct Step {
        uint64_t count;
        uint64_t capacity;
    };
    // The first growth goes to 2, later ones double a full array: the third append finds 2 of 2
    // used and goes to 4, the fifth finds 4 of 4 used and goes to 8.
    const Step appends[] = {{1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}};
    for (const Step& step : appends) {
        list.Append(&a);
        EXPECT_EQ(list.GetCount(), step.count);
        EXPECT_EQ(list.GetCapacity(), step.capacity);
    }
    // A far index needs more than double.
    list.SetAtGrow(&b, 20);
    // Index 20 needs 21 places, while doubling 8 gives only 16, so the needed size wins. Entries 5
    // to 19 lie in the gap and must read as null. The next append finds all 21 used and doubles to
    // 42.
    EXPECT_EQ(list.GetCount(), 21u);
    EXPECT_EQ(list.GetCapacity(), 21u);
    for (uint64_t i = 5; i < 20; ++i) EXPECT_EQ(list.GetAt(i), nullptr) << i;
    EXPECT_EQ(list.GetAt(20), &b);
    list.Append(&a);
    EXPECT_EQ(list.GetCapacity(), 42u);
    EXPECT_EQ(list.GetAt(0), &a);

    // Writing below the count replaces the entry without growing.
    list.SetAtGrow(&b, 1);
    EXPECT_EQ(list.GetCount(), 22u);
    EXPECT_EQ(list.GetAt(1), &b);

    // Clear keeps the array: the next append needs no growth.
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 42u);
    EXPECT_EQ(list.GetAt(0), nullptr);
}

TEST(CNodeList, SetAtGrowOnAnEmptyListFillsTheGapWithNulls) {
    ProbeNode node("n");
    CNodeList list;
    list.SetAtGrow(&node, 5);
    EXPECT_EQ(list.GetCount(), 6u);
    EXPECT_EQ(list.GetCapacity(), 6u);
    for (uint64_t i = 0; i < 5; ++i) EXPECT_EQ(list.GetAt(i), nullptr);
    EXPECT_EQ(list.GetAt(5), &node);
    EXPECT_EQ(list.GetAt(6), nullptr);
    EXPECT_EQ(list.CountNonNull(), 1u);

    CNodeList small;
    small.SetAtGrow(&node, 0);
    // One place would be enough for index 0, but the smallest growth is 2.
    EXPECT_EQ(small.GetCount(), 1u);
    EXPECT_EQ(small.GetCapacity(), 2u);
}

TEST(CNodeList, SetAtStoresOnlyOnNonOwningLists) {
    int destroyed = 0;
    ProbeNode kept("kept", &destroyed);
    CNodeList owning(true);
    // An owning list ignores this call without even growing; had it stored the stack node, its
    // destructor would have deleted it.
    owning.SetAt(&kept, 3);
    EXPECT_EQ(owning.GetCount(), 0u);
    EXPECT_EQ(owning.GetCapacity(), 0u);

    CNodeList plain;
    plain.SetAt(&kept, 3);
    EXPECT_EQ(plain.GetCount(), 4u);
    EXPECT_EQ(plain.GetAt(3), &kept);
    EXPECT_EQ(destroyed, 0);
}

TEST(CNodeList, OwningListsDestroyTheirEntriesOthersDoNot) {
    int destroyed = 0;
    {
        CNodeList owning(true);
        owning.Append(new ProbeNode("a", &destroyed));
        owning.Append(nullptr);
        owning.SetAtGrow(new ProbeNode("b", &destroyed), 4);
        owning.Clear();
        // Only the two probes count: the null from Append and the gap at entries 2 and 3 are
        // passed over.
        EXPECT_EQ(destroyed, 2);
        EXPECT_EQ(owning.GetCount(), 0u);
        owning.Append(new ProbeNode("c", &destroyed));
    }
    EXPECT_EQ(destroyed, 3);  // the destructor clears

    destroyed = 0;
    ProbeNode a("a", &destroyed);
    {
        CNodeList plain;
        plain.Append(&a);
        plain.Clear();
        plain.Append(&a);
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(CNodeList, ReplaceByNullThenCompactRemovesAndKeepsOrder) {
    ProbeNode a("a"), b("b"), c("c"), d("d");
    CNodeList list;
    for (CNode* node : {&a, &b, &c, &b, &d}) list.Append(node);
    list.SetAtGrow(&a, 7);  // entries 5 and 6 null

    // Five appends and index 7 make 8 entries. Both places of b turn null, next to the two of the
    // gap, which leaves a, c, d and a.
    EXPECT_EQ(list.Replace(&b, nullptr), 8u);  // every entry examined
    EXPECT_EQ(list.CountNonNull(), 4u);
    list.Compact();
    EXPECT_EQ(list.GetCount(), 4u);
    EXPECT_EQ(list.GetCapacity(), 4u);
    std::vector<CNode*> order;
    for (uint64_t i = 0; i < list.GetCount(); ++i) order.push_back(list.GetAt(i));
    EXPECT_EQ(order, (std::vector<CNode*>{&a, &c, &d, &a}));

    EXPECT_EQ(list.Replace(&a, &b), 4u);
    EXPECT_EQ(list.GetAt(0), &b);
    EXPECT_EQ(list.GetAt(3), &b);
}

TEST(CNodeList, CompactingToNothingLeavesAUsableEmptyList) {
    ProbeNode a("a");
    CNodeList list;
    // Storing null at index 3 still makes four entries, so this list has a count but nothing to
    // keep. Compacting gives up the array, and the next append starts again at 2.
    list.SetAtGrow(nullptr, 3);
    list.Compact();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetCapacity(), 0u);
    EXPECT_EQ(list.GetAt(0), nullptr);
    list.Append(&a);
    EXPECT_EQ(list.GetCapacity(), 2u);
    EXPECT_EQ(list.GetAt(0), &a);

    CNodeList empty;
    EXPECT_EQ(empty.Replace(&a, nullptr), 0u);
    empty.Compact();
    EXPECT_EQ(empty.GetCount(), 0u);
}

TEST(CNodeList, FindByNameIsExactAndSkipsNulls) {
    ProbeNode first("Volume"), second("Volume"), other("VolumeMax"), blank("");
    CNodeList list;
    // Entry 0 stays null, so a search from the front has to get past it.
    list.SetAtGrow(&other, 1);
    list.Append(&first);
    list.Append(&second);
    list.Append(&blank);

    EXPECT_EQ(list.FindByName("Volume"), &first);
    EXPECT_EQ(list.FindByName("VolumeMax"), &other);
    EXPECT_EQ(list.FindByName("volume"), nullptr);
    EXPECT_EQ(list.FindByName("Vol"), nullptr);
    EXPECT_EQ(list.FindByName("VolumeMaxi"), nullptr);
    EXPECT_EQ(list.FindByName(""), &blank);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
}

TEST(CNodeList, FinalizeAllStopsAtTheFirstFailure) {
    ProbeNode first("1"), failing("2", nullptr, false), third("3");
    CNodeList list;
    list.Append(&first);
    list.Append(nullptr);
    list.Append(&failing);
    list.Append(&third);
    FinalizeContext context;

    // The null between the probes does not count as a failure; the run ends at failing, so third
    // is not reached.
    EXPECT_FALSE(list.FinalizeAll(context));
    EXPECT_EQ(first.FinalizeCalls, 1);
    EXPECT_EQ(failing.FinalizeCalls, 1);
    EXPECT_EQ(third.FinalizeCalls, 0);
    EXPECT_EQ(first.FinalizedWith, &context);

    failing.FinalizeResult = true;
    EXPECT_TRUE(list.FinalizeAll(context));
    EXPECT_EQ(third.FinalizeCalls, 1);

    CNodeList empty;
    EXPECT_TRUE(empty.FinalizeAll(context));
}

TEST(CNodeList, DumpAllAndResolveAllVisitNonNullEntriesInOrder) {
    ProbeNode root(""), x("X"), y("Y");
    x.SetParent(&root);
    y.SetParent(&root);
    CNodeList list;
    // Filled back to front with entry 1 left null: the expected X before Y proves that index order
    // counts, not the order of insertion. The tab comes from the probes' depth of 1.
    list.SetAtGrow(&y, 2);
    list.SetAtGrow(&x, 0);

    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    list.DumpAll(dump.Log);
    EXPECT_EQ(dump.Text(), "\tProbe: X\n\tProbe: Y\n");

    MessageIdContext context;
    list.ResolveMessageIdsAll(&context);
    EXPECT_EQ(x.ResolvedWith, &context);
    EXPECT_EQ(y.ResolvedWith, &context);
}

}  // namespace
}  // namespace BapDb
