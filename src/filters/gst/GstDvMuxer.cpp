/*
 * Muxes raw stereo PCM into the audio blocks of DV frames. The element has one always-present
 * video sink for DV frames, up to two request audio pads (audio_0, audio_1) taking S16LE stereo,
 * and a source producing a DV system stream. Audio chain threads queue samples per pad, place them
 * by running time on a sample grid that starts at the first frame, and block once 30 seconds are
 * queued. The video chain waits on the shared condition variable until every linked pad has a
 * format and a frame's worth of samples, then takes that share, encodes it into the frame and
 * pushes the frame with caps read from the frame itself. Cross-thread state sits under
 * TMuxerState's mutex, with the properties under the object lock taken inside that mutex. Flush
 * events reset a single pad or the whole run, and the change to READY first wakes every waiter so
 * the pads can stop.
 */
#include "filters/gst/GstDvMuxer.h"

#include <gst/audio/audio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "dv/DvAudioEncoder.h"
#include "dv/DvAudioFormat.h"
#include "dv/DvFrame.h"

GST_DEBUG_CATEGORY_STATIC(tavrel_dv_muxer_debug);
#define GST_CAT_DEFAULT tavrel_dv_muxer_debug

// Audio buffers are read by casting their bytes to int16, which gives S16LE samples only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "the audio pads take S16LE");

namespace tavrel {

namespace {

// Sound queued ahead of the picture before an audio pad waits for the video.
constexpr std::int64_t kMaxQueuedSeconds = 30;
// Timestamps closer than this to where the sound already reaches are taken
// as contiguous.
constexpr GstClockTime kAlignmentThreshold = 40 * GST_MSECOND;

// Property ids start at 1 because GObject reserves id 0.
enum {
    kPropAudioBits = 1,
    kPropLocked,
    kPropAudioWaitTimeout,
};

// One audio pad. Positions count samples from the first frame's time.
struct TAudioInput {
    GstPad* Pad = nullptr;
    int Rate = 0;  // from the caps; 0 before
    GstSegment Segment;
    std::vector<std::int16_t> Queue;  // interleaved stereo, from Read on
    // Read is an index into Queue counted in int16 values, not samples. Values before it are
    // consumed and stay until Drop compacts them.
    std::size_t Read = 0;
    // Placed: the queue's first sample is at the muxer's position and
    // EndPos follows its last one. Before the first frame, the queue waits
    // unplaced with the time of its first sample.
    bool Placed = false;
    // EndPos counts samples from position 0 (the first frame) and points one past the last queued
    // sample. Append compares it with a buffer's timestamp to find gaps and overlaps.
    std::int64_t EndPos = 0;
    GstClockTime FirstTime = GST_CLOCK_TIME_NONE;
    bool Started = false;  // sound received since the start or a flush
    bool Eos = false;
    bool Flushing = false;
    bool Stalled = false;  // gave nothing for the timeout: frames go on without it
    // Counts appended buffers. WaitFor compares it across a timeout window to tell a pad that has
    // gone silent from one that is merely slow.
    std::uint64_t Arrivals = 0;

    // Each sample is two int16 values (left, right), so 10 values past Read make 5 samples.
    std::int64_t Queued() const { return static_cast<std::int64_t>((Queue.size() - Read) / 2); }
    void Clear() {
        Queue.clear();
        Read = 0;
    }
    // Consumes at most what is queued. Compaction runs once more than half the vector is consumed:
    // with 100 values and Read reaching 60, the first 60 values are erased and Read returns to 0.
    void Drop(std::int64_t samples) {
        Read += static_cast<std::size_t>(std::min(samples, Queued())) * 2;
        if (Read * 2 > Queue.size()) {  // keep the queue from growing
            Queue.erase(Queue.begin(), Queue.begin() + static_cast<std::ptrdiff_t>(Read));
            Read = 0;
        }
    }
    // Keeps Pad, Rate, Segment and Arrivals. Callers that need those reset as well set them
    // themselves.
    void Restart() {
        Clear();
        Placed = Started = Eos = Flushing = Stalled = false;
        EndPos = 0;
        FirstTime = GST_CLOCK_TIME_NONE;
    }
};

struct TMuxerState {
    TMuxerState() { gst_segment_init(&VideoSegment, GST_FORMAT_TIME); }

    // Guards every field here except those marked for the video thread or for the object lock.
    // Changed is notified after each change that a waiter could be waiting for.
    std::mutex Mutex;
    std::condition_variable Changed;
    std::array<TAudioInput, 2> Audio;
    bool VideoStarted = false;
    GstClockTime VideoStart = 0;  // running time of the first frame
    std::int64_t Position = 0;    // of the next frame's first sample
    bool VideoEos = false;
    bool VideoFlushing = false;
    TDvAudioEncoder Encoder;
    bool EncoderReady = false;
    // Filled under the mutex by TakeSound and read by the encode step in VideoChain after the lock
    // is released.
    std::array<std::vector<std::int16_t>, 2> Pcm;  // one frame's sound per pair
    std::int64_t Frames = 0;

    // Streaming thread of the video only.
    GstSegment VideoSegment;
    bool SegmentSent = false;
    // Both start at -1 so the first frame always pushes caps. After that, CapsSystem holds 1 for
    // 525 lines and 0 for 625, and CapsWide holds 1 for 16:9.
    int CapsSystem = -1;
    int CapsWide = -1;

