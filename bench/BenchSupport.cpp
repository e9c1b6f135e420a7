/*
 * Turns the command line into one stored set of options and, from it, generates, checks and caches
 * a description for each scale, both as files on disk and as bytes in memory. ParseOptions has to
 * run before the first GetDescription, because a cached scale is not generated again when the
 * options change. GetFileBytes only looks up what GetDescription has cached. The options, the
 * scratch path and the cache are shared without a lock. The memory figures come from Linux's /proc
 * and from glibc's allocator.
 */
#include "BenchSupport.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "bapdb-ext/Database.h"

namespace BapDb {
namespace Bench {

namespace {

Options TheOptions;
std::string ScratchRoot;

struct Generated {
    GeneratedDescription Description;
    // Index 0 holds the software configuration and index k + 1 holds catalog k.
    std::vector<std::vector<uint8_t>> Bytes;
    bool Ok = false;
};
std::map<uint32_t, std::unique_ptr<Generated>> Descriptions;

// The whole text has to be consumed: "12x" stops at the x and fails. Ranges are left to the
// caller, and value may be overwritten even when the result is false.
bool ParseUnsigned(const std::string& text, uint64_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return *end == '\0';
}

// Only the directory made by mkdtemp is removed, never one given with --dir. The error_code
// overload keeps a failed removal from throwing during exit.
void RemoveScratch() {
    if (ScratchRoot.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(ScratchRoot, ignored);
}

std::string DirectoryFor(uint32_t scale) {
    std::string root = TheOptions.Directory;
    if (root.empty()) {
        // Created once, on first need, so that all scales share one root and the exit handler is
        // registered once.
        if (ScratchRoot.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bapdb-bench-XXXXXX";
            // mkdtemp replaces the X characters in place, so it needs a writable, terminated
            // buffer.
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            if (!mkdtemp(name.data())) return std::string();
            ScratchRoot = name.data();
            std::atexit(RemoveScratch);
        }
        root = ScratchRoot;
    }
    std::string dir = root + "/x" + std::to_string(scale);
    std::error_code error;
    // A directory that already exists is no error, so a --dir can be used again.
    std::filesystem::create_directories(dir, error);
    return error ? std::string() : dir;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !bytes.empty();
}

// A benchmark of a description with diagnostics would measure the wrong thing.
bool LoadsCleanly(const GeneratedDescription& description) {
    Ext::Database db;
    std::vector<Ext::FileReport> reports{db.AddSwConfig(description.SwConfigPath)};
    for (const std::string& path : description.CatalogPaths) reports.push_back(db.AddFunctionCatalog(path));
    for (const Ext::FileReport& report : reports)
        if (!report.Complete() || report.FatalErrors + report.Errors + report.Warnings > 0) return false;
    return true;
}

}  // namespace

// On failure options may be partly changed, but the stored copy that GetOptions returns is not.
bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        size_t eq = arg.find('=');
        std::string key = arg.substr(0, eq);
        // Without '=' the value is empty, which each option rejects; an out-of-range number
        // likewise falls through to the usage message.
        std::string value = eq == std::string::npos ? std::string() : arg.substr(eq + 1);
        uint64_t n = 0;
        if (key == "--lsgs" && ParseUnsigned(value, n) && n >= 1 && n <= 10000) {
            options.Lsgs = static_cast<uint32_t>(n);
        } else if (key == "--functions" && ParseUnsigned(value, n) && n >= 4 &&
                   n <= CDescriptionGenerator::MaxFunctions) {
            options.Functions = static_cast<uint32_t>(n);
        } else if (key == "--seed" && ParseUnsigned(value, n)) {
            options.Seed = n;
        } else if (key == "--growth" && !value.empty()) {
            // The list replaces the defaults. A non-empty value yields at least one item, so
            // Growth is not left empty on success.
            options.Growth.clear();
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                if (!ParseUnsigned(item, n) || n < 1 || n > 64) {
                    std::fprintf(stderr, "bad --growth item '%s'\n", item.c_str());
                    return false;
                }
                options.Growth.push_back(static_cast<uint32_t>(n));
            }
        } else if (key == "--dir" && !value.empty()) {
            options.Directory = value;
        } else {
            std::fprintf(
                stderr,
                "unknown or bad option '%s'\n"
                "description options: --lsgs=N (1x size, default 40) --functions=M (4..60, default 60)\n"
                "  --seed=S --growth=1,2,4,8 (multiples of the 1x size) --dir=PATH (keep the files there)\n",
                arg.c_str());
            return false;
        }
    }
    TheOptions = options;
    return true;
}

