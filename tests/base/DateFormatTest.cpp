/*
 * Checks the date formatter against fixed French regional settings and against settings taken from
 * Qt locales: every specifier, case, quoting, the minutes-after-hours rule, the 12-hour markers,
 * separators, out-of-range values and zero padding. FormatFromQtPattern is checked for its
 * translation of Qt patterns into this format language. DateFormatFields is tested twice: first by
 * the mask each format should report, then by a property test in which a change to any field
 * outside that mask must leave the formatted text the same. The cache of the display lines relies
 * on that second property.
 */
#include "base/DateFormat.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <random>

#include "support/DvFrameFactory.h"
#include "support/FrenchSettings.h"

namespace tavrel {
namespace {

// The format and the expected text are UTF-8 literals, converted with QString::fromUtf8 so that
// accented names compare correctly.
struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
};

// Friday 4 July 2003, 09:05:03.007, and Monday 14 July 2003, 21:45:30.
const TDateTime kFriday = test::DateTimeAt(2003, 7, 4, 9, 5, 3, 7);
const TDateTime kMonday = test::DateTimeAt(2003, 7, 14, 21, 45, 30);

// The ok flag starts false, so a formatter that returns the right text but never reports success
// still fails. Each failure is labelled with its format.
void ExpectAll(const std::vector<Case>& cases, const TFormatSettings& settings) {
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(FormatDateValue(QString::fromUtf8(c.format), c.value, settings, &ok),
                  QString::fromUtf8(c.expected))
            << c.format;
        EXPECT_TRUE(ok) << c.format;
    }
}

// The count of repeated letters picks the form. Five d's give the short date and six or more the
// long date, "y" prints like "yy", and "hhh" like "hh". Year 995 is padded to "0995". "c" drops
// the time at midnight even with 500 ms set, so the milliseconds do not count for that test.
TEST(FormatDateValue, EverySpecifierUnderFrenchSettings) {
    ExpectAll(
        {
            {"d", kFriday, "4"},
            {"dd", kFriday, "04"},
            {"ddd", kFriday, "ven."},
            {"dddd", kFriday, "vendredi"},
            {"ddddd", kFriday, "04/07/2003"},
            {"dddddd", kMonday, "lundi 14 juillet 2003"},
            {"ddddddd", kMonday, "lundi 14 juillet 2003"},
            {"m", kFriday, "7"},
            {"mm", kFriday, "07"},
            {"mmm", kFriday, "juil."},
            {"mmmm", test::DateTimeAt(2003, 8, 1, 0, 0, 0), "août"},
            {"yy", kFriday, "03"},
            {"y", kFriday, "03"},
            {"yyyy", kFriday, "2003"},
            {"yyyy", test::DateTimeAt(995, 1, 1, 0, 0, 0), "0995"},
            {"h", kFriday, "9"},
            {"hh", kFriday, "09"},
            {"hhh", kFriday, "09"},
            {"n", kFriday, "5"},
            {"nn", kFriday, "05"},
            {"s", kFriday, "3"},
            {"ss", kFriday, "03"},
            {"z", kFriday, "7"},
            {"zzz", kFriday, "007"},
            {"t", kFriday, "09:05"},
            {"tt", kFriday, "09:05:03"},
            {"c", kFriday, "04/07/2003 09:05:03"},
            {"c", test::DateTimeAt(2003, 7, 14, 0, 0, 0, 500), "14/07/2003"},  // midnight: no time
            {"", kMonday, "14/07/2003 21:45:30"},                              // empty means c
            {"ddddd tt", kMonday, "14/07/2003 21:45:30"},
            {" ddddd tt", kMonday, " 14/07/2003 21:45:30"},
            {"dddddd tt", kMonday, "lundi 14 juillet 2003 21:45:30"},
            {"d mmm yyyy", kMonday, "14 juil. 2003"},
            {"dd-mm-yyyy", kMonday, "14-07-2003"},
        },
        test::FrenchFormatSettings());
}

TEST(FormatDateValue, MinutesAfterHoursQuotesAndCase) {
    // In "hh mm ss mm", the first mm follows an hour and prints minutes 05, while the last follows
    // seconds and prints the month 07. An unclosed quote takes the rest of the format as text.
    ExpectAll(
        {
            // "m" directly after an hour field is minutes; elsewhere the month.
            {"hh:mm", kMonday, "21:45"},
            {"h:m", kFriday, "9:5"},
            {"hh'h'mm", kMonday, "21h45"},
            {"mm/dd hh:mm", kFriday, "07/04 09:05"},
            {"hh mm ss mm", kFriday, "09 05 03 07"},
            // Quoted text is itself, specifier letters included.
            {"dddddd 'à' hh:mm:ss", kMonday, "lundi 14 juillet 2003 à 21:45:30"},
            {"dddddd \"à\" tt", kMonday, "lundi 14 juillet 2003 à 21:45:30"},
            {"'d' d \"mm\"", kMonday, "d 14 mm"},
            {"'unterminated", kMonday, "unterminated"},
            // Without regard to case.
            {"DDDDD", kMonday, "14/07/2003"},
            {"HH:NN:SS", kMonday, "21:45:30"},
            {"YYYY MMMM", kMonday, "2003 juillet"},
            {"TT", kMonday, "21:45:30"},
        },
        test::FrenchFormatSettings());
}

