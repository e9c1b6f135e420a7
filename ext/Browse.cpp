#include "Browse.h"

#include "bapdb/Constants.h"
#include "db/DbFct.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"
#include "params/DbBoolField.h"
#include "params/DbEnumValue.h"
#include "params/DbParamArray.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"
#include "params/DbParamNumber.h"
#include "params/DbParamRecord.h"
#include "params/DbParamString.h"

namespace BapDb {
namespace Ext {

namespace {

// Records nest only as deep as a catalog can describe them; the bound keeps a malformed tree from
// recursing without end.
constexpr uint32_t MaxParamDepth = 64;

// The strings are literals, so the result stays valid without an owner. A node type without a case
// here is reported as "unknown" and does not fail the description.
const char* TypeName(uint32_t nodeType) {
    switch (nodeType) {
        case NodeParamVoid:
            return "void";
        case NodeParamNumber:
            return "number";
        case NodeParamEnum:
            return "enum";
        case NodeParamString:
            return "string";
        case NodeParamBitField:
            return "bitfield";
        case NodeParamFunctionList:
            return "functionlist";
        case NodeParamRecord:
            return "record";
        case NodeParamArray:
            return "array";
        case NodeParamArrayIndex:
            return "arrayindex";
        case NodeParamStatusAll:
            return "statusall";
        case NodeBoolField:
            return "bit";
        default:
            return "unknown";
    }
}

}  // namespace

// One function with a catalog is enough, so the search stops at the first. An LSG without
// functions has none.
bool LsgHasCatalog(CDbLsg& lsg) {
    for (uint64_t i = 0; i < lsg.FctList.GetCount(); ++i) {
        auto* fct = static_cast<CDbFct*>(lsg.FctList.GetAt(i));
        if (fct && fct->IsCatalogAssigned()) return true;
    }
    return false;
}

// Visibility is a matter of the network and not of the LSG, so the caller decides it and passes it
// in. FunctionCount counts the occupied slots, which can be fewer than the length of the list.
LsgInfo DescribeLsg(CDbLsg& lsg, bool visible) {
    LsgInfo info;
    info.Id = lsg.Id;
    info.Name = lsg.GetName();
    info.PVMajor = lsg.PVMajor;
    info.PVMinor = lsg.PVMinor;
    info.DFMajor = lsg.DFMajor;
    info.DFMinor = lsg.DFMinor;
    info.Visible = visible;
    info.HasCatalog = LsgHasCatalog(lsg);
    info.File = lsg.GetFileFullPath();
    info.FunctionCount = static_cast<uint32_t>(lsg.FctList.CountNonNull());
    return info;
}

FctInfo DescribeFct(CDbFct& fct, bool params) {
    FctInfo info;
    info.Id = fct.Id;
    info.Name = fct.GetName();
    info.Class = fct.Class <= FunctionClassCache ? static_cast<int32_t>(fct.Class) : -1;
    info.HasCatalog = fct.IsCatalogAssigned();
    if (fct.GetRx()) info.RxOpCodes = fct.GetRx()->OpCodes;
    if (fct.GetTx()) info.TxOpCodes = fct.GetTx()->OpCodes;
    for (uint64_t o = 0; o < fct.OpList.GetCount(); ++o) {
        auto* op = static_cast<CDbOp*>(fct.OpList.GetAt(o));
        if (!op) continue;
        OpInfo opInfo;
        opInfo.OpCode = static_cast<uint32_t>(op->GetOpCode());
        opInfo.Name = op->GetName();
        if (params) {
            for (uint64_t p = 1; p < op->ParamsByPos.GetCount(); ++p) {
                auto* param = static_cast<CDbParam*>(op->ParamsByPos.GetAt(p));
                if (param) opInfo.Params.push_back(DescribeParam(*param, static_cast<uint32_t>(p), 0));
            }
        }
        info.Ops.push_back(std::move(opInfo));
    }
    return info;
}

// Attributes are asked of the node by number, and a field of the result is set only when the node
// answers; otherwise it keeps its default. The part that depends on the concrete type follows, and
// calls this function again for nested parameters with depth raised by one.
ParamInfo DescribeParam(CDbParam& param, uint32_t position, uint32_t depth) {
    ParamInfo info;
    info.Name = param.GetName();
    info.NodeType = param.GetNodeType();
    info.Type = TypeName(info.NodeType);
    info.Position = position;
    info.Nibble = param.GetPartType() == ParamPartNibble;
    int32_t value = 0;
    double number = 0;
    // A parameter of variable length has no single size, so both size fields keep their defaults.
    if (!param.HasVariableLength()) {
        if (param.GetIntAttribute(AttrBytesInMsg, value) == AttributeAnswered) info.BytesInMsg = value;
        if (param.GetIntAttribute(AttrBitWidth, value) == AttributeAnswered) info.BitWidth = value;
    }
    if (param.GetIntAttribute(AttrSigned, value) == AttributeAnswered) info.Signed = value != 0;
    if (param.GetFloatAttribute(AttrFactor, number) == AttributeAnswered) {
        info.HasFactor = true;
        info.Factor = number;
    }
    double minimum = 0, maximum = 0;
    // The range is reported only when both ends are known; one end alone is dropped.
    if (param.GetFloatAttribute(AttrMinimum, minimum) == AttributeAnswered &&
        param.GetFloatAttribute(AttrMaximum, maximum) == AttributeAnswered) {
        info.HasRange = true;
        info.Minimum = minimum;
        info.Maximum = maximum;
    }
    const char* unit = nullptr;
    if (param.GetStringAttribute(AttrUnit, unit) == AttributeAnswered && unit) info.Unit = unit;

    if (auto* enumParam = dynamic_cast<CDbParamEnum*>(&param)) {
        for (uint64_t i = 0; i < enumParam->ValueList.GetCount(); ++i) {
            auto* v = static_cast<CDbEnumValue*>(enumParam->ValueList.GetAt(i));
            // An enum value covers a range of codes, so both ends are kept. The last two texts are
            // used by bit fields only.
            if (v) info.Values.push_back({v->CodeMin, v->CodeMax, v->GetName(), "", ""});
        }
    } else if (auto* bits = dynamic_cast<CDbParamBitField*>(&param)) {
        for (uint64_t i = 0; i < bits->BoolFields.GetCount(); ++i) {
            auto* bit = static_cast<CDbBoolField*>(bits->BoolFields.GetAt(i));
            if (!bit) continue;
            // A bit fills the same structure differently: both codes hold its position, the texts
            // are those for true and false, and the bit's own name comes last.
            info.Values.push_back({bit->BitPos, bit->BitPos, bit->TrueText, bit->FalseText, bit->GetName()});
        }
    } else if (auto* string = dynamic_cast<CDbParamString*>(&param)) {
        info.MaxSize = static_cast<int32_t>(string->MaxSize);
    } else if (auto* record = dynamic_cast<CDbParamRecord*>(&param)) {
        // At depth 64 a record is still described itself, but without its fields.
        if (depth < MaxParamDepth) {
            for (uint64_t i = 0; i < record->FieldList.GetCount(); ++i) {
                // Fields are stored from index 0 but numbered from 1, so the field at index 0 gets
                // position 1.
                auto* field = static_cast<CDbParam*>(record->FieldList.GetAt(i));
                if (field)
                    info.Children.push_back(DescribeParam(*field, static_cast<uint32_t>(i + 1), depth + 1));
            }
        }
    } else if (auto* array = dynamic_cast<CDbParamArray*>(&param)) {
        // An array has one child that describes the type of its elements, however many there may
        // be. It gets position 0, which no record field or operation parameter has.
        info.MaxSize = static_cast<int32_t>(array->NMax);
        if (array->Element && depth < MaxParamDepth)
            info.Children.push_back(DescribeParam(*array->Element, 0, depth + 1));
    }
    return info;
}

}  // namespace Ext
}  // namespace BapDb
