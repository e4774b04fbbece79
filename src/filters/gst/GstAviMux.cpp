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

#include "dv/DvFrame.h"
#include "filters/gst/WriterError.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_avi_mux_debug);
#define GST_CAT_DEFAULT tavrel_avi_mux_debug

namespace tavrel {

namespace {

enum class TInputKind { Video, Iavs, Audio };

// One request pad and what the file knows of its stream.
struct TInput {
    GstAggregatorPad* Pad = nullptr;  // the element's; never touched once released
    TInputKind Kind = TInputKind::Video;
    unsigned Number = 0;
    bool Released = false;

    // From the caps.
    bool HaveCaps = false;
    TAviAudioFormat Audio;
    std::uint8_t Silence = 0;  // 0x80 for unsigned 8-bit sound
    TAviVideoHint Video;

    // Of the file being written.
    int AudioStream = -1;          // the writer's number of this sound stream
    GstClockTime NextRunning = 0;  // where a buffer without timestamp starts
    std::uint64_t BytesWritten = 0;
    std::vector<std::uint8_t> Partial;  // the start of an incomplete sample frame
};

// A failure to post once the state's mutex is released.
struct TFailure {
    TWriteStep Step = TWriteStep::Write;
    int Errno = 0;
    std::string Message;
    GQuark Domain = 0;
    gint Code = 0;
};

// Everything but the position is guarded by the mutex: the pads are
// requested from the application's thread, the properties set from any, and
// the file written on the aggregator's thread, which holds the mutex while
// it writes. Nothing is posted on the bus while the mutex is held.
struct TMuxState {
    std::mutex Mutex;
    std::condition_variable Wake;
    std::string Location;
    std::vector<TAviInfoEntry> Info;
    std::uint64_t RiffSizeLimit = kDefaultRiffSizeLimit;
    std::vector<std::unique_ptr<TInput>> Inputs;

    bool Playing = false;                    // the file may be created
    bool Opened = false;                     // the file exists: no new input, no new INFO
    bool Finished = false;                   // complete or failed: nothing more is written
    std::optional<TFailure> PendingFailure;  // found by a caps event

