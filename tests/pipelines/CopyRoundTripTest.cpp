// Type 2 to type 1 and back, on real clips and on camcorder frames: every
// byte of the frames but their sound is the source's, every sound sample
// comes back, both pairs of 4-channel sound included, and every reader sees
// the files as what they are.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CopyKit.h"
#include "avi/AviWriter.h"
#include "support/FfProbe.h"
#include "support/FfmpegAudio.h"
#include "support/Samples.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// Name becomes the test's suffix through the name generator of the instantiation.
struct TRoundTripCase {
    const char* Name;
    std::optional<TTestClipId> Clip;  // else the recipe, made in the test's folder
    TClipSpec Recipe;
};

// The NTSC counterpart of the 32 kHz, 12-bit, two-stream case; the test makes this clip from its
// recipe in its own folder.
TClipSpec NtscFourChannels() {
    TClipSpec recipe;
    recipe.Ntsc = true;
    recipe.Type = TDvAviType::Type2;
    recipe.Recordings = {{Datecode(2006, 4, 1, 12, 0, 58), 45}};
    recipe.StartTimecode = {0, 3, 59, 28};
    recipe.Audio = TClipAudio{32000, 12, 2};
    recipe.DistinctPictures = 8;
    return recipe;
}

// Every source is type 2. In the two-stream cases each sound stream must become its own pair in
// the DV frames.
const TRoundTripCase kType2Cases[] = {
    {"Pal48k16", TTestClipId::Type2Pal43, {}},
    {"Ntsc48k16OpenDml", TTestClipId::OpenDml, {}},
    {"Pal32k12FourChannels", TTestClipId::Type2TwoAudio, {}},
    {"Pal32k12OnePair", TTestClipId::Type2Pal32k12, {}},
    {"Ntsc32k12FourChannels", std::nullopt, NtscFourChannels()},
};

// Each test gets its own temporary folder, removed with the fixture; SetUp stops the test if the
// folder could not be made.
class CopyRoundTrip : public ::testing::TestWithParam<TRoundTripCase> {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

// What every reader should report for a file made from recipe. Interleaved files show no separate
// sound streams, so SoundStreams is 0 for type 1 or silent clips while Rate keeps the recipe's
// rate. For example, the 32 kHz two-stream recipe gives 2 streams as type 2 and 0 as type 1, at
// 32000 in both. FirstDatecode is set only when the recipe has a datecode at frame 0.
TExpectedDv Expected(const TClipSpec& recipe, bool interleaved, std::int64_t frames) {
    TExpectedDv e;
    e.Interleaved = interleaved;
    e.Ntsc = recipe.Ntsc;
    e.Wide = recipe.Wide;
    e.Frames = frames;
    e.Rate = recipe.Audio ? recipe.Audio->SampleRate : 0;
    e.SoundStreams = interleaved || !recipe.Audio ? 0 : recipe.Audio->Streams;
    TDatecode d;
    if (ClipDatecodeAt(recipe, 0, d)) e.FirstDatecode = d;
    e.FirstTimecode = ClipTimecodeAt(recipe, 0);
    return e;
}

// The source's rate is passed explicitly, so every conversion keeps it.
TConversionRequest Request(const QString& from, const QString& to, int rate) {
    TConversionRequest request = CopyRequest(from, to);
    request.AudioRate = rate;
    return request;
}

// Type 2 -> 1 -> 2 -> 1.
TEST_P(CopyRoundTrip, Type2ToType1AndBackKeepsEveryFrameAndSample) {
    const TRoundTripCase& c = GetParam();
    QString source;
    TClipSpec recipe = c.Recipe;
    if (c.Clip) {
        source = QPath(TestClip(*c.Clip).Path());
        // A prepared clip brings its own recipe, so the counts and codes expected below match the
        // file.
        recipe = TestClip(*c.Clip).Recipe;
    } else {
        source = Path("source.avi");
        ASSERT_TRUE(MakeTestClip(recipe, source));
    }
    const int rate = recipe.Audio->SampleRate;
    const bool twelveBits = recipe.Audio->DvBits == 12;
    const int streams = recipe.Audio->Streams;
    const std::int64_t frames = ClipFrameCount(recipe);
    // Hashed before any conversion and checked at the end: the conversions only read the source.
    const QByteArray sourceHash = FileHash(source);

    const TAviContent original = ReadAvi(FsPath(source));
    ASSERT_TRUE(original.Ok) << original.Error;
    // The source must hold one sound stream per pair expected in the frames.
    ASSERT_EQ(original.Sound.size(), static_cast<std::size_t>(streams));

    const QString type1 = Path("type1.avi");
    TCopyRun r = RunCopy("BuildType2To1", Request(source, type1, rate));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done) << "the conversion to type 1 did not end";
    ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent one = ReadAvi(FsPath(type1));
    ASSERT_TRUE(one.Ok) << one.Error;
    EXPECT_TRUE(one.Interleaved);
    EXPECT_TRUE(one.Sound.empty());
    // Only the sound bytes of the frames may change; an empty string means no difference.
    EXPECT_EQ(DifferenceOutsideSound(original.Frames, one.Frames), "");

