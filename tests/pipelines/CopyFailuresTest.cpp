// Nothing half-written: a conversion stopped at any moment, one that fills
// the disk, one whose source ends early leaves no file under the
// destination's name, no temporary beside it, and the source as it was.
// Damaged frames and frames of the wrong length never hang a conversion;
// files it cannot convert are refused in French. Every wait is bounded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

#include "CopyKit.h"
#include "avi/AviWriter.h"
#include "pipelines/GstPipelineRun.h"
#include "support/SmallDisk.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// Describes one conversion that writes a file: the builder's name, the clip it reads, the
// destination file name, and an optional hook that fills in the request.
struct TWriting {
    const char* Name;
    const char* Builder;
    TTestClipId Clip;
    const char* Destination;
    std::function<void(TConversionRequest&)> Configure;
};

void Rate48k(TConversionRequest& r) {
    r.AudioRate = 48000;
}

// Every conversion that writes a file, on a file it converts.
const TWriting kWritings[] = {
    {"Type2To1", "BuildType2To1", TTestClipId::Type2TwoAudio, "out.avi",
     [](TConversionRequest& r) { r.AudioRate = 32000; }},
    {"Type1To2", "BuildType1To2", TTestClipId::Type1Ntsc43, "out.avi", Rate48k},
    {"Shift", "BuildHeaderRewrite", TTestClipId::Type2Pal43, "out.avi",
     [](TConversionRequest& r) {
         r.AudioRate = 48000;
         // Shifts the time by 1/24 of a day, which is one hour.
         r.Rewrite.TimeShiftDays = 1.0 / 24;
     }},
    {"Datecode", "BuildHeaderRewrite", TTestClipId::NoDatecode, "out.avi",
     [](TConversionRequest& r) {
         r.AudioRate = 48000;
         r.Rewrite.StartDatecode = 39441.5;
         r.Info.push_back({"IOMB", "Datecode introduit par Tavrel"});
     }},
    {"FixType2", "BuildFixType2", TTestClipId::Type2Pal43, "out.avi", Rate48k},
    {"CutType2", "BuildCutType2", TTestClipId::ThreeRecordings, "out.avi",
     [](TConversionRequest& r) {
         // Half-open range: frames 10 through 99, 90 frames in all.
         r.Frames = std::pair<std::uint32_t, std::uint32_t>{10, 100};
     }},
    {"CutType1", "BuildCutType1", TTestClipId::Type1Pal169, "out.avi",
     [](TConversionRequest& r) {
         r.Frames = std::pair<std::uint32_t, std::uint32_t>{5, 45};
     }},
    {"Wav", "BuildWav", TTestClipId::Type2Pal43, "out.wav", Rate48k},
};

// Each test gets its own copy of the clip, named source.avi, in a private temporary folder. The
// hash taken at setup lets every test check that the source was left unchanged.
class CopyWriting : public ::testing::TestWithParam<TWriting> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const TWriting& c = GetParam();
        source = dir.filePath(QStringLiteral("source.avi"));
        ASSERT_TRUE(QFile::copy(QPath(TestClip(c.Clip).Path()), source));
        hash = FileHash(source);
    }
    TConversionRequest Request(const QString& destination) const {
        TConversionRequest r = CopyRequest(source, destination);
        // The hook may be empty, in which case the request stays as CopyRequest made it.
        if (GetParam().Configure) GetParam().Configure(r);
        return r;
    }
    // Only the source is left in the folder, as it was.
    void ExpectNothingWritten(const QString& folder) const {
        QStringList names = FilesIn(folder);
        // Once source.avi is removed, any other name left in the list is an output or a temporary
        // that the run left behind.
        names.removeAll(QStringLiteral("source.avi"));
        EXPECT_EQ(names, QStringList());
        EXPECT_EQ(FileHash(source), hash);
    }

    QTemporaryDir dir;
    QString source;
    QByteArray hash;
};

