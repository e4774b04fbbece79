#include "filters/gst/AviMuxStreams.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <span>

#include "dv/DvFrame.h"

namespace tavrel::avimux {

namespace {

constexpr std::size_t kSilenceBlock = 1 << 20;

}  // namespace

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

TInput* InputOf(TMuxState& state, GstAggregatorPad* pad) {
    for (auto& input : state.Inputs)
        if (input->Pad == pad && !input->Released) return input.get();
    return nullptr;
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
    TAviAudioFormat format;
    format.SampleRate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
    format.Channels = static_cast<std::uint16_t>(GST_AUDIO_INFO_CHANNELS(&info));
    format.BitsPerSample = static_cast<std::uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    if (state.Opened && input.AudioStream >= 0 &&
        (format.SampleRate != input.Audio.SampleRate || format.Channels != input.Audio.Channels ||
         format.BitsPerSample != input.Audio.BitsPerSample)) {
        // The file describes one format per stream.
        if (!state.PendingFailure)
            state.PendingFailure =
                MuxFailure("Le format du flux audio n° " + std::to_string(input.AudioStream + 1) +
                           " change en cours de route : le fichier " + Quoted(state.Location) +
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
    return size == kFrameSize525 ? gst_util_uint64_scale(GST_SECOND, 1001, 30000) : GST_SECOND / 25;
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
GstBuffer* ClipToSegment(GstAggregatorPad* pad, GstBuffer* buffer) {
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
                   : gst_buffer_get_size(buffer) == kFrameSize525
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
        failure = MuxFailure("Aucun flux vidéo n'arrive au multiplexeur AVI : le fichier " +
                             Quoted(state.Location) + " n'est pas créé.");
        return false;
    }
    std::sort(audio.begin(), audio.end(),
              [](const TInput* a, const TInput* b) { return a->Number < b->Number; });

    TAviWriterOptions options;
    options.Type = video->Kind == TInputKind::Iavs ? TDvAviType::Type1 : TDvAviType::Type2;
    options.RiffSizeLimit = state.RiffSizeLimit;
    options.Info = state.Info;
    options.KeepFramesOfAnyLength = true;
    options.Video = video->Video;
    for (std::size_t i = 0; i < audio.size(); ++i) {
        if (!audio[i]->HaveCaps) {
            failure = MuxFailure("Le flux audio n° " + std::to_string(i + 1) +
                                 " n'a jamais annoncé son format : le fichier " +
                                 Quoted(state.Location) + " n'est pas créé.");
            return false;
        }
        options.AudioStreams.push_back(audio[i]->Audio);
    }

    auto writer = std::make_unique<TAviWriter>();
    if (!writer->Open(state.Location, options)) {
        failure = WriterFailure(*writer, TWriteStep::Open);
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
        std::min<std::uint64_t>(bytes, kSilenceBlock / align * align), input.Silence);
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
            failure = TFailure{
                TWriteStep::Write, 0,
                "Impossible de lire un bloc du flux " + std::string(KindName(input.Kind)) + ".",
                GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ};
            return false;
        }
        const std::span<const std::uint8_t> bytes(map.data, map.size);
        ok = input.Kind == TInputKind::Audio ? WriteAudio(state, input, bytes)
                                             : state.Writer->WriteVideoFrame(bytes);
        gst_buffer_unmap(buffer, &map);
    }
    if (!ok) {
        failure = WriterFailure(*state.Writer, TWriteStep::Write);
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
                    failure = WriterFailure(*state.Writer, TWriteStep::Write);
                    return GST_FLOW_ERROR;
                }
            }
        }
        state.Finished = true;
        if (!state.Writer->Close()) {
            failure = WriterFailure(*state.Writer, TWriteStep::Close);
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

}  // namespace tavrel::avimux
