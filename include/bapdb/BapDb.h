// Everything a host of the bapdb library includes: the interfaces and the three entry points.
#ifndef BAPDB_BAPDB_H
#define BAPDB_BAPDB_H

#include <cstdint>

#include "bapdb/Constants.h"
#include "bapdb/Export.h"
#include "bapdb/IDbNode.h"
#include "bapdb/IManager.h"
#include "bapdb/IMsg.h"
#include "bapdb/IMsgParam.h"
#include "bapdb/INetwork.h"
#include "bapdb/IVersionFilter.h"
#include "bapdb/MessageIdResolver.h"

// Interface version this library implements.
#define BAPDB_INTERFACE_MAJOR 3
#define BAPDB_INTERFACE_MINOR 4

extern "C" {
// A new manager, or null when memory is exhausted.
BAPDB_API BapDb::IManager* BapDbManagerCreate();
// Destroys the manager with all its networks (null allowed).
BAPDB_API void BapDbManagerDestroy(BapDb::IManager* manager);
// 1 when the library implements interface version major.minor, else 0.
BAPDB_API int32_t BapDbIsCompatibleInterface(int32_t major, int32_t minor);
}

// Signatures for hosts that look the entry points up at run time.
typedef BapDb::IManager* (*BapDbManagerCreateFn)();
typedef void (*BapDbManagerDestroyFn)(BapDb::IManager*);
typedef int32_t (*BapDbIsCompatibleInterfaceFn)(int32_t, int32_t);

#endif
