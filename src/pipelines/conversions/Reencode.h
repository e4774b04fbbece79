#pragma once
// What the conversions that decode DV pictures and encode them again share:
// the encoder of a DV standard, and the source frames carried past the
// decoder and the encoder to the places that need them.
//
// A picture leaves the datecode reader long before it reaches the overlay,
// and longer still before its new DV frame leaves the encoder: queues and
// the codecs' own threads lie between. So nothing downstream reads "the
// frame the reader has just seen": each source frame is kept, by reference,
// from the reader's output until the overlay has drawn its picture and its
// encoded frame has got back the source's packs and sound. A picture finds
// its source frame by its timestamp, which the decoder and the converters
// carry from the source frame; an encoded frame is the next picture's.

#include <gst/gst.h>

#include <deque>
#include <memory>
#include <mutex>

#include "dv/DvSceneDetect.h"
#include "filters/Superposer.h"
#include "pipelines/GstRef.h"

namespace tavrel {

using TBufferRef = TGstRef<GstBuffer>;

class TSourceFrames {
  public:
    // Keeps a frame the reader has passed.
    void Push(GstBuffer* frame);
    // The source frame of a picture about to be drawn: the first kept frame
    // with its timestamp (those before it gave no picture: they are let go
    // of); null when there is none. A picture without a timestamp takes the
    // next one. The frame is kept on for the encoded frame of that picture.
    TBufferRef TakeForPicture(GstClockTime pts);
    // The source frame of the next encoded frame. The encoder stamps its
    // frames with times of its own, but gives one frame per picture, in
    // order.
    TBufferRef TakeForEncoded();

  private:
    struct TEntry {
        GstClockTime Pts;
        TBufferRef Frame;
    };
    std::mutex m_mutex;
    std::deque<TEntry> m_read;
    std::deque<TBufferRef> m_drawn;
};

// Keeps every frame that leaves `readerSrc` (the datecode reader's output).
void TapSourceFrames(GstPad* readerSrc, std::shared_ptr<TSourceFrames> frames);
// Before each picture enters the overlay at `overlaySink`, its source frame
// is read by `display`, the reader whose record the overlay draws.
void FeedOverlayReader(GstPad* overlaySink, std::shared_ptr<TSourceFrames> frames,
                       std::shared_ptr<Tdv_sceneDetect> display);
// The overlay drawn into the decoded pictures leaving `decoderSrc` (I420 or
// Y41B) where they are: only the band of rows the lines can cover goes to
// RGB and back (the rest of the picture is left as the decoder gave it),
// each picture drawn with the record of its source frame, read by
// `display`, the reader of the overlay. For an overlay that does not
// deinterlace; one that does works on the whole picture in RGB.
void OverlayInBand(GstPad* decoderSrc, std::shared_ptr<TSourceFrames> frames,
                   std::shared_ptr<Tdv_sceneDetect> display,
                   std::shared_ptr<Tdv_Superposer> overlay);
// Each DV frame leaving the encoder at `encoderSrc` gets the header,
// subcode, VAUX and sound blocks of its source frame.
void RestampEncodedFrames(GstPad* encoderSrc, std::shared_ptr<TSourceFrames> frames);

// avenc_dvvideo with the raw format it encodes for a standard: its sink
// caps (I420 720 x 576 at 25 frames/s for PAL, Y41B 720 x 480 at 30000/1001
// for NTSC, the pixel aspect of 4:3 or 16:9 when `aspect` says so; otherwise
// the one that comes).
struct TDvEncoderCaps {
    bool Ntsc = false;
    bool ForceAspect = false;
    bool Wide = false;
};
TCapsRef DvEncoderCaps(const TDvEncoderCaps& target);
TElementRef MakeDvEncoder();
// videoconvert set for speed: the work of two threads, no dithering.
TElementRef MakeFastConvert();

}  // namespace tavrel
