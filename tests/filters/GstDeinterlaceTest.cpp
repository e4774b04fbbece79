/*
 * Drives the deinterlacing element through a GStreamer harness and checks each output frame byte
 * for byte against a reference deinterlacer run on the same packed picture. Test pictures are
 * packed three-byte pixels. They are laid into buffers with the padded row stride their caps give,
 * and read back row by row the same way. The fixture registers the project's elements, makes a
 * fresh harness for each test and attaches its own bus, so error messages can be popped after a
 * push. An allocator whose memory never maps lets one test force the element's failure path.
 */
#include "filters/gst/GstDeinterlace.h"

#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "filters/DeinterlaceReference.h"
#include "filters/gst/OwnElements.h"

// Memory that can never be mapped, as a failing device allocator gives.
G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(TestNoMapAllocator, test_no_map_allocator, TEST, NO_MAP_ALLOCATOR,
                     GstAllocator)
G_END_DECLS
struct _TestNoMapAllocator {
    GstAllocator parent;
};
G_DEFINE_TYPE(TestNoMapAllocator, test_no_map_allocator, GST_TYPE_ALLOCATOR)

static void test_no_map_allocator_class_init(TestNoMapAllocatorClass* klass) {
    // The test makes this memory with g_new0, so freeing it with g_free matches that allocation.
    GST_ALLOCATOR_CLASS(klass)->free = [](GstAllocator*, GstMemory* memory) { g_free(memory); };
}

static void test_no_map_allocator_init(TestNoMapAllocator* self) {
    GstAllocator* allocator = GST_ALLOCATOR(self);
    allocator->mem_type = "TestNoMap";
    // Returning null from the map hook makes every map of this memory fail, and so every map of a
    // buffer that holds it.
    allocator->mem_map = [](GstMemory*, gsize, GstMapFlags) -> gpointer { return nullptr; };
    allocator->mem_unmap = [](GstMemory*) {};
    GST_OBJECT_FLAG_SET(allocator, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

namespace tavrel {
namespace {

using test::TPackedPicture;
using Bytes = std::vector<std::uint8_t>;

// Odd width: GStreamer pads each row of 27 bytes to 28.
constexpr int kWidth = 9;
constexpr int kHeight = 7;

// Smooth even rows, odd rows combed in runs (and lone pixels) or not.
TPackedPicture CombedPicture(unsigned seed) {
    // Seeded, so each picture, and with it each expected result, is the same on every run.
    std::mt19937 random(seed);
    TPackedPicture p{kWidth, kHeight, Bytes(3 * kWidth * kHeight)};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                // Worked: channel 2 at x = 8 gives 60 + 20 + 24 = 104, and the largest comb adds
                // 25 + 39 = 64, so 168 stays below 256 and the cast never wraps.
                const int base = 60 + 10 * k + 3 * x;
                // On odd rows about two samples in three get an offset of 25 to 64; random() is
                // drawn a second time only when the first draw keeps the comb.
                const int comb = (y % 2 == 1 && random() % 3 != 0) ? 25 + random() % 40 : 0;
                p.Pixel(x, y)[k] = static_cast<std::uint8_t>(base + comb);
            }
    return p;
}

GstVideoInfo InfoOf(const char* format) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, gst_video_format_from_string(format), kWidth, kHeight);
    return info;
}

// The picture laid out as GStreamer lays out a frame of these caps.
GstBuffer* BufferOf(const TPackedPicture& p, const GstVideoInfo& info) {
    // The bytes past each row's 27 are filled with 0xEE, so pixels taken from the padding would
    // differ from the reference.
    Bytes bytes(GST_VIDEO_INFO_SIZE(&info), 0xEE);
    for (int y = 0; y < p.Height; ++y)
        std::copy_n(p.Pixel(0, y), 3 * p.Width,
                    bytes.data() + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    // A PTS of 120 ms, a 40 ms duration and offset 3 are checked on the output, to show the
    // element carries the buffer's timing and offset over.
    GST_BUFFER_PTS(buffer) = 3 * GST_SECOND / 25;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    GST_BUFFER_OFFSET(buffer) = 3;
    return buffer;
}

TPackedPicture PictureOf(GstBuffer* buffer, const GstVideoInfo& info) {
    TPackedPicture p{kWidth, kHeight, Bytes(3 * kWidth * kHeight)};
    for (int y = 0; y < p.Height; ++y)
        gst_buffer_extract(buffer, y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), p.Pixel(0, y),
                           3 * p.Width);
    return p;
}

TPackedPicture Expected(const TPackedPicture& source, TChannelOrder order) {
    TPackedPicture out;
    test::TReferenceMasks masks;
    // The masks the reference also yields are not needed here.
    test::ReferenceDeinterlace(source, out, masks, order);
    return out;
}

class DeinterlaceElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        harness = gst_harness_new(kDeinterlaceFactory);
        ASSERT_NE(harness, nullptr);
        bus = gst_bus_new();
        // Without a bus, the messages the element posts would be dropped and Errors() would find
        // nothing.
        gst_element_set_bus(harness->element, bus);
    }
    void TearDown() override {
        if (harness) gst_harness_teardown(harness);
        if (bus) gst_object_unref(bus);
    }

    void SetCaps(const char* format) {
        const std::string caps =
            std::string("video/x-raw, format=") + format + ", width=9, height=7, framerate=25/1";
        gst_harness_set_src_caps_str(harness, caps.c_str());
    }

    std::vector<std::string> Errors() {
        std::vector<std::string> texts;
        // Pops without waiting, so only messages already posted when it is called are returned, in
        // posting order.
        while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(m, &error, &debug);
            // A message that carries no GError gives an empty string.
            texts.push_back(error ? error->message : "");
            g_clear_error(&error);
            g_free(debug);
            gst_message_unref(m);
        }
        return texts;
    }

    GstHarness* harness = nullptr;
    GstBus* bus = nullptr;
};