    // The frames carry the streams' sound: a 16-bit stream as it is, 12-bit
    // sound as its codes give it; 32 kHz two streams make 4-channel sound.
    const TDvSoundFormat format = DvSoundFormatOf(one.Frames.front());
    EXPECT_EQ(format.Rate, rate);
    EXPECT_EQ(format.Bits, twelveBits ? 12 : 16);
    EXPECT_EQ(format.Pairs, streams);
    // DvSound gives one PCM buffer per pair that the packs of the frames carry.
    const std::vector<TPcm> sound = DvSound(one.Frames);
    ASSERT_EQ(sound.size(), static_cast<std::size_t>(streams));
    for (int p = 0; p < streams; ++p) {
        SCOPED_TRACE("pair " + std::to_string(p));
        const TPcm& pcm = original.Sound[static_cast<std::size_t>(p)];
        // 12-bit sound cannot keep a 16-bit sample as it is, so each stream is compared after the
        // same trip through 12-bit codes.
        EXPECT_EQ(DifferenceOfSound(twelveBits ? Through12Bits(pcm) : pcm, sound[p]), "");
    }
    // FFmpeg reads the same sound out of the frames (its first stream).
    std::vector<std::uint8_t> ffmpeg;
    std::string ffError;
    if (FfDecodeAudio(FsPath(type1), 0, "s16le", ffmpeg, ffError)) {
        // s16le holds two bytes per sample, so a trailing odd byte is dropped and the copy never
        // reads past the buffer.
        TPcm decoded(ffmpeg.size() / 2);
        std::memcpy(decoded.data(), ffmpeg.data(), decoded.size() * 2);
        // FFmpeg decodes only the first stream, so only pair 0 is compared.
        EXPECT_EQ(DifferenceOfSound(sound[0], decoded), "");
    } else {
        ADD_FAILURE() << ffError;
    }
    ExpectReadersAgree(FsPath(type1), Expected(recipe, true, frames));

    const QString type2 = Path("type2.avi");
    r = RunCopy("BuildType1To2", Request(type1, type2, rate));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done) << "the conversion to type 2 did not end";
    ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent two = ReadAvi(FsPath(type2));
    ASSERT_TRUE(two.Ok) << two.Error;
    EXPECT_FALSE(two.Interleaved);
    // The type 2 frames are compared with the type 1 frames, not the source: the sound written
    // into them on the first pass stays.
    EXPECT_TRUE(two.Frames == one.Frames) << "the video stream holds the frames unchanged";
    ASSERT_EQ(two.Sound.size(), static_cast<std::size_t>(streams));
    for (int p = 0; p < streams; ++p) {
        SCOPED_TRACE("stream " + std::to_string(p));
        EXPECT_EQ(two.Rates[p], rate);
        EXPECT_EQ(DifferenceOfSound(sound[p], two.Sound[p]), "");
    }
    ExpectReadersAgree(FsPath(type2), Expected(recipe, false, frames));

    // Once the sound has its DV form, the way back is exact to the byte.
    const QString again = Path("again.avi");
    r = RunCopy("BuildType2To1", Request(type2, again, rate));
    ASSERT_TRUE(r.Done && r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent three = ReadAvi(FsPath(again));
    ASSERT_TRUE(three.Ok) << three.Error;
    // The type 1 file made a second time must equal the first one frame for frame.
    EXPECT_TRUE(three.Frames == one.Frames);

    EXPECT_EQ(FileHash(source), sourceHash);
}

