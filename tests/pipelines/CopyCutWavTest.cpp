// The cut into scenes and the sound to WAV. Each scene file holds exactly
// the source's frames of its stretch (put end to end, the scenes are the
// source) and the sound of that stretch; the WAV holds the samples FFmpeg
// decodes from the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "CopyKit.h"
#include "support/FfProbe.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

using TRange = std::pair<std::uint32_t, std::uint32_t>;

// Builds one half-open range per recording, from its first frame up to the next recording's first
// frame, or up to the frame count for the last one. With recordings starting at frames 0, 40 and
// 90 in a 150-frame clip, the ranges are {0,40}, {40,90} and {90,150}, so the ranges tile the
// whole clip without overlap.
std::vector<TRange> Scenes(const TTestClip& clip) {
    std::vector<TRange> ranges;
    for (int r = 0; r < clip.RecordingCount(); ++r) {
        const auto start = static_cast<std::uint32_t>(clip.FirstFrame(r));
        const auto end = static_cast<std::uint32_t>(
            r + 1 < clip.RecordingCount() ? clip.FirstFrame(r + 1) : clip.FrameCount());
        ranges.emplace_back(start, end);
    }
    return ranges;
}

// The parameter picks the cut. True converts the clip to type 1 first and cuts it with the type 1
// builder; false cuts the type 2 clip as it is.
class CopyCut : public ::testing::TestWithParam<bool> {};

TEST_P(CopyCut, ScenesPutEndToEndAreTheSource) {
    const bool type1 = GetParam();
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString source = QPath(clip.Path());
    if (type1) {
        // A type 1 file with its sound in the frames.
        source = dir.filePath("three-type1.avi");
        // The conversion reads the test clip itself and writes into the temporary folder, so the
        // shared clip is never written.
        TConversionRequest request = CopyRequest(QPath(clip.Path()), source);
        request.AudioRate = 48000;
        const TCopyRun r = RunCopy("BuildType2To1", std::move(request));
        ASSERT_TRUE(r.Done && r.RunError.isEmpty())
            << r.BuildError.toStdString() << r.RunError.toStdString();
    }
    // The hash is taken before any cut, and the last check compares against it to show that
    // cutting left the source unchanged.
    const QByteArray sourceHash = FileHash(source);
    const TAviContent whole = ReadAvi(FsPath(source));
    ASSERT_TRUE(whole.Ok) << whole.Error;
    // These are the reference frames that every scene and the joined result are checked against.
    ASSERT_EQ(whole.Frames.size(), static_cast<std::size_t>(clip.FrameCount()));

    std::vector<TFrame> joined;
    int n = 0;
    for (const auto& [first, end] : Scenes(clip)) {
        ++n;
        SCOPED_TRACE("scene " + std::to_string(n));
        const QString scene = dir.filePath(QStringLiteral("three_scene_%1.avi").arg(n));
        TConversionRequest request = CopyRequest(source, scene);
        request.Frames = TRange{first, end};
        // The builder follows the source's type, so each parameter value runs a different cut
        // pipeline on the same ranges.
        const TCopyRun r = RunCopy(type1 ? "BuildCutType1" : "BuildCutType2", std::move(request));
        ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
        ASSERT_TRUE(r.Done) << "the cut did not end";
        ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();

        const TAviContent part = ReadAvi(FsPath(scene));
        ASSERT_TRUE(part.Ok) << part.Error;
        EXPECT_EQ(part.Interleaved, type1);
        // The range is half-open, so a scene of {40,90} must hold 50 frames, from frame 40 through
        // frame 89.
        ASSERT_EQ(part.Frames.size(), end - first);
        EXPECT_TRUE(part.Frames.front() == whole.Frames[first]) << "first frame";
        EXPECT_TRUE(part.Frames.back() == whole.Frames[end - 1]) << "last frame";
        joined.insert(joined.end(), part.Frames.begin(), part.Frames.end());
        // In type 2 the sound is a separate stream and is compared sample for sample. In type 1
        // the sound travels inside the frames, so no separate stream may appear.
        if (!type1) {
            // 48 kHz PAL: 1920 samples a frame.
            ASSERT_EQ(part.Sound.size(), 1u);
            const TPcm& all = whole.Sound[0];
            // The factor 2 counts the two interleaved values of each sample instant. For first =
            // 40 the stretch starts at value 40 × 1920 × 2 = 153600 of the source's sound.
            const TPcm stretch(all.begin() + first * 1920 * 2, all.begin() + end * 1920 * 2);
            // DifferenceOfSound gives an empty string when the two sample lists match.
            EXPECT_EQ(DifferenceOfSound(stretch, part.Sound[0]), "");
        } else {
            EXPECT_TRUE(part.Sound.empty());
        }
        // The expected header values describe the scene alone: its frame count, its stream layout,
        // and the datecode and timecode of its own first frame rather than those of the source.
        TExpectedDv expected;
        expected.Interleaved = type1;
        expected.Frames = end - first;
        expected.Rate = 48000;
        expected.SoundStreams = type1 ? 0 : 1;
        TDatecode d;
        // DatecodeAt fails when the clip has no datecode at that frame, and every scene start here
        // must carry one.
        ASSERT_TRUE(clip.DatecodeAt(first, d));
        expected.FirstDatecode = d;
        expected.FirstTimecode = clip.TimecodeAt(first);
        ExpectReadersAgree(FsPath(scene), expected);
    }
    // Matching each scene's ends is not enough: the concatenation also catches a frame that is
    // dropped or doubled inside a scene.
    EXPECT_TRUE(joined == whole.Frames) << "the scenes end to end are the source";
    EXPECT_EQ(FileHash(source), sourceHash);
}

