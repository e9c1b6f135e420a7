#include "params/DbParamArray.h"

#include <memory>
#include <new>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/DbParamEnum.h"
#include "params/DbParamRecord.h"

namespace BapDb {

namespace {

constexpr const char* TagArray = "TArray";
constexpr const char* MsgNoElement = "Array without element definition.";
constexpr const char* MsgCombineFailed =
    "Failed to combine RecordAddress enumeration with array element parameters.";

// The record-address enum of the function's first array header, or null when it has none that fits.
CDbParamEnum* FindRecordAddressEnum(const CNodeList* functionParams) {
    // Finalize passes its element a context without this list, so an array finalized with that
    // context finds no header here.
    if (functionParams == nullptr) return nullptr;
    const CNodeList& params = *functionParams;
    for (uint64_t i = 0; i < params.GetCount(); ++i) {
        CDbParam* param = dynamic_cast<CDbParam*>(params.GetAt(i));
        if (param == nullptr || param->GetMeaning() != MeaningArrayHeader) continue;
        // The first array header decides. If it is no record, or has no enumeration named
        // RecordAddress, the search ends without trying later parameters. The node type checks are
        // what make the static cast below valid.
        if (param->GetNodeType() != NodeParamRecord) return nullptr;
        CNode* address = param->FindChild("RecordAddress");
        if (address == nullptr || address->GetNodeType() != NodeParamEnum) return nullptr;
        return static_cast<CDbParamEnum*>(address);
    }
    return nullptr;
}

}  // namespace

CDbParamArray::~CDbParamArray() {
    delete Element;
    Element = nullptr;
}

bool CDbParamArray::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log,
                                        CUnitTable* units) {
    try {
        if (!CDbParam::ImportFBlockCatalog(element, log, units)) return false;

        const XmlElement* array = nullptr;
        if (!FindGrandchildElement(element, TagArray, array) || array == nullptr) {
            ReportError(log, 89, FormatText(MsgChildElementMissing, TagArray), GetPath());
            return false;
        }
        std::string nMax;
        if (!GetAttributeText(array, "NMax", nMax)) {
            ReportWarning(log, 94, FormatText(MsgAttributeMissing, "NMax"), GetPath());
            NMax = 0;
        } else {
            NMax = static_cast<uint32_t>(ParseIntegerOrZero(nMax));
        }

        CDbParam* item = CreateParamFromFBlock(array);
        if (item == nullptr || item->GetNodeType() == NodeParamVoid) {
            delete item;
            ReportError(log, 96, MsgNoElement, GetPath());
            return false;
        }
        // Parent first: a record element needs to know that it is an array element.
        item->SetParent(this);
        if (item->ExceedsNesting(log, false)) {
            // The array stays, without element: it decodes to its group entry only.
            delete item;
            ElementBeyondNesting = true;
            return true;
        }
        if (!item->ImportFBlockCatalog(array, log, units)) {
            delete item;
            return false;
        }
        delete Element;
        Element = item;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamArray::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;

        std::unique_ptr<CDbParamRecord> record(new CDbParamRecord());
        record->SetParent(this);
        if (record->ExceedsNesting(log, true)) {
            ElementBeyondNesting = true;
            return true;
        }
        if (!record->ImportLcuCatalog(element, log, units)) return false;
        record->SetName("Record");
        delete Element;
        Element = record.release();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamArray::Finalize(FinalizeContext& context) {
    // An element dropped for its depth has its error already; the siblings still get finalized.
    if (Element == nullptr) return ElementBeyondNesting && GetParent() != nullptr;
    // Without a parent the array belongs to no function, and finalizing fails.
    if (GetParent() == nullptr) return false;
    // The element sits below the function's own parameters.
    FinalizeContext element = context;
    // Cleared in a copy, so the caller's context keeps its list for the array's siblings.
    element.FunctionParams = nullptr;
    // Elements other than records have no parameter lists to select by address and need no array
    // header.
    if (Element->GetNodeType() != NodeParamRecord) return Element->Finalize(element);

    CDbParamEnum* recordAddress = FindRecordAddressEnum(context.FunctionParams);
    if (recordAddress == nullptr ||
        !static_cast<CDbParamRecord*>(Element)->BuildParamListMap(recordAddress, context.Log)) {
        ReportError(context.Log, 97, MsgCombineFailed, GetPath());
        return false;
    }
    return Element->Finalize(element);
}

void CDbParamArray::Disassemble(CDisassemblyContext& context) {
    const DecodeScope outer = context.Scope;
    try {
        CMsgParam* group = nullptr;
        if (context.Has(AddGroupEntries)) {
            EntryHolder entry(context.NewEntry(EntryArray, nullptr, 0u, static_cast<uint32_t>(context.Pos)));
            entry->Marked = 1;
            CMsgParam* made = entry.get();
            // An entry dropped for want of memory is gone: only a stored one gets its count.
            if (FinishScalarEntry(context, entry.release())) group = made;
        }

        int32_t count = 0;
        if (Element != nullptr && context.Pos < context.Length) {
            EnterScope(context, group);
            // An element that consumed nothing, not even a nibble, would repeat forever: stop there.
            int32_t lastPos = -1;
            int32_t lastNibbleState = -1;
            while (!context.Error && static_cast<uint32_t>(context.ParamCount) < context.MaxParams &&
                   count < MaxElements &&
                   !(context.Pos == lastPos && context.NibbleState == lastNibbleState)) {
                lastPos = context.Pos;
                lastNibbleState = context.NibbleState;
                context.SetArrayIndex(Element, count);
                Element->Disassemble(context);
                ++count;
                if (context.Pos >= context.Length) break;
            }
        }
        context.Scope = outer;

        if (group != nullptr) {
            if (context.Has(SetPhysValue)) group->SetPhysValue(static_cast<double>(count));
            if (context.Has(SetRawValue)) group->SetRawValue(count);
        }
    } catch (const std::bad_alloc&) {
        context.Scope = outer;
        context.Error = 1;
    }
}

void CDbParamArray::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, "ParamArray: " + GetName(), depth);
    WriteDumpLine(log, FormatText(".NMax %d", static_cast<int>(NMax)), depth);
    DumpParamFields(log);
    if (Element != nullptr) Element->Dump(log);
}

}  // namespace BapDb
