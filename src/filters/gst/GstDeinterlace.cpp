/*
 * Wraps TDeinterlacer as a GstVideoFilter element that rewrites packed RGB or BGR frames in place.
 * Caps negotiation configures the deinterlacer with the frame width and channel order; before each
 * buffer the "enabled" property decides passthrough, and otherwise TransformIp maps the frame for
 * writing and runs ProcessInPlace. Every failure, whether allocation, mapping or an unexpected
 * frame size, becomes an element error that stops the stream. The enabled flag is shared with the
 * application's threads under the object lock, while the deinterlacer is touched only from the
 * streaming thread.
 */
#include "filters/gst/GstDeinterlace.h"

#include <gst/video/gstvideofilter.h>
#include <gst/video/video.h>

#include <exception>

#include "filters/Deinterlace.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_deinterlace_debug);
#define GST_CAT_DEFAULT tavrel_deinterlace_debug

namespace tavrel {

namespace {

// Owned by the element: created in tdv_deinter_init and deleted in Finalize.
struct TDeinterlaceAdapterState {
    // Configured by the caps and run on the frames: streaming thread only.
    TDeinterlacer deinterlacer;
    // Under the object lock.
    bool enabled = true;
};

enum {
    kPropEnabled = 1,
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_DV_DEINTER (tavrel::DeinterlaceElementType())
G_DECLARE_FINAL_TYPE(Tdv_deinter, tdv_deinter, TAVREL, DV_DEINTER, GstVideoFilter)
G_END_DECLS

struct _Tdv_deinter {
    GstVideoFilter parent;
    tavrel::TDeinterlaceAdapterState* state;
};

G_DEFINE_TYPE(Tdv_deinter, tdv_deinter, GST_TYPE_VIDEO_FILTER)

namespace {

// Only packed 24-bit RGB and BGR are accepted, since TransformIp hands plane 0 alone to a
// TPicture24.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ RGB, BGR }")));
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ RGB, BGR }")));

tavrel::TDeinterlaceAdapterState* StateOf(gpointer element) {
    return TAVREL_DV_DEINTER(element)->state;
}

// The object lock is held only while the flag is copied, never while a frame is processed.
bool Enabled(gpointer element) {
    GST_OBJECT_LOCK(element);
    const bool enabled = StateOf(element)->enabled;
    GST_OBJECT_UNLOCK(element);
    return enabled;
}

gboolean SetInfo(GstVideoFilter* filter, GstCaps* /*incaps*/, GstVideoInfo* in,
                 GstCaps* /*outcaps*/, GstVideoInfo* /*out*/) {
    // Any format other than BGR is treated as RGB; the templates allow only these two.
    const tavrel::TChannelOrder order = GST_VIDEO_INFO_FORMAT(in) == GST_VIDEO_FORMAT_BGR
                                            ? tavrel::TChannelOrder::Bgr
                                            : tavrel::TChannelOrder::Rgb;
    try {
        // Configure may throw, an allocation proportional to the width for instance; the exception
        // becomes an element error, and returning FALSE fails the negotiation.
        StateOf(filter)->deinterlacer.Configure(GST_VIDEO_INFO_WIDTH(in), order);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(filter, RESOURCE, NO_SPACE_LEFT,
                          ("Mémoire insuffisante pour désentrelacer la vidéo"),
                          ("%d pixels a row: %s", GST_VIDEO_INFO_WIDTH(in), e.what()));
        return FALSE;
    }
    GST_DEBUG_OBJECT(filter, "deinterlacing %dx%d %s", GST_VIDEO_INFO_WIDTH(in),
                     GST_VIDEO_INFO_HEIGHT(in), GST_VIDEO_INFO_NAME(in));
    return TRUE;
}

// Follows the property frame by frame: in passthrough the frames are not
// even made writable (no copy of a shared frame).
void BeforeTransform(GstBaseTransform* trans, GstBuffer* /*buffer*/) {
    // Read before every buffer, so a change of the property applies from the next frame on.
    gst_base_transform_set_passthrough(trans, !Enabled(trans));
}

// In place of the video filter's own, which lets a frame it cannot map pass
// on unchanged with a mere warning: here that stops the stream.
GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    GstVideoFilter* filter = GST_VIDEO_FILTER(trans);
    // A buffer can arrive before any caps were set; without in_info there is nothing to map it
    // with.
    if (!filter->negotiated) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Format d'image inconnu du désentrelaceur"),
                          ("a frame before any caps"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstVideoFrame frame;
    // NO_REF keeps the mapped frame from taking its own reference on the buffer, which would make
    // the buffer count as shared and not writable.
    const auto flags = static_cast<GstMapFlags>(static_cast<int>(GST_MAP_READWRITE) |
                                                static_cast<int>(GST_VIDEO_FRAME_MAP_FLAG_NO_REF));
    if (!gst_video_frame_map(&frame, &filter->in_info, buffer, flags)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, WRITE,
                          ("Impossible de modifier une image à désentrelacer"),
                          ("the frame could not be mapped for writing"));
        return GST_FLOW_ERROR;
    }
    // Packed RGB has a single plane, so plane 0 with its stride describes the whole picture.
    const tavrel::TPicture24 picture{
        static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)};
    const bool done = StateOf(trans)->deinterlacer.ProcessInPlace(picture);
    // Unmapped before the result is checked, so the mapping is released on failure as on success.
    gst_video_frame_unmap(&frame);
    if (!done) {
        GST_ELEMENT_ERROR(
            trans, STREAM, FORMAT, ("Image de taille inattendue : désentrelacement impossible"),
            ("%dx%d, stride %d", picture.Width, picture.Height, static_cast<int>(picture.Stride)));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    switch (id) {
        case tavrel::kPropEnabled:
            // Written under the object lock so that Enabled, called on the streaming thread, never
            // sees the flag mid-change.
            GST_OBJECT_LOCK(object);
            StateOf(object)->enabled = g_value_get_boolean(value);
            GST_OBJECT_UNLOCK(object);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    switch (id) {
        case tavrel::kPropEnabled:
            // Enabled takes the object lock itself, so no lock is taken here.
            g_value_set_boolean(value, Enabled(object));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void Finalize(GObject* object) {
    // Deleted before the parent finalizes, while the instance struct still holds the pointer.
    delete TAVREL_DV_DEINTER(object)->state;
    G_OBJECT_CLASS(tdv_deinter_parent_class)->finalize(object);
}

}  // namespace

static void tdv_deinter_class_init(Tdv_deinterClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    g_object_class_install_property(
        objectClass, tavrel::kPropEnabled,
        g_param_spec_boolean("enabled", "Enabled",
                             "Deinterlace the frames; off, they pass untouched", TRUE,
                             static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                      GST_PARAM_MUTABLE_PLAYING)));
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Ombrix dv_deinter", "Filter/Effect/Video/Deinterlace",
        "Replaces the combed pixels of interlaced pictures by the average of their neighbours",
        "Tavrel");
    filterClass->set_info = SetInfo;
    transClass->before_transform = BeforeTransform;
    transClass->transform_ip = TransformIp;
    // Only in place: the video filter's copying transform would pass frames
    // on without deinterlacing them.
    transClass->transform = nullptr;
    // With passthrough on, TransformIp is not called at all, so disabled frames pass untouched.
    transClass->transform_ip_on_passthrough = FALSE;
    // The frames are written into: in passthrough they could arrive
    // read-only, shared with another branch.
    transClass->passthrough_on_same_caps = FALSE;
    GST_DEBUG_CATEGORY_INIT(tavrel_deinterlace_debug, "tavrel_deinterlace", 0,
                            "Tavrel's deinterlacer");
}

static void tdv_deinter_init(Tdv_deinter* self) {
    self->state = new tavrel::TDeinterlaceAdapterState();
    // Processing in place is what lets TransformIp write into the incoming buffer instead of a new
    // output buffer.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
    // The video filter drops late frames by default; in a conversion every
    // frame must reach the file.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(self), FALSE);
}

namespace tavrel {

GType DeinterlaceElementType() {
    // The GType is registered on first call through G_DEFINE_TYPE's get_type function.
    return tdv_deinter_get_type();
}

}  // namespace tavrel
