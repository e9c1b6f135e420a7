/*
 * Builds one BAP function node in two passes and lets two such nodes be compared and merged. The
 * software configuration comes first: it gives the id, the class, an interface for each direction
 * and one operation for each OpCode an interface carries. A catalog import then creates parameters
 * and binds them to those operations, so it needs the first pass done. Two catalog dialects have
 * their own readers but share the step that keeps or drops a parameter. The parameter list owns
 * the parameters and operations merely refer to them, which lets one parameter sit on several
 * operations.
 */
#include "db/DbFct.h"

#include <cinttypes>
#include <memory>
#include <new>

#include "core/BapNumbers.h"
#include "db/DbFctIF.h"
#include "db/DbLsg.h"
#include "db/DbOp.h"
#include "db/OpCodes.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "params/DbParam.h"
#include "params/DbParamEnum.h"
#include "params/DbParamFunctionList.h"
#include "params/DbParamStatusAll.h"

namespace BapDb {

namespace {

// Both limits are inclusive, so positions count from 1 and a position of 0 is rejected.
constexpr int64_t ParamPosLowest = 1;
constexpr int64_t ParamPosHighest = 100;

constexpr const char* MsgClassUnknown = "Unable to determine function class";
constexpr const char* MsgClassUnsupported = "Unsupported function class";
constexpr const char* MsgNoClassSubTag = "Cannot find matching sub tag";
constexpr const char* MsgParamUnused = "Parameter %s is defined but not used within any operation";
constexpr const char* MsgOpTypeMissing = "Parameter OpType tag missing";
// Shared by both catalog dialects, which report it under different diagnostic numbers.
constexpr const char* MsgOpNotInSwConfig =
    "Operation 0x%X not defined in software configuration. Unable to assign function catalogs.";
constexpr const char* MsgPositionOccupied = "Parameter position %d already occupied";
constexpr const char* MsgNoOpTypeInfo = "Missing OpType info. Parameter assignment failed.";
constexpr const char* MsgFBlockTypeUnknown = "Unknown or missing sub tag. Cannot determine parameter type.";
constexpr const char* MsgLcuTypeUnknown =
    "Missing attribute 'xsi:type' or unknown attribute value. Cannot determine parameter type.";
constexpr const char* MsgLcuOpCodeUnknown = "OpCode '%s' unknown or not allowed in function class.";
constexpr const char* MsgNoStatusAllOp =
    "Operation StatusAll not defined in SW configuration. Unable to build StatusAll parameter container";
constexpr const char* MsgNoFunctionListOp =
    "Operation Status/HeartbeatStatus not defined in SW configuration. Unable to assign FunctionList "
    "parameter";

// Element tags of the software configuration's class elements, in the order that decides the class.
struct ClassElement {
    const char* Tag;
    uint32_t Class;
};
// The first tag found wins: an element with both a "Property" and an "Array" child becomes a
// property. Reordering the rows changes the class of such elements.
constexpr ClassElement ClassElements[] = {{"Property", FctClassProperty},
                                          {"Array", FctClassArray},
                                          {"Method", FctClassMethod},
                                          {"Cache", FctClassCache}};

// Takes the text by value because SanitizeIdentifier edits in place; the caller's string stays as
// it was.
std::string SanitizedCopy(std::string text) {
    SanitizeIdentifier(text);
    return text;
}

// The OpType sub-element that binds a parameter to an OpCode, when exactly one element names it.
const XmlElement* FindOpTypeBinding(const XmlElement* opType, uint32_t opCode) {
    // The function's class plays no part here. The tables are tried in this order, and the first
    // one whose tag for the OpCode gives a hit decides.
    const char* const* tables[] = {PropertyOpTypeTags, MethodOpTypeTags, ArrayOpTypeTags};
    for (const char* const* table : tables) {
        // The OpCode indexes the table directly, so callers must pass a value below OpCodeCount,
        // as the loop in AssignFBlockParam does.
        if (const XmlElement* hit = FindOnlyDescendant(opType, table[opCode])) return hit;
    }
    return nullptr;
}

}  // namespace

CDbFct::~CDbFct() {
    // The function owns both interfaces through raw pointers. They are still null if no software
    // configuration was imported, and deleting null does nothing.
    delete Rx;
    Rx = nullptr;
    delete Tx;
    Tx = nullptr;
    // Parameters go before the operations that refer to them; operations never delete parameters.
    ParamList.Clear();
    OpList.Clear();
}

// Children are the operations, and the index is the OpCode rather than a running number. Slots of
// OpCodes the function lacks are null, so a caller that walks up to this count has to test each
// child.
uint64_t CDbFct::GetChildCount() { return OpList.GetCount(); }

IDbNode* CDbFct::GetChild(uint64_t index) { return OpList.GetAt(index); }

uint32_t CDbFct::GetIntAttribute(uint32_t id, int32_t& value) {
    switch (id) {
        case AttrNodeType:
            value = static_cast<int32_t>(GetNodeType());
            return AttributeAnswered;
        case AttrId:
            value = static_cast<int32_t>(Id);
            return AttributeAnswered;
        case AttrFctClass:
            value = static_cast<int32_t>(Class);
            return AttributeAnswered;
        // The time is stored in the interfaces, not here. Rx is asked first and Tx is the
        // fallback; with neither interface present the attribute is unknown.
        case AttrInterTelegramTime:
            if (Rx && Rx->GetIntAttribute(id, value) == AttributeAnswered) return AttributeAnswered;
            if (Tx && Tx->GetIntAttribute(id, value) == AttributeAnswered) return AttributeAnswered;
            return AttributeUnknown;
        default:
            return AttributeUnknown;
    }
}

// Parameters are written here directly because they are not among the children that GetChild
// returns.
void CDbFct::Dump(CTreeLog& log) {
    uint32_t depth = GetDepth();
    WriteDumpLine(log, "Fct: " + GetName(), depth);
    WriteDumpLine(log, FormatText(".ID: %d", static_cast<int32_t>(Id)), depth);
    WriteDumpLine(log, FormatText(".Class: %d", static_cast<int32_t>(Class)), depth);
    if (Rx) Rx->Dump(log);
    if (Tx) Tx->Dump(log);
    ParamList.DumpAll(log);
    OpList.DumpAll(log);
}

CNode* CDbFct::FindChild(const std::string& name) { return ParamList.FindByName(name.c_str()); }

// CAN message names and their ids live in the interfaces, so the call goes to those two and skips
// whichever does not exist yet.
void CDbFct::ResolveMessageIds(MessageIdContext* context) {
    if (Rx) Rx->ResolveMessageIds(context);
    if (Tx) Tx->ResolveMessageIds(context);
}

bool CDbFct::Finalize(FinalizeContext& context) {
    // The context arrives by reference, so this function's parameter list is put into a copy.
    // Writing it into the caller's context would leave this list behind for whatever is finalized
    // next.
    FinalizeContext own = context;
    own.FunctionParams = &ParamList;
    return ParamList.FinalizeAll(own);
}

bool CDbFct::Finalize(DiagnosticContext* log, CUnitTable* units) {
    FinalizeContext context;
    context.Log = log;
    context.Units = units;
    return Finalize(context);
}

// Asked at each decoding, not kept: merging software configurations moves functions between LSGs.
IStatusOperation* CDbFct::GetPropertyStatus(uint32_t fctId) {
    // The node type test has to come before the cast to CDbLsg, since a function may have no
    // parent or a parent of another kind.
    CNode* parent = GetParent();
    if (!parent || parent->GetNodeType() != NodeLsg) return nullptr;
    CDbFct* fct = static_cast<CDbLsg*>(parent)->GetFct(fctId);
    // An unknown id and a function of another class both give null, as does a property without a
    // Status operation in the return below. The caller has to expect null for each id it asks for.
    if (!fct || fct->GetFctClass() != FctClassProperty) return nullptr;
    return fct->GetOp(OpCodeStatus);
}

// Returns false when the id cannot be read or no class element is found, and CDbLsg then discards
// the function. Missing names do not fail the import.
bool CDbFct::ImportSwConfig(const XmlElement* element, DiagnosticContext* log) {
    int32_t id = 0;
    if (!ReadIntAttribute(id, element, "id", 0, static_cast<int32_t>(FctIdHighest), log, GetPath(), 23, 24,
                          25))
        return false;
    Id = static_cast<uint32_t>(id);
    try {
        std::string name;
        // "name" is taken as it stands, while the "Text" fallback may carry a group prefix. With
        // neither attribute the name is left unchanged and nothing is reported.
        if (GetAttributeText(element, "name", name)) {
            SetName(SanitizedCopy(name));
        } else if (GetAttributeText(element, "Text", name)) {
            // "Group/Function" names the function by its last part; a trailing '/' keeps the whole text.
            size_t slash = name.find('/');
            // The split is at the first slash, so "A/B" gives "B" and "A/B/C" gives "B/C". For
            // "A/" the slash is at 1 and 1 + 1 equals the size 2, so the text is not cut.
            if (slash != std::string::npos && slash + 1 < name.size()) name = name.substr(slash + 1);
            SetName(SanitizedCopy(name));
        }

        const XmlElement* classElement = nullptr;
        // The matched element is kept along with the class, because both interfaces later read
        // their own child from it.
        for (const ClassElement& c : ClassElements) {
            if (FindChildElement(element, c.Tag, classElement)) {
                Class = c.Class;
                break;
            }
        }
        if (!classElement) {
            ReportError(log, 26, MsgClassUnknown, GetPath());
            return false;
        }

        delete Rx;
        delete Tx;
        Rx = new CDbFctIF;
        Tx = nullptr;
        Rx->SetParent(this);
        // The direction has to be set before the interface's import, which uses it to choose
        // between the "RX" and the "TX" child.
        Rx->SetDirection(0);
        Rx->ImportSwConfig(classElement, Class, log);
        Tx = new CDbFctIF;
        Tx->SetParent(this);
        Tx->SetDirection(1);
        // The results of both interface imports are ignored. A function with one unreadable
        // direction is kept, with the OpCodes that could be read.
        Tx->ImportSwConfig(classElement, Class, log);

        // Operations can be built only now, when the OpCodes of both interfaces and the class are
        // known.
        BuildOperations(Rx);
        BuildOperations(Tx);
        return true;
    } catch (const std::bad_alloc&) {
        // Identity is read; the LSG keeps the function with whatever else could be read.
        return true;
    }
}

void CDbFct::BuildOperations(CDbFctIF* fctIF) {
    if (!fctIF) return;
    for (uint32_t opCode = 0; opCode < OpCodeCount; ++opCode) {
        // Occupied slots are skipped, so an OpCode carried by both directions gets one operation.
        // With Rx carrying 0 and 4 and Tx carrying 4 and 5, the second call adds just 5.
        if (!fctIF->HasOpCode(opCode) || OpList.GetAt(opCode)) continue;
        CDbOp* op = new CDbOp(opCode);
        op->SetParent(this);
        std::string name;
        // The operation's name depends on the class as well as the OpCode, so Class must be set
        // before this runs.
        GetOpCodeName(opCode, Class, name);
        op->SetName(name);
        // Slot number and OpCode must stay equal, because GetOp finds an operation by index alone.
        OpList.SetAtGrow(op, opCode);
    }
}

// The cast holds because BuildOperations and MergeFrom put nothing but CDbOp objects into the
// list. An empty slot comes back as null.
CDbOp* CDbFct::GetOp(uint32_t opCode) { return static_cast<CDbOp*>(OpList.GetAt(opCode)); }

CDbOp* CDbFct::FindOp(uint32_t opCode) { return GetOp(opCode); }

CDbFctIF* CDbFct::GetFctIFByOpCode(uint32_t opCode) {
    if (Rx && Rx->HasOpCode(opCode)) return Rx;
    if (Tx && Tx->HasOpCode(opCode)) return Tx;
    return nullptr;
}

// The test is one-sided. If this function uses message A and the other uses A and B for a shared
// OpCode, the result is true; asked the other way round it is false.
bool CDbFct::IsCompatible(CNode* other) {
    if (!other || other->GetNodeType() != NodeFct) return false;
    CDbFct* otherFct = static_cast<CDbFct*>(other);
    if (otherFct->Id != Id || otherFct->Class != Class) return false;
    for (uint32_t opCode = 0; opCode < GetChildCount(); ++opCode) {
        // OpCodes that just one side has cannot conflict. MergeFrom takes over those the other
        // side has alone.
        if (!GetOp(opCode) || !otherFct->GetOp(opCode)) continue;
        CDbFctIF* mine = GetFctIFByOpCode(opCode);
        CDbFctIF* theirs = otherFct->GetFctIFByOpCode(opCode);
        // Without an interface on the other side there is nothing our messages could be a subset of.
        if (!mine || !theirs || !mine->IsMessageSubsetOf(theirs)) return false;
    }
    return true;
}

// Adds what this function lacks; where both have an operation, this one's stays. Parameters are
// not moved, so merging belongs before the catalog import that binds parameters to operations.
// CDbLsg deletes the emptied source afterwards.
void CDbFct::MergeFrom(CDbFct* other) {
    if (!other || other == this) return;
    for (uint32_t opCode = 0; opCode < other->GetChildCount(); ++opCode) {
        CDbOp* op = other->GetOp(opCode);
        if (!op || GetOp(opCode)) continue;
        // The slot is cleared before the operation gets its new home, so that a single list owns
        // it. Otherwise the destructor of the other function would delete an operation still in
        // use here.
        other->OpList.SetAtGrow(nullptr, opCode);
        OpList.SetAtGrow(op, opCode);
        op->SetParent(this);
        if (CDbFctIF* source = other->GetFctIFByOpCode(opCode)) {
            // OpCodes go to the interface of the same direction: 1 means Tx, everything else Rx.
            // Without this step GetFctIFByOpCode would find no interface for the operation just
            // moved.
            CDbFctIF* target = source->GetDirection() == 1 ? Tx : Rx;
            if (target) target->MergeOpCodes(source);
        }
    }
}

// Both catalog imports call this first. True means the function is complete and the catalog
// element's own name and parameters are not read; false means an ordinary function.
bool CDbFct::BuildPredefinedParams(DiagnosticContext* log) {
    if (Id == FctIdGetAll) {
        SetName("GetAll");
        if (CDbOp* statusAll = GetOp(OpCodeStatus)) {
            CDbParamStatusAll* param = new CDbParamStatusAll;
            param->SetParent(this);
            // The parameter asks this function, through IStatusScope, for the Status operations of
            // its sibling properties; GetPropertyStatus answers.
            param->Scope = this;
            statusAll->AddParam(param, 1);
            ParamList.Append(param);
        } else {
            // A missing operation is reported, yet the function still counts as assigned, so a
            // repeated definition in a catalog is not tried again.
            ReportError(log, 99, MsgNoStatusAllOp, GetPath());
        }
        AddErrorCodeParam();
        CatalogAssigned = true;
        return true;
    }
    if (Id == FctIdFunctionList) {
        SetName("FunctionList");
        CDbOp* status = GetOp(OpCodeStatus);
        CDbOp* heartbeat = GetOp(OpCodeHeartbeatStatus);
        // One missing operation is enough for the report, but the parameter is still bound to the
        // one that exists.
        if (!status || !heartbeat) ReportError(log, 100, MsgNoFunctionListOp, GetPath());
        CDbParamFunctionList* param = new CDbParamFunctionList;
        param->SetName("FunctionList");
        param->BytesInMsg = 6;
        param->SetParent(this);
        // The same parameter object sits at position 1 of both operations and is appended to
        // ParamList once, which gives it a single owner.
        if (status) status->AddParam(param, 1);
        if (heartbeat) heartbeat->AddParam(param, 1);
        ParamList.Append(param);
        AddErrorCodeParam();
        CatalogAssigned = true;
        return true;
    }
    return false;
}

// Without an Error operation nothing is created and nothing is reported. The list takes the
// parameter before it is bound, so it has an owner from then on.
void CDbFct::AddErrorCodeParam() {
    CDbOp* error = GetOp(OpCodeError);
    if (!error) return;
    CDbParamEnum* param = new CDbParamEnum;
    param->SetParent(this);
    param->BuildPredefined();
    ParamList.Append(param);
    error->AddParam(param, 1);
}

// Needs Id, Class and the operations from ImportSwConfig. A false result leaves CatalogAssigned
// unset, so a later definition of the same function can still be read.
bool CDbFct::ImportFBlockCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (BuildPredefinedParams(log)) return true;

