/*
 * Exercises a version filter in three ways: its text form, lookup and removal of items by pointer,
 * and copies that must not share storage with their source. The helper Items flattens a filter
 * into plain values, which operator== compares and PrintTo shows when a comparison fails. Text
 * tests build their own filters, while lookup, removal and cloning start from the three items the
 * fixture VersionFilterItems adds.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "manager/VersionFilter.h"

namespace BapDb {
namespace {

constexpr uint32_t Any = VersionAny;

struct Item {
    uint32_t LsgId;
    uint32_t Version[4];
};

std::vector<Item> Items(CVersionFilter& filter) {
    std::vector<Item> items;
    for (uint32_t i = 0; i < filter.GetCount(); ++i) {
        IVersionFilterItem* item = filter.GetItem(i);
        const uint32_t* v = item->GetVersion();
        items.push_back({item->GetLsgId(), {v[0], v[1], v[2], v[3]}});
    }
    return items;
}

bool operator==(const Item& a, const Item& b) {
    return a.LsgId == b.LsgId && std::memcmp(a.Version, b.Version, sizeof a.Version) == 0;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Item.
// The signed casts make the wildcard show as -1, the way ToText writes it.
void PrintTo(const Item& item, std::ostream* os) {
    *os << item.LsgId << ":" << static_cast<int32_t>(item.Version[0]) << "."
        << static_cast<int32_t>(item.Version[1]) << "/" << static_cast<int32_t>(item.Version[2]) << "."
        << static_cast<int32_t>(item.Version[3]);
}

TEST(VersionFilterText, ToTextNeedsRoomForTheTerminator) {
    CVersionFilter filter;
    const uint32_t version[4] = {1, 2, 3, 4};
    filter.AddItem(0x2B, version);
    // The id 0x2B comes out in decimal, 2 * 16 + 11 = 43. The text has 30 characters, so ToText
    // needs a buffer of 31.
    const std::string expected = "BapVersionFilter|1|43|1|2|3|4|";
    char buffer[64];
    // The last size, 30, holds the characters but not the terminator. A refused call must leave
    // the buffer alone, which the fill with 'x' makes visible.
    for (int32_t size : {-1, 0, 1, static_cast<int32_t>(expected.size())}) {
        SCOPED_TRACE(size);
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_FALSE(filter.ToText(buffer, size));
        EXPECT_EQ(buffer[0], 'x');
    }
    EXPECT_FALSE(filter.ToText(nullptr, 64));
    EXPECT_TRUE(filter.ToText(buffer, static_cast<int32_t>(expected.size()) + 1));
    EXPECT_EQ(std::string(buffer), expected);

    CVersionFilter empty;
    EXPECT_TRUE(empty.ToText(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "BapVersionFilter|1|");

    // Fields are written as signed numbers, so the id 0xFFFFFFFF becomes -1; a null version
    // becomes four wildcards, also -1.
    empty.AddItem(0xFFFFFFFFu, nullptr);
    EXPECT_TRUE(empty.ToText(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "BapVersionFilter|1|-1|-1|-1|-1|-1|");
}

TEST(VersionFilterText, FromTextAcceptsOnlyWellFormedTexts) {
    // Added lists the items expected behind the one already in the filter. Fields are taken in
    // groups of five, an id and four numbers: 1 to 10 give id 1 with 2 to 5 and id 6 with 7 to 10.
    struct Case {
        const char* Text;
        bool Ok;
        std::vector<Item> Added;
    } cases[] = {
        {"BapVersionFilter|1|", true, {}},
        {"BapVersionFilter|1", true, {}},
        {"BapVersionFilter|1|0x2B|1|2|3|4|", true, {{43, {1, 2, 3, 4}}}},
        {"BapVersionFilter||1||43|1|2|3|4", true, {{43, {1, 2, 3, 4}}}},  // empty fields vanish
        {"BapVersionFilter|1| 43 |-1|0b10|3|0x4|", true, {{43, {Any, 2, 3, 4}}}},
        {"BapVersionFilter|1|1|2|3|4|5|6|7|8|9|10|", true, {{1, {2, 3, 4, 5}}, {6, {7, 8, 9, 10}}}},
        {"BapVersionFilter|2|", false, {}},
        {"BapVersionFilter|1|43|1|2|3|", false, {}},
        {"BapVersionFilter|1|43|1|x|3|4|", false, {}},
        {"BapVersionFilter|1|1|2|3|4|5|6|7|8|9|y|", false, {}},  // the valid first group is not kept
        {"BapVersionFilter", false, {}},
        {"BapVersionFilterX|1|", false, {}},
        {"bapVersionFilter|1|", false, {}},
        {"|BapVersionFilter|1|", false, {}},
        {"", false, {}},
    };
    const uint32_t existing[4] = {9, 9, 9, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starting with item 7 shows two rules at once: accepted text appends, and refused text
        // leaves the earlier content as it was.
        CVersionFilter filter;
        filter.AddItem(7, existing);
        EXPECT_EQ(filter.FromText(c.Text), c.Ok);
        std::vector<Item> expected = {{7, {9, 9, 9, 9}}};
        expected.insert(expected.end(), c.Added.begin(), c.Added.end());
        EXPECT_EQ(Items(filter), expected);
    }
    CVersionFilter filter;
    EXPECT_FALSE(filter.FromText(nullptr));
}

TEST(VersionFilterText, RoundTripAndRepeatedFromText) {
    CVersionFilter filter;
    const uint32_t a[4] = {3, 0, 1, 0};
    // Values around the sign boundary: 0x80000000 is negative as a signed number and must still
    // come back as the same 32 bits.
    const uint32_t b[4] = {Any, 0x7FFFFFFF, 0x80000000u, 5};
    filter.AddItem(0x2A, a);
    filter.AddItem(255, b);
    char text[256];
    ASSERT_TRUE(filter.ToText(text, sizeof text));

    CVersionFilter copy;
    EXPECT_TRUE(copy.FromText(text));
    EXPECT_EQ(Items(copy), Items(filter));
    EXPECT_TRUE(copy.FromText(text));
    std::vector<Item> twice = Items(filter);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(Items(copy), twice);
}

// A and C share the id 1 but differ in version, and B ends in a wildcard, so a search can be
// steered by id, by version or by wildcard. The tests compare the pointers, not the contents.
class VersionFilterItems : public ::testing::Test {
  protected:
    void SetUp() override {
        const uint32_t va[4] = {1, 2, 3, 4};
        const uint32_t vb[4] = {1, 2, 3, Any};
        const uint32_t vc[4] = {5, 6, 7, 8};
        A = Filter.AddItem(1, va);
        B = Filter.AddItem(2, vb);
        C = Filter.AddItem(1, vc);
    }
    CVersionFilter Filter;
    IVersionFilterItem* A = nullptr;
    IVersionFilterItem* B = nullptr;
    IVersionFilterItem* C = nullptr;
};

TEST_F(VersionFilterItems, FindItemMatchesWildcardsOnBothSides) {
    const uint32_t all[4] = {Any, Any, Any, Any};
    const uint32_t dfMinor5[4] = {1, 2, 3, 5};
    const uint32_t major5[4] = {5, Any, Any, Any};
    const uint32_t exactA[4] = {1, 2, 3, 4};
    // Start is tested first and the search does not wrap: from C, the exact version of A finds
    // nothing. With {1, 2, 3, 5} and any id, A fails on 4 against 5 and B matches through its own
    // wildcard.
    struct Case {
        const char* Name;
        IVersionFilterItem* Start;
        int32_t LsgId;
        const uint32_t* Version;
        IVersionFilterItem* Expected;
    } cases[] = {
        {"any from the start", nullptr, -1, all, A},
        {"start item itself is tested", B, -1, all, B},
        {"item wildcard matches", nullptr, 2, dfMinor5, B},
        {"different number does not match", nullptr, 1, dfMinor5, nullptr},
        {"query wildcard matches", nullptr, 1, major5, C},
        {"search begins at start", C, 1, exactA, nullptr},
        {"lsg id any", nullptr, -1, dfMinor5, B},
        {"null version matches any", nullptr, 2, nullptr, B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Filter.FindItem(c.Start, c.LsgId, c.Version), c.Expected);
    }
    CVersionFilter other;
    // A start item from another filter gives null, although the wildcard query would match an item
    // here.
    IVersionFilterItem* foreign = other.AddItem(1, exactA);
    EXPECT_EQ(Filter.FindItem(foreign, -1, all), nullptr);
}

TEST_F(VersionFilterItems, RemoveOnlyOwnItems) {
    CVersionFilter other;
    const uint32_t v[4] = {1, 2, 3, 4};
    // Same id and numbers as A, yet RemoveItem must ignore it: removal goes by identity, not by
    // content.
    IVersionFilterItem* foreign = other.AddItem(1, v);
    Filter.RemoveItem(foreign);
    Filter.RemoveItem(nullptr);
    EXPECT_EQ(Filter.GetCount(), 3u);
    EXPECT_EQ(other.GetCount(), 1u);

    Filter.RemoveItem(A);
    ASSERT_EQ(Filter.GetCount(), 2u);
    EXPECT_EQ(Filter.GetItem(0), B);
    EXPECT_EQ(Filter.GetItem(1), C);
    EXPECT_EQ(Filter.GetItem(2), nullptr);
    Filter.Clear();
    EXPECT_EQ(Filter.GetCount(), 0u);
    EXPECT_EQ(Filter.GetItem(0), nullptr);
}

TEST_F(VersionFilterItems, CloneCopiesItemsInOrder) {
    IVersionFilter* clone = Filter.Clone();
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(clone->GetCount(), 3u);
    EXPECT_NE(clone->GetItem(0), A);
    // Emptying the source first shows that the clone has items of its own; the clone is given back
    // with Release, not delete.
    Filter.Clear();
    EXPECT_EQ(clone->GetItem(1)->GetLsgId(), 2u);
    EXPECT_EQ(clone->GetItem(1)->GetVersion()[3], Any);
    EXPECT_EQ(clone->GetItem(2)->GetVersion()[0], 5u);
    clone->Release();
}

TEST(VersionFilterItem, AddItemCopiesTheVersion) {
    CVersionFilter filter;
    uint32_t version[4] = {1, 2, 3, 4};
    IVersionFilterItem* item = filter.AddItem(9, version);
    // Changing the caller's array after the call must not reach the item.
    version[0] = 77;
    EXPECT_EQ(item->GetVersion()[0], 1u);
    IVersionFilterItem* unknown = filter.AddItem(9, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(unknown->GetVersion()[i], Any);
}

}  // namespace
}  // namespace BapDb
