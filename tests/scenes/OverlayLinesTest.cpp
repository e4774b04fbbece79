// TOverlayLines keeps the texts it built from one frame to the next. Its
// lines must be, byte for byte, those of the plain per-frame expansion
// written out below: both dates formatted, %D1, %D2 and %T replaced in turn,
// on every frame. Random settings and frame sequences drive both.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dv/DvSceneDetect.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"
#include "support/FrenchSettings.h"

namespace tavrel {
namespace {

// The per-frame expansion as it stands in the description of the lines.
std::string ReferenceLine(const QString& pattern, const TFrameInfo& frame,
                          const TDisplaySettings& settings) {
    // ReferenceLine recomputes everything on each call and keeps no state between frames. Without
    // a datecode, both date texts stay empty, so %D1 and %D2 are replaced by nothing.
    QString d1;
    QString d2;
    if (frame.HasDatecode) {
        // The shift is added in days, the unit of TDateTime: 3.0 / 24 is three hours, and 0.5 /
        // 86400 is half a second.
        const TDateTime shown = frame.Datecode + settings.DecalageDisplay;
        // With no Regional, the process-wide settings are read on each call, so a change made by
        // SetDefaultFormatSettings shows on the very next frame.
        const TFormatSettings& regional =
            settings.Regional ? *settings.Regional : *DefaultFormatSettings();
        d1 = FormatDateValue(settings.FormatDatecode1, shown, regional);
        d2 = FormatDateValue(settings.FormatDatecode2, shown, regional);
    }
    QString t;
    if (frame.HasTimecode) {
        const TTimecode& c = frame.Timecode;
        // Hours are unpadded and the other fields take two digits, so {1, 2, 3, 4} gives
        // "1:02:03:04".
        t = QStringLiteral("%1:%2:%3:%4")
                .arg(c.Hours)
                .arg(c.Minutes, 2, 10, QLatin1Char('0'))
                .arg(c.Seconds, 2, 10, QLatin1Char('0'))
                .arg(c.Frames, 2, 10, QLatin1Char('0'));
    }
    // The text put in by %D1 goes through the %D2 and %T replacements, and that from %D2 through
    // %T. The order of these three calls therefore decides the result.
    QString line = ReplaceCode(pattern, QStringLiteral("%D1"), d1, false);
    line = ReplaceCode(line, QStringLiteral("%D2"), d2, false);
    return ReplaceCode(line, QStringLiteral("%T"), t, false).toStdString();
}

// ReferenceLines is a line source that expands from scratch on every frame. It is given to a
// second reader to compare against TOverlayLines. The settings field is public so that a test can
// replace it between frames.
class ReferenceLines : public TLineSource {
  public:
    explicit ReferenceLines(TDisplaySettings settings) : settings(std::move(settings)) {}
    void ExpandLines(const TFrameInfo& frame, std::string& line1, std::string& line2) override {
        line1 = ReferenceLine(settings.Line1Pattern, frame, settings);
        line2 = ReferenceLine(settings.Line2Pattern, frame, settings);
    }
    TDisplaySettings settings;
};

// Regional settings whose formats show milliseconds and the 12-hour clock,
// nest a level too deep, and whose names and markers hold codes.
TFormatSettings OddRegional() {
    // The AM and PM markers and one day name and one month name hold code-like text. A formatted
    // date can therefore bring %t, D2, %T or %D2 into the line before the later replacements.
    TFormatSettings s = test::FrenchFormatSettings();
    s.ShortDateFormat = QStringLiteral("dd.mm.yy hh'h'");
    s.LongDateFormat = QStringLiteral("dddd d mmmm yyyy 'à' tt");
    s.ShortTimeFormat = QStringLiteral("h:nn am/pm");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss.zzz");
    s.DateSeparator = QLatin1Char('-');
    s.TimeSeparator = QLatin1Char('h');
    s.TimeAMString = QStringLiteral("%t");
    s.TimePMString = QStringLiteral("D2");
    s.LongDayNames[1] = QStringLiteral("%Tlundi");
    s.ShortMonthNames[6] = QStringLiteral("%D2juil");
    return s;
}

// Times to the minute: "c" still leaves the time out at midnight only, so its
// text depends on seconds it does not show.
TFormatSettings MinuteRegional() {
    TFormatSettings s = test::FrenchFormatSettings();
    s.ShortDateFormat = QStringLiteral("d/m");
    // With "h'h'nn", the seconds are not shown in the long time format.
    s.LongTimeFormat = QStringLiteral("h'h'nn");
    return s;
}

// Random settings and frames, with every code of the language and fragments
// that make new codes once a date or a timecode is put next to them.
class Generator {
  public:
    // The generator is seeded, so each seed reproduces the same settings and frames, and failure
    // messages print the seed.
    explicit Generator(unsigned seed) : rng(seed) {}

