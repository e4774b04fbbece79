/*
 * Tests an element that passes every buffer through untouched and records the start and end frame
 * numbers of the last buffer it saw, which the tests read from the object MediaStamperOf returns
 * for the element. The harness tests push single buffers and check the recorded numbers: first the
 * buffer's own offsets, then, when a buffer has none, its timestamp converted at the caps' frame
 * rate, or for interleaved DV at the rate the frame's byte length implies. Returning to NULL state
 * clears the record. The clip tests run real AVI files through avidemux and read the record from a
 * probe on the sink pad for every buffer.
 */
#include "filters/gst/GstMediaStamper.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "filters/gst/OwnElements.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

class MediaStamperElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        harness = gst_harness_new(kMediaStamperFactory);
        ASSERT_NE(harness, nullptr);
        stamper = MediaStamperOf(harness->element);
        ASSERT_NE(stamper, nullptr);
    }
    void TearDown() override {
        if (harness) gst_harness_teardown(harness);
    }

    // Pushes a buffer of `length` bytes and checks that the same buffer, with
    // the same bytes, comes out.
    void Push(std::size_t length, guint64 offset, guint64 offsetEnd, GstClockTime pts,
              GstClockTime duration = GST_CLOCK_TIME_NONE) {
        // Bytes are i * 7 modulo 256, so any altered or reordered byte changes the comparison.
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        GstBuffer* in = gst_buffer_new_memdup(bytes.data(), bytes.size());
        GST_BUFFER_OFFSET(in) = offset;
        GST_BUFFER_OFFSET_END(in) = offsetEnd;
        GST_BUFFER_PTS(in) = pts;
        GST_BUFFER_DURATION(in) = duration;
        GstBuffer* out = gst_harness_push_and_pull(harness, in);
        ASSERT_NE(out, nullptr);
        // The same pointer coming out means the element passes the buffer on and does not copy it.
        EXPECT_EQ(out, in);
        std::vector<std::uint8_t> back(gst_buffer_get_size(out));
        gst_buffer_extract(out, 0, back.data(), back.size());
        EXPECT_EQ(back, bytes);
        gst_buffer_unref(out);
    }

    GstHarness* harness = nullptr;
    std::shared_ptr<TDV_MediaStamper> stamper;
};

TEST_F(MediaStamperElement, PassesAnyMediaAndKeepsTheFrameNumbersOfTheLastBuffer) {
    // Before any buffer, both numbers are -1.
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{-1, -1}));
    gst_harness_set_src_caps_str(harness, "video/x-raw, format=RGB, framerate=(fraction)25/1");
    Push(1000, 41, 42, 0);
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{41, 42}));
    // No numbers: the timestamp at the caps' rate.
    Push(1000, GST_BUFFER_OFFSET_NONE, GST_BUFFER_OFFSET_NONE, 2 * GST_SECOND, 40 * GST_MSECOND);
    // 2 s at 25 frames per second is frame 50; the 40 ms duration is one frame, so the end is 51.
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{50, 51}));
}

TEST_F(MediaStamperElement, InterleavedDvTakesItsRateFromTheFrameLength) {
    gst_harness_set_src_caps_str(harness, "video/x-dv, systemstream=(boolean)true");
    // Frame 100 at 30000/1001 starts at 100 * 1001 / 30000 s, about 3.337 s; a 525-line frame
    // length selects that rate.
    const GstClockTime frame100 = gst_util_uint64_scale(100, GST_SECOND * 1001, 30000);
    Push(kFrameSize525, GST_BUFFER_OFFSET_NONE, GST_BUFFER_OFFSET_NONE, frame100);
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{100, 101}));
    // 4 s at 25 frames per second is also frame 100, so {100, 101} again shows the 625-line length
    // selected 25.
    Push(kFrameSize625, GST_BUFFER_OFFSET_NONE, GST_BUFFER_OFFSET_NONE, 4 * GST_SECOND);
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{100, 101}));
}

TEST_F(MediaStamperElement, ANewRunStartsWithoutTimes) {
    gst_harness_set_src_caps_str(harness, "audio/x-raw");
    Push(10, 3, 4, 0);
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{3, 4}));
    gst_element_set_state(harness->element, GST_STATE_NULL);
    // Going to NULL and back to PLAYING must clear the numbers of the previous run.
    gst_element_set_state(harness->element, GST_STATE_PLAYING);
    EXPECT_EQ(stamper->MediaTimes(), (TMediaTimes{-1, -1}));
}

// On real files behind the AVI demultiplexer, each buffer is stamped with
// its own frame number: from the buffer's numbering in a type 2 file, from
// its timestamp in a type 1 file, which carries none.
class MediaStamperClip : public ::testing::TestWithParam<test::TTestClip> {};

TEST_P(MediaStamperClip, StampsEveryFrameWithItsNumber) {
    ASSERT_TRUE(RegisterOwnElements());
    const test::TTestClip& clip = GetParam();
    const std::string description = "filesrc location=\"" + clip.Path().string() +
                                    "\" ! avidemux name=d d.video_0 ! tavrel_mediastamper "
                                    "name=m ! fakesink name=sink sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    GstElement* m = gst_bin_get_by_name(GST_BIN(pipeline), "m");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    // Shared with the probe below: it reads the stamper's record each time a buffer reaches the
    // sink, after the stamper has handled it.
    struct Seen {
        std::shared_ptr<TDV_MediaStamper> stamper;
        std::vector<TMediaTimes> times;
    } seen{MediaStamperOf(m), {}};
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            auto* s = static_cast<Seen*>(data);
            s->times.push_back(s->stamper->MediaTimes());
            return GST_PAD_PROBE_OK;
        },
        &seen, nullptr);
    gst_object_unref(pad);

    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(m);
    gst_object_unref(pipeline);

    // One record per frame, and frame i must read {i, i + 1}.
    ASSERT_EQ(static_cast<std::int64_t>(seen.times.size()), clip.FrameCount());
    for (std::size_t i = 0; i < seen.times.size(); ++i) {
        const std::int64_t n = static_cast<std::int64_t>(i);
        ASSERT_EQ(seen.times[i], (TMediaTimes{n, n + 1})) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, MediaStamperClip, ::testing::ValuesIn(test::TestClips()),
                         [](const ::testing::TestParamInfo<test::TTestClip>& p) {
                             // Test names may hold only letters, digits and '_', so every other
                             // character of the file name becomes '_'.
                             std::string name = p.param.FileName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace tavrel