const Options& GetOptions() { return TheOptions; }

const GeneratedDescription* GetDescription(uint32_t scale) {
    std::unique_ptr<Generated>& slot = Descriptions[scale];
    if (slot) return slot->Ok ? &slot->Description : nullptr;
    // The slot is filled before the work starts, so a failure is remembered: later calls for this
    // scale return null at once, without a second message.
    slot.reset(new Generated());
    std::string dir = DirectoryFor(scale);
    if (dir.empty()) {
        std::fprintf(stderr, "cannot create a directory for the descriptions\n");
        return nullptr;
    }
    CDescriptionGenerator::Options gen;
    // Only the LSG count grows: 40 LSGs at scale 4 give 160, with the same functions in each.
    gen.Lsgs = TheOptions.Lsgs * scale;
    gen.Functions = TheOptions.Functions;
    gen.Seed = TheOptions.Seed;
    std::string error;
    if (!CDescriptionGenerator(gen).Write(dir, slot->Description, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    const GeneratedDescription& d = slot->Description;
    slot->Bytes.resize(1 + d.CatalogPaths.size());
    bool ok = ReadFile(d.SwConfigPath, slot->Bytes[0]);
    for (size_t k = 0; ok && k < d.CatalogPaths.size(); ++k)
        ok = ReadFile(d.CatalogPaths[k], slot->Bytes[k + 1]);

    ok = ok && LoadsCleanly(d);
    if (!ok) {
        std::fprintf(stderr, "the generated description in %s does not load cleanly (see the .log files)\n",
                     dir.c_str());
        return nullptr;
    }
    slot->Ok = true;
    return &slot->Description;
}

bool LoadDescription(IManager& manager, const GeneratedDescription& description) {
    INetwork* network = manager.CreateNetwork(NetworkKind, NetworkNumber);
    if (!network) return false;
    bool ok = network->AddSwConfig(description.SwConfigPath.c_str(), nullptr) == ResultOk;
    for (const std::string& path : description.CatalogPaths) {
        // The call stands left of && so that the remaining catalogs are still added after a
        // failure.
        ok = network->AddFunctionCatalog(path.c_str(), nullptr) == ResultOk && ok;
    }
    return ok;
}

const std::vector<std::vector<uint8_t>>& GetFileBytes(uint32_t scale) {
    static const std::vector<std::vector<uint8_t>> none;
    // find, unlike operator[], adds no null slot for a scale that was not requested.
    auto it = Descriptions.find(scale);
    return it != Descriptions.end() && it->second->Ok ? it->second->Bytes : none;
}

uint64_t ResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file) return 0;
    unsigned long long size = 0, resident = 0;
    int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    // statm counts pages, so 2500 resident pages of 4096 bytes give 10,240,000.
    return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

uint64_t HeapBytesInUse() {
    struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are counted in hblkhd, not in uordblks.
    return info.uordblks + info.hblkhd;
}

bool ResetPeakResident() {
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file) return false;
    bool ok = std::fputs("5", file) >= 0;
    // The text is buffered, so the kernel may refuse it only at fclose; closing comes first in the
    // condition so that it happens in either case.
    return std::fclose(file) == 0 && ok;
}

uint64_t PeakResidentBytes() {
    std::FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, file)) {
        // VmHWM is the peak resident size; if the line is not found, kb stays 0 and so does the
        // result.
        if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) break;
    }
    std::fclose(file);
    return kb * 1024;
}

void TrimHeap() { malloc_trim(0); }

}  // namespace Bench
}  // namespace BapDb
