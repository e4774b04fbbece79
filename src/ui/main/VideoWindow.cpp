/*
 * Draws the video picture it is given, passes mouse input to callbacks set by its owner, and
 * provides a frameless black full-screen window that passes its keys on to another widget.
 * TVideoWindow keeps the last picture and schedules a repaint on each change; with no picture it
 * paints black. A left press starts a drag, and move and release are reported only while that drag
 * lasts. TPlaque refuses to close itself and calls OnClose instead.
 */
#include "ui/main/VideoWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tavrel {

TVideoWindow::TVideoWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vw"));
    // Every paint covers the whole rectangle, with black or with the stretched picture, so Qt need
    // not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void TVideoWindow::SetPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void TVideoWindow::ClearPicture() {
    m_picture = QImage();
    update();
}

void TVideoWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The rectangle has the picture's display aspect: stretching the stored
    // pixels over it is what gives them their aspect ratio.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), m_picture);
}

void TVideoWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The flag ties move and release reports to a left press that began in this widget.
    m_pressed = true;
    if (OnPress) OnPress(event->position().toPoint());
}

void TVideoWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressed && OnMove) OnMove(event->position().toPoint());
}

void TVideoWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A release that follows no left press here goes to QWidget's own handling.
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (OnRelease) OnRelease(event->position().toPoint());
}

void TVideoWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnDoubleClick) {
        OnDoubleClick();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void TVideoWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (!OnContextMenu) return QWidget::contextMenuEvent(event);
    // The position is given in global coordinates, as a popup menu needs.
    OnContextMenu(event->globalPos());
}

TPlaque::TPlaque(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("Tplaque"));
    setWindowTitle(QStringLiteral("Tavrel plein écran"));
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setFocusPolicy(Qt::StrongFocus);
}

void TPlaque::Forward(QKeyEvent* event) {
    if (!m_keyTarget) return;
    // A new event with the same type, key, modifiers, text, repeat flag and count is sent
    // synchronously to the target; with no target set, keys are dropped.
    QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                   event->isAutoRepeat(), static_cast<quint16>(event->count()));
    QApplication::sendEvent(m_keyTarget, &copy);
}

void TPlaque::keyPressEvent(QKeyEvent* event) {
    Forward(event);
}

void TPlaque::keyReleaseEvent(QKeyEvent* event) {
    Forward(event);
}

void TPlaque::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; OnClose decides what happens next.
    event->ignore();
    if (OnClose) OnClose();
}

}  // namespace tavrel
