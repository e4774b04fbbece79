#pragma once
// The DV splitter element ("Ombrix DV Splitter"): takes whole DV frames
// (interleaved DV of a type 1 file, one frame a buffer, as avidemux gives
// them) and gives
// - on its always pad "video" every frame unchanged, the same buffer with
//   its timestamps, as `video/x-dv, systemstream=false` with the size, frame
//   rate and pixel aspect ratio of the frames;
// - on sometimes pads "audio_0" and "audio_1" the sound of each stereo pair
//   (channels 1-2, and 3-4 of 12-bit 4-channel sound) as interleaved S16LE at
//   the DV rate, one buffer a frame, timestamped from the frame. Mono sound
//   gives one channel.
// The sound is decoded by our own kernel (TDvAudioDecoder), never by libdv.
//
// The pads come from the first frame whose AAUX packs say what its sound is:
// up to 25 frames are held while none does, then "no-more-pads" is always
// signalled, also for a stream without sound. Once a pad exists it gets
// sound for every frame, so that the sound stays as long as the picture: a
// frame whose packs are damaged is decoded with the last good format, a
// frame without a second pair gives silence on "audio_1", and a buffer that
// is not a whole frame gives silence of a frame's length.

#include <gst/gst.h>

namespace tavrel {

inline constexpr const char* kDvSplitterFactory = "tavrel_dvsplitter";

GType DvSplitterElementType();

}  // namespace tavrel
