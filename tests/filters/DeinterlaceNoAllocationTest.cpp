// The deinterlacer runs on every frame of the preview: once configured for
// a width it must not allocate. Replacements of the global operator new and
// of the C library's allocation functions count what it asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "filters/Deinterlace.h"
#include "support/AllocationCount.h"

namespace tavrel {
namespace {

using Counting = test::TAllocationCount;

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
