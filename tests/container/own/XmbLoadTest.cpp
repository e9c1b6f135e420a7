// Our container library (XMB64) on the search path, as a host would have it: the examples packed into
// containers load through the 3.4 interfaces, with import logs named after container and inner file;
// refused passwords give 6, damaged or truncated containers 7; the handshake takes the answers the
// loader computes and no others; and the library is unmapped again after every container.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ContainerFormat.h"
#include "bapdb/BapDb.h"
#include "bapdb/Constants.h"
#include "import/Settings.h"
#include "support/System.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using namespace Test;

constexpr const char* CleanSummary = "fatal errors: 0  errors: 0  warnings: 0";

std::string Example(const std::string& name) { return ReadFile(std::string(BAPDB_EXAMPLES_DIR) + "/" + name); }

// The library's file name on this system.
std::string XmbFile() {
#ifdef _WIN32
    return "XMB64.dll";
#else
    return "libXMB64.so";
#endif
}

// Sets an environment variable for the lifetime of the object and removes it again.
class EnvSettingGuard {
  public:
    EnvSettingGuard(const char* name, const char* value) : Name(name) { SetEnvironment(name, value); }
    ~EnvSettingGuard() { UnsetEnvironment(Name); }
    EnvSettingGuard(const EnvSettingGuard&) = delete;
    EnvSettingGuard& operator=(const EnvSettingGuard&) = delete;

  private:
    const char* Name;
};

class XmbLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.Ok());
        ASSERT_FALSE(SharedLibraryResident(XmbFile().c_str()));
        Manager = BapDbManagerCreate();
        Net = Manager->CreateNetwork(NetworkKindBap, 0);
    }
    void TearDown() override {
        BapDbManagerDestroy(Manager);
        // Whatever happened, the loader has let the library go again.
        EXPECT_FALSE(SharedLibraryResident(XmbFile().c_str()));
    }

    // A container of example files; cheap key derivation unless the defaults are asked for.
    std::string Pack(const std::string& name, const std::vector<std::string>& examples,
                     const std::string& password, bool defaultCosts = false) {
        std::vector<std::string> contents;
        for (const std::string& example : examples) contents.push_back(Example(example));
        std::vector<Container::PackInput> inputs;
        for (size_t i = 0; i < examples.size(); ++i)
            inputs.push_back({examples[i], reinterpret_cast<const uint8_t*>(contents[i].data()), contents[i].size()});
        Container::PackOptions options;
        options.Password = password;
        if (!defaultCosts) {
            options.OpsLimit = Container::MinOpsLimit;
            options.MemLimitKiB = Container::MinMemLimitKiB;
        }
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(Container::WriteContainer(inputs, options, bytes).Ok());
        return Dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string Scramble(const std::string& plain) {
        std::vector<char> text(4 * plain.size() + 64);
        EXPECT_TRUE(Net->ScramblePassword(plain.c_str(), text.data(), text.size()));
        return text.data();
    }
    // Radio's Frequency status 66 08 is 107.5 MHz: the catalog's content arrived whole.
    std::string DecodedFrequency() {
        IMsg* msg = Manager->CreateMsg(NetworkKindBap, 0, 0x2A, 17, 4);
        if (!msg) return "";
        msg->SetFlags(SetNames | SetValueText | SetUnit);
        msg->SetMaxParams(100);
        const uint8_t payload[] = {0x66, 0x08};
        msg->SetData(payload, sizeof payload);
        std::string text = msg->GetParamCount() > 0 ? msg->GetParams()[0]->GetValueText() : "";
        Manager->DestroyMsg(msg);
        return text;
    }

    ScratchDir Dir;
    IManager* Manager = nullptr;
    INetwork* Net = nullptr;
};

