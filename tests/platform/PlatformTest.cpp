// The platform layer. Path rules and library names differ by system: each has its own cases, with the
// same limits.
#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

#include "platform/Platform.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

using namespace Platform;

using Test::ScratchDir;

#if !defined(_WIN32)

// Gives an empty string when getcwd fails, for example because the path does not fit the buffer;
// the caller asserts against that.
std::string CurrentDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

TEST(FullPath, NormalisesAbsolutePaths) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Single dots and doubled slashes vanish, and ".." removes the directory before it but cannot
    // climb above the root. A trailing slash is dropped unless the path is the root itself.
    const Case cases[] = {
        {"/a/b/c.xml", "/a/b/c.xml"},
        {"/a/./b//c.xml", "/a/b/c.xml"},
        {"/a/b/../c.xml", "/a/c.xml"},
        {"/a/b/", "/a/b"},
        {"/../x", "/x"},
        {"/", "/"},
        {"/a/..", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string full;
        EXPECT_TRUE(FullPath(c.in, full));
        EXPECT_EQ(full, c.out);
    }
}

TEST(FullPath, RelativeNamesStartAtTheCurrentDirectoryAndNeedNotExist) {
    std::string cwd = CurrentDir();
    ASSERT_FALSE(cwd.empty());
    std::string full;
    ASSERT_TRUE(FullPath("no_such_dir/../no_such_file.xml", full));
    // At the root the current directory is already "/", and adding it would give two slashes at
    // the start.
    EXPECT_EQ(full, (cwd == "/" ? "" : cwd) + "/no_such_file.xml");
}

TEST(FullPath, FailsForEmptyNameAndBeyond260Characters) {
    // Starts with old content to show that a failed call clears the output and does not leave it
    // as it was.
    std::string full = "stale";
    EXPECT_FALSE(FullPath("", full));
    EXPECT_TRUE(full.empty());

    // The slash and MaxFullPath - 1 letters make exactly MaxFullPath characters, the longest
    // result accepted; one more letter fails.
    std::string exact = "/" + std::string(MaxFullPath - 1, 'a');
    EXPECT_TRUE(FullPath(exact, full));
    EXPECT_EQ(full.size(), MaxFullPath);

    EXPECT_FALSE(FullPath(exact + "b", full));
    EXPECT_TRUE(full.empty());
    // Only the normalised result counts against the limit.
    EXPECT_TRUE(FullPath("/x/../" + exact.substr(1), full));
}

TEST(SplitPath, SplitsDirectoryNameAndLastExtension) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // The directory keeps its last slash, and the extension runs from the last dot of the file
    // name, so the dot in "/data.d/" does not count. A name that starts with its only dot is all
    // extension. Joined again, the parts give the input path.
    const Case cases[] = {
        {"/data/net/Config.xml", "/data/net/", "Config", ".xml"},
        {"/data/cat.tar.xmb", "/data/", "cat.tar", ".xmb"},
        {"/data.d/file", "/data.d/", "file", ""},
        {"file.XM1", "", "file", ".XM1"},
        {"/data/", "/data/", "", ""},
        {"/data/.hidden", "/data/", "", ".hidden"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts;
        EXPECT_TRUE(SplitPath(c.path, parts));
        // Paths have no drive on these systems, so the part stays empty.
        EXPECT_EQ(parts.Drive, "");
        EXPECT_EQ(parts.Directory, c.dir);
        EXPECT_EQ(parts.FileName, c.name);
        EXPECT_EQ(parts.Extension, c.ext);
    }
}

TEST(SplitPath, PartsBeyond255CharactersAreLeftEmpty) {
    PathParts parts;
    std::string name255(255, 'n');
    ASSERT_TRUE(SplitPath("/d/" + name255 + ".xml", parts));
    EXPECT_EQ(parts.FileName, name255);

    std::string longName(256, 'n');
    // A part that is too long makes the call return false, but only that part is left empty: the
    // directory and extension are still delivered.
    EXPECT_FALSE(SplitPath("/d/" + longName + ".xml", parts));
    EXPECT_EQ(parts.Directory, "/d/");
    EXPECT_EQ(parts.FileName, "");
    EXPECT_EQ(parts.Extension, ".xml");

    // With its two slashes the directory has 257 characters, so the slashes count towards the
    // limit or the name alone is just within it; the file name still comes through.
    std::string longDir = "/" + std::string(255, 'd') + "/";
    EXPECT_FALSE(SplitPath(longDir + "f.xml", parts));
    EXPECT_EQ(parts.Directory, "");
    EXPECT_EQ(parts.FileName, "f");
}

#else

TEST(FullPath, ResolvesDriveLettersAndBothSeparators) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Forward slashes come out as backslashes, and ".." stops at the drive root, so "C:\..\x"
    // becomes "C:\x".
    const Case cases[] = {
        {"C:\\a\\b\\c.xml", "C:\\a\\b\\c.xml"},
        {"C:/a/./b//c.xml", "C:\\a\\b\\c.xml"},
        {"C:\\a\\b\\..\\c.xml", "C:\\a\\c.xml"},
        {"C:\\..\\x", "C:\\x"},
        {"C:\\", "C:\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::string full;
        EXPECT_TRUE(FullPath(c.in, full));
        EXPECT_EQ(full, c.out);
    }
}

