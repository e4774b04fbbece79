// The scene list exported as text (ExporterScenesTexte) for a clip of 600
// one-frame scenes: each scene's datecode is read by positioning the video on
// its first frame. The export only needs the datecode reader; the variant
// that also decodes each frame's picture (what a thumbnail needs) is run
// beside it as the peer. Figures: ms per scene, and the growth of resident
// memory over the export (must not grow with the number of scenes).
#include <benchmark/benchmark.h>

#include <QString>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/Settings.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/FramePositioner.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/WriteScnText.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

constexpr int kScenes = 600;

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

fs::path Clip() {
    const fs::path folder = fs::temp_directory_path() / "tavrel-bench-export";
    const fs::path clip = folder / "scenes.avi";
    if (fs::exists(clip)) return clip;
    fs::create_directories(folder);
    TClipSpec recipe;
    TDatecode dc;
    dc.Year = 2006;
    dc.Month = 8;
    dc.Day = 4;
    dc.Hour = 10;
    recipe.Recordings = {{dc, kScenes}};
    std::string error;
    return MakeClip(recipe, clip, error) ? clip : fs::path();
}

void Export(benchmark::State& state, bool withPicture) {
    RegisterOwnElements();
    const fs::path clip = Clip();
    if (clip.empty()) {
        state.SkipWithError("cannot write the clip");
        return;
    }
    const QString video = QString::fromStdString(clip.string());
    const TSettings settings;
    double seconds = 0;
    long growth = 0;
    for (auto _ : state) {
        TSceneList list;
        for (std::uint32_t s = 0; s < kScenes; ++s)
            list.Append(QString(), std::make_unique<TSceneClass>(s, s + 1));
        const long before = ResidentKb();
        const auto start = std::chrono::steady_clock::now();
        TGstFramePositioner::TOptions options;
        options.WithPicture = withPicture;
        auto positioner = TGstFramePositioner::Open(video, options);
        QString error;
        if (!positioner ||
            !ExportSceneListText(video, list, nullptr, positioner.get(), settings, &error)) {
            state.SkipWithError("the export failed");
            return;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        growth = std::max(growth, ResidentKb() - before);
    }
    state.counters["ms_per_scene"] =
        seconds * 1000 / static_cast<double>(state.iterations()) / kScenes;
    state.counters["rss_growth_kB"] = static_cast<double>(growth);
}

void BM_ExportText(benchmark::State& state) {
    Export(state, false);
}
void BM_ExportTextWithPictures(benchmark::State& state) {
    Export(state, true);
}

BENCHMARK(BM_ExportText)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExportTextWithPictures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