    // This returns a value in [0, n - 1], so n must be at least 1.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool Chance(double p) { return std::bernoulli_distribution(p)(rng); }

    // A pattern has 0 to 6 fragments, so it may be empty. The two picks past the end of the table
    // add lone surrogate halves, which can end up side by side or split by a code.
    QString Pattern() {
        static const char* const kFragments[] = {
            "%D1", "%d1",  "%D2", "%d2",   "%T",   "%t",        "%D11",       "%%D1", "%D",
            "%N",  "%F",   "%P",  "%E",    "%C",   "%I",        "%A",         "%U",   "%",
            "D1",  "D2",   "T",   "t",     " ",    "é",         "date=",      ", ",   " à ",
            "🎂",   "%T%T", "%%T", "%D1D2", "%D2T", "Vidéo du ", " timecode ",
        };
        QString pattern;
        const int n = Pick(7);
        for (int i = 0; i < n; ++i) {
            const int k = Pick(std::size(kFragments) + 2);
            if (k == std::size(kFragments))
                pattern += QChar(0xD83C);  // half of a pair, alone
            else if (k == std::size(kFragments) + 1)
                pattern += QChar(0xDF82);
            else
                pattern += QString::fromUtf8(kFragments[k]);
        }
        return pattern;
    }

    QString Format() {
        static const char* const kFormats[] = {
            "ddddd",
            "tt",
            "dddddd",
            "ddddd tt",
            "dddddd tt",
            "d mmm yyyy",
            "ddddd t",
            "",
            "c",
            "t",
            "hh:nn:ss.zzz",
            "z",
            "zzz",
            "s",
            "ss",
            "nn",
            "h:mm am/pm",
            "hh:nn a/p",
            "hh ampm",
            "dddd",
            "ddd",
            "aaaa",
            "aaa",
            "a",
            "yyyy",
            "yy",
            "mmmm",
            "mmm",
            "m",
            "hh'h'nn",
            "'%D2'",
            "'%T'",
            "\"%t\" ss",
            "dd'%'",
            "'T'ss",
            "'D2'",
            "yyyymmddhhnnss",
            "ddddddd",
            "mm/dd hh:mm",
            "'é'",
        };
        // One format, or two joined together one time in four. The empty format is among them.
        QString format = QString::fromUtf8(kFormats[Pick(std::size(kFormats))]);
        if (Chance(0.25)) format += QString::fromUtf8(kFormats[Pick(std::size(kFormats))]);
        return format;
    }

    // In days: points near second boundaries, very large shifts that push dates past the calendar,
    // and NaN.
    double Shift() {
        static const double kShifts[] = {
            0,
            3.0 / 24,
            -1.5,
            0.5 / 86400,
            1.2345 / 86400,
            1e-9,
            0.999999999,
            -1e6,
            1e7,
            -2.75,
            std::numeric_limits<double>::quiet_NaN(),
        };
        return kShifts[Pick(std::size(kShifts))];
    }

    // These shared settings are built once for every generator. nullptr leaves Regional empty, so
    // the process-wide settings apply.
    std::shared_ptr<const TFormatSettings> Regional() {
        static const auto french =
            std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());
        static const auto odd = std::make_shared<const TFormatSettings>(OddRegional());
        static const auto bare = std::make_shared<const TFormatSettings>();
        static const auto minutes = std::make_shared<const TFormatSettings>(MinuteRegional());
        switch (Pick(5)) {
            case 0:
                return french;
            case 1:
                return odd;
            case 2:
                return bare;
            case 3:
                return minutes;
            default:
                return nullptr;  // the process-wide settings
        }
    }

    TDisplaySettings Settings() {
        TDisplaySettings s;
        // One time in five, a line is just the date code, as in plain use.
        s.Line1Pattern = Chance(0.2) ? QStringLiteral("%D1") : Pattern();
        s.Line2Pattern = Chance(0.2) ? QStringLiteral("%D2") : Pattern();
        s.FormatDatecode1 = Format();
        s.FormatDatecode2 = Format();
        s.DecalageDisplay = Chance(0.5) ? 0 : Shift();
        s.Regional = Regional();
        return s;
    }

