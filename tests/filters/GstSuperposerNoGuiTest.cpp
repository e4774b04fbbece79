// The overlay in a program without a graphical application (the command-line
// tool): fonts cannot be had there, so a burn-in must fail with a French
// message rather than crash or write a file without its date.
#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <QImage>

#include "filters/Superposer.h"
#include "filters/gst/GstSuperposer.h"
#include "filters/gst/OwnElements.h"

namespace tavrel {
namespace {

const QString kNoFonts = QStringLiteral(
    "Impossible d'incruster le texte : aucune police n'est disponible sans interface graphique");

TFrameInfo Dated() {
    TFrameInfo frame;
    frame.HasDatecode = true;
    frame.Datecode = 38178.6;  // 10 July 2004, 14:24
    return frame;
}

TEST(SuperposerWithoutGui, DrawingFailsWithAReasonAndTheFrameGoesOnUntouched) {
    Tdv_Superposer overlay;
    overlay.StartStreaming(64, 48, 400000);
    QImage picture(64, 48, QImage::Format_RGB888);
    picture.fill(Qt::gray);
    const QImage before = picture.copy();
    EXPECT_FALSE(
        overlay.Transform(TRgbPicture{picture.bits(), 64, 48, picture.bytesPerLine()}, Dated()));
    EXPECT_EQ(overlay.LastError(), kNoFonts);
    EXPECT_EQ(picture, before);
    EXPECT_EQ(overlay.FrameCount(), 1u);
    EXPECT_EQ(overlay.GrabSnapshot(), before);
    // Nothing to draw needs no font.
    EXPECT_TRUE(overlay.Transform(TRgbPicture{picture.bits(), 64, 48, picture.bytesPerLine()},
                                  TFrameInfo{}));
}

TEST(SuperposerWithoutGui, ElementStopsTheStreamWithTheReason) {
    ASSERT_TRUE(RegisterOwnElements());
    GstHarness* harness = gst_harness_new(kSuperposerFactory);
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(harness->element, bus);
    gst_harness_set_src_caps_str(harness,
                                 "video/x-raw, format=RGB, width=64, height=48, "
                                 "framerate=25/1");
    // Lines that are never empty, whatever the frame.
    struct TText : TLineSource {
        void ExpandLines(const TFrameInfo&, std::string& a, std::string& b) override {
            a = "date";
            b = "heure";
        }
    };
    SetSuperposerSources(harness->element, nullptr, std::make_shared<TText>());
    EXPECT_EQ(gst_harness_push(harness, gst_buffer_new_allocate(nullptr, 64 * 3 * 48, nullptr)),
              GST_FLOW_ERROR);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_EQ(QString::fromUtf8(error->message), kNoFonts);
    g_error_free(error);
    gst_message_unref(message);

    g_object_set(harness->element, "enabled", FALSE, nullptr);
    EXPECT_EQ(gst_harness_push(harness, gst_buffer_new_allocate(nullptr, 64 * 3 * 48, nullptr)),
              GST_FLOW_OK);
    gst_harness_teardown(harness);
    gst_object_unref(bus);
}

}  // namespace
}  // namespace tavrel
