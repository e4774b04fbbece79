// The overlay's drawing: the cached lines against the straightforward
// drawing, where the lines land for each alignment and anchor, the outline,
// the automatic size.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <string>

#include "filters/GuiEnvironment.h"
#include "filters/Superposer.h"
#include "filters/SuperposerReference.h"

namespace tavrel {
namespace {

// Gives the same two lines for every frame.
class TFixedLines : public TLineSource {
  public:
    TFixedLines(QString line1, QString line2)
        : m_line1(line1.toStdString()), m_line2(line2.toStdString()) {}
    void ExpandLines(const TFrameInfo&, std::string& line1, std::string& line2) override {
        line1 = m_line1;
        line2 = m_line2;
    }

  private:
    std::string m_line1;
    std::string m_line2;
};

// A picture that is different everywhere, so that a blend that is off
// shows on every kind of background.
QImage Background(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[3 * x] = static_cast<uchar>(x * 255 / std::max(1, width - 1));
            row[3 * x + 1] = static_cast<uchar>(y * 255 / std::max(1, height - 1));
            row[3 * x + 2] = static_cast<uchar>((x * 7 + y * 13) & 0xFF);
        }
    }
    return picture;
}

QImage Flat(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(QColor(90, 100, 110));
    return picture;
}

TRgbPicture View(QImage& picture) {
    return TRgbPicture{picture.bits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

// The picture after one frame through an overlay with these settings and lines.
QImage Overlaid(const QImage& background, const TSuperposerSettings& settings, const QString& line1,
                const QString& line2) {
    Tdv_Superposer overlay(nullptr, std::make_shared<TFixedLines>(line1, line2));
    overlay.SetSettings(settings);
    QImage picture = background.copy();
    overlay.StartStreaming(picture.width(), picture.height(), 400000);
    EXPECT_TRUE(overlay.Transform(View(picture), TFrameInfo{}))
        << overlay.LastError().toStdString();
    return picture;
}

QImage Reference(const QImage& background, const TSuperposerSettings& settings,
                 const QString& line1, const QString& line2) {
    QImage picture = background.copy();
    test::DrawReferenceOverlay(picture, line1, line2, settings);
    return picture;
}

struct TDifference {
    int MaxChannel = 0;
    int Pixels = 0;
};

TDifference Compare(const QImage& a, const QImage& b) {
    TDifference d;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* ra = a.constScanLine(y);
        const uchar* rb = b.constScanLine(y);
        for (int x = 0; x < a.width(); ++x) {
            int m = 0;
            for (int c = 0; c < 3; ++c) m = std::max(m, std::abs(ra[3 * x + c] - rb[3 * x + c]));
            if (m > 0) ++d.Pixels;
            d.MaxChannel = std::max(d.MaxChannel, m);
        }
    }
    return d;
}

// The smallest rectangle holding every pixel that differs from background
// within the rows [top, bottom).
QRect Changed(const QImage& picture, const QImage& background, int top = 0, int bottom = -1) {
    if (bottom < 0) bottom = picture.height();
    int x0 = picture.width(), x1 = -1, y0 = picture.height(), y1 = -1;
    for (int y = std::max(0, top); y < std::min(bottom, picture.height()); ++y) {
        const uchar* p = picture.constScanLine(y);
        const uchar* q = background.constScanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            if (std::equal(p + 3 * x, p + 3 * x + 3, q + 3 * x)) continue;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

struct TFontCase {
    const char* Name;
    TOverlayFont Font;
    QString Line1;
    QString Line2;
};

std::vector<TFontCase> FontCases() {
    TOverlayFont autoBold;  // the default: Arial bold, automatic size, white
    TOverlayFont times;
    times.Family = QStringLiteral("Times New Roman");
    times.Size = 20;
    times.Bold = false;
    times.Italic = true;
    times.Color = QColor(250, 230, 40);
    TOverlayFont small;
    small.Size = 9;
    small.Bold = false;
    small.Underline = true;
    small.Color = QColor(20, 200, 255);
    TOverlayFont large;
    large.Size = 36;
    return {
        {"ArialAuto", autoBold, QStringLiteral("25/12/2004"), QStringLiteral("14:23:45")},
        {"TimesItalic", times, QStringLiteral("Été à Noël, déc. 2004"),
         QStringLiteral("Ça, là-bas: œuvre ÿ")},
        {"SmallUnderlined", small, QStringLiteral("jeudi 1 août"), QStringLiteral("gjpqy")},
        {"Large", large, QString(), QStringLiteral("0:12:34:05")},
    };
}

TEST(SuperposerDrawing, CachedLinesGiveThePictureOfTheStraightforwardDrawing) {
    const QImage background = Background(720, 576);
    for (const TFontCase& fontCase : FontCases()) {
        for (int alignment = 0; alignment <= 3; ++alignment) {
            for (int border = 0; border <= 5; ++border) {
                SCOPED_TRACE(testing::Message() << fontCase.Name << " alignment " << alignment
                                                << " border " << border);
                TSuperposerSettings s;
                s.Font = fontCase.Font;
                s.Alignment = alignment;
                s.BorderSize = border;
                s.BorderColor = QColor(10, 40, 20);
                s.X = 300 + 100 * alignment;
                s.Y = 850;
                const QImage cached = Overlaid(background, s, fontCase.Line1, fontCase.Line2);
                const QImage reference = Reference(background, s, fontCase.Line1, fontCase.Line2);
                // Both touch exactly the same pixels...
                EXPECT_EQ(Changed(cached, background), Changed(reference, background));
                // ...with the same values, but for rounding: the reference
                // blends each of its (2b + 1)² drawings into the picture in
                // turn, the cache blends them into a transparent image
                // first, then that into the picture.
                const TDifference d = Compare(cached, reference);
                EXPECT_LE(d.MaxChannel, border == 0 ? 1 : 4) << d.Pixels << " pixels differ";
            }
        }
    }
}

// Two lines of H: the same glyph at both ends, no descender, so each line's
// ink lies within its own band of rows and their edges compare directly.
const QString kLong = QStringLiteral("HHHHHHHH");
const QString kShort = QStringLiteral("HHH");

TSuperposerSettings PlainSettings() {
    TSuperposerSettings s;
    s.Font.Size = 20;
    s.Font.Bold = false;
    s.BorderSize = 0;
    return s;
}

struct TLineBoxes {
    QRect Line1;
    QRect Line2;
};

// The ink of each line: line 1 in the rows [ay - 2h, ay - h), line 2 in
// [ay - h, ay).
TLineBoxes Boxes(const QImage& picture, const QImage& background, const TSuperposerSettings& s) {
    const int h = ResolveOverlayStyle(s.Font, picture.width(), 0, Qt::black).LineHeight;
    const int ay = picture.height() * s.Y / 1000;
    return {Changed(picture, background, ay - 2 * h, ay - h),
            Changed(picture, background, ay - h, ay)};
}

int Centre(const QRect& r) {
    return (r.left() + r.right() + 1) / 2;
}

TEST(SuperposerDrawing, EachAlignmentPlacesTheLinesAsItSays) {
    const QImage background = Flat(720, 576);
    struct TCase {
        int Alignment;
        int X;
    };
    for (const TCase c : {TCase{0, 500}, TCase{1, 300}, TCase{2, 700}, TCase{3, 100}}) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.Alignment);
        TSuperposerSettings s = PlainSettings();
        s.Alignment = c.Alignment;
        s.X = c.X;
        s.Y = 800;
        const QImage picture = Overlaid(background, s, kLong, kShort);
        const TLineBoxes box = Boxes(picture, background, s);
        ASSERT_FALSE(box.Line1.isNull());
        ASSERT_FALSE(box.Line2.isNull());
        EXPECT_GT(box.Line1.width(), 2 * box.Line2.width());
        const int ax = 720 * c.X / 1000;
        switch (c.Alignment) {
            case 0:
                EXPECT_EQ(box.Line1.left(), box.Line2.left());
                EXPECT_NEAR(Centre(box.Line2), ax, 2);
                break;
            case 1:
                EXPECT_NEAR(Centre(box.Line1), ax, 2);
                EXPECT_NEAR(Centre(box.Line2), ax, 2);
                break;
            case 2:  // one pixel apart when line 2's width is odd
                EXPECT_NEAR(box.Line1.right(), box.Line2.right(), 1);
                EXPECT_NEAR(Centre(box.Line2), ax, 2);
                break;
            case 3:  // the anchor's X plays no part
                EXPECT_NEAR(Centre(box.Line1), 360, 2);
                EXPECT_NEAR(Centre(box.Line2), 360, 2);
                break;
        }
        // The lines are h apart and end at the anchor: the baseline of
        // line 2 is its top (ay - h) plus the ascent.
        const TOverlayTextStyle style = ResolveOverlayStyle(s.Font, 720, 0, Qt::black);
        EXPECT_EQ(box.Line2.bottom() - box.Line1.bottom(), style.LineHeight);
        const int baseline = 576 * 800 / 1000 - style.LineHeight + style.Ascent;
        EXPECT_GE(box.Line2.bottom(), baseline - 2);
        EXPECT_LE(box.Line2.bottom(), baseline);
    }
}

TEST(SuperposerDrawing, AnchorIsHeldInThePictureAndXLeavesTheSubtitleAlignment) {
    Tdv_Superposer overlay(nullptr, std::make_shared<TFixedLines>(kLong, kShort));
    overlay.SetSettings(PlainSettings());
    const struct {
        int Given;
        int Held;
    } cases[] = {{-5, 0}, {0, 0}, {437, 437}, {1000, 1000}, {1001, 1000}, {99999, 1000}};
    for (const auto& c : cases) {
        overlay.SetX(c.Given);
        overlay.SetY(c.Given);
        EXPECT_EQ(overlay.Settings().X, c.Held) << c.Given;
        EXPECT_EQ(overlay.Settings().Y, c.Held) << c.Given;
    }

    // The subtitle alignment centres the lines in the picture until the X
    // slider moves: then they are centred on the new anchor.
    const QImage background = Flat(720, 576);
    ASSERT_TRUE(overlay.SetAlignment(kOverlayAlignSubtitle));
    overlay.SetY(800);
    overlay.SetX(200);
    EXPECT_EQ(overlay.Settings().Alignment, kOverlayAlignCentre);
    QImage picture = background.copy();
    overlay.StartStreaming(720, 576, 400000);
    ASSERT_TRUE(overlay.Transform(View(picture), TFrameInfo{}));
    TLineBoxes box = Boxes(picture, background, overlay.Settings());
    EXPECT_NEAR(Centre(box.Line1), 144, 2);
    EXPECT_NEAR(Centre(box.Line2), 144, 2);

    // X = 0, centred: the lines are centred on the left edge, half cut off.
    overlay.SetX(0);
    picture = background.copy();
    ASSERT_TRUE(overlay.Transform(View(picture), TFrameInfo{}));
    box = Boxes(picture, background, overlay.Settings());
    const QImage whole = Overlaid(
        background,
        [] {
            TSuperposerSettings s = PlainSettings();
            s.Alignment = kOverlayAlignCentre;
            s.X = 500;
            s.Y = 800;
            return s;
        }(),
        kLong, kShort);
    const TLineBoxes full = Boxes(whole, background, overlay.Settings());
    EXPECT_LE(box.Line1.left(), 2);  // the cut may fall between two letters
    EXPECT_NEAR(box.Line1.width(), full.Line1.width() / 2, 2);

    // Y = 0 puts the lines above the picture: nothing is drawn, nothing breaks.
    overlay.SetY(0);
    picture = background.copy();
    ASSERT_TRUE(overlay.Transform(View(picture), TFrameInfo{}));
    EXPECT_TRUE(Changed(picture, background).isNull());

    // Values outside their range change nothing.
    const TSuperposerSettings before = overlay.Settings();
    EXPECT_FALSE(overlay.SetAlignment(4));
    EXPECT_FALSE(overlay.SetAlignment(-1));
    EXPECT_FALSE(overlay.SetBorderSize(7));
    EXPECT_FALSE(overlay.SetBorderSize(-1));
    EXPECT_FALSE(overlay.SetWhen(4));
    EXPECT_EQ(overlay.Settings().Alignment, before.Alignment);
    EXPECT_EQ(overlay.Settings().BorderSize, before.BorderSize);
    EXPECT_EQ(overlay.Settings().When, before.When);
}

TEST(SuperposerDrawing, OutlineGrowsTheLinesByItsSizeInTheBorderColour) {
    const QImage background = Flat(720, 576);
    TSuperposerSettings s = PlainSettings();
    s.Font.Color = Qt::white;
    s.BorderColor = Qt::black;
    s.X = 500;
    s.Y = 700;
    QRect plain;
    for (int border = 0; border <= 5; ++border) {
        SCOPED_TRACE(testing::Message() << "border " << border);
        s.BorderSize = border;
        const QImage picture = Overlaid(background, s, kLong, kShort);
        const QRect drawn = Changed(picture, background);
        if (border == 0) plain = drawn;
        EXPECT_EQ(drawn, plain.adjusted(-border, -border, border, border));
        // White text over the grey brightens; only an outline darkens.
        bool darker = false;
        for (int y = drawn.top(); y <= drawn.bottom() && !darker; ++y) {
            const uchar* p = picture.constScanLine(y);
            for (int x = drawn.left(); x <= drawn.right(); ++x)
                if (p[3 * x] < 90) darker = true;
        }
        EXPECT_EQ(darker, border > 0);
    }
}

TEST(SuperposerDrawing, AutomaticSizeFollowsThePictureWidth) {
    TOverlayFont font;  // automatic
    struct TCase {
        int Width;
        int Cell;
    };
    for (const TCase c : {TCase{720, 21}, TCase{360, 10}, TCase{1440, 42}, TCase{10, 1}}) {
        const TOverlayTextStyle style = ResolveOverlayStyle(font, c.Width, 0, Qt::black);
        EXPECT_EQ(style.LineHeight, c.Cell) << c.Width;
        // The largest font whose cell fits.
        EXPECT_LE(QFontMetrics(style.Font).height(), c.Cell) << c.Width;
        if (c.Cell > 1) {
            QFont bigger = style.Font;
            bigger.setPixelSize(style.Font.pixelSize() + 1);
            EXPECT_GT(QFontMetrics(bigger).height(), c.Cell) << c.Width;
        }
    }
    // A size in points is drawn at its pixel size at 96 dpi, whatever the picture.
    font.Size = 16;
    EXPECT_EQ(ResolveOverlayStyle(font, 720, 0, Qt::black).LineHeight, 21);
    EXPECT_EQ(ResolveOverlayStyle(font, 360, 0, Qt::black).LineHeight, 21);

    // PAL and NTSC pictures are both 720 wide: the same lines, as large.
    TSuperposerSettings s;
    s.Alignment = kOverlayAlignCentre;
    s.X = 500;
    const QImage pal = Flat(720, 576);
    const QImage ntsc = Flat(720, 480);
    const QRect onPal = Changed(Overlaid(pal, s, kLong, kShort), pal);
    const QRect onNtsc = Changed(Overlaid(ntsc, s, kLong, kShort), ntsc);
    EXPECT_EQ(onPal.size(), onNtsc.size());
    EXPECT_EQ(onPal.left(), onNtsc.left());
    EXPECT_EQ(onPal.bottom() - 576 * 900 / 1000, onNtsc.bottom() - 480 * 900 / 1000);
}

TEST(SuperposerDrawing, FontTextReadsBackAndRefusesWhatItCannotRead) {
    TOverlayFont font;
    font.Family = QStringLiteral("Times New Roman");
    font.Size = 14;
    font.Bold = false;
    font.Italic = true;
    font.Underline = true;
    font.Color = QColor(0x12, 0xab, 0xef);
    const QString text = OverlayFontToString(font);
    EXPECT_EQ(text, QStringLiteral("Times New Roman,14,italic+underline,#12abef"));
    TOverlayFont back;
    ASSERT_TRUE(OverlayFontFromString(text, back));
    EXPECT_EQ(back, font);

    ASSERT_TRUE(OverlayFontFromString(QStringLiteral("Family, with comma,auto,bold,#fff"), back));
    EXPECT_EQ(back.Family, QStringLiteral("Family, with comma"));
    EXPECT_TRUE(back.IsAutomaticSize());
    EXPECT_TRUE(back.Bold);
    EXPECT_EQ(back.Color, QColor(255, 255, 255));

    const TOverlayFont kept = back;
    for (const char* bad : {"Arial,16,bold", "Arial,seize,bold,#ffffff", "Arial,16,gras,#ffffff",
                            "Arial,16,bold,nocolour", ",16,bold,#ffffff"}) {
        EXPECT_FALSE(OverlayFontFromString(QString::fromUtf8(bad), back)) << bad;
        EXPECT_EQ(back, kept) << bad;
    }
}

}  // namespace
}  // namespace tavrel
