#include "filters/Deinterlace.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

namespace {

// The loops below work on the bytes of a row rather than on pixels: a pixel's
// three bytes would make the compiler gather and scatter, which baseline
// x86-64 (SSE2) cannot vectorise. Each pass is a plain loop over
// independent bytes; what belongs to a pixel is found through the masks
// held on the first byte of each pixel and read at fixed offsets.

// products[i] = weight × (up − cur) × (down − cur), for every byte. The
// weighted difference above fits 16 bits (6 × 255), the product needs 32.
void WeightedProducts(const std::uint8_t* __restrict up, const std::uint8_t* __restrict row,
                      const std::uint8_t* __restrict down, const std::int16_t* __restrict weights,
                      std::int32_t* __restrict products, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto above = static_cast<std::int16_t>((up[i] - row[i]) * weights[i]);
        const auto below = static_cast<std::int16_t>(down[i] - row[i]);
        products[i] = static_cast<std::int32_t>(above) * below;
    }
}

// combed[i] = 1 on the first byte of a combed pixel. The sums at the other
// bytes straddle two pixels and are masked off; the two products read past
// the row's end are zeros.
void Threshold(const std::int32_t* __restrict products, const std::uint8_t* __restrict pixelStart,
               std::uint8_t* __restrict combed, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t c = products[i] + products[i + 1] + products[i + 2];
        combed[i] = static_cast<std::uint8_t>((c > kCombThreshold) & pixelStart[i]);
    }
}

// replaced[i] = combed[i] when the pixel before or after is combed too. The
// three zeros on each side of `combed` stand for the pixels beyond the edges.
void Isolate(const std::uint8_t* __restrict combed, std::uint8_t* __restrict replaced,
             std::size_t n) {
    const std::uint8_t* __restrict before = combed - 3;
    const std::uint8_t* __restrict after = combed + 3;
    for (std::size_t i = 0; i < n; ++i) replaced[i] = combed[i] & (before[i] | after[i]);
}

// The byte's pixel starts at i, i − 1 or i − 2: only that one of the three
// can be set, so their union is the pixel's mask, as a byte of all ones or
// all zeros (two zeros before `replaced` for the first pixel).
inline std::uint8_t Selector(const std::uint8_t* __restrict replaced, std::size_t i) {
    const std::uint8_t* __restrict back1 = replaced - 1;
    const std::uint8_t* __restrict back2 = replaced - 2;
    return static_cast<std::uint8_t>(-(replaced[i] | back1[i] | back2[i]));
}

inline std::uint8_t Average(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((a + b) >> 1);
}

void Correct(const std::uint8_t* __restrict up, const std::uint8_t* __restrict row,
             const std::uint8_t* __restrict down, const std::uint8_t* __restrict replaced,
             std::uint8_t* __restrict out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t select = Selector(replaced, i);
        out[i] = static_cast<std::uint8_t>((Average(up[i], down[i]) & select) | (row[i] & ~select));
    }
}

void CorrectInPlace(const std::uint8_t* __restrict up, std::uint8_t* __restrict row,
                    const std::uint8_t* __restrict down, const std::uint8_t* __restrict replaced,
                    std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t select = Selector(replaced, i);
        row[i] = static_cast<std::uint8_t>((Average(up[i], down[i]) & select) | (row[i] & ~select));
    }
}

// The bytes a picture spans, from its lowest row to the end of its highest.
struct TSpan {
    std::uintptr_t Begin;
    std::uintptr_t End;
};

TSpan SpanOf(const TConstPicture24& p) {
    const auto first = reinterpret_cast<std::uintptr_t>(p.Data);
    const auto last = reinterpret_cast<std::uintptr_t>(p.Data + (p.Height - 1) * p.Stride);
    return {std::min(first, last),
            std::max(first, last) + 3 * static_cast<std::uintptr_t>(p.Width)};
}

}  // namespace

