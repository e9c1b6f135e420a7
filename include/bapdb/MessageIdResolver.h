// Host callback that turns CAN message names of a description into CAN ids.
#ifndef BAPDB_MESSAGEIDRESOLVER_H
#define BAPDB_MESSAGEIDRESOLVER_H

#include <cstdint>

#include "bapdb/Export.h"

namespace BapDb {

class BAPDB_INTERFACE MessageIdResolver {
  public:
    // True with the CAN id when the host knows the message name.
    virtual bool GetMessageId(uint32_t& id, const char* messageName) = 0;

  protected:
    ~MessageIdResolver() = default;
};

}  // namespace BapDb

#endif
