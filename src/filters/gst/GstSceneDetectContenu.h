#pragma once
// The GStreamer element of the content scene detector ("Ombrix
// SceneContenuDetecter"): a video filter that looks at every picture and
// passes it on untouched (no copy, never made writable), feeding it to the
// pure TSceneDetectContenu it holds. It takes 24-bit RGB (the detector's own
// form) and the planar YUV pictures decoders give, from which only the
// probed bytes are converted; a colour converter in front brings anything
// else to one of those.
//
// At the end of the stream the detector reports the last scene and its end
// hook before the end of stream goes on. A hook that throws stops the stream
// with an error. Quality-of-service events never drop a picture.

#include <gst/gst.h>

#include <memory>

#include "filters/SceneDetectContenu.h"

namespace tavrel {

inline constexpr const char* kSceneDetectContenuFactory = "tavrel_scenedetectcontenu";

GType SceneDetectContenuElementType();

// The detector an element feeds (each element starts with one of its own);
// swap it only while the element is stopped.
std::shared_ptr<TSceneDetectContenu> SceneDetectContenuOf(GstElement* element);
void SetSceneDetectContenu(GstElement* element, std::shared_ptr<TSceneDetectContenu> detector);

}  // namespace tavrel
