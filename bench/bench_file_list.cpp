// Opening a folder of 300 DV clips into the file list, as the main window
// does: the opener thread walks the folder and builds the media file records,
// the list box lists them in batches on the user's thread. Figures (read by
// hand, never asserted):
//   first_entries_ms  from the request to the first line listed (goal < 1000)
//   total_ms          from the request to its end (goal < 3000)
//   max_gui_gap_ms    the longest time the user's thread did not come back to
//                     its event loop while the folder opened, as a timer
//                     that fires at every turn of the loop sees it (goal <~ 100)
//   max_gui_busy_ms   the most processor time the user's thread spent between
//                     two turns of its loop: the part of a gap that is the
//                     list's own work (a gap beyond it is the thread waiting
//                     for a processor, on a busy machine)
//   total_vs_serial   total_ms over the time to build the same records one
//                     after the other on one thread, without a list (the peer
//                     run: what the opening costs beyond the analysis)
// The clips are copies of one short clip, written at the first run into the
// temporary folder. TAVREL_BENCH_LIST_FILES sets another number of clips.
// A second benchmark opens 20000 empty files with file-system records only:
// the list box and the opener without the analysis.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "BenchSupport.h"
#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/FileAnalysis.h"
#include "ui/FichierList.h"
#include "ui/FichierListbox2.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrel;
using namespace tavrel::bench;

int FileCount() {
    return EnvInt("TAVREL_BENCH_LIST_FILES", 300);
}

std::string ClipName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "clip%04d.avi", i);
    return name;
}

fs::path MakeFolder(int files) {
    const fs::path folder =
        fs::temp_directory_path() / ("tavrel-bench-file-list-" + std::to_string(files));
    if (fs::exists(folder / ClipName(files - 1))) return folder;
    fs::create_directories(folder);
    TClipSpec recipe;
    TDatecode dc;
    dc.Year = 2005;
    dc.Month = 6;
    dc.Day = 18;
    dc.Hour = 14;
    recipe.Recordings = {{dc, 50}};
    std::string error;
    const fs::path first = folder / ClipName(0);
    if (!MakeClip(recipe, first, error)) return {};
    for (int i = 1; i < files; ++i)
        fs::copy_file(first, folder / ClipName(i), fs::copy_options::overwrite_existing);
    return folder;
}

// The processor time of the calling thread: a gap of the event loop in which
// the user's thread was not busy is the machine's, not the list's.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The peer run: the same records built one after the other, no list.
double SerialMs(const fs::path& folder, int files, TMediaAnalyser& analyser,
                const TSettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i) {
        TaviFichier record(QString::fromStdString((folder / ClipName(i)).string()), analyser,
                           settings);
        benchmark::DoNotOptimize(record.DatecodeKey);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct TFigures {
    double FirstMs = 0;
    double TotalMs = 0;
    double MaxGapMs = 0;
    double MaxBusyMs = 0;
    int Listed = 0;

    void KeepWorst(const TFigures& run) {
        FirstMs = std::max(FirstMs, run.FirstMs);
        TotalMs = std::max(TotalMs, run.TotalMs);
        MaxGapMs = std::max(MaxGapMs, run.MaxGapMs);
        MaxBusyMs = std::max(MaxBusyMs, run.MaxBusyMs);
        Listed = run.Listed;
    }
    void Report(benchmark::State& state) const {
        state.counters["files"] = Listed;
        state.counters["first_entries_ms"] = FirstMs;
        state.counters["total_ms"] = TotalMs;
        state.counters["max_gui_gap_ms"] = MaxGapMs;
        state.counters["max_gui_busy_ms"] = MaxBusyMs;
    }
};

// Opens the folder into a new list (an empty cache: every record is built)
// shown on screen, as the main window does, and times it.
TFigures OpenOnce(const fs::path& folder, const std::function<void(TFichierList&)>& records) {
    TFichierListbox2 list;
    list.resize(300, 600);
    list.show();
    records(*list.RecordCache());
    list.SetSelectionnerOuverts(true);
    list.SetExtensionTest([](const QString& e) { return e == QLatin1String(".avi"); });
    // The window is on screen before the clock starts.
    QCoreApplication::processEvents();

    TFigures figures;
    QElapsedTimer clock;
    double first = -1;
    double lastTick = 0;
    double lastCpu = ThreadCpuMs();
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(0);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        const double cpu = ThreadCpuMs();
        figures.MaxGapMs = std::max(figures.MaxGapMs, now - lastTick);
        figures.MaxBusyMs = std::max(figures.MaxBusyMs, cpu - lastCpu);
        lastTick = now;
        lastCpu = cpu;
    });
    QObject::connect(&list, &TFichierListbox2::OpenFileFound, [&] {
        if (first < 0) first = clock.nsecsElapsed() / 1e6;
    });
    QObject::connect(&list, &TFichierListbox2::OpenEnd, &loop, &QEventLoop::quit);

    clock.start();
    ticks.start();
    list.OpenFolder(QString::fromStdString(folder.string()));
    loop.exec();
    figures.TotalMs = clock.nsecsElapsed() / 1e6;
    figures.FirstMs = first;
    figures.Listed = list.Count();
    return figures;
}

void BM_OpenFolderIntoList(benchmark::State& state) {
    RegisterOwnElements();
    const int files = FileCount();
    const fs::path folder = MakeFolder(files);
    if (folder.empty()) {
        state.SkipWithError("cannot write the clips");
        return;
    }
    TGstMediaAnalyser analyser;
    const TSettings settings;
    const double serialMs = SerialMs(folder, files, analyser, settings);

    TFigures worst;
    for (auto _ : state) {
        const TFigures run = OpenOnce(
            folder, [&](TFichierList& cache) { cache.SetMediaRecords(analyser, settings); });
        state.SetIterationTime(run.TotalMs / 1000.0);
        worst.KeepWorst(run);
    }
    // The worst of the iterations, for each figure.
    worst.Report(state);
    state.counters["serial_ms"] = serialMs;
    state.counters["total_vs_serial"] = serialMs > 0 ? worst.TotalMs / serialMs : 0;
}
BENCHMARK(BM_OpenFolderIntoList)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The list itself with many lines: 20000 empty files listed with records of
// the file system only (no analysis), so that what is measured is the
// walk, the batches and the list box. The user's thread must stay as free as
// with 300 clips.
void BM_OpenLargeFolderPlainRecords(benchmark::State& state) {
    const int files = 20000;
    const fs::path folder = fs::temp_directory_path() / "tavrel-bench-file-list-plain";
    if (!fs::exists(folder / ClipName(files - 1))) {
        fs::create_directories(folder);
        for (int i = 0; i < files; ++i) std::ofstream(folder / ClipName(i)).put('x');
    }
    TFigures worst;
    for (auto _ : state) {
        const TFigures run = OpenOnce(folder, [](TFichierList&) {});
        state.SetIterationTime(run.TotalMs / 1000.0);
        worst.KeepWorst(run);
    }
    worst.Report(state);
}
BENCHMARK(BM_OpenLargeFolderPlainRecords)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
