// Speed and memory of the stream-copy conversions on a 10-minute PAL clip
// (type 2, 48 kHz sound; 2.2 GB): type 2 to type 1, type 1 to type 2 and the
// cut of a 2-minute scene, each run in a process of its own (this program
// started again with --convert), and compared in the same run with FFmpeg
// doing the same on the same file (`ffmpeg -i X -map 0 -c copy Y.avi`; for
// the cut, the same stretch with -ss and -t). Counters:
//   ratio_to_ffmpeg  FFmpeg's best time over our best (goal: at least 1);
//                    every run starts after a sync, so that none waits for
//                    the writes of the one before;
//   peak_MB          the most memory the converting process held (its
//                    VmHWM), and ffmpeg_peak_MB FFmpeg's;
//   peak_MB_tenth    ours on a clip a tenth as long: the memory must not
//                    grow with the length (goal: under 200 MB either way).
// bytes_per_second is what our conversion writes.
//
// The clips are made once into a folder of the temporary directory and kept
// there, named after their frame count (the type 1 one by our own type 1
// conversion); TAVREL_BENCH_COPY_FRAMES picks another length (the smoke test
// uses a short one).
#include <benchmark/benchmark.h>

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "dv/DvFrame.h"
#include "pipelines/conversions/Builders.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;

int ClipFrames() {
    return EnvInt("TAVREL_BENCH_COPY_FRAMES", 15000);  // 10 minutes at 25 frames per second
}

fs::path Folder() {
    return TempFolder("tavrel-bench-copy");
}

// --- The child: one conversion, as the engine runs it -----------------------

int Convert(int argc, char** argv) {
    // --convert BUILDER SOURCE DESTINATION [FIRST END]
    if (argc < 5) return 2;
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(argv[3]);
    request.Destination = QString::fromLocal8Bit(argv[4]);
    request.AudioRate = 48000;
    if (argc >= 7)
        request.Frames =
            std::pair<std::uint32_t, std::uint32_t>(static_cast<std::uint32_t>(std::atol(argv[5])),
                                                    static_cast<std::uint32_t>(std::atol(argv[6])));
    return RunConversion(QString::fromUtf8(argv[2]), std::move(request), std::chrono::minutes(10));
}

// --- The parent: processes timed, their peak memory read ---------------------

// The type 2 clip and its type 1, made on first use and kept.
struct TClips {
    fs::path Type2;
    fs::path Type1;
    std::string Error;
};

const TClips& Clips(int frames) {
    static std::vector<std::pair<int, TClips>> made;
    for (const auto& [n, clips] : made)
        if (n == frames) return clips;
    TClips clips;
    const fs::path dir = Folder();
    clips.Type2 = PalType2Clip(dir, frames, clips.Error);
    clips.Type1 = dir / ("pal-type1-" + std::to_string(frames) + ".avi");
    std::error_code ec;
    const auto whole = std::uintmax_t(frames) * kFrameSize625;
    if (clips.Error.empty() && (fs::file_size(clips.Type1, ec) < whole || ec)) {
        if (!Spawn(
                 {Self(), "--convert", "BuildType2To1", clips.Type2.string(), clips.Type1.string()})
                 .Ok)
            clips.Error = "the type 1 clip could not be made";
    }
    made.emplace_back(frames, clips);
    return made.back().second;
}

// The best of a few runs of a command (page cache warm after the first).
TProcessRun Best(const std::vector<std::string>& args, const fs::path& output, int runs = 3) {
    TProcessRun best;
    for (int i = 0; i < runs; ++i) {
        const TProcessRun r = SpawnAfterSync(args, output);
        if (!r.Ok) return r;
        KeepFaster(best, r);
    }
    fs::remove(output);
    return best;
}

enum class TKind { Type2To1 = 1, Type1To2, Cut };

void Run(benchmark::State& state, TKind kind) {
    const int frames = ClipFrames();
    const TClips& clips = Clips(frames);
    if (!clips.Error.empty()) {
        state.SkipWithError(clips.Error.c_str());
        return;
    }
    const fs::path source = kind == TKind::Type1To2 ? clips.Type1 : clips.Type2;
    const fs::path ours = Folder() / "ours.avi";
    const fs::path theirs = Folder() / "ffmpeg.avi";
    // The cut: 2 minutes from the middle (a fifth of a shorter clip).
    const int length = std::min(3000, std::max(1, frames / 5));
    const int first = (frames - length) / 2;
    std::vector<std::string> ourArgs = {Self(), "--convert",
                                        kind == TKind::Type2To1   ? "BuildType2To1"
                                        : kind == TKind::Type1To2 ? "BuildType1To2"
                                                                  : "BuildCutType2",
                                        source.string(), ours.string()};
    std::vector<std::string> ffArgs = {"ffmpeg", "-v", "error", "-y"};
    if (kind == TKind::Cut) {
        ourArgs.push_back(std::to_string(first));
        ourArgs.push_back(std::to_string(first + length));
        ffArgs.insert(ffArgs.end(),
                      {"-ss", std::to_string(first * 0.04), "-t", std::to_string(length * 0.04)});
    }
    ffArgs.insert(ffArgs.end(),
                  {"-i", source.string(), "-map", "0", "-c", "copy", theirs.string()});

    // Ours and FFmpeg's in turn, so that both meet the same machine (the
    // page cache, the disk, what else runs).
    TProcessRun mine;
    TProcessRun ffmpeg;
    std::uintmax_t written = 0;
    for (auto _ : state) {
        const TProcessRun r = SpawnAfterSync(ourArgs, ours);
        if (!r.Ok) {
            state.SkipWithError("the conversion failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        KeepFaster(mine, r);
        std::error_code ec;
        written = fs::file_size(ours, ec);
        fs::remove(ours, ec);
        KeepFaster(ffmpeg, Best(ffArgs, theirs, 1));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(written) * state.iterations());
    state.counters["peak_MB"] = mine.PeakMB;
    if (ffmpeg.Ok) {
        state.counters["ratio_to_ffmpeg"] = ffmpeg.Seconds / mine.Seconds;
        state.counters["ffmpeg_peak_MB"] = ffmpeg.PeakMB;
    }
    // The same conversion on a clip a tenth as long: the memory it takes.
    if (frames >= 250) {
        const TClips& tenth = Clips(frames / 10);
        if (tenth.Error.empty()) {
            std::vector<std::string> args = ourArgs;
            args[3] = (kind == TKind::Type1To2 ? tenth.Type1 : tenth.Type2).string();
            if (kind == TKind::Cut) {
                args[5] = std::to_string(frames / 40);
                args[6] = std::to_string(frames / 40 + std::max(1, frames / 50));
            }
            const TProcessRun small = Spawn(args);
            if (small.Ok) state.counters["peak_MB_tenth"] = small.PeakMB;
            fs::remove(ours);
        }
    }
}

void BM_Type2To1(benchmark::State& state) {
    Run(state, TKind::Type2To1);
}
void BM_Type1To2(benchmark::State& state) {
    Run(state, TKind::Type1To2);
}
void BM_CutTwoMinutes(benchmark::State& state) {
    Run(state, TKind::Cut);
}

BENCHMARK(BM_Type2To1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type1To2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutTwoMinutes)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--convert") == 0) return Convert(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
