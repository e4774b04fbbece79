// The DV splitter element: the picture passes unchanged, the sound of each
// pair comes out of its own pad, pads are always settled ("no-more-pads"),
// and damaged frames never stop the sound.
#include "filters/gst/GstDvSplitter.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "filters/DvSoundKit.h"
#include "filters/gst/GstDvMuxer.h"
#include "filters/gst/OwnElements.h"

namespace tavrel {
namespace {

using namespace test;

// What one source pad of the element gave.
struct TCollected {
    // One reference per buffer the chain function received, in arrival order; the collector owns
    // these and drops them in its destructor.
    std::vector<GstBuffer*> Buffers;
    // Caps from the last caps event on this pad, with a reference of its own; null until the first
    // caps event arrives.
    GstCaps* Caps = nullptr;
    bool Eos = false;
};

// Links a sink pad of its own to each source pad of an element, those there
// now and those that come, and keeps what they carry.
class TCollector {
  public:
    // Signals are connected before the existing pads are walked, so the static "video" pad and the
    // sound pads added once data flows are all collected.
    explicit TCollector(GstElement* element) : m_element(element) {
        m_padAdded = g_signal_connect(element, "pad-added", G_CALLBACK(PadAdded), this);
        g_signal_connect(element, "no-more-pads", G_CALLBACK(NoMorePads), this);
        GstIterator* it = gst_element_iterate_src_pads(element);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            Attach(GST_PAD(g_value_get_object(&item)));
            // Drops the pad reference the iterator stored in item before fetching the next pad.
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
    }
    // Disconnects first, so no "pad-added" or "no-more-pads" callback reaches a collector being
    // destroyed, then frees the held buffers and caps and tears down each sink pad; it must run
    // before the element is freed.
    ~TCollector() {
        g_signal_handlers_disconnect_by_data(m_element, this);
        for (auto& [name, c] : m_pads) {
            for (GstBuffer* b : c.Buffers) gst_buffer_unref(b);
            if (c.Caps) gst_caps_unref(c.Caps);
        }
        for (GstPad* pad : m_sinks) {
            if (GstPad* peer = gst_pad_get_peer(pad)) {
                gst_pad_unlink(peer, pad);
                gst_object_unref(peer);
            }
            gst_pad_set_active(pad, FALSE);
            // The TLink was allocated in Attach; it is freed only after the pad is deactivated,
            // because Chain and Event still read it.
            delete &LinkOf(pad);
            gst_object_unref(pad);
        }
    }

    // std::map nodes never move on insertion, so the returned pointer stays valid as later pads
    // are added, until the collector is destroyed; null means the element never offered a pad of
    // that name.
    const TCollected* Of(const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_pads.find(name);
        return it == m_pads.end() ? nullptr : &it->second;
    }
    // Counts every emission, so an element that said "no-more-pads" twice would show 2 here.
    int NoMorePadsCount() const { return m_noMorePads; }
    // Counts pads as soon as they appear, even those that never carried a buffer.
    std::size_t PadCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pads.size();
    }

  private:
    // Stored as each sink pad's element-private data, so the static Chain and Event callbacks can
    // find the owner and the map key.
    struct TLink {
        TCollector* Owner;
        std::string Name;
    };

