// Cost of the deinterlacer per 24-bit picture. One picture is one item, so
// items_per_second reads as frames per second; run it on one core:
//
//   taskset -c 0 ./build/bench/bench_deinterlace
//
// The peer is a plain copy of the same frames (what the frame costs at
// least when it lands in another picture), beside the plain reference of the
// tests. Pictures: PAL frames of smooth colours whose odd rows are combed in
// runs (a picture where much moves), and the real camcorder frames of the
// samples folder decoded to RGB (skipped when the folder is not there).
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filters/Deinterlace.h"
#include "filters/DeinterlaceReference.h"
#include "support/Samples.h"

namespace {

using namespace tavrel;
using test::TPackedPicture;

constexpr int kPalWidth = 720;
constexpr int kPalHeight = 576;

// Four frames, so that the runs do not keep one picture in the cache.
std::vector<TPackedPicture> CombedPalFrames() {
    std::mt19937 random(576);
    std::vector<TPackedPicture> frames;
    for (int f = 0; f < 4; ++f) {
        TPackedPicture p{kPalWidth, kPalHeight,
                         std::vector<std::uint8_t>(3 * kPalWidth * kPalHeight)};
        for (int y = 0; y < kPalHeight; ++y) {
            int level = static_cast<int>(random() % 256);
            for (int x = 0; x < kPalWidth; ++x) {
                level = std::clamp(level + static_cast<int>(random() % 9) - 4, 0, 255);
                // A quarter of the odd rows' runs are shifted by a moving edge.
                const bool combed = y % 2 == 1 && (x / 24 + y / 16 + f) % 4 == 0;
                for (int k = 0; k < 3; ++k)
                    p.Pixel(x, y)[k] = static_cast<std::uint8_t>(
                        ((level + 50 * k) % 256 + (combed ? 60 : 0)) % 256);
            }
        }
        frames.push_back(std::move(p));
    }
    return frames;
}

// The frames of a DV sample decoded to RGB, as the preview shows them.
std::vector<TPackedPicture> DecodedSample(const std::string& name) {
    const std::string path = (test::SamplesDir() / name).string();
    std::vector<TPackedPicture> frames;
    if (test::ReadSample(name).empty()) return frames;
    gst_init(nullptr, nullptr);
    gchar* location = g_strescape(path.c_str(), nullptr);
    const std::string description = std::string("filesrc location=\"") + location +
                                    "\" ! decodebin ! videoconvert ! video/x-raw,format=RGB ! "
                                    "appsink name=sink sync=false";
    g_free(location);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return frames;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
        const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        TPackedPicture p{width, height, std::vector<std::uint8_t>(3 * width * height)};
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        for (int y = 0; y < height; ++y)
            gst_buffer_extract(buffer, y * stride, p.Pixel(0, y), 3 * width);
        frames.push_back(std::move(p));
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return frames;
}

const std::vector<TPackedPicture>& Frames(const std::string& which) {
    static const auto pal = CombedPalFrames();
    static const auto camcorder = DecodedSample("dv-toolbox_sony_good_quality.dv");
    static const auto palSample = DecodedSample("file-scraper_valid__pal_lossy.dv");
    return which == "camcorder" ? camcorder : which == "palSample" ? palSample : pal;
}

TConstPicture24 View(const TPackedPicture& p) {
    return {p.Bytes.data(), p.Width, p.Height, 3 * static_cast<std::ptrdiff_t>(p.Width)};
}

// The replaced pixels of the first frame, to tell how much a picture moves.
void CountReplaced(benchmark::State& state, const std::vector<TPackedPicture>& frames) {
    TPackedPicture out;
    test::TReferenceMasks masks;
    test::ReferenceDeinterlace(frames[0], out, masks, TChannelOrder::Rgb);
    std::size_t changed = 0;
    for (std::size_t i = 0; i < out.Bytes.size(); i += 3)
        changed += std::memcmp(&out.Bytes[i], &frames[0].Bytes[i], 3) != 0;
    state.counters["replaced_pixels"] = static_cast<double>(changed);
    state.counters["width"] = frames[0].Width;
    state.counters["height"] = frames[0].Height;
}

enum class TPath { Copy, Fast, InPlace, Reference };

void Run(benchmark::State& state, const std::string& which, TPath path) {
    const auto& frames = Frames(which);
    if (frames.empty()) {
        state.SkipWithError("no decoded frame (samples folder or decoder missing)");
        return;
    }
    std::vector<TPackedPicture> work = frames;  // written by the in-place runs
    TPackedPicture out = frames[0];
    TDeinterlacer deinterlacer;
    deinterlacer.Configure(frames[0].Width, TChannelOrder::Rgb);
    test::TReferenceMasks masks;
    std::size_t i = 0;
    for (auto _ : state) {
        const TPackedPicture& in = frames[i % frames.size()];
        switch (path) {
            case TPath::Copy:
                std::memcpy(out.Bytes.data(), in.Bytes.data(), in.Bytes.size());
                break;
            case TPath::Fast:
                deinterlacer.Process(View(in), {out.Bytes.data(), out.Width, out.Height,
                                                3 * static_cast<std::ptrdiff_t>(out.Width)});
                break;
            case TPath::InPlace: {
                TPackedPicture& picture = work[i % work.size()];
                deinterlacer.ProcessInPlace({picture.Bytes.data(), picture.Width, picture.Height,
                                             3 * static_cast<std::ptrdiff_t>(picture.Width)});
                break;
            }
            case TPath::Reference:
                test::ReferenceDeinterlace(in, out, masks, TChannelOrder::Rgb);
                break;
        }
        benchmark::DoNotOptimize(out.Bytes.data());
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frames[0].Bytes.size()));
    CountReplaced(state, frames);
}

void BM_CopyPal(benchmark::State& state) {
    Run(state, "pal", TPath::Copy);
}
void BM_DeinterlacePal(benchmark::State& state) {
    Run(state, "pal", TPath::Fast);
}
void BM_DeinterlacePalInPlace(benchmark::State& state) {
    Run(state, "pal", TPath::InPlace);
}
void BM_ReferencePal(benchmark::State& state) {
    Run(state, "pal", TPath::Reference);
}
void BM_DeinterlaceCamcorderNtsc(benchmark::State& state) {
    Run(state, "camcorder", TPath::Fast);
}
void BM_ReferenceCamcorderNtsc(benchmark::State& state) {
    Run(state, "camcorder", TPath::Reference);
}
void BM_DeinterlacePalSample(benchmark::State& state) {
    Run(state, "palSample", TPath::Fast);
}
void BM_ReferencePalSample(benchmark::State& state) {
    Run(state, "palSample", TPath::Reference);
}

}  // namespace

BENCHMARK(BM_CopyPal);
BENCHMARK(BM_DeinterlacePal);
BENCHMARK(BM_DeinterlacePalInPlace);
BENCHMARK(BM_ReferencePal);
BENCHMARK(BM_DeinterlaceCamcorderNtsc);
BENCHMARK(BM_ReferenceCamcorderNtsc);
BENCHMARK(BM_DeinterlacePalSample);
BENCHMARK(BM_ReferencePalSample);

BENCHMARK_MAIN();
