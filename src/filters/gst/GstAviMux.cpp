/*
 * Registers the GStreamer aggregator element that writes the AVI file itself, and routes its
 * virtual methods to the mutex-guarded TMuxState and the functions of AviMuxStreams.h. Request
 * pads are created under the mutex and refused once the file is opened, or when their kind would
 * not fit a type 1 or type 2 file. Each aggregate call holds the mutex, waits briefly for PLAYING,
 * opens the file once, then writes through WriteNext. Failures are gathered as a TFailure and
 * posted only after the mutex is released, and completion posts EOS. Flush-stop, flush, start and
 * stop all return the state to an unwritten file through ResetFile.
 */
#include "filters/gst/GstAviMux.h"

#include <gst/audio/audio.h>
#include <gst/base/gstaggregator.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "filters/gst/AviMuxStreams.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_avi_mux_debug);
#define GST_CAT_DEFAULT tavrel_avi_mux_debug

namespace tavrel {

namespace {

// Ids start at 1 because GObject reserves property id 0.
enum {
    kPropLocation = 1,
    kPropRiffSizeLimit,
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_AVI_MUX (tavrel::AviMuxElementType())
G_DECLARE_FINAL_TYPE(TavrelAviMux, tavrel_avi_mux, TAVREL, AVI_MUX, GstAggregator)
G_END_DECLS

struct _TavrelAviMux {
    GstAggregator parent;
    // Created in tavrel_avi_mux_init and deleted in Finalize; held by pointer so that the C++
    // state, with its mutex and vectors, is constructed and destroyed by C++ rather than by the
    // GObject instance allocation.
    tavrel::avimux::TMuxState* state;
};

G_DEFINE_TYPE(TavrelAviMux, tavrel_avi_mux, GST_TYPE_AGGREGATOR)

namespace {

using namespace tavrel::avimux;

// Both DV templates take video/x-dv; systemstream alone tells the type 2 video from the type 1
// interleaved stream. CreateInput picks the kind by comparing the template's name pattern, so
// these names must match the strings there.
GstStaticPadTemplate kVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                            GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) false"));
GstStaticPadTemplate kIavsTemplate =
    GST_STATIC_PAD_TEMPLATE("iavs_%u", GST_PAD_SINK, GST_PAD_REQUEST,
                            GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) true"));
// What a WAVE_FORMAT_PCM stream of an AVI file describes.
GstStaticPadTemplate kAudioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("audio/x-raw, format = (string) { U8, S16LE, S24LE, S32LE }, "
                    "layout = (string) interleaved, rate = (int) [ 1, 2147483647 ], "
                    "channels = (int) [ 1, 8 ]"));
// Needed by the base class; nothing goes out of it.
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-msvideo"));

// Valid from instance init until Finalize deletes the state.
TMuxState* StateOf(gpointer element) {
    return TAVREL_AVI_MUX(element)->state;
}

// Called only after the mutex is released, since nothing may be posted on the bus while it is
// held.
void Post(GstAggregator* agg, const TFailure& failure) {
    tavrel::PostWriterError(GST_ELEMENT(agg), failure.Step, failure.Errno, failure.Message,
                            failure.Domain, failure.Code);
}

// The lock is passed in so that the wait below can release the mutex while it waits. Only a
// PLAYING element opens the file; before that, each call writes nothing and returns NEED_DATA.
GstFlowReturn AggregateLocked(TMuxState& state, std::unique_lock<std::mutex>& lock,
                              std::optional<TFailure>& failure, bool& complete) {
    if (!state.Opened) {
        // Like a sink prerolling: one buffer per input until PLAYING. The
        // wait is short, so that a stop or a flush, which waits for this
        // thread, is never held up.
        if (!state.Playing) {
            // The predicate form releases the mutex while waiting, wakes early when ChangeState
            // sets Playing and notifies, and rechecks Playing after a spurious wakeup.
            state.Wake.wait_for(lock, std::chrono::milliseconds(20),
                                [&state] { return state.Playing; });
            if (!state.Playing) return GST_AGGREGATOR_FLOW_NEED_DATA;
        }
        if (!OpenFile(state, failure)) return GST_FLOW_ERROR;
    }
    // A failure recorded by ReadCaps on a pad's thread is reported here, on the aggregator's
    // thread; it is moved out and reset so that it is posted once.
    if (state.PendingFailure) {
        failure = std::move(state.PendingFailure);
        state.PendingFailure.reset();
        return GST_FLOW_ERROR;
    }
    return WriteNext(state, failure, complete);
}

// The timeout flag is ignored: every call goes through the same path.
GstFlowReturn Aggregate(GstAggregator* agg, gboolean /*timeout*/) {
    TMuxState* state = StateOf(agg);
    std::optional<TFailure> failure;
    bool complete = false;
    bool thrown = false;
    GstFlowReturn result = GST_FLOW_OK;
    {
        std::unique_lock lock(state->Mutex);
        // Once Finished, whether the file completed or failed, every later call returns EOS
        // without touching the writer.
        if (state->Finished) return GST_FLOW_EOS;
        // Nothing may unwind through GStreamer (in practice: memory).
        try {
            // Any exception is caught so that nothing unwinds into GStreamer's C code.
            result = AggregateLocked(*state, lock, failure, complete);
        } catch (...) {
            thrown = true;
            result = GST_FLOW_ERROR;
        }
        if (result == GST_FLOW_ERROR) {
            state->Writer.reset();  // nothing is left under the destination's name
            // Marking the state Finished means the next call returns EOS at once instead of
            // writing through a writer that no longer exists.
            state->Finished = true;
        }
    }
    // After an exception, failure may be unset, so a generic element error is posted instead of a
    // TFailure.
    if (thrown) {
        GST_ELEMENT_ERROR(agg, STREAM, MUX,
                          ("Erreur interne du multiplexeur AVI : mémoire insuffisante."),
                          (nullptr));
    } else if (failure) {
        Post(agg, *failure);
    }
    // complete is set only by WriteNext, when every input has ended and the file was completed.
    if (complete) {
        // The pipeline's end: this element is its sink, and the file is in place.
        gst_element_post_message(GST_ELEMENT(agg), gst_message_new_eos(GST_OBJECT(agg)));
    }
    return result;
}

GstBuffer* Clip(GstAggregator*, GstAggregatorPad* pad, GstBuffer* buffer) {
    // No mutex is taken: ClipToSegment runs under the pad's lock and reads only the pad and its
    // caps.
    return ClipToSegment(pad, buffer);
}

// --- Events, queries, state -------------------------------------------------

gboolean SinkEvent(GstAggregator* agg, GstAggregatorPad* pad, GstEvent* event) {
    TMuxState* state = StateOf(agg);
    switch (GST_EVENT_TYPE(event)) {
        // Caps for a released pad are accepted unread. Caps the file cannot hold, or an exception
        // while reading them, refuse the event; its reference is dropped here because this handler
        // owns the event and it does not reach the base class.
        case GST_EVENT_CAPS: {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            bool accepted = true;
            try {
                std::lock_guard lock(state->Mutex);
                TInput* input = InputOf(*state, pad);
                accepted = !input || ReadCaps(*state, *input, caps);
            } catch (...) {
                accepted = false;
            }
            if (!accepted) {
                gst_event_unref(event);
                return FALSE;
            }
            break;
        }
        case GST_EVENT_FLUSH_STOP: {
            // What was written belongs to the stream before the seek.
            std::lock_guard lock(state->Mutex);
            // A file that was never opened has nothing to discard, so only an opened one is reset.
            if (state->Opened) ResetFile(*state);
            break;
        }
        default:
            break;
    }
    // Every event that was not refused is handed on, with its ownership, to the base class.
    return GST_AGGREGATOR_CLASS(tavrel_avi_mux_parent_class)->sink_event(agg, pad, event);
}

// Called by the base class on a flushing seek; it resets whether or not a file is open, so the
// next aggregate call creates the file anew.
GstFlowReturn Flush(GstAggregator* agg) {
    TMuxState* state = StateOf(agg);
    std::lock_guard lock(state->Mutex);
    ResetFile(*state);
    return GST_FLOW_OK;
}

gboolean Start(GstAggregator* agg) {
    TMuxState* state = StateOf(agg);
    std::lock_guard lock(state->Mutex);
    ResetFile(*state);
    // Caps are forgotten so that each input must announce its format again in the new run before
    // ReadCaps accepts its data.
    for (auto& input : state->Inputs) input->HaveCaps = false;
    return TRUE;
}

gboolean Stop(GstAggregator* agg) {
    // A stream stopped before its end leaves no file; a stop is no error.
    TMuxState* state = StateOf(agg);
    std::lock_guard lock(state->Mutex);
    ResetFile(*state);
    // Cleared so that a restarted element waits again for PLAYING before it creates a file.
    state->Playing = false;
    return TRUE;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    if (transition == GST_STATE_CHANGE_PAUSED_TO_PLAYING) {
        TMuxState* state = StateOf(element);
        {
            std::lock_guard lock(state->Mutex);
            state->Playing = true;
        }
        // Notified after the lock is dropped, so the woken aggregator thread does not block at
        // once on the mutex this thread still holds.
        state->Wake.notify_all();
    }
    return GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->change_state(element, transition);
}

// The kind comes from the template's name pattern; an unknown template gives no pad. Only inputs
// not yet released count: with video_0 and two audio inputs an iavs request is refused, and with
// nine audio inputs a tenth is refused. The default number is one past the highest of its kind, so
// audio_0 and audio_3 give audio_4.
GstAggregatorPad* CreateInput(GstAggregator* agg, GstPadTemplate* templ, const gchar* reqName) {
    TMuxState* state = StateOf(agg);
    const char* pattern = GST_PAD_TEMPLATE_NAME_TEMPLATE(templ);
    TInputKind kind;
    if (std::strcmp(pattern, "video_%u") == 0)
        kind = TInputKind::Video;
    else if (std::strcmp(pattern, "iavs_%u") == 0)
        kind = TInputKind::Iavs;
    else if (std::strcmp(pattern, "audio_%u") == 0)
        kind = TInputKind::Audio;
    else
        return nullptr;

    std::lock_guard lock(state->Mutex);
    // Once the file exists its streams are fixed, so no input can be added.
    if (state->Opened) {
        GST_WARNING_OBJECT(agg, "the file is being written: no new input");
        return nullptr;
    }
    unsigned audioInputs = 0;
    bool video = false, iavs = false;
    unsigned next = 0;
    for (const auto& input : state->Inputs) {
        if (input->Released) continue;
        audioInputs += input->Kind == TInputKind::Audio;
        video = video || input->Kind == TInputKind::Video;
        iavs = iavs || input->Kind == TInputKind::Iavs;
        if (input->Kind == kind) next = std::max(next, input->Number + 1);
    }
    // Type 1 has its one interleaved stream; type 2 one video stream and
    // at most nine sound streams.
    const bool refused = (kind == TInputKind::Iavs && (iavs || video || audioInputs > 0)) ||
                         (kind == TInputKind::Video && (video || iavs)) ||
                         (kind == TInputKind::Audio && (iavs || audioInputs >= kMaxAudioInputs));
    if (refused) {
        GST_WARNING_OBJECT(agg, "no %s input beside the ones there are", KindName(kind));
        return nullptr;
    }
    unsigned number = next;
    const std::string prefix = std::string(KindName(kind)) + "_";
    // A requested name such as audio_7 is used only when everything after the prefix is digits and
    // at least one digit; audio_x falls back to the default number. A number already held by a
    // live input of the same kind refuses the request.
    if (reqName && g_str_has_prefix(reqName, prefix.c_str())) {
        char* end = nullptr;
        const unsigned long asked = std::strtoul(reqName + prefix.size(), &end, 10);
        if (end && *end == '\0' && end != reqName + prefix.size()) {
            number = static_cast<unsigned>(asked);
            for (const auto& input : state->Inputs)
                if (!input->Released && input->Kind == kind && input->Number == number)
                    return nullptr;
        }
    }
    const std::string name = prefix + std::to_string(number);
    // The input owns the pad pointer; InputOf finds the input by comparing it with the pad the
    // base class passes in.
    state->Inputs.push_back(std::make_unique<TInput>());
    TInput& input = *state->Inputs.back();
    input.Kind = kind;
    input.Number = number;
    input.Pad = static_cast<GstAggregatorPad*>(g_object_new(GST_TYPE_AGGREGATOR_PAD, "name",
                                                            name.c_str(), "direction", GST_PAD_SINK,
                                                            "template", templ, nullptr));
    return input.Pad;
}

GstAggregatorPad* CreateNewPad(GstAggregator* agg, GstPadTemplate* templ, const gchar* reqName,
                               const GstCaps* /*caps*/) {
    // std::string and vector allocations in CreateInput may throw; any exception becomes a refused
    // request instead of crossing into C.
    try {
        return CreateInput(agg, templ, reqName);
    } catch (...) {
        return nullptr;
    }
}

void ReleasePad(GstElement* element, GstPad* pad) {
    TMuxState* state = StateOf(element);
    {
        std::lock_guard lock(state->Mutex);
        // Marking an input Released makes InputOf skip it. An input still listed in Order is kept,
        // because Order holds raw pointers to it while the file refers to its stream.
        for (auto& input : state->Inputs)
            if (input->Pad == GST_AGGREGATOR_PAD(pad)) input->Released = true;
        // Inputs the file does not know of are forgotten at once.
        std::erase_if(state->Inputs, [state](const std::unique_ptr<TInput>& input) {
            return input->Released && std::find(state->Order.begin(), state->Order.end(),
                                                input.get()) == state->Order.end();
        });
    }
    // The base class releases the pad only after the mutex is dropped.
    GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->release_pad(element, pad);
}

// What the inputs' peers announce, the longest.
gboolean QueryDuration(GstElement* element, GstQuery* query) {
    // The query's format is read so that every peer is asked in that same format.
    GstFormat format;
    gst_query_parse_duration(query, &format, nullptr);
    // Starting at -1, any known duration wins; when no peer answers, the query is left unanswered
    // and FALSE returned.
    gint64 longest = -1;
    GstIterator* pads = gst_element_iterate_sink_pads(element);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto* pad = static_cast<GstPad*>(g_value_get_object(&item));
        gint64 duration = -1;
        if (gst_pad_peer_query_duration(pad, format, &duration) && duration > longest)
            longest = duration;
        // Resetting drops the pad reference the iterator put in the value, before the next item is
        // stored.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    if (longest < 0) return FALSE;
    gst_query_set_duration(query, format, longest);
    return TRUE;
}

gboolean AnswerQuery(GstElement* element, GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
        // Read from the atomic without the mutex, so a query from the application does not wait
        // behind a write that holds it. Only TIME is answered.
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, nullptr);
            if (format != GST_FORMAT_TIME) return FALSE;
            gst_query_set_position(query, GST_FORMAT_TIME, StateOf(element)->PositionNs.load());
            return TRUE;
        }
        case GST_QUERY_DURATION:
            return QueryDuration(element, query);
        default:
            return GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->query(element, query);
    }
}

