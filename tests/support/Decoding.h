// Decoding a payload in a test: the context, its payload and the entries it produced, described as text.
#ifndef BAPDB_TESTS_SUPPORT_DECODING_H
#define BAPDB_TESTS_SUPPORT_DECODING_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/MsgParam.h"
#include "params/DisassemblyContext.h"
#include "support/EntryText.h"

namespace BapDb {
namespace Test {

// The entry's own symbol text, zero bytes included.
inline std::string DescribeEntry(CMsgParam& e, EntryFormat format = EntryFormat::Full) {
    return DescribeEntryWithSymbol(e, e.SymbolText, format);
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
        for (CMsgParam* entry : Context.Params) out.push_back(DescribeEntry(*entry, format));
        return out;
    }

    std::vector<uint8_t> Payload;
    CDisassemblyContext Context;
};

}  // namespace Test
}  // namespace BapDb

#endif
