/*
 * Writes the raw PCM sound reaching its sink pad into a WAV file through a Tdv_WaveDest, as a
 * GstBaseSink that runs without clock sync. SetCaps builds the format block the file will
 * describe, and EnsureOpen opens the file lazily on the first buffer, a gap or the end of stream,
 * so nothing is created before a format is known. Failures go through Fail, which aborts the
 * writer, sets Failed so later calls write nothing, and posts an error. The end of stream goes on
 * only after Close succeeds, and each entry point runs under Guarded so no C++ exception reaches
 * GStreamer.
 */
#include "filters/gst/GstWaveDest.h"

#include <gst/audio/audio.h>
#include <gst/base/gstbasesink.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "filters/WaveDest.h"
#include "filters/gst/WriterError.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_wave_dest_debug);
#define GST_CAT_DEFAULT tavrel_wave_dest_debug

namespace tavrel {

namespace {

// The writer and what the stream told of its format. The location is a
// property, read and written under the mutex; everything else belongs to
// the streaming thread, and to start and stop, which never run beside it.
struct TWaveDestState {
    // Guards only Location, which property calls may touch from any thread.
    std::mutex Mutex;
    std::string Location;

    Tdv_WaveDest Writer;
    std::vector<std::uint8_t> Format;  // empty until the caps arrive
    std::uint32_t Rate = 0;
    // Never zero once Format is filled: SetCaps rejects caps whose bytes per frame are 0, and
    // WriteSilence divides by this value.
    std::uint32_t BytesPerFrame = 0;
    std::uint8_t Silence = 0;  // 0x80 for unsigned 8-bit sound
    bool Failed = false;       // an error was posted: nothing more is written
};

enum {
    kPropLocation = 1,
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_WAVE_DEST (tavrel::WaveDestElementType())
G_DECLARE_FINAL_TYPE(TavrelWaveDest, tavrel_wave_dest, TAVREL, WAVE_DEST, GstBaseSink)
G_END_DECLS

struct _TavrelWaveDest {
    GstBaseSink parent;
    tavrel::TWaveDestState* state;
};

G_DEFINE_TYPE(TavrelWaveDest, tavrel_wave_dest, GST_TYPE_BASE_SINK)

namespace {

using tavrel::TWaveDestState;

// What a WAVE_FORMAT_PCM block describes.
GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { U8, S16LE, S24LE, S32LE }, "
                    "layout = (string) interleaved, rate = (int) [ 1, 2147483647 ], "
                    "channels = (int) [ 1, 8 ]"));

TWaveDestState* StateOf(gpointer element) {
    return TAVREL_WAVE_DEST(element)->state;
}

// Abort comes first so a failed file is not left in place, then Failed stops EnsureOpen from
// opening it again in this run.
void Fail(GstBaseSink* sink, tavrel::TWriteStep step, int errnoValue, const std::string& message) {
    TWaveDestState* state = StateOf(sink);
    state->Writer.Abort();
    state->Failed = true;
    tavrel::PostWriterError(GST_ELEMENT(sink), step, errnoValue, message, GST_RESOURCE_ERROR,
                            GST_RESOURCE_ERROR_WRITE);
}

// The file is created by the first sound, or by the end of a stream
// without any, once the format is known.
bool EnsureOpen(GstBaseSink* sink) {
    // Failed is checked first, so after an error no file is reopened and no further error is
    // posted through this path.
    TWaveDestState* state = StateOf(sink);
    if (state->Failed) return false;
    if (state->Writer.IsOpen()) return true;
    std::string location;
    {
        std::lock_guard lock(state->Mutex);
        // The location is copied under the mutex, so a property write from another thread cannot
        // change it halfway through the open.
        location = state->Location;
    }
    // A stream that ends or gaps without ever getting caps reaches here with no format; it posts
    // an error with errno 0 instead of creating a file with no format.
    if (state->Format.empty()) {
        Fail(sink, tavrel::TWriteStep::Open, 0,
             "Aucun format de son n'est parvenu au fichier « " + location +
                 " » : il n'est pas créé.");
        return false;
    }
    if (!state->Writer.Open(location, state->Format)) {
        Fail(sink, tavrel::TWriteStep::Open, state->Writer.ErrorNumber(),
             state->Writer.ErrorMessage());
        return false;
    }
    return true;
}

// Any write failure aborts the file through Fail, so the caller only has to stop.
bool WriteBytes(GstBaseSink* sink, std::span<const std::uint8_t> bytes) {
    TWaveDestState* state = StateOf(sink);
    if (state->Writer.Write(bytes)) return true;
    Fail(sink, tavrel::TWriteStep::Write, state->Writer.ErrorNumber(),
         state->Writer.ErrorMessage());
    return false;
}

// A gap of the stream is silence of its duration.
bool WriteSilence(GstBaseSink* sink, GstClockTime duration) {
    TWaveDestState* state = StateOf(sink);
    // A gap of no or unknown duration writes nothing.
    if (!GST_CLOCK_TIME_IS_VALID(duration) || duration == 0) return true;
    // Sample frames are rounded before multiplying, so the byte count is always whole frames: 0.5
    // s at 48,000 Hz stereo S16LE (4 bytes per frame) gives 24,000 × 4 = 96,000 bytes.
    std::uint64_t bytes =
        gst_util_uint64_scale_round(duration, state->Rate, GST_SECOND) * state->BytesPerFrame;
    // The block is at most 64 KiB, cut down to whole frames: with 4 bytes per frame it is 65,536
    // bytes; with 6 it is 10,922 × 6 = 65,532. In the example 96,000 bytes go out as 65,536 then
    // 30,464.
    const std::vector<std::uint8_t> block(
        std::min<std::uint64_t>(bytes, 65536 / state->BytesPerFrame * state->BytesPerFrame),
        state->Silence);
    while (bytes > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, block.size()));
        if (!WriteBytes(sink, std::span(block).first(n))) return false;
        bytes -= n;
    }
    return true;
}

