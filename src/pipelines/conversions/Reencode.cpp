#include "pipelines/conversions/Reencode.h"

#include <exception>
#include <span>

#include "dv/DvRestamp.h"

namespace tavrel {

namespace {

template <class T>
void DeleteShared(gpointer p) {
    delete static_cast<std::shared_ptr<T>*>(p);
}

GstPadProbeReturn OnSourceFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& frames = *static_cast<std::shared_ptr<TSourceFrames>*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) frames->Push(buffer);
    return GST_PAD_PROBE_OK;
}

struct TOverlayFeed {
    std::shared_ptr<TSourceFrames> Frames;
    std::shared_ptr<Tdv_sceneDetect> Display;
};

GstPadProbeReturn OnPicture(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& feed = *static_cast<std::shared_ptr<TOverlayFeed>*>(data);
    GstBuffer* picture = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!picture) return GST_PAD_PROBE_OK;
    const TBufferRef frame = feed->Frames->TakeForPicture(GST_BUFFER_PTS(picture));
    GstMapInfo map;
    if (!frame || !gst_buffer_map(frame.get(), &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
    // The reader runs no hook of anyone's here; still, nothing may unwind
    // through GStreamer.
    try {
        feed->Display->ProcessSample(std::span<const std::uint8_t>(map.data, map.size));
    } catch (...) {
    }
    gst_buffer_unmap(frame.get(), &map);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnEncoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& frames = *static_cast<std::shared_ptr<TSourceFrames>*>(data);
    GstBuffer* encoded = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!encoded) return GST_PAD_PROBE_OK;
    const TBufferRef source = frames->TakeForEncoded();
    if (!source) return GST_PAD_PROBE_OK;
    encoded = gst_buffer_make_writable(encoded);
    GST_PAD_PROBE_INFO_DATA(info) = encoded;
    GstMapInfo to;
    GstMapInfo from;
    if (!gst_buffer_map(encoded, &to, GST_MAP_READWRITE)) return GST_PAD_PROBE_OK;
    if (gst_buffer_map(source.get(), &from, GST_MAP_READ)) {
        RestampFromSource(std::span<std::uint8_t>(to.data, to.size),
                          std::span<const std::uint8_t>(from.data, from.size));
        gst_buffer_unmap(source.get(), &from);
    }
    gst_buffer_unmap(encoded, &to);
    return GST_PAD_PROBE_OK;
}

}  // namespace

void TSourceFrames::Push(GstBuffer* frame) {
    std::lock_guard lock(m_mutex);
    m_read.push_back({GST_BUFFER_PTS(frame), TBufferRef::Ref(frame)});
}

TBufferRef TSourceFrames::TakeForPicture(GstClockTime pts) {
    std::deque<TEntry> dropped;  // let go of outside the lock
    TBufferRef found;
    std::lock_guard lock(m_mutex);
    while (!m_read.empty()) {
        TEntry& front = m_read.front();
        const bool untimed = !GST_CLOCK_TIME_IS_VALID(pts) || !GST_CLOCK_TIME_IS_VALID(front.Pts);
        if (untimed || front.Pts == pts) {
            found = std::move(front.Frame);
            m_read.pop_front();
            break;
        }
        if (front.Pts > pts) break;
        dropped.push_back(std::move(front));
        m_read.pop_front();
    }
    m_drawn.push_back(found);
    return found;
}

TBufferRef TSourceFrames::TakeForEncoded() {
    std::lock_guard lock(m_mutex);
    if (m_drawn.empty()) return {};
    TBufferRef found = std::move(m_drawn.front());
    m_drawn.pop_front();
    return found;
}

void TapSourceFrames(GstPad* readerSrc, std::shared_ptr<TSourceFrames> frames) {
    gst_pad_add_probe(readerSrc, GST_PAD_PROBE_TYPE_BUFFER, OnSourceFrame,
                      new std::shared_ptr<TSourceFrames>(std::move(frames)),
                      DeleteShared<TSourceFrames>);
}

void FeedOverlayReader(GstPad* overlaySink, std::shared_ptr<TSourceFrames> frames,
                       std::shared_ptr<Tdv_sceneDetect> display) {
    auto feed = std::make_shared<TOverlayFeed>();
    feed->Frames = std::move(frames);
    feed->Display = std::move(display);
    gst_pad_add_probe(overlaySink, GST_PAD_PROBE_TYPE_BUFFER, OnPicture,
                      new std::shared_ptr<TOverlayFeed>(std::move(feed)),
                      DeleteShared<TOverlayFeed>);
}

void RestampEncodedFrames(GstPad* encoderSrc, std::shared_ptr<TSourceFrames> frames) {
    gst_pad_add_probe(encoderSrc, GST_PAD_PROBE_TYPE_BUFFER, OnEncoded,
                      new std::shared_ptr<TSourceFrames>(std::move(frames)),
                      DeleteShared<TSourceFrames>);
}

TCapsRef DvEncoderCaps(const TDvEncoderCaps& target) {
    TCapsRef caps = TCapsRef::Adopt(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, target.Ntsc ? "Y41B" : "I420", "width", G_TYPE_INT,
        720, "height", G_TYPE_INT, target.Ntsc ? 480 : 576, "framerate", GST_TYPE_FRACTION,
        target.Ntsc ? 30000 : 25, target.Ntsc ? 1001 : 1, nullptr));
    if (target.ForceAspect) {
        const int n = target.Ntsc ? (target.Wide ? 32 : 8) : (target.Wide ? 64 : 16);
        const int d = target.Ntsc ? (target.Wide ? 27 : 9) : (target.Wide ? 45 : 15);
        gst_caps_set_simple(caps.get(), "pixel-aspect-ratio", GST_TYPE_FRACTION, n, d, nullptr);
    }
    return caps;
}

TElementRef MakeDvEncoder() {
    TElementRef encoder = MakeElement("avenc_dvvideo");
    // Slices of each frame on every core.
    if (encoder) gst_util_set_object_arg(G_OBJECT(encoder.get()), "threads", "0");
    return encoder;
}

TElementRef MakeFastConvert() {
    TElementRef convert = MakeElement("videoconvert");
    if (!convert) return convert;
    g_object_set(convert.get(), "n-threads", 2u, nullptr);
    // Nearest chroma both ways: where nothing is drawn, a picture decoded and
    // encoded again gets back the chroma it had, with no blur added.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    return convert;
}

}  // namespace tavrel
