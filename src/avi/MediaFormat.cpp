/*
 * Turns signed 100-ns durations, frame indexes and wave format tags into display text, keeping no
 * state between calls. Both duration formatters reduce the value to its unsigned magnitude and
 * split it into clock parts with SplitHns. They then let FormatClock lay out hours, minutes and
 * seconds, and put "-" in front when the value is negative. The frame position and the SRT time
 * work in double from a frame rate instead: each refuses an unusable rate or a value too large for
 * a 64-bit integer, then rounds through RoundHalfEven.
 */
#include "avi/MediaFormat.h"

#include <cinttypes>
#include <cmath>

namespace tavrel {

namespace {

// Splits a magnitude of 100-ns units into hours, minutes, seconds and the
// remainder below one second; unsigned so that the magnitude of INT64_MIN
// still fits.
struct TClockParts {
    std::uint64_t Hours = 0;
    std::uint64_t Minutes = 0;
    std::uint64_t Seconds = 0;
    std::uint64_t SubSecondHns = 0;
};

// Worked example: 37 230 400 000 hns is 3723 whole seconds with 400 000 hns left over. 3723 s is
// 62 minutes and 3 s, and 62 minutes is 1 h 2 mn, so the parts are 1, 2, 3 and 400 000 (40 ms).
TClockParts SplitHns(std::uint64_t magnitudeHns) {
    const std::uint64_t totalSeconds = magnitudeHns / kHnsPerSecond;
    const std::uint64_t totalMinutes = totalSeconds / 60;
    return {totalMinutes / 60, totalMinutes % 60, totalSeconds % 60, magnitudeHns % kHnsPerSecond};
}

// The negation is done in unsigned arithmetic, where it wraps instead of overflowing, so INT64_MIN
// gives 2^63.
std::uint64_t Magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

QString SignPrefix(std::int64_t value) {
    return value < 0 ? QStringLiteral("-") : QString();
}

// The three longer forms share their layout; only the unit of the last field
// ("fr" with two digits, "ms" with three) and the text below one second
// differ.
QString FormatClock(const TClockParts& p, std::uint64_t last, const char* lastFormat,
                    const QString& belowOneSecond) {
    const QString lastText = QString::asprintf(lastFormat, last);
    // A zero field is dropped only from the front: once hours are shown, minutes and seconds are
    // always printed with two digits, as in "1h 00mn 05s 000ms".
    if (p.Hours > 0)
        return QString::asprintf("%" PRIu64 "h %02" PRIu64 "mn %02" PRIu64 "s ", p.Hours, p.Minutes,
                                 p.Seconds) +
               lastText;
    if (p.Minutes > 0)
        return QString::asprintf("%" PRIu64 "mn %02" PRIu64 "s ", p.Minutes, p.Seconds) + lastText;
    if (p.Seconds > 0) return QString::asprintf("%" PRIu64 "s ", p.Seconds) + lastText;
    // Below one second the caller's own text is used, without the zero padding of the last field,
    // so the result reads "4fr" rather than "04fr".
    return belowOneSecond;
}

bool IsUsableRate(double frameRate) {
    return std::isfinite(frameRate) && frameRate > 0;
}

// Below this a double still converts exactly to a signed 64-bit value.
constexpr double kInt64Limit = 9.2e18;

}  // namespace

// Rounding compares the fraction above floor() with 0.5 directly instead of relying on the
// rounding mode. For example, 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2, because floor gives -3,
// which is odd and is raised by one.
std::int64_t RoundHalfEven(double value) {
    const double lower = std::floor(value);
    const double diff = value - lower;
    auto result = static_cast<std::int64_t>(lower);
    // For a negative odd value, result % 2 is -1, which is why the test is != 0 rather than == 1.
    if (diff > 0.5 || (diff == 0.5 && (result % 2) != 0)) ++result;
    return result;
}

QString FormatDurationFrames(std::int64_t durationHns, std::int64_t frameDurationHns) {
    if (frameDurationHns <= 0) return FormatDurationMs(durationHns);
    // Whole frames first, to the nearest: frame periods are whole 100-ns
    // units, rounded (NTSC's 333 666.67 is written 333 667), and durations
    // are rounded too, so N frames may measure a hair below N periods. Then
    // the clock of those frames: the seconds they span and the frames that
    // start after the last whole second.
    const auto frame = static_cast<std::uint64_t>(frameDurationHns);
    const std::uint64_t magnitude = Magnitude(durationHns);
    std::uint64_t count = magnitude / frame;
    const std::uint64_t rest = magnitude % frame;
    // A remainder counts as more than half a frame when rest > frame - rest, and an exact half
    // goes to the even count, all in integers. Worked example: a frame of 333 667 and a duration
    // of 2 001 990 give count 5 and rest 333 655. Since frame - rest is only 12, the count becomes
    // 6.
    if (rest > frame - rest || (rest == frame - rest && count % 2 != 0)) ++count;
    // count × frame is at most magnitude + frame / 2 < 2^64.
    const TClockParts p = SplitHns(count * frame);
    // Whole frames that start after the last whole second, by integer division. At 400 000 hns per
    // frame (25 fps), 79 frames are 31 600 000 hns: 3 s plus 1 600 000 hns, which is 4 frames, so
    // the text is "3s 04fr".
    const std::uint64_t frames = p.SubSecondHns / frame;
    return SignPrefix(durationHns) +
           FormatClock(p, frames, "%02" PRIu64 "fr",
                       QString::number(static_cast<qulonglong>(frames)) + QStringLiteral("fr"));
}

QString FormatDurationMs(std::int64_t durationHns) {
    const TClockParts p = SplitHns(Magnitude(durationHns));
    // The milliseconds are truncated, not rounded, so 9 999 999 hns of sub-second time shows as
    // 999ms.
    const std::uint64_t ms = p.SubSecondHns / kHnsPerMillisecond;
    return SignPrefix(durationHns) +
           FormatClock(p, ms, "%03" PRIu64 "ms",
                       QString::number(static_cast<qulonglong>(ms)) + QStringLiteral("millièmes"));
}

// Each listed tag maps to its fixed name; every tag without a case, 0 included, falls to the
// default.
QString WaveFormatName(std::uint16_t formatTag) {
    switch (formatTag) {
        case 1:
            return QStringLiteral("PCM");
        case 2:
            return QStringLiteral("ADPCM");
        case 3:
            return QStringLiteral("IEEE_FLOAT");
        case 5:
            return QStringLiteral("IBM_CVSD");
        case 6:
            return QStringLiteral("ALAW");
        case 7:
            return QStringLiteral("MULAW");
        case 16:
            return QStringLiteral("OKI_ADPCM");
        case 17:
            return QStringLiteral("DVI_ADPCM");
        case 18:
            return QStringLiteral("MEDIASPACE_ADPCM");
        case 19:
            return QStringLiteral("SIERRA_ADPCM");
        case 20:
            return QStringLiteral("G723_ADPCM");
        case 21:
            return QStringLiteral("DIGISTD");
        case 22:
            return QStringLiteral("DIGIFIX");
        case 23:
            return QStringLiteral("DIALOGIC_OKI_ADPCM");
        case 24:
            return QStringLiteral("MEDIAVISION_ADPCM");
        case 32:
            return QStringLiteral("YAMAHA_ADPCM");
        case 33:
            return QStringLiteral("SONARC");
        case 34:
            return QStringLiteral("DSPGROUP_TRUESPEECH");
        case 35:
            return QStringLiteral("ECHOSC1");
        case 36:
            return QStringLiteral("AUDIOFILE_AF36");
        case 37:
            return QStringLiteral("APTX");
        case 38:
            return QStringLiteral("AUDIOFILE_AF10");
        case 48:
            return QStringLiteral("DOLBY_AC2");
        case 49:
            return QStringLiteral("GSM610");
        case 50:
            return QStringLiteral("MSNAUDIO");
        case 51:
            return QStringLiteral("ANTEX_ADPCME");
        case 52:
            return QStringLiteral("CONTROL_RES_VQLPC");
        case 53:
            return QStringLiteral("DIGIREAL");
        case 54:
            return QStringLiteral("DIGIADPCM");
        case 55:
            return QStringLiteral("CONTROL_RES_CR10");
        case 56:
            return QStringLiteral("NMS_VBXADPCM");
        case 57:
            return QStringLiteral("CS_IMAADPCM");
        case 58:
            return QStringLiteral("ECHOSC3");
        case 59:
            return QStringLiteral("ROCKWELL_ADPCM");
        case 60:
            return QStringLiteral("ROCKWELL_DIGITALK");
        case 61:
            return QStringLiteral("XEBEC");
        case 64:
            return QStringLiteral("G721_ADPCM");
        case 65:
            return QStringLiteral("G728_CELP");
        case 80:
            return QStringLiteral("MPEG");
        case 85:
            return QStringLiteral("MP3");
        case 96:
            return QStringLiteral("CIRRUS");
        case 97:
            return QStringLiteral("ESPCM");
        case 98:
            return QStringLiteral("VOXWARE");
        case 99:
            return QStringLiteral("CANOPUS_ATRAC");
        case 100:
            return QStringLiteral("G726_ADPCM");
        case 101:
            return QStringLiteral("G722_ADPCM");
        case 102:
            return QStringLiteral("DSAT");
        case 103:
            return QStringLiteral("DSAT_DISPLAY");
        case 117:
            return QStringLiteral("VOXWARE");
        case 128:
            return QStringLiteral("SOFTSOUND");
        case 256:
            return QStringLiteral("RHETOREX_ADPCM");
        case 512:
            return QStringLiteral("CREATIVE_ADPCM");
        case 514:
            return QStringLiteral("CREATIVE_FASTSPEECH8");
        case 515:
            return QStringLiteral("CREATIVE_FASTSPEECH10");
        case 544:
            return QStringLiteral("QUARTERDECK");
        case 768:
            return QStringLiteral("FM_TOWNS_SND");
        case 1024:
            return QStringLiteral("BTV_DIGITAL");
        case 4096:
            return QStringLiteral("OLIGSM");
        case 4097:
            return QStringLiteral("OLIADPCM");
        case 4098:
            return QStringLiteral("OLICELP");
        case 4099:
            return QStringLiteral("OLISBC");
        case 4100:
            return QStringLiteral("OLIOPR");
        case 4352:
            return QStringLiteral("LH_CODEC");
        case 5120:
            return QStringLiteral("NORRIS");
        default:
            return QStringLiteral("Inconnu");
    }
}

QString FormatFramePosition(std::int32_t frameIndex, double frameRate) {
    const QString unknown = QStringLiteral("??");
    if (!IsUsableRate(frameRate)) return unknown;
    // The rest of the computation uses the magnitude; the sign is added back from frameIndex at
    // the end.
    const double frames = std::fabs(static_cast<double>(frameIndex));
    const double wholeSeconds = std::trunc(frames / frameRate);
    // The negated comparison also rejects NaN and infinity, which a tiny positive rate can produce
    // from the division.
    if (!(wholeSeconds < kInt64Limit)) return unknown;

    auto seconds = static_cast<std::int64_t>(wholeSeconds);
    // Worked example: index 100 at 29.97 gives 3 whole seconds and 100 - 89.91 = 10.09 frames
    // left, rounded to 10, so the text is "03:10".
    std::int64_t rest = RoundHalfEven(frames - wholeSeconds * frameRate);
    if (rest < 0) rest = 0;  // the product may overshoot the index by a rounding error
    // Worked example: index 539 at 29.97 gives 17 whole seconds and 539 - 509.49 = 29.51 frames
    // left. That rounds to 30, which reaches the rate, so the position becomes 18 seconds and
    // frame 0 and shows "18:00".
    if (static_cast<double>(rest) >= frameRate) {
        ++seconds;
        rest = 0;
    }

    const std::int64_t totalMinutes = seconds / 60;
    const std::int64_t s = seconds % 60;
    const std::int64_t h = totalMinutes / 60;
    const std::int64_t m = totalMinutes % 60;
    // Worked example: index -30 at 25 fps is 1 s and 5 frames, shown as "-01:05".
    const QString sign = frameIndex < 0 ? QStringLiteral("-") : QString();
    if (h > 0)
        return sign + QString::asprintf("%" PRId64 ":%02" PRId64 ":%02" PRId64 ":%02" PRId64, h, m,
                                        s, rest);
    if (m > 0)
        return sign + QString::asprintf("%02" PRId64 ":%02" PRId64 ":%02" PRId64, m, s, rest);
    // Without hours or minutes only two fields remain; the seconds are still zero-padded to two
    // digits.
    return sign + QString::asprintf("%02" PRId64 ":%02" PRId64, s, rest);
}

QString FormatSrtTime(std::uint32_t frameIndex, double frameRate) {
    if (!IsUsableRate(frameRate)) return {};
    // frameIndex is unsigned, so no sign handling is needed here; the time is computed in
    // milliseconds before any rounding.
    const double exactMs = static_cast<double>(frameIndex) * 1000.0 / frameRate;
    if (!(exactMs < kInt64Limit)) return {};

    // Worked examples: frame 1 at 29.97 is 33.37 ms, which rounds to 33 and gives "00:00:00,033".
    // Frame 1 at 25 is exactly 40 ms.
    const std::int64_t totalMs = RoundHalfEven(exactMs);
    const std::int64_t ms = totalMs % 1000;
    const std::int64_t totalSeconds = totalMs / 1000;
    const std::int64_t s = totalSeconds % 60;
    const std::int64_t totalMinutes = totalSeconds / 60;
    return QString::asprintf("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64,
                             totalMinutes / 60, totalMinutes % 60, s, ms);
}

}  // namespace tavrel
