#include "params/DbParamFunctionList.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/EntryTexts.h"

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

char NibbleHexDigit(uint32_t value) { return "0123456789ABCDEF"[value & 0x0F]; }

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
        const uint32_t level = static_cast<uint32_t>(context.LevelOffset + DepthIn(context));

        EntryHolder entry(context.NewEntry(EntryFunctionList, bytes, static_cast<uint32_t>(n),
                                           static_cast<uint32_t>(start)));
        if (context.Has(SetRawHex))
            WriteHexDump(bytes, static_cast<size_t>(n), entry->NewText(entry->RawHex, 2u * n));
        const CMsgParam* listEntry = entry.get();
        const bool stored = FinishScalarEntry(context, entry.release());
        context.Pos = start + n;
        context.NibbleState = 1;
        // Dropped for want of memory: the function entries have no list entry to hang from.
        if (!stored) return;

        if (context.Has(ExpandFunctions)) {
            context.StatusFunctions.clear();
            // The function entries' paths extend the list's own path.
            const CEntryText prefix = listEntry->Path;
            const size_t dot = prefix.empty() ? 0 : 1;
            const uint32_t index = static_cast<uint32_t>(context.GetArrayIndex(this));
            const uint8_t one = 1;
            for (int32_t b = 0; b < n; ++b) {
                for (int32_t bit = 0; bit < 8; ++bit) {
                    if ((bytes[b] & (0x80 >> bit)) == 0) continue;
                    const int32_t k = b * 8 + bit;  // 0..63: two digits at most
                    const char tens = static_cast<char>('0' + k / 10);
                    const char ones = static_cast<char>('0' + k % 10);
                    EntryHolder fctEntry(
                        context.NewEntry(EntryFunction, &one, 1u, PartBit, static_cast<uint32_t>(start + b)));
                    if (context.Has(SetRawHex)) {
                        char* hex = fctEntry->NewText(fctEntry->RawHex, 2);  // "%02X"
                        hex[0] = NibbleHexDigit(static_cast<uint32_t>(k) >> 4);
                        hex[1] = NibbleHexDigit(static_cast<uint32_t>(k) & 0x0F);
                    }
                    if (context.Has(SetValueText)) {
                        char* value = fctEntry->NewText(fctEntry->ValueText, 2);  // "%2d"
                        value[0] = k < 10 ? ' ' : tens;
                        value[1] = ones;
                    }
                    if (context.Has(SetSymbolText)) {
                        // Copied: a function's name is set anew when its catalog comes later.
                        if (const char* name = FunctionName(context.Lsg, static_cast<uint32_t>(k))) {
                            fctEntry->CopyText(fctEntry->SymbolText, name);
                        }
                    }
                    // "Function%02d", as the name and as the last step of the path.
                    static constexpr char Stem[] = "Function";
                    constexpr size_t StemSize = sizeof Stem - 1;
                    if (context.Has(SetNames)) {
                        char* name = fctEntry->NewText(fctEntry->Name, StemSize + 2);
                        std::memcpy(name, Stem, StemSize);
                        name[StemSize] = tens;
                        name[StemSize + 1] = ones;
                    }
                    if (context.Has(SetPhysValue)) fctEntry->SetPhysValue(1.0);
                    if (context.Has(SetRawValue)) fctEntry->SetRawValue(1);
                    if (context.Has(SetPath)) {
                        char* path = fctEntry->NewText(fctEntry->Path, prefix.size() + dot + StemSize + 2);
                        std::memcpy(path, prefix.data(), prefix.size());
                        if (dot) path[prefix.size()] = '.';
                        std::memcpy(path + prefix.size() + dot, Stem, StemSize);
                        path[prefix.size() + dot + StemSize] = tens;
                        path[prefix.size() + dot + StemSize + 1] = ones;
                    }
                    fctEntry->ArrayIndex = index;
                    fctEntry->Level = level + 1;
                    context.AppendParam(fctEntry.release());
                    context.StatusFunctions.insert(k);
                }
            }
        }

        if (n < MinimumBytes && context.Has(ReportLengthErrors)) {
            context.AddErrorParam(ErrorExceedsLength, Name, nullptr, 0, start);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while building an entry: it is dropped.
    }
}

void CDbParamFunctionList::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamFunctionList: " + GetName(), GetDepth());
    DumpParamFields(log);
}

}  // namespace BapDb
