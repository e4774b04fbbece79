#pragma once
// Decodes the sound of raw DV frames with the ffmpeg program, the
// independent decoder the DV audio tests compare with: `ffmpeg -f dv`, each
// audio stream it finds (4-channel sound gives two) as 16-bit PCM. FFmpeg
// writes silence in place of samples marked as lost.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrel::test {

struct TFfmpegAudio {
    bool Available = false;  // ffmpeg and ffprobe were found and ran
    std::string Error;
    // One interleaved stereo stream per stereo pair, in ffmpeg's order.
    std::vector<std::vector<std::int16_t>> Streams;
};

// The frames are written back to back into a temporary raw DV file.
TFfmpegAudio FfmpegDecodeDvAudio(const std::vector<std::vector<std::uint8_t>>& frames);

}  // namespace tavrel::test
