/*
 * Helpers the benchmarks share, with a parent side and a child side. On the parent side, Spawn
 * starts a command with posix_spawnp and polls its /proc status for VmHWM until wait4 reaps it. It
 * then reports wall time, CPU time, peak memory and success. SpawnAfterSync clears the previous
 * output and syncs first, KeepFaster folds runs into a best, and PalType2Clip keeps a generated
 * clip on disk for reuse. On the child side, RunConversion builds a conversion by name and waits
 * for its end or a time limit.
 */
#include "BenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

#include "dv/DvFrame.h"
#include "filters/gst/OwnElements.h"

extern char** environ;

namespace tavrel::bench {

namespace fs = std::filesystem;

// atoi gives 0 for text that is not a number, so unset, non-numeric, zero or negative values all
// give the fallback: "-5" returns fallback.
int EnvInt(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

fs::path TempFolder(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / name;
    std::error_code ec;
    // A failure to create is ignored; the path is returned anyway and any error shows when it is
    // used.
    fs::create_directories(dir, ec);
    return dir;
}

std::string Self() {
    return fs::read_symlink("/proc/self/exe").string();
}

TProcessRun Spawn(const std::vector<std::string>& args, int pollMicroseconds) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reopening descriptor 1 on /dev/null drops the child's standard output while its standard
    // error still reaches the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    TProcessRun r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A command that could not start gives Ok false with every figure 0.
    if (spawned != 0) return r;
    // The child's high-water mark of resident memory, read while it runs:
    // getrusage's figure would also count the pages it shared with this
    // process before its exec.
    int status = 0;
    long peakKiB = 0;
    const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
    // The status file is read before each wait4, so it is read while the child is still there; the
    // max keeps the highest VmHWM seen.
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
            // Example: user 1 s 600000 µs plus system 0 s 500000 µs gives 1 + 1.1 = 2.1 seconds.
            r.CpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
            break;
        }
        // A wait4 error returns Ok false with no times.
        if (ended < 0) return r;
        usleep(pollMicroseconds);
    }
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // VmHWM is in kB, so 204800 becomes 200 MB.
    r.PeakMB = static_cast<double>(peakKiB) / 1024.0;
    // A child killed by a signal counts as failed.
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

TProcessRun SpawnAfterSync(const std::vector<std::string>& args, const fs::path& output,
                           int pollMicroseconds) {
    std::error_code ec;
    fs::remove(output, ec);
    ::sync();
    return Spawn(args, pollMicroseconds);
}

void KeepFaster(TProcessRun& best, const TProcessRun& run) {
    // A failed run never replaces best; the first successful one always does, since a default best
    // has Ok false.
    if (run.Ok && (!best.Ok || run.Seconds < best.Seconds)) best = run;
}

TDatecode ClipStart(int day) {
    TDatecode start;
    start.Year = 2024;
    start.Month = 7;
    start.Day = day;
    start.Hour = 10;
    start.Minute = 30;
    return start;
}

TClipSpec PalClip(int frames) {
    TClipSpec recipe;
    recipe.Recordings = {{ClipStart(), frames}};
    return recipe;
}

fs::path PalType2Clip(const fs::path& dir, int frames, std::string& error) {
    const fs::path path = dir / ("pal-type2-" + std::to_string(frames) + ".avi");
    std::error_code ec;
    // On error file_size returns the largest uintmax_t, which passes the size test, hence the !ec
    // check; a short file is made again.
    if (fs::file_size(path, ec) >= std::uintmax_t(frames) * kFrameSize625 && !ec) return path;
    // MakeClip may fail without a message, and callers test error.empty() to spot failure.
    if (!MakeClip(PalClip(frames), path, error) && error.empty())
        error = "the clip could not be made";
    return path;
}

int RunConversion(const QString& builderName, TConversionRequest request,
                  std::chrono::minutes limit, const std::function<bool()>& accept) {
    if (!RegisterOwnElements()) return 3;
    auto builders = MakeConversionBuilders();
    TConversionBuilder* builder = builders->Find(builderName);
    if (!builder) return 4;
    QString error;
    std::unique_ptr<TPipelineRun> run = builder->Build(std::move(request), error);
    if (!run) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return 5;
    }
    // The end may be told more than once, from a streaming thread.
    std::promise<void> finished;
    auto future = finished.get_future();
    // Without this flag a second end would call set_value again, which throws std::future_error.
    std::atomic<bool> once{false};
    run->RemoveClock();
    if (!run->Start([&] {
            if (!once.exchange(true)) finished.set_value();
        }))
        return 6;
    // On timeout done stays false, and Stop still runs.
    const bool done = future.wait_for(limit) == std::future_status::ready;
    run->Stop();
    // accept is asked only when the run ended in time without error text.
    if (!done || !run->ErrorText().isEmpty() || (accept && !accept())) {
        std::fprintf(stderr, "%s\n", run->ErrorText().toUtf8().constData());
        return 7;
    }
    return 0;
}

}  // namespace tavrel::bench
