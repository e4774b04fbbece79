/*
 * Detects scene cuts by probing picture bytes at a fixed step and counting the probes whose value
 * moved by more than a level since the previous picture. A cut is declared when that count is
 * above 30% of the window and above twice each of the three previous counts. ProcessSample probes
 * raw RGB buffers directly. For planar YUV pictures, ConfigureYuv first maps each probe to the
 * pixel and colour it would hit in the equivalent RGB buffer, so ProcessYuv converts only those
 * values. Both paths share the previous probe values and the count history through Changed and
 * Decide, which StartStreaming clears for a run.
 */
#include "filters/SceneDetectContenu.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "dv/MediaStamper.h"

namespace tavrel {

namespace {

// The bytes of one row of an RGB picture: 3 a pixel, rounded up to 4 as
// the pictures of the media framework (and bitmaps) have them.
std::int64_t RgbRowBytes(int width) {
    // Width 5 gives 15 + 3 = 18, then 18 / 4 = 4, then 16. Width 720 gives 2160, already a
    // multiple of 4.
    return (static_cast<std::int64_t>(width) * 3 + 3) / 4 * 4;
}

// How many probes a picture of `length` bytes has: k = 0, 1, ... while
// 397 k < length, at most 10000.
int ProbesFor(std::int64_t length) {
    if (length <= 0) return 0;
    // This rounds length / step up, so a length of 1 still gives one probe, at offset 0. The last
    // probe, at (probes − 1) × step, always stays below length.
    const std::int64_t probes = (length - 1) / kContenuProbeStep + 1;
    return static_cast<int>(std::min<std::int64_t>(probes, kContenuMaxProbes));
}

int WindowFor(std::int64_t length) {
    // This rounds down instead, so the window is one less than the probe count when length is not
    // a multiple of the step. It is the n of Decide's 0.3 n.
    return static_cast<int>(std::min<std::int64_t>(length / kContenuProbeStep, kContenuMaxProbes));
}

std::uint8_t Clamp(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// One colour of a pixel from its Y, Cb, Cr (BT.601, studio range), in the
// integer form of the usual converters.
std::uint8_t RgbChannel(int channel, int y, int u, int v) {
    // This is integer BT.601 with 8 fractional bits and +128 rounding. White (Y 235, U = V = 128)
    // gives (298 × 219 + 128) >> 8 = 255, and Y 16 gives 0.
    const int c = 298 * (y - 16);
    const int d = u - 128;
    const int e = v - 128;
    switch (channel) {
        case 0:
            return Clamp((c + 409 * e + 128) >> 8);
        case 1:
            return Clamp((c - 100 * d - 208 * e + 128) >> 8);
        default:
            return Clamp((c + 516 * d + 128) >> 8);
    }
}

}  // namespace

// m_previous is sized for the largest number of probes, so any k from ProbesFor or ConfigureYuv
// indexes it.
TSceneDetectContenu::TSceneDetectContenu() : m_previous(kContenuMaxProbes, 0) {}

void TSceneDetectContenu::SetFrameSource(std::shared_ptr<const TDV_MediaStamper> source) {
    m_source = std::move(source);
}

void TSceneDetectContenu::StartStreaming() {
    // The previous values and counts are cleared, and m_first then makes the next picture only
    // seed the probes.
    std::fill(m_previous.begin(), m_previous.end(), std::uint8_t{0});
    std::fill(std::begin(m_counts), std::end(m_counts), 0);
    m_first = true;
    m_probeCount = 0;
    m_window = 0;
    m_frames = 0;
}

bool TSceneDetectContenu::ConfigureYuv(int width, int height) {
    // The bounds keep row × height, up to 196608 × 65536, within 64 bits, and the probe
    // coordinates within int32.
    if (width <= 0 || height <= 0 || width > (1 << 16) || height > (1 << 16)) return false;
    const std::int64_t row = RgbRowBytes(width);
    const std::int64_t length = row * height;
    const int probes = ProbesFor(length);
    m_probes.resize(static_cast<std::size_t>(probes));
    for (int k = 0; k < probes; ++k) {
        const std::int64_t offset = static_cast<std::int64_t>(k) * kContenuProbeStep;
        // Each probe is placed where its byte lies in the padded RGB buffer that ProcessSample
        // would get: the row, the pixel in it, and the colour. Bytes in the padding get channel −1
        // and read as 0.
        const std::int64_t inRow = offset % row;
        TProbe& probe = m_probes[static_cast<std::size_t>(k)];
        probe.Y = static_cast<std::int32_t>(offset / row);
        probe.X = static_cast<std::int32_t>(inRow / 3);
        probe.Channel = inRow < static_cast<std::int64_t>(width) * 3
                            ? static_cast<std::int32_t>(inRow % 3)
                            : -1;
    }
    m_yuvWidth = width;
    m_yuvHeight = height;
    m_yuvWindow = WindowFor(length);
    return true;
}

bool TSceneDetectContenu::Changed(int k, std::uint8_t v) {
    std::uint8_t& previous = m_previous[static_cast<std::size_t>(k)];
    const bool changed =
        std::abs(static_cast<int>(v) - static_cast<int>(previous)) > kContenuChangeLevel;
    // The stored value is updated whether or not it changed, so each comparison is with the last
    // picture.
    previous = v;
    return changed;
}

bool TSceneDetectContenu::ProcessSample(std::span<const std::uint8_t> sample) {
    const auto length = static_cast<std::int64_t>(sample.size());
    const int probes = ProbesFor(length);
    int changed = 0;
    for (int k = 0; k < probes; ++k)
        changed += Changed(k, sample[static_cast<std::size_t>(k) * kContenuProbeStep]) ? 1 : 0;
    m_probeCount = probes;
    return Decide(changed, WindowFor(length));
}

bool TSceneDetectContenu::ProcessYuv(const TYuvPicture& p, bool* isCut) {
    if (isCut) *isCut = false;
    // When the picture is rejected, the history and probe values stay untouched and isCut stays
    // false.
    if (m_yuvWidth == 0 || p.Width != m_yuvWidth || p.Height != m_yuvHeight || !p.Y || !p.U ||
        !p.V || p.ChromaShiftX < 0 || p.ChromaShiftX > 2 || p.ChromaShiftY < 0 ||
        p.ChromaShiftY > 1)
        return false;
    int changed = 0;
    for (std::size_t k = 0; k < m_probes.size(); ++k) {
        const TProbe& probe = m_probes[k];
        std::uint8_t v = 0;
        if (probe.Channel >= 0) {
            // Chroma is found by shifting the probe's position: with both shifts at 1 (4:2:0), the
            // pixel (7, 5) reads chroma (3, 2).
            const int cx = probe.X >> p.ChromaShiftX;
            const int cy = probe.Y >> p.ChromaShiftY;
            v = RgbChannel(probe.Channel, p.Y[probe.Y * p.StrideY + probe.X],
                           p.U[cy * p.StrideU + cx], p.V[cy * p.StrideV + cx]);
        }
        changed += Changed(static_cast<int>(k), v) ? 1 : 0;
    }
    m_probeCount = static_cast<int>(m_probes.size());
    const bool cut = Decide(changed, m_yuvWindow);
    if (isCut) *isCut = cut;
    return true;
}

bool TSceneDetectContenu::Decide(int changed, int window) {
    // The first picture of a run only gives the probes their values.
    if (m_first) {
        m_first = false;
        // Its count is stored as 0, so the history starts from zero.
        changed = 0;
    }
    m_window = window;
    // With a window of 1000, 301 changes pass the 30% test (3010 > 3000) and 300 do not. The count
    // must also be more than twice each of the three previous ones.
    const int c1 = m_counts[0];
    const int c2 = m_counts[1];
    const int c3 = m_counts[2];
    // c > 0.3 n, in integers.
    const bool cut =
        10 * static_cast<std::int64_t>(changed) > 3 * static_cast<std::int64_t>(window) &&
        changed > 2 * c1 && changed > 2 * c2 && changed > 2 * c3;
    // The history shifts by one, and the newest count goes first.
    m_counts[3] = c3;
    m_counts[2] = c2;
    m_counts[1] = c1;
    m_counts[0] = changed;
    // The frame is read before m_frames counts this picture, so without a source the first picture
    // of a run is frame 0.
    const std::int64_t frame = CurrentFrame();
    ++m_frames;
    if (cut && OnCut) OnCut(frame);
    return cut;
}

std::int64_t TSceneDetectContenu::CurrentFrame() const {
    if (m_source) {
        const std::int64_t start = m_source->MediaTimeStart();
        // A negative media time falls back to the picture count.
        if (start >= 0) return start;
    }
    return m_frames;
}

void TSceneDetectContenu::EndOfStream() {
    // The last scene runs to the end of the last frame: the stamper's end
    // of it, else the count of the run's pictures.
    std::int64_t end = m_frames;
    if (m_source) {
        const std::int64_t sourceEnd = m_source->MediaTimeEnd();
        if (sourceEnd >= 0) end = sourceEnd;
    }
    // This is called even when no picture arrived: with no source end, it then reports 0.
    if (OnCut) OnCut(std::max<std::int64_t>(end, 0));
    if (OnEnd) OnEnd();
}

}  // namespace tavrel
