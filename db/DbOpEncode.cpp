// Encoding of an operation: its parameters in position order, up to the first gap, as decoding reads them.
#include <vector>

#include "db/DbOp.h"
#include "params/DbParam.h"
#include "params/Encoding.h"

namespace BapDb {

bool CDbOp::Encode(CEncodeContext& context, const CEncodeValue& value) {
    std::vector<CDbParam*> params;
    const uint64_t end = ParamsByPos.GetCount();
    for (uint64_t position = 1; position < end; ++position) {
        CDbParam* param = static_cast<CDbParam*>(ParamsByPos.GetAt(position));
        if (!param) break;  // a gap ends the operation's layout
        params.push_back(param);
    }
    // A StatusAll parameter makes no entry of its own: its shares are the operation's values.
    if (params.size() == 1 && params[0]->GetNodeType() == NodeParamStatusAll) {
        bool named = false;
        for (const auto& member : value.Members) named = named || member.first == params[0]->GetName();
        if (!named) {
            if (!params[0]->Encode(context, value)) return false;
            context.CompleteByte();
            return true;
        }
    }
    if (!EncodeParamSequence(context, params, &value, "operation")) return false;
    context.CompleteByte();
    return true;
}

}  // namespace BapDb
