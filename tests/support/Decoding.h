// Decoding a payload in a test: the context, its payload and the entries it produced, described as text.
#ifndef BAPDB_TESTS_SUPPORT_DECODING_H
#define BAPDB_TESTS_SUPPORT_DECODING_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/DisassemblyContext.h"

namespace BapDb {
namespace Test {

// NoPartType leaves out " pt<part>", for expectations written without it.
enum class EntryFormat { Full, NoPartType };

// One line per entry with the fields a host reads:
// "kind@position bytes/bits pt<part> L<level> e<error>[ M] n= v= h= s= p=[ i=][ f=][ r=]";
// zero bytes in the symbol text show as \0.
inline std::string DescribeEntry(const CMsgParam& e, EntryFormat format = EntryFormat::Full) {
    std::string symbol;
    for (char c : e.SymbolText) symbol += c ? std::string(1, c) : std::string("\\0");
    std::string text = FormatText("%u@%u %u/%u", e.Kind, e.Position, e.ByteLength, e.BitLength);
    if (format == EntryFormat::Full) text += FormatText(" pt%u", e.PartType);
    text += FormatText(" L%u e%u%s n=%s v=%s h=%s s=%s p=%s", e.Level, e.ErrorCode, e.Marked ? " M" : "",
                       e.Name.c_str(), e.ValueText.c_str(), e.RawHex.c_str(), symbol.c_str(), e.Path.c_str());
    if (e.ArrayIndex != CMsgParam::NoArrayIndex) text += FormatText(" i=%u", e.ArrayIndex);
    if (e.HasPhys) text += FormatText(" f=%g", e.PhysValue);
    if (e.HasRaw) text += FormatText(" r=%lld", static_cast<long long>(e.RawValue));
    return text;
}

// A short token per entry for structure checks: "Name:raw@index", "{Record", "[Array:count", "!code" for
// errors.
inline std::string EntryToken(const CMsgParam& e) {
    std::string s;
    if (e.Kind == EntryError)
        s = "!" + std::to_string(e.ErrorCode);
    else if (e.Kind == EntryRecord)
        s = "{" + e.Name;
    else if (e.Kind == EntryArray)
        s = "[" + e.Name + (e.HasRaw ? ":" + std::to_string(e.RawValue) : "");
    else
        s = e.Name + ":" + std::to_string(e.RawValue);
    if (e.ArrayIndex != CMsgParam::NoArrayIndex) s += "@" + std::to_string(e.ArrayIndex);
    return s;
}

// A context over its own copy of the payload; the entries it produced are freed with it.
struct Decoding {
    Decoding(std::vector<uint8_t> payload, uint32_t flags, uint32_t maxParams = 1000)
        : Payload(std::move(payload)),
          Context(Payload.data(), static_cast<int32_t>(Payload.size()), flags, maxParams) {}
    ~Decoding() {
        for (CMsgParam* entry : Context.TakeParams()) delete entry;
    }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    CMsgParam* Entry(size_t index) const {
        return index < Context.Params.size() ? Context.Params[index] : nullptr;
    }
    std::vector<std::string> Entries(EntryFormat format = EntryFormat::Full) const {
        std::vector<std::string> out;
        for (const CMsgParam* entry : Context.Params) out.push_back(DescribeEntry(*entry, format));
        return out;
    }
    std::vector<std::string> Tokens() const {
        std::vector<std::string> out;
        for (const CMsgParam* entry : Context.Params) out.push_back(EntryToken(*entry));
        return out;
    }

    std::vector<uint8_t> Payload;
    CDisassemblyContext Context;
};

}  // namespace Test
}  // namespace BapDb

#endif
