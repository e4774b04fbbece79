/*
 * Wraps the pure DV header rewriter in an in-place GstBaseTransform. Each DV buffer is mapped for
 * writing and handed to the rewriter the element currently holds, together with the source frame
 * number read from the buffer's reference-timestamp meta. The rewriter sits behind a shared
 * pointer in per-instance state, and property handlers, SetDvHeader and the streaming thread all
 * reach it through the object lock. Each frame takes its own reference, so a swap during that
 * frame cannot free the rewriter it uses. After each frame the rewriter's counters drive warnings
 * that are posted at most once per run, and a run begins at the base class start callback.
 */
#include "filters/gst/GstDvHeader.h"

#include <gst/base/gstbasetransform.h>

#include <exception>

GST_DEBUG_CATEGORY_STATIC(tavrel_dv_header_debug);
#define GST_CAT_DEFAULT tavrel_dv_header_debug

namespace tavrel {

namespace {

// The rewriter an element applies, swapped only under the object lock. The
// settings live in the rewriter, which hands each frame one consistent set.
struct THeaderAdapterState {
    // Each element starts with a rewriter of its own. SetDvHeader replaces it but never with null,
    // so the streaming path and the property handlers can always dereference it.
    std::shared_ptr<Tdv_DVheader> header = std::make_shared<Tdv_DVheader>();
    // What was already said in this run (streaming thread only).
    bool toldOutOfRange = false;
    bool toldWithoutRoom = false;
    bool toldNoSnapshot = false;
};

// Property ids start at 1 because GObject reserves id 0.
enum {
    kPropCopyHeaders = 1,
    kPropRewriteAspect,
    kPropAspect16x9,
    kPropTimeShift,
    kPropIntroduceDatecode,
    kPropStartDatecode,
    kPropStandardConversion,
};

// The caps that name our source frame numbers among the reference timestamps
// a buffer may carry.
GstCaps* SourceFrameCaps() {
    // Built once and kept for the life of the process. TagSourceFrame attaches the meta under
    // these caps, and SourceFrameOf looks it up by the same caps.
    static GstCaps* caps = gst_caps_new_empty_simple("timestamp/x-tavrel-source-frame");
    return caps;
}

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_DV_HEADER (tavrel::DvHeaderElementType())
G_DECLARE_FINAL_TYPE(TavrelDvHeader, tavrel_dv_header, TAVREL, DV_HEADER, GstBaseTransform)
G_END_DECLS

struct _TavrelDvHeader {
    GstBaseTransform parent;
    // Owned by the element: created in tavrel_dv_header_init and deleted in Finalize.
    tavrel::THeaderAdapterState* state;
};

G_DEFINE_TYPE(TavrelDvHeader, tavrel_dv_header, GST_TYPE_BASE_TRANSFORM)

namespace {

// 25 Mbit/s DV only, interleaved or video alone: DV50 and DV100 frames have
// another layout, refused when the caps say so.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));
// Same caps as the sink, because frames are rewritten in place and leave in the format they
// arrived in.
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));

tavrel::THeaderAdapterState* StateOf(gpointer element) {
    return TAVREL_DV_HEADER(element)->state;
}

// Copies the shared pointer under the object lock, so the caller holds its own reference. If
// SetDvHeader swaps the rewriter meanwhile, the old one lives until this copy is dropped.
std::shared_ptr<tavrel::Tdv_DVheader> HeaderOf(gpointer element) {
    GST_OBJECT_LOCK(element);
    std::shared_ptr<tavrel::Tdv_DVheader> header = StateOf(element)->header;
    GST_OBJECT_UNLOCK(element);
    return header;
}

// Called by the base class when streaming starts. It clears the once-per-run warning flags and
// tells the rewriter held at that moment to begin a new run.
gboolean Start(GstBaseTransform* trans) {
    tavrel::THeaderAdapterState* state = StateOf(trans);
    state->toldOutOfRange = state->toldWithoutRoom = state->toldNoSnapshot = false;
    HeaderOf(trans)->StartStreaming();
    return TRUE;
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* /*outcaps*/) {
    const GstStructure* s = gst_caps_get_structure(incaps, 0);
    // The version defaults to 25, so caps without a dvversion field are accepted. Only an explicit
    // other version is refused, and returning FALSE makes negotiation fail.
    int version = 25;
    if (s && gst_structure_get_int(s, "dvversion", &version) && version != 25) {
        GST_WARNING_OBJECT(trans, "DV version %d: not a stream the rewriter knows", version);
        return FALSE;
    }
    return TRUE;
}

// Tells once per run what the rewriter had to leave undone.
void Report(GstBaseTransform* trans, const tavrel::TDvHeaderCounters& counters) {
    tavrel::THeaderAdapterState* state = StateOf(trans);
    // Only whether a counter is above zero matters here. The flags keep each warning to one
    // posting per run, however many later frames raise the same counter.
    if (counters.DatecodesOutOfRange > 0 && !state->toldOutOfRange) {
        state->toldOutOfRange = true;
        GST_ELEMENT_WARNING(trans, STREAM, FAILED,
                            ("Datecode hors des années 1990 à 2089 : des trames gardent leur "
                             "datecode d'origine"),
                            ("shifted or introduced datecode out of range"));
    }
    if (counters.DatecodesWithoutRoom > 0 && !state->toldWithoutRoom) {
        state->toldWithoutRoom = true;
        GST_ELEMENT_WARNING(trans, STREAM, FAILED,
                            ("Aucune place pour le datecode dans des trames : elles gardent "
                             "leur datecode d'origine"),
                            ("no pack slot for the datecode"));
    }
    // This one goes to the debug log only; unlike the two above, nothing is posted on the bus.
    if (counters.HeaderCopiesSkipped > 0 && !state->toldNoSnapshot) {
        state->toldNoSnapshot = true;
        GST_WARNING_OBJECT(trans, "header copy asked, but no frame read by the datecode reader");
    }
}

GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    GstMapInfo map;
    // In place with passthrough off, the base class hands over a buffer it can write into. A map
    // failure still ends the stream with an error rather than passing the frame on unrewritten.
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, WRITE, ("Impossible de modifier une trame DV"),
                          ("the buffer could not be mapped for writing"));
        return GST_FLOW_ERROR;
    }
    GstFlowReturn result = GST_FLOW_OK;
    tavrel::TDvHeaderCounters counters;
    try {
        // The reference is taken again for every frame, so a rewriter swapped in by SetDvHeader is
        // used from the next frame on.
        const std::shared_ptr<tavrel::Tdv_DVheader> header = HeaderOf(trans);
        // SourceFrameOf gives -1 when the buffer carries no source-frame tag.
        header->ProcessFrame(std::span<std::uint8_t>(map.data, map.size),
                             tavrel::SourceFrameOf(buffer));
        // The counters come from the same rewriter that processed the frame, even if another has
        // been swapped in since.
        counters = header->Counters();
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant la réécriture d'une trame DV"),
                          ("%s", e.what()));
        result = GST_FLOW_ERROR;
    } catch (...) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant la réécriture d'une trame DV"),
                          (nullptr));
        result = GST_FLOW_ERROR;
    }
    // Unmapped on every path, including the caught exceptions, before any warning is posted.
    gst_buffer_unmap(buffer, &map);
    // After an error only the error message stands; no counter warnings are added to it.
    if (result == GST_FLOW_OK) Report(trans, counters);
    return result;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    // Runs under the same object lock as HeaderOf and SetDvHeader, so a property always lands on
    // the rewriter the element holds at that moment.
    GST_OBJECT_LOCK(object);
    tavrel::Tdv_DVheader& header = *StateOf(object)->header;
    switch (id) {
        case tavrel::kPropCopyHeaders:
            header.SetCopyHeaders(g_value_get_boolean(value));
            break;
        case tavrel::kPropRewriteAspect:
            header.SetRewriteAspect(g_value_get_boolean(value));
            break;
        case tavrel::kPropAspect16x9:
            header.SetAspect16x9(g_value_get_boolean(value));
            break;
        case tavrel::kPropTimeShift:
            header.SetTimeShift(g_value_get_double(value));
            break;
        case tavrel::kPropIntroduceDatecode:
            header.SetIntroduceDatecode(g_value_get_boolean(value));
            break;
        case tavrel::kPropStartDatecode:
            header.SetStartDatecode(g_value_get_double(value));
            break;
        case tavrel::kPropStandardConversion:
            header.SetStandardConversion(g_value_get_boolean(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    GST_OBJECT_LOCK(object);
    const tavrel::Tdv_DVheader& header = *StateOf(object)->header;
    // One settings snapshot serves every property. start-datecode is instead read from the
    // rewriter itself, so it shows the running value that advances per frame rather than the value
    // last set.
    const tavrel::TDvHeaderSettings settings = header.Settings();
    switch (id) {
        case tavrel::kPropCopyHeaders:
            g_value_set_boolean(value, settings.CopyHeaders);
            break;
        case tavrel::kPropRewriteAspect:
            g_value_set_boolean(value, settings.RewriteAspect);
            break;
        case tavrel::kPropAspect16x9:
            g_value_set_boolean(value, settings.Aspect16x9);
            break;
        case tavrel::kPropTimeShift:
            g_value_set_double(value, settings.TimeShift);
            break;
        case tavrel::kPropIntroduceDatecode:
            g_value_set_boolean(value, settings.IntroduceDatecode);
            break;
        case tavrel::kPropStartDatecode:
            g_value_set_double(value, header.StartDatecode());
            break;
        case tavrel::kPropStandardConversion:
            g_value_set_boolean(value, settings.StandardConversion);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
    GST_OBJECT_UNLOCK(object);
}

void Finalize(GObject* object) {
    // Deleting the state drops only the element's reference to the rewriter. A rewriter also held
    // through DvHeaderOf or SetDvHeader outlives the element.
    delete TAVREL_DV_HEADER(object)->state;
    G_OBJECT_CLASS(tavrel_dv_header_parent_class)->finalize(object);
}

// GST_PARAM_MUTABLE_PLAYING lets every property be set while frames flow; each frame reads the
// rewriter's settings as they stand when it arrives.
constexpr GParamFlags kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                        GST_PARAM_MUTABLE_PLAYING);

void InstallBoolean(GObjectClass* klass, guint id, const char* name, const char* nick,
                    const char* blurb, gboolean byDefault) {
    g_object_class_install_property(klass, id,
                                    g_param_spec_boolean(name, nick, blurb, byDefault, kFlags));
}

void InstallDouble(GObjectClass* klass, guint id, const char* name, const char* nick,
                   const char* blurb) {
    // The full double range is accepted, with a default of 0, so negative day values pass through
    // unchanged.
    g_object_class_install_property(
        klass, id, g_param_spec_double(name, nick, blurb, -G_MAXDOUBLE, G_MAXDOUBLE, 0, kFlags));
}

}  // namespace

static void tavrel_dv_header_class_init(TavrelDvHeaderClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    InstallBoolean(objectClass, tavrel::kPropCopyHeaders, "copy-headers", "Copy headers",
                   "Put the header, subcode and VAUX blocks read by the datecode reader into "
                   "each frame",
                   TRUE);
    InstallBoolean(objectClass, tavrel::kPropRewriteAspect, "rewrite-aspect", "Rewrite aspect",
                   "Rewrite the display mode of each frame", FALSE);
    InstallBoolean(objectClass, tavrel::kPropAspect16x9, "aspect-16x9", "Aspect 16:9",
                   "Aspect written by rewrite-aspect: 16:9, else 4:3", FALSE);
    InstallDouble(objectClass, tavrel::kPropTimeShift, "time-shift", "Time shift",
                  "Days added to the datecode of each frame");
    InstallBoolean(objectClass, tavrel::kPropIntroduceDatecode, "introduce-datecode",
                   "Introduce datecode", "Write a running datecode into each frame", FALSE);
    InstallDouble(objectClass, tavrel::kPropStartDatecode, "start-datecode", "Start datecode",
                  "Datecode of the next frame (days since 30 December 1899); it advances by "
                  "one frame duration per frame");
    InstallBoolean(objectClass, tavrel::kPropStandardConversion, "standard-conversion",
                   "Standard conversion",
                   "Each frame shows a source frame of the other standard: write its datecode "
                   "and aspect, and a timecode of the frame's own standard",
                   FALSE);
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Ombrix cf_DVHeader", "Filter/Video",
                                          "Rewrites the headers, datecode and aspect of DV frames",
                                          "Tavrel");
    transClass->start = Start;
    transClass->set_caps = SetCaps;
    transClass->transform_ip = TransformIp;
    // The frames are written into: in passthrough they could arrive
    // read-only, shared with another branch.
    transClass->passthrough_on_same_caps = FALSE;
    GST_DEBUG_CATEGORY_INIT(tavrel_dv_header_debug, "tavrel_dvheader", 0,
                            "Tavrel's DV header rewriter");
}

