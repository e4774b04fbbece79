#pragma once
// The GStreamer element of the AVI multiplexer ("Ombrix AVI Mux"): writes a
// DV AVI file itself, through TAviWriter, from the streams of its request
// pads, and has no output of its own (its "src" pad, which the aggregator
// base class needs, carries nothing and stays unlinked):
//
//   "video_%u"  video/x-dv, systemstream=false: the DV video of a type 2 file
//   "audio_%u"  audio/x-raw, integer PCM (U8, S16LE, S24LE, S32LE),
//               interleaved: the sound streams of a type 2 file, in the order
//               of their numbers
//   "iavs_%u"   video/x-dv, systemstream=true: the one interleaved stream of
//               a type 1 file, which then has no other stream
//
// Buffers are written in the order of their timestamps (running time),
// whichever thread brings them, so that sound and picture interleave as
// they play; an input that ends early, or ends without any buffer, holds
// nothing back. Every frame is written as it comes, whatever its length. A
// gap in a sound stream is written as silence. Property "location" names
// the file, "riff-size-limit" the size at which each OpenDML RIFF closes.
//
// Like a sink prerolling, the element takes one buffer per input and waits
// until it is PLAYING before it creates the file: a pipeline built and
// paused can still be given its location and INFO entries. The file is
// written under a temporary name and put in place at the end of the last
// stream, when every write succeeded; the element then posts EOS (it is the
// pipeline's sink). A failure (a full disk, a write error, an input that
// never gave its format, a stop before the end) leaves nothing under the
// destination's name, and every failure but a stop posts an element error
// in French. A flushing seek starts the file anew.
//
// The element answers POSITION queries in TIME with the media time written
// so far (stream time, the end of the latest buffer written), and DURATION
// queries with what its inputs announce.
//
// Each input must be able to wait on its own thread while the others catch
// up (a queue behind a demultiplexer's pads): the element holds one buffer
// per input.

#include <gst/gst.h>

#include <vector>

#include "avi/AviWriter.h"

namespace tavrel {

inline constexpr const char* kAviMuxFactory = "tavrel_avimux";

GType AviMuxElementType();

// The INFO entries of the file ({"IOMB", note}, {"ISFT", ...}): ids of four
// characters, texts of at most 65535 bytes. Taken when the file is created;
// false when the element is not an AVI mux, an entry is not valid, or the
// file has already been created.
bool SetAviMuxInfo(GstElement* mux, std::vector<TAviInfoEntry> entries);

}  // namespace tavrel
