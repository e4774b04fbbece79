// PAL <-> NTSC on real clips, type 1 and type 2: the readers see the other
// standard with the source's aspect and a frame count that follows the new
// rate; each new frame shows a source frame of the right moment (its
// picture, read by FFmpeg, matches one) and carries that frame's datecode,
// so that a recording break lands where the picture changes; the timecode
// counts every frame at the new rate; the sound is the source's, sample for
// sample, as long as the picture.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "CopyKit.h"
#include "support/FfProbe.h"
#include "support/TestClips.h"

namespace tavrel {

void PrintTo(const TTimecode& t, std::ostream* os) {
    *os << int(t.Hours) << ":" << int(t.Minutes) << ":" << int(t.Seconds) << "." << int(t.Frames);
}

namespace test {
namespace {

// Each picture of a file shrunk to 32 x 24 by FFmpeg, whatever its size and
// aspect: a picture stretched, cropped or bordered no longer matches.
constexpr int kThumbBytes = 32 * 24 * 3;
using TThumb = std::array<std::uint8_t, kThumbBytes>;

std::vector<TThumb> Thumbs(const QString& file) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-i", file, "-map", "0:v:0", "-vf", "scale=32:24:flags=area", "-f",
                  "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<TThumb> thumbs;
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0) return thumbs;
    const QByteArray data = ffmpeg.readAllStandardOutput();
    for (qsizetype at = 0; at + kThumbBytes <= data.size(); at += kThumbBytes) {
        TThumb t;
        std::memcpy(t.data(), data.constData() + at, kThumbBytes);
        thumbs.push_back(t);
    }
    return thumbs;
}

// Mean difference per sample.
double Distance(const TThumb& a, const TThumb& b) {
    long sum = 0;
    for (int i = 0; i < kThumbBytes; ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return static_cast<double>(sum) / kThumbBytes;
}

std::optional<TDatecode> DatecodeOf(const TFrame& frame) {
    TDateTime value = 0;
    TDatecode d;
    if (!ReadDatecodeValue(frame, SequencesForLength(frame.size()), value) ||
        !DateTimeToDatecode(value, d))
        return std::nullopt;
    return d;
}

std::string Text(const std::optional<TDatecode>& d) {
    if (!d) return "aucun";
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d->Year, d->Month, d->Day,
                  d->Hour, d->Minute, d->Second);
    return text;
}

struct TStandardCase {
    const char* Name;
    TTestClipId Clip;
    TTimecode FirstTimecode;  // of the output
};

void PrintTo(const TStandardCase& c, std::ostream* os) {
    *os << c.Name;
}

const TStandardCase kCases[] = {
    {"Type2PalToNtsc", TTestClipId::Type2Pal43, {0, 0, 0, 0}},
    // 00:12:59;20 at 30 frames a second is 00:12:59:16 at 25.
    {"Type1NtscToPal", TTestClipId::Type1Ntsc43, {0, 12, 59, 16}},
    {"Type2WideToNtsc", TTestClipId::Type2Pal169, {0, 0, 0, 0}},
    // 32 kHz 12-bit sound in the frames.
    {"Type1WideToNtsc", TTestClipId::Type1Pal169, {0, 0, 0, 0}},
    {"Type2WideNtscToPal", TTestClipId::OpenDml, {0, 0, 0, 0}},
    {"TwoSoundStreamsToNtsc", TTestClipId::Type2TwoAudio, {0, 0, 0, 0}},
    {"RecordingBreaksToNtsc", TTestClipId::ThreeRecordings, {1, 0, 0, 0}},
    {"LostDatecodeToNtsc", TTestClipId::LostDatecode, {0, 0, 0, 0}},
};

class StandardConversion : public ::testing::TestWithParam<TStandardCase> {};

TEST_P(StandardConversion, FramesOfTheOtherStandardCarryWhatTheirSourceFramesCarried) {
    const TStandardCase& c = GetParam();
    const TTestClip& clip = TestClip(c.Clip);
    const bool type1 = clip.DvType() == 1;
    const bool toNtsc = !clip.Ntsc();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = QPath(clip.Path());
    const QByteArray sourceHash = FileHash(source);
    const QString destination = dir.filePath("out.avi");

    TConversionRequest request = CopyRequest(source, destination);
    request.Standard = toNtsc ? 1 : 0;
    request.AudioRate = clip.AudioRate();
    const TCopyRun r =
        RunCopy(type1 ? "BuildStandardType1" : "BuildStandardType2", std::move(request));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done) << "the conversion did not end";
    ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();
    EXPECT_EQ(FileHash(source), sourceHash);