        std::string name;
        if (!GetChildElementText(element, "FunctionName", name))
            ReportWarning(log, 22, FormatText(MsgChildElementMissing, "FunctionName"), GetPath());
        SetName(SanitizedCopy(name));

        const XmlElement* functionClass = nullptr;
        if (!FindChildElement(element, "FunctionClass", functionClass)) {
            ReportError(log, 27, FormatText(MsgChildElementMissing, "FunctionClass"), GetPath());
            return false;
        }
        const char* kindTag = nullptr;
        // The class comes from the software configuration. Arrays and caches are described under
        // the same "Property" element as properties; a class outside these four ends the import.
        switch (Class) {
            case FctClassProperty:
            case FctClassArray:
            case FctClassCache:
                kindTag = "Property";
                break;
            case FctClassMethod:
                kindTag = "Method";
                break;
            default:
                ReportError(log, 28, MsgClassUnsupported, GetPath());
                return false;
        }
        const XmlElement* kindElement = nullptr;
        if (!FindChildElement(functionClass, kindTag, kindElement)) {
            ReportError(log, 29, FormatText(MsgChildElementMissing, kindTag), GetPath());
            return false;
        }
        // The class tag found need not agree with the software configuration's class.
        const XmlElement* classTag = nullptr;
        // The index outlives the loop because the tag tables run in parallel: if
        // FBlockClassTags[2] matches, the parameters are looked up with FBlockParamTags[2].
        uint32_t k = 0;
        for (; k < FBlockClassTagCount; ++k) {
            if (FindChildElement(kindElement, FBlockClassTags[k], classTag)) break;
        }
        if (!classTag) {
            ReportError(log, 30, MsgNoClassSubTag, GetPath());
            return false;
        }
        const XmlElement* paramElement = nullptr;
        // The result needs no test. Without a parameter element the pointer is null, the loop does
        // not run, and the function still counts as assigned.
        FindChildElement(classTag, FBlockParamTags[k], paramElement);
        for (; paramElement; FindNextSiblingElement(paramElement, FBlockParamTags[k], paramElement))
            ImportFBlockParam(paramElement, log, units);

