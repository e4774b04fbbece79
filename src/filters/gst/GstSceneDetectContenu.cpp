/*
 * Wraps a TSceneDetectContenu as a GStreamer video filter that reads each picture and passes it on
 * unchanged. The element's state holds a shared pointer to the detector, and every entry point
 * copies that pointer under the object lock through DetectorOf. A detector swapped in by
 * SetSceneDetectContenu therefore takes effect at the next call, while the one already in use
 * stays alive until that call ends. Start calls StartStreaming, SetInfo sizes the detector for YUV
 * input, TransformIp maps each frame and feeds it through Probe, and the end of stream calls
 * EndOfStream before the event goes downstream. Exceptions from the detector become posted element
 * errors.
 */
#include "filters/gst/GstSceneDetectContenu.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <exception>

GST_DEBUG_CATEGORY_STATIC(tavrel_scene_contenu_debug);
#define GST_CAT_DEFAULT tavrel_scene_contenu_debug

namespace tavrel {

namespace {

// Allocated with new in the instance init and deleted in Finalize. The GObject instance struct
// holds only a pointer to it because GObject zero-fills instances without running C++
// constructors, and a shared_ptr member needs one.
struct TContenuAdapterState {
    // Swapped under the object lock, used by the streaming thread.
    std::shared_ptr<TSceneDetectContenu> detector = std::make_shared<TSceneDetectContenu>();
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_SCENE_DETECT_CONTENU (tavrel::SceneDetectContenuElementType())
G_DECLARE_FINAL_TYPE(TSceneDetectContenuElement, tavrel_scene_detect_contenu, TAVREL,
                     SCENE_DETECT_CONTENU, GstVideoFilter)
G_END_DECLS

struct _TSceneDetectContenuElement {
    GstVideoFilter parent;
    tavrel::TContenuAdapterState* state;
};

G_DEFINE_TYPE(TSceneDetectContenuElement, tavrel_scene_detect_contenu, GST_TYPE_VIDEO_FILTER)

namespace {

// The detector's own RGB, and the planar YUV of the decoders (DV gives I420
// for PAL and Y41B for NTSC).
#define TAVREL_CONTENU_CAPS GST_VIDEO_CAPS_MAKE("{ RGB, BGR, I420, YV12, Y42B, Y41B, Y444 }")

// Sink and source take the same caps list, so the element never changes the format and needs no
// caps transform of its own.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
                                                             GST_STATIC_CAPS(TAVREL_CONTENU_CAPS));
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                                                            GST_STATIC_CAPS(TAVREL_CONTENU_CAPS));

// Copies the shared pointer while holding the object lock, so a concurrent SetSceneDetectContenu
// cannot free the detector during a frame; the caller's copy keeps it alive.
std::shared_ptr<tavrel::TSceneDetectContenu> DetectorOf(gpointer element) {
    GST_OBJECT_LOCK(element);
    std::shared_ptr<tavrel::TSceneDetectContenu> detector =
        TAVREL_SCENE_DETECT_CONTENU(element)->state->detector;
    GST_OBJECT_UNLOCK(element);
    return detector;
}

bool IsRgb(GstVideoFormat format) {
    return format == GST_VIDEO_FORMAT_RGB || format == GST_VIDEO_FORMAT_BGR;
}

// Runs when the element starts streaming, before any caps or frames, so the detector begins each
// run from its start state.
gboolean Start(GstBaseTransform* trans) {
    DetectorOf(trans)->StartStreaming();
    return TRUE;
}

// Called by the video filter base each time caps are set. RGB needs no setup because the detector
// reads its own form directly; YUV sizes are checked and prepared by ConfigureYuv, and a refusal
// fails the negotiation.
gboolean SetInfo(GstVideoFilter* filter, GstCaps* /*incaps*/, GstVideoInfo* in,
                 GstCaps* /*outcaps*/, GstVideoInfo* /*out*/) {
    if (IsRgb(GST_VIDEO_INFO_FORMAT(in))) return TRUE;
    try {
        if (!DetectorOf(filter)->ConfigureYuv(GST_VIDEO_INFO_WIDTH(in),
                                              GST_VIDEO_INFO_HEIGHT(in))) {
            GST_ELEMENT_ERROR(filter, STREAM, FORMAT, ("Taille d'image impossible à analyser"),
                              ("%dx%d", GST_VIDEO_INFO_WIDTH(in), GST_VIDEO_INFO_HEIGHT(in)));
            return FALSE;
        }
    } catch (const std::exception& e) {
        // ConfigureYuv may allocate per-size buffers, so an exception here is reported as running
        // out of memory rather than as a format problem.
        GST_ELEMENT_ERROR(filter, RESOURCE, NO_SPACE_LEFT,
                          ("Mémoire insuffisante pour analyser les images"), ("%s", e.what()));
        return FALSE;
    }
    return TRUE;
}

// The picture as the detector takes it: the bytes of an RGB picture, or the
// planes of a YUV one. Runs the command's cut hook on a cut.
bool Probe(tavrel::TSceneDetectContenu& detector, const GstVideoFrame& frame) {
    const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
    if (IsRgb(format)) {
        const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        // The length counts whole rows including stride padding: for 720x576 RGB with a stride of
        // 2160 bytes this is 2160 × 576 = 1,244,160 bytes.
        const std::size_t length =
            static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)) *
            static_cast<std::size_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
        detector.ProcessSample(std::span<const std::uint8_t>(data, length));
        return true;
    }
    tavrel::TYuvPicture p;
    // YV12 stores V before U, so planes 1 and 2 swap roles: I420 has U in plane 1, YV12 has V
    // there.
    const int u = format == GST_VIDEO_FORMAT_YV12 ? 2 : 1;
    const int v = format == GST_VIDEO_FORMAT_YV12 ? 1 : 2;
    p.Y = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    p.U = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, u));
    p.V = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, v));
    p.StrideY = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    p.StrideU = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, u);
    p.StrideV = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, v);
    p.Width = GST_VIDEO_FRAME_WIDTH(&frame);
    p.Height = GST_VIDEO_FRAME_HEIGHT(&frame);
    // The subsampling of component 1 gives the chroma shifts: I420 gives 1 and 1, Y42B gives 1 and
    // 0, Y41B gives 2 and 0, Y444 gives 0 and 0.
    p.ChromaShiftX = GST_VIDEO_FORMAT_INFO_W_SUB(frame.info.finfo, 1);
    p.ChromaShiftY = GST_VIDEO_FORMAT_INFO_H_SUB(frame.info.finfo, 1);
    // A false return means the picture did not match what the detector was configured for;
    // TransformIp turns it into a stream error.
    return detector.ProcessYuv(p);
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    // negotiated and in_info are filled in by the video filter base after SetInfo succeeds; a
    // buffer before that has no known layout to map.
    if (!filter->negotiated) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Format d'image inconnu de l'analyse"),
                          ("a frame before any caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstVideoFrame frame;
    // NO_REF maps without adding a reference to the buffer, so the passthrough buffer's
    // writability is unchanged while it is mapped.
    const auto flags = static_cast<GstMapFlags>(static_cast<int>(GST_MAP_READ) |
                                                static_cast<int>(GST_VIDEO_FRAME_MAP_FLAG_NO_REF));
    if (!gst_video_frame_map(&frame, &filter->in_info, buffer, flags)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, READ, ("Impossible de lire une image à analyser"),
                          ("the frame could not be mapped"));
        return GST_FLOW_ERROR;
    }
    GstFlowReturn result = GST_FLOW_OK;
    // The cut hook writes the command's scene file: nothing it throws may
    // unwind through GStreamer.
    try {
        const std::shared_ptr<tavrel::TSceneDetectContenu> detector = DetectorOf(trans);
        // The log reports the picture's number as FramesSeen() minus one, and how many probes
        // Count(0) found changed out of ProbeWindow().
        if (Probe(*detector, frame)) {
            GST_LOG_OBJECT(trans, "picture %" G_GINT64_FORMAT ": %d of %d probes changed",
                           detector->FramesSeen() - 1, detector->Count(0), detector->ProbeWindow());
        } else {
            GST_ELEMENT_ERROR(
                trans, STREAM, FORMAT, ("Image de taille inattendue : analyse impossible"),
                ("%dx%d", GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame)));
            result = GST_FLOW_ERROR;
        }
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant l'analyse des images"),
                          ("%s", e.what()));
        result = GST_FLOW_ERROR;
    } catch (...) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant l'analyse des images"),
                          (nullptr));
        result = GST_FLOW_ERROR;
    }
    // Reached on every path after a successful map, including the error branches, so the frame is
    // always unmapped before returning.
    gst_video_frame_unmap(&frame);
    return result;
}

