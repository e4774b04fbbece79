/*
 * Carries each DV source frame past the decoder and the encoder of a re-encoding run, using pad
 * probes that share one TSourceFrames. The reader's output pushes every frame into it. The overlay
 * side takes the frame whose timestamp matches each picture and feeds it to the display reader.
 * The encoder side then takes the frames again in drawing order and copies the source's blocks
 * into each new DV frame. TBandOverlay converts only the rows the text can cover to RGB, draws,
 * and converts them back in place; each probe owns a heap-held shared_ptr to its state.
 */
#include "pipelines/conversions/Reencode.h"

#include <gst/video/video.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <exception>
#include <span>

#include "dv/DvRestamp.h"

namespace tavrel {

namespace {

// Destroy notify for probe user data: each probe gets its own new shared_ptr on the heap, and
// deleting it here gives up that probe's share of the state when GStreamer removes the probe.
template <class T>
void DeleteShared(gpointer p) {
    delete static_cast<std::shared_ptr<T>*>(p);
}

// Only whole buffers reach this probe, since it is installed for GST_PAD_PROBE_TYPE_BUFFER; each
// is kept by reference and passed on untouched.
GstPadProbeReturn OnSourceFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& frames = *static_cast<std::shared_ptr<TSourceFrames>*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) frames->Push(buffer);
    return GST_PAD_PROBE_OK;
}

// State of the FeedOverlayReader probe; the TSourceFrames is the same one the reader and encoder
// probes use.
struct TOverlayFeed {
    std::shared_ptr<TSourceFrames> Frames;
    std::shared_ptr<Tdv_sceneDetect> Display;
};

// When no source frame matches or it cannot be mapped, the display reader is not fed for this
// picture, and the picture still goes on.
void FeedDisplay(TSourceFrames& frames, Tdv_sceneDetect& display, GstBuffer* picture) {
    const TBufferRef frame = frames.TakeForPicture(GST_BUFFER_PTS(picture));
    GstMapInfo map;
    if (!frame || !gst_buffer_map(frame.get(), &map, GST_MAP_READ)) return;
    // The reader runs no hook of anyone's here; still, nothing may unwind
    // through GStreamer.
    try {
        display.ProcessSample(std::span<const std::uint8_t>(map.data, map.size));
    } catch (...) {
    }
    gst_buffer_unmap(frame.get(), &map);
}

// The overlay on the band of a YUV picture (streaming thread only, but for
// the construction and the destruction).
struct TBandOverlay {
    std::shared_ptr<TSourceFrames> Frames;
    std::shared_ptr<Tdv_sceneDetect> Display;
    std::shared_ptr<Tdv_Superposer> Overlay;

    // Info is the YUV format from the latest caps; RgbInfo is the same size, rate, aspect and
    // interlacing in packed RGB, so the converters move the band between them row for row.
    GstVideoInfo Info;
    GstVideoInfo RgbInfo;
    // Set only by a Configure that got both converters and a non-empty band; while it is false,
    // OnBandPicture fails every picture.
    bool Ready = false;
    TBufferRef Rgb;  // a whole RGB picture, of which only the band is used
    GstVideoConverter* ToRgb = nullptr;
    GstVideoConverter* ToYuv = nullptr;

    ~TBandOverlay() { FreeConverters(); }
    void FreeConverters() {
        if (ToRgb) gst_video_converter_free(ToRgb);
        if (ToYuv) gst_video_converter_free(ToYuv);
        // Reset to null so that the destructor, running after a Configure that already freed them,
        // frees nothing twice.
        ToRgb = ToYuv = nullptr;
    }

