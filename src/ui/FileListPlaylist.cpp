/*
 * Builds and reads the file list's playlist text. PlaylistLines lays out the header, one indented
 * line per name and the footer, PlaylistBytes turns those lines into UTF-16 little-endian bytes
 * with CR LF ends, and WritePlaylistFile saves them. Reading goes the other way:
 * DecodePlaylistText picks a decoding from the leading byte-order mark, and PlaylistEntries keeps
 * only the lines that are not blank and do not start with '#'. Every header and footer line is
 * blank or starts with '#', so only the names come back.
 */
#include "ui/FileListPlaylist.h"

#include <QStringDecoder>

#include "base/DateFormat.h"
#include "base/WholeFile.h"
#include "scenes/ScnFile.h"

namespace tavrel {

QString PlaylistDashLine() {
    return QLatin1Char('#') + QString(61, QLatin1Char('-'));
}

QString PlaylistFileName(const QString& chosen) {
    return ReplaceExtension(chosen, QStringLiteral(".txt"));
}

QString PlaylistCountLine(int count, const TSortIndex& order) {
    QString text;
    if (count >= 2)
        text = QString::number(count) + QStringLiteral(" fichiers triés ");
    else if (count == 1)
        text = QStringLiteral("Un fichier - tri ");
    else
        text = QStringLiteral("Aucun fichier - tri ");
    return QStringLiteral("# ") + text + order.Phrase;
}

QStringList PlaylistLines(const QStringList& fullNames, const QString& titre, const QString& slogan,
                          const TSortIndex& order, TDateTime now) {
    const QString dash = PlaylistDashLine();
    const QString hash = QStringLiteral("#");
    // There are ten header lines: dash, '#', title, '#', dash, '#', slogan, '#', dash and a blank.
    // With the four closing lines, n names give 14 + n lines in all.
    QStringList lines = {dash, hash,     QStringLiteral("#   ") + titre,  hash,
                         dash, hash,     QStringLiteral("#   ") + slogan, hash,
                         dash, QString()};
    for (const QString& name : fullNames) lines << QStringLiteral("     ") + name;
    lines << QString() << dash << PlaylistCountLine(static_cast<int>(fullNames.size()), order)
          << QStringLiteral("# Fait le ") + FormatDateValue(QStringLiteral("dddddd tt"), now);
    return lines;
}

QByteArray PlaylistBytes(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) text += line + QStringLiteral("\r\n");
    // Each UTF-16 unit is written low byte first after the FF FE mark, so 'é' (U+00E9) gives E9
    // 00.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.reserve(2 + text.size() * 2);
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        bytes.append(static_cast<char>(unit & 0xFF));
        bytes.append(static_cast<char>(unit >> 8));
    }
    return bytes;
}

bool WritePlaylistFile(const QString& path, const QByteArray& bytes, QString* error) {
    QString message;
    if (SaveWholeFile(path, bytes, QStringLiteral("fichier de playlist"), message)) return true;
    // On success error is left untouched, and a null error is allowed.
    if (error) *error = message;
    return false;
}

namespace {

QString DecodeUtf16(const QByteArray& bytes, bool bigEndian) {
    QString text;
    text.reserve(bytes.size() / 2);
    // A trailing odd byte has no partner and is dropped.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a)));
    }
    return text;
}

}  // namespace

QString DecodePlaylistText(const QByteArray& bytes) {
    // The marks are tested before the fallback, and each is cut off so it never reaches the
    // decoded text.
    if (bytes.startsWith("\xFF\xFE")) return DecodeUtf16(bytes.mid(2), false);
    if (bytes.startsWith("\xFE\xFF")) return DecodeUtf16(bytes.mid(2), true);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        return utf8.decode(bytes.mid(3));
    }
    return DecodeSingleByteText(bytes);
}

QStringList PlaylistEntries(const QString& text) {
    QStringList entries;
    qsizetype start = 0;
    const qsizetype size = text.size();
    // Using start <= size lets the text after the last break be read, and an empty final piece is
    // skipped like any blank line. For "a\r\nb" the pieces are "a" (CR LF counting as one break)
    // and "b".
    while (start <= size) {
        qsizetype end = start;
        while (end < size && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        const QString line = text.mid(start, end - start).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) entries << line;
        if (end < size && text[end] == QLatin1Char('\r') && end + 1 < size &&
            text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return entries;
}

}  // namespace tavrel