// Each buffer reaching the writer waits a little, so that the stop lands
// in the middle of the stream.
void SlowWriter(TPipelineRun& run) {
    // The ASSERTs here return only from this function; the test's own body carries on after a
    // failure.
    auto* gst = dynamic_cast<TGstPipelineRun*>(&run);
    ASSERT_NE(gst, nullptr);
    GstIterator* it = gst_bin_iterate_sinks(GST_BIN(gst->Pipeline()));
    GstElement* writer = nullptr;
    // The writer is the AVI muxer or the WAV sink, looked up by element name; the first one found
    // wins.
    for (const char* name : {"avimux", "wavedest"})
        if (!writer) writer = gst_bin_get_by_name(GST_BIN(gst->Pipeline()), name);
    gst_iterator_free(it);
    ASSERT_NE(writer, nullptr);
    // A probe on every sink pad of the writer sleeps 10 ms per buffer. This slows writing enough
    // that a stop arrives while data is still flowing.
    for (GList* l = GST_ELEMENT(writer)->sinkpads; l; l = l->next)
        gst_pad_add_probe(
            GST_PAD(l->data), GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return GST_PAD_PROBE_OK;
            },
            nullptr, nullptr);
    // gst_bin_get_by_name returned a reference, which is released here. The probes stay attached
    // to the pads.
    gst_object_unref(writer);
}

// A run started a while after it was built (the engine asks its questions
// in between) still converts the whole stream.
TEST_P(CopyWriting, ARunStartedLaterConvertsWhole) {
    const QString destination = dir.filePath(QLatin1String(GetParam().Destination));
    TCopyRunOptions options;
    // Waits 400 ms between building the pipeline and starting it.
    options.BeforeStart = [](TPipelineRun&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    };
    options.TimeoutSeconds = 60;
    const TCopyRun r = RunCopy(GetParam().Builder, Request(destination), options);
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    EXPECT_TRUE(r.Done) << "the run did not end";
    EXPECT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();
    EXPECT_TRUE(QFileInfo::exists(destination));
    EXPECT_EQ(FileHash(source), hash);
}

// Long enough (20 s) that the seconds the writer's inputs take in before
// the run starts are not the whole stream: a type 2 clip and its type 1.
const std::pair<QString, QString>& LongClips() {
    // The statics build the long clips once per process. The folder lives until the program exits,
    // so later tests can reuse the files.
    static QTemporaryDir dir;
    static std::pair<QString, QString> clips;
    // An empty first path means nothing has been built yet or an earlier attempt failed, so a
    // failed build is tried again on the next call.
    if (clips.first.isEmpty()) {
        TClipSpec recipe;
        recipe.Recordings = {{Datecode(2011, 5, 6, 7, 8, 9), 500}};
        recipe.DistinctPictures = 4;
        const QString type2 = dir.filePath(QStringLiteral("long2.avi"));
        const QString type1 = dir.filePath(QStringLiteral("long1.avi"));
        // On failure the pair stays empty, and the caller's check on long2 fails the test.
        if (!MakeTestClip(recipe, type2)) return clips;
        TConversionRequest request = CopyRequest(type2, type1);
        request.AudioRate = 48000;
        if (RunCopy("BuildType2To1", std::move(request)).Done) clips = {type2, type1};
    }
    return clips;
}

TEST_P(CopyWriting, StoppedAtAnyMomentLeavesNothing) {
    const auto& [long2, long1] = LongClips();
    ASSERT_FALSE(long2.isEmpty());
    const std::string builder = GetParam().Builder;
    // The builders that read type 1 need the type 1 long clip; all others read the type 2 one.
    const bool fromType1 = builder == "BuildType1To2" || builder == "BuildCutType1";
    ASSERT_TRUE(QFile::remove(source));
    ASSERT_TRUE(QFile::copy(fromType1 ? long1 : long2, source));
    hash = FileHash(source);
    const QString destination = dir.filePath(QLatin1String(GetParam().Destination));
    // For each stop point, the poll count decides how far into the stream the stop lands.
    for (int polls : {0, 2, 6, 12}) {
        SCOPED_TRACE("stopped after " + std::to_string(polls) + " polls");
        TCopyRunOptions options;
        options.BeforeStart = SlowWriter;
        // The counter is per lambda and starts at 0. With polls = 2 the calls return false, false,
        // then true, so the run is stopped at the third poll.
        options.StopWhen = [polls, n = 0](TPipelineRun&) mutable { return n++ >= polls; };
        TConversionRequest request = Request(destination);
        // Only cut requests carry a range. It is widened to 10 through 489 of the 500 frames, so
        // the cut is still running when the stop comes.
        if (request.Frames) request.Frames = std::pair<std::uint32_t, std::uint32_t>{10, 490};
        const TCopyRun r = RunCopy(GetParam().Builder, std::move(request), options);
        ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
        // Done false shows that the stop, not the end of the stream, ended the run.
        ASSERT_FALSE(r.Done) << "the run ended before the stop";
        ExpectNothingWritten(dir.path());
    }
}

