// The export table of libbapdb.so: the entry points and the interface classes, nothing else (Linux).
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Defined dynamic symbols of an ELF64 shared object (the linker's own markers included).
std::vector<std::string> DefinedDynamicSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // A path that cannot be opened reads as zero bytes and ends here too. The caller gets an empty
    // list, which the test rejects before it looks at single names.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // Copies section header i out of the file. If it would end behind the file, the zeroed struct
    // comes back; its type is SHT_NULL, so the loop below passes over it.
    auto section = [&](size_t i) {
        Elf64_Shdr s{};
        size_t at = header.e_shoff + i * header.e_shentsize;
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (size_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr dynsym = section(i);
        // The entry size is the step of the symbol loop, so a size of zero would never move it
        // forward.
        if (dynsym.sh_type != SHT_DYNSYM || dynsym.sh_entsize == 0) continue;
        // For a dynamic symbol table, sh_link is the index of the string section that its st_name
        // offsets point into.
        Elf64_Shdr strtab = section(dynsym.sh_link);
        for (size_t at = dynsym.sh_offset; at + sizeof(Elf64_Sym) <= dynsym.sh_offset + dynsym.sh_size &&
                                           at + sizeof(Elf64_Sym) <= file.size();
             at += dynsym.sh_entsize) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof symbol);
            unsigned bind = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are what the library imports, and local ones cannot be linked
            // against; neither is an export.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || bind == STB_LOCAL) continue;
            if (ELF64_ST_VISIBILITY(symbol.st_other) != STV_DEFAULT) continue;
            size_t name = strtab.sh_offset + symbol.st_name;
            if (name < file.size()) names.emplace_back(file.data() + name);
        }
    }
    return names;
}

// __cxa_demangle returns a malloc'ed buffer, so the text is copied before it is freed. C names
// such as _init are not mangled: the call fails and the name comes back unchanged.
std::string Demangle(const std::string& name) {
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

// Accepts the class name itself, its vtable and typeinfo symbols, and its members. A bare prefix
// match would not do: the "::" behind the name keeps BapDb::IMsgOther::Run from passing as a
// member of IMsg.
bool IsInterfaceSymbol(const std::string& demangled) {
    static const char* const interfaces[] = {"IManager",       "INetwork",          "IMsg",
                                             "IMsgParam",      "IMsgParamNode",     "IDbNode",
                                             "IVersionFilter", "IVersionFilterItem"};
    static const char* const prefixes[] = {"vtable for ", "typeinfo for ", "typeinfo name for ", ""};
    for (const char* cls : interfaces) {
        for (const char* prefix : prefixes) {
            std::string exact = std::string(prefix) + "BapDb::" + cls;
            if (demangled == exact) return true;
            if (*prefix == '\0' && demangled.rfind(exact + "::", 0) == 0) return true;
        }
    }
    return false;
}

TEST(HostSession, SharedLibraryExportsOnlyEntryPointsAndInterfaces) {
    const std::vector<std::string> symbols = DefinedDynamicSymbols(BAPDB_SHARED_LIBRARY);
    ASSERT_FALSE(symbols.empty());
    const std::string linkerMarkers[] = {"_init", "_fini", "_edata", "_end", "__bss_start"};
    std::vector<std::string> entryPoints;
    for (const std::string& symbol : symbols) {
        if (symbol == "BapDbManagerCreate" || symbol == "BapDbManagerDestroy" ||
            symbol == "BapDbIsCompatibleInterface") {
            // Collected rather than skipped, so that the count at the end also fails when one of
            // the three is missing.
            entryPoints.push_back(symbol);
            continue;
        }
        if (std::find(std::begin(linkerMarkers), std::end(linkerMarkers), symbol) != std::end(linkerMarkers))
            continue;
        EXPECT_TRUE(IsInterfaceSymbol(Demangle(symbol))) << "unexpected export: " << Demangle(symbol);
    }
    EXPECT_EQ(entryPoints.size(), 3u);
}

}  // namespace