    std::unique_ptr<TAviWriter> Writer;
    std::vector<TInput*> Order;  // the inputs of the file: the video, then the sound
    std::atomic<gint64> PositionNs{0};
};

enum {
    kPropLocation = 1,
    kPropRiffSizeLimit,
};

constexpr unsigned kMaxAudioInputs = 9;
constexpr std::size_t kSilenceBlock = 1 << 20;

const char* KindName(TInputKind kind) {
    switch (kind) {
        case TInputKind::Video:
            return "video";
        case TInputKind::Iavs:
            return "iavs";
        case TInputKind::Audio:
            break;
    }
    return "audio";
}

std::string Quoted(const std::string& path) {
    return "« " + path + " »";
}

TFailure MuxFailure(std::string message) {
    return {TWriteStep::Write, 0, std::move(message), GST_STREAM_ERROR, GST_STREAM_ERROR_MUX};
}

TFailure WriterFailure(const TAviWriter& writer, TWriteStep step) {
    return {step, writer.ErrorNumber(), writer.ErrorMessage(), GST_STREAM_ERROR,
            GST_STREAM_ERROR_MUX};
}

// Back to the state of an element that has written nothing.
void ResetFile(TMuxState& state) {
    state.Writer.reset();  // removes a file not yet complete
    state.Opened = false;
    state.Finished = false;
    state.PendingFailure.reset();
    state.Order.clear();
    std::erase_if(state.Inputs,
                  [](const std::unique_ptr<TInput>& input) { return input->Released; });
    for (auto& input : state.Inputs) {
        input->AudioStream = -1;
        input->NextRunning = 0;
        input->BytesWritten = 0;
        input->Partial.clear();
    }
    state.PositionNs = 0;
}

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_AVI_MUX (tavrel::AviMuxElementType())
G_DECLARE_FINAL_TYPE(TavrelAviMux, tavrel_avi_mux, TAVREL, AVI_MUX, GstAggregator)
G_END_DECLS

struct _TavrelAviMux {
    GstAggregator parent;
    tavrel::TMuxState* state;
};

G_DEFINE_TYPE(TavrelAviMux, tavrel_avi_mux, GST_TYPE_AGGREGATOR)

namespace {

using tavrel::TFailure;
using tavrel::TInput;
using tavrel::TInputKind;
using tavrel::TMuxState;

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

TMuxState* StateOf(gpointer element) {
    return TAVREL_AVI_MUX(element)->state;
}

TInput* InputOf(TMuxState& state, GstAggregatorPad* pad) {
    for (auto& input : state.Inputs)
        if (input->Pad == pad && !input->Released) return input.get();
    return nullptr;
}

void Post(GstAggregator* agg, const TFailure& failure) {
    tavrel::PostWriterError(GST_ELEMENT(agg), failure.Step, failure.Errno, failure.Message,
                            failure.Domain, failure.Code);
}

// --- Caps -----------------------------------------------------------------

// False when the caps describe nothing the file can hold.
bool ReadCaps(TMuxState& state, TInput& input, GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (input.Kind != TInputKind::Audio) {
        int version = 25;
        if (gst_structure_get_int(s, "dvversion", &version) && version != 25) {
            GST_WARNING("DV version %d: the file would call it dvsd", version);
            return false;
        }
        int num = 0, den = 0, height = 0;
        if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0) {
            input.Video.RateNum = static_cast<std::uint32_t>(num);
            input.Video.RateDen = static_cast<std::uint32_t>(den);
        }
        if (gst_structure_get_int(s, "height", &height) && height > 0)
            input.Video.Height = static_cast<std::uint32_t>(height);
        input.HaveCaps = true;
        return true;
    }
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || GST_AUDIO_INFO_BPF(&info) == 0) return false;
    tavrel::TAviAudioFormat format;
    format.SampleRate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
    format.Channels = static_cast<std::uint16_t>(GST_AUDIO_INFO_CHANNELS(&info));
    format.BitsPerSample = static_cast<std::uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    if (state.Opened && input.AudioStream >= 0 &&
        (format.SampleRate != input.Audio.SampleRate || format.Channels != input.Audio.Channels ||
         format.BitsPerSample != input.Audio.BitsPerSample)) {
        // The file describes one format per stream.
        if (!state.PendingFailure)
            state.PendingFailure = tavrel::MuxFailure(
                "Le format du flux audio n° " + std::to_string(input.AudioStream + 1) +
                " change en cours de route : le fichier " + tavrel::Quoted(state.Location) +
                " n'est pas créé.");
        return true;
    }
    input.Audio = format;
    input.Silence = GST_AUDIO_INFO_FORMAT(&info) == GST_AUDIO_FORMAT_U8 ? 0x80 : 0;
    input.HaveCaps = true;
    return true;
}

// --- Times ----------------------------------------------------------------

GstClockTime TimestampOf(GstBuffer* buffer) {
    return GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
}

// The running time at which the buffer plays: the order of the file.
GstClockTime StartOf(const TInput& input, GstBuffer* buffer) {
    const GstClockTime timestamp = TimestampOf(buffer);
    if (GST_CLOCK_TIME_IS_VALID(timestamp)) {
        GST_OBJECT_LOCK(input.Pad);
        const GstClockTime running =
            gst_segment_to_running_time(&input.Pad->segment, GST_FORMAT_TIME, timestamp);
        GST_OBJECT_UNLOCK(input.Pad);
        if (GST_CLOCK_TIME_IS_VALID(running)) return running;
    }
    return input.NextRunning;
}

GstClockTime DurationOf(const TInput& input, GstBuffer* buffer, std::size_t size) {
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) return GST_BUFFER_DURATION(buffer);
    if (input.Kind == TInputKind::Audio) {
        const std::uint32_t align = input.Audio.BlockAlign();
        return align && input.Audio.SampleRate
                   ? gst_util_uint64_scale(size / align, GST_SECOND, input.Audio.SampleRate)
                   : 0;
    }
    if (input.Video.RateNum && input.Video.RateDen)
        return gst_util_uint64_scale(GST_SECOND, input.Video.RateDen, input.Video.RateNum);
    return size == tavrel::kFrameSize525 ? gst_util_uint64_scale(GST_SECOND, 1001, 30000)
                                         : GST_SECOND / 25;
}

