#pragma once
// What the DV splitter and DV muxer element tests share: frames with sound
// put in by our encoder, tones, buffers, and the sound read back.

#include <gst/gst.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"
#include "support/DvFrameFactory.h"

namespace tavrel::test {

using TPcm = std::vector<std::int16_t>;
using TFrame = std::vector<std::uint8_t>;

inline GstClockTime FrameTime(bool ntsc, std::int64_t index) {
    return ntsc ? gst_util_uint64_scale(index, GST_SECOND * 1001, 30000) : index * GST_SECOND / 25;
}

// Samples [from, from + count) of a tone, interleaved stereo; each pair and
// channel has its own pitch.
inline TPcm Tone(int rate, int pair, std::int64_t from, std::int64_t count) {
    TPcm pcm(static_cast<std::size_t>(count) * 2);
    for (std::int64_t n = 0; n < count; ++n)
        for (int c = 0; c < 2; ++c) {
            const double hz = 300.0 * (1 + 2 * pair + c);
            pcm[2 * n + c] = static_cast<std::int16_t>(
                std::lround(20000.0 * std::sin(2 * std::numbers::pi * hz * (from + n) / rate)));
        }
    return pcm;
}

inline TPcm Quantised(TPcm pcm, int bits) {
    if (bits == 12)
        for (auto& v : pcm) v = DvAudioExpand12(DvAudioCompress12(v));
    return pcm;
}

// Frames as a camcorder leaves them (timecode, date, AAUX packs), with a tone
// in each pair put in by our encoder when `encoding` has a rate.
// packs false: frames as a DV encoder makes them, without AAUX packs.
inline std::vector<TFrame> SoundFrames(bool ntsc, const TDvAudioEncoding* encoding, int count,
                                       bool packs = true) {
    TFrameSpec recipe;
    recipe.Standard = ntsc ? TStandard::Ntsc : TStandard::Pal;
    recipe.Audio = packs;
    recipe.Datecode = Datecode(2024, 7, 8, 19, 55, 58);
    std::vector<TFrame> frames;
    TDvAudioEncoder encoder;
    if (encoding) encoder.Configure(*encoding);
    std::int64_t at = 0;
    for (int i = 0; i < count; ++i) {
        recipe.Timecode = TTimecode{0, 0, 2, static_cast<std::uint8_t>(i % 25)};
        TFrame frame = MakeFrame(recipe);
        if (encoding) {
            const int samples = encoder.SamplesForNextFrame(ntsc);
            encoder.Process(frame, Tone(encoding->SampleRate, 0, at, samples),
                            Tone(encoding->SampleRate, 1, at, samples));
            at += samples;
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

inline GstBuffer* FrameBuffer(const TFrame& frame, bool ntsc, std::int64_t index) {
    GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
    GST_BUFFER_PTS(buffer) = FrameTime(ntsc, index);
    GST_BUFFER_DURATION(buffer) = FrameTime(ntsc, index + 1) - FrameTime(ntsc, index);
    return buffer;
}

inline TFrame BytesOf(GstBuffer* buffer) {
    TFrame bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

inline TPcm SamplesOf(GstBuffer* buffer) {
    TPcm pcm(gst_buffer_get_size(buffer) / 2);
    gst_buffer_extract(buffer, 0, pcm.data(), pcm.size() * 2);
    return pcm;
}

// The sound of one pair over frames, as our decoder reads it; the sample
// count of each frame in `counts` when given.
inline TPcm DecodePair(const std::vector<TFrame>& frames, int pair,
                       std::vector<int>* counts = nullptr) {
    TDvAudioDecoder decoder;
    TPcm all;
    for (const TFrame& frame : frames) {
        TDvAudioFormat format;
        if (!decoder.FormatOf(frame, format)) continue;
        TPcm pcm(static_cast<std::size_t>(format.Samples) * 2);
        decoder.DecodePair(frame, format, pair, pcm);
        all.insert(all.end(), pcm.begin(), pcm.end());
        if (counts) counts->push_back(format.Samples);
    }
    return all;
}

// True when the frames differ at most in the data of their audio blocks.
inline bool SameButTheSound(const TFrame& a, const TFrame& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        const std::size_t inSequence = i % kDifSequenceSize;
        if (inSequence < kAudioOffset) return false;
        const std::size_t inBlock = (inSequence - kAudioOffset) % kAudioBlockStep;
        if (inBlock < 3 || inBlock >= kDifBlockSize) return false;
    }
    return true;
}

}  // namespace tavrel::test
