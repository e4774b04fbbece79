// The deinterlacer runs on every frame of the preview: once configured for
// a width it must not allocate. Replacements of the global operator new and
// of the C library's allocation functions count what it asks for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "filters/Deinterlace.h"

namespace {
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
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    __libc_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    __libc_free(p);
}

namespace tavrel {
namespace {

class Counting {
  public:
    Counting() {
        g_allocations = 0;
        g_counting = true;
    }
    ~Counting() { g_counting = false; }
    long Count() const { return g_allocations.load(); }
};

TEST(DeinterlaceNoAllocation, FramesAfterConfigure) {
    constexpr int kWidth = 720, kHeight = 576;
    constexpr std::ptrdiff_t kStride = 3 * kWidth;
    std::vector<std::uint8_t> source(kStride * kHeight), destination(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<std::uint8_t>((i * 7 + (i / kStride % 2) * 90) % 256);
    TDeinterlacer deinterlacer;
    {
        // Without this, a count of zero would say nothing of the work rows.
        Counting counting;
        deinterlacer.Configure(kWidth, TChannelOrder::Rgb);
        EXPECT_GT(counting.Count(), 0);
    }
    Counting counting;
    for (int frame = 0; frame < 20; ++frame) {
        ASSERT_TRUE(deinterlacer.Process({source.data(), kWidth, kHeight, kStride},
                                         {destination.data(), kWidth, kHeight, kStride}));
        ASSERT_TRUE(deinterlacer.ProcessInPlace({source.data(), kWidth, kHeight, kStride}));
        deinterlacer.Configure(kWidth, TChannelOrder::Rgb);  // same width: nothing to do
    }
    EXPECT_EQ(counting.Count(), 0);
}

}  // namespace
}  // namespace tavrel
