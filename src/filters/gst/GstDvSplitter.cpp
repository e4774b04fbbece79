/*
 * Splits a stream of whole DV frames into a "video" pad, which carries each frame buffer, and up
 * to two audio pads, which carry S16LE sound decoded from each frame. Chain holds buffers in Held
 * until one has readable AAUX packs or kLookaheadFrames are held. Decide then creates the audio
 * pads, and FlushHeld sends the held frames through PushFrame, which every later buffer reaches
 * directly. PushFrame pushes a frame's sound on each audio pad before the frame itself, and counts
 * frames to timestamp untimed input. All per-run state lives in one TSplitterState, whose
 * GstFlowCombiner merges the flow results of every source pad.
 */
#include "filters/gst/GstDvSplitter.h"

#include <gst/audio/audio.h>
#include <gst/base/gstflowcombiner.h>

#include <array>
#include <bit>
#include <cstring>
#include <deque>
#include <exception>

#include "dv/DvAudioDecoder.h"
#include "dv/DvFrame.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_dv_splitter_debug);
#define GST_CAT_DEFAULT tavrel_dv_splitter_debug

// Decoded samples are written into buffers as native std::int16_t values, so native byte order
// must match the S16LE the caps announce.
static_assert(std::endian::native == std::endian::little, "the audio pads carry S16LE");

namespace tavrel {

namespace {

// Frames held, at most, while waiting for one whose packs say what the sound is.
constexpr std::size_t kLookaheadFrames = 25;

// Bookkeeping for one source pad: the caps last sent, whether the current segment went out, the
// running sample offset and a pending DISCONT flag.
struct TOutPad {
    GstPad* Pad = nullptr;
    int Rate = 0;  // of the caps sent; 0 before any
    int Channels = 0;
    bool SegmentSent = false;
    std::uint64_t Offset = 0;  // audio: samples pushed
    // Starts true, so the first buffer after the pad is made or after a flush is flagged DISCONT.
    bool Discont = true;
};

// The segment starts as TIME, so EnsureSegment has something valid to send even if upstream never
// sends a segment.
struct TSplitterState {
    TSplitterState() { gst_segment_init(&Segment, GST_FORMAT_TIME); }
    ~TSplitterState() {
        DropHeld();
        gst_flow_combiner_free(Combiner);
    }
    void DropHeld() {
        for (GstBuffer* b : Held) gst_buffer_unref(b);
        Held.clear();
    }

    TDvAudioDecoder Decoder;
    // Each held buffer carries one reference owned here; DropHeld releases them all.
    std::deque<GstBuffer*> Held;
    // Once true, Chain passes buffers straight to PushFrame with no lookahead.
    bool Decided = false;
    TOutPad Video;
    std::array<TOutPad, 2> Audio;
    // Compared with a bool in EnsureVideoCaps, so -1 never matches and the first frame always
    // sends caps.
    int VideoSystem = -1;  // 1 for 525/60, 0 for 625/50, -1 before any caps
    int VideoWide = -1;
    TDvAudioFormat LastFormat;  // of the last frame with readable packs
    bool HasLastFormat = false;
    GstFlowCombiner* Combiner = gst_flow_combiner_new();
    GstSegment Segment;
    bool UpstreamTime = true;  // upstream timestamps are usable
    // Frame index within the segment; untimed frames get Frames * FrameDuration as their offset
    // from the segment base.
    std::int64_t Frames = 0;   // since the segment: timestamps of untimed input
    guint GroupId = 0;
    bool HasGroupId = false;
    // Seqnum of the last seek sent upstream. SrcEvent reads it under the object lock.
    guint32 LastSeekSeqnum = GST_SEQNUM_INVALID;
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_DV_SPLITTER (tavrel::DvSplitterElementType())
G_DECLARE_FINAL_TYPE(TavrelDvSplitter, tavrel_dv_splitter, TAVREL, DV_SPLITTER, GstElement)
G_END_DECLS

struct _TavrelDvSplitter {
    GstElement parent;
    GstPad* sinkpad;
    tavrel::TSplitterState* state;
};

G_DEFINE_TYPE(TavrelDvSplitter, tavrel_dv_splitter, GST_TYPE_ELEMENT)

namespace {

using tavrel::TOutPad;
using tavrel::TSplitterState;

GstStaticPadTemplate kSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));
GstStaticPadTemplate kVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) false"));
GstStaticPadTemplate kAudioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) { 48000, 44100, 32000 }, channels = (int) [ 1, 2 ]"));

