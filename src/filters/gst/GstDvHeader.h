#pragma once
// The GStreamer element of the DV header rewriter ("Ombrix cf_DVHeader"): an
// in-place transform on 25 Mbit/s DV (interleaved system stream or DV video)
// that rewrites the auxiliary data of every frame with the pure Tdv_DVheader
// it holds. Buffers of another length pass unchanged.
//
// Properties (all may change while buffers flow; each frame is rewritten
// with the values in force when it arrives):
//   copy-headers        boolean, default TRUE: copy the reader's header snapshot
//   rewrite-aspect      boolean, default FALSE
//   aspect-16x9         boolean, default FALSE: aspect written by rewrite-aspect
//   time-shift          double, days, default 0
//   introduce-datecode  boolean, default FALSE
//   start-datecode      double, date-time value (days since 30 December 1899),
//                       default 0: the datecode of the next frame; reading it
//                       gives the running value
//   standard-conversion boolean, default FALSE: each frame shows a source
//                       frame of the other standard, whose number the buffer
//                       carries (TagSourceFrame); the rewriter's frame hook
//                       says what that frame carried

#include <gst/gst.h>

#include <memory>

#include "dv/DvHeader.h"
#include "dv/DvSceneDetect.h"

namespace tavrel {

inline constexpr const char* kDvHeaderFactory = "tavrel_dvheader";

GType DvHeaderElementType();

// The rewriter an element applies. Each element starts with one of its own,
// without a reader (the header copy is then skipped); pipelines that keep
// one rewriter across runs give it to each new element before the element
// leaves the NULL state.
std::shared_ptr<Tdv_DVheader> DvHeaderOf(GstElement* element);
void SetDvHeader(GstElement* element, std::shared_ptr<Tdv_DVheader> header);

// The datecode reader whose header snapshot the element's rewriter copies.
void SetDvHeaderDetector(GstElement* element, std::shared_ptr<const Tdv_sceneDetect> detector);

// The frame hook of the element's rewriter (standard-conversion mode).
void SetDvHeaderStandardHook(GstElement* element, TStandardFrameHook hook);

// The number of the source frame a buffer shows, put on the DV frame before
// the decoder and read by the rewriter after the encoder: decoders, video
// filters, videorate and encoders all carry the meta over to the pictures
// they make of the buffer. The buffer must be writable.
void TagSourceFrame(GstBuffer* buffer, std::int64_t index);
// -1 when the buffer carries none.
std::int64_t SourceFrameOf(GstBuffer* buffer);

}  // namespace tavrel
