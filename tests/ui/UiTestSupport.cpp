/*
 * Finds the visible controls of a window whose text lacks the room it asks for or reaches outside
 * the window, and saves a picture of a window into a folder fixed at build time. ClippedTexts
 * reads each control's text through TextOf, compares its size with its size hints and its place
 * with the window's rectangle, and reports each misfit on one line. Both functions handle pending
 * events first, so the layout they read is current.
 */
#include "UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace tavrel::test {

namespace {

// Only labels, abstract buttons (check boxes and radio buttons among them) and group titles give a
// text; any other widget gives an empty string, which the caller skips.
QString TextOf(QWidget* w) {
    if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(w)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(w)) return group->title();
    return {};
}

}  // namespace

QStringList ClippedTexts(QWidget& window) {
    QApplication::processEvents();
    QStringList clipped;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        const QString text = TextOf(w);
        if (text.isEmpty()) continue;
        const QSize wanted =
            w->minimumSizeHint().expandedTo(qobject_cast<QGroupBox*>(w) ? QSize() : w->sizeHint());
        // The control's rectangle in the window's coordinates, so a control nested in other
        // widgets is checked against the window's own edges.
        const QRect inWindow(w->mapTo(&window, QPoint(0, 0)), w->size());
        if (w->width() < wanted.width() || w->height() < wanted.height() ||
            !window.rect().contains(inWindow))
            clipped << QStringLiteral("%1 '%2' (%3x%4, wants %5x%6)")
                           .arg(w->objectName(), text)
                           .arg(w->width())
                           .arg(w->height())
                           .arg(wanted.width())
                           .arg(wanted.height());
    }
    return clipped;
}

bool SavePicture(QWidget& window, const QString& name) {
    const QDir folder(QStringLiteral(TAVREL_UI_PICTURES_DIR));
    if (!folder.mkpath(QStringLiteral("."))) return false;
    QApplication::processEvents();
    return window.grab().save(folder.filePath(name + QStringLiteral(".png")));
}

}  // namespace tavrel::test
