/*
 * Tests Tdv_DVheader, which rewrites the header bytes of DV frames in place on each ProcessFrame
 * call. The tests exercise each of its steps: copying the header area from the last frame a shared
 * Tdv_sceneDetect reader took in, shifting the recording datecode, rewriting the display mode, and
 * writing a running datecode from a start value. Frames come from the test factory, and results
 * are read back with the same pack readers the program uses. Settings go in either as a whole set
 * or through single setters, and they act from the next frame. Counters show frames seen and
 * writes that were refused or skipped.
 */
#include "dv/DvHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <thread>
#include <vector>

#include "support/DvFrameFactory.h"
#include "support/Samples.h"

namespace tavrel {

// Readable datecodes in failure messages.
void PrintTo(const TDatecode& d, std::ostream* os) {
    *os << d.Year << "-" << int(d.Month) << "-" << int(d.Day) << " " << int(d.Hour) << ":"
        << int(d.Minute) << ":" << int(d.Second);
}

namespace {

using test::TPackArea;
using test::TStandard;
using Bytes = std::vector<std::uint8_t>;

// Leaves every other setting at its default, so that a header built without a reader counts no
// skipped copy and the step under test is what changes the frame.
TDvHeaderSettings NoCopy() {
    TDvHeaderSettings s;
    s.CopyHeaders = false;
    return s;
}

// The timecode is fixed, so that only the datecode varies between frames made here.
Bytes DatedFrame(const TDatecode& d, TStandard standard = TStandard::Pal) {
    test::TFrameSpec recipe;
    recipe.Standard = standard;
    recipe.Datecode = d;
    recipe.Timecode = TTimecode{1, 2, 3, 4};
    return test::MakeFrame(recipe);
}

// The frame a DV encoder gives: the DIF layout, empty packs, and picture
// bytes of its own.
Bytes EncoderFrame(TStandard standard) {
    Bytes f = test::BlankFrame(standard);
    const int nSeq = test::Sequences(standard);
    // Every byte from kAudioOffset to the end of each sequence is flipped, except the first three
    // of each DIF block, which are its id. Sound and picture then differ from the blank frame
    // while the layout stays readable, and the header area before kAudioOffset stays blank.
    for (int s = 0; s < nSeq; ++s)
        for (std::size_t i = kAudioOffset; i < kDifSequenceSize; ++i)
            if (i % kDifBlockSize >= 3) f[s * kDifSequenceSize + i] ^= 0x5A;
    return f;
}

// Returns nullopt when the frame holds no readable datecode. The sequence count comes from the
// length, so PAL and NTSC frames both work.
std::optional<TDatecode> DatecodeOf(std::span<const std::uint8_t> f) {
    TDateTime value = 0;
    TDatecode d;
    if (!ReadDatecodeValue(f, SequencesForLength(f.size()), value)) return std::nullopt;
    DateTimeToDatecode(value, d);
    return d;
}

// True for the first three bytes of each DIF block inside the header area: offsets 0, 1 and 2 of
// every block. The copy leaves these id bytes to the output frame.
bool IsBlockId(std::size_t offsetInSequence) {
    return offsetInSequence < kHeaderBytesPerSequence && offsetInSequence % kDifBlockSize < 3;
}

// ---------------------------------------------------------------- header copy

TEST(DvHeaderCopy, EncoderFrameTakesTheSourceHeadersAndItsOwnSystemByte) {
    struct Case {
        TStandard source;
        TStandard output;
    };
    // All four pairings are tried, so that a copy between standards with 10 and 12 sequences is
    // covered in both directions.
    const Case cases[] = {{TStandard::Pal, TStandard::Pal},
                          {TStandard::Pal, TStandard::Ntsc},
                          {TStandard::Ntsc, TStandard::Pal},
                          {TStandard::Ntsc, TStandard::Ntsc}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "source " << (c.source == TStandard::Pal ? "PAL" : "NTSC") << ", output "
                     << (c.output == TStandard::Pal ? "PAL" : "NTSC"));
        // The header holds this reader through a shared pointer and copies from the last frame the
        // reader took in.
        auto detector = std::make_shared<Tdv_sceneDetect>();
        detector->StartStreaming(0);
        // An earlier PAL frame leaves its sequences 10 and 11 in the reader:
        // they belong to another frame and must not be copied.
        detector->ProcessSample(DatedFrame(test::Datecode(2001, 1, 1, 1, 1, 1)));
        test::TFrameSpec recipe;
        recipe.Standard = c.source;
        recipe.Datecode = test::Datecode(2007, 8, 9, 10, 11, 12);
        recipe.Timecode = TTimecode{0, 1, 2, 3};
        recipe.DisplayMode = 2;
        Bytes source = test::MakeFrame(recipe);
        // Bytes of its own in every sequence, to tell the sequences apart.
        for (int s = 0; s < test::Sequences(c.source); ++s)
            source[s * kDifSequenceSize + 470] = static_cast<std::uint8_t>(0xA0 + s);
        // This frame goes in last, so it is the one whose header the reader holds.
        detector->ProcessSample(source);

        Tdv_DVheader header(detector);
        Bytes frame = EncoderFrame(c.output);
        // Kept so that each output byte can be checked against either its own earlier value or the
        // source.
        const Bytes before = frame;
        header.ProcessFrame(frame);

        const int nSeq = test::Sequences(c.output);
        // Byte 3 of each sequence keeps the output's own standard. The two values differ only in
        // the top bit.
        const std::uint8_t system = c.output == TStandard::Pal ? 0xBF : 0x3F;
        for (int s = 0; s < nSeq; ++s) {
            // Output sequences 0 to 9 copy the same sequence of the source. Sequences 10 and 11 of
            // a PAL output copy source sequence 0 in every case, even from a PAL source that has
            // its own 10 and 11.
            const int from = s < 10 ? s : 0;
            for (std::size_t i = 0; i < kDifSequenceSize; ++i) {
                const std::size_t at = s * kDifSequenceSize + i;
                std::uint8_t expected = before[at];
                // Three outcomes: byte 3 takes the output standard; any other header byte that is
                // not a block id takes the source; block ids, sound and picture keep the encoder's
                // bytes.
                if (i == 3)
                    expected = system;
                else if (i < kHeaderBytesPerSequence && !IsBlockId(i))
                    expected = source[from * kDifSequenceSize + i];
                ASSERT_EQ(frame[at], expected) << "sequence " << s << ", byte " << i;
            }
        }
        // The datecode and timecode come over with the copied header, so the readers find the
        // source's values in the output.
        EXPECT_EQ(DatecodeOf(frame), recipe.Datecode);
        TTimecode t;
        ASSERT_TRUE(ReadTimecode(frame, nSeq, t));
        EXPECT_EQ(t, *recipe.Timecode);
        EXPECT_EQ(header.Counters().HeaderCopiesSkipped, 0u);
    }
}

TEST(DvHeaderCopy, ReaderWithoutAFrameLeavesTheFrameAlone) {
    // No reader at all, a reader that has read nothing, a reader that has
    // seen only a sample of another length: nothing to copy, and the frame
    // keeps its packs rather than receiving zeros.
    auto fresh = std::make_shared<Tdv_sceneDetect>();
    auto odd = std::make_shared<Tdv_sceneDetect>();
    odd->StartStreaming(0);
    // 1000 bytes is the length of neither standard's frame, so this reader has read something but
    // holds no frame.
    odd->ProcessSample(Bytes(1000, 0x11));
    // A null reader, a reader that was never started, and a reader fed only an odd-length sample.
    // Each counts one skipped copy and one frame.
    for (const auto& detector : {std::shared_ptr<Tdv_sceneDetect>(), fresh, odd}) {
        Tdv_DVheader header(detector);
        Bytes frame = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
        const Bytes before = frame;
        header.ProcessFrame(frame);
        EXPECT_EQ(frame, before);
        EXPECT_EQ(header.Counters().HeaderCopiesSkipped, 1u);
        EXPECT_EQ(header.Counters().Frames, 1u);
    }
}

TEST(DvHeaderCopy, RealCamcorderHeadersIntoAnEncoderFrameOfTheOtherStandard) {
    const auto camcorder = test::ReadSample("dv-toolbox_sony_good_quality.dv");
    const auto encoded = test::ReadSample("file-scraper_valid__pal_lossy.dv");
    if (camcorder.empty() || encoded.empty()) GTEST_SKIP() << "samples not found";
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    // Only the first NTSC frame of the camcorder file is given to the reader.
    detector->ProcessSample(std::span(camcorder.data(), kFrameSize525));
    Tdv_DVheader header(detector);
    // The first PAL frame of the encoder's file becomes the output, so the copy crosses from 525
    // to 625 lines.
    Bytes frame(encoded.begin(), encoded.begin() + kFrameSize625);
    const Bytes before = frame;
    header.ProcessFrame(frame);

    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2024, 7, 8, 19, 55, 58));
    TTimecode t;
    // 12 sequences, because the output is a PAL frame.
    ASSERT_TRUE(ReadTimecode(frame, 12, t));
    EXPECT_EQ(t, (TTimecode{0, 0, 2, 17}));
    // Starts true, so the check below shows that ReadDvStandard found PAL in the rewritten frame
    // and not the camcorder's NTSC.
    bool ntsc = true;
    ASSERT_TRUE(ReadDvStandard(frame, ntsc));
    EXPECT_FALSE(ntsc);
    // Sound and picture of the encoder's frame are untouched.
    for (int s = 0; s < 12; ++s)
        EXPECT_TRUE(std::equal(frame.begin() + s * kDifSequenceSize + kAudioOffset,
                               frame.begin() + (s + 1) * kDifSequenceSize,
                               before.begin() + s * kDifSequenceSize + kAudioOffset));
}

