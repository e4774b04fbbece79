#pragma once
// The GStreamer side of the preview: builds the pipeline of one file over the
// DV source head, waits (bounded) until it has paused on its first picture
// or failed, and then answers the preview's seeks, state changes, volume and
// queries. Internal to the preview (Preview.h says what it builds).

#include <gst/gst.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dv/DvSceneDetect.h"
#include "pipelines/DvSourceHead.h"
#include "pipelines/GstRef.h"

namespace tavrel {

class TPictureMailbox;
class Tdv_Superposer;

struct TPreviewRequest {
    QString Path;
    bool Dv = false;  // the record says the file holds DV
    bool WithVideo = true;
    bool WithAudio = true;
    std::shared_ptr<Tdv_sceneDetect> Detector;
    std::shared_ptr<Tdv_Superposer> Overlay;
    std::shared_ptr<TLineSource> Lines;
    std::shared_ptr<TPictureMailbox> Pictures;
    int TimeoutMs = 8000;
    // The sound output, as gst-launch writes an element ("autoaudiosink",
    // "alsasink device=hw:1"); a fakesink that keeps time when it cannot be
    // made.
    std::string AudioSink = "autoaudiosink";
};

// Where a failure came from.
enum class TPreviewPart { None = 0, Source, Demux, DvSplitter, Video, Audio };

struct TPreviewBuild {
    // The stage reached, as the view's message code: 1 source, 4 AVI
    // splitter, 5 DV splitter and datecode reader, 2 decoder and overlay.
    int FailureCode = 1;
    // The streams of the file were found and the pipeline built for those
    // that play. Built without a pipeline: nothing of the file plays (no
    // decoder for its streams).
    bool Built = false;
    bool VideoRendered = false;  // the picture reaches the screen
    int AudioRendered = 0;       // sound streams that play
    bool VideoInFile = false;    // avidemux found a video stream
    int AudioInFile = 0;         // and that many sound streams
    TPreviewPart Failed = TPreviewPart::None;
    QString Error;  // French, for the log
};

class TPreviewPipeline {
  public:
    // The pipeline paused on its first picture (or its sound), or nothing.
    static std::unique_ptr<TPreviewPipeline> Build(const TPreviewRequest& request,
                                                   TPreviewBuild& outcome);
    ~TPreviewPipeline();  // NULL first: no streaming thread runs afterwards
    TPreviewPipeline(const TPreviewPipeline&) = delete;
    TPreviewPipeline& operator=(const TPreviewPipeline&) = delete;

    // The end of the stream (error empty) and errors (French) of the running
    // pipeline, handed to context's thread by queued calls; none arrives
    // once the pipeline is gone (the context must outlive it).
    using TMessageHandler = std::function<void(bool endOfStream, const QString& error)>;
    void WatchMessages(QObject* context, TMessageHandler handler);

    GstElement* Pipeline() const { return m_head->Pipeline(); }
    GstBus* Bus() const { return m_bus.get(); }
    bool SetState(GstState state);
    // A flushing, accurate seek; stopNs < 0 leaves the end open.
    bool Seek(std::int64_t startNs, std::int64_t stopNs);
    bool PositionNs(std::int64_t& ns) const;
    bool DurationNs(std::int64_t& ns) const;
    // The frames of the video stream as avidemux counts them; -1 unknown.
    std::int64_t FrameCount() const;
    void SetVolume(double linear, bool muted);

  private:
    struct TShared;
    TPreviewPipeline() = default;
    void OnStream(TDvSourceHead& head, const TSourceStream& stream);
    void OnSplitterPad(GstPad* pad);
    void OnDecodedPad(GstPad* pad, bool video);
    bool LinkVideoTail(GstPad* from);
    bool AddAudioBranch(GstPad* from, bool decode);
    bool AddVideoTail();
    void DropVideoTail();
    TPreviewPart PartOf(GstObject* element) const;
    bool WaitUntilPaused(const TPreviewRequest& request, TPreviewBuild& outcome);

    static void SplitterPadAdded(GstElement*, GstPad* pad, gpointer self);
    static void SplitterNoMorePads(GstElement*, gpointer self);
    static void DecodedPadAdded(GstElement* decodebin, GstPad* pad, gpointer self);

    TPreviewRequest m_request;
    std::unique_ptr<TDvSourceHead> m_head;
    TBusRef m_bus;
    // The video tail: [splitter] reader, decoder, converter, overlay, sink.
    TElementRef m_videoQueue;
    TElementRef m_splitter;
    TElementRef m_tailFirst;  // where the video stream is linked to
    TElementRef m_overlay;
    TElementRef m_sink;
    std::vector<TElementRef> m_videoElements;

    mutable std::mutex m_mutex;  // what the streaming threads change below
    TPadRef m_videoPad;          // the avidemux output of the picture
    bool m_videoLinked = false;
    bool m_videoInFile = false;
    int m_audioInFile = 0;
    bool m_splitterDone = true;  // the splitter said it has no more pads
    int m_decodersPending = 0;   // decodebins that have not found their stream
    bool m_videoDecoded = false;
    bool m_tailDropped = false;  // no picture: the video tail left the pipeline
    std::vector<TElementRef> m_volumes;
    std::vector<std::vector<TElementRef>> m_audioBranches;
    std::vector<TElementRef> m_decoders;
};

}  // namespace tavrel