// The marker turns 21:45 into 9 pm, 0:30 into 12 am and 12:00 into 12 pm. It is printed in the
// case it is written in. "ampm" prints the marker text from the settings, here PM. "aaa" and
// "aaaa" are day names, and a lone "a" stays a letter.
TEST(FormatDateValue, TwelveHourClock) {
    const TDateTime halfPastMidnight = test::DateTimeAt(2003, 7, 14, 0, 30, 0);
    const TDateTime noon = test::DateTimeAt(2003, 7, 14, 12, 0, 0);
    ExpectAll(
        {
            {"hh:nn am/pm", kFriday, "09:05 am"},
            {"hh:nn am/pm", kMonday, "09:45 pm"},
            {"h:nn AM/PM", kMonday, "9:45 PM"},
            {"h:nn Am/Pm", kMonday, "9:45 Pm"},
            {"h a/p", kMonday, "9 p"},
            {"h A/P", kFriday, "9 A"},
            {"h ampm", kMonday, "9 PM"},
            {"h:nn am/pm", halfPastMidnight, "12:30 am"},
            {"h am/pm", noon, "12 pm"},
            // No marker: the 24-hour clock; the marker after another hour
            // field does not count for the first.
            {"h:nn", kMonday, "21:45"},
            {"h 'am/pm' h", kMonday, "21 am/pm 21"},
            {"aaaa", kMonday, "lundi"},
            {"aaa", kMonday, "lun."},
            {"a", kMonday, "a"},
        },
        test::FrenchFormatSettings());
}

// A "/" or ":" in a format prints the separator from the settings, and this holds inside the
// regional short date too.
TEST(FormatDateValue, RegionalSeparators) {
    TFormatSettings s = test::FrenchFormatSettings();
    s.DateSeparator = QLatin1Char('.');
    s.TimeSeparator = QLatin1Char('h');
    ExpectAll({{"dd/mm/yyyy", kMonday, "14.07.2003"},
               {"hh:nn", kMonday, "21h45"},
               {"ddddd", kMonday, "14.07.2003"}},
              s);
}

// The ok flag starts true here, so the formatter must clear it for 1e7, -1e7 and NaN as well as
// return empty text.
TEST(FormatDateValue, ValuesOutOfRangeGiveNothing) {
    for (TDateTime v : {1e7, -1e7, std::nan("")}) {
        bool ok = true;
        EXPECT_TRUE(FormatDateValue("c", v, test::FrenchFormatSettings(), &ok).isEmpty());
        EXPECT_FALSE(ok);
    }
}

// Day names are indexed from Sunday at 0 and month names from January at 0, so July is index 6.
// The German short date keeps a two-digit year.
TEST(FormatDateValue, SettingsFromQtLocales) {
    const TFormatSettings fr =
        TFormatSettings::FromLocale(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(fr.ShortDateFormat, "dd/mm/yyyy");
    EXPECT_EQ(fr.ShortTimeFormat, "hh:nn");
    EXPECT_EQ(fr.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(fr.DateSeparator, QLatin1Char('/'));
    EXPECT_EQ(fr.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(fr.LongDayNames[1], "lundi");
    EXPECT_EQ(fr.LongDayNames[0], "dimanche");
    EXPECT_EQ(fr.LongMonthNames[6], "juillet");
    EXPECT_EQ(FormatDateValue("dddddd", kMonday, fr), "lundi 14 juillet 2003");
    EXPECT_EQ(FormatDateValue("ddddd tt", kMonday, fr), "14/07/2003 21:45:30");

    const TFormatSettings us =
        TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatDateValue("tt", kMonday, us), "9:45:30 PM");
    const TFormatSettings de =
        TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatDateValue("ddddd", kFriday, de), "04.07.03");
    EXPECT_EQ(FormatDateValue("dd/mm/yyyy", kFriday, de), "04.07.2003");

    // No time zone in any locale's time formats.
    for (const QLocale& locale : {QLocale(QLocale::French, QLocale::France),
                                  QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany),
                                  QLocale(QLocale::Japanese, QLocale::Japan), QLocale::c()}) {
        const TFormatSettings s = TFormatSettings::FromLocale(locale);
        const QString text = FormatDateValue("c", kMonday, s);
        for (const char* zone : {"UTC", "GMT", "CET", "CEST", "+0", "heure"})
            EXPECT_FALSE(text.contains(QLatin1String(zone))) << text.toStdString();
        // In Qt patterns 't' is the time zone; no time format converted from a locale may keep
        // one.
        EXPECT_FALSE(s.LongTimeFormat.contains(QLatin1Char('t'))) << s.LongTimeFormat.toStdString();
    }
}

