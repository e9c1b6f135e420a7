// The one notation for expected entries: a line with every field a host reads, over the exported entry
// interface, so that unit tests and host tests write expectations alike. Standard library and public
// headers only: the host-level tests include it too.
#ifndef BAPDB_TESTS_SUPPORT_ENTRYTEXT_H
#define BAPDB_TESTS_SUPPORT_ENTRYTEXT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bapdb/IMsgParam.h"

namespace BapDb {
namespace Test {

// NoPartType leaves out " d=<data> pt<part>", for expectations written without it. Structure keeps only what
// shapes the entry list, for checks of order and nesting: "kind[ e<error>] n=[ i=][ r=]".
enum class EntryFormat { Full, NoPartType, Structure };

template <typename... Args>
std::string Printed(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// A text that reads back as the same double, so that two different values never print alike (a wrong
// low digit shows): whole numbers in all their digits, others in the shortest %g that reads back
// ("0.05", not 0.050000000000000003).
inline std::string ExactNumber(double value) {
    if (value > -1e17 && value < 1e17 && value == static_cast<double>(static_cast<long long>(value)))
        return Printed("%.0f", value);
    for (int precision = 1; precision < 17; ++precision) {
        std::string text = Printed("%.*g", precision, value);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return Printed("%.17g", value);
}

// The bytes the entry was decoded from, as hex.
inline std::string DataHex(IMsgParam& e) {
    std::string text;
    const uint8_t* data = e.GetData();
    for (uint32_t i = 0; data != nullptr && i < e.GetByteLength(); ++i) text += Printed("%02X", data[i]);
    return text;
}

// "kind@position bytes/bits d=<data> pt<part> L<level> e<error>[ M] n= v= h= s= p=[ i=][ f=][ r=][ u=][ x=]":
// the data bytes as hex; index, physical and raw value, unit and factor only where the entry has them,
// physical value and factor exactly; zero bytes in the symbol text show as \0.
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
    if (format == EntryFormat::Full) text += " d=" + DataHex(e) + Printed(" pt%u", e.GetPartType());
    text += Printed(" L%u e%u%s", e.GetLevel(), e.GetErrorCode(), e.IsMarked() ? " M" : "");
    text += std::string(" n=") + e.GetName() + " v=" + e.GetValueText() + " h=" + e.GetRawHex() +
            " s=" + symbol + " p=" + e.GetPath();
    if (e.HasArrayIndex()) text += Printed(" i=%u", e.GetArrayIndex());
    if (e.HasPhysValue()) text += " f=" + ExactNumber(e.GetPhysValue());
    if (e.HasRawValue()) text += Printed(" r=%lld", static_cast<long long>(e.GetRawValue()));
    if (e.HasUnit()) text += std::string(" u=") + e.GetUnit();
    if (e.HasFactor()) text += " x=" + ExactNumber(e.GetFactor());
    return text;
}

inline std::string DescribeEntry(IMsgParam& e, EntryFormat format = EntryFormat::Full) {
    return DescribeEntryWithSymbol(e, e.GetSymbolText(), format);
}

}  // namespace Test
}  // namespace BapDb

#endif
