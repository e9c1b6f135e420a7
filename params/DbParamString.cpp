/*
 * Reads a text parameter's maximum size from either catalog form, decodes the text from a payload
 * and dumps its description. Both imports end in MaxSize, which Dump shows and Disassemble does
 * not consult: the payload's own length prefix decides how much is read. Disassemble checks the
 * prefix first, cuts the text to the bytes present, appends one entry and then moves the context's
 * position past it. Running out of memory ends an import with false and a decoding without its
 * entry.
 */
#include "params/DbParamString.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/EntryTexts.h"

namespace BapDb {

namespace {

// Without the clamp a size of -1 would turn into 4294967295 in the unsigned MaxSize; here it
// becomes 0.
uint32_t NonNegative(int32_t value) { return value < 0 ? 0u : static_cast<uint32_t>(value); }

}  // namespace

// False means that the type element was not found or memory ran out. A missing MaxSize attribute
// is only warned about, and the field keeps the value it had.
bool CDbParamString::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log,
                                         CUnitTable* units) {
    try {
        const XmlElement* type = ImportFBlockTypeElement(element, log, units, "TString", 83);
        if (type == nullptr) return false;
        std::string text;
        if (GetAttributeText(type, "MaxSize", text)) {
            MaxSize = NonNegative(ParseIntegerOrZero(text));
        } else {
            ReportWarning(log, 84, FormatText(MsgAttributeMissing, "MaxSize"), GetPath());
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamString::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        // The base import runs first, and its failure ends the import before Length is looked at.
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;
        std::string text;
        if (GetChildElementText(element, "Length", text)) {
            MaxSize = NonNegative(ParseIntegerOrZero(text));
        } else {
            ReportWarning(log, 2034, FormatText(MsgElementMissing, "Length"), GetPath());
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Length prefix: one byte 0..127, or, with bit 7 set, 15 bits over two bytes, high part first.
// The characters follow as raw bytes without terminator.
void CDbParamString::Disassemble(CDisassemblyContext& context) {
    try {
        // The position is kept because the entry, the error and the final move all count from the
        // start of the prefix, not of the characters.
        const int32_t start = context.Pos;
        const uint8_t* bytes = context.PeekBytes(1);
        int32_t prefix = 1;
        int32_t length = bytes ? bytes[0] : 0;
        if (bytes && (bytes[0] & 0x80) != 0) {
            prefix = 2;
            bytes = context.PeekBytes(2);
            if (bytes) length = (bytes[0] & 0x7F) * 256 + bytes[1];
        }
        if (!bytes) {
            if (context.Has(ReportLengthErrors))
                context.AddErrorParam(ErrorExceedsLength, Name, nullptr, 0, start);
            return;
        }
        // PeekBytes has shown that the prefix is present, so this is at least 0. A prefix saying 5
        // with 3 bytes left gives a 3-character text and the truncation error below.
        const int32_t available = context.Length - start - prefix;
        const bool truncated = available < length;
        if (truncated) length = available;

        // The holder owns the entry until release() hands it on, so a text allocation that throws
        // does not leak it.
        EntryHolder entry(context.NewEntry(EntryString, bytes, static_cast<uint32_t>(prefix + length),
                                           static_cast<uint32_t>(start)));
        if (context.Has(SetRawHex)) {
            const size_t count = static_cast<size_t>(prefix + length);
            WriteHexDump(bytes, count, entry->NewText(entry->RawHex, 2 * count));
        }
        if (context.Has(SetSymbolText)) {
            entry->CopyText(entry->SymbolText, reinterpret_cast<const char*>(bytes + prefix),
                            static_cast<size_t>(length));
        }
        FinishScalarEntry(context, entry.release());
        context.Pos = start + prefix + length;
        // The prefix may have begun at a pending low nibble; that byte is consumed now.
        context.NibbleState = 1;

        if (truncated && context.Has(ReportStringTruncation)) {
            context.AddErrorParam(ErrorStringTruncated, Name, nullptr, 0, context.Pos);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while building the entry: it is dropped.
    }
}

void CDbParamString::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, "ParamString: " + GetName(), depth);
    WriteDumpLine(log, FormatText(".MaxSize: %d", static_cast<int>(MaxSize)), depth);
    DumpParamFields(log);
}

}  // namespace BapDb