// After a buffer is written: where the next one of the input starts when it
// has no timestamp, and how far the file reaches in the stream's time.
void Advance(TMuxState& state, TInput& input, GstBuffer* buffer, GstClockTime start,
             GstClockTime duration) {
    input.NextRunning = start + duration;
    GstClockTime end = input.NextRunning;
    const GstClockTime timestamp = TimestampOf(buffer);
    if (GST_CLOCK_TIME_IS_VALID(timestamp)) {
        GST_OBJECT_LOCK(input.Pad);
        const GstClockTime streamTime =
            gst_segment_to_stream_time(&input.Pad->segment, GST_FORMAT_TIME, timestamp + duration);
        GST_OBJECT_UNLOCK(input.Pad);
        if (GST_CLOCK_TIME_IS_VALID(streamTime)) end = streamTime;
    }
    if (static_cast<gint64>(end) > state.PositionNs) state.PositionNs = static_cast<gint64>(end);
}

// Only what the segment plays reaches the file (a scene cut from a seek
// ends at its last frame): sound is cut to the segment's bounds, a frame
// outside them is left out. Called by the base class with the pad's lock
// held, from the aggregating thread that holds the state's mutex: it reads
// the pad and its caps, never the state.
GstBuffer* Clip(GstAggregator*, GstAggregatorPad* pad, GstBuffer* buffer) {
    const GstClockTime timestamp = TimestampOf(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(timestamp)) return buffer;
    GST_OBJECT_LOCK(pad);
    const GstSegment segment = pad->segment;
    GST_OBJECT_UNLOCK(pad);
    if (segment.format != GST_FORMAT_TIME) return buffer;
    GstCaps* caps = gst_pad_get_current_caps(GST_PAD(pad));
    if (!caps) return buffer;
    GstAudioInfo info;
    const bool audio = gst_structure_has_name(gst_caps_get_structure(caps, 0), "audio/x-raw") &&
                       gst_audio_info_from_caps(&info, caps);
    int num = 0, den = 0;
    gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &num, &den);
    gst_caps_unref(caps);
    if (audio)
        return gst_audio_buffer_clip(buffer, &segment, GST_AUDIO_INFO_RATE(&info),
                                     GST_AUDIO_INFO_BPF(&info));
    GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(duration))
        duration = num > 0 && den > 0 ? gst_util_uint64_scale(GST_SECOND, den, num)
                   : gst_buffer_get_size(buffer) == tavrel::kFrameSize525
                       ? gst_util_uint64_scale(GST_SECOND, 1001, 30000)
                       : GST_SECOND / 25;
    if (gst_segment_clip(&segment, GST_FORMAT_TIME, timestamp, timestamp + duration, nullptr,
                         nullptr))
        return buffer;
    gst_buffer_unref(buffer);
    return nullptr;
}

// --- Writing --------------------------------------------------------------

// Creates the file from the inputs there are; false with the failure.
bool OpenFile(TMuxState& state, std::optional<TFailure>& failure) {
    TInput* video = nullptr;
    std::vector<TInput*> audio;
    for (auto& input : state.Inputs) {
        if (input->Released) continue;
        if (input->Kind == TInputKind::Audio)
            audio.push_back(input.get());
        else
            video = input.get();
    }
    if (!video) {
        failure = tavrel::MuxFailure("Aucun flux vidéo n'arrive au multiplexeur AVI : le fichier " +
                                     tavrel::Quoted(state.Location) + " n'est pas créé.");
        return false;
    }
    std::sort(audio.begin(), audio.end(),
              [](const TInput* a, const TInput* b) { return a->Number < b->Number; });

    tavrel::TAviWriterOptions options;
    options.Type =
        video->Kind == TInputKind::Iavs ? tavrel::TDvAviType::Type1 : tavrel::TDvAviType::Type2;
    options.RiffSizeLimit = state.RiffSizeLimit;
    options.Info = state.Info;
    options.KeepFramesOfAnyLength = true;
    options.Video = video->Video;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (!audio[i]->HaveCaps) {
            failure = tavrel::MuxFailure("Le flux audio n° " + std::to_string(i + 1) +
                                         " n'a jamais annoncé son format : le fichier " +
                                         tavrel::Quoted(state.Location) + " n'est pas créé.");
            return false;
        }
        options.AudioStreams.push_back(audio[i]->Audio);
    }

    auto writer = std::make_unique<tavrel::TAviWriter>();
    if (!writer->Open(state.Location, options)) {
        failure = tavrel::WriterFailure(*writer, tavrel::TWriteStep::Open);
        if (!failure->Errno) {
            failure->Domain = GST_RESOURCE_ERROR;
            failure->Code = GST_RESOURCE_ERROR_OPEN_WRITE;
        }
        return false;
    }
    state.Order.assign(1, video);
    for (std::size_t i = 0; i < audio.size(); ++i) {
        audio[i]->AudioStream = static_cast<int>(i);
        state.Order.push_back(audio[i]);
    }
    state.Writer = std::move(writer);
    state.Opened = true;
    return true;
}

