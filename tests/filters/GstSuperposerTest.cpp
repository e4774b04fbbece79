// The overlay's element driven by GstHarness: RGB pictures in, the same
// pictures with the date lines out, properties changed between frames.
#include "filters/gst/GstSuperposer.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>

#include "filters/GuiEnvironment.h"
#include "filters/gst/OwnElements.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"

namespace tavrel {
namespace {

// These must match the width and height in the caps strings given to the harness. Here an RGB row
// is 320 × 3 = 960 bytes.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Red grows with x and blue with y, so almost every pixel differs from its neighbours. Any text
// drawn over it changes some columns, for example (160,120) → (127,80,127).
QImage Picture() {
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            picture.setPixelColor(x, y, QColor(x * 255 / kWidth, 80, y * 255 / kHeight));
    return picture;
}

// A buffer of the picture's rows, laid out as GStreamer lays out RGB (rows
// of 960 bytes, already a multiple of 4).
GstBuffer* BufferOf(const QImage& picture, GstClockTime pts) {
    // The buffer holds 230400 bytes. Rows are copied one by one from scanLine so the copy does not
    // depend on QImage's own row layout.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, kWidth * 3 * kHeight, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(map.data + y * kWidth * 3, picture.constScanLine(y), kWidth * 3);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 25;
    return buffer;
}

// This is the inverse of BufferOf. The size check catches an element that hands on a buffer of
// another size.
QImage PictureOf(GstBuffer* buffer) {
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    GstMapInfo map;
    EXPECT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
    EXPECT_EQ(map.size, std::size_t(kWidth * 3 * kHeight));
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(picture.scanLine(y), map.data + y * kWidth * 3, kWidth * 3);
    gst_buffer_unmap(buffer, &map);
    return picture;
}

// The columns where two pictures differ: [first, last], or (-1, -1).
std::pair<int, int> ChangedColumns(const QImage& a, const QImage& b) {
    // Each column is scanned until its first differing pixel, then the scan breaks. `first` stays
    // the leftmost changed column and `last` ends as the rightmost. Identical pictures leave
    // (-1,-1).
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x)
        for (int y = 0; y < kHeight; ++y)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

class SuperposerElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        harness = gst_harness_new(kSuperposerFactory);
        ASSERT_NE(harness, nullptr);
        bus = gst_bus_new();
        // A bus of its own lets the tests pop the error messages the element posts.
        gst_element_set_bus(harness->element, bus);
        gst_harness_set_src_caps_str(harness,
                                     "video/x-raw, format=RGB, width=320, height=240, "
                                     "framerate=25/1");
        // A reader that has just read a frame of 10 July 2004, 14:23:45.
        reader = std::make_shared<Tdv_sceneDetect>();
        test::TFrameSpec recipe;
        recipe.Datecode = test::Datecode(2004, 7, 10, 14, 23, 45);
        recipe.Timecode = TTimecode{0, 1, 2, 3};
        // StartStreaming comes before the first sample. The assert checks that the frame has a
        // datecode, so the lines have something to expand.
        reader->StartStreaming(400000);
        reader->ProcessSample(test::MakeFrame(recipe));
        ASSERT_TRUE(reader->CurrentFrame().HasDatecode);
        lines = std::make_shared<TOverlayLines>();
        // The element shares the reader and the lines with Expected, so both draw from the same
        // frame.
        SetSuperposerSources(harness->element, reader, lines);
        // These tests follow pictures through the element: a deinterlacer
        // that leaves them as they are keeps the grabs comparable.
        SuperposerOf(harness->element)->SetDeinterlacer({});
    }
    // Null checks are needed because SetUp may stop early at an ASSERT, and one test replaces the
    // harness.
    void TearDown() override {
        if (harness) gst_harness_teardown(harness);
        if (bus) gst_object_unref(bus);
    }

    // What the kernel alone makes of the picture with the element's settings.
    QImage Expected(const QImage& input) {
        // A separate overlay on the same reader and lines, with the element's current Settings
        // copied over. The element's output must match it pixel for pixel.
        Tdv_Superposer alone(reader, lines);
        alone.SetDeinterlacer({});
        alone.SetSettings(SuperposerOf(harness->element)->Settings());
        alone.StartStreaming(kWidth, kHeight, 400000);
        QImage picture = input.copy();
        EXPECT_TRUE(
            alone.Transform(TRgbPicture{picture.bits(), kWidth, kHeight, picture.bytesPerLine()}));
        return picture;
    }

    // The PTS must come out unchanged. A missing buffer gives a null QImage, so the comparison
    // fails instead of crashing.
    QImage Through(const QImage& input, GstClockTime pts = 0) {
        EXPECT_EQ(gst_harness_push(harness, BufferOf(input, pts)), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness);
        EXPECT_NE(out, nullptr);
        if (!out) return QImage();
        EXPECT_EQ(GST_BUFFER_PTS(out), pts);
        QImage picture = PictureOf(out);
        gst_buffer_unref(out);
        return picture;
    }

    GstHarness* harness = nullptr;
    GstBus* bus = nullptr;
    std::shared_ptr<Tdv_sceneDetect> reader;
    std::shared_ptr<TOverlayLines> lines;
};