    // Properties, under the object lock.
    int AudioBits = 16;
    bool Locked = false;
    guint WaitTimeoutMs = 5000;
};

}  // namespace

}  // namespace tavrel

G_BEGIN_DECLS
#define TAVREL_TYPE_DV_MUXER (tavrel::DvMuxerElementType())
G_DECLARE_FINAL_TYPE(TavrelDvMuxer, tavrel_dv_muxer, TAVREL, DV_MUXER, GstElement)
G_END_DECLS

struct _TavrelDvMuxer {
    GstElement parent;
    GstPad* videopad;
    GstPad* srcpad;
    // Owned by the element: created in tavrel_dv_muxer_init and deleted in Finalize.
    tavrel::TMuxerState* state;
};

G_DEFINE_TYPE(TavrelDvMuxer, tavrel_dv_muxer, GST_TYPE_ELEMENT)

namespace {

using tavrel::TAudioInput;
using tavrel::TMuxerState;
using TLock = std::unique_lock<std::mutex>;

GstStaticPadTemplate kVideoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) { true, false }"));
GstStaticPadTemplate kAudioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SINK, GST_PAD_REQUEST,
    GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                    "rate = (int) { 48000, 44100, 32000 }, channels = (int) 2"));
GstStaticPadTemplate kSrcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-dv, systemstream = (boolean) true"));

TMuxerState& StateOf(TavrelDvMuxer* self) {
    return *self->state;
}

int InputIndex(GstPad* pad) {
    // Pads carry index + 1 as private data, so a pad without it yields -1.
    return GPOINTER_TO_INT(gst_pad_get_element_private(pad)) - 1;
}

// Samples between two running times at a rate, rounded, signed.
std::int64_t SamplesBetween(GstClockTime from, GstClockTime to, int rate) {
    // The subtraction always runs in the direction that cannot wrap the unsigned clock values. For
    // example, from 1 s to 1.02 s at 48 kHz gives 960 samples, and the reverse order gives -960.
    if (to >= from)
        return static_cast<std::int64_t>(gst_util_uint64_scale_round(to - from, rate, GST_SECOND));
    return -static_cast<std::int64_t>(gst_util_uint64_scale_round(from - to, rate, GST_SECOND));
}

// The first frame fixes position 0: what each pad queued before it moves
// by its timestamp (dropped before the frame, silence after it).
void StartVideo(TavrelDvMuxer* self, GstClockTime start) {
    TMuxerState& st = StateOf(self);
    st.VideoStarted = true;
    // An invalid PTS is taken as running time 0.
    st.VideoStart = GST_CLOCK_TIME_IS_VALID(start) ? start : 0;
    st.Position = 0;
    for (int i = 0; i < 2; ++i) {
        TAudioInput& in = st.Audio[i];
        // Pads already placed, or slots with no pad, are left alone.
        if (in.Placed || !in.Pad) continue;
        in.Placed = true;
        if (in.Queued() > 0 && GST_CLOCK_TIME_IS_VALID(in.FirstTime) && in.Rate > 0) {
            // Example at 48 kHz with the first frame at running time 1 s. Sound stamped 0.98 s
            // gives at = -960, so its first 960 samples are dropped. Sound stamped 1.01 s gives at
            // = 480, so 480 silent samples go in front of it.
            const std::int64_t at = SamplesBetween(st.VideoStart, in.FirstTime, in.Rate);
            if (at < 0) {
                GST_DEBUG_OBJECT(
                    self, "audio_%d: %" G_GINT64_FORMAT " samples before the first frame dropped",
                    i, -at);
                in.Drop(-at);
            } else if (at > 0) {
                GST_DEBUG_OBJECT(self,
                                 "audio_%d starts %" G_GINT64_FORMAT
                                 " samples after the first frame: silence before it",
                                 i, at);
                in.Queue.insert(in.Queue.begin() + static_cast<std::ptrdiff_t>(in.Read),
                                static_cast<std::size_t>(at) * 2, 0);
            }
        }
        // The queue now starts at position 0, so its end is its length. A pad with nothing queued,
        // or with no usable time, is placed as it is.
        in.EndPos = in.Queued();
    }
}

