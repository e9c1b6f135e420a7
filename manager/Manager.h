// The manager a host creates: owns the network handles and resolves names across them.
#ifndef BAPDB_MANAGER_MANAGER_H
#define BAPDB_MANAGER_MANAGER_H

#include <cstdint>
#include <list>
#include <vector>

#include "bapdb/IManager.h"
#include "core/Node.h"
#include "msg/Msg.h"

namespace BapDb {

class CDbNetwork;
class CNetwork;

class CManager : public IManager {
  public:
    CManager() = default;
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // IManager
    INetwork* CreateNetwork(uint32_t networkKind, uint16_t networkNumber) override;
    void DestroyNetwork(INetwork* network) override;
    INetwork* GetNetwork(uint32_t networkKind, uint16_t networkNumber) override;
    IDbNode* GetNetworkDb(uint32_t networkKind, uint16_t networkNumber) override;
    bool IsBapMessageId(uint32_t networkKind, uint16_t networkNumber, uint32_t canId) override;
    IMsg* CreateMsg(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                    uint32_t opCode) override;
    void DestroyMsg(IMsg* msg) override;
    void RegisterClient(void* client) override;
    void UnregisterClient(void* client) override;
    uint32_t ResolveLsgFctOp(uint16_t& networkIndex, const char* lsg, const char* fct, const char* op,
                             uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode) override;
    uint32_t GetDbNode(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
                       uint32_t opCode, IDbNode*& node) override;
    uint32_t GetDbNodeIntAttribute(uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId,
                                   uint32_t fctId, uint32_t opCode, uint32_t attributeId,
                                   int32_t* value) override;
    IVersionFilter* CreateVersionFilter() override;
    bool GetExtLsgIdOfMessage(uint32_t networkKind, uint16_t networkNumber, uint32_t canId,
                              uint32_t* extLsgId) override;

    virtual ~CManager();
    // Index 0 and indexes above the count give null.
    virtual CNetwork* GetNetworkByIndex(uint16_t networkIndex) const;
    virtual CNetwork* FindNetwork(uint32_t networkKind, uint16_t networkNumber) const;
    virtual CDbNetwork* GetNetworkDbByIndex(uint16_t networkIndex) const;
    virtual CDbNetwork* FindNetworkDb(uint32_t networkKind, uint16_t networkNumber) const;
    // Name lookup in every network in order; networks that resolved the names go to the list.
    virtual uint32_t ResolveInAllNetworks(std::vector<CNetwork*>& networks, const char* lsg, const char* fct,
                                          const char* op, uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode);

    CNodeList Networks{true};  // position i holds the network with index i + 1
    std::list<void*> Clients;  // never dereferenced
    CMsgSpares MsgSpares;      // what the last message destroyed leaves for the next one

  private:
    void RenumberNetworks();
};

}  // namespace BapDb

#endif
