// Speed and memory of PAL -> NTSC on a 10-minute PAL clip (type 2, 48 kHz
// sound; 2.2 GB) made when the benchmark first needs it: our conversion run
// in a process of its own (this program started again with --convert) and
// compared in the same run with FFmpeg doing the same on the same file
// (`ffmpeg -i X -vf scale=720:480,fps=30000/1001 -target ntsc-dv Y.avi`:
// it neither deinterlaces nor keeps the datecode). Counters:
//   ratio_to_ffmpeg  FFmpeg's best time over our best (1 is as fast);
//   cpu_ratio_to_ffmpeg  the same with the processor time each took (user
//                    and system): steadier than the time on a shared
//                    machine;
//   fps              frames of the source converted per second;
//   peak_MB          the most memory the converting process held (its
//                    VmHWM), and ffmpeg_peak_MB FFmpeg's;
//   peak_MB_tenth    ours on a clip a tenth as long: the memory must not
//                    grow with the length.
// Both take the whole machine (FFmpeg its threads, we ours). The clips are
// kept in a folder of the temporary directory, named after their frame
// count; TAVREL_BENCH_STANDARD_FRAMES picks another length (the smoke test
// uses a short one).
#include <benchmark/benchmark.h>

#include <QString>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "pipelines/conversions/Builders.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;

int ClipFrames() {
    return EnvInt("TAVREL_BENCH_STANDARD_FRAMES", 15000);  // 10 minutes at 25 frames per second
}

fs::path Folder() {
    return TempFolder("tavrel-bench-standard");
}

// --- The child: one conversion, as the engine runs it -----------------------

int Convert(int argc, char** argv) {
    // --convert SOURCE DESTINATION
    if (argc < 4) return 2;
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(argv[2]);
    request.Destination = QString::fromLocal8Bit(argv[3]);
    request.Standard = 1;
    request.AudioRate = 48000;
    return RunConversion(QStringLiteral("BuildStandardType2"), std::move(request),
                         std::chrono::minutes(30));
}

// --- The parent: processes timed, their peak memory read ---------------------

// The clip of that length, made on first use and kept; empty when it
// could not be made.
fs::path Clip(int frames) {
    std::string error;
    const fs::path path = PalType2Clip(Folder(), frames, error);
    return error.empty() ? path : fs::path();
}

void BM_PalToNtsc(benchmark::State& state) {
    const int frames = ClipFrames();
    const fs::path source = Clip(frames);
    if (source.empty()) {
        state.SkipWithError("the clip could not be made");
        return;
    }
    const fs::path ours = Folder() / "ours.avi";
    const fs::path theirs = Folder() / "ffmpeg.avi";
    const std::vector<std::string> ourArgs = {Self(), "--convert", source.string(), ours.string()};
    const std::vector<std::string> ffArgs = {"ffmpeg",       "-v",
                                             "error",        "-y",
                                             "-i",           source.string(),
                                             "-vf",          "scale=720:480,fps=30000/1001",
                                             "-target",      "ntsc-dv",
                                             theirs.string()};

    // Ours and FFmpeg's in turn, so that both meet the same machine.
    TProcessRun mine;
    TProcessRun ffmpeg;
    for (auto _ : state) {
        const TProcessRun r = SpawnAfterSync(ourArgs, ours);
        if (!r.Ok) {
            state.SkipWithError("the conversion failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        KeepFaster(mine, r);
        std::error_code ec;
        fs::remove(ours, ec);
        KeepFaster(ffmpeg, SpawnAfterSync(ffArgs, theirs));
        fs::remove(theirs, ec);
    }
    state.counters["fps"] = frames / mine.Seconds;
    state.counters["peak_MB"] = mine.PeakMB;
    if (ffmpeg.Ok) {
        state.counters["ratio_to_ffmpeg"] = ffmpeg.Seconds / mine.Seconds;
        state.counters["cpu_ratio_to_ffmpeg"] = ffmpeg.CpuSeconds / mine.CpuSeconds;
        state.counters["ffmpeg_peak_MB"] = ffmpeg.PeakMB;
    }
    // The same conversion on a clip a tenth as long: the memory it takes.
    if (frames >= 250) {
        const fs::path tenth = Clip(frames / 10);
        if (!tenth.empty()) {
            const TProcessRun small = Spawn({Self(), "--convert", tenth.string(), ours.string()});
            if (small.Ok) state.counters["peak_MB_tenth"] = small.PeakMB;
            std::error_code ec;
            fs::remove(ours, ec);
        }
    }
}

BENCHMARK(BM_PalToNtsc)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--convert") == 0) return Convert(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
