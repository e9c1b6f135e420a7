// Root of one network's description tree: receives the documents the loader imports, keeps the LSGs and
// the CAN message index, chooses the visible LSG versions, and answers lookups by name and by number.
#ifndef BAPDB_DB_DBNETWORK_H
#define BAPDB_DB_DBNETWORK_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bapdb/IVersionFilter.h"
#include "core/Node.h"
#include "db/DbLsg.h"
#include "import/Loading.h"
#include "import/XmlFwd.h"

namespace BapDb {

class CDbFct;
class CDbOp;
class CUnitTable;
struct DiagnosticContext;

class CDbNetwork : public CNode, public IDescriptionImporter {
  public:
    // One entry of the CAN message index.
    struct MessageEntry {
        uint32_t MsgId = 0xFFFFFFFFu;  // unresolved until ResolveMessageIds
        uint32_t ExtLsgId = 0;
    };

    CDbNetwork() = default;
    ~CDbNetwork() override;

    // IDbNode: children are the visible LSGs indexed by LSG id.
    uint64_t GetChildCount() override;
    IDbNode* GetChild(uint64_t index) override;

    // CNode
    uint32_t GetNodeType() const override { return NodeNetwork; }
    void Dump(CTreeLog& log) override;
    CNode* FindChild(const std::string& name) override;
    void ResolveMessageIds(MessageIdContext* context) override;

    // IDescriptionImporter: document imports below the root element; always true, problems go to the log.
    bool ImportSwConfig(const XmlElement* root, DiagnosticContext* log,
                        const std::string& sourcePath) override;
    bool ImportFBlockCatalog(const XmlElement* root, DiagnosticContext* log) override;
    bool ImportLcuCatalog(const XmlElement* root, DiagnosticContext* log) override;
    // Visible LSG with exactly that name, or null.
    virtual CDbLsg* FindLsgByName(const char* name);
    // Visible LSG with that id, or null.
    virtual CDbLsg* GetLsg(uint32_t lsgId);
    // First imported LSG with that id and all four version numbers, or null.
    virtual CDbLsg* FindLsgByIdAndVersion(uint32_t lsgId, const LsgVersion& version);
    // Result codes of LoadDescription; with outcome, what the import found is added to it.
    virtual uint32_t LoadSwConfig(const char* path, const char* password, LoadOutcome* outcome = nullptr);
    virtual uint32_t LoadFunctionCatalog(const char* path, const char* password,
                                         LoadOutcome* outcome = nullptr);
    // LSG, function and operation as far as each exists; null from the first missing level on.
    virtual void FindNodesForMessage(uint32_t lsgId, uint32_t fctId, uint32_t opCode, CDbLsg*& lsg,
                                     CDbFct*& fct, CDbOp*& op);
    // Names (null: not given) to numbers among the visible LSGs; each number found is written to its
    // output (null outputs are skipped). Result code.
    virtual uint32_t ResolveNames(const char* lsgName, const char* fctName, const char* opName,
                                  uint8_t* lsgId, uint8_t* fctId, uint8_t* opCode);
    // Network, LSG, function or operation node by numbers (0xFFFFFFFF stops above that level).
    virtual uint32_t FindNodeByNumbers(uint32_t lsgId, uint32_t fctId, uint32_t opCode, CNode*& node);
    virtual void FillVersionFilterAll(IVersionFilter* filter);
    virtual void FillVersionFilterVisible(IVersionFilter* filter);
    // Rebuilds the visible LSGs: per id the first filter item that names an imported version, or without
    // a filter the first imported version. Returns 0.
    virtual uint32_t ApplyVersionFilter(IVersionFilter* filter);
    virtual CDbLsg* FindLsgForFilterItem(IVersionFilterItem* item);

    // Load driver for both kinds: plain XML, or a container (".xm1" configuration, ".xmb" catalog) opened
    // with the password text.
    uint32_t LoadDescription(const char* path, const char* password, DescriptionKind kind,
                             LoadOutcome* outcome = nullptr);
    // Imports one document with its own import log "<source path>[.<inner name>].log". Result code.
    uint32_t ImportSwConfigFile(const std::string& sourcePath, const char* innerName, const uint8_t* bytes,
                                uint32_t size);
    uint32_t ImportCatalogFile(const std::string& sourcePath, const char* innerName, const uint8_t* bytes,
                               uint32_t size);

    std::map<std::string, MessageEntry> Messages;
    CNodeList VisibleLsgs{false};
    CNodeList AllLsgs{true};

  protected:
    void ImportCanMessages(const XmlElement* root, const char* tag, DiagnosticContext* log);
    void ImportLsgGroup(const XmlElement* root, const char* tag, DiagnosticContext* log,
                        const std::string& sourcePath);

    enum class CatalogDialect { FBlock, Lcu };
    // Hands a catalog's LSG-level element to the LSG of exactly that id and version.
    void AssignCatalog(const XmlElement* element, uint32_t lsgId, const LsgVersion& version,
                       CatalogDialect dialect, DiagnosticContext* log, CUnitTable* units);
    // Id and version of every LSG of the list, in list order.
    static void AddLsgsToFilter(const CNodeList& lsgs, IVersionFilter* filter);
};

}  // namespace BapDb

#endif
