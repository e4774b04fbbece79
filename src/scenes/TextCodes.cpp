#include "scenes/TextCodes.h"

#include <array>
#include <bit>
#include <string>
#include <vector>

namespace tavrel {

namespace {

bool IsWordBoundary(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size()) return true;
    const QChar c = text[index];
    return c.isSpace() || c.isPunct();
}

}  // namespace

QString ReplaceCode(const QString& text, const QString& oldText, const QString& newText,
                    bool wholeWord) {
    if (oldText.isEmpty()) return text;
    QString result = text;
    qsizetype from = 0;
    while (from <= result.size()) {
        const qsizetype at = result.indexOf(oldText, from, Qt::CaseInsensitive);
        if (at < 0) break;
        if (wholeWord &&
            !(IsWordBoundary(result, at - 1) && IsWordBoundary(result, at + oldText.size()))) {
            from = at + 1;
            continue;
        }
        result.replace(at, oldText.size(), newText);
        from = at + newText.size();
    }
    return result;
}

namespace {

// Decimal, at least `digits` digits.
void AppendNumber(std::string& out, unsigned value, int digits) {
    char text[12];
    int n = 0;
    do {
        text[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n < digits) text[n++] = '0';
    while (n > 0) out += text[--n];
}

void AppendTimecode(std::string& out, const TTimecode& t) {
    AppendNumber(out, t.Hours, 1);
    out += ':';
    AppendNumber(out, t.Minutes, 2);
    out += ':';
    AppendNumber(out, t.Seconds, 2);
    out += ':';
    AppendNumber(out, t.Frames, 2);
}

}  // namespace

QString OverlayTimecodeText(const TFrameInfo& frame) {
    if (!frame.HasTimecode) return QString();
    std::string text;
    AppendTimecode(text, frame.Timecode);
    return QString::fromLatin1(text);
}

QString ExpandLine(const QString& linePattern, const TFrameInfo& frame,
                   const TDisplaySettings& settings) {
    QString d1;
    QString d2;
    if (frame.HasDatecode) {
        const TDateTime shown = frame.Datecode + settings.DecalageDisplay;
        const TFormatSettings& regional =
            settings.Regional ? *settings.Regional : *DefaultFormatSettings();
        d1 = FormatDateValue(settings.FormatDatecode1, shown, regional);
        d2 = FormatDateValue(settings.FormatDatecode2, shown, regional);
    }
    QString line = ReplaceCode(linePattern, QStringLiteral("%D1"), d1, false);
    line = ReplaceCode(line, QStringLiteral("%D2"), d2, false);
    return ReplaceCode(line, QStringLiteral("%T"), OverlayTimecodeText(frame), false);
}

// What TOverlayLines remembers of the last frame it expanded.
//
// A line is a function of its pattern and of three texts: the two dates and
// the timecode. A date is formatted only when a line needs it, and again
// only when a field of the value its format reads changes. The pattern with
// its dates replaced ("the middle") is kept cut at its %T codes, in UTF-8, so
// that a new timecode is only copied between the pieces: replacing "%T"
// resumes after each inserted text, so the codes replaced are those of the
// middle itself, whatever the timecode. The timecode is written only when a
// line shows it.
class TLineCache {
  public:
    void Expand(const std::shared_ptr<const TDisplaySettings>& settings, const TFrameInfo& frame,
                std::string& line1, std::string& line2) {
        if (settings != m_settings) {
            Reset(settings, settings->Regional ? settings->Regional : DefaultFormatSettings());
        } else if (!settings->Regional) {
            // Without regional settings of their own, the lines follow the
            // process-wide ones, which may be replaced at any time.
            auto regional = DefaultFormatSettings();
            if (regional != m_regional) Reset(settings, std::move(regional));
        }
        TakeDatecode(frame);

        // %D1, then %D2 in what %D1 left, as ExpandLine replaces them.
        const bool d1Changed = (m_lines[0].HasD1 || m_lines[1].HasD1) && Refresh(m_dates[0]);
        bool redo[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            TLine& line = m_lines[k];
            if (line.Built && !(d1Changed && line.HasD1)) continue;
            line.AfterD1 = ReplaceCode(line.Pattern, CodeD1(), m_dates[0].Text, false);
            line.HasD2 = line.AfterD1.contains(CodeD2(), Qt::CaseInsensitive);
            redo[k] = true;
        }
        const bool d2Changed = (m_lines[0].HasD2 || m_lines[1].HasD2) && Refresh(m_dates[1]);
        for (int k = 0; k < 2; ++k) {
            TLine& line = m_lines[k];
            if (!redo[k] && !(d2Changed && line.HasD2)) continue;
            line.Middle = ReplaceCode(line.AfterD1, CodeD2(), m_dates[1].Text, false);
            Cut(line);
            line.Built = true;
            redo[k] = true;
        }

        const bool timecodeChanged =
            (m_lines[0].Pieces.size() > 1 || m_lines[1].Pieces.size() > 1) && TakeTimecode(frame);
        for (int k = 0; k < 2; ++k)
            if (redo[k] || (timecodeChanged && m_lines[k].Pieces.size() > 1)) Assemble(m_lines[k]);
        line1 = m_lines[0].Text;
        line2 = m_lines[1].Text;
    }

