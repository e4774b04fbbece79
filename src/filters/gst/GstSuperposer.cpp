/*
 * Wraps a Tdv_Superposer as an in-place GStreamer transform on packed RGB pictures. Each instance
 * owns a TAdapterState: a shared overlay, swapped under the object lock and copied out by
 * OverlayOf at each use, plus the negotiated video info and two flags that only the streaming
 * thread touches. Start clears the flags, SetCaps records the format and calls StartStreaming on
 * the first caps of a run, and TransformIp maps each buffer for writing and lets the overlay draw
 * into it, offering KeepFrame as a callback that holds the picture. Properties go straight to the
 * overlay's setters and are read back from its Settings snapshot.
 */
#include "filters/gst/GstSuperposer.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>

#include <exception>

GST_DEBUG_CATEGORY_STATIC(tavrel_superposer_debug);
#define GST_CAT_DEFAULT tavrel_superposer_debug

namespace tavrel {

namespace {

// The overlay an element draws with (swapped under the object lock) and the
// format of the stream (streaming thread only).
struct TAdapterState {
    // Never null: SetSuperposer refuses a null overlay, so every OverlayOf caller may dereference
    // its result.
    std::shared_ptr<Tdv_Superposer> superposer = std::make_shared<Tdv_Superposer>();
    // Filled by SetCaps and read by TransformIp and by the KeepFrame callback; its format, size
    // and stride describe the buffers being mapped.
    GstVideoInfo info;
    bool negotiated = false;
    bool streaming = false;  // StartStreaming given for this run
};

// Property ids start at 1 because GObject does not accept property id 0.
enum {
    kPropX = 1,
    kPropY,
    kPropAlignment,
    kPropWhen,
    kPropDurationSeconds,
    kPropBorder,
    kPropBorderColor,
    kPropFont,
    kPropEnabled,
    kPropDeinterlace,
    kPropKeepPicture,
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_SUPERPOSER (tavrel::SuperposerElementType())
G_DECLARE_FINAL_TYPE(TavrelSuperposer, tavrel_superposer, TAVREL, SUPERPOSER, GstBaseTransform)
G_END_DECLS

struct _TavrelSuperposer {
    GstBaseTransform parent;
    tavrel::TAdapterState* state;
};

G_DEFINE_TYPE(TavrelSuperposer, tavrel_superposer, GST_TYPE_BASE_TRANSFORM)

namespace {

GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("RGB")));
GstStaticPadTemplate kSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("RGB")));

// No lock: the state pointer is set in the instance init and only freed in Finalize, so it is
// fixed for the element's whole life.
tavrel::TAdapterState* StateOf(gpointer element) {
    return TAVREL_SUPERPOSER(element)->state;
}

// The overlay is copied under the object lock so a swap from another thread cannot free it
// mid-frame; the copy keeps it alive for the caller.
std::shared_ptr<tavrel::Tdv_Superposer> OverlayOf(gpointer element) {
    GST_OBJECT_LOCK(element);
    std::shared_ptr<tavrel::Tdv_Superposer> overlay = StateOf(element)->superposer;
    GST_OBJECT_UNLOCK(element);
    return overlay;
}

// A frame the overlay keeps for GrabCurrent: a reading map of the buffer,
// which holds a reference on it. The buffer cannot be written while it is
// kept (anything downstream that would write copies it first), and goes
// back to its pool when the overlay takes the next one.
struct TKeptFrame : tavrel::TKeptPicture {
    GstVideoFrame Frame;
    bool Mapped = false;
    // Unmaps only when the map succeeded; a failed map leaves Frame uninitialised and must not be
    // unmapped.
    ~TKeptFrame() override {
        if (Mapped) gst_video_frame_unmap(&Frame);
    }
};

// Makes a second, read-only map of the same buffer; the TKeptFrame keeps it mapped, and so holds
// the buffer, until the last shared_ptr to it goes away. Returns null when the map fails, and the
// half-built object is then destroyed without unmapping.
std::shared_ptr<const tavrel::TKeptPicture> KeepFrame(GstBuffer* buffer, const GstVideoInfo& info) {
    auto kept = std::make_shared<TKeptFrame>();
    kept->Mapped = gst_video_frame_map(&kept->Frame, &info, buffer, GST_MAP_READ);
    if (!kept->Mapped) return nullptr;
    kept->Picture = tavrel::TRgbPicture{
        static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&kept->Frame, 0)),
        GST_VIDEO_FRAME_WIDTH(&kept->Frame), GST_VIDEO_FRAME_HEIGHT(&kept->Frame),
        GST_VIDEO_FRAME_PLANE_STRIDE(&kept->Frame, 0)};
    return kept;
}