// A run dropped without being started writes nothing either.
TEST_P(CopyWriting, BuiltButNeverStartedLeavesNothing) {
    const QString destination = dir.filePath(QLatin1String(GetParam().Destination));
    TCopyRunOptions options;
    // Stop is called in the gap before the start, and the run must then report that it never
    // started.
    options.BeforeStart = [](TPipelineRun& run) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        run.Stop();
    };
    const TCopyRun r = RunCopy(GetParam().Builder, Request(destination), options);
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    EXPECT_FALSE(r.Started);
    ExpectNothingWritten(dir.path());
}

TEST_P(CopyWriting, AFullDiskLeavesNothingAndSaysSo) {
    const QString folder = dir.filePath(QStringLiteral("disque"));
    TSmallDisk disk(folder, "200k");
    // Without a mounted 200k disk, the test is skipped rather than failed.
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs the superuser";
    const TCopyRun r =
        RunCopy(GetParam().Builder, Request(folder + QLatin1Char('/') + GetParam().Destination));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    EXPECT_TRUE(r.Done) << "the run did not end";
    // The error must begin with the French message about a full disk.
    EXPECT_TRUE(r.RunError.startsWith(QStringLiteral("Il ne reste plus de place sur le disque")))
        << r.RunError.toStdString();
    // Neither the output nor a temporary may remain on the full disk.
    EXPECT_EQ(FilesIn(folder), QStringList());
    EXPECT_EQ(FileHash(source), hash);
}

// A source cut short (a copy that stopped, a disk that failed): the
// conversion does not pass the part it read for the whole file.
// The RIFF and movi sizes of a file cut short, mended to fit what is left
// (as some copy programs leave it): the headers still announce every frame.
void MendSizes(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // "movi" is searched for only within the first 64 KiB.
    const QByteArray head = f.read(1 << 16);
    const qint64 size = f.size();
    // Writes a 32-bit value little-endian at a file offset. The ASSERTs inside the lambda return
    // only from the lambda.
    const auto put = [&](qint64 at, qint64 value) {
        const auto v = static_cast<std::uint32_t>(value);
        const char bytes[4] = {static_cast<char>(v), static_cast<char>(v >> 8),
                               static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(bytes, 4), 4);
    };
    // The RIFF size at offset 4 counts every byte after the RIFF id and the size field itself.
    put(4, size - 8);
    const qint64 movi = head.indexOf("movi");
    ASSERT_GT(movi, 8);
    // The LIST size sits 4 bytes before "movi" and counts from the "movi" id to the end. A
    // 1,000,000-byte file with "movi" at 2048 gets 997,952.
    put(movi - 4, size - movi);
}

