// What a message decodes into, kept apart from the message so that it can outlive it in the spares.
#ifndef BAPDB_MSG_MSGSTORAGE_H
#define BAPDB_MSG_MSGSTORAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bapdb/IMsgParam.h"
#include "core/EntryArena.h"
#include "core/MsgParam.h"

namespace BapDb {

// The arena holds the entries and their own texts; the lists hold the entries in order, as the library's
// and as the host's pointers.
struct CMsgStorage {
    CEntryArena Arena;
    std::vector<CMsgParam*> Params;
    std::vector<IMsgParam*> Views;
    // A payload too long for the message itself.
    std::unique_ptr<uint8_t[]> Payload;
    size_t PayloadCapacity = 0;
};

}  // namespace BapDb

#endif
