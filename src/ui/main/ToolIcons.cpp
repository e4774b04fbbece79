/*
 * Builds icons from drawing functions: DrawingOf maps each TToolIcon to a lambda that paints on a
 * 24-unit grid with two inks, and TDrawnIconEngine centres and scales that grid into whatever
 * rectangle Qt asks for, choosing grey inks for the disabled mode. ToolIcon and ApplicationIcon
 * wrap such an engine in a QIcon, so every paint or pixmap request draws the shapes again at the
 * size asked for. The helpers set the pen, and Stroke and Fill also the brush, before they draw,
 * so a lambda need not reset painter state between shapes. DrawEmptyPagePicture is separate: it
 * paints directly in device pixels inside the given rectangle and does not use the grid.
 */
#include "ui/main/ToolIcons.h"

#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace tavrel {

namespace {

// Side of the square coordinate space every drawing uses; paint scales it to the target, so on a
// 48-pixel icon one grid unit is 2 pixels.
constexpr double kGrid = 24.0;

// The pair of colours a drawing receives: Line for outlines and Accent for the highlighted part;
// paint picks one pair for the disabled mode and another for every other mode.
struct TInk {
    QColor Line;
    QColor Accent;
};

using TDrawing = std::function<void(QPainter&, const TInk&)>;

// Paints a drawing of the 24 x 24 grid at any size; the disabled mode in
// greys.
class TDrawnIconEngine : public QIconEngine {
  public:
    explicit TDrawnIconEngine(TDrawing drawing) : m_drawing(std::move(drawing)) {}

    // The state argument is ignored, so on and off look alike; save and restore around the drawing
    // hand the caller back its transform, pen and brush unchanged.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The shorter side keeps the drawing square: in a 40 x 24 rectangle at the origin side is
        // 24, the translation is 8 pixels right and 0 down, and the scale is 1, leaving equal
        // margins left and right.
        const double side = std::min(rect.width(), rect.height());
        painter->translate(rect.x() + (rect.width() - side) / 2.0,
                           rect.y() + (rect.height() - side) / 2.0);
        painter->scale(side / kGrid, side / kGrid);
        // Only QIcon::Disabled gets the grey pair; Normal, Active and Selected all share the other
        // pair.
        const TInk ink = mode == QIcon::Disabled
                             ? TInk{QColor(0xA8, 0xA8, 0xA8), QColor(0xC4, 0xC4, 0xC4)}
                             : TInk{QColor(0x2E, 0x3A, 0x48), QColor(0x1F, 0x6F, 0xC5)};
        m_drawing(*painter, ink);
        painter->restore();
    }

    // Renders through paint into a transparent pixmap of exactly the requested size, so a
    // non-square size gets the centred square drawing with clear margins.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // The clone gets its own copy of the drawing function; the lambdas capture at most the icon
    // value, so a clone draws the same picture.
    QIconEngine* clone() const override { return new TDrawnIconEngine(m_drawing); }
    QString key() const override { return QStringLiteral("tavrel-drawn"); }

  private:
    TDrawing m_drawing;
};

// Every stroke has round caps and joins; widths are in grid units because the painter is already
// scaled, so the default 1.6 becomes 3.2 pixels on a 48-pixel icon.
QPen Line(const QColor& colour, double width = 1.6) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Outline only: the brush is cleared so a closed path is not filled with a brush an earlier Fill
// left behind.
void Stroke(QPainter& p, const QColor& colour, const QPainterPath& path, double width = 1.6) {
    p.setPen(Line(colour, width));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// Fill only, with no pen, so the shape's edge is not widened by a stroke.
void Fill(QPainter& p, const QColor& colour, const QPainterPath& path) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
}

// Sets only the pen; drawLine does not use the brush, so whatever brush earlier calls left has no
// effect here.
void Segment(QPainter& p, const QColor& colour, QPointF a, QPointF b, double width = 1.6) {
    p.setPen(Line(colour, width));
    p.drawLine(a, b);
}

// The first point starts the path and each later one adds a straight edge; closed joins the last
// point back to the first. An empty list gives an empty path, and a single point draws nothing.
QPainterPath Polygon(std::initializer_list<QPointF> points, bool closed = true) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& point : points) {
        if (first)
            path.moveTo(point);
        else
            path.lineTo(point);
        first = false;
    }
    if (closed) path.closeSubpath();
    return path;
}

// Corner radii are absolute grid units, equal along both axes.
QPainterPath RoundedRect(double x, double y, double w, double h, double r) {
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    return path;
}