bool WriteAudio(TMuxState& state, TInput& input, std::span<const std::uint8_t> pcm) {
    const std::uint32_t align = input.Audio.BlockAlign();
    if (input.Partial.empty() && pcm.size() % align == 0) {
        input.BytesWritten += pcm.size();
        return state.Writer->WriteAudio(input.AudioStream, pcm);
    }
    // Raw sound comes in whole sample frames; should a buffer end inside
    // one, its start waits for the rest in the next buffer.
    input.Partial.insert(input.Partial.end(), pcm.begin(), pcm.end());
    const std::size_t whole = input.Partial.size() / align * align;
    input.BytesWritten += whole;
    const bool ok = whole == 0 || state.Writer->WriteAudio(input.AudioStream,
                                                           std::span(input.Partial).first(whole));
    input.Partial.erase(input.Partial.begin(),
                        input.Partial.begin() + static_cast<std::ptrdiff_t>(whole));
    return ok;
}

// A gap of a sound stream is silence of its duration, so that the sound
// after it keeps its place beside the picture.
bool WriteSilence(TMuxState& state, TInput& input, GstClockTime duration) {
    if (!GST_CLOCK_TIME_IS_VALID(duration) || duration == 0) return true;
    const std::uint32_t align = input.Audio.BlockAlign();
    std::uint64_t bytes =
        gst_util_uint64_scale_round(duration, input.Audio.SampleRate, GST_SECOND) * align;
    const std::vector<std::uint8_t> block(
        std::min<std::uint64_t>(bytes, tavrel::kSilenceBlock / align * align), input.Silence);
    while (bytes > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, block.size()));
        if (!WriteAudio(state, input, std::span(block).first(n))) return false;
        bytes -= n;
    }
    return true;
}

bool WriteBuffer(TMuxState& state, TInput& input, GstBuffer* buffer,
                 std::optional<TFailure>& failure) {
    const GstClockTime start = StartOf(input, buffer);
    const gsize size = gst_buffer_get_size(buffer);
    const bool gap = size == 0 && GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_GAP);
    bool ok = true;
    if (gap) {
        // A picture missing from a stream is not invented: only sound fills a gap.
        if (input.Kind == TInputKind::Audio)
            ok = WriteSilence(state, input, GST_BUFFER_DURATION(buffer));
    } else {
        GstMapInfo map;
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            failure = TFailure{tavrel::TWriteStep::Write, 0,
                               "Impossible de lire un bloc du flux " +
                                   std::string(tavrel::KindName(input.Kind)) + ".",
                               GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ};
            return false;
        }
        const std::span<const std::uint8_t> bytes(map.data, map.size);
        ok = input.Kind == TInputKind::Audio ? WriteAudio(state, input, bytes)
                                             : state.Writer->WriteVideoFrame(bytes);
        gst_buffer_unmap(buffer, &map);
    }
    if (!ok) {
        failure = tavrel::WriterFailure(*state.Writer, tavrel::TWriteStep::Write);
        return false;
    }
    Advance(state, input, buffer, start, DurationOf(input, buffer, size));
    return true;
}