// ------------------------------------------------------------------ time shift

TEST(DvHeaderShift, TableOfShifts) {
    // Shifts are in days. kHour is 1/24, and 2.0 below is two days: 2004-02-28 12:00 plus two days
    // is 2004-03-01 12:00, across the leap day.
    constexpr double kHour = 1.0 / 24;
    constexpr double kSecond = 1.0 / kSecondsPerDay;
    struct Case {
        const char* what;
        TDatecode from;
        double shift;
        std::optional<TDatecode> to;  // none: out of range, frame kept
    };
    using test::Datecode;
    // Worked cases. 2010-06-15 minus 3650 days lands on 2000-06-17, because the leap days of 2004
    // and 2008 fall inside that span. 0.9996 s is 999.6 ms, which rounds to 1000 ms and so a whole
    // second, while 0.4 s leaves no whole second and is dropped towards the past. 36525 days after
    // 2007 passes 2089, the last year the packs can hold.
    const Case cases[] = {
        {"new year", Datecode(2023, 12, 31, 23, 30, 0), kHour, Datecode(2024, 1, 1, 0, 30, 0)},
        {"new century", Datecode(1999, 12, 31, 23, 30, 0), kHour, Datecode(2000, 1, 1, 0, 30, 0)},
        {"back over the century", Datecode(2000, 1, 1, 0, 10, 0), -kHour,
         Datecode(1999, 12, 31, 23, 10, 0)},
        {"onto a leap day", Datecode(2004, 2, 28, 23, 0, 0), kHour, Datecode(2004, 2, 29, 0, 0, 0)},
        {"over a leap day", Datecode(2004, 2, 28, 12, 0, 0), 2.0, Datecode(2004, 3, 1, 12, 0, 0)},
        {"back onto a leap day", Datecode(2004, 3, 1, 0, 0, 30), -60 * kSecond,
         Datecode(2004, 2, 29, 23, 59, 30)},
        {"no leap day", Datecode(2003, 2, 28, 12, 0, 0), 1.0, Datecode(2003, 3, 1, 12, 0, 0)},
        {"ten years back", Datecode(2010, 6, 15, 10, 0, 0), -3650.0,
         Datecode(2000, 6, 17, 10, 0, 0)},
        // Shifts as the time-shift dialog makes them, from whole seconds.
        {"one second", Datecode(2024, 7, 8, 19, 55, 58), kSecond, Datecode(2024, 7, 8, 19, 55, 59)},
        {"seconds over midnight", Datecode(2024, 7, 8, 23, 59, 58), 3 * kSecond,
         Datecode(2024, 7, 9, 0, 0, 1)},
        {"hours as seconds", Datecode(2024, 7, 8, 19, 55, 58), 3600 * 5 * kSecond,
         Datecode(2024, 7, 9, 0, 55, 58)},
        {"back one second", Datecode(2024, 7, 8, 0, 0, 0), -kSecond,
         Datecode(2024, 7, 7, 23, 59, 59)},
        // Part of a second: the milliseconds are dropped, towards the past.
        {"0.4 s", Datecode(2024, 7, 8, 10, 0, 0), 0.4 * kSecond, Datecode(2024, 7, 8, 10, 0, 0)},
        {"-0.4 s", Datecode(2024, 7, 8, 10, 0, 0), -0.4 * kSecond, Datecode(2024, 7, 8, 9, 59, 59)},
        {"0.9996 s rounds to a second", Datecode(2024, 7, 8, 10, 0, 0), 0.9996 * kSecond,
         Datecode(2024, 7, 8, 10, 0, 1)},
        {"local time as recorded", Datecode(2021, 3, 28, 1, 30, 0), kHour,
         Datecode(2021, 3, 28, 2, 30, 0)},
        // The packs hold two digits: 1990 to 2089.
        {"last representable second", Datecode(2089, 12, 31, 23, 0, 0), kHour - kSecond,
         Datecode(2089, 12, 31, 23, 59, 59)},
        {"beyond 2089", Datecode(2089, 12, 31, 23, 30, 0), kHour, std::nullopt},
        {"before 1990", Datecode(1990, 1, 1, 0, 30, 0), -kHour, std::nullopt},
        {"a century on", Datecode(2007, 1, 1, 0, 0, 0), 36525.0, std::nullopt},
        {"not a number", Datecode(2007, 1, 1, 0, 0, 0), std::numeric_limits<double>::quiet_NaN(),
         std::nullopt},
        {"infinite", Datecode(2007, 1, 1, 0, 0, 0), std::numeric_limits<double>::infinity(),
         std::nullopt},
        {"huge", Datecode(2007, 1, 1, 0, 0, 0), 1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs on frames of both standards, with a fresh header each time, so the
        // out-of-range counter starts from zero.
        for (TStandard standard : {TStandard::Pal, TStandard::Ntsc}) {
            Tdv_DVheader header;
            TDvHeaderSettings s = NoCopy();
            s.TimeShift = c.shift;
            header.SetSettings(s);
            Bytes frame = DatedFrame(c.from, standard);
            const Bytes before = frame;
            header.ProcessFrame(frame);
            if (c.to) {
                EXPECT_EQ(DatecodeOf(frame), *c.to);
                EXPECT_EQ(header.Counters().DatecodesOutOfRange, 0u);
            } else {
                // An unrepresentable result, NaN or infinity, leaves every byte as it was and
                // counts one datecode out of range.
                EXPECT_EQ(frame, before);
                EXPECT_EQ(header.Counters().DatecodesOutOfRange, 1u);
            }
        }
    }
}

TEST(DvHeaderShift, EveryDatePackOfTheFrameIsShiftedAndNothingElse) {
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    // One hour, which crosses the new year from 2023-12-31 23:30.
    s.TimeShift = 1.0 / 24;
    header.SetSettings(s);
    Bytes frame = DatedFrame(test::Datecode(2023, 12, 31, 23, 30, 0));
    const Bytes before = frame;
    header.ProcessFrame(frame);

    const TPack date = test::DatePack(test::Datecode(2024, 1, 1, 0, 30, 0));
    const TPack time = test::TimePack(test::Datecode(2024, 1, 1, 0, 30, 0));
    Bytes expected = before;
    int packs = 0;
    // Counts empty subcode slots that the shift filled, apart from packs that were already there.
    int filled = 0;
    // 12 sequences, because DatedFrame makes a PAL frame by default.
    for (int seq = 0; seq < 12; ++seq)
        for (int slot = 0; slot < kPackSlotsPerSequence; ++slot) {
            const std::size_t at = seq * kDifSequenceSize + PackSlotOffset(slot);
            // Only slots that now hold a date or time pack are checked here; every other byte must
            // match `before` in the final comparison.
            if (frame[at] != kPackRecDate && frame[at] != kPackRecTime) continue;
            if (before[at] == kPackEmpty) {
                // Empty subcode slots take date packs too; the VAUX ones do not.
                EXPECT_LT(slot, kSubcodeSlotsPerSequence);
                ++filled;
            } else {
                EXPECT_EQ(before[at], frame[at]);
                ++packs;
            }
            // The id chooses which expected pack goes into `expected` at that slot, so the
            // whole-frame comparison at the end covers the pack bodies too.
            const TPack& pack = frame[at] == kPackRecDate ? date : time;
            std::copy(pack.begin(), pack.end(), expected.begin() + at);
        }
    // Across 12 sequences, 72 date or time packs were already present and 48 empty subcode slots
    // took new ones.
    EXPECT_EQ(packs, 12 * 6);
    EXPECT_EQ(filled, 12 * 4);
    // The 0x52/0x53 copies in the audio blocks are not datecode packs.
    EXPECT_EQ(frame, expected);
}

TEST(DvHeaderShift, FrameWithoutDatecodeIsUnchanged) {
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    s.TimeShift = 1.0 / 24;
    header.SetSettings(s);
    test::TFrameSpec recipe;
    recipe.Timecode = TTimecode{0, 0, 1, 0};
    Bytes frame = test::MakeFrame(recipe);
    const Bytes before = frame;
    header.ProcessFrame(frame);
    EXPECT_EQ(frame, before);
    const TDvHeaderCounters c = header.Counters();
    // With no datecode to shift, neither counter moves: nothing is out of range and nothing lacks
    // room.
    EXPECT_EQ(c.DatecodesOutOfRange + c.DatecodesWithoutRoom, 0u);
}

// A frame whose subcode is full of timecode packs, with the date only at
// the fixed positions of the first sequence: a zeroed id at offset 458 and,
// at 463, a time pack that a write would reach.
Bytes FrameWithoutRoom(const TDatecode& d) {
    test::TFrameSpec recipe;
    recipe.Timecode = TTimecode{0, 0, 1, 0};
    Bytes frame = test::MakeFrame(recipe);
    // Every subcode slot of every sequence gets a timecode pack, so no empty subcode slot is left
    // for a date or time pack.
    for (int seq = 0; seq < 12; ++seq)
        for (int slot = 0; slot < kSubcodeSlotsPerSequence; ++slot)
            test::PutPack(frame, seq, TPackArea::Subcode, slot, test::TimecodePack({0, 0, 1, 0}));
    // No free VAUX slot either, where an introduced datecode would go.
    for (int seq = 0; seq < 12; ++seq)
        for (int slot = kSubcodeSlotsPerSequence; slot < kPackSlotsPerSequence; ++slot) {
            std::uint8_t& id = frame[seq * kDifSequenceSize + PackSlotOffset(slot)];
            // Empty VAUX ids become 0x00, so they no longer count as free slots.
            if (id == kPackEmpty) id = 0x00;
        }
    TPack date = test::DatePack(d);
    // With its id zeroed, the date pack cannot be found as a date pack. The test below still
    // asserts that the reader gets the datecode from these fixed positions.
    date[0] = 0x00;
    std::copy(date.begin(), date.end(), frame.begin() + kFallbackDateOffset);
    const TPack time = test::TimePack(d);
    std::copy(time.begin(), time.end(), frame.begin() + kFallbackTimeOffset);
    return frame;
}

TEST(DvHeaderShift, FrameThatCannotTakeTheWholeDatecodeKeepsItsOwn) {
    const TDatecode d = test::Datecode(2023, 12, 31, 23, 30, 0);
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    s.TimeShift = 1.0 / 24;
    header.SetSettings(s);
    Bytes frame = FrameWithoutRoom(d);
    // Makes sure the frame holds a readable datecode, so an unchanged frame afterwards means the
    // write was refused.
    ASSERT_EQ(DatecodeOf(frame), d);
    const Bytes before = frame;
    header.ProcessFrame(frame);
    // Writing would have moved the time to 00:30 and left the date on 31
    // December: half an hour before the recording.
    EXPECT_EQ(frame, before);
    // The refusal is counted as lack of room, not as out of range.
    EXPECT_EQ(header.Counters().DatecodesWithoutRoom, 1u);
}

// ---------------------------------------------------------------------- aspect

TEST(DvHeaderAspect, RewritesEveryDisplayModeAndNothingElse) {
    for (bool to16x9 : {false, true}) {
        SCOPED_TRACE(to16x9 ? "to 16:9" : "to 4:3");
        test::TFrameSpec recipe;
        recipe.Datecode = test::Datecode(2007, 8, 9, 10, 11, 12);
        // Starts from the opposite mode, so that every control pack has to change.
        recipe.DisplayMode = to16x9 ? 0 : 2;
        recipe.Apt = 1;  // the display mode of 16:9 is then 2
        Bytes frame = test::MakeFrame(recipe);
        const Bytes before = frame;
        Tdv_DVheader header;
        TDvHeaderSettings s = NoCopy();
        s.RewriteAspect = true;
        s.Aspect16x9 = to16x9;
        header.SetSettings(s);
        header.ProcessFrame(frame);

        Bytes expected = before;
        int packs = 0;
        for (int seq = 0; seq < 12; ++seq)
            for (int slot = 0; slot < kPackSlotsPerSequence; ++slot) {
                const std::size_t at = seq * kDifSequenceSize + PackSlotOffset(slot);
                if (before[at] != kPackVauxControl) continue;
                // Only the low three bits of byte 2 are replaced: 2 for 16:9, 0 for 4:3, with the
                // upper bits kept. For example 0x4A becomes 0x48 for 4:3.
                expected[at + 2] =
                    static_cast<std::uint8_t>((before[at + 2] & 0xF8) | (to16x9 ? 2 : 0));
                ++packs;
            }
        // One VAUX control pack in each of the 12 sequences.
        EXPECT_EQ(packs, 12);
        EXPECT_EQ(frame, expected);
        // Starts opposite to the target, so the assertion shows that ReadIs16x9 actually set it.
        bool wide = !to16x9;
        ASSERT_TRUE(ReadIs16x9(frame, 12, wide));
        EXPECT_EQ(wide, to16x9);
    }
}

// ----------------------------------------------------------- running datecode

TEST(DvHeaderIntroduce, PalSecondChangesAtFrame25) {
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    s.IntroduceDatecode = true;
    header.SetSettings(s, test::DateTimeAt(2024, 7, 8, 12, 0, 0));
    for (int i = 0; i < 26; ++i) {
        Bytes frame = test::BlankFrame(TStandard::Pal);
        header.ProcessFrame(frame);
        // At 25 frames a second, frames 0 to 24 show second 0 and frame 25 shows second 1.
        EXPECT_EQ(DatecodeOf(frame), test::Datecode(2024, 7, 8, 12, 0, i < 25 ? 0 : 1))
            << "frame " << i;
    }
    // After 26 frames of 40 ms, the stored start has moved on by 1040 ms.
    EXPECT_NEAR(header.StartDatecode(), test::DateTimeAt(2024, 7, 8, 12, 0, 1, 40), 1e-9);
    EXPECT_EQ(header.Counters().Frames, 26u);
}

TEST(DvHeaderIntroduce, NtscHourFollowsTheExactFrameTimes) {
    // 107892 frames of 1001/30000 s: each frame's second is the one that
    // holds its exact start, whatever the length of the run.
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    s.IntroduceDatecode = true;
    const TDateTime start = test::DateTimeAt(2023, 12, 31, 23, 30, 0);
    header.SetSettings(s, start);
    constexpr std::int64_t kFrames = 161892;  // an hour and a half
    const std::int64_t startSecond = 23 * 3600 + 30 * 60;
    Bytes frame = test::BlankFrame(TStandard::Ntsc);
    std::int64_t wrong = 0;
    for (std::int64_t n = 0; n < kFrames; ++n) {
        header.ProcessFrame(frame);
        // The second holding frame n's exact start, floor(n * 1001 / 30000). For example, frame
        // 30000 falls in second 1001, whereas 30 whole frames a second would put it in second
        // 1000.
        const std::int64_t second = startSecond + n * 1001 / 30000;
        // Past 86400 s the day rolls over to 1 January. Minute and second come from the total
        // count either way.
        const TDatecode expected =
            second < 86400
                ? test::Datecode(2023, 12, 31, static_cast<int>(second / 3600),
                                 static_cast<int>(second / 60 % 60), static_cast<int>(second % 60))
                : test::Datecode(2024, 1, 1, static_cast<int>((second - 86400) / 3600),
                                 static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
        // Every wrong frame is counted, but only the first five are reported, so a drift does not
        // flood the output.
        if (DatecodeOf(frame) != expected && wrong++ < 5)
            ADD_FAILURE() << "frame " << n << " should be second " << second;
    }
    EXPECT_EQ(wrong, 0);
    // Read back to the millisecond.
    const std::int64_t elapsedMs = kFrames * 1001 / 30;
    EXPECT_EQ(DifferenceMs(header.StartDatecode(), start + elapsedMs / kMsPerDay), 0);
}

TEST(DvHeaderIntroduce, KeepsRunningAcrossRunsUntilSetAgain) {
    Tdv_DVheader header;
    TDvHeaderSettings s = NoCopy();
    s.IntroduceDatecode = true;
    header.SetSettings(s, test::DateTimeAt(2024, 7, 8, 12, 0, 0));
    Bytes frame = test::BlankFrame(TStandard::Pal);
    for (int i = 0; i < 20; ++i) header.ProcessFrame(frame);
    // A new run resets the frame counter but not the running datecode. After 20 + 5 frames it
    // still shows second 0, and the 26th frame shows second 1.
    header.StartStreaming();
    for (int i = 0; i < 5; ++i) header.ProcessFrame(frame);
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2024, 7, 8, 12, 0, 0));
    header.ProcessFrame(frame);
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2024, 7, 8, 12, 0, 1));
    EXPECT_EQ(header.Counters().Frames, 6u);

    // Setting the start again restarts the running datecode from the new value, on the next frame.
    header.SetStartDatecode(test::DateTimeAt(2011, 11, 11, 11, 11, 11));
    header.ProcessFrame(frame);
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2011, 11, 11, 11, 11, 11));
}