QPainterPath Circle(double cx, double cy, double r) {
    QPainterPath path;
    path.addEllipse(QPointF(cx, cy), r, r);
    return path;
}

// Folder outline with a tab at the top left: the tab runs from x 4 to 9 at y 6 and slopes down to
// (11, 8), the body spans x 3 to 21 down to y 20, and each quadTo rounds a corner with a radius of
// one unit.
QPainterPath Folder() {
    QPainterPath path;
    path.moveTo(3, 7);
    path.lineTo(3, 19);
    path.quadTo(3, 20, 4, 20);
    path.lineTo(20, 20);
    path.quadTo(21, 20, 21, 19);
    path.lineTo(21, 9);
    path.quadTo(21, 8, 20, 8);
    path.lineTo(11, 8);
    path.lineTo(9, 6);
    path.lineTo(4, 6);
    path.quadTo(3, 6, 3, 7);
    return path;
}

// Frame shared by Overlay, InsertScene and DeleteScene: 18 x 14 from (3, 5), so it is centred on
// the grid's middle (12, 12) and the accent marks drawn around 12 fall inside it.
QPainterPath Frame() {
    return RoundedRect(3, 5, 18, 14, 1.5);
}

// Closed outline of box and cone that ends at x 12.5, leaving the right side of the grid for
// SoundOn's arcs or SoundOff's cross.
void Speaker(QPainter& p, const TInk& ink) {
    Stroke(p, ink.Line, Polygon({{3.5, 9}, {7.5, 9}, {12.5, 5}, {12.5, 19}, {7.5, 15}, {3.5, 15}}));
}

// Writes text centred in the whole grid; the pixel size is truncated to an integer and then
// enlarged by the painter's scale with everything else, so 13 becomes about 26 pixels on a
// 48-pixel icon.
void Glyph(QPainter& p, const QColor& colour, const QString& text, double pixelSize) {
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(static_cast<int>(pixelSize));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, kGrid, kGrid), Qt::AlignCenter, text);
}

