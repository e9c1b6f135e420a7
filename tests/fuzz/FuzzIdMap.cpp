// The small text inputs of a trace: the id map, an id selection (--ids) and a format name (--format). The
// map's selection holds exactly its ids, sorted once; a selection's ids are sorted and unique however they
// were added; a format name read back is the name.
#include <algorithm>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "bapdb-ext/CanIdMap.h"
#include "bapdb-ext/CanLogReader.h"

using namespace BapDb::Ext;
using BapDbFuzz::Require;

namespace {

void CheckSorted(const CanIdSelection& s) {
    const std::vector<uint32_t>& ids = s.Ids();
    Require(std::adjacent_find(ids.begin(), ids.end(), [](uint32_t a, uint32_t b) { return a >= b; }) ==
                ids.end(),
            "selection ids are sorted and unique");
    for (uint32_t id : ids) Require(id <= 0x1FFFFFFF && s.Contains(id), "a selection contains its ids");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    CanIdMap map;
    std::vector<CanLogProblem> problems;
    map.Parse(text, problems);
    uint64_t lastLine = 0;
    for (const CanLogProblem& p : problems) {
        Require(p.Line > lastLine && !p.Text.empty(), "problems in line order, each with a reason");
        lastLine = p.Line;
    }
    const CanIdSelection fromMap = map.Selection();
    CheckSorted(fromMap);
    Require(!fromMap.IsAll(), "a map selects its ids, not all");
    for (const auto& entry : map.Entries()) {
        uint32_t id = 0;
        Require(map.GetMessageId(id, entry.first.c_str()) && id == entry.second, "a name resolves to its id");
        Require(fromMap.Contains(entry.second), "the map's selection holds each id");
    }
    std::string note;
    const CanIdSelection chosen = ChooseIds(nullptr, &map, note);
    Require(chosen.IsAll() == map.Empty(), "every id only without a map");

    // Each line as --ids: the ids one by one, in reverse order, come out as the list parsed at once.
    size_t start = 0;
    for (int lines = 0; start <= text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        CanIdSelection parsed;
        std::string error;
        if (CanIdSelection::Parse(line, parsed, error)) {
            CheckSorted(parsed);
            if (!parsed.IsAll()) {
                CanIdSelection added;
                const std::vector<uint32_t>& ids = parsed.Ids();
                for (auto it = ids.rbegin(); it != ids.rend(); ++it) added.Add(*it);
                added.Add(ids.front());
                Require(added.Ids() == ids, "single adds give the same selection");
            }
        } else {
            Require(!error.empty(), "a refused id list says why");
        }
        CanLogFormat format;
        if (ParseCanLogFormat(line, format))
            Require(line == CanLogFormatName(format), "a format name reads back");
    }
    return 0;
}