TEST(DvHeaderIntroduce, DatecodesThePacksCannotHoldAreNotWritten) {
    struct Case {
        const char* what;
        TDateTime start;
        bool room;
    };
    // Zero is day zero of TDateTime, and 2090 is past the last year the packs hold. Both, like
    // NaN, count as out of range. A valid start with no room in the frame counts only the missing
    // room.
    const Case cases[] = {
        {"never set (30 December 1899)", 0.0, true},
        {"2090", test::DateTimeAt(2090, 1, 1), true},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), true},
        {"no room in the frame", test::DateTimeAt(2024, 7, 8, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tdv_DVheader header;
        TDvHeaderSettings s = NoCopy();
        s.IntroduceDatecode = true;
        header.SetSettings(s, c.start);
        Bytes frame = c.room ? DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12))
                             : FrameWithoutRoom(test::Datecode(2007, 8, 9, 10, 11, 12));
        const Bytes before = frame;
        header.ProcessFrame(frame);
        EXPECT_EQ(frame, before);
        const TDvHeaderCounters counters = header.Counters();
        EXPECT_EQ(counters.DatecodesOutOfRange, c.room ? 1u : 0u);
        EXPECT_EQ(counters.DatecodesWithoutRoom, c.room ? 0u : 1u);
    }
}

