// A network handle: the description files added for one BAP network of the host.
#ifndef BAPDB_INETWORK_H
#define BAPDB_INETWORK_H

#include <cstdint>

#include "bapdb/Export.h"
#include "bapdb/IDbNode.h"
#include "bapdb/IVersionFilter.h"
#include "bapdb/MessageIdResolver.h"

namespace BapDb {

// Offset that turns a file index into the index of its password text in GetSwConfigPath/GetCatalogPath.
constexpr uint64_t PasswordIndexOffset = 10000;

class BAPDB_INTERFACE INetwork {
  public:
    virtual uint32_t GetNetworkKind() = 0;
    virtual uint16_t GetNetworkNumber() = 0;
    // 1-based position in the manager; shifts when an earlier network is destroyed.
    virtual uint16_t GetIndex() = 0;
    // Loads a software configuration (password: scrambled text for containers, may be null). A null path
    // forgets the recorded names without unloading. Result code; afterwards each LSG id shows its first
    // imported version.
    virtual uint32_t AddSwConfig(const char* path, const char* password) = 0;
    virtual uint64_t GetSwConfigCount() = 0;
    // Path of entry index, or its password text for index + PasswordIndexOffset; null when out of range.
    virtual const char* GetSwConfigPath(uint64_t index) = 0;
    // File name with extension, or null.
    virtual const char* GetSwConfigFileName(uint64_t index) = 0;
    // Loads a function catalog into the LSGs it names; a null path forgets the recorded names. Result code.
    virtual uint32_t AddFunctionCatalog(const char* path, const char* password) = 0;
    virtual uint64_t GetCatalogCount() = 0;
    virtual const char* GetCatalogPath(uint64_t index) = 0;
    // Resolves CAN message names through the host; call again after adding files or filtering. Returns 0.
    virtual uint32_t ResolveMessageIds(MessageIdResolver* resolver) = 0;
    virtual bool HasBapMessages() = 0;
    // Adds one item per imported LSG version, or per LSG currently shown.
    virtual void FillVersionFilterAll(IVersionFilter* filter) = 0;
    virtual void FillVersionFilterVisible(IVersionFilter* filter) = 0;
    // Shows, per LSG id, the first version the filter names; null shows the first imported ones.
    virtual uint32_t ApplyVersionFilter(IVersionFilter* filter) = 0;
    // The LSG node with the item's id and version, or null.
    virtual IDbNode* FindLsgForFilterItem(IVersionFilterItem* item) = 0;
    // Writes the password text for a container password into output (size bytes); false when it does
    // not fit or the password is empty.
    virtual bool ScramblePassword(const char* plain, char* output, uint64_t size) = 0;
    // Writes the description tree to a text file: every imported LSG version, or only the shown ones.
    virtual void DumpToFile(const char* path, uint8_t filtered) = 0;

  protected:
    ~INetwork() = default;
};

}  // namespace BapDb

#endif
