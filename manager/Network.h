// A network handle: the files added for one BAP network, its description tree and its resolved CAN ids.
#ifndef BAPDB_MANAGER_NETWORK_H
#define BAPDB_MANAGER_NETWORK_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bapdb/INetwork.h"
#include "core/Node.h"
#include "import/Loading.h"

namespace BapDb {

// Only pointers to it appear here, so a declaration is enough; code that deletes Db needs the full
// definition, since deleting an incomplete type need not run its destructor.
class CDbNetwork;

class CNetwork : public INetwork, public CNode {
  public:
    // A file added successfully, with the password text given for it.
    struct FileEntry {
        std::string Path;
        std::string Password;
    };

    CNetwork(uint32_t networkKind, uint16_t networkNumber);
    ~CNetwork() override;

    // INetwork
    uint32_t GetNetworkKind() override { return NetworkKind; }
    uint16_t GetNetworkNumber() override { return NetworkNumber; }
    // Separate from the network number: the constructor receives kind and number, whereas the
    // index arrives through SetIndex and defaults to 0.
    uint16_t GetIndex() override { return NetworkIndex; }
    uint32_t AddSwConfig(const char* path, const char* password) override;
    uint64_t GetSwConfigCount() override { return SwConfigFiles.size(); }
    const char* GetSwConfigPath(uint64_t index) override;
    const char* GetSwConfigFileName(uint64_t index) override;
    uint32_t AddFunctionCatalog(const char* path, const char* password) override;
    uint64_t GetCatalogCount() override { return CatalogFiles.size(); }
    const char* GetCatalogPath(uint64_t index) override;
    uint32_t ResolveMessageIds(MessageIdResolver* resolver) override;
    bool HasBapMessages() override { return !BapMessageIds.empty(); }
    void FillVersionFilterAll(IVersionFilter* filter) override;
    void FillVersionFilterVisible(IVersionFilter* filter) override;
    uint32_t ApplyVersionFilter(IVersionFilter* filter) override;
    IDbNode* FindLsgForFilterItem(IVersionFilterItem* item) override;
    bool ScramblePassword(const char* plain, char* output, uint64_t size) override;
    void DumpToFile(const char* path, uint8_t filtered) override;

    // CNode part: how the manager keeps its handles.
    uint32_t GetNodeType() const override { return NodeNetworkHandle; }
    // Shares its name with the INetwork method but takes another parameter type, so the two are
    // separate overrides and a change to one does not affect the other.
    void ResolveMessageIds(MessageIdContext* context) override;

    // Used by the manager.
    virtual void SetIndex(uint16_t index) { NetworkIndex = index; }
    virtual bool IsBapMessageId(uint32_t canId) const { return BapMessageIds.count(canId) != 0; }
    virtual bool GetExtLsgIdOfMessage(uint32_t canId, uint32_t& extLsgId) const;
    virtual CDbNetwork* GetDbNetwork() const { return Db; }
    // The INetwork additions, telling what the import found (Result is the code returned).
    uint32_t AddSwConfig(const char* path, const char* password, LoadOutcome& outcome);
    uint32_t AddFunctionCatalog(const char* path, const char* password, LoadOutcome& outcome);

    uint32_t NetworkKind = 0;
    uint16_t NetworkNumber = 0;
    uint16_t NetworkIndex = 0;
    std::vector<FileEntry> CatalogFiles;
    std::vector<FileEntry> SwConfigFiles;
    std::vector<std::string> SwConfigNames;
    MessageIdResolver* Resolver = nullptr;  // host object, not owned
    CDbNetwork* Db = nullptr;               // owned
    // A set, so an id entered twice counts once. While it is empty, HasBapMessages and
    // IsBapMessageId both answer false.
    std::set<uint32_t> BapMessageIds;
    std::map<uint32_t, uint32_t> ExtLsgIds;

  private:
    uint32_t AddSwConfigFile(const char* path, const char* password, LoadOutcome& outcome);
    uint32_t AddCatalogFile(const char* path, const char* password, LoadOutcome& outcome);
    static const char* PathOrPassword(const std::vector<FileEntry>& files, uint64_t index);
    static bool ContainsPath(const std::vector<FileEntry>& files, const std::string& path);
};

}  // namespace BapDb

#endif
