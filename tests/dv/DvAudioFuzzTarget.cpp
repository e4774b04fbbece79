// A libFuzzer target for the DV sound kernels (see tests/dv/CMakeLists.txt).
// The input overwrites the audio blocks of a frame our encoder wrote, from
// their pack bytes on, so that the fuzzer reaches the packs and the samples
// rather than the picture; one input byte chooses the system and the
// length. A broken rule aborts.
#include <cstdlib>
#include <vector>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"

namespace {

using namespace tavrel;

std::vector<std::uint8_t> Frame(bool ntsc) {
    std::vector<std::uint8_t> frame(ntsc ? kFrameSize525 : kFrameSize625, 0xFF);
    const int samples = DvAudioNominalSamples(ntsc, 32000);
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(samples) * 2, 1234);
    EncodeDvAudio(frame, {32000, 12, 2, false}, samples, pcm, pcm);
    return frame;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool ntsc = data[0] & 1;
    std::vector<std::uint8_t> frame = Frame(ntsc);
    if (data[0] & 2) frame.resize(frame.size() - 1 - data[0] % 97);  // not a whole frame
    const int nSeq = SequencesForLength(ntsc ? kFrameSize525 : kFrameSize625);
    std::size_t in = 1;
    for (int s = 0; s < nSeq && in < size; ++s)
        for (int k = 0; k < kAudioBlocksPerSequence && in < size; ++k) {
            const std::size_t block = s * kDifSequenceSize + kAudioOffset + k * kAudioBlockStep;
            for (std::size_t b = 3; b < kDifBlockSize && in < size; ++b, ++in)
                if (block + b < frame.size()) frame[block + b] = data[in];
        }

    TDvAudioDecoder decoder;
    TDvAudioFormat format;
    if (!decoder.FormatOf(frame, format)) return 0;
    Check(format.Samples <= DvAudioMaxSamples(format.Is525_60, format.SampleRate));
    for (int pair = 0; pair < (format.Bits == 12 ? 2 : 1); ++pair) {
        const std::size_t values =
            static_cast<std::size_t>(format.Samples) * (pair == 0 ? format.Channels : 2);
        std::vector<std::int16_t> out(values);
        Check(decoder.DecodePair(frame, format, pair, out) == values);
        for (std::int16_t v : out) Check(v != -32768);
    }
    return 0;
}
