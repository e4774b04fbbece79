// Recompression to DV type 2 of AVI files that are not DV, made here by
// FFmpeg in the codecs people have (Motion JPEG, uncompressed, MPEG-4 with
// MP3 or PCM sound) at other sizes and rates: every reader takes the file
// written for DV at the standard, aspect and sound rate asked for, the
// picture keeps its shape, the length is kept; a file GStreamer cannot
// decode is refused in French and nothing is written, and a run stopped at
// any moment leaves nothing.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>

#include "CopyKit.h"
#include "support/FfProbe.h"
#include "support/MediaInfo.h"

namespace tavrel::test {
namespace {

// One source that FFmpeg makes and the target asked of the recompression. Name becomes the test's
// name. Ntsc, Wide and SoundRate go into the request and are not properties of the source.
struct TSourceRecipe {
    const char* Name;
    QStringList Encode;  // ffmpeg's output options
    // This is read back with sscanf "%dx%d" to get the source's shape. For example, "640x360"
    // gives 640 / 360 ≈ 1.78.
    const char* Size;    // of the pictures, "WxH"
    int Rate;            // frames per second
    bool Sound;
    bool Ntsc;  // the target
    bool Wide;
    // This is the sound rate asked of the output and expected back as SamplingRate. In every
    // recipe with sound it differs from the source's rate, so the sound is resampled.
    int SoundRate;
};

// The shapes cover each case of the band check below. 320x240 (1.33) and 640x360 (1.78) match
// their frames, so they get no bands. 160x120 (1.33) in a 16:9 frame and 352x288 (1.22) in a 4:3
// frame both fall below frameShape - 0.05, so they get side bands. The other tests reuse entries 0
// and 2.
const TSourceRecipe kSources[] = {
    {"MotionJpegPcmToPal43",
     {"-c:v", "mjpeg", "-q:v", "3", "-c:a", "pcm_s16le", "-ar", "22050", "-ac", "1"},
     "320x240",
     15,
     true,
     false,
     false,
     48000},
    {"RawToNtsc169",
     {"-c:v", "rawvideo", "-pix_fmt", "bgr24"},
     "160x120",
     24,
     false,
     true,
     true,
     48000},
    {"Mpeg4Mp3ToPal169",
     {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-ar", "44100"},
     "640x360",
     30,
     true,
     false,
     true,
     32000},
    {"Mpeg4PcmToNtsc43",
     {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2"},
     "352x288",
     25,
     true,
     true,
     false,
     44100},
};

// This is the length of every source, and the base of the length check: 2 × 25 = 50 frames for
// PAL, and 2 × 30000/1001 ≈ 59.94 for NTSC.
constexpr int kSeconds = 2;

// A test picture with its sound, made by ffmpeg; false when ffmpeg is
// missing.
bool MakeSource(const TSourceRecipe& recipe, const QString& path) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    // An empty path means ffmpeg is not on the search path. In that case false is returned before
    // any expectation is recorded.
    if (ffmpeg.isEmpty()) return false;
    // With "-loglevel error", stderr holds only errors, which are attached to the failure. "-y"
    // overwrites the target. Recipe 0, for example, gives the input
    // "testsrc=size=320x240:rate=15:duration=2".
    QStringList args = {QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-y"),
                        QStringLiteral("-f"),
                        QStringLiteral("lavfi"),
                        QStringLiteral("-i"),
                        QStringLiteral("testsrc=size=%1:rate=%2:duration=%3")
                            .arg(QLatin1String(recipe.Size))
                            .arg(recipe.Rate)
                            .arg(kSeconds)};
    // The tone is always made at 48000 Hz, and the recipe's "-ar" resamples it. Without Sound the
    // file has no audio stream, and the output must then have none either.
    if (recipe.Sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(kSeconds);
    // The recipe's options come after every input, so they apply to the output, whose path must be
    // last.
    args << recipe.Encode << path;
    QProcess process;
    process.start(ffmpeg, args);
    // A timeout of 120 s, a crash or a nonzero exit code all count as failure.
    const bool ok = process.waitForFinished(120000) &&
                    process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    EXPECT_TRUE(ok) << process.readAllStandardError().toStdString();
    return ok;
}

TConversionRequest RecompressRequest(const QString& source, const QString& destination, bool ntsc,
                                     bool wide, int rate) {
    // This starts from the plain copy request. Standard 1 asks for NTSC and 0 for PAL.
    TConversionRequest request = CopyRequest(source, destination);
    request.Standard = ntsc ? 1 : 0;
    request.Rewrite.Aspect16x9 = wide;
    request.AudioRate = rate;
    return request;
}

// Each parameter gets a fresh QTemporaryDir, which is removed with the fixture. The test is
// skipped when ffmpeg is missing.
class Recompress : public ::testing::TestWithParam<TSourceRecipe> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    QTemporaryDir dir;
};

TEST_P(Recompress, GivesDvType2AtTheStandardAspectAndSoundRateAskedFor) {
    const TSourceRecipe& c = GetParam();
    const QString source = dir.filePath(QStringLiteral("source.avi"));
    const QString output = dir.filePath(QStringLiteral("source_dvtype2.avi"));
    ASSERT_TRUE(MakeSource(c, source));
    const TCopyRun run =
        RunCopy("BuildRecompress", RecompressRequest(source, output, c.Ntsc, c.Wide, c.SoundRate));
    ASSERT_TRUE(run.Built) << run.BuildError.toStdString();
    ASSERT_TRUE(run.Done);
    ASSERT_TRUE(run.RunError.isEmpty()) << run.RunError.toStdString();

    // The expected frame rate: 29.97 for NTSC (480 lines), 25 for PAL (576 lines).
    const double fps = c.Ntsc ? 30000.0 / 1001 : 25.0;
    const TMediaInfo info = RunMediaInfo(FsPath(output));
    // The MediaInfo checks run only when the tool is present. Otherwise they are passed over
    // without failing.
    if (info.Available) {
        EXPECT_EQ(info.Get("Video", "Format"), "DV");
        EXPECT_EQ(info.Get("Video", "Width"), "720");
        EXPECT_EQ(info.Get("Video", "Height"), c.Ntsc ? "480" : "576");
        EXPECT_EQ(info.Get("Video", "Standard"), c.Ntsc ? "NTSC" : "PAL");
        EXPECT_NEAR(std::stod(info.Get("Video", "FrameRate")), fps, 0.01);
        EXPECT_NEAR(std::stod(info.Get("Video", "DisplayAspectRatio")), c.Wide ? 16.0 / 9 : 4.0 / 3,
                    0.01);
        ASSERT_EQ(info.Count("Audio"), c.Sound ? 1 : 0);
        if (c.Sound) {
            EXPECT_EQ(info.Get("Audio", "SamplingRate"), std::to_string(c.SoundRate));
            // Two channels are expected even from recipe 0, whose source is mono ("-ac 1").
            EXPECT_EQ(info.Get("Audio", "Channels"), "2");
        }
    }
    const TFfProbe probe = RunFfProbe(FsPath(output), true);
    // A packet count of 59, 60 or 61 passes for NTSC, since 61 - 59.94 = 1.06 < 1.5, but 58 fails.
    // For PAL, 49 to 51 passes.
    if (probe.Available) {
        ASSERT_GE(probe.Streams.size(), 1u);
        EXPECT_EQ(probe.Get(0, "codec_name"), "dvvideo");
        // The length is kept: the frames of two seconds at the new rate.
        EXPECT_NEAR(std::stoi(probe.Get(0, "nb_read_packets")), kSeconds * fps, 1.5);
    }

    // The shape is kept: a 16:9 picture in a 4:3 frame gets black bands
    // above and below, a 4:3 one in a 16:9 frame at the sides.
    const TAviContent written = ReadAvi(FsPath(output));
    ASSERT_TRUE(written.Ok) << written.Error;
    // Type 2 keeps video and sound in separate streams, so the file must not be interleaved.
    ASSERT_FALSE(written.Interleaved);
    // Only the first frame is decoded to check the shape.
    const std::vector<QImage> pictures = DecodeDv({written.Frames.front()}, c.Ntsc);
    ASSERT_EQ(pictures.size(), 1u);
    const QImage& picture = pictures.front();
    const auto [width, height] = [&] {
        int w = 0, h = 0;
        std::sscanf(c.Size, "%dx%d", &w, &h);
        return std::pair{w, h};
    }();
    const double sourceShape = double(width) / height;
    const double frameShape = c.Wide ? 16.0 / 9 : 4.0 / 3;
    // A pixel counts as band black when its grey level is below 40.
    const auto dark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 40; };
    const int midX = picture.width() / 2;
    const int midY = picture.height() / 2;
    // The 0.05 margin keeps a near match, such as 4:3 in 4:3, out of both band cases.
    if (sourceShape > frameShape + 0.05) {
        EXPECT_TRUE(dark(midX, 2) && dark(midX, picture.height() - 3));
    } else if (sourceShape < frameShape - 0.05) {
        EXPECT_TRUE(dark(2, midY) && dark(picture.width() - 3, midY));
    } else {
        // With no bands expected, a point near the top and a point near the left must not both be
        // dark.
        EXPECT_FALSE(dark(midX, 8) && dark(8, midY));
    }
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, Recompress, ::testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RecompressRefused, AFileGStreamerCannotDecodeIsRefusedInFrenchAndNothingIsWritten) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString made = dir.filePath(QStringLiteral("made.avi"));
    // Recipe 0 is Motion JPEG, so its AVI carries the "MJPG" codec tag that is replaced below.
    ASSERT_TRUE(MakeSource(kSources[0], made));
    // The same file under a codec nobody knows.
    QFile file(made);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The made file is removed so that only the renamed copy remains for the directory check.
    ASSERT_TRUE(file.remove());
    // Every occurrence of the tag in the bytes is replaced, in the headers as well as in the
    // stream data.
    bytes.replace("MJPG", "QZQZ");
    const QString source = dir.filePath(QStringLiteral("inconnu.avi"));
    QFile unknown(source);
    ASSERT_TRUE(unknown.open(QIODevice::WriteOnly));
    unknown.write(bytes);
    unknown.close();
    // The hash taken before the run shows that the refusal leaves the source untouched.
    const QByteArray hash = FileHash(source);

