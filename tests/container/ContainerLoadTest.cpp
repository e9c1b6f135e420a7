/*
 * Loads software configurations and function catalogs out of containers through CDbNetwork and
 * CNetwork, and checks result codes, import logs and the resulting tree. A load unscrambles the
 * password text, binds the library, opens the container, imports the contained files one after
 * another and frees the library again. Each imported file gets its own log beside the container,
 * named after both. A catalog needs its configuration loaded first, since it is assigned to an LSG
 * from there. The loads share the binding that GetContainerLibrary returns, so ExpectReleased
 * checks after them that nothing stays bound, open or mapped.
 */
#include <cfenv>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FakeXmbFixture.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "import/ContainerLibrary.h"
#include "import/Diagnostics.h"
#include "manager/Network.h"

namespace BapDb {
namespace {

using namespace Test;

constexpr const char* SwConfigHeader = "\nImport of software configuration\n\n";
constexpr const char* CatalogHeader = "\nImport of function catalog\n\n";
// A log without messages is exactly a header followed by this line, so comparing the whole text
// catches any unexpected error or warning.
constexpr const char* CleanSummary = "\nfatal errors: 0  errors: 0  warnings: 0\n";

std::string ExampleFile(const std::string& name) {
    return ReadFile(std::string(BAPDB_EXAMPLES_DIR) + "/" + name);
}

// The search resumes behind the inserted text, so a replacement containing the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// because an empty string is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Returns an empty string if the file cannot be opened, so a caller comparing two dumps should
// also check that one has content.
std::string DumpText(CDbNetwork& network, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return std::string();
    CTreeLog log(false, file);
    network.Dump(log);
    // Closing flushes the buffered output; reading back earlier could miss the end of the dump.
    std::fclose(file);
    return ReadTextFile(path);
}

// The names of the import logs in a directory.
std::set<std::string> Logs(const ScratchDir& dir) {
    // A sorted set makes the comparison independent of the order in which the directory lists its
    // entries.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
        std::string name = entry.path().filename().string();
        // The length test comes first so that size() - 4 cannot wrap around for short names; a
        // file called just ".log" is not counted.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) names.insert(name);
    }
    return names;
}

// Adds password scrambling, a one-file configuration container and the release check to the fake
// library's fixture.
class ContainerLoad : public FakeXmbTest {
  protected:
    // Gives an empty string if scrambling fails. Tests that alter the text or depend on its form
    // assert first that it is not empty.
    std::string Scramble(const std::string& plain) {
        std::string buffer(4 * plain.size() + 23, '\0');
        if (!Handle.ScramblePassword(plain.c_str(), &buffer[0], buffer.size())) return std::string();
        // Going through c_str() ends the result at the first zero byte and drops the unused rest
        // of the buffer.
        return std::string(buffer.c_str());
    }
    std::string ConfigContainer(const std::string& name, const std::string& password = "",
                                const std::string& options = "") {
        return PackContainer(Dir.Path(name), password, {{"Config.xml", ContainerFixture("Config.xml")}},
                             options);
    }
    // The container binding as every load must leave it: nothing bound, nothing open, library unmapped.
    void ExpectReleased() {
        const ContainerLibrary& library = GetContainerLibrary();
        EXPECT_FALSE(library.Available);
        EXPECT_FALSE(library.Loaded);
        EXPECT_EQ(library.Module, nullptr);
        // Counters are compared in pairs rather than with fixed numbers, so the check fits after
        // one load as well as after several, and also when none took place.
        EXPECT_EQ(Fake().Loads, Fake().Unloads);
        EXPECT_EQ(Fake().Opens, Fake().Closes);
        // Equal counts alone would not show the order: a container must be closed before the
        // library that opened it is unmapped.
        EXPECT_EQ(Fake().UnloadedWhileOpen, 0);
        EXPECT_FALSE(FakeResident());
    }

