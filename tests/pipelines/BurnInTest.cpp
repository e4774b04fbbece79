// The date burnt into the picture, on clips made here: every frame of the
// file written shows, at the place the settings say, the lines the overlay
// kernel draws for the datecode of that very frame (recordings of a few
// frames each, days apart, so that a picture given its neighbour's date is
// seen); every byte of a frame but its picture is the source's, the sound
// with it; the file keeps its type; a run stopped at any moment leaves
// nothing and the source as it was.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>

#include "CopyKit.h"
#include "filters/GuiEnvironment.h"
#include "filters/Superposer.h"
#include "pipelines/GstRef.h"
#include "scenes/TextCodes.h"
#include "support/DemuxReadBack.h"

namespace tavrel::test {
namespace {

// The reader's record of a frame of the clip, from its recipe.
TFrameInfo RecordOf(const TClipSpec& recipe, std::int64_t frame) {
    TFrameInfo info;
    info.FrameIndex = static_cast<std::uint32_t>(frame);
    TDatecode d;
    if (ClipDatecodeAt(recipe, frame, d)) {
        TDateTimeParts parts{d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, 0};
        info.HasDatecode = TryEncodeDateTime(parts, info.Datecode);
    }
    info.Timecode = ClipTimecodeAt(recipe, frame);
    info.HasTimecode = true;
    info.IsNtsc = recipe.Ntsc;
    info.Is16x9 = recipe.Wide;
    return info;
}

// The blocks of a frame that are not picture: header, subcode and VAUX,
// and the sound blocks.
std::string DifferenceOutsidePicture(const TFrame& a, const TFrame& b) {
    if (a.size() != b.size())
        return "frames of " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
               " bytes";
    for (std::size_t s = 0; s < a.size() / kDifSequenceSize; ++s) {
        const std::size_t base = s * kDifSequenceSize;
        for (std::size_t block = 0; block < 150; ++block) {
            const bool picture = block >= 6 && (block - 6) % 16 != 0;
            if (picture) continue;
            const std::size_t at = base + block * kDifBlockSize;
            if (std::memcmp(a.data() + at, b.data() + at, kDifBlockSize) != 0)
                return "sequence " + std::to_string(s) + ", block " + std::to_string(block);
        }
    }
    return {};
}

// Where two pictures differ.
QRect ChangedRegion(const QImage& a, const QImage& b) {
    QRect region;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x)
            if (std::abs(p[3 * x] - q[3 * x]) + std::abs(p[3 * x + 1] - q[3 * x + 1]) +
                    std::abs(p[3 * x + 2] - q[3 * x + 2]) >
                0)
                region |= QRect(x, y, 1, 1);
    }
    return region;
}

// The mean difference of the colour bytes of two pictures within a region.
double MeanDifference(const QImage& a, const QImage& b, const QRect& region) {
    double sum = 0;
    std::int64_t count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = region.left() * 3; x < (region.right() + 1) * 3; ++x, ++count)
            sum += std::abs(p[x] - q[x]);
    }
    return count ? sum / count : 0;
}

struct TBurnInCase {
    const char* Name;
    bool Ntsc;
    bool Wide;
    TDvAviType Type;
    TClipAudio Audio;
    TBurnIn Settings;
    int FramesPerRecording;
};

TBurnIn Overlay(int x, int y, int alignment, int border, int when = 0, int seconds = 5,
                bool deinterlace = false) {
    TBurnIn b;
    b.Font = QStringLiteral("Arial,auto,bold,#ffff40");
    b.X = x;
    b.Y = y;
    b.Alignment = alignment;
    b.BorderSize = border;
    b.When = when;
    b.DurationSeconds = seconds;
    b.Deinterlace = deinterlace;
    return b;
}

const TBurnInCase kCases[] = {
    {"Type2PalCentred", false, false, TDvAviType::Type2, TClipAudio{48000, 16, 1},
     Overlay(500, 900, 1, 2), 3},
    {"Type1PalWideRightDeinterlaced", false, true, TDvAviType::Type1, TClipAudio{32000, 12, 2},
     Overlay(900, 300, 2, 1, 0, 5, true), 3},
    {"Type2NtscTwoStreamsSubtitle", true, false, TDvAviType::Type2, TClipAudio{32000, 12, 2},
     Overlay(100, 950, 3, 0), 3},
    // Shown for one second at each new recording: the lines come and go.
    {"Type1NtscEachScene", true, false, TDvAviType::Type1, TClipAudio{48000, 16, 1},
     Overlay(300, 500, 0, 3, 2, 1), 40},
};