// Clears what a previous run left behind; Rate and BytesPerFrame are not reset, but the empty
// Format keeps them from being used until new caps arrive.
gboolean Start(GstBaseSink* sink) {
    TWaveDestState* state = StateOf(sink);
    state->Writer.Abort();
    state->Format.clear();
    state->Failed = false;
    return TRUE;
}

gboolean Stop(GstBaseSink* sink) {
    // A stream stopped before its end leaves no file.
    StateOf(sink)->Writer.Abort();
    return TRUE;
}

// Nothing may unwind through GStreamer (in practice: memory).
template <typename TResult, typename TBody>
TResult Guarded(GstBaseSink* sink, TResult failed, TBody&& body) {
    try {
        return body();
    } catch (...) {
        StateOf(sink)->Writer.Abort();
        StateOf(sink)->Failed = true;
        GST_ELEMENT_ERROR(sink, RESOURCE, WRITE,
                          ("Erreur interne du fichier WAV : mémoire insuffisante."), (nullptr));
        return failed;
    }
}

// The writer is not touched here: the format only takes effect when EnsureOpen opens the file.
gboolean SetCapsUnguarded(GstBaseSink* sink, GstCaps* caps) {
    TWaveDestState* state = StateOf(sink);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_BPF(&info) == 0) return FALSE;
    std::vector<std::uint8_t> format =
        tavrel::PcmWaveFormat(static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info)),
                              static_cast<std::uint16_t>(GST_AUDIO_INFO_CHANNELS(&info)),
                              static_cast<std::uint16_t>(GST_AUDIO_INFO_WIDTH(&info)));
    // New caps with the same format block are accepted mid-stream; only a different format aborts
    // the file, since its header describes one format.
    if (state->Writer.IsOpen() && format != state->Format) {
        Fail(sink, tavrel::TWriteStep::Write, 0,
             "Le format du son change en cours de route : un fichier WAV n'en décrit qu'un, il "
             "n'est pas créé.");
        return FALSE;
    }
    state->Format = std::move(format);
    state->Rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
    state->BytesPerFrame = static_cast<std::uint32_t>(GST_AUDIO_INFO_BPF(&info));
    // Silence is the middle value: 0x80 for unsigned 8-bit samples, 0 for the signed formats.
    state->Silence = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_U8 ? 0x80 : 0;
    return TRUE;
}

gboolean SetCaps(GstBaseSink* sink, GstCaps* caps) {
    return Guarded(sink, gboolean(FALSE), [&] { return SetCapsUnguarded(sink, caps); });
}

