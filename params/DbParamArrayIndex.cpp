/*
 * Decodes an array index of one or two bytes into an entry of its own, with the width taken from
 * the context and the texts and numbers filled in only as the context's flags ask.
 */
#include "params/DbParamArrayIndex.h"

#include <cstring>
#include <memory>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/EntryTexts.h"

namespace BapDb {

void CDbParamArrayIndex::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamArrayIndex: " + GetName(), GetDepth());
    DumpParamFields(log);
}

void CDbParamArrayIndex::Disassemble(CDisassemblyContext& context) {
    // The width is not part of the description: the last decoded mode nibble decides it.
    const int32_t n = context.IndexSize16 ? 2 : 1;
    const uint8_t* bytes = context.PeekBytes(n);
    // A whole-byte field cannot start while the low nibble of the current byte is still due.
    // Nothing is consumed in that case.
    if (bytes == nullptr || context.NibbleState == 0) {
        if (context.Has(ReportLengthErrors))
            context.AddErrorParam(ErrorExceedsLength, GetName(), nullptr, 0, context.Pos);
        return;
    }

    EntryHolder entry(context.NewEntry(EntryArrayIndex, bytes, static_cast<uint32_t>(n),
                                       static_cast<uint32_t>(context.Pos)));
    // With a width of two, the bytes 2C 01 give 300.
    const uint32_t value = ReadLE32(bytes, n);
    if (context.Has(SetRawHex))
        WriteHexValue(bytes, static_cast<size_t>(n), entry->NewText(entry->RawHex, 2u * n));
    if (context.Has(SetValueText)) {
        char digits[MaxDecimalChars];
        const size_t size = WriteDecimal(static_cast<int64_t>(static_cast<int>(value)), digits);
        std::memcpy(entry->NewText(entry->ValueText, size), digits, size);
    }
    // The position moves even if the entry is dropped on storing, so the fields behind it still
    // start at the right byte.
    context.Pos += n;

    if (context.Has(SetPhysValue)) entry->SetPhysValue(static_cast<double>(value));
    if (context.Has(SetRawValue)) entry->SetRawValue(static_cast<int64_t>(value));
    FinishScalarEntry(context, entry.release());
}

}  // namespace BapDb