// ------------------------------------------------------------ the whole frame

TEST(DvHeaderFrame, StepsOverrideInOrder) {
    // Copy, then shift, then aspect, then the running datecode: what a later
    // step writes wins over the copied blocks.
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2023, 12, 31, 23, 30, 0);
    // A 16:9 source, given a display mode of 2 with an Apt of 1.
    recipe.DisplayMode = 2;
    recipe.Apt = 1;
    detector->ProcessSample(test::MakeFrame(recipe));
    Tdv_DVheader header(detector);
    // Default settings keep the header copy on, so the shift and aspect steps act on the copied
    // header.
    TDvHeaderSettings s;
    s.TimeShift = 1.0 / 24;
    s.RewriteAspect = true;
    header.SetSettings(s);

    Bytes frame = EncoderFrame(TStandard::Pal);
    header.ProcessFrame(frame);
    // The copied 2023-12-31 23:30 has been shifted by one hour.
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2024, 1, 1, 0, 30, 0));
    bool wide = true;
    ASSERT_TRUE(ReadIs16x9(frame, 12, wide));
    // With Aspect16x9 left at its default, the rewrite to 4:3 wins over the copied 16:9 mode.
    EXPECT_FALSE(wide);

    s.IntroduceDatecode = true;
    // The running datecode runs last, so its value replaces both the copied and the shifted one.
    header.SetSettings(s, test::DateTimeAt(2011, 11, 11, 11, 11, 11));
    frame = EncoderFrame(TStandard::Pal);
    header.ProcessFrame(frame);
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2011, 11, 11, 11, 11, 11));
}

