/*
 * Draws the icons of the overlay settings window with QPainter instead of loading pictures. Each
 * icon is a drawing function on a 24-unit grid, wrapped in a QIconEngine that scales it onto the
 * largest centred square of the requested rect. The engine chooses the ink from the mode: greys
 * when disabled, and otherwise a dark line colour with a blue accent. DrawingOf maps each
 * TOverlayIcon to its drawing, and Lines builds the three alignment pictures from one shape. The
 * two colour icons capture their colour inside the drawing.
 */
#include "ui/dialogs/OverlayIcons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace tavrel {

namespace {

// This is the side of the drawing grid. Every coordinate below lies in 0 to 24 and is scaled to
// the real size.
constexpr double kGrid = 24.0;

// Holds the two colours a drawing uses, plus the disabled flag, so that drawings which fill with
// fixed colours can grey those too.
struct TInk {
    QColor Line;
    QColor Accent;
    bool Disabled = false;
};

using TDrawing = std::function<void(QPainter&, const TInk&)>;

class TDrawnIconEngine : public QIconEngine {
  public:
    explicit TDrawnIconEngine(TDrawing drawing) : m_drawing(std::move(drawing)) {}

    // Worked example: a 32 x 24 rect gives side 24, an x offset of 4 and a scale of 1, while a 48
    // x 48 rect gives scale 2. The State argument is ignored, so on and off look the same.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kGrid, side / kGrid);
        const TInk ink = mode == QIcon::Disabled
                             ? TInk{QColor(0xA8, 0xA8, 0xA8), QColor(0xC4, 0xC4, 0xC4), true}
                             : TInk{QColor(0x2E, 0x3A, 0x48), QColor(0x1F, 0x6F, 0xC5), false};
        m_drawing(*painter, ink);
        // restore undoes the translate, the scale and the pens, brushes and fonts the drawing set,
        // leaving the caller's painter as it was.
        painter->restore();
    }

    // Paints into a transparent pixmap of exactly the size asked for, so the strips outside the
    // centred square stay see-through.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // The clone gets a copy of the drawing function, together with any colour it captured.
    QIconEngine* clone() const override { return new TDrawnIconEngine(m_drawing); }
    QString key() const override { return QStringLiteral("tavrel-overlay-drawn"); }

  private:
    TDrawing m_drawing;
};

QIcon Drawn(TDrawing drawing) {
    return QIcon(new TDrawnIconEngine(std::move(drawing)));
}

// Every stroke uses round caps and joins. The width is in grid units, so it scales with the icon.
QPen Line(const QColor& colour, double width = 1.8) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Segment(QPainter& p, const QColor& colour, QPointF a, QPointF b, double width = 1.8) {
    p.setPen(Line(colour, width));
    p.drawLine(a, b);
}

void Glyph(QPainter& p, const QColor& colour, const QString& text, const QRectF& box,
           double pixelSize, bool bold = true) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(bold);
    // The pixel size is in grid units and is truncated to an int, so 15.7 would become 15.
    font.setPixelSize(static_cast<int>(pixelSize));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, Qt::AlignCenter, text);
}

// Two lines of text, the long one above, the short one under it, set
// against each other the way the overlay sets them (left edges, centres or
// right edges together), with the anchor under line 2, on which the overlay
// centres it.
TDrawing Lines(int alignment) {
    return [alignment](QPainter& p, const TInk& ink) {
        const double x1 = 3, width1 = 18, width2 = 10;
        const double x2 = alignment == 0   ? x1
                          : alignment == 1 ? x1 + (width1 - width2) / 2
                                           : x1 + width1 - width2;
        const double anchor = x2 + width2 / 2;
        Segment(p, ink.Line, {x1, 6.5}, {x1 + width1, 6.5}, 2.6);
        Segment(p, ink.Line, {x2, 12}, {x2 + width2, 12}, 2.6);
        Segment(p, ink.Accent, {anchor, 15.5}, {anchor, 21.5}, 1.5);
        Segment(p, ink.Accent, {anchor - 2.5, 18.5}, {anchor + 2.5, 18.5}, 1.5);
    };
}