// Frame duration in 100-nanosecond units: 25/1 gives 10,000,000 × 1 / 25 = 400,000, and 30000/1001
// gives 333,666.67, rounded to 333,667. A zero or negative rate (such as the 0/1 of variable-rate
// streams) gives 0.
std::int64_t FrameDurationHns(const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FPS_N(&info) <= 0 || GST_VIDEO_INFO_FPS_D(&info) <= 0) return 0;
    return static_cast<std::int64_t>(gst_util_uint64_scale_round(
        10000000, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)));
}

// Clears both flags at the start of each run, so the first caps of the new run start the overlay
// again and no frame is drawn before caps arrive.
gboolean Start(GstBaseTransform* trans) {
    tavrel::TAdapterState* state = StateOf(trans);
    state->streaming = false;
    state->negotiated = false;
    return TRUE;
}

gboolean SetCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* /*outcaps*/) {
    tavrel::TAdapterState* state = StateOf(trans);
    // A failed parse leaves negotiated false, so TransformIp rejects every buffer until valid caps
    // arrive.
    if (!gst_video_info_from_caps(&state->info, incaps)) {
        GST_WARNING_OBJECT(trans, "caps %" GST_PTR_FORMAT " are no video format", incaps);
        state->negotiated = false;
        return FALSE;
    }
    state->negotiated = true;
    // The first caps of a run start it; later ones (a new size) are taken up
    // by the overlay with the next picture.
    if (!state->streaming) {
        // The size and frame duration given here come from the first caps of the run only.
        OverlayOf(trans)->StartStreaming(GST_VIDEO_INFO_WIDTH(&state->info),
                                         GST_VIDEO_INFO_HEIGHT(&state->info),
                                         FrameDurationHns(state->info));
        state->streaming = true;
    }
    return TRUE;
}

// Since passthrough is off, the base transform makes the buffer writable before calling this,
// which lets the frame be mapped for reading and writing.
GstFlowReturn TransformIp(GstBaseTransform* trans, GstBuffer* buffer) {
    tavrel::TAdapterState* state = StateOf(trans);
    if (!state->negotiated) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("Format vidéo inconnu pour l'incrustation"),
                          ("no caps before the first buffer"));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &state->info, buffer, GST_MAP_READWRITE)) {
        GST_ELEMENT_ERROR(
            trans, STREAM, FAILED, ("Impossible de lire l'image vidéo à incruster"),
            ("the buffer could not be mapped as %dx%d RGB", GST_VIDEO_INFO_WIDTH(&state->info),
             GST_VIDEO_INFO_HEIGHT(&state->info)));
        return GST_FLOW_ERROR;
    }
    // Width and height come from the mapped frame, which follows the negotiated info, and the
    // stride gives the row step including padding.
    const tavrel::TRgbPicture picture{
        static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
        GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
        GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)};
    // One copy of the overlay serves the whole frame, so a swap during the call affects only the
    // next picture.
    const std::shared_ptr<tavrel::Tdv_Superposer> overlay = OverlayOf(trans);
    GstFlowReturn result = GST_FLOW_OK;
    // The line source and the deinterlacer are other people's code: nothing
    // they throw may unwind through GStreamer.
    try {
        // The keeper captures the buffer and the state rather than a finished copy, so a picture
        // is mapped again only when the overlay calls it.
        const auto keeper = [buffer, state] { return KeepFrame(buffer, state->info); };
        if (!overlay->Transform(picture, keeper)) {
            // The message bytes are kept in a named QByteArray so constData() stays valid while
            // the error is posted.
            const QByteArray why = overlay->LastError().toUtf8();
            GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("%s", why.constData()), (nullptr));
            result = GST_FLOW_ERROR;
        }
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant l'incrustation du texte"),
                          ("%s", e.what()));
        result = GST_FLOW_ERROR;
    } catch (...) {
        GST_ELEMENT_ERROR(trans, LIBRARY, FAILED, ("Erreur pendant l'incrustation du texte"),
                          (nullptr));
        result = GST_FLOW_ERROR;
    }
    gst_video_frame_unmap(&frame);
    return result;
}

