#pragma once
// The head of every pipeline that reads a DV AVI file: a file source and
// avidemux in a new pipeline, each output of avidemux announced to the
// pipeline's owner as it appears, with what it carries. The analysis, the
// conversions, the frame positioner and the preview all start from it, so
// that opening a file, the checks before GStreamer sees it and the linking
// of avidemux's dynamic pads live in one place:
//
// - only a regular file is opened (a FIFO or a device would block);
// - a file whose interleaved DV stream declares a codec GStreamer does not
//   take as DV is read as if it declared "dvsd" (the file itself is only
//   read), and an OpenDML index that our own reader finds impossible is
//   hidden from avidemux, which would otherwise allocate what it claims;
// - every link is checked, and the first that fails is reported in French.
//
// Interleaved DV is handed on whole: its frames go to the datecode reader
// and the decoder as they are. GStreamer's dvdemux is never used (it decodes
// sound through libdv, which crashes on damaged frames).
//
// Typical use (a stream handler runs on avidemux's streaming thread):
//   auto head = TDvSourceHead::Open(path, [&](TDvSourceHead& h, const TSourceStream& s) {
//       if (s.Kind == TStreamKind::DvVideo) h.LinkPad(s.Pad, reader);
//   }, error);
//   head->Start(GST_STATE_PAUSED);
//   head->Wait([&] { return linked; }, 5000);

#include <gst/gst.h>

#include <QString>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

#include "pipelines/GstRef.h"

namespace tavrel {

enum class TStreamKind {
    DvVideo = 1,    // DV video of 25 Mbit/s, one frame per buffer
    DvInterleaved,  // interleaved DV (type 1), one whole frame per buffer
    Audio,          // any sound
    OtherVideo,     // video the datecode reader cannot read (other codecs, DV50)
    Other,
};

struct TSourceStream {
    GstPad* Pad = nullptr;    // the avidemux output, borrowed for the call
    GstCaps* Caps = nullptr;  // its caps, borrowed; null when it has none yet
    int StreamNumber = -1;    // the file's stream it carries, from 0; -1 when unknown
    TStreamKind Kind = TStreamKind::Other;
    bool IsDv() const { return Kind == TStreamKind::DvVideo || Kind == TStreamKind::DvInterleaved; }
};

// What a caps structure of avidemux carries: DV only when the datecode reader
// can read its frames (25 Mbit/s: 120000 or 144000 bytes).
TStreamKind StreamKindOfCaps(const GstCaps* caps);

// The French sentence for a GStreamer error message, with GStreamer's own
// text as detail.
QString FrenchGstError(const GError* error, const QString& elementName = {});
QString FrenchGstErrorMessage(GstMessage* message);

class TDvSourceHead {
  public:
    using TStreamHandler = std::function<void(TDvSourceHead& head, const TSourceStream& stream)>;

    // Makes the pipeline over the file; nothing, with a French error, when
    // the file is not a regular file that can be opened, or GStreamer lacks
    // its AVI elements. The handler is called for each output of avidemux,
    // on the streaming thread, once the pipeline starts.
    static std::unique_ptr<TDvSourceHead> Open(const QString& path, TStreamHandler onStream,
                                               QString& error);
    ~TDvSourceHead();  // sets the pipeline to NULL first: no handler runs after
    TDvSourceHead(const TDvSourceHead&) = delete;
    TDvSourceHead& operator=(const TDvSourceHead&) = delete;

    GstElement* Pipeline() const { return m_pipeline.get(); }
    GstBin* Bin() const { return GST_BIN(m_pipeline.get()); }
    const QString& Path() const { return m_path; }

    // Adds elements to the pipeline (owner's references stay the owner's).
    // Called from a stream handler, the elements are brought to the
    // pipeline's state once linked: call SyncWithPipeline on them then.
    void Add(std::initializer_list<GstElement*> elements);
    static void SyncWithPipeline(std::initializer_list<GstElement*> elements);
    // Links, and records the first failure in French; false when it failed.
    bool LinkPad(GstPad* from, GstElement* to);
    bool LinkPads(GstPad* from, GstPad* to);
    bool LinkElements(std::initializer_list<GstElement*> chain);

    // Sets the pipeline's state; false when GStreamer refuses at once.
    bool Start(GstState state);

    enum class TWaitResult { Ready = 1, Failed, TimedOut };
    // Waits until ready() holds, an error is posted or a link failed, or the
    // time is out. ready() is evaluated on this thread whenever a stream
    // handler, a probe (through Wake) or the bus says something changed.
    TWaitResult Wait(const std::function<bool()>& ready, int timeoutMs);
    // Tells a waiting Wait to look again; any thread.
    void Wake();

    bool NoMorePads() const;
    bool Prerolled() const;
    // Why the pipeline failed, in French; empty when it has not.
    QString ErrorText() const;
    // The failure came from the file (unreadable, not an AVI file avidemux
    // reads), not from the rest of the pipeline.
    bool FileRefused() const;
    // The file source itself failed: the file could not be read at all.
    bool SourceFailed() const;

  private:
    TDvSourceHead() = default;
    void OnPadAdded(GstPad* pad);
    void RecordError(GstMessage* message);
    void RecordLinkFailure(GstPad* from, GstPad* to, GstPadLinkReturn result);

    static void PadAdded(GstElement* demux, GstPad* pad, gpointer self);
    static void NoMorePadsSignal(GstElement* demux, gpointer self);

    QString m_path;
    TElementRef m_pipeline;
    TElementRef m_source;
    TElementRef m_demux;
    TStreamHandler m_onStream;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_noMorePads = false;
    bool m_prerolled = false;
    bool m_failed = false;
    bool m_fileRefused = false;
    bool m_sourceFailed = false;
    QString m_error;
};

}  // namespace tavrel