// A value outside the enum falls out of the switch to the empty drawing, which gives a blank icon.
TDrawing DrawingOf(TOverlayIcon icon) {
    switch (icon) {
        case TOverlayIcon::AlignLeft:
            return Lines(0);
        case TOverlayIcon::AlignCentre:
            return Lines(1);
        case TOverlayIcon::AlignRight:
            return Lines(2);
        case TOverlayIcon::AlignSubtitle:
            return [](QPainter& p, const TInk& ink) {
                p.setPen(Line(ink.Line, 1.6));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 1.5, 1.5);
                Segment(p, ink.Accent, {7, 13.5}, {17, 13.5}, 2.2);
                Segment(p, ink.Accent, {9, 17}, {15, 17}, 2.2);
            };
        case TOverlayIcon::Border:
            return [](QPainter& p, const TInk& ink) {
                QFont font(QStringLiteral("Arial"));
                font.setBold(true);
                font.setPixelSize(19);
                QPainterPath letter;
                letter.addText(0, 0, font, QStringLiteral("A"));
                const QRectF box = letter.boundingRect();
                // The path is made at the origin and then moved so that its bounding box is
                // centred on 12,12.
                letter.translate(12 - box.center().x(), 12 - box.center().y());
                // The letter is drawn twice. The first pass uses a 3.2-wide stroke plus a fill in
                // the line colour. The second fills with no pen in white, or light grey when
                // disabled, covering the inside so only a ring about 1.6 wide stays around the
                // letter.
                p.setPen(QPen(ink.Line, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(ink.Line);
                p.drawPath(letter);
                p.setPen(Qt::NoPen);
                p.setBrush(ink.Disabled ? QColor(0xF0, 0xF0, 0xF0) : QColor(Qt::white));
                p.drawPath(letter);
            };
        case TOverlayIcon::Datecode:
            return [](QPainter& p, const TInk& ink) {
                p.setPen(Line(ink.Line, 1.6));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 1.5, 1.5);
                Segment(p, ink.Line, {3.5, 9.5}, {20.5, 9.5}, 1.6);
                Segment(p, ink.Line, {8, 3}, {8, 6.5}, 1.8);
                Segment(p, ink.Line, {16, 3}, {16, 6.5}, 1.8);
                p.setPen(Qt::NoPen);
                p.setBrush(ink.Accent);
                // A 3 x 2 grid of accent squares 2.6 wide and 4 units apart: x at 6.5, 10.5 and
                // 14.5, y at 11.8 and 15.8.
                for (int row = 0; row < 2; ++row)
                    for (int col = 0; col < 3; ++col)
                        p.drawRect(QRectF(6.5 + col * 4, 11.8 + row * 4, 2.6, 2.6));
            };
        case TOverlayIcon::Timecode:
            return [](QPainter& p, const TInk& ink) {
                p.setPen(Line(ink.Line, 1.6));
                p.setBrush(Qt::NoBrush);
                // A face of radius 8.5 at the centre, with one hand pointing up and an accented
                // hand pointing down to the right.
                p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
                Segment(p, ink.Line, {12, 12}, {12, 6.5}, 1.8);
                Segment(p, ink.Accent, {12, 12}, {16, 14.5}, 2.2);
            };
        case TOverlayIcon::Custom:
            return [](QPainter& p, const TInk& ink) {
                Glyph(p, ink.Line, QStringLiteral("T"), QRectF(1, 1, 14, 16), 15);
                Segment(p, ink.Accent, {11, 21}, {21, 11}, 3);
                p.setPen(Qt::NoPen);
                p.setBrush(ink.Line);
                // A filled triangle in the line colour closes the lower-left end of the diagonal
                // accent stroke.
                QPainterPath tip;
                tip.moveTo(9.2, 22.8);
                tip.lineTo(10, 20);
                tip.lineTo(12, 22);
                tip.closeSubpath();
                p.drawPath(tip);
            };
    }
    return [](QPainter&, const TInk&) {};
}

}  // namespace

QIcon OverlayIcon(TOverlayIcon icon) {
    return Drawn(DrawingOf(icon));
}

QIcon FontColourIcon(const QColor& colour) {
    return Drawn([colour](QPainter& p, const TInk& ink) {
        Glyph(p, ink.Line, QStringLiteral("A"), QRectF(0, 0, 24, 17), 16);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 0.8));
        // When disabled, the accent grey replaces the captured colour in the bar under the letter.
        p.setBrush(ink.Disabled ? ink.Accent : colour);
        p.drawRect(QRectF(3, 17.5, 18, 4.5));
    });
}

QIcon ColourSwatchIcon(const QColor& colour) {
    // The ink is ignored, so the swatch keeps its colour even in the disabled mode.
    return Drawn([colour](QPainter& p, const TInk&) {
        p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
        p.setBrush(colour);
        p.drawRect(QRectF(2.5, 2.5, 19, 19));
    });
}

}  // namespace tavrel
