/*
 * Checks the manager from its C entry points down to networks, name resolution, node lookup,
 * message ids and message creation. Tests that need descriptions copy XML fixtures into a scratch
 * directory and load them through AddNetwork, while the others work on an empty CManager.
 * Resolution tests are tables of ResolveCase rows run by CheckResolve, which presets the outputs
 * so that untouched ones show. A network has two addresses that must not be mixed up: the number
 * chosen by the caller, and a one-based index that shifts when an earlier network is destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "bapdb/BapDb.h"
#include "db/DbNetwork.h"
#include "manager/Manager.h"
#include "manager/Network.h"
#include "support/MapResolver.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using Test::MapResolver;
using Test::ScratchDir;

// Given as an LSG, function or OpCode number, it ends the lookup at the level above.
constexpr uint32_t Stop = StopLookup;

// Both numbers must match exactly: an older minor version such as 3.3 is refused just like the
// newer 3.5.
TEST(EntryPoints, CompatibleOnlyWithInterface34) {
    struct Case {
        int32_t Major, Minor, Expected;
    } cases[] = {{3, 4, 1}, {3, 3, 0}, {4, 4, 0}, {4, 3, 0}, {3, 5, 0}, {-3, 4, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(BapDbIsCompatibleInterface(c.Major, c.Minor), c.Expected) << c.Major << "." << c.Minor;
    }
}

TEST(EntryPoints, CreateAndDestroyManagerWithNetworks) {
    IManager* manager = BapDbManagerCreate();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->CreateNetwork(1, 0), nullptr);
    ASSERT_NE(manager->CreateNetwork(1, 1), nullptr);
    // The two networks are still registered here; the host does not have to destroy them first.
    BapDbManagerDestroy(manager);
    // A null manager is accepted and ignored.
    BapDbManagerDestroy(nullptr);
}

TEST(Manager, CreateNetworkRejectsOtherKindsAndExistingKeys) {
    CManager manager;
    EXPECT_EQ(manager.CreateNetwork(2, 0), nullptr);
    EXPECT_EQ(manager.CreateNetwork(0, 0), nullptr);
    INetwork* first = manager.CreateNetwork(1, 7);
    ASSERT_NE(first, nullptr);
    // A second request for the same kind and number gives null, not the existing handle, and the
    // count below stays at 1.
    EXPECT_EQ(manager.CreateNetwork(1, 7), nullptr);
    EXPECT_EQ(manager.GetNetwork(1, 7), first);
    // The index counts from 1 in order of creation and is independent of the network number 7.
    EXPECT_EQ(first->GetIndex(), 1u);
    EXPECT_EQ(first->GetNetworkKind(), 1u);
    EXPECT_EQ(first->GetNetworkNumber(), 7u);
    EXPECT_EQ(manager.Networks.GetCount(), 1u);
    EXPECT_EQ(manager.GetNetwork(1, 8), nullptr);
}

TEST(Manager, IndexesStayDenseAfterDestroy) {
    CManager manager;
    INetwork* a = manager.CreateNetwork(1, 1);
    INetwork* b = manager.CreateNetwork(1, 2);
    INetwork* c = manager.CreateNetwork(1, 3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->GetIndex(), 3u);
    // Removing the middle network closes the gap: the third one moves from index 3 to 2, the first
    // keeps index 1.
    manager.DestroyNetwork(b);
    EXPECT_EQ(static_cast<INetwork*>(manager.GetNetworkByIndex(2)), c);
    EXPECT_EQ(c->GetIndex(), 2u);
    EXPECT_EQ(a->GetIndex(), 1u);
    // Two networks are left, so 0 and 3 are the nearest indexes outside the valid range 1 to 2.
    EXPECT_EQ(manager.GetNetworkByIndex(0), nullptr);
    EXPECT_EQ(manager.GetNetworkByIndex(3), nullptr);
    EXPECT_EQ(manager.GetNetwork(1, 2), nullptr);
    EXPECT_EQ(manager.GetNetworkDbByIndex(1), manager.FindNetwork(1, 1)->GetDbNetwork());

    // A handle of another manager is not destroyed by this one.
    CManager other;
    // It has the same kind and number as a network of the first manager, so a comparison by key
    // instead of by handle would destroy the wrong one.
    INetwork* foreign = other.CreateNetwork(1, 1);
    manager.DestroyNetwork(foreign);
    manager.DestroyNetwork(nullptr);
    EXPECT_EQ(manager.Networks.GetCount(), 2u);
    EXPECT_EQ(other.GetNetwork(1, 1), foreign);
    EXPECT_EQ(foreign->GetIndex(), 1u);
}

TEST(Manager, ClientsAreStoredAndRemovedByValue) {
    CManager manager;
    int a = 0, b = 0;
    manager.RegisterClient(&a);
    manager.RegisterClient(&b);
    // The same pointer is registered twice, yet the single UnregisterClient below must leave no
    // entry for it.
    manager.RegisterClient(&a);
    manager.UnregisterClient(&a);
    ASSERT_EQ(manager.Clients.size(), 1u);
    EXPECT_EQ(manager.Clients.front(), &b);
    // Removing a client that is no longer registered changes nothing.
    manager.UnregisterClient(&a);
    EXPECT_EQ(manager.Clients.size(), 1u);
}

// One row of a resolution table: the three texts to resolve, where null means the part is not
// given, then the expected result and the expected outputs.
struct ResolveCase {
    const char* Lsg;
    const char* Fct;
    const char* Op;
    uint32_t Result;
    uint8_t LsgId, FctId, OpCode;  // 0xEE: not written
};

// Runs one row and compares the result and all three outputs, so a row also fixes what is left
// behind on failure.
void CheckResolve(CManager& manager, uint16_t networkIndex, const ResolveCase& c) {
    // A std::string must not be built from a null pointer, so missing parts appear as a dash in
    // the trace.
    SCOPED_TRACE(std::string(c.Lsg ? c.Lsg : "-") + " / " + (c.Fct ? c.Fct : "-") + " / " +
                 (c.Op ? c.Op : "-"));
    // No row expects 0xEE as a real id, so finding it afterwards proves the output was not
    // written.
    uint8_t lsg = 0xEE, fct = 0xEE, op = 0xEE;
    // ResolveLsgFctOp can change the index it is given, so it works on a local variable.
    uint16_t index = networkIndex;
    EXPECT_EQ(manager.ResolveLsgFctOp(index, c.Lsg, c.Fct, c.Op, &lsg, &fct, &op), c.Result);
    EXPECT_EQ(lsg, c.LsgId);
    EXPECT_EQ(fct, c.FctId);
    EXPECT_EQ(op, c.OpCode);
}

TEST(ManagerResolve, NumericTextsNeedNoNetwork) {
    CManager manager;  // no network at all
    // The rows mark the limits: LSG 1 and 255 pass while 0 and 256 fail, function 63 passes and 64
    // fails, OpCode 7 passes and 8 fails. Numbers already read stay written when a later part
    // fails: 0x2A / 64 leaves 42 in the LSG and reports ResultFctNotFound. A numeric function is
    // even written when the LSG is a name, as in Radio / 16 / Status.
    const ResolveCase cases[] = {
        {"0x2A", "5", "2", ResultOk, 42, 5, 2},
        {"0b101010", "0x3F", "7", ResultOk, 42, 63, 7},
        {"255", nullptr, nullptr, ResultOk, 255, 0xEE, 0xEE},
        {"1", nullptr, "Status", ResultOk, 1, 0xEE, 0xEE},  // no function: the OpCode is not looked at
        {nullptr, "5", "2", ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
        {"0", nullptr, nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
        {"256", nullptr, nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
        {"-1", nullptr, nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
        {"0x2A", "64", nullptr, ResultFctNotFound, 42, 0xEE, 0xEE},
        {"0x2A", "-1", nullptr, ResultFctNotFound, 42, 0xEE, 0xEE},
        {"0x2A", "Volume", nullptr, ResultFctNotFound, 42, 0xEE, 0xEE},
        {"0x2A", "5", "8", ResultOpNotFound, 42, 5, 0xEE},
        {"0x2A", "5", "Status", ResultOpNotFound, 42, 5, 0xEE},
        {"Radio", "16", "Status", ResultOpNotFound, 0xEE, 16, 0xEE},
        {"Radio", nullptr, "Status", ResultFctNotFound, 0xEE, 0xEE, 0xEE},
        {"Radio", nullptr, "4", ResultFctNotFound, 0xEE, 0xEE, 0xEE},
        // Names need a network: none at index 1, none at all for "any network".
        {"Radio", "Volume", nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
    };
    for (const ResolveCase& c : cases) CheckResolve(manager, AnyNetworkIndex, c);
    // With a definite index the missing network itself is reported, whereas the search over any
    // network above ends in ResultLsgNotFound.
    CheckResolve(manager, 1, {"Radio", nullptr, nullptr, ResultNetworkNotFound, 0xEE, 0xEE, 0xEE});
}

// Gives each test its own manager and scratch directory, plus AddNetwork to fill the manager with
// loaded networks.
class ManagerWithNetworks : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running without a usable directory.
    void SetUp() override { ASSERT_TRUE(Dir.Ok()); }

    // Creates network number of kind 1 and loads a copy of the fixture into it. Null comes back
    // only if the network could not be created; a failed load is recorded as a test failure, but
    // the handle is still returned.
    INetwork* AddNetwork(uint16_t number, const std::string& fixture) {
        INetwork* network = Manager.CreateNetwork(1, number);
        if (!network) return nullptr;
        // The number becomes part of the file name, so Config.xml loaded into networks 0 and 1
        // gives the separate files 0_Config.xml and 1_Config.xml.
        std::string path = Dir.Copy("manager/" + fixture, std::to_string(number) + "_" + fixture);
        EXPECT_EQ(network->AddSwConfig(path.c_str(), nullptr), ResultOk) << fixture;
        return network;
    }

    // Declared before the manager, so the manager is destroyed first.
    ScratchDir Dir;
    CManager Manager;
};

TEST_F(ManagerWithNetworks, NamesResolvedInOneNetwork) {
    AddNetwork(0, "Config.xml");
    // Within one network, the parts found before a failure stay written: Radio / Volume / Ack
    // reports the OpCode but leaves 0x2A and 16. A named OpCode needs a named function, so Radio /
    // 16 / Set fails without the LSG being looked up, while the reverse mix Radio / Volume / 0
    // works.
    const ResolveCase cases[] = {
        {"Radio", nullptr, nullptr, ResultOk, 0x2A, 0xEE, 0xEE},
        {"Radio", "Frequency", nullptr, ResultOk, 0x2A, 17, 0xEE},
        {"Radio", "Volume", "Set", ResultOk, 0x2A, 16, 0},
        {"Radio", "16", "Set", ResultOpNotFound, 0xEE, 16, 0xEE},
        {"Radio", "Volume", "0", ResultOk, 0x2A, 16, 0},
        {"Radio", "Volume", "Ack", ResultOpNotFound, 0x2A, 16, 0xEE},
        {"Radio", "Nope", nullptr, ResultFctNotFound, 0x2A, 0xEE, 0xEE},
        {"Nope", nullptr, nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
    };
    for (const ResolveCase& c : cases) CheckResolve(Manager, 1, c);
    // Index 2 does not exist, because the only network, number 0, has index 1.
    CheckResolve(Manager, 2, {"Radio", nullptr, nullptr, ResultNetworkNotFound, 0xEE, 0xEE, 0xEE});
}

TEST_F(ManagerWithNetworks, AnyNetworkAgreesOrReportsAmbiguity) {
    AddNetwork(0, "Config.xml");
    AddNetwork(1, "Config.xml");
    uint16_t index = AnyNetworkIndex;
    uint8_t lsg = 0, fct = 0, op = 0;
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Radio", "Volume", "Status", &lsg, &fct, &op), ResultOk);
    EXPECT_EQ(index, AnyNetworkIndex);  // two networks matched
    EXPECT_EQ(lsg, 0x2A);
    EXPECT_EQ(fct, 16);
    EXPECT_EQ(op, 4);

    AddNetwork(2, "OtherIdConfig.xml");  // Radio as 0x2B
    // The networks now disagree about Radio, 0x2A against 0x2B, so no id can be chosen.
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Radio", nullptr, nullptr, &lsg, &fct, &op), ResultLsgAmbiguous);
    // The conflict concerns Radio only; Phone still resolves, and more than one network matches
    // it.
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Phone", nullptr, nullptr, &lsg, &fct, &op), ResultOk);
    EXPECT_EQ(index, AnyNetworkIndex);
}

TEST_F(ManagerWithNetworks, AnyNetworkFunctionAmbiguityAndSingleMatchIndex) {
    AddNetwork(0, "Config.xml");
    AddNetwork(1, "OtherFctConfig.xml");  // Radio 0x2A with Volume as function 20, no Phone
    uint16_t index = AnyNetworkIndex;
    uint8_t lsg = 0, fct = 0, op = 0;
    // Both networks agree on LSG 0x2A but give Volume as 16 and 20, so the ambiguity is reported
    // one level lower.
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Radio", "Volume", nullptr, &lsg, &fct, &op),
              ResultFctAmbiguous);

    // The index is both input and output. It has to be reset before each search, or a single match
    // would confine the next search to that network.
    index = AnyNetworkIndex;
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Phone", "Dial", "Result", &lsg, &fct, &op), ResultOk);
    EXPECT_EQ(index, 1u);  // only the first network knows Phone
    EXPECT_EQ(lsg, 0x28);

    index = AnyNetworkIndex;
    // Both networks know Radio, but only the first has Frequency, so it counts as the single
    // match.
    EXPECT_EQ(Manager.ResolveLsgFctOp(index, "Radio", "Frequency", nullptr, &lsg, &fct, &op), ResultOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(fct, 17);

    // A failed search over any network leaves all outputs unwritten, unlike a search in one
    // network, which keeps the parts it found.
    const ResolveCase failures[] = {
        {"Nope", nullptr, nullptr, ResultLsgNotFound, 0xEE, 0xEE, 0xEE},
        {"Radio", "Nope", nullptr, ResultFctNotFound, 0xEE, 0xEE, 0xEE},
        // The second network's missing LSG does not replace the first one's missing function.
        {"Phone", "Nope", nullptr, ResultFctNotFound, 0xEE, 0xEE, 0xEE},
        {"Radio", "Frequency", "Set", ResultOpNotFound, 0xEE, 0xEE, 0xEE},
        // The second network does not know Phone; the first one's failure on the OpCode decides.
        {"Phone", "Dial", "Abort", ResultOpNotFound, 0xEE, 0xEE, 0xEE},
    };
    for (const ResolveCase& c : failures) CheckResolve(Manager, AnyNetworkIndex, c);

    std::vector<CNetwork*> matched;
    // Null outputs are allowed for parts that are not requested; both networks match because they
    // agree on Radio.
    EXPECT_EQ(Manager.ResolveInAllNetworks(matched, "Radio", nullptr, nullptr, &lsg, nullptr, nullptr),
              ResultOk);
    EXPECT_EQ(matched.size(), 2u);
}

TEST_F(ManagerWithNetworks, GetDbNodeByNumbers) {
    AddNetwork(0, "Config.xml");
    // The first Stop decides the depth and the numbers after it are ignored: Stop, 16, 4 gives the
    // network node, and 0x2A, Stop, 4 the LSG node. A kind of Stop or the number 0xFFFF selects no
    // network, which is reported differently from network 5, which does not exist.
    struct Case {
        uint32_t Kind;
        uint16_t Number;
        uint32_t Lsg, Fct, Op;
        uint32_t Result;
        int32_t NodeType;  // -1: null
    } cases[] = {
        {Stop, 0, Stop, Stop, Stop, ResultNoDescriptions, -1},
        {1, 0xFFFF, Stop, Stop, Stop, ResultNoDescriptions, -1},
        {1, 5, Stop, Stop, Stop, ResultNetworkNotFound, -1},
        {1, 0, Stop, 16, 4, ResultOk, NodeNetwork},
        {1, 0, 0x2A, Stop, 4, ResultOk, NodeLsg},
        {1, 0, 0x2A, 16, Stop, ResultOk, NodeFct},
        {1, 0, 0x2A, 16, 4, ResultOk, NodeOp},
        {1, 0, 0x30, Stop, Stop, ResultLsgNotFound, -1},
        {1, 0, 0x2A, 40, Stop, ResultFctNotFound, -1},
        {1, 0, 0x2A, 16, 6, ResultOpNotFound, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.Kind << ":" << c.Number << " " << c.Lsg << "/" << c.Fct << "/" << c.Op);
        IDbNode* node = reinterpret_cast<IDbNode*>(&Manager);  // must be overwritten
        EXPECT_EQ(Manager.GetDbNode(c.Kind, c.Number, c.Lsg, c.Fct, c.Op, node), c.Result);
        if (c.NodeType < 0) {
            EXPECT_EQ(node, nullptr);
            continue;
        }
        ASSERT_NE(node, nullptr);
        int32_t type = -1;
        // Checking the node type shows that the lookup ended at the right level, which the result
        // code alone does not tell.
        EXPECT_EQ(node->GetIntAttribute(AttrNodeType, type), AttributeAnswered);
        EXPECT_EQ(type, c.NodeType);
    }
    EXPECT_EQ(Manager.GetNetworkDb(1, 0), static_cast<IDbNode*>(Manager.FindNetworkDb(1, 0)));
    EXPECT_EQ(Manager.GetNetworkDb(1, 9), nullptr);
}

TEST_F(ManagerWithNetworks, GetDbNodeIntAttribute) {
    AddNetwork(0, "Config.xml");
    int32_t value = 0;
    // Network 7 of kind 7 does not exist either, so this result shows that the output pointer is
    // checked before the lookup.
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(7, 7, Stop, Stop, Stop, AttrId, nullptr), ResultMissingArgument);
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(1, 3, Stop, Stop, Stop, AttrId, &value), ResultNetworkNotFound);
    // The return value carries either the failure of the lookup or the node's answer for the
    // attribute.
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(1, 0, 0x2A, Stop, Stop, AttrId, &value), AttributeAnswered);
    EXPECT_EQ(value, 0x2A);
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(1, 0, 0x2A, Stop, Stop, AttrDFMajor, &value), AttributeAnswered);
    EXPECT_EQ(value, 1);
    // An unknown attribute must leave the caller's value alone, which the preset 99 makes visible.
    value = 99;
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(1, 0, 0x2A, Stop, Stop, 999, &value), AttributeUnknown);
    EXPECT_EQ(value, 99);
    EXPECT_EQ(Manager.GetDbNodeIntAttribute(1, 0, 0x31, Stop, Stop, AttrId, &value), ResultLsgNotFound);
}

TEST_F(ManagerWithNetworks, MessageIdsThroughTheManager) {
    INetwork* network = AddNetwork(0, "Config.xml");
    uint32_t ext = 0;
    // Loading a configuration is not enough: ids are known only after ResolveMessageIds has mapped
    // the message names.
    EXPECT_FALSE(Manager.IsBapMessageId(1, 0, 0x101));
    MapResolver resolver({{"Radio_Req", 0x100}, {"Radio_Rsp", 0x101}});
    network->ResolveMessageIds(&resolver);
    EXPECT_TRUE(Manager.IsBapMessageId(1, 0, 0x101));
    EXPECT_FALSE(Manager.IsBapMessageId(1, 1, 0x101));
    EXPECT_FALSE(Manager.IsBapMessageId(1, 0, 0x102));
    EXPECT_TRUE(Manager.GetExtLsgIdOfMessage(1, 0, 0x100, &ext));
    EXPECT_EQ(ext, 0x6Au);
    EXPECT_FALSE(Manager.GetExtLsgIdOfMessage(1, 1, 0x100, &ext));
    EXPECT_EQ(ext, 0x6Au);  // no such network: nothing is forwarded
    EXPECT_FALSE(Manager.GetExtLsgIdOfMessage(1, 0, 0x102, &ext));
    EXPECT_EQ(ext, 0u);  // the network answers an unknown id with 0
    // The output is optional, so a caller may ask only whether the message is known.
    EXPECT_TRUE(Manager.GetExtLsgIdOfMessage(1, 0, 0x100, nullptr));
}

TEST_F(ManagerWithNetworks, MessagesForMissingNodesAreStillCreated) {
    IMsg* early = Manager.CreateMsg(1, 0, 0x2A, 16, 4);  // before the network exists
    AddNetwork(0, "Config.xml");
    IMsg* late = Manager.CreateMsg(1, 0, 0x2A, 16, 4);
    IMsg* unknown = Manager.CreateMsg(1, 3, 0x2A, 16, 4);
    ASSERT_TRUE(early && late && unknown);
    EXPECT_EQ(early->GetLsgName(), nullptr);  // the lookup is not repeated
    ASSERT_NE(late->GetOpName(), nullptr);
    EXPECT_STREQ(late->GetOpName(), "Status");
    EXPECT_EQ(unknown->GetFctName(), nullptr);
    // The message keeps the network number it was created with, although no such network exists.
    EXPECT_EQ(unknown->GetNetworkNumber(), 3u);
    Manager.DestroyMsg(early);
    Manager.DestroyMsg(late);
    Manager.DestroyMsg(unknown);
    Manager.DestroyMsg(nullptr);
}

}  // namespace
}  // namespace BapDb
