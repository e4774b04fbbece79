#pragma once
// The text of the date overlay: the font the user chose, the pixel font it
// gives on a picture of a given width, and one line of text drawn with its
// outline into a picture.
//
// A line with an outline of b pixels is its text drawn in the border colour
// at every offset from -b to b in both directions ((2b + 1)² drawings), then
// once in the font colour. Drawing that into every frame would cost up to
// 122 text drawings per line and frame; TOverlayLineImage draws it once, on a
// transparent image, when the text or the style changes, and blends that
// image into each frame (a few thousand pixels).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace tavrel {

// The overlay font as the settings hold it. Size is in points; a size of 0
// or below means "auto": a cell height of 21/720 of the picture width.
struct TOverlayFont {
    QString Family = QStringLiteral("Arial");
    int Size = -1;
    bool Bold = true;
    bool Italic = false;
    bool Underline = false;
    QColor Color = QColor(255, 255, 255);

    bool IsAutomaticSize() const { return Size <= 0; }
    bool operator==(const TOverlayFont& other) const;
};

// "Family,size,style,#rrggbb": size in points or "auto", style made of
// "bold", "italic" and "underline" joined by "+" (empty or "normal" for
// none). The family is everything before the last three fields, so it may
// hold commas of its own.
QString OverlayFontToString(const TOverlayFont& font);
// False, and out unchanged, for a text that does not read.
bool OverlayFontFromString(const QString& text, TOverlayFont& out);

// The automatic cell height in pixels for a picture width: width × 21 / 720,
// truncated, at least 1 (21 for the 720 pixels of DV).
int AutomaticCellHeight(int pictureWidth);

// What one line is drawn with on a picture of a given width.
struct TOverlayTextStyle {
    QFont Font;          // sized in pixels
    int LineHeight = 0;  // h: the line pitch, from the top of line 1 to that of line 2
    int Ascent = 0;      // from the top of a line to its baseline
    QColor TextColor;
    QColor BorderColor;
    int BorderSize = 0;  // 0 to 5

    bool operator==(const TOverlayTextStyle& other) const;
};

// A font given in points is drawn at its pixel size on a 96 dots-per-inch
// surface (16 points: 21 pixels), and its line pitch is that pixel size; an
// automatic font is the largest that fits the automatic cell height, which
// is then the line pitch. Needs a QGuiApplication (fonts come from the
// platform).
TOverlayTextStyle ResolveOverlayStyle(const TOverlayFont& font, int pictureWidth, int borderSize,
                                      const QColor& borderColor);

// A view of a 24-bit RGB picture in memory: bytes red, green, blue, the top
// row first, rows Stride bytes apart.
struct TRgbPicture {
    std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;
};

// One line of text with its outline, drawn once and blended into frames.
class TOverlayLineImage {
  public:
    // Draws text in style. An empty text gives an empty image.
    void Render(const QString& text, const TOverlayTextStyle& style);

    // The advance width of the text in pixels (the width that placement uses).
    int Advance() const { return m_advance; }
    bool IsEmpty() const { return m_image.isNull(); }
    // The drawn image (premultiplied ARGB) and where its top-left pixel sits
    // relative to the line's position (the top-left of the text).
    const QImage& Image() const { return m_image; }
    QPoint Origin() const { return m_origin; }

    // Blends the line into picture with its text's top-left at (x, y); what
    // falls outside the picture is cut off.
    void BlendInto(const TRgbPicture& picture, int x, int y) const;

  private:
    QImage m_image;
    QPoint m_origin;
    int m_advance = 0;
};

}  // namespace tavrel