TEST_P(CopyWriting, ASourceThatEndsEarlyLeavesNothing) {
    // The full bytes are read once; each pass then rewrites the source from them.
    const QByteArray whole = [&] {
        QFile f(source);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (bool mended : {false, true}) {
        SCOPED_TRACE(mended ? "sizes mended" : "cut short");
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Only the first 60 % is kept; for 1,000,000 bytes that is 600,000.
            f.write(whole.left(whole.size() * 6 / 10));
        }
        if (mended) MendSizes(source);
        hash = FileHash(source);
        const QString destination = dir.filePath(QLatin1String(GetParam().Destination));
        const TCopyRun r = RunCopy(GetParam().Builder, Request(destination));
        // A short source may be refused at build time. If it is accepted, the run must still end
        // and report an error.
        if (r.Built) {
            EXPECT_TRUE(r.Done) << "the run did not end";
            EXPECT_FALSE(r.RunError.isEmpty()) << "a source cut short converted without a word";
        }
        const QString why = r.Built ? r.RunError : r.BuildError;
        // Whichever stage failed, its message must name the source between French quotation marks.
        EXPECT_TRUE(why.contains(QStringLiteral("« source.avi »"))) << why.toStdString();
        ExpectNothingWritten(dir.path());
    }
}

INSTANTIATE_TEST_SUITE_P(Conversions, CopyWriting, ::testing::ValuesIn(kWritings),
                         [](const auto& info) { return std::string(info.param.Name); });

// A type 2 or type 1 file whose frames are damaged here and there, and
// some of the wrong length (a frame cut short, one too long).
QString DamagedFile(const QString& folder, TDvAviType type, std::vector<std::size_t>& lengths) {
    const TTestClip& clip = TestClip(TTestClipId::Type2Pal43);
    const TAviContent content = ReadAvi(clip.Path());
    EXPECT_TRUE(content.Ok);
    const QString path = folder + (type == TDvAviType::Type1 ? "/abime1.avi" : "/abime2.avi");
    TAviWriterOptions options;
    options.Type = type;
    // Frames of any length are written as they are, so the wrong-length frames reach the file
    // unchanged.
    options.KeepFramesOfAnyLength = true;
    if (type == TDvAviType::Type2) options.AudioStreams.push_back({48000, 2, 16});
    TAviWriter writer;
    EXPECT_TRUE(writer.Open(FsPath(path), options));
    // A fixed seed and a linear congruential step give the same damage on every run.
    std::uint32_t noise = 12345;
    for (std::size_t i = 0; i < content.Frames.size(); ++i) {
        TFrame frame = content.Frames[i];
        // Frames 3, 10, 17 and so on are damaged. Frame 10 is both damaged and cut short.
        if (i % 7 == 3)  // garbage over a stretch of the frame, packs included
            for (std::size_t b = 0; b < 20000; ++b) {
                noise = noise * 1103515245u + 12345u;
                // The 20,000 writes land 13 bytes apart, start at an offset of i × 977, wrap
                // modulo the frame size, and take bits 16 to 23 of the generator state.
                frame[(i * 977 + b * 13) % frame.size()] = static_cast<std::uint8_t>(noise >> 16);
            }
        // Frame 10 is cut to 4400 bytes, frame 20 gets 1000 bytes of 0x55 added, and frame 30 is
        // emptied.
        if (i == 10) frame.resize(4400);
        if (i == 20) frame.resize(frame.size() + 1000, 0x55);
        if (i == 30) frame.clear();
        // The caller receives the length of each frame as written.
        lengths.push_back(frame.size());
        EXPECT_TRUE(writer.WriteVideoFrame(frame));
        if (type == TDvAviType::Type2) {
            const TPcm& all = content.Sound[0];
            // Each frame gets 1920 instants × 2 channels × 2 bytes = 7680 bytes of the source's
            // sound, taken from value i × 1920 × 2.
            std::vector<std::uint8_t> pcm(1920 * 4);
            std::memcpy(pcm.data(), all.data() + i * 1920 * 2, pcm.size());
            EXPECT_TRUE(writer.WriteAudio(0, pcm));
        }
    }
    EXPECT_TRUE(writer.Close());
    return path;
}

