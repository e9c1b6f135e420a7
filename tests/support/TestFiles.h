// Files for tests: a scratch directory per test, fixture paths, whole-file and whole-stream reads.
// Standard library only: the host-level tests include it too.
#ifndef BAPDB_TESTS_SUPPORT_TESTFILES_H
#define BAPDB_TESTS_SUPPORT_TESTFILES_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "System.h"

namespace BapDb {
namespace Test {

// Fixtures are copied into it, so import logs never land in the source tree; removed with all it holds.
class ScratchDir {
  public:
    ScratchDir() { RootPath = MakeScratchDirectory("bapdb-test-"); }
    ~ScratchDir() {
        std::error_code ignored;
        if (!RootPath.empty()) std::filesystem::remove_all(RootPath, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !RootPath.empty(); }
    // The directory itself, without a trailing separator.
    const std::string& Root() const { return RootPath; }
    std::string Path(const std::string& name) const { return RootPath + PathSeparator + name; }

    // Copies tests/data/<fixture> (or any absolute path) under the given name; returns the new path.
    std::string Copy(const std::string& fixture, const std::string& name) const {
        std::string source = fixture.empty() || std::filesystem::path(fixture).has_root_directory()
                                 ? fixture
                                 : std::string(BAPDB_TEST_DATA_DIR) + "/" + fixture;
        std::error_code ignored;
        std::filesystem::copy_file(source, Path(name), std::filesystem::copy_options::overwrite_existing,
                                   ignored);
        return Path(name);
    }
    std::string Write(const std::string& name, const std::string& content) const {
        std::ofstream out(Path(name), std::ios::binary);
        out << content;
        return Path(name);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  private:
    std::string RootPath;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A text file the library wrote (import log, dump), with its lines ended by "\n". On Windows every line
// must end in "\r\n" there; a bare "\n" is kept as "<LF>\n", so a comparison with the expected text shows
// it. Elsewhere the file is returned as it is.
inline std::string ReadTextFile(const std::string& path) {
    std::string raw = ReadFile(path);
#if defined(_WIN32)
    std::string text;
    text.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) text += "<LF>";
        text += raw[i];
    }
    return text;
#else
    return raw;
#endif
}

// Everything written to the stream so far; afterwards the stream stands at its end, ready for more.
inline std::string ReadStream(std::FILE* stream) {
    std::string text;
    if (!stream) return text;
    std::fflush(stream);
    std::rewind(stream);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, n);
    std::fseek(stream, 0, SEEK_END);
    return text;
}

inline std::string TestDataPath(const std::string& relative) {
    return std::string(BAPDB_TEST_DATA_DIR) + "/" + relative;
}

}  // namespace Test
}  // namespace BapDb

#endif
