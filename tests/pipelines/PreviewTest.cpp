// The preview on real clips: the picture shown after a positioning is the
// frame asked for, by its colour and by the overlay text of its datecode
// (drawn again here with the same overlay kernel), and every failure of a
// load says why without holding the window.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "dv/DateTimeValue.h"
#include "filters/Superposer.h"
#include "pipelines/Preview.h"
#include "scenes/OverlayCodes.h"
#include "scenes/TextCodes.h"
#include "support/Records.h"
#include "support/RiffBuilder.h"
#include "support/RiffWalk.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

// GStreamer's leak tracer follows the pipelines of this executable (set
// before main, which initialises GStreamer), so that a test can count those
// alive.
const bool kPipelinesTraced = [] {
    setenv("GST_TRACERS", "leaks(filters=GstPipeline)", 0);
    return true;
}();

GstTracer* LeaksTracer() {
    GstTracer* found = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* l = tracers; l; l = l->next)
        if (g_str_equal(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer"))
            found = GST_TRACER(gst_object_ref(l->data));
    g_list_free_full(tracers, gst_object_unref);
    return found;
}

// Pipelines made and gone since the last call (the first call starts the
// count); nothing when the leak tracer is not at work.
std::optional<std::pair<int, int>> PipelinesMadeAndGone() {
    GstTracer* tracer = LeaksTracer();
    if (!tracer) return std::nullopt;
    static bool tracking = false;
    std::optional<std::pair<int, int>> counts;
    if (!tracking) {
        g_signal_emit_by_name(tracer, "activity-start-tracking");
        tracking = true;
        counts = std::pair{0, 0};
    } else {
        GstStructure* checkpoint = nullptr;
        g_signal_emit_by_name(tracer, "activity-get-checkpoint", &checkpoint);
        if (checkpoint) {
            const auto size = [&](const char* field) {
                const GValue* list = gst_structure_get_value(checkpoint, field);
                return list ? static_cast<int>(gst_value_list_get_size(list)) : -1;
            };
            counts = std::pair{size("objects-created-list"), size("objects-removed-list")};
            gst_structure_free(checkpoint);
        }
    }
    gst_object_unref(tracer);
    return counts;
}

using test::TestClip;
using test::TTestClipId;

// What the preview told the view, in order.
struct TRecordingView : TPreviewView {
    QString Said;  // "U1", "N6", "V" … one after the other, space-separated
    int Pictures = 0;
    int PositionsShown = 0;
    std::vector<int> States;

    void ShowUnavailable(int code) override { Said += QStringLiteral("U%1 ").arg(code); }
    void ShowNotice(int code) override { Said += QStringLiteral("N%1 ").arg(code); }
    void ShowVideo() override { Said += QStringLiteral("V "); }
    void ShowPicture(const TPreviewPicture&) override { ++Pictures; }
    void PositionShown() override { ++PositionsShown; }
    void PostPlayState(int state) override { States.push_back(state); }
};

// Lets the event loop run until done() holds, for at most a few seconds
// (a bound against a hang, not a speed check).
bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class PreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_preview = std::make_unique<Tviewdm>(m_settings);
        m_preview->SetView(&m_view);
    }
    void TearDown() override { m_preview.reset(); }

    std::shared_ptr<TaviFichier> Load(const std::filesystem::path& path) {
        auto record = test::Record(QString::fromStdString(path.string()));
        m_preview->LoadPreview(record);
        return record;
    }

    TSettings m_settings;
    TRecordingView m_view;
    std::unique_ptr<Tviewdm> m_preview;
};

// --- The picture of a frame ---------------------------------------------------------

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