TSplitterState& StateOf(TavrelDvSplitter* self) {
    return *self->state;
}

// For 525/60 the result is 1e9 * 1001 / 30000 ≈ 33366666 ns. For 625/50 it is exactly 40000000 ns.
GstClockTime FrameDuration(bool is525) {
    return is525 ? gst_util_uint64_scale_int(GST_SECOND, 1001, 30000) : GST_SECOND / 25;
}

// Sticky events arrive in order on each pad: caps, then the segment.
void EnsureSegment(TSplitterState& st, TOutPad& out) {
    if (out.SegmentSent) return;
    GstSegment segment = st.Segment;
    // A non-TIME upstream segment, such as BYTES, is replaced by a fresh TIME segment starting at
    // 0, which matches the timestamps PushFrame counts from 0.
    if (!st.UpstreamTime) gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(out.Pad, gst_event_new_segment(&segment));
    out.SegmentSent = true;
}

void EnsureVideoCaps(TavrelDvSplitter* self, std::span<const std::uint8_t> frame, int nSeq) {
    TSplitterState& st = StateOf(self);
    const bool is525 = nSeq == tavrel::kSequences525;
    // wide is seeded with the last value sent (false before any caps) before ReadIs16x9 takes it
    // by reference.
    bool wide = st.VideoWide == 1;
    tavrel::ReadIs16x9(frame, nSeq, wide);
    // Caps go out only when the system or wideness changes. For example, the first 625 4:3 frame
    // finds VideoSystem -1 ≠ 0 and sends 720x576 at 25/1.
    if (st.VideoSystem == is525 && st.VideoWide == wide) return;
    st.VideoSystem = is525;
    st.VideoWide = wide;
    // One of four pixel aspect ratios, chosen by system and by wideness.
    const int parN = is525 ? (wide ? 32 : 8) : (wide ? 64 : 16);
    const int parD = is525 ? (wide ? 27 : 9) : (wide ? 45 : 15);
    GstCaps* caps = gst_caps_new_simple(
        "video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, "width", G_TYPE_INT, 720, "height",
        G_TYPE_INT, is525 ? 480 : 576, "framerate", GST_TYPE_FRACTION, is525 ? 30000 : 25,
        is525 ? 1001 : 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, parN, parD, nullptr);
    GST_DEBUG_OBJECT(self, "video caps %" GST_PTR_FORMAT, caps);
    gst_pad_push_event(st.Video.Pad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
}

// The pad is activated before its stream-start is pushed so that the event is stored on it. The
// upstream group id is reused when known. The TOutPad is reset, so Rate 0 forces caps on the first
// push.
void AddAudioPad(TavrelDvSplitter* self, int index) {
    TSplitterState& st = StateOf(self);
    gchar* name = g_strdup_printf("audio_%d", index);
    GstPad* pad = gst_pad_new_from_static_template(&kAudioTemplate, name);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    gchar* id = gst_pad_create_stream_id(pad, GST_ELEMENT(self), name);
    GstEvent* start = gst_event_new_stream_start(id);
    if (st.HasGroupId) gst_event_set_group_id(start, st.GroupId);
    gst_pad_push_event(pad, start);  // kept as a sticky event until the pad is linked
    g_free(id);
    g_free(name);
    st.Audio[index] = TOutPad{};
    st.Audio[index].Pad = pad;
    gst_element_add_pad(GST_ELEMENT(self), pad);
    gst_flow_combiner_add_pad(st.Combiner, pad);
}

// The pads follow the format found, or none; either way no more will come.
void Decide(TavrelDvSplitter* self, const tavrel::TDvAudioFormat* format) {
    TSplitterState& st = StateOf(self);
    st.Decided = true;
    if (format) {
        GST_INFO_OBJECT(self, "sound: %d Hz, %d bits, %d pair(s), %d channel(s) in the first",
                        format->SampleRate, format->Bits, format->Pairs, format->Channels);
        st.LastFormat = *format;
        st.HasLastFormat = true;
        AddAudioPad(self, 0);
        // A second pad appears only when the format reports two pairs.
        if (format->Pairs == 2) AddAudioPad(self, 1);
    } else {
        GST_INFO_OBJECT(self, "no sound in the first frames: no audio pad");
    }
    gst_element_no_more_pads(GST_ELEMENT(self));
}

GstFlowReturn PushAudio(TavrelDvSplitter* self, int index, std::span<const std::uint8_t> frame,
                        const tavrel::TDvAudioFormat& f, bool silent, GstClockTime pts) {
    TSplitterState& st = StateOf(self);
    TOutPad& out = st.Audio[index];
    // Pad 0 follows the format's channel count; pad 1 is always stereo.
    const int channels = index == 0 ? f.Channels : 2;
    // Rate starts at 0, so the first call sends caps. After that, caps are sent again only when
    // the rate or channel count changes.
    if (out.Rate != f.SampleRate || out.Channels != channels) {
        GstAudioInfo info;
        gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, f.SampleRate, channels, nullptr);
        GstCaps* caps = gst_audio_info_to_caps(&info);
        gst_pad_push_event(out.Pad, gst_event_new_caps(caps));
        gst_caps_unref(caps);
        out.Rate = f.SampleRate;
        out.Channels = channels;
    }
    EnsureSegment(st, out);

    // Two bytes per value. For example, 1600 samples in stereo give 3200 values, a 6400-byte
    // buffer.
    const std::size_t values = static_cast<std::size_t>(f.Samples) * channels;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, values * 2, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Impossible d'écrire le son d'une trame DV"),
                          ("an audio buffer could not be mapped"));
        return GST_FLOW_ERROR;
    }
    std::span<std::int16_t> pcm(reinterpret_cast<std::int16_t*>(map.data), values);
    // Pad 1 has samples only in 12-bit sound; otherwise it gets silence. DecodePair is not called
    // at all when silent or !exists.
    const bool exists = index == 0 || f.Bits == 12;
    // A decode that returns any count other than values leaves the whole buffer silent.
    if (silent || !exists || st.Decoder.DecodePair(frame, f, index, pcm) != values)
        std::memset(map.data, 0, map.size);
    else if (st.Decoder.ConcealedSamples() > 0)
        GST_DEBUG_OBJECT(self, "pair %d: %d lost samples concealed", index,
                         st.Decoder.ConcealedSamples());
    gst_buffer_unmap(buffer, &map);

    GST_BUFFER_PTS(buffer) = pts;
    // Duration comes from samples over rate: 1600 samples at 48000 Hz give 33333333 ns.
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(f.Samples, GST_SECOND, f.SampleRate);
    GST_BUFFER_OFFSET(buffer) = out.Offset;
    // Offset counts samples pushed on this pad, so OFFSET_END of one buffer is OFFSET of the next.
    out.Offset += f.Samples;
    GST_BUFFER_OFFSET_END(buffer) = out.Offset;
    if (out.Discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        out.Discont = false;
    }
    // The combiner merges this pad's result with the other pads', so one unlinked pad alone does
    // not stop the stream while others are linked.
    return gst_flow_combiner_update_pad_flow(st.Combiner, out.Pad, gst_pad_push(out.Pad, buffer));
}

