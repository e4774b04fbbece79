/*
 * Passes DV frames through unchanged while feeding each mapped frame to a shared Tdv_sceneDetect
 * kernel, held with a streaming flag in per-instance state. Start clears the flag, and the first
 * accepted caps of a run call StartStreaming with the frame duration taken from the framerate.
 * Each buffer then goes to ProcessSample, and EOS calls EndOfStream before clearing the flag.
 * Properties forward to the kernel's setters and getters, and exceptions from the kernel become
 * element errors. Helpers at the end let callers fetch or replace the kernel.
 */
#include "filters/gst/GstDvSceneDetect.h"

#include <gst/base/gstbasetransform.h>

#include <exception>
#include <mutex>

// GST_CAT_DEFAULT routes the GST_WARNING_OBJECT calls below to this category, which class_init
// registers.
GST_DEBUG_CATEGORY_STATIC(tavrel_dv_scene_detect_debug);
#define GST_CAT_DEFAULT tavrel_dv_scene_detect_debug

namespace tavrel {

namespace {

// The kernel an element feeds. The detector is swapped only while the
// element is stopped; the settings are properties, read and written under
// the object lock, and handed to the kernel, which takes them atomically.
struct TAdapterState {
    // A default kernel lets the element run without SetDvSceneDetect; the shared_ptr keeps a copy
    // from DetectorOf alive if the kernel is swapped.
    std::shared_ptr<Tdv_sceneDetect> detector = std::make_shared<Tdv_sceneDetect>();
    bool streaming = false;  // StartStreaming given for this run
};

// Property ids start at 1 because GObject reserves 0.
enum {
    kPropDisplayMode = 1,
    kPropDisplayDuration,
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_DV_SCENE_DETECT (tavrel::DvSceneDetectElementType())
G_DECLARE_FINAL_TYPE(TavrelDvSceneDetect, tavrel_dv_scene_detect, TAVREL, DV_SCENE_DETECT,
                     GstBaseTransform)
G_END_DECLS

struct _TavrelDvSceneDetect {
    GstBaseTransform parent;
    // Allocated with new in tavrel_dv_scene_detect_init and deleted in Finalize, because GObject
    // instance memory runs no C++ constructors or destructors.
    tavrel::TAdapterState* state;
};

// Also defines tavrel_dv_scene_detect_parent_class, which SinkEvent and Finalize chain up to.
G_DEFINE_TYPE(TavrelDvSceneDetect, tavrel_dv_scene_detect, GST_TYPE_BASE_TRANSFORM)

namespace {

// Only what the reader can read: 25 Mbit/s DV, interleaved or video alone.
// DV50 and DV100 come as other versions and are not DV to this element.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));
// The source caps match the sink caps, because frames leave exactly as they came in.
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));

tavrel::TAdapterState* StateOf(gpointer element) {
    return TAVREL_DV_SCENE_DETECT(element)->state;
}

// The pointer is copied under the object lock so a concurrent SetDvSceneDetect cannot drop the
// kernel while the caller still uses it; the caller then works without the lock.
std::shared_ptr<tavrel::Tdv_sceneDetect> DetectorOf(gpointer element) {
    GST_OBJECT_LOCK(element);
    std::shared_ptr<tavrel::Tdv_sceneDetect> detector = StateOf(element)->detector;
    GST_OBJECT_UNLOCK(element);
    return detector;
}

// Runs when the element starts, so the next caps begin a fresh run with StartStreaming.
gboolean Start(GstBaseTransform* trans) {
    StateOf(trans)->streaming = false;
    return TRUE;
}

// Caps without dvversion keep the default 25 and are accepted; dvversion=50, for example, returns
// FALSE and negotiation fails.
gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* /*outcaps*/) {
    const GstStructure* s = gst_caps_get_structure(incaps, 0);
    int version = 25;
    if (s && gst_structure_get_int(s, "dvversion", &version) && version != 25) {
        GST_WARNING_OBJECT(trans, "DV version %d: not a stream the reader can read", version);
        return FALSE;
    }
    tavrel::TAdapterState* state = StateOf(trans);
    // The first caps of a run start it; later renegotiations keep its state.
    if (!state->streaming) {
        // FrameDurationFromCaps gives 0 when the caps carry no usable framerate.
        DetectorOf(trans)->StartStreaming(tavrel::FrameDurationFromCaps(incaps));
        state->streaming = true;
    }
    return TRUE;
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, READ, ("Impossible de lire une trame DV"),
                          ("the buffer could not be mapped"));
        return GST_FLOW_ERROR;
    }
    GstFlowReturn result = GST_FLOW_OK;
    // The reader runs the command's hooks (its writers): nothing they throw
    // may unwind through GStreamer.
    try {
        DetectorOf(trans)->ProcessSample(std::span<const std::uint8_t>(map.data, map.size));
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant la lecture du datecode"),
                          ("%s", e.what()));
        result = GST_FLOW_ERROR;
    } catch (...) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant la lecture du datecode"),
                          (nullptr));
        result = GST_FLOW_ERROR;
    }
    // Unmapping after the try blocks releases the buffer on success and on every caught exception
    // alike.
    gst_buffer_unmap(buffer, &map);
    return result;
}

