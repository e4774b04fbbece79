/*
 * Carries decoded RGB pictures from the appsink's streaming thread to the user-interface thread.
 * Attach registers the appsink callbacks and a probe on the overlay's output, each holding a
 * shared owner of the mailbox. The probe notes each buffer's PTS, reader record and flush count,
 * and Post tags the sample that reaches the sink with them when the PTS matches. Post keeps only
 * the newest sample under the mutex and queues at most one Deliver until that Deliver runs.
 * Deliver wraps the frame in a QImage without copying, works out its time and frame number, and
 * passes it to the sink.
 */
#include "pipelines/PreviewPictures.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <QMetaObject>

namespace tavrel {

namespace {

// A mapped frame that a QImage shares; unmapped and let go of with the
// image's last copy.
struct THeldFrame {
    TSampleRef Sample;
    GstVideoFrame Frame;
};

// The QImage cleanup function, called when the image's last copy goes. It unmaps first, then
// deletes, so the sample that holds the buffer outlives the mapping.
void ReleaseHeldFrame(void* data) {
    auto* held = static_cast<THeldFrame*>(data);
    gst_video_frame_unmap(&held->Frame);
    delete held;
}

}  // namespace

TPictureMailbox::TPictureMailbox(QObject* context, TSink sink,
                                 std::shared_ptr<Tdv_sceneDetect> detector)
    : m_context(context), m_sink(std::move(sink)), m_detector(std::move(detector)) {}

namespace {

// What GStreamer holds of the mailbox: an owning pointer for each callback
// registration, dropped with it.
using THold = std::shared_ptr<TPictureMailbox>;

// data is always a THold allocated in Attach, so the mailbox lives as long as the registration
// does.
TPictureMailbox* Held(gpointer data) {
    return static_cast<THold*>(data)->get();
}

void DropHold(gpointer data) {
    delete static_cast<THold*>(data);
}

}  // namespace

void TPictureMailbox::Attach(GstElement* appsink, GstPad* overlaySource) {
    GstAppSinkCallbacks callbacks{};
    callbacks.new_preroll = [](GstAppSink* sink, gpointer data) {
        return OnPreroll(GST_ELEMENT(sink), Held(data));
    };
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
        return OnSample(GST_ELEMENT(sink), Held(data));
    };
    // Each registration gets its own heap THold, which GStreamer frees through DropHold.
    // shared_from_this requires the mailbox to be owned by a shared_ptr already.
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, new THold(shared_from_this()),
                               DropHold);
    if (overlaySource)
        gst_pad_add_probe(overlaySource,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          OnOverlayOut, new THold(shared_from_this()), DropHold);
}

void TPictureMailbox::Close() {
    // Declared before the lock, so the sample is released after the mutex is unlocked.
    TSampleRef dropped;
    std::lock_guard lock(m_mutex);
    m_open = false;
    dropped = std::move(m_latest);
}

void TPictureMailbox::FrameRate(int& num, int& den) const {
    std::lock_guard lock(m_mutex);
    num = m_fpsN;
    den = m_fpsD;
}

GstPadProbeReturn TPictureMailbox::OnOverlayOut(GstPad*, GstPadProbeInfo* info, gpointer data) {
    TPictureMailbox* self = Held(data);
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        // Only FLUSH_STOP counts. The count of pictures since the flush is reset before the
        // generation rises.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            self->m_arrivedAfter.store(0);
            self->m_flushes.fetch_add(1);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    // The reader read this frame just before the decoder and the overlay,
    // on this same thread.
    if (self->m_detector) self->m_probeRecord = self->m_detector->CurrentFrame();
    self->m_probePts = GST_BUFFER_PTS(buffer);
    // A buffer after two seek flushes carries generation 2.
    self->m_probeGeneration = self->m_flushes.load();
    self->m_arrivedAfter.fetch_add(1);
    self->m_arrived.fetch_add(1);
    return GST_PAD_PROBE_OK;
}

GstFlowReturn TPictureMailbox::OnPreroll(GstElement* sink, TPictureMailbox* box) {
    // The pull may return null, which Post ignores.
    box->Post(TSampleRef::Adopt(gst_app_sink_pull_preroll(GST_APP_SINK(sink))));
    return GST_FLOW_OK;
}

