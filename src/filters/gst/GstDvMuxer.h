#pragma once
// The DV multiplexer element ("Ombrix DV Muxer"): puts PCM into the audio
// blocks of DV frames. Sink pads: "video" (whole DV frames, `video/x-dv`,
// either systemstream value) and the request pads "audio_0" and "audio_1"
// (`audio/x-raw, S16LE, interleaved, 2 channels` at 48000, 44100 or 32000 Hz;
// ask for them by these names). Source pad "src": the same frames as
// `video/x-dv, systemstream=true` with the sound put in by our own kernel
// (TDvAudioEncoder), timestamped from the video; only their audio blocks
// change. Without a linked audio pad the frames pass unchanged, so request
// and link the audio pads before the first frame comes (in the pad-added
// handler of the demuxer or the DV splitter, which adds its pads before it
// pushes anything).
//
// Properties: "audio-bits" 16 or 12 (12 only at 32 kHz; two audio pads at
// 32 kHz always give 12-bit 4-channel frames, "audio_0" the first pair),
// "locked" (525/60 locked sound: 1600/1602 samples in five-frame sequences
// at 48 kHz), "audio-wait-timeout" (milliseconds without any audio on a pad
// that the video waits for, before frames go on with silence).
//
// It never deadlocks: the video waits for the sound of each frame only while
// an audio pad is linked, has not ended and keeps delivering; an audio pad
// that ends early, or stays silent longer than the timeout, gives silence
// (said in a debug message), and once the video ends the audio pads answer
// EOS and the sound left over is dropped (said in a debug message). Audio is
// placed by its timestamps: what comes before the first frame is dropped, a
// late start or a gap of more than 40 ms is filled with silence, an overlap
// of more than 40 ms is cut.

#include <gst/gst.h>

namespace tavrel {

inline constexpr const char* kDvMuxerFactory = "tavrel_dvmuxer";

GType DvMuxerElementType();

}  // namespace tavrel
