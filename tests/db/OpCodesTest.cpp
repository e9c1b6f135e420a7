/*
 * Checks the mapping between OpCode numbers and names in both directions. The first tests go from
 * number and class to name, inside the table and beyond its edges; the parameterized test goes
 * from name and class to number, including aliases and the search over any class. The last test
 * feeds each name from GetOpCodeName back into OpCodeFromName, so the two lookups must agree.
 * Outputs are preset to values that would fail the checks, which exposes a lookup that forgets to
 * write its result.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "db/OpCodes.h"

namespace BapDb {
namespace {

TEST(GetOpCodeName, NamesEveryOpCodeOfEveryClass) {
    // Rows by OpCode, columns Property, Array, Method, Cache; "" where the class has no name.
    const char* const expected[8][4] = {
        {"Set", "Set", "Start", ""},
        {"Get", "Get", "Abort", "GetAll"},
        {"SetGet", "SetGet", "StartResult", ""},
        {"HeartbeatStatus", "Changed", "Processing", ""},
        {"Status", "Status", "Result", "StatusAll"},
        {"StatusAck", "", "", ""},
        {"Ack", "", "", ""},
        {"Error", "Error", "Error", "Error"},
    };
    for (uint32_t opCode = 0; opCode < 8; ++opCode) {
        for (uint32_t fctClass = 0; fctClass < 4; ++fctClass) {
            SCOPED_TRACE("OpCode " + std::to_string(opCode) + " class " + std::to_string(fctClass));
            // A failed lookup must clear the name: OpCode 0 in class 3 has to return false and
            // turn "stale" into "".
            std::string name = "stale";
            const bool found = GetOpCodeName(opCode, fctClass, name);
            // An empty cell means that the lookup must fail, so the first character of the cell
            // gives the expected result.
            EXPECT_EQ(found, *expected[opCode][fctClass] != '\0');
            EXPECT_EQ(name, expected[opCode][fctClass]);
        }
    }
}

TEST(GetOpCodeName, FailsWithEmptyNameOutsideTheTable) {
    struct Case {
        uint32_t OpCode;
        uint32_t Class;
    };
    // Each pair breaks one bound and keeps the other: 8 and 4 are the first values past the edges,
    // the others lie far outside.
    for (const Case& c : std::vector<Case>{{8, 0}, {0xFFFFFFFF, 2}, {1, 4}, {1, 255}}) {
        SCOPED_TRACE(std::to_string(c.OpCode) + "/" + std::to_string(c.Class));
        std::string name = "stale";
        EXPECT_FALSE(GetOpCodeName(c.OpCode, c.Class, name));
        EXPECT_EQ(name, "");
    }
}

struct FromNameCase {
    const char* Name;
    // A plain number, so that cases can name classes that do not exist, such as 4 and 254.
    uint32_t Class;
    uint32_t Expected;  // 255: lookup fails
};

// Returns null for a class without a label; ClassText then falls back to the number.
const char* ClassLabel(uint32_t fctClass) {
    switch (fctClass) {
        case FctClassProperty:
            return "Property";
        case FctClassArray:
            return "Array";
        case FctClassMethod:
            return "Method";
        case FctClassCache:
            return "Cache";
        case FctClassNotSet:
            return "AnyClass";
        default:
            return nullptr;
    }
}

std::string ClassText(uint32_t fctClass) {
    const char* label = ClassLabel(fctClass);
    // The number keeps cases with unknown classes apart: "Status" gives Status_Class4 and
    // Status_Class254.
    return label ? label : "Class" + std::to_string(fctClass);
}

// Readable in test listings and failure messages instead of the struct's bytes.
void PrintTo(const FromNameCase& c, std::ostream* os) {
    *os << '"' << c.Name << "\" in " << ClassText(c.Class) << " -> ";
    if (c.Expected == 255)
        *os << "fails";
    else
        *os << c.Expected;
}

// Test name: the looked-up name (other characters as '_', "Empty" for none) and the class.
std::string CaseName(const ::testing::TestParamInfo<FromNameCase>& info) {
    std::string name;
    // The cast is needed because isalnum is undefined for negative char values. GoogleTest accepts
    // only letters, digits and underscores in these names, so "Set " in Property becomes
    // Set__Property.
    for (const char* p = info.param.Name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    if (name.empty()) name = "Empty";
    return name + "_" + ClassText(info.param.Class);
}

class OpCodeFromNameTest : public ::testing::TestWithParam<FromNameCase> {};

TEST_P(OpCodeFromNameTest, LooksUpCaseInsensitivelyWithAliases) {
    const FromNameCase& c = GetParam();
    // 42 is neither an OpCode of the table nor the 255 of a failed lookup, so an output left
    // untouched fails either way.
    uint32_t opCode = 42;
    EXPECT_EQ(OpCodeFromName(c.Name, c.Class, opCode), c.Expected != 255);
    // A failed lookup must write 255 itself, the same number that marks failure in the table.
    EXPECT_EQ(opCode, c.Expected);
}

// Test names must be unique within the suite. CaseName keeps letter case but maps other characters
// to '_', so adding "Set!" in Property would collide with "Set ".
INSTANTIATE_TEST_SUITE_P(Vocabulary, OpCodeFromNameTest,
                         ::testing::ValuesIn(std::vector<FromNameCase>{
                             {"reset", FctClassProperty, 0},  // alias, tried before "Set"
                             {"Reset", FctClassArray, 255},   // Property-only alias
                             {"SET", FctClassProperty, 0},
                             {"heartbeatstatus", FctClassProperty, 3},
                             {"StatusAck", FctClassProperty, 5},
                             {"Ack", FctClassProperty, 6},
                             {"Changed", FctClassProperty, 255},
                             {"SetArray", FctClassProperty, 255},  // Array-only aliases
                             {"SetArray", FctClassArray, 0},
                             {"getarray", FctClassArray, 1},
                             {"SetGetArray", FctClassArray, 2},
                             {"CHANGEDARRAY", FctClassArray, 3},
                             {"StatusArray", FctClassArray, 4},
                             {"Changed", FctClassArray, 3},
                             {"Ack", FctClassArray, 255},
                             {"Abort", FctClassMethod, 1},
                             {"Set", FctClassMethod, 255},
                             {"GetAll", FctClassCache, 1},
                             {"statusall", FctClassCache, 4},
                             {"Get", FctClassCache, 255},
                             {"Error", FctClassCache, 7},
                             {"Status", FctClassNotSet, 4},  // any class: Property wins
                             {"Start", FctClassNotSet, 0},   // found in Method
                             {"StartResult", FctClassNotSet, 2},
                             {"Processing", FctClassNotSet, 3},
                             {"ChangedArray", FctClassNotSet, 3},  // found in Array
                             {"StatusAll", FctClassNotSet, 4},     // found in Cache
                             {"Bogus", FctClassNotSet, 255},
                             {"Status", 4, 255},  // no such class
                             {"Status", 254, 255},
                             {"", FctClassProperty, 255},
                             {"Set ", FctClassProperty, 255},  // no trimming
                             {"Se", FctClassProperty, 255},    // no prefix match
                             {"Settings", FctClassProperty, 255},
                         }),
                         CaseName);

TEST(OpCodeFromName, InvertsGetOpCodeName) {
    for (uint32_t fctClass = 0; fctClass < 4; ++fctClass) {
        for (uint32_t opCode = 0; opCode < 8; ++opCode) {
            std::string name;
            // Cells without a name have nothing to look up again.
            if (!GetOpCodeName(opCode, fctClass, name)) continue;
            SCOPED_TRACE(name + " in class " + std::to_string(fctClass));
            uint32_t back = 255;
            // This can hold because no class uses a name for two OpCodes. Across classes a name
            // may repeat, so the class has to be passed along.
            EXPECT_TRUE(OpCodeFromName(name, fctClass, back));
            EXPECT_EQ(back, opCode);
        }
    }
}

}  // namespace
}  // namespace BapDb
