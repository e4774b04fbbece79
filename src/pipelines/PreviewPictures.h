#pragma once
// How the preview's pictures reach the screen: the appsink at the end of the
// video chain hands each picture (paused or playing) to a mailbox on the
// streaming thread; the mailbox keeps the latest one and, when none is on
// its way already, queues one call to the user-interface thread, which takes
// the latest picture then. A slow screen therefore skips pictures instead of
// piling them up, and nothing of Qt is touched on the streaming thread
// beyond that queued call.
//
// A probe after the overlay notes, for each picture, the datecode reader's
// record of the frame it shows, and counts the flushes that seeks make: each
// picture goes out with the count of flushes that came before it, so that a
// positioning waits for the first picture whose count is past the one it
// read before seeking (never a picture of the old position still on its way).
//
// Internal to the preview.

#include <gst/gst.h>

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "dv/DvSceneDetect.h"
#include "pipelines/GstRef.h"
#include "pipelines/Preview.h"

namespace tavrel {

class TPictureMailbox : public std::enable_shared_from_this<TPictureMailbox> {
  public:
    // generation: the flushes that came before the picture.
    using TSink = std::function<void(TPreviewPicture picture, std::uint64_t generation)>;

    // context: the object on the user-interface thread the calls are queued
    // to; sink: what receives the pictures there. detector: the reader whose
    // record goes with each picture, null for a file without DV.
    TPictureMailbox(QObject* context, TSink sink, std::shared_ptr<Tdv_sceneDetect> detector);

    // Takes the pictures of appsink and watches the pictures leaving the
    // overlay's source pad.
    void Attach(GstElement* appsink, GstPad* overlaySource);
    // No picture is given any more, also none already queued.
    void Close();

    // The frame rate the pictures come at (0/1 before the first picture).
    void FrameRate(int& num, int& den) const;
    // The flushes seen after the overlay; the pictures that passed it since
    // the last one; all the pictures that passed it.
    std::uint64_t Flushes() const { return m_flushes.load(); }
    std::uint64_t ArrivedAfterFlush() const { return m_arrivedAfter.load(); }
    std::uint64_t Arrived() const { return m_arrived.load(); }
    // Stream time of the last picture that reached the sink, -1 before one.
    std::int64_t LastPictureNs() const { return m_lastPictureNs.load(); }

  private:
    static GstFlowReturn OnPreroll(GstElement* sink, TPictureMailbox* box);
    static GstFlowReturn OnSample(GstElement* sink, TPictureMailbox* box);
    static GstPadProbeReturn OnOverlayOut(GstPad* pad, GstPadProbeInfo* info, gpointer self);
    void Post(TSampleRef sample);
    void Deliver();

    QObject* m_context;
    TSink m_sink;
    std::shared_ptr<Tdv_sceneDetect> m_detector;

    mutable std::mutex m_mutex;
    bool m_open = true;
    bool m_posted = false;
    TSampleRef m_latest;
    TFrameInfo m_latestRecord;
    bool m_latestHasRecord = false;
    std::uint64_t m_latestGeneration = 0;
    int m_fpsN = 0;
    int m_fpsD = 1;
    // Written by the probe, read by the sink callbacks (one streaming thread).
    GstClockTime m_probePts = GST_CLOCK_TIME_NONE;
    TFrameInfo m_probeRecord;
    std::uint64_t m_probeGeneration = 0;

    std::atomic<std::uint64_t> m_flushes{0};
    std::atomic<std::uint64_t> m_arrivedAfter{0};
    std::atomic<std::uint64_t> m_arrived{0};
    std::atomic<std::int64_t> m_lastPictureNs{-1};
};

}  // namespace tavrel
