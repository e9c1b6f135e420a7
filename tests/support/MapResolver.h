// A host's message id resolver that knows the names of a fixed table.
#ifndef BAPDB_TESTS_SUPPORT_MAPRESOLVER_H
#define BAPDB_TESTS_SUPPORT_MAPRESOLVER_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "bapdb/MessageIdResolver.h"

namespace BapDb {
namespace Test {

class MapResolver : public MessageIdResolver {
  public:
    explicit MapResolver(std::map<std::string, uint32_t> ids) : Ids(std::move(ids)) {}
    bool GetMessageId(uint32_t& id, const char* name) override {
        auto it = Ids.find(name);
        if (it == Ids.end()) return false;
        id = it->second;
        return true;
    }

    std::map<std::string, uint32_t> Ids;
};

}  // namespace Test
}  // namespace BapDb

#endif