QRgb Rgb(std::uint32_t colour) {
    return qRgb((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// The picture the preview should show for frame `frame` of the clip: its
// flat colour (as decoded, taken from the shown picture away from the text)
// with the overlay lines of its datecode drawn by an overlay of the same
// settings.
QImage ExpectedPicture(const test::TTestClip& clip, std::int64_t frame, QRgb background, QSize size,
                       const TSuperposerSettings& settings, const TDisplaySettings& display) {
    QImage picture(size, QImage::Format_RGB888);
    picture.fill(background);
    TFrameInfo info;
    TDatecode datecode{};
    info.HasDatecode =
        clip.DatecodeAt(frame, datecode) && DatecodeToDateTime(datecode, info.Datecode);
    Tdv_Superposer overlay(nullptr, std::make_shared<TOverlayLines>(display));
    overlay.SetSettings(settings);
    overlay.StartStreaming(picture.width(), picture.height(), 0);
    const TRgbPicture view{picture.bits(), picture.width(), picture.height(),
                           picture.bytesPerLine()};
    EXPECT_TRUE(overlay.Transform(view, info)) << overlay.LastError().toStdString();
    return picture;
}

// The largest difference of one channel, and how many pixels differ by more
// than `far`.
struct TDifference {
    int Largest = 0;
    int FarPixels = 0;
};

TDifference Compare(const QImage& a, const QImage& b, int far) {
    TDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const int distance = Distance(a.pixel(x, y), b.pixel(x, y));
            d.Largest = std::max(d.Largest, distance);
            if (distance > far) ++d.FarPixels;
        }
    return d;
}

struct TPixelCase {
    TTestClipId Clip;
    std::int64_t SeekTo;
    int Step;  // frames stepped after the positioning, 0 for none
    bool Deinterlace;
};

void PrintTo(const TPixelCase& c, std::ostream* os) {
    *os << TestClip(c.Clip).FileName << " frame " << c.SeekTo << " step " << c.Step
        << (c.Deinterlace ? " deinterlaced" : "");
}

class PreviewPixelTest : public PreviewTest, public ::testing::WithParamInterface<TPixelCase> {};

TEST_P(PreviewPixelTest, ShowsTheColourAndTheDatecodeOfTheFrame) {
    const TPixelCase& c = GetParam();
    const test::TTestClip& clip = TestClip(c.Clip);
    m_preview->Overlay()->SetDeinterlace(c.Deinterlace);
    const auto record = Load(clip.Path());
    ASSERT_TRUE(m_preview->Loaded()) << m_preview->LastError().toStdString();
    ASSERT_TRUE(m_preview->InFrames());
    EXPECT_EQ(m_view.Said, QStringLiteral("V "));
    EXPECT_EQ(m_preview->LastPosition(), clip.FrameCount() - 1);

    m_preview->SeekAndWait(c.SeekTo);
    std::int64_t expected = c.SeekTo;
    ASSERT_EQ(m_preview->LastPicture().Frame, expected);
    if (c.Step != 0) {
        m_preview->StepFrames(c.Step);
        expected += c.Step;
        ASSERT_TRUE(PumpUntil([&] { return m_preview->LastPicture().Frame == expected; }))
            << "the step ended on " << m_preview->LastPicture().Frame;
    }
    EXPECT_EQ(m_preview->CurrentPosition(), expected);

    const TPreviewPicture& shown = m_preview->LastPicture();
    ASSERT_FALSE(shown.Image.isNull());
    EXPECT_EQ(shown.Image.height(), clip.Ntsc() ? 480 : 576);
    // The reader's record goes with the picture.
    TDatecode datecode{};
    TDateTime date = 0;
    ASSERT_TRUE(clip.DatecodeAt(expected, datecode) && DatecodeToDateTime(datecode, date));
    ASSERT_TRUE(shown.HasRecord);
    EXPECT_NEAR(shown.Record.Datecode, date, 1e-7);
    // What the scene list reads after a positioning: the reader is on the
    // frame shown, not ahead of it.
    EXPECT_NEAR(m_preview->Detector()->CurrentFrame().Datecode, date, 1e-7);

    // The colour, away from the text (which sits at the bottom right).
    const QRgb background = shown.Image.pixel(shown.Image.width() / 4, shown.Image.height() / 4);
    EXPECT_LE(Distance(background, Rgb(ClipFlatColourAt(expected))), 12);
    for (std::int64_t other : {expected - 1, expected + 1})
        EXPECT_GT(Distance(background, Rgb(ClipFlatColourAt(other))), 24) << "frame " << other;

    // The text: the lines of this frame's datecode, and not of its
    // neighbours'.
    const TSuperposerSettings overlay = m_preview->Overlay()->Settings();
    TDisplaySettings display = OverlayDisplaySettings(record.get(), m_settings);
    display.DecalageDisplay = record->TimeShift;
    const QImage picture = shown.Image.convertToFormat(QImage::Format_RGB888);
    const TDifference same = Compare(
        picture, ExpectedPicture(clip, expected, background, picture.size(), overlay, display), 40);
    EXPECT_LE(same.Largest, 16);
    for (std::int64_t other : {expected - 1, expected + 1}) {
        const TDifference neighbour =
            Compare(picture,
                    ExpectedPicture(clip, other, background, picture.size(), overlay, display), 40);
        EXPECT_GT(neighbour.FarPixels, 20) << "frame " << other;
    }
}

// Each recording is 24 then 16 frames: 23 is the last frame before the
// break, 24 the first after it (a day later); the first recording crosses
// midnight at frame 10.
INSTANTIATE_TEST_SUITE_P(Clips, PreviewPixelTest,
                         ::testing::Values(TPixelCase{TTestClipId::FlatType1Pal, 5, 0, false},
                                           TPixelCase{TTestClipId::FlatType1Pal, 23, 1, true},
                                           TPixelCase{TTestClipId::FlatType1Pal, 38, 1, false},
                                           TPixelCase{TTestClipId::FlatType1Ntsc, 10, 0, true},
                                           TPixelCase{TTestClipId::FlatType1Ntsc, 24, -1, false},
                                           TPixelCase{TTestClipId::FlatType2Pal, 0, 0, false},
                                           TPixelCase{TTestClipId::FlatType2Pal, 23, 1, false},
                                           TPixelCase{TTestClipId::FlatType2Pal, 31, 0, true},
                                           TPixelCase{TTestClipId::FlatType2Ntsc, 9, 1, false},
                                           TPixelCase{TTestClipId::FlatType2Ntsc, 24, 0, true},
                                           TPixelCase{TTestClipId::FlatType2Ntsc, 39, 0, false}));

// --- Positions ----------------------------------------------------------------------

TEST_F(PreviewTest, PositionsAreHeldInThePlayRange) {
    const test::TTestClip& clip = TestClip(TTestClipId::FlatType2Pal);
    Load(clip.Path());
    ASSERT_TRUE(m_preview->Loaded());
    m_preview->SetPlayRange(10, 20);
    for (const auto& [asked, landed] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 10}, {15, 15}, {400, 20}}) {
        m_preview->SeekAndWait(asked);
        EXPECT_EQ(m_preview->LastPicture().Frame, landed) << "asked " << asked;
    }
    m_preview->StepFrames(5);  // from 20: held on 20
    m_preview->SeekAndWait(11);
    m_preview->StepFrames(-5);
    ASSERT_TRUE(PumpUntil([&] { return m_preview->LastPicture().Frame == 10; }));
    // A time step of a second is 25 frames here.
    m_preview->SetPlayRange(0, clip.FrameCount() - 1);
    m_preview->StepTime(10'000'000);
    ASSERT_TRUE(PumpUntil([&] { return m_preview->LastPicture().Frame == 35; }));
}

