#include "core/EntryArena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace BapDb {

namespace {

constexpr size_t HeaderSize = 2 * alignof(std::max_align_t);

}  // namespace

CEntryArena::~CEntryArena() { FreeBlocks(); }

void CEntryArena::FreeBlocks() {
    while (Blocks) {
        Block* next = Blocks->Next;
        ::operator delete(Blocks);
        Blocks = next;
    }
    Cursor = End = nullptr;
    Capacity = 0;
}

void* CEntryArena::AllocateInNewBlock(size_t size) {
    static_assert(sizeof(Block) <= HeaderSize, "the block header fits its room");
    // Each block at least doubles the memory held, so a decoding needs few blocks.
    const size_t usable = std::max({size, FirstBlockSize, Capacity});
    if (usable > SIZE_MAX - HeaderSize) throw std::bad_alloc();
    Block* block = static_cast<Block*>(::operator new(HeaderSize + usable));
    block->Next = Blocks;
    block->Size = usable;
    Blocks = block;
    Capacity += usable;
    char* start = reinterpret_cast<char*>(block) + HeaderSize;
    Cursor = start + size;
    End = start + usable;
    return start;
}

void CEntryArena::Reset() {
    if (!Blocks) return;
    if (Blocks->Next) {
        // Several blocks: one of their joint size replaces them (when it cannot be had, the next
        // decoding starts from nothing).
        const size_t total = Capacity;
        FreeBlocks();
        Block* block = static_cast<Block*>(::operator new(HeaderSize + total, std::nothrow));
        if (!block) return;
        block->Next = nullptr;
        block->Size = total;
        Blocks = block;
        Capacity = total;
    }
    Cursor = reinterpret_cast<char*>(Blocks) + HeaderSize;
    End = Cursor + Blocks->Size;
}

}  // namespace BapDb
