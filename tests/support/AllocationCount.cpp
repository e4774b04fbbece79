/*
 * Counts every allocation made while a TAllocationCount lives by replacing malloc, calloc, realloc
 * and the global operator new with versions that bump a shared counter before passing the request
 * to the C library. The constructor zeroes the counter and switches counting on, the destructor
 * switches it off, and Count reads the total. Frees are passed straight through and never counted.
 */
#include "support/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counting is off until a TAllocationCount is built, so allocations made during static start-up
// and between measurements leave the total alone.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void CountOne() {
    if (g_counting.load()) g_allocations.fetch_add(1);
}
}  // namespace

// The C library's own entry points, under the names it exports for this.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) noexcept {
    CountOne();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
    CountOne();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept {
    CountOne();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    __libc_free(p);
}
}

void* operator new(std::size_t size) {
    CountOne();
    // A zero-byte request asks for one byte, so each new returns a distinct non-null pointer; a
    // null from the C library becomes std::bad_alloc.
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}

namespace tavrel::test {

// The counter is reset before counting is switched on, so an allocation on another thread cannot
// be counted and then wiped out.
TAllocationCount::TAllocationCount() {
    g_allocations = 0;
    g_counting = true;
}

TAllocationCount::~TAllocationCount() {
    g_counting = false;
}

long TAllocationCount::Count() const {
    return g_allocations.load();
}

}  // namespace tavrel::test
