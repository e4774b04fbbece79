// The deinterlacer on small pictures with the pixels it must give, then the
// fast rows against the plain reference on random pictures of many shapes.
#include "filters/Deinterlace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "filters/DeinterlaceReference.h"

namespace tavrel {
namespace {

using test::TPackedPicture;
using Bytes3 = std::array<std::uint8_t, 3>;

struct TPixelAt {
    int X;
    int Y;
    Bytes3 Value;  // in the picture's byte order
};

TPackedPicture Uniform(int width, int height, std::uint8_t value) {
    TPackedPicture p{width, height, {}};
    p.Bytes.assign(3 * static_cast<std::size_t>(width) * height, value);
    return p;
}

void Put(TPackedPicture& p, const TPixelAt& at) {
    std::copy(at.Value.begin(), at.Value.end(), p.Pixel(at.X, at.Y));
}

TPicture24 View(TPackedPicture& p) {
    return {p.Bytes.data(), p.Width, p.Height, 3 * static_cast<std::ptrdiff_t>(p.Width)};
}

// The fast deinterlacer both ways: into another picture and in place.
TPackedPicture Deinterlaced(const TPackedPicture& source, TChannelOrder order,
                            TPackedPicture* inPlace = nullptr) {
    TDeinterlacer deinterlacer;
    deinterlacer.Configure(source.Width, order);
    TPackedPicture in = source;
    TPackedPicture out = Uniform(source.Width, source.Height, 0xCD);
    EXPECT_TRUE(deinterlacer.Process(View(in), View(out)));
    EXPECT_EQ(in.Bytes, source.Bytes) << "the source changed";
    if (inPlace) {
        *inPlace = source;
        EXPECT_TRUE(deinterlacer.ProcessInPlace(View(*inPlace)));
    }
    return out;
}

// A grey picture (100 everywhere) with some pixels set; `expected` lists
// the pixels the deinterlacer must change and their new bytes.
struct TCase {
    std::string Name;
    int Width;
    int Height;
    std::vector<TPixelAt> Set;
    std::vector<TPixelAt> Expected;
    TChannelOrder Order = TChannelOrder::Rgb;
};

constexpr Bytes3 kGrey{100, 100, 100};

std::vector<TCase> EdgeCases() {
    const Bytes3 red40{140, 100, 100};
    const Bytes3 green40{100, 140, 100};
    const Bytes3 blue40{100, 100, 140};
    return {
        // 3 × 40 × 40 = 4800 > 3000, but alone on its row.
        {"LoneRedPixel", 5, 3, {{2, 1, red40}}, {}},
        {"TwoRedPixelsSideBySide",
         5,
         3,
         {{2, 1, red40}, {3, 1, red40}},
         {{2, 1, kGrey}, {3, 1, kGrey}}},
        // 22 in each colour: (3 + 6 + 1) × 484 = 4840, detected.
        {"Difference22",
         5,
         3,
         {{1, 1, {122, 122, 122}}, {2, 1, {122, 122, 122}}},
         {{1, 1, kGrey}, {2, 1, kGrey}}},
        // 17 in each colour: 10 × 289 = 2890, not detected.
        {"Difference17", 5, 3, {{1, 1, {117, 117, 117}}, {2, 1, {117, 117, 117}}}, {}},
        // Darker than both neighbours counts as much as brighter.
        {"DarkerPair",
         5,
         3,
         {{1, 1, {78, 78, 78}}, {2, 1, {78, 78, 78}}},
         {{1, 1, kGrey}, {2, 1, kGrey}}},
        // One neighbour brighter, the other darker: c < 0.
        {"OppositeDirections",
         5,
         3,
         {{1, 0, {140, 140, 140}},
          {2, 0, {140, 140, 140}},
          {1, 2, {60, 60, 60}},
          {2, 2, {60, 60, 60}}},
         {}},
        // Red 40 above and 25 below the pixel: c = 3 × 40 × 25 = 3000, not
        // above the threshold.
        {"ExactlyTheThreshold",
         5,
         3,
         {{1, 1, {60, 100, 100}},
          {2, 1, {60, 100, 100}},
          {1, 2, {85, 100, 100}},
          {2, 2, {85, 100, 100}}},
         {}},
        // 3 × 11 × 91 = 3003: replaced by the average of 11 and 91.
        {"JustAboveTheThreshold",
         5,
         3,
         {{1, 0, {11, 100, 100}},
          {2, 0, {11, 100, 100}},
          {1, 1, {0, 100, 100}},
          {2, 1, {0, 100, 100}},
          {1, 2, {91, 100, 100}},
          {2, 2, {91, 100, 100}}},
         {{1, 1, {51, 100, 100}}, {2, 1, {51, 100, 100}}}},
        // Averages of odd sums round down.
        {"AverageRoundsDown",
         5,
         3,
         {{1, 1, {160, 160, 160}},
          {2, 1, {160, 160, 160}},
          {1, 2, {101, 103, 105}},
          {2, 2, {101, 103, 105}}},
         {{1, 1, {100, 101, 102}}, {2, 1, {100, 101, 102}}}},
        // Each colour's weight: green 6 × 1600, red 3 × 1600, blue 1 × 1600.
        {"GreenPair", 5, 3, {{1, 1, green40}, {2, 1, green40}}, {{1, 1, kGrey}, {2, 1, kGrey}}},
        {"BluePair", 5, 3, {{1, 1, blue40}, {2, 1, blue40}}, {}},
        // In blue-first bitmaps the first byte is blue and the last is red.
        {"BgrFirstByteIsBlue", 5, 3, {{1, 1, red40}, {2, 1, red40}}, {}, TChannelOrder::Bgr},
        {"BgrLastByteIsRed",
         5,
         3,
         {{1, 1, blue40}, {2, 1, blue40}},
         {{1, 1, kGrey}, {2, 1, kGrey}},
         TChannelOrder::Bgr},
        // Pairs against both edges are replaced, single pixels there are not.
        {"PairsAtTheEdges",
         6,
         3,
         {{0, 1, red40}, {1, 1, red40}, {4, 1, red40}, {5, 1, red40}},
         {{0, 1, kGrey}, {1, 1, kGrey}, {4, 1, kGrey}, {5, 1, kGrey}}},
        {"LonePixelsAtTheEdges", 6, 3, {{0, 1, red40}, {5, 1, red40}}, {}},
        // Neighbours are looked for on the row only.
        {"CombedColumn", 5, 5, {{2, 1, red40}, {2, 3, red40}}, {}},
        // Even rows are never corrected.
        {"EvenRow", 5, 5, {{1, 2, red40}, {2, 2, red40}}, {}},
        // The last row, odd here, has no row below: never corrected, even
        // when the row above differs; the row before it still is.
        {"LastRowOdd",
         5,
         4,
         {{1, 1, red40}, {2, 1, red40}, {1, 3, {255, 0, 255}}, {2, 3, {255, 0, 255}}},
         {{1, 1, kGrey}, {2, 1, kGrey}}},
        {"OneRow", 5, 1, {{1, 0, red40}, {2, 0, red40}}, {}},
        {"TwoRows", 5, 2, {{1, 1, {0, 0, 0}}, {2, 1, {0, 0, 0}}}, {}},
        {"OneColumn", 1, 5, {{0, 1, red40}, {0, 3, red40}}, {}},
    };
}

TEST(Deinterlace, EdgeCasesGiveTheExactPixels) {
    for (const TCase& c : EdgeCases()) {
        SCOPED_TRACE(c.Name);
        TPackedPicture source = Uniform(c.Width, c.Height, 100);
        for (const TPixelAt& at : c.Set) Put(source, at);
        TPackedPicture expected = source;
        for (const TPixelAt& at : c.Expected) Put(expected, at);

        TPackedPicture inPlace;
        EXPECT_EQ(Deinterlaced(source, c.Order, &inPlace).Bytes, expected.Bytes);
        EXPECT_EQ(inPlace.Bytes, expected.Bytes) << "in place";
        TPackedPicture reference;
        test::TReferenceMasks masks;
        test::ReferenceDeinterlace(source, reference, masks, c.Order);
        EXPECT_EQ(reference.Bytes, expected.Bytes) << "reference";
    }
}

// Every odd row the average of the rows around it: c ≤ 0 everywhere.
TEST(Deinterlace, StillPictureIsReturnedUnchanged) {
    TPackedPicture source = Uniform(16, 9, 0);
    std::mt19937 random(7);
    for (int y = 0; y < source.Height; y += 2)
        for (int x = 0; x < source.Width; ++x)
            for (int k = 0; k < 3; ++k) source.Pixel(x, y)[k] = static_cast<std::uint8_t>(random());
    for (int y = 1; y < source.Height - 1; y += 2)
        for (int x = 0; x < source.Width; ++x)
            for (int k = 0; k < 3; ++k)
                source.Pixel(x, y)[k] = static_cast<std::uint8_t>(
                    (source.Pixel(x, y - 1)[k] + source.Pixel(x, y + 1)[k]) / 2);
    EXPECT_EQ(Deinterlaced(source, TChannelOrder::Rgb).Bytes, source.Bytes);
}

// Pictures with every kind of pixel: even rows of smooth random colours,
// odd rows their neighbours' average pushed by runs of 1 to 6 pixels of one
// offset (none, below and above the threshold, darker, lone pixels), or
// plain noise.
TPackedPicture RandomPicture(int width, int height, std::mt19937& random, bool noise) {
    TPackedPicture p = Uniform(width, height, 0);
    if (noise) {
        for (auto& b : p.Bytes) b = static_cast<std::uint8_t>(random());
        return p;
    }
    for (int y = 0; y < height; y += 2) {
        int level = random() % 256;
        for (int x = 0; x < width; ++x) {
            level = std::clamp(level + static_cast<int>(random() % 21) - 10, 0, 255);
            for (int k = 0; k < 3; ++k)
                p.Pixel(x, y)[k] = static_cast<std::uint8_t>((level + 40 * k) % 256);
        }
    }
    constexpr int kOffsets[] = {0, 0, 10, 17, 18, 22, 23, 40, 80, -17, -22, -40};
    for (int y = 1; y < height; y += 2) {
        const bool last = y == height - 1;
        for (int x = 0; x < width;) {
            const int run = 1 + static_cast<int>(random() % 6);
            const int offset = kOffsets[random() % std::size(kOffsets)];
            for (int i = 0; i < run && x < width; ++i, ++x) {
                for (int k = 0; k < 3; ++k) {
                    const int up = p.Pixel(x, y - 1)[k];
                    const int down = last ? up : p.Pixel(x, y + 1)[k];
                    p.Pixel(x, y)[k] =
                        static_cast<std::uint8_t>(std::clamp((up + down) / 2 + offset, 0, 255));
                }
            }
        }
    }
    return p;
}

// The packed picture copied into rows `stride` bytes apart (negative:
// bottom-up in memory), padding filled with `pad`.
struct TStrided {
    std::vector<std::uint8_t> Memory;
    TPicture24 Picture;
};

TStrided Strided(const TPackedPicture& p, std::ptrdiff_t stride, std::uint8_t pad) {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(p.Width);
    const std::size_t step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    TStrided s;
    s.Memory.assign(step * static_cast<std::size_t>(std::max(p.Height, 1)), pad);
    std::uint8_t* top = s.Memory.data() + (stride < 0 ? step * (p.Height - 1) : 0);
    s.Picture = {top, p.Width, p.Height, stride};
    for (int y = 0; y < p.Height; ++y) std::copy_n(p.Pixel(0, y), rowBytes, top + y * stride);
    return s;
}

TPackedPicture Packed(const TPicture24& picture) {
    TPackedPicture p = Uniform(picture.Width, picture.Height, 0);
    for (int y = 0; y < picture.Height; ++y)
        std::copy_n(picture.Data + y * picture.Stride, 3 * picture.Width, p.Pixel(0, y));
    return p;
}

// The padding bytes of a strided copy, which nothing may write.
std::vector<std::uint8_t> Padding(const TStrided& s) {
    std::vector<std::uint8_t> bytes;
    const std::ptrdiff_t step = s.Picture.Stride < 0 ? -s.Picture.Stride : s.Picture.Stride;
    for (std::size_t i = 0; i < s.Memory.size(); ++i)
        if (static_cast<std::ptrdiff_t>(i % step) >= 3 * s.Picture.Width)
            bytes.push_back(s.Memory[i]);
    return bytes;
}

TEST(Deinterlace, FastRowsGiveWhatThePlainWayGives) {
    // Wide before narrow and back: one object goes on across sizes, so that
    // nothing of a wider picture may linger in its work rows.
    const std::pair<int, int> sizes[] = {{720, 576}, {1, 1},     {1, 2}, {2, 3},
                                         {3, 3},     {5, 4},     {7, 7}, {9, 10},
                                         {33, 17},   {720, 480}, {6, 5}, {721, 9}};
    const TChannelOrder orders[] = {TChannelOrder::Rgb, TChannelOrder::Bgr};
    TDeinterlacer deinterlacer;
    test::TReferenceMasks masks;
    std::mt19937 random(2024);
    for (const TChannelOrder order : orders) {
        for (const auto& [width, height] : sizes) {
            for (const bool noise : {false, true}) {
                const TPackedPicture source = RandomPicture(width, height, random, noise);
                TPackedPicture expected;
                test::ReferenceDeinterlace(source, expected, masks, order);
                deinterlacer.Configure(width, order);
                const std::ptrdiff_t row = 3 * width;
                for (const std::ptrdiff_t stride : {row, row + 1, row + 13, -row - 3}) {
                    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                                 (order == TChannelOrder::Rgb ? " RGB" : " BGR") +
                                 (noise ? " noise" : "") + " stride " + std::to_string(stride));
                    TStrided in = Strided(source, stride, 0x5A);
                    TStrided out = Strided(Uniform(width, height, 0xCD), -stride, 0xA5);
                    ASSERT_TRUE(deinterlacer.Process(in.Picture, out.Picture));
                    EXPECT_EQ(Packed(out.Picture).Bytes, expected.Bytes);
                    EXPECT_EQ(Packed(in.Picture).Bytes, source.Bytes) << "the source changed";
                    for (std::uint8_t b : Padding(out)) ASSERT_EQ(b, 0xA5) << "padding written";

                    ASSERT_TRUE(deinterlacer.ProcessInPlace(in.Picture));
                    EXPECT_EQ(Packed(in.Picture).Bytes, expected.Bytes) << "in place";
                    for (std::uint8_t b : Padding(in)) ASSERT_EQ(b, 0x5A) << "padding written";
                }
            }
        }
    }
}

// What does not fit is refused before anything is written.
TEST(Deinterlace, PicturesThatDoNotFitAreRefused) {
    TPackedPicture a = Uniform(8, 6, 100), b = Uniform(8, 6, 0xCD), narrow = Uniform(7, 6, 0),
                   shorter = Uniform(8, 5, 0);
    std::vector<std::uint8_t> shared(3 * 8 * 7, 100);
    const TPicture24 upper{shared.data(), 8, 6, 24};
    const TPicture24 lower{shared.data() + 24, 8, 6, 24};
    const struct {
        std::string Name;
        TConstPicture24 Source;
        TPicture24 Destination;
    } cases[] = {
        {"other width", View(narrow), View(b)},
        {"other heights", View(a), View(shorter)},
        {"stride shorter than a row", View(a), TPicture24{b.Bytes.data(), 8, 6, 23}},
        {"no data", TConstPicture24{nullptr, 8, 6, 24}, View(b)},
        {"pictures that overlap", upper, lower},
        {"the same picture", upper, upper},
    };
    TDeinterlacer deinterlacer;
    EXPECT_FALSE(deinterlacer.Process(View(a), View(b))) << "not configured";
    deinterlacer.Configure(8, TChannelOrder::Rgb);
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> before = b.Bytes, sharedBefore = shared;
        EXPECT_FALSE(deinterlacer.Process(c.Source, c.Destination)) << c.Name;
        EXPECT_EQ(b.Bytes, before) << c.Name;
        EXPECT_EQ(shared, sharedBefore) << c.Name;
    }
    EXPECT_FALSE(deinterlacer.ProcessInPlace(View(narrow)));
    EXPECT_FALSE(deinterlacer.ProcessInPlace(TPicture24{a.Bytes.data(), 8, 6, -23}));
    EXPECT_TRUE(deinterlacer.Process(View(a), View(b)));
    EXPECT_TRUE(
        deinterlacer.Process(TConstPicture24{nullptr, 8, 0, 0}, TPicture24{nullptr, 8, 0, 0}))
        << "an empty picture is nothing to do";
}

}  // namespace
}  // namespace tavrel
