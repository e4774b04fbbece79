/*
 * Reads JSON text leniently, keeping every part it can read and counting each departure from the
 * grammar as a fault instead of stopping. ReadJsonTolerantly decodes the bytes as UTF-8 and runs a
 * TReader, a recursive-descent reader that walks one QString with a single position, m_pos. Value
 * looks at the first character and hands off to Object, Array, String, Number or the literal
 * words. When a member or item cannot be read, SkipToSeparator moves on to the next comma or
 * closing bracket of the same level, so what follows is still read. Counts of open objects and
 * arrays let a wrong closing bracket end an enclosing container instead of being swallowed.
 */
#include "framework/TolerantJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace tavrel {

namespace {

// Deeper nesting than any settings file has; what lies deeper is skipped
// rather than recursed into.
constexpr int kMaxDepth = 256;

class TReader {
  public:
    explicit TReader(QString text) : m_text(std::move(text)) {}

    // Having no value, or text left after the value, each adds one fault; whatever was read is
    // returned anyway, and a null value when nothing was read.
    QJsonValue Document() {
        QJsonValue value;
        SkipBlanks();
        if (!Value(value, 0)) ++m_faults;
        SkipBlanks();
        if (!AtEnd()) ++m_faults;
        return value;
    }
    int Faults() const { return m_faults; }

  private:
    bool AtEnd() const { return m_pos >= m_text.size(); }
    QChar Current() const { return m_text[m_pos]; }

    // Only the four JSON blank characters are skipped.
    void SkipBlanks() {
        while (!AtEnd() && (Current() == QLatin1Char(' ') || Current() == QLatin1Char('\t') ||
                            Current() == QLatin1Char('\r') || Current() == QLatin1Char('\n')))
            ++m_pos;
    }

    // Past a string starting at the current quote, escapes and all.
    void SkipString() {
        // A backslash skips the character after it, so an escaped quote does not end the string; a
        // string with no closing quote runs to the end of the text.
        for (++m_pos; !AtEnd(); ++m_pos) {
            if (Current() == QLatin1Char('\\'))
                ++m_pos;
            else if (Current() == QLatin1Char('"')) {
                ++m_pos;
                return;
            }
        }
    }

    // Up to the next comma or closing bracket of the current level, which
    // is not consumed; always moves past a character that is neither.
    void SkipToSeparator() {
        // depth counts the brackets opened during the skip, so commas inside a nested value are
        // passed over, while strings are skipped whole so that brackets and commas inside them
        // count for nothing. Example: from x [1,2], "b" the skip stops at the comma after "]".
        int depth = 0;
        while (!AtEnd()) {
            const QChar c = Current();
            if (c == QLatin1Char('"')) {
                SkipString();
                continue;
            }
            if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char('}') || c == QLatin1Char(']')) {
                if (depth == 0) return;
                --depth;
            } else if (c == QLatin1Char(',') && depth == 0) {
                return;
            }
            ++m_pos;
        }
    }