  private:
    struct TDateText {
        QString Format;
        unsigned Fields = 0;
        bool Current = false;  // Key and Text are those of the datecode taken
        bool Known = false;    // Key and Text are those of some datecode
        bool Split = false;    // a value was formatted (else: no date, empty)
        TDateTimeParts Key;
        QString Text;
    };

    struct TLine {
        QString Pattern;
        bool HasD1 = false;  // the pattern holds %D1
        QString AfterD1;
        bool HasD2 = false;  // the pattern after %D1 holds %D2
        QString Middle;
        std::vector<std::string> Pieces;  // the middle between its %T codes
        bool ViaQString = false;          // a cut lies within a surrogate pair
        bool Built = false;
        std::string Text;
    };

    void Reset(const std::shared_ptr<const TDisplaySettings>& settings,
               std::shared_ptr<const TFormatSettings> regional) {
        m_settings = settings;
        m_regional = std::move(regional);
        const QString* formats[2] = {&settings->FormatDatecode1, &settings->FormatDatecode2};
        for (int k = 0; k < 2; ++k) {
            m_dates[k] = TDateText{};
            m_dates[k].Format = *formats[k];
            m_dates[k].Fields = DateFormatFields(*formats[k], *m_regional);
        }
        const QString* patterns[2] = {&settings->Line1Pattern, &settings->Line2Pattern};
        for (int k = 0; k < 2; ++k) {
            m_lines[k].Pattern = *patterns[k];
            m_lines[k].HasD1 = m_lines[k].Pattern.contains(CodeD1(), Qt::CaseInsensitive);
            m_lines[k].Built = false;
        }
        m_dateKnown = false;
    }

    static const QString& CodeD1() {
        static const QString code = QStringLiteral("%D1");
        return code;
    }
    static const QString& CodeD2() {
        static const QString code = QStringLiteral("%D2");
        return code;
    }
    static const QString& CodeT() {
        static const QString code = QStringLiteral("%T");
        return code;
    }

    static TDateTimeParts Masked(const TDateTimeParts& p, unsigned fields) {
        TDateTimeParts key;
        if (fields & kDateFieldYear) key.Year = p.Year;
        if (fields & kDateFieldMonth) key.Month = p.Month;
        if (fields & kDateFieldDay) key.Day = p.Day;
        if (fields & kDateFieldHour) key.Hour = p.Hour;
        if (fields & kDateFieldMinute) key.Minute = p.Minute;
        if (fields & kDateFieldSecond) key.Second = p.Second;
        if (fields & kDateFieldMillisecond) key.Millisecond = p.Millisecond;
        return key;
    }

    static bool SameParts(const TDateTimeParts& a, const TDateTimeParts& b) {
        return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
               a.Minute == b.Minute && a.Second == b.Second && a.Millisecond == b.Millisecond;
    }

    // Splits the shown value once for both dates when the datecode moves.
    void TakeDatecode(const TFrameInfo& frame) {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(frame.Datecode);
        if (m_dateKnown && frame.HasDatecode == m_hasDatecode &&
            (!frame.HasDatecode || bits == m_datecodeBits))
            return;
        m_dateKnown = true;
        m_hasDatecode = frame.HasDatecode;
        m_datecodeBits = bits;
        m_split = false;
        if (frame.HasDatecode) {
            m_shown = frame.Datecode + m_settings->DecalageDisplay;
            m_split = DecodeDateTime(m_shown, m_parts);
        }
        for (TDateText& date : m_dates) date.Current = false;
    }

