// Windows implementation of the platform layer.
#include "platform/Platform.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <sys/stat.h>
#include <windows.h>
#include <xmmintrin.h>

#include <cstdio>
#include <vector>

namespace BapDb {
namespace Platform {

namespace {

// Longest component SplitPath hands out, terminator excluded.
constexpr size_t MaxDriveChars = 3 - 1;
constexpr size_t MaxPartChars = 256 - 1;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// x87 control word: MinGW has no _FPU_GETCW, and _controlfp on x64 does not reach the x87 precision bits
// that long double arithmetic uses.
uint16_t ReadX87ControlWord() {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void WriteX87ControlWord(uint16_t word) { __asm__ __volatile__("fldcw %0" : : "m"(word)); }

}  // namespace

bool FullPath(const std::string& fileName, std::string& fullPath) {
    fullPath.clear();
    if (fileName.empty()) return false;
    try {
        // Resolution by the system: drive letters, '\' and '/', "." and "..", relative to the current
        // directory of the drive; the file need not exist. Through the wide call: the ANSI one refuses
        // names of MAX_PATH characters, and the limit here is on the result only.
        int wideLength = MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, nullptr, 0);
        if (wideLength <= 0) return false;
        std::vector<wchar_t> wideName(static_cast<size_t>(wideLength));
        if (MultiByteToWideChar(CP_ACP, 0, fileName.c_str(), -1, wideName.data(), wideLength) != wideLength)
            return false;
        DWORD needed = GetFullPathNameW(wideName.data(), 0, nullptr, nullptr);
        if (needed == 0) return false;
        std::vector<wchar_t> wideFull(needed);
        DWORD length = GetFullPathNameW(wideName.data(), needed, wideFull.data(), nullptr);
        if (length == 0 || length >= needed) return false;
        int size = WideCharToMultiByte(CP_ACP, 0, wideFull.data(), static_cast<int>(length), nullptr, 0,
                                       nullptr, nullptr);
        if (size <= 0 || static_cast<size_t>(size) > MaxFullPath) return false;
        std::string result(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, wideFull.data(), static_cast<int>(length), &result[0], size, nullptr,
                            nullptr);
        fullPath = std::move(result);
        return true;
    } catch (...) {
        fullPath.clear();
        return false;
    }
}

bool SplitPath(const std::string& path, PathParts& parts) {
    parts = PathParts();
    try {
        size_t dirStart = path.size() >= 2 && path[1] == ':' ? 2 : 0;
        size_t nameStart = dirStart;
        for (size_t i = dirStart; i < path.size(); ++i) {
            if (IsSeparator(path[i])) nameStart = i + 1;
        }
        size_t dot = path.rfind('.');
        size_t extStart = (dot == std::string::npos || dot < nameStart) ? path.size() : dot;

        bool ok = true;
        auto assign = [&ok](std::string& out, const std::string& value, size_t limit) {
            if (value.size() > limit) {
                ok = false;
            } else {
                out = value;
            }
        };
        assign(parts.Drive, path.substr(0, dirStart), MaxDriveChars);
        assign(parts.Directory, path.substr(dirStart, nameStart - dirStart), MaxPartChars);
        assign(parts.FileName, path.substr(nameStart, extStart - nameStart), MaxPartChars);
        assign(parts.Extension, path.substr(extStart), MaxPartChars);
        return ok;
    } catch (...) {
        parts = PathParts();
        return false;
    }
}

bool FileExists(const std::string& path) {
    return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OpenFileSize(std::FILE* file, uint64_t& size) {
    struct _stat64 info;
    if (!file || _fstat64(_fileno(file), &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Same layout as on Linux: x87 control word in the low 16 bits, the low 16 bits of MXCSR above it.
uint32_t ReadFpControlWord() {
    return (static_cast<uint32_t>(_mm_getcsr() & 0xFFFFu) << 16) | ReadX87ControlWord();
}

void RestoreFpControlWord(uint32_t word) {
    WriteX87ControlWord(static_cast<uint16_t>(word & 0xFFFFu));
    _mm_setcsr((_mm_getcsr() & 0xFFFF0000u) | (word >> 16));
}

std::string PlatformLibraryName(const std::string& windowsName) { return windowsName; }

LibraryHandle LoadLibraryByName(const std::string& windowsName) {
    if (windowsName.empty()) return nullptr;
    // No error box for a library that is missing or broken: the caller reports the failure.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(windowsName.c_str());
    SetErrorMode(oldMode);
    return reinterpret_cast<LibraryHandle>(module);
}

void* FindFunction(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(LibraryHandle library) {
    if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

void* AllocatePages(size_t size, bool) {
    if (size == 0) return nullptr;
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreePages(void* pages, size_t) {
    if (pages) VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace Platform
}  // namespace BapDb