GstFlowReturn RenderUnguarded(GstBaseSink* sink, GstBuffer* buffer) {
    // Opens the file on the first buffer, or returns an error at once when an earlier failure is
    // recorded.
    if (!EnsureOpen(sink)) return GST_FLOW_ERROR;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        StateOf(sink)->Writer.Abort();
        StateOf(sink)->Failed = true;
        GST_ELEMENT_ERROR(sink, RESOURCE, READ, ("Impossible de lire un bloc de son"),
                          ("the buffer could not be mapped"));
        return GST_FLOW_ERROR;
    }
    // The buffer is unmapped whether the write succeeds or not; on failure Fail has already
    // aborted the file.
    const bool ok = WriteBytes(sink, std::span<const std::uint8_t>(map.data, map.size));
    gst_buffer_unmap(buffer, &map);
    return ok ? GST_FLOW_OK : GST_FLOW_ERROR;
}

GstFlowReturn Render(GstBaseSink* sink, GstBuffer* buffer) {
    return Guarded(sink, GST_FLOW_ERROR, [&] { return RenderUnguarded(sink, buffer); });
}

// False when the event must go no further (the end of a stream whose file
// could not be put in place).
bool HandleEvent(GstBaseSink* sink, GstEvent* event) {
    // A false return makes Event drop the event, so a failed end of stream never reaches the base
    // sink.
    TWaveDestState* state = StateOf(sink);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            // The end of the stream is told only once the file is in place.
            if (!EnsureOpen(sink)) return false;
            if (!state->Writer.Close()) {
                Fail(sink, tavrel::TWriteStep::Close, state->Writer.ErrorNumber(),
                     state->Writer.ErrorMessage());
                return false;
            }
            break;
        case GST_EVENT_GAP: {
            GstClockTime timestamp = GST_CLOCK_TIME_NONE;
            GstClockTime duration = GST_CLOCK_TIME_NONE;
            gst_event_parse_gap(event, &timestamp, &duration);
            // The Format check keeps a gap before any caps from posting the no-format error; the
            // result of WriteSilence is not needed because a failure has already gone through
            // Fail.
            if (!state->Format.empty() && EnsureOpen(sink)) WriteSilence(sink, duration);
            break;
        }
        case GST_EVENT_FLUSH_STOP:
            // What was written belongs to the stream before the seek.
            state->Writer.Abort();
            state->Failed = false;
            break;
        default:
            break;
    }
    return true;
}

gboolean Event(GstBaseSink* sink, GstEvent* event) {
    // An exception inside HandleEvent also yields false, so that event is dropped and released
    // here too.
    if (!Guarded(sink, false, [&] { return HandleEvent(sink, event); })) {
        gst_event_unref(event);
        return FALSE;
    }
    // The parent class takes ownership of the event from here.
    return GST_BASE_SINK_CLASS(tavrel_wave_dest_parent_class)->event(sink, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    TWaveDestState* state = StateOf(object);
    switch (id) {
        case tavrel::kPropLocation: {
            const gchar* location = g_value_get_string(value);
            std::lock_guard lock(state->Mutex);
            try {
                // A null string becomes empty, and so does a failed copy, rather than keeping the
                // previous path.
                state->Location = location ? location : "";
            } catch (...) {
                state->Location.clear();  // no file rather than another one
            }
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    TWaveDestState* state = StateOf(object);
    switch (id) {
        case tavrel::kPropLocation: {
            std::lock_guard lock(state->Mutex);
            g_value_set_string(value, state->Location.c_str());
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void Finalize(GObject* object) {
    delete TAVREL_WAVE_DEST(object)->state;
    G_OBJECT_CLASS(tavrel_wave_dest_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_wave_dest_class_init(TavrelWaveDestClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* sinkClass = GST_BASE_SINK_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    // MUTABLE_READY restricts changes to the READY state or below, before the file for a run is
    // opened.
    g_object_class_install_property(
        objectClass, tavrel::kPropLocation,
        g_param_spec_string("location", "Location", "The WAV file to write", "",
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_set_static_metadata(elementClass, "WavDest filter", "Sink/File/Audio",
                                          "Writes raw sound into a WAV file", "Tavrel");
    sinkClass->start = Start;
    sinkClass->stop = Stop;
    sinkClass->set_caps = SetCaps;
    sinkClass->render = Render;
    sinkClass->event = Event;
    GST_DEBUG_CATEGORY_INIT(tavrel_wave_dest_debug, "tavrel_wavedest", 0, "Tavrel's WAV writer");
}

static void tavrel_wave_dest_init(TavrelWaveDest* self) {
    self->state = new tavrel::TWaveDestState();
    // A file is written as fast as the sound arrives.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
}

namespace tavrel {

GType WaveDestElementType() {
    return tavrel_wave_dest_get_type();
}

}  // namespace tavrel
