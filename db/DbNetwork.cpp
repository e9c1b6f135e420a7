#include "db/DbNetwork.h"

#include <new>
#include <string>
#include <utility>

#include "db/DbFct.h"
#include "db/DbOp.h"
#include "db/OpCodes.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Units.h"
#include "import/Xml.h"

namespace BapDb {

namespace {

constexpr const char* MsgLsgNotDefined =
    "Lsg 0x%02X with PVMajor=%d PVMinor=%d DFMajor=%d DFMinor=%d not defined in software configuration. "
    "Unable to "
    "assign function catalogs.";
constexpr const char* MsgLsgAssignFailed = "Assignment of function catalog to Lsg 0x%02X failed.";
constexpr const char* MsgDoubleDefinition = "Double definition of element with ID 0x%X";
constexpr const char* MsgDoubleMessage = "Double assignment of message %s to extended LSG ID";

constexpr const char* TagFBlock = "FBlock";
constexpr const char* TagLsgConfig = "LsgConfig";

// Extended LSG ids of the CAN message index.
constexpr int64_t ExtLsgIdLowest = 64;
constexpr int64_t ExtLsgIdHighest = 255;

}  // namespace

// AllLsgs is declared after VisibleLsgs and is therefore destroyed first, which is why the body
// has to empty the visible list.
CDbNetwork::~CDbNetwork() {
    // Visible entries point into AllLsgs; drop them before the owning list destroys the nodes.
    VisibleLsgs.Clear();
}

// Counts slots, not LSGs: the list is indexed by id, so a single visible LSG with id 50 gives a
// count of at least 51, and GetChild returns null for the gaps.
uint64_t CDbNetwork::GetChildCount() { return VisibleLsgs.GetCount(); }

IDbNode* CDbNetwork::GetChild(uint64_t index) { return VisibleLsgs.GetAt(index); }

CNode* CDbNetwork::FindChild(const std::string& name) { return VisibleLsgs.FindByName(name.c_str()); }

void CDbNetwork::Dump(CTreeLog& log) {
    uint32_t depth = GetDepth();
    WriteDumpLine(log, (log.Filtered ? "NETWORK (filtered): " : "NETWORK (unfiltered): ") + GetName(), depth);
    // The map sorts the messages by name; one whose id is not resolved prints MsgID FFFFFFFF.
    for (const auto& entry : Messages) {
        WriteDumpLine(log,
                      FormatText(".MsgName: %s .MsgID: %08X .ExtLsgID: %d", entry.first.c_str(),
                                 entry.second.MsgId, static_cast<int32_t>(entry.second.ExtLsgId)),
                      depth);
    }
    if (log.Filtered) {
        VisibleLsgs.DumpAll(log);
    } else {
        AllLsgs.DumpAll(log);
    }
}

void CDbNetwork::ResolveMessageIds(MessageIdContext* context) {
    // Every id is reset before the resolver is asked, so a name it no longer knows reads as
    // unresolved instead of keeping the id of an earlier call. This happens even when there is no
    // context.
    for (auto& entry : Messages) entry.second.MsgId = 0xFFFFFFFFu;
    // Without a resolver the interfaces keep the ids of the last resolution.
    if (!context || !context->Resolver) return;
    for (auto& entry : Messages) {
        uint32_t id = 0;
        if (!context->Resolver->GetMessageId(id, entry.first.c_str())) continue;
        entry.second.MsgId = id;
        if (context->ExtLsgIds) context->ExtLsgIds->emplace(id, entry.second.ExtLsgId);
    }
    // Hidden LSGs are left out, so one that a later ApplyVersionFilter brings in has not been
    // through this pass.
    VisibleLsgs.ResolveMessageIdsAll(context);
}

// ---------------------------------------------------------------------------------------------------------
// Software configuration

bool CDbNetwork::ImportSwConfig(const XmlElement* root, DiagnosticContext* log,
                                const std::string& sourcePath) {
    // Receive messages go first: a name listed under both tags keeps its receive entry, and the
    // transmit one only raises warning 126.
    ImportCanMessages(root, "CanRxMessage", log);
    ImportCanMessages(root, "CanTxMessage", log);
    ImportLsgGroup(root, "ALsg", log, sourcePath);
    ImportLsgGroup(root, "FLsg", log, sourcePath);
    return true;
}

void CDbNetwork::ImportCanMessages(const XmlElement* root, const char* tag, DiagnosticContext* log) {
    const XmlElement* element = nullptr;
    for (bool found = FindChildElement(root, tag, element); found;
         found = FindNextSiblingElement(element, tag, element)) {
        std::string name;
        std::string lsgIdText;
        int64_t extLsgId = 0;
        // An element with a missing attribute, a non-numeric LsgId or an id out of range is
        // skipped without a log entry: 63 and 256 are dropped, 64 and 255 are kept. The range
        // check also guarantees that the cast to 32 bits below loses nothing.
        if (!GetAttributeText(element, "id", name) || !GetAttributeText(element, "LsgId", lsgIdText) ||
            !ParseInteger(lsgIdText, extLsgId) || extLsgId < ExtLsgIdLowest || extLsgId > ExtLsgIdHighest) {
            continue;
        }
        MessageEntry entry;
        entry.ExtLsgId = static_cast<uint32_t>(extLsgId);
        // An existing entry is left as it is, so the first assignment wins across all imported
        // documents. The warning comes even if both name the same extended id.
        if (!Messages.emplace(name, entry).second) {
            ReportWarning(log, 126, FormatText(MsgDoubleMessage, name.c_str()), GetPath());
        }
    }
}

void CDbNetwork::ImportLsgGroup(const XmlElement* root, const char* tag, DiagnosticContext* log,
                                const std::string& sourcePath) {
    const XmlElement* group = nullptr;
    for (bool found = FindChildElement(root, tag, group); found;
         found = FindNextSiblingElement(group, tag, group)) {
        const XmlElement* config = nullptr;
        if (!FindChildElement(group, TagLsgConfig, config)) {
            ReportError(log, 13, FormatText(MsgChildElementMissing, TagLsgConfig), GetPath());
            continue;
        }
        // One group yields a separate LSG node for each of its LsgConfig children. The loop ends
        // only because the search sets config to null when no further sibling exists.
        for (; config; FindNextSiblingElement(config, TagLsgConfig, config)) {
            std::unique_ptr<CDbLsg> lsg(new CDbLsg(sourcePath));
            // The parent is set before the import, so the node already has its place in the tree
            // while it reads its element.
            lsg->SetParent(this);
            if (!lsg->ImportSwConfig(group, config, log)) {
                ReportError(log, 8, FormatText(MsgElementImportFailed, tag), GetPath());
                continue;
            }
            // Keeps AllLsgs free of two nodes with equal id and version. A new pair is appended,
            // an incompatible repeat is reported and dropped, and a compatible one hands its
            // functions to the existing node before the emptied one is destroyed. Version numbers
            // that were not read compare equal to each other, so two configurations lacking the
            // same number can also meet here.
            CDbLsg* existing = FindLsgByIdAndVersion(lsg->Id, lsg->GetVersion());
            if (!existing) {
                AllLsgs.Append(std::move(lsg));
            } else if (!lsg->IsCompatible(existing)) {
                ReportError(log, 7, FormatText(MsgDoubleDefinition, lsg->Id), GetPath());
            } else {
                existing->MergeFrom(lsg.get());
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Function catalogs

bool CDbNetwork::ImportFBlockCatalog(const XmlElement* root, DiagnosticContext* log) {
    CUnitTable units;
    units.ImportFBlockUnits(root, log);
    const XmlElement* fblock = nullptr;
    for (bool found = FindChildElement(root, TagFBlock, fblock); found;
         found = FindNextSiblingElement(fblock, TagFBlock, fblock)) {
        uint32_t lsgId = 0xFFFFFFFFu;
        LsgVersion version;
        if (CDbLsg::ReadCatalogVersionFBlock(fblock, lsgId, version, log))
            AssignCatalog(fblock, lsgId, version, CatalogDialect::FBlock, log, &units);
    }
    return true;
}

bool CDbNetwork::ImportLcuCatalog(const XmlElement* root, DiagnosticContext* log) {
    CUnitTable units;
    units.LoadLcuUnits(root, log);
    uint32_t lsgId = 0xFFFFFFFFu;
    LsgVersion version;
    if (CDbLsg::ReadCatalogVersionLcu(root, lsgId, version, log))
        AssignCatalog(root, lsgId, version, CatalogDialect::Lcu, log, &units);
    return true;
}

void CDbNetwork::AssignCatalog(const XmlElement* element, uint32_t lsgId, const LsgVersion& version,
                               CatalogDialect dialect, DiagnosticContext* log, CUnitTable* units) {
    const bool lcu = dialect == CatalogDialect::Lcu;
    CDbLsg* lsg = FindLsgByIdAndVersion(lsgId, version);
    if (!lsg) {
        ReportError(log, lcu ? 2000 : 5,
                    FormatText(MsgLsgNotDefined, lsgId, static_cast<int32_t>(version.PVMajor),
                               static_cast<int32_t>(version.PVMinor), static_cast<int32_t>(version.DFMajor),
                               static_cast<int32_t>(version.DFMinor)),
                    GetPath());
        return;
    }
    const bool imported =
        lcu ? lsg->ImportLcuCatalog(element, log, units) : lsg->ImportFBlockCatalog(element, log, units);
    if (!imported) ReportError(log, lcu ? 2001 : 6, FormatText(MsgLsgAssignFailed, lsgId), GetPath());
}

// ---------------------------------------------------------------------------------------------------------
// Lookups

CDbLsg* CDbNetwork::FindLsgByName(const char* name) {
    return name ? static_cast<CDbLsg*>(VisibleLsgs.FindByName(name)) : nullptr;
}

// The id serves directly as the index, which holds because ApplyVersionFilter stores each LSG at
// its own id.
CDbLsg* CDbNetwork::GetLsg(uint32_t lsgId) { return static_cast<CDbLsg*>(VisibleLsgs.GetAt(lsgId)); }

// Searches hidden versions too, as catalogs and filter items must reach LSGs that are not visible.
CDbLsg* CDbNetwork::FindLsgByIdAndVersion(uint32_t lsgId, const LsgVersion& version) {
    for (uint64_t i = 0; i < AllLsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(AllLsgs.GetAt(i));
        if (lsg && lsg->Id == lsgId && lsg->GetVersion() == version) return lsg;
    }
    return nullptr;
}

void CDbNetwork::FindNodesForMessage(uint32_t lsgId, uint32_t fctId, uint32_t opCode, CDbLsg*& lsg,
                                     CDbFct*& fct, CDbOp*& op) {
    lsg = GetLsg(lsgId);
    fct = lsg ? lsg->GetFct(fctId) : nullptr;
    op = fct ? fct->GetOp(opCode) : nullptr;
}

// Works downwards and writes each number as soon as its level is found, so after ResultFctNotFound
// the LSG id has already been stored. A null fctName ends with ResultOk and leaves opName
// unexamined.
uint32_t CDbNetwork::ResolveNames(const char* lsgName, const char* fctName, const char* opName,
                                  uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode) {
    if (!lsgName) return ResultMissingArgument;
    CDbLsg* lsg = FindLsgByName(lsgName);
    if (!lsg) return ResultLsgNotFound;
    if (lsgId) *lsgId = static_cast<uint8_t>(lsg->Id);

    if (!fctName) return ResultOk;
    CDbFct* fct = lsg->FindFctByName(fctName);
    if (!fct) return ResultFctNotFound;
    if (fctId) *fctId = static_cast<uint8_t>(fct->GetFctId());

    if (!opName) return ResultOk;
    uint32_t code = OpCodeUnknown;
    // The function's class is needed to translate the operation name, and a name that translates
    // is still refused if this function has no such operation.
    if (!OpCodeFromName(opName, fct->GetFctClass(), code) || !fct->GetOp(code)) return ResultOpNotFound;
    if (opCode) *opCode = static_cast<uint8_t>(code);
    return ResultOk;
}

// Unlike FindNodesForMessage, it delivers no partial result: node stays null unless every
// requested level exists. The first 0xFFFFFFFF ends the descent, so LSG 50 with function
// 0xFFFFFFFF and operation 5 yields the LSG.
uint32_t CDbNetwork::FindNodeByNumbers(uint32_t lsgId, uint32_t fctId, uint32_t opCode, CNode*& node) {
    node = nullptr;
    if (lsgId == 0xFFFFFFFFu) {
        node = this;
        return ResultOk;
    }
    CDbLsg* lsg = GetLsg(lsgId);
    if (!lsg) return ResultLsgNotFound;
    CNode* deepest = lsg;
    if (fctId != 0xFFFFFFFFu) {
        CDbFct* fct = lsg->GetFct(fctId);
        if (!fct) return ResultFctNotFound;
        deepest = fct;
        if (opCode != 0xFFFFFFFFu) {
            CDbOp* op = fct->GetOp(opCode);
            if (!op) return ResultOpNotFound;
            deepest = op;
        }
    }
    node = deepest;
    return ResultOk;
}

// ---------------------------------------------------------------------------------------------------------
// Version filter

void CDbNetwork::FillVersionFilterAll(IVersionFilter* filter) { AddLsgsToFilter(AllLsgs, filter); }

void CDbNetwork::FillVersionFilterVisible(IVersionFilter* filter) { AddLsgsToFilter(VisibleLsgs, filter); }

void CDbNetwork::AddLsgsToFilter(const CNodeList& lsgs, IVersionFilter* filter) {
    if (!filter) return;
    for (uint64_t i = 0; i < lsgs.GetCount(); ++i) {
        auto* lsg = static_cast<CDbLsg*>(lsgs.GetAt(i));
        // The visible list has null slots for ids without an LSG.
        if (!lsg) continue;
        // FindLsgForFilterItem reads the numbers back in this same order, so both must change
        // together. The array lives for one pass of the loop only.
        const uint32_t version[4] = {lsg->PVMajor, lsg->PVMinor, lsg->DFMajor, lsg->DFMinor};
        filter->AddItem(lsg->Id, version);
    }
}

// A filter without items hides every LSG, while a null filter shows the first imported version of
// each id.
uint32_t CDbNetwork::ApplyVersionFilter(IVersionFilter* filter) {
    VisibleLsgs.Clear();
    if (filter) {
        const uint32_t count = filter->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            IVersionFilterItem* item = filter->GetItem(i);
            CDbLsg* lsg = FindLsgForFilterItem(item);
            // The first match keeps the slot: of two items for id 50 that both name imported
            // versions, the second is ignored. An item that matches nothing leaves the slot open
            // for a later one.
            if (lsg && !VisibleLsgs.GetAt(lsg->Id)) VisibleLsgs.SetAtGrow(lsg, lsg->Id);
        }
    } else {
        for (uint64_t i = 0; i < AllLsgs.GetCount(); ++i) {
            auto* lsg = static_cast<CDbLsg*>(AllLsgs.GetAt(i));
            if (lsg && !VisibleLsgs.GetAt(lsg->Id)) VisibleLsgs.SetAtGrow(lsg, lsg->Id);
        }
    }
    return ResultOk;
}

CDbLsg* CDbNetwork::FindLsgForFilterItem(IVersionFilterItem* item) {
    if (!item) return nullptr;
    const uint32_t* numbers = item->GetVersion();
    if (!numbers) return nullptr;
    LsgVersion version;
    version.PVMajor = numbers[0];
    version.PVMinor = numbers[1];
    version.DFMajor = numbers[2];
    version.DFMinor = numbers[3];
    return FindLsgByIdAndVersion(item->GetLsgId(), version);
}

// ---------------------------------------------------------------------------------------------------------
// Loading

uint32_t CDbNetwork::LoadSwConfig(const char* path, const char* password, LoadOutcome* outcome) {
    return LoadDescription(path, password, DescriptionKind::SwConfig, outcome);
}

uint32_t CDbNetwork::LoadFunctionCatalog(const char* path, const char* password, LoadOutcome* outcome) {
    return LoadDescription(path, password, DescriptionKind::FunctionCatalog, outcome);
}

uint32_t CDbNetwork::LoadDescription(const char* path, const char* password, DescriptionKind kind,
                                     LoadOutcome* outcome) {
    try {
        std::string fullPath;
        if (!ResolveDescriptionPath(path, fullPath)) return ResultFileNotFound;
        if (!IsContainerFile(fullPath, kind)) return ImportPlainFile(fullPath, kind, *this, outcome);
        return ImportContainerFile(fullPath, password, kind, *this, outcome);
    } catch (const std::bad_alloc&) {
        return ResultLoadFailed;
    }
}

// Enters the import with bytes already in memory. There is no catch here, unlike in
// LoadDescription.
uint32_t CDbNetwork::ImportSwConfigFile(const std::string& sourcePath, const char* innerName,
                                        const uint8_t* bytes, uint32_t size) {
    return ImportDocument(sourcePath, innerName, bytes, size, DescriptionKind::SwConfig, *this);
}

uint32_t CDbNetwork::ImportCatalogFile(const std::string& sourcePath, const char* innerName,
                                       const uint8_t* bytes, uint32_t size) {
    return ImportDocument(sourcePath, innerName, bytes, size, DescriptionKind::FunctionCatalog, *this);
}

}  // namespace BapDb
