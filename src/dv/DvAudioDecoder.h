#pragma once
// Takes the sound out of DV frames, one frame at a time, as 16-bit PCM per
// stereo pair: the kernel of the DV splitter. It reads the frame's own AAUX
// source packs and, when they are all damaged, goes on with the last good
// format it saw, so that a stream keeps its sound across a damaged frame.
// It never reads outside the frame and never allocates after construction.
//
// Samples a recorder marked as lost (0x8000 in 16 bits, 0x800 in 12 bits)
// are concealed. By default each run of lost samples of a channel is
// replaced by the straight line between the good samples on either side of
// it (the last good sample of the previous frame when the run starts the
// frame; the last good sample held when it ends the frame): the shuffle of
// DV sound scatters a damaged block over the frame, so such runs are mostly
// one sample long and the line hides them. A channel with no good sample at
// all in a frame is silent for that frame. The other mode writes silence in
// place of every lost sample, as FFmpeg does.
//
// Pre-emphasis is reported in the format, never undone: the samples are the
// recorded ones.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dv/DvAudioFormat.h"

namespace tavrel {

enum class TDvAudioConcealment : std::uint8_t {
    Interpolate = 1,
    Silence,
};

class TDvAudioDecoder {
  public:
    explicit TDvAudioDecoder(TDvAudioConcealment concealment = TDvAudioConcealment::Interpolate);

    // The format to decode `frame` with: its own when its packs say one
    // (`fromFrame` true), else the last good format of this decoder, with the
    // frame's system and, when that changed, its nominal sample count
    // (`fromFrame` false). False when neither exists or the buffer is not a
    // whole DV frame.
    bool FormatOf(std::span<const std::uint8_t> frame, TDvAudioFormat& out,
                  bool* fromFrame = nullptr);

    // Decodes pair `pair` (0: channels 1-2, 1: channels 3-4, 12-bit only)
    // into `out`, interleaved: format.Samples × the pair's channels values
    // (format.Channels for pair 0, 2 for pair 1). Returns the number of
    // values written; 0, and `out` untouched, when the frame's length does
    // not match the format's system, the pair does not exist in that
    // format, or `out` is too small.
    std::size_t DecodePair(std::span<const std::uint8_t> frame, const TDvAudioFormat& format,
                           int pair, std::span<std::int16_t> out);

    // Samples concealed by the last DecodePair.
    int ConcealedSamples() const { return m_concealed; }

    // Forgets the last good format and the samples held for concealment (a
    // new stream, or a seek).
    void Reset();

  private:
    void Conceal(std::span<std::int16_t> out, int channels, int channel, int samples,
                 const std::vector<int>& lost, std::int16_t& last);

    TDvAudioConcealment m_concealment;
    TDvAudioFormat m_lastFormat;
    bool m_hasLastFormat = false;
    // The last sample of each of the four channels in the previous frame.
    std::array<std::int16_t, 4> m_lastSample{};
    // Indices of lost samples of the two channels being decoded.
    std::array<std::vector<int>, 2> m_lost;
    int m_concealed = 0;
};

}  // namespace tavrel
