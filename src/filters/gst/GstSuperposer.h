#pragma once
// The GStreamer element of the date overlay ("Ombrix cf_Superposer"): an
// in-place filter on 24-bit RGB pictures that hands each picture to the
// pure Tdv_Superposer it holds, which draws the date lines into it and, when
// asked, replaces it by its deinterlaced version.
//
// Properties (all may change while the video plays; each is applied to the
// overlay at once, see Superposer.h):
//   x, y               anchor in thousandths, 0..1000 (moving x leaves the
//                      subtitle alignment for the centred one)
//   alignment          0 left, 1 centred, 2 right, 3 centred like a subtitle
//   when               0 always, 1 once, 2 at each new scene, 3 at each new day
//   duration-seconds   display time of rules 1 to 3
//   border             outline thickness, 0..5 pixels
//   border-color       "#rrggbb"
//   font               "Family,size,style,#rrggbb" (see OverlayFontFromString)
//   enabled            draw the lines at all
//   deinterlace        output the deinterlaced picture
//   keep-picture       keep each picture for GrabCurrent (off for a burn-in)

#include <gst/gst.h>

#include <memory>

#include "dv/DvSceneDetect.h"
#include "filters/Superposer.h"

namespace tavrel {

inline constexpr const char* kSuperposerFactory = "tavrel_superposer";

GType SuperposerElementType();

// The overlay an element draws with. Each element starts with an overlay of
// its own; the preview, which keeps one overlay for the whole run (its
// settings, its snapshot), gives it to each new element before the element
// leaves the NULL state. Null for anything but this element.
std::shared_ptr<Tdv_Superposer> SuperposerOf(GstElement* element);
void SetSuperposer(GstElement* element, std::shared_ptr<Tdv_Superposer> superposer);

// The datecode reader upstream whose current-frame record the lines show,
// and the line source (the display settings shared with the subtitles).
void SetSuperposerSources(GstElement* element, std::shared_ptr<Tdv_sceneDetect> reader,
                          std::shared_ptr<TLineSource> lines);

}  // namespace tavrel