// Queues a buffer's samples at the place its timestamp says.
void Append(TavrelDvMuxer* self, int index, const std::int16_t* data, std::int64_t samples,
            GstClockTime time) {
    TMuxerState& st = StateOf(self);
    TAudioInput& in = st.Audio[index];
    // Before the first frame the sound is only stored. FirstTime keeps the time of the oldest
    // queued buffer, which StartVideo later uses to line the queue up.
    if (!in.Placed && !st.VideoStarted) {
        if (in.Queued() == 0) in.FirstTime = time;
        in.Queue.insert(in.Queue.end(), data, data + samples * 2);
        return;
    }
    // A pad found unplaced while the video runs, such as one flushed on its own, discards what it
    // had and starts at the next frame's position.
    if (!in.Placed) {
        in.Clear();
        in.EndPos = st.Position;
        in.Placed = true;
    }
    std::int64_t shift = 0;
    if (GST_CLOCK_TIME_IS_VALID(time)) {
        // shift is where the timestamp says this buffer starts, minus where the queue ends. At 48
        // kHz the threshold is 1920 samples, so with EndPos 48000 and a timestamp worth 48500, the
        // 500-sample jitter is ignored once the pad has started. The first buffer after a start or
        // a flush is always aligned exactly.
        shift = SamplesBetween(st.VideoStart, time, in.Rate) - in.EndPos;
        const auto threshold = static_cast<std::int64_t>(
            gst_util_uint64_scale(tavrel::kAlignmentThreshold, in.Rate, GST_SECOND));
        if (in.Started && std::abs(shift) <= threshold) shift = 0;
    }
    // A gap is filled with silence, so the following samples stay at the times their timestamps
    // give.
    if (shift > 0) {
        GST_DEBUG_OBJECT(self,
                         "audio_%d: a gap of %" G_GINT64_FORMAT " samples filled with silence",
                         index, shift);
        in.Queue.insert(in.Queue.end(), static_cast<std::size_t>(shift) * 2, 0);
        in.EndPos += shift;
    } else if (shift < 0) {
        // On an overlap, the buffer's leading samples fall on time already queued or taken, and
        // they are cut off. At most the whole buffer is dropped; any remaining overlap is measured
        // again against the next buffer.
        const std::int64_t dropped = std::min(-shift, samples);
        GST_DEBUG_OBJECT(self,
                         "audio_%d: %" G_GINT64_FORMAT
                         " samples dropped: their time is "
                         "already filled",
                         index, dropped);
        data += dropped * 2;
        samples -= dropped;
    }
    in.Queue.insert(in.Queue.end(), data, data + samples * 2);
    in.EndPos += samples;
}

// The audio pads the video waits for: requested, linked and placed in this run.
std::array<bool, 2> Participants(TMuxerState& st) {
    std::array<bool, 2> p{};
    // A pad is waited for only if it exists and is linked. An unlinked request pad is still
    // drained by TakeSound but never waited for.
    for (int i = 0; i < 2; ++i) p[i] = st.Audio[i].Pad && gst_pad_is_linked(st.Audio[i].Pad);
    return p;
}

// Waits until `ready` holds for every participant that has not ended or
// stalled. A participant that gives nothing at all for the timeout stalls.
// False when the video is flushing.
template <typename TReady>
bool WaitFor(TavrelDvMuxer* self, TLock& lock, const std::array<bool, 2>& participants,
             TReady ready) {
    TMuxerState& st = StateOf(self);
    // The timeout is read under the object lock while the muxer mutex is held, the same nesting
    // TakeSound uses.
    GST_OBJECT_LOCK(self);
    const auto timeout = std::chrono::milliseconds(st.WaitTimeoutMs);
    GST_OBJECT_UNLOCK(self);
    // Arrival counts are recorded at the start of each window. A pad is marked stalled only if its
    // count did not move across a whole window, so a pad that keeps delivering but is still short
    // is simply waited for again.
    std::array<std::uint64_t, 2> arrivals{st.Audio[0].Arrivals, st.Audio[1].Arrivals};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked on every pass, so a video FLUSH_START or Unblock ends the wait and VideoChain
        // returns FLUSHING.
        if (st.VideoFlushing) return false;
        bool all = true;
        for (int i = 0; i < 2; ++i) {
            const TAudioInput& in = st.Audio[i];
            // Pads at EOS, stalled or flushing are not waited for.
            if (participants[i] && !in.Eos && !in.Stalled && !in.Flushing && !ready(in))
                all = false;
        }
        if (all) return true;
        // Any wake-up before the deadline just rechecks the conditions. Only a full timeout marks
        // stalled pads and starts a new window.
        if (st.Changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            for (int i = 0; i < 2; ++i) {
                TAudioInput& in = st.Audio[i];
                if (!participants[i] || in.Eos || in.Stalled || ready(in)) continue;
                if (in.Arrivals == arrivals[i]) {
                    in.Stalled = true;
                    GST_DEBUG_OBJECT(self,
                                     "audio_%d gave nothing for %lld ms: the frames go on "
                                     "with silence until it does",
                                     i, static_cast<long long>(timeout.count()));
                }
                arrivals[i] = in.Arrivals;
            }
            deadline = std::chrono::steady_clock::now() + timeout;
        }
    }
}

void EnsureCaps(TavrelDvMuxer* self, std::span<const std::uint8_t> frame, int nSeq) {
    TMuxerState& st = StateOf(self);
    const bool is525 = nSeq == tavrel::kSequences525;
    bool wide = st.CapsWide == 1;
    // wide starts from the aspect last sent (4:3 before any caps) and is handed to the reader of
    // the frame's own aspect.
    tavrel::ReadIs16x9(frame, nSeq, wide);
    // Caps are pushed only when the system or the aspect changes; for example, a 625 stream
    // turning 16:9 gets new caps before that frame.
    if (st.CapsSystem == is525 && st.CapsWide == wide) return;
    st.CapsSystem = is525;
    st.CapsWide = wide;
    // Pixel aspects are 8/9 (4:3) and 32/27 (16:9) for 525 lines, and 16/15 and 64/45 for 625
    // lines. Frame rates are 30000/1001 and 25.
    GstCaps* caps = gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, TRUE, "width",
                                        G_TYPE_INT, 720, "height", G_TYPE_INT, is525 ? 480 : 576,
                                        "framerate", GST_TYPE_FRACTION, is525 ? 30000 : 25,
                                        is525 ? 1001 : 1, "pixel-aspect-ratio", GST_TYPE_FRACTION,
                                        is525 ? (wide ? 32 : 8) : (wide ? 64 : 16),
                                        is525 ? (wide ? 27 : 9) : (wide ? 45 : 15), nullptr);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
}

