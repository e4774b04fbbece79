#pragma once
// The writer elements of the stream-copy conversions, made and named for a
// request: the AVI mux writing the destination (with the request's INFO
// chunks), and the WAV writer.

#include "commands/ConversionBuilder.h"
#include "pipelines/GstRef.h"

namespace tavrel {

TElementRef MakeAviWriter(const TConversionRequest& request);
TElementRef MakeWavWriter(const TConversionRequest& request);

// Links an element's "src" pad to a pad; false when it fails.
bool LinkSrcTo(GstElement* element, GstPad* to);

}  // namespace tavrel