TEST_F(SuperposerElement, IsRegisteredUnderItsNameAndTakesRgbOnly) {
    GstElementFactory* factory = gst_element_factory_find(kSuperposerFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "Ombrix cf_Superposer");
    // Rank NONE keeps autoplugging from ever choosing this element.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
    gst_object_unref(factory);
    // 24-bit RGB only, red first.
    GstPad* sink = gst_element_get_static_pad(harness->element, "sink");
    GstCaps* accepted = gst_pad_query_caps(sink, nullptr);
    // The sink pad's caps must intersect RGB and none of the other three formats.
    for (const char* format : {"RGB", "BGR", "RGBx", "I420"}) {
        GstCaps* caps =
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, nullptr);
        EXPECT_EQ(gst_caps_can_intersect(accepted, caps), std::string(format) == "RGB") << format;
        gst_caps_unref(caps);
    }
    gst_caps_unref(accepted);
    gst_object_unref(sink);
}

TEST_F(SuperposerElement, DrawsTheLinesIntoEachPictureWithThePropertiesOfTheMoment) {
    // The test expects x = 500 to centre the text near column 160, that is 500 × 320 / 1000. In
    // the same way, x = 200 gives column 64.
    g_object_set(harness->element, "font", "Arial,auto,bold,#ffff00", "border", 2u, "x", 500u, "y",
                 900u, "alignment", 1u, nullptr);
    const QImage input = Picture();
    const QImage first = Through(input, 0);
    EXPECT_EQ(first, Expected(input));
    const auto drawn = ChangedColumns(first, input);
    ASSERT_GE(drawn.first, 0);
    // This is the midpoint of the changed columns, using integer division.
    EXPECT_NEAR((drawn.first + drawn.second) / 2, 160, 3);

    // Moved to the left, aligned left: line 2 centred on x = 64.
    g_object_set(harness->element, "x", 200u, "alignment", 0u, nullptr);
    const QImage second = Through(input, GST_SECOND / 25);
    EXPECT_EQ(second, Expected(input));
    // After the move, the left edge of the drawing must lie at least 50 columns further left.
    EXPECT_LT(ChangedColumns(second, input).first, drawn.first - 50);

    // A font text that does not read changes nothing; the others read back.
    g_object_set(harness->element, "font", "Arial;16", nullptr);
    gchar* font = nullptr;
    guint x = 0;
    // g_object_get gives back a newly allocated string, which g_free releases.
    g_object_get(harness->element, "font", &font, "x", &x, nullptr);
    EXPECT_STREQ(font, "Arial,auto,bold,#ffff00");
    EXPECT_EQ(x, 200u);
    g_free(font);

    // Switched off: the picture passes as it came.
    g_object_set(harness->element, "enabled", FALSE, nullptr);
    EXPECT_EQ(Through(input, 2 * GST_SECOND / 25), input);
    // The switched-off frame is still counted: three frames went through.
    EXPECT_EQ(SuperposerOf(harness->element)->FrameCount(), 3u);
}

TEST_F(SuperposerElement, DeinterlaceSwitchPutsTheDeinterlacedPictureOut) {
    const auto overlay = SuperposerOf(harness->element);
    // A horizontal mirror stands in for deinterlacing so its effect can be seen. The result is
    // converted to RGB888 to stay in the picture's format.
    overlay->SetDeinterlacer([](const QImage& source, QImage& destination) {
        destination = source.mirrored(true, false).convertToFormat(QImage::Format_RGB888);
    });
    const QImage input = Picture();
    g_object_set(harness->element, "deinterlace", TRUE, nullptr);
    gboolean deinterlace = FALSE;
    g_object_get(harness->element, "deinterlace", &deinterlace, nullptr);
    EXPECT_TRUE(deinterlace);
    // The picture deinterlaced first, then the text drawn into it.
    EXPECT_EQ(Through(input), Expected(input.mirrored(true, false)));
    g_object_set(harness->element, "deinterlace", FALSE, nullptr);
    EXPECT_EQ(Through(input), Expected(input));
}

TEST_F(SuperposerElement, KeepsDrawingWithTheOverlayThePreviewGivesIt) {
    auto kept = std::make_shared<Tdv_Superposer>(reader, lines);
    kept->SetDeinterlacer({});
    kept->SetX(100);
    // The fixture's harness is replaced so the kept overlay can be given to a fresh element before
    // it receives caps or buffers.
    gst_harness_teardown(harness);
    harness = gst_harness_new(kSuperposerFactory);
    SetSuperposer(harness->element, kept);
    // SuperposerOf hands back the very same shared object, not a copy.
    EXPECT_EQ(SuperposerOf(harness->element), kept);
    gst_harness_set_src_caps_str(harness,
                                 "video/x-raw, format=RGB, width=320, height=240, "
                                 "framerate=25/1");
    const QImage input = Picture();
    const QImage out = Through(input);
    // Expected copies the element's Settings, which are now those of `kept`, including x = 100.
    EXPECT_EQ(out, Expected(input));
    EXPECT_EQ(kept->FrameCount(), 1u);
    EXPECT_EQ(kept->GrabSnapshot(), out);
    EXPECT_EQ(SuperposerOf(nullptr), nullptr);
}

