#include "filters/SceneDetectContenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dv/MediaStamper.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RGB samples of 300 probes (n = 300) whose changed-probe counts are chosen
// frame by frame: each frame moves its first `count` probes by 100 levels.
class TCountedFrames {
  public:
    static constexpr int kProbes = 300;
    TCountedFrames() : m_sample(static_cast<std::size_t>(kContenuProbeStep) * kProbes, 0) {}
    std::span<const std::uint8_t> Next(int count) {
        for (int k = 0; k < count; ++k) {
            std::uint8_t& b = m_sample[static_cast<std::size_t>(k) * kContenuProbeStep];
            b = b == 0 ? 100 : 0;
        }
        return m_sample;
    }

  private:
    Bytes m_sample;
};

// Whether each frame after a first one (which has nothing to be compared
// with) is a cut, for the counts given.
std::vector<bool> CutsFor(const std::vector<int>& counts) {
    TSceneDetectContenu detector;
    std::vector<std::int64_t> reported;
    detector.OnCut = [&](std::int64_t frame) { reported.push_back(frame); };
    detector.StartStreaming();
    TCountedFrames frames;
    detector.ProcessSample(frames.Next(0));
    std::vector<bool> cuts;
    for (int count : counts) {
        const bool cut = detector.ProcessSample(frames.Next(count));
        EXPECT_EQ(detector.Count(0), count);
        EXPECT_EQ(detector.ProbeWindow(), TCountedFrames::kProbes);
        cuts.push_back(cut);
        if (cut) EXPECT_EQ(reported.back(), detector.FramesSeen() - 1);
    }
    return cuts;
}

struct TRuleCase {
    const char* Name;
    std::vector<int> Counts;
    std::vector<bool> Cuts;
};

TEST(SceneDetectContenu, ACutIsASuddenChangeOfMoreThanThirtyPercent) {
    const TRuleCase cases[] = {
        {"just over 0.3 n", {0, 0, 0, 91}, {false, false, false, true}},
        {"0.3 n itself is not over it", {0, 0, 0, 90}, {false, false, false, false}},
        {"over twice each of the three before", {40, 0, 0, 91}, {false, false, false, true}},
        {"twice one of them is not over it", {46, 0, 0, 92}, {false, false, false, false}},
        {"100, 40, 40 then 150", {100, 40, 40, 150}, {true, false, false, false}},
        {"the fourth frame back no longer counts",
         {100, 0, 0, 0, 150},
         {true, false, false, false, true}},
        {"a flash of one frame is one cut",
         {0, 0, 300, 300, 0},
         {false, false, true, false, false}},
        {"a pan or a fade rises slowly",
         {20, 35, 60, 110, 200, 290, 300},
         std::vector<bool>(7, false)},
        {"identical frames after a cut", {0, 300, 0, 0}, {false, true, false, false}},
    };
    for (const TRuleCase& c : cases) EXPECT_EQ(CutsFor(c.Counts), c.Cuts) << c.Name;
}

// Below 397 bytes the picture has one probe and n = 0: any change of that
// byte by more than 16 levels is a cut.
TEST(SceneDetectContenu, ATinyPictureHasOneProbeAndChangesOfMoreThanSixteenLevelsCut) {
    for (const auto& [step, cut] : {std::pair{16, false}, {17, true}, {-17, true}, {-16, false}}) {
        TSceneDetectContenu detector;
        detector.OnCut = [](std::int64_t) {};
        detector.StartStreaming();
        Bytes picture(396, 100);
        detector.ProcessSample(picture);
        picture[0] = static_cast<std::uint8_t>(100 + step);
        EXPECT_EQ(detector.ProcessSample(picture), cut) << step;
        EXPECT_EQ(detector.ProbeCount(), 1);
        EXPECT_EQ(detector.ProbeWindow(), 0);
        EXPECT_EQ(detector.Count(0), cut ? 1 : 0);
    }
}

