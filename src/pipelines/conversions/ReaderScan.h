#pragma once
// The run of a conversion that only reads the datecodes of a video: source,
// avidemux, (the first DV stream) datecode reader, fakesink. The scene file
// by datecode and the subtitle file are such runs; they differ by the hooks
// their command gives the reader.

#include <QString>
#include <memory>

#include "commands/ConversionBuilder.h"

namespace tavrel {

// Builds the run over the request's source with the request's hooks on a
// reader of its own. Nothing, with a French error, when the file cannot be
// opened, is not an AVI file GStreamer reads or has no DV stream.
std::unique_ptr<TPipelineRun> BuildReaderScan(TConversionRequest request, int openTimeoutMs,
                                              QString& error);

}  // namespace tavrel