static void tavrel_dv_header_init(TavrelDvHeader* self) {
    self->state = new tavrel::THeaderAdapterState();
    // Fixes the transform as in-place: transform_ip works on the incoming buffer and no output
    // buffer is allocated.
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

namespace tavrel {

GType DvHeaderElementType() {
    return tavrel_dv_header_get_type();
}

// Returns null for a null element or one of another type. Otherwise it returns a shared reference
// that stays valid even if the element later gets another rewriter.
std::shared_ptr<Tdv_DVheader> DvHeaderOf(GstElement* element) {
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_DV_HEADER)) return nullptr;
    return HeaderOf(element);
}

void SetDvHeader(GstElement* element, std::shared_ptr<Tdv_DVheader> header) {
    // A null header is ignored, so the element is never left without a rewriter.
    if (!element || !header || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_DV_HEADER)) return;
    GST_OBJECT_LOCK(element);
    StateOf(element)->header = std::move(header);
    GST_OBJECT_UNLOCK(element);
}

void SetDvHeaderDetector(GstElement* element, std::shared_ptr<const Tdv_sceneDetect> detector) {
    // Does nothing for elements of another type. The detector is set on the rewriter held now, so
    // it is not carried over to one given later with SetDvHeader.
    if (const std::shared_ptr<Tdv_DVheader> header = DvHeaderOf(element))
        header->SetDetector(std::move(detector));
}

