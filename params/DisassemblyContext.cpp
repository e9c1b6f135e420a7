// Entry bookkeeping of one payload decoding.
#include "params/DisassemblyContext.h"

#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <utility>

#include "core/EntryArena.h"
#include "core/MsgParam.h"
#include "import/Diagnostics.h"
#include "params/DbParam.h"
#include "params/EntryTexts.h"

namespace BapDb {

namespace {

// Longest formatted error text; a parameter name may be up to 255 characters and must not overflow it.
constexpr size_t MaxErrorTextChars = 300;

std::string ErrorText(uint32_t code, const std::string& name) {
    std::string text;
    switch (code) {
        case ErrorExceedsLength:
            text = FormatText("Parameter '%s' exceeds message length", name.c_str());
            break;
        case ErrorStringTruncated:
            text = "End of message while disassembling string";
            break;
        case ErrorBytesLeft:
            text = "Bytes left";
            break;
        default:
            text = FormatText("Unknown error while disassembling '%s'", name.c_str());
            break;
    }
    // The cut applies to the text inside the marks; the "# " and " #" around it add four more
    // characters.
    if (text.size() > MaxErrorTextChars) text.resize(MaxErrorTextChars);
    return "# " + text + " #";
}

}  // namespace

size_t CFunctionSet::size() const {
    size_t count = 0;
    // Each round clears the lowest set bit, so the loop runs once per id: 1100 in binary becomes
    // 1000, then 0, which counts 2.
    for (uint64_t bits = Bits; bits != 0; bits &= bits - 1) ++count;
    return count;
}

// Walks the ids upwards; operator<< goes through this set, so ids print in ascending order, such
// as {2, 3, 10}.
std::set<int32_t> CFunctionSet::ToSet() const {
    std::set<int32_t> ids;
    for (int32_t id = 0; id < 64; ++id) {
        if (count(id)) ids.insert(id);
    }
    return ids;
}

std::ostream& operator<<(std::ostream& out, const CFunctionSet& ids) {
    out << '{';
    const char* separator = "";
    for (int32_t id : ids.ToSet()) {
        out << separator << id;
        separator = ", ";
    }
    return out << '}';
}

void* CDisassemblyContext::ArenaAllocate(size_t size) { return Arena->Allocate(size); }

void CDisassemblyContext::AppendParam(CMsgParam* entry) {
    if (entry == nullptr) return;
    // The flag is set before the entry is stored, so the decoding counts as failed even if the
    // list cannot take the error entry.
    if (entry->Kind == EntryError) Error = 1;
    try {
        Params.push_back(entry);
    } catch (const std::bad_alloc&) {
        // The list cannot grow: the entry is dropped rather than leaked.
        entry->Release();
        return;
    }
    ++ParamCount;
}

void CDisassemblyContext::AddErrorParam(uint32_t code, const std::string& name, const uint8_t* bytes,
                                        int32_t byteCount, int32_t position) {
    CMsgParam* entry = nullptr;
    try {
        // Null bytes or a count of 0 or less give an entry without data, and the hex dump below is
        // then left out.
        const uint32_t count = (bytes != nullptr && byteCount > 0) ? static_cast<uint32_t>(byteCount) : 0;
        entry = NewEntry(EntryError, count ? bytes : nullptr, count, static_cast<uint32_t>(position));
        entry->ErrorCode = code;
        entry->Marked = code == ErrorBytesLeft ? 0 : 1;
        // Errors stand at the level of the operation's own parameters, however deep the failing one sits.
        entry->Level = static_cast<uint32_t>(LevelOffset + OperationParamDepth);
        if (Has(SetNames)) {
            const std::string text = ErrorText(code, name);
            entry->CopyText(entry->Name, text.data(), text.size());
        }
        if (Has(SetRawHex) && entry->ByteLength > 0)
            WriteHexDump(entry->Data, entry->ByteLength,
                         entry->NewText(entry->RawHex, 2 * entry->ByteLength));
    } catch (const std::bad_alloc&) {
        // Out of memory: the decoding must still stop, so the error is recorded without its entry.
        if (entry) entry->Release();
        Error = 1;
        return;
    }
    // Called outside the try block because AppendParam deals with its own allocation failure and
    // releases the entry itself; releasing it here as well would free it twice.
    AppendParam(entry);
}

// A node has at most one index: a known node is updated in place, in either store, before a new
// pair is added.
void CDisassemblyContext::SetArrayIndex(const CNode* node, int32_t index) {
    for (uint32_t i = 0; i < IndexCount; ++i) {
        if (Indices[i].first == node) {
            Indices[i].second = index;
            return;
        }
    }
    for (auto& known : MoreIndices) {
        if (known.first == node) {
            known.second = index;
            return;
        }
    }
    // The first four nodes fit in the context itself, and the vector is used from the fifth on.
    // GetArrayIndex searches the two stores in the same order.
    if (IndexCount < InlineIndexCount) {
        Indices[IndexCount++] = {node, index};
    } else {
        MoreIndices.emplace_back(node, index);
    }
}

CEntryText CDisassemblyContext::KeepText(const std::string& text) {
    if (Arena) {
        char* kept = Arena->AllocateText(text.size());
        std::memcpy(kept, text.data(), text.size());
        return CEntryText(kept, text.size());
    }
    // The returned text points into the stored string. List elements stay where they are when more
    // are added, so earlier results remain valid.
    OwnTexts.push_back(text);
    return CEntryText::Of(OwnTexts.back());
}

std::string CDisassemblyContext::GetIndexSuffix(const CNode* node) const {
    const int32_t index = GetArrayIndex(node);
    // GetArrayIndex answers -1 for a node without an index, while index 0 is a real one and gives
    // "[0]".
    if (index < 0) return std::string();
    return "[" + std::to_string(index) + "]";
}

std::vector<CMsgParam*> CDisassemblyContext::TakeParams() {
    std::vector<CMsgParam*> taken;
    // The swap leaves the context with an empty list, so the entries have one owner afterwards:
    // the caller. Error and Pos keep their values.
    taken.swap(Params);
    ParamCount = 0;
    return taken;
}

}  // namespace BapDb
