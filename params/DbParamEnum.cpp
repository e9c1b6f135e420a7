#include "params/DbParamEnum.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Xml.h"
#include "params/EntryTexts.h"

namespace BapDb {

namespace {

constexpr const char* MsgUnsupportedEnumType = "Unsupported value type '%s' for Enum parameter";
constexpr const char* MsgSignedEnumType =
    "Signed value type '%s' for Enum parameter not supported. Using unsigned type.";
constexpr const char* MsgEnumCodeOutOfRange = "Enum code out of range";
constexpr const char* MsgEnumCodesOverlap = "Overlapping value(s) of enum codes";

struct PredefinedValue {
    const char* Text;
    uint32_t CodeMin;
    uint32_t CodeMax;
};

// With both ends counted in, the ranges fill 0x00 to 0xFF without gap or overlap, so 0x45 is a
// standard application error and no byte is left without a text. BuildPredefined does not call
// ValidateCodes, so a change to the table has to keep this by itself.
const PredefinedValue ErrorCodeValues[] = {
    {"no error", 0x00, 0x00},
    {"standard protocol error", 0x01, 0x3F},
    {"standard application error", 0x40, 0x7F},
    {"function specific error", 0x80, 0xBF},
    {"reserved", 0xC0, 0xFF},
};

}  // namespace

uint32_t CDbParamEnum::GetIntAttribute(uint32_t id, int32_t& value) {
    if (GetWidthAttribute(id, value)) return AttributeAnswered;
    return CDbParam::GetIntAttribute(id, value);
}

// Width and part type are collected in locals and written at the end, so a refused type leaves
// both members as they were. A signed type gets the limit of its unsigned partner along with
// warning 119: TSWord gives 2 bytes and 0xFFFF, not 0x7FFF.
bool CDbParamEnum::SetDataType(uint32_t code, uint32_t& maxCode, DiagnosticContext* log,
                               const std::string& typeText) {
    uint16_t bytes = 1;
    uint32_t partType = ParamPartBytes;
    bool isSigned = false;
    switch (code) {
        case TUByte:
            maxCode = 0xFF;
            break;
        case TUWord:
            bytes = 2;
            maxCode = 0xFFFF;
            break;
        case TULong:
            bytes = 4;
            maxCode = 0xFFFFFFFF;
            break;
        case TSByte:
            isSigned = true;
            maxCode = 0xFF;
            break;
        case TSWord:
            isSigned = true;
            bytes = 2;
            maxCode = 0xFFFF;
            break;
        case TSLong:
            isSigned = true;
            bytes = 4;
            maxCode = 0xFFFFFFFF;
            break;
        // A nibble still counts as one byte in BytesInMsg; the part type and the limit 0x0F make
        // the difference.
        case TUNibble:
            partType = ParamPartNibble;
            maxCode = 0x0F;
            break;
        case TSNibble:
            isSigned = true;
            partType = ParamPartNibble;
            maxCode = 0x0F;
            break;
        default:
            ReportError(log, 64, FormatText(MsgUnsupportedEnumType, typeText.c_str()), GetPath());
            return false;
    }
    if (isSigned) ReportWarning(log, 119, FormatText(MsgSignedEnumType, typeText.c_str()), GetPath());
    BytesInMsg = bytes;
    PartType = partType;
    return true;
}

bool CDbParamEnum::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        const XmlElement* enumElement = ImportFBlockTypeElement(element, log, units, "TEnum", 63);
        if (enumElement == nullptr) return false;
        std::string tag;
        uint32_t maxCode = 0;
        if (!SetDataType(ReadBasisDataType(enumElement, log, tag), maxCode, log, tag)) return false;

        ImportValues(enumElement, false, log, units);
        ValidateCodes(maxCode, log);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamEnum::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;

        // Enum codes are unsigned whatever the range says.
        std::string type;
        uint32_t maxCode = 0;
        if (!SetDataType(ReadBaseDataType(element, log, type, 0.0), maxCode, log, type)) return false;

