// The one notation for expected entries: a line with every field a host reads, over the exported entry
// interface, so that unit tests and host tests write expectations alike. Standard library and public
// headers only: the host-level tests include it too.
#ifndef BAPDB_TESTS_SUPPORT_ENTRYTEXT_H
#define BAPDB_TESTS_SUPPORT_ENTRYTEXT_H

#include <cstdio>
#include <string>

#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Test {

// NoPartType leaves out " pt<part>", for expectations written without it. Structure keeps only what
// shapes the entry list, for checks of order and nesting: "kind[ e<error>] n=[ i=][ r=]".
enum class EntryFormat { Full, NoPartType, Structure };

template <typename... Args>
std::string Printed(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// "kind@position bytes/bits pt<part> L<level> e<error>[ M] n= v= h= s= p=[ i=][ f=][ r=][ u=][ x=]":
// index, physical and raw value, unit and factor only where the entry has them; zero bytes in the
// symbol text show as \0.
inline std::string DescribeEntryWithSymbol(IMsgParam& e, const std::string& symbolText,
                                           EntryFormat format = EntryFormat::Full) {
    if (format == EntryFormat::Structure) {
        std::string text = Printed("%u", e.GetKind());
        if (e.GetErrorCode() != 0) text += Printed(" e%u", e.GetErrorCode());
        text += std::string(" n=") + e.GetName();
        if (e.HasArrayIndex()) text += Printed(" i=%u", e.GetArrayIndex());
        if (e.HasRawValue()) text += Printed(" r=%lld", static_cast<long long>(e.GetRawValue()));
        return text;
    }
    std::string symbol;
    for (char c : symbolText) symbol += c ? std::string(1, c) : std::string("\\0");
    std::string text =
        Printed("%u@%u %u/%u", e.GetKind(), e.GetPosition(), e.GetByteLength(), e.GetBitLength());
    if (format == EntryFormat::Full) text += Printed(" pt%u", e.GetPartType());
    text += Printed(" L%u e%u%s", e.GetLevel(), e.GetErrorCode(), e.IsMarked() ? " M" : "");
    text += std::string(" n=") + e.GetName() + " v=" + e.GetValueText() + " h=" + e.GetRawHex() +
            " s=" + symbol + " p=" + e.GetPath();
    if (e.HasArrayIndex()) text += Printed(" i=%u", e.GetArrayIndex());
    if (e.HasPhysValue()) text += Printed(" f=%g", e.GetPhysValue());
    if (e.HasRawValue()) text += Printed(" r=%lld", static_cast<long long>(e.GetRawValue()));
    if (e.HasUnit()) text += std::string(" u=") + e.GetUnit();
    if (e.HasFactor()) text += Printed(" x=%g", e.GetFactor());
    return text;
}

inline std::string DescribeEntry(IMsgParam& e, EntryFormat format = EntryFormat::Full) {
    return DescribeEntryWithSymbol(e, e.GetSymbolText(), format);
}

}  // namespace Test
}  // namespace BapDb

#endif