// The sample count a frame declares in its own packs, read before the lock.
struct TOwnCount {
    int Rate = 0;
    int Samples = 0;
};

TOwnCount OwnCountOf(std::span<const std::uint8_t> frame) {
    tavrel::TDvAudioFormat format;
    // A frame whose packs cannot be read yields Rate 0. That never equals a pad's rate, so
    // SamplesOfFrame falls back to the regular sequence.
    if (!tavrel::ReadDvAudioFormat(frame, format)) return {};
    return {format.SampleRate, format.Samples};
}

// Samples the frame takes: the count it declares itself when it has one at
// this rate (a frame that carried sound before, split into type 2 and now
// joined again, gets back its own share, sample for sample), unless the
// sound would then drift more than a frame from the picture; else the
// encoder's regular sequence.
int SamplesOfFrame(TMuxerState& st, bool is525, int rate, const TOwnCount& own) {
    const int regular = st.Encoder.SamplesForNextFrame(is525);
    if (own.Rate != rate || own.Samples < tavrel::DvAudioMinSamples(is525, rate) ||
        own.Samples > tavrel::DvAudioMaxSamples(is525, rate))
        return regular;
    // nominal is the exact total sample count after this frame. At 625 lines and 48 kHz with
    // st.Frames 9, frames is 10 and nominal is 10 * 48000 / 25 = 19200. A Position of 17280 plus
    // an own count of 1920 gives drift 0, so the frame keeps its own count. At 525 lines, 5 frames
    // give 5 * 48000 * 1001 / 30000 = 8008.
    const std::int64_t frames = st.Frames + 1;
    const std::int64_t nominal = is525 ? frames * rate * 1001 / 30000 : frames * rate / 25;
    const std::int64_t drift = st.Position + own.Samples - nominal;
    // The drift allowed is one frame's nominal sample count, in either direction.
    return std::abs(drift) <= tavrel::DvAudioNominalSamples(is525, rate) ? own.Samples : regular;
}

// Takes the sound of one frame; under the lock. False (with an element
// error) when the pads cannot make DV sound.
bool TakeSound(TavrelDvMuxer* self, TLock& lock, bool is525, int nSeq, const TOwnCount& own,
               int& samplesTaken, bool& encode, bool& flushing) {
    TMuxerState& st = StateOf(self);
    encode = false;
    flushing = false;
    const std::array<bool, 2> participants = Participants(st);
    // With no linked pad, encode stays false and the frame passes with whatever sound it already
    // carries.
    if (!participants[0] && !participants[1]) return true;

    // First wait: every waited pad needs a rate before the frame's sample count can be chosen.
    if (!WaitFor(self, lock, participants, [](const TAudioInput& in) { return in.Rate > 0; })) {
        flushing = true;
        return true;
    }
    int rate = 0;
    // The first known rate is used. AudioEvent refuses a second pad at a different rate, so both
    // pads agree.
    for (int i = 0; i < 2; ++i)
        if (participants[i] && st.Audio[i].Rate > 0) rate = rate ? rate : st.Audio[i].Rate;
    // Reached when only stalled, ended or flushing pads remain and none has a format. The frame
    // goes on without new sound.
    if (rate == 0) {
        GST_DEBUG_OBJECT(self, "frame %" G_GINT64_FORMAT ": no audio format known yet", st.Frames);
        return true;
    }
    tavrel::TDvAudioEncoding encoding;
    encoding.SampleRate = rate;
    encoding.Pairs = participants[1] ? 2 : 1;
    GST_OBJECT_LOCK(self);
    // Two pads always give 12-bit four-channel sound. A single pad follows the audio-bits
    // property.
    encoding.Bits = encoding.Pairs == 2 ? 12 : st.AudioBits;
    encoding.Locked = st.Locked;
    GST_OBJECT_UNLOCK(self);
    const tavrel::TDvAudioEncoding& now = st.Encoder.Encoding();
    // The encoder is reconfigured only when a setting differs from the one it has, for example
    // when a second pad gets linked mid-stream.
    if (!st.EncoderReady || now.SampleRate != encoding.SampleRate || now.Bits != encoding.Bits ||
        now.Pairs != encoding.Pairs || now.Locked != encoding.Locked) {
        if (!st.Encoder.Configure(encoding)) {
            // The error is posted with the muxer mutex released. The mutex is taken again before
            // returning, since the caller's lock expects to own it.
            lock.unlock();
            if (encoding.Pairs == 2)
                GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                                  ("Le son DV à quatre canaux n'existe qu'à 32 kHz"),
                                  ("two audio pads at %d Hz", rate));
            else
                GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Le son DV 12 bits n'existe qu'à 32 kHz"),
                                  ("audio-bits 12 at %d Hz", rate));
            lock.lock();
            return false;
        }
        st.EncoderReady = true;
        GST_INFO_OBJECT(self, "sound: %d Hz, %d bits, %d pair(s), %s", rate, encoding.Bits,
                        encoding.Pairs, encoding.Locked ? "locked" : "unlocked");
    }
    // samplesTaken is set before the second wait so that VideoChain knows how many samples to
    // encode.
    const int samples = SamplesOfFrame(st, is525, rate, own);
    samplesTaken = samples;
    // Second wait: every waited pad must be placed and hold a whole frame's worth of samples.
    if (!WaitFor(self, lock, participants, [samples](const TAudioInput& in) {
            return in.Placed && in.Queued() >= samples;
        })) {
        flushing = true;
        return true;
    }
    // Every requested, placed pad is drained by the frame's count, whether waited for or not, so a
    // stalled or unlinked pad keeps pace with the picture. Whatever is missing stays zero in Pcm.
    for (int i = 0; i < 2; ++i) {
        std::vector<std::int16_t>& pcm = st.Pcm[i];
        pcm.assign(static_cast<std::size_t>(samples) * 2, 0);
        TAudioInput& in = st.Audio[i];
        if (!in.Pad || !in.Placed) continue;
        const std::int64_t taken = std::min<std::int64_t>(in.Queued(), samples);
        std::copy_n(in.Queue.begin() + static_cast<std::ptrdiff_t>(in.Read), taken * 2,
                    pcm.begin());
        in.Drop(taken);
        if (participants[i] && taken < samples)
            GST_DEBUG_OBJECT(self,
                             "frame %" G_GINT64_FORMAT ": audio_%d short by %" G_GINT64_FORMAT
                             " samples, silence put in",
                             st.Frames, i, samples - taken);
    }
    // Position advances by the samples taken. A pad that ran short has its EndPos pulled up to the
    // new Position, so its next buffer is measured against the frame grid rather than where it
    // fell behind.
    st.Position += samples;
    for (TAudioInput& in : st.Audio)
        if (in.Placed) in.EndPos = std::max(in.EndPos, st.Position);
    // Only frames of a known DV length get their sound written.
    encode = nSeq > 0;
    // Wakes audio chains blocked on the 30-second limit.
    st.Changed.notify_all();
    return true;
}

