// Speed of the AVI multiplexer element writing a file: 5 minutes of PAL DV
// (1.08 GB, beyond the first RIFF of 1 GiB, so OpenDML) pushed from memory
// by appsrc into tavrel_avimux, as a type 1 file (one interleaved stream) and
// as a type 2 file (a DV video stream and a 48 kHz stereo sound stream, the
// two inputs on threads of their own). Each write is compared, in the same
// run, with `dd if=/dev/zero bs=1M` writing as many bytes into the same
// folder: the counter ratio_to_dd is the mux's best speed over dd's best.
// bytes_per_second is what the mux writes on average.
//
// TAVREL_BENCH_MUX_FRAMES picks another length (the smoke test uses a short
// one).
#include <benchmark/benchmark.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "filters/gst/GstAviMux.h"
#include "filters/gst/OwnElements.h"
#include "support/DvFrameFactory.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;

constexpr std::size_t kSamplesPerFrame = 1920;  // 48 kHz at 25 frames per second

int Frames() {
    return EnvInt("TAVREL_BENCH_MUX_FRAMES", 7500);  // 5 minutes
}

const std::vector<std::uint8_t>& Frame() {
    static const std::vector<std::uint8_t> frame = [] {
        test::TFrameSpec recipe;
        recipe.Datecode = test::Datecode(2024, 7, 14, 10, 30, 0);
        recipe.Timecode = TTimecode{0, 0, 0, 0};
        return test::MakeFrame(recipe);
    }();
    return frame;
}

const std::vector<std::uint8_t>& Pcm() {
    static const std::vector<std::uint8_t> pcm(kSamplesPerFrame * 4, 0x11);
    return pcm;
}

GstElement* AppSource(GstElement* pipeline, GstElement* mux, const char* pad, const char* caps) {
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    GstCaps* c = gst_caps_from_string(caps);
    g_object_set(src, "format", GST_FORMAT_TIME, "max-bytes", guint64(0), "caps", c, nullptr);
    gst_caps_unref(c);
    gst_bin_add(GST_BIN(pipeline), src);
    GstPad* from = gst_element_get_static_pad(src, "src");
    GstPad* to = gst_element_request_pad_simple(mux, pad);
    gst_pad_link(from, to);
    gst_object_unref(from);
    gst_object_unref(to);
    return src;
}

// Buffers that share the bytes of one frame (or one sound block): the
// bench measures the writing, not the making of the data.
void Push(GstElement* src, const std::vector<std::uint8_t>& bytes, int count,
          GstClockTime duration) {
    for (int i = 0; i < count; ++i) {
        GstBuffer* b = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY,
                                                   const_cast<std::uint8_t*>(bytes.data()),
                                                   bytes.size(), 0, bytes.size(), nullptr, nullptr);
        GST_BUFFER_PTS(b) = i * duration;
        GST_BUFFER_DURATION(b) = duration;
        gst_app_src_push_buffer(GST_APP_SRC(src), b);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src));
}

// Writes the file; the seconds it took, 0 on failure.
double WriteFile(const fs::path& path, bool type1, std::string& error) {
    const int frames = Frames();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    g_object_set(mux, "location", path.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline), mux);
    const GstClockTime frameDuration = GST_SECOND / 25;
    if (type1) {
        GstElement* iavs = AppSource(pipeline, mux, "iavs_0", "video/x-dv, systemstream=true");
        Push(iavs, Frame(), frames, frameDuration);
    } else {
        GstElement* video = AppSource(pipeline, mux, "video_0",
                                      "video/x-dv, systemstream=false, width=720, height=576, "
                                      "framerate=25/1");
        GstElement* audio = AppSource(pipeline, mux, "audio_0",
                                      "audio/x-raw, format=S16LE, layout=interleaved, "
                                      "rate=48000, channels=2");
        Push(video, Frame(), frames, frameDuration);
        Push(audio, Pcm(), frames, frameDuration);
    }
    const auto start = std::chrono::steady_clock::now();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 600 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (!ok) error = message ? "the mux failed" : "the mux did not finish";
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? seconds : 0;
}

// Seconds dd takes to write `bytes` (whole MiB) into `path`.
double DdSeconds(const fs::path& path, std::uintmax_t bytes) {
    const std::string command = "dd if=/dev/zero of='" + path.string() +
                                "' bs=1M count=" + std::to_string((bytes + (1 << 20) - 1) >> 20) +
                                " 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : 0;
}

void Mux(benchmark::State& state, bool type1) {
    if (!RegisterOwnElements()) {
        state.SkipWithError("GStreamer is not available");
        return;
    }
    const fs::path dir =
        fs::temp_directory_path() / ("tavrel-bench-avimux-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "mux.avi";
    const fs::path ddFile = dir / "dd.bin";
    // Best of the iterations for both: the machine is shared, and a write
    // into the page cache waits whenever the kernel flushes.
    double muxSeconds = 0, ddSeconds = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        std::string error;
        const double mux = WriteFile(file, type1, error);
        if (mux <= 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        bytes = fs::file_size(file);
        fs::remove(file);
        const double dd = DdSeconds(ddFile, bytes);
        fs::remove(ddFile);
        state.SetIterationTime(mux);
        if (muxSeconds == 0 || mux < muxSeconds) muxSeconds = mux;
        if (dd > 0 && (ddSeconds == 0 || dd < ddSeconds)) ddSeconds = dd;
    }
    fs::remove_all(dir);
    if (muxSeconds <= 0) return;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * Frames());
    state.counters["best_GBps"] = static_cast<double>(bytes) / muxSeconds / 1e9;
    state.counters["dd_GBps"] = ddSeconds > 0 ? static_cast<double>(bytes) / ddSeconds / 1e9 : 0;
    state.counters["ratio_to_dd"] = ddSeconds > 0 ? ddSeconds / muxSeconds : 0;
}

void BM_AviMuxType1(benchmark::State& state) {
    Mux(state, true);
}
void BM_AviMuxType2(benchmark::State& state) {
    Mux(state, false);
}

BENCHMARK(BM_AviMuxType1)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AviMuxType2)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
