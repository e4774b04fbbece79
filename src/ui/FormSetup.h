#pragma once
// Two small layout routines of the program's windows: centring a control in
// a rectangle, and the set-up every window gets when it is created (Arial,
// no automatic scaling, scaled to the screen's pixels per inch).

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tavrel {

// The pixels per inch the windows placed by pixel positions were drawn for.
inline constexpr int kDesignPixelsPerInch = 96;

// The top-left corner that centres a size in a rectangle: (left + right -
// width) / 2 and (top + bottom - height) / 2, the rectangle's right and bottom
// being its first column and row outside it, the division truncated toward
// zero (a control larger than the rectangle overhangs it on both sides).
QPoint CentredTopLeft(QSize size, const QRect& rectangle);
// Moves control (in its parent's coordinates) to the centre of rectangle.
void CentreControl(QWidget& control, const QRect& rectangle);

// The common set-up of a window at its creation: the font family becomes
// Arial (the size stays), and a window drawn for another number of pixels
// per inch than the screen has is scaled by screen over design: its size and
// the geometry of every child that no layout places. Children a layout
// places follow their fonts and need no scaling. Qt windows have no
// automatic scaling or scrolling of their own to switch off.
void NormaliseForm(QWidget& form, int screenPixelsPerInch,
                   int designPixelsPerInch = kDesignPixelsPerInch);
// The same for the screen the window is on.
void NormaliseForm(QWidget& form);

}  // namespace tavrel