// Each case hands its value to the overlay at once. The unsigned values fit in an int because
// their param specs cap them at 1000 or below.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    const std::shared_ptr<tavrel::Tdv_Superposer> overlay = OverlayOf(object);
    switch (id) {
        case tavrel::kPropX:
            overlay->SetX(static_cast<int>(g_value_get_uint(value)));
            break;
        case tavrel::kPropY:
            overlay->SetY(static_cast<int>(g_value_get_uint(value)));
            break;
        case tavrel::kPropAlignment:
            overlay->SetAlignment(static_cast<int>(g_value_get_uint(value)));
            break;
        case tavrel::kPropWhen:
            overlay->SetWhen(static_cast<int>(g_value_get_uint(value)));
            break;
        case tavrel::kPropDurationSeconds:
            overlay->SetDurationSeconds(g_value_get_int(value));
            break;
        case tavrel::kPropBorder:
            overlay->SetBorderSize(static_cast<int>(g_value_get_uint(value)));
            break;
        case tavrel::kPropBorderColor: {
            // An unparsable colour leaves the current outline colour unchanged and only logs a
            // warning.
            const QColor colour(QString::fromUtf8(g_value_get_string(value)));
            if (colour.isValid())
                overlay->SetBorderColor(colour);
            else
                GST_WARNING_OBJECT(object, "border colour \"%s\" ignored",
                                   g_value_get_string(value));
            break;
        }
        case tavrel::kPropFont: {
            tavrel::TOverlayFont font;
            // A font string OverlayFontFromString cannot parse likewise leaves the font unchanged.
            if (tavrel::OverlayFontFromString(QString::fromUtf8(g_value_get_string(value)), font))
                overlay->SetFont(font);
            else
                GST_WARNING_OBJECT(object, "font \"%s\" ignored", g_value_get_string(value));
            break;
        }
        case tavrel::kPropEnabled:
            overlay->SetEnabled(g_value_get_boolean(value));
            break;
        case tavrel::kPropDeinterlace:
            overlay->SetDeinterlace(g_value_get_boolean(value));
            break;
        case tavrel::kPropKeepPicture:
            overlay->SetKeepPicture(g_value_get_boolean(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    // Reads one Settings snapshot, so every case answers from the same state even while the
    // overlay is being changed.
    const tavrel::TSuperposerSettings s = OverlayOf(object)->Settings();
    switch (id) {
        case tavrel::kPropX:
            g_value_set_uint(value, static_cast<guint>(s.X));
            break;
        case tavrel::kPropY:
            g_value_set_uint(value, static_cast<guint>(s.Y));
            break;
        case tavrel::kPropAlignment:
            g_value_set_uint(value, static_cast<guint>(s.Alignment));
            break;
        case tavrel::kPropWhen:
            g_value_set_uint(value, static_cast<guint>(s.When));
            break;
        case tavrel::kPropDurationSeconds:
            g_value_set_int(value, s.DurationSeconds);
            break;
        case tavrel::kPropBorder:
            g_value_set_uint(value, static_cast<guint>(s.BorderSize));
            break;
        case tavrel::kPropBorderColor:
            // Written back as "#rrggbb", the same form the setter parses; g_value_set_string
            // copies the string before the temporary byte array is destroyed.
            g_value_set_string(value, s.BorderColor.name(QColor::HexRgb).toUtf8().constData());
            break;
        case tavrel::kPropFont:
            g_value_set_string(value, tavrel::OverlayFontToString(s.Font).toUtf8().constData());
            break;
        case tavrel::kPropEnabled:
            g_value_set_boolean(value, s.Enabled);
            break;
        case tavrel::kPropDeinterlace:
            g_value_set_boolean(value, s.Deinterlace);
            break;
        case tavrel::kPropKeepPicture:
            g_value_set_boolean(value, s.KeepPicture);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

// Drops this element's reference to the overlay; an overlay given by SetSuperposer stays alive
// with its other owners.
void Finalize(GObject* object) {
    delete TAVREL_SUPERPOSER(object)->state;
    G_OBJECT_CLASS(tavrel_superposer_parent_class)->finalize(object);
}

// MUTABLE_PLAYING allows these properties to be set while the pipeline plays, which SetProperty
// supports by handing each value to the overlay as it arrives.
constexpr auto kFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING);

void InstallProperties(GObjectClass* c) {
    // The default values of x, y, alignment, when, duration, border, font and the flags come from
    // this default-constructed settings object, so they match what a new overlay starts with.
    const tavrel::TSuperposerSettings d;  // the values an overlay starts with
    const auto uintProp = [c](guint id, const char* name, const char* blurb, guint max,
                              int initial) {
        g_object_class_install_property(
            c, id,
            g_param_spec_uint(name, name, blurb, 0, max, static_cast<guint>(initial), kFlags));
    };
    const auto boolProp = [c](guint id, const char* name, const char* blurb, bool initial) {
        g_object_class_install_property(c, id,
                                        g_param_spec_boolean(name, name, blurb, initial, kFlags));
    };
    uintProp(tavrel::kPropX, "x", "Anchor of the lines, thousandths of the width", 1000, d.X);
    uintProp(tavrel::kPropY, "y", "Bottom of the lines, thousandths of the height", 1000, d.Y);
    uintProp(tavrel::kPropAlignment, "alignment",
             "0 left, 1 centred, 2 right, 3 centred in the picture like a subtitle", 3,
             d.Alignment);
    uintProp(tavrel::kPropWhen, "when", "0 always, 1 once, 2 at each new scene, 3 at each new day",
             3, d.When);
    // A signed int, unlike the other numbers, because it mirrors the int DurationSeconds; the spec
    // limits it to 0..3600.
    g_object_class_install_property(
        c, tavrel::kPropDurationSeconds,
        g_param_spec_int("duration-seconds", "duration-seconds",
                         "Seconds the lines show under the rules that count down", 0, 3600,
                         d.DurationSeconds, kFlags));
    uintProp(tavrel::kPropBorder, "border", "Outline thickness in pixels",
             tavrel::Tdv_Superposer::kMaxBorderSize, d.BorderSize);
    g_object_class_install_property(
        c, tavrel::kPropBorderColor,
        g_param_spec_string("border-color", "border-color", "Outline colour, #rrggbb", "#000000",
                            kFlags));
    // The default string is built from the default font through OverlayFontToString, the same form
    // GetProperty returns.
    g_object_class_install_property(
        c, tavrel::kPropFont,
        g_param_spec_string("font", "font",
                            "Family,size (points or auto),style (bold+italic+underline or "
                            "normal),#rrggbb",
                            tavrel::OverlayFontToString(d.Font).toUtf8().constData(), kFlags));
    boolProp(tavrel::kPropEnabled, "enabled", "Draw the lines", d.Enabled);
    boolProp(tavrel::kPropDeinterlace, "deinterlace", "Output the deinterlaced picture",
             d.Deinterlace);
    boolProp(tavrel::kPropKeepPicture, "keep-picture",
             "Keep each picture for grabs of the current picture", d.KeepPicture);
}

}  // namespace

static void tavrel_superposer_class_init(TavrelSuperposerClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* transClass = GST_BASE_TRANSFORM_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    InstallProperties(objectClass);
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Ombrix cf_Superposer", "Filter/Effect/Video",
        "Draws the recording date and time into the picture", "Tavrel");
    transClass->start = Start;
    transClass->set_caps = SetCaps;
    transClass->transform_ip = TransformIp;
    // The lines are drawn into the buffer itself: never passed through as
    // it came (it may be shared, or read-only).
    transClass->passthrough_on_same_caps = FALSE;
    // Also off, so TransformIp is never called on a buffer passed through untouched.
    transClass->transform_ip_on_passthrough = FALSE;
    GST_DEBUG_CATEGORY_INIT(tavrel_superposer_debug, "tavrel_superposer", 0,
                            "Tavrel's date overlay");
}

// Only the overlay pointer and flags get C++ construction through new; the video info is a C
// struct and needs gst_video_info_init before any use.
static void tavrel_superposer_init(TavrelSuperposer* self) {
    self->state = new tavrel::TAdapterState();
    gst_video_info_init(&self->state->info);
}

namespace tavrel {

GType SuperposerElementType() {
    return tavrel_superposer_get_type();
}

// Null for a null element or one of another type.
std::shared_ptr<Tdv_Superposer> SuperposerOf(GstElement* element) {
    if (!element || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_SUPERPOSER)) return nullptr;
    return OverlayOf(element);
}

// A null overlay is ignored, so the element always keeps one to draw with.
void SetSuperposer(GstElement* element, std::shared_ptr<Tdv_Superposer> superposer) {
    if (!element || !superposer || !G_TYPE_CHECK_INSTANCE_TYPE(element, TAVREL_TYPE_SUPERPOSER))
        return;
    GST_OBJECT_LOCK(element);
    StateOf(element)->superposer = std::move(superposer);
    GST_OBJECT_UNLOCK(element);
}

// Does nothing on any element SuperposerOf refuses; otherwise sets the reader and line source on
// the overlay currently in use.
void SetSuperposerSources(GstElement* element, std::shared_ptr<Tdv_sceneDetect> reader,
                          std::shared_ptr<TLineSource> lines) {
    const std::shared_ptr<Tdv_Superposer> overlay = SuperposerOf(element);
    if (!overlay) return;
    overlay->SetReader(std::move(reader));
    overlay->SetLineSource(std::move(lines));
}

}  // namespace tavrel