TEST_F(PreviewTest, EveryClipShowsItsLastFrame) {
    // Both types, four-channel sound, OpenDML, no sound, no datecode.
    for (const test::TTestClip& clip : test::TestClips()) {
        SCOPED_TRACE(clip.FileName);
        m_view.Said.clear();
        Load(clip.Path());
        EXPECT_EQ(m_view.Said, QStringLiteral("V ")) << m_preview->LastError().toStdString();
        EXPECT_EQ(m_preview->AudioRendered(), clip.AudioRate() > 0);
        ASSERT_EQ(m_preview->LastPosition(), clip.FrameCount() - 1);
        m_preview->SeekAndWait(clip.FrameCount() - 1);
        EXPECT_EQ(m_preview->LastPicture().Frame, clip.FrameCount() - 1);
        const double aspect = clip.Ntsc() ? (clip.Wide() ? 32.0 / 27 : 8.0 / 9)
                                          : (clip.Wide() ? 64.0 / 45 : 16.0 / 15);
        EXPECT_NEAR(m_preview->LastPicture().PixelAspect, aspect, 1e-6);
        TDatecode datecode{};
        EXPECT_EQ(m_preview->LastPicture().Record.HasDatecode,
                  clip.DatecodeAt(clip.FrameCount() - 1, datecode));
    }
}