        CatalogAssigned = true;
        return true;
    } catch (const std::bad_alloc&) {
        // Parameters imported so far are kept; the catalog counts as read so that it is not read twice.
        CatalogAssigned = true;
        return true;
    }
}

void CDbFct::ImportFBlockParam(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    // The unique_ptr owns the parameter until KeepIfAssigned decides, so each early return below
    // frees it.
    std::unique_ptr<CDbParam> param(CDbParam::CreateParamFromFBlock(element));
    if (!param) {
        ReportError(log, 46, MsgFBlockTypeUnknown, GetPath());
        return;
    }
    // Void parameters are dropped without a report, as they are not an error in the catalog.
    if (param->GetNodeType() == NodeParamVoid) return;
    param->SetParent(this);
    if (!param->ImportFBlockCatalog(element, log, units)) {
        ReportError(log, 31, MsgParamImportFailed, GetPath());
        return;
    }
    KeepIfAssigned(std::move(param), element, CatalogDialect::FBlock, log);
}

// Each OpCode with a binding is handled on its own, so one bad binding does not stop the others.
// Returns true once a binding has a readable position in range; the caller uses that to decide on
// keeping the parameter.
bool CDbFct::AssignFBlockParam(CDbParam* param, const XmlElement* element, DiagnosticContext* log) {
    const XmlElement* opType = nullptr;
    for (uint32_t k = 0; k < FBlockClassTagCount && !opType; ++k)
        FindChildElement(element, FBlockOpTypeTags[k], opType);
    if (!opType) {
        ReportError(log, 33, MsgOpTypeMissing, GetPath());
        return false;
    }
    bool bound = false;
    for (uint32_t opCode = 0; opCode < OpCodeCount; ++opCode) {
        const XmlElement* binding = FindOpTypeBinding(opType, opCode);
        if (!binding) continue;
        // A binding without a "ParamPos" child keeps this default, which parses to 0 and is then
        // reported as out of range.
        std::string text = "0";
        const XmlElement* posElement = nullptr;
        if (FindChildElement(binding, "ParamPos", posElement)) {
            text.clear();
            GetElementText(posElement, text);
        }
        int64_t pos = 0;
        if (!ParseInteger(text, pos)) {
            ReportError(log, 34, FormatText(MsgValueUnreadable, text.c_str()), GetPath());
            continue;
        }
        // Positions 1 and 100 pass, 0 and 101 do not. The test runs on the 64-bit value, which
        // makes the narrowing casts further down lossless.
        if (pos < ParamPosLowest || pos > ParamPosHighest) {
            // The shared range text with a 64-bit value: low bits alone could name a valid position.
            ReportError(log, 35,
                        FormatText("Value '%" PRId64 "' out of range [%d, %d)", pos, 0,
                                   static_cast<int32_t>(ParamPosHighest + 1)),
                        GetPath());
            continue;
        }
        // A binding with a valid position keeps the parameter even when it cannot be placed.
        bound = true;
        CDbOp* op = GetOp(opCode);
        if (!op) {
            ReportError(log, 36, FormatText(MsgOpNotInSwConfig, opCode), GetPath());
        } else if (op->GetParam(static_cast<uint32_t>(pos))) {
            // The parameter placed first keeps the position. The later one is reported and stays
            // in the list, though it is missing from this operation.
            ReportError(log, 37, FormatText(MsgPositionOccupied, static_cast<int32_t>(pos)), GetPath());
        } else {
            op->AddParam(param, static_cast<uint32_t>(pos));
        }
    }
    // Reached with false when no OpCode had a binding, or when each binding failed on its
    // position; in the second case the single errors have been reported as well.
    if (!bound) ReportError(log, 38, MsgNoOpTypeInfo, GetPath());
    return bound;
}

