/*
 * Turns the state of the frame on screen into the labels' texts and converts between positions and
 * the 0 to 1000 slider, with no widget state.
 */
#include "ui/main/FrameTexts.h"

#include <cmath>

#include "base/DateFormat.h"
#include "scenes/SceneClass.h"

namespace tavrel {

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

}  // namespace

QString FrameAudioText(const TFrameInfo& frame) {
    // Channel counts above 4 get the rate and bits without a suffix.
    if (frame.AudioChannels == 0) return kNotAvailable;
    QString text = QString::number(frame.AudioRate) + QStringLiteral("Hz ") +
                   QString::number(frame.AudioBits) + QStringLiteral("Bits");
    switch (frame.AudioChannels) {
        case 1:
            text += QStringLiteral(" mono");
            break;
        case 2:
            text += QStringLiteral(" stéréo");
            break;
        case 3:
            text += QStringLiteral(" 3 ") + QStringLiteral(" canaux");
            break;
        case 4:
            text += QStringLiteral(" stéréo") + QStringLiteral("(2x)");
            break;
        default:
            break;
    }
    return text;
}

QString FramePcmText(const TFrameInfo& frame) {
    // In 64 bits so the product cannot overflow int: 48000 Hz, 2 channels, 16 bits is 1,536,000
    // bits, shown as 192000 octets per second.
    const std::int64_t bits = std::int64_t{frame.AudioRate} * frame.AudioChannels * frame.AudioBits;
    if (bits < 8) return {};
    return QStringLiteral("PCM ") + QString::number(bits / 8) + QStringLiteral(" octets/s");
}

QString FrameImageText(const QString& imageText, bool is16x9) {
    return imageText + (is16x9 ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)"));
}

QString FrameDatecodeText(const TFrameInfo& frame, const QString& displayFormat) {
    if (!frame.HasDatecode) return kNotAvailable;
    bool ok = false;
    const QString text = FormatDateValue(displayFormat, frame.Datecode, &ok);
    return ok ? text : kNotAvailable;
}

QString FrameTimecodeText(const TFrameInfo& frame) {
    if (!frame.HasTimecode) return kNotAvailable;
    const TTimecode& t = frame.Timecode;
    return QString::asprintf("%.2d.%.2d.%.2d.%.2d", t.Hours, t.Minutes, t.Seconds, t.Frames);
}

QString TimeStampText(std::int64_t position, double fps) {
    if (fps > 0) return PositionText(position, fps);
    // Positions in 100-ns units when there is no frame rate: 36,615,000,000 is 3661 seconds and
    // 500 ms, "1:01:01:500".
    const std::int64_t seconds = position / 10000000;
    const auto millis = static_cast<int>((position % 10000000) / 10000);
    return QString::asprintf("%d:%.2d:%.2d:%.3d", static_cast<int>(seconds / 3600),
                             static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60),
                             millis);
}

std::optional<int> SliderFromPosition(std::int64_t position, std::int64_t start,
                                      std::int64_t stop) {
    if (stop <= start) return std::nullopt;
    // Linear over the range: start 0, stop 2000, position 500 gives 250; the value is not clamped
    // to 0..1000.
    return static_cast<int>((position - start) * 1000 / (stop - start));
}

std::int64_t PositionFromSlider(int value, std::int64_t start, std::int64_t stop) {
    return start + value * (stop - start) / 1000;
}

int RoundedFrames(double frames) {
    const double below = std::floor(frames);
    const double rest = frames - below;
    auto rounded = static_cast<std::int64_t>(below);
    // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and 1798.2 gives 1798.
    if (rest > 0.5 || (rest == 0.5 && rounded % 2 != 0)) ++rounded;
    return static_cast<int>(rounded);
}

}  // namespace tavrel
