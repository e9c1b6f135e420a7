// The operating-system services tests need, the same on Linux and Windows: scratch directories and
// streams in the system's path spelling, environment variables, pipes and loading a library.
// Standard library and system headers only: the host-level tests include it too.
#ifndef BAPDB_TESTS_SUPPORT_SYSTEM_H
#define BAPDB_TESTS_SUPPORT_SYSTEM_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace BapDb {
namespace Test {

// The separator of the paths tests build: the library hands back full paths in the system's spelling,
// which a test then finds unchanged.
#if defined(_WIN32)
constexpr char PathSeparator = '\\';
#else
constexpr char PathSeparator = '/';
#endif

// A new, empty directory under the system's temporary directory, in the system's spelling; "" when none
// could be made.
inline std::string MakeScratchDirectory(const char* prefix) {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return std::string();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path dir = base / (prefix + std::to_string(random() % 1000000000u));
        // create_directory is true only for a directory it made itself.
        if (std::filesystem::create_directory(dir, error)) return dir.string();
    }
    return std::string();
}

// An anonymous read-write file that vanishes when closed, as std::tmpfile makes one. On Windows
// std::tmpfile creates its files in the root of the current drive, under names that processes running
// side by side may share; there the file goes into the temporary directory under a random name.
inline std::FILE* OpenScratchStream() {
#if defined(_WIN32)
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) return nullptr;
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path file = base / ("bapdb-stream-" + std::to_string(random()));
        if (std::filesystem::exists(file, error)) continue;
        // 'D': deleted when closed.
        if (std::FILE* stream = std::fopen(file.string().c_str(), "w+bD")) return stream;
    }
    return nullptr;
#else
    return std::tmpfile();
#endif
}

// A pipe of two file descriptors (read end first), binary on Windows; 0 on success.
inline int MakePipe(int (&fds)[2]) {
#if defined(_WIN32)
    return _pipe(fds, 1 << 16, _O_BINARY);
#else
    return pipe(fds);
#endif
}

// Windows keeps no empty variables: setting one to "" removes it there.
inline void SetEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

inline void UnsetEnvironment(const char* name) {
#if defined(_WIN32)
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// A dynamic library by file name or path, with the system's search rules.
inline void* LoadSharedLibrary(const std::string& path) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

inline void* FindSharedLibraryFunction(void* library, const char* name) {
    if (!library) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

inline void FreeSharedLibrary(void* library) {
    if (!library) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

// True while a library of that file name (no directory) is loaded into the process.
inline bool SharedLibraryResident(const char* fileName) {
#if defined(_WIN32)
    return GetModuleHandleA(fileName) != nullptr;
#else
    void* handle = dlopen(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

}  // namespace Test
}  // namespace BapDb

#endif