class BurnIn : public ::testing::TestWithParam<TBurnInCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    TClipSpec Recipe() const {
        const TBurnInCase& c = GetParam();
        TClipSpec recipe;
        recipe.Ntsc = c.Ntsc;
        recipe.Wide = c.Wide;
        recipe.Type = c.Type;
        recipe.Audio = c.Audio;
        recipe.StartTimecode = {1, 2, 3, 4};
        recipe.DistinctPictures = 6;
        // Recordings days and hours apart: a picture drawn with the date of
        // a neighbouring frame shows other lines.
        for (int r = 0; r < 4; ++r)
            recipe.Recordings.push_back(
                {Datecode(2003 + r, 1 + 3 * r, 2 + 5 * r, 8 + 3 * r, 11 * r, 7 * r),
                 c.FramesPerRecording});
        return recipe;
    }
    QTemporaryDir dir;
};

TEST_P(BurnIn, EveryFrameShowsItsOwnDatecodeWhereTheSettingsSayAndKeepsAllButItsPicture) {
    const TBurnInCase& c = GetParam();
    const TClipSpec recipe = Recipe();
    const QString source = dir.filePath(QStringLiteral("source.avi"));
    const QString output = dir.filePath(QStringLiteral("source_in.avi"));
    ASSERT_TRUE(MakeTestClip(recipe, source));
    TConversionRequest request = CopyRequest(source, output);
    // The standard the record gives may be wrong or unknown (taken as
    // PAL): the builder reads it in the stream.
    request.Standard = 0;
    request.BurnIn = c.Settings;
    request.BurnIn.Lines = std::make_shared<TOverlayLines>();
    const char* builder = c.Type == TDvAviType::Type2 ? "BuildOverlayType2" : "BuildOverlayType1";
    const TCopyRun run = RunCopy(builder, request);
    ASSERT_TRUE(run.Built) << run.BuildError.toStdString();
    ASSERT_TRUE(run.Done);
    ASSERT_TRUE(run.RunError.isEmpty()) << run.RunError.toStdString();

    const TAviContent in = ReadAvi(FsPath(source));
    const TAviContent out = ReadAvi(FsPath(output));
    ASSERT_TRUE(in.Ok && out.Ok) << in.Error << out.Error;
    // The type, the frames, the packs and the sound are the source's.
    EXPECT_EQ(out.Interleaved, in.Interleaved);
    ASSERT_EQ(out.Frames.size(), in.Frames.size());
    for (std::size_t i = 0; i < in.Frames.size(); ++i)
        ASSERT_EQ(DifferenceOutsidePicture(in.Frames[i], out.Frames[i]), "") << "frame " << i;
    ASSERT_EQ(out.Sound.size(), in.Sound.size());
    for (std::size_t s = 0; s < in.Sound.size(); ++s)
        EXPECT_EQ(DifferenceOfSound(in.Sound[s], out.Sound[s]), "") << "stream " << s;
    const std::vector<TPcm> inFrameSound = DvSound(in.Frames);
    const std::vector<TPcm> outFrameSound = DvSound(out.Frames);
    ASSERT_EQ(outFrameSound.size(), inFrameSound.size());
    for (std::size_t s = 0; s < inFrameSound.size(); ++s)
        EXPECT_EQ(DifferenceOfSound(inFrameSound[s], outFrameSound[s]), "") << "pair " << s;
    TExpectedDv expected;
    expected.Interleaved = in.Interleaved;
    expected.Ntsc = c.Ntsc;
    expected.Wide = c.Wide;
    expected.Frames = static_cast<std::int64_t>(in.Frames.size());
    expected.SoundStreams = static_cast<int>(in.Sound.size());
    expected.Rate = c.Audio.SampleRate;
    TDatecode first;
    if (ClipDatecodeAt(recipe, 0, first)) expected.FirstDatecode = first;
    expected.FirstTimecode = ClipTimecodeAt(recipe, 0);
    ExpectReadersAgree(FsPath(output), expected);

    // The pictures: the source's, with the lines the kernel draws for the
    // record of the same frame, with the same settings, frame after frame
    // (the display rule counts frames).
    const std::vector<QImage> before = DecodeDv(in.Frames, c.Ntsc);
    const std::vector<QImage> after = DecodeDv(out.Frames, c.Ntsc);
    ASSERT_EQ(before.size(), in.Frames.size());
    ASSERT_EQ(after.size(), in.Frames.size());
    Tdv_Superposer kernel(nullptr, std::make_shared<TOverlayLines>());
    TSuperposerSettings settings;
    OverlayFontFromString(c.Settings.Font, settings.Font);
    settings.X = c.Settings.X;
    settings.Y = c.Settings.Y;
    settings.Alignment = c.Settings.Alignment;
    settings.BorderSize = c.Settings.BorderSize;
    settings.When = c.Settings.When;
    settings.DurationSeconds = c.Settings.DurationSeconds;
    settings.Deinterlace = c.Settings.Deinterlace;
    settings.KeepPicture = false;
    kernel.SetSettings(settings);
    // The same picture work without the lines: where the two differ is
    // where the lines are.
    Tdv_Superposer bare(nullptr, std::make_shared<TOverlayLines>());
    settings.Enabled = false;
    bare.SetSettings(settings);
    // Another date drawn the same way, on the picture already deinterlaced.
    Tdv_Superposer always(nullptr, std::make_shared<TOverlayLines>());
    settings.Enabled = true;
    settings.When = 0;
    settings.Deinterlace = false;
    always.SetSettings(settings);
    for (Tdv_Superposer* k : {&kernel, &bare, &always})
        k->StartStreaming(720, c.Ntsc ? 480 : 576,
                          c.Ntsc ? kFrameDuration525Hns : kFrameDuration625Hns);
    int shown = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const TFrameInfo record = RecordOf(recipe, static_cast<std::int64_t>(i));
        QImage drawn = before[i].copy();
        QImage plain = before[i].copy();
        ASSERT_TRUE(kernel.Transform(
            TRgbPicture{drawn.bits(), drawn.width(), drawn.height(), drawn.bytesPerLine()},
            record));
        ASSERT_TRUE(bare.Transform(
            TRgbPicture{plain.bits(), plain.width(), plain.height(), plain.bytesPerLine()},
            record));
        const QRect text = ChangedRegion(plain, drawn);
        if (text.isEmpty()) {
            // Nothing drawn on this frame: the picture only went through
            // the codec.
            EXPECT_LT(MeanDifference(plain, after[i], plain.rect()), 6.0);
            continue;
        }
        ++shown;
        // Where the lines are: the kernel's lines, give or take the codec
        // (a DV generation loses about 4 on these pictures, far more on the
        // sharp coloured edges of text), and much
        // nearer to them than to the lines of another recording's date.
        const TFrameInfo elsewhere =
            RecordOf(recipe, (static_cast<std::int64_t>(i) + c.FramesPerRecording) %
                                 static_cast<std::int64_t>(before.size()));
        QImage other = plain.copy();
        ASSERT_TRUE(always.Transform(
            TRgbPicture{other.bits(), other.width(), other.height(), other.bytesPerLine()},
            elsewhere));
        const QRect both = text | ChangedRegion(plain, other);
        const double own = MeanDifference(drawn, after[i], both);
        EXPECT_LT(own, 25.0);
        EXPECT_LT(1.8 * own, MeanDifference(other, after[i], both));
        EXPECT_GT(MeanDifference(plain, after[i], text), 20.0);
        // Above and below the lines, the picture only went through the codec.
        for (const QRect& rest : {QRect(0, 0, plain.width(), std::max(1, both.top() - 4)),
                                  QRect(0, std::min(plain.height() - 1, both.bottom() + 4),
                                        plain.width(), plain.height())})
            EXPECT_LT(MeanDifference(plain, after[i], rest & plain.rect()), 6.0);
        // The anchor of the settings: line 2 ends at Y; a subtitle is
        // centred in the picture.
        EXPECT_NEAR(text.bottom(), drawn.height() * c.Settings.Y / 1000, 8);
        if (c.Settings.Alignment == 3) EXPECT_NEAR(text.center().x(), 360, 4);
    }
    if (c.Settings.When == 0) EXPECT_EQ(shown, static_cast<int>(before.size()));
    if (c.Settings.When == 2) {
        // One second at each of the four recordings.
        const int second = c.Ntsc ? 30 : 25;
        EXPECT_NEAR(shown, 4 * second, 4 * 3);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, BurnIn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stopped at any moment, a burn-in leaves no file and the source as it was.
TEST(BurnInStopped, LeavesNothingAndTheSourceAsItWas) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TClipSpec recipe;
    recipe.Type = TDvAviType::Type1;
    recipe.Recordings = {{Datecode(2005, 6, 7, 8, 9, 10), 200}};
    recipe.DistinctPictures = 4;
    const QString source = dir.filePath(QStringLiteral("source.avi"));
    ASSERT_TRUE(MakeTestClip(recipe, source));
    const QByteArray hash = FileHash(source);
    for (int polls : {0, 3, 10}) {
        SCOPED_TRACE("stopped after " + std::to_string(polls) + " polls");
        TCopyRunOptions options;
        options.StopWhen = [polls, n = 0](TPipelineRun&) mutable { return n++ >= polls; };
        TConversionRequest request =
            CopyRequest(source, dir.filePath(QStringLiteral("source_in.avi")));
        request.BurnIn.Lines = std::make_shared<TOverlayLines>();
        const TCopyRun r = RunCopy("BuildOverlayType1", std::move(request), options);
        ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
        ASSERT_FALSE(r.Done) << "the run ended before the stop";
        EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("source.avi")});
        EXPECT_EQ(FileHash(source), hash);
    }
}

}  // namespace
}  // namespace tavrel::test
