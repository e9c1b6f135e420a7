// The manager: network handles, message objects, version filters and name resolution across networks.
#ifndef BAPDB_IMANAGER_H
#define BAPDB_IMANAGER_H

#include <cstdint>

#include "bapdb/Export.h"
#include "bapdb/IDbNode.h"
#include "bapdb/IMsg.h"
#include "bapdb/INetwork.h"
#include "bapdb/IVersionFilter.h"

namespace BapDb {

// NetworkIndex that stands for every network in ResolveLsgFctOp.
constexpr uint16_t AnyNetworkIndex = 0xFFFF;
// An LSG id, function id or OpCode that stops a lookup by numbers above its level.
constexpr uint32_t StopLookup = 0xFFFFFFFFu;

class BAPDB_INTERFACE IManager {
  public:
    // New handle for the network key; null when the key exists or networkKind is not 1.
    virtual INetwork* CreateNetwork(uint32_t networkKind, uint16_t networkNumber) = 0;
    // Destroys a handle of this manager with its descriptions; later networks move down one index.
    virtual void DestroyNetwork(INetwork* network) = 0;
    virtual INetwork* GetNetwork(uint32_t networkKind, uint16_t networkNumber) = 0;
    // Root node of the network's description tree, or null.
    virtual IDbNode* GetNetworkDb(uint32_t networkKind, uint16_t networkNumber) = 0;
    // True when the CAN id carries BAP traffic of the network (after INetwork::ResolveMessageIds).
    virtual bool IsBapMessageId(uint32_t networkKind, uint16_t networkNumber, uint32_t canId) = 0;
    // A message object for one operation; its description nodes are looked up now, once. Null on failure.
    virtual IMsg* CreateMsg(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                            uint32_t opCode) = 0;
    virtual void DestroyMsg(IMsg* msg) = 0;
    // Opaque pointers the library only stores.
    virtual void RegisterClient(void* client) = 0;
    virtual void UnregisterClient(void* client) = 0;
    // Turns LSG, function and OpCode texts (numbers or names; function and OpCode may be null) into
    // numbers. networkIndex AnyNetworkIndex searches every network and, when exactly one matched,
    // receives its index. Result code.
    virtual uint32_t ResolveLsgFctOp(uint16_t& networkIndex, const char* lsg, const char* fct, const char* op,
                                     uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode) = 0;
    // The node addressed by numbers (StopLookup ends the descent); result code, node null on failure.
    virtual uint32_t GetDbNode(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                               uint32_t opCode, IDbNode*& node) = 0;
    // GetDbNode, then the node's integer attribute: a result code or the attribute result.
    virtual uint32_t GetDbNodeIntAttribute(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId,
                                           uint32_t fctId, uint32_t opCode, uint32_t attributeId,
                                           int32_t* value) = 0;
    // A new, empty filter; the caller releases it.
    virtual IVersionFilter* CreateVersionFilter() = 0;
    // True with the extended LSG id when the network knows the CAN id (after ResolveMessageIds).
    virtual bool GetExtLsgIdOfMessage(uint32_t networkKind, uint16_t networkNumber, uint32_t canId,
                                      uint32_t* extLsgId) = 0;

  protected:
    ~IManager() = default;
};

}  // namespace BapDb

#endif
