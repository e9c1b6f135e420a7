#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"
#include "import/Diagnostics.h"
#include "import/Units.h"
#include "params/DbBoolField.h"
#include "params/DbParamBitField.h"
#include "params/DbParamFunctionList.h"
#include "params/DbParamStatusAll.h"
#include "params/DbParamString.h"
#include "support/Chain.h"
#include "support/Decoding.h"
#include "support/DumpCapture.h"
#include "support/TestXml.h"

namespace BapDb {
namespace {

using Test::Decoding;
using Test::DumpCapture;
using Test::EntryFormat;
using Test::NetNode;
using Test::ReadFile;
using Test::TestDataPath;
using Test::TestXml;

// Property and Method are values of CDbFct::Class and decide whether a function takes part in
// StatusAll. Status is an operation code, used both as index into OpList and as bit number in
// OpCodes.
constexpr uint32_t Property = 0;
constexpr uint32_t Method = 1;
constexpr uint32_t Status = 4;

// An LSG with GetAll (1) holding the StatusAll, and the Status operations of
//   2 BAP_Config: Version (1 byte)       3 FunctionList: FunctionList (up to 8 bytes)
//   4 Velocity: Speed (2 bytes, bit 0)   5 Reset (a method): Junk (1 byte)
//   6 Title: Text (string)
// Byte-sequence interfaces put a 2-byte length before each share.
struct StatusTree {
    // The flag reaches every function added here, so within one tree either all shares carry a
    // length prefix or none does. Mixed layouts are left to the ImportedLsg test.
    explicit StatusTree(bool byteSequence) {
        Lsg.SetParent(&Net);
        Lsg.SetName("Lsg");
        CDbFct* getAll = AddFct(1, "GetAll", Property, byteSequence);
        All = new CDbParamStatusAll();
        All->SetParent(getAll);
        All->Scope = getAll;  // what the function node does when it places StatusAll
        getAll->ParamList.Append(All);
        getAll->GetOp(Status)->AddParam(All, 1);

        AddBitField(AddFct(2, "BAP_Config", Property, byteSequence), "Version", TUByte);
        auto* list = new CDbParamFunctionList();
        list->SetName("FunctionList");
        // This size does not cap the decoded list: the cases below read a share of 8 bytes whole
        // (8/64), while a share of 4 bytes is reported as exceeding the message length.
        list->BytesInMsg = 6;
        AddParam(AddFct(3, "FunctionList", Property, byteSequence), list);
        CDbParamBitField* speed = AddBitField(AddFct(4, "Velocity", Property, byteSequence), "Speed", TUWord);
        std::vector<CDbBoolField*> bits;
        // CreateBoolFields hands the new fields back in the vector, and the loop stores each one
        // in BoolFields under its bit position. AssignBitNames takes no arguments and works on
        // what the field already holds, so it comes last. The FindParam test looks this bit up as
        // Speed.Bit00.
        speed->CreateBoolFields("0", "", "", bits, nullptr);
        for (CDbBoolField* bit : bits) speed->BoolFields.SetAtGrow(bit, bit->BitPos);
        speed->AssignBitNames();
        AddBitField(AddFct(5, "Reset", Method, byteSequence), "Junk", TUByte);
        auto* text = new CDbParamString();
        text->SetName("Text");
        AddParam(AddFct(6, "Title", Property, byteSequence), text);
    }

