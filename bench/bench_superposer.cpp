// Cost of the date overlay on a PAL frame (720 × 576 RGB), with the default
// lines ("%D1" and "%D2": the date and the time of each frame, the time
// changing every 25 frames), the automatic font and a 2-pixel outline:
//
//   BM_OverlayCached/preview   the overlay as the preview's element runs it
//                              (lines drawn once into images, blended into
//                              each frame; each picture held for grabs by
//                              its buffer)
//   BM_OverlayCached/copy      the same, each picture kept by a copy (the
//                              kernel without an element to hold buffers)
//   BM_OverlayCached/burnin    the same, keeping no picture
//   BM_OverlayStraightforward  the lines drawn (2b + 1)² + 1 times into
//                              every frame
//   BM_LineRender              drawing one line with its outline into its
//                              image, which happens when its text changes
//
// Each is compared, in the same run, with decoding DV frames of the same
// size with avdec_dvvideo on one thread (appsrc ! avdec_dvvideo ! fakesink):
// the counter ratio_to_decode is the overlay's time per frame over the
// decoder's, on frames encoded from a test picture (SMPTE bars, the
// cheapest to decode, so the ratio errs on the overlay's side); the
// counter decode_us is the decoder's time per frame. items_per_second reads
// as frames per second.
//
// TAVREL_BENCH_DECODE_FRAMES picks how many frames the decoder is timed on
// (the smoke test uses few).
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "filters/Superposer.h"
#include "filters/SuperposerReference.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 720;
constexpr int kHeight = 576;

int DecodeFrames() {
    return EnvInt("TAVREL_BENCH_DECODE_FRAMES", 1000);
}

// The preview's settings as the program starts: 920/920, right-aligned,
// 2-pixel black outline, automatic size.
TSuperposerSettings PreviewSettings() {
    TSuperposerSettings s;
    s.X = 920;
    s.Y = 920;
    s.BorderSize = 2;
    return s;
}

QImage Picture() {
    QImage picture(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / kWidth);
            row[3 * x + 1] = static_cast<uchar>(y * 255 / kHeight);
            row[3 * x + 2] = 128;
        }
    }
    return picture;
}

// Frame i of a recording: the datecode moves one second every 25 frames.
TFrameInfo FrameAt(std::int64_t i) {
    static const TDateTime start = test::DateTimeAt(2004, 7, 10, 14, 23, 45);
    TFrameInfo frame;
    frame.FrameIndex = static_cast<std::uint32_t>(i);
    frame.HasDatecode = true;
    frame.Datecode = start + static_cast<double>(i / 25) / kSecondsPerDay;
    return frame;
}

// ---- DV decoding, for comparison -------------------------------------------

// DV frames encoded from a test picture, and the caps they come with.
struct TDvFrames {
    std::vector<GstBuffer*> Frames;
    GstCaps* Caps = nullptr;
};

TDvFrames EncodeFrames(int count) {
    TDvFrames out;
    const std::string description =
        "videotestsrc pattern=smpte num-buffers=" + std::to_string(count) +
        " ! video/x-raw,format=I420,width=720,height=576,framerate=25/1"
        " ! avenc_dvvideo ! appsink name=sink sync=false max-buffers=0";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return out;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        out.Frames.push_back(gst_buffer_ref(gst_sample_get_buffer(sample)));
        if (!out.Caps) out.Caps = gst_caps_ref(gst_sample_get_caps(sample));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

// Seconds per frame of decoding `frames` DV frames, 0 on failure.
double DecodeOnce(const TDvFrames& dv, int frames) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=src format=time max-bytes=0 ! avdec_dvvideo max-threads=1"
        " ! fakesink sync=false",
        &error);
    if (!pipeline) {
        g_clear_error(&error);
        return 0;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "caps", dv.Caps, nullptr);
    for (int i = 0; i < frames; ++i) {
        GstBuffer* b = gst_buffer_copy(dv.Frames[i % dv.Frames.size()]);
        GST_BUFFER_PTS(b) = i * (GST_SECOND / 25);
        GST_BUFFER_DURATION(b) = GST_SECOND / 25;
        gst_app_src_push_buffer(GST_APP_SRC(src), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
    const auto start = Clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 300 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return ok ? seconds / frames : 0;
}

// The decoder's best of three runs (the machine is shared), measured once.
double DecodeSecondsPerFrame() {
    static const double seconds = [] {
        const TDvFrames dv = EncodeFrames(25);
        if (dv.Frames.empty() || !dv.Caps) return 0.0;
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            const double s = DecodeOnce(dv, DecodeFrames());
            if (s > 0 && (best == 0 || s < best)) best = s;
        }
        for (GstBuffer* b : dv.Frames) gst_buffer_unref(b);
        gst_caps_unref(dv.Caps);
        return best;
    }();
    return seconds;
}

