// What the benchmarks share: reading their settings from the environment,
// the folders their clips are kept in, and running a child process (this
// program again, or the peer it is measured against) timed, with its peak
// memory read.
#pragma once

#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pipelines/ClipMaker.h"
#include "pipelines/conversions/Builders.h"

namespace tavrel::bench {

// The positive integer in the environment variable, or the fallback.
int EnvInt(const char* name, int fallback);

// The folder of that name in the temporary directory, made if missing.
std::filesystem::path TempFolder(const std::string& name);

// The path of this program, to start it again as a child.
std::string Self();

struct TProcessRun {
    bool Ok = false;  // started, and ended with status 0
    double Seconds = 0;
    double PeakMB = 0;
    double CpuSeconds = 0;  // user and system time of the process
};

// Runs the command (looked up in PATH, its standard output thrown away) to
// its end, polling its memory every pollMicroseconds.
TProcessRun Spawn(const std::vector<std::string>& args, int pollMicroseconds = 2000);

// The same after removing output and a sync: the writes of the run before
// are not this one's to wait for.
TProcessRun SpawnAfterSync(const std::vector<std::string>& args,
                           const std::filesystem::path& output, int pollMicroseconds = 2000);

// Keeps the faster of two successful runs in best.
void KeepFaster(TProcessRun& best, const TProcessRun& run);

// The start of the benchmarks' recordings: that day of July 2024, 10:30.
TDatecode ClipStart(int day = 14);

// A PAL 4:3 type 2 clip with 48 kHz 16-bit sound, one recording from
// 14/07/2024 10:30.
TClipSpec PalClip(int frames);

// That clip as "pal-type2-FRAMES.avi" in dir, made on first use and kept; a
// file of at least the size of its frames is taken as made. error is set
// when it could not be made.
std::filesystem::path PalType2Clip(const std::filesystem::path& dir, int frames,
                                   std::string& error);

// The child's side: the conversion of that builder run to its end as the
// engine runs it. Returns the child's exit status: 0 done; 3 our elements
// not registered; 4 no such builder; 5 not built; 6 not started; 7 failed,
// out of time, or refused by accept (asked after the run has stopped).
int RunConversion(const QString& builderName, TConversionRequest request,
                  std::chrono::minutes limit, const std::function<bool()>& accept = {});

}  // namespace tavrel::bench
