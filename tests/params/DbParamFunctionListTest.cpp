/*
 * Checks how a function-list parameter turns a bit field into one entry for the whole field and
 * one per set bit, each bit standing for a function id. ListTree supplies the node tree, and a
 * Decoding supplies payload, flags and context. Disassemble appends to the context's entries,
 * advances its Pos and may replace its StatusFunctions, and the decoding tests look at these
 * results. Function names come from the context's Lsg, which must therefore be set before
 * decoding. The last test covers the dump and the lookup, which need no payload.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/MsgParam.h"
#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "import/Diagnostics.h"
#include "params/DbParamFunctionList.h"
#include "support/Chain.h"
#include "support/Decoding.h"
#include "support/DumpCapture.h"

namespace BapDb {
namespace {

using Test::Decoding;
using Test::DumpCapture;
using Test::NetNode;

// Network, LSG with named functions 2, 3 and 15, and the function list below function 3.
struct ListTree {
    ListTree() {
        Lsg.SetParent(&Net);
        Lsg.SetName("Lsg");
        const struct {
            uint32_t Id;
            const char* Name;
        } fcts[] = {{2, "BAP_Config"}, {3, "FunctionList"}, {15, "Volume"}};
        for (const auto& f : fcts) {
            auto* fct = new CDbFct();
            fct->Id = f.Id;
            fct->SetName(f.Name);
            fct->SetParent(&Lsg);
            Lsg.FctList.SetAtGrow(fct, f.Id);
        }
        List = new CDbParamFunctionList();
        List->SetName("FunctionList");
        // Six bytes is the least the list expects, not a cap: a 4-byte payload is decoded and then
        // reported as too short, while an 8-byte one is read in full.
        List->BytesInMsg = 6;
        // The functions must be stored before this call, because its result becomes the list's
        // parent and is used without a null check.
        CDbFct* owner = Lsg.GetFct(3);
        List->SetParent(owner);
        owner->ParamList.Append(List);
    }
    NetNode Net;
    CDbLsg Lsg;
    CDbParamFunctionList* List = nullptr;
};

constexpr uint32_t AllFields = ReportLengthErrors | SetNames | SetRawHex | SetValueText | SetSymbolText |
                               SetPhysValue | SetPath | SetRawValue;
constexpr uint32_t Expand = AllFields | ExpandFunctions;
// The error is placed at 0 in the 4-byte case too, although Pos has already moved to 4.
const std::string ShortError =
    "1@0 0/0 d= pt0 L0 e1 M n=# Parameter 'FunctionList' exceeds message length # v= h= s= p=";

struct ListCase {
    const char* Label;
    std::vector<uint8_t> Payload;
    uint32_t Flags;
    std::vector<std::string> Entries;
    int32_t PosAfter;
    std::set<int32_t> StatusFunctions;  // starts as {60}
};

// Ids count from the top bit of byte 0, so id = 8 * byte + bit from the left. 0x38 is 0011 1000
// and gives 2, 3 and 4; 0x01 in byte 1 gives 15; 0x80 in byte 2 gives 16. An entry's position is
// the byte that holds its bit. Id 4 has no symbol text because the tree has no such function, yet
// it is still listed.
TEST(DbParamFunctionListDecode, BitsAreFunctionIds) {
    const std::vector<ListCase> cases = {
        {"ids 2, 3 and 4",
         {0x38, 0x00, 0x00, 0x00, 0x00, 0x00},
         Expand,
         {"8@0 6/48 d=380000000000 pt0 L0 e0 n=FunctionList v= h=380000000000 s= p=FunctionList",
          "9@0 1/1 d=01 pt1 L1 e0 n=Function02 v= 2 h=02 s=BAP_Config p=FunctionList.Function02 f=1 r=1",
          "9@0 1/1 d=01 pt1 L1 e0 n=Function03 v= 3 h=03 s=FunctionList p=FunctionList.Function03 f=1 r=1",
          "9@0 1/1 d=01 pt1 L1 e0 n=Function04 v= 4 h=04 s= p=FunctionList.Function04 f=1 r=1"},
         6,
         {2, 3, 4}},
        {"ids across bytes",
         {0x00, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01},
         Expand,
         {"8@0 8/64 d=0001800000000001 pt0 L0 e0 n=FunctionList v= h=0001800000000001 s= p=FunctionList",
          "9@1 1/1 d=01 pt1 L1 e0 n=Function15 v=15 h=0F s=Volume p=FunctionList.Function15 f=1 r=1",
          "9@2 1/1 d=01 pt1 L1 e0 n=Function16 v=16 h=10 s= p=FunctionList.Function16 f=1 r=1",
          "9@7 1/1 d=01 pt1 L1 e0 n=Function63 v=63 h=3F s= p=FunctionList.Function63 f=1 r=1"},
         8,
         {15, 16, 63}},
        {"at most 8 bytes",
         {0, 0, 0, 0, 0, 0, 0, 0, 0xFF},
         Expand,
         {"8@0 8/64 d=0000000000000000 pt0 L0 e0 n=FunctionList v= h=0000000000000000 s= p=FunctionList"},
         8,
         {}},
        {"4 bytes: decoded, then too short",
         {0x20, 0x00, 0x00, 0x00},
         Expand,
         {"8@0 4/32 d=20000000 pt0 L0 e0 n=FunctionList v= h=20000000 s= p=FunctionList",
          "9@0 1/1 d=01 pt1 L1 e0 n=Function02 v= 2 h=02 s=BAP_Config p=FunctionList.Function02 f=1 r=1",
          ShortError},
         4,
         {2}},
        {"no bytes", {}, Expand, {ShortError}, 0, {60}},
        {"no bytes, not reported", {}, Expand & ~ReportLengthErrors, {}, 0, {60}},
        {"without expansion the set stays",
         {0x38, 0x00, 0x00, 0x00, 0x00, 0x00},
         AllFields,
         {"8@0 6/48 d=380000000000 pt0 L0 e0 n=FunctionList v= h=380000000000 s= p=FunctionList"},
         6,
         {60}},
        {"nothing filled that is not asked",
         {0x20, 0x00, 0x00, 0x00, 0x00, 0x00},
         ExpandFunctions,
         {"8@0 6/48 d=200000000000 pt0 L0 e0 n= v= h= s= p=", "9@0 1/1 d=01 pt1 L1 e0 n= v= h= s= p="},
         6,
         {2}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.Label);
        ListTree tree;
        Decoding d(c.Payload, c.Flags);
        d.Context.Lsg = &tree.Lsg;
        // The preset 60 tells replacing from leaving alone: an all-zero payload empties the set,
        // while no payload or no ExpandFunctions keeps 60.
        d.Context.StatusFunctions = {60};
        tree.List->Disassemble(d.Context);
        EXPECT_EQ(d.Entries(), c.Entries);
        EXPECT_EQ(d.Context.Pos, c.PosAfter);
        EXPECT_EQ(d.Context.StatusFunctions, c.StatusFunctions);
    }
}

TEST(DbParamFunctionListDecode, NamesOnlyFromTheMessageLsg) {
    ListTree tree;
    Decoding d({0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, ExpandFunctions | SetSymbolText);
    d.Context.Lsg = &tree.Net;  // not an LSG: no function names
    tree.List->Disassemble(d.Context);
    // One entry for the list and one for id 2, so index 1 is the function.
    ASSERT_EQ(d.Context.Params.size(), 2u);
    EXPECT_FALSE(d.Context.Params[1]->HasSymbolText());
}

TEST(DbParamFunctionListDecode, PathAndLevelFollowTheContext) {
    ListTree tree;
    Decoding d({0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, ExpandFunctions | SetPath);
    d.Context.SetArrayIndex(tree.List, 1);
    // The list lies three parents below Net, so 3 - 2 gives level 1 and its functions get 2; the
    // list's array index is passed on to them as well.
    d.Context.LevelOffset = -2;
    tree.List->Disassemble(d.Context);
    EXPECT_EQ(d.Entries(), (std::vector<std::string>{
                               "8@0 6/48 d=200000000000 pt0 L1 e0 n= v= h= s= p=FunctionList[1] i=1",
                               "9@0 1/1 d=01 pt1 L2 e0 n= v= h= s= p=FunctionList[1].Function02 i=1"}));
}

TEST(DbParamFunctionList, DumpAndShape) {
    ListTree tree;
    DumpCapture dump;
    ASSERT_TRUE(dump.Ok());
    tree.List->Dump(dump.Log);
    EXPECT_EQ(dump.Text(),
              "\t\t\tParamFunctionList: FunctionList\n\t\t\t.BytesInMsg: 6 .PartType: 0 .Meaning: 0\n");
    EXPECT_TRUE(tree.List->HasVariableLength());
    EXPECT_EQ(tree.List->GetNodeType(), static_cast<uint32_t>(NodeParamFunctionList));
    EXPECT_EQ(tree.List->FindParam("FunctionList"), tree.List);
    // Function02 exists only as a decoded entry; the tree holds no node for it, so the lookup
    // finds nothing.
    EXPECT_EQ(tree.List->FindParam("FunctionList.Function02"), nullptr);
}

}  // namespace
}  // namespace BapDb
