#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbOp.h"
#include "db/OpCodes.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbParam.h"
#include "support/DumpCapture.h"
#include "support/LogCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::DumpCapture;
using Test::LogCapture;
using Test::TestXml;

using Codes = std::vector<std::string>;

// Gives a function with one Rx and one Tx message and leaves the heartbeat attribute out. For a
// Property that means it is on, so a tx of "Status" leads to OpCodes 3 and 4.
std::string PropertyFct(const std::string& attributes, const std::string& rx, const std::string& tx) {
    return "<Fct " + attributes + "><Property><RX dataType=\"fixed\" opCode=\"" + rx +
           "\"><CanNoneSegInterface canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"" + tx +
           "\"><CanNoneSegInterface canMessage=\"Rsp\"/></TX></Property></Fct>";
}

// Imports one "Fct" element; null when the import fails.
std::unique_ptr<CDbFct> ImportFct(const std::string& xml, DiagnosticContext* log = nullptr) {
    TestXml doc(xml);
    auto fct = std::make_unique<CDbFct>();
    // The document ends with this call, so a returned function is used without its XML. A text
    // that yields no root element also gives null, hence the callers that expect success check for
    // it first.
    if (!doc.Root() || !fct->ImportSwConfig(doc.Root(), log)) return nullptr;
    return fct;
}

// The catalog's "Function" element with the id (FunctionID text or ID attribute).
const XmlElement* CatalogFunction(const TestXml& doc, const std::string& id) {
    // The ids are compared as text, so "0x10" would not find "16". The ID attribute is looked at
    // only when there is no FunctionID to read. The result points into doc, which has to stay
    // alive while it is used; without a match it is null.
    for (const XmlElement* function : GetElementsByTag(doc.Root(), "Function")) {
        std::string text;
        if ((GetChildElementText(function, "FunctionID", text) || GetAttributeText(function, "ID", text)) &&
            text == id)
            return function;
    }
    return nullptr;
}

std::vector<std::string> ParamNames(CDbFct& fct) {
    std::vector<std::string> names;
    // GetAt is followed without a null check, so this works only while the parameter list has no
    // gaps.
    for (uint64_t i = 0; i < fct.GetParamList().GetCount(); ++i)
        names.push_back(fct.GetParamList().GetAt(i)->GetName());
    return names;
}

// "op[pos]=name" for every occupied position of every operation.
std::vector<std::string> Placements(CDbFct& fct) {
    std::vector<std::string> out;
    for (uint32_t opCode = 0; opCode < fct.GetChildCount(); ++opCode) {
        CDbOp* op = fct.GetOp(opCode);
        if (!op) continue;
        // Runs from 0 to 101 although the import refuses both ends, so a parameter put at either
        // of them would show up in the comparison.
        for (uint32_t pos = 0; pos <= 101; ++pos) {
            if (CDbParam* p = op->GetParam(pos))
                out.push_back(std::to_string(opCode) + "[" + std::to_string(pos) + "]=" + p->GetName());
        }
    }
    return out;
}

std::string OpName(CDbFct& fct, uint32_t opCode) {
    CDbOp* op = fct.GetOp(opCode);
    // A missing operation must differ from one without a name, which gives an empty string: the
    // Cache heartbeat case expects "-,GetAll,-,,StatusAll".
    return op ? op->GetName() : "-";
}

struct SwConfigCase {
    const char* Label;
    std::string Xml;
    uint32_t Id;
    std::string Name;
    uint32_t Class;
    std::string Ops;  // operation name per OpCode up to the list's end, '-' for none, separated by ','
    Codes Expected;
};