    // The map entry is made before linking, so Of(name) is non-null even for a pad that never
    // carries data; called from "pad-added", this can run on the thread that adds the pad, hence
    // the lock.
    void Attach(GstPad* source) {
        gchar* name = gst_pad_get_name(source);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // operator[] creates an empty entry; a name seen before keeps its entry.
            m_pads[name];
        }
        GstPad* sink = gst_pad_new(name, GST_PAD_SINK);
        gst_pad_set_element_private(sink, new TLink{this, name});
        g_free(name);
        gst_pad_set_chain_function(sink, Chain);
        gst_pad_set_event_function(sink, Event);
        // An inactive pad is flushing and refuses data, so it is activated before the link and any
        // push.
        gst_pad_set_active(sink, TRUE);
        // A failed link fails the test, but the sink is still kept so the destructor releases it.
        EXPECT_EQ(gst_pad_link(source, sink), GST_PAD_LINK_OK);
        m_sinks.push_back(sink);
    }
    static TLink& LinkOf(GstPad* pad) {
        return *static_cast<TLink*>(gst_pad_get_element_private(pad));
    }
    static void PadAdded(GstElement*, GstPad* pad, TCollector* self) { self->Attach(pad); }
    static void NoMorePads(GstElement*, TCollector* self) { ++self->m_noMorePads; }
    // Keeps the pushed reference instead of unreffing it, which is what lets a test compare the
    // very pointer it pushed.
    static GstFlowReturn Chain(GstPad* pad, GstObject*, GstBuffer* buffer) {
        TLink& link = LinkOf(pad);
        std::lock_guard<std::mutex> lock(link.Owner->m_mutex);
        link.Owner->m_pads[link.Name].Buffers.push_back(buffer);
        return GST_FLOW_OK;
    }
    // Every event is accepted; only caps and end-of-stream are recorded, any other type is just
    // released.
    static gboolean Event(GstPad* pad, GstObject*, GstEvent* event) {
        TLink& link = LinkOf(pad);
        std::lock_guard<std::mutex> lock(link.Owner->m_mutex);
        TCollected& c = link.Owner->m_pads[link.Name];
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            // The parsed caps belong to the event, so gst_caps_replace takes its own reference
            // before the event is unreffed below.
            gst_caps_replace(&c.Caps, caps);
        }
        if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) c.Eos = true;
        gst_event_unref(event);
        return TRUE;
    }

    GstElement* m_element;
    gulong m_padAdded = 0;
    std::mutex m_mutex;
    // Keyed by source pad name: "video", "audio_0", "audio_1".
    std::map<std::string, TCollected> m_pads;
    // Each pad here carries the reference from gst_pad_new, released in the destructor.
    std::vector<GstPad*> m_sinks;
    // Atomic because the signal may fire on a streaming thread while a test reads the count
    // without the lock.
    std::atomic<int> m_noMorePads{0};
};

class DvSplitterElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        // Only the element's "sink" pad is bound to the harness; its source pads are left to the
        // collector.
        harness = gst_harness_new_with_padnames(kDvSplitterFactory, "sink", nullptr);
        ASSERT_NE(harness, nullptr);
        // The collector is attached before any caps or data reach the element, so no pad-added
        // emission can be missed.
        collector = std::make_unique<TCollector>(harness->element);
        gst_harness_set_src_caps_str(harness, "video/x-dv, systemstream=(boolean)true");
    }
    void TearDown() override {
        collector.reset();  // while the element lives
        if (harness) gst_harness_teardown(harness);
    }

    // Pushes the frames, keeping a reference to each buffer pushed.
    std::vector<GstBuffer*> Push(const std::vector<TFrame>& frames, bool ntsc) {
        std::vector<GstBuffer*> pushed;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            GstBuffer* buffer = FrameBuffer(frames[i], ntsc, static_cast<std::int64_t>(i));
            // gst_harness_push consumes the caller's reference; this extra one is what the caller
            // of Push must drop.
            pushed.push_back(gst_buffer_ref(buffer));
            EXPECT_EQ(gst_harness_push(harness, buffer), GST_FLOW_OK);
        }
        return pushed;
    }
    void Eos() { EXPECT_TRUE(gst_harness_push_event(harness, gst_event_new_eos())); }

    // Joins the samples of every buffer on the named pad in arrival order; the pad must exist, as
    // a null from Of is not checked.
    TPcm Sound(const std::string& pad) {
        TPcm all;
        for (GstBuffer* b : collector->Of(pad)->Buffers) {
            const TPcm pcm = SamplesOf(b);
            all.insert(all.end(), pcm.begin(), pcm.end());
        }
        return all;
    }

    GstHarness* harness = nullptr;
    std::unique_ptr<TCollector> collector;
};

// Rank NONE keeps autoplugging from ever picking these elements; they are made only by name.
TEST(DvSoundElements, AreRegisteredUnderTheirNames) {
    ASSERT_TRUE(RegisterOwnElements());
    for (auto [factory, name] : {std::pair{kDvSplitterFactory, "Ombrix DV Splitter"},
                                 std::pair{kDvMuxerFactory, "Ombrix DV Muxer"}}) {
        GstElementFactory* f = gst_element_factory_find(factory);
        ASSERT_NE(f, nullptr) << factory;
        EXPECT_STREQ(gst_element_factory_get_metadata(f, GST_ELEMENT_METADATA_LONGNAME), name);
        EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(f)), GST_RANK_NONE);
        gst_object_unref(f);
    }
}