    // The rows the lines can cover: from a line and a half above the top of
    // line 1 to a line below the anchor, outline included, in whole groups
    // of four rows (the chroma rows of both fields).
    std::pair<int, int> Band(int width, int height) const {
        // Without a QGuiApplication no font is resolved, and the band is the whole picture.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {0, height};
        const TSuperposerSettings s = Overlay->Settings();
        const int h = ResolveOverlayStyle(s.Font, width, s.BorderSize, s.BorderColor).LineHeight;
        const int anchor = height * s.Y / 1000;
        const int margin = 2 * s.BorderSize + 8;
        // Example: height 576, Y 900, line height 30, border 2 give anchor 518 and margin 12; top
        // = 518 - 90 - 12 = 416, already a multiple of four; bottom = (518 + 30 + 12 + 3) / 4 * 4
        // = 560, so the band is 144 rows.
        const int top = std::clamp(anchor - 3 * h - margin, 0, height) / 4 * 4;
        // The top is rounded down and the bottom up to four rows, so rounding only widens the
        // band; when the top clamps to the height, the row count is zero.
        const int bottom = std::min(height, (anchor + h + margin + 3) / 4 * 4);
        return {top, std::max(0, bottom - top)};
    }

    // Runs on each caps event and rebuilds everything; any failure leaves Ready false, so later
    // pictures stop the run rather than pass undrawn.
    bool Configure(GstCaps* caps) {
        FreeConverters();
        Ready = false;
        if (!gst_video_info_from_caps(&Info, caps)) return false;
        const int width = GST_VIDEO_INFO_WIDTH(&Info);
        const int height = GST_VIDEO_INFO_HEIGHT(&Info);
        gst_video_info_set_interlaced_format(&RgbInfo, GST_VIDEO_FORMAT_RGB,
                                             GST_VIDEO_INFO_INTERLACE_MODE(&Info), width, height);
        // The converters ask for the same rate and shape on both sides.
        RgbInfo.fps_n = Info.fps_n;
        RgbInfo.fps_d = Info.fps_d;
        RgbInfo.par_n = Info.par_n;
        RgbInfo.par_d = Info.par_d;
        RgbInfo.colorimetry = Info.colorimetry;
        // Only the matrix changes: the RGB side keeps the source's range, transfer and primaries.
        RgbInfo.colorimetry.matrix = GST_VIDEO_COLOR_MATRIX_RGB;
        // Allocated for the whole picture so that the converters can address the band at its own
        // rows.
        Rgb = TBufferRef::Adopt(gst_buffer_new_allocate(nullptr, RgbInfo.size, nullptr));
        const auto [top, rows] = Band(width, height);
        // An empty band leaves no converters, and Ready stays false.
        if (rows == 0) return false;
        // Both converters get the same options, so the band is read from and written back to the
        // same rows.
        const auto options = [top = top, rows = rows] {
            // Nearest chroma and no dither: the rows of the band that the
            // lines leave alone come back as they were.
            return gst_structure_new(
                "band", GST_VIDEO_CONVERTER_OPT_SRC_Y, G_TYPE_INT, top,
                GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT, G_TYPE_INT, rows,
                GST_VIDEO_CONVERTER_OPT_DEST_Y, G_TYPE_INT, top,
                GST_VIDEO_CONVERTER_OPT_DEST_HEIGHT, G_TYPE_INT, rows,
                GST_VIDEO_CONVERTER_OPT_CHROMA_MODE, GST_TYPE_VIDEO_CHROMA_MODE,
                GST_VIDEO_CHROMA_MODE_NONE, GST_VIDEO_CONVERTER_OPT_DITHER_METHOD,
                GST_TYPE_VIDEO_DITHER_METHOD, GST_VIDEO_DITHER_NONE,
                // The rest of the picture is the picture.
                GST_VIDEO_CONVERTER_OPT_FILL_BORDER, G_TYPE_BOOLEAN, FALSE, nullptr);
        };
        ToRgb = gst_video_converter_new(&Info, &RgbInfo, options());
        ToYuv = gst_video_converter_new(&RgbInfo, &Info, options());
        if (!ToRgb || !ToYuv) return false;
        // Frame duration in 100 ns units, 0 when the caps give no rate: 25/1 gives 10000000 / 25 =
        // 400000; 30000/1001 gives 333666.67, rounded to 333667.
        std::int64_t frameHns = 0;
        if (GST_VIDEO_INFO_FPS_N(&Info) > 0 && GST_VIDEO_INFO_FPS_D(&Info) > 0)
            frameHns = static_cast<std::int64_t>(gst_util_uint64_scale_round(
                10000000, GST_VIDEO_INFO_FPS_D(&Info), GST_VIDEO_INFO_FPS_N(&Info)));
        // The overlay learns the size and the frame time before the first Draw.
        Overlay->StartStreaming(width, height, frameHns);
        Ready = true;
        return true;
    }