TEST_F(PreviewTest, TheEndOfTheRangeRewindsAndPausesOrPlaysOn) {
    Load(TestClip(TTestClipId::FlatType2Pal).Path());
    ASSERT_TRUE(m_preview->Loaded());
    for (const TPreviewCompletion completion :
         {TPreviewCompletion::Pause, TPreviewCompletion::Loop}) {
        m_preview->SetCompletion(completion);
        m_preview->SetPlayRange(30, 34);
        m_preview->SeekAndWait(30);
        m_view.States.clear();
        m_preview->RunPreview();
        EXPECT_EQ(m_preview->State(), TPreviewState::Running);
        ASSERT_TRUE(PumpUntil([&] { return !m_view.States.empty(); }));
        EXPECT_EQ(m_view.States.back(), completion == TPreviewCompletion::Loop ? 1 : 0);
        EXPECT_EQ(m_preview->State(), TPreviewState::Paused);
        EXPECT_EQ(m_preview->LastPicture().Frame, 30);
    }
}

TEST_F(PreviewTest, InterruptAndTheWaitLimitEndAWaitForALatePicture) {
    Load(TestClip(TTestClipId::FlatType1Pal).Path());
    ASSERT_TRUE(m_preview->Loaded());
    // A stream that stalls: once armed, the overlay's deinterlacer holds the
    // next frame for seconds, far longer than the waits below last.
    auto armed = std::make_shared<std::atomic<bool>>(false);
    m_preview->Overlay()->SetDeinterlacer([armed](const QImage& source, QImage& destination) {
        if (armed->exchange(false)) std::this_thread::sleep_for(std::chrono::seconds(3));
        destination = source.copy();
    });
    m_preview->Overlay()->SetDeinterlace(true);

    armed->store(true);
    m_preview->SetWaitLimitMs(200);
    m_preview->SeekAndWait(20);  // returns at the limit, before the picture
    EXPECT_NE(m_preview->LastPicture().Frame, 20);
    ASSERT_TRUE(PumpUntil([&] { return m_preview->LastPicture().Frame == 20; }));

    // Interrupted long before its limit, as by the interruption key.
    armed->store(true);
    m_preview->SetWaitLimitMs(600000);
    QTimer::singleShot(50, [&] { m_preview->Interrupt(); });
    m_preview->SeekAndWait(25);
    EXPECT_NE(m_preview->LastPicture().Frame, 25);
    ASSERT_TRUE(PumpUntil([&] { return m_preview->LastPicture().Frame == 25; }));

    m_preview->SeekAndWait(7);
    EXPECT_EQ(m_preview->LastPicture().Frame, 7);
}

// Gives the frames of the video stream from `first` on a size of 64 bytes
// in both indexes of the file: the demuxer hands out pieces of frames, which
// the decoder drops, so that no picture ever comes for them.
void CutFramesInIndexes(const std::filesystem::path& path, int first) {
    test::TRiffFile riff(path);
    ASSERT_TRUE(riff.Ok()) << riff.Error();
    const test::TRiffChunk& top = riff.Riffs().front();
    const test::TRiffChunk* movi = top.Child("LIST", "movi");
    const test::TRiffChunk* ix = movi ? movi->Child("ix00") : nullptr;
    const test::TRiffChunk* idx1 = top.Child("idx1");
    ASSERT_TRUE(ix && idx1);
    std::vector<std::uint64_t> sizes;  // where each size to cut lies
    const std::uint32_t entries = riff.U32(ix->DataOffset() + 4);
    for (std::uint32_t i = first; i < entries; ++i)
        sizes.push_back(ix->DataOffset() + 24 + 8 * i + 4);
    int frame = 0;
    for (std::uint64_t at = idx1->DataOffset(); at + 16 <= idx1->End(); at += 16)
        if (riff.Fourcc(at) == "00dc" && frame++ >= first) sizes.push_back(at + 12);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (std::uint64_t at : sizes) {
        const char size[4] = {64, 0, 0, 0};
        file.seekp(static_cast<std::streamoff>(at));
        file.write(size, 4);
    }
    ASSERT_TRUE(file.good());
}

TEST_F(PreviewTest, FramesNoDecoderReadsEndTheWaitWithTheirError) {
    test::TTempFolder folder;
    const auto path = folder / "damaged.avi";
    std::filesystem::copy_file(TestClip(TTestClipId::FlatType2Pal).Path(), path);
    CutFramesInIndexes(path, 25);
    Load(path);
    ASSERT_TRUE(m_preview->Loaded());
    m_preview->SeekAndWait(10);
    ASSERT_EQ(m_preview->LastPicture().Frame, 10);
    m_preview->SetWaitLimitMs(600000);  // the error, not the limit, ends it
    m_preview->SeekAndWait(30);
    EXPECT_EQ(m_preview->LastPicture().Frame, 10);
    EXPECT_FALSE(m_preview->LastError().isEmpty());
    // The frames that can be shown still are.
    m_preview->SeekAndWait(5);
    EXPECT_EQ(m_preview->LastPicture().Frame, 5);
}

