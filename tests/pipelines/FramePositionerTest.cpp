/*
 * Tests TGstFramePositioner, which opens a DV AVI and, on each PositionOn(frame), returns that
 * frame's record and, if asked, a decoded picture. Each record is checked against the recipe its
 * prepared clip was made from. The seek orders cross recording boundaries, go backwards, and cover
 * every frame of a multi-RIFF clip. Further cases cover frames past the end, files with no DV,
 * positioners opened without pictures, and pictures told apart by their mean colour. The last case
 * fills scene details through a positioner.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <numeric>

#include "base/DateFormat.h"
#include "base/Settings.h"
#include "dv/DateTimeValue.h"
#include "pipelines/FramePositioner.h"
#include "scenes/SceneClass.h"
#include "support/FrenchSettings.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

using test::TestClip;
using test::TTestClip;
using test::TTestClipId;

QString PathOf(const TTestClip& clip) {
    return QString::fromStdString(clip.Path().string());
}

// Defaults to a 5 s timeout with picture decoding on; the tests below expect a null pointer when
// the file cannot be opened.
std::unique_ptr<TGstFramePositioner> Positioner(const QString& path, int timeoutMs = 5000,
                                                bool withPicture = true) {
    TGstFramePositioner::TOptions options;
    options.TimeoutMs = timeoutMs;
    options.WithPicture = withPicture;
    return TGstFramePositioner::Open(path, options);
}

// The record of a positioned frame against what the clip was made with.
void CheckRecord(const TTestClip& clip, std::uint32_t frame, const TFrameInfo& record) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    EXPECT_EQ(record.FrameIndex, frame);
    EXPECT_TRUE(record.HasTimecode);
    EXPECT_EQ(record.Timecode, clip.TimecodeAt(frame));
    TDatecode d;
    if (clip.DatecodeAt(frame, d)) {
        TDateTime expected = 0;
        ASSERT_TRUE(DatecodeToDateTime(d, expected));
        EXPECT_TRUE(record.HasDatecode);
        EXPECT_EQ(record.Datecode, expected);
    } else {
        EXPECT_FALSE(record.HasDatecode);
    }
    EXPECT_EQ(record.IsNtsc, clip.Ntsc());
    EXPECT_EQ(record.Is16x9, clip.Wide());
}

// Frames may repeat and go backwards, so each seek is tested from wherever the previous one left
// the positioner.
struct TPositionCase {
    TTestClipId Clip;
    std::vector<std::uint32_t> Frames;  // in the order sought
};

class FramePositioner : public ::testing::TestWithParam<TPositionCase> {};

TEST_P(FramePositioner, GivesTheRecordOfTheFrameSought) {
    const TTestClip& clip = TestClip(GetParam().Clip);
    SCOPED_TRACE(clip.FileName);
    QString error;
    auto positioner = TGstFramePositioner::Open(PathOf(clip), {5000}, &error);
    ASSERT_NE(positioner, nullptr) << error.toStdString();
    // The positioner's count must match the recipe's, before any frame is sought.
    EXPECT_EQ(positioner->FrameCount(), clip.FrameCount());
    for (std::uint32_t frame : GetParam().Frames) {
        const std::optional<TFrameInfo> record = positioner->PositionOn(frame);
        ASSERT_TRUE(record) << "frame " << frame;
        CheckRecord(clip, frame, *record);
    }
}

// iota over reverse iterators puts 0 in the last slot, so a 4-frame clip gives 3, 2, 1, 0.
std::vector<std::uint32_t> EveryFrameBackwards(const TTestClip& clip) {
    std::vector<std::uint32_t> frames(static_cast<std::size_t>(clip.FrameCount()));
    std::iota(frames.rbegin(), frames.rend(), 0u);
    return frames;
}

INSTANTIATE_TEST_SUITE_P(
    Clips, FramePositioner,
    ::testing::Values(
        // Recording boundaries, forwards and back.
        TPositionCase{TTestClipId::ThreeRecordings, {0, 39, 40, 69, 70, 119, 5, 75, 40, 0}},
        TPositionCase{TTestClipId::LostDatecode, {29, 30, 49, 50, 79, 0}},
        // Interleaved DV; NTSC drop-frame timecode across a minute.
        TPositionCase{TTestClipId::Type1Ntsc43, {0, 9, 10, 11, 59, 30}},
        TPositionCase{TTestClipId::Type1Pal169, {49, 0, 25}},
        // RIFFs of about a dozen frames: every frame, across every AVIX boundary.
        TPositionCase{TTestClipId::OpenDml, EveryFrameBackwards(TestClip(TTestClipId::OpenDml))}));

TEST(FramePositionerLimits, FramesBeyondTheEndGiveNothing) {
    const TTestClip& clip = TestClip(TTestClipId::Type2Pal43);
    auto positioner = Positioner(PathOf(clip), 2000);
    ASSERT_NE(positioner, nullptr);
    const auto count = static_cast<std::uint32_t>(clip.FrameCount());
    // count is the first index past the end, and 0xFFFFFFFF is the largest index; both must give
    // an empty optional and leave no picture behind.
    EXPECT_FALSE(positioner->PositionOn(count));
    EXPECT_FALSE(positioner->PositionOn(0xFFFFFFFFu));
    EXPECT_TRUE(positioner->Picture().isNull());
    // The positioner is still usable afterwards.
    const auto last = positioner->PositionOn(count - 1);
    ASSERT_TRUE(last);
    CheckRecord(clip, count - 1, *last);
}

TEST(FramePositionerLimits, FilesWithoutDvGiveNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath("notes.avi");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("pas une vidéo");
    }
    QString error;
    // A file that is not video must fail to open and must fill the error text; a missing file must
    // give null too.
    EXPECT_EQ(TGstFramePositioner::Open(text, {2000}, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Positioner(dir.filePath("absent.avi")), nullptr);
}

// The mean colour of a picture, to tell the recordings apart: each has
// colours of its own.
QRgb MeanColour(const QImage& image) {
    // Samples every 8th pixel in each direction; n is the count of those samples, rounded up per
    // axis, so 720x576 gives 90 * 72 = 6480.
    std::uint64_t r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    const std::uint64_t n = std::uint64_t((image.height() + 7) / 8) * ((image.width() + 7) / 8);
    return qRgb(int(r / n), int(g / n), int(b / n));
}

// Sum of the absolute channel differences, from 0 for equal colours to 765 for black against
// white.
int ColourDistance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
           std::abs(qBlue(a) - qBlue(b));
}

TEST(FramePositionerPicture, IsTheDecodedFrameSought) {
    const TTestClip& three = TestClip(TTestClipId::ThreeRecordings);
    auto positioner = Positioner(PathOf(three));
    ASSERT_NE(positioner, nullptr);
    // The test treats frames 45 and 41 as one recording and frame 10 as another: the two
    // recordings must differ by more than 60, while the two pictures of one recording must stay
    // within 20.
    ASSERT_TRUE(positioner->PositionOn(45));
    const QImage second = positioner->Picture();
    // A missing decoder shows as a null picture, not as a failed seek, so the test is skipped
    // rather than failed.
    if (second.isNull()) GTEST_SKIP() << "no DV decoder (gstreamer1.0-libav)";
    EXPECT_EQ(second.size(), QSize(720, 576));
    ASSERT_TRUE(positioner->PositionOn(10));
    const QImage first = positioner->Picture();
    ASSERT_FALSE(first.isNull());
    ASSERT_TRUE(positioner->PositionOn(41));
    const QImage secondAgain = positioner->Picture();
    EXPECT_GT(ColourDistance(MeanColour(first), MeanColour(second)), 60);
    EXPECT_LT(ColourDistance(MeanColour(secondAgain), MeanColour(second)), 20);

    // Interleaved DV goes to the decoder whole.
    auto type1 = Positioner(PathOf(TestClip(TTestClipId::Type1Ntsc43)));
    ASSERT_NE(type1, nullptr);
    ASSERT_TRUE(type1->PositionOn(20));
    EXPECT_EQ(type1->Picture().size(), QSize(720, 480));
}

// Without the picture nothing is decoded: the records come all the same.
TEST(FramePositionerLimits, WithoutThePictureOnlyTheRecordsCome) {
    for (TTestClipId id : {TTestClipId::Type2Pal43, TTestClipId::Type1Ntsc43}) {
        const TTestClip& clip = TestClip(id);
        auto positioner = Positioner(PathOf(clip), 5000, /*withPicture=*/false);
        ASSERT_NE(positioner, nullptr);
        for (std::uint32_t frame : {30u, 3u}) {
            const auto record = positioner->PositionOn(frame);
            ASSERT_TRUE(record);
            CheckRecord(clip, frame, *record);
            EXPECT_TRUE(positioner->Picture().isNull());
        }
    }
}

// The scene details read through the positioner.
TEST(FramePositionerDetails, FillSceneDetails) {
    // Fixes the format settings, so the timecode text checked below has a known form.
    SetDefaultFormatSettings(test::FrenchFormatSettings());
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    auto positioner = Positioner(PathOf(clip));
    ASSERT_NE(positioner, nullptr);
    TSceneClass scene(40, 70);
    ASSERT_TRUE(FillSceneDetails(scene, nullptr, positioner.get(), TSettings()));
    EXPECT_EQ(scene.TimecodeText, QStringLiteral("01.00.01.15"));  // 1:00:00:00 + 40 frames
    TDatecode d;
    ASSERT_TRUE(clip.DatecodeAt(40, d));
    TDateTime expected = 0;
    ASSERT_TRUE(DatecodeToDateTime(d, expected));
    EXPECT_EQ(scene.Datecode, expected);
    // The datecode text must be a formatted date, not the placeholder used when a datecode is
    // absent.
    EXPECT_NE(scene.DatecodeText, QStringLiteral("N/A"));
}

}  // namespace
}  // namespace tavrel