// Names each case after its Name field, so a failure shows which clip it came from.
INSTANTIATE_TEST_SUITE_P(Clips, CopyRoundTrip, ::testing::ValuesIn(kType2Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Camcorder frames (NTSC, 12-bit sound at 32 kHz whose packs leave channels
// 3 and 4 empty, real date and timecode packs) wrapped into a type 1 file by
// our writer, to type 2 and back: every pack and every sample kept.
TEST(CopyRoundTripCamcorder, Type1ToType2AndBackKeepsEveryPackAndSample) {
    const std::vector<std::uint8_t> raw = ReadSample("dv-toolbox_sony_good_quality.dv");
    if (raw.empty()) GTEST_SKIP() << "the camcorder samples are not there";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<TFrame> frames;
    // Cuts the sample into whole 525-line frames; the loop bound leaves out a trailing partial
    // frame and never reads past raw.
    for (std::size_t at = 0; at + kFrameSize525 <= raw.size(); at += kFrameSize525)
        frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                            raw.begin() + static_cast<std::ptrdiff_t>(at + kFrameSize525));
    ASSERT_EQ(frames.size(), 5u);
    const QString source = dir.filePath("camescope.avi");
    {
        TAviWriterOptions options;
        options.Type = TDvAviType::Type1;
        TAviWriter writer;
        ASSERT_TRUE(writer.Open(FsPath(source), options));
        for (const TFrame& f : frames) ASSERT_TRUE(writer.WriteVideoFrame(f));
        ASSERT_TRUE(writer.Close());
    }
    const std::vector<TPcm> recorded = DvSound(frames);
    // DvSound leaves out the pairs whose packs carry no sound, so the recording gives one pair.
    ASSERT_EQ(recorded.size(), 1u) << "the packs say channels 3 and 4 hold no sound";

    const QString type2 = dir.filePath("type2.avi");
    TCopyRun r = RunCopy("BuildType1To2", Request(source, type2, 32000));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done && r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent two = ReadAvi(FsPath(type2));
    ASSERT_TRUE(two.Ok) << two.Error;
    // Type 1 to 2 must keep the frames byte for byte, sound bytes included.
    EXPECT_TRUE(two.Frames == frames);
    ASSERT_EQ(two.Sound.size(), 1u);
    EXPECT_EQ(two.Rates[0], 32000);
    EXPECT_EQ(DifferenceOfSound(recorded[0], two.Sound[0]), "");

    const QString type1 = dir.filePath("type1.avi");
    r = RunCopy("BuildType2To1", Request(type2, type1, 32000));
    ASSERT_TRUE(r.Done && r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent one = ReadAvi(FsPath(type1));
    ASSERT_TRUE(one.Ok) << one.Error;
    // Back to type 1, only the sound bytes may differ, and the format stays 12-bit with one pair.
    EXPECT_EQ(DifferenceOutsideSound(frames, one.Frames), "");
    const TDvSoundFormat format = DvSoundFormatOf(one.Frames.front());
    EXPECT_EQ(format.Bits, 12);
    EXPECT_EQ(format.Pairs, 1);
    const std::vector<TPcm> back = DvSound(one.Frames);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(DifferenceOfSound(recorded[0], back[0]), "");
}

}  // namespace
}  // namespace tavrel::test
