// Encoding of an operation: its parameters in position order, up to the first gap, as decoding reads them.
#include "db/DbOp.h"
#include "params/DbParam.h"
#include "params/Encoding.h"

namespace BapDb {

bool CDbOp::Encode(CEncodeContext& context, const CEncodeValue& value) {
    // A StatusAll parameter makes no entry of its own: its shares are the operation's values.
    auto* only = ParamsByPos.GetCount() == 2 ? static_cast<CDbParam*>(ParamsByPos.GetAt(1)) : nullptr;
    if (only && only->GetNodeType() == NodeParamStatusAll) {
        bool named = false;
        for (const auto& member : value.Members) named = named || member.first == only->GetName();
        if (!named) {
            if (!only->Encode(context, value)) return false;
            context.CompleteByte();
            return true;
        }
    }
    // Positions from 1 on; a gap ends the operation's layout, as in decoding.
    if (!EncodeParamSequence(context, ParamsByPos, 1, true, &value, "operation")) return false;
    context.CompleteByte();
    return true;
}

}  // namespace BapDb
