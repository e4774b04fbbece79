#pragma once
// Videos made of shots of different pictures, for the scene lists by
// content: written by the ffmpeg program at test time from its test sources,
// with cuts at known frames and, between them, what must not be taken for a
// cut: a slow fade to black, a moving picture, a pan over a detailed still
// picture that eases in and out (its counts rise far above a third of the
// picture, gradually), a fade in from black.
//
//   frames   0- 39  moving test picture
//           40- 99  colour bars, fading out to black from frame 60
//          100-149  zooming fractal
//          150-229  pan across a wide fractal, still at both ends
//          230-254  test pattern fading in from black

#include <QString>
#include <cstdint>
#include <ostream>
#include <vector>

namespace tavrel::test {

enum class TContentClip {
    DvPal = 1,  // DV type 2 (video and a PCM stream), PAL 4:2:0
    DvNtsc,     // DV type 2, NTSC 4:1:1
    Mjpeg,      // Motion JPEG, PAL size, with sound: not DV
};

inline void PrintTo(TContentClip kind, std::ostream* os) {
    *os << (kind == TContentClip::DvPal    ? "DV PAL"
            : kind == TContentClip::DvNtsc ? "DV NTSC"
                                           : "MJPEG");
}

// The frames where a shot begins, after the first, and the frame count.
inline const std::vector<std::uint32_t> kContentCuts = {40, 100, 150, 230};
inline constexpr std::uint32_t kContentFrames = 255;

// Writes the clip to path (made once per test process, then copied). False,
// with the reason, when ffmpeg is missing or fails.
bool MakeContentClip(TContentClip kind, const QString& path, QString& error);

}  // namespace tavrel::test
