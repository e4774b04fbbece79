#pragma once
// The media stamper: it changes nothing in the samples that pass and keeps
// the media times (frame numbers) of the last one, so that a filter further
// down the same pipeline, behind a decoder, knows which frame it is looking
// at. Samples are stamped on the streaming thread; the times may be read
// from any thread, and a reader always gets the start and end of one sample.

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavrel {

// The start and end frame numbers of a sample; -1 before the first sample.
struct TMediaTimes {
    std::int64_t Start = -1;
    std::int64_t End = -1;
    bool operator==(const TMediaTimes&) const = default;
};

// What a sample tells of its place in the stream; -1 where it tells nothing.
struct TSampleTimes {
    std::int64_t OffsetFrames = -1;  // frame number, as the AVI demultiplexer gives it
    std::int64_t OffsetEndFrames = -1;
    std::int64_t PtsHns = -1;  // presentation time, 100-ns units
    std::int64_t DurationHns = -1;
    std::size_t Length = 0;  // bytes of data
};

class TDV_MediaStamper {
  public:
    // A new run. rateNum/rateDen: frames per second of the input when its
    // format says it (0 when it does not; whole DV frames then give it by
    // their length).
    void StartStreaming(std::int64_t rateNum = 0, std::int64_t rateDen = 0);
    void SetFrameRate(std::int64_t rateNum, std::int64_t rateDen);

    // Frame numbers come from the sample's own numbering when it has one,
    // else from its time and the frame rate, else from the count of samples
    // of the run.
    void Stamp(const TSampleTimes& sample);

    TMediaTimes MediaTimes() const;
    std::int64_t MediaTimeStart() const { return MediaTimes().Start; }
    std::int64_t MediaTimeEnd() const { return MediaTimes().End; }

  private:
    mutable std::mutex m_mutex;
    TMediaTimes m_times;
    std::int64_t m_rateNum = 0;  // streaming thread only, like the count
    std::int64_t m_rateDen = 0;
    std::int64_t m_samples = 0;
};

}  // namespace tavrel
