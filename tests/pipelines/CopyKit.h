#pragma once
// What the tests of the stream-copy conversions share: a builder run to its
// end the way the engine runs it (every wait bounded), the DV frames and the
// sound of an AVI file as GStreamer's avidemux reads them, the parts of a DV
// frame a copy must keep, the sound of DV frames, and the checks that
// mediainfo, ffprobe and avidemux read a written file as what it should be.

#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/ConversionBuilder.h"
#include "dv/DvFrame.h"
#include "pipelines/ClipMaker.h"

namespace tavrel::test {

using TFrame = std::vector<std::uint8_t>;
using TPcm = std::vector<std::int16_t>;  // interleaved stereo

std::filesystem::path FsPath(const QString& path);
QString QPath(const std::filesystem::path& path);

struct TCopyRun {
    bool Built = false;
    QString BuildError;
    bool Started = false;
    bool Done = false;  // the end of the stream or an error, within the time allowed
    QString RunError;
};

struct TCopyRunOptions {
    int TimeoutSeconds = 120;
    // Called on the built run before it starts (a delay, a probe...).
    std::function<void(TPipelineRun& run)> BeforeStart;
    // Called from the test's thread while the run plays; a true answer stops
    // the run there (an interruption).
    std::function<bool(TPipelineRun& run)> StopWhen;
};

// Builds with the named builder of the media layer and runs the pipeline to
// its end, then stops it, as the command engine does.
TCopyRun RunCopy(const char* builder, TConversionRequest request,
                 const TCopyRunOptions& options = {});
TConversionRequest CopyRequest(const QString& source, const QString& destination);

// An AVI file as avidemux reads it.
struct TAviContent {
    bool Ok = false;
    std::string Error;
    bool Interleaved = false;    // the DV is an "iavs" stream
    std::vector<TFrame> Frames;  // the DV frames, in order
    std::vector<TPcm> Sound;     // each sound stream, 16-bit stereo
    std::vector<int> Rates;      // and its rate
};
TAviContent ReadAvi(const std::filesystem::path& file);

// The frame's DIF blocks that are not sound: header, subcode, VAUX and video.
// Empty when the frames are equal there; else where they first differ.
std::string DifferenceOutsideSound(std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b);
// Same, over two streams of frames (their counts too).
std::string DifferenceOutsideSound(const std::vector<TFrame>& a, const std::vector<TFrame>& b);

// The sound of DV frames decoded by our own decoder: one interleaved stereo
// stream per pair the frames carry (two for 4-channel sound).
std::vector<TPcm> DvSound(const std::vector<TFrame>& frames);
// The sound the frames' packs declare: rate, bits, pairs of the first frame.
struct TDvSoundFormat {
    int Rate = 0;
    int Bits = 0;
    int Pairs = 0;
};
TDvSoundFormat DvSoundFormatOf(const TFrame& frame);

// 16-bit samples as 12-bit DV sound gives them back.
TPcm Through12Bits(const TPcm& pcm);
// Where two sample streams first differ; empty when they are equal.
std::string DifferenceOfSound(const TPcm& expected, const TPcm& actual);

// What a written DV AVI file must be for every reader.
struct TExpectedDv {
    bool Interleaved = false;
    bool Ntsc = false;
    bool Wide = false;
    std::int64_t Frames = 0;
    int SoundStreams = 0;                    // type 2: the audio streams; type 1: 0
    int Rate = 0;                            // of the sound (streams or frames); 0 without sound
    std::optional<TDatecode> FirstDatecode;  // none: no date packs
    std::optional<TTimecode> FirstTimecode;
};
// Checks the file with mediainfo, ffprobe and avidemux (gtest expectations);
// a reader that is not installed is skipped with a note.
void ExpectReadersAgree(const std::filesystem::path& file, const TExpectedDv& expected);

// DV video frames (of one standard) decoded to RGB pictures by
// avdec_dvvideo and videoconvert, as a player shows them.
std::vector<QImage> DecodeDv(const std::vector<TFrame>& frames, bool ntsc);

// The checksum of a file (to show a source untouched).
QByteArray FileHash(const QString& path);
// The file names in a folder, hidden ones included.
QStringList FilesIn(const QString& folder);

// Writes a clip into a folder of the test (slow: keep them short).
bool MakeTestClip(const TClipSpec& recipe, const QString& path);
TDatecode Datecode(int year, int month, int day, int hour, int minute, int second);

}  // namespace tavrel::test