// Runs EndOfStream before handing the event to the parent class, so the last scene and the end
// hook are reported before the end of stream travels downstream.
gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        try {
            DetectorOf(trans)->EndOfStream();
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur à la fin de l'analyse des images"),
                              ("%s", e.what()));
        } catch (...) {
            GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur à la fin de l'analyse des images"),
                              (nullptr));
        }
    }
    // Errors posted by the end hook do not hold the event back: it is forwarded in every case and
    // the parent's result is returned.
    return GST_BASE_TRANSFORM_CLASS(tavrel_scene_detect_contenu_parent_class)
        ->sink_event(trans, event);
}

// Never called (TransformIp takes the frames), but the video filter keeps
// the passthrough look at the frames only for a class that has one.
GstFlowReturn TransformFrameIp(GstVideoFilter*, GstVideoFrame*) {
    return GST_FLOW_OK;
}

// Deleting the state drops only this element's reference; a detector shared through
// SetSceneDetectContenu lives on with its other owners.
void Finalize(GObject* object) {
    delete TAVREL_SCENE_DETECT_CONTENU(object)->state;
    G_OBJECT_CLASS(tavrel_scene_detect_contenu_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_scene_detect_contenu_class_init(TSceneDetectContenuElementClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);
    objectClass->finalize = Finalize;
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Ombrix SceneContenuDetecter", "Filter/Analyzer/Video",
        "Finds the scene cuts of a video from sudden changes of its pictures", "Tavrel");
    filterClass->set_info = SetInfo;
    filterClass->transform_frame_ip = TransformFrameIp;
    transClass->start = Start;
    transClass->transform_ip = TransformIp;
    // With no copy transform, in-place is the only path, and TransformIp always receives the
    // original buffer.
    transClass->transform = nullptr;
    transClass->sink_event = SinkEvent;
    // The pictures are only read: they pass as they are, shared.
    transClass->transform_ip_on_passthrough = TRUE;
    GST_DEBUG_CATEGORY_INIT(tavrel_scene_contenu_debug, "tavrel_scenedetectcontenu", 0,
                            "Tavrel's content scene detector");
}

static void tavrel_scene_detect_contenu_init(TSceneDetectContenuElement* self) {
    self->state = new tavrel::TContenuAdapterState();
    // Passthrough from the start: the buffers go downstream as they arrived, and
    // transform_ip_on_passthrough still calls TransformIp for each.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
    // Every picture counts: none is dropped as late.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}

namespace tavrel {

GType SceneDetectContenuElementType() {
    return tavrel_scene_detect_contenu_get_type();
}

// Returns null for a null element or one of another type, so callers can probe any element.
std::shared_ptr<TSceneDetectContenu> SceneDetectContenuOf(GstElement* element) {
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_SCENE_DETECT_CONTENU))
        return nullptr;
    return DetectorOf(element);
}

// A null detector is ignored, so the element always keeps a detector and DetectorOf never returns
// null.
void SetSceneDetectContenu(GstElement* element, std::shared_ptr<TSceneDetectContenu> detector) {
    if (!element || !detector ||
        !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_SCENE_DETECT_CONTENU))
        return;
    GST_OBJECT_LOCK(element);
    TAVREL_SCENE_DETECT_CONTENU(element)->state->detector = std::move(detector);
    GST_OBJECT_UNLOCK(element);
}

}  // namespace tavrel