    bool Value(QJsonValue& out, int depth) {
        SkipBlanks();
        if (AtEnd()) return false;
        const QChar c = Current();
        if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
            // Too deep: the contents are skipped rather than read, and false makes the caller
            // count a fault.
            if (depth >= kMaxDepth) {
                ++m_pos;
                SkipToSeparator();
                return false;
            }
            if (c == QLatin1Char('{')) {
                // Raised around the nested read, so that Object and Array know whether a container
                // of the other kind encloses them.
                ++m_objects;
                out = Object(depth + 1);
                --m_objects;
            } else {
                ++m_arrays;
                out = Array(depth + 1);
                --m_arrays;
            }
            return true;
        }
        if (c == QLatin1Char('"')) {
            QString text;
            if (!String(text)) return false;
            out = text;
            return true;
        }
        if (c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) {
            double number = 0;
            if (!Number(number)) return false;
            out = number;
            return true;
        }
        // Exact lowercase letters only; in "trueish" the word "true" matches and AfterItem then
        // faults on "ish".
        if (Word(u"true")) {
            out = true;
            return true;
        }
        if (Word(u"false")) {
            out = false;
            return true;
        }
        if (Word(u"null")) {
            out = QJsonValue::Null;
            return true;
        }
        // Any other character: nothing is consumed, and the caller counts the fault and skips.
        return false;
    }

    // Each bad member (a name that is not a string, a missing colon, an unreadable value) costs
    // one fault and is dropped; extra commas are passed over silently, so {,"a":1,,} gives {"a":1}
    // with no fault. With a repeated name, the later value wins.
    QJsonObject Object(int depth) {
        QJsonObject object;
        ++m_pos;  // '{'
        for (;;) {
            SkipBlanks();
            if (AtEnd()) {
                ++m_faults;  // cut short
                return object;
            }
            const QChar c = Current();
            if (c == QLatin1Char('}')) {
                ++m_pos;
                return object;
            }
            if (c == QLatin1Char(']')) {
                // The end of an array around whose "}" is missing: leave it
                // to the array. With no array around, a stray bracket.
                ++m_faults;
                if (m_arrays > 0) return object;
                ++m_pos;
                continue;
            }
            if (c == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            QString name;
            if (c != QLatin1Char('"') || !String(name)) {
                ++m_faults;
                SkipToSeparator();
                continue;
            }
            SkipBlanks();
            if (AtEnd() || Current() != QLatin1Char(':')) {
                ++m_faults;
                SkipToSeparator();
                continue;
            }
            ++m_pos;
            QJsonValue value;
            if (Value(value, depth))
                object.insert(name, value);
            else {
                ++m_faults;
                SkipToSeparator();
            }
            // Consumes the comma or counts what stands there instead.
            AfterItem(QLatin1Char('}'));
        }
    }

    // Mirrors Object: a stray "}" ends the array only when an object encloses it, so that object
    // can close; otherwise it is counted and passed over.
    QJsonArray Array(int depth) {
        QJsonArray array;
        ++m_pos;  // '['
        for (;;) {
            SkipBlanks();
            if (AtEnd()) {
                ++m_faults;
                return array;
            }
            const QChar c = Current();
            if (c == QLatin1Char(']')) {
                ++m_pos;
                return array;
            }
            if (c == QLatin1Char('}')) {
                ++m_faults;
                if (m_objects > 0) return array;
                ++m_pos;
                continue;
            }
            if (c == QLatin1Char(',')) {
                ++m_pos;
                continue;
            }
            QJsonValue value;
            if (Value(value, depth))
                array.append(value);
            else {
                ++m_faults;
                SkipToSeparator();
            }
            AfterItem(QLatin1Char(']'));
        }
    }

    // After a member or an item: its comma, the closing bracket, or a fault
    // (a missing comma before the next one is only noted).
    void AfterItem(QChar closing) {
        SkipBlanks();
        if (AtEnd() || Current() == closing) return;
        if (Current() == QLatin1Char(',')) {
            ++m_pos;
            return;
        }
        // When the next character can start a value, a missing comma is only counted and the next
        // item is read, so [1 2] gives [1,2] with one fault; otherwise the junk up to the next
        // separator is skipped.
        ++m_faults;
        const QChar c = Current();
        const bool nextItem = c == QLatin1Char('"') || c == QLatin1Char('{') ||
                              c == QLatin1Char('[') || c == QLatin1Char('-') || c.isDigit() ||
                              c == QLatin1Char('t') || c == QLatin1Char('f') ||
                              c == QLatin1Char('n');
        if (!nextItem) SkipToSeparator();
    }

    // Starts at the opening quote. Returns false when the text ends before the closing quote;
    // every caller then throws away the partial text.
    bool String(QString& out) {
        ++m_pos;  // '"'
        while (!AtEnd()) {
            const QChar c = Current();
            ++m_pos;
            if (c == QLatin1Char('"')) return true;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (AtEnd()) break;
            const QChar e = Current();
            ++m_pos;
            switch (e.unicode()) {
                case 'b':
                    out += QLatin1Char('\b');
                    break;
                case 'f':
                    out += QLatin1Char('\f');
                    break;
                case 'n':
                    out += QLatin1Char('\n');
                    break;
                case 'r':
                    out += QLatin1Char('\r');
                    break;
                case 't':
                    out += QLatin1Char('\t');
                    break;
                // Exactly four hex digits make one UTF-16 unit, so a surrogate pair comes in as
                // two escapes and joins in the QString. A bad escape counts a fault and keeps the
                // "u" with the characters after it as plain text.
                case 'u': {
                    bool ok = false;
                    const ushort code =
                        m_pos + 4 <= m_text.size() ? m_text.mid(m_pos, 4).toUShort(&ok, 16) : 0;
                    if (ok) {
                        out += QChar(code);
                        m_pos += 4;
                    } else {
                        ++m_faults;
                        out += e;
                    }
                    break;
                }
                default:  // '"', '\\', '/' and anything misescaped
                    out += e;
            }
        }
        return false;  // cut short
    }

    // Optional minus, then digits, then an optional fraction and exponent, each needing at least
    // one digit; leading zeros are accepted. For example "-1.5e+3" gives -1500, while "1." fails
    // after the dot has been consumed, and the caller counts it and skips.
    bool Number(double& out) {
        const qsizetype start = m_pos;
        const auto digits = [&] {
            const qsizetype from = m_pos;
            while (!AtEnd() && Current() >= QLatin1Char('0') && Current() <= QLatin1Char('9'))
                ++m_pos;
            return m_pos > from;
        };
        if (Current() == QLatin1Char('-')) ++m_pos;
        if (!digits()) return false;
        if (!AtEnd() && Current() == QLatin1Char('.')) {
            ++m_pos;
            if (!digits()) return false;
        }
        if (!AtEnd() && (Current() == QLatin1Char('e') || Current() == QLatin1Char('E'))) {
            ++m_pos;
            if (!AtEnd() && (Current() == QLatin1Char('+') || Current() == QLatin1Char('-')))
                ++m_pos;
            if (!digits()) return false;
        }
        bool ok = false;
        out = QStringView(m_text).mid(start, m_pos - start).toDouble(&ok);
        return ok;
    }

    // Matches only when the whole word stands at the current position; when there is no match
    // nothing is consumed.
    bool Word(QStringView word) {
        if (QStringView(m_text).mid(m_pos, word.size()) != word) return false;
        m_pos += word.size();
        return true;
    }

    QString m_text;
    qsizetype m_pos = 0;
    int m_faults = 0;
    // Objects and arrays open around the current one (itself included).
    int m_objects = 0;
    int m_arrays = 0;
};

}  // namespace

// Invalid UTF-8 becomes replacement characters while decoding and is not counted as a fault;
// faults is always written, zero or more.
QJsonValue ReadJsonTolerantly(const QByteArray& text, int& faults) {
    TReader reader(QString::fromUtf8(text));
    QJsonValue value = reader.Document();
    faults = reader.Faults();
    return value;
}

}  // namespace tavrel
