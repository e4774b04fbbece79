/*
 * Tests the conversion builders that turn a DV AVI into a running GStreamer pipeline whose hooks
 * feed scene and subtitle writers. The fixture looks a builder up by name and builds a
 * TPipelineRun from a TConversionRequest that carries the source path and hooks; RunToEnd then
 * starts the run, waits for its done callback and stops it. Tests check that scene and SRT files
 * match the clips' recordings and datecodes, and that hooks live exactly as long as their run.
 * They also check that a failing end-of-stream hook fails the run, that unreadable sources give no
 * pipeline and a French reason, and that Stop halts a stream mid-way.
 */
#include "pipelines/conversions/Builders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <future>
#include <thread>

#include "avi/MediaFormat.h"
#include "base/DateFormat.h"
#include "base/Settings.h"
#include "dv/DateTimeValue.h"
#include "pipelines/DvSourceHead.h"
#include "pipelines/GstPipelineRun.h"
#include "scenes/OverlayCodes.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteScene.h"
#include "scenes/WriteSrt.h"
#include "support/FrenchSettings.h"
#include "support/RiffBuilder.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

using test::TestClip;
using test::TTestClip;
using test::TTestClipId;
using TRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

QString PathOf(const TTestClip& clip) {
    return QString::fromStdString(clip.Path().string());
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, just like an existing empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs a built pipeline the way the engine does, and calls atDone from the
// done callback's thread of control, before the run is stopped.
struct TRunResult {
    // started is Start's result, done says whether done fired within 60 s, and doneCalls counts
    // every call of done up to Stop.
    bool started = false;
    bool done = false;
    int doneCalls = 0;
};

TRunResult RunToEnd(TPipelineRun& run, const std::function<void()>& atDone = {}) {
    TRunResult r;
    std::promise<void> finished;
    auto future = finished.get_future();
    // Counts calls so that the promise is set only on the first one, since a second set_value on a
    // std::promise throws.
    std::atomic<int> calls{0};
    run.RemoveClock();
    r.started = run.Start([&] {
        if (calls.fetch_add(1) == 0) finished.set_value();
    });
    // A run that never signals done leaves done false after 60 s instead of hanging the test.
    if (r.started) r.done = future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (r.done && atDone) atDone();
    // Stop comes before returning, because the done callback captures this function's locals by
    // reference.
    run.Stop();
    // Read after Stop, so it includes any call made after the first.
    r.doneCalls = calls.load();
    return r;
}

// A valid AVI file with one 16-bit stereo PCM stream and no video.
test::TBytes PcmOnlyAvi() {
    using namespace test;
    const std::uint32_t rate = 48000;
    const int chunks = 10;
    // 4800 stereo 16-bit samples, 19200 bytes, is a tenth of a second at 48 kHz; ten chunks make
    // one second.
    const std::uint32_t chunkBytes = rate / 10 * 4;
    std::vector<TChunk> movi;
    for (int i = 0; i < chunks; ++i) movi.push_back(Chunk("00wb", TBytes(chunkBytes, 0)));
    TBytes idx1;
    // idx1 offsets count from the "movi" FourCC, so the first chunk sits at 4 and each later one 8
    // header bytes plus its payload further on.
    std::uint32_t offset = 4;
    for (int i = 0; i < chunks; ++i) {
        PutFourCC(idx1, "00wb");
        // Flag 0x10 marks each index entry as a key frame.
        Put32(idx1, 0x10);
        Put32(idx1, offset);
        Put32(idx1, chunkBytes);
        offset += 8 + chunkBytes;
    }
    const TRiffImage image = Build({Riff(
        "AVI ", {List("hdrl", {Chunk("avih", AvihPayload(100000, chunks, 1, 0, 0)),
                               List("strl", {Chunk("strh", StrhPayload("auds", "", 4, rate * 4,
                                                                       chunks * chunkBytes / 4)),
                                             Chunk("strf", WaveFormatPayload(2, rate, 16))})}),
                 List("movi", std::move(movi)), Chunk("idx1", idx1)})});
    return image.Bytes;
}

class ConversionPipelines : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // French date and time formats, which ExpectedSrt also uses, so the writer's texts and the
        // expected ones come from the same settings.
        SetDefaultFormatSettings(test::FrenchFormatSettings());
    }
    // Where the files a scan writes go: beside a video of that name here, not
    // beside the shared clip.
    QString VideoHere(const TTestClip& clip) const {
        return dir.filePath(QString::fromLatin1(clip.FileName));
    }
    std::unique_ptr<TPipelineRun> Build(const char* builder, TConversionRequest request,
                                        QString* error = nullptr) {
        QString why;
        TConversionBuilder* b = builders->Find(QLatin1String(builder));
        // An unknown builder name fails the test but still returns null rather than dereferencing
        // it.
        EXPECT_NE(b, nullptr) << builder;
        auto run = b ? b->Build(std::move(request), why) : nullptr;
        if (error) *error = why;
        return run;
    }
    static TConversionRequest Request(const QString& source) {
        TConversionRequest request;
        request.Source = source;
        return request;
    }

    std::shared_ptr<TConversionBuilders> builders = MakeConversionBuilders();

    QTemporaryDir dir;
};

