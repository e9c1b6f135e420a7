/*
 * Checks how BindContainerLibrary, OpenContainer and CloseContainer take hold of a container
 * library and let it go, using a fake library that counts what is done to it. The tests compare
 * those counters (loads, seed and key calls, opens, unloads) with the flags and pointers in a
 * ContainerLibrary. Tests that loop over cases call FakeXmb_Reset at the start of each pass, so
 * the expected counts apply to that pass alone. Environment settings and fake variants must be in
 * place before the bind, because the bind is where they take effect.
 */
#include <cfenv>
#include <string>

#include "FakeXmbFixture.h"
#include "import/ContainerLibrary.h"
#include "platform/Platform.h"

namespace BapDb {
namespace {

using namespace Test;

// GoogleTest builds a new fixture object for each test, so Library starts unbound there. Loops
// inside one test reuse the same object, so each pass has to leave it unbound for the next.
class ContainerBinding : public FakeXmbTest {
  protected:
    // The path is the same on each call, so a test cannot hold two different containers made here
    // at once.
    std::string Container(const std::string& password, const std::string& options = "") {
        return PackContainer(Dir.Path("c.xm1"), password, {{"Config.xml", ContainerFixture("Config.xml")}},
                             options);
    }
    // EXPECT rather than ASSERT, so that one stale field does not hide the others and the caller
    // goes on to its own checks.
    static void ExpectUnbound(const ContainerLibrary& library) {
        EXPECT_FALSE(library.Available);
        EXPECT_FALSE(library.Loaded);
        EXPECT_EQ(library.Module, nullptr);
        EXPECT_EQ(library.GetSeed, nullptr);
        EXPECT_EQ(library.SetAppKey, nullptr);
        EXPECT_EQ(library.LoadContainer, nullptr);
        EXPECT_EQ(library.UnloadContainer, nullptr);
    }

