/*
 * Keeps a video's scenes as owned entries, each paired with the text its list box shows. Splitting
 * and merging first turn every title back into its pattern with TitlesToPatterns while numbers and
 * ranges are still the old ones. They then change the ranges and call RenumberScenes, which
 * renumbers, expands the titles again and rebuilds every display text before the list is marked
 * modified. Loading takes the scene file next to the video, or makes one scene over the whole
 * video. Saving checks the path, the scene count and every scene before the writer replaces the
 * file.
 */
#include "scenes/SceneList.h"

#include <QFileInfo>
#include <algorithm>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "scenes/ScenePositioner.h"
#include "scenes/ScnFile.h"
#include "scenes/TitleCodes.h"
#include "scenes/WriteScene.h"

namespace tavrel {

// The list takes ownership of the scene; the display text may be empty until RenumberScenes
// rebuilds it.
void TSceneList::Append(QString displayText, std::unique_ptr<TSceneClass> scene) {
    m_entries.push_back({std::move(displayText), std::move(scene)});
}

// Precondition: index is in 0..Count(); Count() appends at the end.
void TSceneList::Insert(int index, QString displayText, std::unique_ptr<TSceneClass> scene) {
    m_entries.insert(m_entries.begin() + index, {std::move(displayText), std::move(scene)});
}

// Precondition: index is in 0..Count()-1. The entry's scene is destroyed with it.
void TSceneList::Remove(int index) {
    m_entries.erase(m_entries.begin() + index);
}

namespace {

// Titles and subtitles back to their patterns, with each scene's values
// before the change.
void TitlesToPatterns(TSceneList& list, const TaviFichier* video) {
    // Each title is turned back with its own scene's current number and range, so this must run
    // before any of them change.
    for (int j = 0; j < list.Count(); ++j) {
        TSceneClass& scene = list.Scene(j);
        scene.Title = PatternFromTitle(scene.Title, &scene, video);
        scene.Subtitle = PatternFromTitle(scene.Subtitle, &scene, video);
    }
}

}  // namespace

std::optional<int> SplitSceneAt(TSceneList& list, std::uint32_t p, const TaviFichier* shownVideo,
                                TScenePositioner* positioner, const TSettings& settings) {
    // The first scene that starts at p or strictly contains it ends the search. With [0,100) and
    // [100,250), p = 100 changes nothing and p = 150 gives cut = 1.
    int cut = -1;
    for (int j = 0; j < list.Count(); ++j) {
        const TSceneClass& scene = list.Scene(j);
        // Cutting at a scene's start would leave an empty first half.
        if (scene.StartFrame == p) return std::nullopt;
        if (scene.StartFrame < p && p < scene.EndFrame) {
            cut = j;
            break;
        }
    }
    if (cut < 0) return std::nullopt;

    TitlesToPatterns(list, shownVideo);
    TSceneClass& first = list.Scene(cut);
    const std::uint32_t end = first.EndFrame;
    // Cutting [100,250) at 150 leaves [100,150) here and makes [150,250) below.
    first.EndFrame = p;
    UpdateRangeTexts(first, shownVideo, settings);
    // A picture chosen beyond the cut now lies in the new scene; the first
    // half takes its first frame again.
    if (first.ThumbnailOffset < 0 ||
        static_cast<std::uint32_t>(first.ThumbnailOffset) >= first.FrameCount()) {
        first.ThumbnailOffset = 0;
        // Clearing DetailsReady makes the thumbnail be drawn again later, from the first frame.
        first.DetailsReady = false;
    }

    auto second =
        std::make_unique<TSceneClass>(p, end, shownVideo, settings.Get(keys::FormatDuree));
    // Without a positioner its datecode and timecode read "N/A" and DetailsReady stays false.
    FillSceneDetails(*second, shownVideo, positioner, settings);
    // The title is still a pattern here, so RenumberScenes expands it with the new scene's own
    // number and range.
    second->Title = first.Title + QStringLiteral(" <<");
    second->Subtitle = first.Subtitle;
    // The empty display text is filled by RenumberScenes below.
    list.Insert(cut + 1, QString(), std::move(second));

    // Every scene after the cut moves up by one number, and titles that show numbers follow.
    RenumberScenes(list, shownVideo, settings);
    list.SetModified(true);
    return cut + 1;
}

std::optional<int> MergeWithPrevious(TSceneList& list, int k, const TaviFichier* shownVideo,
                                     const TSettings& settings) {
    // k = 0 has no previous scene to glue onto.
    if (k <= 0 || k >= list.Count()) return std::nullopt;
    TitlesToPatterns(list, shownVideo);
    TSceneClass& previous = list.Scene(k - 1);
    // The previous scene only grows, so its thumbnail offset stays inside its range.
    previous.EndFrame = list.Scene(k).EndFrame;
    UpdateRangeTexts(previous, shownVideo, settings);
    list.Remove(k);
    RenumberScenes(list, shownVideo, settings);
    list.SetModified(true);
    return k - 1;
}

// Number is set before expanding, so a number code in a title gives the scene's new position.
void RenumberScenes(TSceneList& list, const TaviFichier* shownVideo, const TSettings& settings) {
    for (int j = 0; j < list.Count(); ++j) {
        TSceneClass& scene = list.Scene(j);
        scene.Number = j + 1;
        scene.Title = ExpandTitle(scene.Title, scene, shownVideo, settings);
        scene.Subtitle = ExpandTitle(scene.Subtitle, scene, shownVideo, settings);
        list.SetDisplayText(j, SceneDisplayText(scene));
    }
}

// Relies on the list being in frame order: with starts 0, 100 and 250, p = 100 gives 250, and p =
// 300 gives frameCount.
std::uint32_t NextSceneStart(const TSceneList& list, std::uint32_t p, std::uint32_t frameCount) {
    for (int j = 0; j < list.Count(); ++j)
        if (list.Scene(j).StartFrame > p) return list.Scene(j).StartFrame;
    return frameCount;
}

// Scanning backwards finds the latest start below p; with starts 0, 100 and 250, p = 100 gives 0.
std::uint32_t PreviousSceneStart(const TSceneList& list, std::uint32_t p) {
    for (int j = list.Count() - 1; j >= 0; --j)
        if (list.Scene(j).StartFrame < p) return list.Scene(j).StartFrame;
    return 0;
}

TSceneListOrigin LoadSceneList(TSceneList& list, const TaviFichier& video,
                               const TSettings& settings) {
    const int durationFormat = settings.Get(keys::FormatDuree);
    list.Clear();
    list.SetModified(false);
    const QString scnPath = ScnFilePath(video.FullName);
    if (QFileInfo::exists(scnPath)) {
        if (ReadScnFile(scnPath, list, &video, durationFormat)) return TSceneListOrigin::ScnFile;
        // The scenes read before the damage stay in the list; this zero-frame entry follows them,
        // and its Number stays 0.
        list.Append(QString::fromUtf8(kScnErrorEntryText),
                    std::make_unique<TSceneClass>(0, 0, &video, durationFormat));
        return TSceneListOrigin::ScnFileError;
    }
    // A negative frame count of the video is taken as 0 frames.
    const auto frames = static_cast<std::uint32_t>(std::max(video.FrameCount, 0));
    auto scene = std::make_unique<TSceneClass>(0, frames, &video, durationFormat);
    scene->Number = 1;
    scene->Title = QStringLiteral("Scène unique");
    scene->Subtitle = QStringLiteral("correspondant à vidéo non analysée");
    QString text = QStringLiteral("1: ") + scene->Title;
    list.Append(std::move(text), std::move(scene));
    return TSceneListOrigin::SingleScene;
}

bool SaveSceneList(TSceneList& list, const QString& videoPath, QString* error) {
    auto fail = [error](const QString& message) {
        if (error) *error = message;
        return false;
    };
    // Refusals come before the old file is replaced.
    if (const QString refused = TwriteScene::CheckVideoPath(videoPath); !refused.isEmpty())
        return fail(refused);
    // The reader takes the scene count from two bytes, so 65535 is the most a file can hold.
    if (list.Count() > 0xFFFF)
        return fail(QStringLiteral("Trop de scènes pour un fichier scn (%1 au plus)").arg(0xFFFF));
    for (int j = 0; j < list.Count(); ++j)
        if (const QString refused = TwriteScene::CheckScene(list.Scene(j), j + 1);
            !refused.isEmpty())
            return fail(refused);

    TwriteScene writer(videoPath);
    // Writing stops at the first failure; Close reports the result of the whole write.
    for (int j = 0; j < list.Count() && !writer.Failed(); ++j) writer.WriteScene(list.Scene(j));
    if (!writer.Close()) return fail(writer.ErrorText());
    // The modified mark is kept when any step failed.
    list.SetModified(false);
    return true;
}

}  // namespace tavrel