void SetDvHeaderStandardHook(GstElement* element, TStandardFrameHook hook) {
    if (const std::shared_ptr<Tdv_DVheader> header = DvHeaderOf(element))
        header->SetStandardFrameHook(std::move(hook));
}

void TagSourceFrame(GstBuffer* buffer, std::int64_t index) {
    if (!buffer || index < 0) return;
    // A negative index tags nothing, so SourceFrameOf later reports -1 for that buffer. A valid
    // index is stored as the meta's timestamp, with no duration.
    gst_buffer_add_reference_timestamp_meta(buffer, SourceFrameCaps(),
                                            static_cast<GstClockTime>(index), GST_CLOCK_TIME_NONE);
}

std::int64_t SourceFrameOf(GstBuffer* buffer) {
    if (!buffer) return -1;
    const GstReferenceTimestampMeta* meta =
        gst_buffer_get_reference_timestamp_meta(buffer, SourceFrameCaps());
    // Values above G_MAXINT64, including GST_CLOCK_TIME_NONE, cannot come from TagSourceFrame, so
    // they read as -1, like a missing meta.
    return meta && meta->timestamp <= static_cast<GstClockTime>(G_MAXINT64)
               ? static_cast<std::int64_t>(meta->timestamp)
               : -1;
}

}  // namespace tavrel
