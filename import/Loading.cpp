#include "import/Loading.h"

#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "bapdb/Constants.h"
#include "import/ContainerLibrary.h"
#include "import/Diagnostics.h"
#include "import/PasswordText.h"
#include "import/Text.h"
#include "import/Xml.h"
#include "import/XmlParser.h"
#include "platform/Platform.h"

namespace BapDb {

namespace {

// The two root errors name a single blank as their place.
constexpr const char* RootLocation = " ";

constexpr const char* MsgNoConfigRoot = "Cannot find root tag Config";
constexpr const char* MsgNoCatalogRoot = "Unknown format. Cannot find root tag FunctionCatalog/LCU";

constexpr const char* HeaderSwConfig = "\nImport of software configuration\n";
constexpr const char* HeaderCatalog = "\nImport of function catalog\n";

constexpr const char* TagConfig = "Config";
constexpr const char* TagFunctionCatalog = "FunctionCatalog";
constexpr const char* TagLcu = "LCU";

constexpr const char* ContainerExtensionSwConfig = ".xm1";
constexpr const char* ContainerExtensionCatalog = ".xmb";

// Inner names come from the container; a directory part would place the log somewhere else.
std::string SafeInnerName(const char* innerName) {
    std::string name(innerName);
    for (char& c : name) {
        // Both separators are replaced: "a/b\c" becomes "a_b_c".
        if (c == '/' || c == '\\') c = '_';
    }
    return name;
}

}  // namespace

bool ResolveDescriptionPath(const char* path, std::string& fullPath) {
    return path && Platform::FullPath(path, fullPath) && !fullPath.empty();
}

bool IsContainerFile(const std::string& fullPath, DescriptionKind kind) {
    Platform::PathParts parts;
    Platform::SplitPath(fullPath, parts);
    const char* extension =
        kind == DescriptionKind::SwConfig ? ContainerExtensionSwConfig : ContainerExtensionCatalog;
    // The extension constants start with a dot, so this relies on SplitPath keeping the dot in
    // Extension.
    return NamesEqual(parts.Extension, extension, false);
}

uint32_t ReadWholeFile(const std::string& path, PageBlock& bytes, uint32_t& size) {
    // Outputs are cleared first, so each failure leaves an empty block and size 0.
    bytes.Reset();
    size = 0;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return ResultLoadFailed;
    uint32_t result = ResultLoadFailed;
    // A 64-bit size: ftell's long has 32 bits on Windows. Buffers are handed to the parser with a 32-bit
    // size.
    uint64_t length = 0;
    if (Platform::OpenFileSize(file, length) && length > 0 &&
        length <= std::numeric_limits<uint32_t>::max()) {
        PageBlock buffer(static_cast<size_t>(length), true);
        // A short read counts as failure: the buffer moves to the caller only when every byte has
        // arrived.
        if (buffer.Bytes() &&
            std::fread(buffer.Bytes(), 1, static_cast<size_t>(length), file) == static_cast<size_t>(length)) {
            bytes = std::move(buffer);
            size = static_cast<uint32_t>(length);
            result = ResultOk;
        }
    }
    std::fclose(file);
    return result;
}

uint32_t ImportDocument(const std::string& sourcePath, const char* innerName, const uint8_t* bytes,
                        uint32_t size, DescriptionKind kind, IDescriptionImporter& importer,
                        LoadOutcome* outcome, PageBlock* owned) {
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
            CXmlErrorHandler handler;
            CDescriptionParser parser;
            ConfigureParser(parser, handler);
            const bool parsed = ParseXmlBuffer(parser, bytes, size, sourceName, errorText);
            // The tree holds copies of what the import needs: the bytes and the reader's memory go before
            // the import's own allocations, which can then reuse theirs.
            parser.ReleaseReader();
            if (owned) owned->Reset();
            if (!parsed) {
                if (parser.RefusedEntity()) {
                    ReportError(&log, 128, FormatText(MsgEntityRefused, parser.RefusedEntityName().c_str()),
                                RootLocation);
                } else {
                    log.WriteLog(errorText + "\n");
                }
            } else {
                // A document has one element at its top: the root is the document element or none.
                const XmlElement* root = parser.GetDocument().Root();
                if (outcome) {
                    if (handler.HasFatal())
                        outcome->StopReports.push_back(XmlStopReport{sourceName, handler.GetFatalLine(),
                                                                     handler.GetFatalColumn(),
                                                                     handler.GetFatalMessage()});
                    outcome->RootElement = root ? GetElementName(root) : std::string();
                }
                if (kind == DescriptionKind::SwConfig) {
                    if (ElementNameIs(root, TagConfig)) {
                        importer.ImportSwConfig(root, &log, sourcePath);
                        result = ResultOk;
                    } else {
                        ReportError(&log, 1, MsgNoConfigRoot, RootLocation);
                    }
                } else if (ElementNameIs(root, TagFunctionCatalog)) {
                    importer.ImportFBlockCatalog(root, &log);
                    result = ResultOk;
                } else if (ElementNameIs(root, TagLcu)) {
                    importer.ImportLcuCatalog(root, &log);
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
    if (outcome) {
        outcome->FatalErrors += log.FatalErrorCount;
        outcome->Errors += log.ErrorCount;
        outcome->Warnings += log.WarningCount;
    }
    log.WriteSummaryAndClose();
    return result;
}

uint32_t ImportPlainFile(const std::string& fullPath, DescriptionKind kind, IDescriptionImporter& importer,
                         LoadOutcome* outcome) {
    PageBlock bytes;
    uint32_t size = 0;
    if (ReadWholeFile(fullPath, bytes, size) != ResultOk) return ResultLoadFailed;
    return ImportDocument(fullPath, nullptr, bytes.Bytes(), size, kind, importer, outcome, &bytes);
}

uint32_t ImportContainerFile(const std::string& fullPath, const char* passwordText, DescriptionKind kind,
                             IDescriptionImporter& importer, LoadOutcome* outcome) {
    ContainerLibrary& library = GetContainerLibrary();
    uint32_t result = ResultOk;
    {
        // The plain password lives only for the container call.
        struct Wiper {
            std::string Text;
            ~Wiper() { WipeText(Text); }
        } plain;
        if (passwordText && *passwordText && !DescramblePasswordText(passwordText, plain.Text))
            return ResultBadPassword;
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
        if (ImportDocument(fullPath, name, data, size, kind, importer, outcome) == ResultOk) ++imported;
    }
    return imported > 0 ? ResultOk : ResultLoadFailed;
}

}  // namespace BapDb
