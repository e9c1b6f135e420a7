// What the benchmark programs share: their command-line options, the generated descriptions (written
// once per size into a scratch directory), loading through the public interface, and memory figures.
#ifndef BAPDB_BENCH_BENCHSUPPORT_H
#define BAPDB_BENCH_BENCHSUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "DescriptionGenerator.h"
#include "bapdb/BapDb.h"

namespace BapDb {
namespace Bench {

struct Options {
    uint32_t Lsgs = 40;       // LSGs of the default (1x) size
    uint32_t Functions = 60;  // user functions per LSG
    uint64_t Seed = 1;
    std::vector<uint32_t> Growth = {1, 2, 4, 8};  // multiples of the default size
    std::string Directory;  // where descriptions are written; empty: a scratch directory removed at exit
};

// Reads --lsgs=N --functions=M --seed=S --growth=1,2,4,8 --dir=PATH from what Google Benchmark left over.
// False (with a message on stderr) on anything else.
bool ParseOptions(int argc, char** argv, Options& options);
const Options& GetOptions();

// The description of scale times the default size, generated on first use. Null (with a message on
// stderr) when it cannot be written or does not import with zero errors and warnings.
const GeneratedDescription* GetDescription(uint32_t scale);

constexpr uint32_t NetworkKind = NetworkKindBap;
constexpr uint16_t NetworkNumber = 0;

// Adds the description's files to a new network of the manager; false when any add fails.
bool LoadDescription(IManager& manager, const GeneratedDescription& description);

// The whole files, as the library reads them, for timing the plain parse of the same bytes.
const std::vector<std::vector<uint8_t>>& GetFileBytes(uint32_t scale);

// Resident memory of the process, and heap bytes in use (allocator statistics), in bytes.
uint64_t ResidentBytes();
uint64_t HeapBytesInUse();
// Resets the peak resident size where the kernel allows it; PeakResidentBytes reads it.
bool ResetPeakResident();
uint64_t PeakResidentBytes();
// Returns freed heap memory to the system so that resident figures start from a clean base.
void TrimHeap();

constexpr double MB = 1e6;

}  // namespace Bench
}  // namespace BapDb

#endif
