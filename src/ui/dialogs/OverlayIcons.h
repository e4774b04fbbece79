#pragma once
// The pictures of the overlay settings window, drawn in code on a grid of
// 24 x 24 (sharp at every size): the four line placements, the outline
// size, the three contents of the overlay and the font colour. A disabled
// icon is drawn in grey.

#include <QColor>
#include <QIcon>

namespace tavrel {

enum class TOverlayIcon {
    AlignLeft = 1,
    AlignCentre,
    AlignRight,
    AlignSubtitle,
    Border,
    Datecode,
    Timecode,
    Custom,
};

QIcon OverlayIcon(TOverlayIcon icon);

// The letter "A" over a bar of the colour: the face of the colour button.
QIcon FontColourIcon(const QColor& colour);

// A square of the colour with a thin frame: an entry of the palette.
QIcon ColourSwatchIcon(const QColor& colour);

}  // namespace tavrel