TEST(DeinterlaceRegistration, RegisteredUnderItsNames) {
    ASSERT_TRUE(RegisterOwnElements());
    GstElementFactory* factory = gst_element_factory_find(kDeinterlaceFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "Ombrix dv_deinter");
    // Rank NONE keeps autoplugging from picking the element on its own; the GType name is compared
    // as a plain string.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
    EXPECT_STREQ(g_type_name(gst_element_factory_get_element_type(factory)), "Tdv_deinter");
    gst_object_unref(factory);
}

// Red first or blue first, the colours keep their weights; padded rows,
// times, offset and size come through.
TEST_F(DeinterlaceElement, FramesComeOutAsTheReferenceGivesThem) {
    const std::pair<const char*, TChannelOrder> formats[] = {{"RGB", TChannelOrder::Rgb},
                                                             {"BGR", TChannelOrder::Bgr}};
    unsigned seed = 1;
    for (const auto& [format, order] : formats) {
        SCOPED_TRACE(format);
        SetCaps(format);
        const GstVideoInfo info = InfoOf(format);
        // Confirms the 9-pixel rows really are padded, so the element's stride handling is
        // exercised.
        ASSERT_GT(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), 3 * kWidth);
        for (int frame = 0; frame < 3; ++frame) {
            const TPackedPicture source = CombedPicture(seed++);
            const TPackedPicture expected = Expected(source, order);
            // Guards against a picture the reference leaves as it is, which would let a
            // pass-through element pass the check.
            ASSERT_NE(expected.Bytes, source.Bytes) << "a picture with nothing to correct";
            // push_and_pull takes ownership of the pushed buffer and returns the one the element
            // sends on.
            GstBuffer* out = gst_harness_push_and_pull(harness, BufferOf(source, info));
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(PictureOf(out, info).Bytes, expected.Bytes);
            EXPECT_EQ(gst_buffer_get_size(out), GST_VIDEO_INFO_SIZE(&info));
            EXPECT_EQ(GST_BUFFER_PTS(out), 3 * GST_SECOND / 25);
            EXPECT_EQ(GST_BUFFER_DURATION(out), GST_SECOND / 25);
            EXPECT_EQ(GST_BUFFER_OFFSET(out), 3u);
            gst_buffer_unref(out);
        }
    }
    // The colours matter: the same bytes read blue first give other pixels.
    const TPackedPicture source = CombedPicture(99);
    // Without this check, an element that treated every frame as RGB could still match in the BGR
    // case.
    EXPECT_NE(Expected(source, TChannelOrder::Rgb).Bytes,
              Expected(source, TChannelOrder::Bgr).Bytes);
    EXPECT_TRUE(Errors().empty());
}