TEST_F(DvSplitterElement, PassesEachFrameUnchangedAndGivesItsSound) {
    const TDvAudioEncoding encoding{48000, 16, 1, false};
    const auto frames = SoundFrames(false, &encoding, 4);
    const std::vector<GstBuffer*> pushed = Push(frames, false);

    const TCollected* video = collector->Of("video");
    // Everything is already collected when Push returns, because the splitter passes data on
    // within the pushing thread.
    ASSERT_EQ(video->Buffers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(video->Buffers[i], pushed[i]);  // the very buffer
        EXPECT_EQ(GST_BUFFER_PTS(video->Buffers[i]), FrameTime(false, i));
        EXPECT_TRUE(BytesOf(video->Buffers[i]) == frames[i]);
        // Drops the extra reference Push kept.
        gst_buffer_unref(pushed[i]);
    }
    GstCaps* expected = gst_caps_from_string(
        "video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)576, "
        "framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)16/15");
    // PAL DV: 720x576 at 25/1 with 16/15 pixels; systemstream is false since only the picture goes
    // out here.
    EXPECT_TRUE(gst_caps_is_equal(video->Caps, expected)) << gst_caps_to_string(video->Caps);
    gst_caps_unref(expected);

    // Sound was present from the first frame, so the pads are settled at once: one "no-more-pads"
    // and a single sound pad.
    EXPECT_EQ(collector->NoMorePadsCount(), 1);
    EXPECT_EQ(collector->Of("audio_1"), nullptr);
    const TCollected* audio = collector->Of("audio_0");
    ASSERT_NE(audio, nullptr);
    const GstStructure* s = gst_caps_get_structure(audio->Caps, 0);
    int rate = 0;
    int channels = 0;
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(channels, 2);
    EXPECT_STREQ(gst_structure_get_string(s, "format"), "S16LE");
    ASSERT_EQ(audio->Buffers.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(GST_BUFFER_PTS(audio->Buffers[i]), FrameTime(false, i));
        // The offset counts samples: 48000 Hz / 25 frames per second = 1920 per frame, so frame 3
        // starts at 5760.
        EXPECT_EQ(GST_BUFFER_OFFSET(audio->Buffers[i]), 1920 * i);
    }
    // Four frames of 1920 samples give 7680 samples in all.
    EXPECT_EQ(Sound("audio_0"), Tone(48000, 0, 0, 4 * 1920));

    // End of stream must reach every source pad, sound included.
    Eos();
    EXPECT_TRUE(collector->Of("video")->Eos);
    EXPECT_TRUE(collector->Of("audio_0")->Eos);
}

// 4-channel sound: two pads, each with its own pair, nothing mixed.
TEST_F(DvSplitterElement, FourChannelSoundGivesTwoPairsApart) {
    const TDvAudioEncoding encoding{32000, 12, 2, false};
    // Five NTSC frames; this encoding gives two sound pads.
    const auto frames = SoundFrames(true, &encoding, 5);
    for (GstBuffer* b : Push(frames, true)) gst_buffer_unref(b);
    ASSERT_NE(collector->Of("audio_0"), nullptr);
    ASSERT_NE(collector->Of("audio_1"), nullptr);
    EXPECT_EQ(collector->NoMorePadsCount(), 1);
    // 32000 Hz at 30000/1001 frames per second averages 1067.73 samples a frame; the counts 1067,
    // 1068, 1068, 1067 and 1068 sum to 5338.
    const std::int64_t samples = 1067 + 1068 * 2 + 1067 + 1068;  // 5 NTSC frames, unlocked
    EXPECT_EQ(Sound("audio_0"), Quantised(Tone(32000, 0, 0, samples), 12));
    // audio_1 is compared with a tone whose second argument differs from audio_0's, so a mixed or
    // swapped pair fails.
    EXPECT_EQ(Sound("audio_1"), Quantised(Tone(32000, 1, 0, samples), 12));
    GstCaps* expected = gst_caps_from_string(
        "video/x-dv, systemstream=(boolean)false, width=(int)720, height=(int)480, "
        "framerate=(fraction)30000/1001, pixel-aspect-ratio=(fraction)8/9");
    // NTSC DV: 720x480 at 30000/1001 with 8/9 pixels.
    EXPECT_TRUE(gst_caps_is_equal(collector->Of("video")->Caps, expected));
    gst_caps_unref(expected);
}

