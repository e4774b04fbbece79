/*
 * Positions a paused DV reader pipeline on a chosen frame and returns the datecode reader's record
 * of it, with an optional RGB picture. Open builds the pipeline through TDvReaderPipeline with a
 * tail ending in a fakesink, hangs a buffer probe on the reader's output, and takes the frame rate
 * and frame count from avidemux. PositionOn arms the shared TPositionerProbe with a target time
 * and tolerance, then makes a flushing accurate seek. It waits on the bus until the probe's
 * application message and, with a picture sink, ASYNC_DONE have come. Picture converts the sink's
 * last sample once per positioning. m_mutex serialises positionings, while the probe's own mutex
 * guards what the streaming thread writes.
 */
#include "pipelines/FramePositioner.h"

#include <gst/video/video.h>

#include <chrono>
#include <cstring>

#include "dv/DvFrame.h"
#include "filters/gst/GstDvSceneDetect.h"

namespace tavrel {

// Shared with the streaming thread: which frame a positioning waits for, and
// the reader's record of it once it has passed.
struct TPositionerProbe {
    // Name of the application message posted when the awaited frame passes. PositionOn only uses
    // its arrival to wake from the bus wait, and then reads seen under the mutex.
    static constexpr const char* kSeen = "tavrel-frame-seen";

    std::mutex mutex;
    std::shared_ptr<Tdv_sceneDetect> detector;
    TBusRef bus;  // the frame's arrival wakes the positioning
    // True only between the arming in PositionOn and the end of its wait, so frames flowing at
    // other times, such as during the preroll in Open or after a time-out, leave record untouched.
    bool awaiting = false;
    GstClockTime target = GST_CLOCK_TIME_NONE;
    // Half a frame's duration, set by PositionOn, so exactly one frame's timestamp can fall within
    // it.
    GstClockTime tolerance = 0;
    bool seen = false;
    TFrameInfo record;
};

namespace {

GstPadProbeReturn OnReaderBuffer(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<TPositionerProbe*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    std::lock_guard lock(probe->mutex);
    // Buffers for which SequencesForLength gives 0 are passed on without being examined.
    if (!probe->awaiting || SequencesForLength(gst_buffer_get_size(buffer)) == 0)
        return GST_PAD_PROBE_OK;
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(pts)) return GST_PAD_PROBE_OK;
    // Absolute difference, taken in this order because GstClockTime is unsigned and a plain
    // subtraction would wrap.
    const GstClockTime distance = pts > probe->target ? pts - probe->target : probe->target - pts;
    // At 25/1 fps the tolerance is 20 ms, so a target of 2 s accepts a pts of 2.000 s but not one
    // of 1.960 s.
    if (distance > probe->tolerance) return GST_PAD_PROBE_OK;
    // The reader has just read this frame.
    probe->record = probe->detector->CurrentFrame();
    probe->seen = true;
    // Disarming here keeps the first matching frame's record, even if later buffers also fall
    // within the tolerance.
    probe->awaiting = false;
    if (probe->bus)
        gst_bus_post(probe->bus.get(), gst_message_new_application(
                                           GST_OBJECT(pad), gst_structure_new_empty(probe->kSeen)));
    return GST_PAD_PROBE_OK;
}

// Discards every pending message, so that an ASYNC_DONE or application message left over from an
// earlier positioning cannot end the next wait early.
void DrainBus(GstBus* bus) {
    while (TMessageRef message = TMessageRef::Adopt(gst_bus_pop(bus))) {
    }
}

// reader -> fakesink, or, for the picture: reader -> capssetter ->
// avdec_dvvideo -> videoconvert -> RGB -> fakesink keeping the last sample.
// The decoder takes interleaved DV whole once its caps say DV video: it
// decodes the video blocks and passes over the audio ones.
bool AddTail(TDvSourceHead& head, GstElement* reader, bool withPicture, TElementRef& pictureSink) {
    TElementRef sink = MakeElement("fakesink", "nullrender");
    if (!sink) return false;
    // Unsynchronised, so frames reach the sink as fast as they are produced rather than at the
    // clock's pace.
    g_object_set(sink.get(), "sync", FALSE, nullptr);
    TElementRef setter = withPicture ? MakeElement("capssetter") : TElementRef();
    TElementRef decoder = withPicture ? MakeElement("avdec_dvvideo") : TElementRef();
    TElementRef convert = withPicture ? MakeElement("videoconvert") : TElementRef();
    TElementRef filter = withPicture ? MakeElement("capsfilter") : TElementRef();
    // If any of the four picture elements cannot be made, the tail falls back to the plain
    // reader-to-fakesink branch.
    if (!setter || !decoder || !convert || !filter) {
        // No picture without GStreamer's DV decoder; the records still come.
        g_object_set(sink.get(), "enable-last-sample", FALSE, nullptr);
        head.Add({sink.get()});
        return head.LinkElements({reader, sink.get()});
    }
    TCapsRef video = TCapsRef::Adopt(gst_caps_from_string("video/x-dv, systemstream=false"));
    // join TRUE with replace FALSE merges systemstream=false into the incoming caps rather than
    // replacing them.
    g_object_set(setter.get(), "caps", video.get(), "join", TRUE, "replace", FALSE, nullptr);
    // Plain conversion: nearly twice the rate, and a thumbnail needs no more.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    TCapsRef rgb = TCapsRef::Adopt(gst_caps_from_string("video/x-raw, format=RGB"));
    g_object_set(filter.get(), "caps", rgb.get(), nullptr);
    g_object_set(sink.get(), "enable-last-sample", TRUE, nullptr);
    head.Add({setter.get(), decoder.get(), convert.get(), filter.get(), sink.get()});
    if (!head.LinkElements(
            {reader, setter.get(), decoder.get(), convert.get(), filter.get(), sink.get()}))
        return false;
    // Set only once linking has succeeded; Open relies on a non-null sink to decide whether a
    // retry without the picture is worth trying.
    pictureSink = std::move(sink);
    return true;
}

}  // namespace