// A frame that someone else still holds is copied, never written.
TEST_F(DeinterlaceElement, AFrameHeldElsewhereIsNotWritten) {
    SetCaps("RGB");
    const GstVideoInfo info = InfoOf("RGB");
    const TPackedPicture source = CombedPicture(5);
    GstBuffer* in = BufferOf(source, info);
    // The extra reference makes the buffer not writable, so the element must put its result in a
    // new buffer.
    gst_buffer_ref(in);
    GstBuffer* out = gst_harness_push_and_pull(harness, in);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, in);
    // The pushed buffer still holds the source bytes after the element ran.
    EXPECT_EQ(PictureOf(in, info).Bytes, source.Bytes);
    EXPECT_EQ(PictureOf(out, info).Bytes, Expected(source, TChannelOrder::Rgb).Bytes);
    gst_buffer_unref(out);
    gst_buffer_unref(in);
}

// Off, frames pass as they came (the very buffer); on again, the next frame
// is deinterlaced.
TEST_F(DeinterlaceElement, DisabledFramesPassUntouched) {
    SetCaps("RGB");
    const GstVideoInfo info = InfoOf("RGB");
    const TPackedPicture source = CombedPicture(11);
    gboolean enabled = FALSE;
    g_object_get(harness->element, "enabled", &enabled, nullptr);
    // The element starts enabled.
    EXPECT_TRUE(enabled);

    g_object_set(harness->element, "enabled", FALSE, nullptr);
    g_object_get(harness->element, "enabled", &enabled, nullptr);
    EXPECT_FALSE(enabled);
    GstBuffer* in = BufferOf(source, info);
    gst_buffer_ref(in);
    GstBuffer* out = gst_harness_push_and_pull(harness, in);
    // While disabled, the very same buffer pointer comes out, not a copy.
    EXPECT_EQ(out, in);
    EXPECT_EQ(PictureOf(out, info).Bytes, source.Bytes);
    gst_buffer_unref(out);
    gst_buffer_unref(in);

    g_object_set(harness->element, "enabled", TRUE, nullptr);
    // Re-enabling takes effect from the next frame onward.
    out = gst_harness_push_and_pull(harness, BufferOf(source, info));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(PictureOf(out, info).Bytes, Expected(source, TChannelOrder::Rgb).Bytes);
    gst_buffer_unref(out);
}

TEST_F(DeinterlaceElement, AFrameThatCannotBeMappedStopsTheStreamInFrench) {
    SetCaps("RGB");
    const GstVideoInfo info = InfoOf("RGB");
    GstAllocator* allocator =
        GST_ALLOCATOR(g_object_new(test_no_map_allocator_get_type(), nullptr));
    GstMemory* memory = g_new0(GstMemory, 1);
    const gsize size = GST_VIDEO_INFO_SIZE(&info);
    // The memory spans a whole frame, 28 × 7 = 196 bytes, so its size matches the caps and only
    // its mapping fails.
    gst_memory_init(memory, static_cast<GstMemoryFlags>(0), allocator, nullptr, size, 0, 0, size);
    GstBuffer* in = gst_buffer_new();
    gst_buffer_append_memory(in, memory);
    // The element returns the error flow and no buffer reaches the harness's sink.
    EXPECT_EQ(gst_harness_push(harness, in), GST_FLOW_ERROR);
    EXPECT_EQ(gst_harness_buffers_in_queue(harness), 0u);
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Impossible de modifier une image à désentrelacer");
    // Drops the test's own reference to the allocator.
    gst_object_unref(allocator);
}

// A sink that falls behind asks upstream to skip frames; a conversion must
// not lose any.
TEST_F(DeinterlaceElement, LateFramesAreNotDropped) {
    SetCaps("RGB");
    const GstVideoInfo info = InfoOf("RGB");
    // An underflow QoS event reporting the sink 10 s late at proportion 2.0; a transform that
    // honoured it would drop a frame stamped 120 ms as too late.
    ASSERT_TRUE(gst_harness_push_upstream_event(
        harness, gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 2.0, 10 * GST_SECOND, 0)));
    EXPECT_EQ(gst_harness_push(harness, BufferOf(CombedPicture(3), info)), GST_FLOW_OK);
    // The one frame still comes through.
    EXPECT_EQ(gst_harness_buffers_in_queue(harness), 1u);
}

TEST_F(DeinterlaceElement, OtherFormatsAreRefused) {
    gst_harness_set_src_caps_str(harness, "video/x-raw, format=I420, width=8, height=8");
    // 96 bytes is one 8x8 I420 frame: 64 of luma and two 16-byte chroma planes. The caps are
    // refused, so the push returns NOT_NEGOTIATED.
    GstBuffer* in = gst_buffer_new_allocate(nullptr, 96, nullptr);
    EXPECT_EQ(gst_harness_push(harness, in), GST_FLOW_NOT_NEGOTIATED);
}

}  // namespace
}  // namespace tavrel
