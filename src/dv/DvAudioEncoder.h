#pragma once
// Puts 16-bit PCM into the audio DIF blocks of DV frames: the kernel of the
// DV multiplexer. Only the audio blocks change: the sample bytes, and the
// AAUX source and control packs in their standard places (blocks 3 and 4 of
// even sequences, 0 and 1 of odd ones). The other packs of the audio blocks
// (recording date and time...) stay; copies of the source or control pack
// found anywhere else are emptied, so that no reader can take a stale one.
// Where the frame already has a control pack its copy-protection, recording
// start/end, speed and genre bits are kept and only its recording mode is
// set. The video, subcode, VAUX and header blocks are never written.
//
// Formats: 48, 44.1 or 32 kHz, one stereo pair in 16 bits, or at 32 kHz one
// or two pairs in 12 bits (two pairs are 4-channel sound). The 16-bit value
// -32768 is written as -32767, since its code means "lost sample"; 12-bit
// codes are the nearest ones (see DvAudioCompress12).

#include <cstdint>
#include <span>

#include "dv/DvAudioFormat.h"

namespace tavrel {

struct TDvAudioEncoding {
    int SampleRate = 48000;  // 48000, 44100 or 32000
    int Bits = 16;           // 16, or 12 at 32000 Hz
    int Pairs = 1;           // 1, or 2 with 12 bits
    bool Locked = false;     // audio clock locked to the video
};

bool IsValidDvAudioEncoding(const TDvAudioEncoding& encoding);

// Writes `samples` samples of each channel into the frame. `pair0` and
// `pair1` are interleaved stereo, at least 2 × samples values each; an empty
// span is silence; `pair1` is only read with two pairs. The sample slots the
// frame has beyond `samples` are written silent. False, and the frame
// untouched, for an invalid encoding, a buffer that is not a whole DV frame,
// a sample count outside what AF_SIZE can say for the frame's system, or a
// span too short.
bool EncodeDvAudio(std::span<std::uint8_t> frame, const TDvAudioEncoding& encoding, int samples,
                   std::span<const std::int16_t> pair0, std::span<const std::int16_t> pair1);

// Encodes a stream frame after frame, each frame taking the sample count of
// DvAudioSamplesForFrame for its index in the stream.
class TDvAudioEncoder {
  public:
    // False, and the encoder unchanged, for an invalid encoding. Restarts
    // the frame count.
    bool Configure(const TDvAudioEncoding& encoding);
    const TDvAudioEncoding& Encoding() const { return m_encoding; }

    // Samples of each channel the next frame takes, for a frame of that system.
    int SamplesForNextFrame(bool is525_60) const;

    // Encodes the next frame with SamplesForNextFrame of its system and
    // counts it; false (frame untouched, not counted) as EncodeDvAudio.
    bool Process(std::span<std::uint8_t> frame, std::span<const std::int16_t> pair0,
                 std::span<const std::int16_t> pair1);

    // Counts a frame that was passed on without sound of its own, so that
    // the following frames keep their place in the sample-count sequence.
    void Skip() { ++m_frameIndex; }

    std::int64_t FrameIndex() const { return m_frameIndex; }
    void Reset() { m_frameIndex = 0; }

  private:
    TDvAudioEncoding m_encoding;
    std::int64_t m_frameIndex = 0;
};

}  // namespace tavrel