// The expected results show Qt's MM becoming mm, mm becoming nn, H becoming h and AP becoming
// ampm. A 't' is dropped together with the space beside it, and quoted text moves into double
// quotes.
TEST(FormatDateValue, QtPatternsTranslate) {
    const std::pair<const char*, const char*> cases[] = {
        {"dd/MM/yyyy", "dd/mm/yyyy"},   {"dddd d MMMM yyyy", "dddd d mmmm yyyy"},
        {"HH:mm:ss t", "hh:nn:ss"},     {"t HH:mm", "hh:nn"},
        {"h:mm:ss AP", "h:nn:ss ampm"}, {"d 'de' MMMM 'de' yyyy", "d\" de \"mmmm\" de \"yyyy"},
        {"H'h'mm", "h\"h\"nn"},         {"yy-M-d", "yy-m-d"},
    };
    for (auto [qt, expected] : cases)
        EXPECT_EQ(FormatFromQtPattern(qt, QLatin1Char('/'), QLatin1Char(':')), expected) << qt;
    // A separator equal to the given one becomes "/" or ":", and any other is quoted: "dd/MM" with
    // '.' gives dd"/"mm.
    EXPECT_EQ(FormatFromQtPattern("dd.MM.yy", QLatin1Char('.'), QLatin1Char(':')), "dd/mm/yy");
    EXPECT_EQ(FormatFromQtPattern("dd/MM", QLatin1Char('.'), QLatin1Char(':')), "dd\"/\"mm");
}

TEST(FormatDateValue, NumbersAreZeroPaddedDecimals) {
    // Every numeric field against the padding of Qt's own number formatting.
    std::mt19937 rng(5);
    for (int i = 0; i < 2000; ++i) {
        // Days stop at 28, so every year and month combination is a valid date.
        const TDateTimeParts p{1 + static_cast<int>(rng() % 9999), 1 + static_cast<int>(rng() % 12),
                               1 + static_cast<int>(rng() % 28),   static_cast<int>(rng() % 24),
                               static_cast<int>(rng() % 60),       static_cast<int>(rng() % 60),
                               static_cast<int>(rng() % 1000)};
        TDateTime value = 0;
        ASSERT_TRUE(TryEncodeDateTime(p, value));
        const auto pad = [](int v, int width) {
            // Zero-padded to the given width in base 10; width 1 leaves the number as it is.
            return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
        };
        const QString expected =
            QStringList{pad(p.Year, 4),        pad(p.Year % 100, 2), pad(p.Month, 1),
                        pad(p.Month, 2),       pad(p.Day, 1),        pad(p.Day, 2),
                        pad(p.Hour, 1),        pad(p.Hour, 2),       pad(p.Minute, 1),
                        pad(p.Minute, 2),      pad(p.Second, 1),     pad(p.Second, 2),
                        pad(p.Millisecond, 1), pad(p.Millisecond, 3)}
                .join(QLatin1Char(' '));
        EXPECT_EQ(FormatDateValue("yyyy yy m mm d dd h hh n nn s ss z zzz", value,
                                  test::FrenchFormatSettings()),
                  expected);
    }
}

// Regional settings whose long time shows only minutes, or milliseconds.
TFormatSettings MinutesOnly() {
    TFormatSettings s = test::FrenchFormatSettings();
    s.ShortDateFormat = QStringLiteral("d/m");
    s.LongTimeFormat = QStringLiteral("h'h'nn");
    return s;
}
// The long time adds milliseconds, and the short date includes an hour.
TFormatSettings WithMilliseconds() {
    TFormatSettings s = test::FrenchFormatSettings();
    s.LongTimeFormat = QStringLiteral("hh:nn:ss.zzz");
    s.ShortDateFormat = QStringLiteral("dd/mm/yy hh'h'");
    return s;
}

constexpr unsigned kDate = kDateFieldYear | kDateFieldMonth | kDateFieldDay;
constexpr unsigned kTime = kDateFieldHour | kDateFieldMinute | kDateFieldSecond;

