#pragma once
// The GStreamer element of the media stamper ("Ombrix DV_Mediastamper"): a
// pass-through transform on any media that keeps, in the pure
// TDV_MediaStamper it holds, the frame numbers of the last buffer (the
// buffer's OFFSET and OFFSET_END when it has them, else its timestamp at the
// caps' frame rate or the DV frame rate of its length).

#include <gst/gst.h>

#include <memory>

#include "dv/MediaStamper.h"

namespace tavrel {

inline constexpr const char* kMediaStamperFactory = "tavrel_mediastamper";

GType MediaStamperElementType();

// The stamper an element feeds; readable from any thread. Each element
// starts with one of its own; a pipeline may give it another before the
// element leaves the NULL state.
std::shared_ptr<TDV_MediaStamper> MediaStamperOf(GstElement* element);
void SetMediaStamper(GstElement* element, std::shared_ptr<TDV_MediaStamper> stamper);

}  // namespace tavrel
