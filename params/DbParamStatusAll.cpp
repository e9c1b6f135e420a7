#include "params/DbParamStatusAll.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <utility>

#include "core/BapNumbers.h"
#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/DisassemblyContext.h"
#include "params/EntryTexts.h"

namespace BapDb {

namespace {

constexpr const char* LengthName = "Length";

// The length entry's name, which its entries refer to.
const std::string& LengthText() {
    static const std::string text = LengthName;
    return text;
}

// Moves the nested operation's entries behind the context's own, under the function's name. The
// context's Error stays as it is: errors inside one share do not end the others.
void TakeOverEntries(CDisassemblyContext& context, CDisassemblyContext& sub, const std::string& fctName,
                     uint32_t index) {
    try {
        // Room grows by at least half, not share by share.
        const size_t needed = context.Params.size() + sub.Params.size();
        if (needed > context.Params.capacity())
            context.Params.reserve(
                std::max(needed, context.Params.capacity() + context.Params.capacity() / 2));
    } catch (const std::bad_alloc&) {
        for (CMsgParam* entry : sub.Params) entry->Release();
        sub.Params.clear();
        return;
    }
    const bool withPath = context.Has(SetPath);
    for (size_t i = 0; i < sub.Params.size(); ++i) {
        CMsgParam* entry = sub.Params[i];
        try {
            if (withPath) {
                // "<function>.<path>" (the text stops at a zero byte, as a C string would)
                // An entry's own storage is replaced by the new text: its old one is copied out first.
                const std::string kept = entry->InArena() ? std::string() : entry->Path.str();
                const CEntryText own = entry->InArena() ? entry->Path : CEntryText::Of(kept);
                const size_t ownSize = std::strlen(own.c_str());
                char* path = entry->NewText(entry->Path, fctName.size() + 1 + ownSize);
                std::memcpy(path, fctName.data(), fctName.size());
                path[fctName.size()] = '.';
                std::memcpy(path + fctName.size() + 1, own.data(), ownSize);
            }
            entry->ArrayIndex = index;
        } catch (const std::bad_alloc&) {
            // Out of memory for the longer path: the entry keeps its own.
        }
        context.Params.push_back(entry);  // room reserved above
        ++context.ParamCount;
    }
    sub.Params.clear();
}

// Decodes one share in the sub-context; whatever the operation produced is taken over even when it
// fails on the way.
void DecodeShare(IStatusOperation* op, CDisassemblyContext& context, CDisassemblyContext& sub,
                 const std::string& fctName, uint32_t index) {
    try {
        op->Disassemble(sub);
    } catch (const std::bad_alloc&) {
    }
    // The share borrowed the context's function set; only the function list's share changes it, so
    // handing it back also passes on the list just decoded.
    context.StatusFunctions.swap(sub.StatusFunctions);
    TakeOverEntries(context, sub, fctName, index);
}

}  // namespace

// Each share is the Status payload of one property function: 2 and 3 always, the others when the
// function list decoded before named them. Byte-sequence interfaces put a 2-byte little-endian
// length in front of every share.
void CDbParamStatusAll::Disassemble(CDisassemblyContext& context) {
    try {
        if (!Scope) return;
        const int32_t maxParams = static_cast<int32_t>(context.MaxParams);
        const int32_t depth = DepthIn(context);
        const uint32_t index = static_cast<uint32_t>(context.GetArrayIndex(this));
        const bool withPath = context.Has(SetPath);
        const CEntryText ownPath = withPath ? KeepPath(context) : CEntryText();
        // The shares' entry list, reused from share to share.
        std::vector<CMsgParam*> shareParams;

        for (uint32_t fctId = FctIdBapConfig; fctId <= FctIdHighest; ++fctId) {
            IStatusOperation* op = Scope->GetPropertyStatus(fctId);
            if (!op) continue;
            if (fctId != FctIdBapConfig && fctId != FctIdFunctionList &&
                context.StatusFunctions.count(static_cast<int32_t>(fctId)) == 0)
                continue;
            const std::string& fctName = op->GetFunctionName();

            if (context.Has(AddGroupEntries)) {
                EntryHolder group(
                    context.NewEntry(EntryStatusAll, nullptr, 0u, static_cast<uint32_t>(context.Pos)));
                // Copied: a function's name is set anew when its catalog comes later.
                if (context.Has(SetNames)) group->CopyText(group->Name, fctName.c_str());
                if (withPath) group->ShareText(group->Path, ownPath, context.Arena);
                group->ArrayIndex = index;
                group->Level = static_cast<uint32_t>(context.LevelOffset + depth);
                group->Marked = 1;
                context.AppendParam(group.release());
            }

            const int16_t levelOffset = context.LevelOffset;
            ++context.LevelOffset;
            // A copy taken with the entry list moved aside: the nested operation starts its own list.
            std::vector<CMsgParam*> params;
            params.swap(context.Params);
            // The function set moves into the copy rather than being copied: only the function list's
            // share changes it, and the share hands it back.
            CFunctionSet functions;
            functions.swap(context.StatusFunctions);
            const int32_t paramCount = context.ParamCount;
            std::optional<CDisassemblyContext> copy;
            try {
                copy.emplace(context);
            } catch (const std::bad_alloc&) {
            }
            context.Params.swap(params);
            context.ParamCount = paramCount;
            if (!copy) {
                context.StatusFunctions.swap(functions);
                context.LevelOffset = levelOffset;
                return;
            }
            CDisassemblyContext& sub = *copy;
            sub.StatusFunctions.swap(functions);
            sub.Params.swap(shareParams);
            sub.ParamCount = 0;

            if (op->IsByteSequence()) {
                const uint8_t* bytes = context.PeekBytes(2);
                if (!bytes || context.NibbleState == 0) {
                    if (context.Has(ReportLengthErrors)) {
                        context.AddErrorParam(ErrorExceedsLength, LengthName, nullptr, 0, context.Pos);
                    }
                    context.StatusFunctions.swap(sub.StatusFunctions);
                    context.LevelOffset = levelOffset;
                    return;
                }
                const int32_t length = static_cast<int32_t>(ReadLE32(bytes, 2));
                EntryHolder lengthEntry(
                    context.NewEntry(EntryNumber, bytes, 2u, static_cast<uint32_t>(context.Pos)));
                if (context.Has(SetRawHex))
                    WriteHexValue(bytes, 2, lengthEntry->NewText(lengthEntry->RawHex, 4));
                if (context.Has(SetValueText)) {
                    char digits[MaxDecimalChars];
                    const size_t size = WriteDecimal(static_cast<int64_t>(length), digits);
                    std::memcpy(lengthEntry->NewText(lengthEntry->ValueText, size), digits, size);
                }
                if (context.Has(SetPhysValue)) lengthEntry->SetPhysValue(length);
                if (context.Has(SetRawValue)) lengthEntry->SetRawValue(length);
                if (context.Has(SetNames)) lengthEntry->Name = CEntryText::Of(LengthText());
                if (withPath) {
                    const std::string& name = LengthText();
                    char* path = lengthEntry->NewText(lengthEntry->Path, fctName.size() + 1 + name.size());
                    std::memcpy(path, fctName.data(), fctName.size());
                    path[fctName.size()] = '.';
                    std::memcpy(path + fctName.size() + 1, name.data(), name.size());
                }
                lengthEntry->ArrayIndex = index;
                lengthEntry->Level = static_cast<uint32_t>(context.LevelOffset + depth);
                context.AppendParam(lengthEntry.release());
                context.Pos += 2;

                sub.Pos = context.Pos;
                sub.Length = static_cast<int32_t>(
                    std::min<int64_t>(context.Length, static_cast<int64_t>(context.Pos) + length));
                DecodeShare(op, context, sub, fctName, index);
                // The share's length rules, whatever the operation consumed.
                context.Pos = static_cast<int32_t>(
                    std::min<int64_t>(INT32_MAX, static_cast<int64_t>(context.Pos) + length));
            } else {
                sub.ReportBytesLeft = 0;
                DecodeShare(op, context, sub, fctName, index);
                context.Pos = sub.Pos;
            }
            // Emptied by the take-over; its room serves the next share.
            shareParams.swap(sub.Params);

            context.LevelOffset = levelOffset;
            if (context.Pos >= context.Length || context.Error || context.ParamCount >= maxParams) return;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: decoding ends with the entries produced so far.
    }
}

CDbParam* CDbParamStatusAll::FindParam(std::string path) {
    try {
        if (!Scope) return nullptr;
        const size_t dot = path.find('.');
        const std::string rest = dot == std::string::npos ? path : path.substr(dot + 1);
        for (uint32_t fctId = FctIdBapConfig; fctId <= FctIdHighest; ++fctId) {
            IStatusOperation* op = Scope->GetPropertyStatus(fctId);
            if (!op) continue;
            if (CDbParam* found = op->FindParam(rest)) return found;
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void CDbParamStatusAll::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamStatusAll: " + GetName(), GetDepth());
    DumpParamFields(log);
}

}  // namespace BapDb
