#include "ui/FormSetup.h"

#include <QLayout>
#include <QWidget>

namespace tavrel {

namespace {

int Scaled(int value, int screen, int design) {
    return static_cast<int>(static_cast<long long>(value) * screen / design);
}

QRect ScaledRect(const QRect& r, int screen, int design) {
    return QRect(Scaled(r.x(), screen, design), Scaled(r.y(), screen, design),
                 Scaled(r.width(), screen, design), Scaled(r.height(), screen, design));
}

// Children of a widget without a layout sit where their geometry says; the
// children of a widget with a layout are placed by it.
void ScaleChildren(QWidget& parent, int screen, int design) {
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow()) continue;
        if (!parent.layout()) child->setGeometry(ScaledRect(child->geometry(), screen, design));
        ScaleChildren(*child, screen, design);
    }
}

}  // namespace

QPoint CentredTopLeft(QSize size, const QRect& rectangle) {
    // QRect's right() and bottom() are the last column and row inside.
    const int right = rectangle.x() + rectangle.width();
    const int bottom = rectangle.y() + rectangle.height();
    return QPoint((rectangle.x() + right - size.width()) / 2,
                  (rectangle.y() + bottom - size.height()) / 2);
}

void CentreControl(QWidget& control, const QRect& rectangle) {
    control.move(CentredTopLeft(control.size(), rectangle));
}

void NormaliseForm(QWidget& form, int screenPixelsPerInch, int designPixelsPerInch) {
    QFont font = form.font();
    font.setFamilies({QStringLiteral("Arial")});
    form.setFont(font);
    if (screenPixelsPerInch <= 0 || designPixelsPerInch <= 0 ||
        screenPixelsPerInch == designPixelsPerInch)
        return;
    if (!form.layout()) {
        form.resize(Scaled(form.width(), screenPixelsPerInch, designPixelsPerInch),
                    Scaled(form.height(), screenPixelsPerInch, designPixelsPerInch));
        ScaleChildren(form, screenPixelsPerInch, designPixelsPerInch);
    }
}

void NormaliseForm(QWidget& form) {
    NormaliseForm(form, form.logicalDpiY());
}

}  // namespace tavrel
