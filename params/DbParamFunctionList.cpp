#include "params/DbParamFunctionList.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"

namespace BapDb {

namespace {

// Fewer bytes than this are decoded but reported as too short.
constexpr int32_t MinimumBytes = 6;
constexpr int32_t MaximumBytes = 8;

// Name of the function with this id in the message's LSG; null when there is none.
const char* FunctionName(IDbNode* lsg, uint32_t fctId) {
    int32_t type = -1;
    if (!lsg || lsg->GetIntAttribute(AttrNodeType, type) != AttributeAnswered || type != NodeLsg)
        return nullptr;
    IDbNode* fct = lsg->GetChild(fctId);  // an LSG indexes its functions by id
    const char* name = nullptr;
    if (!fct || fct->GetStringAttribute(AttrName, name) != AttributeAnswered) return nullptr;
    return name;
}

}  // namespace

// Function id k is bit 7 - k % 8 of byte k / 8: the most significant bit of the first byte is id 0.
void CDbParamFunctionList::Disassemble(CDisassemblyContext& context) {
    try {
        const int32_t start = context.Pos;
        const uint8_t* bytes = context.PeekBytes(1);
        if (!bytes) {
            if (context.Has(ReportLengthErrors))
                context.AddErrorParam(ErrorExceedsLength, Name, nullptr, 0, start);
            return;
        }
        const int32_t n = std::min(MaximumBytes, context.Length - start);
        const uint32_t level = static_cast<uint32_t>(context.LevelOffset + static_cast<int32_t>(GetDepth()));

        std::unique_ptr<CMsgParam> entry(
            new CMsgParam(EntryFunctionList, bytes, static_cast<uint32_t>(n), static_cast<uint32_t>(start)));
        if (context.Has(SetRawHex)) {
            std::string hex;
            HexDump(bytes, n, hex);
            entry->SetRawHex(hex);
        }
        const size_t before = context.Params.size();
        FinishScalarEntry(context, entry.release());
        context.Pos = start + n;
        context.NibbleState = 1;
        // Dropped for want of memory: the function entries have no list entry to hang from.
        if (context.Params.size() != before + 1) return;
        const CMsgParam* listEntry = context.Params.back();

        if (context.Has(ExpandFunctions)) {
            context.StatusFunctions.clear();
            // The function entries' paths extend the list's own path.
            std::string prefix;
            if (context.Has(SetPath)) {
                prefix = listEntry->Path;
                if (!prefix.empty()) prefix += '.';
            }
            const uint32_t index = static_cast<uint32_t>(context.GetArrayIndex(this));
            const uint8_t one = 1;
            for (int32_t b = 0; b < n; ++b) {
                for (int32_t bit = 0; bit < 8; ++bit) {
                    if ((bytes[b] & (0x80 >> bit)) == 0) continue;
                    const int32_t k = b * 8 + bit;
                    std::unique_ptr<CMsgParam> fctEntry(
                        new CMsgParam(EntryFunction, &one, 1, PartBit, static_cast<uint32_t>(start + b)));
                    if (context.Has(SetRawHex)) fctEntry->SetRawHex(FormatText("%02X", k));
                    if (context.Has(SetValueText)) fctEntry->SetValueText(FormatText("%2d", k));
                    if (context.Has(SetSymbolText)) {
                        if (const char* name = FunctionName(context.Lsg, static_cast<uint32_t>(k))) {
                            fctEntry->SetSymbolText(name);
                        }
                    }
                    if (context.Has(SetNames)) fctEntry->SetName(FormatText("Function%02d", k).c_str());
                    if (context.Has(SetPhysValue)) fctEntry->SetPhysValue(1.0);
                    if (context.Has(SetRawValue)) fctEntry->SetRawValue(1);
                    if (context.Has(SetPath)) {
                        fctEntry->SetPath((prefix + FormatText("Function%02d", k)).c_str(), index);
                    } else {
                        fctEntry->SetArrayIndex(index);
                    }
                    fctEntry->SetLevel(level + 1);
                    context.AppendParam(std::move(fctEntry));
                    context.StatusFunctions.insert(k);
                }
            }
        }

        if (n < MinimumBytes && context.Has(ReportLengthErrors)) {
            context.AddErrorParam(ErrorExceedsLength, Name, nullptr, 0, start);
        }
    } catch (...) {
        // Out of memory while building an entry: it is dropped.
    }
}

void CDbParamFunctionList::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamFunctionList: " + GetName(), GetDepth());
    DumpParamFields(log);
}

}  // namespace BapDb