TEST_F(XmbLoad, PackedExamplesLoadWithLogsNamedAfterContainerAndFile) {
    for (const std::string plain : {"", "s3cret \xe4"}) {
        SCOPED_TRACE(plain.empty() ? "plain" : "encrypted");
        BapDbManagerDestroy(Manager);
        Manager = BapDbManagerCreate();
        Net = Manager->CreateNetwork(NetworkKindBap, 0);
        const std::string tag = plain.empty() ? "plain" : "encrypted";
        const std::string config = Pack(tag + ".xm1", {"Config.xml"}, plain);
        const std::string catalogs = Pack(tag + ".xmb", {"Radio_Telephone_FBlock.xml", "Climate_LCU.xml"}, plain);
        const std::string password = plain.empty() ? "" : Scramble(plain);
        const char* text = plain.empty() ? nullptr : password.c_str();
        ASSERT_EQ(Net->AddSwConfig(config.c_str(), text), ResultOk);
        ASSERT_EQ(Net->AddFunctionCatalog(catalogs.c_str(), text), ResultOk);
        EXPECT_EQ(DecodedFrequency(), "107.500000");
        for (const std::string& log : {config + ".Config.xml.log", catalogs + ".Radio_Telephone_FBlock.xml.log",
                                      catalogs + ".Climate_LCU.xml.log"}) {
            SCOPED_TRACE(log);
            EXPECT_NE(ReadTextFile(log).find(CleanSummary), std::string::npos);
        }
        EXPECT_FALSE(std::filesystem::exists(config + ".log"));
    }
}

TEST_F(XmbLoad, DefaultCostsAsPackWritesThemLoad) {
    const std::string config = Pack("c.xm1", {"Config.xml"}, "secret", true);
    EXPECT_EQ(Net->AddSwConfig(config.c_str(), Scramble("secret").c_str()), ResultOk);
}

TEST_F(XmbLoad, RefusedPasswordsGiveSixDamageGivesSeven) {
    const std::string good = Pack("good.xm1", {"Config.xml"}, "secret");
    const std::string bytes = ReadFile(good);
    std::string flipped = bytes;
    flipped[flipped.size() / 2] ^= 1;
    std::string header = bytes;
    header[Container::OffsetSalt] ^= 1;
    struct Case {
        const char* Name;
        std::string Content;
        std::string Plain;  // "" gives no password
        uint32_t Expected;
    } cases[] = {
        {"the right password", bytes, "secret", ResultOk},
        {"another password", bytes, "Secret", ResultBadPassword},
        {"no password", bytes, "", ResultBadPassword},
        {"a changed body byte", flipped, "secret", ResultLoadFailed},
        {"a changed header byte", header, "secret", ResultLoadFailed},
        {"cut in its body", bytes.substr(0, bytes.size() - 1), "secret", ResultLoadFailed},
        {"cut in its header", bytes.substr(0, 100), "secret", ResultLoadFailed},
        {"the magic alone", bytes.substr(0, 8), "secret", ResultLoadFailed},
        {"an XML file named .xm1", Example("Config.xml"), "", ResultLoadFailed},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.Write("case" + std::to_string(index++) + ".xm1", c.Content);
        const std::string password = c.Plain.empty() ? "" : Scramble(c.Plain);
        EXPECT_EQ(Net->AddSwConfig(path.c_str(), c.Plain.empty() ? nullptr : password.c_str()), c.Expected);
        EXPECT_FALSE(SharedLibraryResident(XmbFile().c_str()));
        // A container that does not open writes no log of an inner file.
        if (c.Expected != ResultOk) {
            EXPECT_FALSE(std::filesystem::exists(path + ".Config.xml.log"));
        }
    }
}

// A key and id set for the installation reach the library through the same settings the loader reads.
TEST_F(XmbLoad, KeysSetForTheInstallationStillLoad) {
    EnvSettingGuard key("BAPDB_CONTAINER_APP_KEY1", "00112233445566778899AABB");
    EnvSettingGuard id("BAPDB_CONTAINER_APP_ID", "0x1234");
    const std::string config = Pack("c.xm1", {"Config.xml"}, "");
    EXPECT_EQ(Net->AddSwConfig(config.c_str(), nullptr), ResultOk);
}

// The eight functions called directly, as the loader calls them.
class XmbHandshake : public ::testing::Test {
  public:
    using GetSeedFn = uint32_t (*)(uint32_t*);
    using SetKeyFn = uint32_t (*)(uint32_t);
    using SetAppKeyFn = uint32_t (*)(uint32_t, uint32_t);
    using LoadFn = uint32_t (*)(const char*, const char*);
    using UnloadFn = uint32_t (*)();