TEST(FullPath, RelativeNamesStartAtTheCurrentDirectoryAndNeedNotExist) {
    std::string cwd = std::filesystem::current_path().string();
    ASSERT_FALSE(cwd.empty());
    // At a drive root the current directory ends in a backslash, which would be doubled when the
    // file name is appended.
    if (cwd.back() == '\\') cwd.pop_back();
    std::string full;
    ASSERT_TRUE(FullPath("no_such_dir\\..\\no_such_file.xml", full));
    EXPECT_EQ(full, cwd + "\\no_such_file.xml");
}

TEST(FullPath, FailsForEmptyNameAndBeyond260Characters) {
    std::string full = "stale";
    EXPECT_FALSE(FullPath("", full));
    EXPECT_TRUE(full.empty());

    // The drive, colon and backslash take three characters, so the letters fill up the rest of
    // MaxFullPath exactly.
    std::string exact = "C:\\" + std::string(MaxFullPath - 3, 'a');
    EXPECT_TRUE(FullPath(exact, full));
    EXPECT_EQ(full.size(), MaxFullPath);

    EXPECT_FALSE(FullPath(exact + "b", full));
    EXPECT_TRUE(full.empty());
    // Only the resolved result counts against the limit.
    EXPECT_TRUE(FullPath("C:\\x\\..\\" + exact.substr(3), full));
}

TEST(SplitPath, SplitsDriveDirectoryNameAndLastExtension) {
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    };
    // Unlike FullPath, splitting keeps the separators as written, even mixed ones. "D:file.XM1"
    // has a drive but no directory, and a network path has no drive: its server and share belong
    // to the directory.
    const Case cases[] = {
        {"C:\\data\\net\\Config.xml", "C:", "\\data\\net\\", "Config", ".xml"},
        {"C:/data/cat.tar.xmb", "C:", "/data/", "cat.tar", ".xmb"},
        {"D:file.XM1", "D:", "", "file", ".XM1"},
        {"\\\\server\\share\\f.xmb", "", "\\\\server\\share\\", "f", ".xmb"},
        {"data.d\\file", "", "data.d\\", "file", ""},
        {"C:\\mixed/sep\\.hidden", "C:", "\\mixed/sep\\", "", ".hidden"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PathParts parts;
        EXPECT_TRUE(SplitPath(c.path, parts));
        EXPECT_EQ(parts.Drive, c.drive);
        EXPECT_EQ(parts.Directory, c.dir);
        EXPECT_EQ(parts.FileName, c.name);
        EXPECT_EQ(parts.Extension, c.ext);
    }
}

TEST(SplitPath, PartsBeyond255CharactersAreLeftEmpty) {
    PathParts parts;
    std::string name255(255, 'n');
    ASSERT_TRUE(SplitPath("C:\\d\\" + name255 + ".xml", parts));
    EXPECT_EQ(parts.FileName, name255);

    // Only the 256-character name is dropped; drive, directory and extension are still filled
    // although the call returns false.
    EXPECT_FALSE(SplitPath("C:\\d\\" + std::string(256, 'n') + ".xml", parts));
    EXPECT_EQ(parts.Drive, "C:");
    EXPECT_EQ(parts.Directory, "\\d\\");
    EXPECT_EQ(parts.FileName, "");
    EXPECT_EQ(parts.Extension, ".xml");
}

#endif

TEST(FileExists, FilesAndDirectoriesExistMissingOnesDoNot) {
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string file = dir.Path("present.xml");
    // An empty file is enough, as only its existence is tested.
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);

    EXPECT_TRUE(FileExists(file));
    // A directory counts as existing too, so a true result does not mean that the path can be read
    // as a file.
    EXPECT_TRUE(FileExists(dir.Root()));
    EXPECT_FALSE(FileExists(dir.Path("absent.xml")));
    EXPECT_FALSE(FileExists(""));
}

TEST(FpControlWord, RestoreBringsBackTheSavedRoundingMode) {
    const uint32_t saved = ReadFpControlWord();
    const int savedRounding = fegetround();
    // Picks a mode that surely differs from the saved one, whichever mode the process started in;
    // otherwise the restore would have nothing to undo.
    ASSERT_EQ(fesetround(savedRounding == FE_UPWARD ? FE_DOWNWARD : FE_UPWARD), 0);
    // Shows that the rounding mode is part of the word, without which restoring it could not bring
    // the mode back.
    EXPECT_NE(ReadFpControlWord(), saved);
    RestoreFpControlWord(saved);
    EXPECT_EQ(fegetround(), savedRounding);
    EXPECT_EQ(ReadFpControlWord(), saved);
}

