// A message object: interprets BAP payloads of one operation of one network.
#ifndef BAPDB_IMSG_H
#define BAPDB_IMSG_H

#include <cstdint>

#include "bapdb/Export.h"
#include "bapdb/IDbNode.h"
#include "bapdb/IMsgParam.h"

namespace BapDb {

// Created by IManager::CreateMsg and returned with IManager::DestroyMsg, before the network it refers to
// is destroyed. Decoded entries stay valid until the payload, the flags or the limit change.
class BAPDB_INTERFACE IMsg {
  public:
    virtual uint32_t GetNetworkKind() = 0;
    virtual uint16_t GetNetworkNumber() = 0;
    virtual uint32_t GetLsgId() = 0;
    virtual uint32_t GetFctId() = 0;
    virtual uint32_t GetOpCode() = 0;
    // Names of the described LSG, function and operation; null when unknown or empty.
    virtual const char* GetLsgName() = 0;
    virtual const char* GetFctName() = 0;
    virtual const char* GetOpName() = 0;
    // Copies the payload; null or a length below 1 removes it.
    virtual void SetData(const uint8_t* data, int32_t length) = 0;
    virtual const uint8_t* GetData() = 0;
    virtual int32_t GetDataLength() = 0;
    // First decoded entry whose path equals the text (paths are filled with the SetPath option).
    virtual IMsgParam* FindParamByPath(const char* path) = 0;
    // The decoded entries in order (GetParamCount of them).
    virtual IMsgParam* const* GetParams() = 0;
    virtual uint64_t GetParamCount() = 0;
    // The operation's parameter description for a dotted path, or null.
    virtual IDbNode* FindDbParam(const char* path) = 0;
    // Root of the entries arranged by level; the root has no entry.
    virtual IMsgParamNode* GetParamTree() = 0;
    // MsgFlag bits choosing what the entries carry.
    virtual void SetFlags(uint32_t flags) = 0;
    virtual uint32_t GetFlags() = 0;
    // Most entries one decoding produces; 0 (the initial value) produces none.
    virtual void SetMaxParams(uint32_t maxParams) = 0;
    virtual uint32_t GetMaxParams() = 0;

  protected:
    ~IMsg() = default;
};

}  // namespace BapDb

#endif