    // False, with the overlay's reason, when the lines could not be drawn.
    bool Draw(GstBuffer* buffer, QString& why) {
        GstVideoFrame yuv;
        GstVideoFrame rgb;
        // OnBandPicture has already made the buffer writable, so the read-write map works on it in
        // place.
        if (!gst_video_frame_map(&yuv, &Info, buffer, GST_MAP_READWRITE)) {
            why = QStringLiteral("Impossible de lire l'image vidéo à incruster");
            return false;
        }
        if (!gst_video_frame_map(&rgb, &RgbInfo, Rgb.get(), GST_MAP_READWRITE)) {
            gst_video_frame_unmap(&yuv);
            why = QStringLiteral("Impossible de lire l'image vidéo à incruster");
            return false;
        }
        // Only the band rows of the RGB picture are filled here; the rows outside it carry nothing
        // of this picture.
        gst_video_converter_frame(ToRgb, &yuv, &rgb);
        const TRgbPicture picture{static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&rgb, 0)),
                                  GST_VIDEO_FRAME_WIDTH(&rgb), GST_VIDEO_FRAME_HEIGHT(&rgb),
                                  GST_VIDEO_FRAME_PLANE_STRIDE(&rgb, 0)};
        bool ok = false;
        // Exceptions are caught so that nothing unwinds through the streaming thread; why then
        // holds a generic reason.
        try {
            ok = Overlay->Transform(picture);
            if (!ok) why = Overlay->LastError();
        } catch (...) {
            why = QStringLiteral("Erreur pendant l'incrustation du texte");
        }
        // The band goes back to YUV only after a successful draw; on failure the picture stays as
        // decoded, but the probe stops the run anyway.
        if (ok) gst_video_converter_frame(ToYuv, &rgb, &yuv);
        gst_video_frame_unmap(&rgb);
        gst_video_frame_unmap(&yuv);
        return ok;
    }
};

// One probe serves both caps events and buffers: a caps event reconfigures the band, and each
// buffer is first fed to the display reader, then drawn.
GstPadProbeReturn OnBandPicture(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    TBandOverlay& band = **static_cast<std::shared_ptr<TBandOverlay>*>(data);
    // Events always pass on, whatever Configure returns; its outcome is kept in Ready.
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            if (caps) band.Configure(caps);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer) return GST_PAD_PROBE_OK;
    // gst_buffer_make_writable may hand back a copy and drop the original, so the probe's data is
    // replaced with the result.
    buffer = gst_buffer_make_writable(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    // The display reader reads this picture's source frame first, so the record drawn is that
    // frame's own.
    FeedDisplay(*band.Frames, *band.Display, buffer);
    // This reason stays when the caps never configured the band; otherwise Draw replaces it.
    QString why = QStringLiteral("Format vidéo inconnu pour l'incrustation");
    if (band.Ready && band.Draw(buffer, why)) return GST_PAD_PROBE_OK;
    // The frame is not passed on undone: the run stops with the reason.
    TElementRef element = TElementRef::Adopt(gst_pad_get_parent_element(pad));
    if (element) {
        const QByteArray text = why.toUtf8();
        GST_ELEMENT_ERROR(element.get(), LIBRARY, FAILED, ("%s", text.constData()), (nullptr));
    }
    // With HANDLED the probe keeps the buffer, so it unrefs it and clears the data itself;
    // upstream gets GST_FLOW_ERROR, and the bus carries the reason.
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = GST_FLOW_ERROR;
    gst_buffer_unref(buffer);
    GST_PAD_PROBE_INFO_DATA(info) = nullptr;
    return GST_PAD_PROBE_HANDLED;
}

