// What all parameter nodes share: name imports, basis data types, the shared scalar decoding steps
// and the common dump line.
#include "params/DbParam.h"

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

struct BasisTag {
    const char* Tag;
    uint32_t Code;
};

// Search order of the type tags inside "BasisDataType"; the first present one wins.
const BasisTag BasisTags[] = {
    {"TUByte", TUByte},
    {"TUWord", TUWord},
    {"TULong", TULong},
    {"TSByte", TSByte},
    {"TSWord", TSWord},
    {"TSLong", TSLong},
    {"TString_6Bytes", TString_6Bytes},
    {"TString_8Bytes", TString_8Bytes},
    {"TUNibble", TUNibble},
    {"TSNibble", TSNibble},
};

const char NibbleHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool CDbParam::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable*) {
    try {
        std::string name;
        // Parameters, record fields and arrays each name themselves with their own tag.
        if (!GetChildElementText(element, "ParamName", name) &&
            !GetChildElementText(element, "TRecordFieldName", name) &&
            !GetChildElementText(element, "TArrayName", name)) {
            ReportError(log, 47, FormatText(MsgChildElementMissing, "ParamName"), GetPath());
            return false;
        }
        SanitizeIdentifier(name);
        SetName(name);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Counts the records and arrays from this node up to the root, itself included; other node types
// on the way add nothing. The parent must be set before the call, or the walk ends at this node
// with a level of at most 1. With MaxParamNesting at 64, the 64th nested group passes and the 65th
// is refused.
bool CDbParam::ExceedsNesting(DiagnosticContext* log, bool lcu) const {
    uint32_t level = 0;
    for (const CNode* node = this; node != nullptr; node = node->GetParent()) {
        const uint32_t type = node->GetNodeType();
        if (type == NodeParamRecord || type == NodeParamArray) ++level;
    }
    if (level <= MaxParamNesting) return false;
    // The check runs before the node's own import, so it has no name yet; the parent's path tells
    // the reader where the description was cut.
    const CNode* parent = GetParent();
    ReportError(log, lcu ? 2046 : 127, FormatText(MsgNestingTooDeep, static_cast<int>(MaxParamNesting)),
                parent != nullptr ? parent->GetPath() : GetPath());
    return true;
}

bool CDbParam::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable*) {
    try {
        std::string name;
        if (!GetAttributeText(element, "Name", name)) {
            ReportError(log, 2019, FormatText(MsgAttributeMissing, "Name"), GetPath());
            return false;
        }
        SanitizeIdentifier(name);
        SetName(name);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

const XmlElement* CDbParam::ImportFBlockTypeElement(const XmlElement* element, DiagnosticContext* log,
                                                    CUnitTable* units, const char* typeTag,
                                                    uint32_t missingNo) {
    if (!CDbParam::ImportFBlockCatalog(element, log, units)) return nullptr;
    const XmlElement* type = nullptr;
    if (!FindGrandchildElement(element, typeTag, type)) {
        ReportError(log, missingNo, FormatText(MsgChildElementMissing, typeTag), GetPath());
        return nullptr;
    }
    return type;
}

bool CDbParam::GetWidthAttribute(uint32_t id, int32_t& value) const {
    if (id == AttrBytesInMsg) {
        value = BytesInMsg;
        return true;
    }
    if (id == AttrBitWidth) {
        // A nibble is 4 bits wide whatever BytesInMsg holds; a whole-byte parameter with
        // BytesInMsg 2 reports 16.
        value = PartType == ParamPartNibble ? 4 : BytesInMsg * 8;
        return true;
    }
    return false;
}

CDbParam* CDbParam::FindParam(std::string path) { return path == GetName() ? this : nullptr; }

uint32_t CDbParam::ReadBasisDataType(const XmlElement* element, DiagnosticContext* log, std::string& tag) {
    try {
        tag.clear();
        const XmlElement* basis = nullptr;
        if (!FindChildElement(element, "BasisDataType", basis)) {
            ReportError(log, 59, FormatText(MsgElementMissing, "BasisDataType"), GetPath());
            return NoBasisDataType;
        }
        for (const BasisTag& candidate : BasisTags) {
            const XmlElement* found = nullptr;
            if (FindChildElement(basis, candidate.Tag, found)) {
                tag = candidate.Tag;
                return candidate.Code;
            }
        }
        // Unknown type: the caller names the tag in its own message.
        if (const XmlElement* other = FirstChildElement(basis)) tag = GetElementName(other);
    } catch (const std::bad_alloc&) {
    }
    return NoBasisDataType;
}

uint32_t CDbParam::ReadBaseDataType(const XmlElement* element, DiagnosticContext* log, std::string& type,
                                    double rangeMinimum) {
    try {
        if (!GetChildElementText(element, "BaseDataType", type)) {
            ReportError(log, 2024, FormatText(MsgElementMissing, "BaseDataType"), GetPath());
            return NoBasisDataType;
        }
        const bool isSigned = rangeMinimum < 0.0;
        if (type == "Empty") return NoBasisDataType;
        if (type == "Nibble") return isSigned ? TSNibble : TUNibble;
        if (type == "Byte") return isSigned ? TSByte : TUByte;
        if (type == "Word") return isSigned ? TSWord : TUWord;
        if (type == "Long") return isSigned ? TSLong : TULong;
        if (type != "ByteStream") return NoBasisDataType;

        std::string lengthText;
        if (!GetChildElementText(element, "Length", lengthText)) return NoBasisDataType;
        int64_t length = 0;
        if (!ParseInteger(lengthText, length)) {
            ReportWarning(log, 2025, FormatText(MsgValueUnreadable, lengthText.c_str()), GetPath());
            return NoBasisDataType;
        }
        if (length == 6) return TString_6Bytes;
        if (length == 8) return TString_8Bytes;
    } catch (const std::bad_alloc&) {
    }
    return NoBasisDataType;
}

void CDbParam::DumpParamFields(CTreeLog& log) {
    WriteDumpLine(log,
                  FormatText(".BytesInMsg: %d .PartType: %d .Meaning: %d", static_cast<int>(BytesInMsg),
                             static_cast<int>(PartType), static_cast<int>(Meaning)),
                  GetDepth());
}

// NibbleState 1 means that the next nibble is the high one; 0 means that the high nibble of the
// byte at Pos is taken and the low one is due. For the byte 0xA7 the first nibble parameter reads
// 0xA and leaves Pos alone, and the second reads 7 and moves Pos to the next byte.
CMsgParam* CDbParam::BeginScalarEntry(CDisassemblyContext& context, uint32_t kind, bool readLE64,
                                      uint64_t& value) {
    value = 0;
    const int32_t start = context.Pos;
    const bool nibble = PartType == ParamPartNibble;
    // The sum is formed in 64 bits so that a large position cannot overflow. With Length 8, a
    // two-byte parameter fits at position 6 but not at 7.
    const bool present = context.Data != nullptr && start >= 0 &&
                         static_cast<int64_t>(start) + BytesInMsg <= static_cast<int64_t>(context.Length);
    // A whole-byte parameter cannot start inside a byte whose high nibble is already taken.
    if (!present || (!nibble && context.NibbleState == 0)) {
        if (context.Has(ReportLengthErrors))
            context.AddErrorParam(ErrorExceedsLength, GetName(), nullptr, 0, start);
        return nullptr;
    }

    const uint8_t* bytes = context.Data + start;
    if (nibble) {
        const bool high = context.NibbleState == 1;
        // The holder releases the entry if creating its text throws; release() below passes it to
        // the caller.
        EntryHolder entry(context.NewEntry(kind, bytes, 4u, high ? PartHighNibble : PartLowNibble,
                                           static_cast<uint32_t>(start)));
        value = high ? (bytes[0] >> 4) : (bytes[0] & 0x0F);
        if (context.Has(SetRawHex)) *entry->NewText(entry->RawHex, 1) = NibbleHexDigits[value];
        if (high) {
            context.NibbleState = 0;
        } else {
            // The byte is used up only after its low nibble, so the position moves here and not
            // after the high one.
            context.Pos = start + 1;
            context.NibbleState = 1;
        }
        return entry.release();
    }

    EntryHolder entry(
        context.NewEntry(kind, bytes, static_cast<uint32_t>(BytesInMsg), static_cast<uint32_t>(start)));
    // ReadLE32 returns no more than 32 bits, so a caller with fields wider than four bytes has to
    // ask for readLE64.
    value = readLE64 ? ReadLE64(bytes, BytesInMsg) : ReadLE32(bytes, BytesInMsg);
    // Each byte takes two hex characters. A parameter of zero bytes gets no text.
    if (context.Has(SetRawHex) && BytesInMsg > 0)
        WriteHexValue(bytes, BytesInMsg, entry->NewText(entry->RawHex, 2u * BytesInMsg));
    // The position moves last, so an exception while the entry is built leaves it at the start of
    // the parameter.
    context.Pos = start + BytesInMsg;
    return entry.release();
}

namespace {

// A path that extends its scope's: "<scope>.<name>[<index>]", without the dot after an empty scope path
// and without the brackets for a parameter that is no array element.
struct ScopedPath {
    // Only references to prefix and name are kept, so both must outlive this object. A negative
    // index leaves DigitCount at 0, which drops the brackets; index 0 is a real element and gives
    // "[0]".
    ScopedPath(const CEntryText& prefix, const std::string& name, int32_t index)
        : Prefix(prefix), Name(name) {
        if (index >= 0) DigitCount = WriteDecimal(static_cast<int64_t>(index), Digits);
    }
    size_t Size() const {
        // Must count exactly what Write puts out, since callers allocate this many characters.
        // "Rec", "Val" and index 12 give 3 + 1 + 3 + 4 = 11, the length of "Rec.Val[12]".
        return Prefix.size() + (Prefix.empty() ? 0 : 1) + Name.size() + (DigitCount ? DigitCount + 2 : 0);
    }
    // Writes no terminating zero; the text's length comes from Size().
    void Write(char* out) const {
        if (!Prefix.empty()) {
            std::memcpy(out, Prefix.data(), Prefix.size());
            out += Prefix.size();
            *out++ = '.';
        }
        std::memcpy(out, Name.data(), Name.size());
        out += Name.size();
        if (DigitCount) {
            *out++ = '[';
            std::memcpy(out, Digits, DigitCount);
            out[DigitCount] = ']';
        }
    }
    const CEntryText& Prefix;
    const std::string& Name;
    char Digits[MaxDecimalChars];
    size_t DigitCount = 0;
};

}  // namespace

void CDbParam::MakeEntryPath(CDisassemblyContext& context, CMsgParam& entry, int32_t index) const {
    // When the parent is the current scope, its finished path is extended in place, which saves
    // the walk up the tree for each field. Otherwise the whole path is built from the ancestors,
    // and index is not used, because that walk takes the context instead.
    if (Parent != nullptr && Parent == context.Scope.Node && context.Scope.HasPath) {
        const ScopedPath path(context.Scope.Path, GetName(), index);
        const size_t size = path.Size();
        if (size == 0) {
            entry.Path = CEntryText();
            return;
        }
        path.Write(entry.NewText(entry.Path, size));
        return;
    }
    std::string path;
    BuildParamPath(this, path, &context);
    entry.CopyText(entry.Path, path.data(), path.size());
}

// Chooses between the same two routes as MakeEntryPath, but looks up the array index itself and
// stores the text through the context, as there is no entry to hold it.
CEntryText CDbParam::KeepPath(CDisassemblyContext& context) const {
    std::string text;
    if (Parent != nullptr && Parent == context.Scope.Node && context.Scope.HasPath) {
        const ScopedPath path(context.Scope.Path, GetName(), context.GetArrayIndex(this));
        text.resize(path.Size());
        if (!text.empty()) path.Write(&text[0]);
    } else {
        BuildParamPath(this, text, &context);
    }
    return context.KeepText(text);
}

// The caller must put the returned scope back when its fields are done, also after an exception;
// otherwise later parameters would be compared with the wrong parent.
DecodeScope CDbParam::EnterScope(CDisassemblyContext& context, const CMsgParam* group) const {
    const DecodeScope outer = context.Scope;
    DecodeScope inner;
    inner.Node = this;
    // DepthIn and KeepPath both read the scope still in force, so the new one is completed in a
    // local and installed only at the end.
    inner.Depth = DepthIn(context);
    if (context.Has(SetPath)) {
        inner.HasPath = true;
        // The group's path is shared only when the group lies in the arena; in other cases the
        // scope gets a text of its own.
        inner.Path = group != nullptr && group->InArena() ? group->Path : KeepPath(context);
    }
    context.Scope = inner;
    return outer;
}

bool CDbParam::FinishScalarEntry(CDisassemblyContext& context, CMsgParam* entry) {
    if (entry == nullptr) return false;
    EntryHolder owned(entry);
    try {
        if (context.Has(SetNames)) entry->Name = CEntryText::Of(GetName());
        entry->Level = static_cast<uint32_t>(context.LevelOffset + DepthIn(context));
        const int32_t index = context.GetArrayIndex(this);
        if (context.Has(SetPath)) MakeEntryPath(context, *entry, index);
        entry->ArrayIndex = static_cast<uint32_t>(index);
    } catch (const std::bad_alloc&) {
        // Out of memory while naming the entry: it is dropped.
        return false;
    }
    const size_t before = context.Params.size();
    context.AppendParam(owned.release());
    return context.Params.size() == before + 1;
}

}  // namespace BapDb
