// The DV sound decoder against an independent one, FFmpeg, sample for
// sample: on streams our encoder writes in every format, on the real
// camcorder frames beside the repository, and on the DV clips the program
// makes (their own silent sound, and again with a tone put in).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"
#include "support/DemuxReadBack.h"
#include "support/DvFrameFactory.h"
#include "support/FfmpegAudio.h"
#include "support/Samples.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

using TPcm = std::vector<std::int16_t>;
using TFrames = std::vector<std::vector<std::uint8_t>>;

// What our decoder gives for each pair over the frames, concatenated. It
// conceals lost samples with silence here, as FFmpeg does.
struct TDecoded {
    // Holds one entry per frame whose audio format could be read; frames without one are skipped.
    std::vector<TDvAudioFormat> Formats;
    // Holds the interleaved stereo samples for each pair, left then right.
    TPcm Pairs[2];
};

// Each pair gets a buffer of Samples × 2 values; 1602 samples, for example, fill 3204 values.
// DecodePair must report filling the whole buffer.
TDecoded DecodeAll(const TFrames& frames) {
    TDecoded out;
    TDvAudioDecoder decoder(TDvAudioConcealment::Silence);
    for (const auto& frame : frames) {
        TDvAudioFormat format;
        if (!ReadDvAudioFormat(frame, format)) continue;
        out.Formats.push_back(format);
        // Only 12-bit streams carry a second pair; 16-bit streams have one.
        for (int pair = 0; pair < (format.Bits == 12 ? 2 : 1); ++pair) {
            TPcm pcm(static_cast<std::size_t>(format.Samples) * 2);
            EXPECT_EQ(decoder.DecodePair(frame, format, pair, pcm), pcm.size());
            out.Pairs[pair].insert(out.Pairs[pair].end(), pcm.begin(), pcm.end());
        }
    }
    return out;
}