GstFlowReturn TPictureMailbox::OnSample(GstElement* sink, TPictureMailbox* box) {
    box->Post(TSampleRef::Adopt(gst_app_sink_pull_sample(GST_APP_SINK(sink))));
    return GST_FLOW_OK;
}

void TPictureMailbox::Post(TSampleRef sample) {
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    const GstSegment* segment = gst_sample_get_segment(sample.get());
    // This runs before the open check, so the last picture time still advances after Close.
    if (buffer && segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const guint64 stream =
            gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (stream != GST_CLOCK_TIME_NONE) m_lastPictureNs.store(static_cast<std::int64_t>(stream));
    }
    bool post = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) return;
        if (GstCaps* caps = gst_sample_get_caps(sample.get())) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            int num = 0;
            int den = 1;
            // A rate is kept only when both parts are positive. A 0/1 caps leaves the previous
            // rate in place.
            if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0) {
                m_fpsN = num;
                m_fpsD = den;
            }
        }
        // The record and generation are the probe's only when this sample's PTS is the last one
        // probed. Otherwise the current flush count is used.
        const bool probed = buffer && GST_BUFFER_PTS(buffer) == m_probePts;
        m_latestHasRecord = m_detector && probed;
        if (m_latestHasRecord) m_latestRecord = m_probeRecord;
        m_latestGeneration = probed ? m_probeGeneration : m_flushes.load();
        m_latest = std::move(sample);
        // Only the first sample since the last Deliver queues a call. Later samples just replace
        // m_latest.
        post = !m_posted;
        m_posted = true;
    }
    if (!post) return;
    // The queued call holds a weak pointer, so it does nothing if the mailbox is gone by then.
    std::weak_ptr<TPictureMailbox> weak = weak_from_this();
    QMetaObject::invokeMethod(
        m_context,
        [weak] {
            if (const auto box = weak.lock()) box->Deliver();
        },
        Qt::QueuedConnection);
}

void TPictureMailbox::Deliver() {
    TSampleRef sample;
    TPreviewPicture picture;
    int fpsN = 0;
    int fpsD = 1;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // This is cleared even on the early return, so the next Post queues a call again.
        m_posted = false;
        if (!m_open || !m_latest) return;
        sample = std::move(m_latest);
        picture.HasRecord = m_latestHasRecord;
        picture.Record = m_latestRecord;
        generation = m_latestGeneration;
        fpsN = m_fpsN;
        fpsD = m_fpsD;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstVideoInfo info;
    // Only RGB matches Format_RGB888. Any other format is dropped without a picture.
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps) ||
        GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGB)
        return;
    auto* held = new THeldFrame{std::move(sample), {}};
    if (!gst_video_frame_map(&held->Frame, &info, buffer, GST_MAP_READ)) {
        delete held;
        return;
    }
    // No copy is made: the pixels stay in the mapped buffer, and the plane stride handles padded
    // rows.
    picture.Image =
        QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&held->Frame, 0)),
               GST_VIDEO_FRAME_WIDTH(&held->Frame), GST_VIDEO_FRAME_HEIGHT(&held->Frame),
               GST_VIDEO_FRAME_PLANE_STRIDE(&held->Frame, 0), QImage::Format_RGB888,
               ReleaseHeldFrame, held);
    if (GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0)
        picture.PixelAspect =
            static_cast<double>(GST_VIDEO_INFO_PAR_N(&info)) / GST_VIDEO_INFO_PAR_D(&info);
    const GstSegment* segment = gst_sample_get_segment(held->Sample.get());
    if (segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const guint64 ns =
            gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (ns != GST_CLOCK_TIME_NONE) {
            // 1.5 s is 1,500,000,000 ns, which becomes 15,000,000 units of 100 ns.
            picture.TimeHns = static_cast<std::int64_t>(ns / 100);
            // The frame number is round(ns × fpsN / (1e9 × fpsD)). At 25/1, 1.52 s gives 38.
            if (fpsN > 0)
                picture.Frame = static_cast<std::int64_t>(gst_util_uint64_scale_round(
                    ns, static_cast<guint64>(fpsN), GST_SECOND * static_cast<guint64>(fpsD)));
        }
    }
    // Called on the user-interface thread, outside the mutex.
    if (m_sink) m_sink(std::move(picture), generation);
}

}  // namespace tavrel
