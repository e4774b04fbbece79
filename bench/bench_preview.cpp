// The preview of a PAL 720 x 576 type 1 clip (the DV splitter, the datecode
// reader, the decoder, the overlay with deinterlacing, the appsink), with the
// overlay and deinterlacing on:
//
// - frame step: StepFrames(1) until the picture of the next frame has reached
//   the view, ready for painting; median and 90th percentile over the steps
//   (goal: median under 50 ms). Peer: the same steps with the overlay and
//   deinterlacing off.
// - playback: the clip played at its own rate to its end; the process's CPU
//   time (user + system) over the seconds of video played, in cores (goal:
//   under 1). Peer: the same playback with the overlay and deinterlacing off.
// - loads: 200 loads of four clips one after the other, as a walk through a
//   list with the arrow keys; the resident memory after the first 20 loads
//   and after the last (goal: flat).
//
// The clips are made once into a folder of the temporary directory and kept
// there. TAVREL_BENCH_PREVIEW_FRAMES (the length of the played clip) and
// TAVREL_BENCH_PREVIEW_LOADS pick smaller runs (the smoke test).
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "filters/Superposer.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/Preview.h"
#include "support/Records.h"

namespace {

using namespace tavrel;
using namespace tavrel::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A clip made once and kept (the clip maker renames only a complete file).
fs::path Clip(const std::string& name, const TClipSpec& recipe) {
    const fs::path dir = TempFolder("tavrel-bench-preview");
    const fs::path path = dir / (name + "-" + std::to_string(ClipFrameCount(recipe)) + ".avi");
    if (!fs::exists(path)) {
        std::string error;
        if (!MakeClip(recipe, path, error)) {
            std::fprintf(stderr, "clip %s: %s\n", path.c_str(), error.c_str());
            std::exit(1);
        }
    }
    return path;
}

TClipSpec Recipe(bool ntsc, TDvAviType type, int frames) {
    TClipSpec recipe;
    recipe.Ntsc = ntsc;
    recipe.Type = type;
    recipe.Recordings = {{ClipStart(14), frames / 2}, {ClipStart(15), frames - frames / 2}};
    recipe.DistinctPictures = 50;
    return recipe;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

long RssKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct TView : TPreviewView {
    int States = 0;
    void ShowUnavailable(int code) override { std::fprintf(stderr, "unavailable %d\n", code); }
    void ShowNotice(int) override {}
    void ShowVideo() override {}
    void ShowPicture(const TPreviewPicture&) override {}
    void PositionShown() override {}
    void PostPlayState(int) override { ++States; }
};

// Runs the event loop until done() holds or the time is out. It sleeps
// between events (a busy loop would count in the CPU time measured), woken
// by a tick that checks the time.
template <typename F>
bool Until(F done, double seconds = 10) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * (values.size() - 1) + 0.5)];
}

std::shared_ptr<TaviFichier> Record(const fs::path& path) {
    return test::Record(QString::fromStdString(path.string()));
}

void SetOverlay(Tviewdm& preview, bool on) {
    preview.Overlay()->SetEnabled(on);
    preview.Overlay()->SetDeinterlace(on);
}