gboolean SrcQuery(GstAggregator* agg, GstQuery* query) {
    // Queries reaching the source pad get the same answers as queries on the element.
    if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION || GST_QUERY_TYPE(query) == GST_QUERY_DURATION)
        return AnswerQuery(GST_ELEMENT(agg), query);
    return GST_AGGREGATOR_CLASS(tavrel_avi_mux_parent_class)->src_query(agg, query);
}

// A seek given to the pipeline reaches its sinks: through the unlinked
// source pad it goes up every input, as the base class does for a muxer.
gboolean SendEvent(GstElement* element, GstEvent* event) {
    // Events going downstream keep the element's default handling.
    if (GST_EVENT_IS_UPSTREAM(event))
        return gst_pad_send_event(GST_AGGREGATOR_SRC_PAD(element), event);
    return GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->send_event(element, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    TMuxState* state = StateOf(object);
    // Setting or reading a property takes the same mutex the aggregator holds while it writes, so
    // a change never interleaves with a write.
    std::lock_guard lock(state->Mutex);
    switch (id) {
        case tavrel::kPropLocation: {
            const gchar* location = g_value_get_string(value);
            try {
                // A null location becomes the empty string.
                state->Location = location ? location : "";
            } catch (...) {
                state->Location.clear();  // no file rather than another one
            }
            break;
        }
        case tavrel::kPropRiffSizeLimit:
            // The param spec bounds the value to 1 through kMaxRiffSizeLimit before it gets here.
            state->RiffSizeLimit = g_value_get_uint64(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    TMuxState* state = StateOf(object);
    std::lock_guard lock(state->Mutex);
    switch (id) {
        case tavrel::kPropLocation:
            g_value_set_string(value, state->Location.c_str());
            break;
        case tavrel::kPropRiffSizeLimit:
            g_value_set_uint64(value, state->RiffSizeLimit);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

void Finalize(GObject* object) {
    // The state goes before the parent finalizes, while the instance struct is still valid.
    delete TAVREL_AVI_MUX(object)->state;
    G_OBJECT_CLASS(tavrel_avi_mux_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_avi_mux_class_init(TavrelAviMuxClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstAggregatorClass* aggClass = GST_AGGREGATOR_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    g_object_class_install_property(
        objectClass, tavrel::kPropLocation,
        g_param_spec_string("location", "Location", "The AVI file to write", "",
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    g_object_class_install_property(
        objectClass, tavrel::kPropRiffSizeLimit,
        g_param_spec_uint64("riff-size-limit", "RIFF size limit",
                            "Size in bytes at which a RIFF closes and the next AVIX begins", 1,
                            tavrel::kMaxRiffSizeLimit, tavrel::kDefaultRiffSizeLimit,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                     GST_PARAM_MUTABLE_READY)));
    // Every pad, the source included, is created as a plain GstAggregatorPad; CreateInput builds
    // the sink pads with that same type.
    gst_element_class_add_static_pad_template_with_gtype(elementClass, &kVideoTemplate,
                                                         GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template_with_gtype(elementClass, &kAudioTemplate,
                                                         GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template_with_gtype(elementClass, &kIavsTemplate,
                                                         GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_add_static_pad_template_with_gtype(elementClass, &kSrcTemplate,
                                                         GST_TYPE_AGGREGATOR_PAD);
    gst_element_class_set_static_metadata(elementClass, "Ombrix AVI Mux", "Sink/File/Muxer",
                                          "Writes DV AVI files of type 1 and type 2", "Tavrel");
    elementClass->change_state = ChangeState;
    elementClass->release_pad = ReleasePad;
    // Element queries and source pad queries both end in AnswerQuery for position and duration.
    elementClass->query = AnswerQuery;
    elementClass->send_event = SendEvent;
    aggClass->aggregate = Aggregate;
    aggClass->sink_event = SinkEvent;
    aggClass->clip = Clip;
    aggClass->src_query = SrcQuery;
    aggClass->flush = Flush;
    aggClass->start = Start;
    aggClass->stop = Stop;
    aggClass->create_new_pad = CreateNewPad;
    GST_DEBUG_CATEGORY_INIT(tavrel_avi_mux_debug, "tavrel_avimux", 0, "Tavrel's AVI multiplexer");
}

static void tavrel_avi_mux_init(TavrelAviMux* self) {
    self->state = new TMuxState();
    // It ends the pipeline: the pipeline's end of stream waits for it.
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}

namespace tavrel {

GType AviMuxElementType() {
    return tavrel_avi_mux_get_type();
}

bool SetAviMuxInfo(GstElement* mux, std::vector<TAviInfoEntry> entries) {
    // Every entry is checked before anything is stored, so one invalid entry rejects the whole
    // list: an id "ISF" of three characters, or a text of 65536 bytes, returns false and keeps the
    // previous entries.
    if (!mux || !G_TYPE_CHECK_INSTANCE_TYPE(mux, TAVREL_TYPE_AVI_MUX)) return false;
    for (const TAviInfoEntry& e : entries)
        if (e.Id.size() != 4 || e.Text.size() > 0xFFFF) return false;
    TMuxState* state = StateOf(mux);
    std::lock_guard lock(state->Mutex);
    // The entries are read when the file is created, so once Opened a change could no longer reach
    // the file and is refused; otherwise the new list replaces the old one whole.
    if (state->Opened) return false;
    state->Info = std::move(entries);
    return true;
}

}  // namespace tavrel
