#pragma once
// The deinterlacer of DV pictures. The two fields of a DV frame are taken
// 1/50 or 1/60 second apart, so whatever moves shows comb teeth. On every
// odd row (counted from the top, row 0 being even) a pixel is combed when it
// differs from the pixels above and below in the same direction:
//
//   c = 3 (up.R - cur.R)(down.R - cur.R) + 6 (up.G - cur.G)(down.G - cur.G)
//       + (up.B - cur.B)(down.B - cur.B)            combed when c > 3000
//
// A combed pixel with a combed pixel beside it on its row is replaced by the
// average of the pixels above and below (each byte (up + down) >> 1); a lone
// one is left, as is everything else: even rows, the last row, still parts of
// the picture. Pictures of one or two rows come back unchanged.
//
// Pictures are 24 bits a pixel, in memory: rows of 3 × width bytes, `Stride`
// bytes apart (padding after each row is never read nor written; a negative
// stride walks a bottom-up bitmap from its top row). The byte order is given
// at Configure: GStreamer's "RGB" (red first) or the "BGR" of 24-bit device-
// independent bitmaps (blue first); the weights follow the colours, not the
// byte positions.
//
// The work rows (the two masks of one picture row and the weights of each
// byte) are sized by Configure, the only call that allocates; Process then
// runs on pictures of that width without allocating, so an object is kept
// for a stream and reused frame after frame. The inner loops run over the
// bytes of a row without branches, which the compiler turns into vector code.
// One thread at a time per object.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel {

// The byte order of a 24-bit pixel.
enum class TChannelOrder {
    Rgb = 1,  // red, green, blue: GStreamer's "RGB", Qt's RGB888
    Bgr,      // blue, green, red: GStreamer's "BGR", 24-bit device-independent bitmaps
};

// A picture to write: `Height` rows of `Width` pixels, the top row at `Data`.
struct TPicture24 {
    std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;  // bytes from one row to the next, at least 3 × Width in size
};

// A picture to read.
struct TConstPicture24 {
    const std::uint8_t* Data = nullptr;
    int Width = 0;
    int Height = 0;
    std::ptrdiff_t Stride = 0;

    TConstPicture24() = default;
    TConstPicture24(const std::uint8_t* data, int width, int height, std::ptrdiff_t stride)
        : Data(data), Width(width), Height(height), Stride(stride) {}
    TConstPicture24(const TPicture24& p)  // NOLINT: a writable picture reads as well
        : Data(p.Data), Width(p.Width), Height(p.Height), Stride(p.Stride) {}
};

// The comb detector's constants.
inline constexpr int kCombThreshold = 3000;
inline constexpr int kRedWeight = 3;
inline constexpr int kGreenWeight = 6;
inline constexpr int kBlueWeight = 1;

class TDeinterlacer {
  public:
    TDeinterlacer() = default;
    // Prepares the work rows for pictures `width` pixels wide (0 and more)
    // in the given byte order. Allocates (may throw std::bad_alloc) only when
    // the width changes.
    void Configure(int width, TChannelOrder order);
    int Width() const { return m_width; }
    TChannelOrder Order() const { return m_order; }

    // destination = source deinterlaced. False, with nothing written, when
    // the pictures do not fit: not of the configured width, heights that
    // differ, a stride shorter than a row, no data, or pictures that overlap
    // (for one picture, use ProcessInPlace). Never throws, never allocates.
    bool Process(const TConstPicture24& source, const TPicture24& destination) noexcept;
    // The picture deinterlaced where it lies: only the corrected pixels are
    // written. Same conditions as Process.
    bool ProcessInPlace(const TPicture24& picture) noexcept;

  private:
    bool Fits(const TConstPicture24& picture) const;
    // Marks the combed pixels of the row between `up` and `down` in m_combed.
    void DetectRow(const std::uint8_t* up, const std::uint8_t* row, const std::uint8_t* down);
    // Keeps in m_replaced the combed pixels that have a combed neighbour.
    void IsolateRow();

    int m_width = 0;
    TChannelOrder m_order = TChannelOrder::Rgb;
    // One entry per byte of a row (3 × width), with zeros around where the
    // loops read past the row's ends:
    std::vector<std::int16_t> m_weights;     // the colour weight of each byte
    std::vector<std::uint8_t> m_pixelStart;  // 1 on the first byte of each pixel
    std::vector<std::int32_t> m_products;    // weighted products, 2 zeros after
    std::vector<std::uint8_t> m_combed;      // first mask, on pixel starts; 3 zeros on each side
    std::vector<std::uint8_t> m_replaced;    // second mask, on pixel starts; 2 zeros before
};

}  // namespace tavrel
