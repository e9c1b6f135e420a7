// Everything a host of the bapdb library includes: the interfaces and the three entry points.
//
// Ownership. The host owns only what it creates and returns: the manager (BapDbManagerCreate, returned
// with BapDbManagerDestroy), messages (IManager::CreateMsg, returned with IManager::DestroyMsg before the
// network they refer to goes) and version filters (IManager::CreateVersionFilter, IVersionFilter::Clone,
// returned with Release). Everything else a call returns belongs to the library: the host never frees it.
//
// How long returned pointers stay valid:
// - Network handles (INetwork*): until IManager::DestroyNetwork of that handle or BapDbManagerDestroy.
// - Description nodes (IDbNode* from GetNetworkDb, GetChild, GetDbNode, FindLsgForFilterItem,
//   IMsg::FindDbParam) and their texts: until DestroyNetwork of their network or BapDbManagerDestroy.
//   Imports only add to the tree (a repeated LSG version is merged into the node already there) and
//   version filters only change which LSG versions are shown, so neither frees a node a host was given.
// - Decoded entries (IMsgParam*, IMsgParamNode*, IMsg::GetParams) and their texts: until the next SetData,
//   SetFlags or SetMaxParams of their message, or DestroyMsg. IMsg::GetData likewise until SetData.
//   The names of a message (GetLsgName, ...) live as long as the message.
// - File paths (INetwork::GetSwConfigPath, GetSwConfigFileName, GetCatalogPath): until the next file of
//   that kind is added or the recorded names are forgotten.
// - Version filter items: until their filter changes (AddItem, RemoveItem, Clear, FromText) or Release.
//
// Threads. A manager and everything it returned are used by one thread at a time. Imports (AddSwConfig,
// AddFunctionCatalog) share the XML parser's and the container library's process-wide state: no two
// imports run at the same time in one process, whatever manager they belong to.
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
