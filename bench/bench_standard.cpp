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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

extern char** environ;

namespace {

using namespace tavrel;
namespace fs = std::filesystem;

int ClipFrames() {
    const char* text = std::getenv("TAVREL_BENCH_STANDARD_FRAMES");
    const int frames = text ? std::atoi(text) : 0;
    return frames > 0 ? frames : 15000;  // 10 minutes at 25 frames per second
}

fs::path Folder() {
    const fs::path dir = fs::temp_directory_path() / "tavrel-bench-standard";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

// --- The child: one conversion, as the engine runs it -----------------------

int Convert(int argc, char** argv) {
    // --convert SOURCE DESTINATION
    if (argc < 4) return 2;
    if (!RegisterOwnElements()) return 3;
    auto builders = MakeConversionBuilders();
    TConversionBuilder* builder = builders->Find(QStringLiteral("BuildStandardType2"));
    if (!builder) return 4;
    TConversionRequest request;
    request.Source = QString::fromLocal8Bit(argv[2]);
    request.Destination = QString::fromLocal8Bit(argv[3]);
    request.Standard = 1;
    request.AudioRate = 48000;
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
    double CpuSeconds = 0;  // user and system time of the process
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
    // The child's high-water mark of resident memory, read while it runs:
    // getrusage's figure would also count the pages it shared with this
    // process before its exec.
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
        struct rusage usage {};
        const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
        if (ended == pid) {
            r.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            break;
        }
        if (ended < 0) return r;
        usleep(2000);
    }
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakMB = static_cast<double>(peakKiB) / 1024.0;
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

TClipSpec PalClip(int frames) {
    TClipSpec recipe;  // PAL 4:3 type 2, 48 kHz 16-bit sound
    TDatecode start;
    start.Year = 2024;
    start.Month = 7;
    start.Day = 14;
    start.Hour = 10;
    start.Minute = 30;
    recipe.Recordings = {{start, frames}};
    return recipe;
}

// The clip of that length, made on first use and kept; empty when it
// could not be made.
fs::path Clip(int frames) {
    const fs::path path = Folder() / ("pal-type2-" + std::to_string(frames) + ".avi");
    std::error_code ec;
    if (fs::file_size(path, ec) >= std::uintmax_t(frames) * kFrameSize625 && !ec) return path;
    std::string error;
    if (!MakeClip(PalClip(frames), path, error)) return {};
    return path;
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
        std::error_code ec;
        fs::remove(ours, ec);
        ::sync();
        const TProcessRun r = Spawn(ourArgs);
        if (!r.Ok) {
            state.SkipWithError("the conversion failed");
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
