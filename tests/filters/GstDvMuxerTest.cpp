// The DV muxer element: the sound goes into the frames, which otherwise stay
// as they came, and whatever the audio pads do (end early, never deliver,
// start late, outlast the picture) the frames keep coming.
#include "filters/gst/GstDvMuxer.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "filters/DvSoundKit.h"
#include "filters/gst/OwnElements.h"

namespace tavrel {
namespace {

using namespace test;

std::string AudioCaps(int rate) {
    return "audio/x-raw, format=(string)S16LE, layout=(string)interleaved, rate=(int)" +
           std::to_string(rate) + ", channels=(int)2, channel-mask=(bitmask)0x3";
}

class DvMuxerElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        video = gst_harness_new_with_padnames(kDvMuxerFactory, "video", "src");
        ASSERT_NE(video, nullptr);
        gst_harness_set_src_caps_str(video, "video/x-dv, systemstream=(boolean)false");
    }
    void TearDown() override {
        for (GstHarness*& a : audio) {
            if (a) gst_harness_teardown(a);
            a = nullptr;
        }
        if (video) gst_harness_teardown(video);
        video = nullptr;
    }

    // Links audio pad `index`, at a rate.
    GstHarness* Audio(int index, int rate) {
        GstHarness* h = gst_harness_new_with_element(
            video->element, ("audio_" + std::to_string(index)).c_str(), nullptr);
        gst_harness_set_src_caps_str(h, AudioCaps(rate).c_str());
        audio[index] = h;
        return h;
    }

    // Pushes `samples` of a pair's tone from sample `from`, in buffers of
    // `chunk` samples, the first one timestamped `start`.
    void PushTone(int index, int rate, std::int64_t from, std::int64_t samples,
                  std::int64_t chunk = 1000, GstClockTime start = 0) {
        for (std::int64_t at = from; at < from + samples; at += chunk) {
            const std::int64_t n = std::min(chunk, from + samples - at);
            const TPcm pcm = Tone(rate, index, at, n);
            GstBuffer* b = gst_buffer_new_memdup(pcm.data(), pcm.size() * 2);
            GST_BUFFER_PTS(b) = start + gst_util_uint64_scale(at - from, GST_SECOND, rate);
            ASSERT_EQ(gst_harness_push(audio[index], b), GST_FLOW_OK);
        }
    }

    // Pushes the frames and pulls what comes out.
    std::vector<TFrame> Mux(const std::vector<TFrame>& frames, bool ntsc) {
        std::vector<TFrame> out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(
                gst_harness_push(video, FrameBuffer(frames[i], ntsc, static_cast<std::int64_t>(i))),
                GST_FLOW_OK);
            GstBuffer* b = gst_harness_pull(video);
            EXPECT_NE(b, nullptr);
            if (!b) break;
            EXPECT_EQ(GST_BUFFER_PTS(b), FrameTime(ntsc, static_cast<std::int64_t>(i)));
            out.push_back(BytesOf(b));
            gst_buffer_unref(b);
        }
        return out;
    }

    GstHarness* video = nullptr;
    GstHarness* audio[2] = {nullptr, nullptr};
};

struct TMuxCase {
    bool Ntsc;
    TDvAudioEncoding Encoding;
};

// Every format: the frames keep everything but their audio blocks, each frame
// carries the sample count of its place in the stream, and the sound read
// back is the sound that went in.
TEST_F(DvMuxerElement, PutsTheSoundInAndChangesNothingElse) {
    const TMuxCase cases[] = {
        {false, {48000, 16, 1, false}}, {true, {48000, 16, 1, true}},
        {true, {44100, 16, 1, false}},  {false, {32000, 12, 1, false}},
        {true, {32000, 12, 2, false}},
    };
    for (const TMuxCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.Encoding.SampleRate) + (c.Ntsc ? " NTSC" : " PAL"));
        TearDown();
        SetUp();
        g_object_set(video->element, "audio-bits", c.Encoding.Bits, "locked", c.Encoding.Locked,
                     nullptr);
        const auto frames = SoundFrames(c.Ntsc, nullptr, 12, false);
        std::int64_t total = 0;
        for (int i = 0; i < 12; ++i)
            total += DvAudioSamplesForFrame(c.Ntsc, c.Encoding.SampleRate, c.Encoding.Locked, i);
        // The sound first: on this one thread the video would wait for it.
        for (int p = 0; p < c.Encoding.Pairs; ++p) {
            Audio(p, c.Encoding.SampleRate);
            PushTone(p, c.Encoding.SampleRate, 0, total, 777);
        }
        const std::vector<TFrame> out = Mux(frames, c.Ntsc);
        ASSERT_EQ(out.size(), frames.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_TRUE(SameButTheSound(out[i], frames[i])) << "frame " << i;
        std::vector<int> counts;
        for (int p = 0; p < c.Encoding.Pairs; ++p)
            EXPECT_EQ(DecodePair(out, p, p == 0 ? &counts : nullptr),
                      Quantised(Tone(c.Encoding.SampleRate, p, 0, total), c.Encoding.Bits));
        for (std::size_t i = 0; i < counts.size(); ++i)
            EXPECT_EQ(counts[i], DvAudioSamplesForFrame(c.Ntsc, c.Encoding.SampleRate,
                                                        c.Encoding.Locked, static_cast<int>(i)));
        GstCaps* caps = gst_pad_get_current_caps(video->sinkpad);
        ASSERT_NE(caps, nullptr);
        gboolean system = FALSE;
        gst_structure_get_boolean(gst_caps_get_structure(caps, 0), "systemstream", &system);
        EXPECT_TRUE(system);
        gst_caps_unref(caps);
    }
}

