// The generator's entry point: builds the LSGs of the model, writes their XML and the sample payloads,
// and counts what it wrote.
#include "DescriptionGenerator.h"

#include <algorithm>
#include <cstdio>

#include "DescriptionModel.h"

namespace BapDb {

namespace {

using namespace Gen;

// A record or array counts as one plus its fields: the showcase list has 5 for the header and 5
// for the array, so 10.
uint32_t CountParams(const std::vector<Param>& params) {
    uint32_t n = 0;
    for (const Param& p : params) n += 1 + CountParams(p.Fields);
    return n;
}

// Binary mode keeps line ends as they are, so the file size equals text.size(), which Write
// reports in its result. An existing file is replaced.
bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose stands before && so that the file is closed even after a failed write; it also
    // reports errors of the final flush.
    ok = std::fclose(file) == 0 && ok;
    if (!ok) error = "cannot write " + path;
    return ok;
}

std::string HexText(const std::vector<uint8_t>& bytes) {
    std::string text;
    // Room for a blank, two digits and the terminating zero.
    char b[4];
    for (size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(b, sizeof b, k ? " %02X" : "%02X", bytes[k]);
        text += b;
    }
    return text;
}

GeneratedPayload MakePayload(const std::string& name, const Lsg& l, uint32_t fctId, FctClassCode cls,
                             std::vector<uint8_t> data, uint32_t neededFlags) {
    GeneratedPayload p;
    p.Name = name;
    p.LsgId = l.Id;
    p.FctId = fctId;
    p.OpCode = 4;
    // An array function's payload goes by the property name, as payloads.txt has always written it.
    p.OpName =
        cls == ClassCache ? "StatusAll" : OpNameFor(cls == ClassMethod ? ClassMethod : ClassProperty, 4);
    p.Data = std::move(data);
    p.NeededFlags = neededFlags;
    return p;
}

// Separate bits, so that a payload can need both. They are only stored in NeededFlags here.
constexpr uint32_t FlagExpandBits = 0x20;
constexpr uint32_t FlagExpandFunctions = 0x40;

}  // namespace

CDescriptionGenerator::CDescriptionGenerator(const Options& options) : Opts(options) {
    // Write takes the first LSG without asking, so there must be one; four functions are the least
    // that hold the showcase payloads.
    Opts.Lsgs = std::max<uint32_t>(Opts.Lsgs, 1);
    Opts.Functions = std::min(std::max<uint32_t>(Opts.Functions, 4), MaxFunctions);
}

bool CDescriptionGenerator::Write(const std::string& directory, GeneratedDescription& result,
                                  std::string& error) const {
    // Clears what an earlier call left. On failure the result stays partly filled and files
    // already written remain.
    result = GeneratedDescription();
    std::vector<Lsg> lsgs;
    lsgs.reserve(Opts.Lsgs);
    for (uint32_t i = 0; i < Opts.Lsgs; ++i) lsgs.push_back(MakeLsg(Opts.Seed, i, Opts.Functions));

    // An empty directory means the current one. It has to exist already, as fopen creates no
    // directories.
    std::string dir = directory.empty() ? "." : directory;
    if (dir.back() != '/') dir += '/';

    std::string config = SwConfig(lsgs);
    result.SwConfigPath = dir + "Config.xml";
    if (!WriteFile(result.SwConfigPath, config, error)) return false;
    result.SwConfigBytes = config.size();

    for (const Lsg& l : lsgs) {
        std::string text = l.Lcu ? LcuCatalog(l) : FBlockCatalog(l);
        char name[64];
        std::snprintf(name, sizeof name, "L%03u_%s_%s.xml", l.Index, l.Name.c_str(),
                      l.Lcu ? "LCU" : "FBlock");
        std::string path = dir + name;
        if (!WriteFile(path, text, error)) return false;
        result.CatalogPaths.push_back(path);
        result.CatalogBytes += text.size();
        // Adds the three standard functions to the user ones; the 4 below stands for the version
        // parameters of BAP_Config.
        result.FunctionCount += 3 + static_cast<uint32_t>(l.Fcts.size());
        result.ParameterCount += 4;
        for (const Function& f : l.Fcts) result.ParameterCount += CountParams(f.Params);
    }
    result.LsgCount = static_cast<uint32_t>(lsgs.size());

    const Lsg& first = lsgs.front();
    // Finds the showcase functions by name. The other names join a noun and a suffix and so cannot
    // be one of these four.
    for (const Function& f : first.Fcts) {
        if (f.Name == "Numbers")
            result.Showcase.push_back(MakePayload("Numbers", first, f.Id, f.Class, f.StatusSample, 0));
        if (f.Name == "Flags") {
            result.Showcase.push_back(
                MakePayload("BitField16", first, f.Id, f.Class, f.StatusSample, FlagExpandBits));
        }
        if (f.Name == "Text")
            result.Showcase.push_back(MakePayload("String24", first, f.Id, f.Class, f.StatusSample, 0));
        if (f.Name == "List")
            result.Showcase.push_back(MakePayload("Array50", first, f.Id, f.Class, f.StatusSample, 0));
    }
    result.Showcase.push_back(MakePayload("StatusAll", first, 1, ClassCache, StatusAllSample(first),
                                          FlagExpandBits | FlagExpandFunctions));
    // One LSG of each dialect, or a single one if only one was made.
    for (size_t k = 0; k < lsgs.size() && k < 2; ++k) {
        const Lsg& l = lsgs[k];
        const std::vector<uint8_t> version = {
            static_cast<uint8_t>(l.Version[0]), static_cast<uint8_t>(l.Version[1]),
            static_cast<uint8_t>(l.Version[2]), static_cast<uint8_t>(l.Version[3])};
        result.StatusPayloads.push_back(MakePayload("BAP_Config", l, 2, ClassProperty, version, 0));
        result.StatusPayloads.push_back(
            MakePayload("FunctionList", l, 3, ClassProperty, FunctionListSample(l), FlagExpandFunctions));
        for (const Function& f : l.Fcts) {
            result.StatusPayloads.push_back(
                MakePayload(f.Name, l, f.Id, f.Class, f.StatusSample, FlagExpandBits));
        }
        result.StatusPayloads.push_back(MakePayload("StatusAll", l, 1, ClassCache, StatusAllSample(l),
                                                    FlagExpandBits | FlagExpandFunctions));
    }

    std::string payloads =
        "# Generated payloads: LSG function OpCode bytes\n# Representative payloads of " + first.Name + "\n";
    for (const GeneratedPayload& p : result.Showcase) {
        payloads +=
            Hex(p.LsgId) + " " + std::to_string(p.FctId) + " " + p.OpName + " " + HexText(p.Data) + "\n";
    }
    payloads += "# Status of every function of the first LSG of each dialect\n";
    // With four functions, the FunctionList line of the first LSG reads 0x10 3 Status 70 00 F0 00
    // 00 00 00 00.
    for (const GeneratedPayload& p : result.StatusPayloads) {
        payloads +=
            Hex(p.LsgId) + " " + std::to_string(p.FctId) + " " + p.OpName + " " + HexText(p.Data) + "\n";
    }
    return WriteFile(dir + "payloads.txt", payloads, error);
}

}  // namespace BapDb
