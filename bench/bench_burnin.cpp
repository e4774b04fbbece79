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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "dv/DvFrame.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/conversions/Builders.h"
#include "scenes/TextCodes.h"

extern char** environ;

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

int ClipFrames() {
    const char* text = std::getenv("TAVREL_BENCH_BURNIN_FRAMES");
    const int frames = text ? std::atoi(text) : 0;
    return frames > 0 ? frames : 15000;  // 10 minutes at 25 frames per second
}

fs::path Folder() {
    const fs::path dir = fs::temp_directory_path() / "tavrel-bench-burnin";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// --- The child: one burn-in, as the engine runs it --------------------------

int Burn(int argc, char** argv) {
    // --burn SOURCE DESTINATION
    if (argc < 4) return 2;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!RegisterOwnElements()) return 3;
    auto builders = MakeConversionBuilders();
    TConversionBuilder* builder = builders->Find(QStringLiteral("BuildOverlayType2"));
    if (!builder) return 4;
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(argv[2]);
    request.Destination = QString::fromLocal8Bit(argv[3]);
    request.BurnIn.Lines = std::make_shared<TOverlayLines>();
    request.BurnIn.Font = QStringLiteral("Arial,auto,bold,#ffffff");
    request.BurnIn.X = 500;
    request.BurnIn.Y = 900;
    request.BurnIn.Alignment = 1;
    request.BurnIn.BorderSize = 2;
    QString error;
    std::unique_ptr<TPipelineRun> run = builder->Build(std::move(request), error);
    if (!run) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 5;
    }
    std::promise<void> finished;
    auto future = finished.get_future();
    bool once = false;
    run->RemoveClock();
    if (!run->Start([&] {
            if (!once) {
                once = true;
                finished.set_value();
            }
        }))
        return 6;
    const bool done = future.wait_for(std::chrono::minutes(30)) == std::future_status::ready;
    run->Stop();
    if (!done || !run->ErrorText().isEmpty()) {
        std::fprintf(stderr, "%s\n", run->ErrorText().toUtf8().constData());
        return 7;
    }
    return 0;
}

// --- The parent: processes timed, their peak memory read ---------------------

struct TProcessRun {
    bool Ok = false;
    double Seconds = 0;
    double PeakMB = 0;
};

TProcessRun Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    TProcessRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    // The child's high-water mark of resident memory, read while it runs.
    int status = 0;
    long peakKiB = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    for (;;) {
        if (FILE* f = std::fopen(statusFile.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "VmHWM:", 6) == 0)
                    peakKiB = std::max(peakKiB, std::atol(line + 6));
            std::fclose(f);
        }
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) return r;
        usleep(5000);
    }
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakMB = static_cast<double>(peakKiB) / 1024.0;
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The PAL type 2 clip of that many frames, made on first use and kept.
fs::path Clip(int frames, std::string& error) {
    const fs::path path = Folder() / ("pal-type2-" + std::to_string(frames) + ".avi");
    std::error_code ec;
    if (fs::file_size(path, ec) >= std::uintmax_t(frames) * kFrameSize625 && !ec) return path;
    TClipSpec recipe;  // PAL 4:3 type 2, 48 kHz 16-bit sound
    TDatecode start;
    start.Year = 2024;
    start.Month = 7;
    start.Day = 14;
    start.Hour = 10;
    start.Minute = 30;
    recipe.Recordings = {{start, frames}};
    MakeClip(recipe, path, error);
    return path;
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
        std::error_code ec;
        fs::remove(ours, ec);
        ::sync();
        const TProcessRun r = Spawn(ourArgs);
        if (!r.Ok) {
            state.SkipWithError("the burn-in failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        if (!mine.Ok || r.Seconds < mine.Seconds) mine = r;
        fs::remove(ours, ec);
        fs::remove(theirs, ec);
        ::sync();
        const TProcessRun f = Spawn(ffArgs);
        if (f.Ok && (!ffmpeg.Ok || f.Seconds < ffmpeg.Seconds)) ffmpeg = f;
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
            const TProcessRun small = Spawn({Self(), "--burn", tenth.string(), ours.string()});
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