// Frames that carried sound before (type 2 split from type 1, joined again)
// declare their own sample counts, which a camcorder spreads its own way:
// each frame gets back its own share of the sound, sample for sample; a
// count that would let the sound drift more than a frame from the picture
// is not followed.
TEST_F(DvMuxerElement, FramesThatCarriedSoundGetBackTheirOwnCounts) {
    const auto withCounts = [](std::vector<int> counts) {
        std::vector<TFrame> frames = SoundFrames(true, nullptr, static_cast<int>(counts.size()));
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(EncodeDvAudio(frames[i], {32000, 12, 1, false}, counts[i], {}, {}));
        return frames;
    };
    // A camcorder's counts at 32 kHz (the regular ones are 1067, 1068, 1068...).
    const std::vector<int> camcorder = {1068, 1068, 1067, 1068, 1068};
    g_object_set(video->element, "audio-bits", 12, nullptr);
    Audio(0, 32000);
    PushTone(0, 32000, 0, 5339);
    std::vector<int> counts;
    const std::vector<TFrame> out = Mux(withCounts(camcorder), true);
    EXPECT_EQ(DecodePair(out, 0, &counts), Quantised(Tone(32000, 0, 0, 5339), 12));
    EXPECT_EQ(counts, camcorder);

    TearDown();
    SetUp();
    g_object_set(video->element, "audio-bits", 12, nullptr);
    Audio(0, 32000);
    PushTone(0, 32000, 0, 120 * 1068);
    counts.clear();
    // Always the fewest samples a frame may hold: followed only as long as
    // the sound stays within a frame of the picture.
    const std::vector<TFrame> low = Mux(withCounts(std::vector<int>(120, 1053)), true);
    DecodePair(low, 0, &counts);
    std::int64_t position = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        position += counts[i];
        const auto nominal = static_cast<std::int64_t>((i + 1) * 32000 * 1001 / 30000);
        EXPECT_LE(std::abs(position - nominal), 1068) << "frame " << i;
    }
    EXPECT_EQ(counts.front(), 1053);
    EXPECT_LT(std::count(counts.begin(), counts.end(), 1053), 120);
}

