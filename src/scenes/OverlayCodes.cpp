/*
 * Turns the overlay settings into the two line patterns the datecode reader draws, and builds the
 * sample text the options show. The file codes (%F, %E, %P, %C, %I, %A, %U) are replaced here from
 * the target file. %D1, %D2 and %T are left for the reader, or for OverlaySampleLine, which fills
 * them from a datecode and a timecode. A bare %D first becomes the datecode code of its own line.
 */
#include "scenes/OverlayCodes.h"

#include "avi/AviFichier.h"
#include "base/DateFormat.h"
#include "base/Settings.h"
#include "scenes/TitleCodes.h"

namespace tavrel {

namespace {

QString Replace(const QString& text, const char* code, const QString& value) {
    return ReplaceCode(text, QLatin1String(code), value, false);
}

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

QString ExpandOverlayPattern(const QString& pattern, int line, const TaviFichier* target) {
    // Without a target file nothing is replaced, not even the bare %D, so the sample lines show
    // the file codes as written.
    if (!target) return pattern;
    QString t = Replace(pattern, "%D", line == 1 ? QStringLiteral("%D1") : QStringLiteral("%D2"));
    const TFileCodeValues v = FileCodeValues(*target);
    t = Replace(t, "%F", v.Name);
    t = Replace(t, "%E", v.Extension);
    t = Replace(t, "%P", v.Folder);
    t = Replace(t, "%C", v.Codec);
    t = Replace(t, "%I", v.Picture);
    t = Replace(t, "%A", v.Audio);
    return Replace(t, "%U", v.Duration);
}

std::pair<QString, QString> OverlayLinePatterns(const TaviFichier* target,
                                                const TSettings& settings) {
    // Timecode mode draws only the second line; any value other than the timecode and custom ones
    // gives the two datecode lines.
    switch (settings.Get(keys::WhatIncrust)) {
        case kIncrustTimecode:
            return {QString(), QStringLiteral("%T")};
        case kIncrustCustom:
            return {ExpandOverlayPattern(settings.Get(keys::IncrustPerso1), 1, target),
                    ExpandOverlayPattern(settings.Get(keys::IncrustPerso2), 2, target)};
        default:
            return {QStringLiteral("%D1"), QStringLiteral("%D2")};
    }
}

TDisplaySettings OverlayDisplaySettings(const TaviFichier* target, const TSettings& settings) {
    TDisplaySettings d;
    std::tie(d.Line1Pattern, d.Line2Pattern) = OverlayLinePatterns(target, settings);
    d.FormatDatecode1 = settings.Get(keys::FormatDatecode1);
    d.FormatDatecode2 = settings.Get(keys::FormatDatecode2);
    d.DecalageDisplay = settings.Get(keys::DecalageDisplay);
    // The display always uses the process's default regional settings.
    d.Regional = DefaultFormatSettings();
    return d;
}

QString OverlaySampleLine(const QString& linePattern, const QString& format1,
                          const QString& format2, const TaviFichier* video, TDateTime now) {
    // A datecode of 0 counts as no datecode, and the sample then shows the time given as now.
    const TDateTime date = video && video->Datecode != 0 ? video->Datecode : now;
    // A timecode text of three characters or fewer is taken as missing and replaced by a zero
    // timecode.
    const QString timecode = video && video->TimecodeText.size() > 3 ? video->TimecodeText
                                                                     : QStringLiteral("0:00:00:00");
    QString t = Replace(linePattern, "%D1", FormatDateValue(format1, date));
    t = Replace(t, "%D2", FormatDateValue(format2, date));
    return Replace(t, "%T", timecode);
}

QString OverlayDatecodeSample(const QString& format1, const QString& format2,
                              const TaviFichier* video, TDateTime now) {
    // The two sample lines are joined with CR LF.
    return OverlaySampleLine(QStringLiteral("%D1"), format1, format2, video, now) + kCrLf +
           OverlaySampleLine(QStringLiteral("%D2"), format1, format2, video, now);
}

QString OverlayCustomSample(const QString& pattern1, const QString& pattern2,
                            const QString& format1, const QString& format2,
                            const TaviFichier* video, TDateTime now) {
    // Each custom pattern gets its file codes first, then its datecode and timecode codes, as the
    // reader would receive them.
    return OverlaySampleLine(ExpandOverlayPattern(pattern1, 1, video), format1, format2, video,
                             now) +
           kCrLf +
           OverlaySampleLine(ExpandOverlayPattern(pattern2, 2, video), format1, format2, video,
                             now);
}

}  // namespace tavrel