    void SetUp() override {
        Library = LoadSharedLibrary(XmbFile());
        ASSERT_NE(Library, nullptr);
        GetSeed = reinterpret_cast<GetSeedFn>(FindSharedLibraryFunction(Library, "XMB_GetSeed"));
        SetKey = reinterpret_cast<SetKeyFn>(FindSharedLibraryFunction(Library, "XMB_SetKey"));
        SetAppKey = reinterpret_cast<SetAppKeyFn>(FindSharedLibraryFunction(Library, "XMB_SetAppKey"));
        Load = reinterpret_cast<LoadFn>(FindSharedLibraryFunction(Library, "XMB_LoadXMB"));
        Unload = reinterpret_cast<UnloadFn>(FindSharedLibraryFunction(Library, "XMB_UnloadXMB"));
        ASSERT_TRUE(GetSeed && SetKey && SetAppKey && Load && Unload);
    }
    void TearDown() override { FreeSharedLibrary(Library); }

    uint32_t Seed() {
        uint32_t seed = 0;
        EXPECT_EQ(GetSeed(&seed), 0u);
        return seed;
    }
    static uint32_t Answer1(uint32_t seed) {
        uint8_t key[ContainerAppKeySize];
        GetContainerAppKey1(key);
        return ContainerKeyAnswer(seed, key);
    }
    static uint32_t Answer2(uint32_t seed) {
        uint8_t key[ContainerAppKeySize];
        GetContainerAppKey2(key);
        return ContainerKeyAnswer(seed, key);
    }

    void* Library = nullptr;
    GetSeedFn GetSeed = nullptr;
    SetKeyFn SetKey = nullptr;
    SetAppKeyFn SetAppKey = nullptr;
    LoadFn Load = nullptr;
    UnloadFn Unload = nullptr;
};

TEST_F(XmbHandshake, AcceptsTheLoadersAnswersAndNoOthers) {
    const uint32_t appId = GetContainerAppId();
    uint32_t seed = Seed();
    EXPECT_EQ(SetAppKey(appId, Answer1(seed)), 0u);
    seed = Seed();
    EXPECT_EQ(SetKey(Answer2(seed)), 0u);

    struct Case {
        const char* Name;
        uint32_t (*Call)(XmbHandshake&, uint32_t seed);
    } refused[] = {
        {"a wrong answer", [](XmbHandshake& t, uint32_t s) { return t.SetAppKey(GetContainerAppId(), Answer1(s) ^ 1); }},
        {"another application id", [](XmbHandshake& t, uint32_t s) { return t.SetAppKey(GetContainerAppId() + 1, Answer1(s)); }},
        {"the other key's answer", [](XmbHandshake& t, uint32_t s) { return t.SetAppKey(GetContainerAppId(), Answer2(s)); }},
        {"key 1 through SetKey", [](XmbHandshake& t, uint32_t s) { return t.SetKey(Answer1(s)); }},
        {"the answer to another seed", [](XmbHandshake& t, uint32_t s) { return t.SetKey(Answer2(s + 1)); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.Name);
        EXPECT_NE(c.Call(*this, Seed()), 0u);
        EXPECT_EQ(Load("nothing.xm1", ""), 1u) << "not authenticated after a refusal";
    }
    // A seed answers once: after a wrong answer the right one needs a new seed.
    seed = Seed();
    EXPECT_NE(SetKey(Answer2(seed) ^ 1), 0u);
    EXPECT_NE(SetKey(Answer2(seed)), 0u);
    EXPECT_NE(GetSeed(nullptr), 0u);
}

TEST_F(XmbHandshake, KeysSetForTheInstallationServeBothSides) {
    EnvSettingGuard key("BAPDB_CONTAINER_APP_KEY1", "00112233445566778899AABB");
    EnvSettingGuard id("BAPDB_CONTAINER_APP_ID", "0x1234");
    const uint32_t seed = Seed();
    EXPECT_EQ(SetAppKey(0x1234, Answer1(seed)), 0u);
    uint8_t builtIn[ContainerAppKeySize] = {0x3C, 0xA1, 0x5E, 0x77, 0x09, 0xD4, 0x62, 0x8B, 0xF0, 0x1D, 0x93, 0x4A};
    EXPECT_NE(SetAppKey(0x1234, ContainerKeyAnswer(Seed(), builtIn)), 0u);
}

}  // namespace
}  // namespace BapDb