// The name generator labels the instances Type1 and Type2 instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Types, CopyCut, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Type1" : "Type2"; });

// The samples of a WAV file, checked to be a plain 16-bit PCM WAV.
TPcm WavSamples(const QString& path, int& rate, int& channels) {
    // On an unreadable file this returns an empty list and leaves rate and channels as the caller
    // set them.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    // Reads a little-endian 32-bit value at a byte offset. Each byte is cast to unsigned first so
    // that a byte of 0x80 or more is not sign-extended into the higher bits.
    const auto u32 = [&](int at) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
    };
    // These header checks use EXPECT, so the chunk walk still runs after a mismatch and reports
    // what it finds.
    EXPECT_TRUE(bytes.startsWith("RIFF"));
    EXPECT_EQ(bytes.mid(8, 4), "WAVE");
    // Chunks begin after the 12-byte RIFF header: the "RIFF" id, the size, and "WAVE".
    int at = 12;
    TPcm pcm;
    // The walk stops once fewer than 8 bytes remain for a chunk id and size.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            // The offsets count from the chunk id, so the fmt body starts at at + 8. The channel
            // count is at at + 10, the sample rate at at + 12, and the bits per sample at at + 22.
            channels = static_cast<std::uint8_t>(bytes[at + 10]);
            rate = static_cast<int>(u32(at + 12));
            EXPECT_EQ(static_cast<std::uint8_t>(bytes[at + 22]), 16) << "bits";
        } else if (id == "data") {
            // The data size is in bytes, so a list of 16-bit values holds size / 2 of them, and an
            // odd trailing byte is dropped.
            pcm.resize(size / 2);
            std::memcpy(pcm.data(), bytes.constData() + at + 8, pcm.size() * 2);
            // The data chunk must end exactly at the end of the file, so no chunk may follow it.
            EXPECT_EQ(static_cast<qint64>(at + 8 + size), bytes.size()) << "nothing after the data";
        }
        // RIFF chunks are padded to an even length. A chunk declaring 7 bytes therefore moves the
        // walk 8 + 8 = 16 bytes forward.
        at += 8 + static_cast<int>(size + (size & 1));
    }
    return pcm;
}

struct TWavCase {
    const char* Name;
    TTestClipId Clip;
    bool ToType1First;  // the type 1 made from it by the type 1 conversion
};

class CopyWav : public ::testing::TestWithParam<TWavCase> {};

TEST_P(CopyWav, HoldsTheSamplesFfmpegDecodes) {
    const TWavCase& c = GetParam();
    const TTestClip& clip = TestClip(c.Clip);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString source = QPath(clip.Path());
    // When set, the clip is converted to type 1 at its own rate first, and that type 1 file
    // becomes the source of the extraction.
    if (c.ToType1First) {
        source = dir.filePath("type1.avi");
        TConversionRequest request = CopyRequest(QPath(clip.Path()), source);
        request.AudioRate = clip.AudioRate();
        const TCopyRun r = RunCopy("BuildType2To1", std::move(request));
        ASSERT_TRUE(r.Done && r.RunError.isEmpty()) << r.RunError.toStdString();
    }
    const QString wav = dir.filePath("son.wav");
    TConversionRequest request = CopyRequest(source, wav);
    request.AudioRate = clip.AudioRate();
    const TCopyRun r = RunCopy("BuildWav", std::move(request));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done) << "the extraction did not end";
    ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();

    int rate = 0;
    int channels = 0;
    // rate and channels start at 0, so a WAV with no fmt chunk fails both checks below.
    const TPcm samples = WavSamples(wav, rate, channels);
    EXPECT_EQ(rate, clip.AudioRate());
    EXPECT_EQ(channels, 2);
    std::vector<std::uint8_t> ffmpeg;
    std::string error;
    // FFmpeg decodes audio stream 0 of the same source as raw signed 16-bit little-endian bytes.
    // These bytes are copied into a TPcm to serve as the reference.
    ASSERT_TRUE(FfDecodeAudio(FsPath(source), 0, "s16le", ffmpeg, error)) << error;
    TPcm expected(ffmpeg.size() / 2);
    std::memcpy(expected.data(), ffmpeg.data(), expected.size() * 2);
    EXPECT_EQ(DifferenceOfSound(expected, samples), "");
    // Two interleaved values make one sample instant, so half the list's length must equal the
    // clip's sample count.
    EXPECT_EQ(static_cast<std::int64_t>(samples.size() / 2), clip.AudioSamples());
}

const TWavCase kWavCases[] = {
    {"Type2", TTestClipId::Type2Pal43, false},
    {"Type2TwoStreams", TTestClipId::Type2TwoAudio, false},
    {"Type1Made48k", TTestClipId::Type2Pal43, true},
    {"Type1Made32k12FourChannels", TTestClipId::Type2TwoAudio, true},
    {"Type1Ntsc", TTestClipId::Type1Ntsc43, false},
};

INSTANTIATE_TEST_SUITE_P(Files, CopyWav, ::testing::ValuesIn(kWavCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Without sound, the WAV builder refuses at build time, and the temporary folder must stay empty.
TEST(CopyWavSilent, AFileWithoutSoundWritesNothingAndSaysSo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath("silent.wav");
    const TCopyRun r =
        RunCopy("BuildWav", CopyRequest(QPath(TestClip(TTestClipId::Silent).Path()), wav));
    EXPECT_FALSE(r.Built);
    EXPECT_TRUE(r.BuildError.contains(QStringLiteral("n'a pas de son")))
        << r.BuildError.toStdString();
    EXPECT_EQ(FilesIn(dir.path()), QStringList());
}

}  // namespace
}  // namespace tavrel::test
