/*
 * Expands file-name patterns by replacing the codes %F, %E, %D, %T, %C, %I, %A and %U with values,
 * then making the result fit a Windows file name. The values come from a media file's record
 * through FileCodeValues, or are fixed samples for the preview. Both paths fill a TFileNameValues
 * and go through Expand, so real names and previews follow the same replacement order and the same
 * character rules.
 */
#include "scenes/FileNameCodes.h"

#include <QDateTime>
#include <memory>

#include "scenes/TextCodes.h"
#include "scenes/TitleCodes.h"

namespace tavrel {

namespace {

struct TFileNameValues {
    QString F, E, D, T, C, I, A, U;
};

// The codes are replaced one after another in this fixed order, and the forbidden characters only
// after all of them, so a value such as the time "10:15:00" becomes "10.15.00" in the name.
QString Expand(const QString& pattern, const TFileNameValues& v) {
    QString text = pattern;
    text = ReplaceCode(text, QStringLiteral("%F"), v.F, false);
    text = ReplaceCode(text, QStringLiteral("%E"), v.E, false);
    text = ReplaceCode(text, QStringLiteral("%D"), v.D, false);
    text = ReplaceCode(text, QStringLiteral("%T"), v.T, false);
    text = ReplaceCode(text, QStringLiteral("%C"), v.C, false);
    text = ReplaceCode(text, QStringLiteral("%I"), v.I, false);
    text = ReplaceCode(text, QStringLiteral("%A"), v.A, false);
    text = ReplaceCode(text, QStringLiteral("%U"), v.U, false);
    return ReplaceForbiddenFileNameChars(text);
}

// With no regional settings given, the process defaults are fetched and held for the length of the
// call.
QString FormatWith(const QString& format, TDateTime value, const TFormatSettings* regional) {
    if (regional) return FormatDateValue(format, value, *regional);
    const std::shared_ptr<const TFormatSettings> settings = DefaultFormatSettings();
    return FormatDateValue(format, value, *settings);
}

}  // namespace

QString ReplaceForbiddenFileNameChars(const QString& name) {
    QString out = name;
    // Characters are swapped in place, one for one, so the length never changes.
    for (QChar& c : out) {
        switch (c.unicode()) {
            case '<':
            case '>':
            case '"':
            case '/':
            case '\\':
            case '|':
                c = QLatin1Char('_');
                break;
            case ':':
                c = QLatin1Char('.');
                break;
            default:
                break;
        }
    }
    return out;
}

QString ExpandFileNameText(const QString& pattern, const QString& dateFormat,
                           const TaviFichier& file, const TFormatSettings* regional) {
    // The codes file names share with titles stand for the same values
    // there: %I is the whole picture text, "720 x 576 (Pal 4x3)", of which
    // the record keeps the size with the standard and the aspect apart.
    const TFileCodeValues shared = FileCodeValues(file);
    TFileNameValues v;
    v.F = shared.Name;
    // The extension as the file has it: a rename keeps "MOV.AVI" as it is.
    v.E = shared.Extension;
    // A datecode of 0 means the file has none: the record's datecode text is then used as it
    // stands, with no time shift added.
    v.D = file.Datecode != 0 ? FormatWith(dateFormat, file.Datecode + file.TimeShift, regional)
                             : file.DatecodeText;
    v.T = file.TimecodeText;
    v.C = shared.Codec;
    v.I = shared.Picture;
    v.A = shared.Audio;
    v.U = shared.Duration;
    return Expand(pattern, v);
}

QString ExpandFileName(const QString& pattern, const QString& dateFormat, const TaviFichier& file,
                       const TFormatSettings* regional) {
    // The folder is put in front after the replacement, so its separators and drive colon are
    // kept.
    return file.Folder + ExpandFileNameText(pattern, dateFormat, file, regional);
}

QString FileNamePreview(const QString& pattern, const QString& dateFormat, TDateTime now,
                        const TFormatSettings* regional) {
    TFileNameValues v;
    v.F = QStringLiteral("Vidéo");
    v.E = QStringLiteral(".avi");
    v.D = FormatWith(dateFormat, now, regional);
    v.T = QStringLiteral("0.54.32.10");
    v.C = QStringLiteral("dvsd");
    v.I = QStringLiteral("640x480");
    v.A = QStringLiteral("48000Hz 16bits stéréo");
    v.U = QStringLiteral("30s 12fr");
    return Expand(pattern, v);
}

}  // namespace tavrel
