#pragma once
// Element errors of the elements that write files themselves (the AVI
// multiplexer, the WAV writer): the writer's French sentence as the error's
// text, under the resource error code that matches the system's reason, so
// that the run's own sentence says it too ("Il ne reste plus de place sur
// le disque" for a full disk).

#include <gst/gst.h>

#include <string>

namespace tavrel {

enum class TWriteStep { Open, Write, Close };

// errnoValue 0 (a failure that is not the system's) posts fallbackDomain /
// fallbackCode.
void PostWriterError(GstElement* element, TWriteStep step, int errnoValue,
                     const std::string& message, GQuark fallbackDomain, gint fallbackCode);

}  // namespace tavrel
