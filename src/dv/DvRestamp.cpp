#include "dv/DvRestamp.h"

#include <cstring>

#include "dv/DvFrame.h"

namespace tavrel {

namespace {

void CopyBlock(std::uint8_t* to, const std::uint8_t* from) {
    // The three ID bytes name the block's place in the frame: they stay the
    // encoder's (the same place gives the same ID, but an ID is never taken
    // from elsewhere).
    std::memcpy(to + 3, from + 3, kDifBlockSize - 3);
}

}  // namespace

bool RestampFromSource(std::span<std::uint8_t> encoded, std::span<const std::uint8_t> source) {
    if (encoded.size() != source.size()) return false;
    int sequences = 0;
    if (encoded.size() == kFrameSize625)
        sequences = kSequences625;
    else if (encoded.size() == kFrameSize525)
        sequences = kSequences525;
    else
        return false;
    for (int s = 0; s < sequences; ++s) {
        std::uint8_t* to = encoded.data() + s * kDifSequenceSize;
        const std::uint8_t* from = source.data() + s * kDifSequenceSize;
        for (std::size_t b = 0; b < kHeaderBytesPerSequence; b += kDifBlockSize)
            CopyBlock(to + b, from + b);
        for (int a = 0; a < kAudioBlocksPerSequence; ++a) {
            const std::size_t at = kAudioOffset + a * kAudioBlockStep;
            CopyBlock(to + at, from + at);
        }
    }
    return true;
}

}  // namespace tavrel