TEST(DbFctSwConfig, IdentityClassAndOperations) {
    const std::string rxTx =
        "<RX dataType=\"fixed\" opCode=\"Get\"><CanNoneSegInterface canMessage=\"Req\"/></RX>"
        "<TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface canMessage=\"Rsp\"/></TX>";
    // The name attribute beats Text; from Text the part after the first slash counts, unless
    // nothing follows it; and characters that do not suit a name are replaced or dropped, so "Vol
    // (dB)" becomes "Vol__dB" and "Vol/Up" becomes "VolUp". The class comes from the element
    // found, with Property preferred even when Method stands first. An OpCode in both directions,
    // like 4 in the Array case, gives one operation.
    const std::vector<SwConfigCase> cases = {
        {"name wins over Text",
         PropertyFct("id=\"16\" name=\"Vol (dB)\" Text=\"Audio/Volume\"", "Get", "Status"),
         16,
         "Vol__dB",
         0,
         "-,Get,-,HeartbeatStatus,Status",
         {}},
        {"Text after the first slash",
         PropertyFct("id=\"0x10\" Text=\"Audio/Vol/Up\"", "Get", "Status"),
         16,
         "VolUp",
         0,
         "-,Get,-,HeartbeatStatus,Status",
         {}},
        {"Text with a trailing slash kept whole",
         PropertyFct("id=\"1\" Text=\"Volume/\"", "Get", "Status"),
         1,
         "Volume",
         0,
         "-,Get,-,HeartbeatStatus,Status",
         {}},
        {"no name at all", PropertyFct("id=\"63\"", "Set", "Error"), 63, "", 0, "Set,-,-,-,-,-,-,Error", {}},
        {"Property before Method",
         "<Fct id=\"2\"><Method>" + rxTx + "</Method><Property>" + rxTx + "</Property></Fct>",
         2,
         "",
         0,
         "-,Get,-,HeartbeatStatus,Status",
         {}},
        {"Array: Rx 1 and 4, Tx 4 give two operations",
         "<Fct id=\"5\"><Array><RX dataType=\"fixed\" opCode=\"Get-Status\"><CanNoneSegInterface "
         "canMessage=\"Req\"/>"
         "</RX><TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
         "canMessage=\"Rsp\"/></TX></Array></Fct>",
         5,
         "",
         1,
         "-,Get,-,-,Status",
         {}},
        {"Method AbortResult",
         "<Fct id=\"6\"><Method><RX dataType=\"fixed\" opCode=\"Start-AbortResult\"><CanNoneSegInterface "
         "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"Error\"><CanNoneSegInterface "
         "canMessage=\"Rsp\"/>"
         "</TX></Method></Fct>",
         6,
         "",
         2,
         "Start,Abort,-,-,Result,-,-,Error",
         {}},
        {"Cache heartbeat gives an unnamed operation 3",
         "<Fct id=\"1\"><Cache heartbeatOn=\"TRUE\"><RX dataType=\"fixed\" "
         "opCode=\"GetAll\"><CanNoneSegInterface "
         "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"StatusAll\"><CanNoneSegInterface "
         "canMessage=\"Rsp\"/></TX></Cache></Fct>",
         1,
         "",
         3,
         "-,GetAll,-,,StatusAll",
         {}},
        {"failed interface keeps its OpCodes",
         "<Fct id=\"7\"><Property><RX dataType=\"fixed\" opCode=\"Get\"/><TX dataType=\"fixed\" "
         "opCode=\"Error\">"
         "<CanNoneSegInterface canMessage=\"Rsp\"/></TX></Property></Fct>",
         7,
         "",
         0,
         "-,Get,-,-,-,-,-,Error",
         {"E44"}},
    };
    for (const SwConfigCase& c : cases) {
        SCOPED_TRACE(c.Label);
        LogCapture log;
        std::unique_ptr<CDbFct> fct = ImportFct(c.Xml, &log.Context);
        ASSERT_NE(fct, nullptr);
        EXPECT_EQ(fct->GetFctId(), c.Id);
        EXPECT_EQ(fct->GetName(), c.Name);
        EXPECT_EQ(fct->GetFctClass(), c.Class);
        std::string ops;
        // The comma goes before every entry but the first. Set and Error alone give
        // "Set,-,-,-,-,-,-,Error", because the list reaches up to OpCode 7.
        for (uint32_t i = 0; i < fct->GetChildCount(); ++i) ops += (i ? "," : "") + OpName(*fct, i);
        EXPECT_EQ(ops, c.Ops);
        EXPECT_EQ(log.Codes(), c.Expected);
        ASSERT_NE(fct->GetRx(), nullptr);
        ASSERT_NE(fct->GetTx(), nullptr);
        EXPECT_EQ(fct->GetRx()->GetDirection(), 0);
        EXPECT_EQ(fct->GetTx()->GetDirection(), 1);
        // Slot index, child index and OpCode must be the same number, and GetChild has to give the
        // same node as GetOp, null for the gaps included. One past the end is null too.
        for (uint32_t i = 0; i < fct->GetChildCount(); ++i) {
            if (CDbOp* op = fct->GetOp(i)) {
                EXPECT_EQ(op->GetParent(), fct.get());
                EXPECT_EQ(op->GetOpCode(), i);
                EXPECT_EQ(fct->GetChild(i), static_cast<IDbNode*>(op));
            } else {
                EXPECT_EQ(fct->GetChild(i), nullptr);
            }
        }
        EXPECT_EQ(fct->GetOp(fct->GetChildCount()), nullptr);
        EXPECT_FALSE(fct->IsCatalogAssigned());
    }
}

