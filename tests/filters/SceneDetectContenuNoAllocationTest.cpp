// The content detector looks at every frame of videos of hours: once
// configured for a picture size it must not allocate, cuts and all.
// Replacements of the global operator new and of the C library's allocation
// functions count what it asks for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dv/MediaStamper.h"
#include "filters/SceneDetectContenu.h"
#include "support/AllocationCount.h"

namespace tavrel {
namespace {

using Counting = test::TAllocationCount;

TEST(SceneDetectContenuNoAllocation, FramesAfterConfigure) {
    constexpr int kWidth = 720, kHeight = 576;
    std::vector<std::uint8_t> dark(kWidth * kHeight * 3 / 2, 30), light(dark.size(), 220);
    const auto picture = [&](const std::vector<std::uint8_t>& planes) {
        TYuvPicture p;
        p.Y = planes.data();
        p.U = p.Y + kWidth * kHeight;
        p.V = p.U + kWidth * kHeight / 4;
        p.StrideY = kWidth;
        p.StrideU = p.StrideV = kWidth / 2;
        p.Width = kWidth;
        p.Height = kHeight;
        p.ChromaShiftX = p.ChromaShiftY = 1;
        return p;
    };
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3, 0);
    auto stamper = std::make_shared<TDV_MediaStamper>();
    TSceneDetectContenu detector;
    detector.SetFrameSource(stamper);
    std::vector<std::int64_t> cuts;
    cuts.reserve(100);
    detector.OnCut = [&](std::int64_t frame) { cuts.push_back(frame); };
    {
        // Without this, a count of zero would say nothing of the probe table.
        Counting counting;
        ASSERT_TRUE(detector.ConfigureYuv(kWidth, kHeight));
        EXPECT_GT(counting.Count(), 0);
    }
    Counting counting;
    detector.StartStreaming();
    for (int frame = 0; frame < 40; ++frame) {
        TSampleTimes times;
        times.OffsetFrames = frame;
        stamper->Stamp(times);
        ASSERT_TRUE(detector.ProcessYuv(picture(frame / 4 % 2 ? light : dark)));
        rgb[0] = static_cast<std::uint8_t>(frame * 60);
        detector.ProcessSample(rgb);
    }
    detector.EndOfStream();
    EXPECT_EQ(counting.Count(), 0);
    EXPECT_FALSE(cuts.empty());
}

}  // namespace
}  // namespace tavrel