    // A whole second from year 1800 to 2100, or near the ends of the
    // calendar, or with milliseconds, which DV datecodes never carry.
    TDateTime Date() {
        // Adding 86399 / 86400 puts the first value at the last whole second of its day.
        if (Chance(0.05)) return Chance(0.5) ? 2958465.0 + 86399.0 / 86400 : -693593.0;
        TDateTime value = 0;
        // Days are limited to 1–28, so every month is valid. Milliseconds are added one time in
        // twenty.
        TryEncodeDateTime({1800 + Pick(301), 1 + Pick(12), 1 + Pick(28), Pick(24), Pick(60),
                           Pick(60), Chance(0.05) ? Pick(1000) : 0},
                          value);
        return value;
    }

    std::mt19937 rng;
};

// A camcorder's frames: the datecode ticks once a second, the timecode once
// a frame, with jumps, gaps and days that end.
class FrameStream {
  public:
    // The stream starts at timecode 0:00:00:00 with both codes present.
    FrameStream(Generator& g, int fps) : datecode(g.Date()), g(g), fps(fps) {
        frame.HasDatecode = true;
        frame.Datecode = datecode;
        frame.HasTimecode = true;
        frame.Timecode = TTimecode{0, 0, 0, 0};
    }

    // Next carries the timecode at fps: at 25 fps, 0:00:00:24 becomes 0:00:01:00. The datecode
    // moves one second only on that carry, and hours do not wrap. Then, with a 1 in 60 chance
    // each, one event happens: a new date, a jump to just before midnight or noon, a gap in the
    // datecode, a gap in the timecode, or a random timecode.
    const TFrameInfo& Next() {
        ++frame.FrameIndex;
        if (++frame.Timecode.Frames >= fps) {
            frame.Timecode.Frames = 0;
            if (++frame.Timecode.Seconds >= 60) {
                frame.Timecode.Seconds = 0;
                if (++frame.Timecode.Minutes >= 60) {
                    frame.Timecode.Minutes = 0;
                    ++frame.Timecode.Hours;
                }
            }
            datecode += 1.0 / kSecondsPerDay;
        }
        switch (g.Pick(60)) {
            case 0:
                datecode = g.Date();
                break;
            case 1:  // two seconds before a midnight or a noon
                // floor keeps the day; adding 1.0 or 0.5 then taking away two seconds gives
                // 23:59:58 or 11:59:58.
                datecode = std::floor(datecode) + (g.Chance(0.5) ? 1.0 : 0.5) - 2.0 / 86400;
                break;
            case 2:
                dateGap = g.Pick(30);
                break;
            case 3:
                timecodeGap = g.Pick(30);
                break;
            case 4:
                frame.Timecode = TTimecode{
                    static_cast<std::uint8_t>(g.Pick(120)), static_cast<std::uint8_t>(g.Pick(60)),
                    static_cast<std::uint8_t>(g.Pick(60)), static_cast<std::uint8_t>(g.Pick(fps))};
                break;
            default:
                break;
        }
        // A gap of k frames hides the code on this frame and the next k - 1 frames. The hidden
        // timecode keeps counting underneath, while a hidden datecode is reported as 0.
        frame.HasDatecode = dateGap == 0;
        frame.Datecode = frame.HasDatecode ? datecode : 0;
        frame.HasTimecode = timecodeGap == 0;
        if (dateGap > 0) --dateGap;
        if (timecodeGap > 0) --timecodeGap;
        return frame;
    }

    // This is public so that a test can set the starting date after construction. The first Next
    // copies it into the frame.
    TDateTime datecode = 0;

