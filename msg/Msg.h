// A message object: decodes payloads of one operation lazily into entries it owns.
#ifndef BAPDB_MSG_MSG_H
#define BAPDB_MSG_MSG_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bapdb/IManager.h"
#include "bapdb/IMsg.h"
#include "core/MsgParam.h"
#include "msg/MsgSpares.h"

namespace BapDb {

class CDbFct;
class CDbLsg;
class CDbOp;
struct CMsgStorage;

class CMsg : public IMsg {
  public:
    // Looks up the description nodes once, through the manager's network node for the key.
    CMsg(IManager* manager, uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
         uint32_t opCode);
    CMsg(const CMsg&) = delete;
    CMsg& operator=(const CMsg&) = delete;
    // A manager's message: made in the memory, and with the storage, of one the manager's host destroyed
    // before, if there is one. Null without memory. Destroyed with delete, which leaves memory and storage
    // to the spares again.
    static CMsg* Create(IManager* manager, CMsgSpares& spares, uint32_t networkKind, uint16_t networkNumber,
                        uint32_t lsgId, uint32_t fctId, uint32_t opCode) noexcept;
    // Every message made with new is preceded by a block that tells where its memory goes back to.
    static void* operator new(size_t size);
    static void* operator new(size_t size, CMsgSpares& spares);
    static void operator delete(void* memory, CMsgSpares& spares) noexcept;
    static void operator delete(void* memory, size_t size) noexcept;

    // IMsg
    uint32_t GetNetworkKind() override { return NetworkKind; }
    uint16_t GetNetworkNumber() override { return NetworkNumber; }
    uint32_t GetLsgId() override { return LsgId; }
    uint32_t GetFctId() override { return FctId; }
    uint32_t GetOpCode() override { return OpCode; }
    const char* GetLsgName() override;
    const char* GetFctName() override;
    const char* GetOpName() override;
    void SetData(const uint8_t* data, int32_t length) override;
    const uint8_t* GetData() override { return Data; }
    int32_t GetDataLength() override { return DataLength; }
    IMsgParam* FindParamByPath(const char* path) override;
    IMsgParam* const* GetParams() override;
    uint64_t GetParamCount() override;
    IDbNode* FindDbParam(const char* path) override;
    IMsgParamNode* GetParamTree() override;
    void SetFlags(uint32_t flags) override;
    uint32_t GetFlags() override { return Flags; }
    void SetMaxParams(uint32_t maxParams) override;
    uint32_t GetMaxParams() override { return MaxParams; }

    virtual ~CMsg();

    IManager* Manager = nullptr;  // not owned
    uint32_t NetworkKind = 0;
    uint16_t NetworkNumber = 0;
    uint32_t LsgId = 0;
    uint32_t FctId = 0;
    uint32_t OpCode = 0;
    int32_t DataLength = 0;
    uint8_t* Data = nullptr;    // InlinePayload or the storage's payload buffer, null without payload
    CDbLsg* LsgNode = nullptr;  // the three nodes belong to the network
    CDbFct* FctNode = nullptr;
    CDbOp* OpNode = nullptr;
    uint64_t ParamCount = 0;
    bool Decoded = false;
    std::unique_ptr<CMsgParamNode> ParamTree;
    uint32_t Flags = 0;
    uint32_t MaxParams = 0;

  private:
    void ClearDecoded();
    // Ends the entries in the storage and empties its lists and arena.
    void ReleaseEntries();
    void DecodeIfNeeded();
    // The entries, their texts and the entry lists; made on the first decoding (or taken over from a
    // destroyed message), kept until the message is destroyed, and then left for the next message made.
    std::unique_ptr<CMsgStorage> Storage;
    CMsgBlock* Block = nullptr;  // the block before a message made by Create
    static constexpr size_t InlinePayloadSize = 64;
    uint8_t InlinePayload[InlinePayloadSize];
};

}  // namespace BapDb

#endif
