#pragma once
// The video view of the main window: the preview's picture in the video
// window "vw", laid out in the largest rectangle of the picture's display
// aspect that the frame holds (less a margin of 25 pixels and the position
// label); the position slider above it, the position label below it, the
// corner handle and, while the overlay is edited, the two sliders of the
// overlay's position along its bottom and right edges. When the file cannot
// be shown, a message takes the picture's place (or lies over it while its
// sound plays).
//
// The view is what the preview tells what to show (TPreviewView). Its 40 ms
// timer "timer1" drives the window's refresh of the frame texts; the view
// computes them (Timer1Timer) from the picture on screen.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>

#include "framework/LinkEdit.h"
#include "pipelines/Preview.h"
#include "ui/main/FrameTexts.h"

class QFrame;
class QLabel;
class QSlider;
class QTimer;

namespace tavrel {

class TaviFichier;
class TVideoWindow;

// The message label of the video view: read-only text that never scrolls,
// never shows a caret and lets the keys go by untouched.
class TVueMessageEdit : public TLinkEdit {
  public:
    explicit TVueMessageEdit(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class TVueFrame : public QWidget, public TPreviewView {
  public:
    enum class TState { Empty = 1, Unavailable, Notice, Video };

    explicit TVueFrame(QWidget* parent = nullptr);
    ~TVueFrame() override;

    // The record shown; null for none. The view does not keep it alive
    // beyond the window's ActiveFichier.
    // Until its first picture says otherwise, the picture's display size is
    // the record's.
    void SetActiveFichier(std::shared_ptr<const TaviFichier> file);
    // The preview whose positions the slider, the steps and the refresh use;
    // null for none. It must outlive the view or be unset first.
    void SetPreview(Tviewdm* preview) { m_preview = preview; }
    // The display format of the datecodes (the setting FormatAfficherDatecode).
    void SetDatecodeFormat(std::function<QString()> format) { m_format = std::move(format); }

    // --- What the preview tells the view ---------------------------------------------
    // The message of code in the picture's place: the picture's controls
    // hidden. Without an active file the text stays as it was.
    void ShowUnavailable(int code) override;
    // The message over a picture whose sound plays: the slider and the
    // position label stay.
    void ShowNotice(int code) override;
    // The picture itself: the message hidden, the refresh running.
    void ShowVideo() override;
    void ShowPicture(const TPreviewPicture& picture) override;
    void PositionShown() override;
    // Handed on to OnPlayState after the current event.
    void PostPlayState(int state) override;

    // Lays the picture's rectangle out for the active file: the largest
    // rectangle of its aspect in the frame less a margin of 25 pixels (and
    // the position label), the message centred in it; in full screen, the
    // largest one of the screen, on the backing window.
    void PlaceVideo();

    // --- Refresh and positions ------------------------------------------------------------
    // The frame texts of the picture on screen and the slider's position.
    void Timer1Timer(TUpdateInfo& info);
    // Puts the slider on position without seeking.
    void SetSliderPosition(int position);
    // The six steps and the two ends of the play range.
    void aeAvanceLow();
    void aeReculeLow();
    void aeAvanceMedium();
    void aeReculeMedium();
    void aeAvanceHigh();
    void aeReculeHigh();
    void aeAvanceEnd();
    void aeReculeStart();

    // --- Overlay editing ---------------------------------------------------------------
    // Shows the two position sliders (and hides the position label), or the
    // reverse.
    void SetIncrustEditing(bool editing);
    bool IncrustEditing() const { return m_incrustEditing; }
    // Puts the sliders on the overlay's anchor (thousandths) without
    // telling anyone.
    void SetIncrustPosition(int x, int y);

    // --- Full screen -------------------------------------------------------------------
    // Moves the video window onto backing (a full-screen window) or back.
    void EnterFullScreen(QWidget* backing);
    void LeaveFullScreen();
    bool FullScreen() const { return m_backing != nullptr; }

    // The separator line on the side of the file list.
    void SetListOnLeft(bool left);

    // --- What the view tells the window ----------------------------------------------
    // timer1's tick (the window's Timerproc), also run after each step.
    std::function<void()> OnTick;
    // UM_PLAYSTATE: 0 paused, 1 to play on.
    std::function<void(int)> OnPlayState;
    // A press on the corner handle.
    std::function<void()> OnShapeClicked;
    // The user moved an overlay slider: the anchor in thousandths (Y from
    // the top).
    std::function<void(int)> OnIncrustX;
    std::function<void(int)> OnIncrustY;
    // An overlay slider is pressed, then released.
    std::function<void()> OnIncrustSliderPressed;
    std::function<void()> OnIncrustSliderReleased;

    TState State() const { return m_state; }
    QRect VideoRect() const { return m_videoRect; }
    TVueMessageEdit* rxVue() const { return m_rxVue; }
    QWidget* Panel1() const { return m_panel; }
    TVideoWindow* vw() const { return m_vw; }
    QSlider* tb() const { return m_tb; }
    QLabel* labTimeStamp() const { return m_labTimeStamp; }
    QFrame* Shape1() const { return m_shape; }
    QSlider* incrustHorz() const { return m_incrustHorz; }
    QSlider* incrustVert() const { return m_incrustVert; }
    QTimer* timer1() const { return m_timer1; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The text of code for the active file; false when there is none.
    bool ComposeMessage(int code);
    void FitMessage(const QRect& box);
    void ShowVideoWindow(bool shown);
    void Step(int frames, std::int64_t hns);
    void SeekEnd(bool toStop);
    void tbChanged(int value);
    void UpdateSliderFromPreview();
    double FrameRate() const;

    std::shared_ptr<const TaviFichier> m_file;
    Tviewdm* m_preview = nullptr;
    std::function<QString()> m_format;
    QWidget* m_panel = nullptr;
    TVideoWindow* m_vw = nullptr;
    TVueMessageEdit* m_rxVue = nullptr;
    QSlider* m_tb = nullptr;
    QLabel* m_labTimeStamp = nullptr;
    QFrame* m_shape = nullptr;
    QSlider* m_incrustHorz = nullptr;
    QSlider* m_incrustVert = nullptr;
    QFrame* m_bevelLeft = nullptr;
    QFrame* m_bevelRight = nullptr;
    QTimer* m_timer1 = nullptr;
    QPointer<QWidget> m_backing;
    QRect m_videoRect;
    // The display size of the last picture (its pixels times their aspect);
    // empty before the first one of the file.
    QSize m_pictureSize;
    TState m_state = TState::Empty;
    bool m_settingSlider = false;
    bool m_incrustEditing = false;
};

}  // namespace tavrel
