/*
 * Tests the import of one direction of a function, that is the RX or TX child of a class element,
 * and what the resulting interface then answers, resolves, merges and dumps. An interface first
 * needs a parent and a direction; the import then finds the child, reads data type, OpCode names,
 * message names and timing, and reports problems to a log whose records carry the interface's
 * path. Message names start unresolved and get their ids in a separate later step. OpCodes are
 * held as a bit mask in which bit n stands for OpCode n, so 0x18 means 3 and 4.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbOp.h"
#include "db/OpCodes.h"
#include "import/Diagnostics.h"
#include "support/DumpCapture.h"
#include "support/LogCapture.h"
#include "support/MapResolver.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::DumpCapture;
using Test::LogCapture;
using Test::LogRecord;
using Test::MapResolver;
using Test::ReadFile;
using Test::TestDataPath;
using Test::TestXml;

// Stands in for the function so that the interface has a depth and a path.
class ParentNode : public CNode {
  public:
    explicit ParentNode(const std::string& name) { SetName(name); }
    uint32_t GetNodeType() const override { return NodeLsg; }
};

// The table is indexed by class number, so its order has to match the class constants. Numbers
// from 4 up have no tag of their own and fall back to Property.
const char* ClassTag(uint32_t fctClass) {
    static const char* const tags[] = {"Property", "Array", "Method", "Cache"};
    return fctClass < 4 ? tags[fctClass] : "Property";
}

// A class element whose RX has the given attributes and one message.
std::string ClassElement(uint32_t fctClass, const std::string& classAttributes,
                         const std::string& rxAttributes) {
    const std::string tag = ClassTag(fctClass);
    return "<" + tag + " " + classAttributes + "><RX " + rxAttributes +
           "><CanNoneSegInterface canMessage=\"M\"/></RX><TX dataType=\"x\" opCode=\"Get\">"
           "<CanNoneSegInterface canMessage=\"M\"/></TX></" +
           tag + ">";
}

// Runs one import in its constructor and keeps everything a test looks at afterwards. The members
// are built in the order declared, so the document, parent, interface and log all exist when the
// constructor body runs.
struct Imported {
    explicit Imported(const std::string& xml, uint32_t fctClass, uint8_t direction = FctIFRx) : Xml(xml) {
        // The parent has to be set before the import, because records name the path: "/Fct" plus a
        // slash and the interface's empty name gives "/Fct/". The direction has to be set too, as
        // it selects between RX and TX.
        If.SetParent(&Fct);
        If.SetDirection(direction);
        Result = If.ImportSwConfig(Xml.Root(), fctClass, Log.Get());
    }
    TestXml Xml;
    ParentNode Fct{"Fct"};
    CDbFctIF If;
    LogCapture Log;
    bool Result = false;
};

struct OpCodeCase {
    uint32_t Class;
    const char* ClassAttributes;
    const char* OpCode;
    uint8_t Expected;
    uint32_t Warnings;
};

// Readable in test listings and failure messages instead of the struct's bytes.
void PrintTo(const OpCodeCase& c, std::ostream* os) {
    *os << ClassTag(c.Class) << (*c.ClassAttributes ? " " : "") << c.ClassAttributes << " opCode=\""
        << c.OpCode << "\"";
}

// Runs of other characters become one '_'; "None" when nothing is left.
std::string Identifier(const std::string& text) {
    // A separator is added only after some output and never twice in a row: "Get-SetGet--Status"
    // becomes "Get_SetGet_Status", while "-" yields nothing and so ends as "None".
    std::string out;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out.empty() ? "None" : out;
}

// GoogleTest needs a unique name for each case. Class and OpCodes do not suffice, as two Array
// cases both use Status, so the class attributes are added and give Array_Status_heartbeatOn_true
// and Array_Status_heartbeatOn_yes.
std::string OpCodeCaseName(const ::testing::TestParamInfo<OpCodeCase>& info) {
    const OpCodeCase& c = info.param;
    std::string name = std::string(ClassTag(c.Class)) + "_" + Identifier(c.OpCode);
    if (*c.ClassAttributes) name += "_" + Identifier(c.ClassAttributes);
    return name;
}

class FctIFOpCodes : public ::testing::TestWithParam<OpCodeCase> {};

TEST_P(FctIFOpCodes, SetsBitsFromNamesAndHeartbeatRule) {
    const OpCodeCase& c = GetParam();
    Imported imported(
        ClassElement(c.Class, c.ClassAttributes, std::string("dataType=\"x\" opCode=\"") + c.OpCode + "\""),
        c.Class);
    EXPECT_TRUE(imported.Result);
    EXPECT_EQ(imported.If.OpCodes, c.Expected) << imported.Log.Text();
    EXPECT_EQ(imported.Log.Context.WarningCount, c.Warnings) << imported.Log.Text();
    EXPECT_EQ(imported.Log.Context.ErrorCount, 0u);
}

// Names are matched without regard to case, against those of the given class, and empty names
// between hyphens are passed over in silence. Get-SetGet--Status sets bits 1, 2 and 4, and the
// heartbeat adds bit 3: 0x02 + 0x04 + 0x10 + 0x08 = 0x1E. A Property has the heartbeat unless
// heartbeatOn says false; the other classes need the word true. For a Method, AbortResult stands
// for bits 1 and 4.
INSTANTIATE_TEST_SUITE_P(
    Names, FctIFOpCodes,
    ::testing::ValuesIn(std::vector<OpCodeCase>{
        {FctClassProperty, "", "Get-SetGet--Status", 0x1E, 0},  // Status brings HeartbeatStatus along
        {FctClassProperty, "heartbeatOn=\"false\"", "Status", 0x18, 0},
        {FctClassProperty, "", "Get", 0x02, 0},  // no Status, no heartbeat
        {FctClassProperty, "", "Reset-StatusAck-Ack-Error", 0xE1, 0},
        {FctClassProperty, "", "Get-Bogus-Start-AbortResult", 0x02, 2},  // AbortResult silently ignored
        {FctClassMethod, "", "start-ABORTRESULT", 0x13, 0},
        {FctClassMethod, "", "Result", 0x10, 0},
        {FctClassMethod, "heartbeatOn=\"TRUE\"", "Result", 0x18, 0},
        {FctClassArray, "", "AbortResult", 0x00, 0},
        {FctClassArray, "", "SetArray-StatusArray", 0x11, 0},
        {FctClassArray, "heartbeatOn=\"true\"", "Status", 0x18, 0},
        {FctClassArray, "heartbeatOn=\"yes\"", "Status", 0x10, 0},
        {FctClassCache, "", "GetAll-StatusAll-Error", 0x92, 0},
        {FctClassCache, "heartbeatOn=\"True\"", "StatusAll", 0x18, 0},
        {FctClassCache, "heartbeatOn=\"true\"", "GetAll", 0x02, 0},  // heartbeat only next to Status
        {FctClassProperty, "", "-", 0x00, 0},
    }),
    OpCodeCaseName);

TEST(FctIFImport, ReadsBothDirectionsOfFixture) {
    TestXml xml(ReadFile(TestDataPath("db/fctif/radio.xml")));
    ASSERT_NE(xml.Root(), nullptr);
    ParentNode fct("Radio");
    CDbFctIF rx, tx;
    rx.SetParent(&fct);
    tx.SetParent(&fct);
    rx.SetDirection(FctIFRx);
    tx.SetDirection(FctIFTx);
    LogCapture log;
    EXPECT_TRUE(rx.ImportSwConfig(xml.Root(), FctClassProperty, log.Get()));
    EXPECT_TRUE(tx.ImportSwConfig(xml.Root(), FctClassProperty, log.Get()));
    EXPECT_EQ(log.Text(), "");

    // "CanRx_" loses its first five letters only; the duplicate declaration gives one entry.
    const std::map<std::string, uint32_t> rxMessages{{"Radio", MessageIdUnresolved},
                                                     {"_Radio_01", MessageIdUnresolved}};
    EXPECT_EQ(rx.Messages, rxMessages);
    EXPECT_TRUE(rx.IsByteSequence());
    EXPECT_FALSE(tx.IsByteSequence());
    EXPECT_EQ(rx.OpCodes, 0x03);
    EXPECT_EQ(tx.OpCodes, 0x98);

    // Timing comes from the first segmented declaration only.
    int32_t value = -1;
    EXPECT_EQ(rx.GetIntAttribute(AttrInterTelegramTime, value), AttributeAnswered);
    EXPECT_EQ(value, 200);
    value = -1;
    EXPECT_EQ(tx.GetIntAttribute(AttrInterTelegramTime, value), AttributeUnknown);
    EXPECT_EQ(value, -1);

    // Resolution, then the dump: unknown names show as unresolved, '%' passes through.
    MapResolver resolver({{"Radio", 0x123}, {"Tx", 0x4AB}, {"Other", 7}});
    // Both interfaces add to the same set. It receives only ids that were found: "_Radio_01" has
    // no entry in the resolver and adds nothing, and "Other" stays out because neither interface
    // names it.
    std::set<uint32_t> bapIds;
    MessageIdContext context;
    context.Resolver = &resolver;
    context.BapMessageIds = &bapIds;
    rx.ResolveMessageIds(&context);
    tx.ResolveMessageIds(&context);
    EXPECT_EQ(bapIds, (std::set<uint32_t>{0x123, 0x4AB}));

    DumpCapture dump;
    rx.Dump(dump.Log);
    tx.Dump(dump.Log);
    EXPECT_EQ(dump.Text(), ReadFile(TestDataPath("db/fctif/radio.dump")));
}

TEST(FctIFResolve, EveryRunStartsUnresolved) {
    CDbFctIF fctIF;
    fctIF.Messages = {{"A", MessageIdUnresolved}, {"B", MessageIdUnresolved}};
    MapResolver resolver({{"A", 1}, {"B", 2}});
    MessageIdContext context;
    context.Resolver = &resolver;  // no id set: resolution alone
    fctIF.ResolveMessageIds(&context);
    EXPECT_EQ(fctIF.Messages, (std::map<std::string, uint32_t>{{"A", 1}, {"B", 2}}));

    // The id 2 from the first run must not survive: a run first has to forget what it knew and
    // then look up afresh.
    resolver.Ids.erase("B");
    fctIF.ResolveMessageIds(&context);
    EXPECT_EQ(fctIF.Messages, (std::map<std::string, uint32_t>{{"A", 1}, {"B", MessageIdUnresolved}}));

    context.Resolver = nullptr;
    fctIF.ResolveMessageIds(&context);
    EXPECT_EQ(fctIF.Messages.at("A"), MessageIdUnresolved);
    fctIF.Messages["A"] = 5;
    fctIF.ResolveMessageIds(nullptr);
    EXPECT_EQ(fctIF.Messages.at("A"), MessageIdUnresolved);
}

// The prefix counts only at the start, in any mix of case, and exactly its five letters go. The
// underscore after them stays, a name that is nothing but the prefix becomes empty, and the four
// letters "cant" are left alone.
TEST(FctIFImport, StripsCanPrefixOfFiveLettersOnly) {
    struct Case {
        const char* In;
        const char* Out;
    };
    for (const Case& c : std::vector<Case>{{"CanRx_Radio_01", "_Radio_01"},
                                           {"canrxRadio", "Radio"},
                                           {"CANTXAbc", "Abc"},
                                           {"cantx", ""},
                                           {"cant", "cant"},
                                           {"CanRy_Radio", "CanRy_Radio"},
                                           {"Radio_CanRx", "Radio_CanRx"}}) {
        EXPECT_EQ(StripCanPrefix(c.In), c.Out) << c.In;
    }
}

TEST(FctIFImport, InterTelegramTimeScalesFirstSegmentedDeclaration) {
    struct Case {
        const char* Segments;
        int32_t Expected;  // 0: attribute 300 not answered
    };
    // The stored time is ten times the written number, which may be hexadecimal: 0x10 is 16 and
    // gives 160. The first CanSegInterface decides even when it has no time, so the 20 on a second
    // one is not used, and CanNoneSegInterface does not count. Text that is no number and negative
    // numbers leave the attribute unanswered.
    const std::vector<Case> cases{
        {"<CanSegInterface canMessage=\"A\"/><CanSegInterface canMessage=\"B\" interTelegramTime=\"20\"/>",
         0},
        {"<CanSegInterface canMessage=\"A\" interTelegramTime=\"20\"/><CanSegInterface canMessage=\"B\"/>",
         200},
        {"<CanSegInterface canMessage=\"A\" interTelegramTime=\"0x10\"/>", 160},
        {"<CanSegInterface canMessage=\"A\" interTelegramTime=\"fast\"/>", 0},
        {"<CanSegInterface canMessage=\"A\" interTelegramTime=\"-3\"/>", 0},
        {"<CanNoneSegInterface canMessage=\"A\" interTelegramTime=\"20\"/>", 0},
        // Ten times the largest value does not fit: saturates instead of wrapping.
        {"<CanSegInterface canMessage=\"A\" interTelegramTime=\"2147483647\"/>",
         std::numeric_limits<int32_t>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Segments);
        Imported imported(
            std::string("<Property><RX dataType=\"x\" opCode=\"Get\">") + c.Segments + "</RX></Property>",
            FctClassProperty);
        EXPECT_TRUE(imported.Result);
        int32_t value = -1;
        EXPECT_EQ(imported.If.GetIntAttribute(AttrInterTelegramTime, value),
                  c.Expected > 0 ? AttributeAnswered : AttributeUnknown);
        EXPECT_EQ(value, c.Expected > 0 ? c.Expected : -1);
    }
}

TEST(FctIFImport, NegativeInterTelegramTimeIsStoredButNotAnswered) {
    Imported imported(
        "<Property><RX dataType=\"x\" opCode=\"Get\"><CanSegInterface canMessage=\"A\" "
        "interTelegramTime=\"-3\"/></RX></Property>",
        FctClassProperty);
    // The scaling applies to negative numbers as well, -3 times 10; it is the attribute query that
    // holds the negative value back.
    EXPECT_EQ(imported.If.InterTelegramTime, -30);
}

TEST(FctIFImport, DataTypeMatchesByteSequenceIgnoringCase) {
    for (const char* dataType : {"byteSequence", "BYTESEQUENCE", "bytesequence "}) {
        Imported imported(
            ClassElement(FctClassProperty, "", std::string("dataType=\"") + dataType + "\" opCode=\"Get\""),
            FctClassProperty);
        EXPECT_EQ(imported.If.IsByteSequence(), std::string(dataType) != "bytesequence ") << dataType;
    }
}

struct ErrorCase {
    const char* Name;
    std::string Xml;
    uint8_t Direction;
    uint32_t Number;  // 0: no diagnostic
    const char* Text;
    // The mask expected after the failed import, not always 0: names read before the problem arose
    // remain.
    uint8_t OpCodes;
};

TEST(FctIFImport, StructuralProblemsFailWithNumberedErrors) {
    // The checks run in a fixed order. A missing dataType ends the import before the OpCodes are
    // stored, so the mask stays 0, whereas missing message names are noticed after the OpCodes are
    // in. Two nameless message elements still give a single error 44. Tags are matched by case and
    // only among direct children, so Tx in place of TX and an RX one level deeper do not count.
    const std::vector<ErrorCase> cases{
        {"no RX", "<Method><TX dataType=\"x\" opCode=\"Start\"/></Method>", FctIFRx, 40,
         "Can not find child element <RX>", 0},
        {"no TX", "<Method><RX dataType=\"x\" opCode=\"Start\"/><Tx/></Method>", FctIFTx, 41,
         "Can not find child element <TX>", 0},
        {"RX only as grandchild", "<Method><Other><RX dataType=\"x\" opCode=\"Start\"/></Other></Method>",
         FctIFRx, 40, "Can not find child element <RX>", 0},
        {"no dataType",
         "<Property><RX opCode=\"Get\"><CanNoneSegInterface canMessage=\"A\"/></RX></Property>", FctIFRx, 102,
         "Missing required attribute dataType", 0},
        {"no opCode", "<Property><RX dataType=\"x\"><CanNoneSegInterface canMessage=\"A\"/></RX></Property>",
         FctIFRx, 42, "Missing required attribute opCode", 0},
        // OpCodes survive a missing message name, so the function still gets its operations.
        {"no canMessage",
         "<Property><RX dataType=\"x\" opCode=\"Get-Status\"><CanNoneSegInterface/><CanSegInterface "
         "interTelegramTime=\"3\"/></RX></Property>",
         FctIFRx, 44, "Missing required attribute canMessage", 0x1A},
        {"no message elements", "<Property><RX dataType=\"x\" opCode=\"Get\"/></Property>", FctIFRx, 44,
         "Missing required attribute canMessage", 0x02},
        {"no direction", ClassElement(FctClassProperty, "", "dataType=\"x\" opCode=\"Get\""),
         FctIFNoDirection, 0, "", 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Imported imported(c.Xml, FctClassProperty, c.Direction);
        EXPECT_FALSE(imported.Result);
        EXPECT_EQ(imported.If.OpCodes, c.OpCodes);
        // Without a direction the import fails silently, with no child to look for.
        if (c.Number == 0) {
            EXPECT_EQ(imported.Log.Text(), "");
            continue;
        }
        EXPECT_EQ(imported.Log.Context.ErrorCount, 1u);
        EXPECT_EQ(imported.Log.Text(), LogRecord("Error", c.Number, c.Text, "/Fct/"));
    }
}

TEST(FctIFImport, UnknownOpCodeNameIsWarnedAndSkipped) {
    Imported imported(ClassElement(FctClassArray, "", "dataType=\"x\" opCode=\"Get-Ack-Status\""),
                      FctClassArray);
    EXPECT_TRUE(imported.Result);
    // Get and Status give 0x02 + 0x10 = 0x12. The heartbeat bit is missing because an Array has to
    // ask for it.
    EXPECT_EQ(imported.If.OpCodes, 0x12);
    EXPECT_EQ(imported.Log.Text(), "Warning #0043 in '/Fct/':\n  Unknown name for OpCode (Ack)\n");
}

TEST(FctIFImport, FunctionBuildsOperationsFromInterfaceThatLacksMessages) {
    TestXml xml(
        "<Fct id=\"5\" name=\"Volume\"><Property><RX dataType=\"x\" "
        "opCode=\"Set\"><CanNoneSegInterface/></RX>"
        "<TX dataType=\"x\" opCode=\"Status\"><CanSegInterface "
        "canMessage=\"CanTx_Vol\"/></TX></Property></Fct>");
    CDbFct fct;
    LogCapture log;
    // The function's import succeeds although its Rx interface reports an error: the function
    // builds its operations from the OpCodes the failed interface kept.
    ASSERT_TRUE(fct.ImportSwConfig(xml.Root(), log.Get()));
    EXPECT_EQ(log.Context.ErrorCount, 1u);
    ASSERT_NE(fct.GetRx(), nullptr);
    EXPECT_TRUE(fct.GetRx()->Messages.empty());
    EXPECT_NE(fct.GetOp(0), nullptr);  // from the Rx interface despite error 44
    EXPECT_NE(fct.GetOp(3), nullptr);  // heartbeat of the Tx Status
    EXPECT_NE(fct.GetOp(4), nullptr);
    // Counts slots up to the highest OpCode, 4, so the empty slots 1 and 2 are included.
    EXPECT_EQ(fct.GetChildCount(), 5u);
}

TEST(FctIFCombine, MessageSubsetAndOpCodeMerge) {
    CDbFctIF a, b, empty;
    a.Messages = {{"M1", 1}};
    b.Messages = {{"M1", MessageIdUnresolved}, {"M2", 2}};
    EXPECT_TRUE(a.IsMessageSubsetOf(&b));  // ids do not matter
    EXPECT_FALSE(b.IsMessageSubsetOf(&a));
    // An empty set is contained in everything, even in a missing interface, while a name can be
    // contained in neither null nor an empty one.
    EXPECT_TRUE(empty.IsMessageSubsetOf(&a));
    EXPECT_FALSE(a.IsMessageSubsetOf(&empty));
    EXPECT_FALSE(a.IsMessageSubsetOf(nullptr));
    EXPECT_TRUE(empty.IsMessageSubsetOf(nullptr));

    a.OpCodes = 0x03;
    b.OpCodes = 0x90;
    a.MergeOpCodes(&b);
    // The masks are combined with OR: 0x03 and 0x90 give 0x93. The source keeps its own mask.
    EXPECT_EQ(a.OpCodes, 0x93);
    EXPECT_EQ(a.Messages.size(), 1u);  // names are not merged
    EXPECT_EQ(b.OpCodes, 0x90);
    a.MergeOpCodes(nullptr);
    EXPECT_EQ(a.OpCodes, 0x93);
}

TEST(FctIFNode, AnswersOnlyTypeAndTimingAndHasNoChildren) {
    CDbFctIF fctIF;
    fctIF.OpCodes = 0x81;
    EXPECT_TRUE(fctIF.HasOpCode(0));
    EXPECT_TRUE(fctIF.HasOpCode(7));
    EXPECT_FALSE(fctIF.HasOpCode(1));
    // A mask of 8 bits has no OpCode 8. Codes past the mask must be refused by range, as a shift
    // by the width of the type or more is undefined.
    EXPECT_FALSE(fctIF.HasOpCode(8));
    EXPECT_FALSE(fctIF.HasOpCode(0xFFFFFFFF));
    EXPECT_EQ(fctIF.GetDirection(), FctIFNoDirection);

    int32_t value = -1;
    EXPECT_EQ(fctIF.GetIntAttribute(AttrNodeType, value), AttributeAnswered);
    EXPECT_EQ(value, static_cast<int32_t>(NodeFctIF));
    value = -1;
    EXPECT_EQ(fctIF.GetIntAttribute(AttrId, value), AttributeUnknown);
    EXPECT_EQ(fctIF.GetIntAttribute(AttrInterTelegramTime, value), AttributeUnknown);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(fctIF.GetChildCount(), 0u);
    EXPECT_EQ(fctIF.GetChild(0), nullptr);
    EXPECT_EQ(fctIF.FindChild(""), nullptr);
}

}  // namespace
}  // namespace BapDb