  private:
    Generator& g;
    int fps;
    int dateGap = 0;
    int timecodeGap = 0;
    TFrameInfo frame;
};

std::string Describe(const TDisplaySettings& s, const TFrameInfo& f) {
    return "patterns [" + s.Line1Pattern.toStdString() + "] [" + s.Line2Pattern.toStdString() +
           "] formats [" + s.FormatDatecode1.toStdString() + "] [" +
           s.FormatDatecode2.toStdString() + "] shift " + std::to_string(s.DecalageDisplay) +
           (s.Regional ? "" : " process-wide regional") + ", frame " +
           std::to_string(f.FrameIndex) + (f.HasDatecode ? " datecode " : " no datecode ") +
           std::to_string(f.Datecode) + (f.HasTimecode ? " with timecode" : " no timecode");
}

// The tests change the process-wide regional settings, which are restored after each test so they
// do not leak into other tests.
class RegionalRestorer : public ::testing::Test {
  protected:
    void SetUp() override { saved = *DefaultFormatSettings(); }
    void TearDown() override { SetDefaultFormatSettings(saved); }
    TFormatSettings saved;
};

using OverlayLinesDifferential = RegionalRestorer;

// There are 150 seeds of 400 frames each. The process-wide settings alternate by seed and change
// at random mid-stream, while lines built with a null Regional must follow them.
TEST_F(OverlayLinesDifferential, RandomSettingsAndFrames) {
    const TFormatSettings processWide[] = {test::FrenchFormatSettings(), OddRegional()};
    for (unsigned seed = 1; seed <= 150; ++seed) {
        Generator g(seed);
        SetDefaultFormatSettings(processWide[seed % 2]);
        TDisplaySettings settings = g.Settings();
        TOverlayLines lines(settings);
        FrameStream stream(g, g.Chance(0.5) ? 25 : 30);
        for (int i = 0; i < 400; ++i) {
            // One time in a hundred, the settings are set again: seven times in ten new ones,
            // otherwise the same ones given again.
            if (g.Chance(0.01)) {
                // New settings from the next frame on; sometimes the same again.
                if (g.Chance(0.7)) settings = g.Settings();
                lines.SetSettings(settings);
            }
            if (g.Chance(0.005)) SetDefaultFormatSettings(processWide[g.Pick(2)]);
            const TFrameInfo& frame = stream.Next();
            // The lines start with leftover text, so ExpandLines must replace them rather than add
            // to them.
            std::string line1 = "reste";
            std::string line2 = "d'avant";
            lines.ExpandLines(frame, line1, line2);
            const std::string expected1 = ReferenceLine(settings.Line1Pattern, frame, settings);
            const std::string expected2 = ReferenceLine(settings.Line2Pattern, frame, settings);
            if (line1 != expected1 || line2 != expected2) {
                ADD_FAILURE() << "seed " << seed << ", " << Describe(settings, frame) << "\n got ["
                              << line1 << "] [" << line2 << "]\n want [" << expected1 << "] ["
                              << expected2 << "]";
                // The first mismatch ends the whole test, across all seeds.
                return;
            }
        }
    }
}

// The timecode goes between pieces of the line kept in UTF-8; an empty one
// joins the halves of a pair that stood on either side of %T.
TEST(OverlayLines, CodesBetweenHalvesOfAPair) {
    // These are the two halves of one surrogate pair, placed in the patterns on either side of a
    // code.
    const QString high(QChar(0xD83C));
    const QString low(QChar(0xDF82));
    TDisplaySettings settings;
    settings.Regional = std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());
    settings.Line1Pattern = high + QStringLiteral("%T") + low + QStringLiteral("%t");
    settings.Line2Pattern = high + QStringLiteral("%D1") + low + QStringLiteral("%T");
    TOverlayLines lines(settings);
    TFrameInfo frame;
    frame.Datecode = test::DateTimeAt(2003, 7, 14, 21, 45, 30);
    // i % 2 and i % 4 give all four combinations of timecode and datecode present or absent, twice
    // over. The frame number changes each time, so the timecode text changes too.
    for (int i = 0; i < 8; ++i) {
        frame.HasTimecode = i % 2 == 0;
        frame.HasDatecode = i % 4 < 2;
        frame.Timecode.Frames = static_cast<std::uint8_t>(i);
        std::string line1;
        std::string line2;
        lines.ExpandLines(frame, line1, line2);
        EXPECT_EQ(line1, ReferenceLine(settings.Line1Pattern, frame, settings)) << i;
        EXPECT_EQ(line2, ReferenceLine(settings.Line2Pattern, frame, settings)) << i;
    }
}

