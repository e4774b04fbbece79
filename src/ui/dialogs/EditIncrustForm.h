#pragma once
// The overlay settings window "Editer l'incrustation": a tool window that
// stays on top, not modal, in which the user edits what the preview draws
// over the picture while watching it: the font, the placement of the two
// lines, their outline, what they show (the datecode, the timecode or two
// patterns of the user's), the date formats and when the overlay shows.
//
// Settings, not state. Every control sets a setting (a typed action of the
// main window); the setting's apply handler below then keeps the controls in
// step and hands the change to the preview (OverlayTarget.h). The handlers
// run at load and at every change, whoever made it (this window, a script,
// the command line), so the window always shows the settings in force:
//
//   control                                 sets
//   FontComboBox1, cbSize, tbBold,          IncrustFont, through the working
//     tbItalic, tbUnderline, ColorButton      font (a copy the window composes)
//   tbLeftAlign, tbCenter, tbRightAlign,    OverlayAlignment (this window's;
//     tbSousTitre                             the subtitle one sets IncrustX 500)
//   tbBorder (menu 0 to 5)                  BorderSize
//   tbSetDatecode/Timecode/Perso and the    WhatIncrust 0, 1, 2
//     row buttons tbDatecode/Timecode/Perso
//   cbDatecode1, cbDatecode2                FormatDatecode1, FormatDatecode2
//   edPerso1, edPerso2 (every keystroke)    IncrustPerso1, IncrustPerso2
//   edDuree                                 DureeIncrustation
//   the radio buttons of "Quand incruster?" WhenIncrust 0 to 3
//
// A value the overlay cannot take never stays in a setting, whoever set it:
// a content, a rule or a border outside its range is refused (the value in
// force stays), a position (0..1000), a duration (0 to a day) or a font size
// (auto, or 1 to kMaxOverlayFontPoints) is held in range. The handler sets
// the action again to the value taken, so only good values are saved.
//
// The window is created once, lives for the whole run and is hidden, not
// destroyed: it shows while caEditerIncrust is checked. Closing it by its
// frame button unchecks caEditerIncrust (CloseRequested), whose handler
// hides it.
//
// Wiring it into the main window:
//   1. Create it once with the TSettings the window's setting actions write
//      (it reads WhatIncrust, WhenIncrust, DureeIncrustation, the patterns,
//      the formats and DecalageDisplay there) and the main window as parent
//      (it stays above it).
//   2. SetTarget with the preview's hooks (OverlayTarget.h).
//   3. Bind with the actions below, after the main window has set its own
//      handlers of them: Bind keeps those and runs them before the window's.
//      Bind shows the actions' current values at once; loading the settings
//      later runs the handlers again.
//   4. Call RefreshOverlayLines whenever the active file changes or the
//      display shift changes other than through daDecalageDisplay (the
//      time-shift dialog's live edits), and ApplyToRenderer then
//      RefreshOverlayLines whenever the preview creates a new overlay.
//   5. The burn-in command reads OverlayAlignment (any thread).

#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <optional>

#include "filters/OverlayText.h"
#include "framework/PrefsValues.h"
#include "ui/dialogs/OverlayTarget.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QToolBar;
class QToolButton;