TEST_F(DvSplitterElement, MonoSoundGivesOneChannel) {
    const TDvAudioEncoding encoding{44100, 16, 1, false};
    auto frames = SoundFrames(false, &encoding, 2);
    // In DIF sequences 6 to 11 of each PAL frame, the low four bits of the audio source pack's
    // byte 5 are set, and the splitter reports one channel for that.
    for (TFrame& frame : frames)
        for (int s = 6; s < 12; ++s)  // the second channel: "not recorded"
            frame[s * kDifSequenceSize + kAudioOffset +
                  DvAudioSourcePackBlock(s) * kAudioBlockStep + 5] |= 0x0F;
    for (GstBuffer* b : Push(frames, false)) gst_buffer_unref(b);
    const TCollected* audio = collector->Of("audio_0");
    ASSERT_NE(audio, nullptr);
    int channels = 0;
    gst_structure_get_int(gst_caps_get_structure(audio->Caps, 0), "channels", &channels);
    EXPECT_EQ(channels, 1);
    // 44100 / 25 = 1764 samples a frame, two frames; the mono result must equal every even sample
    // of the stereo tone.
    const TPcm stereo = Tone(44100, 0, 0, 2 * 1764);
    TPcm left(stereo.size() / 2);
    for (std::size_t n = 0; n < left.size(); ++n) left[n] = stereo[2 * n];
    EXPECT_EQ(Sound("audio_0"), left);
}

// Frames without sound: the frames are held a while, then "no-more-pads"
// comes and they all pass; at the end of a short stream it comes too.
TEST_F(DvSplitterElement, SaysNoMorePadsAlsoWithoutSound) {
    auto silent = SoundFrames(false, nullptr, 30);
    // Every frame loses its audio source packs, so the splitter cannot tell whether sound will
    // come.
    for (TFrame& frame : silent) ClearAllPacks(frame, kPackAudioSource);
    for (GstBuffer* b : Push(std::vector<TFrame>(silent.begin(), silent.begin() + 24), false))
        gst_buffer_unref(b);
    // After 24 frames the splitter is still waiting: nothing passed, pads not settled.
    EXPECT_EQ(collector->NoMorePadsCount(), 0);
    EXPECT_TRUE(collector->Of("video")->Buffers.empty());
    for (GstBuffer* b : Push({silent[24]}, false)) gst_buffer_unref(b);
    // The 25th frame ends the wait: "no-more-pads" is emitted and all 25 held frames pass at once.
    EXPECT_EQ(collector->NoMorePadsCount(), 1);
    EXPECT_EQ(collector->Of("video")->Buffers.size(), 25u);
    // Only "video" exists; no sound pad was made.
    EXPECT_EQ(collector->PadCount(), 1u);
}

TEST_F(DvSplitterElement, SaysNoMorePadsAtTheEndOfAShortStream) {
    // Three frames, fewer than the 25 that end the wait, so only end of stream settles the pads.
    auto frames = SoundFrames(true, nullptr, 3);
    for (TFrame& frame : frames) ClearAllPacks(frame, kPackAudioSource);
    for (GstBuffer* b : Push(frames, true)) gst_buffer_unref(b);
    EXPECT_EQ(collector->NoMorePadsCount(), 0);
    Eos();
    // End of stream settles the pads and releases the held frames before it is forwarded.
    EXPECT_EQ(collector->NoMorePadsCount(), 1);
    EXPECT_EQ(collector->Of("video")->Buffers.size(), 3u);
    EXPECT_TRUE(collector->Of("video")->Eos);
}