        ImportValues(element, true, log, units);
        ValidateCodes(maxCode, log);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CDbParamEnum::ImportValues(const XmlElement* below, bool lcu, DiagnosticContext* log,
                                CUnitTable* units) {
    const char* const tag = lcu ? "EnumValue" : "TEnumValue";
    for (const XmlElement* element : GetElementsByTag(below, tag)) {
        std::unique_ptr<CDbEnumValue> value(new CDbEnumValue());
        value->SetParent(this);
        const bool ok = lcu ? value->ImportLcuCatalog(element, log, units)
                            : value->ImportFBlockCatalog(element, log, units);
        if (ok) {
            ValueList.Append(value.release());
        } else {
            // The value has reported its own reason; this names the element that was dropped.
            ReportError(log, lcu ? 2023 : 71, FormatText(MsgElementImportFailed, tag), GetPath());
        }
    }
}

// Runs after the import because each value is compared only with those behind it in the list. The
// values stay in the list whatever is found.
void CDbParamEnum::ValidateCodes(uint32_t maxCode, DiagnosticContext* log) {
    // One warning per enum at most: the first problem found ends the check.
    const uint64_t count = ValueList.GetCount();
    for (uint64_t i = 0; i < count; ++i) {
        const CDbEnumValue* value = static_cast<const CDbEnumValue*>(ValueList.GetAt(i));
        if (value == nullptr) continue;
        // For a nibble the limit is 0x0F, so a range 0x0E to 0x12 is reported because of its upper
        // end.
        if (value->CodeMin > maxCode || value->CodeMax > maxCode) {
            ReportWarning(log, 72, MsgEnumCodeOutOfRange, GetPath());
            return;
        }
        for (uint64_t j = i + 1; j < count; ++j) {
            const CDbEnumValue* later = static_cast<const CDbEnumValue*>(ValueList.GetAt(j));
            if (later == nullptr) continue;
            if (later->Covers(value->CodeMin) || later->Covers(value->CodeMax)) {
                ReportWarning(log, 74, MsgEnumCodesOverlap, GetPath());
                return;
            }
        }
    }
}

// The text is the value's node name, and its address is returned without a copy. Null lets callers
// tell a code that no value covers from one whose text is empty.
const std::string* CDbParamEnum::FindValueText(uint32_t code) const {
    const uint64_t count = ValueList.GetCount();
    for (uint64_t i = 0; i < count; ++i) {
        const CDbEnumValue* value = static_cast<const CDbEnumValue*>(ValueList.GetAt(i));
        if (value != nullptr && value->Covers(code)) return &value->GetName();
    }
    return nullptr;
}

// An uncovered code 300 gives "# Unknown code: 300 #" or an empty string. Disassemble puts the
// same wording together by itself, so a change has to be made in both places.
std::string CDbParamEnum::GetValueText(uint32_t code, bool unknownAsText) const {
    if (const std::string* text = FindValueText(code)) return *text;
    // Codes are unsigned: a 4-byte code above 0x7FFFFFFF is not shown as negative.
    return unknownAsText ? FormatText("# %s: %u #", "Unknown code", code) : std::string();
}

void CDbParamEnum::Disassemble(CDisassemblyContext& context) {
    try {
        uint64_t value = 0;
        EntryHolder entry(BeginScalarEntry(context, EntryEnum, false, value));
        if (!entry) return;
        const uint32_t raw = static_cast<uint32_t>(value);
        const bool nibble = PartType == ParamPartNibble;

        // The shared step has filled RawHex.
        if (context.Has(SetValueText)) {
            char digits[MaxDecimalChars];
            const size_t size = WriteDecimal(static_cast<uint64_t>(raw), digits);
            std::memcpy(entry->NewText(entry->ValueText, size), digits, size);
        }
        if (context.Has(SetSymbolText)) {
            if (const std::string* text = FindValueText(raw)) {
                entry->SymbolText = CEntryText::Of(*text);
            } else {
                static constexpr char Before[] = "# Unknown code: ";
                static constexpr char After[] = " #";
                char digits[MaxDecimalChars];
                const size_t count = WriteDecimal(static_cast<uint64_t>(raw), digits);
                char* out = entry->NewText(entry->SymbolText, sizeof Before - 1 + count + sizeof After - 1);
                std::memcpy(out, Before, sizeof Before - 1);
                std::memcpy(out + sizeof Before - 1, digits, count);
                std::memcpy(out + sizeof Before - 1 + count, After, sizeof After - 1);
            }
        }
        if (context.Has(SetPhysValue)) entry->SetPhysValue(static_cast<double>(raw));
        if (context.Has(SetRawValue)) entry->SetRawValue(static_cast<int64_t>(raw));
        // The array header's record address selects the fields of the elements that follow.
        if (nibble && Meaning == MeaningRecordAddress) context.RecordAddress = static_cast<uint8_t>(raw);
        FinishScalarEntry(context, entry.release());
    } catch (const std::bad_alloc&) {
        // Out of memory while filling an entry: the entry is dropped, decoding goes on.
    }
}

// Meant for a fresh node: each call appends the whole table, so a second one would add the ranges
// again. PartType is not set here and keeps its value.
void CDbParamEnum::BuildPredefined() {
    SetName("ErrorCode");
    BytesInMsg = 1;
    for (const PredefinedValue& predefined : ErrorCodeValues) {
        CDbEnumValue* value = new CDbEnumValue(predefined.Text, predefined.CodeMin, predefined.CodeMax);
        value->SetParent(this);
        ValueList.Append(value);
    }
}

void CDbParamEnum::Dump(CTreeLog& log) {
    WriteDumpLine(log, "ParamEnum: " + GetName(), GetDepth());
    DumpParamFields(log);
    ValueList.DumpAll(log);
}

}  // namespace BapDb
