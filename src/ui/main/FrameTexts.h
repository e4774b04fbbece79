#pragma once
// The texts of the frame on screen that the video view refreshes every
// 40 ms (the information panel's datecode, timecode, sound and picture, the
// position under the picture), and the arithmetic of the position slider and
// of the steps. Plain functions, so that the rules are tested without a
// window or a pipeline.

#include <QString>
#include <cstdint>
#include <optional>

#include "dv/DvSceneDetect.h"

namespace tavrel {

// What one refresh hands to the window's labels.
struct TUpdateInfo {
    QString Datecode;
    QString Timecode;
    // Nothing when the slider is to stay where it is (no range, no position).
    std::optional<int> SliderPosition;
    QString Position;
    QString Audio;
    QString Pcm;
    QString Image;
};

// "48000Hz 16Bits stéréo"; "N/A" without channels.
QString FrameAudioText(const TFrameInfo& frame);
// "PCM 192000 octets/s"; empty below one byte per second.
QString FramePcmText(const TFrameInfo& frame);
// The record's picture text with the aspect of the frame: "720 x 540 (Pal"
// gives "720 x 540 (Pal 16x9)" for a 16:9 frame.
QString FrameImageText(const QString& imageText, bool is16x9);
// The datecode in the display format; "N/A" without one or when it cannot
// be formatted.
QString FrameDatecodeText(const TFrameInfo& frame, const QString& displayFormat);
// "hh.mm.ss.ff"; "N/A" without a timecode.
QString FrameTimecodeText(const TFrameInfo& frame);

// The position under the picture: "h:mm:ss:ff" for a frame number at fps
// (as the scenes show it), "h:mm:ss:mmm" for 100-ns units when fps is 0.
QString TimeStampText(std::int64_t position, double fps);

// The slider (0 to 1000) for a position in the range start..stop; nothing
// when the range is empty.
std::optional<int> SliderFromPosition(std::int64_t position, std::int64_t start, std::int64_t stop);
// The position the slider's value stands for.
std::int64_t PositionFromSlider(int value, std::int64_t start, std::int64_t stop);

// A number of frames rounded to the nearest integer, halves to even: one
// second at 25 fps is 25 frames, a minute at 29.97 fps 1798.
int RoundedFrames(double frames);

}  // namespace tavrel