void Report(benchmark::State& state, double seconds) {
    state.SetItemsProcessed(state.iterations());
    const double decode = DecodeSecondsPerFrame();
    if (decode <= 0 || state.iterations() == 0) return;
    state.counters["decode_us"] = decode * 1e6;
    state.counters["ratio_to_decode"] = seconds / static_cast<double>(state.iterations()) / decode;
}

// ---- The overlay -----------------------------------------------------------

enum class TKeep { Held, Copied, None };

void BM_OverlayCached(benchmark::State& state, TKeep keep) {
    Tdv_Superposer overlay(nullptr, std::make_shared<TOverlayLines>());
    TSuperposerSettings s = PreviewSettings();
    s.KeepPicture = keep != TKeep::None;
    overlay.SetSettings(s);
    overlay.StartStreaming(kWidth, kHeight, 400000);
    QImage picture = Picture();
    const TRgbPicture view{picture.bits(), kWidth, kHeight, picture.bytesPerLine()};
    // What the element gives: a hold on the frame, no copy.
    const TPictureKeeper holdFrame = [&view] {
        auto kept = std::make_shared<TKeptPicture>();
        kept->Picture = view;
        return std::shared_ptr<const TKeptPicture>(std::move(kept));
    };
    const TPictureKeeper keeper = keep == TKeep::Held ? holdFrame : TPictureKeeper{};
    std::int64_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        if (!overlay.Transform(view, FrameAt(i++), keeper)) {
            state.SkipWithError("the overlay could not draw");
            return;
        }
    }
    Report(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK_CAPTURE(BM_OverlayCached, preview, TKeep::Held)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCached, copy, TKeep::Copied)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OverlayCached, burnin, TKeep::None)->Unit(benchmark::kMicrosecond);

void BM_OverlayStraightforward(benchmark::State& state) {
    TOverlayLines lines;
    const TSuperposerSettings s = PreviewSettings();
    QImage picture = Picture();
    std::string line1;
    std::string line2;
    std::int64_t i = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        line1.clear();
        line2.clear();
        lines.ExpandLines(FrameAt(i++), line1, line2);
        test::DrawReferenceOverlay(picture, QString::fromStdString(line1),
                                   QString::fromStdString(line2), s);
    }
    Report(state, std::chrono::duration<double>(Clock::now() - start).count());
}
BENCHMARK(BM_OverlayStraightforward)->Unit(benchmark::kMicrosecond);

void BM_LineRender(benchmark::State& state) {
    const TSuperposerSettings s = PreviewSettings();
    const TOverlayTextStyle style = ResolveOverlayStyle(s.Font, kWidth, 2, s.BorderColor);
    TOverlayLineImage image;
    int second = 0;
    for (auto _ : state) {
        image.Render(QStringLiteral("14:23:%1").arg(second++ % 60, 2, 10, QLatin1Char('0')), style);
        benchmark::DoNotOptimize(image.Image().constBits());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LineRender)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
