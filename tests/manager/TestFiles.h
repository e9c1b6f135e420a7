// A scratch directory per test: fixtures are copied into it, so import logs never land in the source tree.
#ifndef BAPDB_TESTS_MANAGER_TESTFILES_H
#define BAPDB_TESTS_MANAGER_TESTFILES_H

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace BapDb {
namespace Test {

class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bapdb-test-XXXXXX").string();
        if (char* made = mkdtemp(&pattern[0])) Root = made;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!Root.empty()) std::filesystem::remove_all(Root, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool Ok() const { return !Root.empty(); }
    std::string Path(const std::string& name) const { return Root + "/" + name; }

    // Copies tests/data/<fixture> (or any absolute path) under the given name; returns the new path.
    std::string Copy(const std::string& fixture, const std::string& name) const {
        std::string source =
            fixture.empty() || fixture[0] == '/' ? fixture : std::string(BAPDB_TEST_DATA_DIR) + "/" + fixture;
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
    std::string Root;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace Test
}  // namespace BapDb

#endif