// Index of the first difference, or -1.
long FirstDifference(const TPcm& a, const TPcm& b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    // If one array is a prefix of the other, the difference lies at the shorter length: sizes 4
    // and 6 give 4.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

// Both decoders agree on every stream; returns ours.
TDecoded ExpectSameAsFfmpeg(const TFrames& frames) {
    const TDecoded ours = DecodeAll(frames);
    const test::TFfmpegAudio theirs = test::FfmpegDecodeDvAudio(frames);
    EXPECT_TRUE(theirs.Available) << theirs.Error;
    // The pair count comes from the first frame's format. With no format read, FFmpeg must report
    // no streams.
    const bool twelve = !ours.Formats.empty() && ours.Formats[0].Bits == 12;
    const std::size_t pairs = ours.Formats.empty() ? 0 : (twelve ? 2 : 1);
    EXPECT_EQ(theirs.Streams.size(), pairs);
    // The loop is bounded by both counts, so a stream-count mismatch, already reported above,
    // never indexes past FFmpeg's streams.
    for (std::size_t p = 0; p < std::min<std::size_t>(pairs, theirs.Streams.size()); ++p) {
        EXPECT_EQ(ours.Pairs[p].size(), theirs.Streams[p].size()) << "pair " << p;
        EXPECT_EQ(FirstDifference(ours.Pairs[p], theirs.Streams[p]), -1) << "pair " << p;
    }
    return ours;
}

// A steady tone per channel over a whole stream.
class TTone {
  public:
    explicit TTone(int rate, int pair) : m_rate(rate), m_pair(pair) {}
    TPcm Next(int samples) {
        TPcm pcm(static_cast<std::size_t>(samples) * 2);
        for (int n = 0; n < samples; ++n, ++m_position)
            for (int c = 0; c < 2; ++c) {
                // Gives 220 and 440 Hz on pair 0 and 660 and 880 Hz on pair 1, so a swapped
                // channel or pair changes the samples.
                const double hz = 220.0 * (1 + m_pair * 2 + c);
                // The 30000 amplitude stays within int16. m_position carries over between calls,
                // so the tone runs on unbroken across frames.
                pcm[2 * n + c] = static_cast<std::int16_t>(std::lround(
                    30000.0 * std::sin(2 * std::numbers::pi * hz * m_position / m_rate)));
            }
        return pcm;
    }

  private:
    int m_rate;
    int m_pair;
    std::int64_t m_position = 0;
};

// Puts a tone into each frame with our encoder; gives what went in per pair.
std::vector<TPcm> PutTone(TFrames& frames, const TDvAudioEncoding& encoding) {
    TDvAudioEncoder encoder;
    EXPECT_TRUE(encoder.Configure(encoding));
    TTone tones[2] = {TTone(encoding.SampleRate, 0), TTone(encoding.SampleRate, 1)};
    std::vector<TPcm> input(2);
    for (auto& frame : frames) {
        // The encoder decides how many samples the next frame takes; the frame size tells it
        // whether the frame is 525-line.
        const int samples = encoder.SamplesForNextFrame(frame.size() == kFrameSize525);
        const TPcm pair0 = tones[0].Next(samples);
        // Single-pair encodings get silence on the second pair, recorded as input as well.
        const TPcm pair1 = encoding.Pairs == 2 ? tones[1].Next(samples) : TPcm(pair0.size(), 0);
        EXPECT_TRUE(encoder.Process(frame, pair0, pair1));
        input[0].insert(input[0].end(), pair0.begin(), pair0.end());
        input[1].insert(input[1].end(), pair1.begin(), pair1.end());
    }
    return input;
}

// For 12 bits the samples go through compress then expand, giving exactly what the decoder can
// return. At 16 bits they stay unchanged.
TPcm Quantised(const TPcm& pcm, int bits) {
    TPcm out = pcm;
    if (bits == 12)
        for (auto& v : out) v = DvAudioExpand12(DvAudioCompress12(v));
    return out;
}

TEST(DvAudioAgainstFfmpeg, EveryFormatOurEncoderWrites) {
    // The fields are sample rate, bits, pairs and locked, the order PutTone reads them in.
    const TDvAudioEncoding encodings[] = {
        {48000, 16, 1, false}, {48000, 16, 1, true},  {44100, 16, 1, false},
        {32000, 16, 1, false}, {32000, 12, 1, false}, {32000, 12, 2, true},
    };
    for (bool ntsc : {false, true})
        for (const TDvAudioEncoding& encoding : encodings) {
            SCOPED_TRACE(
                std::string(ntsc ? "NTSC " : "PAL ") + std::to_string(encoding.SampleRate) +
                " Hz, " + std::to_string(encoding.Bits) + " bits, " +
                std::to_string(encoding.Pairs) + " pair(s)" + (encoding.Locked ? ", locked" : ""));
            test::TFrameSpec recipe;
            recipe.Standard = ntsc ? test::TStandard::Ntsc : test::TStandard::Pal;
            recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
            // Seven copies of one frame, each of which then has its audio overwritten by the tone.
            TFrames frames(7, test::MakeFrame(recipe));
            const std::vector<TPcm> input = PutTone(frames, encoding);
            const TDecoded ours = ExpectSameAsFfmpeg(frames);
            EXPECT_EQ(ours.Pairs[0], Quantised(input[0], encoding.Bits));
            // Pair 1 is compared only at 12 bits, the one case where it is decoded.
            if (encoding.Bits == 12) {
                EXPECT_EQ(ours.Pairs[1], Quantised(input[1], 12));
            }
            // Each frame's sample count must follow DvAudioSamplesForFrame for its index, since
            // the count can change from frame to frame.
            for (std::size_t i = 0; i < ours.Formats.size(); ++i)
                EXPECT_EQ(ours.Formats[i].Samples,
                          DvAudioSamplesForFrame(ntsc, encoding.SampleRate, encoding.Locked,
                                                 static_cast<std::int64_t>(i)));
        }
}

// Five NTSC frames of a Digital8 camcorder: 32 kHz 12-bit, the second pair
// left unrecorded.
TEST(DvAudioAgainstFfmpeg, CamcorderFrames) {
    const std::vector<std::uint8_t> bytes = test::ReadSample("dv-toolbox_sony_good_quality.dv");
    if (bytes.empty()) GTEST_SKIP() << "no samples folder at " << test::SamplesDir();
    // The sample must hold whole 525-line frames, or the slicing below would cut one short.
    ASSERT_EQ(bytes.size() % kFrameSize525, 0u);
    TFrames frames;
    for (std::size_t at = 0; at < bytes.size(); at += kFrameSize525)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + kFrameSize525));
    const TDecoded ours = ExpectSameAsFfmpeg(frames);
    ASSERT_EQ(ours.Formats.size(), 5u);
    int total = 0;
    for (const TDvAudioFormat& f : ours.Formats) {
        EXPECT_TRUE(f.Is525_60);
        EXPECT_EQ(f.SampleRate, 32000);
        EXPECT_EQ(f.Bits, 12);
        EXPECT_FALSE(f.Locked);
        EXPECT_EQ(f.Pairs, 1);
        total += f.Samples;
    }
    // The five frames' counts sum to 5339.
    EXPECT_EQ(total, 5339);
    // The recorded pair has sound, the other is silent: nothing was mixed.
    EXPECT_TRUE(std::any_of(ours.Pairs[0].begin(), ours.Pairs[0].end(),
                            [](std::int16_t v) { return std::abs(v) > 1000; }));
    EXPECT_TRUE(std::all_of(ours.Pairs[1].begin(), ours.Pairs[1].end(),
                            [](std::int16_t v) { return v == 0; }));

    // Nothing lost in these frames: concealment changes nothing.
    TDvAudioDecoder decoder;
    for (const auto& frame : frames) {
        TDvAudioFormat format;
        ASSERT_TRUE(decoder.FormatOf(frame, format));
        TPcm pcm(static_cast<std::size_t>(format.Samples) * 2);
        ASSERT_EQ(decoder.DecodePair(frame, format, 0, pcm), pcm.size());
        EXPECT_EQ(decoder.ConcealedSamples(), 0);
    }
}