// Writes the earliest buffer of the inputs, or closes the file when every
// input has ended.
GstFlowReturn WriteNext(TMuxState& state, std::optional<TFailure>& failure, bool& complete) {
    TInput* next = nullptr;
    GstClockTime nextStart = 0;
    for (TInput* input : state.Order) {
        if (input->Released) continue;
        GstBuffer* buffer = gst_aggregator_pad_peek_buffer(input->Pad);
        if (!buffer) {
            // An input that has not ended may still bring an earlier buffer.
            if (!gst_aggregator_pad_is_eos(input->Pad)) return GST_AGGREGATOR_FLOW_NEED_DATA;
            continue;
        }
        const GstClockTime start = StartOf(*input, buffer);
        gst_buffer_unref(buffer);
        if (!next || start < nextStart) {
            next = input;
            nextStart = start;
        }
    }
    if (!next) {
        for (TInput* input : state.Order) {
            if (input->Kind != TInputKind::Audio) continue;
            if (!input->Partial.empty())
                GST_WARNING("%zu bytes of an incomplete sample frame left out",
                            input->Partial.size());
            // A sound stream without any chunk is one that readers drop
            // (avidemux then fails an assertion): it gets one sample frame
            // of silence, and the file keeps the streams it was given.
            if (input->BytesWritten == 0) {
                const std::vector<std::uint8_t> silence(input->Audio.BlockAlign(), input->Silence);
                if (!WriteAudio(state, *input, silence)) {
                    failure = tavrel::WriterFailure(*state.Writer, tavrel::TWriteStep::Write);
                    return GST_FLOW_ERROR;
                }
            }
        }
        state.Finished = true;
        if (!state.Writer->Close()) {
            failure = tavrel::WriterFailure(*state.Writer, tavrel::TWriteStep::Close);
            return GST_FLOW_ERROR;
        }
        complete = true;
        return GST_FLOW_EOS;
    }
    const std::unique_ptr<GstBuffer, decltype(&gst_buffer_unref)> buffer(
        gst_aggregator_pad_pop_buffer(next->Pad), &gst_buffer_unref);
    if (!buffer) return GST_AGGREGATOR_FLOW_NEED_DATA;
    return WriteBuffer(state, *next, buffer.get(), failure) ? GST_FLOW_OK : GST_FLOW_ERROR;
}

GstFlowReturn AggregateLocked(TMuxState& state, std::unique_lock<std::mutex>& lock,
                              std::optional<TFailure>& failure, bool& complete) {
    if (!state.Opened) {
        // Like a sink prerolling: one buffer per input until PLAYING. The
        // wait is short, so that a stop or a flush, which waits for this
        // thread, is never held up.
        if (!state.Playing) {
            state.Wake.wait_for(lock, std::chrono::milliseconds(20),
                                [&state] { return state.Playing; });
            if (!state.Playing) return GST_AGGREGATOR_FLOW_NEED_DATA;
        }
        if (!OpenFile(state, failure)) return GST_FLOW_ERROR;
    }
    if (state.PendingFailure) {
        failure = std::move(state.PendingFailure);
        state.PendingFailure.reset();
        return GST_FLOW_ERROR;
    }
    return WriteNext(state, failure, complete);
}

GstFlowReturn Aggregate(GstAggregator* agg, gboolean /*timeout*/) {
    TMuxState* state = StateOf(agg);
    std::optional<TFailure> failure;
    bool complete = false;
    bool thrown = false;
    GstFlowReturn result = GST_FLOW_OK;
    {
        std::unique_lock lock(state->Mutex);
        if (state->Finished) return GST_FLOW_EOS;
        // Nothing may unwind through GStreamer (in practice: memory).
        try {
            result = AggregateLocked(*state, lock, failure, complete);
        } catch (...) {
            thrown = true;
            result = GST_FLOW_ERROR;
        }
        if (result == GST_FLOW_ERROR) {
            state->Writer.reset();  // nothing is left under the destination's name
            state->Finished = true;
        }
    }
    if (thrown) {
        GST_ELEMENT_ERROR(agg, STREAM, MUX,
                          ("Erreur interne du multiplexeur AVI : mémoire insuffisante."),
                          (nullptr));
    } else if (failure) {
        Post(agg, *failure);
    }
    if (complete) {
        // The pipeline's end: this element is its sink, and the file is in place.
        gst_element_post_message(GST_ELEMENT(agg), gst_message_new_eos(GST_OBJECT(agg)));
    }
    return result;
}

// --- Events, queries, state -------------------------------------------------

gboolean SinkEvent(GstAggregator* agg, GstAggregatorPad* pad, GstEvent* event) {
    TMuxState* state = StateOf(agg);
    switch (GST_EVENT_TYPE(event)) {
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
            if (state->Opened) ResetFile(*state);
            break;
        }
        default:
            break;
    }
    return GST_AGGREGATOR_CLASS(tavrel_avi_mux_parent_class)->sink_event(agg, pad, event);
}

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
    for (auto& input : state->Inputs) input->HaveCaps = false;
    return TRUE;
}

