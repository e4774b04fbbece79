// Building the media file records of 100 DV clips, as the file list does
// when a folder is opened: the median time per file is the figure to watch
// (goal: under 10 ms). The resident memory after each round of 100 records
// is reported too: it must stay flat however many files are listed
// (rss_growth_kB: from the end of the first round to the end of the last).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/FileAnalysis.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;

constexpr int kFiles = 100;

// Resident memory of the process, in kB, from /proc.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

fs::path MakeFolder() {
    const fs::path folder = fs::temp_directory_path() / "tavrel-bench-open";
    const fs::path first = folder / "clip000.avi";
    if (fs::exists(folder / "clip099.avi")) return folder;
    fs::create_directories(folder);
    TClipSpec recipe;
    TDatecode dc;
    dc.Year = 2005;
    dc.Month = 6;
    dc.Day = 18;
    dc.Hour = 14;
    recipe.Recordings = {{dc, 50}};
    std::string error;
    if (!MakeClip(recipe, first, error)) return {};
    for (int i = 1; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%03d.avi", i);
        fs::copy_file(first, folder / name, fs::copy_options::overwrite_existing);
    }
    return folder;
}

void BM_OpenRecords(benchmark::State& state) {
    RegisterOwnElements();
    const fs::path folder = MakeFolder();
    if (folder.empty()) {
        state.SkipWithError("cannot write the clips");
        return;
    }
    std::vector<double> ms;
    TGstMediaAnalyser analyser;
    const TSettings settings;
    long rssFirst = 0;
    long rssLast = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "clip%03d.avi", i);
            const auto start = std::chrono::steady_clock::now();
            TaviFichier record(QString::fromStdString((folder / name).string()), analyser,
                               settings);
            benchmark::DoNotOptimize(record.DatecodeKey);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        rssLast = ResidentKb();
        if (rssFirst == 0) rssFirst = rssLast;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["rss_growth_kB"] = static_cast<double>(rssLast - rssFirst);
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.SetItemsProcessed(static_cast<std::int64_t>(ms.size()));
}
BENCHMARK(BM_OpenRecords)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
