#include "msg/Msg.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "db/DbOp.h"
#include "msg/MsgSpares.h"
#include "msg/MsgStorage.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"

namespace BapDb {

namespace {

CMsgStorage* MakeStorage() { return new CMsgStorage(); }

CMsgStorage* MakeStorage(const std::nothrow_t&) {
    try {
        return MakeStorage();
    } catch (...) {
        return nullptr;
    }
}

const char* NameOrNull(const CNode* node) {
    return node && !node->GetName().empty() ? node->GetName().c_str() : nullptr;
}

// The manager hands out the network node as IDbNode; its type code tells that it is ours.
CDbNetwork* AsNetworkNode(IDbNode* node) {
    if (!node) return nullptr;
    int32_t type = -1;
    if (node->GetIntAttribute(AttrNodeType, type) != AttributeAnswered ||
        type != static_cast<int32_t>(NodeNetwork)) {
        return nullptr;
    }
    return static_cast<CDbNetwork*>(static_cast<CNode*>(node));
}

}  // namespace

CMsg::CMsg(IManager* manager, uint32_t networkKind, uint16_t networkNumber, uint32_t lsgId, uint32_t fctId,
           uint32_t opCode)
    : Manager(manager),
      NetworkKind(networkKind),
      NetworkNumber(networkNumber),
      LsgId(lsgId),
      FctId(fctId),
      OpCode(opCode) {
    // Looked up once: a message made before its description was loaded or filtered keeps what it found.
    CDbNetwork* network =
        manager ? AsNetworkNode(manager->GetNetworkDb(networkKind, networkNumber)) : nullptr;
    if (network) network->FindNodesForMessage(lsgId, fctId, opCode, LsgNode, FctNode, OpNode);
}

CMsg::~CMsg() {
    ClearDecoded();
    if (Block) KeepStorage(*Block, Storage);
}

const char* CMsg::GetLsgName() { return NameOrNull(LsgNode); }

const char* CMsg::GetFctName() { return NameOrNull(FctNode); }

const char* CMsg::GetOpName() { return NameOrNull(OpNode); }

void CMsg::ClearDecoded() {
    ParamTree.reset();
    if (!Decoded) return;
    Decoded = false;
    ParamCount = 0;
    ReleaseEntries();
}

void CMsg::ReleaseEntries() {
    // Entries made in the arena own nothing outside it: the arena's reset ends them all at once.
    for (CMsgParam* param : Storage->Params) {
        if (!param->InArena()) param->Release();
    }
    Storage->Params.clear();
    Storage->Views.clear();
    Storage->Arena.Reset();
}

void CMsg::SetData(const uint8_t* data, int32_t length) {
    ClearDecoded();
    if (!data || length < 1) {
        Data = nullptr;
        DataLength = 0;
        return;
    }
    // The bytes may lie in the current buffer (a host passing back a slice of GetData): they are moved
    // or copied before the old buffer goes. Short payloads, the usual case on CAN, stay inside the
    // message; longer ones go to the storage's buffer, which is only replaced when it is too small.
    const size_t size = static_cast<size_t>(length);
    if (size <= InlinePayloadSize) {
        std::memmove(InlinePayload, data, size);
        Data = InlinePayload;
        DataLength = length;
        return;
    }
    if (!Storage) Storage.reset(MakeStorage(std::nothrow));
    if (!Storage) {
        Data = nullptr;
        DataLength = 0;
        return;
    }
    if (size <= Storage->PayloadCapacity) {
        std::memmove(Storage->Payload.get(), data, size);
    } else {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
        if (!buffer) {
            Data = nullptr;
            DataLength = 0;
            return;
        }
        std::memcpy(buffer.get(), data, size);
        Storage->Payload = std::move(buffer);
        Storage->PayloadCapacity = size;
    }
    Data = Storage->Payload.get();
    DataLength = length;
}

void CMsg::SetFlags(uint32_t flags) {
    if (flags == Flags) return;
    Flags = flags;
    ClearDecoded();
}

void CMsg::SetMaxParams(uint32_t maxParams) {
    if (maxParams == MaxParams) return;
    MaxParams = maxParams;
    ClearDecoded();
}

void CMsg::DecodeIfNeeded() {
    if (Decoded) return;
    if (!OpNode || !Data || DataLength == 0) return;

    CDisassemblyContext context(Data, DataLength, Flags, MaxParams);
    context.Lsg = LsgNode;
    context.Fct = FctNode;
    context.Op = OpNode;
    try {
        if (!Storage) Storage.reset(MakeStorage());
        context.Arena = &Storage->Arena;
        // The payload stays as it is until the entries go (SetData ends them first): they refer to it.
        Storage->Arena.SetLastingBytes(Data, static_cast<size_t>(DataLength));
        // The list keeps its room from decoding to decoding; at first it takes an entry per parameter
        // position of the operation (position 0 stays empty: room for a "bytes left" entry).
        context.Params.swap(Storage->Params);
        context.Params.reserve(static_cast<size_t>(OpNode->ParamsByPos.GetCount()));
        OpNode->Disassemble(context);
        Storage->Views.assign(context.Params.begin(), context.Params.end());
        Storage->Params.swap(context.Params);
        ParamCount = Storage->Params.size();
        Decoded = true;
    } catch (...) {
        // Out of memory while decoding: no partial result; the next request tries again.
        if (Storage) {
            if (Storage->Params.empty()) Storage->Params.swap(context.Params);
            for (CMsgParam* param : context.Params) {
                if (!param->InArena()) param->Release();
            }
            ReleaseEntries();
        }
        ParamTree.reset();
        ParamCount = 0;
    }
}

IMsgParam* CMsg::FindParamByPath(const char* path) {
    DecodeIfNeeded();
    if (!Storage) return nullptr;
    for (CMsgParam* param : Storage->Params) {
        if (param->HasPath(path)) return param;
    }
    return nullptr;
}

IMsgParam* const* CMsg::GetParams() {
    DecodeIfNeeded();
    return Storage ? Storage->Views.data() : nullptr;
}

uint64_t CMsg::GetParamCount() {
    DecodeIfNeeded();
    return ParamCount;
}

IDbNode* CMsg::FindDbParam(const char* path) {
    if (!OpNode || !path) return nullptr;
    try {
        return OpNode->FindParam(path);
    } catch (...) {
        return nullptr;
    }
}

IMsgParamNode* CMsg::GetParamTree() {
    if (ParamTree) return ParamTree.get();
    DecodeIfNeeded();
    try {
        std::unique_ptr<CMsgParamNode> root(new CMsgParamNode());
        if (Storage) CMsgParamNode::BuildTree(*root, Storage->Params.data(), Storage->Params.size());
        ParamTree = std::move(root);
    } catch (...) {
        ParamTree.reset();
    }
    return ParamTree.get();
}

}  // namespace BapDb