    ContainerLibrary Library;
};

TEST_F(ContainerBinding, BindsAuthenticatesAndFreesOnClose) {
    BindContainerLibrary(Library);
    ASSERT_TRUE(Library.Available);
    // Binding alone sets Available; Loaded needs an opened container as well.
    EXPECT_FALSE(Library.Loaded);
    EXPECT_NE(Library.Module, nullptr);
    EXPECT_TRUE(Library.GetSeed && Library.SetKey && Library.SetAppKey && Library.LoadContainer &&
                Library.GetCountOfFiles && Library.GetFilename && Library.GetFiledata &&
                Library.UnloadContainer);
    EXPECT_TRUE(FakeResident());
    // With both key functions present the application key is the one used.
    EXPECT_EQ(Fake().SeedCalls, 1);
    EXPECT_EQ(Fake().AppKeyAccepted, 1);
    // The counters only count upwards, so a sum of zero means that none of the three events
    // happened.
    EXPECT_EQ(Fake().KeyAccepted + Fake().KeyRefused + Fake().AppKeyRefused, 0);

    // No container was opened here, so this also covers closing a library that is merely bound.
    CloseContainer(Library);
    ExpectUnbound(Library);
    EXPECT_EQ(Fake().Loads, 1);
    EXPECT_EQ(Fake().Unloads, 1);
    EXPECT_FALSE(FakeResident());
}

// One setting is overridden per case; the others keep their built-in values, so the outcome
// depends on this one alone.
struct HandshakeCase {
    const char* Setting;
    const char* Value;
    bool Accepted;
};

TEST_F(ContainerBinding, HandshakeSettingsDecideWhetherTheLibraryAcceptsUs) {
    const HandshakeCase cases[] = {
        {AppKey1Setting, "00112233445566778899AABB", false},
        {AppKey1Setting, "3c8fec578d62409ce9b9d57d", true},  // the built-in key, in lower case
        {AppKey1Setting, "3CAF3E01AF8D23965E34F18", true},   // not 24 digits: the built-in key stays
        {AppKey1Setting, "3CX37V6969R1207NS40C63IM", true},  // not hexadecimal: likewise
        {AppIdSetting, "0x12345678", false},
        {AppIdSetting, "1111576644", true},                  // the built-in identifier, in decimal
        {AppKey2Setting, "00112233445566778899AABB", true},  // only for libraries without SetAppKey
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(std::string(c.Setting) + "=" + c.Value);
        FakeXmb_Reset();
        // Stays in force until the end of the pass, so the OpenContainer call below meets the same
        // setting as the bind.
        EnvSetting setting(c.Setting, c.Value);
        ContainerLibrary library;
        BindContainerLibrary(library);
        EXPECT_EQ(library.Available, c.Accepted);
        EXPECT_EQ(Fake().AppKeyAccepted, c.Accepted ? 1 : 0);
        // Exactly one refusal: after a wrong key the binding does not try again with the built-in
        // one.
        EXPECT_EQ(Fake().AppKeyRefused, c.Accepted ? 0 : 1);
        if (!c.Accepted) {
            // A refused library is freed at once.
            ExpectUnbound(library);
            EXPECT_FALSE(FakeResident());
            // OpenContainer reports 5 when it has no usable library, and the container itself is
            // never offered to the library.
            EXPECT_EQ(OpenContainer(library, Container(""), ""), 5u);
            EXPECT_EQ(Fake().LoadCalls, 0);
        }
        // Also runs for refused libraries, where nothing is bound, and must not free a second
        // time. Loads and Unloads are compared with each other because a refused case may load the
        // library more than once.
        CloseContainer(library);
        EXPECT_EQ(Fake().Unloads, Fake().Loads);
        EXPECT_FALSE(FakeResident());
    }
}

// The variant used here lacks SetAppKey, so the binding falls back to SetKey and answers the seed
// with the second key.
TEST_F(ContainerBinding, WithoutSetAppKeyTheSecondKeyAnswersSetKey) {
    struct Case {
        const char* Key2;
        bool Accepted;
    } cases[] = {{nullptr, true}, {"00112233445566778899AABB", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key2 ? c.Key2 : "built-in");
        FakeXmb_Reset();
        FakeVariant variant("xmb-setkey");
        ASSERT_TRUE(variant.Ok());
        // Optional, so that the first case leaves the setting untouched and the built-in second
        // key applies.
        std::optional<EnvSetting> key2;
        if (c.Key2) key2.emplace(AppKey2Setting, c.Key2);
        // This value would be refused if it were used, so the accepted case also shows that the
        // first key plays no part.
        EnvSetting key1(AppKey1Setting, "00112233445566778899AABB");  // not asked for

        BindContainerLibrary(Library);
        EXPECT_EQ(Library.Available, c.Accepted);
        EXPECT_EQ(Library.SetAppKey, nullptr);
        EXPECT_EQ(Fake().KeyAccepted, c.Accepted ? 1 : 0);
        EXPECT_EQ(Fake().KeyRefused, c.Accepted ? 0 : 1);
        if (c.Accepted) {
            // The library is already bound here; OpenContainer only has to add the container.
            EXPECT_EQ(OpenContainer(Library, Container("pw"), "pw"), 0u);
            EXPECT_TRUE(Library.Loaded);
        }
        CloseContainer(Library);
        ExpectUnbound(Library);
        // The binding holds no reference of its own any more: ours was the last one.
        variant.Release();
        EXPECT_FALSE(FakeResident());
    }
}

TEST_F(ContainerBinding, MissingRequiredFunctionOrSeedMeansNotAvailable) {
    struct Case {
        const char* Variant;  // null: the complete fake with a failing seed
        int SeedCalls;
    } cases[] = {{"xmb-nokey", 0}, {"xmb-nodata", 0}, {nullptr, 1}};
    std::string container = Container("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Variant ? c.Variant : "seed fails");
        FakeXmb_Reset();
        // Set after the reset and before the open; the cases with a variant set it to false, so
        // only their missing function can stop them.
        Fake().FailSeed = c.Variant == nullptr;
        std::optional<FakeVariant> variant;
        if (c.Variant) {
            variant.emplace(c.Variant);
            ASSERT_TRUE(variant->Ok());
        }
        // No bind comes first: OpenContainer binds an unbound library itself and returns 5 if that
        // fails.
        EXPECT_EQ(OpenContainer(Library, container, ""), 5u);
        ExpectUnbound(Library);
        // An incomplete library is not even asked for a seed.
        EXPECT_EQ(Fake().SeedCalls, c.SeedCalls);
        EXPECT_EQ(Fake().AppKeyAccepted + Fake().AppKeyRefused + Fake().KeyAccepted + Fake().KeyRefused, 0);
        EXPECT_EQ(Fake().LoadCalls, 0);
        // The variant holds its own reference to the library and must drop it before residency
        // says anything about the binding.
        variant.reset();
        EXPECT_FALSE(FakeResident());
    }
}

// Result is 0 for an opened container, 6 for a password problem and 7 for any other refusal in
// these cases. The library's own code 4 becomes 6, while its code 9 becomes 7.
struct OpenCase {
    const char* Name;
    const char* Stored;   // password in the container; null: no container file at all
    const char* Options;  // fake switches in the container header
    const char* Given;
    uint32_t Result;
};

TEST_F(ContainerBinding, OpenContainerResults) {
    const OpenCase cases[] = {
        {"right password", "Geheim 42", "", "Geheim 42", 0},
        {"no password", "", "", "", 0},
        {"wrong password", "Geheim 42", "", "geheim 42", 6},
        {"password missing", "Geheim 42", "", "", 6},
        {"library refuses the password itself", "", "load-result=4", "", 6},
        {"other refusal", "", "load-result=9", "", 7},
        {"no such file", nullptr, "", "", 7},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FakeXmb_Reset();
        std::string path = Dir.Path("missing.xm1");
        if (c.Stored) path = Container(c.Stored, c.Options);

        EXPECT_EQ(OpenContainer(Library, path, c.Given), c.Result);
        // Holds for the missing file too: the path goes to the library unchecked, and the library
        // is the one to refuse it.
        EXPECT_EQ(Fake().LoadCalls, 1);
        EXPECT_STREQ(Fake().LastPassword, c.Given);
        if (c.Result == 0) {
            EXPECT_TRUE(Library.Available);
            EXPECT_TRUE(Library.Loaded);
            EXPECT_EQ(Fake().Opens, 1);
            CloseContainer(Library);
            EXPECT_EQ(Fake().Closes, 1);
        } else {
            // A failed open leaves nothing bound.
            EXPECT_EQ(Library.Module, nullptr);
            EXPECT_FALSE(Library.Loaded);
            EXPECT_EQ(Fake().Opens, 0);
        }
        // One load and one unload in each case: CloseContainer frees the library after success,
        // OpenContainer itself after a failure.
        EXPECT_EQ(Fake().Loads, 1);
        EXPECT_EQ(Fake().Unloads, 1);
        EXPECT_EQ(Fake().UnloadedWhileOpen, 0);
        EXPECT_FALSE(FakeResident());
    }
}

TEST_F(ContainerBinding, PasswordIsCutTo999Characters) {
    std::string stored(999, 'p');
    std::string path = Container(stored);
    // 999 + 201 = 1200 characters are given; only the first 999 reach the library, which are
    // exactly the stored password.
    EXPECT_EQ(OpenContainer(Library, path, stored + std::string(201, 'p')), 0u);
    EXPECT_EQ(std::string(Fake().LastPassword), stored);
    CloseContainer(Library);

    // One character short is refused, so the match above did not come from a comparison of just a
    // prefix.
    EXPECT_EQ(OpenContainer(Library, path, std::string(998, 'p')), 6u);
}

TEST_F(ContainerBinding, LoadingTheLibraryKeepsTheFloatingPointMode) {
    // The fake switches to rounding upwards while it loads; the binding must undo that at once, for an
    // accepted library as for a refused one.
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        FakeXmb_Reset();
        Fake().ChangeRoundingOnLoad = 1;
        std::optional<EnvSetting> wrongKey;
        if (refused) wrongKey.emplace(AppKey1Setting, "00112233445566778899AABB");
        // Exception flags are status, not mode: imports raise them freely.
        const uint32_t modeMask = ~0x003F0000u;
        uint32_t before = Platform::ReadFpControlWord() & modeMask;

        BindContainerLibrary(Library);
        EXPECT_EQ(Library.Available, !refused);
        // Shows that the fake really changed the mode; without this the checks below could pass
        // with nothing to undo.
        EXPECT_EQ(Fake().RoundingAfterConstructor, FE_UPWARD);
        // The mode is already back when the seed is requested, not just when the bind returns.
        EXPECT_EQ(Fake().RoundingAtSeed, FE_TONEAREST);
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        EXPECT_EQ(Platform::ReadFpControlWord() & modeMask, before);
        CloseContainer(Library);
        // Keeps a failed pass from handing its rounding mode to the next pass or test.
        std::fesetround(FE_TONEAREST);
    }
}

}  // namespace
}  // namespace BapDb
