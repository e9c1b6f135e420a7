/*
 * Exercises CDbLsg from import to output: building it from a software configuration, reading
 * version numbers out of a function catalog, filling its functions from such a catalog, merging
 * two objects, answering attribute queries, resolving message ids and dumping as text. The input
 * is XML, either assembled by small string helpers or read from two catalog files in the test
 * data. A typical test builds its object with ImportLsg, runs one operation with a LogCapture
 * attached, then compares the result, the state of the object and the exact sequence of record
 * codes. Catalog and merge tests depend on order: they need an imported object first, and the
 * repeated catalog import checks state left by the previous one.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParam.h"
#include "support/DumpCapture.h"
#include "support/LogCapture.h"
#include "support/MapResolver.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::DumpText;
using Test::LogCapture;
using Test::MapResolver;
using Test::TestXml;

using Codes = std::vector<std::string>;

// Builds one Fct element with a single RX and a single TX message. The message names Req and Rsp
// are fixed, so all functions built here share them, which the message id test relies on. The
// arguments are pasted in unescaped and must not contain quotes or markup. The class becomes the
// name of the wrapping element, so passing "Array" changes the structure, not just a value.
std::string Fct(const std::string& id, const std::string& name, const std::string& rx = "Get",
                const std::string& tx = "Status-Error", const std::string& cls = "Property") {
    return "<Fct id=\"" + id + "\" name=\"" + name + "\"><" + cls + "><RX dataType=\"fixed\" opCode=\"" + rx +
           "\"><CanNoneSegInterface canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"" + tx +
           "\"><CanNoneSegInterface canMessage=\"Rsp\"/></TX></" + cls + "></Fct>";
}

// The digits in the name are the four attribute values in order, so an import of this element is
// expected to give LsgVersion{3, 1, 1, 2}.
const char* const Version3112 = "<BapConfig PVMajor=\"3\" PVMinor=\"1\" DFMajor=\"1\" DFMinor=\"2\"/>";

// Imports the first "LsgConfig" of an "ALsg"/"FLsg" element; null when the import fails.
std::unique_ptr<CDbLsg> ImportLsg(const std::string& xml, DiagnosticContext* log = nullptr) {
    // The document is local, so the returned object outlives the XML it was read from. The tests
    // therefore also rely on the import keeping no need for the elements.
    TestXml doc(xml);
    // This path is only a label that comes back unchanged as the full file path in the attribute
    // and dump tests.
    auto lsg = std::make_unique<CDbLsg>("/data/Config.xml");
    const XmlElement* config = doc.First("LsgConfig");
    // The root is tested before the import runs, so null comes back both for a document without a
    // root and for an import that returned false.
    if (!doc.Root() || !lsg->ImportSwConfig(doc.Root(), config, log)) return nullptr;
    return lsg;
}

// Function names by id, "-" for an empty index.
std::string FctNames(CDbLsg& lsg) {
    std::string out;
    // The child count is the highest id plus one, not the number of functions. A single function
    // with id 1 gives a count of 2 and the text "-,Good".
    for (uint64_t i = 0; i < lsg.GetChildCount(); ++i) {
        CDbFct* fct = lsg.GetFct(static_cast<uint32_t>(i));
        // The explicit std::string in the last arm makes the whole conditional a std::string,
        // which is what allows the separator literal in front to be joined with +.
        out += (i ? "," : "") + (fct ? fct->GetName() : std::string("-"));
    }
    return out;
}

// Functions are stored at the index equal to their id, with null in the gaps. The test also pins
// that the name attribute wins over Text when both are given, and that the blank in the name
// becomes an underscore.
TEST(DbLsgSwConfig, IdentityVersionsAndFunctionsById) {
    LogCapture log;
    std::unique_ptr<CDbLsg> lsg = ImportLsg(
        "<ALsg id=\"0x2A\" name=\"Seat heating\" Text=\"Other\"><LsgConfig>" + std::string(Version3112) +
            Fct("0", "Zero") + Fct("5", "Five") + Fct("17", "Seventeen") + "</LsgConfig></ALsg>",
        &log.Context);
    ASSERT_NE(lsg, nullptr);
    EXPECT_EQ(log.Codes(), Codes{});
    EXPECT_EQ(lsg->Id, 0x2Au);
    EXPECT_EQ(lsg->GetName(), "Seat_heating");
    EXPECT_EQ(lsg->LsgType, 0u);
    EXPECT_EQ(lsg->GetVersion(), (LsgVersion{3, 1, 1, 2}));
    // Ids 0, 5 and 17 need the indexes 0 to 17, hence 18 slots for three functions.
    EXPECT_EQ(lsg->GetChildCount(), 18u);
    EXPECT_EQ(FctNames(*lsg), "Zero,-,-,-,-,Five,-,-,-,-,-,-,-,-,-,-,-,Seventeen");
    EXPECT_EQ(lsg->GetChild(5), static_cast<IDbNode*>(lsg->GetFct(5)));
    EXPECT_EQ(lsg->GetChild(1), nullptr);
    // Index 18 is one past the last slot. Reading beyond the end must give null, just as the empty
    // slot 1 does.
    EXPECT_EQ(lsg->GetFct(18), nullptr);
    EXPECT_EQ(lsg->GetFct(5)->GetParent(), lsg.get());
    EXPECT_EQ(lsg->FindFctByName("Five"), lsg->GetFct(5));
    // The lookup by name is case-sensitive, and a null name on the next line is a miss, not an
    // error.
    EXPECT_EQ(lsg->FindFctByName("five"), nullptr);
    EXPECT_EQ(lsg->FindFctByName(nullptr), nullptr);
    EXPECT_EQ(lsg->FindChild("Seventeen"), lsg->GetFct(17));
    EXPECT_EQ(lsg->FindFct(0), lsg->GetFct(0));
}

// Problems with functions or versions are recorded but do not fail the import; what could be read
// stays in the object. Only an unusable id stops it, which the next test covers.
TEST(DbLsgSwConfig, ProblemsAreReportedAndTheLsgKept) {
    // Expected must match the whole list of codes in order, while Text is searched for as a
    // substring. A case with several records thus checks the wording of only one of them.
    struct Case {
        const char* Label;
        std::string Xml;
        Codes Expected;
        std::string Functions;
        LsgVersion Version;
        std::string Text;  // one expected record, whole
    };
    const LsgVersion unknown;
    // Ids are compared as numbers, so "5" and "0x5" collide and the first function stays. In the
    // last case PVMajor "x" can't be read and remains unknown. PVMinor 0x80000000 is 2147483648,
    // the first value outside the half-open range; it is reported and still stored. DFMajor -1 is
    // likewise reported and stored as 0xFFFFFFFF. The absent DFMinor adds the fourth code.
    const std::vector<Case> cases = {
        {"second Fct with one id dropped",
         "<FLsg id=\"7\" Text=\"Door\"><LsgConfig>" + std::string(Version3112) + Fct("5", "First") +
             Fct("0x5", "Second") + "</LsgConfig></FLsg>",
         {"E15"},
         "-,-,-,-,-,First",
         {3, 1, 1, 2},
         "Error #0015 in '/Door':\n  Double definition of element with ID 0x5\n"},
        {"unreadable Fct dropped",
         "<ALsg id=\"7\" name=\"Door\"><LsgConfig>" + std::string(Version3112) + Fct("x", "Bad") +
             Fct("1", "Good") + "</LsgConfig></ALsg>",
         {"E24", "E16"},
         "-,Good",
         {3, 1, 1, 2},
         "Error #0016 in '/Door':\n  Failed to import element <Fct>\n"},
        {"no Fct",
         "<ALsg id=\"7\" name=\"Door\"><LsgConfig>" + std::string(Version3112) + "</LsgConfig></ALsg>",
         {"W14"},
         "",
         {3, 1, 1, 2},
         "Warning #0014 in '/Door':\n  Can not find child element <Fct>\n"},
        {"no BapConfig",
         "<ALsg id=\"7\" name=\"Door\"><LsgConfig>" + Fct("1", "Good") + "</LsgConfig></ALsg>",
         {"W115"},
         "-,Good",
         unknown,
         "Warning #0115 in '/Door':\n  Can not find child element <BapConfig>\n"},
        {"DFMinor missing",
         "<ALsg id=\"7\" name=\"Door\"><LsgConfig><BapConfig PVMajor=\"1\" PVMinor=\"2\" DFMajor=\"3\"/>" +
             Fct("1", "Good") + "</LsgConfig></ALsg>",
         {"E112"},
         "-,Good",
         {1, 2, 3, LsgVersionUnknown},
         "Error #0112 in '/Door':\n  Missing required attribute DFMinor\n"},
        {"unreadable and out-of-range versions",
         "<ALsg id=\"7\" name=\"Door\"><LsgConfig><BapConfig PVMajor=\"x\" PVMinor=\"0x80000000\" "
         "DFMajor=\"-1\"/>" +
             Fct("1", "Good") + "</LsgConfig></ALsg>",
         {"E104", "E108", "E111", "E112"},
         "-,Good",
         {LsgVersionUnknown, 0x80000000u, 0xFFFFFFFFu, LsgVersionUnknown},
         "Error #0108 in '/Door':\n  Value '2147483648' out of range [0, 2147483648)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // A new capture for each case keeps the codes of one import out of the comparison for the
        // next.
        LogCapture log;
        std::unique_ptr<CDbLsg> lsg = ImportLsg(c.Xml, &log.Context);
        ASSERT_NE(lsg, nullptr);
        EXPECT_EQ(log.Codes(), c.Expected);
        EXPECT_EQ(FctNames(*lsg), c.Functions);
        EXPECT_EQ(lsg->GetVersion(), c.Version);
        EXPECT_NE(log.Text().find(c.Text), std::string::npos) << log.Text();
    }

    // No log is passed here, so the import also has to cope with a null context while it meets an
    // empty LsgConfig. An FLsg element gives type 1 where ALsg gives 0, and Text supplies the name
    // when there is no name attribute.
    std::unique_ptr<CDbLsg> flsg = ImportLsg("<FLsg id=\"7\" Text=\"Door\"><LsgConfig/></FLsg>");
    ASSERT_NE(flsg, nullptr);
    EXPECT_EQ(flsg->LsgType, 1u);
    EXPECT_EQ(flsg->GetName(), "Door");
}

// A missing, an unreadable and an out-of-range id each have a code of their own. 256 is the upper
// edge: it is refused, as is -1.
TEST(DbLsgSwConfig, UnusableIdFailsTheImport) {
    const std::vector<std::pair<std::string, Codes>> cases = {
        {"<ALsg name=\"A\"><LsgConfig/></ALsg>", {"E10"}},
        {"<ALsg id=\"abc\"><LsgConfig/></ALsg>", {"E11"}},
        {"<ALsg id=\"256\"><LsgConfig/></ALsg>", {"E12"}},
        {"<ALsg id=\"-1\"><LsgConfig/></ALsg>", {"E12"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        LogCapture log;
        EXPECT_EQ(ImportLsg(c.first, &log.Context), nullptr);
        // The id record is the only one expected, although an LsgConfig without Fct or BapConfig
        // gives warnings elsewhere. The import must therefore stop at the id before it looks at
        // the rest.
        EXPECT_EQ(log.Codes(), c.second);
    }
    // A null element must give false even when there is no log to report to.
    CDbLsg lsg;
    EXPECT_FALSE(lsg.ImportSwConfig(nullptr, nullptr, nullptr));
}

// A catalog FBlock whose BAP_Config function carries the given version parameters.
std::string FBlockCatalog(const std::string& id, const std::string& params) {
    // The id argument is a complete FBlockID element, or empty to leave it out. Function 16 stands
    // before function 2, so the reader has to search by id and can't simply take the first
    // function.
    return "<FunctionCatalog><FBlock>" + id +
           "<Function><FunctionID>16</FunctionID></Function>"
           "<Function><FunctionID>2</FunctionID><FunctionClass><Property><PUnclassified>" +
           params + "</PUnclassified></Property></FunctionClass></Function></FBlock></FunctionCatalog>";
}

// The version number travels in RangeMin, the lower bound of the parameter's number type, so that
// is the text the number cases vary.
std::string PUParam(const std::string& name, const std::string& rangeMin) {
    return "<PUParam><ParamName>" + name + "</ParamName><PUParamType><TNumber><RangeMin>" + rangeMin +
           "</RangeMin></TNumber></PUParamType></PUParam>";
}

// Supplies all four version parameters as 3, 1, 1 and dfMinor. Only the last one varies, which
// lets the conversion cases show their effect in DFMinor alone.
std::string FourFBlock(const std::string& dfMinor = "2") {
    return PUParam("BAP_Version_major", "3") + PUParam("BAP_Version_minor", "1") +
           PUParam("LSG_Version_major", "1") + PUParam("LSG_Version_minor", dfMinor);
}

// One catalog version read with everything it should produce. LsgId and Version are checked even
// when Result is false, because a failing read still hands back what it had found by then.
struct VersionCase {
    const char* Label;
    std::string Xml;
    bool Result;
    uint32_t LsgId;
    LsgVersion Version;
    Codes Expected;
    std::string Text;  // one expected record, whole; empty for none
};

// The record text after its number. The two catalog dialects word it alike but use the codes 120
// and 2042, so each case puts its own number in front.
const std::string VersionUnknownRecord =
    " in '//<x>/BAP_Config':\n  Unable to determine version numbers of Lsg 0x2A. No function catalog data "
    "will be "
    "available for the Lsg. Ensure function BAP_Config contains parameters BAP_Version_major, "
    "BAP_Version_minor, "
    "LSG_Version_major and LSG_Version_minor.\n";

// The function of id 2 by either dialect's id: the first whose id text is the number 2.
TEST(FindBapConfigFunction, TakesTheFirstFunctionWithIdTwo) {
    // One document serves both dialects: the FunctionID child is for the FBlock search and the ID
    // attribute for the LCU search. Two functions have id 2, written "0x2" and "2" in the
    // attribute, so the raw text tells which of them was found. The lower-case element must not
    // count as a Function.
    TestXml doc(
        "<Root><Function ID='1'><FunctionID>1</FunctionID></Function><Other/>"
        "<Function ID='0x2'><FunctionID> 2 </FunctionID></Function><function/>"
        "<Function ID='2'><FunctionID>2</FunctionID></Function></Root>");
    auto id = [](const XmlElement* element) {
        std::string text;
        return GetAttributeText(element, "ID", text) ? text : "(absent)";
    };
    const XmlElement* function = nullptr;
    ASSERT_TRUE(FindBapConfigFunctionFBlock(doc.Root(), function));
    EXPECT_EQ(id(function), "0x2");  // FunctionID " 2 "
    // Reset so that the second search can't pass on the pointer left by the first.
    function = nullptr;
    ASSERT_TRUE(FindBapConfigFunctionLcu(doc.Root(), function));
    EXPECT_EQ(id(function), "0x2");

    // Near misses for both searches: "2x" starts with the right digit but isn't a number, and the
    // element with ID 2 isn't a Function.
    TestXml none("<LCU><Function ID='3'><FunctionID>2x</FunctionID></Function><Other ID='2'/></LCU>");
    EXPECT_FALSE(FindBapConfigFunctionFBlock(none.Root(), function));
    // The pointer still held an element of the first document before this search, so null here
    // proves that a failed search clears its output.
    EXPECT_EQ(function, nullptr);
    EXPECT_FALSE(FindBapConfigFunctionLcu(none.Root(), function));
    EXPECT_FALSE(FindBapConfigFunctionLcu(nullptr, function));
}

TEST(DbLsgCatalogVersion, FBlock) {
    const std::string id = "<FBlockID>0x2A</FBlockID>";
    const uint32_t none = LsgVersionUnknown;
    const LsgVersion unknown;
    // Without a readable FBlockID the id stays unknown; after that it is returned even if the
    // versions fail. Success depends on all four numbers being set, not on a clean log: the extra
    // parameter without RangeMin is reported, yet the result is true. "2.7" becomes 2 with a
    // warning and "4.0" becomes 4 without one. "1e999" exceeds the range of a double, so DFMinor
    // stays unset and two records follow. "bap major" names PVMajor again, and its 0x10 replaces
    // the 3 with 16.
    const std::vector<VersionCase> cases = {
        {"complete", FBlockCatalog(id, FourFBlock()), true, 0x2A, {3, 1, 1, 2}, {}, ""},
        {"no FBlockID",
         FBlockCatalog("", FourFBlock()),
         false,
         none,
         unknown,
         {"E3"},
         "Error #0003 in '//':\n  Can not find child element <FBlockID>\n"},
        {"unreadable FBlockID",
         FBlockCatalog("<FBlockID>zz</FBlockID>", FourFBlock()),
         false,
         none,
         unknown,
         {"E4"},
         "Error #0004 in '//':\n  Failed to analyze value 'zz'\n"},
        {"no BAP_Config",
         "<FBlock>" + id + "<Function><FunctionID>3</FunctionID></Function></FBlock>",
         false,
         0x2A,
         unknown,
         {"E116"},
         "Error #0116 in '//<x>/BAP_Config':\n  Function 'BAP_Config' (ID=2) is missing. Unable to retrieve "
         "version "
         "information\n"},
        {"no PUnclassified",
         "<FBlock>" + id + "<Function><FunctionID>2</FunctionID><FunctionClass/></Function></FBlock>",
         false,
         0x2A,
         unknown,
         {"E117"},
         "Error #0117 in '//<x>/BAP_Config':\n  Can not find child element <PUnclassified>\n"},
        {"no PUParam",
         FBlockCatalog(id, "<Other/>"),
         false,
         0x2A,
         unknown,
         {"E118"},
         "Error #0118 in '//<x>/BAP_Config':\n  Can not find child element <PUParam>\n"},
        {"one number missing",
         FBlockCatalog(id, PUParam("BAP_Version_major", "3") + PUParam("BAP_Version_minor", "1") +
                               PUParam("LSG_Version_major", "1") + PUParam("Other_minor", "2")),
         false,
         0x2A,
         {3, 1, 1, none},
         {"E120"},
         "Error #0120" + VersionUnknownRecord},
        {"no RangeMin",
         FBlockCatalog(id, FourFBlock() + "<PUParam><ParamName>PV_major</ParamName></PUParam>"),
         true,
         0x2A,
         {3, 1, 1, 2},
         {"E121"},
         "Error #0121 in '//<x>/BAP_Config':\n  Can not find child element <RangeMin>\n"},
        {"fraction rounded down",
         FBlockCatalog(id, FourFBlock("2.7")),
         true,
         0x2A,
         {3, 1, 1, 2},
         {"W125"},
         "Warning #0125 in '//<x>/BAP_Config':\n  Value ('2.7') of version parameter 'LSG_Version_minor' "
         "interpreted as 2\n"},
        {"overflow",
         FBlockCatalog(id, FourFBlock("1e999")),
         false,
         0x2A,
         {3, 1, 1, none},
         {"E122", "E120"},
         "Error #0122 in '//<x>/BAP_Config':\n  Failed to analyze value '1e999'\n"},
        {"no number reads 0", FBlockCatalog(id, FourFBlock("abc")), true, 0x2A, {3, 1, 1, 0}, {}, ""},
        // Beyond int32 the conversion gives what the x86 instruction gives, instead of undefined behaviour.
        {"beyond int32", FBlockCatalog(id, FourFBlock("1e300")), true, 0x2A, {3, 1, 1, 0x80000000u}, {}, ""},
        {"not a number",
         FBlockCatalog(id, FourFBlock("nan")),
         true,
         0x2A,
         {3, 1, 1, 0x80000000u},
         {"W125"},
         "  Value ('nan') of version parameter 'LSG_Version_minor' interpreted as -2147483648\n"},
        {"integral decimal", FBlockCatalog(id, FourFBlock("4.0")), true, 0x2A, {3, 1, 1, 4}, {}, ""},
        {"later parameter overwrites",
         FBlockCatalog(id, FourFBlock() + PUParam("bap major", "0x10")),
         true,
         0x2A,
         {16, 1, 1, 2},
         {},
         ""},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml doc(c.Xml);
        // Stops the test at once, so the reader below is never handed a null element by a mistyped
        // case.
        ASSERT_NE(doc.First("FBlock"), nullptr);
        LogCapture log;
        // Id and version start as zeros, which differ from the unknown marker. Cases expecting
        // "unknown" therefore pass only if the reader itself writes it.
        uint32_t lsgId = 0;
        LsgVersion version{0, 0, 0, 0};
        // Called on the class, not on an object: the version can be read from a catalog before any
        // LSG has been imported.
        EXPECT_EQ(CDbLsg::ReadCatalogVersionFBlock(doc.First("FBlock"), lsgId, version, &log.Context),
                  c.Result);
        EXPECT_EQ(lsgId, c.LsgId);
        EXPECT_EQ(version, c.Version);
        EXPECT_EQ(log.Codes(), c.Expected);
        if (!c.Text.empty()) {
            EXPECT_NE(log.Text().find(c.Text), std::string::npos) << log.Text();
        }
    }
}

// In this dialect the name is an attribute and RangeMin is a direct child, without the type
// elements that PUParam needs.
std::string LcuParam(const std::string& name, const std::string& rangeMin) {
    return "<Parameter Name=\"" + name + "\"><RangeMin>" + rangeMin + "</RangeMin></Parameter>";
}

// The attribute is passed whole, such as ID="42", or empty to leave it out. Function 3 comes first
// and the wanted id is written as 0x2, so the search must skip one function and read hexadecimal.
std::string LcuCatalog(const std::string& idAttribute, const std::string& params) {
    return "<LCU " + idAttribute + "><Function ID=\"3\"/><Function ID=\"0x2\">" + params +
           "</Function></LCU>";
}

// Repeats the FBlock rules for the other dialect, with codes from 2000 upwards. The rounding
// warning is the exception: both dialects report it as W125.
TEST(DbLsgCatalogVersion, Lcu) {
    const std::string id = "ID=\"42\"";
    // Despite its name this holds only three parameters. A case adds LSG_Version_minor itself when
    // it needs a complete set; the "one number missing" case adds a parameter without a Name,
    // which must not fill the gap.
    const std::string four = LcuParam("BAP_Version_major", "3") + LcuParam("BAP_Version_minor", "1") +
                             LcuParam("LSG_Version_major", "1");
    const uint32_t none = LsgVersionUnknown;
    const LsgVersion unknown;
    const std::vector<VersionCase> cases = {
        {"complete",
         LcuCatalog(id, four + LcuParam("LSG_Version_minor", "2")),
         true,
         0x2A,
         {3, 1, 1, 2},
         {},
         ""},
        {"no ID",
         LcuCatalog("", four),
         false,
         none,
         unknown,
         {"E2002"},
         "Error #2002 in '//':\n  Missing required attribute ID\n"},
        {"unreadable ID",
         LcuCatalog("ID=\"q\"", four),
         false,
         none,
         unknown,
         {"E2003"},
         "Error #2003 in '//':\n  Failed to analyze value 'q'\n"},
        {"no BAP_Config",
         "<LCU " + id + "><Function ID=\"3\"/></LCU>",
         false,
         0x2A,
         unknown,
         {"E2004"},
         "Error #2004 in '//<x>/BAP_Config':\n  Function 'BAP_Config' (ID=2) is missing. Unable to retrieve "
         "version "
         "information\n"},
        {"no Parameter",
         LcuCatalog(id, ""),
         false,
         0x2A,
         unknown,
         {"E2005"},
         "Error #2005 in '//<x>/BAP_Config':\n  Can not find child element <Parameter>\n"},
        {"one number missing",
         LcuCatalog(id, four + "<Parameter><RangeMin>2</RangeMin></Parameter>"),
         false,
         0x2A,
         {3, 1, 1, none},
         {"E2042"},
         "Error #2042" + VersionUnknownRecord},
        {"fraction rounded down",
         LcuCatalog(id, four + LcuParam("LSG_Version_minor", "2.7")),
         true,
         0x2A,
         {3, 1, 1, 2},
         {"W125"},
         "  Value ('2.7') of version parameter 'LSG_Version_minor' interpreted as 2\n"},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.Label);
        TestXml doc(c.Xml);
        ASSERT_NE(doc.Root(), nullptr);
        LogCapture log;
        uint32_t lsgId = 0;
        LsgVersion version{0, 0, 0, 0};
        // The LCU element is the document root here, whereas the FBlock test has to look its
        // element up below the catalog.
        EXPECT_EQ(CDbLsg::ReadCatalogVersionLcu(doc.Root(), lsgId, version, &log.Context), c.Result);
        EXPECT_EQ(lsgId, c.LsgId);
        EXPECT_EQ(version, c.Version);
        EXPECT_EQ(log.Codes(), c.Expected);
        if (!c.Text.empty()) {
            EXPECT_NE(log.Text().find(c.Text), std::string::npos) << log.Text();
        }
    }
}

TEST(DbLsgCatalogVersion, ParameterNamesMapToVersionNumbers) {
    // A name needs both a group and a major or minor part; "BAP_Version" and "Version_major" each
    // lack one and map to nothing. Case is ignored, and "maj" is enough for major. When both
    // groups occur, BAP wins wherever it stands: "BAP_LSG_Minor" gives PVMinor and "lsg_bap_major"
    // gives PVMajor.
    const std::vector<std::pair<const char*, int>> cases = {
        // -1: no field; else the index in PVMajor, PVMinor, DFMajor, DFMinor
        {"BAP_Version_major", 0},
        {"BAP_Version_minor", 1},
        {"LSG_Version_major", 2},
        {"LSG_Version_minor", 3},
        {"pv MAJ", 0},
        {"DFMinor", 3},
        {"BAP_LSG_Minor", 1},
        {"lsg_bap_major", 0},
        {"BAP_Version", -1},
        {"LSG_Version", -1},
        {"Version_major", -1},
        {"", -1},
        {"B-A-P major", -1},  // sanitising makes it "B_A_P_major": no "bap"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        LsgVersion version;
        // The order must match the index numbers in the table above.
        uint32_t* fields[] = {&version.PVMajor, &version.PVMinor, &version.DFMajor, &version.DFMinor};
        // Addresses are compared, not values: the result has to point into the version object
        // passed in, since the caller writes the number through it.
        EXPECT_EQ(CDbLsg::MapVersionParamName(c.first, version), c.second < 0 ? nullptr : fields[c.second]);
    }
}

// Target of the catalog tests. It has functions 1, 2, 16 and 17; the last two have names starting
// with "Sw", so a rename by the catalog is visible, for instance SwVolume turning into Volume.
const char* const RadioLsg =
    "<ALsg id=\"0x2A\" name=\"Radio\"><LsgConfig><BapConfig PVMajor=\"3\" PVMinor=\"1\" DFMajor=\"1\" "
    "DFMinor=\"2\"/>"
    "<Fct id=\"1\" name=\"GetAll\"><Cache><RX dataType=\"fixed\" opCode=\"GetAll\"><CanNoneSegInterface "
    "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"StatusAll-Error\"><CanNoneSegInterface "
    "canMessage=\"Rsp\"/></TX></Cache></Fct>"
    "<Fct id=\"2\" name=\"BAP_Config\"><Property><RX dataType=\"fixed\" opCode=\"Get\"><CanNoneSegInterface "
    "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"Status-Error\"><CanNoneSegInterface "
    "canMessage=\"Rsp\"/></TX></Property></Fct>"
    "<Fct id=\"16\" name=\"SwVolume\"><Property><RX dataType=\"fixed\" opCode=\"Get\"><CanNoneSegInterface "
    "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
    "canMessage=\"Rsp\"/></TX></Property></Fct>"
    "<Fct id=\"17\" name=\"SwBroken\"><Property><RX dataType=\"fixed\" opCode=\"Get\"><CanNoneSegInterface "
    "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
    "canMessage=\"Rsp\"/></TX></Property></Fct>"
    "</LsgConfig></ALsg>";

// A missing function counts as 0 parameters, so a wrong import shows up as a failed comparison
// instead of a null dereference.
uint64_t ParamCount(CDbLsg& lsg, uint32_t fctId) {
    CDbFct* fct = lsg.GetFct(fctId);
    return fct ? fct->GetParamList().GetCount() : 0;
}

// First and Second are the codes of two successive imports of the same catalog into the same
// object.
struct CatalogCase {
    const char* Label;
    const char* File;
    bool Lcu;
    Codes First;
    Codes Second;
    std::string Functions;  // names by id after the first import
};

// A function accepts catalog data once. The second import gives three "already read" warnings, for
// functions 1, 2 and 16, and adds nothing to them. Function 17 was never assigned, so it is tried
// again, and the errors of the first run come back in the same order between the warnings.
TEST(DbLsgCatalog, FunctionsAssignedByIdOnce) {
    const std::vector<CatalogCase> cases = {
        {"FBlock",
         "db/lsg/catalog_fblock.xml",
         false,
         {"E18", "E19", "E20", "E27", "E21"},
         {"W124", "W124", "E18", "E19", "E20", "E27", "E21", "W124"},
         // The failed function 17 still took the catalog's name before its structure was checked.
         "-,GetAll,BAP_Config,-,-,-,-,-,-,-,-,-,-,-,-,-,Volume,Broken"},
        {"LCU",
         "db/lsg/catalog_lcu.xml",
         true,
         {"E2008", "E2009", "E2010"},
         {"W2045", "W2045", "E2008", "E2009", "E2010", "W2045"},
         "-,GetAll,BAP_Config,-,-,-,-,-,-,-,-,-,-,-,-,-,Volume,SwBroken"},
    };
    for (const CatalogCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::unique_ptr<CDbLsg> lsg = ImportLsg(RadioLsg);
        ASSERT_NE(lsg, nullptr);
        TestXml doc(BapDb::Test::ReadFile(BapDb::Test::TestDataPath(c.File)));
        const XmlElement* element = c.Lcu ? doc.Root() : doc.First("FBlock");
        ASSERT_NE(element, nullptr);
        CUnitTable units;
        // Picks the importer of the dialect and binds the object, element and unit table, so that
        // both runs differ in nothing but their log.
        auto import = [&](DiagnosticContext* log) {
            return c.Lcu ? lsg->ImportLcuCatalog(element, log, &units)
                         : lsg->ImportFBlockCatalog(element, log, &units);
        };

        LogCapture first;
        // True although errors were recorded: single functions that can't be assigned do not fail
        // the catalog as a whole.
        EXPECT_TRUE(import(&first.Context));
        EXPECT_EQ(first.Codes(), c.First);
        // The catalog's name replaces "Radio" from the software configuration.
        EXPECT_EQ(lsg->GetName(), "Radio_Unit");
        EXPECT_EQ(FctNames(*lsg), c.Functions);
        EXPECT_TRUE(lsg->GetFct(1)->IsCatalogAssigned());
        EXPECT_TRUE(lsg->GetFct(2)->IsCatalogAssigned());
        EXPECT_TRUE(lsg->GetFct(16)->IsCatalogAssigned());
        EXPECT_FALSE(lsg->GetFct(17)->IsCatalogAssigned());
        EXPECT_EQ(ParamCount(*lsg, 2), 4u);
        EXPECT_EQ(ParamCount(*lsg, 16), 1u);
        // Both pointers are asserted one after the other because the name check dereferences the
        // whole chain.
        ASSERT_NE(lsg->GetFct(16)->GetOp(4), nullptr);
        ASSERT_NE(lsg->GetFct(16)->GetOp(4)->GetParam(1), nullptr);
        EXPECT_EQ(lsg->GetFct(16)->GetOp(4)->GetParam(1)->GetName(), "Level");

        LogCapture second;
        EXPECT_TRUE(import(&second.Context));
        EXPECT_EQ(second.Codes(), c.Second);
        // Unchanged counts after the second run show that redundant definitions are skipped rather
        // than appended.
        EXPECT_EQ(ParamCount(*lsg, 1), 2u);
        EXPECT_EQ(ParamCount(*lsg, 2), 4u);
        EXPECT_EQ(ParamCount(*lsg, 16), 1u);
        EXPECT_EQ(lsg->GetFct(16)->GetOp(4)->GetParamCount(), 1u);
    }
}

// The paths already show the catalog's name, so the rename must happen before the functions are
// handled. The error texts give function ids in hexadecimal, 0x11 being 17, while the redundancy
// warning prints 16 in decimal.
TEST(DbLsgCatalog, RecordTextsNameTheLsgPath) {
    std::unique_ptr<CDbLsg> lsg = ImportLsg(RadioLsg);
    ASSERT_NE(lsg, nullptr);
    TestXml doc(BapDb::Test::ReadFile(BapDb::Test::TestDataPath("db/lsg/catalog_fblock.xml")));
    CUnitTable units;
    LogCapture log;
    lsg->ImportFBlockCatalog(doc.First("FBlock"), &log.Context, &units);
    const std::string text = log.Text();
    for (const char* expected : {
             "Error #0018 in '/Radio_Unit':\n  Can not find child element <FunctionID>\n",
             "Error #0019 in '/Radio_Unit':\n  Failed to analyze value 'sixteen'\n",
             "Error #0020 in '/Radio_Unit':\n  Function 0x28 not defined in SW-Configuration. Unable to "
             "assign "
             "function catalogs.\n",
             "Error #0021 in '/Radio_Unit':\n  Assignment of function catalog to Function 0x11 failed.\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    // The same object is imported into again, since the warning appears only for functions the
    // first run has assigned.
    LogCapture again;
    lsg->ImportFBlockCatalog(doc.First("FBlock"), &again.Context, &units);
    EXPECT_NE(
        again.Text().find("Warning #0124 in '/Radio_Unit':\n  Function with ID=16 has been read successfully "
                          "already. Redundant definition will be ignored.\n"),
        std::string::npos);
}

// Separates the two problems above function level. A missing name is a warning and the import goes
// on, but the old name "Radio" is cleared. Missing functions make the import fail, yet by then the
// new name "X" has been taken over.
TEST(DbLsgCatalog, LsgLevelStructure) {
    struct Case {
        const char* Label;
        std::string Xml;
        bool Lcu;
        bool Result;
        Codes Expected;
        std::string Name;
    };
    // The empty PUnclassified is deliberate input: a property without parameters is accepted, as
    // the only code expected with it is the one for the missing name.
    const std::string volume =
        "<Function><FunctionID>16</FunctionID><FunctionName>Volume</FunctionName><FunctionClass><Property>"
        "<PUnclassified/></Property></FunctionClass></Function>";
    const std::vector<Case> cases = {
        {"FBlock without name",
         "<FBlock><FBlockID>42</FBlockID>" + volume + "</FBlock>",
         false,
         true,
         {"W9"},
         ""},
        {"FBlock without functions",
         "<FBlock><FBlockName>X</FBlockName></FBlock>",
         false,
         false,
         {"E17"},
         "X"},
        {"LCU without name",
         "<LCU ID=\"42\"><Function ID=\"16\" Name=\"Volume\" Type=\"Property\"/></LCU>",
         true,
         true,
         {"W2006"},
         ""},
        {"LCU without functions", "<LCU ID=\"42\" Name=\"X\"/>", true, false, {"E2007"}, "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // Each case starts from a new object, because names and assignments from an earlier
        // catalog would persist.
        std::unique_ptr<CDbLsg> lsg = ImportLsg(RadioLsg);
        ASSERT_NE(lsg, nullptr);
        TestXml doc(c.Xml);
        CUnitTable units;
        LogCapture log;
        bool ok = c.Lcu ? lsg->ImportLcuCatalog(doc.Root(), &log.Context, &units)
                        : lsg->ImportFBlockCatalog(doc.Root(), &log.Context, &units);
        EXPECT_EQ(ok, c.Result);
        EXPECT_EQ(log.Codes(), c.Expected);
        EXPECT_EQ(lsg->GetName(), c.Name);
        // Functions are imported even when the LSG has no name; a failed catalog touches none.
        EXPECT_EQ(lsg->GetFct(16)->IsCatalogAssigned(), c.Result);
        EXPECT_EQ(lsg->GetFct(16)->GetName(), c.Result ? "Volume" : "SwVolume");
    }
}

// Merging moves nodes instead of copying them. A function the target lacks changes owner as a
// whole; for a shared id the target keeps its own function and takes over the operation it did not
// have, here Set.
TEST(DbLsgMerge, SecondDescriptionMovesItsFunctionsIn) {
    std::unique_ptr<CDbLsg> existing =
        ImportLsg("<ALsg id=\"42\" name=\"Radio\"><LsgConfig>" + std::string(Version3112) +
                  Fct("16", "Volume", "Get", "Status") + Fct("17", "Tone") + "</LsgConfig></ALsg>");
    std::unique_ptr<CDbLsg> incoming =
        ImportLsg("<FLsg id=\"42\" name=\"Other\"><LsgConfig>" + std::string(Version3112) +
                  Fct("16", "Volume2", "Set-Get", "Status") + Fct("20", "Band") + "</LsgConfig></FLsg>");
    ASSERT_NE(existing, nullptr);
    ASSERT_NE(incoming, nullptr);
    // Raw pointers are taken before the merge so that identity can be compared afterwards; equal
    // names alone would not tell a move from a copy.
    CDbFct* band = incoming->GetFct(20);
    CDbOp* set = incoming->GetFct(16)->GetOp(0);
    CDbFct* volume = existing->GetFct(16);
    // Compatibility is established before merging, as the merge relies on functions with the same
    // id fitting together.
    ASSERT_TRUE(incoming->IsCompatible(existing.get()));

    existing->MergeFrom(incoming.get());

    EXPECT_EQ(FctNames(*existing), "-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,-,Volume,Tone,-,-,Band");
    EXPECT_EQ(existing->GetFct(20), band);
    EXPECT_EQ(band->GetParent(), existing.get());
    EXPECT_EQ(existing->GetFct(16), volume);
    EXPECT_EQ(volume->GetOp(0), set);
    EXPECT_EQ(set->GetParent(), volume);
    // The source ends up with no functions at all, including function 16, whose counterpart
    // already existed in the target.
    EXPECT_EQ(incoming->GetFctList().CountNonNull(), 0u);
    EXPECT_EQ(existing->GetName(), "Radio");
    EXPECT_EQ(existing->LsgType, 0u);
    // Destroying the source before the last two checks shows that the moved function and operation
    // now belong to the target; had the source kept ownership, these reads would touch freed
    // memory.
    incoming.reset();
    EXPECT_EQ(existing->GetFct(20)->GetName(), "Band");
    EXPECT_EQ(existing->GetFct(16)->GetOp(0)->GetName(), "Set");
}

// Two LSGs fit when their ids are equal and the functions they share fit too. Functions present on
// one side only do not matter, nor do names or versions.
TEST(DbLsgMerge, CompatibilityComparesIdAndCommonFunctions) {
    auto lsg = [](const std::string& id, const std::string& version, const std::string& fcts) {
        return ImportLsg("<ALsg id=\"" + id + "\"><LsgConfig>" + version + fcts + "</LsgConfig></ALsg>");
    };
    const std::string other = "<BapConfig PVMajor=\"9\" PVMinor=\"9\" DFMajor=\"9\" DFMinor=\"9\"/>";
    std::unique_ptr<CDbLsg> base = lsg("42", Version3112, Fct("16", "Volume"));
    ASSERT_NE(base, nullptr);
    struct Case {
        const char* Label;
        std::unique_ptr<CDbLsg> Other;
        bool Compatible;
    };
    // A plain array is used because the cases hold unique_ptr members, which can't be copied out
    // of the initializer list a std::vector would need.
    Case cases[] = {
        {"disjoint functions", lsg("42", Version3112, Fct("17", "Tone")), true},
        {"versions are not compared", lsg("42", other, Fct("16", "Volume")), true},
        {"other id", lsg("43", Version3112, Fct("16", "Volume")), false},
        {"common function of another class",
         lsg("42", Version3112, Fct("16", "Volume", "Get", "Status", "Array")), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.Label);
        ASSERT_NE(c.Other, nullptr);
        EXPECT_EQ(c.Other->IsCompatible(base.get()), c.Compatible);
    }
    // The function node is passed as a general node, so the check has to recognise that it isn't
    // an LSG. Null is incompatible as well.
    EXPECT_FALSE(base->IsCompatible(base->GetFct(16)));
    EXPECT_FALSE(base->IsCompatible(nullptr));
}

// Each getter answers only for attributes of its own type; a known id asked through the wrong
// getter is unknown. DFMinor is left out of the XML and reads as -1, which keeps it apart from
// PVMinor, a real 0.
TEST(DbLsgAttributes, AnswersItsIdsOnly) {
    std::unique_ptr<CDbLsg> lsg = ImportLsg(
        "<FLsg id=\"0x2A\" name=\"Radio\"><LsgConfig><BapConfig PVMajor=\"3\" PVMinor=\"0\" DFMajor=\"1\"/>"
        "</LsgConfig></FLsg>");
    ASSERT_NE(lsg, nullptr);
    const std::vector<std::pair<uint32_t, int32_t>> ints = {
        {AttrNodeType, 2}, {AttrId, 42},     {AttrLsgType, 1}, {AttrPVMajor, 3},
        {AttrPVMinor, 0},  {AttrDFMajor, 1}, {AttrDFMinor, -1}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.first);
        // 77 is none of the expected values, so an attribute that is reported as answered but
        // never written would be noticed.
        int32_t value = 77;
        EXPECT_EQ(lsg->GetIntAttribute(c.first, value), AttributeAnswered);
        EXPECT_EQ(value, c.second);
    }
    int32_t value = 77;
    EXPECT_EQ(lsg->GetIntAttribute(AttrFctClass, value), AttributeUnknown);
    EXPECT_EQ(lsg->GetIntAttribute(AttrName, value), AttributeUnknown);
    // Queries that are not answered must leave the caller's variable untouched.
    EXPECT_EQ(value, 77);
    const char* text = nullptr;
    EXPECT_EQ(lsg->GetStringAttribute(AttrName, text), AttributeAnswered);
    EXPECT_STREQ(text, "Radio");
    EXPECT_EQ(lsg->GetStringAttribute(AttrFileFullPath, text), AttributeAnswered);
    EXPECT_STREQ(text, "/data/Config.xml");
    EXPECT_EQ(lsg->GetStringAttribute(AttrUnit, text), AttributeUnknown);
    double real = 0;
    EXPECT_EQ(lsg->GetFloatAttribute(AttrNodeType, real), AttributeUnknown);
}

TEST(DbLsgResolve, PassesTheContextToEveryFunction) {
    std::unique_ptr<CDbLsg> lsg = ImportLsg("<ALsg id=\"42\"><LsgConfig>" + std::string(Version3112) +
                                            Fct("3", "A") + Fct("9", "B") + "</LsgConfig></ALsg>");
    ASSERT_NE(lsg, nullptr);
    // Only Req is known to the resolver, which gives one name that resolves and one that doesn't.
    MapResolver resolver({{"Req", 0x17333}});
    std::set<uint32_t> ids;
    MessageIdContext context;
    // The context holds plain pointers to these locals, so they have to live until the resolve
    // call returns.
    context.Resolver = &resolver;
    context.BapMessageIds = &ids;
    lsg->ResolveMessageIds(&context);
    // Both functions use Req, so the set holds a single id; the unresolved Rsp must not add its
    // marker value.
    EXPECT_EQ(ids, (std::set<uint32_t>{0x17333}));
    EXPECT_EQ(lsg->GetFct(9)->GetRx()->Messages.at("Req"), 0x17333u);
    // The at call throws for an absent key, so this also shows that an unresolved name keeps its
    // entry.
    EXPECT_EQ(lsg->GetFct(3)->GetTx()->Messages.at("Rsp"), MessageIdUnresolved);
}

// Pins the complete dump. Ids are decimal, so 0x2A prints as 42, and the missing DFMinor prints as
// -1. Message ids are hexadecimal and read FFFFFFFF because nothing has resolved them here. The
// single opcode text "Status" yields two operations, HeartbeatStatus and Status.
TEST(DbLsgDump, FieldsThenFunctionsOneTabDeeper) {
    std::unique_ptr<CDbLsg> lsg = ImportLsg(
        "<ALsg id=\"0x2A\" name=\"Radio\"><LsgConfig><BapConfig PVMajor=\"3\" PVMinor=\"0\" DFMajor=\"1\"/>" +
        Fct("16", "Volume", "Get", "Status") + "</LsgConfig></ALsg>");
    ASSERT_NE(lsg, nullptr);
    EXPECT_EQ(DumpText(*lsg),
              "LSG: Radio\n"
              ".ID: 42\n"
              ".LsgType: 0\n"
              ".PVMajor: 3\n"
              ".PVMinor: 0\n"
              ".DFMajor: 1\n"
              ".DFMinor: -1\n"
              ".FileFullPath: /data/Config.xml\n"
              "\tFct: Volume\n"
              "\t.ID: 16\n"
              "\t.Class: 0\n"
              "\t\tFctIF: Rx\n"
              "\t\t.OpCodes: 02\n"
              "\t\t.MsgName: Req .MsgID: FFFFFFFF\n"
              "\t\tFctIF: Tx\n"
              "\t\t.OpCodes: 18\n"
              "\t\t.MsgName: Rsp .MsgID: FFFFFFFF\n"
              "\t\tOp: Get\n"
              "\t\tOp: HeartbeatStatus\n"
              "\t\tOp: Status\n");
}

}  // namespace
}  // namespace BapDb
