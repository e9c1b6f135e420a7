#include "db/DbNetwork.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "db/DbFct.h"
#include "db/DbOp.h"
#include "db/OpCodes.h"
#include "import/ContainerLibrary.h"
#include "import/Diagnostics.h"
#include "import/Text.h"
#include "import/Units.h"
#include "import/Xml.h"
#include "platform/Platform.h"

using xercesc::DOMElement;

namespace BapDb {

namespace {

// Network-level reports name the network's path; the two root errors name a single blank instead.
constexpr const char* RootLocation = " ";

constexpr const char* MsgNoConfigRoot = "Cannot find root tag Config";
constexpr const char* MsgNoCatalogRoot = "Unknown format. Cannot find root tag FunctionCatalog/LCU";
constexpr const char* MsgLsgNotDefined =
    "Lsg 0x%02X with PVMajor=%d PVMinor=%d DFMajor=%d DFMinor=%d not defined in software configuration. "
    "Unable to "
    "assign function catalogs.";
constexpr const char* MsgLsgAssignFailed = "Assignment of function catalog to Lsg 0x%02X failed.";
constexpr const char* MsgDoubleDefinition = "Double definition of element with ID 0x%X";
constexpr const char* MsgDoubleMessage = "Double assignment of message %s to extended LSG ID";

constexpr const char* HeaderSwConfig = "\nImport of software configuration\n";
constexpr const char* HeaderCatalog = "\nImport of function catalog\n";

constexpr const char* TagConfig = "Config";
constexpr const char* TagFunctionCatalog = "FunctionCatalog";
constexpr const char* TagLcu = "LCU";
constexpr const char* TagFBlock = "FBlock";
constexpr const char* TagLsgConfig = "LsgConfig";

constexpr const char* ContainerExtensionSwConfig = ".xm1";
constexpr const char* ContainerExtensionCatalog = ".xmb";

// Extended LSG ids of the CAN message index.
constexpr int64_t ExtLsgIdLowest = 64;
constexpr int64_t ExtLsgIdHighest = 255;

// A password text holds 5 + 2L + 6 bytes for L password characters.
constexpr size_t PasswordLeadBytes = 5;
constexpr size_t PasswordFrameBytes = 11;
constexpr size_t PasswordTextMinBytes = 13;
constexpr size_t PasswordMaxLength = 1000;  // exclusive

// Any fixed 18 bytes serve; they only have to be the same wherever password texts are made and read.
constexpr uint8_t BuiltInPasswordKeyTable[PasswordKeyTableSize] = {0x5A, 0x13, 0xC7, 0x8E, 0x2B, 0x91,
                                                                   0x64, 0xF0, 0x3D, 0xA8, 0x17, 0x4C,
                                                                   0xB5, 0x7E, 0x09, 0xD2, 0x66, 0x3F};

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Hex digits into at most n bytes, blanks skipped; a lone last digit is a byte of its own.
bool DecodeHexText(const std::string& text, std::vector<uint8_t>& bytes, size_t n) {
    size_t produced = 0;
    int high = -1;
    for (size_t i = 0; i < text.size() && produced < n; ++i) {
        char c = text[i];
        if (c == ' ') continue;
        int digit = HexDigitValue(c);
        if (digit < 0) return false;
        if (high < 0) {
            high = digit;
        } else {
            bytes[produced++] = static_cast<uint8_t>((high << 4) | digit);
            high = -1;
        }
    }
    if (high >= 0 && produced < n) bytes[produced] = static_cast<uint8_t>(high);
    return true;
}

// Inner names come from the container; a directory part would place the log somewhere else.
std::string SafeInnerName(const char* innerName) {
    std::string name(innerName);
    for (char& c : name) {
        if (c == '/' || c == '\\') c = '_';
    }
    return name;
}

void WipeBytes(std::vector<uint8_t>& bytes) {
    volatile uint8_t* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

}  // namespace

CDbNetwork::~CDbNetwork() {
    // Visible entries point into AllLsgs; drop them before the owning list destroys the nodes.
    VisibleLsgs.Clear();
}

uint64_t CDbNetwork::GetChildCount() { return VisibleLsgs.GetCount(); }

IDbNode* CDbNetwork::GetChild(uint64_t index) { return VisibleLsgs.GetAt(index); }

CNode* CDbNetwork::FindChild(const std::string& name) { return VisibleLsgs.FindByName(name.c_str()); }

void CDbNetwork::Dump(CTreeLog& log) {
    uint32_t depth = GetDepth();
    WriteDumpLine(log, (log.Filtered ? "NETWORK (filtered): " : "NETWORK (unfiltered): ") + GetName(), depth);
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
    for (auto& entry : Messages) entry.second.MsgId = 0xFFFFFFFFu;
    // Without a resolver the interfaces keep the ids of the last resolution.
    if (!context || !context->Resolver) return;
    for (auto& entry : Messages) {
        uint32_t id = 0;
        if (!context->Resolver->GetMessageId(id, entry.first.c_str())) continue;
        entry.second.MsgId = id;
        if (context->ExtLsgIds) context->ExtLsgIds->emplace(id, entry.second.ExtLsgId);
    }
    VisibleLsgs.ResolveMessageIdsAll(context);
}

// ---------------------------------------------------------------------------------------------------------
// Software configuration

bool CDbNetwork::ImportSwConfig(const DOMElement* root, DiagnosticContext* log,
                                const std::string& sourcePath) {
    ImportCanMessages(root, "CanRxMessage", log);
    ImportCanMessages(root, "CanTxMessage", log);
    ImportLsgGroup(root, "ALsg", log, sourcePath);
    ImportLsgGroup(root, "FLsg", log, sourcePath);
    return true;
}

void CDbNetwork::ImportCanMessages(const DOMElement* root, const char* tag, DiagnosticContext* log) {
    DOMElement* element = nullptr;
    for (bool found = FindChildElement(root, tag, element); found;
         found = FindNextSiblingElement(element, tag, element)) {
        std::string name;
        std::string lsgIdText;
        int64_t extLsgId = 0;
        if (!GetAttributeText(element, "id", name) || !GetAttributeText(element, "LsgId", lsgIdText) ||
            !ParseInteger(lsgIdText, extLsgId) || extLsgId < ExtLsgIdLowest || extLsgId > ExtLsgIdHighest) {
            continue;
        }
        MessageEntry entry;
        entry.ExtLsgId = static_cast<uint32_t>(extLsgId);
        if (!Messages.emplace(name, entry).second) {
            ReportWarning(log, 126, FormatText(MsgDoubleMessage, name.c_str()), GetPath());
        }
    }
}

void CDbNetwork::ImportLsgGroup(const DOMElement* root, const char* tag, DiagnosticContext* log,
                                const std::string& sourcePath) {
    DOMElement* group = nullptr;
    for (bool found = FindChildElement(root, tag, group); found;
         found = FindNextSiblingElement(group, tag, group)) {
        DOMElement* config = nullptr;
        if (!FindChildElement(group, TagLsgConfig, config)) {
            ReportError(log, 13, FormatText(MsgChildElementMissing, TagLsgConfig), GetPath());
            continue;
        }
        for (; config; FindNextSiblingElement(config, TagLsgConfig, config)) {
            std::unique_ptr<CDbLsg> lsg(new CDbLsg(sourcePath));
            lsg->SetParent(this);
            if (!lsg->ImportSwConfig(group, config, log)) {
                ReportError(log, 8, FormatText(MsgElementImportFailed, tag), GetPath());
                continue;
            }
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

bool CDbNetwork::ImportFBlockCatalog(const DOMElement* root, DiagnosticContext* log) {
    CImportPdService units;
    units.ImportFBlockUnits(root, log);
    DOMElement* fblock = nullptr;
    for (bool found = FindChildElement(root, TagFBlock, fblock); found;
         found = FindNextSiblingElement(fblock, TagFBlock, fblock)) {
        uint32_t lsgId = 0xFFFFFFFFu;
        LsgVersion version;
        if (CDbLsg::ReadCatalogVersionFBlock(fblock, lsgId, version, log))
            AssignCatalog(fblock, lsgId, version, CatalogDialect::FBlock, log, &units);
    }
    return true;
}

bool CDbNetwork::ImportLcuCatalog(const DOMElement* root, DiagnosticContext* log) {
    CImportPdService units;
    units.LoadLcuUnits(root, log);
    uint32_t lsgId = 0xFFFFFFFFu;
    LsgVersion version;
    if (CDbLsg::ReadCatalogVersionLcu(root, lsgId, version, log))
        AssignCatalog(root, lsgId, version, CatalogDialect::Lcu, log, &units);
    return true;
}

void CDbNetwork::AssignCatalog(const DOMElement* element, uint32_t lsgId, const LsgVersion& version,
                               CatalogDialect dialect, DiagnosticContext* log, CImportPdService* units) {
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

CDbLsg* CDbNetwork::GetLsg(uint32_t lsgId) { return static_cast<CDbLsg*>(VisibleLsgs.GetAt(lsgId)); }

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
    if (!OpCodeFromName(opName, fct->GetFctClass(), code) || !fct->GetOp(code)) return ResultOpNotFound;
    if (opCode) *opCode = static_cast<uint8_t>(code);
    return ResultOk;
}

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
        if (!lsg) continue;
        const uint32_t version[4] = {lsg->PVMajor, lsg->PVMinor, lsg->DFMajor, lsg->DFMinor};
        filter->AddItem(lsg->Id, version);
    }
}

uint32_t CDbNetwork::ApplyVersionFilter(IVersionFilter* filter) {
    VisibleLsgs.Clear();
    if (filter) {
        const uint32_t count = filter->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            IVersionFilterItem* item = filter->GetItem(i);
            CDbLsg* lsg = FindLsgForFilterItem(item);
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

uint32_t CDbNetwork::LoadSwConfig(const char* path, const char* password) {
    return LoadDescription(path, password, DescriptionKind::SwConfig);
}

uint32_t CDbNetwork::LoadFunctionCatalog(const char* path, const char* password) {
    return LoadDescription(path, password, DescriptionKind::FunctionCatalog);
}

uint32_t CDbNetwork::LoadDescription(const char* path, const char* password, DescriptionKind kind) {
    try {
        std::string fullPath;
        if (!path || !Platform::FullPath(path, fullPath) || fullPath.empty()) return ResultFileNotFound;

        Platform::PathParts parts;
        Platform::SplitPath(fullPath, parts);
        const char* containerExtension =
            kind == DescriptionKind::SwConfig ? ContainerExtensionSwConfig : ContainerExtensionCatalog;

        if (!NamesEqual(parts.Extension, containerExtension, false)) {
            std::unique_ptr<uint8_t[]> bytes;
            uint32_t size = 0;
            if (ReadWholeFile(fullPath, bytes, size) != ResultOk) return ResultLoadFailed;
            return ImportDocument(fullPath, nullptr, bytes.get(), size, kind);
        }

        ContainerLibrary& library = GetContainerLibrary();
        uint32_t result = ResultOk;
        {
            // The plain password lives only for the container call.
            struct Wiper {
                std::string Text;
                ~Wiper() { WipeText(Text); }
            } plain;
            if (password && *password && !DescramblePassword(password, plain.Text)) return ResultBadPassword;
            result = OpenContainer(library, fullPath, plain.Text);
        }
        if (result != ResultOk) return result;

        // Every exit from here on closes the container, so the next load starts unbound.
        struct Closer {
            ContainerLibrary& Library;
            ~Closer() { CloseContainer(Library); }
        } closer{library};

        if (!library.Available) return ResultContainerLibrary;
        if (!library.Loaded) return ResultNoDescriptions;
        uint32_t count = 0;
        if (!library.GetCountOfFiles || library.GetCountOfFiles(&count) != 0) return ResultMissingArgument;
        if (count < 1) return ResultLoadFailed;

        uint32_t imported = 0;
        for (uint32_t index = 0; index < count && library.Available && library.Loaded; ++index) {
            const char* name = nullptr;
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            if (!library.GetFilename || library.GetFilename(index, &name) != 0 || !name) continue;
            if (!library.GetFiledata || library.GetFiledata(index, &data, &size) != 0 || !data) continue;
            if (ImportDocument(fullPath, name, data, size, kind) == ResultOk) ++imported;
        }
        return imported > 0 ? ResultOk : ResultLoadFailed;
    } catch (...) {
        return ResultLoadFailed;
    }
}

uint32_t CDbNetwork::ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>& bytes,
                                   uint32_t& size) {
    bytes.reset();
    size = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return ResultLoadFailed;
    uint32_t result = ResultLoadFailed;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long length = std::ftell(file);
        // Buffers are handed to the parser with a 32-bit size.
        if (length > 0 && static_cast<unsigned long>(length) <= std::numeric_limits<uint32_t>::max() &&
            std::fseek(file, 0, SEEK_SET) == 0) {
            std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(length)]);
            if (buffer && std::fread(buffer.get(), 1, static_cast<size_t>(length), file) ==
                              static_cast<size_t>(length)) {
                bytes = std::move(buffer);
                size = static_cast<uint32_t>(length);
                result = ResultOk;
            }
        }
    }
    std::fclose(file);
    return result;
}

uint32_t CDbNetwork::ImportSwConfigFile(const std::string& sourcePath, const char* innerName,
                                        const uint8_t* bytes, uint32_t size) {
    return ImportDocument(sourcePath, innerName, bytes, size, DescriptionKind::SwConfig);
}

uint32_t CDbNetwork::ImportCatalogFile(const std::string& sourcePath, const char* innerName,
                                       const uint8_t* bytes, uint32_t size) {
    return ImportDocument(sourcePath, innerName, bytes, size, DescriptionKind::FunctionCatalog);
}

uint32_t CDbNetwork::ImportDocument(const std::string& sourcePath, const char* innerName,
                                    const uint8_t* bytes, uint32_t size, DescriptionKind kind) {
    uint32_t result = ResultLoadFailed;
    DiagnosticContext log;
    try {
        std::string sourceName = sourcePath;
        if (innerName) sourceName += "." + SafeInnerName(innerName);
        log.OpenLog(sourceName + ".log");
        log.WriteLog(kind == DescriptionKind::SwConfig ? HeaderSwConfig : HeaderCatalog);
        log.WriteLog("\n");

        std::string errorText;
        if (!InitializeXml(errorText)) {
            log.WriteLog(errorText + "\n");
        } else {
            // The handler must outlive the parser that refers to it.
            CDOMErrorHandler handler;
            xercesc::XercesDOMParser parser;
            ConfigureParser(parser, handler);
            if (!ParseXmlBuffer(parser, bytes, size, sourceName, errorText)) {
                log.WriteLog(errorText + "\n");
            } else {
                xercesc::DOMDocument* document = parser.getDocument();
                DOMElement* root = nullptr;
                if (kind == DescriptionKind::SwConfig) {
                    if (FindChildElement(document, TagConfig, root)) {
                        ImportSwConfig(root, &log, sourcePath);
                        result = ResultOk;
                    } else {
                        ReportError(&log, 1, MsgNoConfigRoot, RootLocation);
                    }
                } else if (FindChildElement(document, TagFunctionCatalog, root)) {
                    ImportFBlockCatalog(root, &log);
                    result = ResultOk;
                } else if (FindChildElement(document, TagLcu, root)) {
                    ImportLcuCatalog(root, &log);
                    result = ResultOk;
                } else {
                    ReportError(&log, 2, MsgNoCatalogRoot, RootLocation);
                }
            }
        }
    } catch (...) {
        // Whatever was imported before the failure stays; the document counts as not loaded.
        result = ResultLoadFailed;
    }
    log.WriteSummaryAndClose();
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Passwords

bool CDbNetwork::GetPasswordKeyTable(uint8_t (&table)[PasswordKeyTableSize]) {
    const char* text = std::getenv(PasswordKeyTableVariable);
    if (!text) {
        std::memcpy(table, BuiltInPasswordKeyTable, PasswordKeyTableSize);
        return true;
    }
    if (std::strlen(text) != 2 * PasswordKeyTableSize) return false;
    for (size_t i = 0; i < PasswordKeyTableSize; ++i) {
        int high = HexDigitValue(text[2 * i]);
        int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        table[i] = static_cast<uint8_t>((high << 4) | low);
    }
    return true;
}

void CDbNetwork::WipeText(std::string& text) {
    volatile char* p = text.empty() ? nullptr : &text[0];
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

bool CDbNetwork::DescramblePassword(const std::string& text, std::string& password) {
    WipeText(password);
    const size_t textLength = text.size();
    const size_t n = textLength / 2;
    if (textLength == 0 || n < PasswordTextMinBytes || text[0] != '1') return false;
    const size_t length = (n - PasswordFrameBytes) / 2;
    if (length >= PasswordMaxLength) return false;

    uint8_t key[PasswordKeyTableSize];
    if (!GetPasswordKeyTable(key)) return false;
    bool ok = false;
    std::vector<uint8_t> bytes;
    try {
        bytes.assign(n, 0);
        password.reserve(length);  // no reallocation below leaves a copy behind
        ok = DecodeHexText(text, bytes, n);
        if (ok) {
            for (size_t i = 0; i < n; ++i)
                bytes[i] = static_cast<uint8_t>(bytes[i] - key[i % PasswordKeyTableSize]);
            for (size_t i = 0; i < length; ++i) {
                char c = static_cast<char>(bytes[PasswordLeadBytes + 2 * i]);
                // The container library receives a zero-terminated text.
                if (c == '\0') break;
                password.push_back(c);
            }
        }
    } catch (...) {
        ok = false;
    }
    WipeBytes(bytes);
    std::memset(key, 0, sizeof key);
    if (!ok) WipeText(password);
    return ok;
}

}  // namespace BapDb