TEST_F(SuperposerElement, HoldsTheCurrentPictureForGrabsUntilTheNextOneWithoutCopyingIt) {
    // The quark keys qdata whose destroy callback sets a flag when the buffer is freed. This lets
    // the test see the last reference go without holding one itself.
    static GQuark freed = g_quark_from_static_string("tavrel-test-freed");
    const auto watch = [](GstBuffer* buffer, bool* flag) {
        gst_mini_object_set_qdata(GST_MINI_OBJECT(buffer), freed, flag,
                                  [](gpointer f) { *static_cast<bool*>(f) = true; });
    };
    const auto overlay = SuperposerOf(harness->element);
    const QImage input = Picture();
    QImage other = Picture();
    other.fill(Qt::darkGreen);
    // Both modes run on the same element, keep-picture first, so the preview's held buffer is let
    // go while the second pass starts.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "preview" : "burn-in");
        g_object_set(harness->element, "keep-picture", gboolean(keep), nullptr);
        bool firstFreed = false;
        bool secondFreed = false;
        GstBuffer* in = BufferOf(input, 0);
        watch(in, &firstFreed);
        ASSERT_EQ(gst_harness_push(harness, in), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(harness);
        const QImage first = PictureOf(out);
        gst_buffer_unref(out);
        // Downstream let go of it; the overlay still holds it for a grab.
        EXPECT_EQ(firstFreed, !keep);
        if (keep) {
            EXPECT_EQ(overlay->GrabCurrent(), first);
        }

        in = BufferOf(other, GST_SECOND / 25);
        watch(in, &secondFreed);
        ASSERT_EQ(gst_harness_push(harness, in), GST_FLOW_OK);
        out = gst_harness_pull(harness);
        const QImage second = PictureOf(out);
        gst_buffer_unref(out);
        // In both modes the first buffer is released by the time the second one arrives.
        EXPECT_TRUE(firstFreed);  // let go of when the next picture came
        if (keep) {
            EXPECT_FALSE(secondFreed);
            EXPECT_EQ(overlay->GrabCurrent(), second);
            // Switched off, the overlay lets go of it with the next picture.
            g_object_set(harness->element, "keep-picture", FALSE, nullptr);
            // With keep-picture off, this next picture makes the element let go of the second
            // buffer, which the check at the end of the loop expects.
            Through(input);
        } else {
            // The burn-in keeps nothing: its grab is the snapshot.
            EXPECT_EQ(overlay->GrabCurrent(), overlay->GrabSnapshot());
        }
        EXPECT_TRUE(secondFreed);
    }
}

TEST_F(SuperposerElement, BufferThatIsNoPictureOfTheStreamStopsItWithAFrenchError) {
    // 1000 bytes is not a 320×240 RGB picture of 230400 bytes, so the push fails and an error
    // reaches the bus.
    GstBuffer* small = gst_buffer_new_allocate(nullptr, 1000, nullptr);
    EXPECT_EQ(gst_harness_push(harness, small), GST_FLOW_ERROR);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_STREQ(error->message, "Impossible de lire l'image vidéo à incruster");
    g_error_free(error);
    gst_message_unref(message);
}

// Between two converters, buffers come from a pool of the first: holding
// one for grabs must not starve it, and the pictures must reach the end.
TEST(SuperposerPipeline, RunsToTheEndBetweenConvertersWhileHoldingItsPicture) {
    ASSERT_TRUE(RegisterOwnElements());
    GError* error = nullptr;
    // Sixty I420 720×576 test frames are converted to RGB, overlaid, and converted to BGRx. With
    // sync=false the sink takes them as fast as they come, so the run is not paced by the clock.
    GstElement* pipeline = gst_parse_launch(
        "videotestsrc num-buffers=60 ! video/x-raw,format=I420,width=720,height=576,"
        "framerate=25/1 ! videoconvert ! video/x-raw,format=RGB ! tavrel_superposer name=overlay"
        " ! videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false",
        &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "overlay");
    const auto overlay = SuperposerOf(element);
    ASSERT_NE(overlay, nullptr);
    struct TText : TLineSource {
        void ExpandLines(const TFrameInfo&, std::string& a, std::string& b) override {
            a = "10/07/2004";
            b = "14:23:45";
        }
    };
    // Fixed lines make the overlay draw on every frame, with no reader attached.
    overlay->SetLineSource(std::make_shared<TText>());
    overlay->SetBorderSize(2);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The test waits up to 120 s for EOS or an error. A null message means neither came in time.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 120 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(message, nullptr) << "the pipeline did not end";
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
    EXPECT_EQ(overlay->FrameCount(), 60u);
    // The held picture has the stream's size, not the test pictures' 320×240.
    const QImage current = overlay->GrabCurrent();
    EXPECT_EQ(current.size(), QSize(720, 576));
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(element);
    gst_object_unref(pipeline);
    // The last picture outlives its pipeline.
    EXPECT_EQ(overlay->GrabCurrent(), current);
}

}  // namespace
}  // namespace tavrel
