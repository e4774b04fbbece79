// The DV splitter and muxer in real pipelines behind avidemux, on the test
// clips: a type 1 file split into picture and sound, and the picture and
// sound streams of a type 2 file put back together into whole frames.
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "filters/DvSoundKit.h"
#include "filters/gst/OwnElements.h"
#include "support/DemuxReadBack.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

using namespace test;

// Ok is set only when the pipeline reached end of stream; otherwise Error holds the parse or bus
// error text. Out has one entry per sink name, holding a copy of each buffer that sink received.
struct TRun {
    bool Ok = false;
    std::string Error;
    std::map<std::string, std::vector<TFrame>> Out;  // per appsink name
};

// Keeps what one appsink receives, from its streaming thread.
GstFlowReturn Keep(GstAppSink* sink, gpointer data) {
    // A null sample means the sink has nothing more to give, so returning end of stream stops this
    // branch.
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_EOS;
    // The bytes are copied out so they outlive the sample released on the next line; each sink
    // writes only its own vector, so the streaming threads share nothing.
    static_cast<std::vector<TFrame>*>(data)->push_back(BytesOf(gst_sample_get_buffer(sample)));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Runs a pipeline to its end, keeping what each named appsink received.
TRun RunPipeline(const std::string& description, const std::vector<std::string>& sinks) {
    TRun run;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        run.Error = error ? error->message : "no pipeline";
        g_clear_error(&error);
        return run;
    }
    for (const std::string& name : sinks) {
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name.c_str());
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = Keep;
        // The map entry is created here, before playing, and a map node keeps its address when
        // other names are added, so the pointer handed to the callback stays valid. The sink must
        // be named in the description, or this gets null.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &run.Out[name], nullptr);
        gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Only end of stream or error ends the wait; after a minute without either, the result is
    // null.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!message) {
        run.Error = "no end of stream within a minute";
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* e = nullptr;
        gst_message_parse_error(message, &e, nullptr);
        run.Error = e->message;
        g_clear_error(&e);
    } else {
        run.Ok = true;
    }
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // Going to the null state stops the streaming threads, so no callback can write into run.Out
    // after it is returned.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return run;
}

std::string Sink(const std::string& name) {
    // The queue gives each branch its own thread, so the demuxer is not held up by one slow sink;
    // sync=false lets buffers through as fast as they come instead of at playback pace.
    return "queue ! appsink name=" + name + " sync=false ";
}

TPcm Concatenated(const std::vector<TFrame>& buffers) {
    TPcm all;
    for (const TFrame& b : buffers) {
        // Each buffer is read as native 16-bit interleaved samples; an odd last byte would be
        // dropped by the halving.
        const auto* v = reinterpret_cast<const std::int16_t*>(b.data());
        all.insert(all.end(), v, v + b.size() / 2);
    }
    return all;
}

class DvSoundPipelines : public ::testing::TestWithParam<TTestClip> {
  protected:
    // Registering first lets the parser find tavrel_dvsplitter and tavrel_dvmuxer by name.
    void SetUp() override { ASSERT_TRUE(RegisterOwnElements()); }
};
class TypeOne : public DvSoundPipelines {};
class TypeTwo : public DvSoundPipelines {};

std::vector<TTestClip> ClipsOfType(int type) {
    std::vector<TTestClip> clips;
    for (const TTestClip& clip : TestClips())
        if (clip.DvType() == type) clips.push_back(clip);
    return clips;
}

std::string ClipName(const ::testing::TestParamInfo<TTestClip>& p) {
    // Test names may hold only letters, digits and underscores: "a-b.avi" becomes "a_b_avi".
    std::string name = p.param.FileName;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Type 1: every frame on the video pad, the sound of each frame on the
// audio pad, as our decoder reads it from the frames.
TEST_P(TypeOne, SplitIntoPictureAndSound) {
    const TTestClip& clip = GetParam();
    const TRun run = RunPipeline("filesrc location=\"" + clip.Path().string() +
                                     "\" ! avidemux ! tavrel_dvsplitter name=s s.video ! " +
                                     Sink("video") + "s.audio_0 ! " + Sink("audio"),
                                 {"video", "audio"});
    ASSERT_TRUE(run.Ok) << run.Error;
    const std::vector<TFrame>& frames = run.Out.at("video");
    EXPECT_EQ(static_cast<std::int64_t>(frames.size()), clip.FrameCount());
    const TPcm sound = Concatenated(run.Out.at("audio"));
    EXPECT_EQ(static_cast<std::int64_t>(sound.size()), clip.AudioSamples() * 2);
    // The audio pad must carry exactly pair 0 of the frames that left on the video pad.
    EXPECT_EQ(sound, DecodePair(frames, 0));
}

// Type 2: the frames come out whole, with the file's sound streams in them.
TEST_P(TypeTwo, MuxedIntoWholeFrames) {
    const TTestClip& clip = GetParam();
    const TDemuxResult file = DemuxAvi(clip.Path());
    ASSERT_TRUE(file.Ok) << file.Error;
    const int streams = clip.AudioStreams();
    // The muxer keeps 12-bit sound only for clips recorded that way; every other clip is muxed at
    // 16 bits.
    std::string description = "filesrc location=\"" + clip.Path().string() +
                              "\" ! avidemux name=d tavrel_dvmuxer name=m audio-bits=" +
                              std::to_string(clip.DvAudioBits() == 12 ? 12 : 16) + " ! " +
                              Sink("out") + "d.video_0 ! queue ! m.video ";
    // Each of the file's sound streams i goes to the muxer's audio_i pad through its own queue.
    for (int i = 0; i < streams; ++i)
        description +=
            "d.audio_" + std::to_string(i) + " ! queue ! m.audio_" + std::to_string(i) + " ";
    const TRun run = RunPipeline(description, {"out"});
    ASSERT_TRUE(run.Ok) << run.Error;

    const std::vector<TFrame>& frames = run.Out.at("out");
    const std::vector<TFrame>& input = file.Find("video_0")->Data;
    ASSERT_EQ(frames.size(), input.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(SameButTheSound(frames[i], input[i])) << "frame " << i;
    for (int i = 0; i < streams; ++i) {
        // At 12 bits the muxer stores compressed samples, so the expected sound goes through the
        // same compress and expand round trip.
        const TPcm expected = Quantised(Concatenated(file.Find("audio_" + std::to_string(i))->Data),
                                        clip.DvAudioBits());
        EXPECT_EQ(DecodePair(frames, i), expected) << "audio_" << i;
    }
    if (streams == 0) {
        // With no sound streams, nothing may change at all.
        EXPECT_TRUE(frames == input);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, TypeOne, ::testing::ValuesIn(ClipsOfType(1)), ClipName);
INSTANTIATE_TEST_SUITE_P(Clips, TypeTwo, ::testing::ValuesIn(ClipsOfType(2)), ClipName);

}  // namespace
}  // namespace tavrel