namespace tavrel {

class TCheckAction;
class TColourButton;
class TDoubleAction;
class TDoubleAction;
class TFontAction;
class TIntegerAction;
class TSettings;
class TWidestringAction;

// The main window's actions whose values the window edits (the comments
// give their names in TUIActions). Any may be null: a control whose setting
// has no action then writes the TSettings itself (for the settings it holds)
// and runs the setting's handler, as the action would.
struct TEditIncrustActions {
    TFontAction* IncrustFont = nullptr;            // faIncrustFont
    TIntegerAction* WhatIncrust = nullptr;         // iaWhatIncrust
    TIntegerAction* WhenIncrust = nullptr;         // iaWhenIncrust
    TIntegerAction* DureeIncrustation = nullptr;   // iaDureeIncrustation
    TIntegerAction* BorderSize = nullptr;          // iaBorderSize
    TWidestringAction* IncrustPerso1 = nullptr;    // waPerso1
    TWidestringAction* IncrustPerso2 = nullptr;    // waperso2
    TWidestringAction* FormatDatecode1 = nullptr;  // waFormatdatecode1
    TWidestringAction* FormatDatecode2 = nullptr;  // waFormatDatecode2
    TIntegerAction* IncrustX = nullptr;            // iaIncrustX
    TIntegerAction* IncrustY = nullptr;            // iaIncrustY
    TCheckAction* EditerIncrust = nullptr;         // caEditerIncrust
    TCheckAction* AfficherIncrustation = nullptr;  // caAfficherIncrustation
    TDoubleAction* DecalageDisplay = nullptr;      // daDecalageDisplay
};

// The largest font size the overlay is drawn with, in points: a line of
// that size is already half as high as a PAL picture, and a size typed by
// mistake ("1600") would have every change draw pictures of gigabytes.
inline constexpr int kMaxOverlayFontPoints = 200;
// The longest display time handed to the overlay and the reader: a day.
inline constexpr int kMaxOverlayDurationSeconds = 86400;

// The size of IncrustFont that sizes the font from the picture's width.
inline constexpr int kAutomaticFontSize = -1;

// The size the overlay takes for a size of IncrustFont: every size of 0 or
// below is the automatic size (-1), a size above kMaxOverlayFontPoints is
// that size.
int HeldFontSize(int size);
// The overlay font of a font setting, with its size held as above.
TOverlayFont OverlayFontOf(const TFontValue& font);
// What the size list gives for a text: -1 for "auto", else the trimmed text
// as a whole number above 0, at most kMaxOverlayFontPoints; nothing for a
// text that is neither (the list then shows the size in force again).
std::optional<int> FontSizeFromText(const QString& text);
// What the size list shows for a size: "auto" for an automatic size.
QString FontSizeText(int size);
// What the duration edit gives: the trimmed text as a whole number of
// seconds, 0 when it does not read, held in 0..kMaxOverlayDurationSeconds.
int DurationFromText(const QString& text);

class TEditIncrustForm : public QWidget {
  public:
    explicit TEditIncrustForm(TSettings& settings, QWidget* parent = nullptr);
    ~TEditIncrustForm() override;

    void SetTarget(TOverlayTarget target);
    void Bind(const TEditIncrustActions& actions);
    const TEditIncrustActions& Actions() const { return m_actions; }

    // Called when the window is closed by its frame button (or Alt+F4);
    // Bind makes it uncheck caEditerIncrust. Without it the window hides.
    std::function<void()> CloseRequested;

    // --- Operations called from outside -------------------------------------
    // The line patterns in force (the datecode, the timecode, or the custom
    // patterns expanded for the shown video) with the date formats and the
    // display shift, handed to the preview; then the picture is refreshed
    // and the samples rebuilt for the shown video.
    void RefreshOverlayLines();
    // Gives the preview's overlay every setting the window keeps in step:
    // font, X, Y, alignment, rule, duration, border; and the reader its
    // rule and duration.
    void ApplyToRenderer();
    // 0 left, 1 centred, 2 right, 3 centred as a subtitle; not saved. Starts
    // as the overlay's own initial placement (right), so that the preview,
    // the buttons and a burn-in agree before the user chooses. Safe to read
    // on any thread.
    int OverlayAlignment() const { return m_alignment.load(); }

    // --- The settings' apply handlers (Bind hooks them) ---------------------
    void IncrustFontApply(const TFontValue& font);
    void WhatIncrustApply(int what);
    void WhenIncrustApply(int when);
    void DureeIncrustationApply(int seconds);
    void BorderSizeApply(int pixels);
    void IncrustPersoApply(int line, const QString& pattern);
    void FormatDatecodeApply(int line, const QString& format);
    void IncrustXApply(int x);
    void IncrustYApply(int y);
    // caEditerIncrust: shows the window with the overlay drawn permanently,
    // or hides it and gives the overlay back the rule of WhenIncrust.
    void EditerIncrustApply(bool editing);
    bool Editing() const { return m_editing; }

    // The font the controls compose before it becomes IncrustFont.
    const TFontValue& WorkingFont() const { return m_workingFont; }