GstFlowReturn VideoChain(GstPad* /*pad*/, GstObject* parent, GstBuffer* buffer) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(parent);
    TMuxerState& st = StateOf(self);
    try {
        // nSeq is 0 when the length is not a DV frame. Such a buffer takes its system from the
        // last caps sent and passes on without new sound.
        const int nSeq = tavrel::SequencesForLength(gst_buffer_get_size(buffer));
        const bool is525 = nSeq > 0 ? nSeq == tavrel::kSequences525 : st.CapsSystem == 1;
        if (nSeq == 0)
            GST_WARNING_OBJECT(self, "a buffer of %" G_GSIZE_FORMAT " bytes is not a DV frame",
                               gst_buffer_get_size(buffer));
        bool encode = false;
        bool flushing = false;
        TOwnCount own;
        if (nSeq > 0) {
            // The frame's own sample count is read before the lock is taken, so audio threads are
            // not held up by this map.
            GstMapInfo peek;
            if (gst_buffer_map(buffer, &peek, GST_MAP_READ)) {
                own = OwnCountOf(std::span<const std::uint8_t>(peek.data, peek.size));
                gst_buffer_unmap(buffer, &peek);
            }
        }
        int samples = 0;
        {
            TLock lock(st.Mutex);
            if (st.VideoFlushing) {
                gst_buffer_unref(buffer);
                return GST_FLOW_FLUSHING;
            }
            // The first frame of a run fixes the sample grid at its running time.
            if (!st.VideoStarted)
                StartVideo(self, gst_segment_to_running_time(&st.VideoSegment, GST_FORMAT_TIME,
                                                             GST_BUFFER_PTS(buffer)));
            if (!TakeSound(self, lock, is525, nSeq, own, samples, encode, flushing)) {
                gst_buffer_unref(buffer);
                // A false return means the encoder refused the format; the element error has
                // already been posted.
                return GST_FLOW_NOT_NEGOTIATED;
            }
            if (flushing) {
                gst_buffer_unref(buffer);
                return GST_FLOW_FLUSHING;
            }
            // Counted once the sound is taken, so SamplesOfFrame sees the number of frames already
            // muxed.
            ++st.Frames;
        }
        // The sound of this frame is ours alone now: only the video thread
        // reads Pcm and the encoder.
        GstMapInfo map;
        if (encode) {
            // May copy a shared buffer; the copy is what gets encoded and pushed.
            buffer = gst_buffer_make_writable(buffer);
            if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE)) {
                gst_buffer_unref(buffer);
                GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Impossible d'écrire dans une trame DV"),
                                  ("the buffer could not be mapped"));
                return GST_FLOW_ERROR;
            }
            const tavrel::TDvAudioEncoding& encoding = st.Encoder.Encoding();
            tavrel::EncodeDvAudio(std::span(map.data, map.size), encoding, samples, st.Pcm[0],
                                  encoding.Pairs == 2 ? std::span<const std::int16_t>(st.Pcm[1])
                                                      : std::span<const std::int16_t>());
            st.Encoder.Skip();  // counted: the regular sequence goes on
        } else {
            // Frames without new sound still advance the encoder's regular sequence once it is
            // configured, so the sequence stays in step with the frame count.
            if (st.EncoderReady) st.Encoder.Skip();
            if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                gst_buffer_unref(buffer);
                GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Impossible de lire une trame DV"),
                                  ("the buffer could not be mapped"));
                return GST_FLOW_ERROR;
            }
        }
        // Caps are read from the frame itself after encoding, and they go out before the segment
        // pushed below.
        if (nSeq > 0) EnsureCaps(self, std::span(map.data, map.size), nSeq);
        gst_buffer_unmap(buffer, &map);
        // A segment goes out before the first frame, and again after each new segment or flush
        // from upstream.
        if (!st.SegmentSent) {
            gst_pad_push_event(self->srcpad, gst_event_new_segment(&st.VideoSegment));
            st.SegmentSent = true;
        }
        return gst_pad_push(self->srcpad, buffer);
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, MUX, ("Erreur pendant l'ajout du son aux trames DV"),
                          ("%s", e.what()));
    } catch (...) {
        GST_ELEMENT_ERROR(self, STREAM, MUX, ("Erreur pendant l'ajout du son aux trames DV"),
                          (nullptr));
    }
    // Reached only after an exception.
    return GST_FLOW_ERROR;
}

