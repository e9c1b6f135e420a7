// Shared pieces of the container tests: containers in the fake library's format, the fake's counters,
// environment settings that are put back, and whether the fake is still mapped.
#ifndef BAPDB_TESTS_CONTAINER_FAKEXMBFIXTURE_H
#define BAPDB_TESTS_CONTAINER_FAKEXMBFIXTURE_H

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fake/FakeXmbState.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace Test {

struct PackedFile {
    std::string Name;
    std::string Bytes;
};

// Writes a container the fake opens: magic line, password line, options line, then per file a
// "file <size> <name>" line, the bytes and a newline.
inline std::string PackContainer(const std::string& path, const std::string& password,
                                 const std::vector<PackedFile>& files, const std::string& options = "") {
    std::ofstream out(path, std::ios::binary);
    out << "FAKEXMB1\npassword " << password << "\noptions " << options << "\n";
    for (const PackedFile& file : files) {
        out << "file " << file.Bytes.size() << " " << file.Name << "\n" << file.Bytes << "\n";
    }
    return path;
}

inline std::string ContainerFixture(const std::string& name) {
    return ReadFile(std::string(BAPDB_TEST_DATA_DIR) + "/container/" + name);
}

// True while the process has the fake container library (any variant) mapped.
inline bool FakeResident() { return SharedLibraryResident(FAKE_XMB_FILE); }

// Sets an environment variable for the lifetime of the object and restores the old value.
class EnvSetting {
  public:
    EnvSetting(const char* name, const char* value) : Name(name) {
        if (const char* old = std::getenv(name)) Old = old;
        SetEnvironment(name, value);
    }
    ~EnvSetting() {
        if (Old) {
            SetEnvironment(Name.c_str(), Old->c_str());
        } else {
            UnsetEnvironment(Name.c_str());
        }
    }
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

  private:
    std::string Name;
    std::optional<std::string> Old;
};

// Loads a variant of the fake by its full path before the binding asks for it by name: the variant
// carries the same soname, so the binding's load resolves to it.
class FakeVariant {
  public:
    explicit FakeVariant(const char* dir)
        : Handle(LoadSharedLibrary(std::string(FAKE_XMB_DIR) + "/" + dir + "/" + FAKE_XMB_FILE)) {}
    ~FakeVariant() { Release(); }
    FakeVariant(const FakeVariant&) = delete;
    FakeVariant& operator=(const FakeVariant&) = delete;
    bool Ok() const { return Handle != nullptr; }
    void Release() {
        FreeSharedLibrary(Handle);
        Handle = nullptr;
    }

  private:
    void* Handle;
};

class FakeXmbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeXmb_Reset();
        ASSERT_TRUE(Dir.Ok());
        ASSERT_FALSE(FakeResident()) << "the fake container library is still mapped from an earlier test";
        ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    }
    void TearDown() override { std::fesetround(FE_TONEAREST); }

    FakeXmbState& Fake() { return *FakeXmb_State(); }

    ScratchDir Dir;
};

// The handshake settings the binding reads.
constexpr const char* AppIdSetting = "BAPDB_CONTAINER_APP_ID";
constexpr const char* AppKey1Setting = "BAPDB_CONTAINER_APP_KEY1";
constexpr const char* AppKey2Setting = "BAPDB_CONTAINER_APP_KEY2";

}  // namespace Test
}  // namespace BapDb

#endif
