// Speed and memory of the date burnt into the picture (Incruster) on a
// 10-minute PAL clip (type 2, 48 kHz sound), in a process of its own (this
// program started again with --burn), against FFmpeg on the same file in
// the same run: `ffmpeg -threads 2 -filter_threads 2 -i X -vf drawtext=...
// -c:v dvvideo -c:a copy Y.avi`, two lines of text with an outline, as ours
// draws them (FFmpeg knows no datecode: it draws the time of each frame).
// Both decode, draw and encode every frame; both have two threads (the
// machine's cores). Counters:
//   fps              our frames per second
//   ffmpeg_fps       FFmpeg's
//   ratio_to_ffmpeg  ours over FFmpeg's (goal: at least 0.8)
//   peak_MB          the most memory our process held (its VmHWM), and
//                    ffmpeg_peak_MB FFmpeg's
//   peak_MB_tenth    ours on a clip a tenth as long: the memory must not
//                    grow with the length
//
// The clip is made once into a folder of the temporary directory and kept
// there, named after its frame count; TAVREL_BENCH_BURNIN_FRAMES picks
// another length (the smoke test uses a short one).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QString>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "pipelines/conversions/Builders.h"
#include "scenes/TextCodes.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;

int ClipFrames() {
    return EnvInt("TAVREL_BENCH_BURNIN_FRAMES", 15000);  // 10 minutes at 25 frames per second
}

fs::path Folder() {
    return TempFolder("tavrel-bench-burnin");
}

// --- The child: one burn-in, as the engine runs it --------------------------

int Burn(int argc, char** argv) {
    // --burn SOURCE DESTINATION
    if (argc < 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(argv[2]);
    request.Destination = QString::fromLocal8Bit(argv[3]);
    request.BurnIn.Lines = std::make_shared<TOverlayLines>();
    request.BurnIn.Font = QStringLiteral("Arial,auto,bold,#ffffff");
    request.BurnIn.X = 500;
    request.BurnIn.Y = 900;
    request.BurnIn.Alignment = 1;
    request.BurnIn.BorderSize = 2;
    return RunConversion(QStringLiteral("BuildOverlayType2"), std::move(request),
                         std::chrono::minutes(30));
}

// --- The parent: processes timed, their peak memory read ---------------------

// The PAL type 2 clip of that many frames, made on first use and kept.
fs::path Clip(int frames, std::string& error) {
    return PalType2Clip(Folder(), frames, error);
}

// Two lines centred at the bottom, with an outline of 2 pixels, in the
// face and size ours draws (Arial's metric twin, 21 pixels).
std::string DrawText() {
    const std::string font = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
    const std::string common = "fontfile=" + font +
                               ":fontsize=21:fontcolor=white:borderw=2:bordercolor=black:"
                               "x=(w-text_w)/2:";
    return "drawtext=" + common + "y=h*0.9-42:text='14/07/2024',drawtext=" + common +
           "y=h*0.9-21:text='%{pts\\:hms}'";
}

void BM_BurnIn(benchmark::State& state) {
    const int frames = ClipFrames();
    std::string error;
    const fs::path source = Clip(frames, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    const fs::path ours = Folder() / "ours.avi";
    const fs::path theirs = Folder() / "ffmpeg.avi";
    const std::vector<std::string> ourArgs = {Self(), "--burn", source.string(), ours.string()};
    const std::vector<std::string> ffArgs = {
        "ffmpeg", "-v",      "error",         "-y",   "-threads",     "2",        "-filter_threads",
        "2",      "-i",      source.string(), "-vf",  DrawText(),     "-threads", "2",
        "-c:v",   "dvvideo", "-c:a",          "copy", theirs.string()};

    // Ours and FFmpeg's in turn, so that both meet the same machine.
    TProcessRun mine;
    TProcessRun ffmpeg;
    for (auto _ : state) {
        const TProcessRun r = SpawnAfterSync(ourArgs, ours, 5000);
        if (!r.Ok) {
            state.SkipWithError("the burn-in failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        KeepFaster(mine, r);
        std::error_code ec;
        fs::remove(ours, ec);
        KeepFaster(ffmpeg, SpawnAfterSync(ffArgs, theirs, 5000));
        fs::remove(theirs, ec);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * state.iterations());
    state.counters["fps"] = frames / mine.Seconds;
    state.counters["peak_MB"] = mine.PeakMB;
    if (ffmpeg.Ok) {
        state.counters["ffmpeg_fps"] = frames / ffmpeg.Seconds;
        state.counters["ratio_to_ffmpeg"] = ffmpeg.Seconds / mine.Seconds;
        state.counters["ffmpeg_peak_MB"] = ffmpeg.PeakMB;
    }
    // The same burn-in on a clip a tenth as long: the memory it takes.
    if (frames >= 250) {
        std::string tenthError;
        const fs::path tenth = Clip(frames / 10, tenthError);
        if (tenthError.empty()) {
            const TProcessRun small =
                Spawn({Self(), "--burn", tenth.string(), ours.string()}, 5000);
            if (small.Ok) state.counters["peak_MB_tenth"] = small.PeakMB;
            std::error_code ec;
            fs::remove(ours, ec);
        }
    }
}

BENCHMARK(BM_BurnIn)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--burn") == 0) return Burn(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