    const TAviContent before = ReadAvi(clip.Path());
    const TAviContent after = ReadAvi(FsPath(destination));
    ASSERT_TRUE(after.Ok) << after.Error;
    EXPECT_EQ(after.Interleaved, type1);
    const double sourceFrameSeconds = clip.Ntsc() ? 1001.0 / 30000 : 1.0 / 25;
    const double frameSeconds = toNtsc ? 1001.0 / 30000 : 1.0 / 25;
    const auto frames = static_cast<std::int64_t>(after.Frames.size());
    const double sourceSeconds = static_cast<double>(clip.FrameCount()) * sourceFrameSeconds;
    EXPECT_LE(std::fabs(static_cast<double>(frames) - sourceSeconds / frameSeconds), 1.0)
        << frames << " frames for " << sourceSeconds << " s";

    // What every reader makes of the file.
    TExpectedDv expected;
    expected.Interleaved = type1;
    expected.Ntsc = toNtsc;
    expected.Wide = clip.Wide();
    expected.Frames = frames;
    expected.SoundStreams = type1 ? 0 : clip.AudioStreams();
    expected.Rate = clip.AudioRate();
    TDatecode first;
    if (clip.DatecodeAt(0, first)) expected.FirstDatecode = first;
    expected.FirstTimecode = c.FirstTimecode;
    ExpectReadersAgree(FsPath(destination), expected);
    const TFfProbe probe = RunFfProbe(FsPath(destination));
    ASSERT_TRUE(probe.Available) << probe.Error;
    EXPECT_EQ(probe.Get(0, "width"), "720");
    EXPECT_EQ(probe.Get(0, "height"), toNtsc ? "480" : "576");
    EXPECT_EQ(probe.Get(0, "r_frame_rate"), toNtsc ? "30000/1001" : "25/1");

    // Each frame shows a source frame of its moment, and carries its datecode.
    const std::vector<TThumb> sourceThumbs = Thumbs(source);
    const std::vector<TThumb> thumbs = Thumbs(destination);
    ASSERT_EQ(static_cast<std::int64_t>(sourceThumbs.size()), clip.FrameCount());
    ASSERT_EQ(static_cast<std::int64_t>(thumbs.size()), frames);
    const int nSeq = toNtsc ? kSequences525 : kSequences625;
    for (std::int64_t n = 0; n < frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const TFrame& frame = after.Frames[static_cast<std::size_t>(n)];
        ASSERT_EQ(SequencesForLength(frame.size()), nSeq);
        const double at = static_cast<double>(n) * frameSeconds / sourceFrameSeconds;
        const auto low = std::max<std::int64_t>(0, static_cast<std::int64_t>(at) - 2);
        const auto high = std::min<std::int64_t>(clip.FrameCount() - 1,
                                                 static_cast<std::int64_t>(std::ceil(at)) + 2);
        std::int64_t shown = low;
        double best = std::numeric_limits<double>::max();
        for (std::int64_t s = low; s <= high; ++s) {
            const double d = Distance(thumbs[static_cast<std::size_t>(n)],
                                      sourceThumbs[static_cast<std::size_t>(s)]);
            if (d < best) best = d, shown = s;
        }
        // Same picture, same place, same size: the coding costs a little.
        EXPECT_LT(best, 6.0) << "no source frame looks like it";
        // Its datecode is that of a source frame of the same recording at
        // its moment: the frame just before or after its time.
        const std::optional<TDatecode> carried = DatecodeOf(frame);
        const int recording = ClipRecordingOfFrame(clip.Recipe, shown);
        bool found = false;
        for (std::int64_t s :
             {static_cast<std::int64_t>(at), static_cast<std::int64_t>(std::ceil(at))}) {
            if (s >= clip.FrameCount() || ClipRecordingOfFrame(clip.Recipe, s) != recording)
                continue;
            TDatecode d;
            const std::optional<TDatecode> own =
                clip.DatecodeAt(s, d) ? std::optional<TDatecode>(d) : std::nullopt;
            found = found || own == carried;
        }
        EXPECT_TRUE(found) << "datecode " << Text(carried) << " in a frame that shows source frame "
                           << shown << " (recording " << recording << ")";
        TTimecode timecode;
        ASSERT_TRUE(ReadTimecode(frame, nSeq, timecode));
        EXPECT_EQ(timecode, AdvanceTimecode(c.FirstTimecode, n, toNtsc));
        bool wide = !clip.Wide();
        ASSERT_TRUE(ReadIs16x9(frame, nSeq, wide));
        EXPECT_EQ(wide, clip.Wide());
        bool is525 = !toNtsc;
        ASSERT_TRUE(ReadDvStandard(frame, is525));
        EXPECT_EQ(is525, toNtsc);
    }