gboolean SinkEvent(GstBaseTransform* trans, GstEvent* event) {
    // Every other event goes straight to the base class.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        tavrel::TAdapterState* state = StateOf(trans);
        const std::shared_ptr<tavrel::Tdv_sceneDetect> detector = DetectorOf(trans);
        try {
            // If EOS comes before any caps, the kernel is started with a zero frame duration so
            // that EndOfStream always follows a StartStreaming.
            if (!state->streaming) detector->StartStreaming(0);
            detector->EndOfStream();
        } catch (const std::exception& e) {
            GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur à la fin de la lecture du datecode"),
                              ("%s", e.what()));
        } catch (...) {
            GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur à la fin de la lecture du datecode"),
                              (nullptr));
        }
        // Cleared even when the kernel threw, so a later run starts the kernel again.
        state->streaming = false;
    }
    // Chaining up forwards EOS and all other events downstream and returns the base class's
    // result.
    return GST_BASE_TRANSFORM_CLASS(tavrel_dv_scene_detect_parent_class)->sink_event(trans, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    const std::shared_ptr<tavrel::Tdv_sceneDetect> detector = DetectorOf(object);
    switch (id) {
        case tavrel::kPropDisplayMode:
            // The param spec limits the value to 0..3, so the cast to std::uint8_t loses nothing.
            detector->SetMode(static_cast<std::uint8_t>(g_value_get_uint(value)));
            break;
        case tavrel::kPropDisplayDuration:
            // The value is handed over in seconds.
            detector->SetDisplayDuration(g_value_get_int(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    const std::shared_ptr<tavrel::Tdv_sceneDetect> detector = DetectorOf(object);
    switch (id) {
        case tavrel::kPropDisplayMode:
            g_value_set_uint(value, detector->Mode());
            break;
        case tavrel::kPropDisplayDuration: {
            // Reports seconds as frames times the frame duration in 100 ns units, divided by 10^7
            // and truncated. For example, 125 frames at 400000 gives 5. When the kernel reports no
            // positive duration, the result is 0.
            const std::int64_t frame = detector->FrameDurationHns();
            const int frames = detector->DisplayDurationFrames();
            g_value_set_int(value, frame > 0 ? static_cast<int>(frames * frame / 10000000) : 0);
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

// The state is deleted before chaining up, so the parent finalizes last.
void Finalize(GObject* object) {
    delete TAVREL_DV_SCENE_DETECT(object)->state;
    G_OBJECT_CLASS(tavrel_dv_scene_detect_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_dv_scene_detect_class_init(TavrelDvSceneDetectClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    // GST_PARAM_MUTABLE_PLAYING marks the property as changeable while the pipeline plays.
    g_object_class_install_property(
        objectClass, tavrel::kPropDisplayMode,
        g_param_spec_uint("display-mode", "Display mode",
                          "When the date lines show: 0 always, 1 once, 2 at each scene, 3 at "
                          "each day",
                          0, 3, 0,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                   GST_PARAM_MUTABLE_PLAYING)));
    g_object_class_install_property(
        objectClass, tavrel::kPropDisplayDuration,
        g_param_spec_int("display-duration", "Display duration",
                         "Seconds the lines show in the modes that count down", 0, 3600, 0,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                  GST_PARAM_MUTABLE_PLAYING)));
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Ombrix dv_sceneDetect", "Filter/Analyzer/Video",
        "Reads the datecode of DV frames and finds scene breaks", "Tavrel");
    transClass->start = Start;
    transClass->set_caps = SetCaps;
    transClass->transform_ip = TransformIp;
    transClass->sink_event = SinkEvent;
    // With passthrough_on_same_caps FALSE the base class does not switch passthrough on its own.
    // transform_ip_on_passthrough TRUE keeps TransformIp called while init holds the element in
    // passthrough.
    transClass->passthrough_on_same_caps = FALSE;
    transClass->transform_ip_on_passthrough = TRUE;
    GST_DEBUG_CATEGORY_INIT(tavrel_dv_scene_detect_debug, "tavrel_dv_scenedetect", 0,
                            "Tavrel's datecode reader");
}

static void tavrel_dv_scene_detect_init(TavrelDvSceneDetect* self) {
    // One state per instance, freed in Finalize.
    self->state = new tavrel::TAdapterState();
    // The reader never writes into a frame: running in passthrough keeps
    // buffers shared (no copy behind a tee) while transform_ip still sees
    // every one of them.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}

namespace tavrel {

// Exposes the type for callers outside this file, such as element registration.
GType DvSceneDetectElementType() {
    return tavrel_dv_scene_detect_get_type();
}

// Returns nullptr for a null element or one of another type.
std::shared_ptr<Tdv_sceneDetect> DvSceneDetectOf(GstElement* element) {
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_DV_SCENE_DETECT))
        return nullptr;
    return DetectorOf(element);
}

// A null element, a null detector or an element of another type is silently ignored.
void SetDvSceneDetect(GstElement* element, std::shared_ptr<Tdv_sceneDetect> detector) {
    if (!element || !detector || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_DV_SCENE_DETECT))
        return;
    // Writing under the object lock pairs with DetectorOf, so readers see either the old or the
    // new kernel.
    GST_OBJECT_LOCK(element);
    StateOf(element)->detector = std::move(detector);
    GST_OBJECT_UNLOCK(element);
}

// Returns the frame duration in 100 ns units, rounded. 25/1 gives 400000 and 30000/1001 gives
// 333667. Missing caps, an absent framerate or a non-positive part gives 0.
std::int64_t FrameDurationFromCaps(const GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return 0;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int num = 0;
    int den = 0;
    if (!gst_structure_get_fraction(s, "framerate", &num, &den) || num <= 0 || den <= 0) return 0;
    return static_cast<std::int64_t>(gst_util_uint64_scale_round(10000000, den, num));
}

}  // namespace tavrel
