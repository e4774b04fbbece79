/*
 * Tests TDV_MediaStamper, which turns the times carried by each sample into start and end frame
 * numbers that a reader can fetch. Frame offsets carried by the sample are used first. Without
 * them, the presentation time in 100 ns units is divided by the rate given to StartStreaming, or
 * by the rate implied by a DV frame's length. With neither, samples are simply counted. Unknown
 * values are -1, and a reader on another thread must always get a start and end from the same
 * sample.
 */
#include "dv/MediaStamper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dv/DvFrame.h"

namespace tavrel {
namespace {

// Times are in 100 ns units. -1 marks an unknown duration, and a length of 0 matches no DV frame
// size.
TSampleTimes At(std::int64_t ptsHns, std::int64_t durationHns = -1, std::size_t length = 0) {
    TSampleTimes s;
    s.PtsHns = ptsHns;
    s.DurationHns = durationHns;
    s.Length = length;
    return s;
}

TEST(MediaStamper, NothingBeforeTheFirstSample) {
    TDV_MediaStamper stamper;
    EXPECT_EQ(stamper.MediaTimes(), (TMediaTimes{-1, -1}));
    // A sample stamped before StartStreaming is not carried over into the run.
    stamper.Stamp(At(0, -1, 10));
    stamper.StartStreaming();
    EXPECT_EQ(stamper.MediaTimeStart(), -1);
    EXPECT_EQ(stamper.MediaTimeEnd(), -1);
}

TEST(MediaStamper, FrameNumbersOfTheSampleComeFirst) {
    TDV_MediaStamper stamper;
    stamper.StartStreaming(25, 1);
    TSampleTimes s = At(999999999, 400000, kFrameSize625);
    // Explicit frame offsets win over the presentation time, which here would say something quite
    // different.
    s.OffsetFrames = 1234;
    s.OffsetEndFrames = 1235;
    stamper.Stamp(s);
    EXPECT_EQ(stamper.MediaTimes(), (TMediaTimes{1234, 1235}));
    // With only the end missing, the end is the start plus one.
    s.OffsetEndFrames = -1;  // the end alone is missing
    s.OffsetFrames = 77;
    stamper.Stamp(s);
    EXPECT_EQ(stamper.MediaTimes(), (TMediaTimes{77, 78}));
}

TEST(MediaStamper, TimesGiveFramesAtTheRateOfTheCapsOrOfTheDvFrame) {
    struct Case {
        const char* what;
        std::int64_t rateNum, rateDen;
        TSampleTimes sample;
        TMediaTimes expected;
    };
    // PAL frame 10 starts at 10 × 400000 = 4000000 units. Without caps, the DV frame length gives
    // the rate instead. A duration of 800000 units is two PAL frames, so the end moves on by 2.
    const Case cases[] = {
        {"PAL caps", 25, 1, At(10 * 400000, 400000), {10, 11}},
        {"PAL caps, no duration", 25, 1, At(10 * 400000), {10, 11}},
        // Timestamps of NTSC frames are rounded down to the nanosecond,
        // then to 100 ns.
        {"NTSC caps", 30000, 1001, At(3336666, 333667), {10, 11}},
        {"NTSC caps, nine hours", 30000, 1001, At(323999676000, 333667), {971028, 971029}},
        {"interleaved NTSC frame", 0, 0, At(3336666, -1, kFrameSize525), {10, 11}},
        {"interleaved PAL frame", 0, 0, At(4000000, -1, kFrameSize625), {10, 11}},
        {"caps win over the length", 25, 1, At(4000000, -1, kFrameSize525), {10, 11}},
        {"a sample of two frames", 25, 1, At(4000000, 800000), {10, 12}},
    };
    for (const Case& c : cases) {
        TDV_MediaStamper stamper;
        stamper.StartStreaming(c.rateNum, c.rateDen);
        stamper.Stamp(c.sample);
        EXPECT_EQ(stamper.MediaTimes(), c.expected) << c.what;
    }
}

TEST(MediaStamper, WithoutNumberOrRateTheSamplesAreCounted) {
    TDV_MediaStamper stamper;
    stamper.StartStreaming();
    stamper.Stamp(At(-1, -1, 100));
    // The time is ignored without a rate, so the first two samples become 0 and 1, and the second
    // one shows as {1, 2}.
    stamper.Stamp(At(5000000, -1, 100));  // a time without a rate says nothing
    EXPECT_EQ(stamper.MediaTimes(), (TMediaTimes{1, 2}));
    // A new run starts counting from 0 again.
    stamper.StartStreaming();
    stamper.Stamp(At(-1, -1, 100));
    EXPECT_EQ(stamper.MediaTimes(), (TMediaTimes{0, 1}));
}

TEST(MediaStamper, AReaderNeverSeesHalfOfASample) {
    TDV_MediaStamper stamper;
    stamper.StartStreaming(25, 1);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        TSampleTimes s;
        for (std::int64_t k = 0; !done.load(); ++k) {
            s.OffsetFrames = k;
            // Each written pair keeps End == 2 × Start + 1, so a pair torn between two samples
            // would break it.
            s.OffsetEndFrames = k * 2 + 1;
            stamper.Stamp(s);
        }
    });
    for (int i = 0; i < 100000; ++i) {
        const TMediaTimes t = stamper.MediaTimes();
        // Before the writer's first stamp, the reader sees -1 and has nothing to check.
        if (t.Start >= 0) {
            ASSERT_EQ(t.End, t.Start * 2 + 1);
        }
    }
    done = true;
    writer.join();
}

}  // namespace
}  // namespace tavrel