TEST_F(DvMuxerElement, GivesTwoAudioPadsAtMost) {
    GstPad* first = gst_element_request_pad_simple(video->element, "audio_%u");
    GstPad* second = gst_element_request_pad_simple(video->element, "audio_1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(GST_PAD_NAME(first), "audio_0");
    EXPECT_EQ(gst_element_request_pad_simple(video->element, "audio_%u"), nullptr);
    EXPECT_EQ(gst_element_request_pad_simple(video->element, "audio_2"), nullptr);
    for (GstPad* pad : {first, second}) {
        gst_element_release_request_pad(video->element, pad);
        gst_object_unref(pad);
    }
    GstPad* again = gst_element_request_pad_simple(video->element, "audio_1");
    ASSERT_NE(again, nullptr);
    gst_element_release_request_pad(video->element, again);
    gst_object_unref(again);
}

TEST_F(DvMuxerElement, WithoutLinkedAudioTheFramesPassUnchanged) {
    GstPad* unlinked = gst_element_request_pad_simple(video->element, "audio_0");
    ASSERT_NE(unlinked, nullptr);
    const TDvAudioEncoding encoding{32000, 12, 2, false};
    const auto frames = SoundFrames(false, &encoding, 3);
    const std::vector<TFrame> out = Mux(frames, false);
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(out[i] == frames[i]);
    gst_element_release_request_pad(video->element, unlinked);
    gst_object_unref(unlinked);
}

// The picture comes first, on its own thread: it waits for its sound.
TEST_F(DvMuxerElement, WaitsForSoundStillToCome) {
    Audio(0, 44100);
    const auto frames = SoundFrames(false, nullptr, 2, false);
    std::thread picture([&] {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(gst_harness_push(video, FrameBuffer(frames[i], false, i)), GST_FLOW_OK);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    PushTone(0, 44100, 0, 2 * 1764);
    picture.join();
    std::vector<TFrame> out;
    for (int i = 0; i < 2; ++i) {
        GstBuffer* b = gst_harness_pull(video);
        ASSERT_NE(b, nullptr);
        out.push_back(BytesOf(b));
        gst_buffer_unref(b);
    }
    EXPECT_EQ(DecodePair(out, 0), Tone(44100, 0, 0, 2 * 1764));
}

// Sound that ends after a frame and a half: silence after it, and the
// frames keep coming.
TEST_F(DvMuxerElement, SoundEndingEarlyGivesSilence) {
    Audio(0, 48000);
    PushTone(0, 48000, 0, 2880);
    ASSERT_TRUE(gst_harness_push_event(audio[0], gst_event_new_eos()));
    const std::vector<TFrame> out = Mux(SoundFrames(false, nullptr, 4, false), false);
    ASSERT_EQ(out.size(), 4u);
    TPcm expected = Tone(48000, 0, 0, 2880);
    expected.resize(4 * 1920 * 2, 0);
    EXPECT_EQ(DecodePair(out, 0), expected);
}

// A linked pad that never delivers holds the frames back for the timeout
// once, then they go on with silence.
TEST_F(DvMuxerElement, SoundThatNeverComesDoesNotBlock) {
    g_object_set(video->element, "audio-wait-timeout", 50u, nullptr);
    Audio(0, 32000);
    const std::vector<TFrame> first = Mux(SoundFrames(true, nullptr, 3, false), true);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(DecodePair(first, 0), TPcm((1067 + 1068 + 1068) * 2, 0));
}

TEST_F(DvMuxerElement, SoundThatNeverStartsGivesSilence) {
    Audio(0, 48000);
    ASSERT_TRUE(gst_harness_push_event(audio[0], gst_event_new_eos()));
    const std::vector<TFrame> out = Mux(SoundFrames(false, nullptr, 2, false), false);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(DecodePair(out, 0), TPcm(2 * 1920 * 2, 0));
}

// The picture ends first: the end goes on downstream and the audio pad is
// told so; what sound was left is dropped.
TEST_F(DvMuxerElement, PictureEndingFirstEndsTheStream) {
    Audio(0, 48000);
    PushTone(0, 48000, 0, 5 * 1920);
    const std::vector<TFrame> out = Mux(SoundFrames(false, nullptr, 2, false), false);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_eos()));
    bool eos = false;
    while (GstEvent* e = gst_harness_try_pull_event(video)) {
        eos = eos || GST_EVENT_TYPE(e) == GST_EVENT_EOS;
        gst_event_unref(e);
    }
    EXPECT_TRUE(eos);
    const TPcm more = Tone(48000, 0, 0, 100);
    EXPECT_EQ(gst_harness_push(audio[0], gst_buffer_new_memdup(more.data(), more.size() * 2)),
              GST_FLOW_EOS);
    EXPECT_EQ(DecodePair(out, 0), Tone(48000, 0, 0, 2 * 1920));
}

// Sound starting 10 ms after the first frame comes after 10 ms of silence;
// sound starting a frame before it loses that frame's worth.
TEST_F(DvMuxerElement, PlacesTheSoundByItsTimestamps) {
    for (const std::int64_t offset : {480, -1920}) {
        SCOPED_TRACE(offset);
        TearDown();
        SetUp();
        Audio(0, 48000);
        // The first frame is at 40 ms; the sound at 40 ms + offset samples.
        const GstClockTime start = GST_SECOND / 25 + offset * GST_SECOND / 48000;
        PushTone(0, 48000, 0, 4 * 1920, 960, start);
        std::vector<TFrame> out;
        const auto frames = SoundFrames(false, nullptr, 3, false);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(gst_harness_push(video, FrameBuffer(frames[i], false, i + 1)), GST_FLOW_OK);
            GstBuffer* b = gst_harness_pull(video);
            out.push_back(BytesOf(b));
            gst_buffer_unref(b);
        }
        TPcm expected;
        if (offset > 0) {
            expected.assign(offset * 2, 0);
            const TPcm tone = Tone(48000, 0, 0, 3 * 1920 - offset);
            expected.insert(expected.end(), tone.begin(), tone.end());
        } else {
            expected = Tone(48000, 0, -offset, 3 * 1920);
        }
        EXPECT_EQ(DecodePair(out, 0), expected);
    }
}

TEST_F(DvMuxerElement, RefusesSoundDvCannotCarry) {
    g_object_set(video->element, "audio-bits", 12, nullptr);
    Audio(0, 48000);
    PushTone(0, 48000, 0, 1920);
    EXPECT_EQ(
        gst_harness_push(video, FrameBuffer(SoundFrames(false, nullptr, 1, false)[0], false, 0)),
        GST_FLOW_NOT_NEGOTIATED);
}

}  // namespace
}  // namespace tavrel
