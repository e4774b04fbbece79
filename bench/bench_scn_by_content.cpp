// Speed and memory of the scene file by content on a 10-minute PAL clip
// (type 2, 48 kHz sound; 2.2 GB): every frame decoded and looked at, run in a
// process of its own (this program started again with --scan), and compared
// in the same run with FFmpeg's own cut detection on the same file
// (`ffmpeg -threads 2 -i X -an -vf select='gt(scene,0.3)' -f null -`: it
// also decodes every frame and compares each with the one before; the sound
// is left out, as we leave it). Counters:
//   ratio_to_ffmpeg  FFmpeg's best time over ours (goal: at least 1; both
//                    decode on two threads);
//   peak_MB          the most memory the scanning process held (VmHWM), and
//                    ffmpeg_peak_MB FFmpeg's;
//   peak_MB_tenth    ours on a clip a tenth as long: the memory must not
//                    grow with the length.
// items_per_second is frames per second.
//
// The clips are made once into a folder of the temporary directory and kept
// there, named after their frame count; TAVREL_BENCH_SCN_FRAMES picks
// another length (the smoke test uses a short one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/conversions/Builders.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;

int ClipFrames() {
    return EnvInt("TAVREL_BENCH_SCN_FRAMES", 15000);  // 10 minutes at 25 frames per second
}

// --- The child: one scan, as the engine runs it ------------------------------

int Scan(const char* source) {
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(source);
    std::atomic<int> cuts{0};
    request.Content.OnCut = [&](std::int64_t) { ++cuts; };
    return RunConversion(QStringLiteral("BuildScnByContent"), std::move(request),
                         std::chrono::minutes(10), [&] { return cuts.load() > 0; });
}

// --- The parent: processes timed, their peak memory read ---------------------

// A PAL type 2 clip whose picture changes at each recording: a cut every
// 20 seconds. Made on first use and kept.
fs::path Clip(int frames, std::string& error) {
    const fs::path dir = TempFolder("tavrel-bench-scn");
    const fs::path path = dir / ("pal-" + std::to_string(frames) + ".avi");
    if (fs::exists(path)) return path;
    TClipSpec recipe;
    const int length = std::max(1, std::min(frames, 500));
    for (int done = 0; done < frames; done += length)
        recipe.Recordings.push_back({std::nullopt, std::min(length, frames - done)});
    recipe.DistinctPictures = 25;
    const fs::path partial = dir / ("pal-" + std::to_string(frames) + ".part.avi");
    if (!MakeClip(recipe, partial, error)) return {};
    std::error_code ec;
    fs::rename(partial, path, ec);
    return ec ? fs::path() : path;
}

void Sync() {
    ::sync();
}

void BM_ScnByContent(benchmark::State& state) {
    const int frames = ClipFrames();
    std::string error;
    const fs::path clip = Clip(frames, error);
    const fs::path tenth = Clip(std::max(1, frames / 10), error);
    if (clip.empty() || tenth.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    double best = 1e30;
    double peak = 0;
    for (auto _ : state) {
        Sync();
        const TProcessRun r = Spawn({Self(), "--scan", clip.string()});
        if (!r.Ok) {
            state.SkipWithError("the scan failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        best = std::min(best, r.Seconds);
        peak = std::max(peak, r.PeakMB);
    }
    const TProcessRun small = Spawn({Self(), "--scan", tenth.string()});
    double ffmpegBest = 1e30;
    double ffmpegPeak = 0;
    for (int i = 0; i < 2; ++i) {
        Sync();
        const TProcessRun f =
            Spawn({"ffmpeg", "-v", "error", "-nostdin", "-threads", "2", "-i", clip.string(), "-an",
                   "-vf", "select='gt(scene,0.3)'", "-f", "null", "-"});
        if (!f.Ok) continue;
        ffmpegBest = std::min(ffmpegBest, f.Seconds);
        ffmpegPeak = std::max(ffmpegPeak, f.PeakMB);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["peak_MB"] = peak;
    state.counters["peak_MB_tenth"] = small.Ok ? small.PeakMB : 0;
    if (ffmpegBest < 1e30) {
        state.counters["ratio_to_ffmpeg"] = ffmpegBest / best;
        state.counters["ffmpeg_peak_MB"] = ffmpegPeak;
    }
}
BENCHMARK(BM_ScnByContent)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--scan") == 0) return Scan(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