std::unique_ptr<TGstFramePositioner> TGstFramePositioner::Open(const QString& path,
                                                               const TOptions& given,
                                                               QString* error) {
    std::unique_ptr<TGstFramePositioner> self(new TGstFramePositioner());
    // A time-out of zero or less falls back to 5000 ms.
    self->m_timeoutMs = given.TimeoutMs > 0 ? given.TimeoutMs : 5000;
    auto probe = std::make_shared<TPositionerProbe>();
    probe->detector = std::make_shared<Tdv_sceneDetect>();
    self->m_probe = probe;

    bool withPicture = given.WithPicture;
    TDvReaderOptions options;
    options.HoldAtReader = false;
    options.TimeoutMs = self->m_timeoutMs;
    // Captures withPicture by reference, so the retry below, after withPicture is set false,
    // builds the tail without the decoder.
    options.Tail = [&](TDvSourceHead& head, GstElement* reader) {
        if (!AddTail(head, reader, withPicture, self->m_pictureSink)) return false;
        // Before the pipeline pauses, so that the first frame is seen too.
        TPadRef readerOut = TPadRef::Adopt(gst_element_get_static_pad(reader, "src"));
        // The probe receives a raw pointer and no destroy notify; m_probe keeps the structure
        // alive for as long as the pipeline exists.
        gst_pad_add_probe(readerOut.get(), GST_PAD_PROBE_TYPE_BUFFER, OnReaderBuffer, probe.get(),
                          nullptr);
        return true;
    };

    QString why;
    bool refused = false;
    self->m_pipeline = TDvReaderPipeline::Open(path, probe->detector, options, why, &refused);
    // A retry is made only when the open was not refused and a picture sink had been built, since
    // only the decoding branch is dropped.
    if (!self->m_pipeline && !refused && self->m_pictureSink) {
        // The picture is a bonus: a decoding branch that does not preroll
        // must not cost the records.
        withPicture = false;
        self->m_pictureSink.reset();
        self->m_pipeline = TDvReaderPipeline::Open(path, probe->detector, options, why, &refused);
    }
    if (!self->m_pipeline) {
        if (error) *error = why;
        return nullptr;
    }
    {
        std::lock_guard lock(probe->mutex);
        // The bus is handed over only now, so buffers that flow while Open prerolls post nothing,
        // and awaiting is still false then anyway.
        probe->bus = TBusRef::Adopt(gst_element_get_bus(self->m_pipeline->Pipeline()));
    }

    // The frame rate avidemux times the frames with: the stream's own for
    // DV video, the system of the frames for interleaved DV.
    GstCaps* caps = self->m_pipeline->DemuxCaps();
    int num = 0;
    int den = 0;
    if (caps && gst_caps_get_size(caps) > 0 &&
        gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den) &&
        num > 0 && den > 0) {
        self->m_fpsNum = num;
        self->m_fpsDen = den;
    } else if (probe->detector->CurrentFrame().IsNtsc) {
        self->m_fpsNum = 30000;
        self->m_fpsDen = 1001;
    }
    gint64 frames = -1;
    GstPad* demuxPad = self->m_pipeline->DemuxPad();
    // GST_FORMAT_DEFAULT on the demuxer pad counts frames directly.
    if (demuxPad && gst_pad_query_duration(demuxPad, GST_FORMAT_DEFAULT, &frames) && frames >= 0) {
        self->m_frameCount = frames;
    } else {
        gint64 ns = -1;
        // Fallback: duration times num over (GST_SECOND times den), so 60 s at 25/1 gives 1500
        // frames.
        if (gst_element_query_duration(self->m_pipeline->Pipeline(), GST_FORMAT_TIME, &ns) &&
            ns > 0)
            self->m_frameCount = static_cast<std::int64_t>(gst_util_uint64_scale_round(
                static_cast<guint64>(ns), self->m_fpsNum, GST_SECOND * self->m_fpsDen));
    }
    return self;
}

TGstFramePositioner::~TGstFramePositioner() {
    // Drops the sink reference before the pipeline; m_probe, destroyed afterwards, still backs the
    // probe's raw pointer while the pipeline goes away.
    m_pictureSink.reset();
    m_pipeline.reset();
}

