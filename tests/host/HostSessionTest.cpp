// The shared library as a host sees it: loaded at run time, reached through the three entry points and the
// exported interfaces only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bapdb/BapDb.h"
#include "support/TestFiles.h"

namespace {

using BapDb::Test::ReadTextFile;
using BapDb::Test::ScratchDir;

// Keeps the library loaded for as long as the object lives. The test declares it first, so it is
// destroyed last, after the other locals. The manager is not covered by this and has to be
// destroyed by hand while the object still exists.
class Library {
  public:
    Library() {
        Handle = BapDb::Test::LoadSharedLibrary(BAPDB_SHARED_LIBRARY);
        // The function pointers keep their null initialisers, so Ok() reports a failed load and a
        // missing export alike.
        if (!Handle) return;
        Create = reinterpret_cast<BapDbManagerCreateFn>(Find("BapDbManagerCreate"));
        Destroy = reinterpret_cast<BapDbManagerDestroyFn>(Find("BapDbManagerDestroy"));
        Compatible = reinterpret_cast<BapDbIsCompatibleInterfaceFn>(Find("BapDbIsCompatibleInterface"));
    }
    ~Library() { BapDb::Test::FreeSharedLibrary(Handle); }
    void* Find(const char* name) { return BapDb::Test::FindSharedLibraryFunction(Handle, name); }
    bool Ok() const { return Handle && Create && Destroy && Compatible; }

    void* Handle = nullptr;
    BapDbManagerCreateFn Create = nullptr;
    BapDbManagerDestroyFn Destroy = nullptr;
    BapDbIsCompatibleInterfaceFn Compatible = nullptr;
};

// Implemented on the host's side and called back by the library from ResolveMessageIds. An unknown
// name returns false and leaves id untouched.
class TableResolver : public BapDb::MessageIdResolver {
  public:
    bool GetMessageId(uint32_t& id, const char* name) override {
        static const std::map<std::string, uint32_t> ids = {
            {"BAP_Radio_Req", 0x63B}, {"BAP_Radio_Rsp", 0x63C}, {"BAP_Climate_Req", 0x64B}};
        auto it = ids.find(name);
        if (it == ids.end()) return false;
        id = it->second;
        return true;
    }
};

TEST(HostSession, WholeSessionThroughTheExportedInterfaces) {
    Library library;
    ASSERT_TRUE(library.Ok()) << BAPDB_SHARED_LIBRARY;
    // One accepted and one refused pair, so a function that gives the same answer to everything
    // fails.
    EXPECT_EQ(library.Compatible(3, 4), 1);
    EXPECT_EQ(library.Compatible(3, 3), 0);

    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string examples = BAPDB_EXAMPLES_DIR;
    std::string config = dir.Copy(examples + "/Config.xml", "Config.xml");
    std::string fblock = dir.Copy(examples + "/Radio_Telephone_FBlock.xml", "Radio_Telephone_FBlock.xml");
    std::string lcu = dir.Copy(examples + "/Climate_LCU.xml", "Climate_LCU.xml");

    BapDb::IManager* manager = library.Create();
    ASSERT_NE(manager, nullptr);
    BapDb::INetwork* network = manager->CreateNetwork(1, 0);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetIndex(), 1u);
    EXPECT_EQ(network->AddSwConfig(config.c_str(), nullptr), BapDb::ResultOk);
    EXPECT_EQ(network->AddFunctionCatalog(fblock.c_str(), nullptr), BapDb::ResultOk);
    EXPECT_EQ(network->AddFunctionCatalog(lcu.c_str(), nullptr), BapDb::ResultOk);
    // Adding the same path twice must be reported as such. The log check that follows still
    // expects no errors for this file.
    EXPECT_EQ(network->AddFunctionCatalog(lcu.c_str(), nullptr), BapDb::ResultFileAlreadyAdded);
    for (const std::string& file : {config, fblock, lcu}) {
        std::string log = ReadTextFile(file + ".log");
        EXPECT_NE(log.find("\nfatal errors: 0  errors: 0  "), std::string::npos) << file << "\n" << log;
    }

    // In and out: it starts as "any network" and comes back as 1, the network in which the names
    // were found.
    uint16_t index = BapDb::AnyNetworkIndex;
    uint8_t lsg = 0, fct = 0, op = 0;
    EXPECT_EQ(manager->ResolveLsgFctOp(index, "Radio", "Frequency", "Status", &lsg, &fct, &op),
              BapDb::ResultOk);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(lsg, 0x2A);
    EXPECT_EQ(fct, 17);
    EXPECT_EQ(op, 4);

    TableResolver resolver;
    // Has to run before the two lookups below, which ask for numbers that only the resolver's
    // table supplies: 0x63C for BAP_Radio_Rsp and 0x63B for BAP_Radio_Req.
    EXPECT_EQ(network->ResolveMessageIds(&resolver), BapDb::ResultOk);
    EXPECT_TRUE(manager->IsBapMessageId(1, 0, 0x63C));
    uint32_t extLsgId = 0;
    EXPECT_TRUE(manager->GetExtLsgIdOfMessage(1, 0, 0x63B, &extLsgId));
    EXPECT_EQ(extLsgId, 0x6Au);

