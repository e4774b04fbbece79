#pragma once
// The GStreamer element of the deinterlacer, Tdv_deinter ("Ombrix
// dv_deinter"): a video filter on 24-bit pictures ("RGB", or the blue-first
// "BGR") that removes the comb teeth of each frame in place with the pure
// TDeinterlacer it holds. Frames keep their times, flags and size; only
// combed pixels of odd rows change.
//
// Property (may change while frames flow; each frame follows the value in
// force when it arrives):
//   enabled   boolean, default TRUE; off, frames pass untouched (passthrough)
//
// A frame that cannot be mapped for writing stops the stream with an error
// (never a frame passed on undone). Quality-of-service events do not drop
// frames: the element sits in conversions, where every frame is kept.

#include <gst/gst.h>

namespace tavrel {

inline constexpr const char* kDeinterlaceFactory = "tavrel_deinterlace";

GType DeinterlaceElementType();

}  // namespace tavrel
