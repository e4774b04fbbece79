#pragma once
// The inputs and the file of the AVI multiplexer element (GstAviMux.cpp
// holds its GStreamer glue): what each request pad's caps say, the order in
// which buffers are written, sound gaps and incomplete sample frames, the
// file's creation and completion. Every function here runs under the
// state's mutex, on the aggregator's thread unless said otherwise; none
// posts on the bus: failures come back as TFailure.

#include <gst/base/gstaggregator.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "avi/AviWriter.h"
#include "filters/gst/WriterError.h"

namespace tavrel::avimux {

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

inline constexpr unsigned kMaxAudioInputs = 9;

const char* KindName(TInputKind kind);
std::string Quoted(const std::string& path);
TFailure MuxFailure(std::string message);

// The input of a pad that has not been released.
TInput* InputOf(TMuxState& state, GstAggregatorPad* pad);

// Back to the state of an element that has written nothing: a file not yet
// complete is removed.
void ResetFile(TMuxState& state);

// Takes the caps of an input (on the thread that handles its events); false
// when they describe nothing the file can hold.
bool ReadCaps(TMuxState& state, TInput& input, GstCaps* caps);

// The buffer cut to the segment of its pad, or null when the segment does
// not play it. Called by the base class with the pad's lock held: it reads
// the pad and its caps, never the state.
GstBuffer* ClipToSegment(GstAggregatorPad* pad, GstBuffer* buffer);

// Creates the file from the inputs there are.
bool OpenFile(TMuxState& state, std::optional<TFailure>& failure);

// Writes the earliest buffer of the inputs (GST_FLOW_OK), waits for an
// input that may still bring an earlier one (GST_AGGREGATOR_FLOW_NEED_DATA),
// or completes the file once every input has ended (GST_FLOW_EOS, complete
// set).
GstFlowReturn WriteNext(TMuxState& state, std::optional<TFailure>& failure, bool& complete);

}  // namespace tavrel::avimux