    // The id doubles as index into FctList, so GetFct(4) returns Velocity. The Status operation is
    // created here too, which is why AddFct must run before AddParam: that one dereferences
    // GetOp(Status) without a check.
    CDbFct* AddFct(uint32_t id, const char* name, uint32_t fctClass, bool byteSequence) {
        auto* fct = new CDbFct();
        fct->Id = id;
        fct->Class = fctClass;
        fct->SetName(name);
        fct->SetParent(&Lsg);
        fct->Tx = new CDbFctIF();
        fct->Tx->SetParent(fct);
        // Marks Status as the one operation of this interface: 1u << 4 gives 0x10.
        fct->Tx->OpCodes = 1u << Status;
        // This interface setting selects the layout of the share, with or without the 2-byte
        // length.
        fct->Tx->ByteSequence = byteSequence;
        auto* op = new CDbOp(Status);
        op->SetParent(fct);
        op->SetName("Status");
        fct->OpList.SetAtGrow(op, Status);
        Lsg.FctList.SetAtGrow(fct, id);
        return fct;
    }
    // Registers the parameter twice, in the function's own list and in its Status operation at
    // position 1. The tests fetch it again with GetParam(1).
    static void AddParam(CDbFct* fct, CDbParam* param) {
        param->SetParent(fct);
        fct->ParamList.Append(param);
        fct->GetOp(Status)->AddParam(param, 1);
    }
    // The type fixes how many bytes the field takes from its share: TUByte reads one, TUWord two.
    static CDbParamBitField* AddBitField(CDbFct* fct, const char* name, uint32_t type) {
        auto* field = new CDbParamBitField();
        field->SetName(name);
        field->SetDataType(type, nullptr, "");
        AddParam(fct, field);
        return field;
    }