// Follows the same course as the other dialect, but reads attributes and direct "Parameter"
// children, with no class element in between.
bool CDbFct::ImportLcuCatalog(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    try {
        if (BuildPredefinedParams(log)) return true;

        std::string name;
        if (!GetAttributeText(element, "Name", name))
            ReportWarning(log, 2012, FormatText(MsgAttributeMissing, "Name"), GetPath());
        SetName(SanitizedCopy(name));
        std::string type;
        // A missing type merely warns, since the class is already known from the software
        // configuration.
        if (!GetAttributeText(element, "Type", type))
            ReportWarning(log, 2013, FormatText(MsgAttributeMissing, "Type"), GetPath());

        const XmlElement* paramElement = nullptr;
        FindChildElement(element, "Parameter", paramElement);
        for (; paramElement; FindNextSiblingElement(paramElement, "Parameter", paramElement))
            ImportLcuParam(paramElement, log, units);

        CatalogAssigned = true;
        return true;
    } catch (const std::bad_alloc&) {
        CatalogAssigned = true;
        return true;
    }
}

void CDbFct::ImportLcuParam(const XmlElement* element, DiagnosticContext* log, CUnitTable* units) {
    std::unique_ptr<CDbParam> param(CDbParam::CreateParamFromLcu(element));
    if (!param) {
        ReportError(log, 2014, MsgLcuTypeUnknown, GetPath());
        return;
    }
    if (param->GetNodeType() == NodeParamVoid) return;
    param->SetParent(this);
    if (!param->ImportLcuCatalog(element, log, units)) {
        ReportError(log, 2015, MsgParamImportFailed, GetPath());
        return;
    }
    // Asked again because the type may be settled only by reading the element.
    if (param->GetNodeType() == NodeParamVoid) return;
    KeepIfAssigned(std::move(param), element, CatalogDialect::Lcu, log);
}

