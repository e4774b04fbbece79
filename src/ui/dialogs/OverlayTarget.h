#pragma once
// What the overlay settings window (TEditIncrustForm) drives: the overlay of
// the preview. The window keeps its controls in step with the overlay
// settings and hands every change to the preview through these hooks, so
// that the user sees it at once on the picture, playing or paused.
//
// Every member may be left empty; an empty hook does nothing (or gives
// nothing). All of them are called on the user-interface thread only, from
// the settings' apply handlers and the window's controls, at load and at
// every change of a setting, whoever made it.
//
//   hook                 called when                        the preview should
//   Renderer             a setting of the overlay changes   give its overlay, or null
//   Reader               WhenIncrust, DureeIncrustation      give its datecode reader, or null
//   SetDisplaySettings   the lines or date formats change   hand them to its line source
//   RefreshPicture       a change should show while paused  draw the current picture again
//   ShownVideo           samples and custom lines are built  give the video it shows
//   Now                  samples are built                  (the clock; tests fix it)
//
// The preview usually implements them as:
//   Renderer           -> the Tdv_Superposer of the preview, which it keeps
//                         from one file to the next (null without a
//                         preview). The window calls
//                         only its thread-safe control side (SetFont, SetX,
//                         SetY, SetAlignment, SetWhen, SetDurationSeconds,
//                         SetBorderSize). The pointer is used at once and
//                         never kept.
//   Reader             -> the Tdv_sceneDetect upstream of that overlay
//                         (SetMode, SetDisplayDuration).
//   SetDisplaySettings -> TOverlayLines::SetSettings on the line source the
//                         preview's reader and overlay share. The settings
//                         are OverlayDisplaySettings(ShownVideo, settings):
//                         the two line patterns in force, FormatDatecode1
//                         and 2 and DecalageDisplay.
//   RefreshPicture     -> re-render the paused picture (nothing while
//                         playing: the next frame shows the change; nothing
//                         without a video).
//   ShownVideo         -> ActiveFichier, the record of the video shown.
//
// When the preview creates or replaces its overlay (a video is loaded), it
// calls TEditIncrustForm::ApplyToRenderer and RefreshOverlayLines, which
// give the new overlay every setting at once.

#include <functional>
#include <memory>

#include "base/DateFormat.h"
#include "dv/DateTimeValue.h"
#include "scenes/TextCodes.h"

namespace tavrel {

class Tdv_Superposer;
class Tdv_sceneDetect;
class TaviFichier;

struct TOverlayTarget {
    std::function<Tdv_Superposer*()> Renderer;
    std::function<Tdv_sceneDetect*()> Reader;
    std::function<void(const TDisplaySettings& settings)> SetDisplaySettings;
    std::function<void()> RefreshPicture;
    std::function<std::shared_ptr<const TaviFichier>()> ShownVideo;
    // CurrentDateTime() when empty.
    std::function<TDateTime()> Now;
};

// Hooks that call those of target as they are at the time of each call, so
// that target may be filled or changed after it was handed over. Target
// must outlive the hooks.
inline TOverlayTarget ForwardTo(const TOverlayTarget& target) {
    const TOverlayTarget* t = &target;
    TOverlayTarget forward;
    forward.Renderer = [t]() -> Tdv_Superposer* { return t->Renderer ? t->Renderer() : nullptr; };
    forward.Reader = [t]() -> Tdv_sceneDetect* { return t->Reader ? t->Reader() : nullptr; };
    forward.SetDisplaySettings = [t](const TDisplaySettings& settings) {
        if (t->SetDisplaySettings) t->SetDisplaySettings(settings);
    };
    forward.RefreshPicture = [t] {
        if (t->RefreshPicture) t->RefreshPicture();
    };
    forward.ShownVideo = [t]() -> std::shared_ptr<const TaviFichier> {
        return t->ShownVideo ? t->ShownVideo() : nullptr;
    };
    forward.Now = [t] { return t->Now ? t->Now() : CurrentDateTime(); };
    return forward;
}

}  // namespace tavrel
