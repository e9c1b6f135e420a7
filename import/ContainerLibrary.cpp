#include "import/ContainerLibrary.h"

#include <cstring>

#include "import/Settings.h"

namespace BapDb {

namespace {

void Unbind(ContainerLibrary& library) {
    if (library.Module != nullptr) Platform::FreeLibrary(library.Module);
    // Assigning a fresh struct nulls the function pointers and clears both flags, so no pointer
    // into the released module stays behind.
    library = ContainerLibrary();
}

template <typename Fn>
Fn Lookup(Platform::LibraryHandle module, const char* name) {
    // The cast checks no signature: each Fn alias has to match the exported function exactly.
    return reinterpret_cast<Fn>(Platform::FindFunction(module, name));
}

}  // namespace

ContainerLibrary& GetContainerLibrary() {
    static ContainerLibrary library;
    return library;
}

void BindContainerLibrary(ContainerLibrary& library) {
    Unbind(library);

    // Some libraries change the floating-point control word when they load; the host must not notice.
    uint32_t controlWord = Platform::ReadFpControlWord();
    library.Module = Platform::LoadLibraryByName(ContainerLibraryName);
    if (Platform::ReadFpControlWord() != controlWord) Platform::RestoreFpControlWord(controlWord);
    if (library.Module == nullptr) return;

    library.GetSeed = Lookup<ContainerLibrary::GetSeedFn>(library.Module, "XMB_GetSeed");
    library.SetKey = Lookup<ContainerLibrary::SetKeyFn>(library.Module, "XMB_SetKey");
    library.SetAppKey = Lookup<ContainerLibrary::SetAppKeyFn>(library.Module, "XMB_SetAppKey");
    library.LoadContainer = Lookup<ContainerLibrary::LoadContainerFn>(library.Module, "XMB_LoadXMB");
    library.GetCountOfFiles =
        Lookup<ContainerLibrary::GetCountOfFilesFn>(library.Module, "XMB_GetCountOfFiles");
    library.GetFilename = Lookup<ContainerLibrary::GetFilenameFn>(library.Module, "XMB_GetFilename");
    library.GetFiledata = Lookup<ContainerLibrary::GetFiledataFn>(library.Module, "XMB_GetFiledata");
    library.UnloadContainer = Lookup<ContainerLibrary::UnloadContainerFn>(library.Module, "XMB_UnloadXMB");

    bool complete = library.GetSeed != nullptr &&
                    (library.SetKey != nullptr || library.SetAppKey != nullptr) &&
                    library.LoadContainer != nullptr && library.GetCountOfFiles != nullptr &&
                    library.GetFilename != nullptr && library.GetFiledata != nullptr &&
                    library.UnloadContainer != nullptr;
    bool accepted = false;
    if (complete) {
        uint32_t seed = 0;
        if (library.GetSeed(&seed) == 0) {
            uint8_t key[ContainerAppKeySize];
            if (library.SetAppKey != nullptr) {
                GetContainerAppKey1(key);
                accepted = library.SetAppKey(GetContainerAppId(), ContainerKeyAnswer(seed, key)) == 0;
            } else {
                GetContainerAppKey2(key);
                accepted = library.SetKey(ContainerKeyAnswer(seed, key)) == 0;
            }
            std::memset(key, 0, sizeof key);
        }
    }
    if (accepted) {
        library.Available = true;
        return;
    }
    Unbind(library);
}

uint32_t OpenContainer(ContainerLibrary& library, const std::string& path, const std::string& password) {
    BindContainerLibrary(library);
    if (!library.Available) return 5;

    // The library takes the password in a fixed buffer; it is cleared as soon as the call returns.
    char buffer[1000];
    // Leaves room for the terminator: a password of 1200 characters is cut to 999, and the zero
    // goes into buffer[999].
    size_t length = password.size() < sizeof buffer - 1 ? password.size() : sizeof buffer - 1;
    std::memcpy(buffer, password.data(), length);
    buffer[length] = '\0';
    uint32_t result = library.LoadContainer(path.c_str(), buffer);
    // Volatile writes must be carried out even though the buffer is not read again.
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;

    if (result == 0) {
        library.Loaded = true;
        return 0;
    }
    Unbind(library);
    // Only the library's code 4 becomes 6; every other failure becomes 7.
    return result == 4 ? 6 : 7;
}

void CloseContainer(ContainerLibrary& library) {
    // The container has to be unloaded before Unbind nulls the pointer and releases the module.
    if (library.Loaded && library.UnloadContainer != nullptr) library.UnloadContainer();
    library.Loaded = false;
    Unbind(library);
}

}  // namespace BapDb
