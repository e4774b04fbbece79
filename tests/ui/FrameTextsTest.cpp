// The frame texts the video view refreshes (sound, picture, datecode,
// timecode, position) and the arithmetic of its slider and steps.
#include <gtest/gtest.h>

#include "dv/DateTimeValue.h"
#include "ui/main/FrameTexts.h"

namespace tavrel {
namespace {

// Only the three sound fields are set and everything else keeps its default, so the picture and
// code fields do not affect these texts.
TFrameInfo Sound(int rate, int bits, int channels) {
    TFrameInfo frame;
    frame.AudioRate = rate;
    frame.AudioBits = bits;
    frame.AudioChannels = channels;
    return frame;
}

TEST(FrameTexts, TheSoundOfTheFrameIsToldByItsRateBitsAndChannels) {
    struct Case {
        TFrameInfo Frame;
        const char* Audio;
        const char* Pcm;
    };
    // The byte rate is rate × bits × channels / 8. For 32000 Hz, 12 bits and 4 channels that is
    // 32000 × 12 × 4 / 8 = 192000. The channel word depends on the count: 1 mono, 2 stéréo, 4
    // stéréo(2x), 3 "3  canaux" with two spaces, and none for 6.
    const Case cases[] = {
        {Sound(48000, 16, 2), "48000Hz 16Bits stéréo", "PCM 192000 octets/s"},
        {Sound(32000, 12, 4), "32000Hz 12Bits stéréo(2x)", "PCM 192000 octets/s"},
        {Sound(44100, 16, 1), "44100Hz 16Bits mono", "PCM 88200 octets/s"},
        {Sound(32000, 16, 3), "32000Hz 16Bits 3  canaux", "PCM 192000 octets/s"},
        {Sound(32000, 16, 6), "32000Hz 16Bits", "PCM 384000 octets/s"},
        // No channel: the whole text is "N/A", and no byte rate.
        {Sound(48000, 16, 0), "N/A", ""},
        {Sound(0, 0, 2), "0Hz 0Bits stéréo", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameAudioText(c.Frame), QString::fromUtf8(c.Audio));
        EXPECT_EQ(FramePcmText(c.Frame), QString::fromUtf8(c.Pcm));
    }
}

TEST(FrameTexts, PictureDatecodeAndTimecodeOfTheFrame) {
    // The picture text is completed with the aspect and the closing bracket: true adds "16x9)" and
    // false adds "4x3)".
    EXPECT_EQ(FrameImageText(QStringLiteral("720 x 405 (Pal"), true),
              QStringLiteral("720 x 405 (Pal 16x9)"));
    EXPECT_EQ(FrameImageText(QStringLiteral("720 x 540 (NTSC"), false),
              QStringLiteral("720 x 540 (NTSC 4x3)"));

    TFrameInfo frame;
    // A default frame has neither flag set, so both texts fall back to "N/A" whatever the format.
    EXPECT_EQ(FrameDatecodeText(frame, QStringLiteral("dd/mm/yyyy hh:nn:ss")), "N/A");
    EXPECT_EQ(FrameTimecodeText(frame), "N/A");
    frame.HasDatecode = true;
    ASSERT_TRUE(TryEncodeDateTime({2003, 7, 14, 21, 5, 9, 0}, frame.Datecode));
    frame.HasTimecode = true;
    frame.Timecode = {1, 2, 3, 4};
    EXPECT_EQ(FrameDatecodeText(frame, QStringLiteral("dd/mm/yyyy hh:nn:ss")),
              QStringLiteral("14/07/2003 21:05:09"));
    // Each timecode field is printed on two digits, with dots between them.
    EXPECT_EQ(FrameTimecodeText(frame), QStringLiteral("01.02.03.04"));
}

TEST(FrameTexts, ThePositionIsInFramesOrInTime) {
    // 25 fps: frame 90061 is 1 h 0 min 2 s and 11 frames.
    EXPECT_EQ(TimeStampText(90061, 25.0), QStringLiteral("1:00:02:11"));
    EXPECT_EQ(TimeStampText(0, 25.0), QStringLiteral("0:00:00:00"));
    // 29.97 fps: frame 1799 is second 60 (1799 / 29.97 = 60.03), frame 0.
    EXPECT_EQ(TimeStampText(1799, 30000.0 / 1001), QStringLiteral("0:01:00:00"));
    // Without a rate, 100-ns units: 1 h 2 min 3.456 s.
    EXPECT_EQ(TimeStampText(37234560000, 0), QStringLiteral("1:02:03:456"));
}

TEST(FrameTexts, TheSliderAndThePositionAgreeBothWays) {
    // The slider runs from 0 to 1000: (position − min) × 1000 / (max − min), truncated. For
    // example (149 − 100) × 1000 / 100 = 490.
    EXPECT_EQ(SliderFromPosition(50, 0, 100), 500);
    EXPECT_EQ(SliderFromPosition(149, 100, 200), 490);  // truncated
    // When max is not above min there is no range to map, and the result is empty rather than a
    // division by zero or a negative span.
    EXPECT_EQ(SliderFromPosition(5, 10, 10), std::nullopt);
    EXPECT_EQ(SliderFromPosition(5, 10, 3), std::nullopt);
    // An hour of PAL and of 100-ns units stay exact in 64 bits.
    EXPECT_EQ(SliderFromPosition(36000000000 - 1, 0, 36000000000), 999);
    EXPECT_EQ(PositionFromSlider(500, 0, 100), 50);
    EXPECT_EQ(PositionFromSlider(1000, 100, 200), 200);
    // The reverse is min + slider × (max − min) / 1000: 333 × 90000 / 1000 = 29970.
    EXPECT_EQ(PositionFromSlider(333, 0, 90000), 29970);
    EXPECT_EQ(PositionFromSlider(1, 0, 36000000000), 36000000);
}

TEST(FrameTexts, StepsOfASecondAndAMinuteRoundHalvesToEven) {
    EXPECT_EQ(RoundedFrames(25.0), 25);
    EXPECT_EQ(RoundedFrames(60 * 25.0), 1500);
    EXPECT_EQ(RoundedFrames(30000.0 / 1001), 30);
    // 60 × 29.97 is 1798.2, so the minute step is 1798 frames, not 60 × 30 = 1800.
    EXPECT_EQ(RoundedFrames(60 * 30000.0 / 1001), 1798);
    EXPECT_EQ(RoundedFrames(12.5), 12);
    EXPECT_EQ(RoundedFrames(13.5), 14);
    // Halves go to the even neighbour on both signs: 12.5 gives 12, 13.5 gives 14, −12.5 gives
    // −12.
    EXPECT_EQ(RoundedFrames(-12.5), -12);
    EXPECT_EQ(RoundedFrames(0), 0);
}

}  // namespace
}  // namespace tavrel
