#include "params/DbParamRecord.h"

#include <memory>
#include <new>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/DbParamArrayIndex.h"
#include "params/DbParamBitField.h"
#include "params/DbParamEnum.h"

namespace BapDb {

namespace {

constexpr const char* TagRecord = "TRecord";
constexpr const char* TagRecordField = "TRecordField";
constexpr const char* TagRecordFieldName = "TRecordFieldName";
constexpr const char* TagParameter = "Parameter";
constexpr const char* ArrayHeaderName = "ArrayHeader";
constexpr const char* RecordAddressName = "RecordAddress";

constexpr const char* MsgUnknownFieldType =
    "Unknown or missing sub tag. Cannot determine parameter type of record field.";
constexpr const char* MsgUnknownLcuFieldType = "Cannot determine type of record field parameter.";
constexpr const char* MsgRecordAddressImportFailed = "Failed to import RecordAddress parameter";
constexpr const char* MsgRecordAddressNotEnum = "RecordAddress must be an enum";
constexpr const char* MsgRecordAddressWidth = "RecordAddress has wrong width";
constexpr const char* MsgNoRecordAddress = "Cannot import array structure without parameter RecordAddress";
constexpr const char* MsgFieldNotFound = "RecordAddress: Cannot find parameter '%s' in the array's record";
constexpr const char* MsgMapAlreadyBuilt = "Internal error: Address parameter of record already evaluated!";

// What differs between the catalog dialects when a record imports its fields: the factory, the
// import call and the message numbers.
struct Dialect {
    bool Lcu;
    uint32_t UnknownTypeNo;
    const char* UnknownTypeText;
    uint32_t FieldFailedNo;
    uint32_t AddressFailedNo;
    uint32_t AddressNotEnumNo;
    uint32_t AddressWidthNo;
};
constexpr Dialect FBlockDialect{false, 86, MsgUnknownFieldType, 87, 90, 91, 92};
constexpr Dialect LcuDialect{true, 2036, MsgUnknownLcuFieldType, 2037, 2038, 2039, 2040};

const Dialect& DialectOf(bool lcu) { return lcu ? LcuDialect : FBlockDialect; }

CDbParam* CreateField(const XmlElement* element, const Dialect& dialect) {
    return dialect.Lcu ? CDbParam::CreateParamFromLcu(element) : CDbParam::CreateParamFromFBlock(element);
}

bool ImportField(CDbParam* field, const XmlElement* element, const Dialect& dialect, DiagnosticContext* log,
                 CUnitTable* units) {
    return dialect.Lcu ? field->ImportLcuCatalog(element, log, units)
                       : field->ImportFBlockCatalog(element, log, units);
}

bool IsArray(const CNode* node) { return node != nullptr && node->GetNodeType() == NodeParamArray; }

// Has to be asked again before each field, because decoding one can move Pos, set Error or raise
// ParamCount. A negative ParamCount becomes a huge number in the cast and also stops the walk.
bool MayContinue(const CDisassemblyContext& context) {
    return context.Pos < context.Length && !context.Error &&
           static_cast<uint32_t>(context.ParamCount) < context.MaxParams;
}

}  // namespace

// The lists in the map are deleted here, but not the fields they refer to, which belong to
// FieldList. PosParam is not part of FieldList and needs its own delete.
CDbParamRecord::~CDbParamRecord() {
    for (auto& entry : ParamListMap) delete entry.second;
    ParamListMap.clear();
    delete PosParam;
    PosParam = nullptr;
}

// Searches FieldList only, so the separate PosParam is not found by this lookup.
CNode* CDbParamRecord::FindChild(const std::string& name) { return FieldList.FindByName(name.c_str()); }

// The fields get a copy of the context without FunctionParams. Clearing it in the copy leaves the
// caller's context intact for whatever is finalized after this record.
bool CDbParamRecord::Finalize(FinalizeContext& context) {
    FinalizeContext fields = context;
    fields.FunctionParams = nullptr;
    return FieldList.FinalizeAll(fields);
}

// One variable field is enough, and a record without fields counts as fixed. In an array element
// the fields that a given record address would not select are counted too.
bool CDbParamRecord::HasVariableLength() const {
    for (uint64_t i = 0; i < FieldList.GetCount(); ++i) {
        const CDbParam* field = static_cast<const CDbParam*>(FieldList.GetAt(i));
        if (field != nullptr && field->HasVariableLength()) return true;
    }
    return false;
}

// Depends on the parent, so SetParent must come before the import. The position is kept outside
// FieldList because it is present only in some messages; Disassemble decodes it ahead of the
// selected fields. The null check keeps a repeated import from replacing, and so leaking, the
// existing object.
void CDbParamRecord::CreatePosParamIfArrayElement() {
    if (!IsArray(GetParent()) || PosParam != nullptr) return;
    PosParam = new CDbParamArrayIndex();
    PosParam->SetParent(this);
    PosParam->SetName("Pos");
    PosParam->SetMeaning(MeaningArrayPos);
}

void CDbParamRecord::DeleteFields() { FieldList.Clear(); }

bool CDbParamRecord::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log,
                                         CUnitTable* units) {
    try {
        if (!CDbParam::ImportFBlockCatalog(element, log, units)) return false;

        const XmlElement* record = nullptr;
        if (!FindGrandchildElement(element, TagRecord, record) || record == nullptr) {
            ReportError(log, 85, FormatText(MsgChildElementMissing, TagRecord), GetPath());
            return false;
        }
        std::vector<const XmlElement*> fields;
        CollectOwnElements(record, TagRecordField, TagRecord, fields);
        if (fields.empty()) {
            ReportError(log, 88, FormatText(MsgChildElementMissing, TagRecordField), GetPath());
            return false;
        }

        if (NamesEqual(GetName(), ArrayHeaderName, false)) {
            SetMeaning(MeaningArrayHeader);
            // A header whose record address fails stays in its function, without fields.
            ImportArrayHeaderFBlock(fields, log, units);
            return true;
        }

        CreatePosParamIfArrayElement();
        return ImportFields(fields, false, log, units);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamRecord::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (!CDbParam::ImportLcuCatalog(element, log, units)) return false;

        std::vector<const XmlElement*> fields;
        CollectOwnElements(element, TagParameter, TagParameter, fields);
        if (fields.empty()) {
            ReportError(log, 2035, FormatText(MsgChildElementMissing, TagParameter), GetPath());
            return false;
        }

        std::string type;
        if (NamesEqual(GetName(), ArrayHeaderName, false) ||
            (GetAttributeText(element, "Type", type) && NamesEqual(type, ArrayHeaderName, false))) {
            SetMeaning(MeaningArrayHeader);
            return ImportArrayHeaderLcu(fields, log, units);
        }

        CreatePosParamIfArrayElement();
        return ImportFields(fields, true, log, units);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CDbParamRecord::ImportFields(const std::vector<const XmlElement*>& fields, bool lcu,
                                  DiagnosticContext* log, CUnitTable* units) {
    const Dialect& dialect = DialectOf(lcu);
    for (const XmlElement* fieldElement : fields) {
        std::unique_ptr<CDbParam> field(CreateField(fieldElement, dialect));
        if (!field) {
            ReportError(log, dialect.UnknownTypeNo, dialect.UnknownTypeText, GetPath());
            ReportError(log, dialect.FieldFailedNo, MsgParamImportFailed, GetPath());
            DeleteFields();
            return false;
        }
        field->SetParent(this);
        // Too deep: dropped with its error; the record keeps its other fields.
        if (field->ExceedsNesting(log, lcu)) continue;
        if (field->GetNodeType() == NodeParamVoid ||
            !ImportField(field.get(), fieldElement, dialect, log, units)) {
            field.reset();
            ReportError(log, dialect.FieldFailedNo, MsgParamImportFailed, GetPath());
            DeleteFields();
            return false;
        }
        FieldList.Append(field.release());
    }
    return true;
}

bool CDbParamRecord::ImportArrayHeaderFBlock(const std::vector<const XmlElement*>& fields,
                                             DiagnosticContext* log, CUnitTable* units) {
    for (const XmlElement* fieldElement : fields) {
        std::string name;
        if (GetChildElementText(fieldElement, TagRecordFieldName, name) &&
            NamesEqual(name, RecordAddressName, false))
            return ImportRecordAddress(fieldElement, false, log, units);
    }
    return BuildArrayHeaderFields(nullptr, log);
}

bool CDbParamRecord::ImportArrayHeaderLcu(const std::vector<const XmlElement*>& fields,
                                          DiagnosticContext* log, CUnitTable* units) {
    for (const XmlElement* fieldElement : fields) {
        std::string name;
        if (GetAttributeText(fieldElement, "Name", name) && NamesEqual(name, RecordAddressName, false))
            return ImportRecordAddress(fieldElement, true, log, units);
    }
    return BuildArrayHeaderFields(nullptr, log);
}

bool CDbParamRecord::ImportRecordAddress(const XmlElement* element, bool lcu, DiagnosticContext* log,
                                         CUnitTable* units) {
    const Dialect& dialect = DialectOf(lcu);
    std::unique_ptr<CDbParam> address(CreateField(element, dialect));
    if (!address) {
        ReportError(log, dialect.AddressFailedNo, MsgRecordAddressImportFailed, GetPath());
        return false;
    }
    if (address->GetNodeType() != NodeParamEnum) {
        ReportError(log, dialect.AddressNotEnumNo, MsgRecordAddressNotEnum, GetPath());
        return false;
    }
    address->SetParent(this);
    if (!ImportField(address.get(), element, dialect, log, units)) return false;
    // The header's record address is one nibble, the low nibble of its first byte.
    if (address->GetPartType() != ParamPartNibble) {
        ReportError(log, dialect.AddressWidthNo, MsgRecordAddressWidth, GetPath());
        return false;
    }
    return BuildArrayHeaderFields(address.release(), log);
}

// Takes ownership of recordAddressField at once, so the caller must not use or delete it
// afterwards, whatever the result.
bool CDbParamRecord::BuildArrayHeaderFields(CDbParam* recordAddressField, DiagnosticContext* log) {
    std::unique_ptr<CDbParam> recordAddress(recordAddressField);
    if (!recordAddress) {
        ReportError(log, 93, MsgNoRecordAddress, GetPath());
        return false;
    }
    // Fixed layout: mode (high nibble) and record address (low nibble) of the first byte, then the
    // start index and the element count, each one or two bytes as the mode says.
    CDbParamBitField* mode = new CDbParamBitField();
    mode->SetParent(this);
    mode->BuildPredefined();
    // The order of the Append calls is the decoding order, since Disassemble walks the list from
    // index 0. A first byte of 0x12 thus gives mode 1 and then record address 2.
    FieldList.Append(mode);

    // The catalog may spell the name in any case; the array finds the field by its exact name.
    recordAddress->SetName(RecordAddressName);
    recordAddress->SetMeaning(MeaningRecordAddress);
    FieldList.Append(recordAddress.release());

    const struct {
        const char* Name;
        uint32_t Meaning;
    } indices[] = {{"Start", MeaningArrayStart}, {"Elements", MeaningArrayElements}};
    for (const auto& header : indices) {
        CDbParamArrayIndex* index = new CDbParamArrayIndex();
        index->SetParent(this);
        index->SetName(header.Name);
        index->SetMeaning(header.Meaning);
        FieldList.Append(index);
    }
    return true;
}

// Translates the enum's value texts into field lists. If address 3 has the text "Temp, Status",
// entry 3 refers to those two fields in that order, and this is the order in which an element is
// decoded. A name without a field is reported and skipped, and the result is still true. An
// address that yields no field gets no entry. Once the map has entries, a further call is refused
// with error 123.
bool CDbParamRecord::BuildParamListMap(CDbParamEnum* recordAddress, DiagnosticContext* log) {
    if (!ParamListMap.empty()) {
        ReportError(log, 123, MsgMapAlreadyBuilt, GetPath());
        return false;
    }
    if (recordAddress == nullptr) return false;
    // The record address is one nibble, so 0 to 15 covers its whole range.
    for (uint32_t address = 0; address < 16; ++address) {
        const std::string text = recordAddress->GetValueText(address, false);
        if (text.empty()) continue;
        std::vector<std::string> pieces;
        SplitText(text, ", ", pieces);
        for (const std::string& piece : pieces) {
            // Pieces that are no identifiers, and the word "reserved", name no field and are
            // skipped without an error.
            if (!IsValidIdentifier(piece) || NamesEqual(piece, "reserved", false)) continue;
            CNode* field = FieldList.FindByName(piece.c_str());
            if (field == nullptr) {
                ReportError(log, 98, FormatText(MsgFieldNotFound, piece.c_str()), GetPath());
                continue;
            }
            // The subscript inserts a null pointer for a new address. Doing this only after the
            // field was found keeps unknown names from leaving a null list, which Dump would
            // dereference.
            CNodeList*& list = ParamListMap[static_cast<uint8_t>(address)];
            if (list == nullptr) list = new CNodeList(false);
            list->Append(field);
        }
    }
    return true;
}

void CDbParamRecord::Disassemble(CDisassemblyContext& context) {
    const DecodeScope outer = context.Scope;
    try {
        CMsgParam* group = nullptr;
        if (context.Has(AddGroupEntries)) {
            EntryHolder entry(context.NewEntry(EntryRecord, nullptr, 0u, static_cast<uint32_t>(context.Pos)));
            entry->Marked = 1;
            CMsgParam* made = entry.get();
            if (FinishScalarEntry(context, entry.release())) group = made;
        }

        const CNodeList* fields = &FieldList;
        const bool element = IsArray(GetParent());
        if (element) {
            // An array element transmits only the fields its record address selects.
            auto it = ParamListMap.find(context.RecordAddress);
            fields = it == ParamListMap.end() ? nullptr : it->second;
        }
        if (fields == nullptr && !(element && PosParam != nullptr)) return;
        EnterScope(context, group);
        if (element && PosParam != nullptr && context.PosTransmitted && MayContinue(context))
            PosParam->Disassemble(context);
        if (fields == nullptr) {
            context.Scope = outer;
            return;
        }

        const uint64_t count = fields->GetCount();
        for (uint64_t i = 0; i < count; ++i) {
            if (!MayContinue(context)) break;
            CDbParam* field = static_cast<CDbParam*>(fields->GetAt(i));
            if (field == nullptr) continue;
            if (field->GetNodeType() == NodeParamArrayIndex && field->GetMeaning() == MeaningArrayPos &&
                !context.PosTransmitted)
                continue;
            field->Disassemble(context);
        }
        context.Scope = outer;
    } catch (const std::bad_alloc&) {
        // Out of memory while decoding: stop the walk rather than let the exception escape.
        context.Scope = outer;
        context.Error = 1;
    }
}

// Strips one path segment per level. For a record named "Rec", the path "Rec.Temp" passes the
// prefix test and each field in turn is asked for "Temp" until one answers. A longer path without
// a dot, such as "RecTemp", goes to the fields unchanged. The comparison is case-sensitive, and
// PosParam is not searched.
CDbParam* CDbParamRecord::FindParam(std::string path) {
    const std::string& name = GetName();
    if (path == name) return this;
    if (path.compare(0, name.size(), name) != 0) return nullptr;
    const size_t dot = path.find('.');
    const std::string rest = dot == std::string::npos ? path : path.substr(dot + 1);
    for (uint64_t i = 0; i < FieldList.GetCount(); ++i) {
        CDbParam* field = static_cast<CDbParam*>(FieldList.GetAt(i));
        if (field == nullptr) continue;
        if (CDbParam* hit = field->FindParam(rest)) return hit;
    }
    return nullptr;
}

void CDbParamRecord::Dump(CTreeLog& log) {
    const uint32_t depth = GetDepth();
    WriteDumpLine(log, "ParamRecord: " + GetName(), depth);
    DumpParamFields(log);
    // The map is used for decoding only in array elements, so it is listed only there, one line
    // per record address. The full field list follows for every record and includes fields that no
    // address selects.
    if (IsArray(GetParent())) {
        WriteDumpLine(log, ".ParamListMap: ", depth);
        for (const auto& entry : ParamListMap) {
            std::string line = FormatText("  %2d: ", static_cast<int>(entry.first));
            for (uint64_t i = 0; i < entry.second->GetCount(); ++i) {
                const CNode* field = entry.second->GetAt(i);
                if (field != nullptr) line += field->GetName() + " ";
            }
            WriteDumpLine(log, line, depth);
        }
    }
    FieldList.DumpAll(log);
}

}  // namespace BapDb