TEST_F(PreviewTest, RefreshPictureDrawsThePausedFrameAgain) {
    Load(TestClip(TTestClipId::FlatType2Ntsc).Path());
    m_preview->SeekAndWait(17);
    const int before = m_view.Pictures;
    const QImage withText = m_preview->LastPicture().Image.copy();
    m_preview->Overlay()->SetEnabled(false);
    m_preview->RefreshPicture();
    ASSERT_TRUE(PumpUntil([&] { return m_view.Pictures > before; }));
    EXPECT_EQ(m_preview->LastPicture().Frame, 17);
    EXPECT_NE(m_preview->LastPicture().Image, withText);  // the lines are gone
}

// --- Releasing the file for a command -------------------------------------------------------

TEST_F(PreviewTest, ReleasedFileIsGivenBackAfterTheCommand) {
    test::TTempFolder folder;
    const auto path = folder / "clip.avi";
    std::filesystem::copy_file(TestClip(TTestClipId::FlatType2Pal).Path(), path);
    const auto record = Load(path);
    ASSERT_TRUE(m_preview->Loaded());
    m_preview->SeekAndWait(17);

    m_preview->ReleaseFile(QStringLiteral("/elsewhere.avi"));  // not the file shown
    EXPECT_TRUE(m_preview->Loaded());
    // Named as the command names it.
    m_preview->ReleaseFile(QString::fromStdString((folder.Path() / "." / "clip.avi").string()));
    EXPECT_TRUE(m_preview->Released());
    EXPECT_FALSE(m_preview->Loaded());
    EXPECT_TRUE(m_preview->FilePath().isEmpty());

    // While the command has the file (here: moved away), a load says so.
    std::filesystem::rename(path, folder / "moved.avi");
    m_view.Said.clear();
    EXPECT_FALSE(m_preview->LoadPreview(record));
    EXPECT_EQ(m_view.Said, QStringLiteral("U9 "));
    // Any other file that cannot be loaded says its own reason.
    m_view.Said.clear();
    Load(folder / "missing.avi");
    EXPECT_EQ(m_view.Said, QStringLiteral("U1 "));

    // Given back: the file again, on the frame it showed.
    std::filesystem::rename(folder / "moved.avi", path);
    m_preview->ReleasePreview();
    m_preview->LoadPreview(record);
    m_preview->SeekAndWait(17);
    m_preview->ReleasePreview();
    ASSERT_TRUE(m_preview->RestorePreview());
    EXPECT_EQ(m_preview->LastPicture().Frame, 17);
    EXPECT_FALSE(m_preview->Released());
    EXPECT_FALSE(m_preview->RestorePreview());  // given back once
}

// --- Loads that show nothing or only part of the file ------------------------------------------