// Feeds the display reader at the overlay's sink pad; the picture is only read here, so it is not
// made writable.
GstPadProbeReturn OnPicture(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& feed = *static_cast<std::shared_ptr<TOverlayFeed>*>(data);
    if (GstBuffer* picture = GST_PAD_PROBE_INFO_BUFFER(info))
        FeedDisplay(*feed->Frames, *feed->Display, picture);
    return GST_PAD_PROBE_OK;
}

// Source frames are taken in drawing order, one per encoded frame; when none is left or it cannot
// be mapped, the encoded frame passes as the encoder made it.
GstPadProbeReturn OnEncoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto& frames = *static_cast<std::shared_ptr<TSourceFrames>*>(data);
    GstBuffer* encoded = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!encoded) return GST_PAD_PROBE_OK;
    // A null entry still counts: a picture without a source frame used up one entry, so later
    // frames stay paired.
    const TBufferRef source = frames->TakeForEncoded();
    if (!source) return GST_PAD_PROBE_OK;
    // Made writable before mapping, and the probe's data replaced, because the source's blocks are
    // written into it.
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

// Takes a reference, so the frame stays alive until its picture and its encoded frame have used
// it.
void TSourceFrames::Push(GstBuffer* frame) {
    std::lock_guard lock(m_mutex);
    m_read.push_back({GST_BUFFER_PTS(frame), TBufferRef::Ref(frame)});
}

TBufferRef TSourceFrames::TakeForPicture(GstClockTime pts) {
    // Declared before the lock_guard, so it is destroyed after the lock is released, and its
    // buffers are unreffed outside the lock.
    std::deque<TEntry> dropped;  // let go of outside the lock
    TBufferRef found;
    std::lock_guard lock(m_mutex);
    // Example: kept frames at 0, 40 and 80 ms. A picture at 80 ms drops 0 and 40 and takes 80; a
    // picture at 60 ms drops 0 and 40, stops at 80 and takes nothing.
    while (!m_read.empty()) {
        TEntry& front = m_read.front();
        // When either timestamp is invalid, the front frame is taken whatever its time.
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
    // Pushed even when null, so that m_drawn holds one entry per picture and TakeForEncoded pairs
    // encoded frames with pictures by position.
    m_drawn.push_back(found);
    return found;
}

TBufferRef TSourceFrames::TakeForEncoded() {
    std::lock_guard lock(m_mutex);
    // An empty queue gives a null reference, and OnEncoded then leaves the frame alone.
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

void OverlayInBand(GstPad* decoderSrc, std::shared_ptr<TSourceFrames> frames,
                   std::shared_ptr<Tdv_sceneDetect> display,
                   std::shared_ptr<Tdv_Superposer> overlay) {
    auto band = std::make_shared<TBandOverlay>();
    band->Frames = std::move(frames);
    band->Display = std::move(display);
    band->Overlay = std::move(overlay);
    // Downstream events are probed as well, so that the caps event reaches Configure before the
    // first buffer.
    gst_pad_add_probe(decoderSrc,
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      OnBandPicture, new std::shared_ptr<TBandOverlay>(std::move(band)),
                      DeleteShared<TBandOverlay>);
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
    // Without ForceAspect the caps carry no pixel-aspect-ratio, so whatever aspect comes from
    // upstream is accepted.
    if (target.ForceAspect) {
        // Example: PAL 720 x 16/15 = 768 over 576 is 4:3, and 720 x 64/45 = 1024 over 576 is 16:9;
        // NTSC 720 x 8/9 = 640 over 480 is 4:3, and 720 x 32/27 over 480 is 16:9.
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
    // n-threads is a guint, so the varargs value must be passed unsigned.
    g_object_set(convert.get(), "n-threads", 2u, nullptr);
    // Nearest chroma both ways: where nothing is drawn, a picture decoded and
    // encoded again gets back the chroma it had, with no blur added.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    return convert;
}

}  // namespace tavrel