    // Brings a date to the datecode taken, formatting it again only when a
    // field its format reads changed; true when its text changed.
    bool Refresh(TDateText& date) {
        if (date.Current) return false;
        date.Current = true;
        const TDateTimeParts key = m_split ? Masked(m_parts, date.Fields) : TDateTimeParts{};
        if (date.Known && date.Split == m_split && SameParts(key, date.Key)) return false;
        QString text = m_split ? FormatDateValue(date.Format, m_shown, *m_regional) : QString();
        const bool changed = !date.Known || text != date.Text;
        date.Known = true;
        date.Split = m_split;
        date.Key = key;
        date.Text = std::move(text);
        return changed;
    }

    bool TakeTimecode(const TFrameInfo& frame) {
        if (m_timecodeKnown && frame.HasTimecode == m_hasTimecode &&
            (!frame.HasTimecode || frame.Timecode == m_timecode))
            return false;
        m_timecodeKnown = true;
        m_hasTimecode = frame.HasTimecode;
        m_timecode = frame.Timecode;
        m_timecodeText.clear();
        if (frame.HasTimecode) AppendTimecode(m_timecodeText, frame.Timecode);
        return true;
    }

    // The pieces of the middle around the codes ReplaceCode would replace:
    // left to right, each search resuming after the code found.
    static void Cut(TLine& line) {
        const QString& middle = line.Middle;
        line.Pieces.clear();
        line.ViaQString = false;
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = middle.indexOf(CodeT(), from, Qt::CaseInsensitive);
            if (at < 0) break;
            const qsizetype end = at + CodeT().size();
            // Halves of a pair do not survive a separate conversion.
            if ((at > 0 && middle[at - 1].isHighSurrogate()) ||
                (end < middle.size() && middle[end].isLowSurrogate()))
                line.ViaQString = true;
            line.Pieces.push_back(QStringView(middle).mid(from, at - from).toUtf8().toStdString());
            from = end;
        }
        line.Pieces.push_back(QStringView(middle).mid(from).toUtf8().toStdString());
    }

    void Assemble(TLine& line) {
        if (line.ViaQString) {
            line.Text =
                ReplaceCode(line.Middle, CodeT(), QString::fromLatin1(m_timecodeText), false)
                    .toStdString();
            return;
        }
        line.Text.clear();
        for (std::size_t i = 0; i < line.Pieces.size(); ++i) {
            if (i > 0) line.Text += m_timecodeText;
            line.Text += line.Pieces[i];
        }
    }

    std::shared_ptr<const TDisplaySettings> m_settings;
    std::shared_ptr<const TFormatSettings> m_regional;

    bool m_dateKnown = false;
    bool m_hasDatecode = false;
    std::uint64_t m_datecodeBits = 0;
    TDateTime m_shown = 0;
    bool m_split = false;
    TDateTimeParts m_parts;
    std::array<TDateText, 2> m_dates;

    // The timecode text is always that of the timecode kept beside it.
    bool m_timecodeKnown = false;
    bool m_hasTimecode = false;
    TTimecode m_timecode;
    std::string m_timecodeText;

    std::array<TLine, 2> m_lines;
};

TOverlayLines::TOverlayLines(TDisplaySettings settings)
    : m_settings(std::make_shared<const TDisplaySettings>(std::move(settings))),
      m_expandSettings(m_settings),
      m_cache(std::make_unique<TLineCache>()) {}

TOverlayLines::~TOverlayLines() = default;

void TOverlayLines::SetSettings(TDisplaySettings settings) {
    auto next = std::make_shared<const TDisplaySettings>(std::move(settings));
    std::lock_guard lock(m_mutex);
    m_settings = std::move(next);
    m_generation.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<const TDisplaySettings> TOverlayLines::Settings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void TOverlayLines::ExpandLines(const TFrameInfo& frame, std::string& line1, std::string& line2) {
    std::lock_guard expanding(m_expandMutex);
    if (m_generation.load(std::memory_order_acquire) != m_expandGeneration) {
        std::lock_guard lock(m_mutex);
        m_expandSettings = m_settings;
        m_expandGeneration = m_generation.load(std::memory_order_relaxed);
    }
    m_cache->Expand(m_expandSettings, frame, line1, line2);
}

}  // namespace tavrel