    // Uses the numbers just resolved from the names, so lookup and decoding are tested as one
    // chain.
    BapDb::IMsg* msg = manager->CreateMsg(1, 0, lsg, fct, op);
    ASSERT_NE(msg, nullptr);
    msg->SetFlags(BapDb::SetNames | BapDb::SetRawValue | BapDb::SetPhysValue | BapDb::SetUnit |
                  BapDb::SetPath);
    msg->SetMaxParams(100);
    const uint8_t payload[] = {0x66, 0x08};  // 2150 steps of 0.05 MHz
    msg->SetData(payload, sizeof payload);
    ASSERT_EQ(msg->GetParamCount(), 1u);
    BapDb::IMsgParam* frequency = msg->GetParams()[0];
    EXPECT_STREQ(frequency->GetName(), "Frequency");
    EXPECT_EQ(frequency->GetRawValue(), 2150);
    // The factor 0.05 has no exact binary form, so 2150 * 0.05 is compared with a tolerance.
    EXPECT_NEAR(frequency->GetPhysValue(), 107.5, 1e-9);
    EXPECT_STREQ(frequency->GetUnit(), "MHz");
    // Compares pointers: the path must lead to the very entry in the list, not to an equal one.
    EXPECT_EQ(msg->FindParamByPath("Frequency"), frequency);
    ASSERT_NE(msg->GetParamTree(), nullptr);
    EXPECT_EQ(msg->GetParamTree()->GetChildCount(), 1u);
    EXPECT_NE(msg->FindDbParam("Frequency"), nullptr);
    manager->DestroyMsg(msg);

    // Choose the second Radio version, which has no Frequency function.
    BapDb::IVersionFilter* all = manager->CreateVersionFilter();
    network->FillVersionFilterAll(all);
    EXPECT_EQ(all->GetCount(), 4u);
    char text[512];
    // The text is parsed again into a second filter, and the wanted item is then taken from that
    // one, so a loss in either direction shows up below.
    ASSERT_TRUE(all->ToText(text, sizeof text));
    BapDb::IVersionFilter* copy = manager->CreateVersionFilter();
    ASSERT_TRUE(copy->FromText(text));
    const uint32_t second[4] = {3, 0, 2, 0};
    BapDb::IVersionFilterItem* wanted = copy->FindItem(nullptr, 0x2A, second);
    ASSERT_NE(wanted, nullptr);
    // Holds just the one Radio version. Applying it makes function 17, resolved as Frequency
    // above, unknown, while Radio itself is still found.
    BapDb::IVersionFilter* choice = manager->CreateVersionFilter();
    choice->AddItem(wanted->GetLsgId(), wanted->GetVersion());
    EXPECT_EQ(network->ApplyVersionFilter(choice), BapDb::ResultOk);
    BapDb::IDbNode* node = nullptr;
    EXPECT_EQ(manager->GetDbNode(1, 0, 0x2A, 17, BapDb::StopLookup, node), BapDb::ResultFctNotFound);
    // StopLookup in place of the function number ends the search at Radio itself.
    EXPECT_EQ(manager->GetDbNode(1, 0, 0x2A, BapDb::StopLookup, BapDb::StopLookup, node), BapDb::ResultOk);
    int32_t dfMajor = 0;
    EXPECT_EQ(manager->GetDbNodeIntAttribute(1, 0, 0x2A, BapDb::StopLookup, BapDb::StopLookup,
                                             BapDb::AttrDFMajor, &dfMajor),
              BapDb::AttributeAnswered);
    EXPECT_EQ(dfMajor, 2);
    // The item was found in copy, so this last use has to come before copy is released.
    EXPECT_NE(network->FindLsgForFilterItem(wanted), nullptr);
    all->Release();
    copy->Release();
    choice->Release();

    char password[64];
    EXPECT_TRUE(network->ScramblePassword("pin", password, sizeof password));
    EXPECT_EQ(password[0], '1');

    std::string dump = dir.Path("network.dump");
    network->DumpToFile(dump.c_str(), 1);
    // The filter applied above is still in force, which the heading of the dump shows. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(ReadTextFile(dump).rfind("NETWORK (filtered): ", 0), 0u);
    BapDb::IDbNode* root = manager->GetNetworkDb(1, 0);
    ASSERT_NE(root, nullptr);
    // 0x2B is one more than 0x2A, the number of Radio.
    EXPECT_EQ(root->GetChildCount(), 0x2Bu);

    // Teardown runs from the inside out: network, manager, then the library when the test returns.
    // Asking for the network in between proves that the manager no longer knows it.
    manager->DestroyNetwork(network);
    EXPECT_EQ(manager->GetNetwork(1, 0), nullptr);
    library.Destroy(manager);
}

}  // namespace