    // Declared before Lsg, whose parent it is: members are destroyed in reverse order, so the
    // parent outlives the LSG.
    NetNode Net;
    CDbLsg Lsg;
    CDbParamStatusAll* All = nullptr;
};

// Base flags for most cases. Hex text and function expansion are left out, so h= stays empty and
// no FunctionNN entries appear unless a case adds SetRawHex or ExpandFunctions.
constexpr uint32_t Named =
    ReportLengthErrors | SetNames | SetValueText | SetSymbolText | SetPath | AddGroupEntries;

// One decoding run with its expected outcome. An entry such as "4@9 2/16 L1 e0 n=Speed v=42" reads
// as kind 4 at byte 9, 2 bytes or 16 bits long, level 1, error 0, followed by name, value, hex,
// symbol and path.
struct StatusCase {
    const char* Label;
    bool ByteSequence;
    std::vector<uint8_t> Payload;
    uint32_t Flags;
    uint32_t MaxParams;
    std::vector<std::string> Entries;
    // Byte position after decoding. It can pass the end of the payload, as a length prefix moves
    // it by the declared size.
    int32_t PosAfter;
    uint8_t ErrorAfter;
};

// In the function list, function n is bit n counted from the highest bit of the first byte: 0x3E
// is 0011 1110, so bits 2 to 6 are set. Numbers are little-endian, making 2A 00 the value 42, and
// the string starts with its own length byte. The shares begin at 0, 1, 9 and 11 and end at 14.
const std::vector<uint8_t> PlainPayload = {
    0x07,                                            // Version
    0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // functions 2 to 6
    0x2A, 0x00,                                      // Speed
    0x02, 0x41, 0x42,                                // Text
};

// Shares follow in ascending function order. Reset is listed in the plain payload but is a method,
// so it yields a Function05 entry and no share: Text directly follows Speed at byte 11. Without
// ExpandFunctions decoding stops after function 3, at byte 9.
TEST(DbParamStatusAllDecode, Shares) {
    // With prefixes, the declared length fixes where the next share starts, whatever happened
    // inside. The 4-byte function list begins at 5 and fails, yet Velocity is still read at 5 + 4
    // = 9 and the final error is 0. A declared length of 5 at byte 0 moves the position to 2 + 5 =
    // 7, beyond the 3 payload bytes, and no further share is read. A prefix that is itself cut off
    // has no such fallback: position 3 and error 1 remain.
    const std::vector<StatusCase> cases = {
        {"plain layout: listed properties only",
         false,
         PlainPayload,
         Named | ExpandFunctions,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "4@0 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version",
          "13@1 0/0 L0 e0 M n=FunctionList v= h= s= p=AllProperties",
          "8@1 8/64 L1 e0 n=FunctionList v= h= s= p=FunctionList.FunctionList",
          "9@1 1/1 L2 e0 n=Function02 v= 2 h= s=BAP_Config p=FunctionList.FunctionList.Function02",
          "9@1 1/1 L2 e0 n=Function03 v= 3 h= s=FunctionList p=FunctionList.FunctionList.Function03",
          "9@1 1/1 L2 e0 n=Function04 v= 4 h= s=Velocity p=FunctionList.FunctionList.Function04",
          "9@1 1/1 L2 e0 n=Function05 v= 5 h= s=Reset p=FunctionList.FunctionList.Function05",
          "9@1 1/1 L2 e0 n=Function06 v= 6 h= s=Title p=FunctionList.FunctionList.Function06",
          "13@9 0/0 L0 e0 M n=Velocity v= h= s= p=AllProperties",
          "4@9 2/16 L1 e0 n=Speed v=42 h= s= p=Velocity.Speed",
          "13@11 0/0 L0 e0 M n=Title v= h= s= p=AllProperties",
          "6@11 3/24 L1 e0 n=Text v= h= s=AB p=Title.Text"},
         14,
         0},
        {"without function expansion only 2 and 3",
         false,
         PlainPayload,
         Named,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "4@0 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version",
          "13@1 0/0 L0 e0 M n=FunctionList v= h= s= p=AllProperties",
          "8@1 8/64 L1 e0 n=FunctionList v= h= s= p=FunctionList.FunctionList"},
         9,
         0},
        {"entries without group entries and paths",
         false,
         PlainPayload,
         SetNames | ExpandFunctions,
         100,
         {"4@0 1/8 L1 e0 n=Version v= h= s= p=", "8@1 8/64 L1 e0 n=FunctionList v= h= s= p=",
          "9@1 1/1 L2 e0 n=Function02 v= h= s= p=", "9@1 1/1 L2 e0 n=Function03 v= h= s= p=",
          "9@1 1/1 L2 e0 n=Function04 v= h= s= p=", "9@1 1/1 L2 e0 n=Function05 v= h= s= p=",
          "9@1 1/1 L2 e0 n=Function06 v= h= s= p=", "4@9 2/16 L1 e0 n=Speed v= h= s= p=",
          "6@11 3/24 L1 e0 n=Text v= h= s= p="},
         14,
         0},
        {"entry limit ends the loop",
         false,
         PlainPayload,
         Named,
         2,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "4@0 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version"},
         1,
         0},
        {"length-prefixed shares",
         true,
         {0x01, 0x00, 0x07,                                            // BAP_Config
          0x08, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // function 4
          0x03, 0x00, 0x01, 0x00, 0xFF},                               // Velocity, one byte too many
         Named | ExpandFunctions | SetRawHex,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "2@0 2/16 L1 e0 n=Length v=1 h=0001 s= p=BAP_Config.Length",
          "4@2 1/8 L1 e0 n=Version v=7 h=07 s= p=BAP_Config.Version",
          "13@3 0/0 L0 e0 M n=FunctionList v= h= s= p=AllProperties",
          "2@3 2/16 L1 e0 n=Length v=8 h=0008 s= p=FunctionList.Length",
          "8@5 8/64 L1 e0 n=FunctionList v= h=0800000000000000 s= p=FunctionList.FunctionList",
          "9@5 1/1 L2 e0 n=Function04 v= 4 h=04 s=Velocity p=FunctionList.FunctionList.Function04",
          "13@13 0/0 L0 e0 M n=Velocity v= h= s= p=AllProperties",
          "2@13 2/16 L1 e0 n=Length v=3 h=0003 s= p=Velocity.Length",
          "4@15 2/16 L1 e0 n=Speed v=1 h=0001 s= p=Velocity.Speed",
          "1@17 1/8 L1 e4 n=# Bytes left # v= h=FF s= p=Velocity."},
         18,
         0},
        {"error inside a share does not stop the others",
         true,
         {0x01, 0x00, 0x07,                    // BAP_Config
          0x04, 0x00, 0x08, 0x00, 0x00, 0x00,  // a function list of 4 bytes: function 4
          0x02, 0x00, 0x01, 0x00},             // Velocity
         Named | ExpandFunctions,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "2@0 2/16 L1 e0 n=Length v=1 h= s= p=BAP_Config.Length",
          "4@2 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version",
          "13@3 0/0 L0 e0 M n=FunctionList v= h= s= p=AllProperties",
          "2@3 2/16 L1 e0 n=Length v=4 h= s= p=FunctionList.Length",
          "8@5 4/32 L1 e0 n=FunctionList v= h= s= p=FunctionList.FunctionList",
          "9@5 1/1 L2 e0 n=Function04 v= 4 h= s=Velocity p=FunctionList.FunctionList.Function04",
          "1@5 0/0 L1 e1 M n=# Parameter 'FunctionList' exceeds message length # v= h= s= p=FunctionList.",
          "13@9 0/0 L0 e0 M n=Velocity v= h= s= p=AllProperties",
          "2@9 2/16 L1 e0 n=Length v=2 h= s= p=Velocity.Length",
          "4@11 2/16 L1 e0 n=Speed v=1 h= s= p=Velocity.Speed"},
         13,
         0},
        {"missing length ends the decoding",
         true,
         {0x01, 0x00, 0x07, 0x08},
         Named,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "2@0 2/16 L1 e0 n=Length v=1 h= s= p=BAP_Config.Length",
          "4@2 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version",
          "13@3 0/0 L0 e0 M n=FunctionList v= h= s= p=AllProperties",
          "1@3 0/0 L1 e1 M n=# Parameter 'Length' exceeds message length # v= h= s= p="},
         3,
         1},
        {"length beyond the payload",
         true,
         {0x05, 0x00, 0x07},
         Named,
         100,
         {"13@0 0/0 L0 e0 M n=BAP_Config v= h= s= p=AllProperties",
          "2@0 2/16 L1 e0 n=Length v=5 h= s= p=BAP_Config.Length",
          "4@2 1/8 L1 e0 n=Version v=7 h= s= p=BAP_Config.Version"},
         7,
         0},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // The layout is fixed when the tree is built, so each case needs a tree of its own.
        StatusTree tree(c.ByteSequence);
        Decoding d(c.Payload, c.Flags, c.MaxParams);
        d.Context.Lsg = &tree.Lsg;
        tree.All->Disassemble(d.Context);
        EXPECT_EQ(d.Entries(EntryFormat::NoPartType), c.Entries);
        // Group entries and error entries count as well. This is why a limit of 2 is used up by
        // the BAP_Config group and Version.
        EXPECT_EQ(d.Context.ParamCount, static_cast<int32_t>(c.Entries.size()));
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.Error, c.ErrorAfter);
        // Both settings must hold these values after every case, including those that end early
        // through the entry limit or a missing length.
        EXPECT_EQ(d.Context.LevelOffset, -3);
        EXPECT_EQ(d.Context.ReportBytesLeft, 1);
    }
}

