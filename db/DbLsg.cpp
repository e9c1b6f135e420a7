/*
 * Keeps the functions of one LSG in a list indexed by function id and fills it from the software
 * configuration and from catalogs. The configuration import creates the function nodes, while a
 * catalog import just looks them up and adds to them, so the configuration has to be read first.
 * Both catalog dialects walk their own XML layout and then meet in one routine per function.
 * Reading a catalog's version works on the XML and its output arguments alone, and takes the
 * numbers from the function with id 2. Merging moves functions from one LSG to another and
 * combines those with equal ids.
 */
#include "db/DbLsg.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "core/BapNumbers.h"
#include "db/DbFct.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Xml.h"

namespace BapDb {

namespace {

// The catalog-version reports name fixed locations: the LSG node is not known yet when they are made.
constexpr const char* CatalogRootLocation = "//";
constexpr const char* BapConfigLocation = "//<x>/BAP_Config";

constexpr const char* MsgDoubleDefinition = "Double definition of element with ID 0x%X";
constexpr const char* MsgBapConfigMissing =
    "Function 'BAP_Config' (ID=2) is missing. Unable to retrieve version information";
constexpr const char* MsgVersionUnknown =
    "Unable to determine version numbers of Lsg 0x%02X. No function catalog data will be available for the "
    "Lsg. "
    "Ensure function BAP_Config contains parameters BAP_Version_major, BAP_Version_minor, LSG_Version_major "
    "and "
    "LSG_Version_minor.";
constexpr const char* MsgVersionRounded = "Value ('%s') of version parameter '%s' interpreted as %d";
constexpr const char* MsgFctNotInSwConfig =
    "Function 0x%02X not defined in SW-Configuration. Unable to assign function catalogs.";
constexpr const char* MsgFctAlreadyRead =
    "Function with ID=%d has been read successfully already. Redundant definition will be ignored.";
constexpr const char* MsgFctAssignFailed = "Assignment of function catalog to Function 0x%02X failed.";

constexpr const char* TagALsg = "ALsg";
constexpr const char* TagBapConfig = "BapConfig";
constexpr const char* TagFct = "Fct";
constexpr const char* TagFunction = "Function";

// Returning a std::string makes the comparison with TagALsg compare characters rather than
// pointers.
std::string TagName(const XmlElement* element) { return GetElementName(element); }

std::string SanitizedCopy(std::string text) {
    SanitizeIdentifier(text);
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The x86 conversion yields this for NaN and values outside int32; keeping it avoids undefined behaviour.
int32_t FloorToInt32(double value) {
    // Rounds towards minus infinity: 2.7 becomes 2 and -0.5 becomes -1.
    double floored = std::floor(value);
    // The range test is written as a negation on purpose. Comparisons with NaN are false, so NaN
    // ends up in this branch, which a plain "less than or greater than" test would miss.
    if (!(floored >= -2147483648.0 && floored <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(floored);
}

// The first child "Function" whose id text (read by readId) is the number 2.
template <typename ReadId>
bool FindBapConfigFunction(const XmlElement* parent, const XmlElement*& function, ReadId readId) {
    const XmlElement* candidate = nullptr;
    // The loop passes over functions whose id is missing or unreadable without a report; the
    // callers report once if no match is found.
    for (bool found = FindChildElement(parent, "Function", candidate); found;
         found = FindNextSiblingElement(candidate, "Function", candidate)) {
        std::string text;
        int64_t id = 0;
        // The parsed number is compared, not the text, so the spelling of the id does not matter
        // as long as ParseInteger accepts it.
        if (readId(candidate, text) && ParseInteger(text, id) && id == FctIdBapConfig) {
            function = candidate;
            return true;
        }
    }
    // The output is cleared on failure, so a caller cannot go on with an element from an earlier
    // search.
    function = nullptr;
    return false;
}

}  // namespace

// The dialects differ here in where the id is written: this one has it in a child element, the
// other in an attribute. The passed function covers that difference and the search itself is
// shared.
bool FindBapConfigFunctionFBlock(const XmlElement* fblock, const XmlElement*& function) {
    return FindBapConfigFunction(fblock, function, [](const XmlElement* candidate, std::string& text) {
        return GetChildElementText(candidate, "FunctionID", text);
    });
}

bool FindBapConfigFunctionLcu(const XmlElement* lcu, const XmlElement*& function) {
    return FindBapConfigFunction(lcu, function, [](const XmlElement* candidate, std::string& text) {
        return GetAttributeText(candidate, "ID", text);
    });
}

CDbLsg::CDbLsg(const std::string& fileFullPath) : FileFullPath(fileFullPath) {}

CDbLsg::~CDbLsg() = default;

// The list is indexed by function id, so the count covers unused ids as well, and GetChild returns
// null for them.
uint64_t CDbLsg::GetChildCount() { return FctList.GetCount(); }

IDbNode* CDbLsg::GetChild(uint64_t index) { return FctList.GetAt(index); }

uint32_t CDbLsg::GetIntAttribute(uint32_t id, int32_t& value) {
    switch (id) {
        case AttrNodeType:
            value = static_cast<int32_t>(GetNodeType());
            return AttributeAnswered;
        case AttrId:
            value = static_cast<int32_t>(Id);
            return AttributeAnswered;
        case AttrLsgType:
            value = static_cast<int32_t>(LsgType);
            return AttributeAnswered;
        // A version number the configuration did not supply in readable form is still answered;
        // the caller receives LsgVersionUnknown converted to a signed value.
        case AttrPVMajor:
            value = static_cast<int32_t>(PVMajor);
            return AttributeAnswered;
        case AttrPVMinor:
            value = static_cast<int32_t>(PVMinor);
            return AttributeAnswered;
        case AttrDFMajor:
            value = static_cast<int32_t>(DFMajor);
            return AttributeAnswered;
        case AttrDFMinor:
            value = static_cast<int32_t>(DFMinor);
            return AttributeAnswered;
        default:
            return AttributeUnknown;
    }
}

uint32_t CDbLsg::GetStringAttribute(uint32_t id, const char*& value) {
    if (id == AttrFileFullPath) {
        // The pointer refers to this node's own string, so it is valid only while the node lives
        // and its path is unchanged.
        value = FileFullPath.c_str();
        return AttributeAnswered;
    }
    return CNode::GetStringAttribute(id, value);
}

void CDbLsg::Dump(CTreeLog& log) {
    uint32_t depth = GetDepth();
    WriteDumpLine(log, "LSG: " + GetName(), depth);
    WriteDumpLine(log, FormatText(".ID: %d", static_cast<int32_t>(Id)), depth);
    WriteDumpLine(log, FormatText(".LsgType: %d", static_cast<int32_t>(LsgType)), depth);
    WriteDumpLine(log, FormatText(".PVMajor: %d", static_cast<int32_t>(PVMajor)), depth);
    WriteDumpLine(log, FormatText(".PVMinor: %d", static_cast<int32_t>(PVMinor)), depth);
    WriteDumpLine(log, FormatText(".DFMajor: %d", static_cast<int32_t>(DFMajor)), depth);
    WriteDumpLine(log, FormatText(".DFMinor: %d", static_cast<int32_t>(DFMinor)), depth);
    WriteDumpLine(log, ".FileFullPath: " + FileFullPath, depth);
    FctList.DumpAll(log);
}

CNode* CDbLsg::FindChild(const std::string& name) { return FctList.FindByName(name.c_str()); }

void CDbLsg::ResolveMessageIds(MessageIdContext* context) { FctList.ResolveMessageIdsAll(context); }

// The first element carries the identity (kind, id and name), the second the version numbers and
// functions. Once the id is read the result is true, even if no function could be imported.
bool CDbLsg::ImportSwConfig(const XmlElement* lsgElement, const XmlElement* lsgConfig,
                            DiagnosticContext* log) {
    // Declared outside the try block so that the handler can still tell whether the id was read.
    bool idRead = false;
    try {
        // Any tag other than "ALsg" gives type 1; the tag is not checked further.
        LsgType = TagName(lsgElement) == TagALsg ? 0 : 1;

        int32_t id = 0;
        // An id outside 0 to 255 or an unreadable one ends the import before a function is
        // created.
        if (!ReadIntAttribute(id, lsgElement, "id", 0, 255, log, GetPath(), 10, 11, 12)) return false;
        Id = static_cast<uint32_t>(id);
        idRead = true;

        std::string name;
        // "Text" is looked at only when "name" is absent. Without both, the name stays unchanged
        // and no message is made.
        if (GetAttributeText(lsgElement, "name", name) || GetAttributeText(lsgElement, "Text", name))
            SetName(SanitizedCopy(name));

        const XmlElement* bapConfig = nullptr;
        if (FindChildElement(lsgConfig, TagBapConfig, bapConfig)) {
            // A missing or unreadable number stays unknown; an out-of-range one is kept as read.
            struct VersionAttribute {
                const char* Name;
                uint32_t* Field;
                uint32_t FirstNumber;
            };
            // Each attribute uses three consecutive diagnostic numbers: PVMajor has 103 to 105,
            // PVMinor 106 to 108, and so on up to 114. A new row needs a free block of three.
            const VersionAttribute attributes[] = {{"PVMajor", &PVMajor, 103},
                                                   {"PVMinor", &PVMinor, 106},
                                                   {"DFMajor", &DFMajor, 109},
                                                   {"DFMinor", &DFMinor, 112}};
            const std::string path = GetPath();
            for (const VersionAttribute& a : attributes) {
                // Preset to unknown because the result of the read is not checked; a read that
                // stores nothing leaves this value for the field.
                int32_t value = static_cast<int32_t>(LsgVersionUnknown);
                ReadIntAttribute(value, bapConfig, a.Name, 0, 0x7FFFFFFF, log, path, a.FirstNumber,
                                 a.FirstNumber + 1, a.FirstNumber + 2);
                *a.Field = static_cast<uint32_t>(value);
            }
        } else {
            // Without the element the four version fields keep the values they had, and the
            // functions are still read.
            ReportWarning(log, 115, FormatText(MsgChildElementMissing, TagBapConfig), GetPath());
        }

        const XmlElement* fctElement = nullptr;
        // An LSG without functions is accepted with a warning, so the result is still true.
        if (!FindChildElement(lsgConfig, TagFct, fctElement)) {
            ReportWarning(log, 14, FormatText(MsgChildElementMissing, TagFct), GetPath());
            return true;
        }
        for (; fctElement; FindNextSiblingElement(fctElement, TagFct, fctElement)) {
            // The unique_ptr frees the function on both "continue" paths below; only SetAtGrow
            // takes it over.
            std::unique_ptr<CDbFct> fct(new CDbFct);
            fct->SetParent(this);
            // A function that fails is reported and left out, and its siblings are still read.
            if (!fct->ImportSwConfig(fctElement, log)) {
                ReportError(log, 16, FormatText(MsgElementImportFailed, TagFct), GetPath());
                continue;
            }
            uint32_t fctId = fct->GetFctId();
            // The first definition of an id wins. The second is reported and destroyed, without
            // being merged into the first.
            if (FctList.GetAt(fctId)) {
                ReportError(log, 15, FormatText(MsgDoubleDefinition, fctId), GetPath());
                continue;
            }
            // Storing by id is what lets GetFct work as a plain index lookup. The id has passed
            // the FctIdHighest limit in CDbFct::ImportSwConfig, which also bounds how far the list
            // can grow.
            FctList.SetAtGrow(std::move(fct), fctId);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Only "id" decides the result; whatever was read before the failure is kept.
        return idRead;
    }
}

// Adds catalog data to functions that exist already; it creates none. The result tells whether the
// catalog had any function element, not whether each one could be assigned.
bool CDbLsg::ImportFBlockCatalog(const XmlElement* fblock, DiagnosticContext* log, CUnitTable* units) {
    try {
        std::string name;
        if (!GetChildElementText(fblock, "FBlockName", name))
            ReportWarning(log, 9, FormatText(MsgChildElementMissing, "FBlockName"), GetPath());
        // The catalog's name replaces the one set from the software configuration, and does so
        // even if the import then fails for lack of functions.
        SetName(SanitizedCopy(name));

        const XmlElement* function = nullptr;
        if (!FindChildElement(fblock, TagFunction, function)) {
            ReportError(log, 17, FormatText(MsgChildElementMissing, TagFunction), GetPath());
            return false;
        }
        for (; function; FindNextSiblingElement(function, TagFunction, function)) {
            std::string idText;
            if (!GetChildElementText(function, "FunctionID", idText)) {
                ReportError(log, 18, FormatText(MsgChildElementMissing, "FunctionID"), GetPath());
                // A function without an id cannot be matched to a node, so it is skipped and the
                // next one is tried.
                continue;
            }
            AssignCatalogFunction(function, idText, CatalogDialect::FBlock, log, units);
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory ends the loop but counts as success, so functions assigned before
        // that point stay usable.
        return true;
    }
}

// The same walk as for the other dialect, with name and id read from attributes and a separate
// range of diagnostic numbers.
bool CDbLsg::ImportLcuCatalog(const XmlElement* lcu, DiagnosticContext* log, CUnitTable* units) {
    try {
        std::string name;
        if (!GetAttributeText(lcu, "Name", name))
            ReportWarning(log, 2006, FormatText(MsgAttributeMissing, "Name"), GetPath());
        SetName(SanitizedCopy(name));

        const XmlElement* function = nullptr;
        if (!FindChildElement(lcu, TagFunction, function)) {
            ReportError(log, 2007, FormatText(MsgChildElementMissing, TagFunction), GetPath());
            return false;
        }
        for (; function; FindNextSiblingElement(function, TagFunction, function)) {
            std::string idText;
            if (!GetAttributeText(function, "ID", idText)) {
                ReportError(log, 2008, FormatText(MsgAttributeMissing, "ID"), GetPath());
                continue;
            }
            AssignCatalogFunction(function, idText, CatalogDialect::Lcu, log, units);
        }
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    }
}

// Shared by both dialects for a single function. Every problem is reported and ends in a plain
// return, so the caller's loop goes on with the next function.
void CDbLsg::AssignCatalogFunction(const XmlElement* function, const std::string& idText,
                                   CatalogDialect dialect, DiagnosticContext* log, CUnitTable* units) {
    // Picks the import method and, in each report, the number belonging to the dialect.
    const bool lcu = dialect == CatalogDialect::Lcu;
    int64_t value = 0;
    if (!ParseInteger(idText, value)) {
        ReportError(log, lcu ? 2009 : 19, FormatText(MsgValueUnreadable, idText.c_str()), GetPath());
        return;
    }
    const uint32_t fctId = static_cast<uint32_t>(value);
    // Catalog functions the software configuration does not know are reported and ignored, as they
    // have no operations to bind parameters to.
    CDbFct* fct = FindFct(fctId);
    if (!fct) {
        ReportError(log, lcu ? 2010 : 20, FormatText(MsgFctNotInSwConfig, fctId), GetPath());
        return;
    }
    // The first successful definition wins. A failed one leaves the flag unset, so a second
    // definition of the same id gets its chance.
    if (fct->IsCatalogAssigned()) {
        ReportWarning(log, lcu ? 2045 : 124, FormatText(MsgFctAlreadyRead, static_cast<int32_t>(fctId)),
                      GetPath());
        return;
    }
    const bool imported =
        lcu ? fct->ImportLcuCatalog(function, log, units) : fct->ImportFBlockCatalog(function, log, units);
    if (!imported) {
        ReportError(log, lcu ? 2011 : 21, FormatText(MsgFctAssignFailed, fctId), GetPath());
        return;
    }
    // Finalizing has to wait until the whole function is imported, because the parameters are
    // handed the function's complete parameter list. Its result does not affect the import.
    fct->Finalize(log, units);
}

CDbFct* CDbLsg::FindFctByName(const char* name) {
    // A null name is answered with null here and does not reach the list search.
    if (!name) return nullptr;
    return static_cast<CDbFct*>(FctList.FindByName(name));
}

// An id without a function gives null. The cast relies on the list holding nothing but CDbFct
// objects, which is what the import and the merge put in.
CDbFct* CDbLsg::GetFct(uint32_t fctId) { return static_cast<CDbFct*>(FctList.GetAt(fctId)); }

CDbFct* CDbLsg::FindFct(uint32_t fctId) { return GetFct(fctId); }

// Says whether the two could be merged; MergeFrom does not ask this itself. Like the test on
// functions it is one-sided, because it asks whether this LSG's messages are contained in the
// other's.
bool CDbLsg::IsCompatible(CNode* other) {
    if (!other || other->GetNodeType() != NodeLsg) return false;
    CDbLsg* otherLsg = static_cast<CDbLsg*>(other);
    if (otherLsg->Id != Id) return false;
    for (uint64_t i = 0; i < GetChildCount(); ++i) {
        CDbFct* mine = GetFct(static_cast<uint32_t>(i));
        CDbFct* theirs = otherLsg->GetFct(static_cast<uint32_t>(i));
        // Index i is the same function id on both sides. An id that only one side has cannot
        // conflict, so going through this LSG's own list is enough.
        if (mine && theirs && !mine->IsCompatible(theirs)) return false;
    }
    return true;
}

// Empties the other LSG into this one. If this has functions 1 and 2 and the other has 2 and 3,
// then 2 is combined with the existing one and 3 moves over whole.
void CDbLsg::MergeFrom(CDbLsg* other) {
    if (!other || other == this) return;
    for (uint64_t i = 0; i < other->FctList.GetCount(); ++i) {
        CDbFct* fct = static_cast<CDbFct*>(other->FctList.GetAt(i));
        if (!fct) continue;
        // The source slot is cleared first, so that from here on this method alone answers for the
        // function. Left in place, it would be owned by both lists or deleted while still listed.
        other->FctList.SetAtGrow(nullptr, i);
        uint32_t fctId = fct->GetFctId();
        if (CDbFct* existing = FindFct(fctId)) {
            // Operations missing here are moved out of the function before it is deleted; what
            // remains in it, such as its interfaces, goes with it.
            existing->MergeFrom(fct);
            delete fct;
        } else {
            FctList.SetAtGrow(fct, fctId);
            // The new parent matters beyond the tree: GetPropertyStatus finds sibling functions
            // through it and must now search this LSG.
            fct->SetParent(this);
        }
    }
}

// Reads the id and version of a catalog without touching a node. On failure the id may already be
// filled in, so callers must go by the result and not by the id.
bool CDbLsg::ReadCatalogVersionFBlock(const XmlElement* fblock, uint32_t& lsgId, LsgVersion& version,
                                      DiagnosticContext* log) {
    // Both outputs are reset first, so no values from an earlier catalog survive a failure.
    lsgId = LsgVersionUnknown;
    version = LsgVersion();
    try {
        std::string idText;
        if (!GetChildElementText(fblock, "FBlockID", idText)) {
            ReportError(log, 3, FormatText(MsgChildElementMissing, "FBlockID"), CatalogRootLocation);
            return false;
        }
        int64_t value = 0;
        if (!ParseInteger(idText, value)) {
            ReportError(log, 4, FormatText(MsgValueUnreadable, idText.c_str()), CatalogRootLocation);
            return false;
        }
        lsgId = static_cast<uint32_t>(value);

        const XmlElement* bapConfig = nullptr;
        if (!FindBapConfigFunctionFBlock(fblock, bapConfig)) {
            ReportError(log, 116, MsgBapConfigMissing, BapConfigLocation);
            return false;
        }
        // The first element in the returned list is used and any further ones are ignored.
        const XmlElementList classes = GetElementsByTag(bapConfig, "PUnclassified");
        if (classes.empty()) {
            ReportError(log, 117, FormatText(MsgChildElementMissing, "PUnclassified"), BapConfigLocation);
            return false;
        }
        const XmlElement* param = nullptr;
        if (!FindChildElement(classes[0], "PUParam", param)) {
            ReportError(log, 118, FormatText(MsgChildElementMissing, "PUParam"), BapConfigLocation);
            return false;
        }
        for (; param; FindNextSiblingElement(param, "PUParam", param)) {
            std::string name;
            // Parameters without a name are passed over silently; if one of them was needed, the
            // completeness test below reports it.
            if (GetChildElementText(param, "ParamName", name)) ReadVersionParam(param, version, name, log);
        }
        // A partial version counts as a failure, so a catalog with, say, no minor number is
        // refused as a whole.
        if (!version.IsComplete()) {
            ReportError(log, 120, FormatText(MsgVersionUnknown, lsgId), BapConfigLocation);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        // Unlike the catalog imports, this fails when memory runs out, because a half-read version
        // must not be used to choose a catalog.
        return false;
    }
}

// Same steps and same results as for the other dialect. The parameters are direct children of the
// function here, so no class element has to be found first.
bool CDbLsg::ReadCatalogVersionLcu(const XmlElement* lcu, uint32_t& lsgId, LsgVersion& version,
                                   DiagnosticContext* log) {
    lsgId = LsgVersionUnknown;
    version = LsgVersion();
    try {
        std::string idText;
        if (!GetAttributeText(lcu, "ID", idText)) {
            ReportError(log, 2002, FormatText(MsgAttributeMissing, "ID"), CatalogRootLocation);
            return false;
        }
        int64_t value = 0;
        if (!ParseInteger(idText, value)) {
            ReportError(log, 2003, FormatText(MsgValueUnreadable, idText.c_str()), CatalogRootLocation);
            return false;
        }
        lsgId = static_cast<uint32_t>(value);

        const XmlElement* bapConfig = nullptr;
        if (!FindBapConfigFunctionLcu(lcu, bapConfig)) {
            ReportError(log, 2004, MsgBapConfigMissing, BapConfigLocation);
            return false;
        }
        const XmlElement* param = nullptr;
        if (!FindChildElement(bapConfig, "Parameter", param)) {
            ReportError(log, 2005, FormatText(MsgChildElementMissing, "Parameter"), BapConfigLocation);
            return false;
        }
        // The order of the parameters does not matter, since each is matched by its name.
        for (; param; FindNextSiblingElement(param, "Parameter", param)) {
            std::string name;
            if (GetAttributeText(param, "Name", name)) ReadVersionParam(param, version, name, log);
        }
        if (!version.IsComplete()) {
            ReportError(log, 2042, FormatText(MsgVersionUnknown, lsgId), BapConfigLocation);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void CDbLsg::ReadVersionParam(const XmlElement* param, LsgVersion& version, const std::string& name,
                              DiagnosticContext* log) {
    // The pointer leads straight into the caller's version, so writing through it sets the field.
    // Parameters with unrelated names give null and are skipped without a report.
    uint32_t* field = MapVersionParamName(name, version);
    if (!field) return;
    // The version number is taken from the lower limit of the parameter's range.
    const XmlElementList mins = GetElementsByTag(param, "RangeMin");
    if (mins.empty()) {
        ReportError(log, 121, FormatText(MsgChildElementMissing, "RangeMin"), BapConfigLocation);
        return;
    }
    std::string text;
    GetElementText(mins[0], text);
    int64_t value = 0;
    if (ParseInteger(text, value)) {
        *field = static_cast<uint32_t>(value);
        // Whole numbers end here; the decimal reading below serves just the texts ParseInteger
        // refuses.
        return;
    }
    // Catalogs write versions like "2.7"; the leading decimal number is taken and rounded down.
    errno = 0;
    // errno has to be cleared beforehand, because strtod sets it on a range error but does not
    // reset it on success.
    double number = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE) {
        // The field is left as it was, so the version stays incomplete unless another parameter
        // fills it.
        ReportError(log, 122, FormatText(MsgValueUnreadable, text.c_str()), BapConfigLocation);
        return;
    }
    int32_t n = FloorToInt32(number);
    // For "2.7" the number is 2.7 and its floor 2, so 2 is stored with a warning that names the
    // text, the parameter and the result. A value without a fraction brings no warning.
    if (std::floor(number) != number)
        ReportWarning(log, 125, FormatText(MsgVersionRounded, text.c_str(), name.c_str(), n),
                      BapConfigLocation);
    *field = static_cast<uint32_t>(n);
}

// Matches by fragments, which tolerates different spellings: "BAP_Version_major" contains "bap"
// and "maj" and gives PVMajor, while "LSG_Version_minor" gives DFMinor.
uint32_t* CDbLsg::MapVersionParamName(const std::string& name, LsgVersion& version) {
    std::string s = SanitizedCopy(name);
    // Only the letters A to Z are lowered, so the outcome does not depend on the locale.
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // This group is tested first, so a name with both "bap" and "lsg" belongs to the PV numbers.
    if (Contains(s, "bap") || Contains(s, "pv")) {
        if (Contains(s, "maj")) return &version.PVMajor;
        if (Contains(s, "min")) return &version.PVMinor;
        // A name of the first group with neither "maj" nor "min" ends here and is not tried
        // against the second group.
        return nullptr;
    }
    if (Contains(s, "lsg") || Contains(s, "df")) {
        if (Contains(s, "maj")) return &version.DFMajor;
        if (Contains(s, "min")) return &version.DFMinor;
    }
    return nullptr;
}

}  // namespace BapDb
