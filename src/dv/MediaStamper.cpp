/*
 * Turns each sample's timing into start and end frame numbers and keeps them for readers on other
 * threads. Stamp takes the sample's own frame offsets, else its presentation time scaled by the
 * frame rate (from StartStreaming or SetFrameRate, or by the DV frame length), else the running
 * count of samples; only m_times is shared, under the mutex.
 */
#include "dv/MediaStamper.h"

#include "dv/DvFrame.h"

namespace tavrel {

namespace {

constexpr std::int64_t kHnsPerSecond = 10000000;

// The frame that starts nearest to a time, in exact integers (the product
// of a long stream's time and 30000 leaves 64 bits).
std::int64_t FrameAt(std::int64_t hns, std::int64_t rateNum, std::int64_t rateDen) {
    const __int128 num = static_cast<__int128>(hns) * rateNum;
    const __int128 den = static_cast<__int128>(rateDen) * kHnsPerSecond;
    // Rounds to the nearest frame: at 25/1, 1200000 hns gives (30e6 + 5e6) / 10e6 = 3.
    return static_cast<std::int64_t>((num + den / 2) / den);
}

}  // namespace

void TDV_MediaStamper::StartStreaming(std::int64_t rateNum, std::int64_t rateDen) {
    SetFrameRate(rateNum, rateDen);
    m_samples = 0;
    std::lock_guard lock(m_mutex);
    m_times = TMediaTimes{};
}

void TDV_MediaStamper::SetFrameRate(std::int64_t rateNum, std::int64_t rateDen) {
    const bool known = rateNum > 0 && rateDen > 0;
    // A rate with a zero or negative part is stored as 0, which makes Stamp fall back.
    m_rateNum = known ? rateNum : 0;
    m_rateDen = known ? rateDen : 0;
}

void TDV_MediaStamper::Stamp(const TSampleTimes& sample) {
    TMediaTimes times;
    std::int64_t num = m_rateNum;
    std::int64_t den = m_rateDen;
    // When the length is no DV frame either, num stays 0 and the count of samples is used.
    if (num == 0) {
        const int nSeq = SequencesForLength(sample.Length);
        if (nSeq == kSequences525) {
            num = 30000;
            den = 1001;
        } else if (nSeq == kSequences625) {
            num = 25;
            den = 1;
        }
    }
    if (sample.OffsetFrames >= 0) {
        times.Start = sample.OffsetFrames;
        times.End =
            sample.OffsetEndFrames >= times.Start ? sample.OffsetEndFrames : times.Start + 1;
    } else if (sample.PtsHns >= 0 && num > 0) {
        times.Start = FrameAt(sample.PtsHns, num, den);
        times.End = sample.DurationHns > 0 ? FrameAt(sample.PtsHns + sample.DurationHns, num, den)
                                           : times.Start + 1;
        // Two times that round to the same frame still give a one-frame sample.
        if (times.End <= times.Start) times.End = times.Start + 1;
    } else {
        times.Start = m_samples;
        times.End = m_samples + 1;
    }
    ++m_samples;
    // Only the result is written under the lock, so a reader always gets the start and end of one
    // sample.
    std::lock_guard lock(m_mutex);
    m_times = times;
}

TMediaTimes TDV_MediaStamper::MediaTimes() const {
    std::lock_guard lock(m_mutex);
    return m_times;
}

}  // namespace tavrel
