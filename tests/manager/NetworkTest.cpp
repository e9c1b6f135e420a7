/*
 * Tests a single network through its interface: loading configurations and catalogs, the lists of
 * loaded files, version filters, message ids, dumps and password texts. The first fixture creates
 * network 0 in a manager and checks the visible descriptions through numeric lookups, so the
 * effect of a load or a filter shows in the result codes. A successful configuration load also
 * resets the view to the default, which makes the order of loading and filtering matter. The
 * second fixture needs no files, but controls the environment variable that supplies the key table
 * and restores it after each test.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "import/PasswordText.h"
#include "import/Settings.h"
#include "manager/Manager.h"
#include "manager/Network.h"
#include "manager/VersionFilter.h"
#include "support/MapResolver.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using Test::MapResolver;
using Test::ReadFile;
using Test::ReadTextFile;
using Test::ScratchDir;
using Test::SetEnvironment;
using Test::UnsetEnvironment;

constexpr uint32_t Stop = StopLookup;

// Each test starts with an empty network 0 of kind 1, and adds its own files.
class NetworkHandle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.Ok());
        Network = Manager.CreateNetwork(1, 0);
        ASSERT_NE(Network, nullptr);
    }
    // Copies a fixture under a name of the test's choice, so one fixture can serve as several
    // files, and returns the path of the copy.
    std::string Fixture(const std::string& fixture, const std::string& name) {
        return Dir.Copy("manager/" + fixture, name);
    }
    // Result of the lookup of an operation by numbers in the current view.
    uint32_t Lookup(uint32_t lsg, uint32_t fct, uint32_t op) {
        IDbNode* node = nullptr;
        // Kind 1 and number 0 match the network created in SetUp. The node itself is dropped; only
        // the result code matters to the tests.
        return Manager.GetDbNode(1, 0, lsg, fct, op, node);
    }

    ScratchDir Dir;
    CManager Manager;
    // Belongs to the manager, so no test releases it.
    INetwork* Network = nullptr;
};

TEST_F(NetworkHandle, SwConfigChecksExistenceBeforeDuplicates) {
    std::string lower = Fixture("Config.xml", "cfg.xml");
    // The two names differ only in case, and both exist when they are added, so the refusal below
    // comes from a comparison that ignores case.
    std::string upper = Fixture("Config.xml", "CFG.XML");
    EXPECT_EQ(Network->AddSwConfig(Dir.Path("missing.xml").c_str(), nullptr), ResultFileNotFound);
    EXPECT_EQ(Network->GetSwConfigCount(), 0u);
    ASSERT_EQ(Network->AddSwConfig(lower.c_str(), nullptr), ResultOk);
    EXPECT_EQ(Network->AddSwConfig(upper.c_str(), nullptr), ResultFileAlreadyAdded);
    EXPECT_EQ(Network->AddSwConfig(lower.c_str(), nullptr), ResultFileAlreadyAdded);
    EXPECT_EQ(Network->GetSwConfigCount(), 1u);

    // The name is still recorded, but the file is gone. The answer changes from already added to
    // not found, which proves that existence is checked first.
    std::filesystem::remove(lower);
    EXPECT_EQ(Network->AddSwConfig(lower.c_str(), nullptr), ResultFileNotFound);
}

TEST_F(NetworkHandle, CatalogChecksDuplicatesBeforeExistence) {
    ASSERT_EQ(Network->AddSwConfig(Fixture("Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
    std::string catalog = Fixture("Radio_FBlock.xml", "cat.xml");
    EXPECT_EQ(Network->AddFunctionCatalog(Dir.Path("missing.xml").c_str(), nullptr), ResultFileNotFound);
    ASSERT_EQ(Network->AddFunctionCatalog(catalog.c_str(), nullptr), ResultOk);
    EXPECT_EQ(Network->GetCatalogCount(), 1u);
    // The opposite order from configurations: the recorded name is recognised although the file no
    // longer exists.
    std::filesystem::remove(catalog);
    EXPECT_EQ(Network->AddFunctionCatalog(catalog.c_str(), nullptr), ResultFileAlreadyAdded);
}

TEST_F(NetworkHandle, FailedLoadRecordsNothing) {
    // Well-formed XML with an unexpected root element, so the file is found and the load itself
    // fails.
    std::string bad = Dir.Write("bad.xml", "<?xml version=\"1.0\"?><NotConfig/>");
    EXPECT_EQ(Network->AddSwConfig(bad.c_str(), nullptr), ResultLoadFailed);
    EXPECT_EQ(Network->GetSwConfigCount(), 0u);
    EXPECT_EQ(Network->AddFunctionCatalog(bad.c_str(), nullptr), ResultLoadFailed);
    EXPECT_EQ(Network->GetCatalogCount(), 0u);
    // The log is written next to the input and named after the whole file name, extension
    // included.
    EXPECT_TRUE(Dir.Exists("bad.xml.log"));
}

TEST_F(NetworkHandle, PathsNamesAndPasswordTextsByIndex) {
    std::string first = Fixture("Config.xml", "first.xml");
    std::string second = Fixture("OtherIdConfig.xml", "second.cfg");
    ASSERT_EQ(Network->AddSwConfig(first.c_str(), "1ABC"), ResultOk);
    ASSERT_EQ(Network->AddSwConfig(second.c_str(), nullptr), ResultOk);
    // One index selects two kinds of text: i gives the path of file i, and 10000 + i the password
    // text passed with it. Two files are loaded, so 1 is the second path and 10001 its password
    // text, which is empty because null was passed. 2, 9999, 10002 and 20000 fall outside both
    // ranges and give null.
    struct Case {
        uint64_t Index;
        const char* Expected;  // null: null
    } cases[] = {{0, first.c_str()}, {1, second.c_str()}, {2, nullptr},     {9999, nullptr},
                 {10000, "1ABC"},    {10001, ""},         {10002, nullptr}, {20000, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Index);
        const char* got = Network->GetSwConfigPath(c.Index);
        // Null and the empty string mean different things here, no such entry and no password
        // text, so they are checked apart.
        if (!c.Expected) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.Expected);
        }
    }
    EXPECT_STREQ(Network->GetSwConfigFileName(0), "first.xml");
    EXPECT_STREQ(Network->GetSwConfigFileName(1), "second.cfg");
    EXPECT_EQ(Network->GetSwConfigFileName(2), nullptr);

    std::string catalog = Fixture("Radio_FBlock.xml", "cat.xml");
    ASSERT_EQ(Network->AddFunctionCatalog(catalog.c_str(), "1DEF"), ResultOk);
    EXPECT_STREQ(Network->GetCatalogPath(0), catalog.c_str());
    EXPECT_STREQ(Network->GetCatalogPath(10000), "1DEF");
    // With a single catalog the second range holds only 10000.
    EXPECT_EQ(Network->GetCatalogPath(10001), nullptr);
    EXPECT_EQ(Network->GetCatalogPath(1), nullptr);
}

TEST_F(NetworkHandle, ClearingForgetsNamesButKeepsDescriptions) {
    std::string path = Fixture("Config.xml", "cfg.xml");
    ASSERT_EQ(Network->AddSwConfig(path.c_str(), nullptr), ResultOk);
    ASSERT_EQ(Network->AddFunctionCatalog(Fixture("Radio_FBlock.xml", "cat.xml").c_str(), nullptr), ResultOk);
    // A null path is a request to clear the list of files and counts as success.
    EXPECT_EQ(Network->AddSwConfig(nullptr, nullptr), ResultOk);
    EXPECT_EQ(Network->AddFunctionCatalog(nullptr, nullptr), ResultOk);
    EXPECT_EQ(Network->GetSwConfigCount(), 0u);
    EXPECT_EQ(Network->GetCatalogCount(), 0u);
    EXPECT_EQ(Network->GetSwConfigFileName(0), nullptr);
    // Only the list is emptied; the imported descriptions still answer lookups.
    EXPECT_EQ(Lookup(0x2A, 16, 4), ResultOk);
    // The same file can be added again; its LSG versions merge into the loaded ones.
    EXPECT_EQ(Network->AddSwConfig(path.c_str(), nullptr), ResultOk);
    // The configuration holds two versions of Radio and one Phone. Loading it twice must leave 3
    // entries, not 6.
    EXPECT_EQ(static_cast<CNetwork*>(Network)->GetDbNetwork()->AllLsgs.GetCount(), 3u);
}

TEST_F(NetworkHandle, DefaultViewReplacesHostFilterAfterNextSwConfig) {
    ASSERT_EQ(Network->AddSwConfig(Fixture("Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
    // Default: the first imported Radio (with Frequency and Volume Set).
    EXPECT_EQ(Lookup(0x2A, 17, Stop), ResultOk);
    EXPECT_EQ(Lookup(0x2A, 16, 0), ResultOk);

    IVersionFilter* filter = Manager.CreateVersionFilter();
    // The third number is the one that AttrDFMajor returns below, so this item picks the Radio
    // version with major 2.
    const uint32_t v2[4] = {3, 0, 2, 0};
    filter->AddItem(0x2A, v2);
    EXPECT_EQ(Network->ApplyVersionFilter(filter), ResultOk);
    // The selected Radio version lacks function 17, and its function 16 has no OpCode 0, so both
    // lookups that worked in the default view now fail.
    EXPECT_EQ(Lookup(0x2A, 17, Stop), ResultFctNotFound);
    EXPECT_EQ(Lookup(0x2A, 16, 0), ResultOpNotFound);
    // The filter lists only 0x2A, which hides the other LSGs.
    EXPECT_EQ(Lookup(0x28, Stop, Stop), ResultLsgNotFound);

    // The item leads back to the matching LSG version; a null item gives null.
    IDbNode* lsg = Network->FindLsgForFilterItem(filter->GetItem(0));
    ASSERT_NE(lsg, nullptr);
    int32_t dfMajor = 0;
    lsg->GetIntAttribute(AttrDFMajor, dfMajor);
    EXPECT_EQ(dfMajor, 2);
    EXPECT_EQ(Network->FindLsgForFilterItem(nullptr), nullptr);

    IVersionFilter* all = Manager.CreateVersionFilter();
    // This list ignores the active filter and holds all 3 versions, whereas the visible one below
    // holds only the selected Radio.
    Network->FillVersionFilterAll(all);
    EXPECT_EQ(all->GetCount(), 3u);
    IVersionFilter* visible = Manager.CreateVersionFilter();
    Network->FillVersionFilterVisible(visible);
    EXPECT_EQ(visible->GetCount(), 1u);

    // A successful load drops the host's filter: function 17 and Phone are back, and the new Radio
    // 0x2B is visible as well.
    ASSERT_EQ(Network->AddSwConfig(Fixture("OtherIdConfig.xml", "other.xml").c_str(), nullptr), ResultOk);
    EXPECT_EQ(Lookup(0x2A, 17, Stop), ResultOk);
    EXPECT_EQ(Lookup(0x28, Stop, Stop), ResultOk);
    EXPECT_EQ(Lookup(0x2B, Stop, Stop), ResultOk);

    // A failed addition leaves the host's choice alone.
    EXPECT_EQ(Network->ApplyVersionFilter(filter), ResultOk);
    // The filter has just been applied again. If this failed load reset the view, function 17
    // would be found below.
    EXPECT_EQ(Network->AddSwConfig(Dir.Path("missing.xml").c_str(), nullptr), ResultFileNotFound);
    EXPECT_EQ(Lookup(0x2A, 17, Stop), ResultFctNotFound);
    filter->Release();
    all->Release();
    visible->Release();
}

TEST_F(NetworkHandle, ResolveMessageIdsWithAndWithoutResolver) {
    ASSERT_EQ(Network->AddSwConfig(Fixture("Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
    // The id queries below are made on CNetwork itself.
    auto* handle = static_cast<CNetwork*>(Network);
    EXPECT_FALSE(Network->HasBapMessages());
    MapResolver resolver({{"Radio_Req", 0x100}, {"Radio_Rsp", 0x101}, {"Phone_Rsp", 0x102}});
    EXPECT_EQ(Network->ResolveMessageIds(&resolver), ResultOk);
    EXPECT_TRUE(Network->HasBapMessages());
    EXPECT_TRUE(handle->IsBapMessageId(0x100));
    EXPECT_TRUE(handle->IsBapMessageId(0x102));
    uint32_t ext = 0;
    EXPECT_TRUE(handle->GetExtLsgIdOfMessage(0x102, ext));
    EXPECT_EQ(ext, 0x68u);

    // Without a resolver the call succeeds but discards the ids assigned before.
    EXPECT_EQ(Network->ResolveMessageIds(nullptr), ResultOk);
    EXPECT_FALSE(Network->HasBapMessages());
    for (uint32_t id : {0x100u, 0x101u, 0x102u}) {
        // The preset 7 shows that a failed query writes 0 instead of leaving the output alone.
        ext = 7;
        EXPECT_FALSE(handle->GetExtLsgIdOfMessage(id, ext));
        EXPECT_EQ(ext, 0u);
    }
    std::string dump = Dir.Path("net.dump");
    // The message names survive the loss of their ids and are dumped with FFFFFFFF. The extended
    // LSG ids are printed in decimal: 0x68 appears as 104 and 0x6A as 106.
    Network->DumpToFile(dump.c_str(), 1);
    std::string text = ReadTextFile(dump);
    EXPECT_NE(text.find(".MsgName: Phone_Rsp .MsgID: FFFFFFFF .ExtLsgID: 104\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".MsgName: Radio_Req .MsgID: FFFFFFFF .ExtLsgID: 106\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".MsgName: Radio_Rsp .MsgID: FFFFFFFF .ExtLsgID: 106\n"), std::string::npos) << text;
}

TEST_F(NetworkHandle, DumpToFileFilteredOrAll) {
    ASSERT_EQ(Network->AddSwConfig(Fixture("Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
    // Counts the occurrences of a text. The search resumes one character after each hit, so it
    // moves on and ends at npos.
    auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    };
    std::string all = Dir.Path("all.dump");
    std::string shown = Dir.Path("shown.dump");
    Network->DumpToFile(all.c_str(), 0);
    Network->DumpToFile(shown.c_str(), 1);
    // The 0 dump lists both Radio versions, the 1 dump only the one in the current view.
    EXPECT_EQ(count(ReadTextFile(all), "\tLSG: Radio\n"), 2u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(ReadTextFile(all).rfind("NETWORK (unfiltered): \n", 0), 0u);
    EXPECT_EQ(count(ReadTextFile(shown), "\tLSG: Radio\n"), 1u);
    EXPECT_EQ(ReadTextFile(shown).rfind("NETWORK (filtered): \n", 0), 0u);
    // A null path and a directory that does not exist cannot be written to; both calls just have
    // to return.
    Network->DumpToFile(nullptr, 0);
    Network->DumpToFile(Dir.Path("no/such/dir/x.dump").c_str(), 0);
}

// ---------------------------------------------------------------------------------------------------------
// Password texts

class PasswordText : public ::testing::Test {
  protected:
    // Removes the key table variable, so that a setting on the test machine cannot change the
    // results.
    void SetUp() override {
        const char* saved = std::getenv(PasswordKeyTableVariable);
        // Remembered separately, because a variable that is set but empty differs from one that is
        // not set.
        HadKey = saved != nullptr;
        // Copied at once, since the pointer from getenv may become invalid when the environment
        // changes.
        if (saved) SavedKey = saved;
        UnsetEnvironment(PasswordKeyTableVariable);
    }
    // Puts back the exact earlier state, including the absence of the variable.
    void TearDown() override {
        if (HadKey) {
            SetEnvironment(PasswordKeyTableVariable, SavedKey.c_str());
        } else {
            UnsetEnvironment(PasswordKeyTableVariable);
        }
    }
    // Returns the scrambled text, or an empty string if scrambling is refused.
    std::string Scramble(const std::string& plain) {
        // A password of L characters gives 4L + 22 hex digits, plus the terminator: 3 characters
        // need 12 + 23 = 35.
        std::string buffer(4 * plain.size() + 23, '\0');
        if (!Network.ScramblePassword(plain.c_str(), &buffer[0], buffer.size())) return std::string();
        // Building from the C string cuts the result at the terminator.
        return std::string(buffer.c_str());
    }

    CNetwork Network{1, 0};
    bool HadKey = false;
    std::string SavedKey;
};

// An empty text passes, so callers check the length separately.
bool IsUpperHex(const std::string& text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

TEST_F(PasswordText, ScrambleLengthAndBufferLimits) {
    char buffer[64];
    std::memset(buffer, 'x', sizeof buffer);
    // 34 bytes would hold the digits but not the terminator. The call must refuse and leave the
    // buffer untouched from its first to its last usable byte.
    EXPECT_FALSE(Network.ScramblePassword("abc", buffer, 34));
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(buffer[33], 'x');
    EXPECT_TRUE(Network.ScramblePassword("abc", buffer, 35));
    EXPECT_EQ(std::strlen(buffer), 34u);
    EXPECT_EQ(buffer[0], '1');
    EXPECT_TRUE(IsUpperHex(buffer));

    EXPECT_FALSE(Network.ScramblePassword("abc", buffer, 17));  // below 2L + 12
    EXPECT_FALSE(Network.ScramblePassword("", buffer, sizeof buffer));
    EXPECT_FALSE(Network.ScramblePassword(nullptr, buffer, sizeof buffer));
    EXPECT_FALSE(Network.ScramblePassword("abc", nullptr, 100));

    // 2L + 12 may not exceed 5000.
    std::string longest(2494, 'p');
    // Sized for 2495 characters, so the second call fails because of the limit and not for lack of
    // space: 2 * 2494 + 12 is exactly 5000, one more character makes 5002.
    std::string out(4 * 2495 + 23, '\0');
    EXPECT_TRUE(Network.ScramblePassword(longest.c_str(), &out[0], out.size()));
    longest += 'p';
    EXPECT_FALSE(Network.ScramblePassword(longest.c_str(), &out[0], out.size()));
}

TEST_F(PasswordText, RoundTripThroughDescramble) {
    // Covers the shortest password, the longest that can be read back, and bytes above 0x7F, which
    // are negative where char is signed.
    const std::string passwords[] = {"abc", "a", "Secret password 123!", std::string(999, 'z'),
                                     std::string("\xE4\xF6\xFC")};
    for (const std::string& plain : passwords) {
        SCOPED_TRACE(plain.size());
        std::string text = Scramble(plain);
        ASSERT_EQ(text.size(), 4 * plain.size() + 22);
        std::string back;
        EXPECT_TRUE(DescramblePasswordText(text, back));
        EXPECT_EQ(back, plain);
        // Lower-case digits are read as well.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(DescramblePasswordText(text, back));
        EXPECT_EQ(back, plain);
    }
    // The filler letters are random: the same password gives different texts.
    EXPECT_NE(Scramble("abc"), Scramble("abc"));
}

TEST_F(PasswordText, DescrambleRejectsMalformedTexts) {
    std::string good = Scramble("abc");
    std::string notOne = good;
    notOne[0] = '2';
    std::string badDigit = good;
    badDigit[10] = 'G';
    // Scrambling accepts far longer passwords than descrambling, so this text is well formed and
    // is refused only for its length.
    std::string tooLong = Scramble(std::string(1000, 'q'));  // the container takes 999 characters at most
    ASSERT_FALSE(tooLong.empty());
    // The third text has 25 digits, one short of the 26 that make up the 13 bytes of the shortest
    // valid text.
    const std::string texts[] = {"", "1", std::string("1") + std::string(24, '0'), notOne, badDigit, tooLong};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        std::string password = "unchanged";
        EXPECT_FALSE(DescramblePasswordText(text, password));
    }
    // 13 bytes are the shortest text: the frame around one character.
    std::string password;
    // Zeros are enough here: apart from the leading 1, no content is checked, and only the bound
    // on the decoded length is tested.
    EXPECT_TRUE(DescramblePasswordText(std::string("1") + std::string(25, '0'), password));
    EXPECT_LE(password.size(), 1u);
}

TEST_F(PasswordText, KeyTableComesFromTheEnvironment) {
    // 36 hex digits make 18 bytes. For the check of byte 5 below, the letter a is 0x61, and 0x61 +
    // 0x55 = 0xB6.
    const std::string key = "00112233445566778899AABBCCDDEEFF0102";
    SetEnvironment(PasswordKeyTableVariable, key.c_str());
    std::string text = Scramble("abc");
    ASSERT_FALSE(text.empty());
    std::string back;
    EXPECT_TRUE(DescramblePasswordText(text, back));
    EXPECT_EQ(back, "abc");
    // Byte 5 is the first password character offset by key byte 5 (0x55).
    EXPECT_EQ(text.substr(10, 2), "B6");

    UnsetEnvironment(PasswordKeyTableVariable);
    // A different key is not noticed: the call still succeeds, but yields another password.
    // Success therefore does not prove that the key was right.
    EXPECT_TRUE(DescramblePasswordText(text, back));
    EXPECT_NE(back, "abc");

    // The first key is too short; the second has the full 36 characters but ends in two that are
    // not hex digits.
    std::vector<const char*> malformedKeys = {"0011", "00112233445566778899AABBCCDDEEFF01GG"};
    // Windows keeps no empty variables: "" there is the same as no setting.
#if !defined(_WIN32)
    malformedKeys.push_back("");
#endif
    for (const char* malformed : malformedKeys) {
        SCOPED_TRACE(malformed);
        SetEnvironment(PasswordKeyTableVariable, malformed);
        char buffer[64];
        // A malformed key makes both directions fail; there is no fallback to the table used when
        // the variable is not set.
        EXPECT_FALSE(Network.ScramblePassword("abc", buffer, sizeof buffer));
        EXPECT_FALSE(DescramblePasswordText(text, back));
    }
}

}  // namespace
}  // namespace BapDb