// The word covers both units: double arithmetic (SSE) and long double arithmetic (x87).
TEST(FpControlWord, RestoredWordGovernsDoubleAndLongDoubleArithmetic) {
    // Collects one word for each rounding direction and then returns to the saved state, so that
    // the divisions below depend on RestoreFpControlWord alone and not on fesetround.
    const uint32_t saved = ReadFpControlWord();
    ASSERT_EQ(fesetround(FE_DOWNWARD), 0);
    const uint32_t down = ReadFpControlWord();
    ASSERT_EQ(fesetround(FE_UPWARD), 0);
    const uint32_t up = ReadFpControlWord();
    RestoreFpControlWord(saved);

    // Volatile makes the divisions happen at run time, under the mode then in force; the compiler
    // could otherwise work out one constant for both.
    volatile double one = 1.0, three = 3.0;
    volatile long double lone = 1.0L, lthree = 3.0L;
    RestoreFpControlWord(down);
    const double downThird = one / three;
    const long double downLongThird = lone / lthree;
    RestoreFpControlWord(up);
    const double upThird = one / three;
    const long double upLongThird = lone / lthree;
    // Restored before the checks, so that a failing check cannot leave later tests with a changed
    // rounding mode.
    RestoreFpControlWord(saved);

    // One third has no exact binary form, so rounding down and rounding up must give different
    // results. Equal values would mean that the word did not reach that kind of arithmetic.
    EXPECT_LT(downThird, upThird);
    EXPECT_LT(downLongThird, upLongThird);
}

#if !defined(_WIN32)

TEST(PlatformLibraryName, MapsWindowsNamesToSharedObjectNames) {
    // The ".dll" ending is removed in either case and may be absent. "lib" goes before the file
    // name, not before the directory, and a name with nothing left before its ending gives an
    // empty result.
    EXPECT_EQ(PlatformLibraryName("XMB64.dll"), "libXMB64.so");
    EXPECT_EQ(PlatformLibraryName("XMB64.DLL"), "libXMB64.so");
    EXPECT_EQ(PlatformLibraryName("XMB64"), "libXMB64.so");
    EXPECT_EQ(PlatformLibraryName("/opt/x/XMB64.dll"), "/opt/x/libXMB64.so");
    EXPECT_EQ(PlatformLibraryName(".dll"), "");
}

// A real shared object of the C runtime stands in for the container library: linked under both
// names the loader tries.
std::string MathLibraryPath() {
    Dl_info info;
    // The typed pointer selects the double overload of std::cos, whose address dladdr then traces
    // to the file that holds it.
    double (*cosine)(double) = &std::cos;
    if (!dladdr(reinterpret_cast<void*>(cosine), &info) || !info.dli_fname) return "";
    return info.dli_fname;
}

TEST(LoadLibraryByName, TriesLibPrefixedNameThenPlainName) {
    std::string target = MathLibraryPath();
    ASSERT_FALSE(target.empty());
    ScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    // Each link exists under one form only: "First" with the lib prefix and "Second" without it.
    // Second.dll can therefore load only if the plain name is tried after the prefixed one fails.
    ASSERT_EQ(symlink(target.c_str(), dir.Path("libFirst.so").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), dir.Path("Second.so").c_str()), 0);

    for (const char* name : {"First.dll", "Second.dll"}) {
        SCOPED_TRACE(name);
        LibraryHandle library = LoadLibraryByName(dir.Path(name));
        ASSERT_NE(library, nullptr);
        // Both links lead to the library that holds cos, so finding it proves that the handle is
        // usable. An unknown name and a null name both give null.
        EXPECT_NE(FindFunction(library, "cos"), nullptr);
        EXPECT_EQ(FindFunction(library, "NoSuchFunction_bapdb"), nullptr);
        EXPECT_EQ(FindFunction(library, nullptr), nullptr);
        // Each successful load is matched by one release before the next name is tried.
        FreeLibrary(library);
    }
}

#else

TEST(PlatformLibraryName, KeepsTheWindowsName) {
    // The name comes back unchanged, including its directory and the case of its ending.
    EXPECT_EQ(PlatformLibraryName("XMB64.dll"), "XMB64.dll");
    EXPECT_EQ(PlatformLibraryName("C:\\x\\XMB64.DLL"), "C:\\x\\XMB64.DLL");
}

TEST(LoadLibraryByName, LoadsBySystemSearchOrder) {
    // A bare name without a directory leaves the search to the system; kernel32.dll is present on
    // every Windows installation.
    LibraryHandle library = LoadLibraryByName("kernel32.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_NE(FindFunction(library, "GetTickCount"), nullptr);
    EXPECT_EQ(FindFunction(library, "NoSuchFunction_bapdb"), nullptr);
    EXPECT_EQ(FindFunction(library, nullptr), nullptr);
    FreeLibrary(library);
}

#endif

TEST(LoadLibraryByName, MissingLibraryGivesNullAndNullIsHarmless) {
    EXPECT_EQ(LoadLibraryByName("NoSuchLibrary_bapdb.dll"), nullptr);
    EXPECT_EQ(LoadLibraryByName(""), nullptr);
    EXPECT_EQ(FindFunction(nullptr, "cos"), nullptr);
    // There is no result to compare: the test passes if the call returns, so callers may release a
    // handle from a failed load.
    FreeLibrary(nullptr);
}

}  // namespace
}  // namespace BapDb
