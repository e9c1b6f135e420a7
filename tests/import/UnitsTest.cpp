/*
 * Feeds unit definitions to CUnitTable and checks the resulting map, the name lookup and the
 * reported errors. Two sources fill the table: ImportFBlockUnits walks a parsed XML tree, while
 * LoadLcuUnits puts in a fixed set without needing one. GetUnitName then reads the map, and its
 * second argument decides whether an unknown reference yields an empty string or its own text.
 * Each test passes a LogCapture's Context to the import, so errors and warnings can be counted
 * apart from the units read.
 */
#include <gtest/gtest.h>

#include <string>

#include "import/Diagnostics.h"
#include "import/Units.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::LogCapture;
using Test::TestXml;

// An empty argument still gives a Definition element, which the import accepts without an error; a
// catalog lacking Definition has to be written out by hand.
std::string UnitsXml(const std::string& definitions) {
    return "<FunctionCatalog><Definition>" + definitions + "</Definition></FunctionCatalog>";
}

// Eight UnitDef elements leave seven entries, because the second u_twice overwrites the first,
// while kmh and KMH stay separate. The literal is split after \xE9 since the following d, e and f
// are hex digits and would be read as part of the escape.
TEST(ImportFBlockUnits, NamesAreCleanedAndKeyedExactly) {
    // \t and the Latin-1 byte 0xE9 are dropped before the name is cut to 20 characters.
    TestXml xml(
        UnitsXml("<UnitDef UnitID='u_nd'><UnitDefName>Not Defined</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='u_long'><UnitDefName>ab\tc\xE9"
                 "defghijklmnopqrstuvwxyz0123</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='u_twice'><UnitDefName>first</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='u_twice'><UnitDefName>second</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='kmh'><UnitDefName>km/h</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='KMH'><UnitDefName>KM/H</UnitDefName></UnitDef>"
                 "<UnitDef UnitID='u_empty'><UnitDefName/></UnitDef>"
                 "<Group><UnitDef UnitID='u_nested'><UnitDefName>bar</UnitDefName></UnitDef></Group>"));
    // A null root would itself count as an import error, so a failed parse must stop the test
    // here.
    ASSERT_NE(xml.Root(), nullptr);
    LogCapture log;
    CUnitTable units;
    units.ImportFBlockUnits(xml.Root(), &log.Context);

    EXPECT_EQ(log.Context.ErrorCount, 0u);
    EXPECT_EQ(log.Context.WarningCount, 0u);
    struct Case {
        const char* Reference;
        const char* Name;
    };
    const Case cases[] = {
        {"u_nd", ""},          {"u_long", "abcdefghijklmnopqrst"},
        {"u_twice", "second"}, {"kmh", "km/h"},
        {"KMH", "KM/H"},       {"u_empty", ""},
        {"u_nested", "bar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reference);
        // With false, GetUnitName also returns "" for an unknown reference, so only this count
        // proves that u_nd and u_empty were stored.
        ASSERT_EQ(units.Units.count(c.Reference), 1u);
        EXPECT_EQ(units.GetUnitName(c.Reference, false), c.Name);
    }
    EXPECT_EQ(units.Units.size(), 7u);
    // Unknown references: nothing for the FBlock dialect, the reference itself for the LCU dialect.
    EXPECT_EQ(units.GetUnitName("Kmh", false), "");
    EXPECT_EQ(units.GetUnitName("Kmh", true), "Kmh");
    // A known empty name stays empty even when the reference would be used.
    EXPECT_EQ(units.GetUnitName("u_nd", true), "");
}

TEST(ImportFBlockUnits, BrokenDefinitionsAreReportedAndSkipped) {
    struct Case {
        const char* Label;
        // Owns its text because UnitsXml returns a temporary; a const char* into it would dangle
        // once the array is built.
        std::string Xml;
        uint32_t Errors;
        const char* LogText;  // one record expected in the log, or null
        // A bad UnitDef costs only itself: in the second case 'a' is reported and 'b' is still
        // read, giving 1.
        size_t UnitsRead;
    };
    const Case cases[] = {
        {"no Definition", "<FunctionCatalog><Other/></FunctionCatalog>", 1,
         "Error #0061 in 'Definition':\n  Can not find child element <Definition>\n", 0},
        {"no UnitDefName",
         UnitsXml("<UnitDef UnitID='a'><Name>x</Name></UnitDef><UnitDef "
                  "UnitID='b'><UnitDefName>m</UnitDefName></UnitDef>"),
         1, "Error #0057 in 'Definition':\n  Can not find element <UnitDefName>\n", 1},
        {"no UnitID", UnitsXml("<UnitDef><UnitDefName>m</UnitDefName></UnitDef>"), 1,
         "Error #0058 in 'Definition':\n  Missing required attribute UnitID\n", 0},
        {"Definition without UnitDef", UnitsXml(""), 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml xml(c.Xml);
        ASSERT_NE(xml.Root(), nullptr);
        // A new log and table for each case keep counts and units from carrying over.
        LogCapture log;
        CUnitTable units;
        units.ImportFBlockUnits(xml.Root(), &log.Context);
        EXPECT_EQ(log.Context.ErrorCount, c.Errors);
        EXPECT_EQ(log.Context.WarningCount, 0u);
        if (c.LogText) {
            EXPECT_EQ(log.Text(), c.LogText);
        }
        EXPECT_EQ(units.Units.size(), c.UnitsRead);
    }
}

TEST(ImportFBlockUnits, NullRootAndNullLogAreSafe) {
    LogCapture log;
    CUnitTable units;
    units.ImportFBlockUnits(nullptr, &log.Context);
    // Checked before the next call, which has no log to count in.
    EXPECT_EQ(log.Context.ErrorCount, 1u);
    units.ImportFBlockUnits(nullptr, nullptr);
    EXPECT_TRUE(units.Units.empty());
}

TEST(LoadLcuUnits, FixedTable) {
    CUnitTable units;
    units.Units["unit_km_h"] = "stale";  // the table replaces earlier names of its keys
    LogCapture log;
    units.LoadLcuUnits(nullptr, &log.Context);
    EXPECT_EQ(log.Context.ErrorCount + log.Context.WarningCount, 0u);
    // Stays at 33 despite the entry added above, since unit_km_h is one of the table's own keys; a
    // key outside it would make 34.
    EXPECT_EQ(units.Units.size(), 33u);

    struct Case {
        const char* Unit;
        const char* Name;
    };
    const Case cases[] = {
        {"unit_km_h", "km/h"},
        {"unit_const", ""},
        {"unit_none", ""},
        {"InvalidUnit", ""},
        {"unit_l_100km", "1/100km"},
        {"unit_1_min", "1/min"},
        {"unit_mls_gal", "mls/gal"},
        {"unit_bar", "bar"},
        {"unit_C", "C"},
        {"unit_MHz", "MHz"},
        {"unit_not_defined", ""},
        // Not in the table: the LCU number import shows the text as it is.
        {"furlong", "furlong"},
        {"UNIT_KM_H", "UNIT_KM_H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Unit);
        // With true, a missing key would come back as its own text, so "" for unit_none shows that
        // it is stored with an empty name.
        EXPECT_EQ(units.GetUnitName(c.Unit, true), c.Name);
    }
}

}  // namespace
}  // namespace BapDb
