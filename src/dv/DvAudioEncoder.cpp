/*
 * Writes PCM and AAUX packs into the audio blocks of a DV frame. EncodeDvAudio checks everything
 * before it writes anything. It then fills every sample slot at the shuffled positions: one
 * channel per half for 16 bits, one pair per half for 12 bits. After that it sets the source and
 * control packs of each sequence and empties stray copies. TDvAudioEncoder adds a frame counter:
 * Configure restarts it, and Process advances it only when a frame is written, so that
 * DvAudioSamplesForFrame follows the stream.
 */
#include "dv/DvAudioEncoder.h"

#include <algorithm>

#include "dv/DvFrame.h"

namespace tavrel {

namespace {

int RateCode(int sampleRate) {
    // Every other rate maps to 2, which is only reached with 32000, since callers validate first.
    return sampleRate == 48000 ? 0 : sampleRate == 44100 ? 1 : 2;
}

// The AAUX source pack of one audio block channel.
TPack SourcePack(const TDvAudioEncoding& e, bool is525, int samples, int half) {
    std::uint8_t pc2 = 0;
    if (e.Bits == 16) {
        // For 16-bit sound, the second block channel carries 1 in its low bits, the first carries
        // 0.
        pc2 = static_cast<std::uint8_t>(half);  // one channel a block: left, then right
    } else {
        // Two channels a block, independent pairs; audio mode 0xF marks a
        // pair without sound.
        const bool recorded = half == 0 || e.Pairs == 2;
        pc2 = recorded ? 0x30 : 0x3F;
    }
    // For 525/60 at 48 kHz, 1602 samples give 1602 − 1580 = 22. The range check in EncodeDvAudio
    // keeps the result between 0 and 48, within six bits.
    const int afSize = samples - DvAudioMinSamples(is525, e.SampleRate);
    // PC1 bit 7 is set only when unlocked. PC4 bit 7 is always set, which ReadDvAudioFormat reads
    // as no emphasis. PC4's low bit is 1 only for 12 bits, matching its quantisation test.
    return TPack{kPackAudioSource,
                 static_cast<std::uint8_t>((e.Locked ? 0x00 : 0x80) | 0x40 | afSize), pc2,
                 static_cast<std::uint8_t>(is525 ? 0xC0 : 0xE0),
                 static_cast<std::uint8_t>(0xC0 | RateCode(e.SampleRate) << 3 | (e.Bits == 12))};
}

// The AAUX control pack: recording mode "original" for a channel with
// sound, "no information" for a pair without.
void PutControlPack(std::uint8_t* pack, bool recorded) {
    const std::uint8_t mode = recorded ? 0x08 : 0x38;
    // With no control pack in place, a whole new one is written. Otherwise the 0xC7 mask keeps
    // every bit of PC2 except the three mode bits, and every other byte stays.
    if (pack[0] != kPackAudioControl) {
        const TPack fresh{kPackAudioControl, 0x3F, static_cast<std::uint8_t>(0xC7 | mode), 0xA0,
                          0xFF};
        std::copy(fresh.begin(), fresh.end(), pack);
        return;
    }
    pack[2] = static_cast<std::uint8_t>((pack[2] & 0xC7) | mode);
}

std::int16_t Sample(std::span<const std::int16_t> pcm, int index) {
    // An empty span reads as silence at every index.
    return pcm.empty() ? 0 : pcm[index];
}

void PutSamples16(std::uint8_t* bytes, bool is525, int samples, std::span<const std::int16_t> pcm) {
    const std::span<const std::uint32_t> positions = DvAudioPositions(is525, 16);
    const std::size_t half = DvAudioHalfOffset(is525);
    // The loop runs over every slot the frame has, not just `samples`, so slots beyond the count
    // are zeroed rather than left stale.
    const int count = static_cast<int>(positions.size());
    for (int n = 0; n < count; ++n) {
        for (int c = 0; c < 2; ++c) {
            std::int16_t v = n < samples ? Sample(pcm, 2 * n + c) : 0;
            if (v == INT16_MIN) v = INT16_MIN + 1;  // -32768 is the lost-sample code
            std::uint8_t* at = bytes + positions[n] + c * half;
            // The cast keeps the two's-complement bits, written big-endian as the decoder reads
            // them.
            const auto word = static_cast<std::uint16_t>(v);
            at[0] = static_cast<std::uint8_t>(word >> 8);
            at[1] = static_cast<std::uint8_t>(word & 0xFF);
        }
    }
}

void PutSamples12(std::uint8_t* bytes, bool is525, int samples, std::span<const std::int16_t> pcm) {
    const std::span<const std::uint32_t> positions = DvAudioPositions(is525, 12);
    const int count = static_cast<int>(positions.size());
    for (int n = 0; n < count; ++n) {
        int left = 0;
        int right = 0;
        if (n < samples) {
            left = DvAudioCompress12(Sample(pcm, 2 * n));
            right = DvAudioCompress12(Sample(pcm, 2 * n + 1));
        }
        std::uint8_t* at = bytes + positions[n];
        at[0] = static_cast<std::uint8_t>(left >> 4);
        at[1] = static_cast<std::uint8_t>(right >> 4);
        // This is the inverse of the decoder's unpacking: both high bytes first, then the two low
        // nibbles in one byte.
        at[2] = static_cast<std::uint8_t>((left & 0x0F) << 4 | (right & 0x0F));
    }
}

}  // namespace

bool IsValidDvAudioEncoding(const TDvAudioEncoding& e) {
    if (e.SampleRate != 48000 && e.SampleRate != 44100 && e.SampleRate != 32000) return false;
    // 16-bit sound fills both halves with one pair, so it takes no second pair.
    if (e.Bits == 16) return e.Pairs == 1;
    return e.Bits == 12 && e.SampleRate == 32000 && (e.Pairs == 1 || e.Pairs == 2);
}

bool EncodeDvAudio(std::span<std::uint8_t> frame, const TDvAudioEncoding& e, int samples,
                   std::span<const std::int16_t> pair0, std::span<const std::int16_t> pair1) {
    if (!IsValidDvAudioEncoding(e)) return false;
    const int nSeq = SequencesForLength(frame.size());
    if (nSeq == 0) return false;
    const bool is525 = nSeq == kSequences525;
    if (samples < DvAudioMinSamples(is525, e.SampleRate) ||
        samples > DvAudioMaxSamples(is525, e.SampleRate))
        return false;
    // Interleaved stereo means two values per sample.
    const std::size_t needed = static_cast<std::size_t>(samples) * 2;
    if (!pair0.empty() && pair0.size() < needed) return false;
    // pair1 is only length-checked when it will be read.
    if (e.Pairs == 2 && !pair1.empty() && pair1.size() < needed) return false;

    std::uint8_t* bytes = frame.data();
    if (e.Bits == 16) {
        PutSamples16(bytes, is525, samples, pair0);
    } else {
        const std::size_t half = DvAudioHalfOffset(is525);
        PutSamples12(bytes, is525, samples, pair0);
        // With one pair, the second half is written as silence, and its packs below mark it as
        // without sound.
        PutSamples12(bytes + half, is525, samples,
                     e.Pairs == 2 ? pair1 : std::span<const std::int16_t>());
    }

    for (int s = 0; s < nSeq; ++s) {
        // With 10 sequences, sequences 5 to 9 form half 1.
        const int half = s >= nSeq / 2;
        const bool recorded = e.Bits == 16 || half == 0 || e.Pairs == 2;
        const int sourceBlock = DvAudioSourcePackBlock(s);
        std::uint8_t* sequence = bytes + s * kDifSequenceSize + kAudioOffset;
        for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
            // Skips the three header bytes of the DIF block to its five-byte pack.
            std::uint8_t* pack = sequence + k * kAudioBlockStep + 3;
            if (k == sourceBlock) {
                const TPack source = SourcePack(e, is525, samples, half);
                std::copy(source.begin(), source.end(), pack);
            } else if (k == sourceBlock + 1) {
                PutControlPack(pack, recorded);
            } else if (pack[0] == kPackAudioSource || pack[0] == kPackAudioControl) {
                std::fill(pack, pack + 5, kPackEmpty);
            }
        }
    }
    return true;
}

bool TDvAudioEncoder::Configure(const TDvAudioEncoding& encoding) {
    if (!IsValidDvAudioEncoding(encoding)) return false;
    m_encoding = encoding;
    // A new encoding starts a new sample-count sequence.
    m_frameIndex = 0;
    return true;
}

int TDvAudioEncoder::SamplesForNextFrame(bool is525_60) const {
    return DvAudioSamplesForFrame(is525_60, m_encoding.SampleRate, m_encoding.Locked, m_frameIndex);
}

bool TDvAudioEncoder::Process(std::span<std::uint8_t> frame, std::span<const std::int16_t> pair0,
                              std::span<const std::int16_t> pair1) {
    const int nSeq = SequencesForLength(frame.size());
    if (nSeq == 0) return false;
    // The count is chosen by this frame's own system. On failure the frame is untouched and the
    // index stays, so a retry takes the same count.
    if (!EncodeDvAudio(frame, m_encoding, SamplesForNextFrame(nSeq == kSequences525), pair0, pair1))
        return false;
    ++m_frameIndex;
    return true;
}

}  // namespace tavrel