// Milliseconds from each step to its picture in the view.
std::vector<double> Steps(Tviewdm& preview, int count) {
    std::vector<double> ms;
    preview.SeekAndWait(0);
    for (int i = 0; i < count; ++i) {
        const std::int64_t from = preview.LastPicture().Frame;
        const int step = from >= preview.LastPosition() ? -1 : 1;
        const auto start = Clock::now();
        preview.StepFrames(step);
        if (!Until([&] { return preview.LastPicture().Frame == from + step; })) {
            std::fprintf(stderr, "step %d: no picture\n", i);
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
}

// CPU cores used while the clip plays to its end; overlaid: the frames that
// passed the overlay (frames that QoS dropped do not).
double Playback(Tviewdm& preview, TView& view, double& videoSeconds, std::uint64_t& overlaid) {
    preview.SeekAndWait(0);
    view.States = 0;
    const std::uint64_t before = preview.Overlay()->FrameCount();
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    preview.RunPreview();
    const double length = (preview.LastPosition() + 1) / preview.FrameRate();
    Until([&] { return view.States > 0; }, length + 10);
    // Played at its own rate: the seconds of video are those of the clock.
    videoSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    overlaid = preview.Overlay()->FrameCount() - before;
    return (CpuSeconds() - cpu) / videoSeconds;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (!RegisterOwnElements()) return 1;
    const int frames = EnvInt("TAVREL_BENCH_PREVIEW_FRAMES", 750);
    const int loads = EnvInt("TAVREL_BENCH_PREVIEW_LOADS", 200);
    const int steps = std::min(100, frames - 1);

    const fs::path played = Clip("pal-type1", Recipe(false, TDvAviType::Type1, frames));
    TSettings settings;
    TView view;
    Tviewdm preview(settings);
    preview.SetView(&view);
    if (const char* sink = std::getenv("TAVREL_BENCH_PREVIEW_AUDIOSINK"))
        preview.SetAudioSink(QString::fromUtf8(sink));
    if (!preview.LoadPreview(Record(played))) {
        std::fprintf(stderr, "load: %s\n", preview.LastError().toUtf8().constData());
        return 1;
    }
    std::printf("clip: %s, %lld frames, %.3f fps\n", played.filename().c_str(),
                static_cast<long long>(preview.LastPosition() + 1), preview.FrameRate());

    SetOverlay(preview, false);
    Steps(preview, 5);  // warms the caches
    const std::vector<double> peer = Steps(preview, steps);
    SetOverlay(preview, true);
    const std::vector<double> step = Steps(preview, steps);
    std::printf("frame step, overlay and deinterlacing: median %.2f ms, p90 %.2f ms (%zu steps)\n",
                Percentile(step, 0.5), Percentile(step, 0.9), step.size());
    std::printf("frame step, peer without them:       median %.2f ms, p90 %.2f ms; ratio %.2f\n",
                Percentile(peer, 0.5), Percentile(peer, 0.9),
                Percentile(step, 0.5) / std::max(1e-9, Percentile(peer, 0.5)));

    double seconds = 0;
    std::uint64_t peerFrames = 0;
    std::uint64_t overlaid = 0;
    SetOverlay(preview, false);
    const double peerCores = Playback(preview, view, seconds, peerFrames);
    SetOverlay(preview, true);
    const long playRss = RssKiB();
    const double cores = Playback(preview, view, seconds, overlaid);
    std::printf("playback: RSS %ld KiB before, %ld KiB after\n", playRss, RssKiB());
    std::printf(
        "playback of %.1f s, overlay and deinterlacing: %.3f cores (%llu frames "
        "overlaid); peer %.3f cores (%llu frames); ratio %.2f\n",
        seconds, cores, static_cast<unsigned long long>(overlaid), peerCores,
        static_cast<unsigned long long>(peerFrames), cores / std::max(1e-9, peerCores));

    const std::vector<fs::path> walk{Clip("walk-pal-type1", Recipe(false, TDvAviType::Type1, 50)),
                                     Clip("walk-pal-type2", Recipe(false, TDvAviType::Type2, 50)),
                                     Clip("walk-ntsc-type1", Recipe(true, TDvAviType::Type1, 50)),
                                     Clip("walk-ntsc-type2", Recipe(true, TDvAviType::Type2, 50))};
    std::vector<std::shared_ptr<TaviFichier>> records;
    for (const fs::path& p : walk) records.push_back(Record(p));
    const int warm = std::min(20, loads);
    long warmRss = 0;
    for (int i = 0; i < loads; ++i) {
        if (!preview.LoadPreview(records[i % records.size()])) {
            std::fprintf(stderr, "load %d failed\n", i);
            return 1;
        }
        if (i + 1 == warm) warmRss = RssKiB();
        if ((i + 1) % 50 == 0) std::printf("  RSS %ld KiB after %d loads\n", RssKiB(), i + 1);
    }
    const long rss = RssKiB();
    std::printf("loads: RSS %ld KiB after %d loads, %ld KiB after %d: %+ld KiB\n", warmRss, warm,
                rss, loads, rss - warmRss);
    return 0;
}
