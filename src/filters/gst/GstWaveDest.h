#pragma once
// The GStreamer element of the WAV writer ("WavDest filter"): a sink that
// takes raw integer PCM (U8, S16LE, S24LE or S32LE, interleaved, 1 to 8
// channels) and writes it into the WAV file named by its "location"
// property through the Tdv_WaveDest it holds: under a temporary name, put
// in place when the end of the stream arrives and the file is complete
// (the EOS message follows only then). A stream that fails, or is stopped
// before its end, leaves nothing under that name and an element error in
// French says why. A stream that ends without any sound, its format known,
// gives a WAV file of 0 audio bytes; one that ends without a format gives
// an error and no file. Gaps in the stream are written as silence, so that
// the sound keeps its timing.
//
// The sink does not wait for the clock: it writes as fast as the sound
// arrives.

#include <gst/gst.h>

namespace tavrel {

inline constexpr const char* kWaveDestFactory = "tavrel_wavedest";

GType WaveDestElementType();

}  // namespace tavrel
