// XMB64: the container library's eight functions for bapdb's own container format. The loader finds it
// by name, authenticates with the seed and key handshake, opens one container, reads its files and
// unloads it again.
//
// Results: 0 done; 1 not authenticated, no container open or no such file; 2 the file cannot be read;
// 3 not a container of this format, damaged, another version or beyond a limit; 4 wrong password (the
// loader's 6); 5 out of memory; 9 a container is already open.
#include <sodium.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ContainerFormat.h"
#include "import/Settings.h"

#ifdef _WIN32
#define XMB_API extern "C" __declspec(dllexport)
#else
#define XMB_API extern "C" __attribute__((visibility("default")))
#endif

namespace {

using namespace BapDb;

constexpr uint32_t XmbOk = 0;
constexpr uint32_t XmbRefused = 1;
constexpr uint32_t XmbUnreadable = 2;
constexpr uint32_t XmbBadContainer = 3;
constexpr uint32_t XmbWrongPassword = 4;
constexpr uint32_t XmbNoMemory = 5;
constexpr uint32_t XmbAlreadyOpen = 9;

struct State {
    bool SeedIssued = false;
    uint32_t Seed = 0;
    bool Authenticated = false;
    bool Open = false;
    std::vector<Container::FileEntry> Files;
};

State& Library() {
    static State state;
    return state;
}

// A seed answers one key: a wrong answer needs a new seed, so answers cannot be tried against one.
bool Answer(uint32_t key, void (*getKey)(uint8_t (&)[ContainerAppKeySize])) {
    State& state = Library();
    const bool issued = state.SeedIssued;
    state.SeedIssued = false;
    uint8_t stored[ContainerAppKeySize];
    getKey(stored);
    const bool accepted = issued && key == ContainerKeyAnswer(state.Seed, stored);
    sodium_memzero(stored, sizeof stored);
    state.Authenticated = accepted;
    return accepted;
}

void CloseFiles(State& state) {
    for (Container::FileEntry& file : state.Files) sodium_memzero(file.Bytes.data(), file.Bytes.size());
    std::vector<Container::FileEntry>().swap(state.Files);
    state.Open = false;
}

}  // namespace

XMB_API uint32_t XMB_GetSeed(uint32_t* seed) {
    if (seed == nullptr || sodium_init() < 0) return XmbRefused;
    State& state = Library();
    randombytes_buf(&state.Seed, sizeof state.Seed);
    state.SeedIssued = true;
    state.Authenticated = false;
    *seed = state.Seed;
    return XmbOk;
}

XMB_API uint32_t XMB_SetAppKey(uint32_t appId, uint32_t key) {
    const bool answered = Answer(key, GetContainerAppKey1);
    if (answered && appId == GetContainerAppId()) return XmbOk;
    Library().Authenticated = false;
    return XmbRefused;
}

XMB_API uint32_t XMB_SetKey(uint32_t key) { return Answer(key, GetContainerAppKey2) ? XmbOk : XmbRefused; }

XMB_API uint32_t XMB_LoadXMB(const char* path, const char* password) {
    State& state = Library();
    if (!state.Authenticated) return XmbRefused;
    if (state.Open) return XmbAlreadyOpen;
    if (path == nullptr || password == nullptr) return XmbUnreadable;
    try {
        std::string secret(password);
        Container::ContainerInfo info;
        Container::Outcome outcome = Container::ReadContainerFile(path, secret, info, state.Files);
        sodium_memzero(&secret[0], secret.size());
        switch (outcome.Code) {
            case Container::Status::Ok:
                state.Open = true;
                return XmbOk;
            case Container::Status::Unreadable:
                return XmbUnreadable;
            case Container::Status::WrongPassword:
                return XmbWrongPassword;
            case Container::Status::NoMemory:
                return XmbNoMemory;
            default:
                return XmbBadContainer;
        }
    } catch (...) {
        CloseFiles(state);
        return XmbNoMemory;
    }
}

XMB_API uint32_t XMB_GetCountOfFiles(uint32_t* count) {
    const State& state = Library();
    if (!state.Open || count == nullptr) return XmbRefused;
    *count = static_cast<uint32_t>(state.Files.size());
    return XmbOk;
}

XMB_API uint32_t XMB_GetFilename(uint32_t index, const char** name) {
    const State& state = Library();
    if (!state.Open || name == nullptr || index >= state.Files.size()) return XmbRefused;
    *name = state.Files[index].Name.c_str();
    return XmbOk;
}

XMB_API uint32_t XMB_GetFiledata(uint32_t index, const uint8_t** data, uint32_t* size) {
    const State& state = Library();
    if (!state.Open || data == nullptr || size == nullptr || index >= state.Files.size()) return XmbRefused;
    static const uint8_t empty = 0;
    const std::vector<uint8_t>& bytes = state.Files[index].Bytes;
    *data = bytes.empty() ? &empty : bytes.data();
    *size = static_cast<uint32_t>(bytes.size());
    return XmbOk;
}

XMB_API uint32_t XMB_UnloadXMB() {
    State& state = Library();
    if (!state.Open) return XmbRefused;
    CloseFiles(state);
    return XmbOk;
}
