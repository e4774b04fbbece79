// Cost of the datecode reader per DV frame. One frame is one item, so
// items_per_second reads as frames per second.
#include <benchmark/benchmark.h>

#include "dv/DvSceneDetect.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"

namespace {

using namespace tavrel;

// Eight seconds of frames: `perSecond` frames share each datecode second,
// the timecode ticks every frame. With one frame a second, dates and
// timecodes change on every frame.
std::vector<std::vector<std::uint8_t>> MakeFrames(test::TStandard standard, int perSecond = 1) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 8; ++i) {
        for (int f = 0; f < perSecond; ++f) {
            test::TFrameSpec recipe;
            recipe.Standard = standard;
            recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, i);
            recipe.Timecode = TTimecode{0, 0, static_cast<std::uint8_t>(i),
                                        static_cast<std::uint8_t>(perSecond > 1 ? f : 17)};
            frames.push_back(test::MakeFrame(recipe));
        }
    }
    return frames;
}

void Run(benchmark::State& state, test::TStandard standard, bool display, int perSecond = 1,
         TDisplaySettings settings = {}) {
    const auto frames = MakeFrames(standard, perSecond);
    Tdv_sceneDetect detector(std::make_shared<TOverlayLines>(std::move(settings)));
    std::size_t scenes = 0;
    detector.OnScene = [&](const TFrameInfo&, const TFrameInfo&) { ++scenes; };
    if (display)
        detector.SetDisplayCallback([](const TFrameInfo&, const std::string& a,
                                       const std::string&) { benchmark::DoNotOptimize(a.data()); });
    detector.StartStreaming(0);
    std::size_t i = 0;
    for (auto _ : state) {
        detector.ProcessSample(frames[i++ % frames.size()]);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frame_bytes"] = static_cast<double>(frames[0].size());
    benchmark::DoNotOptimize(scenes);
}

void BM_DetectorPal(benchmark::State& state) {
    Run(state, test::TStandard::Pal, false);
}
void BM_DetectorNtsc(benchmark::State& state) {
    Run(state, test::TStandard::Ntsc, false);
}
// With the display lines built and reported, as in the preview and subtitles,
// on a stream whose datecode changes every frame: the dearest case.
void BM_DetectorPalWithDisplay(benchmark::State& state) {
    Run(state, test::TStandard::Pal, true);
}
// As a camcorder records: 25 frames to a datecode second.
void BM_DetectorPalWithDisplayRecorded(benchmark::State& state) {
    Run(state, test::TStandard::Pal, true, 25);
}
// The user's own lines, with the timecode, which changes every frame.
void BM_DetectorPalWithTimecodeLines(benchmark::State& state) {
    TDisplaySettings settings;
    settings.Line1Pattern = QStringLiteral("Vidéo du %D1 à %D2");
    settings.Line2Pattern = QStringLiteral("avec timecode=%T, etc...");
    Run(state, test::TStandard::Pal, true, 25, settings);
}

BENCHMARK(BM_DetectorPal);
BENCHMARK(BM_DetectorNtsc);
BENCHMARK(BM_DetectorPalWithDisplay);
BENCHMARK(BM_DetectorPalWithDisplayRecorded);
BENCHMARK(BM_DetectorPalWithTimecodeLines);

}  // namespace

BENCHMARK_MAIN();
