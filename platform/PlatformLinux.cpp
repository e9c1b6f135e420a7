// Linux implementation of the platform layer.
#include <dlfcn.h>
#include <fenv.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
// ReadFpControlWord and RestoreFpControlWord must both test this macro, because the saved word has
// a different layout in each branch.
#define BAPDB_X86_FP 1
#endif

namespace BapDb {
namespace Platform {

namespace {

// Longest component SplitPath hands out, terminator excluded.
constexpr size_t MaxDriveChars = 3 - 1;
// A part of 255 characters fits and one of 256 does not.
constexpr size_t MaxPartChars = 256 - 1;

// ERANGE means the buffer was too small, so it is retried at four times the size: 4096, 16384,
// 65536, then 262144 bytes. Other errors end the search at once.
bool CurrentDirectory(std::string& dir) {
    std::vector<char> buffer(4096);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (getcwd(buffer.data(), buffer.size())) {
            dir = buffer.data();
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 4);
    }
    return false;
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    size_t n = std::strlen(suffix);
    // The length test comes first so that the subtraction cannot point before the text.
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

}  // namespace

// With "/home/u" as current directory, "../a/./b.xml" becomes "/home/a/b.xml". The output is
// cleared before the name is read, so the two arguments must not be the same string. On failure it
// stays empty.
bool FullPath(const std::string& fileName, std::string& fullPath) {
    fullPath.clear();
    if (fileName.empty()) return false;
    try {
        std::string joined;
        if (fileName[0] == '/') {
            joined = fileName;
        } else {
            if (!CurrentDirectory(joined)) return false;
            joined += '/';
            joined += fileName;
        }
        // Lexical normalisation: the file need not exist and symbolic links are kept, as on Windows.
        std::vector<std::string> parts;
        size_t pos = 0;
        // The end position itself is still visited, giving an empty part that is dropped; pos then
        // passes the size and the loop ends.
        while (pos <= joined.size()) {
            size_t slash = joined.find('/', pos);
            if (slash == std::string::npos) slash = joined.size();
            std::string part = joined.substr(pos, slash - pos);
            if (part == "..") {
                // At the root there is nothing to remove, so "/../a" becomes "/a".
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(std::move(part));
            }
            pos = slash + 1;
        }
        std::string result;
        for (const std::string& part : parts) {
            result += '/';
            result += part;
        }
        // Happens when no part is left, as for "/" or "/a/..".
        if (result.empty()) result = "/";
        // Measured after normalisation, so a longer input whose parts cancel out can still pass.
        if (result.size() > MaxFullPath) return false;
        fullPath = std::move(result);
        return true;
    } catch (...) {
        fullPath.clear();
        return false;
    }
}

// "/data/a.b/x.tar.gz" splits into directory "/data/a.b/" with its slash kept, file name "x.tar"
// and extension ".gz".
bool SplitPath(const std::string& path, PathParts& parts) {
    parts = PathParts();
    try {
        size_t slash = path.rfind('/');
        size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        size_t dot = path.rfind('.');
        // A dot before the name belongs to a directory, so "/a.b/file" has no extension. A name
        // such as ".profile" is all extension.
        size_t extStart = (dot == std::string::npos || dot < nameStart) ? path.size() : dot;

        bool ok = true;
        // A part that is too long only clears ok, so the remaining parts are still filled in.
        auto assign = [&ok](std::string& out, const std::string& value, size_t limit) {
            if (value.size() > limit) {
                ok = false;
            } else {
                out = value;
            }
        };
        assign(parts.Drive, std::string(), MaxDriveChars);
        assign(parts.Directory, path.substr(0, nameStart), MaxPartChars);
        assign(parts.FileName, path.substr(nameStart, extStart - nameStart), MaxPartChars);
        assign(parts.Extension, path.substr(extStart), MaxPartChars);
        return ok;
    } catch (...) {
        parts = PathParts();
        return false;
    }
}

// stat follows symbolic links, so a link whose target is gone counts as absent.
bool FileExists(const std::string& path) {
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool OpenFileSize(std::FILE* file, uint64_t& size) {
    struct stat info;
    // Asks the descriptor, so bytes still waiting in the stream's write buffer are not counted. On
    // failure size keeps its old value.
    if (!file || fstat(fileno(file), &info) != 0 || info.st_size < 0) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Layout of the word: x87 control word in the low 16 bits, the low 16 bits of MXCSR above it.
uint32_t ReadFpControlWord() {
#ifdef BAPDB_X86_FP
    fpu_control_t x87 = 0;
    _FPU_GETCW(x87);
    return (static_cast<uint32_t>(_mm_getcsr() & 0xFFFFu) << 16) | (static_cast<uint32_t>(x87) & 0xFFFFu);
#else
    // Without the x86 registers the word holds the rounding mode alone, not the exception masks.
    return static_cast<uint32_t>(fegetround());
#endif
}

// Expects a word from ReadFpControlWord of the same build. For 0x1F80037F the x87 unit gets 0x037F
// and MXCSR 0x1F80.
void RestoreFpControlWord(uint32_t word) {
#ifdef BAPDB_X86_FP
    fpu_control_t x87 = static_cast<fpu_control_t>(word & 0xFFFFu);
    _FPU_SETCW(x87);
    // The upper half of MXCSR was never saved, so its current bits are kept.
    _mm_setcsr((_mm_getcsr() & 0xFFFF0000u) | (word >> 16));
#else
    fesetround(static_cast<int>(word));
#endif
}

// "dir/XMB64.DLL" becomes "dir/libXMB64.so"; a name without ".dll" gets the same prefix and
// suffix. Only '/' separates directories. An empty result means there was no base name or an
// exception occurred.
std::string PlatformLibraryName(const std::string& windowsName) {
    try {
        size_t slash = windowsName.rfind('/');
        size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        std::string base = windowsName.substr(nameStart);
        if (EndsWithNoCase(base, ".dll")) base.resize(base.size() - 4);
        if (base.empty()) return std::string();
        return windowsName.substr(0, nameStart) + "lib" + base + ".so";
    } catch (...) {
        return std::string();
    }
}

LibraryHandle LoadLibraryByName(const std::string& windowsName) {
    try {
        std::string first = PlatformLibraryName(windowsName);
        if (first.empty()) return nullptr;
        // RTLD_NOW makes unresolved functions fail here rather than at their first call, and
        // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
        // later.
        if (void* handle = dlopen(first.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        // Same name without the "lib" prefix.
        size_t slash = first.rfind('/');
        size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        // Skipping three characters is valid because PlatformLibraryName puts "lib" right after
        // the last slash.
        std::string second = first.substr(0, nameStart) + first.substr(nameStart + 3);
        return dlopen(second.c_str(), RTLD_NOW | RTLD_LOCAL);
    } catch (...) {
        return nullptr;
    }
}

void* FindFunction(LibraryHandle library, const char* name) {
    if (!library || !name) return nullptr;
    return dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
    if (library) dlclose(library);
}

void* AllocatePages(size_t size, bool populate) {
    // mmap rejects a length of zero, so this case is answered beforehand.
    if (size == 0) return nullptr;
    // One call instead of a page fault per page.
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0);
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is translated for callers that
    // test for null.
    return pages == MAP_FAILED ? nullptr : pages;
}

void FreePages(void* pages, size_t size) {
    // munmap works by range: a size smaller than the one allocated would leave the remaining pages
    // mapped.
    if (pages) munmap(pages, size);
}

}  // namespace Platform
}  // namespace BapDb
