/*
 * Turns the overlay font setting into its text form and back, resolves it into a pixel-sized font
 * and line metrics for a picture width, and draws one outlined line into a cropped premultiplied
 * ARGB image that is then blended into 24-bit frames. ResolveOverlayStyle gives the style that
 * Render takes. Render must run before BlendInto, which does nothing while the image is null.
 * TOverlayLineImage keeps the image, its origin relative to the text's top-left and the text's
 * advance between the two calls.
 */
#include "filters/OverlayText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace tavrel {

namespace {

// The same text drawn with the same font must give the same coverage
// wherever it is drawn, on an opaque frame or on a transparent image: gray
// antialiasing only (sub-pixel colour fringes depend on the surface).
constexpr auto kTextStrategy =
    QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias);

// The pixel size is raised to at least 1 because a QFont pixel size must be positive, so a cell or
// a rounded point size of 0 still gives a usable font.
QFont PixelFont(const TOverlayFont& font, int pixelSize) {
    QFont f(font.Family);
    f.setPixelSize(std::max(1, pixelSize));
    f.setBold(font.Bold);
    f.setItalic(font.Italic);
    f.setUnderline(font.Underline);
    f.setStyleStrategy(kTextStrategy);
    return f;
}

// v / 255 rounded to the nearest, exact for every v in 0..255 × 255.
inline unsigned Div255(unsigned v) {
    // Adding 128 rounds, and adding v >> 8 stands in for the division by 255 with shifts: 255 ×
    // 255 = 65025 gives 65153, 65153 >> 8 = 254, and (65153 + 254) >> 8 = 255.
    v += 128;
    return (v + (v >> 8)) >> 8;
}

}  // namespace

bool TOverlayFont::operator==(const TOverlayFont& other) const {
    // Colours are compared through rgb(), which drops alpha and the colour spec, so the same red,
    // green and blue count as equal however the colour was made.
    return Family == other.Family && Size == other.Size && Bold == other.Bold &&
           Italic == other.Italic && Underline == other.Underline &&
           Color.rgb() == other.Color.rgb();
}

QString OverlayFontToString(const TOverlayFont& font) {
    QStringList style;
    if (font.Bold) style << QStringLiteral("bold");
    if (font.Italic) style << QStringLiteral("italic");
    if (font.Underline) style << QStringLiteral("underline");
    const QString size =
        font.IsAutomaticSize() ? QStringLiteral("auto") : QString::number(font.Size);
    // The default font gives "Arial,auto,bold,#ffffff". HexRgb drops any alpha.
    return font.Family + u',' + size + u',' +
           (style.isEmpty() ? QStringLiteral("normal") : style.join(u'+')) + u',' +
           font.Color.name(QColor::HexRgb);
}

bool OverlayFontFromString(const QString& text, TOverlayFont& out) {
    QStringList parts = text.split(u',');
    if (parts.size() < 4) return false;
    const QString colourText = parts.takeLast().trimmed();
    const QString styleText = parts.takeLast().trimmed().toLower();
    const QString sizeText = parts.takeLast().trimmed();
    TOverlayFont font;
    // What is left after the last three fields is joined back, so "Foo, Bar,12,bold,#ff0000" gives
    // the family "Foo, Bar". An empty family rejects the text.
    font.Family = parts.join(u',').trimmed();
    if (font.Family.isEmpty()) return false;
    if (sizeText.compare(QStringLiteral("auto"), Qt::CaseInsensitive) == 0) {
        font.Size = -1;
    } else {
        bool ok = false;
        // Any integer reads, including 0 and negatives, which IsAutomaticSize then treats as
        // automatic.
        font.Size = sizeText.toInt(&ok);
        if (!ok) return false;
    }
    font.Bold = font.Italic = font.Underline = false;
    // The style was lowercased and may separate its words by '+' or spaces, with empty words
    // skipped, so "Bold + Italic" and an empty style both read. Any other word rejects the whole
    // text.
    for (const QString& word :
         styleText.split(QRegularExpression(QStringLiteral("[+ ]")), Qt::SkipEmptyParts)) {
        if (word == u"bold")
            font.Bold = true;
        else if (word == u"italic")
            font.Italic = true;
        else if (word == u"underline")
            font.Underline = true;
        else if (word != u"normal")
            return false;
    }
    const QColor colour(colourText);
    if (!colour.isValid()) return false;
    font.Color = colour;
    // out is written only here, after every field has read.
    out = font;
    return true;
}

int AutomaticCellHeight(int pictureWidth) {
    // Integer arithmetic truncates, so 1920 gives 56. A width of 0 or below gives 1 through the
    // floor.
    return std::max(1, pictureWidth * 21 / 720);
}

bool TOverlayTextStyle::operator==(const TOverlayTextStyle& other) const {
    return Font == other.Font && LineHeight == other.LineHeight && Ascent == other.Ascent &&
           TextColor.rgb() == other.TextColor.rgb() &&
           BorderColor.rgb() == other.BorderColor.rgb() && BorderSize == other.BorderSize;
}

