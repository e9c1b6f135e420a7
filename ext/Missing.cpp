// The parameters a payload does not reach, told by walking the operation's parameters as decoding does.
#include "bapdb-ext/Missing.h"

#include <new>

#include "bapdb/Constants.h"

#include "db/DbFct.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"
#include "msg/Msg.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"

namespace BapDb {
namespace Ext {

std::vector<std::string> MissingParameters(IMsg* msg) {
    std::vector<std::string> missing;
    CMsg* m = dynamic_cast<CMsg*>(msg);
    CDbOp* op = m ? m->OpNode : nullptr;
    if (!op) return missing;
    const int32_t length = msg->GetDataLength();
    const uint8_t* data = msg->GetData();
    const uint64_t end = op->ParamsByPos.GetCount();
    // Most operations have parameters of fixed widths: a payload of at least their sum reaches every one,
    // and the walk below (a second decoding) is left out.
    int64_t bits = 0;
    bool fixed = true;
    for (uint64_t position = 1; position < end && fixed; ++position) {
        CNode* param = op->ParamsByPos.GetAt(position);
        if (!param) break;
        int32_t width = 0;
        fixed = param->GetIntAttribute(AttrBitWidth, width) == AttributeAnswered && width > 0;
        bits += width;
    }
    if (fixed && static_cast<int64_t>(length > 0 ? length : 0) * 8 >= bits) return missing;
    // The walk of the operation's decoding, without texts: only where each parameter leaves the position
    // matters. An empty payload reaches no parameter.
    CDisassemblyContext context(length > 0 ? data : nullptr, length > 0 ? length : 0, 0, 0x7FFFFFFF);
    context.Lsg = m->LsgNode;
    context.Fct = m->FctNode;
    context.Op = op;
    context.ReportBytesLeft = 0;
    uint64_t position = 1;
    try {
        for (; position < end; ++position) {
            if (context.Pos >= context.Length || context.Error) break;
            CDbParam* param = static_cast<CDbParam*>(op->ParamsByPos.GetAt(position));
            if (!param) break;
            param->Disassemble(context);
        }
        if (!context.Error && context.Pos >= context.Length)
            for (; position < end; ++position) {
                const CNode* param = op->ParamsByPos.GetAt(position);
                if (!param) break;  // a gap ends the operation's layout
                missing.push_back(param->GetName());
            }
    } catch (const std::bad_alloc&) {
        missing.clear();
    }
    for (CMsgParam* entry : context.Params)
        if (entry && !entry->InArena()) entry->Release();
    return missing;
}

}  // namespace Ext
}  // namespace BapDb
