#include "params/DbParamBitField.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/DbBoolField.h"
#include "params/EntryTexts.h"

namespace BapDb {

const CDbParamBitField::BoolFieldTags CDbParamBitField::FBlockBoolTags = {
    "TBoolField", "BitPos", "BitTrueDesc", "BitFalseDesc", 76, 78, 79, 75, 80};
// The last two numbers are not in ascending order: 2031 belongs to a failed element and 2030 to a
// bit defined twice.
const CDbParamBitField::BoolFieldTags CDbParamBitField::LcuBoolTags = {
    "Boolfield", "BitPosition", "TrueDescription", "FalseDescription", 2027, 2028, 2029, 2031, 2030};

namespace {

constexpr const char* MsgUnsupportedType = "Unsupported value type '%s' for BitField parameter";
constexpr const char* MsgDoubleBit = "Double definition of bit at position %d";
// The shared out-of-range text with 64-bit arguments: bit positions come from 64-bit ranges.
constexpr const char* MsgBitOutOfRange = "Value '%" PRId64 "' out of range [%" PRId64 ", %" PRId64 ")";

// The bits of the array-header mode nibble.
struct ModeBit {
    // Position within the whole byte, 4 to 7, although the field is only a nibble. It is also the
    // slot index in BoolFields.
    uint32_t Bit;
    const char* Name;
    const char* TrueText;
    const char* FalseText;
};
constexpr ModeBit ModeBits[] = {
    {4, "Shift", "Shift", "Not shift"},
    {5, "Direction", "Backward", "Forward"},
    {6, "Transmit_Pos", "Transmitted", "Not transmitted"},
    {7, "IndexSize", "16 bits", "8 bits"},
};

// Null entries are allowed, since deleting a null pointer does nothing; PlaceBoolFields leaves
// such entries behind when it is interrupted.
void DeleteAll(std::vector<CDbBoolField*>& fields) {
    for (CDbBoolField* field : fields) delete field;
    fields.clear();
}

}  // namespace

uint32_t CDbParamBitField::GetIntAttribute(uint32_t id, int32_t& value) {
    if (GetWidthAttribute(id, value)) return AttributeAnswered;
    if (id == AttrSigned) {
        value = 0;
        return AttributeAnswered;
    }
    return CDbParam::GetIntAttribute(id, value);
}

// Looks the code up in a fixed table and sets width and part type together; for an unlisted code
// both keep their values and error 66 is reported. TULong gives 4 bytes, while TUNibble gives
// BytesInMsg 1 like TUByte, so a nibble can be told from a byte by PartType alone.
bool CDbParamBitField::SetDataType(uint32_t code, DiagnosticContext* log, const std::string& typeText) {
    // Unsigned types only: a bit field has no sign.
    static const struct {
        uint32_t Code;
        uint16_t BytesInMsg;
        uint32_t PartType;
    } widths[] = {
        {TUByte, 1, ParamPartBytes},         {TUWord, 2, ParamPartBytes},
        {TULong, 4, ParamPartBytes},         {TString_6Bytes, 6, ParamPartBytes},
        {TString_8Bytes, 8, ParamPartBytes}, {TUNibble, 1, ParamPartNibble},
    };
    for (const auto& width : widths) {
        if (width.Code != code) continue;
        BytesInMsg = width.BytesInMsg;
        PartType = width.PartType;
        return true;
    }
    ReportError(log, 66, FormatText(MsgUnsupportedType, typeText.c_str()), GetPath());
    return false;
}

bool CDbParamBitField::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log,
                                           CUnitTable* units) {
    try {
        const XmlElement* type = ImportFBlockTypeElement(element, log, units, "TBitField", 65);
        if (type == nullptr) return false;
        std::string tag;
        const uint32_t code = ReadBasisDataType(type, log, tag);
        if (!SetDataType(code, log, tag)) return false;

        ImportBoolFields(type, FBlockBoolTags, log);
        AssignBitNames();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamBitField::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log,
                                        CUnitTable* units) {
    try {
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;
        std::string type;
        const uint32_t code = ReadBaseDataType(element, log, type, 0.0);
        if (type == "ByteStream") {
            // Any byte count is taken as it is; only counts the table knows decode to a value.
            std::string text;
            if (!GetChildElementText(element, "Length", text)) {
                ReportError(log, 2032, FormatText(MsgElementMissing, "Length"), GetPath());
                return false;
            }
            int64_t length = 0;
            ParseInteger(text, length);
            BytesInMsg = static_cast<uint16_t>(length);
        } else if (!SetDataType(code, log, type)) {
            return false;
        }

        ImportBoolFields(element, LcuBoolTags, log);
        AssignBitNames();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The position is required and the two texts are not: without a position the element is refused
// with an error, while a missing text only gives a warning and the import goes on.
bool CDbParamBitField::ImportBoolField(const XmlElement* element, const BoolFieldTags& tags,
                                       std::vector<CDbBoolField*>& fields, DiagnosticContext* log) {
    std::string range;
    if (!GetAttributeText(element, tags.BitPos, range)) {
        ReportError(log, tags.BitPosMissingNo, FormatText(MsgAttributeMissing, tags.BitPos), GetPath());
        return false;
    }
    std::string trueText;
    if (!GetChildElementText(element, tags.TrueDesc, trueText)) {
        ReportWarning(log, tags.TrueMissingNo, FormatText(MsgElementMissing, tags.TrueDesc), GetPath());
    }
    KeepPrintable(trueText);
    std::string falseText;
    if (!GetChildElementText(element, tags.FalseDesc, falseText)) {
        ReportWarning(log, tags.FalseMissingNo, FormatText(MsgElementMissing, tags.FalseDesc), GetPath());
    }
    KeepPrintable(falseText);
    return CreateBoolFields(range, trueText, falseText, fields, log);
}

// Both ends are checked before the first field is created, so a refused range adds nothing to
// fields. With BytesInMsg 2 the limit is 16: the range 3 to 5 gives three fields with the same
// texts, and a range ending at 16 is refused with error 82.
bool CDbParamBitField::CreateBoolFields(const std::string& range, const std::string& trueText,
                                        const std::string& falseText, std::vector<CDbBoolField*>& fields,
                                        DiagnosticContext* log) {
    int64_t first = 0;
    int64_t last = 0;
    if (!ParseRange(range, first, last)) {
        ReportError(log, 77, FormatText(MsgValueUnreadable, range.c_str()), GetPath());
        return false;
    }
    // A nibble field has BytesInMsg 1, so it accepts bits 0..7 like a byte.
    const int64_t end = static_cast<int64_t>(BytesInMsg) * 8;
    if (first < 0 || first >= end) {
        ReportError(log, 81, FormatText(MsgBitOutOfRange, first, static_cast<int64_t>(0), end), GetPath());
        return false;
    }
    if (last < 0 || last >= end) {
        ReportError(log, 82, FormatText(MsgBitOutOfRange, last, static_cast<int64_t>(0), end), GetPath());
        return false;
    }
    // One text is enough to replace both defaults: if only the true text is given, the false text
    // becomes empty.
    const bool ownTexts = !trueText.empty() || !falseText.empty();
    // Both ends belong to the range, so equal ends give one field.
    for (int64_t bit = first; bit <= last; ++bit) {
        std::unique_ptr<CDbBoolField> field(new CDbBoolField());
        field->SetParent(this);
        field->BitPos = static_cast<uint32_t>(bit);
        if (ownTexts) {
            field->TrueText = trueText;
            field->FalseText = falseText;
        }
        // The smart pointer lets go only after push_back has succeeded; if the list cannot grow,
        // the field is still deleted.
        fields.push_back(field.get());
        field.release();
    }
    return true;
}

void CDbParamBitField::ImportBoolFields(const XmlElement* below, const BoolFieldTags& tags,
                                        DiagnosticContext* log) {
    std::vector<CDbBoolField*> fields;
    try {
        for (const XmlElement* element : GetElementsByTag(below, tags.Element)) {
            if (!ImportBoolField(element, tags, fields, log)) {
                ReportWarning(log, tags.ImportFailedNo, FormatText(MsgElementImportFailed, tags.Element),
                              GetPath());
                continue;
            }
            PlaceBoolFields(fields, tags.DoubleBitNo, log);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the bits placed so far stay.
        DeleteAll(fields);
    }
}

// The first definition of a bit in document order wins. If one element covers bits 0 to 3 and a
// later one bits 3 to 4, bit 3 keeps the first texts, one warning is given and bit 4 is still
// placed.
void CDbParamBitField::PlaceBoolFields(std::vector<CDbBoolField*>& fields, uint32_t doubleNo,
                                       DiagnosticContext* log) {
    for (size_t i = 0; i < fields.size(); ++i) {
        CDbBoolField* field = fields[i];
        // Cleared before the field is placed or deleted, so that DeleteAll in the caller cannot
        // delete it a second time.
        fields[i] = nullptr;
        if (BoolFields.GetAt(field->BitPos)) {
            ReportWarning(log, doubleNo, FormatText(MsgDoubleBit, static_cast<int>(field->BitPos)),
                          GetPath());
            delete field;
            continue;
        }
        BoolFields.SetAtGrow(field, field->BitPos);
    }
    fields.clear();
}

// Names follow the slot number, and empty slots are skipped without closing the gap: bits 3 and 12
// of a two-byte field become Bit03 and Bit12, while bit 3 of a one-byte field becomes Bit3.
// FindParam looks bits up by these names.
void CDbParamBitField::AssignBitNames() {
    const uint64_t bits = static_cast<uint64_t>(BytesInMsg) * 8;
    const char* format = BytesInMsg < 2 ? "Bit%u" : "Bit%02u";
    for (uint64_t i = 0; i < bits && i < BoolFields.GetCount(); ++i) {
        if (CNode* field = BoolFields.GetAt(i)) field->SetName(FormatText(format, static_cast<unsigned>(i)));
    }
}

// The cast holds only while nothing but CDbBoolField objects is put into BoolFields, as
// PlaceBoolFields and BuildPredefined do.
CDbBoolField* CDbParamBitField::GetBoolField(uint32_t bit) const {
    return static_cast<CDbBoolField*>(BoolFields.GetAt(bit));
}

// Meaning makes Disassemble pass the layout flags on, and PartType makes it treat the value as
// half a byte. AssignBitNames is not called, so the bits keep the names from the table.
void CDbParamBitField::BuildPredefined() {
    SetName("Mode_UN");
    Meaning = MeaningArrayMode;
    BytesInMsg = 1;
    PartType = ParamPartNibble;
    for (const ModeBit& bit : ModeBits) {
        // A slot that is already filled is kept, so a second call adds no bit twice.
        if (BoolFields.GetAt(bit.Bit)) continue;
        CDbBoolField* field = new CDbBoolField();
        field->SetParent(this);
        field->SetName(bit.Name);
        field->BitPos = bit.Bit;
        field->TrueText = bit.TrueText;
        field->FalseText = bit.FalseText;
        BoolFields.SetAtGrow(field, bit.Bit);
    }
}

void CDbParamBitField::Disassemble(CDisassemblyContext& context) {
    try {
        const bool nibble = PartType == ParamPartNibble;
        const bool highNibble = nibble && context.NibbleState == 1;
        const int32_t start = context.Pos;
        uint64_t value = 0;
        EntryHolder entry(BeginScalarEntry(context, EntryBitField, true, value));
        if (!entry) return;

        // The raw hex text is already there. Bits are numbered within the byte: a high nibble's
        // bits sit at 4..7.
        const uint64_t bits = nibble && highNibble ? value << 4 : value;
        if (context.Has(SetValueText)) {
            char digits[MaxDecimalChars];
            const size_t size = WriteDecimal(value, digits);
            std::memcpy(entry->NewText(entry->ValueText, size), digits, size);
        }
        if (context.Has(SetPhysValue)) entry->SetPhysValue(static_cast<double>(value));
        if (context.Has(SetRawValue)) entry->SetRawValue(static_cast<int64_t>(value));

        // The array-header mode nibble tells how the rest of the transfer is laid out.
        if (nibble && Meaning == MeaningArrayMode) {
            context.PosTransmitted = static_cast<uint8_t>((bits >> 6) & 1);
            context.IndexSize16 = static_cast<uint8_t>((bits >> 7) & 1);
        }

        CMsgParam* stored = entry.get();
        if (!FinishScalarEntry(context, entry.release())) stored = nullptr;
        if (context.Has(ExpandBits)) {
            const uint32_t level = static_cast<uint32_t>(context.LevelOffset + DepthIn(context));
            AppendBitEntries(context, stored, bits, start, level + 1, highNibble);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory while building an entry: it is dropped.
    }
}

void CDbParamBitField::AppendBitEntries(CDisassemblyContext& context, const CMsgParam* own, uint64_t bits,
                                        int32_t start, uint32_t level, bool highNibble) {
    // Every bit shares the bit field's path; the bit field's index suffix follows the bit name.
    CEntryText prefix;
    std::string builtPrefix;
    const int32_t index = context.GetArrayIndex(this);
    // Room for the digits and the two brackets.
    char suffix[MaxDecimalChars + 2];
    size_t suffixSize = 0;
    const bool withPath = context.Has(SetPath);
    if (withPath) {
        if (own != nullptr) {
            prefix = own->Path;
        } else {
            BuildParamPath(this, builtPrefix, &context);
            prefix = CEntryText::Of(builtPrefix);
        }
        // A negative index gives no suffix. Index 12 gives "[12]" with suffixSize 4.
        if (index >= 0) {
            suffix[0] = '[';
            suffixSize = 1 + WriteDecimal(static_cast<int64_t>(index), suffix + 1);
            suffix[suffixSize++] = ']';
        }
    }
    static const std::string Zero = "0";
    static const std::string One = "1";
    // Limited by the width and by the slot list: if the last described bit of a two-byte field is
    // bit 5, six slots are visited.
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(BytesInMsg) * 8, BoolFields.GetCount());
    for (uint64_t i = 0; i < count; ++i) {
        const CDbBoolField* field = GetBoolField(static_cast<uint32_t>(i));
        if (!field) continue;
        // i is the described bit and place is where it is read; they differ only in the two cases
        // below. In an eight-byte field bit 0 is read at 7 and bit 10 at 8 + 7 - 2 = 13, so a bit
        // stays in its byte.
        uint64_t place = i;
        // Eight-byte fields count bits from the most significant bit of each byte.
        if (BytesInMsg == 8) place = (i & ~uint64_t{7}) + 7 - (i & 7);
        // The value of a high nibble was shifted up by four, so slots 0 to 3 have to move too.
        // Slots 1 and 5 therefore both read bit 5.
        if (highNibble && place < 4) place += 4;
        // Shifting a 64-bit value by 64 or more is undefined, and a byte stream may be longer than
        // eight bytes; bits from 64 on read as 0.
        const uint8_t bit = place < 64 ? static_cast<uint8_t>((bits >> place) & 1) : 0;

        // The offset names the byte that holds the bit: bit 10 of a field starting at 20 is
        // reported at 21.
        EntryHolder entry(context.NewEntry(EntryBit, &bit, 1u, PartBit,
                                           static_cast<uint32_t>(start + static_cast<int32_t>(i / 8))));
        const std::string& digit = bit ? One : Zero;
        if (context.Has(SetRawHex)) entry->RawHex = CEntryText::Of(digit);
        if (context.Has(SetValueText)) entry->ValueText = CEntryText::Of(digit);
        if (context.Has(SetSymbolText))
            entry->SymbolText = CEntryText::Of(bit ? field->TrueText : field->FalseText);
        if (context.Has(SetPhysValue)) entry->SetPhysValue(bit ? 1.0 : 0.0);
        if (context.Has(SetRawValue)) entry->SetRawValue(bit);
        const std::string& name = field->GetName();
        if (context.Has(SetNames)) entry->Name = CEntryText::Of(name);
        if (withPath) {
            const size_t dot = prefix.empty() ? 0 : 1;
            // With the prefix "A.Mode_UN", the bit "Shift" and index 3 the path is
            // "A.Mode_UN.Shift[3]"; an empty prefix drops the dot as well.
            const size_t size = prefix.size() + dot + name.size() + suffixSize;
            if (size > 0) {
                char* out = entry->NewText(entry->Path, size);
                std::memcpy(out, prefix.data(), prefix.size());
                if (dot) out[prefix.size()] = '.';
                std::memcpy(out + prefix.size() + dot, name.data(), name.size());
                std::memcpy(out + prefix.size() + dot + name.size(), suffix, suffixSize);
            }
        }
        // A negative index wraps in the cast, so -1 becomes 0xFFFFFFFF.
        entry->ArrayIndex = static_cast<uint32_t>(index);
        entry->Level = level;
        context.AppendParam(entry.release());
    }
}

// Takes the field's own name, or a path beginning with it whose part after the first dot names a
// bit, as in "Mode_UN.Shift".
CDbParam* CDbParamBitField::FindParam(std::string path) {
    if (path == Name) return this;
    if (path.compare(0, Name.size(), Name) != 0) return nullptr;
    const size_t dot = path.find('.');
    const std::string bitName = dot == std::string::npos ? path : path.substr(dot + 1);
    return static_cast<CDbBoolField*>(BoolFields.FindByName(bitName.c_str()));
}

void CDbParamBitField::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamBitField: " + GetName(), GetDepth());
    DumpParamFields(log);
    BoolFields.DumpAll(log);
}

}  // namespace BapDb
