#pragma once
// The file analysis over GStreamer: which streams an AVI file holds, the
// format and the duration of its video, audio and interleaved DV streams,
// whether a stream is DV, and the datecode, timecode and aspect of its first
// DV frame. Each analysis runs a pipeline of its own over the DV source head
// (each avidemux output behind a queue and a fakesink, the first DV stream
// through a datecode reader) up to the first sample of every stream: no
// frame is decoded and nothing is written.
//
// Interleaved DV is not opened up: its picture and sound parameters are
// read from the packs of its first frame, as the datecode reader decodes
// them, so that no sound goes through libdv.
//
// Analyses share nothing: several may run at once on different threads.

#include <QString>

#include "avi/MediaAnalysis.h"

namespace tavrel {

class TGstMediaAnalyser : public TMediaAnalyser {
  public:
    // How long one analysis may wait for the first samples.
    explicit TGstMediaAnalyser(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}

    bool AnalyseStreams(const QString& path, TMediaAnalysis& analysis) override;

  private:
    int m_timeoutMs;
};

}  // namespace tavrel
