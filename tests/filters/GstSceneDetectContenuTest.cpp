/*
 * Tests the scene-detecting element through a GstHarness in four raw video formats. Flat pictures
 * whose level jumps twice are pushed one at a time, and each is pulled straight back. Frame
 * numbers reach the test through the OnCut and OnEnd hooks set on the element's object, with -1
 * marking the end. A second test looks up the factory by its constant and checks its long name.
 */
#include "filters/gst/GstSceneDetectContenu.h"

#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/gst/OwnElements.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// These must match the width and height written into the caps string built in the test.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A flat picture in the given format (grey levels, or RGB bytes).
GstBuffer* FlatPicture(const char* format, std::uint8_t luma, GstClockTime pts) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format), kWidth, kHeight);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // In the planar formats only the first width × height bytes form the luma plane and take the
    // level; the chroma bytes get 128. In RGB every byte takes the level. For I420 this gives 3072
    // bytes of level and 1536 bytes of 128.
    const bool rgb = std::string(format) == "RGB";
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = rgb || i < static_cast<gsize>(kWidth * kHeight) ? luma : 128;
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    return buffer;
}

struct TFormatCase {
    const char* Format;
};

class GstSceneDetectContenu : public ::testing::TestWithParam<const char*> {
  protected:
    // The factory must be registered before gst_harness_new can find it.
    void SetUp() override { ASSERT_TRUE(RegisterOwnElements()); }
};

// The pictures pass untouched, the same buffers; a sudden change is a cut
// at its frame, and the end of the stream closes the last scene after the
// last frame, then calls the end hook, once.
TEST_P(GstSceneDetectContenu, ReportsTheCutsAndTheEndAndPassesThePicturesOn) {
    const char* format = GetParam();
    GstHarness* h = gst_harness_new(kSceneDetectContenuFactory);
    const std::string caps =
        std::string("video/x-raw,format=") + format + ",width=64,height=48,framerate=25/1";
    gst_harness_set_src_caps_str(h, caps.c_str());
    auto detector = SceneDetectContenuOf(h->element);
    ASSERT_NE(detector, nullptr);
    std::vector<std::int64_t> cuts;
    int ends = 0;
    detector->OnCut = [&](std::int64_t frame) { cuts.push_back(frame); };
    detector->OnEnd = [&] {
        ++ends;
        cuts.push_back(-1);
    };
    // The level jumps at frames 3 and 7, so those are the expected cuts. The end closes the last
    // scene at 10, one past the last frame.
    const std::uint8_t levels[] = {40, 40, 40, 200, 200, 200, 200, 60, 60, 60};
    for (int i = 0; i < 10; ++i) {
        GstBuffer* in = FlatPicture(format, levels[i], i * GST_SECOND / 25);
        // The push takes over one reference. The extra one keeps `in` alive, so the pulled buffer
        // can be compared by pointer to prove it is the same buffer.
        gst_buffer_ref(in);
        ASSERT_EQ(gst_harness_push(h, in), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(h);
        EXPECT_EQ(out, in) << "frame " << i;
        gst_buffer_unref(out);
        gst_buffer_unref(in);
    }
    EXPECT_EQ(ends, 0);
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    // 10 comes before -1, so the last scene is closed before OnEnd runs.
    EXPECT_EQ(cuts, (std::vector<std::int64_t>{3, 7, 10, -1}));
    EXPECT_EQ(ends, 1);
    gst_harness_teardown(h);
}

INSTANTIATE_TEST_SUITE_P(Formats, GstSceneDetectContenu,
                         ::testing::Values("I420", "Y41B", "Y42B", "RGB"));

TEST(GstSceneDetectContenuElement, IsRegisteredUnderItsName) {
    ASSERT_TRUE(RegisterOwnElements());
    GstElementFactory* factory = gst_element_factory_find(kSceneDetectContenuFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "Ombrix SceneContenuDetecter");
    gst_object_unref(factory);
}

}  // namespace
}  // namespace tavrel