    CDbNetwork Network;
    CNetwork Handle{1, 0};
};

TEST_F(ContainerLoad, ContainedFilesImportExactlyLikePlainFiles) {
    // The examples once as plain files and once packed: logs and the whole tree must be the same.
    const std::vector<PackedFile> catalogs = {
        {"Radio_Telephone_FBlock.xml", ExampleFile("Radio_Telephone_FBlock.xml")},
        {"Climate_LCU.xml", ExampleFile("Climate_LCU.xml")}};
    // A directory of its own keeps the plain files' logs out of Dir, where the test expects only
    // the logs of the containers.
    ScratchDir plainDir;
    ASSERT_TRUE(plainDir.Ok());
    CDbNetwork plain;
    std::string plainConfig = plainDir.Write("Config.xml", ExampleFile("Config.xml"));
    // The configuration goes first in both networks, since the catalogs are assigned to what it
    // defines.
    ASSERT_EQ(plain.LoadSwConfig(plainConfig.c_str(), nullptr), ResultOk);
    for (const PackedFile& catalog : catalogs) {
        std::string path = plainDir.Write(catalog.Name, catalog.Bytes);
        ASSERT_EQ(plain.LoadFunctionCatalog(path.c_str(), nullptr), ResultOk);
    }
    plain.ApplyVersionFilter(nullptr);

    std::string config = PackContainer(Dir.Path("c.xm1"), "", {{"Config.xml", ExampleFile("Config.xml")}});
    std::string catalog = PackContainer(Dir.Path("cat.xmb"), "Geheim", catalogs);
    ASSERT_EQ(Network.LoadSwConfig(config.c_str(), nullptr), ResultOk);
    // The temporary string from Scramble lives until the end of the full expression, so its
    // c_str() stays valid throughout the load.
    ASSERT_EQ(Network.LoadFunctionCatalog(catalog.c_str(), Scramble("Geheim").c_str()), ResultOk);
    Network.ApplyVersionFilter(nullptr);

    EXPECT_EQ(Logs(Dir),
              (std::set<std::string>{"c.xm1.Config.xml.log", "cat.xmb.Radio_Telephone_FBlock.xml.log",
                                     "cat.xmb.Climate_LCU.xml.log"}));
    EXPECT_EQ(ReadTextFile(Dir.Path("c.xm1.Config.xml.log")), ReadTextFile(plainDir.Path("Config.xml.log")));
    for (const PackedFile& file : catalogs) {
        SCOPED_TRACE(file.Name);
        EXPECT_EQ(ReadTextFile(Dir.Path("cat.xmb." + file.Name + ".log")),
                  ReadTextFile(plainDir.Path(file.Name + ".log")));
    }
    // The comparisons above would also hold if both imports had reported the same errors; this one
    // shows that the configuration import had none.
    EXPECT_EQ(ReadTextFile(Dir.Path("c.xm1.Config.xml.log")), std::string(SwConfigHeader) + CleanSummary);

    // The LSGs know the container as their file.
    ASSERT_GT(Network.AllLsgs.GetCount(), 0u);
    EXPECT_EQ(static_cast<CDbLsg*>(Network.AllLsgs.GetAt(0))->GetFileFullPath(), config);
    // The dumps contain the path of the configuration file, which differs between the two
    // networks, so both paths are replaced by the same marker before comparing.
    std::string packedDump = Replace(DumpText(Network, Dir.Path("packed.dump")), config, "<config>");
    std::string plainDump = Replace(DumpText(plain, plainDir.Path("plain.dump")), plainConfig, "<config>");
    // Makes sure the dump holds catalog content, since two empty dumps would be equal as well.
    EXPECT_NE(packedDump.find("Climate"), std::string::npos);
    EXPECT_EQ(packedDump, plainDump);
    ExpectReleased();
}

TEST_F(ContainerLoad, ContainerExtensionIsComparedWithoutCase) {
    struct Case {
        const char* Name;
        bool Catalog;
    } cases[] = {{"c.XM1", false}, {"c.Xm1", false}, {"cat.XMB", true}, {"cat.xmB", true}};
    std::string catalogBytes = ContainerFixture("Radio_FBlock.xml");
    std::string plainConfig = Dir.Write("Config.xml", ContainerFixture("Config.xml"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeXmb_Reset();
        CDbNetwork network;
        std::string path = c.Catalog
                               ? PackContainer(Dir.Path(c.Name), "", {{"Radio_FBlock.xml", catalogBytes}})
                               : ConfigContainer(c.Name);
        if (c.Catalog) {
            // The configuration is a plain file here and does not touch the library, so the count
            // of one load below belongs to the catalog container alone.
            ASSERT_EQ(network.LoadSwConfig(plainConfig.c_str(), nullptr), ResultOk);
        }
        uint32_t result = c.Catalog ? network.LoadFunctionCatalog(path.c_str(), nullptr)
                                    : network.LoadSwConfig(path.c_str(), nullptr);
        EXPECT_EQ(result, ResultOk);
        EXPECT_EQ(Fake().Loads, 1);
        std::string inner = c.Catalog ? "Radio_FBlock.xml" : "Config.xml";
        // The log name keeps the container's spelling, for example "cat.xmB.Radio_FBlock.xml.log";
        // the extension is compared without case but not rewritten.
        EXPECT_EQ(ReadTextFile(path + "." + inner + ".log"),
                  std::string(c.Catalog ? CatalogHeader : SwConfigHeader) + CleanSummary);
        ExpectReleased();
    }
}

// Which extension counts as a container depends on the call: .xm1 for configurations, .xmb for
// catalogs. Any other name is parsed as plain XML, which fails on packed bytes.
TEST_F(ContainerLoad, OtherKindsContainerIsReadAsXmlWithoutTheLibrary) {
    // A software configuration container loaded as catalog and the other way round.
    std::string asCatalog = ConfigContainer("cfg.xm1");
    std::string asConfig = ConfigContainer("cat.XMB");
    EXPECT_EQ(Network.LoadFunctionCatalog(asCatalog.c_str(), nullptr), ResultLoadFailed);
    EXPECT_EQ(Network.LoadSwConfig(asConfig.c_str(), nullptr), ResultLoadFailed);
    // The logs are named after the container file alone, as for any plain file, because no
    // contained file was ever reached.
    EXPECT_EQ(Logs(Dir), (std::set<std::string>{"cfg.xm1.log", "cat.XMB.log"}));
    EXPECT_EQ(Fake().Loads, 0);
}

// A contained file that fails does not stop the import of those after it. The load as a whole
// succeeds as soon as one of them was imported.
TEST_F(ContainerLoad, ContainerWhoseFilesAllFailGives7AndEveryFileHasItsLog) {
    // The slash in "../Up.xml" becomes an underscore in the log name, so "c.xm1" + "." +
    // ".._Up.xml" + ".log" gives the three dots in "c.xm1..._Up.xml.log".
    std::string path = PackContainer(Dir.Path("c.xm1"), "",
                                     {{"Wrong.xml", ContainerFixture("WrongRoot.xml")},
                                      {"Binary.xml", ContainerFixture("NotXml.bin")},
                                      {"../Up.xml", ContainerFixture("WrongRoot.xml")},
                                      {"Empty.xml", ""}});
    EXPECT_EQ(Network.LoadSwConfig(path.c_str(), nullptr), ResultLoadFailed);
    EXPECT_EQ(Network.AllLsgs.GetCount(), 0u);
    // A directory in a contained name does not move its log away from the container.
    EXPECT_EQ(Logs(Dir), (std::set<std::string>{"c.xm1.Wrong.xml.log", "c.xm1.Binary.xml.log",
                                                "c.xm1..._Up.xml.log", "c.xm1.Empty.xml.log"}));
    const std::string wrongRootLog = std::string(SwConfigHeader) +
                                     "Error #0001 in ' ':\n  Cannot find root tag Config\n"
                                     "\nfatal errors: 0  errors: 1  warnings: 0\n";
    EXPECT_EQ(ReadTextFile(Dir.Path("c.xm1.Wrong.xml.log")), wrongRootLog);
    EXPECT_EQ(ReadTextFile(Dir.Path("c.xm1..._Up.xml.log")), wrongRootLog);
    // For content that is not XML, or empty, only the header and the presence of a summary are
    // checked; the wording of the messages between them is left open.
    for (const char* log : {"c.xm1.Binary.xml.log", "c.xm1.Empty.xml.log"}) {
        SCOPED_TRACE(log);
        std::string text = ReadTextFile(Dir.Path(log));
        // rfind with position 0 can match only at the very start, so this means "begins with the
        // header".
        EXPECT_EQ(text.rfind(SwConfigHeader, 0), 0u);
        EXPECT_NE(text.find("fatal errors: "), std::string::npos);
    }
    ExpectReleased();

    // One good file among bad ones is enough.
    std::string mixed = PackContainer(
        Dir.Path("m.xm1"), "",
        {{"Wrong.xml", ContainerFixture("WrongRoot.xml")}, {"Config.xml", ContainerFixture("Config.xml")}});
    EXPECT_EQ(Network.LoadSwConfig(mixed.c_str(), nullptr), ResultOk);
    // One LSG in all: the container loaded before this one left nothing behind in the same
    // network.
    EXPECT_EQ(Network.AllLsgs.GetCount(), 1u);
    ExpectReleased();
}

// Logs lists the import logs expected afterwards; a contained file that could not be read has
// none.
struct WalkCase {
    const char* Name;
    const char* Options;
    size_t Files;  // copies of the configuration, named 0.xml, 1.xml, ...
    uint32_t Result;
    std::set<std::string> Logs;
};

// The switches count files from 0, so "fail-name=0" with two files leaves just the log of 1.xml. A
// failing count ends the load with ResultMissingArgument, whereas an unreadable file is passed
// over, and the load fails only if nothing could be imported.
TEST_F(ContainerLoad, WalkingTheContainerSkipsUnreadableFilesAndAlwaysCloses) {
    const WalkCase cases[] = {
        {"count fails", "fail-count", 2, ResultMissingArgument, {}},
        {"no files", "", 0, ResultLoadFailed, {}},
        {"first name fails", "fail-name=0", 2, ResultOk, {"w.xm1.1.xml.log"}},
        {"second data fails", "fail-data=1", 2, ResultOk, {"w.xm1.0.xml.log"}},
        {"only file has no data", "fail-data=0", 1, ResultLoadFailed, {}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeXmb_Reset();
        // Empties the scratch directory, since the container has the same name in each pass and
        // logs of an earlier case would be counted again.
        std::filesystem::remove_all(Dir.Path(""));
        std::filesystem::create_directory(Dir.Path(""));
        std::vector<PackedFile> files;
        for (size_t i = 0; i < c.Files; ++i)
            files.push_back({std::to_string(i) + ".xml", ContainerFixture("Config.xml")});
        std::string path = PackContainer(Dir.Path("w.xm1"), "", files, c.Options);

        CDbNetwork network;
        EXPECT_EQ(network.LoadSwConfig(path.c_str(), nullptr), c.Result);
        EXPECT_EQ(Logs(Dir), c.Logs);
        // In each case the container was opened before things went wrong, so the release check
        // that follows covers closing on the error paths too.
        EXPECT_EQ(Fake().Opens, 1);
        ExpectReleased();
    }
}

TEST_F(ContainerLoad, ScrambledPasswordOpensTheContainer) {
    const std::string password = "Geheim 42";
    std::string path = ConfigContainer("c.xm1", password);
    std::string text = Scramble(password);
    ASSERT_FALSE(text.empty());
    std::string lower = text;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));

    struct Case {
        const char* Name;
        std::string Text;
        const char* Received;  // by the library
        uint32_t Result;
    } cases[] = {
        {"scrambled", text, "Geheim 42", ResultOk},
        {"lower-case digits", lower, "Geheim 42", ResultOk},
        {"other password", Scramble("geheim 42"), "geheim 42", ResultBadPassword},
        {"no password text", "", "", ResultBadPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeXmb_Reset();
        // Removes the log of the previous pass, so that the check for its existence below speaks
        // for this load only.
        std::remove(Dir.Path("c.xm1.Config.xml.log").c_str());
        CDbNetwork network;
        // An empty text stands for no password at all and is passed as null; the library then
        // receives an empty string.
        EXPECT_EQ(network.LoadSwConfig(path.c_str(), c.Text.empty() ? nullptr : c.Text.c_str()), c.Result);
        EXPECT_EQ(Fake().LoadCalls, 1);
        EXPECT_STREQ(Fake().LastPassword, c.Received);
        // With a wrong password the container never opens, so no contained file is imported and no
        // log appears.
        EXPECT_EQ(Dir.Exists("c.xm1.Config.xml.log"), c.Result == ResultOk);
        ExpectReleased();
    }
}

// The password text is checked before the library is loaded, so a malformed one costs no load and
// leaves no log. The result is the same as for a wrong password.
TEST_F(ContainerLoad, MalformedPasswordTextGives6WithoutTouchingTheLibrary) {
    std::string path = ConfigContainer("c.xm1", "abc");
    std::string good = Scramble("abc");
    std::string notOne = good;
    notOne[0] = '2';
    std::string badDigit = good;
    // 'G' is no hexadecimal digit, in either case of letter.
    badDigit[10] = 'G';
    // The last text is well formed but holds 1000 characters. OpenContainer would cut such a
    // password to 999; here it is refused instead.
    const std::string texts[] = {notOne, badDigit, "1234", Scramble(std::string(1000, 'q'))};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        // An empty text would mean that Scramble itself had failed, and the load would then test
        // something else.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(Network.LoadSwConfig(path.c_str(), text.c_str()), ResultBadPassword);
    }
    // Covers all four texts together, since the counters are not reset inside the loop.
    EXPECT_EQ(Fake().Loads, 0);
    EXPECT_EQ(Fake().LoadCalls, 0);
    EXPECT_TRUE(Logs(Dir).empty());
    // The unaltered text opens the same container, so the refusals above were due to the texts
    // alone.
    EXPECT_EQ(Network.LoadSwConfig(path.c_str(), good.c_str()), ResultOk);
}

TEST_F(ContainerLoad, RefusedLibraryGives5WithoutLog) {
    std::string path = ConfigContainer("c.xm1");
    {
        // The inner scope ends the override, so that the second load fails because of the seed and
        // not because of the key.
        EnvSetting wrongKey(AppKey1Setting, "00112233445566778899AABB");
        EXPECT_EQ(Network.LoadSwConfig(path.c_str(), nullptr), ResultContainerLibrary);
    }
    Fake().FailSeed = 1;
    EXPECT_EQ(Network.LoadSwConfig(path.c_str(), nullptr), ResultContainerLibrary);
    EXPECT_EQ(Fake().LoadCalls, 0);
    EXPECT_TRUE(Logs(Dir).empty());
    EXPECT_EQ(Network.AllLsgs.GetCount(), 0u);
    ExpectReleased();
}

// The steps share one network and the counters are not reset, so after step n each of the four
// counters must be n; after the last step they stand at 4. The library is loaded anew for each
// container and not kept between loads.
TEST_F(ContainerLoad, EachContainerLoadsAuthenticatesAndFreesTheLibraryOnce) {
    std::string config = ConfigContainer("c.xm1", "one");
    std::string catalog = PackContainer(Dir.Path("cat.xmb"), "two",
                                        {{"Radio_FBlock.xml", ContainerFixture("Radio_FBlock.xml")}});
    struct Step {
        std::string Path;
        bool Catalog;
        std::string Password;
        uint32_t Result;
    } steps[] = {
        {config, false, "one", ResultOk},
        {catalog, true, "two", ResultOk},
        {catalog, true, "one", ResultBadPassword},
        {config, false, "one", ResultOk},  // the same LSG again: merged
    };
    int step = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Path + " step " + std::to_string(step));
        // Incremented before the checks, so the counters are compared with 1 to 4 while the trace
        // text shows 0 to 3.
        ++step;
        std::string text = Scramble(s.Password);
        uint32_t result = s.Catalog ? Network.LoadFunctionCatalog(s.Path.c_str(), text.c_str())
                                    : Network.LoadSwConfig(s.Path.c_str(), text.c_str());
        EXPECT_EQ(result, s.Result);
        EXPECT_EQ(Fake().Loads, step);
        EXPECT_EQ(Fake().SeedCalls, step);
        EXPECT_EQ(Fake().AppKeyAccepted, step);
        EXPECT_EQ(Fake().LoadCalls, step);
        ExpectReleased();
    }
    // Four loads but three opens: the step with the wrong password reached the library and was
    // refused there.
    EXPECT_EQ(Fake().Opens, 3);
    // The catalog found its LSG: no assignment error in its log.
    EXPECT_EQ(ReadTextFile(catalog + ".Radio_FBlock.xml.log"), std::string(CatalogHeader) + CleanSummary);
}

