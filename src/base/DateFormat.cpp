/*
 * Formats date-time values in the datecode format language. TFormatter walks a format, reads runs
 * of letters as fields and expands the regional short and long formats that "c", "ddddd",
 * "dddddd", "t" and "tt" refer to. While it writes, it records in a bitmask which fields of the
 * value it read. FormatDateValue runs it on a decoded value, and DateFormatFields runs a survey
 * pass to learn which fields a format depends on. FromLocale builds regional settings by
 * translating Qt's locale patterns with FormatFromQtPattern, and a mutex-guarded shared pointer
 * holds the process-wide default, built from the system locale on first use.
 */
#include "base/DateFormat.h"

#include <QDateTime>
#include <algorithm>
#include <memory>
#include <mutex>

namespace tavrel {

namespace {

bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Only ASCII a to z are raised; any other character, accented letters included, comes back
// unchanged, so runs match case-insensitively only for ASCII.
char16_t Upper(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') ? static_cast<char16_t>(u - 32) : u;
}

// mid clips at the end of the string, so a match that would run past the end compares a shorter
// text and fails.
bool StartsWithNoCase(const QString& s, qsizetype at, QLatin1StringView what) {
    return s.mid(at, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// One formatting of one value; nested formats ("ddddd", "tt", "c") are
// expanded one level deep, as the regional formats cannot refer to themselves.
//
// A survey formatter writes the same text but takes every branch that
// depends on the value, so that Fields() tells all the value can change.
class TFormatter {
  public:
    // settings is held by reference and must outlive the formatter; value is used only for the day
    // of the week, parts for every other field.
    TFormatter(TDateTime value, const TDateTimeParts& parts, const TFormatSettings& settings,
               bool survey = false)
        : m_value(value), m_p(parts), m_s(settings), m_survey(survey) {}

    // Nesting stops at level 2, so a regional format reached from another regional format adds
    // nothing. lastToken remembers the last letter run: an "m" after an hour run, with only
    // non-letters between them, means minutes. So "hh:mm" reads as hh:nn, while "h x m" reads as
    // an hour and a month. Once use12Hour is set it lasts for the rest of this call.
    void Append(const QString& format, int level = 0) {
        if (level >= 2) return;
        char16_t lastToken = ' ';
        bool use12Hour = false;
        qsizetype i = 0;
        const qsizetype n = format.size();
        while (i < n) {
            const QChar starter = format[i++];
            char16_t token = Upper(starter);
            if (IsAsciiLetter(starter)) {
                if (token == 'M' && lastToken == 'H') token = 'N';
                lastToken = token;
            }
            // Counts the starter and the characters after it that equal it, ignoring ASCII case,
            // and moves i past them: "YyYy" is a run of 4.
            auto count = [&]() {
                int c = 1;
                while (i < n && Upper(format[i]) == Upper(starter)) {
                    ++i;
                    ++c;
                }
                return c;
            };
            switch (token) {
                case 'Y': {
                    const int c = count();
                    // One or two y give the last two digits (2024 gives "24"); three or more give
                    // at least four digits (5 gives "0005").
                    if (c <= 2)
                        Number(Field(kDateFieldYear, m_p.Year) % 100, 2);
                    else
                        Number(Field(kDateFieldYear, m_p.Year), 4);
                    break;
                }
                case 'M': {
                    const int c = count();
                    // m and mm are numbers, mm padded to two digits; mmm and longer pick a name,
                    // index 0 being January.
                    if (c <= 2)
                        Number(Field(kDateFieldMonth, m_p.Month), c);
                    else if (c == 3)
                        m_out += m_s.ShortMonthNames[Field(kDateFieldMonth, m_p.Month) - 1];
                    else
                        m_out += m_s.LongMonthNames[Field(kDateFieldMonth, m_p.Month) - 1];
                    break;
                }
                case 'D': {
                    const int c = count();
                    // d and dd are numbers, ddd and dddd day names, ddddd the regional short date,
                    // six or more the long date.
                    if (c <= 2)
                        Number(Field(kDateFieldDay, m_p.Day), c);
                    else if (c == 3)
                        m_out += m_s.ShortDayNames[DayIndex()];
                    else if (c == 4)
                        m_out += m_s.LongDayNames[DayIndex()];
                    else if (c == 5)
                        Append(m_s.ShortDateFormat, level + 1);
                    else
                        Append(m_s.LongDateFormat, level + 1);
                    break;
                }
                case 'H': {
                    const int c = count();
                    // The look-ahead starts after this run. Example: "h:nn am/pm" at 15:05 finds
                    // the marker and writes 3; the hour 0 becomes 12 and 12 stays 12.
                    use12Hour = use12Hour || AmPmFollows(format, i);
                    int h = Field(kDateFieldHour, m_p.Hour);
                    if (use12Hour) h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
                    // More than two h still pad to two digits only; Number never truncates, so 13
                    // under "h" on a 24-hour clock writes "13".
                    Number(h, c > 2 ? 2 : c);
                    break;
                }
                case 'N': {
                    const int c = count();
                    Number(Field(kDateFieldMinute, m_p.Minute), c > 2 ? 2 : c);
                    break;
                }
                case 'S': {
                    const int c = count();
                    Number(Field(kDateFieldSecond, m_p.Second), c > 2 ? 2 : c);
                    break;
                }
                case 'Z': {
                    const int c = count();
                    // Milliseconds get up to three digits: "z" writes 7 and "zzz" writes "007".
                    Number(Field(kDateFieldMillisecond, m_p.Millisecond), c > 3 ? 3 : c);
                    break;
                }
                case 'T': {
                    const int c = count();
                    // A single t is the short time format; tt and longer runs are the long one.
                    Append(c == 1 ? m_s.ShortTimeFormat : m_s.LongTimeFormat, level + 1);
                    break;
                }
                case 'C': {
                    // The run is read only to skip it. The hour, minute and second are marked as
                    // read even when the time is left out, because that choice depends on them.
                    // Milliseconds do not count, so 00:00:00.500 shows the date alone. A survey
                    // always writes the time so that its fields are collected too.
                    count();
                    Append(m_s.ShortDateFormat, level + 1);
                    m_fields |= kDateFieldHour | kDateFieldMinute | kDateFieldSecond;
                    if (m_survey || m_p.Hour != 0 || m_p.Minute != 0 || m_p.Second != 0) {
                        m_out += QLatin1Char(' ');
                        Append(m_s.LongTimeFormat, level + 1);
                    }
                    break;
                }
                case 'A':
                    AmPm(format, i, starter, use12Hour);
                    break;
                case '/':
                    // A null separator writes nothing, so the parts on either side of "/" run
                    // together.
                    if (!m_s.DateSeparator.isNull()) m_out += m_s.DateSeparator;
                    break;
                case ':':
                    if (!m_s.TimeSeparator.isNull()) m_out += m_s.TimeSeparator;
                    break;
                case '\'':
                case '"': {
                    // Text up to the next quote of the same kind is copied unread; an unclosed
                    // quote copies the rest of the format. A doubled quote is no escape here: ''
                    // is an empty quoted text.
                    const qsizetype end = format.indexOf(starter, i);
                    const qsizetype stop = end < 0 ? n : end;
                    m_out += QStringView(format).mid(i, stop - i);
                    i = end < 0 ? n : end + 1;
                    break;
                }
                default:
                    // Any other character, unknown letters included, is written as itself, one per
                    // pass.
                    m_out += starter;
                    break;
            }
        }
    }

    QString Result() const { return m_out; }
    unsigned Fields() const { return m_fields; }

  private:
    // Every read of a field goes through here so that Fields() learns what the text depends on.
    int Field(unsigned field, int value) {
        m_fields |= field;
        return value;
    }

    // The day of the week follows from the date alone.
    int DayIndex() {
        // Naming a day reads the whole date, so all three date fields are marked; the -1 gives the
        // index the name arrays use, 0 being Sunday.
        m_fields |= kDateFieldYear | kDateFieldMonth | kDateFieldDay;
        return DayOfWeek(m_value) - 1;
    }

    // Zero-padded decimal; every field is positive or zero.
    void Number(int value, int digits) {
        // Negative values go through QString::arg with the same minimum width instead of the digit
        // loop below.
        if (value < 0) {
            m_out += QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
            return;
        }
        // Digits are produced lowest first and padded with zeros up to digits (at most 12, which
        // any int fits in), then reversed: 7 with 2 digits gives "70", then "07".
        char16_t text[12];
        int n = 0;
        do {
            text[n++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (n < digits && n < 12) text[n++] = u'0';
        std::reverse(text, text + n);
        m_out.append(reinterpret_cast<const QChar*>(text), n);
    }

    // An "h" uses the 12-hour clock when the next am/pm marker, or the next
    // hour field, outside quotes, is an am/pm marker.
    static bool AmPmFollows(const QString& format, qsizetype from) {
        // Either quote character flips quoted. The first unquoted a or h settles the answer. An a
        // that starts am/pm, a/p or ampm means the 12-hour clock. Any other a (aaaa, for
        // instance), or an hour field met first, means it does not; a later hour field decides for
        // itself.
        bool quoted = false;
        for (qsizetype p = from; p < format.size(); ++p) {
            const char16_t c = format[p].unicode();
            if (c == '\'' || c == '"') {
                quoted = !quoted;
            } else if (!quoted && (c == 'a' || c == 'A')) {
                return StartsWithNoCase(format, p, QLatin1StringView("am/pm")) ||
                       StartsWithNoCase(format, p, QLatin1StringView("a/p")) ||
                       StartsWithNoCase(format, p, QLatin1StringView("ampm"));
            } else if (!quoted && (c == 'h' || c == 'H')) {
                return false;
            }
        }
        return false;
    }

    // At "a": am/pm and a/p write the marker as the format spells it, ampm the
    // regional texts, aaa and aaaa the day names; a lone "a" is itself.
    void AmPm(const QString& format, qsizetype& i, QChar starter, bool& use12Hour) {
        // at is the starter's position, since i was already moved past it. am/pm copies two
        // characters from the format itself, starting at "pm" for the afternoon, so "AM/PM" gives
        // "PM"; a/p copies one letter the same way. Telling am from pm reads the hour, so it is
        // marked. aaaa must be tried before aaa, or it would read as a short name followed by a
        // lone a.
        const qsizetype at = i - 1;
        const auto pm = [this] { return Field(kDateFieldHour, m_p.Hour) >= 12; };
        if (StartsWithNoCase(format, at, QLatin1StringView("am/pm"))) {
            m_out += format.mid(at + (pm() ? 3 : 0), 2);
            i = at + 5;
            use12Hour = true;
        } else if (StartsWithNoCase(format, at, QLatin1StringView("a/p"))) {
            m_out += format.mid(at + (pm() ? 2 : 0), 1);
            i = at + 3;
            use12Hour = true;
        } else if (StartsWithNoCase(format, at, QLatin1StringView("ampm"))) {
            m_out += pm() ? m_s.TimePMString : m_s.TimeAMString;
            i = at + 4;
            use12Hour = true;
        } else if (StartsWithNoCase(format, at, QLatin1StringView("aaaa"))) {
            m_out += m_s.LongDayNames[DayIndex()];
            i = at + 4;
        } else if (StartsWithNoCase(format, at, QLatin1StringView("aaa"))) {
            m_out += m_s.ShortDayNames[DayIndex()];
            i = at + 3;
        } else {
            m_out += starter;
        }
    }

    TDateTime m_value;
    TDateTimeParts m_p;
    const TFormatSettings& m_s;
    const bool m_survey;
    // TDateField bits of every field read so far, nested formats included.
    unsigned m_fields = 0;
    QString m_out;
};

// Appends literal text so that none of it is read as a specifier.
void AppendLiteral(QString& out, const QString& text) {
    // A text with an ASCII letter, a separator sign or a quote would be read as format, so it is
    // wrapped in double quotes, or in single quotes when it holds a double quote. Other text, such
    // as spaces or "à", goes in bare: de becomes de wrapped in double quotes, " à " stays as it
    // is.
    if (text.isEmpty()) return;
    bool plain = true;
    for (QChar c : text)
        if (IsAsciiLetter(c) || c == QLatin1Char('/') || c == QLatin1Char(':') ||
            c == QLatin1Char('\'') || c == QLatin1Char('"'))
            plain = false;
    if (plain) {
        out += text;
    } else if (!text.contains(QLatin1Char('"'))) {
        out += QLatin1Char('"') + text + QLatin1Char('"');
    } else {
        out += QLatin1Char('\'') + text + QLatin1Char('\'');
    }
}

// Returns the first unquoted character that is neither letter, digit nor space: "dd.MM.yyyy" gives
// '.', and a pattern of fields and spaces only gives fallback. Only the single quote quotes, as in
// Qt's patterns.
QChar FirstSeparator(const QString& qtFormat, QChar fallback) {
    bool quoted = false;
    for (QChar c : qtFormat) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !c.isLetterOrNumber() && !c.isSpace())
            return c;
    }
    return fallback;
}

// Guards g_default; the pointer is shared so that a caller still formatting with the old settings
// keeps them alive while another thread replaces them.
std::mutex g_defaultMutex;
std::shared_ptr<const TFormatSettings> g_default;

}  // namespace

// Literal text is gathered in literal and written through AppendLiteral only when a field or
// separator comes, so each stretch is quoted as a whole. Other characters are taken in runs of one
// character, case counting: "MM" is one month run, while "Mm" is a month, then a minute.
QString FormatFromQtPattern(const QString& qt, QChar dateSeparator, QChar timeSeparator) {
    QString out;
    QString literal;
    auto flush = [&]() {
        AppendLiteral(out, literal);
        literal.clear();
    };
    qsizetype i = 0;
    const qsizetype n = qt.size();
    while (i < n) {
        const QChar c = qt[i];
        if (c == QLatin1Char('\'')) {
            // Quoted text; '' is a quote character.
            ++i;
            // '' outside quotes is one quote character, not an empty quoted text.
            if (i < n && qt[i] == QLatin1Char('\'')) {
                literal += QLatin1Char('\'');
                ++i;
                continue;
            }
            while (i < n) {
                if (qt[i] == QLatin1Char('\'')) {
                    if (i + 1 < n && qt[i + 1] == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                literal += qt[i++];
            }
            continue;
        }
        qsizetype run = 1;
        while (i + run < n && qt[i + run] == c) ++run;
        const char16_t u = c.unicode();
        QString field;
        switch (u) {
            case 'd':
                // dddd and longer collapse to the long day name, because five or six d would mean
                // regional formats in this language; MMM and MMMM become mmm and mmmm.
                field = QString(run >= 4 ? 4 : run, QLatin1Char('d'));
                break;
            case 'M':
                field = QString(run >= 4 ? 4 : run, QLatin1Char('m'));
                break;
            case 'y':
                // Only exactly two y give two digits; y, yyy and yyyy all become yyyy.
                field = run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
                break;
            case 'h':
            case 'H':
                // H and h become the same field; whether the hour uses a 12-hour clock is decided
                // at formatting time by an am/pm marker.
                field = run >= 2 ? QStringLiteral("hh") : QStringLiteral("h");
                break;
            case 'm':
                // Qt's minutes become n so they can never be read as a month.
                field = run >= 2 ? QStringLiteral("nn") : QStringLiteral("n");
                break;
            case 's':
                field = run >= 2 ? QStringLiteral("ss") : QStringLiteral("s");
                break;
            case 'z':
                field = run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
                break;
            case 'a':
            case 'A':
                // Qt's "AP" or "ap" is one marker: the following p is swallowed with it.
                field = QStringLiteral("ampm");
                if (i + run < n &&
                    (qt[i + run] == QLatin1Char('p') || qt[i + run] == QLatin1Char('P')))
                    ++run;
                break;
            case 't':
                // A time zone: left out, with the space that led to it.
                while (literal.endsWith(QLatin1Char(' '))) literal.chop(1);
                i += run;
                continue;
            default:
                break;
        }
        if (field.isEmpty()) {
            for (qsizetype k = 0; k < run; ++k) {
                // Each character of an unknown run is taken alone. The date separator is tested
                // first, so when both separators are one character it becomes '/'. Flushing before
                // the sign keeps the text on either side of it quoted apart.
                if (c == dateSeparator && !dateSeparator.isNull()) {
                    flush();
                    out += QLatin1Char('/');
                } else if (c == timeSeparator && !timeSeparator.isNull()) {
                    flush();
                    out += QLatin1Char(':');
                } else {
                    literal += c;
                }
            }
        } else {
            flush();
            out += field;
        }
        i += run;
    }
    flush();
    // Trimming removes blanks left at either end: "t HH:mm" gives " hh:nn" before trimming.
    return out.trimmed();
}

TFormatSettings TFormatSettings::FromLocale(const QLocale& locale) {
    TFormatSettings s;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    // The separators are found once and used for all four formats: the date separator comes from
    // the short date, the time separator from the long time.
    s.DateSeparator = FirstSeparator(shortDate, QLatin1Char('/'));
    s.TimeSeparator = FirstSeparator(longTime, QLatin1Char(':'));
    s.ShortDateFormat = FormatFromQtPattern(shortDate, s.DateSeparator, s.TimeSeparator);
    s.LongDateFormat = FormatFromQtPattern(locale.dateFormat(QLocale::LongFormat), s.DateSeparator,
                                           s.TimeSeparator);
    s.ShortTimeFormat = FormatFromQtPattern(locale.timeFormat(QLocale::ShortFormat),
                                            s.DateSeparator, s.TimeSeparator);
    s.LongTimeFormat = FormatFromQtPattern(longTime, s.DateSeparator, s.TimeSeparator);
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    for (int d = 0; d < 7; ++d) {
        // Index 0 is Sunday here but 7 in Qt, whose days run from 1 for Monday to 7 for Sunday;
        // Qt's months run 1 to 12.
        const int qtDay = d == 0 ? 7 : d;  // Qt counts from Monday
        s.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    for (int m = 0; m < 12; ++m) {
        s.ShortMonthNames[m] = locale.monthName(m + 1, QLocale::ShortFormat);
        s.LongMonthNames[m] = locale.monthName(m + 1, QLocale::LongFormat);
    }
    return s;
}

std::shared_ptr<const TFormatSettings> DefaultFormatSettings() {
    std::lock_guard lock(g_defaultMutex);
    // Built on first use from the default QLocale of that moment; a later change of QLocale's
    // default is not picked up.
    if (!g_default)
        g_default = std::make_shared<const TFormatSettings>(TFormatSettings::FromLocale(QLocale()));
    return g_default;
}

void SetDefaultFormatSettings(const TFormatSettings& settings) {
    std::lock_guard lock(g_defaultMutex);
    // A new object replaces the pointer; settings already handed out stay as they were.
    g_default = std::make_shared<const TFormatSettings>(settings);
}

QString FormatDateValue(const QString& format, TDateTime value, const TFormatSettings& settings,
                        bool* ok) {
    TDateTimeParts parts;
    // A value DecodeDateTime rejects gives an empty text; ok may be null.
    if (!DecodeDateTime(value, parts)) {
        if (ok) *ok = false;
        return QString();
    }
    if (ok) *ok = true;
    TFormatter formatter(value, parts, settings);
    // An empty format means c: the short date, and then the long time unless it is exactly
    // midnight.
    formatter.Append(format.isEmpty() ? QStringLiteral("c") : format);
    return formatter.Result();
}

unsigned DateFormatFields(const QString& format, const TFormatSettings& settings) {
    // Any value that splits will do: every branch that depends on it is taken.
    TDateTimeParts parts;
    // The survey flag, not the value, decides the one value-dependent branch (whether c writes the
    // time); the text produced is thrown away and only the fields are kept.
    DecodeDateTime(0, parts);
    TFormatter survey(0, parts, settings, true);
    survey.Append(format.isEmpty() ? QStringLiteral("c") : format);
    return survey.Fields();
}

QString FormatDateValue(const QString& format, TDateTime value, bool* ok) {
    // The returned shared pointer lives until this call ends, so the settings stay valid even if
    // the default is replaced meanwhile.
    return FormatDateValue(format, value, *DefaultFormatSettings(), ok);
}

TDateTime CurrentDateTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    TDateTime value = 0;
    TryEncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()},
                      value);
    return value;
}

}  // namespace tavrel
