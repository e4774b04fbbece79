/*
 * Decodes DV frame sound in two calls per frame: FormatOf picks the format from the frame's own
 * packs or from the last good one, then DecodePair reads each sample at its shuffled position.
 * While reading, DecodePair lists the indices of lost samples per channel, and Conceal then
 * overwrites those indices. State carried from frame to frame is the last good format and the last
 * sample of each of the four channels; Reset drops both. The lost lists are reused scratch that
 * each DecodePair clears.
 */
#include "dv/DvAudioDecoder.h"

#include <algorithm>

#include "dv/DvFrame.h"

namespace tavrel {

TDvAudioDecoder::TDvAudioDecoder(TDvAudioConcealment concealment) : m_concealment(concealment) {
    // Reserving the maximum here means DecodePair never allocates: a channel loses at most
    // `samples` entries, and `samples` is capped by the position table, whose largest size is
    // kDvAudioMaxSamples.
    for (auto& lost : m_lost) lost.reserve(kDvAudioMaxSamples);
}

void TDvAudioDecoder::Reset() {
    m_hasLastFormat = false;
    m_lastFormat = {};
    m_lastSample = {};
    m_concealed = 0;
}

bool TDvAudioDecoder::FormatOf(std::span<const std::uint8_t> frame, TDvAudioFormat& out,
                               bool* fromFrame) {
    const int nSeq = SequencesForLength(frame.size());
    if (nSeq == 0) return false;
    // Only a format read from the frame itself becomes the fallback; a derived one never does.
    if (ReadDvAudioFormat(frame, out)) {
        m_lastFormat = out;
        m_hasLastFormat = true;
        if (fromFrame) *fromFrame = true;
        return true;
    }
    if (!m_hasLastFormat) return false;
    out = m_lastFormat;
    // For example, a last format of 625/50 at 48 kHz with 1920 samples, meeting a 525/60 frame,
    // takes the nominal (48000 × 1001 + 15000) / 30000 = 1602.
    const bool is525 = nSeq == kSequences525;
    if (out.Is525_60 != is525) {
        out.Is525_60 = is525;
        out.Samples = DvAudioNominalSamples(is525, out.SampleRate);
    }
    if (fromFrame) *fromFrame = false;
    return true;
}

std::size_t TDvAudioDecoder::DecodePair(std::span<const std::uint8_t> frame,
                                        const TDvAudioFormat& format, int pair,
                                        std::span<std::int16_t> out) {
    // Cleared before any early return, so ConcealedSamples reads 0 after a refused call.
    m_concealed = 0;
    const int nSeq = SequencesForLength(frame.size());
    // The position table depends on the system, so a length of the other system would place
    // samples wrongly.
    if (nSeq == 0 || (nSeq == kSequences525) != format.Is525_60) return 0;
    if ((format.Bits != 16 && format.Bits != 12) || pair < 0 || pair > 1) return 0;
    // 16-bit sound fills both halves with one pair, so it has no second pair.
    if (pair == 1 && format.Bits != 12) return 0;
    const std::span<const std::uint32_t> positions = DvAudioPositions(format.Is525_60, format.Bits);
    const int samples = format.Samples;
    // More samples than the table has slots would read past the positions.
    if (samples <= 0 || samples > static_cast<int>(positions.size())) return 0;
    const int channels = pair == 0 && format.Channels == 1 ? 1 : 2;
    const std::size_t values = static_cast<std::size_t>(samples) * channels;
    if (out.size() < values) return 0;

    const std::uint8_t* bytes = frame.data();
    const std::size_t half = DvAudioHalfOffset(format.Is525_60);
    m_lost[0].clear();
    m_lost[1].clear();
    if (format.Bits == 16) {
        // Channel 1 in the first half of the sequences, channel 2 in the second.
        for (int n = 0; n < samples; ++n) {
            for (int c = 0; c < channels; ++c) {
                // The second channel sits at the same offset in the second half of the sequences.
                const std::uint8_t* at = bytes + positions[n] + c * half;
                const auto word = static_cast<std::uint16_t>(at[0] << 8 | at[1]);
                // The raw word is still stored; Conceal overwrites it afterwards.
                if (word == kDvAudioError16) m_lost[c].push_back(n);
                out[n * channels + c] = static_cast<std::int16_t>(word);
            }
        }
    } else {
        // Both channels of the pair in one half: the high bytes of the two
        // codes, then their low nibbles.
        const std::uint8_t* base = bytes + pair * half;
        for (int n = 0; n < samples; ++n) {
            const std::uint8_t* at = base + positions[n];
            // For the bytes 12 34 56, left is 0x125 and right is 0x346.
            const int left = at[0] << 4 | at[2] >> 4;
            const int right = at[1] << 4 | (at[2] & 0x0F);
            if (left == kDvAudioError12) m_lost[0].push_back(n);
            if (right == kDvAudioError12) m_lost[1].push_back(n);
            out[2 * n] = DvAudioExpand12(left);
            out[2 * n + 1] = DvAudioExpand12(right);
        }
    }
    // Pair 0 keeps its held samples in slots 0 and 1, pair 1 in slots 2 and 3.
    for (int c = 0; c < channels; ++c)
        Conceal(out, channels, c, samples, m_lost[c], m_lastSample[pair * 2 + c]);
    return values;
}

void TDvAudioDecoder::Conceal(std::span<std::int16_t> out, int channels, int channel, int samples,
                              const std::vector<int>& lost, std::int16_t& last) {
    auto at = [&](int n) -> std::int16_t& { return out[n * channels + channel]; };
    m_concealed += static_cast<int>(lost.size());
    // Every sample lost: silence, and the held sample becomes 0, so that a run opening the next
    // frame starts its line from 0.
    if (static_cast<int>(lost.size()) == samples) {
        for (int n = 0; n < samples; ++n) at(n) = 0;
        last = 0;
        return;
    }
    if (m_concealment == TDvAudioConcealment::Silence) {
        for (int n : lost) at(n) = 0;
    } else {
        // The indices are ascending, so each pass takes one run of consecutive indices, i through
        // j.
        for (std::size_t i = 0; i < lost.size();) {
            std::size_t j = i;
            while (j + 1 < lost.size() && lost[j + 1] == lost[j] + 1) ++j;
            const int first = lost[i];
            const int end = lost[j] + 1;  // first good sample after the run
            const int left = first > 0 ? at(first - 1) : last;
            // A run that ends the frame has no right neighbour and holds the left value flat.
            const int right = end < samples ? at(end) : left;
            // With left 100, right 400 and lost 5 and 6: first 5, end 7, steps 3, giving 200 and
            // 300.
            const int steps = end - first + 1;
            for (int n = first; n < end; ++n)
                at(n) = static_cast<std::int16_t>(left + (right - left) * (n - first + 1) / steps);
            i = j + 1;
        }
    }
    // Held for the next frame. In Silence mode a lost last sample leaves 0 here.
    last = at(samples - 1);
}

}  // namespace tavrel
