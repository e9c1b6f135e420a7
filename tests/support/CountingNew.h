// Counts the calls of the global operator new of a program: the allocation tests and the decode benchmark
// measure with it that the library allocates nothing (or how much) per message. The header replaces the
// global operator new and delete, so exactly one source file of a program includes it.
#ifndef BAPDB_TESTS_SUPPORT_COUNTINGNEW_H
#define BAPDB_TESTS_SUPPORT_COUNTINGNEW_H

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace CountingNew {

// Calls of any form of operator new so far.
inline std::atomic<uint64_t> Allocations{0};

inline void* Allocate(std::size_t size) noexcept {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}

}  // namespace CountingNew

// Every plain and nothrow form, so that each new pairs with its delete (the sanitizers check it). GCC takes
// the free in a replaced delete for a mismatch with the replaced new it pairs with.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (void* p = CountingNew::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = CountingNew::Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountingNew::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountingNew::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#endif