TEST(CopyDamaged, DamagedFramesPassAndNothingHangs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (TDvAviType type : {TDvAviType::Type2, TDvAviType::Type1}) {
        std::vector<std::size_t> lengths;
        const QString source = DamagedFile(dir.path(), type, lengths);
        const bool type1 = type == TDvAviType::Type1;
        const TAviContent in = ReadAvi(FsPath(source));
        ASSERT_TRUE(in.Ok) << in.Error;
        struct TStep {
            const char* Builder;
            std::function<void(TConversionRequest&)> Configure;
            // Wide marks the step whose output frames are expected to carry the 16:9 flag.
            bool Wide = false;  // the frames come out 16:9
        };
        const TStep steps[] = {
            {type1 ? "BuildType1To2" : "BuildType2To1", Rate48k},
            {"BuildHeaderRewrite",
             [](TConversionRequest& r) {
                 r.AudioRate = 48000;
                 r.Rewrite.Aspect16x9 = true;
             },
             true},
            {type1 ? "BuildCutType1" : "BuildCutType2",
             [](TConversionRequest& r) {
                 r.Frames = std::pair<std::uint32_t, std::uint32_t>{0, 75};
             }},
            {"BuildWav", Rate48k},
        };
        for (const TStep& step : steps) {
            SCOPED_TRACE(std::string(step.Builder) + (type1 ? " type 1" : " type 2"));
            // Removing the previous step's output first means each step writes into a fresh path.
            const QString out =
                dir.filePath(std::string(step.Builder) == "BuildWav" ? "out.wav" : "out.avi");
            QFile::remove(out);
            TConversionRequest request = CopyRequest(source, out);
            step.Configure(request);
            TCopyRunOptions options;
            options.TimeoutSeconds = 60;
            const TCopyRun r = RunCopy(step.Builder, std::move(request), options);
            ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
            // Done is judged within the 60-second timeout, so a hang fails instead of blocking the
            // test.
            ASSERT_TRUE(r.Done) << "the conversion hangs on damaged frames";
            EXPECT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();
            // The WAV step only has to end without error; it has no frames to compare.
            if (out.endsWith(QLatin1String(".wav"))) continue;
            // Every whole frame comes out, damaged or not, in its place.
            const TAviContent result = ReadAvi(FsPath(out));
            ASSERT_TRUE(result.Ok) << result.Error;
            std::vector<TFrame> whole;
            // Frames whose length SequencesForLength does not accept, where it returns 0, are left
            // out of both sides. The frames kept must match in order, and for the wide step the
            // expected ones carry the 16:9 flag.
            for (TFrame f : in.Frames)
                if (const int nSeq = SequencesForLength(f.size()); nSeq != 0) {
                    if (step.Wide) WriteAspect(f, nSeq, true);
                    whole.push_back(f);
                }
            std::vector<TFrame> kept;
            for (const TFrame& f : result.Frames)
                if (SequencesForLength(f.size()) != 0) kept.push_back(f);
            // The difference text is cut to 40 characters; an empty string means the frames match
            // outside the sound.
            EXPECT_EQ(DifferenceOutsideSound(whole, kept).substr(0, 40), "");
        }
    }
}

TEST(CopyRefused, FilesThatCannotBeConvertedAreRefusedInFrench) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString text = dir.filePath("notes.avi");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Ceci n'est pas une vidéo.\r\n");
    }
    const QString silent = QPath(TestClip(TTestClipId::Silent).Path());
    const struct {
        const char* Builder;
        QString Source;
        const char* Says;
    } cases[] = {
        {"BuildType2To1", text, "n'est pas une vidéo AVI lisible"},
        {"BuildType1To2", text, "n'est pas une vidéo AVI lisible"},
        {"BuildHeaderRewrite", dir.filePath("absent.avi"), "introuvable"},
        {"BuildWav", silent, "n'a pas de son"},
        {"BuildCutType2", text, "n'est pas une vidéo AVI lisible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Builder);
        TConversionRequest request = CopyRequest(c.Source, dir.filePath("out.avi"));
        // A frame range is given in every case, including the builders that do not cut.
        request.Frames = std::pair<std::uint32_t, std::uint32_t>{0, 10};
        const TCopyRun r = RunCopy(c.Builder, std::move(request));
        EXPECT_FALSE(r.Built);
        EXPECT_TRUE(r.BuildError.contains(QString::fromUtf8(c.Says))) << r.BuildError.toStdString();
    }
    // After all the refusals, no output file may exist.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.avi")));
}

}  // namespace
}  // namespace tavrel::test