// One frame out: its sound first (so that a multiplexer fed on this thread
// finds it when the picture comes), then the frame itself.
GstFlowReturn PushFrame(TavrelDvSplitter* self, GstBuffer* buffer) {
    // Takes ownership of buffer: it is unreffed on a map failure or an audio error, and otherwise
    // handed to gst_pad_push.
    TSplitterState& st = StateOf(self);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Impossible de lire une trame DV"),
                          ("the buffer could not be mapped"));
        return GST_FLOW_ERROR;
    }
    const std::span<const std::uint8_t> frame(map.data, map.size);
    // A non-positive nSeq means the length is not a DV frame. The system then comes from the last
    // caps, which is 625/50 before any caps.
    const int nSeq = tavrel::SequencesForLength(map.size);
    if (nSeq > 0)
        EnsureVideoCaps(self, frame, nSeq);
    else
        GST_WARNING_OBJECT(self, "a buffer of %" G_GSIZE_FORMAT " bytes is not a DV frame",
                           map.size);
    const bool is525 = nSeq > 0 ? nSeq == tavrel::kSequences525 : st.VideoSystem == 1;

    GstClockTime pts = st.UpstreamTime ? GST_BUFFER_PTS(buffer) : GST_CLOCK_TIME_NONE;
    const bool untimed = !GST_CLOCK_TIME_IS_VALID(pts);
    // The base is segment.start for a TIME upstream, otherwise 0. For example, the third untimed
    // 525 frame (Frames 2) gets base + 66733332 ns.
    if (untimed) pts = (st.UpstreamTime ? st.Segment.start : 0) + st.Frames * FrameDuration(is525);
    ++st.Frames;

    GstFlowReturn result = GST_FLOW_OK;
    // HasLastFormat is set only when Decide found a format, so no sound is made for a stream whose
    // pads were never created.
    if (st.Audio[0].Pad && st.HasLastFormat) {
        tavrel::TDvAudioFormat format;
        bool own = false;
        // own set means the format was read from this frame's own packs; only then does it replace
        // LastFormat.
        bool decodable = nSeq > 0 && st.Decoder.FormatOf(frame, format, &own);
        if (!decodable) {
            // A frame held before the first one with readable packs, or not
            // a frame at all: the last good format, for its length; the
            // samples of a whole frame may be intact where its packs are not.
            format = st.LastFormat;
            // A last format from the other system keeps its rate, but its sample count is changed
            // to the nominal count for this frame's system.
            if (format.Is525_60 != is525) {
                format.Is525_60 = is525;
                format.Samples = tavrel::DvAudioNominalSamples(is525, format.SampleRate);
            }
            // A buffer that is not a frame still gets a frame's length of silence on each pad.
            decodable = nSeq > 0;
        }
        if (own) {
            st.LastFormat = format;
        } else {
            GST_DEBUG_OBJECT(self, "frame %" G_GINT64_FORMAT ": no readable AAUX pack, %s",
                             st.Frames - 1, decodable ? "last good format" : "silence");
        }
        // Stops at the first error. Pad 1 is skipped when it does not exist.
        for (int i = 0; i < 2 && result >= GST_FLOW_OK; ++i)
            if (st.Audio[i].Pad) result = PushAudio(self, i, frame, format, !decodable, pts);
    }
    gst_buffer_unmap(buffer, &map);
    // NOT_LINKED on the audio pads still lets the frame go out. Any other failure, FLUSHING and
    // EOS included, drops the frame.
    if (result < GST_FLOW_OK && result != GST_FLOW_NOT_LINKED) {
        gst_buffer_unref(buffer);
        return result;
    }

    EnsureSegment(st, st.Video);
    // gst_buffer_make_writable may return a copy, and the buffer variable then refers to that
    // copy.
    if (untimed) {
        buffer = gst_buffer_make_writable(buffer);
        GST_BUFFER_PTS(buffer) = pts;
        GST_BUFFER_DURATION(buffer) = FrameDuration(is525);
    }
    return gst_flow_combiner_update_pad_flow(st.Combiner, st.Video.Pad,
                                             gst_pad_push(st.Video.Pad, buffer));
}