// Through the reader: what it reports, in every display mode with its
// countdown, equals what it reports with the reference lines, NTSC and PAL.
TEST_F(OverlayLinesDifferential, ReaderReportsTheSameInEveryMode) {
    // One report of the reader: the frame and both lines, compared field by field.
    struct Shown {
        std::uint32_t frame;
        std::string line1;
        std::string line2;
        bool operator==(const Shown&) const = default;
    };
    for (unsigned seed = 1; seed <= 24; ++seed) {
        // Seeds 1001 to 1024 give settings unlike those of the first test. Even seeds run NTSC,
        // the mode cycles through 0–3, and the display lasts 1 to 3 seconds.
        Generator g(1000 + seed);
        const bool ntsc = seed % 2 == 0;
        TDisplaySettings settings = g.Settings();
        auto cached = std::make_shared<TOverlayLines>(settings);
        auto reference = std::make_shared<ReferenceLines>(settings);
        Tdv_sceneDetect a(cached);
        Tdv_sceneDetect b(reference);
        std::vector<Shown> shownA;
        std::vector<Shown> shownB;
        a.SetDisplayCallback(
            [&](const TFrameInfo& f, const std::string& l1, const std::string& l2) {
                shownA.push_back({f.FrameIndex, l1, l2});
            });
        b.SetDisplayCallback(
            [&](const TFrameInfo& f, const std::string& l1, const std::string& l2) {
                shownB.push_back({f.FrameIndex, l1, l2});
            });
        const auto mode = static_cast<std::uint8_t>(seed % 4);
        const int seconds = 1 + g.Pick(3);
        for (Tdv_sceneDetect* d : {&a, &b}) {
            d->SetMode(mode);
            d->SetDisplayDuration(seconds);
            d->StartStreaming(0);
        }
        FrameStream stream(g, ntsc ? 30 : 25);
        // Starting at 23:59:50, the 300 frames (10 to 12 seconds) pass midnight unless an event
        // jumps the date.
        stream.datecode = test::DateTimeAt(2003, 7, 14, 23, 59, 50);
        for (int i = 0; i < 300; ++i) {
            // Halfway through, both readers get the same new settings on the same frame.
            if (i == 150) {
                settings = g.Settings();
                cached->SetSettings(settings);
                reference->settings = settings;
            }
            const TFrameInfo& info = stream.Next();
            test::TFrameSpec recipe;
            recipe.Standard = ntsc ? test::TStandard::Ntsc : test::TStandard::Pal;
            TDatecode datecode;
            // Only datecodes in years 1990–2089 and timecodes under 40 hours go into the frame.
            // Other frames are made without that code.
            if (info.HasDatecode && DateTimeToDatecode(info.Datecode, datecode) &&
                datecode.Year >= 1990 && datecode.Year < 2090)
                recipe.Datecode = datecode;
            if (info.HasTimecode && info.Timecode.Hours < 40) recipe.Timecode = info.Timecode;
            const auto frame = test::MakeFrame(recipe);
            a.ProcessSample(frame);
            b.ProcessSample(frame);
        }
        // Ending the stream lets each reader give any last reports.
        a.EndOfStream();
        b.EndOfStream();
        // If the reference reports nothing, the comparison would prove nothing.
        EXPECT_FALSE(shownB.empty()) << "seed " << seed;
        EXPECT_TRUE(shownA == shownB)
            << "seed " << seed << ", mode " << int(mode) << ", " << shownA.size() << " against "
            << shownB.size() << " reports";
    }
}

// The user-interface thread may replace the settings while a stream runs:
// every frame shows both lines of the old settings or both of the new.
TEST(OverlayLines, SettingsReplacedFromAnotherThread) {
    TDisplaySettings first;
    first.Regional = std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());
    first.Line1Pattern = QStringLiteral("Vidéo du %D1");
    first.Line2Pattern = QStringLiteral("%D2 %T");
    TDisplaySettings second = first;
    second.Line1Pattern = QStringLiteral("%T");
    second.FormatDatecode2 = QStringLiteral("dddddd 'à' hh:nn:ss");
    second.DecalageDisplay = 1;
    TOverlayLines lines(first);

    std::atomic<bool> done{false};
    std::thread replacer([&] {
        // The thread alternates between the two settings, starting with the second, until done is
        // set.
        for (int i = 0; !done.load(); ++i) lines.SetSettings(i % 2 ? first : second);
    });
    Generator g(7);
    FrameStream stream(g, 25);
    int mixtures = 0;
    for (int i = 0; i < 20000; ++i) {
        const TFrameInfo& frame = stream.Next();
        std::string line1;
        std::string line2;
        lines.ExpandLines(frame, line1, line2);
        const bool isFirst = line1 == ReferenceLine(first.Line1Pattern, frame, first) &&
                             line2 == ReferenceLine(first.Line2Pattern, frame, first);
        const bool isSecond = line1 == ReferenceLine(second.Line1Pattern, frame, second) &&
                              line2 == ReferenceLine(second.Line2Pattern, frame, second);
        // A frame whose two lines match neither settings in full counts as a mixture.
        if (!isFirst && !isSecond) ++mixtures;
    }
    // The loop must be stopped before join, or join would wait forever.
    done = true;
    replacer.join();
    EXPECT_EQ(mixtures, 0);
}

}  // namespace
}  // namespace tavrel