// The recordings of a clip, as frame ranges: each one is a scene by date.
TRanges RecordingRanges(const TTestClip& clip) {
    // Each range is [this recording's first frame, the next one's first frame), and the last ends
    // at FrameCount; for ThreeRecordings, which starts recordings at 0, 40 and 70, the first two
    // are (0, 40) and (40, 70).
    TRanges ranges;
    for (int r = 0; r < clip.RecordingCount(); ++r) {
        const auto start = static_cast<std::uint32_t>(clip.FirstFrame(r));
        const auto end = static_cast<std::uint32_t>(
            r + 1 < clip.RecordingCount() ? clip.FirstFrame(r + 1) : clip.FrameCount());
        ranges.emplace_back(start, end);
    }
    return ranges;
}

class ScnByDate : public ConversionPipelines, public ::testing::WithParamInterface<TTestClip> {};

// The command's part: a scene writer fed by the run's scene hook, put in
// place by its end-of-stream hook.
TEST_P(ScnByDate, WritesOneSceneForEachRecording) {
    const TTestClip& clip = GetParam();
    const QString video = VideoHere(clip);
    // After the reset the writer lives only in the hooks, so watch tells whether the run still
    // holds them.
    auto writer = std::make_shared<TwriteScene>(video);
    TConversionRequest request = Request(PathOf(clip));
    request.Hooks.OnScene = [writer](const TFrameInfo& start, const TFrameInfo& end) {
        writer->WriteScene(TSceneClass(start.FrameIndex, end.FrameIndex));
    };
    request.Hooks.OnEndOfStream = [writer](const Tdv_sceneDetect&) {
        return writer->Close() ? QString() : writer->ErrorText();
    };
    std::weak_ptr<TwriteScene> watch = writer;
    writer.reset();

    QString error;
    auto run = Build("BuildScnByDate", std::move(request), &error);
    ASSERT_NE(run, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(watch.expired()) << "the run holds the command's hooks";

    // Frame length in 100 ns units: 1001/30000 s is 333666.7, rounded to 333667, and 1/25 s is
    // 400000.
    const std::int64_t frameHns = clip.Ntsc() ? 333667 : 400000;
    EXPECT_NEAR(run->DurationHns(), clip.FrameCount() * frameHns, frameHns / 2);

    TSceneList list;
    bool readAtDone = false;
    std::int64_t positionAtDone = 0;
    // atDone runs before Stop, so the scene file is read at the moment done has fired.
    const TRunResult r = RunToEnd(*run, [&] {
        positionAtDone = run->PositionHns();
        // The end of the stream has reached the reader before done: the
        // scene file is whole and in place.
        readAtDone = ReadScnFile(ScnFilePath(video), list);
    });
    ASSERT_TRUE(r.done);
    EXPECT_EQ(r.doneCalls, 1);
    EXPECT_TRUE(run->ErrorText().isEmpty()) << run->ErrorText().toStdString();
    // At done the position has reached at least the start of the last frame and at most half a
    // frame past the end.
    EXPECT_GE(positionAtDone, (clip.FrameCount() - 1) * frameHns);
    EXPECT_LE(positionAtDone, clip.FrameCount() * frameHns + frameHns / 2);
    EXPECT_EQ(run->PositionHns(), positionAtDone) << "kept after the stop";
    EXPECT_TRUE(readAtDone);
    TRanges scenes;
    for (int i = 0; i < list.Count(); ++i)
        scenes.emplace_back(list.Scene(i).StartFrame, list.Scene(i).EndFrame);
    // Scenes by date must be exactly the recordings.
    EXPECT_EQ(scenes, RecordingRanges(clip));
    run.reset();
    // Once the run is destroyed nothing else holds the writer.
    EXPECT_TRUE(watch.expired()) << "the run's hooks end with the run";
}

INSTANTIATE_TEST_SUITE_P(Clips, ScnByDate, ::testing::ValuesIn(test::TestClips()),
                         [](const auto& info) {
                             // The whole file name is kept and its dot becomes '_' too, so "a.avi"
                             // gives "a_avi".
                             std::string name = info.param.FileName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// What the subtitles of a clip must be with the default overlay (%D1 over
// %D2, shown all the time): one cue for each run of frames whose date and
// time texts are the same, timed at the frame rate.
QByteArray ExpectedSrt(const TTestClip& clip, double fps) {
    const TFormatSettings french = test::FrenchFormatSettings();
    auto texts = [&](std::int64_t frame) {
        TDatecode d;
        TDateTime value = 0;
        // Frames with no datecode, or one DatecodeToDateTime rejects, get empty text and so no
        // cue.
        if (!clip.DatecodeAt(frame, d) || !DatecodeToDateTime(d, value)) return QString();
        return FormatDateValue(QStringLiteral("ddddd"), value, french) + QStringLiteral("\r\n") +
               FormatDateValue(QStringLiteral("tt"), value, french);
    };
    QByteArray srt;
    int number = 0;
    for (std::int64_t start = 0; start < clip.FrameCount();) {
        std::int64_t end = start + 1;
        while (end < clip.FrameCount() && texts(end) == texts(start)) ++end;
        // Runs with empty text are skipped without taking a number, so cue numbers stay
        // consecutive.
        if (!texts(start).isEmpty())
            srt += (QString::number(++number) + "\r\n" +
                    FormatSrtTime(static_cast<std::uint32_t>(start), fps) + " --> " +
                    FormatSrtTime(static_cast<std::uint32_t>(end), fps) + "\r\n" + texts(start) +
                    "\r\n\r\n")
                       .toUtf8();
        start = end;
    }
    return srt;
}

// The command's part for subtitles: the first frame is not read before the
// run starts, so its cue is there.
TEST_F(ConversionPipelines, SrtCuesAt25And2997FramesPerSecond) {
    for (TTestClipId id : {TTestClipId::Type2Pal43, TTestClipId::Type1Ntsc43}) {
        const TTestClip& clip = TestClip(id);
        SCOPED_TRACE(clip.FileName);
        const QString video = VideoHere(clip);
        // A rate of 0.0 lets the writer take the frame rate from the reader, which FrameRate is
        // checked against below.
        auto writer = std::make_shared<TWriteSrt>(video, 0.0);  // rate from the reader
        TConversionRequest request = Request(PathOf(clip));
        request.Hooks.Lines =
            std::make_shared<TOverlayLines>(OverlayDisplaySettings(nullptr, TSettings()));
        request.Hooks.OnDisplay = [writer](const Tdv_sceneDetect& reader, const TFrameInfo& frame,
                                           const std::string& line1, const std::string& line2) {
            FeedSrt(*writer, reader, frame, line1, line2);
        };
        request.Hooks.OnEndOfStream = [writer](const Tdv_sceneDetect& reader) {
            return FinishSrt(*writer, reader) ? QString() : writer->ErrorText();
        };
        QString error;
        auto run = Build("BuildSrt", std::move(request), &error);
        ASSERT_NE(run, nullptr) << error.toStdString();

        const TRunResult r = RunToEnd(*run);
        ASSERT_TRUE(r.done);
        EXPECT_TRUE(run->ErrorText().isEmpty()) << run->ErrorText().toStdString();
        // 1e7 / 333667 is about 29.97003, the inverse of the NTSC frame length in 100 ns units.
        const double fps = clip.Ntsc() ? 1e7 / 333667 : 25.0;
        EXPECT_NEAR(writer->FrameRate(), fps, 1e-9);
        const QByteArray srt = ReadAll(SrtFilePath(video));
        EXPECT_EQ(srt, ExpectedSrt(clip, fps));
        // The first cue starts at zero, so frame 0 was not skipped.
        EXPECT_TRUE(srt.startsWith("1\r\n00:00:00,000 --> ")) << srt.left(40).toStdString();
    }
}

// A writer that cannot put its file in place fails the run with its own
// French text.
TEST_F(ConversionPipelines, AHookThatFailsAtTheEndFailsTheRun) {
    TConversionRequest request = Request(PathOf(TestClip(TTestClipId::Type2Pal43)));
    request.Hooks.OnEndOfStream = [](const Tdv_sceneDetect&) {
        // Any non-empty string returned here becomes the run's error text unchanged.
        return QStringLiteral("le disque est plein");
    };
    auto run = Build("BuildScnByDate", std::move(request));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(RunToEnd(*run).done);
    EXPECT_EQ(run->ErrorText(), "le disque est plein");
}

// Each run has a reader of its own: the hooks of one run never fire in the
// next, and go with their run.
TEST_F(ConversionPipelines, HooksOfOneRunDoNotReachTheNext) {
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    int firstRunScenes = 0;
    // Held only by the first run's hook, to tell when that hook is released.
    auto firstWriter = std::make_shared<int>(0);
    std::weak_ptr<int> watch = firstWriter;
    {
        TConversionRequest request = Request(PathOf(clip));
        request.Hooks.OnScene = [&firstRunScenes, firstWriter](
                                    const TFrameInfo&, const TFrameInfo&) { ++firstRunScenes; };
        firstWriter.reset();
        auto run = Build("BuildScnByDate", std::move(request));
        ASSERT_NE(run, nullptr);
        ASSERT_TRUE(RunToEnd(*run).done);
    }
    // One scene for each of ThreeRecordings' three recordings.
    EXPECT_EQ(firstRunScenes, 3);
    EXPECT_TRUE(watch.expired());

    auto writer = std::make_shared<TWriteSrt>(VideoHere(clip), 25.0);
    TConversionRequest request = Request(PathOf(clip));
    request.Hooks.Lines =
        std::make_shared<TOverlayLines>(OverlayDisplaySettings(nullptr, TSettings()));
    request.Hooks.OnDisplay = [writer](const Tdv_sceneDetect& reader, const TFrameInfo& frame,
                                       const std::string& line1, const std::string& line2) {
        FeedSrt(*writer, reader, frame, line1, line2);
    };
    auto run = Build("BuildSrt", std::move(request));
    ASSERT_NE(run, nullptr);
    ASSERT_TRUE(RunToEnd(*run).done);
    // The second run's frames never reach the first run's counter.
    EXPECT_EQ(firstRunScenes, 3);
    EXPECT_GT(writer->CueCount(), 0u);
}

// A run that is built and dropped unstarted (a file of length 0 for the
// engine) releases its pipeline and its hooks, and reports no end of stream.
TEST_F(ConversionPipelines, AnUnstartedRunReleasesItsPipelineAndHooks) {
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    int endOfStreams = 0;
    {
        TConversionRequest request = Request(PathOf(TestClip(TTestClipId::Type2Pal43)));
        request.Hooks.OnScene = [held](const TFrameInfo&, const TFrameInfo&) {};
        request.Hooks.OnEndOfStream = [&endOfStreams](const Tdv_sceneDetect&) {
            ++endOfStreams;
            return QString();
        };
        held.reset();
        auto run = Build("BuildScnByDate", std::move(request));
        ASSERT_NE(run, nullptr);
        // The built run holds the hooks while it exists.
        EXPECT_FALSE(watch.expired());
    }
    // Dropping the unstarted run released them, and the end-of-stream hook never ran.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(endOfStreams, 0);
}

TEST_F(ConversionPipelines, FilesWithoutDvGiveNoPipelineAndSayWhy) {
    const QString text = dir.filePath("notes.avi");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Ceci n'est pas une vidéo.\r\n");
    }
    const QString audioOnly = dir.filePath("audio.avi");
    {
        // A valid AVI file with one PCM stream and no video.
        const test::TBytes bytes = PcmOnlyAvi();
        QFile f(audioOnly);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    }
    // A text file, an AVI with only PCM audio, a missing file and an empty path; both builders
    // must refuse each one with the matching French phrase.
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {text, "n'est pas une vidéo AVI lisible"},
        {audioOnly, "ne contient aucun flux vidéo DV"},
        {dir.filePath("absent.avi"), "Impossible d'ouvrir le fichier"},
        {QString(), "Impossible d'ouvrir le fichier"},
    };
    int endOfStreams = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        for (const char* builder : {"BuildScnByDate", "BuildSrt"}) {
            TConversionRequest request = Request(c.path);
            request.Hooks.OnEndOfStream = [&endOfStreams](const Tdv_sceneDetect&) {
                ++endOfStreams;
                return QString();
            };
            QString error;
            auto run = Build(builder, std::move(request), &error);
            EXPECT_EQ(run, nullptr);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        }
    }
    // No hook runs for a source that gives no pipeline.
    EXPECT_EQ(endOfStreams, 0);
}