// Sends held frames in arrival order and stops at the first failure other than NOT_LINKED.
// PushFrame consumed each popped buffer, and DropHeld releases the rest.
GstFlowReturn FlushHeld(TavrelDvSplitter* self) {
    TSplitterState& st = StateOf(self);
    GstFlowReturn result = GST_FLOW_OK;
    while (!st.Held.empty()) {
        GstBuffer* buffer = st.Held.front();
        st.Held.pop_front();
        result = PushFrame(self, buffer);
        if (result < GST_FLOW_OK && result != GST_FLOW_NOT_LINKED) break;
    }
    st.DropHeld();
    return result;
}

// Before the decision, each buffer is checked for a readable audio format; a buffer that cannot be
// mapped counts as not found.
GstFlowReturn Chain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer) {
    TavrelDvSplitter* self = TAVREL_DV_SPLITTER(parent);
    TSplitterState& st = StateOf(self);
    try {
        if (st.Decided) return PushFrame(self, buffer);
        tavrel::TDvAudioFormat format;
        bool found = false;
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            found = tavrel::ReadDvAudioFormat(std::span(map.data, map.size), format);
            gst_buffer_unmap(buffer, &map);
        }
        st.Held.push_back(buffer);
        // Frames 1 to 24 without packs return OK while waiting. The 25th triggers Decide(nullptr).
        // A readable frame at position 10 decides at once, and all ten held frames are then
        // flushed.
        if (!found && st.Held.size() < tavrel::kLookaheadFrames) return GST_FLOW_OK;
        Decide(self, found ? &format : nullptr);
        return FlushHeld(self);
    } catch (const std::exception& e) {
        // Any C++ exception from the decoder or frame helpers becomes an element error and
        // GST_FLOW_ERROR.
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("Erreur pendant la séparation du DV"),
                          ("%s", e.what()));
    } catch (...) {
        GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("Erreur pendant la séparation du DV"), (nullptr));
    }
    return GST_FLOW_ERROR;
}

