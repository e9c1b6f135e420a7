// Deterministic generator of large, valid BAP descriptions: one software configuration and one function
// catalog per LSG, alternating between the FBlock and the LCU dialect, with sample payloads that decode
// without error entries. The same options and seed always give the same bytes.
#ifndef BAPDB_TOOLS_GEN_DESCRIPTIONGENERATOR_H
#define BAPDB_TOOLS_GEN_DESCRIPTIONGENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace BapDb {

// One payload of the generated description, addressed by numbers.
struct GeneratedPayload {
    std::string Name;  // what the payload shows, e.g. "Numbers" or "Array50"
    uint32_t LsgId = 0;
    uint32_t FctId = 0;
    uint32_t OpCode = 0;
    std::string OpName;  // the OpCode's name in the function's class
    std::vector<uint8_t> Data;
    uint32_t NeededFlags = 0;  // options without which the payload is not decoded whole (ExpandBits ...)
};

struct GeneratedDescription {
    std::string SwConfigPath;
    std::vector<std::string> CatalogPaths;
    uint64_t SwConfigBytes = 0;
    uint64_t CatalogBytes = 0;
    uint32_t LsgCount = 0;
    uint32_t FunctionCount = 0;   // described functions, standard ones included
    uint32_t ParameterCount = 0;  // catalog parameters, record fields included
    // The representative payloads of the first LSG (FBlock dialect), and the Status payload of every
    // function of the first LSG of each dialect.
    std::vector<GeneratedPayload> Showcase;
    std::vector<GeneratedPayload> StatusPayloads;

    uint64_t XmlBytes() const { return SwConfigBytes + CatalogBytes; }
};

class CDescriptionGenerator {
  public:
    struct Options {
        uint32_t Lsgs = 40;       // LSG versions; ids repeat with a new version after 224
        uint32_t Functions = 60;  // user functions per LSG, at most 60 (ids 4 to 63)
        uint64_t Seed = 1;
    };

    static constexpr uint32_t MaxFunctions = 60;
    static constexpr uint32_t ShowcaseArrayElements = 50;

    explicit CDescriptionGenerator(const Options& options);

    // Writes Config.xml, the catalogs and payloads.txt into directory (which must exist). False with
    // error when a file cannot be written.
    bool Write(const std::string& directory, GeneratedDescription& result, std::string& error) const;

  private:
    Options Opts;
};

}  // namespace BapDb

#endif
