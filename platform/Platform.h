// The few operating-system services the library needs, behind one small interface.
#ifndef BAPDB_PLATFORM_PLATFORM_H
#define BAPDB_PLATFORM_PLATFORM_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace BapDb {
namespace Platform {

// Longest full path the loaders accept, in characters.
constexpr size_t MaxFullPath = 260;

// Absolute, normalised form of a file name (the file need not exist). False when the result would be
// empty or exceed MaxFullPath characters.
bool FullPath(const std::string& fileName, std::string& fullPath);

// A path split into drive (at most 3 characters with terminator, "" on POSIX, "C:" on Windows), directory,
// file name and extension (each at most 256 with terminator, '.' included in the extension). Parts that do
// not fit are left empty and the call returns false.
struct PathParts {
    std::string Drive;
    std::string Directory;
    std::string FileName;
    std::string Extension;
};
bool SplitPath(const std::string& path, PathParts& parts);

// True when a file (or directory) of that name exists.
bool FileExists(const std::string& path);

// Size in bytes of an open file, 64-bit on every system.
bool OpenFileSize(std::FILE* file, uint64_t& size);

// Floating-point control state (rounding, exception masks), read and restored around foreign code.
uint32_t ReadFpControlWord();
void RestoreFpControlWord(uint32_t word);

// Dynamic libraries by their Windows name ("XMB64.dll"; on Linux looked up as "libXMB64.so" and as
// "XMB64.so").
using LibraryHandle = void*;
LibraryHandle LoadLibraryByName(const std::string& windowsName);
void* FindFunction(LibraryHandle library, const char* name);
void FreeLibrary(LibraryHandle library);
// The platform file name for a Windows library name (the name itself on Windows).
std::string PlatformLibraryName(const std::string& windowsName);

// Memory straight from the system, for large buffers that live while one document loads: given back whole
// when freed, so it leaves no hole in the heap, and pages never written take no memory. With populate
// (for a buffer that is written whole at once) the pages are all made at once where the system allows it.
// Null when there is none; free with the size that was asked for.
void* AllocatePages(size_t size, bool populate = false);
void FreePages(void* pages, size_t size);

}  // namespace Platform
}  // namespace BapDb

#endif