GstFlowReturn AudioChain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(parent);
    TMuxerState& st = StateOf(self);
    const int index = InputIndex(pad);
    GstFlowReturn result = GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("Impossible de lire le son"),
                          ("an audio buffer could not be mapped"));
        return GST_FLOW_ERROR;
    }
    try {
        TLock lock(st.Mutex);
        TAudioInput& in = st.Audio[index];
        // Four bytes per stereo S16 sample; a trailing partial sample is ignored.
        const std::int64_t samples = static_cast<std::int64_t>(map.size / 4);
        if (in.Flushing || st.VideoFlushing) {
            result = GST_FLOW_FLUSHING;
        } else if (st.VideoEos) {
            GST_DEBUG_OBJECT(
                self, "audio_%d: %" G_GINT64_FORMAT " samples after the end of the video dropped",
                index, samples);
            result = GST_FLOW_EOS;
        } else if (in.Rate == 0) {
            result = GST_FLOW_NOT_NEGOTIATED;
        } else {
            // Without a PTS this is GST_CLOCK_TIME_NONE, and Append then queues the buffer
            // straight after what is already there.
            const GstClockTime time =
                gst_segment_to_running_time(&in.Segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
            Append(self, index, reinterpret_cast<const std::int16_t*>(map.data), samples, time);
            if (in.Stalled) GST_DEBUG_OBJECT(self, "audio_%d delivers again", index);
            // A delivery clears a stall, so the video waits for this pad again from the next
            // frame.
            in.Started = true;
            in.Stalled = false;
            ++in.Arrivals;
            st.Changed.notify_all();
            // Back-pressure: at 48 kHz the pad blocks once more than 1,440,000 samples are queued.
            // It stays blocked until the video takes some, or a flush or video EOS releases it.
            const std::int64_t room =
                static_cast<std::int64_t>(in.Rate) * tavrel::kMaxQueuedSeconds;
            st.Changed.wait(lock, [&] {
                return in.Queued() <= room || in.Flushing || st.VideoFlushing || st.VideoEos;
            });
            // A flush that ended the wait is reported upstream. A video EOS returns OK here, and
            // EOS on the next buffer.
            if (in.Flushing || st.VideoFlushing) result = GST_FLOW_FLUSHING;
        }
    } catch (const std::exception& e) {
        GST_ELEMENT_ERROR(self, STREAM, MUX, ("Erreur pendant l'ajout du son aux trames DV"),
                          ("%s", e.what()));
        result = GST_FLOW_ERROR;
    }
    gst_buffer_unmap(buffer, &map);
    gst_buffer_unref(buffer);
    return result;
}

gboolean AudioEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(parent);
    TMuxerState& st = StateOf(self);
    const int index = InputIndex(pad);
    gboolean ok = TRUE;
    {
        TLock lock(st.Mutex);
        TAudioInput& in = st.Audio[index];
        switch (GST_EVENT_TYPE(event)) {
            // Caps are refused if a pad that already sent sound changes rate, or if the other pad
            // is at a different rate, because each DV frame carries one rate.
            case GST_EVENT_CAPS: {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(event, &caps);
                GstAudioInfo info;
                const TAudioInput& other = st.Audio[1 - index];
                if (!gst_audio_info_from_caps(&info, caps)) {
                    ok = FALSE;
                } else if ((in.Started && in.Rate != info.rate) ||
                           (other.Pad && other.Rate > 0 && other.Rate != info.rate)) {
                    // The error is posted without the muxer mutex held, and the mutex is taken
                    // again before the event handling finishes.
                    lock.unlock();
                    GST_ELEMENT_ERROR(self, STREAM, FORMAT,
                                      ("Le son change de fréquence : les trames DV ne le "
                                       "permettent pas"),
                                      ("audio_%d at %d Hz", index, info.rate));
                    lock.lock();
                    ok = FALSE;
                } else {
                    // Setting the rate lets the video's first wait move on, through the notify
                    // below.
                    in.Rate = info.rate;
                }
                break;
            }
            case GST_EVENT_SEGMENT:
                gst_event_copy_segment(event, &in.Segment);
                break;
            case GST_EVENT_EOS:
                // An ended pad is no longer waited for, but what it already queued is still used.
                in.Eos = true;
                break;
            case GST_EVENT_FLUSH_START:
                in.Flushing = true;
                break;
            case GST_EVENT_FLUSH_STOP:
                in.Restart();  // the caps stay
                // The segment starts afresh and the pad is now unplaced. If the video is running,
                // the pad's next buffer is placed at the current frame.
                gst_segment_init(&in.Segment, GST_FORMAT_TIME);
                break;
            default:
                break;
        }
        st.Changed.notify_all();
    }
    // Audio events are consumed here and never forwarded; only the video pad's events reach
    // downstream.
    gst_event_unref(event);
    return ok;
}