// The payload is one byte for Version, eight for the list and a spare 0xAA. 0x34 is 0011 0100,
// which selects functions 2, 3 and 5.
TEST(DbParamStatusAllDecode, FunctionListShareDecidesTheProperties) {
    StatusTree tree(false);
    // Functions 2, 3 and 5: the method 5 is not decoded, nor are 4 and 6.
    Decoding d({0x07, 0x34, 0, 0, 0, 0, 0, 0, 0, 0xAA}, SetNames | ExpandFunctions);
    d.Context.Lsg = &tree.Lsg;
    d.Context.StatusFunctions = {4, 6};  // replaced by the share of function 3
    tree.All->Disassemble(d.Context);
    std::vector<std::string> names;
    for (const CMsgParam* e : d.Context.Params) names.push_back(e->Name);
    // Function05 is only the expanded list bit; there is no Junk entry from the method itself. A
    // Speed or Text entry would mean that the preset functions 4 and 6 had survived.
    EXPECT_EQ(names, (std::vector<std::string>{"Version", "FunctionList", "Function02", "Function03",
                                               "Function05"}));
    // The set keeps every listed function, the method included. Methods are skipped later, when
    // the shares are read.
    EXPECT_EQ(d.Context.StatusFunctions, (std::set<int32_t>{2, 3, 5}));
    // The spare byte at position 9 stays unread.
    EXPECT_EQ(d.Context.Pos, 9);
}

