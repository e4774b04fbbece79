/*
 * Checks the two form-setup helpers: centring a control over a rectangle, both as a pure
 * computation and as applied to a real child widget, and normalising a form's font and geometry to
 * the screen density. Both scaled and layout-managed windows are covered.
 */
#include "ui/FormSetup.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrel {
namespace {

// The top-left is (2·left + width − size) / 2 with C++ integer division. For 11 in 100 that gives
// (0 + 100 − 11) / 2 = 44, and for size 1 in a rectangle at −5 of width 2 it gives (−10 + 2 − 1) /
// 2 = −4.
TEST(CentreControl, CentresAndTruncatesTowardZero) {
    struct Case {
        QSize size;
        QRect rectangle;
        QPoint topLeft;
    };
    const Case cases[] = {
        {{10, 10}, QRect(0, 0, 100, 50), {45, 20}},
        {{11, 11}, QRect(0, 0, 100, 50), {44, 19}},  // 89 / 2
        {{10, 10}, QRect(20, 30, 100, 50), {65, 50}},
        // Larger than the rectangle: it overhangs on both sides.
        {{120, 70}, QRect(0, 0, 100, 50), {-10, -10}},
        // A negative sum rounds toward zero: -9 / 2 is -4, not -5.
        {{1, 1}, QRect(-5, -5, 2, 2), {-4, -4}},
    };
    for (const Case& c : cases) {
        // Streaming the width into the assertion tells which case failed.
        EXPECT_EQ(CentredTopLeft(c.size, c.rectangle), c.topLeft) << c.size.width();
        QWidget parent;
        // The control has a parent, so pos() is relative to that parent and can be compared
        // straight with the computed point.
        QWidget control(&parent);
        control.resize(c.size);
        CentreControl(control, c.rectangle);
        EXPECT_EQ(control.pos(), c.topLeft);
    }
}

TEST(NormaliseForm, ArialAndScaledWhenTheScreenIsDenser) {
    QWidget form;
    QFont font = form.font();
    font.setPointSize(11);
    form.setFont(font);
    form.resize(400, 300);
    auto* button = new QPushButton(QStringLiteral("OK"), &form);
    button->setGeometry(10, 20, 100, 30);
    auto* panel = new QWidget(&form);
    panel->setGeometry(0, 100, 200, 100);
    auto* inner = new QLabel(QStringLiteral("texte"), panel);
    inner->setGeometry(4, 8, 60, 20);

    // At 144 pixels per inch every size and position grows by 1.5: 400×300 becomes 600×450 and the
    // button's 10,20,100,30 becomes 15,30,150,45.
    NormaliseForm(form, 144);
    EXPECT_EQ(form.font().family(), "Arial");
    EXPECT_EQ(form.font().pointSize(), 11) << "the size stays";
    EXPECT_EQ(form.size(), QSize(600, 450));
    EXPECT_EQ(button->geometry(), QRect(15, 30, 150, 45));
    EXPECT_EQ(panel->geometry(), QRect(0, 150, 300, 150));
    // Grandchildren are scaled too, in their own parent's coordinates, so 4,8,60,20 becomes
    // 6,12,90,30 inside the panel.
    EXPECT_EQ(inner->geometry(), QRect(6, 12, 90, 30));

    // The same density as the design: only the font.
    QWidget same;
    same.resize(400, 300);
    NormaliseForm(same, kDesignPixelsPerInch);
    EXPECT_EQ(same.size(), QSize(400, 300));
    EXPECT_EQ(same.font().family(), "Arial");

    // A window laid out by a layout follows its fonts: no geometry is set.
    QWidget laidOut;
    auto* layout = new QVBoxLayout(&laidOut);
    auto* label = new QLabel(QStringLiteral("texte"), &laidOut);
    layout->addWidget(label);
    laidOut.resize(300, 200);
    // Even at twice the density the resized window keeps 300×200 because its layout owns the
    // geometry. The font family still reaches the child label.
    NormaliseForm(laidOut, 192);
    EXPECT_EQ(laidOut.size(), QSize(300, 200));
    EXPECT_EQ(label->font().family(), "Arial") << "children take the window's font";
}

}  // namespace
}  // namespace tavrel