// Each case returns its own lambda; SaveScn and SaveList share one that branches on the icon it
// captured.
TDrawing DrawingOf(TToolIcon icon) {
    switch (icon) {
        case TToolIcon::OpenFiles:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Polygon({{6, 3}, {14, 3}, {19, 8}, {19, 21}, {6, 21}}));
                Stroke(p, ink.Line, Polygon({{14, 3}, {14, 8}, {19, 8}}, false));
                Fill(p, ink.Accent, Polygon({{10, 11}, {10, 18}, {15.5, 14.5}}));
            };
        case TToolIcon::Paste:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, RoundedRect(5, 5, 14, 16.5, 2));
                Fill(p, ink.Accent, RoundedRect(8.5, 3, 7, 4, 1));
                Segment(p, ink.Line, {8.5, 12}, {15.5, 12});
                Segment(p, ink.Line, {8.5, 15}, {15.5, 15});
                Segment(p, ink.Line, {8.5, 18}, {12.5, 18});
            };
        case TToolIcon::PreferredFolder:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Folder());
                QPainterPath star;
                // Ten points alternating between an outer radius 4.2 (even i) and an inner 1.8
                // (odd i), 36 degrees apart starting straight up; the sine is subtracted because
                // grid y grows downwards. i = 0 gives (12, 10.1), i = 1 about (10.94, 12.84).
                for (int i = 0; i < 10; ++i) {
                    const double r = i % 2 ? 1.8 : 4.2;
                    const double a = M_PI / 2 + i * M_PI / 5;
                    const QPointF point(12 + r * std::cos(a), 14.3 - r * std::sin(a));
                    if (i == 0)
                        star.moveTo(point);
                    else
                        star.lineTo(point);
                }
                star.closeSubpath();
                Fill(p, ink.Accent, star);
            };
        case TToolIcon::PlayList:
            return [](QPainter& p, const TInk& ink) {
                Segment(p, ink.Line, {4, 6}, {17, 6});
                Segment(p, ink.Line, {4, 11}, {13, 11});
                Segment(p, ink.Line, {4, 16}, {10, 16});
                Fill(p, ink.Accent, Polygon({{14, 13}, {14, 21}, {21, 17}}));
            };
        case TToolIcon::ClearList:
            return [](QPainter& p, const TInk& ink) {
                Segment(p, ink.Line, {4, 6}, {20, 6});
                Segment(p, ink.Line, {4, 11}, {13, 11});
                Segment(p, ink.Line, {4, 16}, {10, 16});
                Segment(p, ink.Accent, {15, 14}, {21, 20}, 2);
                Segment(p, ink.Accent, {21, 14}, {15, 20}, 2);
            };
        case TToolIcon::SoundOn:
            return [](QPainter& p, const TInk& ink) {
                Speaker(p, ink);
                p.setPen(Line(ink.Accent));
                // Angles are in sixteenths of a degree: each arc starts at -50 degrees and spans
                // 100, a curve opening to the right. The two rectangles have centres (14, 12) and
                // (15, 12) and radii 4 and 7.
                p.drawArc(QRectF(10, 8, 8, 8), -50 * 16, 100 * 16);
                p.drawArc(QRectF(8, 5, 14, 14), -50 * 16, 100 * 16);
            };
        case TToolIcon::SoundOff:
            return [](QPainter& p, const TInk& ink) {
                Speaker(p, ink);
                Segment(p, ink.Accent, {16, 9}, {21, 15}, 2);
                Segment(p, ink.Accent, {21, 9}, {16, 15}, 2);
            };
        case TToolIcon::Overlay:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Frame());
                Segment(p, ink.Accent, {12, 15.5}, {18, 15.5}, 2);
                Segment(p, ink.Accent, {14, 12}, {18, 12}, 2);
            };
        case TToolIcon::Deinterlace:
            return [](QPainter& p, const TInk& ink) {
                // Four rows at y 5, 9.7, 14.4 and 19.1; the odd rows are shifted 3 units right and
                // drawn in the accent.
                for (int i = 0; i < 4; ++i) {
                    const double y = 5 + i * 4.7;
                    const double shift = i % 2 ? 3 : 0;
                    Segment(p, i % 2 ? ink.Accent : ink.Line, {3 + shift, y}, {18 + shift, y}, 2);
                }
            };
        case TToolIcon::FullScreen:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Polygon({{3, 9}, {3, 3}, {9, 3}}, false));
                Stroke(p, ink.Line, Polygon({{15, 3}, {21, 3}, {21, 9}}, false));
                Stroke(p, ink.Line, Polygon({{21, 15}, {21, 21}, {15, 21}}, false));
                Stroke(p, ink.Line, Polygon({{9, 21}, {3, 21}, {3, 15}}, false));
                Fill(p, ink.Accent, RoundedRect(8, 8.5, 8, 7, 1));
            };
        case TToolIcon::ParentFolder:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Folder());
                Segment(p, ink.Accent, {12, 18}, {12, 11}, 2);
                Stroke(p, ink.Accent, Polygon({{8.8, 13.8}, {12, 10.6}, {15.2, 13.8}}, false), 2);
            };
        case TToolIcon::TimeShift:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Circle(12, 12, 8.5));
                Segment(p, ink.Line, {12, 12}, {12, 6.5});
                Segment(p, ink.Accent, {12, 12}, {16, 14.5}, 2);
            };
        case TToolIcon::Scenes:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, RoundedRect(3, 9, 18, 12, 1));
                Stroke(p, ink.Line, Polygon({{3, 9}, {3.8, 4.5}, {20.2, 4.5}, {21, 9}}, false));
                for (double x : {7.0, 12.0, 17.0})
                    Segment(p, ink.Accent, {x, 5}, {x - 1.5, 8.5}, 2);
            };
        case TToolIcon::EditOverlay:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, RoundedRect(3, 5, 15, 12, 1.5));
                Segment(p, ink.Accent, {11, 20}, {20, 11}, 3);
                Fill(p, ink.Line, Polygon({{9.2, 21.8}, {10, 19}, {12, 21}}));
            };
        case TToolIcon::InsertScene:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Frame());
                Segment(p, ink.Accent, {12, 8.5}, {12, 15.5}, 2.2);
                Segment(p, ink.Accent, {8.5, 12}, {15.5, 12}, 2.2);
            };
        case TToolIcon::DeleteScene:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Frame());
                Segment(p, ink.Accent, {8.5, 12}, {15.5, 12}, 2.2);
            };
        case TToolIcon::EditTitle:
            return [](QPainter& p, const TInk& ink) {
                Segment(p, ink.Line, {6, 5}, {18, 5}, 2.2);
                Segment(p, ink.Line, {12, 5}, {12, 18}, 2.2);
                Segment(p, ink.Accent, {7, 21}, {17, 21}, 2);
            };
        case TToolIcon::SaveScn:
        case TToolIcon::SaveList:
            // Captures icon by value because the lambda outlives this call; the disk outline and
            // its top slot are common, and only the lower mark depends on icon.
            return [icon](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Polygon({{4, 4}, {17, 4}, {20, 7}, {20, 20}, {4, 20}}));
                Stroke(p, ink.Line, RoundedRect(8, 4, 7, 5, 0.5));
                if (icon == TToolIcon::SaveScn) {
                    Fill(p, ink.Accent, RoundedRect(7, 13, 10, 5.5, 0.8));
                } else {
                    Segment(p, ink.Accent, {7.5, 13.5}, {16.5, 13.5}, 1.6);
                    Segment(p, ink.Accent, {7.5, 16.8}, {13.5, 16.8}, 1.6);
                }
            };
        case TToolIcon::SelectAll:
            return [](QPainter& p, const TInk& ink) {
                // Qt measures a dash pattern in pen widths, so {2, 2} at width 1.4 gives dashes
                // and gaps of 2.8 grid units.
                QPen dashed = Line(ink.Line, 1.4);
                dashed.setDashPattern({2, 2});
                p.setPen(dashed);
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(QRectF(3, 3, 18, 18), 1.5, 1.5);
                Stroke(p, ink.Accent, Polygon({{7, 12.5}, {10.5, 16}, {17, 8.5}}, false), 2.2);
            };
        case TToolIcon::Help:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Circle(12, 12, 9));
                Glyph(p, ink.Accent, QStringLiteral("?"), 13);
            };
        case TToolIcon::Options:
            return [](QPainter& p, const TInk& ink) {
                // Knob x for each of the three rails at y 6, 12 and 18; each rail is drawn before
                // its knob and the knob is filled white, so the rail does not show through it.
                // That white does not change in the disabled mode.
                const double knobs[] = {9, 15, 7};
                for (int i = 0; i < 3; ++i) {
                    const double y = 6 + i * 6;
                    Segment(p, ink.Line, {3.5, y}, {20.5, y});
                    p.setPen(Line(ink.Accent, 1.6));
                    p.setBrush(Qt::white);
                    p.drawEllipse(QPointF(knobs[i], y), 2.3, 2.3);
                }
            };
        case TToolIcon::Script:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Polygon({{8.5, 7}, {4, 12}, {8.5, 17}}, false));
                Stroke(p, ink.Line, Polygon({{15.5, 7}, {20, 12}, {15.5, 17}}, false));
                Segment(p, ink.Accent, {13.3, 5.5}, {10.7, 18.5}, 2);
            };
        case TToolIcon::About:
            return [](QPainter& p, const TInk& ink) {
                Stroke(p, ink.Line, Circle(12, 12, 9));
                Fill(p, ink.Accent, Circle(12, 7.6, 1.4));
                Segment(p, ink.Accent, {12, 11}, {12, 17}, 2.2);
            };
        case TToolIcon::Quit:
            return [](QPainter& p, const TInk& ink) {
                p.setPen(Line(ink.Line, 1.8));
                p.setBrush(Qt::NoBrush);
                // The arc starts at 125 degrees and spans 290, ending at 55, so its 70-degree gap
                // is centred on the top, where the accent segment from y 3 to 11.5 passes through.
                p.drawArc(QRectF(4.5, 5, 15, 15), 125 * 16, 290 * 16);
                Segment(p, ink.Accent, {12, 3}, {12, 11.5}, 2.2);
            };
    }
    // Reached only for a value outside the cases above, such as 0, which the enumeration does not
    // name because it starts at 1; such an icon paints nothing.
    return [](QPainter&, const TInk&) {};
}

}  // namespace