// The counts go on without a cut hook; nothing is reported.
TEST(SceneDetectContenu, WithoutAHookTheCountsAreStillKept) {
    TSceneDetectContenu detector;
    detector.StartStreaming();
    TCountedFrames frames;
    detector.ProcessSample(frames.Next(0));
    detector.ProcessSample(frames.Next(200));
    std::vector<std::int64_t> reported;
    detector.OnCut = [&](std::int64_t frame) { reported.push_back(frame); };
    // Large, but not twice the frame before: no cut, though the hook is set.
    detector.ProcessSample(frames.Next(300));
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(detector.Count(1), 200);
}

// Frames are named by the stamper in front of the detector; the end of the
// stream ends the last scene after the last frame it passed, then calls the
// end hook.
TEST(SceneDetectContenu, FramesAreTheStampersAndTheEndClosesTheLastScene) {
    auto stamper = std::make_shared<TDV_MediaStamper>();
    stamper->StartStreaming(25, 1);
    TSceneDetectContenu detector;
    detector.SetFrameSource(stamper);
    std::vector<std::int64_t> events;
    detector.OnCut = [&](std::int64_t frame) { events.push_back(frame); };
    detector.OnEnd = [&] { events.push_back(-1); };
    detector.StartStreaming();
    TCountedFrames frames;
    const int counts[] = {0, 0, 300, 0, 0, 0, 0, 250, 0};
    std::int64_t frame = 500;  // a stretch of a longer video
    for (int count : counts) {
        TSampleTimes times;
        times.PtsHns = frame * 400000;
        times.DurationHns = 400000;
        stamper->Stamp(times);
        detector.ProcessSample(frames.Next(count));
        ++frame;
    }
    detector.EndOfStream();
    EXPECT_EQ(events, (std::vector<std::int64_t>{502, 507, 509, -1}));

    // Without a frame source the frames of the run are counted.
    TSceneDetectContenu counting;
    events.clear();
    counting.OnCut = [&](std::int64_t f) { events.push_back(f); };
    counting.OnEnd = [&] { events.push_back(-1); };
    counting.StartStreaming();
    for (int count : counts) counting.ProcessSample(frames.Next(count));
    counting.EndOfStream();
    EXPECT_EQ(events, (std::vector<std::int64_t>{2, 7, 9, -1}));

    // A stream without a picture: the end says frame 0.
    events.clear();
    counting.StartStreaming();
    counting.EndOfStream();
    EXPECT_EQ(events, (std::vector<std::int64_t>{0, -1}));
}

// Each run starts afresh: what was analysed before never hides a cut, nor
// makes one. A cut at the second frame of a video is found whatever came
// before it, and the first frame is never a cut.
TEST(SceneDetectContenu, EachRunStartsAfresh) {
    TSceneDetectContenu detector;
    std::vector<std::int64_t> cuts;
    detector.OnCut = [&](std::int64_t frame) { cuts.push_back(frame); };
    TCountedFrames frames;
    // A first video that ends in a burst of change.
    detector.StartStreaming();
    for (int count : {0, 100, 200, 300}) detector.ProcessSample(frames.Next(count));
    // The next video: a still first picture, a cut at its second.
    for (int run = 0; run < 2; ++run) {
        cuts.clear();
        detector.StartStreaming();
        const Bytes black(static_cast<std::size_t>(kContenuProbeStep) * 300, 0);
        const Bytes white(black.size(), 255);
        detector.ProcessSample(black);
        detector.ProcessSample(white);
        detector.ProcessSample(white);
        EXPECT_EQ(cuts, std::vector<std::int64_t>{1}) << "run " << run;
    }
}

// A planar YUV picture with varied content, and the RGB value of one of its
// pixels by the BT.601 formulas in floating point.
struct TYuvFixture {
    int Width;
    int Height;
    int ShiftX;
    int ShiftY;
    Bytes Y, U, V;
    int ChromaWidth() const { return (Width + (1 << ShiftX) - 1) >> ShiftX; }
    int ChromaHeight() const { return (Height + (1 << ShiftY) - 1) >> ShiftY; }

