#include "manager/Network.h"

#include <cstdio>
#include <new>

#include "db/DbNetwork.h"
#include "import/Diagnostics.h"
#include "import/PasswordText.h"
#include "import/Text.h"
#include "platform/Platform.h"

namespace BapDb {

// The tree is allocated without throwing, so Db can be null in a finished handle; the methods that
// use it test for that.
CNetwork::CNetwork(uint32_t networkKind, uint16_t networkNumber)
    : NetworkKind(networkKind), NetworkNumber(networkNumber), Db(new (std::nothrow) CDbNetwork()) {}

CNetwork::~CNetwork() { delete Db; }

// Compares the path texts as given and does not look at the files, so a relative and an absolute
// path to one file count as different.
bool CNetwork::ContainsPath(const std::vector<FileEntry>& files, const std::string& path) {
    for (const FileEntry& entry : files) {
        if (NamesEqual(entry.Path, path, false)) return true;
    }
    return false;
}

// With two files, indexes 0 and 1 give paths, 10000 and 10001 give password texts, and 2 or 10002
// give null. The pointer refers to a string inside the list, so it is good only until the list
// changes.
const char* CNetwork::PathOrPassword(const std::vector<FileEntry>& files, uint64_t index) {
    const uint64_t count = files.size();
    if (index >= PasswordIndexOffset && index < count + PasswordIndexOffset) {
        return files[index - PasswordIndexOffset].Password.c_str();
    }
    return index < count ? files[index].Path.c_str() : nullptr;
}

uint32_t CNetwork::AddSwConfig(const char* path, const char* password) {
    LoadOutcome outcome;
    return AddSwConfig(path, password, outcome);
}

uint32_t CNetwork::AddSwConfig(const char* path, const char* password, LoadOutcome& outcome) {
    outcome.Result = AddSwConfigFile(path, password, outcome);
    return outcome.Result;
}

uint32_t CNetwork::AddSwConfigFile(const char* path, const char* password, LoadOutcome& outcome) {
    try {
        if (!path) {
            SwConfigFiles.clear();
            SwConfigNames.clear();
            return ResultOk;
        }
        if (!Platform::FileExists(path)) return ResultFileNotFound;
        if (ContainsPath(SwConfigFiles, path)) return ResultFileAlreadyAdded;
        if (!Db) return ResultNoDescriptions;
        uint32_t result = Db->LoadSwConfig(path, password, &outcome);
        if (result != ResultOk) return result;

        Platform::PathParts parts;
        Platform::SplitPath(path, parts);
        SwConfigFiles.push_back(FileEntry{path, password ? password : ""});
        SwConfigNames.push_back(parts.FileName + parts.Extension);
        // A filter chosen before would hide LSGs this file added: every addition returns to the default view.
        Db->ApplyVersionFilter(nullptr);
        return ResultOk;
    } catch (...) {
        return ResultLoadFailed;
    }
}

const char* CNetwork::GetSwConfigPath(uint64_t index) { return PathOrPassword(SwConfigFiles, index); }

const char* CNetwork::GetSwConfigFileName(uint64_t index) {
    return index < SwConfigNames.size() ? SwConfigNames[index].c_str() : nullptr;
}

uint32_t CNetwork::AddFunctionCatalog(const char* path, const char* password) {
    LoadOutcome outcome;
    return AddFunctionCatalog(path, password, outcome);
}

uint32_t CNetwork::AddFunctionCatalog(const char* path, const char* password, LoadOutcome& outcome) {
    outcome.Result = AddCatalogFile(path, password, outcome);
    return outcome.Result;
}

uint32_t CNetwork::AddCatalogFile(const char* path, const char* password, LoadOutcome& outcome) {
    try {
        if (!Db) return ResultNoDescriptions;
        if (!path) {
            CatalogFiles.clear();
            return ResultOk;
        }
        if (ContainsPath(CatalogFiles, path)) return ResultFileAlreadyAdded;
        if (!Platform::FileExists(path)) return ResultFileNotFound;
        uint32_t result = Db->LoadFunctionCatalog(path, password, &outcome);
        if (result != ResultOk) return result;
        CatalogFiles.push_back(FileEntry{path, password ? password : ""});
        return ResultOk;
    } catch (...) {
        return ResultLoadFailed;
    }
}

const char* CNetwork::GetCatalogPath(uint64_t index) { return PathOrPassword(CatalogFiles, index); }

uint32_t CNetwork::ResolveMessageIds(MessageIdResolver* resolver) {
    Resolver = resolver;
    // Both tables are emptied first, so a repeated call leaves no ids from an earlier resolver.
    // The context only points to them, which means results land directly in the members and
    // survive an exception midway.
    BapMessageIds.clear();
    ExtLsgIds.clear();
    MessageIdContext context;
    context.Resolver = resolver;
    context.BapMessageIds = &BapMessageIds;
    context.ExtLsgIds = &ExtLsgIds;
    try {
        ResolveMessageIds(&context);
    } catch (...) {
        // Ids resolved so far stay; the rest remain unresolved.
    }
    return ResultOk;
}

void CNetwork::ResolveMessageIds(MessageIdContext* context) {
    if (Db) Db->ResolveMessageIds(context);
}

void CNetwork::FillVersionFilterAll(IVersionFilter* filter) {
    if (Db) Db->FillVersionFilterAll(filter);
}

void CNetwork::FillVersionFilterVisible(IVersionFilter* filter) {
    if (Db) Db->FillVersionFilterVisible(filter);
}

uint32_t CNetwork::ApplyVersionFilter(IVersionFilter* filter) {
    if (!Db) return ResultMissingArgument;
    try {
        return Db->ApplyVersionFilter(filter);
    } catch (...) {
        // Out of memory while growing the view: show nothing rather than a part of the choice.
        Db->VisibleLsgs.Clear();
        return ResultOk;
    }
}

IDbNode* CNetwork::FindLsgForFilterItem(IVersionFilterItem* item) {
    return Db ? Db->FindLsgForFilterItem(item) : nullptr;
}

// Before ResolveMessageIds has filled the table, every id is unknown and yields 0 and false.
bool CNetwork::GetExtLsgIdOfMessage(uint32_t canId, uint32_t& extLsgId) const {
    auto it = ExtLsgIds.find(canId);
    if (it == ExtLsgIds.end()) {
        extLsgId = 0;
        return false;
    }
    extLsgId = it->second;
    return true;
}

bool CNetwork::ScramblePassword(const char* plain, char* output, uint64_t size) {
    return ScramblePasswordText(plain, output, size);
}

void CNetwork::DumpToFile(const char* path, uint8_t filtered) {
    if (!Db || !path) return;
    // Mode "w" replaces an existing file. A file that cannot be opened ends the call silently, as
    // the method has no result to report it with.
    FILE* file = std::fopen(path, "w");
    if (!file) return;
    CTreeLog log(filtered != 0, file);
    try {
        Db->Dump(log);
    } catch (...) {
        // The dump is best effort; what was written stays.
    }
    // Placed after the catch so the file is closed whether or not the dump threw.
    std::fclose(file);
}

}  // namespace BapDb
