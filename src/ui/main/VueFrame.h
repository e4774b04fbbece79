#pragma once
// The video view of the main window. For now it shows, in the picture's
// place, the messages of the view: why a file cannot be shown, or, while
// the picture is not built yet, the heading "Vidéo non disponible" in the
// rectangle the picture of the active file will take. The slider, the
// position label and the overlay handle exist already, hidden, so that the
// three states of the view (message instead of the picture, message over a
// picture whose sound plays, picture) switch the same controls the preview
// will use.

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "framework/LinkEdit.h"

class QFrame;
class QLabel;
class QSlider;

namespace tavrel {

class TaviFichier;

// The message label of the video view: read-only text that never scrolls,
// never shows a caret and lets the keys go by untouched.
class TVueMessageEdit : public TLinkEdit {
  public:
    explicit TVueMessageEdit(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
};

class TVueFrame : public QWidget {
  public:
    enum class TState { Empty = 1, Unavailable, Notice, Video };

    explicit TVueFrame(QWidget* parent = nullptr);

    // The record shown; null for none. The view does not keep it alive
    // beyond the window's ActiveFichier.
    void SetActiveFichier(std::shared_ptr<const TaviFichier> file) { m_file = std::move(file); }

    // The message of code in the picture's place: the picture's controls
    // hidden. Without an active file the text stays as it was.
    void ShowUnavailable(int code);
    // The message over a picture whose sound plays: the slider and the
    // position label stay.
    void ShowNotice(int code);
    // The picture itself: the message hidden.
    void ShowVideo();
    // Lays the picture's rectangle out for the active file: the largest
    // rectangle of its aspect in the frame less a margin of 25 pixels (and
    // the position label), the message centred in it.
    void PlaceVideo();

    // The separator line on the side of the file list.
    void SetListOnLeft(bool left);

    TState State() const { return m_state; }
    QRect VideoRect() const { return m_videoRect; }
    TVueMessageEdit* rxVue() const { return m_rxVue; }
    QWidget* Panel1() const { return m_panel; }
    QSlider* tb() const { return m_tb; }
    QLabel* labTimeStamp() const { return m_labTimeStamp; }
    QFrame* Shape1() const { return m_shape; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // The text of code for the active file; false when there is none.
    bool ComposeMessage(int code);
    void FitMessage(const QRect& box);

    std::shared_ptr<const TaviFichier> m_file;
    QWidget* m_panel = nullptr;
    TVueMessageEdit* m_rxVue = nullptr;
    QSlider* m_tb = nullptr;
    QLabel* m_labTimeStamp = nullptr;
    QFrame* m_shape = nullptr;
    QFrame* m_bevelLeft = nullptr;
    QFrame* m_bevelRight = nullptr;
    QRect m_videoRect;
    TState m_state = TState::Empty;
};

}  // namespace tavrel
