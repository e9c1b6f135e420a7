// Run-time binding to the closed container library that opens ".xm1"/".xmb" container files.
#ifndef BAPDB_IMPORT_CONTAINERLIBRARY_H
#define BAPDB_IMPORT_CONTAINERLIBRARY_H

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace BapDb {

// Name by which the container library is looked up on the library search path.
constexpr const char* ContainerLibraryName = "XMB64.dll";

struct ContainerLibrary {
    using GetSeedFn = uint32_t (*)(uint32_t* seed);
    using SetKeyFn = uint32_t (*)(uint32_t key);
    using SetAppKeyFn = uint32_t (*)(uint32_t appId, uint32_t key);
    using LoadContainerFn = uint32_t (*)(const char* path, const char* password);
    using GetCountOfFilesFn = uint32_t (*)(uint32_t* count);
    using GetFilenameFn = uint32_t (*)(uint32_t index, const char** name);
    using GetFiledataFn = uint32_t (*)(uint32_t index, const uint8_t** data, uint32_t* size);
    using UnloadContainerFn = uint32_t (*)();

    bool Available = false;
    bool Loaded = false;
    Platform::LibraryHandle Module = nullptr;
    GetSeedFn GetSeed = nullptr;
    SetKeyFn SetKey = nullptr;
    SetAppKeyFn SetAppKey = nullptr;
    LoadContainerFn LoadContainer = nullptr;
    GetCountOfFilesFn GetCountOfFiles = nullptr;
    GetFilenameFn GetFilename = nullptr;
    GetFiledataFn GetFiledata = nullptr;
    UnloadContainerFn UnloadContainer = nullptr;
};

// The process-wide binding.
ContainerLibrary& GetContainerLibrary();
// Loads, resolves and authenticates; Available tells the outcome.
void BindContainerLibrary(ContainerLibrary& library);
// 0 open, 5 library not available, 6 password refused, 7 other failure.
uint32_t OpenContainer(ContainerLibrary& library, const std::string& path, const std::string& password);
// Unloads the open container and frees the library.
void CloseContainer(ContainerLibrary& library);

}  // namespace BapDb

#endif