    TYuvFixture(int width, int height, int shiftX, int shiftY, unsigned seed)
        : Width(width), Height(height), ShiftX(shiftX), ShiftY(shiftY) {
        std::mt19937 random(seed);
        Y.resize(static_cast<std::size_t>(width) * height);
        U.resize(static_cast<std::size_t>(ChromaWidth()) * ChromaHeight());
        V.resize(U.size());
        for (auto& b : Y) b = static_cast<std::uint8_t>(random() % 256);
        for (auto& b : U) b = static_cast<std::uint8_t>(random() % 256);
        for (auto& b : V) b = static_cast<std::uint8_t>(random() % 256);
    }
    TYuvPicture Picture() const {
        TYuvPicture p;
        p.Y = Y.data();
        p.U = U.data();
        p.V = V.data();
        p.StrideY = Width;
        p.StrideU = p.StrideV = ChromaWidth();
        p.Width = Width;
        p.Height = Height;
        p.ChromaShiftX = ShiftX;
        p.ChromaShiftY = ShiftY;
        return p;
    }
    double Rgb(int x, int y, int channel) const {
        const double l = 1.164 * (Y[static_cast<std::size_t>(y) * Width + x] - 16);
        const std::size_t c = static_cast<std::size_t>(y >> ShiftY) * ChromaWidth() +
                              static_cast<std::size_t>(x >> ShiftX);
        const double cb = U[c] - 128.0;
        const double cr = V[c] - 128.0;
        const double v = channel == 0   ? l + 1.596 * cr
                         : channel == 1 ? l - 0.392 * cb - 0.813 * cr
                                        : l + 2.017 * cb;
        return std::clamp(v, 0.0, 255.0);
    }
};

// The probes of a YUV picture are the bytes of the RGB picture it converts
// to (rows of 3 × width bytes rounded up to 4; padding reads as 0).
TEST(SceneDetectContenu, YuvPicturesAreProbedAsTheirRgbForm) {
    struct TCase {
        int Width, Height, ShiftX, ShiftY, Probes, Window;
    };
    const TCase cases[] = {
        {720, 576, 1, 1, 3134, 3133},  // PAL DV, 4:2:0
        {720, 480, 2, 0, 2612, 2611},  // NTSC DV, 4:1:1
        {33, 20, 0, 0, 6, 5},          // odd width: a padding byte a row
        {3000, 2000, 1, 0, 10000, 10000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        const TYuvFixture yuv(c.Width, c.Height, c.ShiftX, c.ShiftY, 7);
        TSceneDetectContenu detector;
        ASSERT_TRUE(detector.ConfigureYuv(c.Width, c.Height));
        detector.StartStreaming();
        ASSERT_TRUE(detector.ProcessYuv(yuv.Picture()));
        EXPECT_EQ(detector.ProbeCount(), c.Probes);
        EXPECT_EQ(detector.ProbeWindow(), c.Window);
        const int row = (3 * c.Width + 3) / 4 * 4;
        for (int k = 0; k < detector.ProbeCount(); ++k) {
            const int offset = k * kContenuProbeStep;
            const int inRow = offset % row;
            const double expected =
                inRow < 3 * c.Width ? yuv.Rgb(inRow / 3, offset / row, inRow % 3) : 0.0;
            ASSERT_NEAR(detector.ProbeValue(k), expected, 1.5) << "probe " << k;
        }
    }
}

TEST(SceneDetectContenu, AYuvPictureOfAnotherSizeIsRefused) {
    const TYuvFixture yuv(64, 48, 1, 1, 3);
    TSceneDetectContenu detector;
    TYuvPicture unconfigured = yuv.Picture();
    EXPECT_FALSE(detector.ProcessYuv(unconfigured));
    ASSERT_TRUE(detector.ConfigureYuv(64, 50));
    EXPECT_FALSE(detector.ProcessYuv(yuv.Picture()));
    EXPECT_EQ(detector.FramesSeen(), 0);
    EXPECT_FALSE(detector.ConfigureYuv(0, 48));
}

}  // namespace
}  // namespace tavrel
