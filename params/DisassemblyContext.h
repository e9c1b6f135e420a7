// State of one payload decoding, carried from the message through the operation to every parameter.
#ifndef BAPDB_PARAMS_DISASSEMBLYCONTEXT_H
#define BAPDB_PARAMS_DISASSEMBLYCONTEXT_H

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <list>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bapdb/Constants.h"
#include "core/MsgParam.h"

namespace BapDb {

class CEntryArena;
class CNode;
class IDbNode;

// The function ids a function list named (0..63, one bit each): set-like, without a node per id.
class CFunctionSet {
  public:
    CFunctionSet() = default;
    CFunctionSet(std::initializer_list<int32_t> ids) {
        for (int32_t id : ids) insert(id);
    }
    CFunctionSet& operator=(std::initializer_list<int32_t> ids) {
        *this = CFunctionSet(ids);
        return *this;
    }
    // Ids outside 0..63 are no function ids: they are not kept.
    void insert(int32_t id) {
        if (id >= 0 && id < 64) Bits |= uint64_t{1} << id;
    }
    size_t count(int32_t id) const { return id >= 0 && id < 64 ? (Bits >> id) & 1 : 0; }
    size_t size() const;
    bool empty() const { return Bits == 0; }
    void clear() { Bits = 0; }
    void swap(CFunctionSet& other) { std::swap(Bits, other.Bits); }
    std::set<int32_t> ToSet() const;
    bool operator==(const CFunctionSet& other) const { return Bits == other.Bits; }
    bool operator==(const std::set<int32_t>& ids) const { return ToSet() == ids; }
    template <typename T>
    bool operator!=(const T& other) const {
        return !(*this == other);
    }

  private:
    uint64_t Bits = 0;
};
std::ostream& operator<<(std::ostream& out, const CFunctionSet& ids);

// The container whose fields are being decoded, with its depth in the tree and its path, so that a
// field's level and path extend the container's instead of walking up the tree for every entry.
struct DecodeScope {
    const CNode* Node = nullptr;
    int32_t Depth = 0;
    CEntryText Path;
    bool HasPath = false;  // Path was made (only when paths are asked for)
};

class CDisassemblyContext {
  public:
    CDisassemblyContext() = default;
    CDisassemblyContext(const uint8_t* data, int32_t length, uint32_t flags, uint32_t maxParams)
        : Data(data), Length(length), Flags(flags), MaxParams(maxParams) {}
    // Copyable as a whole (StatusAll decodes nested operations in copies); a copy shares the entry
    // pointers, which the context never frees, and the arena.
    CDisassemblyContext(const CDisassemblyContext&) = default;
    CDisassemblyContext& operator=(const CDisassemblyContext&) = default;
    // Frees the list and maps, never the entries.
    ~CDisassemblyContext() = default;

    // Data + Pos when n more bytes are present, else null; moves nothing. Summed in 64 bits: Pos may
    // sit at the top of its range after a skipped share.
    const uint8_t* PeekBytes(int32_t n) const {
        const bool present = Data != nullptr && Pos >= 0 && n >= 0 &&
                             static_cast<int64_t>(Pos) + n <= static_cast<int64_t>(Length);
        return present ? Data + Pos : nullptr;
    }
    // A new entry in the message's arena, or on the heap without one; throws std::bad_alloc.
    template <typename... Args>
    CMsgParam* NewEntry(Args... args) {
        if (!Arena) return new CMsgParam(args...);
        return new (ArenaAllocate(sizeof(CMsgParam))) CMsgParam(Arena, args...);
    }
    // Takes the entry over; an entry that cannot be stored is released.
    void AppendParam(CMsgParam* entry);
    void AppendParam(std::unique_ptr<CMsgParam> entry) { AppendParam(entry.release()); }
    // Appends an error entry (kind 1) with the texts of its code.
    void AddErrorParam(uint32_t code, const std::string& name, const uint8_t* bytes, int32_t byteCount,
                       int32_t position);
    void SetArrayIndex(const CNode* node, int32_t index);
    int32_t GetArrayIndex(const CNode* node) const {
        for (uint32_t i = 0; i < IndexCount; ++i) {
            if (Indices[i].first == node) return Indices[i].second;
        }
        for (const auto& known : MoreIndices) {
            if (known.first == node) return known.second;
        }
        return -1;
    }
    // "[n]" for a node with a current array index, else "".
    std::string GetIndexSuffix(const CNode* node) const;
    // Characters that last as long as the decoding's entries (the arena), or, without an arena, as long
    // as the context; for texts that several entries share, such as a container's path.
    CEntryText KeepText(const std::string& text);

    bool Has(uint32_t flag) const { return (Flags & flag) != 0; }
    // Entries already produced, for the owner to take over.
    std::vector<CMsgParam*> TakeParams();

    std::vector<CMsgParam*> Params;
    int32_t ParamCount = 0;
    uint8_t RecordAddress = 255;
    uint8_t PosTransmitted = 1;
    uint8_t IndexSize16 = 1;
    uint8_t ReportBytesLeft = 1;
    // An entry's level is LevelOffset plus its parameter's depth in the tree. An operation's own
    // parameters sit below network, LSG and function, so the offset puts them at level 0; each nesting
    // that decodes other operations (StatusAll) raises it by one.
    static constexpr int16_t OperationParamDepth = 3;
    int16_t LevelOffset = -OperationParamDepth;
    int32_t Pos = 0;
    int32_t NibbleState = 1;  // 1: next nibble is the high nibble of Data[Pos]; 0: the low one
    uint8_t Error = 0;
    IDbNode* Lsg = nullptr;
    IDbNode* Fct = nullptr;
    IDbNode* Op = nullptr;
    const uint8_t* Data = nullptr;
    int32_t Length = 0;
    uint32_t Flags = 0;
    uint32_t MaxParams = 0;
    CFunctionSet StatusFunctions;
    // The message's storage for entries and texts (not owned); null when decoding without a message.
    CEntryArena* Arena = nullptr;
    DecodeScope Scope;

  private:
    void* ArenaAllocate(size_t size);
    // The current element index of each array element node seen: few (one per nesting of arrays), so a
    // short list searched in order, kept inside the context.
    static constexpr uint32_t InlineIndexCount = 4;
    std::pair<const CNode*, int32_t> Indices[InlineIndexCount] = {};
    uint32_t IndexCount = 0;
    std::vector<std::pair<const CNode*, int32_t>> MoreIndices;
    // KeepText's characters without an arena; a list, so that they never move.
    std::list<std::string> OwnTexts;
};

}  // namespace BapDb

#endif
