// Memory for what lives only while one document loads (the file's bytes, its element tree): a large block
// is taken from the system page by page instead of from the heap. Loading interleaves these large,
// short-lived buffers with the description's many small, lasting allocations: from the heap (which hands
// out large blocks of a size it has seen freed from its own reserve), each document would leave a hole
// the size of its tree that stays resident, while pages given back whole leave none. Small blocks come
// from the heap, whose holes of that size the next allocations fill.
#ifndef BAPDB_IMPORT_PAGEMEMORY_H
#define BAPDB_IMPORT_PAGEMEMORY_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/Platform.h"

namespace BapDb {

// One block, of pages from the system when large; empty when none was asked for or there was no memory.
class PageBlock {
  public:
    // From this size on (the heap's own default for taking pages from the system) a block is pages.
    static constexpr size_t LargeSize = 128 * 1024;

    PageBlock() = default;
    // whole: the block is written whole at once (a file's bytes).
    explicit PageBlock(size_t size, bool whole = false)
        : Pages(size >= LargeSize ? Platform::AllocatePages(size, whole) : new (std::nothrow) uint8_t[size]),
          Size(Pages ? size : 0) {}
    PageBlock(PageBlock&& other) noexcept : Pages(other.Pages), Size(other.Size) {
        other.Pages = nullptr;
        other.Size = 0;
    }
    PageBlock& operator=(PageBlock&& other) noexcept {
        if (this != &other) {
            Reset();
            Pages = other.Pages;
            Size = other.Size;
            other.Pages = nullptr;
            other.Size = 0;
        }
        return *this;
    }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;
    ~PageBlock() { Reset(); }

    void Reset() {
        if (Size >= LargeSize)
            Platform::FreePages(Pages, Size);
        else
            delete[] static_cast<uint8_t*>(Pages);
        Pages = nullptr;
        Size = 0;
    }
    uint8_t* Bytes() const { return static_cast<uint8_t*>(Pages); }

  private:
    void* Pages = nullptr;
    size_t Size = 0;
};

// A growing array of trivially copyable items in a block of pages; throws std::bad_alloc as a vector does.
template <typename T>
class PageArray {
    static_assert(std::is_trivially_copyable<T>::value, "items are moved with memcpy");

  public:
    bool empty() const { return Count == 0; }
    size_t size() const { return Count; }
    T* data() { return Items(); }
    const T* data() const { return Items(); }
    T& operator[](size_t i) { return Items()[i]; }
    const T& operator[](size_t i) const { return Items()[i]; }

    // whole: the room will be filled (taken at once where the system allows it).
    void reserve(size_t capacity, bool whole = false) {
        if (capacity <= Capacity) return;
        if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        PageBlock block(capacity * sizeof(T), whole);
        if (!block.Bytes()) throw std::bad_alloc();
        if (Count) std::memcpy(block.Bytes(), Block.Bytes(), Count * sizeof(T));
        Block = std::move(block);
        Capacity = capacity;
    }
    void push_back(const T& item) {
        if (Count == Capacity) reserve(Capacity ? 2 * Capacity : 1024);
        new (Items() + Count) T(item);
        ++Count;
    }
    void Free() {
        Block.Reset();
        Count = Capacity = 0;
    }

  private:
    T* Items() const { return reinterpret_cast<T*>(Block.Bytes()); }
    PageBlock Block;
    size_t Count = 0;
    size_t Capacity = 0;
};

}  // namespace BapDb

#endif