// Without a length prefix, the bytes after Version belong to the next share. After Version 8 of
// the 9 bytes remain, and reporting them as left over would add a false entry. The list is all
// zero, so nothing follows function 3.
TEST(DbParamStatusAllDecode, PlainLayoutReportsNoBytesLeftInside) {
    StatusTree tree(false);
    Decoding d({0x07, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
    d.Context.ReportBytesLeft = 1;
    tree.All->Disassemble(d.Context);
    EXPECT_EQ(d.Context.Params.size(), 2u);  // no "Bytes left" inside a share
    EXPECT_EQ(d.Context.Pos, 9);
    EXPECT_EQ(d.Context.Error, 0);
}

// Covers both ways the lookup upwards can fail: no function above the parameter, or a function
// whose parent is not an LSG. Decoding and FindParam must then give up quietly, with no entry, no
// movement and a null result.
TEST(DbParamStatusAllDecode, NeedsFunctionAndLsgAbove) {
    NetNode net;
    CDbFct loose;
    loose.SetParent(&net);
    CDbParamStatusAll orphan;
    CDbParamStatusAll underLooseFct;
    underLooseFct.SetParent(&loose);
    underLooseFct.Scope = &loose;  // a function that is not below an LSG
    for (CDbParamStatusAll* all : {&orphan, &underLooseFct}) {
        Decoding d({0x07, 0x00}, Named);
        all->Disassemble(d.Context);
        EXPECT_TRUE(d.Context.Params.empty());
        EXPECT_EQ(d.Context.Pos, 0);
        EXPECT_EQ(all->FindParam("AllProperties.Version"), nullptr);
    }
}

// FindParam works on the tree alone, with no payload decoded before. The first path segment is
// dropped whatever it says, and the rest is searched in the properties, so a path with one segment
// finds nothing.
TEST(DbParamStatusAll, FindParamSearchesTheProperties) {
    StatusTree tree(false);
    CDbFct* velocity = tree.Lsg.GetFct(4);
    const struct {
        const char* Path;
        CDbParam* Expected;
    } cases[] = {
        {"AllProperties.Speed", static_cast<CDbParam*>(velocity->GetOp(Status)->GetParam(1))},
        {"Anything.Speed", static_cast<CDbParam*>(velocity->GetOp(Status)->GetParam(1))},
        {"AllProperties.Speed.Bit00", velocity->GetOp(Status)->GetParam(1)->FindParam("Speed.Bit00")},
        {"AllProperties.FunctionList", tree.Lsg.GetFct(3)->GetOp(Status)->GetParam(1)},
        {"AllProperties.Junk", nullptr},  // function 5 is a method
        {"AllProperties", nullptr},
        {"AllProperties.Missing", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(tree.All->FindParam(c.Path), c.Expected);
    }
    // The third expected value comes from FindParam too. If that lookup failed, the loop would
    // compare null with null and pass, so the pointer is checked separately.
    EXPECT_NE(cases[2].Expected, nullptr);
}

// The same decoding on a tree imported from a software configuration and an LCU catalog: the
// function node places StatusAll and the function list, the interfaces decide the layout per share.
TEST(DbParamStatusAllDecode, ImportedLsg) {
    TestXml config(ReadFile(TestDataPath("params/statusall/config.xml")));
    TestXml catalog(ReadFile(TestDataPath("params/statusall/catalog_lcu.xml")));
    const XmlElement* lsgElement = config.First("ALsg");
    const XmlElement* lsgConfig = config.First("LsgConfig");
    ASSERT_NE(lsgElement, nullptr);
    ASSERT_NE(lsgConfig, nullptr);
    ASSERT_NE(catalog.Root(), nullptr);
    NetNode net;
    CDbLsg lsg;
    lsg.SetParent(&net);
    DiagnosticContext log;
    CUnitTable units;
    ASSERT_TRUE(lsg.ImportSwConfig(lsgElement, lsgConfig, &log));
    ASSERT_TRUE(lsg.ImportLcuCatalog(catalog.Root(), &log, &units));
    EXPECT_EQ(log.ErrorCount, 0u);
    ASSERT_NE(lsg.GetFct(1), nullptr);
    CDbOp* statusAll = lsg.GetFct(1)->GetOp(Status);
    ASSERT_NE(statusAll, nullptr);

    Decoding d({0x01,                                            // BAP_Config
                0x30, 0x00, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x00,  // functions 2, 3, 16, 17, 18
                0x01, 0x00, 0x03,                                // Heating, with its length
                0x02, 0x41, 0x42},                               // Owner
               SetNames | SetPath | ExpandFunctions | AddGroupEntries | ReportLengthErrors);
    d.Context.Lsg = &lsg;
    statusAll->Disassemble(d.Context);
    std::vector<std::string> entries;
    for (const CMsgParam* e : d.Context.Params)
        entries.push_back(
            FormatText("%u@%u L%u %s %s", e->Kind, e->Position, e->Level, e->Name.c_str(), e->Path.c_str()));
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "13@0 L0 BAP_Config AllProperties",
                           "4@0 L1 Options BAP_Config.Options",
                           "13@1 L0 FunctionList AllProperties",
                           "8@1 L1 FunctionList FunctionList.FunctionList",
                           "9@1 L2 Function02 FunctionList.FunctionList.Function02",
                           "9@1 L2 Function03 FunctionList.FunctionList.Function03",
                           "9@3 L2 Function16 FunctionList.FunctionList.Function16",
                           "9@3 L2 Function17 FunctionList.FunctionList.Function17",
                           "9@3 L2 Function18 FunctionList.FunctionList.Function18",
                           "13@9 L0 Heating AllProperties",
                           "2@9 L1 Length Heating.Length",
                           "4@11 L1 Zones Heating.Zones",
                           "13@12 L0 Owner AllProperties",
                           "6@12 L1 Text Owner.Text",
                       }));
    EXPECT_EQ(d.Context.Pos, 15);
    EXPECT_EQ(d.Context.Error, 0);
}

// StatusAll has no fixed size of its own: BytesInMsg is 0 and the length counts as variable, since
// it depends on the listed functions.
TEST(DbParamStatusAll, DumpAndShape) {
    StatusTree tree(false);
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    tree.All->Dump(dump.Log);
    EXPECT_EQ(dump.Text(),
              "\t\t\tParamStatusAll: AllProperties\n\t\t\t.BytesInMsg: 0 .PartType: 0 .Meaning: 0\n");
    EXPECT_EQ(tree.All->GetNodeType(), static_cast<uint32_t>(NodeParamStatusAll));
    EXPECT_TRUE(tree.All->HasVariableLength());
    // A fresh object outside any tree already has this name, so it comes from the constructor.
    // StatusTree relies on that and sets no name for All.
    EXPECT_EQ(CDbParamStatusAll().GetName(), "AllProperties");
}

}  // namespace
}  // namespace BapDb