void TDeinterlacer::Configure(int width, TChannelOrder order) {
    width = std::max(width, 0);
    if (width == m_width && order == m_order && !m_combed.empty()) return;
    const std::size_t n = 3 * static_cast<std::size_t>(width);
    const std::int16_t red = kRedWeight, green = kGreenWeight, blue = kBlueWeight;
    const std::int16_t first = order == TChannelOrder::Rgb ? red : blue;
    const std::int16_t last = order == TChannelOrder::Rgb ? blue : red;
    std::vector<std::int16_t> weights(n);
    std::vector<std::uint8_t> pixelStart(n);
    for (std::size_t x = 0; x < n; x += 3) {
        weights[x] = first;
        weights[x + 1] = green;
        weights[x + 2] = last;
        pixelStart[x] = 1;
    }
    std::vector<std::int32_t> products(n + 2, 0);
    std::vector<std::uint8_t> combed(n + 6, 0);
    std::vector<std::uint8_t> replaced(n + 2, 0);
    // Nothing is changed before every allocation has succeeded.
    m_weights.swap(weights);
    m_pixelStart.swap(pixelStart);
    m_products.swap(products);
    m_combed.swap(combed);
    m_replaced.swap(replaced);
    m_width = width;
    m_order = order;
}

bool TDeinterlacer::Fits(const TConstPicture24& picture) const {
    if (m_combed.empty() || picture.Width != m_width || picture.Height < 0) return false;
    if (picture.Width == 0 || picture.Height == 0) return true;
    const std::ptrdiff_t rowBytes = 3 * static_cast<std::ptrdiff_t>(picture.Width);
    return picture.Data != nullptr &&
           (picture.Height == 1 || picture.Stride >= rowBytes || picture.Stride <= -rowBytes);
}

void TDeinterlacer::DetectRow(const std::uint8_t* up, const std::uint8_t* row,
                              const std::uint8_t* down) {
    const std::size_t n = m_weights.size();
    WeightedProducts(up, row, down, m_weights.data(), m_products.data(), n);
    Threshold(m_products.data(), m_pixelStart.data(), m_combed.data() + 3, n);
}

void TDeinterlacer::IsolateRow() {
    Isolate(m_combed.data() + 3, m_replaced.data() + 2, m_weights.size());
}

bool TDeinterlacer::Process(const TConstPicture24& source, const TPicture24& destination) noexcept {
    if (!Fits(source) || !Fits(destination) || source.Height != destination.Height) return false;
    if (source.Width == 0 || source.Height == 0) return true;
    const TSpan from = SpanOf(source), to = SpanOf(destination);
    if (from.Begin < to.End && to.Begin < from.End) return false;

    const std::size_t n = m_weights.size();
    const int height = source.Height;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = source.Data + y * source.Stride;
        std::uint8_t* out = destination.Data + y * destination.Stride;
        // Even rows and the last row have no pair of neighbours of the
        // other field: they are kept as they are.
        if (y % 2 == 0 || y == height - 1) {
            std::memcpy(out, row, n);
            continue;
        }
        const std::uint8_t* up = row - source.Stride;
        const std::uint8_t* down = row + source.Stride;
        DetectRow(up, row, down);
        IsolateRow();
        Correct(up, row, down, m_replaced.data() + 2, out, n);
    }
    return true;
}

bool TDeinterlacer::ProcessInPlace(const TPicture24& picture) noexcept {
    if (!Fits(picture)) return false;
    const std::size_t n = m_weights.size();
    // Only odd rows change, and each from the even rows around it, which
    // stay as they are: a row can be corrected as soon as it is detected.
    for (int y = 1; y < picture.Height - 1; y += 2) {
        std::uint8_t* row = picture.Data + y * picture.Stride;
        const std::uint8_t* up = row - picture.Stride;
        const std::uint8_t* down = row + picture.Stride;
        DetectRow(up, row, down);
        IsolateRow();
        CorrectInPlace(up, row, down, m_replaced.data() + 2, n);
    }
    return true;
}

}  // namespace tavrel
