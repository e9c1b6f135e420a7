// Storage for the entries of one decoding and their texts: memory handed out in order from a few large
// blocks and given back all at once, so that an entry costs no allocation of its own.
#ifndef BAPDB_CORE_ENTRYARENA_H
#define BAPDB_CORE_ENTRYARENA_H

#include <cstddef>
#include <cstdint>

namespace BapDb {

class CEntryArena {
  public:
    CEntryArena() = default;
    CEntryArena(const CEntryArena&) = delete;
    CEntryArena& operator=(const CEntryArena&) = delete;
    ~CEntryArena();

    // Suitably aligned memory for any object; throws std::bad_alloc when no block can be had.
    void* Allocate(size_t size) {
        // Texts leave the cursor anywhere: the object starts at the next aligned address.
        const size_t padding = static_cast<size_t>(-reinterpret_cast<uintptr_t>(Cursor)) & (Alignment - 1);
        if (padding + size > static_cast<size_t>(End - Cursor)) return AllocateInNewBlock(size);
        char* memory = Cursor + padding;
        Cursor = memory + size;
        return memory;
    }
    // Room for size characters and the terminating NUL, which is already written.
    char* AllocateText(size_t size) {
        char* text = static_cast<char*>(AllocateUnaligned(size + 1));
        text[size] = '\0';
        return text;
    }
    // Gives back everything handed out. The memory is kept for the next decoding, in one block as large
    // as all the blocks together, so that a decoding that needed several blocks needs one from then on.
    void Reset();
    // Bytes of block memory held.
    size_t GetCapacity() const { return Capacity; }
    // Bytes that stay unchanged as long as the entries of the arena (the payload the entries are decoded
    // from): an entry over some of them refers to them instead of copying them. None at first.
    void SetLastingBytes(const uint8_t* bytes, size_t size) {
        LastingBegin = bytes;
        LastingEnd = bytes ? bytes + size : nullptr;
    }
    bool Lasts(const uint8_t* bytes, size_t count) const {
        // As addresses: the bytes may belong to any object.
        const uintptr_t at = reinterpret_cast<uintptr_t>(bytes);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(LastingBegin);
        const uintptr_t end = reinterpret_cast<uintptr_t>(LastingEnd);
        return bytes && LastingBegin && at >= begin && at < end && count <= end - at;
    }

  private:
    struct Block {
        Block* Next;
        size_t Size;  // usable bytes after the header
    };
    static constexpr size_t Alignment = alignof(std::max_align_t);
    static constexpr size_t FirstBlockSize = 4096;

    void* AllocateUnaligned(size_t size) {
        if (size > static_cast<size_t>(End - Cursor)) return AllocateInNewBlock(size);
        void* memory = Cursor;
        Cursor += size;
        return memory;
    }
    void* AllocateInNewBlock(size_t size);
    void FreeBlocks();

    const uint8_t* LastingBegin = nullptr;
    const uint8_t* LastingEnd = nullptr;
    Block* Blocks = nullptr;  // the block in use first
    char* Cursor = nullptr;
    char* End = nullptr;
    size_t Capacity = 0;
};

}  // namespace BapDb

#endif