TEST(DvHeaderFrame, SamplesOfAnotherLengthAreLeftAlone) {
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    detector->ProcessSample(DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12)));
    Tdv_DVheader header(detector);
    TDvHeaderSettings s;
    s.TimeShift = 1;
    s.RewriteAspect = true;
    s.IntroduceDatecode = true;
    header.SetSettings(s, test::DateTimeAt(2024, 7, 8, 12));
    // Empty, far too long, one byte short, one byte over, and a short sample. None of these is a
    // whole frame.
    for (std::size_t length : {std::size_t{0}, std::size_t{100000}, kFrameSize625 - 1,
                               kFrameSize625 + 1, std::size_t{4400}}) {
        Bytes sample(length, 0xFF);
        // Longer samples begin with a real frame's bytes, so only the length tells them apart from
        // a frame.
        if (length >= 4400) {
            const Bytes f = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
            std::copy(f.begin(), f.begin() + std::min(length, f.size()), sample.begin());
        }
        const Bytes before = sample;
        header.ProcessFrame(sample);
        EXPECT_EQ(sample, before) << length;
    }
    // No sample was counted as a frame, and the running datecode did not advance.
    EXPECT_EQ(header.Counters().Frames, 0u);
    // The running datecode did not move.
    EXPECT_EQ(DifferenceMs(header.StartDatecode(), test::DateTimeAt(2024, 7, 8, 12)), 0);
}

