#pragma once
// The overlay's lines drawn the straightforward way, straight into the
// picture: each line (2b + 1)² times in the border colour, one drawing per
// offset, then once in its colour, placed by the alignment table. The
// overlay's cached drawing must give the same picture; the benchmark times
// both.

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include "filters/OverlayText.h"
#include "filters/Superposer.h"

namespace tavrel::test {

// Draws line1 and line2 into picture (QImage::Format_RGB888).
inline void DrawReferenceOverlay(QImage& picture, const QString& line1, const QString& line2,
                                 const TSuperposerSettings& s) {
    const TOverlayTextStyle style =
        ResolveOverlayStyle(s.Font, picture.width(), s.BorderSize, s.BorderColor);
    const QFontMetrics metrics(style.Font);
    const int W = picture.width();
    const int h = style.LineHeight;
    const int w1 = line1.isEmpty() ? 0 : metrics.horizontalAdvance(line1);
    const int w2 = line2.isEmpty() ? 0 : metrics.horizontalAdvance(line2);
    const int ax = W * s.X / 1000;
    const int ay = picture.height() * s.Y / 1000;
    int x1 = 0;
    int x2 = 0;
    switch (s.Alignment) {
        case 0:
            x1 = ax - w2 / 2;
            x2 = ax - w2 / 2;
            break;
        case 1:
            x1 = ax - w1 / 2;
            x2 = ax - w2 / 2;
            break;
        case 2:
            x1 = ax + w2 / 2 - w1;
            x2 = ax - w2 / 2;
            break;
        default:
            x1 = (W - w1) / 2;
            x2 = (W - w2) / 2;
            break;
    }
    QPainter painter(&picture);
    painter.setFont(style.Font);
    const auto draw = [&](const QString& text, int x, int y) {
        if (text.isEmpty()) return;
        const int b = style.BorderSize;
        painter.setPen(style.BorderColor);
        for (int dy = -b; dy <= b && b > 0; ++dy)
            for (int dx = -b; dx <= b; ++dx)
                painter.drawText(QPoint(x + dx, y + dy + style.Ascent), text);
        painter.setPen(style.TextColor);
        painter.drawText(QPoint(x, y + style.Ascent), text);
    };
    draw(line1, x1, ay - 2 * h);
    draw(line2, x2, ay - h);
}

}  // namespace tavrel::test
