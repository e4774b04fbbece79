#pragma once
// The dialogs of the main window, behind one interface.
//
// Five modal value dialogs each obtain the one parameter of a command of the
// catalogue; the prepare step of the command's action opens the dialog and
// runs the command only when a value comes back:
//
//   action                                  ask              parameter text
//   ccDecalageHoraire, ccDecalerHoraire     AskTimeShift     ParameterText(days)
//   daDecalageDisplay (always applied)      AskDisplayShift  -
//   ccModifierCodec                         AskCodec         the four characters
//   ccFrequenceVideo                        AskFrameRate     ParameterText(rate)
//   ccCreerScnByIntervalle                  AskInterval      QString::number(seconds)
//   ccIntroduireDatecode                    AskDatecode      ParameterText(value)
//
// and the RIFF report window shows the report of a file (command
// RiffHeader, action naRiffHeader; TCatalogueHost::ShowRiffReport).
//
// MakeDialogHost creates every window once; they live as long as the host
// and are hidden, not destroyed, when they close, so each one shows the
// user's last choices when it opens again. Each Ask call shows its dialog
// modally and returns when it closes; call it on the user-interface thread
// only, and only while that dialog is hidden (one Ask at a time per
// dialog). Escape and the window's close button cancel, as "Annuler" does.
//
// Time shifts are in days, dates in days since 30 December 1899 (TDateTime).

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "dv/DateTimeValue.h"

class QWidget;

namespace tavrel {

class TaviFichier;
class TCodecForm;
class TDecalageForm;
class TFrequenceForm;
class TIntervalleForm;
class TIntroduireForm;
class TRiffForm;

// What the dialogs need of the main window. Every member may be left empty.
struct TDialogHostHooks {
    // The display shift (the setting DecalageDisplay, days) that the
    // preview's overlay adds to the datecode. The time-shift dialog sets it
    // at every change of its fields, so the overlay follows the edit live,
    // and puts back the file's own shift when it is cancelled.
    std::function<void(double days)> SetDisplayShift;
    // Draws the preview's current picture again. Called after each
    // SetDisplayShift; it should do nothing while there is no video.
    std::function<void()> RefreshPreview;
    // The user ticked or unticked "Avancé" in the time-shift dialog: give
    // the value to the action caAdvancedDecalage (saved with the settings).
    // The dialog has already switched; the action's apply handler calls
    // SetAdvancedShift, which is harmless.
    std::function<void(bool advanced)> AdvancedShiftClicked;
    // The current local date and time; CurrentDateTime() when empty.
    std::function<TDateTime()> Now;
};

class TDialogHost {
  public:
    virtual ~TDialogHost();

    // --- Time shift ---------------------------------------------------------
    // The shift to add to the recorded times. The dialog opens with Origin =
    // the first datecode of active when above 0, else now, and Corrected =
    // Origin + active's TimeShift (0 without active). The shift confirmed
    // with OK (whole seconds), or nothing.
    virtual std::optional<double> AskTimeShift(const TaviFichier* active) = 0;
    // The same dialog for daDecalageDisplay, whose value is applied whatever
    // the answer: the shift confirmed with OK, or after a cancel the shift
    // active had when the dialog opened (so applying it changes nothing).
    virtual double AskDisplayShift(const TaviFichier* active) = 0;
    // The shift last confirmed with OK in this run (0 until then). The
    // conversions to NTSC and to PAL do not apply it: their frames keep the
    // recording dates of the pictures they show (DecalerHoraire shifts them).
    virtual double ConfirmedShift() const = 0;
    // The apply handler of caAdvancedDecalage: the advanced mode (corrected
    // date and time) or the simple one (whole hours).
    virtual void SetAdvancedShift(bool advanced) = 0;

    // --- Header values ------------------------------------------------------
    // The FourCC to write, four characters. On the first showing the choice
    // follows active's codec ("DVSD" chooses "dvsd (Microsoft)"); later
    // showings keep the user's last choice, also for another file.
    virtual std::optional<QString> AskCodec(const TaviFichier* active) = 0;
    // The frame rate to write. On the first showing the choice follows
    // active's rate (25: PAL; 29.97: NTSC; another rate: "personnalisé"
    // with that rate); later showings keep the user's last choice. A custom
    // text that is no number gives nothing.
    virtual std::optional<double> AskFrameRate(const TaviFichier* active) = 0;

    // --- Scenes and datecode ------------------------------------------------
    // The length of the scenes in seconds, above 0; the edit starts with
    // current (the setting Intervalle). Store a confirmed value in
    // Intervalle before running the command.
    virtual std::optional<int> AskInterval(int current) = 0;
    // The date and time of the first frame, whole seconds; the dialog opens
    // on now.
    virtual std::optional<TDateTime> AskDatecode() = 0;

    // --- RIFF report --------------------------------------------------------
    // Shows the window and starts the report of a file in the background;
    // an analysis still running is cancelled. Empty when the window shows;
    // otherwise the French reason why the file could not be opened (the
    // window is then hidden).
    virtual QString ShowRiffReport(const QString& fileName) = 0;
    // Cancels a running report and hides the window.
    virtual void CloseRiffReport() = 0;

    // --- The windows themselves ----------------------------------------------
    virtual TDecalageForm& DecalageForm() = 0;
    virtual TCodecForm& CodecForm() = 0;
    virtual TFrequenceForm& FrequenceForm() = 0;
    virtual TIntervalleForm& IntervalleForm() = 0;
    virtual TIntroduireForm& IntroduireForm() = 0;
    virtual TRiffForm& RiffForm() = 0;
};

// Creates the dialogs as windows of parent (centred on it, kept above it);
// parent may be null. The host deletes the windows when it goes.
std::unique_ptr<TDialogHost> MakeDialogHost(QWidget* parent, TDialogHostHooks hooks = {});

// The text a value is passed to its command as: general format, up to 15
// significant digits, the decimal separator of the user's locale ("0,0625").
QString ParameterText(double value);

}  // namespace tavrel