TEST(DvHeaderFrame, EachFrameSeesOneSetOfSettings) {
    // Another thread flips between two sets while frames flow: a frame is
    // either shifted forwards and made 16:9, or backwards and made 4:3.
    TDvHeaderSettings forwards = NoCopy();
    forwards.RewriteAspect = true;
    forwards.Aspect16x9 = true;
    forwards.TimeShift = 1;
    TDvHeaderSettings backwards = forwards;
    backwards.Aspect16x9 = false;
    backwards.TimeShift = -1;
    Tdv_DVheader header;
    header.SetSettings(forwards);
    std::atomic<bool> done{false};
    std::thread flipper([&] {
        // Swaps the whole set on every pass until the main loop ends.
        for (int i = 0; !done.load(); ++i) header.SetSettings(i % 2 ? forwards : backwards);
    });
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2007, 8, 9, 10, 11, 12);
    recipe.Apt = 1;
    const Bytes source = test::MakeFrame(recipe);
    int seen[2] = {0, 0};
    for (int i = 0; i < 3000; ++i) {
        Bytes frame = source;
        header.ProcessFrame(frame);
        bool wide = false;
        ASSERT_TRUE(ReadIs16x9(frame, 12, wide));
        const auto d = DatecodeOf(frame);
        ASSERT_TRUE(d);
        // A forward shift of one day gives the 10th and a backward shift gives the 8th. A frame
        // that mixed the two sets would pair the wrong day with its aspect.
        ASSERT_EQ(d->Day, wide ? 10 : 8) << "frame " << i;
        ++seen[wide ? 1 : 0];
    }
    done = true;
    flipper.join();
    // The split between the two sets varies from run to run, so it is recorded rather than
    // checked.
    RecordProperty("forwards", seen[1]);
    RecordProperty("backwards", seen[0]);
}