TOverlayTextStyle ResolveOverlayStyle(const TOverlayFont& font, int pictureWidth, int borderSize,
                                      const QColor& borderColor) {
    TOverlayTextStyle style;
    style.TextColor = font.Color;
    style.BorderColor = borderColor;
    // The clamp keeps the outline to at most 11 × 11 = 121 border drawings.
    style.BorderSize = std::clamp(borderSize, 0, 5);
    if (!font.IsAutomaticSize()) {
        // Points are converted at 96 dpi and rounded: 12 points give 16 pixels, and 16 points give
        // 21.33, so 21.
        const int pixels = static_cast<int>(std::lround(font.Size * 96.0 / 72.0));
        style.Font = PixelFont(font, pixels);
        style.LineHeight = std::max(1, pixels);
    } else {
        const int cell = AutomaticCellHeight(pictureWidth);
        int pixels = cell;
        style.Font = PixelFont(font, pixels);
        // The font shrinks one pixel at a time until its height fits the cell, stopping at 1. The
        // line pitch stays the cell even when the font ends up smaller.
        while (pixels > 1 && QFontMetrics(style.Font).height() > cell)
            style.Font = PixelFont(font, --pixels);
        style.LineHeight = cell;
    }
    style.Ascent = QFontMetrics(style.Font).ascent();
    return style;
}

void TOverlayLineImage::Render(const QString& text, const TOverlayTextStyle& style) {
    // Everything is reset first, so an empty or blank line leaves IsEmpty() true and makes
    // BlendInto do nothing.
    m_image = QImage();
    m_origin = QPoint();
    m_advance = 0;
    if (text.isEmpty()) return;
    const QFontMetrics metrics(style.Font);
    m_advance = metrics.horizontalAdvance(text);
    // Room for everything the drawing may touch, in line coordinates (the
    // text's top-left at 0, 0): the advance and the cell, the ink (italics
    // and some glyphs reach beyond both), the outline, and a margin for
    // antialiasing.
    const QRect ink = metrics.boundingRect(text);
    const int pad = style.BorderSize + 2;
    const int left = std::min(0, ink.left()) - pad;
    const int right = std::max(m_advance, ink.right() + 1) + pad;
    // The ink rectangle is relative to the baseline, so adding Ascent moves it into line
    // coordinates, where 0 is the line's top.
    const int top = std::min(0, style.Ascent + ink.top()) - pad;
    const int bottom = std::max(metrics.height(), style.Ascent + ink.bottom() + 1) + pad;
    QImage image(right - left, bottom - top, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so that it has finished drawing before the pixels are scanned
        // below.
        QPainter painter(&image);
        painter.setFont(style.Font);
        // This puts the text's top-left, at (0, 0) in line coordinates, at image pixel (-left,
        // -top). drawText takes the baseline, hence the added Ascent.
        const QPoint base(-left, -top + style.Ascent);
        const int b = style.BorderSize;
        // The border copies are drawn first, so the drawing in the font colour lies on top of
        // them.
        if (b > 0) {
            painter.setPen(style.BorderColor);
            for (int dy = -b; dy <= b; ++dy)
                for (int dx = -b; dx <= b; ++dx) painter.drawText(base + QPoint(dx, dy), text);
        }
        painter.setPen(style.TextColor);
        painter.drawText(base, text);
    }
    // Keep only the pixels the drawing reached: every frame blends this.
    int x0 = image.width(), x1 = -1, y0 = image.height(), y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return;  // white space only: nothing to blend
    m_image = image.copy(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    // The origin in line coordinates is the image's own offset (left, top) plus the corner of the
    // crop.
    m_origin = QPoint(left + x0, top + y0);
}

void TOverlayLineImage::BlendInto(const TRgbPicture& picture, int x, int y) const {
    if (m_image.isNull() || !picture.Data) return;
    const int left = x + m_origin.x();
    const int top = y + m_origin.y();
    // c0..c1 and r0..r1 are the image columns and rows that land inside the picture. When the line
    // lies wholly outside, the ranges are empty and nothing is written.
    const int c0 = std::max(0, -left);
    const int c1 = std::min(m_image.width(), picture.Width - left);
    const int r0 = std::max(0, -top);
    const int r1 = std::min(m_image.height(), picture.Height - top);
    for (int r = r0; r < r1; ++r) {
        const auto* src = reinterpret_cast<const QRgb*>(m_image.constScanLine(r));
        // Bytes are written 3 per pixel, in red, green, blue order.
        std::uint8_t* dst = picture.Data + (top + r) * picture.Stride + (left + c0) * 3;
        for (int c = c0; c < c1; ++c, dst += 3) {
            const QRgb p = src[c];
            const unsigned a = qAlpha(p);
            if (a == 0) continue;
            // Opaque pixels are copied as they are, and transparent ones were skipped above.
            if (a == 255) {
                dst[0] = static_cast<std::uint8_t>(qRed(p));
                dst[1] = static_cast<std::uint8_t>(qGreen(p));
                dst[2] = static_cast<std::uint8_t>(qBlue(p));
                continue;
            }
            // Premultiplied "over": the colour already carries its alpha.
            const unsigned keep = 255 - a;
            // A premultiplied channel is at most a, and the kept part is at most 255 − a, so the
            // sum never passes 255. Half-covered white (a = 128, red 128) over 200 gives 128 +
            // Div255(200 × 127) = 128 + 100 = 228.
            dst[0] = static_cast<std::uint8_t>(qRed(p) + Div255(dst[0] * keep));
            dst[1] = static_cast<std::uint8_t>(qGreen(p) + Div255(dst[1] * keep));
            dst[2] = static_cast<std::uint8_t>(qBlue(p) + Div255(dst[2] * keep));
        }
    }
}

}  // namespace tavrel