// QIcon takes ownership of the engine; each call creates a fresh engine with its own drawing.
QIcon ToolIcon(TToolIcon icon) {
    return QIcon(new TDrawnIconEngine(DrawingOf(icon)));
}

QIcon ApplicationIcon() {
    // The ink argument is ignored, so this icon keeps its colours in the disabled mode. The
    // gradient runs from y 1 to 23 to match the rounded square, and the pen stays off for every
    // shape, so all of them are fills.
    return QIcon(new TDrawnIconEngine([](QPainter& p, const TInk&) {
        QLinearGradient background(0, 1, 0, 23);
        background.setColorAt(0, QColor(0x2F, 0x74, 0xC0));
        background.setColorAt(1, QColor(0x1A, 0x42, 0x7A));
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(QRectF(1, 1, 22, 22), 5, 5);
        // A camcorder: body, lens and the red light of recording.
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(4, 7.5, 11, 8), 1.5, 1.5);
        p.drawPolygon(QPolygonF({{15, 10}, {20, 7.5}, {20, 15.5}, {15, 13}}));
        p.setBrush(QColor(0xE5, 0x3E, 0x3E));
        p.drawEllipse(QPointF(6.6, 9.9), 1.1, 1.1);
        // The date it writes under the picture.
        p.setBrush(QColor(0xFF, 0xD8, 0x4D));
        p.drawRoundedRect(QRectF(4, 17.6, 11, 2.2), 1.1, 1.1);
        p.setBrush(QColor(0xFF, 0xFF, 0xFF, 0xB0));
        p.drawRoundedRect(QRectF(16, 17.6, 4, 2.2), 1.1, 1.1);
    }));
}