TEST(DvHeaderFrame, SettingsTakeEffectOnTheNextFrame) {
    Tdv_DVheader header;
    header.SetCopyHeaders(false);
    const Bytes source = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
    Bytes frame = source;
    header.ProcessFrame(frame);
    // Copy off and every other step at its default: the frame comes out unchanged.
    EXPECT_EQ(frame, source);

    header.SetTimeShift(1);
    frame = source;
    header.ProcessFrame(frame);
    // A shift of 1 is one day: the 9th becomes the 10th.
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2007, 8, 10, 10, 11, 12));

    header.SetRewriteAspect(true);
    header.SetAspect16x9(true);
    // The start is set before the running datecode is turned on, and it is the value that the next
    // frame shows.
    header.SetStartDatecode(test::DateTimeAt(2011, 1, 2, 3, 4, 5));
    header.SetIntroduceDatecode(true);
    frame = source;
    header.ProcessFrame(frame);
    EXPECT_EQ(DatecodeOf(frame), test::Datecode(2011, 1, 2, 3, 4, 5));
    bool wide = false;
    ASSERT_TRUE(ReadIs16x9(frame, 12, wide));
    EXPECT_TRUE(wide);

    TDvHeaderSettings expected;
    expected.CopyHeaders = false;
    expected.RewriteAspect = true;
    expected.Aspect16x9 = true;
    expected.TimeShift = 1;
    expected.IntroduceDatecode = true;
    // The single setters end in the same whole set that SetSettings would store, compared field by
    // field.
    EXPECT_EQ(header.Settings(), expected);
}

