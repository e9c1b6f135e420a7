// The map of a description's CAN message names to CAN ids that a host passes as `--id-map FILE`: one
// "NAME ID" per line (decimal, or hexadecimal with 0x; '#' starts a comment). It is the message-id
// resolver of the 3.4 interface, so that IsBapMessageId and GetExtLsgIdOfMessage work after
// ResolveMessageIds, and it names the CAN ids to reassemble. Code in can/, built into libbapdb-ext.
#ifndef BAPDB_EXT_CANIDMAP_H
#define BAPDB_EXT_CANIDMAP_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bapdb-ext/CanIdSelection.h"
#include "bapdb-ext/CanLogReader.h"
#include "bapdb-ext/Export.h"
#include "bapdb/MessageIdResolver.h"

namespace BapDb {
namespace Ext {

class BAPDB_EXT_API CanIdMap : public MessageIdResolver {
  public:
    CanIdMap() = default;
    virtual ~CanIdMap() = default;

    // Reads the file; false with error when it cannot be opened. Lines that cannot be read (and a name
    // given twice, whose first id stays) are reported in problems with their line numbers and skipped.
    bool Load(const std::string& path, std::string& error, std::vector<CanLogProblem>& problems);
    // The same from text in memory.
    void Parse(const std::string& text, std::vector<CanLogProblem>& problems);
    void Add(const std::string& name, uint32_t id);

    bool GetMessageId(uint32_t& id, const char* messageName) override;

    bool Empty() const { return Ids.empty(); }
    const std::map<std::string, uint32_t>& Entries() const { return Ids; }
    // Every id of the map.
    CanIdSelection Selection() const;

  private:
    std::map<std::string, uint32_t> Ids;
};

// Which ids to reassemble: those of --ids when given (ids may be null), else those of the id map when it
// has any (map may be null), else every id, with a note to show the user.
BAPDB_EXT_API CanIdSelection ChooseIds(const CanIdSelection* ids, const CanIdMap* map, std::string& note);

}  // namespace Ext
}  // namespace BapDb

#endif