TEST(DvAudioAgainstFfmpeg, SamplesWithoutSoundGiveNone) {
    for (const char* name : {"file-scraper_valid__pal_lossy.dv", "exiftool_DV.dv"}) {
        const std::vector<std::uint8_t> bytes = test::ReadSample(name);
        if (bytes.empty()) GTEST_SKIP() << "no samples folder at " << test::SamplesDir();
        TDvAudioFormat format;
        for (std::size_t at = 0; at < bytes.size(); at += kFrameSize625) {
            // The last slice may be shorter than a frame. No slice of these files may yield an
            // audio format.
            const std::size_t size = std::min(kFrameSize625, bytes.size() - at);
            EXPECT_FALSE(ReadDvAudioFormat(std::span(bytes).subspan(at, size), format)) << name;
        }
    }
}

class DvAudioClips : public ::testing::TestWithParam<test::TTestClip> {};

// The clips' own DV sound is silence: both decoders agree on it frame by
// frame, and on the sample counts the clip maker meant. With a tone put in
// by our encoder, they agree again, on what went in.
TEST_P(DvAudioClips, AgreeWithFfmpeg) {
    const test::TTestClip& clip = GetParam();
    const test::TDemuxResult demuxed = test::DemuxAvi(clip.Path());
    ASSERT_TRUE(demuxed.Ok) << demuxed.Error;
    const test::TDemuxedStream* video = demuxed.Find("video_0");
    ASSERT_NE(video, nullptr);
    TFrames frames = video->Data;
    // The demuxed video stream must hold exactly the clip's frame count.
    ASSERT_EQ(static_cast<std::int64_t>(frames.size()), clip.FrameCount());

    const TDecoded own = ExpectSameAsFfmpeg(frames);
    if (!clip.Recipe.Audio) {
        EXPECT_TRUE(own.Formats.empty());
        return;
    }
    ASSERT_EQ(own.Formats.size(), frames.size());
    const TClipAudio& audio = *clip.Recipe.Audio;
    // A 16-bit stream always has one pair; at 12 bits there are as many pairs as the clip has
    // streams.
    const int pairs = audio.DvBits == 12 ? audio.Streams : 1;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(own.Formats[i].Samples,
                  ClipAudioSamplesAt(clip.Recipe, static_cast<std::int64_t>(i)));
        EXPECT_EQ(own.Formats[i].SampleRate, audio.SampleRate);
        EXPECT_EQ(own.Formats[i].Bits, audio.DvBits);
        EXPECT_EQ(own.Formats[i].Pairs, pairs);
    }

    // The tone is written over the clip's own frames, unlocked, and both decoders are checked
    // again.
    const std::vector<TPcm> input = PutTone(frames, {audio.SampleRate, audio.DvBits, pairs, false});
    const TDecoded toned = ExpectSameAsFfmpeg(frames);
    EXPECT_EQ(toned.Pairs[0], Quantised(input[0], audio.DvBits));
    if (pairs == 2) {
        EXPECT_EQ(toned.Pairs[1], Quantised(input[1], 12));
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, DvAudioClips, ::testing::ValuesIn(test::TestClips()),
                         [](const auto& info) {
                             // Characters other than letters and digits become underscores, since
                             // test names may contain only those and underscores.
                             std::string name = info.param.FileName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace tavrel