TEST(DbFctSwConfig, UnusableIdOrClassFailsTheImport) {
    struct Case {
        std::string Xml;
        Codes Expected;
        std::string Text;
    };
    // Ids run from 0 to 63: 64 is the first one refused, and 63 is accepted in the test above.
    // Function is not among the class elements, so the last case has an id but no class.
    const std::vector<Case> cases = {
        {PropertyFct("name=\"A\"", "Get", "Status"), {"E23"}, "Missing required attribute id"},
        {PropertyFct("id=\"x1\"", "Get", "Status"), {"E24"}, "Failed to analyze value 'x1'"},
        {PropertyFct("id=\"64\"", "Get", "Status"), {"E25"}, "Value '64' out of range [0, 64)"},
        {"<Fct id=\"3\" name=\"A\"><Function/></Fct>", {"E26"}, "Unable to determine function class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Xml);
        LogCapture log;
        EXPECT_EQ(ImportFct(c.Xml, &log.Context), nullptr);
        EXPECT_EQ(log.Codes(), c.Expected);
        EXPECT_NE(log.Text().find(c.Text), std::string::npos) << log.Text();
    }
}

TEST(DbFctAttributes, InterTelegramTimeFromRxElseTx) {
    auto fctWith = [](const std::string& rxSeg, const std::string& txSeg) {
        return "<Fct id=\"9\" name=\"Seg\"><Property><RX dataType=\"fixed\" opCode=\"Get\">" + rxSeg +
               "</RX><TX dataType=\"fixed\" opCode=\"Status\">" + txSeg + "</TX></Property></Fct>";
    };
    const std::string none = "<CanNoneSegInterface canMessage=\"M\"/>";
    struct Case {
        std::string Xml;
        uint32_t Result;
        int32_t Value;
    };
    // Rx wins when both have a time: 5 gives 50 and the 7 of Tx is not used. With no time in Rx
    // the 7 gives 70. In the last case the start value -123 has to survive.
    const std::vector<Case> cases = {
        {fctWith("<CanSegInterface canMessage=\"M\" interTelegramTime=\"5\"/>",
                 "<CanSegInterface canMessage=\"N\" interTelegramTime=\"7\"/>"),
         AttributeAnswered, 50},
        {fctWith(none, "<CanSegInterface canMessage=\"N\" interTelegramTime=\"7\"/>"), AttributeAnswered, 70},
        {fctWith(none, none), AttributeUnknown, -123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Xml);
        std::unique_ptr<CDbFct> fct = ImportFct(c.Xml);
        ASSERT_NE(fct, nullptr);
        int32_t value = -123;
        EXPECT_EQ(fct->GetIntAttribute(AttrInterTelegramTime, value), c.Result);
        EXPECT_EQ(value, c.Value);
    }

    std::unique_ptr<CDbFct> fct = ImportFct(fctWith(none, none));
    ASSERT_NE(fct, nullptr);
    int32_t value = 0;
    EXPECT_EQ(fct->GetIntAttribute(AttrNodeType, value), AttributeAnswered);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(fct->GetIntAttribute(AttrId, value), AttributeAnswered);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(fct->GetIntAttribute(AttrFctClass, value), AttributeAnswered);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(fct->GetIntAttribute(AttrLsgType, value), AttributeUnknown);
    const char* text = nullptr;
    EXPECT_EQ(fct->GetStringAttribute(AttrName, text), AttributeAnswered);
    EXPECT_STREQ(text, "Seg");
    double real = 0;
    EXPECT_EQ(fct->GetFloatAttribute(AttrMinimum, real), AttributeUnknown);

    int32_t unset = -1;
    // A function that has not been imported still answers for its class, with 255, which lies
    // outside the 0 to 3 of the four classes.
    EXPECT_EQ(CDbFct().GetIntAttribute(AttrFctClass, unset), AttributeAnswered);
    EXPECT_EQ(unset, 255);
}

class DbFctCatalog : public ::testing::Test {
  protected:
    DbFctCatalog()
        : FBlock(BapDb::Test::ReadFile(BapDb::Test::TestDataPath("db/fct/catalog_fblock.xml"))),
          Lcu(BapDb::Test::ReadFile(BapDb::Test::TestDataPath("db/fct/catalog_lcu.xml"))) {}

    TestXml FBlock;
    TestXml Lcu;
    CUnitTable Units;
};

TEST_F(DbFctCatalog, FBlockBindsParametersByOpTypeAndPosition) {
    // The Rx names give operations 0, 1 and 2, the Tx names 3, 4 and 7. There is no operation 5 or
    // 6 for the catalog to bind to.
    std::unique_ptr<CDbFct> fct =
        ImportFct(PropertyFct("id=\"16\" name=\"SwName\"", "Set-Get-SetGet", "Status-Error"));
    ASSERT_NE(fct, nullptr);
    const XmlElement* function = CatalogFunction(FBlock, "16");
    ASSERT_NE(function, nullptr);
    LogCapture log;
    EXPECT_TRUE(fct->ImportFBlockCatalog(function, &log.Context, &Units));

    EXPECT_TRUE(fct->IsCatalogAssigned());
    EXPECT_EQ(fct->GetName(), "Volume_Control");
    // TooFar, Orphan and Clash stay in the list although each met an error, while those reported
    // with warning 32 as unused are not kept. Volume is listed once and placed in three
    // operations.
    EXPECT_EQ(ParamNames(*fct), (std::vector<std::string>{"Volume", "Balance", "Fallback", "TooFar", "Orphan",
                                                          "Clash", "Crossed"}));
    EXPECT_EQ(Placements(*fct), (std::vector<std::string>{"0[1]=Volume", "0[2]=Fallback", "1[1]=TooFar",
                                                          "1[2]=Fallback", "2[1]=Volume", "3[1]=Balance",
                                                          "4[1]=Volume", "4[2]=Balance", "4[4]=Crossed"}));
    // One broken parameter can cause a chain: a position that cannot be used (35), then no
    // assignment left (38), then the warning that the parameter is unused (32). TooFar stops after
    // the first record because its binding through Get succeeded.
    EXPECT_EQ(log.Codes(), (Codes{"E35", "E38", "W32",  // NoPos
                                  "E35",                // TooFar at 101, bound through Get
                                  "E36",                // Orphan
                                  "E37",                // Clash
                                  "E34", "E38", "W32",  // BadPos
                                  "E33", "W32",         // NoOpType
                                  "E46",                // Floating
                                  "E47", "E31"}));      // nameless
    const std::string text = log.Text();
    // The path in the records is already the catalog's name, not SwName, so the name has to be
    // taken over before the parameters are read.
    for (const char* expected : {
             "Error #0035 in '/Volume_Control':\n  Value '0' out of range [0, 101)\n",
             "Error #0038 in '/Volume_Control':\n  Missing OpType info. Parameter assignment failed.\n",
             "Warning #0032 in '/Volume_Control':\n  Parameter NoPos is defined but not used within any "
             "operation\n",
             "  Value '101' out of range [0, 101)\n",
             "  Operation 0x5 not defined in software configuration. Unable to assign function catalogs.\n",
             "  Parameter position 1 already occupied\n",
             "  Failed to analyze value 'one'\n",
             "  Parameter OpType tag missing\n",
             "  Unknown or missing sub tag. Cannot determine parameter type.\n",
             "  Failed to import parameter.\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
    // Every kept parameter belongs to the function.
    for (uint64_t i = 0; i < fct->GetParamList().GetCount(); ++i)
        EXPECT_EQ(fct->GetParamList().GetAt(i)->GetParent(), fct.get());
    // Parameters can be found by name even when no operation holds them: Clash is entry 5 and has
    // no placement.
    EXPECT_EQ(fct->FindChild("Clash"), fct->GetParamList().GetAt(5));
    EXPECT_EQ(fct->FindChild("Stray"), nullptr);
}

TEST_F(DbFctCatalog, FBlockPositionOutOfRangeIsReportedAsWritten) {
    struct Case {
        const char* Pos;
        const char* Record;
    };
    // A value beyond 32 bits must not be reported by its low bits, which may look like a valid position.
    const std::vector<Case> cases = {
        {"4294967297", "  Value '4294967297' out of range [0, 101)\n"},
        {"0x100000002", "  Value '4294967298' out of range [0, 101)\n"},
        {"-3", "  Value '-3' out of range [0, 101)\n"},
        {"-4294967295", "  Value '-4294967295' out of range [0, 101)\n"},
    };
    // 4294967297 is 2 to the power of 32 plus 1, so its low 32 bits are 1; those of -4294967295
    // are 1 as well. The hexadecimal input 0x100000002 is reported in decimal as 4294967298.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pos);
        std::unique_ptr<CDbFct> fct = ImportFct(PropertyFct("id=\"16\"", "Get", "Status"));
        ASSERT_NE(fct, nullptr);
        TestXml doc(std::string("<Function><FunctionID>16</FunctionID><FunctionName>F</FunctionName>"
                                "<FunctionClass><Property><PUnclassified><PUParam><ParamName>P</ParamName>"
                                "<PUParamType><TString MaxSize=\"8\"/></PUParamType><PUParamOPType>"
                                "<PReportStatus><ParamPos>") +
                    c.Pos +
                    "</ParamPos></PReportStatus></PUParamOPType></PUParam></PUnclassified>"
                    "</Property></FunctionClass></Function>");
        LogCapture log;
        EXPECT_TRUE(fct->ImportFBlockCatalog(doc.Root(), &log.Context, &Units));
        // The position belongs to the parameter's only operation, so losing it also brings the two
        // follow-up records; the import as a whole still succeeds.
        EXPECT_EQ(log.Codes(), (Codes{"E35", "E38", "W32"}));
        EXPECT_NE(log.Text().find(c.Record), std::string::npos) << log.Text();
        EXPECT_EQ(Placements(*fct), std::vector<std::string>{});
    }
}

TEST_F(DbFctCatalog, FBlockStructureDecidesTheImport) {
    struct Case {
        const char* Id;
        std::string Xml;  // software configuration of the function
        bool Result;
        Codes Expected;
        std::string Name;
        std::vector<std::string> Placed;
    };
    const std::string method =
        "<Fct id=\"17\"><Method><RX dataType=\"fixed\" opCode=\"Start-AbortResult\"><CanNoneSegInterface "
        "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"Error\"><CanNoneSegInterface "
        "canMessage=\"Rsp\"/>"
        "</TX></Method></Fct>";
    // The name is taken over before the structure is checked, so failed imports also change it:
    // function 20 ends as NoClass. Function 23 gets warning 22 and loses its name Sw altogether.
    // In the Method case, the AbortResult of the software configuration created operation 4, which
    // lets Query be placed there.
    const std::vector<Case> cases = {
        {"17", method, true, {}, "Search", {"0[1]=Query", "4[1]=Query"}},
        {"20", PropertyFct("id=\"20\" name=\"Sw\"", "Get", "Status"), false, {"E27"}, "NoClass", {}},
        {"21", PropertyFct("id=\"21\" name=\"Sw\"", "Get", "Status"), false, {"E29"}, "WrongKind", {}},
        {"22", PropertyFct("id=\"22\" name=\"Sw\"", "Get", "Status"), false, {"E30"}, "NoClassTag", {}},
        {"23", PropertyFct("id=\"23\" name=\"Sw\"", "Get", "Status"), true, {"W22"}, "", {}},
        {"24", PropertyFct("id=\"24\" name=\"Sw\"", "Get", "Status"), true, {}, "Listed", {"4[1]=Entry"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        std::unique_ptr<CDbFct> fct = ImportFct(c.Xml);
        ASSERT_NE(fct, nullptr);
        LogCapture log;
        EXPECT_EQ(fct->ImportFBlockCatalog(CatalogFunction(FBlock, c.Id), &log.Context, &Units), c.Result);
        EXPECT_EQ(log.Codes(), c.Expected);
        EXPECT_EQ(fct->GetName(), c.Name);
        EXPECT_EQ(Placements(*fct), c.Placed);
        EXPECT_EQ(fct->IsCatalogAssigned(), c.Result);
    }

    LogCapture log;
    std::unique_ptr<CDbFct> fct = ImportFct(PropertyFct("id=\"21\"", "Get", "Status"));
    ASSERT_NE(fct, nullptr);
    EXPECT_FALSE(fct->ImportFBlockCatalog(CatalogFunction(FBlock, "21"), &log.Context, &Units));
    // The message names the element looked for, which follows from the class of the function, here
    // a Property.
    EXPECT_NE(log.Text().find("  Can not find child element <Property>\n"), std::string::npos);

    LogCapture unsupported;
    // Function 24 imports without trouble above, so clearing the class is what makes this call
    // fail.
    fct->Class = FctClassNotSet;
    EXPECT_FALSE(fct->ImportFBlockCatalog(CatalogFunction(FBlock, "24"), &unsupported.Context, &Units));
    EXPECT_EQ(unsupported.Codes(), (Codes{"E28"}));
    EXPECT_NE(unsupported.Text().find("  Unsupported function class\n"), std::string::npos);
}

TEST_F(DbFctCatalog, LcuPlacesParametersInCatalogOrder) {
    std::unique_ptr<CDbFct> fct = ImportFct(PropertyFct("id=\"16\"", "Set-Get", "Status-Error"));
    ASSERT_NE(fct, nullptr);
    LogCapture log;
    EXPECT_TRUE(fct->ImportLcuCatalog(CatalogFunction(Lcu, "16"), &log.Context, &Units));
    EXPECT_TRUE(fct->IsCatalogAssigned());
    EXPECT_EQ(fct->GetName(), "Fan");
    EXPECT_EQ(ParamNames(*fct), (std::vector<std::string>{"Level", "Speed", "Mode"}));
    // Each placement takes the next place in its operation, in the order of the catalog: Status
    // gets Level at 1 and then Speed twice, at 2 and 3. One unknown OpCode does not stop the
    // others of the same parameter, as Mode still reaches Get.
    EXPECT_EQ(Placements(*fct), (std::vector<std::string>{"0[1]=Level", "1[1]=Mode", "4[1]=Level",
                                                          "4[2]=Speed", "4[3]=Speed"}));
    // Ghost, whose operation is missing, is dropped with a warning that it is unused. The FBlock
    // import treats the same situation differently and keeps Orphan.
    EXPECT_EQ(log.Codes(), (Codes{"E2018",           // Mode: Start is no Property OpCode
                                  "E2017", "W2016",  // Ghost
                                  "E2014",           // Floating
                                  "E2019", "E2015",  // nameless
                                  "E2018", "W2016",  // Empty
                                  "W2016"}));        // Unbound
    const std::string text = log.Text();
    for (const char* expected : {
             "  OpCode 'Start' unknown or not allowed in function class.\n",
             "  Operation 0x5 not defined in software configuration. Unable to assign function catalogs.\n",
             "  Parameter Ghost is defined but not used within any operation\n",
             "  Missing attribute 'xsi:type' or unknown attribute value. Cannot determine parameter type.\n",
             "  OpCode '' unknown or not allowed in function class.\n",
         }) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST_F(DbFctCatalog, LcuMissingNameAndTypeOnlyWarn) {
    std::unique_ptr<CDbFct> fct = ImportFct(PropertyFct("id=\"17\" name=\"Sw\"", "Get", "Status"));
    ASSERT_NE(fct, nullptr);
    LogCapture log;
    EXPECT_TRUE(fct->ImportLcuCatalog(CatalogFunction(Lcu, "17"), &log.Context, &Units));
    EXPECT_EQ(log.Codes(), (Codes{"W2012", "W2013"}));
    // The missing catalog name replaces the configured one, so Sw is gone, yet the parameter is
    // placed as usual.
    EXPECT_EQ(fct->GetName(), "");
    EXPECT_EQ(Placements(*fct), (std::vector<std::string>{"4[1]=Only"}));
}

struct PredefinedCase {
    const char* Label;
    std::string Xml;
    bool Lcu;
    std::string Name;
    std::vector<std::string> Placed;
    Codes Expected;
};

TEST_F(DbFctCatalog, StandardFunctionsIgnoreTheirCatalog) {
    const std::string cacheGetAll =
        "<Fct id=\"1\" name=\"Sw\"><Cache><RX dataType=\"fixed\" opCode=\"GetAll\"><CanNoneSegInterface "
        "canMessage=\"Req\"/></RX><TX dataType=\"fixed\" opCode=\"%TX%\"><CanNoneSegInterface "
        "canMessage=\"Rsp\"/>"
        "</TX></Cache></Fct>";
    auto getAll = [&](const std::string& tx) {
        // Works on a copy, since the lambda holds the template by reference and several cases need
        // it unchanged. replace returns a reference to that copy, but the lambda's deduced return
        // type is a value.
        std::string xml = cacheGetAll;
        return xml.replace(xml.find("%TX%"), 4, tx);
    };
    // An Array has no heartbeat unless asked, so this function lacks operation 3, while the
    // Property used for the other FunctionList case gets one with Status.
    const std::string arrayList =
        "<Fct id=\"3\"><Array><RX dataType=\"fixed\" opCode=\"Get\"><CanNoneSegInterface "
        "canMessage=\"Req\"/></RX>"
        "<TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
        "canMessage=\"Rsp\"/></TX></Array></Fct>";
    // The parameters come from the function itself, not the catalog, and go only to operations
    // that exist. A missing StatusAll gives error 99 and a missing HeartbeatStatus error 100, but
    // the import still succeeds and the other operations are filled; ErrorCode appears only where
    // Error is configured.
    const std::vector<PredefinedCase> cases = {
        {"GetAll", getAll("StatusAll-Error"), false, "GetAll", {"4[1]=AllProperties", "7[1]=ErrorCode"}, {}},
        {"GetAll, LCU",
         getAll("StatusAll-Error"),
         true,
         "GetAll",
         {"4[1]=AllProperties", "7[1]=ErrorCode"},
         {}},
        {"GetAll without StatusAll", getAll("Error"), false, "GetAll", {"7[1]=ErrorCode"}, {"E99"}},
        {"FunctionList",
         PropertyFct("id=\"3\"", "Get", "Status-Error"),
         false,
         "FunctionList",
         {"3[1]=FunctionList", "4[1]=FunctionList", "7[1]=ErrorCode"},
         {}},
        {"FunctionList without HeartbeatStatus",
         arrayList,
         true,
         "FunctionList",
         {"4[1]=FunctionList"},
         {"E100"}},
    };
    // A catalog element that any ordinary function would reject.
    TestXml junk(
        "<Function><FunctionID>1</FunctionID><Parameter xsi:type=\"StringPAR\" Name=\"X\"/></Function>");
    for (const PredefinedCase& c : cases) {
        SCOPED_TRACE(c.Label);
        std::unique_ptr<CDbFct> fct = ImportFct(c.Xml);
        ASSERT_NE(fct, nullptr);
        LogCapture log;
        bool ok = c.Lcu ? fct->ImportLcuCatalog(junk.Root(), &log.Context, &Units)
                        : fct->ImportFBlockCatalog(junk.Root(), &log.Context, &Units);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(fct->IsCatalogAssigned());
        EXPECT_EQ(fct->GetName(), c.Name);
        EXPECT_EQ(Placements(*fct), c.Placed);
        EXPECT_EQ(log.Codes(), c.Expected);
        for (uint64_t i = 0; i < fct->GetParamList().GetCount(); ++i)
            EXPECT_EQ(fct->GetParamList().GetAt(i)->GetParent(), fct.get());
    }

    std::unique_ptr<CDbFct> list = ImportFct(PropertyFct("id=\"3\"", "Get", "Status-Error"));
    ASSERT_NE(list, nullptr);
    // Neither a catalog element nor a log is needed for function 3, so null is accepted for both.
    EXPECT_TRUE(list->ImportFBlockCatalog(nullptr, nullptr, &Units));
    ASSERT_NE(list->GetOp(4), nullptr);
    ASSERT_NE(list->GetOp(3), nullptr);
    CDbParam* param = list->GetOp(4)->GetParam(1);
    ASSERT_NE(param, nullptr);
    // Operations 3 and 4 refer to one parameter object, not two equal ones. That is why the list
    // counts only 2, this one and ErrorCode.
    EXPECT_EQ(param, list->GetOp(3)->GetParam(1));
    EXPECT_EQ(param->GetNodeType(), static_cast<uint32_t>(NodeParamFunctionList));
    EXPECT_EQ(param->GetBytesInMsg(), 6);
    ASSERT_NE(list->GetOp(7)->GetParam(1), nullptr);
    EXPECT_EQ(list->GetOp(7)->GetParam(1)->GetNodeType(), static_cast<uint32_t>(NodeParamEnum));
    EXPECT_EQ(list->GetParamList().GetCount(), 2u);
}

TEST(DbFctMerge, CompatibilityNeedsSameIdClassAndMessageSubsets) {
    auto fct = [](const std::string& id, const std::string& rxMessages, const char* cls = "Property") {
        return ImportFct(std::string("<Fct id=\"") + id + "\"><" + cls +
                         "><RX dataType=\"fixed\" opCode=\"Get\">" + rxMessages +
                         "</RX><TX dataType=\"fixed\" opCode=\"Status\"><CanNoneSegInterface "
                         "canMessage=\"Rsp\"/></TX></" +
                         cls + "></Fct>");
    };
    const std::string req = "<CanNoneSegInterface canMessage=\"Req\"/>";
    const std::string reqAndMore = req + "<CanSegInterface canMessage=\"More\"/>";
    std::unique_ptr<CDbFct> base = fct("16", req);
    ASSERT_NE(base, nullptr);
    struct Case {
        const char* Label;
        std::unique_ptr<CDbFct> Other;
        bool Compatible;
    };
    // A plain array, because the cases hold unique_ptr and could not be copied out of a vector's
    // initializer list.
    Case cases[] = {
        {"same description", fct("16", req), true},
        {"other has more messages", fct("16", reqAndMore), true},
        {"other id", fct("17", req), false},
        {"other class", fct("16", req, "Array"), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.Label);
        ASSERT_NE(c.Other, nullptr);
        EXPECT_EQ(base->IsCompatible(c.Other.get()), c.Compatible);
    }
    std::unique_ptr<CDbFct> wider = fct("16", reqAndMore);
    // The relation has a direction: Req is contained in Req and More, so base accepts wider, but
    // wider does not accept base.
    EXPECT_FALSE(wider->IsCompatible(base.get()));
    // An interface is a node as well but not a function, so it is refused.
    EXPECT_FALSE(base->IsCompatible(base->GetRx()));
    EXPECT_FALSE(base->IsCompatible(nullptr));
}

TEST(DbFctMerge, TakesOverOperationsOnlyTheOtherHas) {
    std::unique_ptr<CDbFct> mine = ImportFct(PropertyFct("id=\"16\" name=\"Mine\"", "Get", "Status"));
    std::unique_ptr<CDbFct> other =
        ImportFct(PropertyFct("id=\"16\" name=\"Other\"", "Set-Get", "Status-Error"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(other, nullptr);
    // Taken before the merge, to show afterwards that the very same objects moved rather than
    // copies being made.
    CDbOp* otherGet = other->GetOp(1);
    CDbOp* otherSet = other->GetOp(0);
    CDbOp* otherError = other->GetOp(7);
    CDbOp* mineGet = mine->GetOp(1);
    ASSERT_TRUE(mine->IsCompatible(other.get()));

    mine->MergeFrom(other.get());

    EXPECT_EQ(mine->GetOp(0), otherSet);
    EXPECT_EQ(mine->GetOp(7), otherError);
    EXPECT_EQ(mine->GetOp(1), mineGet);  // kept its own
    EXPECT_EQ(otherSet->GetParent(), mine.get());
    EXPECT_EQ(otherError->GetParent(), mine.get());
    // The slots of the moved operations are emptied, which leaves each operation with one owner
    // when other is destroyed below.
    EXPECT_EQ(other->GetOp(0), nullptr);
    EXPECT_EQ(other->GetOp(7), nullptr);
    EXPECT_EQ(other->GetOp(1), otherGet);  // still owned by other
    // The list grows from 5 slots, up to Status, to 8, up to Error.
    EXPECT_EQ(mine->GetChildCount(), 8u);
    // OpCodes follow the direction of the interface they came from.
    EXPECT_TRUE(mine->GetRx()->HasOpCode(0));
    EXPECT_FALSE(mine->GetTx()->HasOpCode(0));
    EXPECT_TRUE(mine->GetTx()->HasOpCode(7));
    EXPECT_FALSE(mine->GetRx()->HasOpCode(7));
    EXPECT_EQ(mine->GetFctIFByOpCode(7), mine->GetTx());
    EXPECT_EQ(mine->GetName(), "Mine");
    other.reset();  // must not take the moved operations with it
    EXPECT_EQ(mine->GetOp(0)->GetName(), "Set");
}

TEST(DbFctDump, LinesOfFunctionInterfacesAndOperations) {
    std::unique_ptr<CDbFct> fct =
        ImportFct(PropertyFct("id=\"16\" name=\"Volume\"", "Get-SetGet", "Status-Error"));
    ASSERT_NE(fct, nullptr);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    fct->Dump(dump.Log);
    // 06 is OpCodes 1 and 2, 98 is 3, 4 and 7. FFFFFFFF shows that no message id has been resolved
    // yet. Operations are listed by OpCode with gaps left out, one tab deeper as children of the
    // function.
    EXPECT_EQ(dump.Text(),
              "Fct: Volume\n"
              ".ID: 16\n"
              ".Class: 0\n"
              "\tFctIF: Rx\n"
              "\t.OpCodes: 06\n"
              "\t.MsgName: Req .MsgID: FFFFFFFF\n"
              "\tFctIF: Tx\n"
              "\t.OpCodes: 98\n"
              "\t.MsgName: Rsp .MsgID: FFFFFFFF\n"
              "\tOp: Get\n"
              "\tOp: SetGet\n"
              "\tOp: HeartbeatStatus\n"
              "\tOp: Status\n"
              "\tOp: Error\n");
}

}  // namespace
}  // namespace BapDb