// Runs ffmpeg; false when it is not installed or fails.
bool Ffmpeg(const std::string& arguments) {
    return std::system(("ffmpeg -v error -y " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// An AVI file whose video codec no installed decoder reads: MPEG-4 video
// declared under a code of no codec.
bool MakeUnknownCodec(const std::filesystem::path& path, bool withSound) {
    const std::string sound = withSound ? "-f lavfi -i sine=d=1 -c:a pcm_s16le " : "";
    if (!Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=25 " + sound + "-t 1 -c:v mpeg4 " +
                path.string()))
        return false;
    test::TBytes bytes = test::ReadFile(path);
    for (std::size_t i = 0; i + 4 <= std::min<std::size_t>(bytes.size(), 4096); ++i)
        if ((bytes[i] == 'F' || bytes[i] == 'f') && (bytes[i + 1] == 'M' || bytes[i + 1] == 'm') &&
            (bytes[i + 2] == 'P' || bytes[i + 2] == 'p') && bytes[i + 3] == '4')
            std::copy_n("XYZW", 4, bytes.begin() + static_cast<std::ptrdiff_t>(i));
    test::WriteFile(path, bytes);
    return true;
}

struct TFailureCase {
    const char* Name;
    // Makes the file; false when the tools to make it are missing.
    std::function<bool(const std::filesystem::path&)> Make;
    bool Shown;                 // LoadPreview's result
    const char* Said;           // what the view was told
    bool Video;                 // the picture plays
    bool Sound;                 // the sound plays
    bool RecordSaysDv = false;  // the record of the file says it holds DV
};

void PrintTo(const TFailureCase& c, std::ostream* os) {
    *os << c.Name;
}

class PreviewFailureTest : public PreviewTest,
                           public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(PreviewFailureTest, SaysWhatCannotBeShownAndNeverHolds) {
    const TFailureCase& c = GetParam();
    test::TTempFolder folder;
    const auto path = folder / "file.avi";
    if (!c.Make(path)) GTEST_SKIP() << "ffmpeg is needed to make the file";
    const auto record = test::Record(QString::fromStdString(path.string()));
    record->IsDV = record->IsDV || c.RecordSaysDv;
    EXPECT_EQ(m_preview->LoadPreview(record), c.Shown);
    EXPECT_EQ(m_view.Said, QString::fromUtf8(c.Said)) << m_preview->LastError().toStdString();
    EXPECT_EQ(m_preview->VideoRendered(), c.Video);
    EXPECT_EQ(m_preview->AudioRendered(), c.Sound);
    if (!c.Video) {
        EXPECT_EQ(record->Fps, 0.0);
    }
    EXPECT_EQ(m_preview->InFrames(), c.Video);
    // Positions work or do nothing; none waits.
    m_preview->SeekAndWait(5000000);
    m_preview->StepTime(1000000);
    m_preview->RunPreview();
    m_preview->PausePreview();
    // The next file loads as if nothing had happened.
    m_view.Said.clear();
    Load(TestClip(TTestClipId::FlatType2Pal).Path());
    EXPECT_EQ(m_view.Said, QStringLiteral("V "));
    EXPECT_EQ(m_preview->LastPicture().Frame, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviewFailureTest,
    ::testing::Values(
        TFailureCase{"missing", [](const auto&) { return true; }, false, "U1 ", false, false},
        TFailureCase{"not_avi",
                     [](const auto& p) {
                         test::WriteFile(p, test::TBytes(4000, 'x'));
                         return true;
                     },
                     false, "U4 ", false, false},
        TFailureCase{"unknown_codec_with_sound",
                     [](const auto& p) { return MakeUnknownCodec(p, true); }, true, "N6 ", false,
                     true},
        TFailureCase{"unknown_codec_silent",
                     [](const auto& p) { return MakeUnknownCodec(p, false); }, false, "U8 ", false,
                     false},
        TFailureCase{"sound_only",
                     [](const auto& p) {
                         return Ffmpeg("-f lavfi -i sine=d=2 -c:a pcm_s16le " + p.string());
                     },
                     true, "N3 ", false, true},
        TFailureCase{"dv_record_without_dv_stream",
                     [](const auto& p) {
                         return Ffmpeg("-f lavfi -i sine=d=2 -c:a pcm_s16le " + p.string());
                     },
                     false, "U5 ", false, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(PreviewTest, OtherAviFilesPlayThroughTheDecoderGStreamerFinds) {
    test::TTempFolder folder;
    const auto path = folder / "mpeg4.avi";
    if (!Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=d=2 -t 2 -c:v mpeg4 "
                "-g 1 -c:a pcm_s16le " +
                path.string()))
        GTEST_SKIP() << "ffmpeg is needed to make the file";
    const auto record = Load(path);
    ASSERT_FALSE(record->IsDV);
    EXPECT_EQ(m_view.Said, QStringLiteral("V ")) << m_preview->LastError().toStdString();
    EXPECT_TRUE(m_preview->AudioRendered());
    ASSERT_TRUE(m_preview->InFrames());
    EXPECT_EQ(m_preview->LastPosition(), 49);
    m_preview->SeekAndWait(30);
    EXPECT_EQ(m_preview->LastPicture().Frame, 30);
    EXPECT_EQ(m_preview->LastPicture().Image.size(), QSize(320, 240));
    EXPECT_FALSE(m_preview->LastPicture().HasRecord);  // no datecode reader without DV
}

TEST_F(PreviewTest, SoundOutputThatFailsLeavesThePictureWithoutSound) {
    // A sink that cannot open its output (the sound server of a desktop
    // that has gone, a device taken): it fails as the preview starts.
    m_preview->SetAudioSink(QStringLiteral("filesink location=/nowhere/at/all/sound.raw"));
    for (const TTestClipId id : {TTestClipId::FlatType1Ntsc, TTestClipId::FlatType2Pal}) {
        m_view.Said.clear();
        Load(TestClip(id).Path());
        EXPECT_EQ(m_view.Said, QStringLiteral("V ")) << m_preview->LastError().toStdString();
        EXPECT_TRUE(m_preview->VideoRendered());
        EXPECT_FALSE(m_preview->AudioRendered());
        m_preview->SeekAndWait(12);
        EXPECT_EQ(m_preview->LastPicture().Frame, 12);
    }
}

TEST_F(PreviewTest, SoundPlaysWhereTheDesktopHasAnOutput) {
    // autoaudiosink, which falls back to a sink that keeps time where
    // there is no sound device: sound of both types counts as played.
    for (const TTestClipId id : {TTestClipId::FlatType1Pal, TTestClipId::FlatType2Ntsc}) {
        Load(TestClip(id).Path());
        EXPECT_TRUE(m_preview->AudioRendered()) << m_preview->LastError().toStdString();
        m_preview->SetVolume(5000);
        m_preview->SetMuted(true);
    }
}

// --- Replacing and closing
// ------------------------------------------------------------------------

TEST_F(PreviewTest, ClosingWhilePlayingStopsCleanly) {
    Load(TestClip(TTestClipId::FlatType1Pal).Path());
    m_preview->RunPreview();
    const int before = m_view.Pictures;
    ASSERT_TRUE(PumpUntil([&] { return m_view.Pictures > before + 2; }));
    m_preview.reset();
    // Calls already queued by the streaming threads come to nothing.
    const int after = m_view.Pictures;
    QCoreApplication::processEvents();
    EXPECT_EQ(m_view.Pictures, after);
}

TEST_F(PreviewTest, NoPipelineOutlivesItsLoad) {
    ASSERT_TRUE(kPipelinesTraced);
    std::vector<std::shared_ptr<TaviFichier>> records;
    for (const TTestClipId id : {TTestClipId::FlatType1Pal, TTestClipId::FlatType2Ntsc})
        records.push_back(test::Record(QString::fromStdString(TestClip(id).Path().string())));
    m_preview->LoadPreview(records[0]);
    if (!PipelinesMadeAndGone()) GTEST_SKIP() << "GStreamer's leak tracer is not installed";
    for (int i = 1; i <= 12; ++i) {
        m_preview->LoadPreview(records[i % 2]);
        if (i % 3 == 0) m_preview->RunPreview();
        if (i % 4 == 0) m_preview->SeekAndWait(20);
    }
    // Each load made one and let the one before go.
    EXPECT_EQ(PipelinesMadeAndGone(), (std::pair{12, 12}));
    m_preview->ResetPreview();
    EXPECT_EQ(PipelinesMadeAndGone(), (std::pair{0, 1}));
}

TEST_F(PreviewTest, EachLoadReplacesThePipeline) {
    // Loads during playback and during a wait of another load.
    const std::vector<TTestClipId> ids{TTestClipId::FlatType1Pal, TTestClipId::FlatType2Ntsc,
                                       TTestClipId::FlatType1Ntsc, TTestClipId::FlatType2Pal};
    for (int round = 0; round < 3; ++round)
        for (const TTestClipId id : ids) {
            Load(TestClip(id).Path());
            ASSERT_TRUE(m_preview->Loaded());
            ASSERT_EQ(m_preview->LastPicture().Frame, 0);
            EXPECT_EQ(m_preview->FilePath().toStdString(), TestClip(id).Path().string());
            m_preview->RunPreview();
        }
    // The next file chosen while a positioning waits (the arrow keys work
    // during the wait): the wait ends, the new file is shown.
    const test::TTestClip& next = TestClip(TTestClipId::FlatType1Pal);
    QTimer::singleShot(0, [&] { Load(next.Path()); });
    m_preview->SeekAndWait(30);
    ASSERT_TRUE(
        PumpUntil([&] { return m_preview->FilePath().toStdString() == next.Path().string(); }));
    EXPECT_EQ(m_preview->LastPicture().Frame, 0);
    m_preview->SeekAndWait(30);
    EXPECT_EQ(m_preview->LastPicture().Frame, 30);
}

}  // namespace
}  // namespace tavrel
