/*
 * Exercises CDbNetwork with real fixture files: loading software configurations and function
 * catalogs, choosing the visible LSG versions, looking up nodes, resolving message ids and dumping
 * the tree. Files are copied into a scratch directory, loaded from there, and checked through the
 * result code, the log written beside the copy and the network's own state. Loading fills AllLsgs
 * and Messages, while ApplyVersionFilter builds the child view that the lookups work on, so it has
 * to run between a load and a lookup. DbNetworkLoad starts from an empty network; DbNetworkLoaded
 * adds the load and the default filter for tests that need a view.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "db/DbOp.h"
#include "import/ContainerLibrary.h"
#include "import/Diagnostics.h"
#include "manager/VersionFilter.h"
#include "platform/Platform.h"
#include "support/DumpCapture.h"
#include "support/MapResolver.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using Test::DumpText;
using Test::MapResolver;
using Test::ReadFile;
using Test::ReadTextFile;
using Test::ScratchDir;

// Both headers begin with a newline and end with a blank line; the exact log comparisons depend on
// that spacing.
constexpr const char* SwConfigHeader = "\nImport of software configuration\n\n";
constexpr const char* CatalogHeader = "\nImport of function catalog\n\n";

// Tries to load the library by name and releases it at once, so the probe leaves no extra
// reference behind. The handle is afterwards compared with null, not used.
bool ContainerLibraryPresent() {
    Platform::LibraryHandle library = Platform::LoadLibraryByName(ContainerLibraryName);
    if (library) Platform::FreeLibrary(library);
    return library != nullptr;
}

// gtest builds a new fixture object for each test, so neither files nor imported LSGs carry over
// from one test to the next.
class DbNetworkLoad : public ::testing::Test {
  protected:
    // A fatal failure here keeps gtest from running the test body, so no test works on a directory
    // that could not be set up.
    void SetUp() override { ASSERT_TRUE(Dir.Ok()); }

    // Loads tests/data/network/<fixture> copied under name; returns the result code.
    uint32_t LoadSwConfig(const std::string& fixture, const std::string& name) {
        // The temporary path string lives until the end of the full expression, which keeps the
        // c_str() pointer valid for the whole call. The null second argument means no password
        // text is given.
        return Network.LoadSwConfig(Dir.Copy("network/" + fixture, name).c_str(), nullptr);
    }
    uint32_t LoadCatalog(const std::string& fixture, const std::string& name) {
        return Network.LoadFunctionCatalog(Dir.Copy("network/" + fixture, name).c_str(), nullptr);
    }

    // Members are destroyed in reverse order, so Network goes before the directory its files were
    // loaded from.
    ScratchDir Dir;
    CDbNetwork Network;
};

TEST_F(DbNetworkLoad, PlainFileWritesWholeLogBesideIt) {
    ASSERT_EQ(LoadSwConfig("Config.xml", "a.xml"), ResultOk);
    // The whole file is compared, so one extra record or a changed blank line fails the test. The
    // log is the header, the records, an empty line and the summary with its counts.
    EXPECT_EQ(ReadTextFile(Dir.Path("a.xml.log")),
              std::string(SwConfigHeader) +
                  "Warning #0126 in '/':\n  Double assignment of message Radio_Req to extended LSG ID\n"
                  "\nfatal errors: 0  errors: 0  warnings: 1\n");
}

// One document with its expected log. Catalog selects both the loader and the header. Records must
// end with a newline, because the test adds a second one to form the empty line before Summary;
// Summary has no newline of its own.
struct BrokenDocumentCase {
    const char* Fixture;
    bool Catalog;
    uint32_t Result;
    const char* Records;
    const char* Summary;
};

TEST_F(DbNetworkLoad, BrokenDocumentsGiveExactLogs) {
    const BrokenDocumentCase cases[] = {
        {"WrongRoot.xml", false, ResultLoadFailed, "Error #0001 in ' ':\n  Cannot find root tag Config\n",
         "fatal errors: 0  errors: 1  warnings: 0"},
        {"WrongRootCatalog.xml", true, ResultLoadFailed,
         "Error #0002 in ' ':\n  Unknown format. Cannot find root tag FunctionCatalog/LCU\n",
         "fatal errors: 0  errors: 1  warnings: 0"},
        // Errors below the root are only visible in the log: the document still loads.
        {"BrokenGroups.xml", false, ResultOk,
         "Warning #0126 in '/':\n  Double assignment of message Radio_Req to extended LSG ID\n"
         "Error #0013 in '/':\n  Can not find child element <LsgConfig>\n"
         "Error #0010 in '//':\n  Missing required attribute id\n"
         "Error #0008 in '/':\n  Failed to import element <FLsg>\n",
         "fatal errors: 0  errors: 3  warnings: 1"},
    };
    for (const BrokenDocumentCase& c : cases) {
        SCOPED_TRACE(c.Fixture);
        // A network per case, in place of the fixture's, keeps LSGs and messages of one document
        // from causing extra records in the next log.
        CDbNetwork network;
        std::string path = Dir.Copy(std::string("network/") + c.Fixture, c.Fixture);
        uint32_t result = c.Catalog ? network.LoadFunctionCatalog(path.c_str(), nullptr)
                                    : network.LoadSwConfig(path.c_str(), nullptr);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(ReadTextFile(path + ".log"), std::string(c.Catalog ? CatalogHeader : SwConfigHeader) +
                                                   c.Records + "\n" + c.Summary + "\n");
    }
}

TEST_F(DbNetworkLoad, UnreadableFilesFailWithoutLog) {
    // Two different failures: a null path gives ResultFileNotFound, whereas a well-formed path to
    // a file that does not exist gives ResultLoadFailed.
    EXPECT_EQ(Network.LoadSwConfig(nullptr, nullptr), ResultFileNotFound);
    EXPECT_EQ(Network.LoadSwConfig(Dir.Path("missing.xml").c_str(), nullptr), ResultLoadFailed);
    EXPECT_FALSE(Dir.Exists("missing.xml.log"));
    // An empty file exists but still leaves no log. Unparsable content does leave one, as the
    // NotXml.bin case in the next test shows.
    std::string empty = Dir.Write("empty.xml", "");
    EXPECT_EQ(Network.LoadSwConfig(empty.c_str(), nullptr), ResultLoadFailed);
    EXPECT_FALSE(Dir.Exists("empty.xml.log"));
    // Beyond the full-path limit.
    std::string longPath = "/" + std::string(300, 'a') + ".xml";
    // The path has 1 + 300 + 4 = 305 characters and gives the same result as a null path, not that
    // of a missing file.
    EXPECT_EQ(Network.LoadSwConfig(longPath.c_str(), nullptr), ResultFileNotFound);
}

TEST_F(DbNetworkLoad, OtherKindsContainerExtensionIsReadAsXml) {
    // ".xmb" is a catalog container; for a software configuration it is a plain document.
    EXPECT_EQ(LoadSwConfig("Config.xml", "cfg.xmb"), ResultOk);
    EXPECT_TRUE(Dir.Exists("cfg.xmb.log"));
    // Three LSGs: two versions of Radio and one Phone. The count shows that the content was really
    // imported, not just accepted.
    EXPECT_EQ(Network.AllLsgs.GetCount(), 3u);

    std::string packed = Dir.Copy("network/NotXml.bin", "packed.xmb");
    EXPECT_EQ(Network.LoadSwConfig(packed.c_str(), nullptr), ResultLoadFailed);
    EXPECT_TRUE(Dir.Exists("packed.xmb.log"));

    // The reverse case: ".xm1" is the container extension for software configurations, so a
    // catalog with that name is read as plain XML.
    EXPECT_EQ(LoadCatalog("UnknownVersion_FBlock.xml", "cat.xm1"), ResultOk);
    EXPECT_TRUE(Dir.Exists("cat.xm1.log"));
}

TEST_F(DbNetworkLoad, ContainerExtensionIgnoresCaseAndNeedsTheLibrary) {
    // The expected ResultContainerLibrary arises when the library cannot be loaded, so the test
    // has no meaning on a machine that has one.
    if (ContainerLibraryPresent()) GTEST_SKIP() << "a container library is installed";
    struct Case {
        const char* Name;
        bool Catalog;
    } cases[] = {{"cfg.XM1", false}, {"cfg.xm1", false}, {"cat.XMB", true}, {"cat.Xmb", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The content is the valid Config.xml that loads elsewhere under a plain name; the
        // extension alone sends it down the container route and makes it fail.
        std::string path = Dir.Copy("network/Config.xml", c.Name);
        uint32_t result = c.Catalog ? Network.LoadFunctionCatalog(path.c_str(), nullptr)
                                    : Network.LoadSwConfig(path.c_str(), nullptr);
        EXPECT_EQ(result, ResultContainerLibrary);
        EXPECT_FALSE(Dir.Exists(std::string(c.Name) + ".log"));
    }
    EXPECT_EQ(Network.AllLsgs.GetCount(), 0u);
}

TEST_F(DbNetworkLoad, MalformedPasswordTextIsRejectedBeforeTheContainer) {
    std::string path = Dir.Copy("network/Config.xml", "c.xm1");
    // The first text is far too short. The other two have the same length of 33 characters, and
    // the last contains a G, which is not a hexadecimal digit.
    const char* texts[] = {"ZZ", "2ABCDEF0123456789ABCDEF0123456789", "1ABCDEF0123456789ABCDEFG123456789"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The password text is judged first, so ResultBadPassword is expected whether or not a
        // container library is installed. That is why this test needs no skip.
        EXPECT_EQ(Network.LoadSwConfig(path.c_str(), text), ResultBadPassword);
    }
    EXPECT_FALSE(Dir.Exists("c.xm1.log"));
}

TEST_F(DbNetworkLoad, ContainedFileLogsBesideTheContainer) {
    // Passing the bytes straight to ImportSwConfigFile tests the naming of contained files without
    // a real container or its library. The buffer serves both imports below.
    std::string bytes = ReadFile(std::string(BAPDB_TEST_DATA_DIR) + "/network/Config.xml");
    std::string container = Dir.Path("c.xm1");
    EXPECT_EQ(
        Network.ImportSwConfigFile(container, "Config.xml", reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size())),
        ResultOk);
    // The log name is the container path, a dot, the contained name and ".log".
    EXPECT_TRUE(Dir.Exists("c.xm1.Config.xml.log"));
    auto* lsg = static_cast<CDbLsg*>(Network.AllLsgs.GetAt(0));
    ASSERT_NE(lsg, nullptr);
    // The LSG remembers the container as its source file, not the name of the entry inside it.
    EXPECT_EQ(lsg->GetFileFullPath(), container);

    // A directory part in a contained name must not move the log out of the container's directory.
    EXPECT_EQ(
        Network.ImportSwConfigFile(container, "../up.xml", reinterpret_cast<const uint8_t*>(bytes.data()),
                                   static_cast<uint32_t>(bytes.size())),
        ResultOk);
    // The slash becomes an underscore: "../up.xml" turns into ".._up.xml", and after "c.xm1" and
    // the joining dot this gives "c.xm1..._up.xml.log".
    EXPECT_TRUE(Dir.Exists("c.xm1..._up.xml.log"));
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("../up.xml.log")));
}

TEST_F(DbNetworkLoad, MessageIndexKeepsFirstAssignmentAndSkipsBadIds) {
    ASSERT_EQ(LoadSwConfig("Config.xml", "Config.xml"), ResultOk);
    ASSERT_EQ(Network.Messages.size(), 3u);
    // Loading Config.xml warns about a double assignment of Radio_Req; the entry stays at the
    // first extended id, 0x6A.
    EXPECT_EQ(Network.Messages.at("Radio_Req").ExtLsgId, 0x6Au);
    EXPECT_EQ(Network.Messages.at("Radio_Rsp").ExtLsgId, 0x6Au);
    EXPECT_EQ(Network.Messages.at("Phone_Req").ExtLsgId, 0x68u);
    EXPECT_EQ(Network.Messages.count("Low_Req"), 0u);
    EXPECT_EQ(Network.Messages.count("High_Req"), 0u);
    // All ones marks a message without a CAN id. Loading does not assign one; that is left to
    // ResolveMessageIds.
    for (const auto& entry : Network.Messages) EXPECT_EQ(entry.second.MsgId, 0xFFFFFFFFu);
}

TEST_F(DbNetworkLoad, FirstImportedVersionIsVisibleByDefault) {
    ASSERT_EQ(LoadSwConfig("Config.xml", "Config.xml"), ResultOk);
    EXPECT_EQ(Network.AllLsgs.GetCount(), 3u);
    // Loading alone does not change the view; the handle applies the filter afterwards.
    EXPECT_EQ(Network.GetChildCount(), 0u);

    EXPECT_EQ(Network.ApplyVersionFilter(nullptr), ResultOk);
    // Children sit in slots indexed by LSG id, so the count is the highest visible id plus one:
    // 0x2A is 42, giving 43. Unused slots such as 0x29 hold null, and callers walking the children
    // must expect that.
    EXPECT_EQ(Network.GetChildCount(), 43u);
    auto* radio = static_cast<CDbLsg*>(Network.GetLsg(0x2A));
    ASSERT_NE(radio, nullptr);
    // Two Radio versions share id 0x2A, with DFMajor 1 and 2. With a null filter the one imported
    // first takes the slot.
    EXPECT_EQ(radio->DFMajor, 1u);
    EXPECT_EQ(static_cast<CNode*>(Network.GetChild(0x2A)), radio);
    EXPECT_EQ(Network.GetChild(0x29), nullptr);
    auto* phone = static_cast<CDbLsg*>(Network.GetLsg(0x28));
    ASSERT_NE(phone, nullptr);
    EXPECT_EQ(phone->LsgType, 1u);
    EXPECT_EQ(Network.FindChild("Phone"), phone);
    EXPECT_EQ(radio->GetPath(), "//Radio");
}

TEST_F(DbNetworkLoad, SameLsgVersionIsMergedWhenCompatibleElseError7) {
    // The result is ResultOk although the log holds an error: a rejected LSG description does not
    // fail the load.
    ASSERT_EQ(LoadSwConfig("MergeConfig.xml", "merge.xml"), ResultOk);
    // Descriptions of the same LSG version end up in one entry, which then holds both function 16
    // and function 18.
    ASSERT_EQ(Network.AllLsgs.GetCount(), 1u);
    auto* radio = static_cast<CDbLsg*>(Network.AllLsgs.GetAt(0));
    EXPECT_NE(radio->GetFct(16), nullptr);
    EXPECT_NE(radio->GetFct(18), nullptr);
    EXPECT_EQ(radio->GetFct(16)->GetFctClass(), 0u);
    // The incompatible third description is dropped whole, its compatible function included.
    EXPECT_EQ(radio->GetFct(19), nullptr);
    std::string log = ReadTextFile(Dir.Path("merge.xml.log"));
    EXPECT_NE(log.find("Error #0007 in '/':\n  Double definition of element with ID 0x2A\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("errors: 1  warnings: 0"), std::string::npos) << log;
}

TEST_F(DbNetworkLoad, CatalogForUnknownVersionIsReportedWithItsNumbers) {
    // The configuration has to come first, because a catalog is assigned to LSGs that are already
    // known.
    ASSERT_EQ(LoadSwConfig("Config.xml", "Config.xml"), ResultOk);
    EXPECT_EQ(LoadCatalog("UnknownVersion_FBlock.xml", "fblock.xml"), ResultOk);
    // A loaded Radio does have DFMajor 1, yet the catalog with DFMinor 5 is not assigned to it:
    // matching id and DFMajor are not enough.
    EXPECT_NE(
        ReadTextFile(Dir.Path("fblock.xml.log"))
            .find(
                "Error #0005 in '/':\n  Lsg 0x2A with PVMajor=3 PVMinor=0 DFMajor=1 DFMinor=5 not defined in "
                "software configuration. Unable to assign function catalogs.\n"),
        std::string::npos);
    // The LCU format reports the same condition under its own number, 2000 instead of 5, and the
    // load again returns ResultOk.
    EXPECT_EQ(LoadCatalog("UnknownVersion_LCU.xml", "lcu.xml"), ResultOk);
    EXPECT_NE(
        ReadTextFile(Dir.Path("lcu.xml.log"))
            .find(
                "Error #2000 in '/':\n  Lsg 0x28 with PVMajor=4 PVMinor=0 DFMajor=1 DFMinor=0 not defined in "
                "software configuration. Unable to assign function catalogs.\n"),
        std::string::npos);
    // Walks AllLsgs instead of the children, so hidden versions are checked as well and no filter
    // has to be applied.
    for (uint64_t i = 0; i < Network.AllLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(Network.AllLsgs.GetAt(i));
        for (uint64_t f = 0; f < lsg->GetFctList().GetCount(); ++f) {
            auto* fct = static_cast<CDbFct*>(lsg->GetFctList().GetAt(f));
            // The function list can return null for a position, so each entry is tested before
            // use.
            if (fct) {
                EXPECT_FALSE(fct->IsCatalogAssigned()) << lsg->GetName() << " " << f;
            }
        }
    }
}

// Tests start with three imported LSGs, of which two are visible: Phone at 0x28 and the first
// Radio version at 0x2A.
class DbNetworkLoaded : public DbNetworkLoad {
  protected:
    void SetUp() override {
        DbNetworkLoad::SetUp();
        ASSERT_EQ(LoadSwConfig("Config.xml", "Config.xml"), ResultOk);
        Network.ApplyVersionFilter(nullptr);
    }
};

TEST_F(DbNetworkLoaded, VersionFilterFirstMatchingItemWinsPerId) {
    CVersionFilter filter;
    // Index 2 of the version array is DFMajor, the one number in which the two arrays differ.
    const uint32_t v2[4] = {3, 0, 2, 0};
    const uint32_t v1[4] = {3, 0, 1, 0};
    filter.AddItem(0x30, v1);  // no such LSG
    // Item order decides: version 2 is added before version 1 and so gets the slot, although
    // version 1 was imported first. The item for 0x30 matches nothing and has no effect.
    filter.AddItem(0x2A, v2);
    filter.AddItem(0x2A, v1);
    EXPECT_EQ(Network.ApplyVersionFilter(&filter), ResultOk);
    EXPECT_EQ(Network.GetChildCount(), 43u);
    ASSERT_NE(Network.GetLsg(0x2A), nullptr);
    EXPECT_EQ(Network.GetLsg(0x2A)->DFMajor, 2u);
    // With a filter given, an LSG that no item names is hidden. It stays in AllLsgs, so a later
    // filter can bring it back.
    EXPECT_EQ(Network.GetLsg(0x28), nullptr);
    EXPECT_EQ(Network.AllLsgs.GetCount(), 3u);

    CVersionFilter visible;
    Network.FillVersionFilterVisible(&visible);
    ASSERT_EQ(visible.GetCount(), 1u);
    EXPECT_EQ(visible.GetItem(0)->GetVersion()[2], 2u);

    Network.ApplyVersionFilter(nullptr);
    CVersionFilter all;
    Network.FillVersionFilterAll(&all);
    ASSERT_EQ(all.GetCount(), 3u);
    // FillVersionFilterAll follows import order: Radio 1, Radio 2, Phone.
    EXPECT_EQ(all.GetItem(0)->GetLsgId(), 0x2Au);
    EXPECT_EQ(all.GetItem(1)->GetVersion()[2], 2u);
    EXPECT_EQ(all.GetItem(2)->GetLsgId(), 0x28u);
    // Cleared before it is filled again, so that the old item cannot count towards the expected
    // two.
    visible.Clear();
    Network.FillVersionFilterVisible(&visible);
    ASSERT_EQ(visible.GetCount(), 2u);
    EXPECT_EQ(visible.GetItem(0)->GetLsgId(), 0x28u);  // id order
    // The lookup searches hidden versions too: item 1 is the second Radio, which the null filter
    // has just left out of the view.
    EXPECT_EQ(Network.FindLsgForFilterItem(all.GetItem(1)), Network.AllLsgs.GetAt(1));
    EXPECT_EQ(Network.FindLsgForFilterItem(nullptr), nullptr);
}

// Names are resolved from LSG to function to operation, and a null name ends the walk
// successfully. Ids found before a failure are still written: "Radio" with "Nope" returns
// ResultFctNotFound but delivers 0x2A. "radio" fails, so case matters for LSG names, while
// "status" in lower case is accepted. OpCode 4 is "status" for Volume but "Result" for Dial, so an
// operation name depends on its function.
TEST_F(DbNetworkLoaded, ResolveNamesAmongVisibleLsgs) {
    struct Case {
        const char* Lsg;
        const char* Fct;
        const char* Op;
        uint32_t Result;
        uint8_t LsgId, FctId, OpCode;  // 255: not written
    } cases[] = {
        {nullptr, nullptr, nullptr, ResultMissingArgument, 255, 255, 255},
        {"Nope", nullptr, nullptr, ResultLsgNotFound, 255, 255, 255},
        {"radio", nullptr, nullptr, ResultLsgNotFound, 255, 255, 255},
        {"Radio", nullptr, nullptr, ResultOk, 0x2A, 255, 255},
        {"Radio", "Volume", nullptr, ResultOk, 0x2A, 16, 255},
        {"Radio", "Nope", nullptr, ResultFctNotFound, 0x2A, 255, 255},
        {"Radio", "Volume", "status", ResultOk, 0x2A, 16, 4},
        {"Radio", "Volume", "Ack", ResultOpNotFound, 0x2A, 16, 255},  // a Property OpCode the function lacks
        {"Radio", "Volume", "Bogus", ResultOpNotFound, 0x2A, 16, 255},
        {"Phone", "Dial", "Result", ResultOk, 0x28, 17, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Lsg ? c.Lsg : "-") + "/" + (c.Fct ? c.Fct : "-") + "/" +
                     (c.Op ? c.Op : "-"));
        // Reset for each case, so a value left from the previous case cannot pass for one written
        // by this call.
        uint8_t lsg = 255, fct = 255, op = 255;
        EXPECT_EQ(Network.ResolveNames(c.Lsg, c.Fct, c.Op, &lsg, &fct, &op), c.Result);
        EXPECT_EQ(lsg, c.LsgId);
        EXPECT_EQ(fct, c.FctId);
        EXPECT_EQ(op, c.OpCode);
    }
}

// All ones at a level returns the node reached so far and ignores the numbers after it, so {stop,
// 5, 5} gives the network itself. An id beyond the 43 slots, such as 300, is reported as not found
// like an empty slot.
TEST_F(DbNetworkLoaded, FindNodeByNumbersStopsAtAllOnes) {
    const uint32_t stop = 0xFFFFFFFFu;
    struct Case {
        uint32_t Lsg, Fct, Op;
        uint32_t Result;
        int32_t NodeType;  // -1: no node
    } cases[] = {
        {stop, 5, 5, ResultOk, NodeNetwork},       {0x2A, stop, 5, ResultOk, NodeLsg},
        {0x2A, 16, stop, ResultOk, NodeFct},       {0x2A, 16, 4, ResultOk, NodeOp},
        {0x30, stop, stop, ResultLsgNotFound, -1}, {0x2A, 40, stop, ResultFctNotFound, -1},
        {0x2A, 16, 6, ResultOpNotFound, -1},       {300, 16, 4, ResultLsgNotFound, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Lsg << "/" << c.Fct << "/" << c.Op);
        CNode* node = this->Network.AllLsgs.GetAt(0);  // must be overwritten
        EXPECT_EQ(Network.FindNodeByNumbers(c.Lsg, c.Fct, c.Op, node), c.Result);
        if (c.NodeType < 0) {
            EXPECT_EQ(node, nullptr);
        } else {
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(static_cast<int32_t>(node->GetNodeType()), c.NodeType);
        }
    }

    CDbLsg* lsg = nullptr;
    CDbFct* fct = nullptr;
    CDbOp* op = nullptr;
    Network.FindNodesForMessage(0x2A, 16, 4, lsg, fct, op);
    EXPECT_TRUE(lsg && fct && op);
    // The pointers still hold the nodes of the previous call. The lookup keeps what it finds and
    // sets the deeper ones to null, so callers can test each pointer separately.
    Network.FindNodesForMessage(0x2A, 40, 4, lsg, fct, op);
    EXPECT_TRUE(lsg && !fct && !op);
    Network.FindNodesForMessage(0x30, 16, 4, lsg, fct, op);
    EXPECT_TRUE(!lsg && !fct && !op);
}

TEST_F(DbNetworkLoaded, ResolveMessageIdsAndDump) {
    // Phone_Req is left out on purpose: it has to stay unresolved and must not appear in extIds.
    MapResolver resolver({{"Radio_Req", 0x100}, {"Radio_Rsp", 0x101}});
    std::set<uint32_t> bapIds;
    std::map<uint32_t, uint32_t> extIds;
    // The context holds pointers to these locals, so they have to outlive the calls that use it.
    MessageIdContext context{&resolver, &bapIds, &extIds};
    Network.ResolveMessageIds(&context);
    EXPECT_EQ(Network.Messages.at("Radio_Req").MsgId, 0x100u);
    EXPECT_EQ(Network.Messages.at("Phone_Req").MsgId, 0xFFFFFFFFu);
    EXPECT_EQ(extIds, (std::map<uint32_t, uint32_t>{{0x100, 0x6A}, {0x101, 0x6A}}));
    EXPECT_EQ(bapIds.count(0x100), 1u);

    std::string dump = DumpText(Network, true);
    // rfind with position 0 looks for a match at the very start, which makes this a prefix test.
    // Messages are listed in name order; the CAN id is printed in hexadecimal and the extended id
    // in decimal, so 0x68 appears as 104 and 0x6A as 106.
    EXPECT_EQ(dump.rfind("NETWORK (filtered): \n"
                         ".MsgName: Phone_Req .MsgID: FFFFFFFF .ExtLsgID: 104\n"
                         ".MsgName: Radio_Req .MsgID: 00000100 .ExtLsgID: 106\n"
                         ".MsgName: Radio_Rsp .MsgID: 00000101 .ExtLsgID: 106\n"
                         "\tLSG: Phone\n",
                         0),
              0u)
        << dump;

    // A null resolver puts the ids resolved above back to all ones.
    MessageIdContext none{nullptr, &bapIds, &extIds};
    Network.ResolveMessageIds(&none);
    for (const auto& entry : Network.Messages) EXPECT_EQ(entry.second.MsgId, 0xFFFFFFFFu);
}

TEST_F(DbNetworkLoaded, ResolveMessageIdsVisitsOnlyTheVisibleLsgs) {
    // Phone_Req and Radio_Req share a CAN id: the first name in name order keeps its extended LSG id.
    MapResolver resolver({{"Radio_Req", 0x100}, {"Phone_Req", 0x100}, {"Radio_Rsp", 0x101}});
    std::set<uint32_t> bapIds;
    std::map<uint32_t, uint32_t> extIds;
    MessageIdContext context{&resolver, &bapIds, &extIds};
    Network.ResolveMessageIds(&context);
    // Phone_Req sorts before Radio_Req, so 0x100 maps to 0x68 and the later 0x6A does not replace
    // it.
    EXPECT_EQ(extIds, (std::map<uint32_t, uint32_t>{{0x100, 0x68}, {0x101, 0x6A}}));

    auto* visible = static_cast<CDbLsg*>(Network.AllLsgs.GetAt(0));
    auto* hidden = static_cast<CDbLsg*>(Network.AllLsgs.GetAt(1));  // second version of the same LSG id
    ASSERT_EQ(Network.GetLsg(0x2A), visible);
    ASSERT_NE(hidden, nullptr);
    // Besides the network's index, the receive interface of a function keeps its own map from name
    // to id. It is filled for the visible Radio, while the hidden version keeps the unresolved
    // marker.
    EXPECT_EQ(visible->GetFct(16)->GetRx()->Messages.at("Radio_Req"), 0x100u);
    EXPECT_EQ(hidden->GetFct(16)->GetRx()->Messages.at("Radio_Req"), MessageIdUnresolved);

    // Without a resolver only the message index is reset; the interfaces keep the last resolution.
    MessageIdContext none{nullptr, &bapIds, &extIds};
    Network.ResolveMessageIds(&none);
    EXPECT_EQ(Network.Messages.at("Radio_Req").MsgId, 0xFFFFFFFFu);
    EXPECT_EQ(visible->GetFct(16)->GetRx()->Messages.at("Radio_Req"), 0x100u);
}

TEST_F(DbNetworkLoaded, DumpShowsAllVersionsUnfilteredAndTheViewFiltered) {
    // Counts occurrences by searching again one character after the last hit. The newline at the
    // end of the search text keeps a longer LSG name from being counted.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    std::string unfiltered = DumpText(Network, false);
    EXPECT_EQ(unfiltered.rfind("NETWORK (unfiltered): \n", 0), 0u);
    // Both Radio versions print the same name line, so two hits here against one below show that
    // the filtered dump leaves out the hidden version.
    EXPECT_EQ(count(unfiltered, "\tLSG: Radio\n"), 2u);
    std::string filtered = DumpText(Network, true);
    EXPECT_EQ(count(filtered, "\tLSG: Radio\n"), 1u);
    EXPECT_EQ(count(filtered, "\tLSG: Phone\n"), 1u);
}

}  // namespace
}  // namespace BapDb