gboolean VideoEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(parent);
    TMuxerState& st = StateOf(self);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS:  // the source caps come from the frames
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_SEGMENT:
            // Kept for the chain function. Clearing SegmentSent makes VideoChain push it before
            // the next frame.
            gst_event_copy_segment(event, &st.VideoSegment);
            st.SegmentSent = false;
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_EOS: {
            TLock lock(st.Mutex);
            st.VideoEos = true;
            // Sound beyond the last frame can never be muxed, so it is dropped, and the notify
            // releases blocked audio chains.
            for (int i = 0; i < 2; ++i)
                if (st.Audio[i].Queued() > 0) {
                    GST_DEBUG_OBJECT(self,
                                     "audio_%d: %" G_GINT64_FORMAT
                                     " samples longer than the video dropped at the end",
                                     i, st.Audio[i].Queued());
                    st.Audio[i].Clear();
                }
            st.Changed.notify_all();
            break;
        }
        case GST_EVENT_FLUSH_START: {
            TLock lock(st.Mutex);
            // Wakes a VideoChain blocked in WaitFor, which then returns FLUSHING.
            st.VideoFlushing = true;
            st.Changed.notify_all();
            break;
        }
        case GST_EVENT_FLUSH_STOP: {
            // Starts a new run: the grid, the frame count and the encoder's sequence restart,
            // while the encoder setup and the caps already sent are kept.
            TLock lock(st.Mutex);
            st.VideoFlushing = false;
            st.VideoEos = false;
            st.VideoStarted = false;
            st.Position = 0;
            st.Frames = 0;
            st.Encoder.Reset();
            st.SegmentSent = false;
            // Sound queued by a pad already flushed belongs to the new run
            // and waits, unplaced, for its first frame; the rest is old.
            for (TAudioInput& in : st.Audio)
                if (in.Placed) in.Restart();
            gst_segment_init(&st.VideoSegment, GST_FORMAT_TIME);
            st.Changed.notify_all();
            break;
        }
        default:
            break;
    }
    // Flushes, EOS and every other event go downstream through the default handler.
    return gst_pad_event_default(pad, parent, event);
}

// Sets every flushing flag so both WaitFor and the audio back-pressure wait return. ResetRun
// clears these flags afterwards.
void Unblock(TMuxerState& st) {
    std::lock_guard<std::mutex> lock(st.Mutex);
    st.VideoFlushing = true;
    for (TAudioInput& in : st.Audio) in.Flushing = true;
    st.Changed.notify_all();
}

// Full reset for a new run. Unlike FLUSH_STOP, it also forgets the caps sent, the encoder setup
// and the pads' rates, keeping only which pads exist.
void ResetRun(TMuxerState& st) {
    std::lock_guard<std::mutex> lock(st.Mutex);
    st.VideoStarted = st.VideoEos = st.VideoFlushing = false;
    st.Position = 0;
    st.Frames = 0;
    st.EncoderReady = false;
    st.Encoder.Reset();
    st.SegmentSent = false;
    st.CapsSystem = st.CapsWide = -1;
    gst_segment_init(&st.VideoSegment, GST_FORMAT_TIME);
    for (TAudioInput& in : st.Audio) {
        GstPad* pad = in.Pad;
        in.Restart();
        in.Pad = pad;
        in.Rate = 0;
        gst_segment_init(&in.Segment, GST_FORMAT_TIME);
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(element);
    // Reset before streaming starts, so a run never inherits state from an earlier one.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) ResetRun(StateOf(self));
    // Chain functions waiting for each other must let go before the pads stop.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) Unblock(StateOf(self));
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(tavrel_dv_muxer_parent_class)->change_state(element, transition);
    // Reset again once the pads have stopped, which also clears the flushing flags set by Unblock.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) ResetRun(StateOf(self));
    return result;
}

GstPad* RequestPad(GstElement* element, GstPadTemplate* templ, const gchar* name,
                   const GstCaps* /*caps*/) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(element);
    TMuxerState& st = StateOf(self);
    int index = -1;
    {
        std::lock_guard<std::mutex> lock(st.Mutex);
        // "audio_0", "audio_1", or the template's name for the first one free.
        const bool any = !name || std::string(name) == GST_PAD_TEMPLATE_NAME_TEMPLATE(templ);
        for (int i = 0; i < 2 && index < 0; ++i) {
            const std::string wanted = "audio_" + std::to_string(i);
            if (!st.Audio[i].Pad && (any || wanted == name)) index = i;
        }
    }
    if (index < 0) return nullptr;
    gchar* padName = g_strdup_printf("audio_%d", index);
    GstPad* pad = gst_pad_new_from_template(templ, padName);
    g_free(padName);
    // Stored as index + 1 so that InputIndex reads -1 from a pad without it.
    gst_pad_set_element_private(pad, GINT_TO_POINTER(index + 1));
    gst_pad_set_chain_function(pad, AudioChain);
    gst_pad_set_event_function(pad, AudioEvent);
    {
        std::lock_guard<std::mutex> lock(st.Mutex);
        TAudioInput& in = st.Audio[index];
        in.Restart();
        in.Pad = pad;
        in.Rate = 0;
        gst_segment_init(&in.Segment, GST_FORMAT_TIME);
        // A pad that joins a running stream starts at the current frame.
        in.Placed = st.VideoStarted;
        in.EndPos = st.Position;
    }
    // A pad requested while paused or playing is activated here, because the element is not
    // changing state to do it.
    if (GST_STATE(element) > GST_STATE_READY) gst_pad_set_active(pad, TRUE);
    gst_element_add_pad(element, pad);
    return pad;
}

