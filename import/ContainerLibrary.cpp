#include "import/ContainerLibrary.h"

#include <cstdlib>
#include <cstring>

namespace BapDb {

namespace {

// Built-in handshake values. Each can be replaced through an environment variable so that the keys
// are a setting of the installation rather than something only a rebuild can change.
constexpr uint32_t DefaultAppId = 0x42415044u;  // "BAPD"
constexpr uint8_t DefaultAppKey1[12] = {0x3C, 0xA1, 0x5E, 0x77, 0x09, 0xD4,
                                        0x62, 0x8B, 0xF0, 0x1D, 0x93, 0x4A};
constexpr uint8_t DefaultAppKey2[12] = {0x81, 0x26, 0xCB, 0x5F, 0xE8, 0x07,
                                        0x74, 0x39, 0xAE, 0x52, 0x1B, 0xC6};

constexpr const char* AppIdSetting = "BAPDB_CONTAINER_APP_ID";
constexpr const char* AppKey1Setting = "BAPDB_CONTAINER_APP_KEY1";
constexpr const char* AppKey2Setting = "BAPDB_CONTAINER_APP_KEY2";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A 12-byte key from its setting (24 hexadecimal digits), else the built-in one.
void ReadKey(const char* setting, const uint8_t (&fallback)[12], uint8_t (&key)[12]) {
    std::memcpy(key, fallback, sizeof key);
    const char* text = std::getenv(setting);
    if (text == nullptr || std::strlen(text) != 24) return;
    uint8_t parsed[12];
    for (int i = 0; i < 12; ++i) {
        int high = HexDigit(text[2 * i]);
        int low = HexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) return;
        parsed[i] = static_cast<uint8_t>(high * 16 + low);
    }
    std::memcpy(key, parsed, sizeof key);
}

uint32_t ReadAppId() {
    const char* text = std::getenv(AppIdSetting);
    if (text == nullptr || *text == '\0') return DefaultAppId;
    char* end = nullptr;
    unsigned long value = std::strtoul(text, &end, 0);
    if (end == nullptr || *end != '\0' || value > 0xFFFFFFFFul) return DefaultAppId;
    return static_cast<uint32_t>(value);
}

// The answer to the library's seed: each key byte is mixed into the seed with a rotate-xor-multiply
// round, so every bit of seed and key reaches every bit of the answer.
uint32_t ComputeKeyAnswer(uint32_t seed, const uint8_t (&key)[12]) {
    uint32_t value = seed ^ 0x9E3779B9u;
    for (int i = 0; i < 12; ++i) {
        value ^= static_cast<uint32_t>(key[i]) << ((i % 4) * 8);
        value = (value << 7) | (value >> 25);
        value *= 0x01000193u;
    }
    return value ^ (value >> 16);
}

void Unbind(ContainerLibrary& library) {
    if (library.Module != nullptr) Platform::FreeLibrary(library.Module);
    library = ContainerLibrary();
}

template <typename Fn>
Fn Lookup(Platform::LibraryHandle module, const char* name) {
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
            uint8_t key[12];
            if (library.SetAppKey != nullptr) {
                ReadKey(AppKey1Setting, DefaultAppKey1, key);
                accepted = library.SetAppKey(ReadAppId(), ComputeKeyAnswer(seed, key)) == 0;
            } else {
                ReadKey(AppKey2Setting, DefaultAppKey2, key);
                accepted = library.SetKey(ComputeKeyAnswer(seed, key)) == 0;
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
    size_t length = password.size() < sizeof buffer - 1 ? password.size() : sizeof buffer - 1;
    std::memcpy(buffer, password.data(), length);
    buffer[length] = '\0';
    uint32_t result = library.LoadContainer(path.c_str(), buffer);
    volatile char* wipe = buffer;
    for (size_t i = 0; i < sizeof buffer; ++i) wipe[i] = 0;

    if (result == 0) {
        library.Loaded = true;
        return 0;
    }
    Unbind(library);
    return result == 4 ? 6 : 7;
}

void CloseContainer(ContainerLibrary& library) {
    if (library.Loaded && library.UnloadContainer != nullptr) library.UnloadContainer();
    library.Loaded = false;
    Unbind(library);
}

}  // namespace BapDb