void CDbFct::KeepIfAssigned(std::unique_ptr<CDbParam> param, const XmlElement* element,
                            CatalogDialect dialect, DiagnosticContext* log) {
    // The dialect selects the binding method and the number of the warning; the ownership rules
    // are the same for both.
    const bool lcu = dialect == CatalogDialect::Lcu;
    bool assigned = false;
    try {
        assigned =
            lcu ? AssignLcuParam(param.get(), element, log) : AssignFBlockParam(param.get(), element, log);
    } catch (...) {
        // It may already sit on operations; the list must own it before the import gives up.
        ParamList.Append(param.release());
        // The exception goes on to the catalog import, whose bad_alloc handler keeps the
        // parameters read so far.
        throw;
    }
    // False means that neither binding method has called AddParam, so no operation refers to the
    // parameter and it can be destroyed on return.
    if (!assigned) {
        ReportWarning(log, lcu ? 2016 : 32, FormatText(MsgParamUnused, param->GetName().c_str()), GetPath());
        return;
    }
    ParamList.Append(param.release());
}

// This dialect names OpCodes as text and gives no positions. A parameter may list several OpCodes,
// and unknown or unconfigured ones are reported and skipped.
bool CDbFct::AssignLcuParam(CDbParam* param, const XmlElement* element, DiagnosticContext* log) {
    bool bound = false;
    const XmlElement* opCodeElement = nullptr;
    FindChildElement(element, "OpCode", opCodeElement);
    for (; opCodeElement; FindNextSiblingElement(opCodeElement, "OpCode", opCodeElement)) {
        std::string text;
        GetElementText(opCodeElement, text);
        uint32_t opCode = 255;
        // The name is looked up together with the class, so a name that exists but does not belong
        // to this class is refused too.
        if (!OpCodeFromName(text, Class, opCode)) {
            ReportError(log, 2018, FormatText(MsgLcuOpCodeUnknown, text.c_str()), GetPath());
            continue;
        }
        // A parameter takes the place after those already on the operation: with two present it
        // gets position 3. No test for an occupied position is needed here.
        CDbOp* op = GetOp(opCode);
        if (!op) {
            ReportError(log, 2017, FormatText(MsgOpNotInSwConfig, opCode), GetPath());
            continue;
        }
        // Catalog order is position order in this dialect.
        op->AddParam(param, static_cast<uint32_t>(op->GetParamCount() + 1));
        bound = true;
    }
    return bound;
}

}  // namespace BapDb