void ReleasePad(GstElement* element, GstPad* pad) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(element);
    TMuxerState& st = StateOf(self);
    const int index = InputIndex(pad);
    {
        std::lock_guard<std::mutex> lock(st.Mutex);
        if (index >= 0) {
            st.Audio[index].Restart();
            st.Audio[index].Pad = nullptr;
        }
        // Wakes a waiting VideoChain so it checks the pads again.
        st.Changed.notify_all();
    }
    gst_element_remove_pad(element, pad);
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case tavrel::kPropAudioBits:
            // Any value other than 12 is stored as 16; within the spec's range of 12 to 16, the
            // values 13 to 15 become 16.
            StateOf(self).AudioBits = g_value_get_int(value) == 12 ? 12 : 16;
            break;
        case tavrel::kPropLocked:
            StateOf(self).Locked = g_value_get_boolean(value);
            break;
        case tavrel::kPropAudioWaitTimeout:
            StateOf(self).WaitTimeoutMs = g_value_get_uint(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    TavrelDvMuxer* self = TAVREL_DV_MUXER(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
        case tavrel::kPropAudioBits:
            g_value_set_int(value, StateOf(self).AudioBits);
            break;
        case tavrel::kPropLocked:
            g_value_set_boolean(value, StateOf(self).Locked);
            break;
        case tavrel::kPropAudioWaitTimeout:
            g_value_set_uint(value, StateOf(self).WaitTimeoutMs);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
    GST_OBJECT_UNLOCK(self);
}

void Finalize(GObject* object) {
    delete TAVREL_DV_MUXER(object)->state;
    G_OBJECT_CLASS(tavrel_dv_muxer_parent_class)->finalize(object);
}

}  // namespace

static void tavrel_dv_muxer_class_init(TavrelDvMuxerClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    // GST_PARAM_MUTABLE_READY: these properties may be set only in NULL or READY. TakeSound and
    // WaitFor read them again for each frame under the object lock.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        objectClass, tavrel::kPropAudioBits,
        g_param_spec_int("audio-bits", "Audio bits",
                         "16, or 12 (non-linear, 32 kHz only) for the sound of one audio pad; "
                         "two audio pads always give 12-bit 4-channel sound",
                         12, 16, 16, flags));
    g_object_class_install_property(
        objectClass, tavrel::kPropLocked,
        g_param_spec_boolean("locked", "Locked",
                             "Sound locked to the video clock (525/60: 1600/1602 samples in "
                             "five-frame sequences at 48 kHz)",
                             FALSE, flags));
    g_object_class_install_property(
        objectClass, tavrel::kPropAudioWaitTimeout,
        g_param_spec_uint("audio-wait-timeout", "Audio wait timeout",
                          "Milliseconds without any sound on an audio pad the video waits for, "
                          "before frames go on with silence",
                          1, 600000, 5000, flags));
    gst_element_class_add_static_pad_template(elementClass, &kVideoTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kAudioTemplate);
    gst_element_class_add_static_pad_template(elementClass, &kSrcTemplate);
    gst_element_class_set_static_metadata(elementClass, "Ombrix DV Muxer", "Codec/Muxer",
                                          "Puts PCM sound into the audio blocks of DV frames",
                                          "Tavrel");
    elementClass->change_state = ChangeState;
    elementClass->request_new_pad = RequestPad;
    elementClass->release_pad = ReleasePad;
    GST_DEBUG_CATEGORY_INIT(tavrel_dv_muxer_debug, "tavrel_dvmuxer", 0, "Tavrel's DV muxer");
}

static void tavrel_dv_muxer_init(TavrelDvMuxer* self) {
    // Freed in Finalize. The video and source pads are added to the element, which then owns them.
    self->state = new tavrel::TMuxerState();
    self->videopad = gst_pad_new_from_static_template(&kVideoTemplate, "video");
    gst_pad_set_chain_function(self->videopad, VideoChain);
    gst_pad_set_event_function(self->videopad, VideoEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->videopad);
    self->srcpad = gst_pad_new_from_static_template(&kSrcTemplate, "src");
    // Fixed caps: the source offers only the caps EnsureCaps has pushed, and nothing is negotiated
    // from downstream.
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
}

namespace tavrel {

GType DvMuxerElementType() {
    return tavrel_dv_muxer_get_type();
}

}  // namespace tavrel