gboolean Stop(GstAggregator* agg) {
    // A stream stopped before its end leaves no file; a stop is no error.
    TMuxState* state = StateOf(agg);
    std::lock_guard lock(state->Mutex);
    ResetFile(*state);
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
        state->Wake.notify_all();
    }
    return GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->change_state(element, transition);
}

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
    const bool refused =
        (kind == TInputKind::Iavs && (iavs || video || audioInputs > 0)) ||
        (kind == TInputKind::Video && (video || iavs)) ||
        (kind == TInputKind::Audio && (iavs || audioInputs >= tavrel::kMaxAudioInputs));
    if (refused) {
        GST_WARNING_OBJECT(agg, "no %s input beside the ones there are", tavrel::KindName(kind));
        return nullptr;
    }
    unsigned number = next;
    const std::string prefix = std::string(tavrel::KindName(kind)) + "_";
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
        for (auto& input : state->Inputs)
            if (input->Pad == GST_AGGREGATOR_PAD(pad)) input->Released = true;
        // Inputs the file does not know of are forgotten at once.
        std::erase_if(state->Inputs, [state](const std::unique_ptr<TInput>& input) {
            return input->Released && std::find(state->Order.begin(), state->Order.end(),
                                                input.get()) == state->Order.end();
        });
    }
    GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->release_pad(element, pad);
}

// What the inputs' peers announce, the longest.
gboolean QueryDuration(GstElement* element, GstQuery* query) {
    GstFormat format;
    gst_query_parse_duration(query, &format, nullptr);
    gint64 longest = -1;
    GstIterator* pads = gst_element_iterate_sink_pads(element);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(pads, &item) == GST_ITERATOR_OK) {
        auto* pad = static_cast<GstPad*>(g_value_get_object(&item));
        gint64 duration = -1;
        if (gst_pad_peer_query_duration(pad, format, &duration) && duration > longest)
            longest = duration;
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
    if (GST_QUERY_TYPE(query) == GST_QUERY_POSITION || GST_QUERY_TYPE(query) == GST_QUERY_DURATION)
        return AnswerQuery(GST_ELEMENT(agg), query);
    return GST_AGGREGATOR_CLASS(tavrel_avi_mux_parent_class)->src_query(agg, query);
}

// A seek given to the pipeline reaches its sinks: through the unlinked
// source pad it goes up every input, as the base class does for a muxer.
gboolean SendEvent(GstElement* element, GstEvent* event) {
    if (GST_EVENT_IS_UPSTREAM(event))
        return gst_pad_send_event(GST_AGGREGATOR_SRC_PAD(element), event);
    return GST_ELEMENT_CLASS(tavrel_avi_mux_parent_class)->send_event(element, event);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    TMuxState* state = StateOf(object);
    std::lock_guard lock(state->Mutex);
    switch (id) {
        case tavrel::kPropLocation: {
            const gchar* location = g_value_get_string(value);
            try {
                state->Location = location ? location : "";
            } catch (...) {
                state->Location.clear();  // no file rather than another one
            }
            break;
        }
        case tavrel::kPropRiffSizeLimit:
            state->RiffSizeLimit = g_value_get_uint64(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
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
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
            break;
    }
}

void Finalize(GObject* object) {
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
    self->state = new tavrel::TMuxState();
    // It ends the pipeline: the pipeline's end of stream waits for it.
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SINK);
}

namespace tavrel {

GType AviMuxElementType() {
    return tavrel_avi_mux_get_type();
}

bool SetAviMuxInfo(GstElement* mux, std::vector<TAviInfoEntry> entries) {
    if (!mux || !G_TYPE_CHECK_INSTANCE_TYPE(mux, TAVREL_TYPE_AVI_MUX)) return false;
    for (const TAviInfoEntry& e : entries)
        if (e.Id.size() != 4 || e.Text.size() > 0xFFFF) return false;
    TMuxState* state = StateOf(mux);
    std::lock_guard lock(state->Mutex);
    if (state->Opened) return false;
    state->Info = std::move(entries);
    return true;
}

}  // namespace tavrel
