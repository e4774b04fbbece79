#pragma once
// A DV source head whose first DV stream (DV video or interleaved DV) goes
// through a datecode reader, followed by what the owner adds; the file's
// other streams stay unlinked (avidemux goes on while one output is linked).
// The scans, the frame positioner and the coming conversions start from it.
//
// The pipeline is brought to PAUSED and either held at the reader's input
// (nothing reaches the reader until ReleaseHold, so that a run's hooks see
// its first frame) or prerolled.

#include <QString>
#include <functional>
#include <memory>

#include "dv/DvSceneDetect.h"
#include "pipelines/DvSourceHead.h"

namespace tavrel {

struct TReaderGate;

struct TDvReaderOptions {
    // Adds the elements after the reader and links them; false when that
    // fails. Runs before the pipeline starts.
    std::function<bool(TDvSourceHead& head, GstElement* reader)> Tail;
    // Hold the stream at the reader's input (true) or preroll (false).
    bool HoldAtReader = true;
    int TimeoutMs = 10000;
};

class TDvReaderPipeline {
  public:
    // Opens the file; nothing when that fails, error then says why in French
    // and *fileRefused whether the file was the reason (it cannot be read,
    // is not an AVI file GStreamer reads, or holds no DV stream).
    static std::unique_ptr<TDvReaderPipeline> Open(const QString& path,
                                                   std::shared_ptr<Tdv_sceneDetect> detector,
                                                   const TDvReaderOptions& options, QString& error,
                                                   bool* fileRefused = nullptr);
    ~TDvReaderPipeline();  // the pipeline stops before the gate goes

    TDvSourceHead& Head() const { return *m_head; }
    GstElement* Pipeline() const { return m_head->Pipeline(); }
    GstElement* Reader() const { return m_reader.get(); }
    // The avidemux output read, and its caps.
    GstPad* DemuxPad() const { return m_demuxPad.get(); }
    GstCaps* DemuxCaps() const { return m_demuxCaps.get(); }
    TStreamKind Kind() const { return m_kind; }

    // Lets the stream held at the reader's input go on; once.
    void ReleaseHold();
    // From now on no end of stream reaches the reader: a pipeline being
    // stopped midway may send one as its pads go down, and the reader would
    // report a stream read to its end.
    void BlockEndOfStream();

  private:
    TDvReaderPipeline() = default;

    // Declared first, destroyed last: the pipeline's probes point into it.
    std::shared_ptr<TReaderGate> m_gate;
    std::unique_ptr<TDvSourceHead> m_head;
    TElementRef m_reader;
    TPadRef m_demuxPad;
    TCapsRef m_demuxCaps;
    TStreamKind m_kind = TStreamKind::Other;
};

}  // namespace tavrel