    // --- The controls, for the tests ------------------------------------------
    QToolBar* PoliceBar() const { return m_policeBar; }
    QToolBar* AlignBar() const { return m_alignBar; }
    QFontComboBox* FontComboBox1() const { return m_fontList; }
    QComboBox* cbSize() const { return m_sizeList; }
    QToolButton* tbBold() const { return m_bold; }
    QToolButton* tbItalic() const { return m_italic; }
    QToolButton* tbUnderline() const { return m_underline; }
    TColourButton* ColorButton() const { return m_colour; }
    QToolButton* tbLeftAlign() const { return m_alignButtons[0]; }
    QToolButton* tbCenter() const { return m_alignButtons[1]; }
    QToolButton* tbRightAlign() const { return m_alignButtons[2]; }
    QToolButton* tbSousTitre() const { return m_alignButtons[3]; }
    QToolButton* tbBorder() const { return m_border; }
    QMenu* BorderMenu() const { return m_borderMenu; }
    QToolButton* tbSetContent(int what) const { return m_setContent[what]; }
    QToolButton* tbRowContent(int what) const { return m_rowContent[what]; }
    QComboBox* cbDatecode(int line) const { return m_formatLists[line - 1]; }
    QLineEdit* edPerso(int line) const { return m_persoEdits[line - 1]; }
    QLineEdit* edDuree() const { return m_duree; }
    QRadioButton* WhenButton(int when) const { return m_whenButtons[when]; }
    QGroupBox* gbQuand() const { return m_quand; }
    QLabel* Explanation() const { return m_explanation; }
    QLabel* CtrlNotice() const { return m_ctrlNotice; }
    QLabel* DatecodeSample() const { return m_samples[0]; }
    QLabel* TimecodeSample() const { return m_samples[1]; }
    QLabel* CustomSample() const { return m_samples[2]; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    // EditIncrustForm.cpp: the controls and their layout.
    void BuildControls();
    QWidget* BuildFontBar();
    QWidget* BuildAlignBar();
    QWidget* BuildTexts();
    void FitTexts();
    QWidget* BuildFormats();
    QWidget* BuildWhen();
    QWidget* BuildRows();
    void ConnectControls();

    // EditIncrustForm_Handlers.cpp: from the controls to the settings...
    void SetIncrustFont();
    void SizeChosen(const QString& text);
    void AlignmentClicked(int alignment);
    void SetBorderSize(int pixels);
    void SetWhatIncrust(int what);
    void SetWhenIncrust(int when);
    void SetFormat(int line, const QString& format);
    void SetPerso(int line, const QString& pattern);
    void DureeEdited();
    // ...and from the settings to the controls and the preview.
    void ShowFont(const TFontValue& font);
    void PressAlignment(int alignment);
    void PressContent(int what);
    void RebuildSamples();
    void PushDisplaySettings();
    Tdv_Superposer* Renderer() const;
    Tdv_sceneDetect* Reader() const;
    void Refresh();
    void RefreshWhenShown();
    bool OverlayShown() const;
    int WhatSetting() const;
    int WhenSetting() const;
    int DurationSetting() const;

    TSettings& m_settings;
    TOverlayTarget m_target;
    TEditIncrustActions m_actions;

    TFontValue m_workingFont;
    std::atomic<int> m_alignment;
    // The values in force, which a refused value leaves in place.
    int m_what = 0;
    int m_when = 0;
    int m_borderSize = 2;
    int m_x = 920;
    int m_y = 920;
    bool m_editing = false;
    bool m_placingSubtitle = false;
    bool m_placed = false;

    QToolBar* m_policeBar = nullptr;
    QToolBar* m_alignBar = nullptr;
    QFontComboBox* m_fontList = nullptr;
    QComboBox* m_sizeList = nullptr;
    QToolButton* m_bold = nullptr;
    QToolButton* m_italic = nullptr;
    QToolButton* m_underline = nullptr;
    TColourButton* m_colour = nullptr;
    std::array<QToolButton*, 4> m_alignButtons{};
    QButtonGroup* m_alignGroup = nullptr;
    QToolButton* m_border = nullptr;
    QMenu* m_borderMenu = nullptr;
    std::array<QToolButton*, 3> m_setContent{};
    std::array<QToolButton*, 3> m_rowContent{};
    QButtonGroup* m_setContentGroup = nullptr;
    QButtonGroup* m_rowContentGroup = nullptr;
    std::array<QComboBox*, 2> m_formatLists{};
    std::array<QLineEdit*, 2> m_persoEdits{};
    QLineEdit* m_duree = nullptr;
    QGroupBox* m_quand = nullptr;
    std::array<QRadioButton*, 4> m_whenButtons{};
    QButtonGroup* m_whenGroup = nullptr;
    QLabel* m_explanation = nullptr;
    QLabel* m_ctrlNotice = nullptr;
    std::array<QLabel*, 3> m_samples{};
};

}  // namespace tavrel