TEST_F(ContainerLoad, NetworkHandleRecordsContainersWithTheirPasswordTexts) {
    std::string configText = Scramble("one");
    std::string catalogText = Scramble("two");
    std::string config = ConfigContainer("c.xm1", "one");
    std::string catalog = PackContainer(Dir.Path("cat.xmb"), "two",
                                        {{"Radio_FBlock.xml", ContainerFixture("Radio_FBlock.xml")}});

    // The catalog's text is valid but unscrambles to "two", while the container needs "one". A
    // failed add must leave no entry in the list.
    EXPECT_EQ(Handle.AddSwConfig(config.c_str(), catalogText.c_str()), ResultBadPassword);
    EXPECT_EQ(Handle.GetSwConfigCount(), 0u);
    ASSERT_EQ(Handle.AddSwConfig(config.c_str(), configText.c_str()), ResultOk);
    ASSERT_EQ(Handle.AddFunctionCatalog(catalog.c_str(), catalogText.c_str()), ResultOk);
    EXPECT_EQ(Handle.GetSwConfigCount(), 1u);
    EXPECT_STREQ(Handle.GetSwConfigFileName(0), "c.xm1");
    // With 10000 as argument, the path getters return the password text as it was given, still
    // scrambled, instead of a path.
    EXPECT_EQ(Handle.GetSwConfigPath(10000), configText);
    EXPECT_EQ(Handle.GetCatalogCount(), 1u);
    EXPECT_EQ(Handle.GetCatalogPath(10000), catalogText);
    // The configuration's LSG is visible.
    ASSERT_NE(Handle.GetDbNetwork(), nullptr);
    EXPECT_NE(Handle.GetDbNetwork()->GetLsg(0x2A), nullptr);
    EXPECT_EQ(Handle.AddSwConfig(config.c_str(), configText.c_str()), ResultFileAlreadyAdded);
    // The refused add, the good configuration and the catalog make three loads. The duplicate is
    // recognised before the library is loaded and adds none.
    EXPECT_EQ(Fake().Loads, 3);
    ExpectReleased();
}

// Follows the rounding mode through a complete load, from binding to release, where the binding
// tests look at the bind alone.
TEST_F(ContainerLoad, LoadKeepsTheFloatingPointMode) {
    Fake().ChangeRoundingOnLoad = 1;
    std::string path = ConfigContainer("c.xm1");
    EXPECT_EQ(Network.LoadSwConfig(path.c_str(), nullptr), ResultOk);
    // Confirms that the fake did switch to rounding upwards, so that the last check has something
    // to prove.
    EXPECT_EQ(Fake().RoundingAfterConstructor, FE_UPWARD);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

}  // namespace
}  // namespace BapDb