// A first frame with damaged packs waits for the next good one; a later
// damaged frame keeps the format; a buffer that is not a frame gives a
// frame's length of silence: the sound stays as long as the picture.
TEST_F(DvSplitterElement, DamagedFramesKeepTheSoundGoing) {
    const TDvAudioEncoding encoding{48000, 16, 1, false};
    auto frames = SoundFrames(false, &encoding, 5);
    ClearAllPacks(frames[0], kPackAudioSource);
    ClearAllPacks(frames[2], kPackAudioSource);
    // A 1000-byte buffer is too short to be any DV frame.
    frames[3].resize(1000);
    for (GstBuffer* b : Push(frames, false)) gst_buffer_unref(b);

    EXPECT_EQ(collector->Of("video")->Buffers.size(), 5u);
    const TCollected* audio = collector->Of("audio_0");
    ASSERT_NE(audio, nullptr);
    // One sound buffer per frame, including the held first frame and the buffer that is not a
    // frame.
    ASSERT_EQ(audio->Buffers.size(), 5u);
    TPcm expected = Tone(48000, 0, 0, 5 * 1920);
    // Each frame holds 1920 stereo samples, 3840 values, so values 11520 to 15359, the fourth
    // buffer's, become silence.
    std::fill(expected.begin() + 3 * 3840, expected.begin() + 4 * 3840, 0);
    EXPECT_EQ(Sound("audio_0"), expected);
}

// The splitter's sound goes first, so a muxer on the same thread finds it:
// split and muxed again, frames our encoder wrote come back byte for byte.
TEST(DvSplitterToMuxer, GivesTheSameFramesBack) {
    ASSERT_TRUE(RegisterOwnElements());
    for (bool ntsc : {false, true}) {
        // Both standards are run, each with a different encoding: 32000 Hz for PAL, 48000 Hz for
        // NTSC.
        const TDvAudioEncoding encoding{ntsc ? 48000 : 32000, ntsc ? 16 : 12, ntsc ? 1 : 2, false};
        const auto frames = SoundFrames(ntsc, &encoding, 12);
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        GstElement* split = gst_element_factory_make(kDvSplitterFactory, nullptr);
        GstElement* mux = gst_element_factory_make(kDvMuxerFactory, nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        gst_bin_add_many(GST_BIN(pipeline), src, split, mux, sink, nullptr);
        // Time format makes appsrc treat buffer timestamps as running time.
        g_object_set(src, "format", GST_FORMAT_TIME, nullptr);
        // Without sync the sink passes samples on as they come, with no waiting on the clock.
        g_object_set(sink, "sync", FALSE, nullptr);
        GstCaps* caps = gst_caps_from_string("video/x-dv, systemstream=(boolean)true");
        gst_app_src_set_caps(GST_APP_SRC(src), caps);
        gst_caps_unref(caps);
        ASSERT_TRUE(gst_element_link(src, split));
        ASSERT_TRUE(gst_element_link(mux, sink));
        g_signal_connect(split, "pad-added",
                         G_CALLBACK(+[](GstElement*, GstPad* pad, GstElement* m) {
                             gchar* name = gst_pad_get_name(pad);
                             GstPad* peer = gst_element_get_static_pad(m, name);
                             if (!peer) peer = gst_element_request_pad_simple(m, name);
                             gst_pad_link(pad, peer);
                             gst_object_unref(peer);
                             g_free(name);
                         }),
                         mux);
        // The static "video" pad is linked before data flows; only the sound pads wait for
        // "pad-added".
        GstPad* video = gst_element_get_static_pad(split, "video");
        GstPad* muxVideo = gst_element_get_static_pad(mux, "video");
        ASSERT_EQ(gst_pad_link(video, muxVideo), GST_PAD_LINK_OK);
        gst_object_unref(video);
        gst_object_unref(muxVideo);
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        for (std::size_t i = 0; i < frames.size(); ++i)
            gst_app_src_push_buffer(GST_APP_SRC(src),
                                    FrameBuffer(frames[i], ntsc, static_cast<std::int64_t>(i)));
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Each frame must come back within 10 seconds and equal its input byte for byte.
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
            ASSERT_NE(sample, nullptr) << i;
            EXPECT_TRUE(BytesOf(gst_sample_get_buffer(sample)) == frames[i]) << i;
            gst_sample_unref(sample);
        }
        // Nothing beyond the twelve frames may come out, and end of stream must reach the sink.
        GstSample* extra = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
        EXPECT_EQ(extra, nullptr);
        if (extra) gst_sample_unref(extra);
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(sink)));
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

}  // namespace
}  // namespace tavrel
