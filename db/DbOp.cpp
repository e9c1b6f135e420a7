#include "db/DbOp.h"

#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "import/Diagnostics.h"
#include "params/DbParam.h"
#include "params/DisassemblyContext.h"

namespace BapDb {

namespace {

// The parent as a function node, or null.
CDbFct* ParentFct(const CNode* op) {
    CNode* parent = op->GetParent();
    return (parent && parent->GetNodeType() == NodeFct) ? static_cast<CDbFct*>(parent) : nullptr;
}

}  // namespace

uint32_t CDbOp::GetIntAttribute(uint32_t id, int32_t& value) {
    if (id == AttrId) {
        value = static_cast<int32_t>(OpCode);
        return AttributeAnswered;
    }
    if (id == AttrInterTelegramTime) {
        CDbFct* fct = ParentFct(this);
        if (!fct) return AttributeUnknown;
        // The interface that carries this OpCode first; the function's own answer otherwise.
        CDbFctIF* fctIF = fct->GetFctIFByOpCode(static_cast<uint32_t>(OpCode));
        if (fctIF && fctIF->GetIntAttribute(id, value) == AttributeAnswered) return AttributeAnswered;
        return fct->GetIntAttribute(id, value);
    }
    return CNode::GetIntAttribute(id, value);
}

CNode* CDbOp::FindChild(const std::string& name) { return ParamsByPos.FindByName(name.c_str()); }

void CDbOp::AddParam(CDbParam* param, uint32_t position) {
    // Position 0 is never a parameter position; the walk starts at 1.
    if (position == 0) return;
    ParamsByPos.SetAtGrow(param, position);
}

CDbParam* CDbOp::GetParam(uint32_t position) const {
    // Only AddParam fills the list, and only with parameters.
    return static_cast<CDbParam*>(ParamsByPos.GetAt(position));
}

uint32_t CDbOp::GetParamCount() const { return static_cast<uint32_t>(ParamsByPos.CountNonNull()); }

void CDbOp::Disassemble(CDisassemblyContext& context) {
    // The host's limit is taken as signed: 0 and values of 2^31 and more allow no entry at all.
    const int32_t maxParams = static_cast<int32_t>(context.MaxParams);
    const uint64_t end = ParamsByPos.GetCount();
    // The parameters hang below the function, outside any parameter: their paths start afresh.
    const DecodeScope outer = context.Scope;
    const CNode* fct = GetParent();
    if (fct != nullptr && !fct->IsParam()) {
        context.Scope = DecodeScope();
        context.Scope.Node = fct;
        context.Scope.Depth = static_cast<int32_t>(fct->GetDepth());
        context.Scope.HasPath = true;
    }
    for (uint64_t position = 1; position < end; ++position) {
        if (context.Pos >= context.Length || context.Error || context.ParamCount >= maxParams) break;
        CDbParam* param = static_cast<CDbParam*>(ParamsByPos.GetAt(position));
        if (!param) break;  // a gap ends the operation's layout
        param->Disassemble(context);
    }
    context.Scope = outer;
    if (context.ReportBytesLeft && context.Data && context.Pos >= 0 && context.Pos < context.Length &&
        context.ParamCount < maxParams) {
        context.AddErrorParam(ErrorBytesLeft, std::string(), context.Data + context.Pos,
                              context.Length - context.Pos, context.Pos);
    }
}

bool CDbOp::IsByteSequence() {
    CDbFct* fct = ParentFct(this);
    if (!fct) return false;
    CDbFctIF* fctIF = fct->GetFctIFByOpCode(static_cast<uint32_t>(OpCode));
    return fctIF && fctIF->IsByteSequence();
}

CDbParam* CDbOp::FindParam(std::string path) {
    const uint64_t end = ParamsByPos.GetCount();
    for (uint64_t position = 1; position < end; ++position) {
        CDbParam* param = static_cast<CDbParam*>(ParamsByPos.GetAt(position));
        if (!param) continue;
        if (CDbParam* found = param->FindParam(path)) return found;
    }
    return nullptr;
}

const std::string& CDbOp::GetFunctionName() const {
    static const std::string none;
    const CNode* parent = GetParent();
    return parent ? parent->GetName() : none;
}

void CDbOp::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, "Op: " + Name, depth);
    const uint64_t end = ParamsByPos.GetCount();
    for (uint64_t position = 0; position < end; ++position) {
        CNode* param = ParamsByPos.GetAt(position);
        if (!param) continue;
        WriteDumpLine(log, FormatText("Param %d: ", static_cast<int>(position)) + param->GetName(),
                      depth + 1);
    }
}

}  // namespace BapDb