// Pushes an event on every source pad; true when one took it.
gboolean PushToAll(TavrelDvSplitter* self, GstEvent* event) {
    TSplitterState& st = StateOf(self);
    gboolean taken = FALSE;
    for (TOutPad* out : {&st.Video, &st.Audio[0], &st.Audio[1]})
        if (out->Pad) taken |= gst_pad_push_event(out->Pad, gst_event_ref(event));
    gst_event_unref(event);
    return taken;
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TavrelDvSplitter* self = TAVREL_DV_SPLITTER(parent);
    TSplitterState& st = StateOf(self);
    switch (GST_EVENT_TYPE(event)) {
        // The upstream stream-start is replaced by one with a "video" stream id. The group id is
        // kept so the audio pads made later join the same group.
        case GST_EVENT_STREAM_START: {
            st.HasGroupId = gst_event_parse_group_id(event, &st.GroupId);
            gchar* id = gst_pad_create_stream_id(st.Video.Pad, GST_ELEMENT(self), "video");
            GstEvent* start = gst_event_new_stream_start(id);
            g_free(id);
            if (st.HasGroupId) gst_event_set_group_id(start, st.GroupId);
            gst_event_unref(event);
            return gst_pad_push_event(st.Video.Pad, start);
        }
        case GST_EVENT_CAPS:  // the source pads take their caps from the frames
            gst_event_unref(event);
            return TRUE;
        // The segment is not forwarded here. Each pad sends it through EnsureSegment before its
        // next buffer, after its caps. Frames restarts so untimed timestamps count from the new
        // segment.
        case GST_EVENT_SEGMENT:
            gst_event_copy_segment(event, &st.Segment);
            st.UpstreamTime = st.Segment.format == GST_FORMAT_TIME;
            st.Frames = 0;
            for (TOutPad* out : {&st.Video, &st.Audio[0], &st.Audio[1]}) out->SegmentSent = false;
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_EOS: {
            GstFlowReturn result = GST_FLOW_OK;
            // At EOS a pending lookahead ends without audio pads, and the held frames are pushed
            // before EOS goes out.
            if (!st.Decided) {
                Decide(self, nullptr);
                result = FlushHeld(self);
            }
            if (result < GST_FLOW_OK && result != GST_FLOW_NOT_LINKED &&
                result != GST_FLOW_FLUSHING)
                GST_DEBUG_OBJECT(self, "held frames not all pushed: %s", gst_flow_get_name(result));
            return PushToAll(self, event);
        }
        // Decided is kept, so the pads stay as they are. Held frames are dropped, and each pad's
        // next buffer is flagged DISCONT.
        case GST_EVENT_FLUSH_STOP:
            st.DropHeld();
            st.Decoder.Reset();
            gst_flow_combiner_reset(st.Combiner);
            for (TOutPad* out : {&st.Video, &st.Audio[0], &st.Audio[1]}) out->Discont = true;
            return PushToAll(self, event);
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

// A pipeline seek reaches us from every sink behind us: upstream gets it once.
gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TavrelDvSplitter* self = TAVREL_DV_SPLITTER(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const guint32 seqnum = gst_event_get_seqnum(event);
        GST_OBJECT_LOCK(self);
        const bool seen = StateOf(self).LastSeekSeqnum == seqnum;
        StateOf(self).LastSeekSeqnum = seqnum;
        GST_OBJECT_UNLOCK(self);
        if (seen) {
            gst_event_unref(event);
            return TRUE;
        }
    }
    return gst_pad_event_default(pad, parent, event);
}

// Each pad leaves the combiner before it is deactivated and removed. Its TOutPad is reset to a
// null Pad, so PushFrame and PushToAll skip it.
void RemoveAudioPads(TavrelDvSplitter* self) {
    TSplitterState& st = StateOf(self);
    for (TOutPad& out : st.Audio) {
        if (!out.Pad) continue;
        gst_flow_combiner_remove_pad(st.Combiner, out.Pad);
        gst_pad_set_active(out.Pad, FALSE);
        gst_element_remove_pad(GST_ELEMENT(self), out.Pad);
        out = TOutPad{};
    }
}

// Keeps the video pad but resets its bookkeeping. Decided goes back to false, so the next run
// starts with a new lookahead.
void ResetStream(TSplitterState& st) {
    st.DropHeld();
    st.Decided = false;
    st.Decoder.Reset();
    st.HasLastFormat = false;
    st.VideoSystem = -1;
    st.VideoWide = -1;
    GstPad* video = st.Video.Pad;
    st.Video = TOutPad{};
    st.Video.Pad = video;
    gst_segment_init(&st.Segment, GST_FORMAT_TIME);
    st.UpstreamTime = true;
    st.Frames = 0;
    st.HasGroupId = false;
    st.LastSeekSeqnum = GST_SEQNUM_INVALID;
    gst_flow_combiner_reset(st.Combiner);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    TavrelDvSplitter* self = TAVREL_DV_SPLITTER(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ResetStream(StateOf(self));
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(tavrel_dv_splitter_parent_class)->change_state(element, transition);
    // The audio pads belong to a run: made again from the frames of the next one.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        RemoveAudioPads(self);
        ResetStream(StateOf(self));
    }
    return result;
}

void Finalize(GObject* object) {
    // The state's destructor releases the held buffers and frees the combiner.
    delete TAVREL_DV_SPLITTER(object)->state;
    G_OBJECT_CLASS(tavrel_dv_splitter_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_dv_splitter_class_init(TavrelDvSplitterClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->finalize = Finalize;
    elementClass->change_state = ChangeState;
    gst_element_class_add_static_pad_template(elementClass, &kSinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kVideoTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kAudioTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Ombrix DV Splitter", "Codec/Demuxer",
        "Splits DV frames into the frames and the sound of each stereo pair", "Tavrel");
    GST_DEBUG_CATEGORY_INIT(tavrel_dv_splitter_debug, "tavrel_dvsplitter", 0,
                            "Tavrel's DV splitter");
}

// Only the video pad exists at creation, and it joins the combiner immediately. Audio pads are
// added by Decide.
static void tavrel_dv_splitter_init(TavrelDvSplitter* self) {
    self->state = new tavrel::TSplitterState();
    self->sinkpad = gst_pad_new_from_static_template(&kSinkTemplate, "sink");
    gst_pad_set_chain_function(self->sinkpad, Chain);
    gst_pad_set_event_function(self->sinkpad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    GstPad* video = gst_pad_new_from_static_template(&kVideoTemplate, "video");
    gst_pad_use_fixed_caps(video);
    gst_pad_set_event_function(video, SrcEvent);
    gst_element_add_pad(GST_ELEMENT(self), video);
    self->state->Video.Pad = video;
    gst_flow_combiner_add_pad(self->state->Combiner, video);
}

namespace tavrel {

GType DvSplitterElementType() {
    return tavrel_dv_splitter_get_type();
}

}  // namespace tavrel