// Interrupting: Stop in the middle of the stream returns at once, done is not
// called after it, no end of stream is reported, and the writer, released
// unfinished, leaves the previous scene file as it was.
TEST_F(ConversionPipelines, StopMidway) {
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    const QString video = VideoHere(clip);
    {
        // An earlier scene file that the interrupted run must leave intact.
        QFile old(ScnFilePath(video));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("ancien");
    }
    auto writer = std::make_shared<TwriteScene>(video);
    std::weak_ptr<TwriteScene> watch = writer;
    TConversionRequest request = Request(PathOf(clip));
    request.Hooks.OnScene = [writer](const TFrameInfo& start, const TFrameInfo& end) {
        writer->WriteScene(TSceneClass(start.FrameIndex, end.FrameIndex));
    };
    int endOfStreams = 0;
    request.Hooks.OnEndOfStream = [&endOfStreams, writer](const Tdv_sceneDetect&) {
        ++endOfStreams;
        return writer->Close() ? QString() : writer->ErrorText();
    };
    writer.reset();

    auto run = Build("BuildScnByDate", std::move(request));
    ASSERT_NE(run, nullptr);
    // Slow the sink down so that the stop lands mid-stream.
    auto* gst = dynamic_cast<TGstPipelineRun*>(run.get());
    ASSERT_NE(gst, nullptr);
    std::atomic<int> frames{0};
    // gst_bin_get_by_name and gst_element_get_static_pad return references, released once the
    // probe is attached; the probe stays on the pad.
    GstElement* sink = gst_bin_get_by_name(GST_BIN(gst->Pipeline()), "nullrender");
    ASSERT_NE(sink, nullptr);
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            static_cast<std::atomic<int>*>(data)->fetch_add(1);
            // Each buffer reaching the sink waits 20 ms, so the stream is still flowing when Stop
            // is called.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return GST_PAD_PROBE_OK;
        },
        &frames, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);

    std::atomic<int> doneCalls{0};
    run->RemoveClock();
    ASSERT_TRUE(run->Start([&doneCalls] { ++doneCalls; }));
    while (frames.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = std::chrono::steady_clock::now();
    run->Stop();
    // Stop must return within 2 s even while the sink is asleep in the probe.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    const int seen = frames.load();
    EXPECT_LT(seen, clip.FrameCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // After 100 ms the buffer count must not have moved.
    EXPECT_EQ(frames.load(), seen) << "nothing flows after Stop";
    EXPECT_EQ(doneCalls.load(), 0);
    EXPECT_EQ(endOfStreams, 0);
    run->Stop();  // a second stop is harmless
    EXPECT_EQ(ReadAll(ScnFilePath(video)), "ancien");
    run.reset();
    EXPECT_TRUE(watch.expired()) << "the run released the writer";
    EXPECT_EQ(ReadAll(ScnFilePath(video)), "ancien");
    // No file, hidden or not, with ".tmp" in its name is left in the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList());
}

TEST(GstErrors, FrenchTexts) {
    // Initialises GStreamer, because this test has no fixture that does.
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    GError* notFound =
        g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, "No such file");
    // The French text comes first, then the element name and the GLib message in parentheses.
    EXPECT_EQ(FrenchGstError(notFound, QStringLiteral("filesrc0")).toStdString(),
              "Le fichier est introuvable (filesrc0 : No such file)");
    g_error_free(notFound);
    GError* demux = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "");
    // Without an element and with an empty message, only the French text is given.
    EXPECT_EQ(FrenchGstError(demux).toStdString(), "Le fichier AVI est endommagé ou illisible");
    g_error_free(demux);
    // A null error still yields some text.
    EXPECT_FALSE(FrenchGstError(nullptr).isEmpty());
}

}  // namespace
}  // namespace tavrel
