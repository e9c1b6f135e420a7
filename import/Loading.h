// Loading description files: reading a file whole, opening a container and importing each document it
// holds, and the import of one document with its own import log. The tree that receives the documents
// is reached through IDescriptionImporter.
#ifndef BAPDB_IMPORT_LOADING_H
#define BAPDB_IMPORT_LOADING_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/PageMemory.h"
#include "import/XmlFwd.h"

namespace BapDb {

struct DiagnosticContext;

enum class DescriptionKind { SwConfig, FunctionCatalog };

// Where the XML parser stopped in a document that is not well-formed (what was read before still loads).
struct XmlStopReport {
    std::string Document;  // the source name the import log is named after (without ".log")
    uint64_t Line = 0;
    uint64_t Column = 0;
    std::string Message;
};

// What one load found, for the extension library to tell the user without reading the import log back
// (the 3.4 methods return only the result code).
struct LoadOutcome {
    uint32_t Result = 0;
    uint32_t FatalErrors = 0, Errors = 0, Warnings = 0;  // summed over the documents imported
    std::vector<XmlStopReport> StopReports;              // one per document the parser stopped in, in order
    std::string RootElement;  // the root element of the last document parsed, "" when none was
};

// What receives the root element of each imported document; problems go to the log.
class IDescriptionImporter {
  public:
    virtual bool ImportSwConfig(const XmlElement* root, DiagnosticContext* log,
                                const std::string& sourcePath) = 0;
    virtual bool ImportFBlockCatalog(const XmlElement* root, DiagnosticContext* log) = 0;
    virtual bool ImportLcuCatalog(const XmlElement* root, DiagnosticContext* log) = 0;

  protected:
    ~IDescriptionImporter() = default;
};

// The full path of the description; false when there is none.
bool ResolveDescriptionPath(const char* path, std::string& fullPath);
// True for the kind's container extension (".xm1" configuration, ".xmb" catalog), in any case.
bool IsContainerFile(const std::string& fullPath, DescriptionKind kind);
// Whole file into memory; 0, or 7 for an unreadable, empty or oversized file.
uint32_t ReadWholeFile(const std::string& path, PageBlock& bytes, uint32_t& size);
// Imports one document with its own import log "<source path>[.<inner name>].log". Result code. With
// owned (the buffer that holds bytes), the buffer is freed once the tree is built, before the import. With
// outcome, the document's counts, stop report and root element are added to it.
uint32_t ImportDocument(const std::string& sourcePath, const char* innerName, const uint8_t* bytes,
                        uint32_t size, DescriptionKind kind, IDescriptionImporter& importer,
                        LoadOutcome* outcome = nullptr, PageBlock* owned = nullptr);
// A plain XML file: read whole, then imported. Result code.
uint32_t ImportPlainFile(const std::string& fullPath, DescriptionKind kind, IDescriptionImporter& importer,
                         LoadOutcome* outcome = nullptr);
// A container: the password text is descrambled, the container opened, every contained document
// imported and the container closed again. 0 when at least one document was imported, else a result code.
uint32_t ImportContainerFile(const std::string& fullPath, const char* passwordText, DescriptionKind kind,
                             IDescriptionImporter& importer, LoadOutcome* outcome = nullptr);

}  // namespace BapDb

#endif
