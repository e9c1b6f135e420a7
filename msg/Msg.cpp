#include "msg/Msg.h"

#include <cstring>
#include <new>

#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbNetwork.h"
#include "db/DbOp.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"

namespace BapDb {

namespace {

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

CMsg::~CMsg() { ClearDecoded(); }

const char* CMsg::GetLsgName() { return NameOrNull(LsgNode); }

const char* CMsg::GetFctName() { return NameOrNull(FctNode); }

const char* CMsg::GetOpName() { return NameOrNull(OpNode); }

void CMsg::ClearDecoded() {
    ParamTree.reset();
    ParamViews.clear();
    for (CMsgParam* param : Params) delete param;
    Params.clear();
    ParamCount = 0;
    Decoded = false;
}

void CMsg::SetData(const uint8_t* data, int32_t length) {
    ClearDecoded();
    if (!data || length < 1) {
        HeapData.reset();
        Data = nullptr;
        DataLength = 0;
        return;
    }
    // The bytes may lie in the current buffer (a host passing back a slice of GetData): they are moved
    // or copied before the old buffer goes. Short payloads, the usual case on CAN, stay inside the
    // message; a heap buffer is only replaced when it is too small.
    const size_t size = static_cast<size_t>(length);
    if (size <= InlinePayloadSize) {
        std::memmove(InlinePayload, data, size);
        Data = InlinePayload;
        HeapData.reset();
    } else if (Data == HeapData.get() && length <= DataLength) {
        std::memmove(Data, data, size);
    } else {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
        if (!buffer) {
            HeapData.reset();
            Data = nullptr;
            DataLength = 0;
            return;
        }
        std::memcpy(buffer.get(), data, size);
        HeapData = std::move(buffer);
        Data = HeapData.get();
    }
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
        OpNode->Disassemble(context);
        Params = context.TakeParams();
        ParamViews.assign(Params.begin(), Params.end());
        ParamCount = Params.size();
        Decoded = true;
    } catch (...) {
        // Out of memory while decoding: no partial result; the next request tries again.
        for (CMsgParam* param : context.TakeParams()) delete param;
        ClearDecoded();
    }
}

IMsgParam* CMsg::FindParamByPath(const char* path) {
    DecodeIfNeeded();
    for (CMsgParam* param : Params) {
        if (param->HasPath(path)) return param;
    }
    return nullptr;
}

IMsgParam* const* CMsg::GetParams() {
    DecodeIfNeeded();
    return ParamViews.data();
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
        CMsgParamNode::BuildTree(*root, Params.data(), Params.size());
        ParamTree = std::move(root);
    } catch (...) {
        ParamTree.reset();
    }
    return ParamTree.get();
}

}  // namespace BapDb
