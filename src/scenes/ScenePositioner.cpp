/*
 * Fills a scene's details in a fixed order. The start, end and duration texts come from the frame
 * rate first, so they exist even when no frame can be read. Then the positioner shows the start
 * frame, and the datecode and timecode are read from its record. When a thumbnail offset is set,
 * it moves to that frame. Last, the picture of whichever frame it showed last becomes the
 * stretched thumbnail.
 */
#include "scenes/ScenePositioner.h"

#include <algorithm>
#include <limits>

#include "avi/AviFichier.h"
#include "base/DateFormat.h"
#include "base/Settings.h"
#include "scenes/SceneClass.h"

namespace tavrel {

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

QImage Stretched(const QImage& picture, QSize size) {
    // Without a usable size, the picture itself is fitted into the thumbnail box.
    if (!size.isValid() || size.isEmpty())
        size = FitRect(QSize(kThumbnailBoxWidth, kThumbnailBoxHeight), picture.size()).size();
    // The aspect is ignored because the size was already fitted to the video's displayed picture.
    // RGB888 gives the scene's 24 bits per pixel.
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB888);
}

}  // namespace

bool FillSceneDetails(TSceneClass& scene, const TaviFichier* video, TScenePositioner* positioner,
                      const TSettings& settings) {
    const double rate = video ? video->Fps : 0.0;
    scene.StartText = PositionText(scene.StartFrame, rate);
    UpdateRangeTexts(scene, video, settings);

    const std::optional<TFrameInfo> frame =
        positioner ? positioner->PositionOn(scene.StartFrame) : std::nullopt;
    // Both texts are reset before the early return, so a failed positioning leaves no texts from
    // an earlier call.
    scene.DatecodeText = kNotAvailable;
    scene.TimecodeText = kNotAvailable;
    if (!frame) return false;

    if (frame->HasDatecode) {
        scene.Datecode = frame->Datecode;
        bool ok = false;
        const QString text =
            FormatDateValue(settings.Get(keys::FormatAfficherDatecode), frame->Datecode, &ok);
        if (ok) scene.DatecodeText = text;
    } else {
        scene.Datecode = 0;
    }
    if (frame->HasTimecode) {
        const TTimecode& t = frame->Timecode;
        scene.TimecodeText =
            QString::asprintf("%02d.%02d.%02d.%02d", t.Hours, t.Minutes, t.Seconds, t.Frames);
    }

    // The positioner is not null here, since the frame came from it. The sum is clamped to the
    // frame range: StartFrame 10 with offset -20 positions on frame 0.
    if (scene.ThumbnailOffset != 0) {
        const std::int64_t at = static_cast<std::int64_t>(scene.StartFrame) + scene.ThumbnailOffset;
        positioner->PositionOn(static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(at, 0, std::numeric_limits<std::uint32_t>::max())));
    }
    if (scene.ThumbnailSize.isEmpty()) scene.ThumbnailSize = ThumbnailSizeFor(video);
    // This is the last frame positioned on: the thumbnail frame when the offset is set, else the
    // start frame.
    const QImage picture = positioner->Picture();
    if (!picture.isNull()) scene.Thumbnail = Stretched(picture, scene.ThumbnailSize);

    scene.DetailsReady = true;
    return true;
}

}  // namespace tavrel