void DrawEmptyPagePicture(QPainter& p, const QRect& rect) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel on each side so the antialiased rounded edge stays inside rect.
    const QRectF outer = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    // A strip of film...
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x26, 0x2B, 0x33));
    p.drawRoundedRect(outer, 6, 6);
    p.setBrush(QColor(0xE8, 0xE8, 0xE8));
    const double hole = 7;
    // Holes 7 wide every 16 pixels along the top and bottom, stopping before a hole would come
    // within 4 pixels of the right edge. For a rect 200 wide at x 0, outer spans 0.5 to 199.5 and
    // holes start at 8.5, 24.5 and so on up to 184.5, twelve per row. The frame below is inset 14
    // vertically, which clears the holes ending 10 pixels from each edge.
    for (double x = outer.left() + 8; x + hole < outer.right() - 4; x += 16) {
        p.drawRoundedRect(QRectF(x, outer.top() + 4, hole, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(x, outer.bottom() - 10, hole, 6), 1.5, 1.5);
    }
    // ...with one frame of a summer day...
    const QRectF frame = outer.adjusted(8, 14, -8, -14);
    // The sky shades from the top of the frame to its bottom, whatever the frame's height.
    QLinearGradient sky(frame.topLeft(), frame.bottomLeft());
    sky.setColorAt(0, QColor(0x7E, 0xB6, 0xE6));
    sky.setColorAt(1, QColor(0xD3, 0xE9, 0xF7));
    p.setBrush(sky);
    p.drawRect(frame);
    p.setBrush(QColor(0xFF, 0xD3, 0x5C));
    // The sun sits at 22 percent of the width and 30 percent of the height, with a fixed radius of
    // 9 pixels that does not grow with the rectangle.
    p.drawEllipse(QPointF(frame.left() + frame.width() * 0.22, frame.top() + frame.height() * 0.3),
                  9, 9);
    // Two curves across the lower frame, starting on the left at 66 percent of its height and
    // ending on the right at 62 percent, closed along the bottom so the fill covers everything
    // under them.
    QPainterPath hills;
    hills.moveTo(frame.bottomLeft());
    hills.lineTo(frame.left(), frame.top() + frame.height() * 0.66);
    hills.quadTo(frame.left() + frame.width() * 0.3, frame.top() + frame.height() * 0.42,
                 frame.left() + frame.width() * 0.58, frame.top() + frame.height() * 0.68);
    hills.quadTo(frame.left() + frame.width() * 0.8, frame.top() + frame.height() * 0.5,
                 frame.right(), frame.top() + frame.height() * 0.62);
    hills.lineTo(frame.bottomRight());
    hills.closeSubpath();
    p.setBrush(QColor(0x5C, 0x9E, 0x4A));
    p.drawPath(hills);
    // ...and the date the camcorder recorded, written over it.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(11);
    QPainterPath date;
    // The text box is the frame less 5 pixels on the right and 4 at the bottom; both lines are
    // right-aligned to it.
    const QRectF line = frame.adjusted(0, 0, -5, -4);
    const QFontMetricsF metrics(font);
    const QString day = QStringLiteral("14/07/2004");
    const QString time = QStringLiteral("10:30:00");
    // Each line starts its own advance before the right edge; the time's baseline sits one descent
    // above the bottom so its descenders stay inside, and the day line sits one font height above
    // it.
    date.addText(line.right() - metrics.horizontalAdvance(time), line.bottom() - metrics.descent(),
                 font, time);
    date.addText(line.right() - metrics.horizontalAdvance(day),
                 line.bottom() - metrics.descent() - metrics.height(), font, day);
    // The text path is drawn twice: first stroked with a translucent dark 2.2-pixel pen, then
    // filled white with no pen, so the fill covers the inner half of the stroke and leaves a dark
    // rim around each glyph.
    p.setPen(QPen(QColor(0, 0, 0, 0xC0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(date);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(date);
    p.restore();
}

}  // namespace tavrel