// The masks follow the regional formats: "ddddd" under WithMilliseconds reads the hour because
// that short date holds hh'h'.
TEST(DateFormatFields, WhatEachFormatReads) {
    const TFormatSettings french = test::FrenchFormatSettings();
    const TFormatSettings minutes = MinutesOnly();
    const TFormatSettings millis = WithMilliseconds();
    struct Case {
        const char* format;
        const TFormatSettings& settings;
        unsigned expected;
    };
    const Case cases[] = {
        {"ddddd", french, kDate},
        {"tt", french, kTime},
        {"t", french, kDateFieldHour | kDateFieldMinute},
        {"ddddd tt", french, kDate | kTime},
        {"d mmm yyyy", french, kDate},
        {"dddd", french, kDate},  // the day of the week reads the whole date
        {"aaa", french, kDate},
        {"mmmm", french, kDateFieldMonth},
        {"yy", french, kDateFieldYear},
        {"zzz", french, kDateFieldMillisecond},
        {"hh:mm", french, kDateFieldHour | kDateFieldMinute},
        {"h am/pm", french, kDateFieldHour},
        {"ampm", french, kDateFieldHour},
        {"a", french, 0},
        {"'hh:nn:ss' \"d\"", french, 0},
        {"tt", millis, kTime | kDateFieldMillisecond},
        {"ddddd", millis, kDate | kDateFieldHour},
        // "c" leaves the time out at midnight: it reads the seconds even
        // where its time shows none.
        {"c", minutes, kDateFieldMonth | kDateFieldDay | kTime},
        {"", minutes, kDateFieldMonth | kDateFieldDay | kTime},
        {"c", millis, kDate | kTime | kDateFieldMillisecond},
        // Regional formats are expanded one level deep only.
        {"dddddd", millis, kDate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateFormatFields(QString::fromUtf8(c.format), c.settings), c.expected)
            << c.format;
}

// What the cache of the display lines relies on: changing a field a format
// does not read leaves its text as it was.
TEST(DateFormatFields, OtherFieldsLeaveTheTextAlone) {
    const TFormatSettings regionals[] = {test::FrenchFormatSettings(), MinutesOnly(),
                                         WithMilliseconds()};
    const char* const formats[] = {
        "ddddd", "tt",  "t",  "c",       "",     "dddddd", "dddd",  "aaaa",       "zzz",    "s",
        "nn",    "mmm", "yy", "h am/pm", "ampm", "a",      "hh:mm", "d mmm yyyy", "ddddd t"};
    std::mt19937 rng(11);
    const auto pick = [&rng](int n) { return static_cast<int>(rng() % n); };
    for (const TFormatSettings& regional : regionals) {
        for (const char* format : formats) {
            const unsigned fields = DateFormatFields(QString::fromUtf8(format), regional);
            // The hour is 0 one time in three, 12 two times in nine, and random otherwise.
            // Minutes, seconds and milliseconds are zero a third of the time.
            for (int i = 0; i < 200; ++i) {
                // Midnights and noons often: where "c" and am/pm turn.
                TDateTimeParts p{1950 + pick(100),
                                 1 + pick(12),
                                 1 + pick(28),
                                 pick(3) == 0   ? 0
                                 : pick(3) == 0 ? 12
                                                : pick(24),
                                 pick(3) == 0 ? 0 : pick(60),
                                 pick(3) == 0 ? 0 : pick(60),
                                 pick(3) == 0 ? 0 : pick(1000)};
                TDateTimeParts q = p;
                // One of seven bits is drawn. The switch names six of them, and any other bit
                // changes the milliseconds.
                const unsigned field = 1u << pick(7);
                // Draws that hit a field the format reads are skipped, so only unread fields are
                // ever changed.
                if (fields & field) continue;
                switch (field) {
                    case kDateFieldYear:
                        q.Year = 1950 + pick(100);
                        break;
                    case kDateFieldMonth:
                        q.Month = 1 + pick(12);
                        break;
                    case kDateFieldDay:
                        q.Day = 1 + pick(28);
                        break;
                    case kDateFieldHour:
                        // The new hour is zero half the time, so changes across midnight are
                        // common.
                        q.Hour = pick(2) ? 0 : pick(24);
                        break;
                    case kDateFieldMinute:
                        q.Minute = pick(2) ? 0 : pick(60);
                        break;
                    case kDateFieldSecond:
                        q.Second = pick(2) ? 0 : pick(60);
                        break;
                    default:
                        q.Millisecond = pick(2) ? 0 : pick(1000);
                        break;
                }
                TDateTime a = 0;
                TDateTime b = 0;
                ASSERT_TRUE(TryEncodeDateTime(p, a));
                ASSERT_TRUE(TryEncodeDateTime(q, b));
                // Both dates are encoded, and their texts must be identical; the failure message
                // names the format and the field that changed.
                EXPECT_EQ(FormatDateValue(QString::fromUtf8(format), a, regional),
                          FormatDateValue(QString::fromUtf8(format), b, regional))
                    << format << " field " << field;
            }
        }
    }
}

}  // namespace
}  // namespace tavrel
