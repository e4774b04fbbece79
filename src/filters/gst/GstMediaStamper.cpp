/*
 * Wraps a shared TDV_MediaStamper in a passthrough GstBaseTransform that hands each buffer's
 * offsets, timestamp, duration and size to the stamper without touching the buffer. Start calls
 * StartStreaming, and SetCaps passes the caps' frame rate, or 0/0 when there is none. TransformIp
 * turns the buffer fields into TSampleTimes, in units of 100 ns and -1 when missing, then calls
 * Stamp. The stamper pointer is read and replaced only under the object lock. Each callback works
 * on its own shared_ptr copy, so a stamper replaced meanwhile stays alive until the call returns.
 */
#include "filters/gst/GstMediaStamper.h"

#include <gst/base/gstbasetransform.h>

#include <exception>

GST_DEBUG_CATEGORY_STATIC(tavrel_media_stamper_debug);
#define GST_CAT_DEFAULT tavrel_media_stamper_debug

namespace tavrel {

namespace {

// The stamper an element feeds, swapped only under the object lock.
struct TStamperAdapterState {
    // Each element starts with a stamper of its own, which SetMediaStamper may replace.
    std::shared_ptr<TDV_MediaStamper> stamper = std::make_shared<TDV_MediaStamper>();
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_MEDIA_STAMPER (tavrel::MediaStamperElementType())
G_DECLARE_FINAL_TYPE(TavrelMediaStamper, tavrel_media_stamper, TAVREL, MEDIA_STAMPER,
                     GstBaseTransform)
G_END_DECLS

struct _TavrelMediaStamper {
    GstBaseTransform parent;
    tavrel::TStamperAdapterState* state;
};

G_DEFINE_TYPE(TavrelMediaStamper, tavrel_media_stamper, GST_TYPE_BASE_TRANSFORM)

namespace {

GstStaticPadTemplate kSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

// Returns a copy of the pointer taken under the lock, so the caller keeps the stamper alive
// without holding the lock.
std::shared_ptr<tavrel::TDV_MediaStamper> StamperOf(gpointer element) {
    GST_OBJECT_LOCK(element);
    std::shared_ptr<tavrel::TDV_MediaStamper> stamper =
        TAVREL_MEDIA_STAMPER(element)->state->stamper;
    GST_OBJECT_UNLOCK(element);
    return stamper;
}

// Frames per second that caps announce; false when they announce none.
bool FrameRateOf(const GstCaps* caps, int& num, int& den) {
    // Only the first structure of the caps is read.
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    // A zero or negative numerator or denominator counts as no frame rate.
    return gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0;
}

std::int64_t ToHns(GstClockTime time) {
    // One second is 1e9 ns, or 10000000 in these units. For example, 40 ms gives 400000.
    // GST_CLOCK_TIME_NONE gives -1.
    return GST_CLOCK_TIME_IS_VALID(time) ? static_cast<std::int64_t>(time / 100) : -1;
}

std::int64_t Frames(guint64 offset) {
    // GST_BUFFER_OFFSET_NONE and any offset above G_MAXINT64 both become -1.
    return offset == GST_BUFFER_OFFSET_NONE || offset > G_MAXINT64 ? -1
                                                                   : static_cast<gint64>(offset);
}

gboolean Start(GstBaseTransform* trans) {
    try {
        StamperOf(trans)->StartStreaming();
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, INIT, ("Impossible de démarrer l'horodatage des trames"),
                          ("%s", e.what()));
        return FALSE;
    }
    return TRUE;
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* /*outcaps*/) {
    int num = 0;
    int den = 0;
    // Caps without a usable rate set the rate to 0/0 instead of keeping the previous one.
    if (!FrameRateOf(incaps, num, den)) num = den = 0;
    StamperOf(trans)->SetFrameRate(num, den);
    return TRUE;
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    tavrel::TSampleTimes sample;
    sample.OffsetFrames = Frames(GST_BUFFER_OFFSET(buffer));
    sample.OffsetEndFrames = Frames(GST_BUFFER_OFFSET_END(buffer));
    sample.PtsHns = ToHns(GST_BUFFER_PTS(buffer));
    sample.DurationHns = ToHns(GST_BUFFER_DURATION(buffer));
    // Length is the buffer size in bytes.
    sample.Length = gst_buffer_get_size(buffer);
    try {
        StamperOf(trans)->Stamp(sample);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant l'horodatage d'une trame"),
                          ("%s", e.what()));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

void Finalize(GObject* object) {
    delete TAVREL_MEDIA_STAMPER(object)->state;
    G_OBJECT_CLASS(tavrel_media_stamper_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_media_stamper_class_init(TavrelMediaStamperClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = Finalize;
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Ombrix DV_Mediastamper", "Filter/Analyzer",
                                          "Keeps the frame numbers of the last buffer", "Tavrel");
    transClass->start = Start;
    transClass->set_caps = SetCaps;
    transClass->transform_ip = TransformIp;
    // Lets TransformIp run for every buffer even though the element is always passthrough.
    transClass->transform_ip_on_passthrough = TRUE;
    GST_DEBUG_CATEGORY_INIT(tavrel_media_stamper_debug, "tavrel_mediastamper", 0,
                            "Tavrel's media stamper");
}

static void tavrel_media_stamper_init(TavrelMediaStamper* self) {
    self->state = new tavrel::TStamperAdapterState();
    // Nothing is written: buffers stay shared and are never copied.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

namespace tavrel {

GType MediaStamperElementType() {
    return tavrel_media_stamper_get_type();
}

std::shared_ptr<TDV_MediaStamper> MediaStamperOf(GstElement* element) {
    // Returns nullptr for a null element or one of another type.
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_MEDIA_STAMPER)) return nullptr;
    return StamperOf(element);
}

void SetMediaStamper(GstElement* element, std::shared_ptr<TDV_MediaStamper> stamper) {
    // A null stamper or an element of another type is ignored.
    if (!element || !stamper || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_MEDIA_STAMPER))
        return;
    GST_OBJECT_LOCK(element);
    TAVREL_MEDIA_STAMPER(element)->state->stamper = std::move(stamper);
    GST_OBJECT_UNLOCK(element);
}

}  // namespace tavrel