    const TCopyRun run =
        RunCopy("BuildRecompress",
                RecompressRequest(source, dir.filePath(QStringLiteral("inconnu_dvtype2.avi")),
                                  false, false, 48000));
    EXPECT_FALSE(run.Built);
    EXPECT_EQ(run.BuildError.toStdString(),
              "GStreamer ne sait pas décoder le fichier « inconnu.avi » : aucun décodeur "
              "installé ne lit sa vidéo ou son son ; aucun fichier n'est écrit");
    // No partial or temporary output may remain beside the source.
    EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("inconnu.avi")});
    EXPECT_EQ(FileHash(source), hash);
}

TEST(RecompressStopped, LeavesNothingAndTheSourceAsItWas) {
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("source.avi"));
    ASSERT_TRUE(MakeSource(kSources[2], source));
    const QByteArray hash = FileHash(source);
    // With 0 polls the run is stopped at its first poll; with 3 it is stopped at the fourth. Both
    // runs use the same output name, so anything left by the first would also fail the second.
    for (int polls : {0, 3}) {
        SCOPED_TRACE("stopped after " + std::to_string(polls) + " polls");
        TCopyRunOptions options;
        // The counter lives in each new lambda and starts again at 0 on every pass. The n++ >=
        // polls check is true on call polls + 1.
        options.StopWhen = [polls, n = 0](TPipelineRun&) mutable { return n++ >= polls; };
        const TCopyRun r =
            RunCopy("BuildRecompress",
                    RecompressRequest(source, dir.filePath(QStringLiteral("source_dvtype2.avi")),
                                      false, false, 48000),
                    options);
        ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
        // If the run finished before the stop, the test would not have checked a stop at all.
        EXPECT_FALSE(r.Done) << "the run ended before the stop";
        EXPECT_EQ(FilesIn(dir.path()), QStringList{QStringLiteral("source.avi")});
        EXPECT_EQ(FileHash(source), hash);
    }
}

}  // namespace
}  // namespace tavrel::test