    // The sound: the source's, sample for sample, as long as the picture.
    const bool bits12 = clip.AudioRate() == 32000 && (type1 || clip.AudioStreams() == 2);
    const std::vector<TPcm> sourceSound = type1 ? DvSound(before.Frames) : before.Sound;
    const std::vector<TPcm> sound = type1 ? DvSound(after.Frames) : after.Sound;
    ASSERT_EQ(sound.size(), sourceSound.size());
    for (std::size_t i = 0; i < sound.size(); ++i) {
        SCOPED_TRACE("sound " + std::to_string(i));
        const double seconds = static_cast<double>(sound[i].size() / 2) / clip.AudioRate();
        EXPECT_LT(std::fabs(seconds - static_cast<double>(frames) * frameSeconds), frameSeconds);
        const std::size_t common = std::min(sound[i].size(), sourceSound[i].size());
        TPcm wanted(sourceSound[i].begin(), sourceSound[i].begin() + common);
        if (bits12) wanted = Through12Bits(wanted);
        EXPECT_EQ(DifferenceOfSound(wanted, TPcm(sound[i].begin(), sound[i].begin() + common)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, StandardConversion, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Stopped while it runs: no file under the final name, nothing left beside
// it, the source as it was.
TEST(StandardConversionStop, AStoppedConversionLeavesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TDvAviType type : {TDvAviType::Type2, TDvAviType::Type1}) {
        SCOPED_TRACE(type == TDvAviType::Type1 ? "type 1" : "type 2");
        TClipSpec recipe;
        recipe.Type = type;
        recipe.Recordings = {{Datecode(2011, 4, 2, 15, 0, 0), 500}};
        recipe.DistinctPictures = 4;
        const QString source = dir.filePath("source.avi");
        QFile::remove(source);
        ASSERT_TRUE(MakeTestClip(recipe, source));
        const QByteArray hash = FileHash(source);
        TCopyRunOptions options;
        options.StopWhen = [](TPipelineRun& run) { return run.PositionHns() > 0; };
        TConversionRequest request = CopyRequest(source, dir.filePath("source_ntsc.avi"));
        request.Standard = 1;
        request.AudioRate = 48000;
        const TCopyRun r =
            RunCopy(type == TDvAviType::Type1 ? "BuildStandardType1" : "BuildStandardType2",
                    std::move(request), options);
        ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
        ASSERT_FALSE(r.Done) << "the run ended before the stop";
        EXPECT_EQ(FilesIn(dir.path()), QStringList{"source.avi"});
        EXPECT_EQ(FileHash(source), hash);
    }
}

}  // namespace
}  // namespace test
}  // namespace tavrel
