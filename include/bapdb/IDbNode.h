// Read-only view of one node of a loaded BAP description (network, LSG, function, ...).
#ifndef BAPDB_IDBNODE_H
#define BAPDB_IDBNODE_H

#include <cstdint>

#include "bapdb/Export.h"

namespace BapDb {

class BAPDB_INTERFACE IDbNode {
  public:
    // Number of children the host may enumerate (null entries included where a node indexes by id).
    virtual uint64_t GetChildCount() = 0;
    // Child at an index, or null.
    virtual IDbNode* GetChild(uint64_t index) = 0;
    // 0 and the value when the node knows the attribute id, 1 otherwise (value unchanged).
    virtual uint32_t GetIntAttribute(uint32_t id, int32_t& value) = 0;
    // 0 and a text owned by the node when it knows the id, 1 otherwise.
    virtual uint32_t GetStringAttribute(uint32_t id, const char*& value) = 0;
    // 0 and the value when the node knows the id, 1 otherwise.
    virtual uint32_t GetFloatAttribute(uint32_t id, double& value) = 0;

  protected:
    ~IDbNode() = default;
};

}  // namespace BapDb

#endif
