/*
 * Fills the codes of scene titles with the values of a scene and of the shown video, and turns a
 * title back into a pattern by replacing those values with their codes. Both directions go through
 * ReplaceCode without regard to case, with the video's values gathered by FileCodeValues on each
 * call. FormatDuration gives %U in both directions, so the inverse recognises a duration written
 * in any of the three formats. ExpandTitle rewrites the scene's DatecodeText, which is the text
 * PatternFromTitle later searches for.
 */
#include "scenes/TitleCodes.h"

#include <cmath>

#include "avi/AviFichier.h"
#include "avi/MediaFormat.h"
#include "base/DateFormat.h"
#include "base/Settings.h"
#include "scenes/SceneClass.h"
#include "scenes/TextCodes.h"

namespace tavrel {

namespace {

// The text of a datecode that could not be formatted. A scene carrying it counts as having no
// datecode, so ExpandTitle does not format it again.
const QString kNotAvailable = QStringLiteral("N/A");

// Case-insensitive and not limited to whole words. Every code passed here is plain ASCII.
QString Replace(const QString& text, const char* code, const QString& value) {
    return ReplaceCode(text, QLatin1String(code), value, false);
}

}  // namespace

TFileCodeValues FileCodeValues(const TaviFichier& video) {
    TFileCodeValues v;
    v.Name = video.BareName;
    v.Folder = video.Folder;
    // The record keeps its extension lower-cased for sorting; titles show
    // the name as it is written.
    v.Extension = video.ShortName.mid(video.BareName.size());
    v.Codec = video.Codec;
    v.Picture = video.ImageText + video.AspectText;
    v.Audio = video.AudioText;
    v.Duration = video.DurationText;
    return v;
}

// Worked example: 3751 frames at 25 fps give 150 whole seconds and 1 frame left, so format 0 shows
// "02:30.01". At 29.97 fps, 539 frames give 17 seconds and 29.51 frames, which round to 30. That
// reaches the rate, so the result becomes 18 seconds and "18.00".
QString FormatDuration(std::uint32_t frames, double frameRate, int format) {
    // Written as !(frameRate > 0) so that NaN is rejected too; isfinite rejects an infinite rate.
    if (!(frameRate > 0) || !std::isfinite(frameRate)) return QStringLiteral("??");
    const double f = static_cast<double>(frames);
    const double wholeSeconds = std::trunc(f / frameRate);
    auto s = static_cast<std::int64_t>(wholeSeconds);
    std::int64_t fr = RoundHalfEven(f - wholeSeconds * frameRate);
    if (fr < 0) fr = 0;
    if (static_cast<double>(fr) >= frameRate) {
        ++s;
        fr = 0;
    }
    const long long h = s / 3600;
    const long long m = (s / 60) % 60;
    const long long sec = s % 60;
    const long long ff = fr;
    // Hours appear only when nonzero, and minutes only when hours or minutes are nonzero. The
    // leading field of the words format has no padding.
    switch (format) {
        case kDurationFrames:
            if (h > 0) return QString::asprintf("%lld:%02lld:%02lld:%02lld", h, m, sec, ff);
            if (m > 0) return QString::asprintf("%02lld:%02lld:%02lld", m, sec, ff);
            return QString::asprintf("%02lld:%02lld", sec, ff);
        case kDurationWords:
            if (h > 0) return QString::asprintf("%lldh %02lldmn %02llds %02lldfr", h, m, sec, ff);
            if (m > 0) return QString::asprintf("%lldmn %02llds %02lldfr", m, sec, ff);
            if (sec > 0) return QString::asprintf("%llds %02lldfr", sec, ff);
            return QString::asprintf("%lldfr", ff);
        default:
            if (h > 0) return QString::asprintf("%lld:%02lld:%02lld.%02lld", h, m, sec, ff);
            if (m > 0) return QString::asprintf("%02lld:%02lld.%02lld", m, sec, ff);
            return QString::asprintf("%02lld.%02lld", sec, ff);
    }
}

// A Datecode of 0 means no datecode.
bool SceneHasDatecode(const TSceneClass& scene) {
    return scene.Datecode != 0 && scene.DatecodeText != kNotAvailable;
}

// Changes scene.DatecodeText as a side effect. A failed format stores "N/A", and that scene is not
// formatted again on later calls.
QString ExpandTitle(const QString& pattern, TSceneClass& scene, const TaviFichier* shownVideo,
                    const TSettings& settings) {
    // Returns before the scene is touched.
    if (!shownVideo) return pattern;
    QString t = Replace(pattern, "%N", QString::number(scene.Number));
    if (SceneHasDatecode(scene)) {
        bool ok = false;
        const QString text =
            FormatDateValue(settings.Get(keys::FormatAfficherDatecode), scene.Datecode, &ok);
        scene.DatecodeText = ok ? text : kNotAvailable;
    }
    // Read again from the video record on each call.
    const TFileCodeValues v = FileCodeValues(*shownVideo);
    t = Replace(t, "%F", v.Name);
    t = Replace(t, "%P", v.Folder);
    t = Replace(t, "%E", v.Extension);
    t = Replace(t, "%D", scene.DatecodeText);
    t = Replace(t, "%T", scene.TimecodeText);
    t = Replace(t, "%C", v.Codec);
    t = Replace(t, "%I", v.Picture);
    t = Replace(t, "%A", v.Audio);
    // %U comes last and uses the FormatDuree setting, the same setting the scene list uses for its
    // durations.
    return Replace(
        t, "%U",
        FormatDuration(scene.FrameCount(), shownVideo->Fps, settings.Get(keys::FormatDuree)));
}

// Each step works on the text the previous steps left. An empty value, such as an empty extension
// or DatecodeText, replaces nothing, because ReplaceCode ignores an empty oldText.
QString PatternFromTitle(const QString& text, const TSceneClass* scene,
                         const TaviFichier* shownVideo) {
    if (!scene || !shownVideo) return text;
    const QString number = QString::number(scene->Number);
    const QString word = QStringLiteral("Scène");
    // As a whole word, the number is replaced only where white space or punctuation surrounds it.
    // "Scène3" is left here, because a letter before the digit is not a boundary, and the next
    // line catches it.
    QString t = ReplaceCode(text, number, QStringLiteral("%N"), true);
    t = ReplaceCode(t, word + number, word + QStringLiteral("%N"), true);
    t = ReplaceCode(t, word + QLatin1Char(':') + number, word + QStringLiteral(":%N"), true);
    t = ReplaceCode(t, word + QLatin1Char('=') + number, word + QStringLiteral("=%N"), true);

    const QString code = QStringLiteral("%U");
    // Tries all three formats, so a title written under any FormatDuree setting gives back %U.
    for (int format : {kDurationColons, kDurationFrames, kDurationWords})
        t = ReplaceCode(t, FormatDuration(scene->FrameCount(), shownVideo->Fps, format), code,
                        false);

    const QString date = QStringLiteral("%D");
    t = ReplaceCode(t, scene->DatecodeText, date, false);
    // With no datecode, only the stored DatecodeText above is searched for.
    if (scene->Datecode != 0) {
        // The datecode as it reads in the two usual display formats, for
        // titles written while another display format was in force.
        for (const char* format : {"ddddd tt", "dddddd tt"}) {
            bool ok = false;
            const QString shown = FormatDateValue(QLatin1String(format), scene->Datecode, &ok);
            // A format that failed adds nothing to search for.
            if (ok) t = ReplaceCode(t, shown, date, false);
        }
    }

    // These values are plain substrings, so a folder or codec name that occurs elsewhere in the
    // title also becomes its code.
    const TFileCodeValues v = FileCodeValues(*shownVideo);
    t = ReplaceCode(t, v.Name, QStringLiteral("%F"), false);
    t = ReplaceCode(t, v.Folder, QStringLiteral("%P"), false);
    t = ReplaceCode(t, v.Extension, QStringLiteral("%E"), false);
    t = ReplaceCode(t, scene->TimecodeText, QStringLiteral("%T"), false);
    t = ReplaceCode(t, v.Codec, QStringLiteral("%C"), false);
    t = ReplaceCode(t, v.Picture, QStringLiteral("%I"), false);
    return ReplaceCode(t, v.Audio, QStringLiteral("%A"), false);
}

}  // namespace tavrel
