#pragma once
// The deinterlacer written the plain way, pixel by pixel with two whole-
// picture masks, as the yardstick of the fast one: the tests compare the two
// on random pictures, the benchmark compares their speeds.

#include <cstdint>
#include <vector>

#include "filters/Deinterlace.h"

namespace tavrel::test {

// A packed 24-bit picture: rows of 3 × width bytes without padding.
struct TPackedPicture {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Bytes;

    std::uint8_t* Pixel(int x, int y) {
        return &Bytes[3 * (static_cast<std::size_t>(y) * Width + x)];
    }
    const std::uint8_t* Pixel(int x, int y) const {
        return &Bytes[3 * (static_cast<std::size_t>(y) * Width + x)];
    }
};

// The masks a caller keeps between frames, W × H each.
struct TReferenceMasks {
    std::vector<std::uint8_t> Combed;
    std::vector<std::uint8_t> Replaced;
};

inline void ReferenceDeinterlace(const TPackedPicture& source, TPackedPicture& destination,
                                 TReferenceMasks& masks, TChannelOrder order) {
    const int w = source.Width, h = source.Height;
    const std::size_t pixels = static_cast<std::size_t>(w) * h;
    if (masks.Combed.size() < pixels) masks.Combed.resize(pixels);
    if (masks.Replaced.size() < pixels) masks.Replaced.resize(pixels);
    const int r = order == TChannelOrder::Rgb ? 0 : 2, g = 1, b = 2 - r;
    destination = source;
    auto at = [w](int x, int y) { return static_cast<std::size_t>(y) * w + x; };
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* cur = source.Pixel(x, y);
            const std::uint8_t* up = source.Pixel(x, y - 1);
            const std::uint8_t* down = source.Pixel(x, y + 1);
            auto term = [&](int k) { return (up[k] - cur[k]) * (down[k] - cur[k]); };
            const int c = kRedWeight * term(r) + kGreenWeight * term(g) + kBlueWeight * term(b);
            masks.Combed[at(x, y)] = c > kCombThreshold ? 1 : 0;
        }
    }
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 0; x < w; ++x) {
            const bool left = x > 0 && masks.Combed[at(x - 1, y)] == 1;
            const bool right = x < w - 1 && masks.Combed[at(x + 1, y)] == 1;
            masks.Replaced[at(x, y)] = masks.Combed[at(x, y)] == 1 && (left || right) ? 1 : 0;
        }
    }
    for (int y = 1; y < h - 1; y += 2) {
        for (int x = 0; x < w; ++x) {
            if (masks.Replaced[at(x, y)] != 1) continue;
            for (int k = 0; k < 3; ++k)
                destination.Pixel(x, y)[k] = static_cast<std::uint8_t>(
                    (source.Pixel(x, y - 1)[k] + source.Pixel(x, y + 1)[k]) >> 1);
        }
    }
}

}  // namespace tavrel::test
