#pragma once
// The media layer as the catalogue sees it: the conversion builders and the
// frame positioner over GStreamer, for the program to hand to TdmAction.

#include "commands/ConversionBuilder.h"
#include "pipelines/conversions/Builders.h"

namespace tavrel {

TMediaServices GstMediaServices(const TBuilderOptions& options = {});

}  // namespace tavrel
