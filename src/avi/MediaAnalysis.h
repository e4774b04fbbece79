#pragma once
// What the media file record learns of a file's streams by running it through
// the media framework: the format and the duration of its video, audio and
// interleaved DV streams, whether a stream is DV, and the datecode, timecode
// and aspect of its first DV frame. The record asks a TMediaAnalyser it is
// given; the GStreamer analysis implements it (the pipelines layer), tests may
// give one of their own.

#include <QString>
#include <array>
#include <cstdint>

#include "avi/RiffStructs.h"
#include "dv/DvFrame.h"

namespace tavrel {

// The fields of a video info header the program reads.
struct TVideoInfo {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int64_t AvgTimePerFrameHns = 0;
    std::uint32_t BitRate = 0;
    std::array<char, 4> Compression{};  // FourCC, bytes in file order
};

struct TMediaAnalysis {
    bool HasVideo = false;
    TVideoInfo VideoInfo;
    std::int64_t VideoDuration = 0;  // 100-ns units
    bool HasAudio = false;
    TWaveFormatEx WaveFormat;
    std::int64_t AudioDuration = 0;  // 100-ns units
    bool HasInterleaved = false;
    TDvInfo DvInfo;
    std::int32_t StreamCount = 0;
    bool DvFound = false;
    // Of the first DV frame; meaningful only when DvFound.
    bool HasDatecode = false;
    TDateTime Datecode = 0;
    bool HasTimecode = false;
    TTimecode Timecode{};
    bool Is16x9 = false;
    // Whole frames of the video stream present in the file; -1 when not
    // known (the record then counts from the duration).
    std::int64_t FrameCount = -1;
};

class TMediaAnalyser {
  public:
    virtual ~TMediaAnalyser() = default;

    // Analyses the file into `analysis`, every field of which is cleared
    // first. False when the file cannot be opened or its DV stream cannot be
    // read; true otherwise, whatever was found. Safe to call from several
    // threads at once.
    virtual bool AnalyseStreams(const QString& path, TMediaAnalysis& analysis) = 0;
};

}  // namespace tavrel
