// The pack operations and the datecode reader run on every frame of every
// stream: they must not allocate (nor throw) on that path, nor must the
// display lines once what they show has been built. Replacements of the
// global operator new and of the C library's allocation functions (where Qt's
// strings take their memory) count what the code under test allocates.
#include <gtest/gtest.h>

#include <cstdlib>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioEncoder.h"
#include "dv/DvFrame.h"
#include "dv/DvHeader.h"
#include "dv/DvSceneDetect.h"
#include "scenes/TextCodes.h"
#include "support/AllocationCount.h"
#include "support/DvFrameFactory.h"
#include "support/FrenchSettings.h"

namespace tavrel {
namespace {

using Counting = test::TAllocationCount;

// Without this, a count of zero would say nothing of Qt's strings.
TEST(NoAllocation, QtStringsAreCounted) {
    Counting counting;
    const QString text = QString::number(1234567).repeated(20);
    EXPECT_GT(counting.Count(), 0) << text.size();
}

TEST(NoAllocation, PackOperations) {
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    auto frame = test::MakeFrame(recipe);
    const TDatecode other = test::Datecode(2003, 7, 14, 10, 0, 0);
    Counting counting;
    for (int i = 0; i < 100; ++i) {
        TPack pack;
        TDifBlock block;
        TTimecode t;
        TDatecode d;
        TDateTime v;
        std::int32_t a, b, c;
        bool flag;
        FindPack(frame, kPackRecDate, 12, pack);
        FindAudioBlock(frame, kPackAudioSource, 12, block);
        ReadTimecode(frame, 12, t);
        ReadDatecode(frame, 12, d);
        ReadDatecodeValue(frame, 12, v);
        ReadDvStandard(frame, flag);
        ReadAudioInfo(frame, 12, a, b, c);
        ReadIs16x9(frame, 12, flag);
        WriteDatecode(frame, 12, i % 2 ? other : d);
        WriteAspect(frame, 12, i % 2 == 0);
    }
    EXPECT_EQ(counting.Count(), 0);
}

// The splitter and the multiplexer run these on every frame.
TEST(NoAllocation, SoundDecodeAndEncode) {
    test::TFrameSpec recipe;
    auto frame = test::MakeFrame(recipe);
    std::vector<std::int16_t> pcm(2 * kDvAudioMaxSamples, 1000);
    TDvAudioDecoder decoder;
    TDvAudioEncoder encoder;
    ASSERT_TRUE(encoder.Configure({32000, 12, 2, false}));
    int concealed = 0;
    Counting counting;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(encoder.Process(frame, pcm, pcm));
        if (i % 10 == 0) {  // a lost sample: code 0x800
            frame[kAudioOffset + 3 * kAudioBlockStep + 20] = 0x80;
            frame[kAudioOffset + 3 * kAudioBlockStep + 22] &= 0x0F;
        }
        TDvAudioFormat format;
        ASSERT_TRUE(decoder.FormatOf(frame, format));
        for (int pair = 0; pair < 2; ++pair) {
            ASSERT_GT(decoder.DecodePair(frame, format, pair, pcm), 0u);
            if (pair == 0) concealed += decoder.ConcealedSamples();
        }
    }
    EXPECT_EQ(counting.Count(), 0);
    EXPECT_EQ(concealed, 10);
}

TEST(NoAllocation, ReaderWithoutDisplay) {
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    const auto first = test::MakeFrame(recipe);
    recipe.Datecode = test::Datecode(2024, 7, 9, 8, 0, 0);
    recipe.DisplayMode = 2;
    const auto second = test::MakeFrame(recipe);
    Tdv_sceneDetect detector;
    int scenes = 0;
    detector.OnScene = [&scenes](const TFrameInfo&, const TFrameInfo&) { ++scenes; };
    detector.StartStreaming(400000);
    {
        Counting counting;
        for (int i = 0; i < 500; ++i) detector.ProcessSample(i % 100 < 50 ? first : second);
        detector.EndOfStream();
        EXPECT_EQ(counting.Count(), 0);
    }
    EXPECT_EQ(scenes, 10);
}

TEST(NoAllocation, HeaderRewriterWithEveryStep) {
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    const auto source = test::MakeFrame(recipe);
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    detector->ProcessSample(source);
    Tdv_DVheader header(detector);
    TDvHeaderSettings settings;
    settings.TimeShift = 1.0 / 24;
    settings.RewriteAspect = true;
    settings.IntroduceDatecode = true;
    header.SetSettings(settings, test::DateTimeAt(2011, 11, 11, 11, 11, 11));
    auto frame = test::BlankFrame(test::TStandard::Ntsc);
    Counting counting;
    for (int i = 0; i < 100; ++i) header.ProcessFrame(frame);
    EXPECT_EQ(counting.Count(), 0);
}

// PAL to NTSC: the source frames recorded as they are read, and each new
// frame rewritten from the record of the one it shows.
TEST(NoAllocation, StandardConversionOfEveryFrame) {
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    const auto source = test::MakeFrame(recipe);
    auto table = std::make_shared<TSourceFrameTable>();
    Tdv_DVheader header;
    TDvHeaderSettings settings;
    settings.StandardConversion = true;
    header.SetSettings(settings);
    header.SetStandardFrameHook(table->Hook());
    table->Record(0, source);
    auto frame = test::BlankFrame(test::TStandard::Ntsc);
    header.ProcessFrame(frame, 0);
    Counting counting;
    for (int i = 1; i < 100; ++i) {
        table->Record(i, source);
        header.ProcessFrame(frame, i);
        header.ProcessFrame(frame, i);  // a frame repeated by the rate change
    }
    EXPECT_EQ(counting.Count(), 0);
}

// A second of frames: the date texts stay, the timecode ticks. Lines without
// %T do not change at all; a line with %T changes every frame but has the
// same length, so that the strings it goes through already have the room.
TEST(NoAllocation, DisplayLinesWithinASecond) {
    const QString patterns[][2] = {
        {QStringLiteral("%D1"), QStringLiteral("%D2")},
        {QStringLiteral("Vidéo du %D1 à %D2"), QStringLiteral("avec timecode=%T, etc...")},
    };
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0; i < 25; ++i) {
        test::TFrameSpec recipe;
        recipe.Datecode = test::Datecode(2024, 7, 8, 19, 55, 58);
        recipe.Timecode = TTimecode{0, 12, 34, static_cast<std::uint8_t>(i)};
        frames.push_back(test::MakeFrame(recipe));
    }
    for (const auto& pattern : patterns) {
        TDisplaySettings settings;
        settings.Regional = std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());
        settings.Line1Pattern = pattern[0];
        settings.Line2Pattern = pattern[1];
        settings.FormatDatecode1 = QStringLiteral("dddddd");
        Tdv_sceneDetect detector(std::make_shared<TOverlayLines>(settings));
        int shown = 0;
        detector.SetDisplayCallback(
            [&shown](const TFrameInfo&, const std::string&, const std::string&) { ++shown; });
        detector.StartStreaming(400000);
        for (int i = 0; i < 3; ++i) detector.ProcessSample(frames[i]);
        {
            Counting counting;
            for (int i = 3; i < 25; ++i) detector.ProcessSample(frames[i]);
            EXPECT_EQ(counting.Count(), 0) << pattern[0].toStdString();
        }
        detector.EndOfStream();
        EXPECT_EQ(shown, pattern[1].contains(QStringLiteral("%T")) ? 26 : 2);
    }
}

}  // namespace
}  // namespace tavrel
