#pragma once
// The video window of the main window ("vw"): paints the preview's latest
// picture stretched over its whole rectangle, which the layout gives the
// picture's display aspect (so the pixel aspect ratio of DV, 4:3 or 16:9,
// PAL or NTSC, comes out right). Black while there is no picture. And the
// black borderless backing window ("Tplaque") it moves onto in full screen.

#include <QImage>
#include <QWidget>
#include <functional>

namespace tavrel {

class TVideoWindow : public QWidget {
  public:
    explicit TVideoWindow(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    void ClearPicture();
    const QImage& Picture() const { return m_picture; }

    // The mouse on the picture, in its own coordinates (overlay editing).
    std::function<void(QPoint)> OnPress;
    std::function<void(QPoint)> OnMove;
    std::function<void(QPoint)> OnRelease;
    // A double click (full screen on and off).
    std::function<void()> OnDoubleClick;
    // The context menu, at a global position; the parent's when empty.
    std::function<void(QPoint)> OnContextMenu;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QImage m_picture;
    bool m_pressed = false;
};

// Black, borderless, the whole screen: shown behind the video in full
// screen. The keys it gets go on to another widget (the file list), so that
// the arrow keys still change the active file; closing it only hides it.
class TPlaque : public QWidget {
  public:
    explicit TPlaque(QWidget* parent = nullptr);

    void SetKeyTarget(QWidget* target) { m_keyTarget = target; }
    std::function<void()> OnClose;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Forward(QKeyEvent* event);

    QWidget* m_keyTarget = nullptr;
};

}  // namespace tavrel