TEST(DvHeaderFrame, ShiftedDatecodeHelper) {
    TDatecode out;
    // This helper takes its shift in milliseconds: 1000 is one second, which here crosses into the
    // leap day of 2024.
    EXPECT_TRUE(ShiftedDatecode(test::Datecode(2024, 2, 28, 23, 59, 59), 1000, out));
    EXPECT_EQ(out, test::Datecode(2024, 2, 29, 0, 0, 0));
    EXPECT_TRUE(ShiftedDatecode(test::Datecode(2024, 1, 1, 0, 0, 0), -1, out));
    EXPECT_EQ(out, test::Datecode(2023, 12, 31, 23, 59, 59));
    // Not a calendar date to start from.
    EXPECT_FALSE(ShiftedDatecode(test::Datecode(2023, 2, 29, 0, 0, 0), 0, out));
    EXPECT_FALSE(ShiftedDatecode(test::Datecode(2023, 1, 1, 24, 0, 0), 0, out));
    // The two-digit packs cover 1990 to 2089. Both ends are inside that range, and the years just
    // outside it are not.
    for (int year : {1990, 1999, 2000, 2024, 2089}) EXPECT_TRUE(IsRepresentableYear(year)) << year;
    for (int year : {1899, 1989, 2090, 2100, -1}) EXPECT_FALSE(IsRepresentableYear(year)) << year;
}

}  // namespace
}  // namespace tavrel