bool TGstFramePositioner::SeekTime(std::uint32_t frame, GstClockTime& time) const {
    // avidemux's own conversion, from the rate of the stream header; the
    // frame rate of the caps when it has none.
    gint64 ns = -1;
    GstPad* demuxPad = m_pipeline ? m_pipeline->DemuxPad() : nullptr;
    if (demuxPad &&
        gst_pad_query_convert(demuxPad, GST_FORMAT_DEFAULT, frame, GST_FORMAT_TIME, &ns) &&
        ns >= 0) {
        time = static_cast<GstClockTime>(ns);
        return true;
    }
    // Fallback of frame times den seconds over num, so frame 50 at 25/1 gives 2 s. Either path
    // reports success.
    time = gst_util_uint64_scale(frame, GST_SECOND * m_fpsDen, m_fpsNum);
    return true;
}

std::optional<TFrameInfo> TGstFramePositioner::PositionOn(std::uint32_t frame) {
    std::lock_guard lock(m_mutex);
    // Cleared first, so that a positioning which fails leaves Picture empty.
    m_hasPicture = false;
    m_picture = QImage();
    // The upper bound is checked only when the frame count is known.
    if (!m_pipeline || (m_frameCount >= 0 && frame >= m_frameCount)) return std::nullopt;
    GstClockTime target = 0;
    SeekTime(frame, target);

    GstElement* pipeline = m_pipeline->Pipeline();
    TBusRef bus = TBusRef::Adopt(gst_element_get_bus(pipeline));
    DrainBus(bus.get());
    {
        std::lock_guard probeLock(m_probe->mutex);
        m_probe->target = target;
        // GST_SECOND times den over 2 num: 20 ms at 25/1, about 16.68 ms at 30000/1001.
        m_probe->tolerance = gst_util_uint64_scale(GST_SECOND, m_fpsDen, 2 * m_fpsNum);
        m_probe->seen = false;
        // Armed before the seek, so that the first buffer after the flush can already match.
        m_probe->awaiting = true;
    }
    const bool sought = gst_element_seek(
        pipeline, 1.0, GST_FORMAT_TIME,
        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET,
        static_cast<gint64>(target), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);

    std::optional<TFrameInfo> result;
    bool prerolled = false;
    // A refused seek skips the wait and yields nothing.
    bool failed = !sought;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
    const auto types = static_cast<GstMessageType>(
        GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_APPLICATION);
    // Each pass first collects the probe's record, then decides whether to stop, and otherwise
    // waits on the bus for at most the remaining time.
    while (!failed) {
        {
            std::lock_guard probeLock(m_probe->mutex);
            if (m_probe->seen && !result) {
                result = m_probe->record;
                result->FrameIndex = frame;
            }
        }
        // The picture sink holds the sought frame once the pipeline has
        // prerolled again.
        if (result && (prerolled || !m_pictureSink)) break;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        TMessageRef message = TMessageRef::Adopt(
            gst_bus_timed_pop_filtered(bus.get(), static_cast<GstClockTime>(left.count()), types));
        // A null message means the deadline passed with nothing on the bus.
        if (!message) break;
        if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ASYNC_DONE)
            prerolled = true;
        else if (GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_APPLICATION)
            failed = true;
    }
    {
        std::lock_guard probeLock(m_probe->mutex);
        // Disarmed whatever the outcome, so a frame arriving late cannot overwrite the record
        // before the next positioning.
        m_probe->awaiting = false;
    }
    m_hasPicture = result && prerolled && m_pictureSink;
    return result;
}

QImage TGstFramePositioner::Picture() {
    std::lock_guard lock(m_mutex);
    if (!m_hasPicture || !m_pictureSink) return {};
    // The converted picture is cached until the next PositionOn clears it.
    if (!m_picture.isNull()) return m_picture;
    GstSample* last = nullptr;
    // last-sample hands back a new reference, which the TSampleRef below adopts.
    g_object_get(m_pictureSink.get(), "last-sample", &last, nullptr);
    const TSampleRef sample = TSampleRef::Adopt(last);
    if (!sample) return {};
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample.get());
    GstCaps* caps = gst_sample_get_caps(sample.get());
    GstVideoFrame video;
    // Only an RGB sample is converted; any other format gives an empty image.
    if (buffer && caps && gst_video_info_from_caps(&info, caps) &&
        GST_VIDEO_INFO_FORMAT(&info) == GST_VIDEO_FORMAT_RGB &&
        gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) {
        const int width = GST_VIDEO_FRAME_WIDTH(&video);
        const int height = GST_VIDEO_FRAME_HEIGHT(&video);
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
        const auto* pixels = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
        // Copied because the QImage would otherwise point into the buffer that is unmapped on the
        // next line.
        m_picture = QImage(pixels, width, height, stride, QImage::Format_RGB888).copy();
        gst_video_frame_unmap(&video);
    }
    return m_picture;
}

}  // namespace tavrel
