#pragma once
// The content scene detector: finds the cuts of a video from its pictures,
// for videos whose recording date does not mark the scenes (edited
// material, a camera without datecode).
//
// Each picture is compared with the previous one on a sparse grid of bytes
// of its 24-bit RGB form: every 397th byte, at most 10000 of them. The step
// is not a multiple of 3, so the probes fall in turn on the red, green and
// blue of pixels spread over the whole picture; a 720 × 576 picture
// (1 244 160 bytes) gives 3134 probes. A probe has changed when its byte
// moved by more than 16 levels. With n = min(length / 397, 10000) and c the
// changed probes of this picture, c1, c2, c3 those of the three before, the
// picture is a cut when
//
//   c > 0.3 n  and  c > 2 c1  and  c > 2 c2  and  c > 2 c3
//
// that is, a sudden change of a large share of the picture: a pan or a slow
// fade raises the counts over several pictures and does not trigger, a flash
// of one picture triggers once.
//
// Each run (StartStreaming) starts afresh: the first picture of a run has
// nothing to be compared with and counts no change, so that a video gives
// the same cuts whatever was analysed before it, and a cut in its first
// frames is not hidden behind a comparison with a picture that never was.
//
// Pictures come either as the bytes of the RGB picture itself
// (ProcessSample, rows of 3 × width bytes rounded up to 4) or as the planar
// YUV picture a decoder gives (ProcessYuv): then only the probed bytes of
// the RGB picture are computed (ITU-R BT.601, studio range, as the colour
// converter would), which spares converting whole pictures.
//
// The frame number of a cut is the frame source's: the media stamper in
// front of the detector, which knows the number of the frame it passed
// last. Without one, the pictures of the run are counted from 0.
//
// Configure allocates the probe table; the pictures are then processed
// without allocating. Streaming thread only; the hooks run there and must
// not throw (the element adapter stops the stream if they do).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace tavrel {

class TDV_MediaStamper;

inline constexpr int kContenuProbeStep = 397;
inline constexpr int kContenuMaxProbes = 10000;
inline constexpr int kContenuChangeLevel = 16;  // a probe changed by more than this

// A planar YUV picture of 8-bit samples (I420, YV12 with its planes
// swapped, Y42B, Y41B, Y444).
struct TYuvPicture {
    const std::uint8_t* Y = nullptr;
    const std::uint8_t* U = nullptr;  // Cb
    const std::uint8_t* V = nullptr;  // Cr
    std::ptrdiff_t StrideY = 0;
    std::ptrdiff_t StrideU = 0;
    std::ptrdiff_t StrideV = 0;
    int Width = 0;
    int Height = 0;
    // log2 of the chroma subsampling: 1, 1 for 4:2:0; 1, 0 for 4:2:2;
    // 2, 0 for 4:1:1; 0, 0 for 4:4:4.
    int ChromaShiftX = 0;
    int ChromaShiftY = 0;
};

class TSceneDetectContenu {
  public:
    using TCutCallback = std::function<void(std::int64_t frame)>;
    using TEndCallback = std::function<void()>;

    TSceneDetectContenu();

    // Called for every cut with its frame number, and once more at the end
    // of the stream with the number of the frame after the last one.
    TCutCallback OnCut;
    // Called once at the end of the stream, after the last OnCut.
    TEndCallback OnEnd;

    // The stamper whose last frame numbers name the pictures; set before a
    // run. Null: the pictures of the run are counted.
    void SetFrameSource(std::shared_ptr<const TDV_MediaStamper> source);

    // A new run: no previous picture, the three counts 0.
    void StartStreaming();

    // Places the probes on the RGB picture of width × height pixels that the
    // YUV pictures of the stream convert to. False for an empty or
    // impossibly large picture. Allocates (may throw std::bad_alloc).
    bool ConfigureYuv(int width, int height);

    // One picture given as the bytes of its RGB form (any byte order).
    // Returns whether it is a cut. Never allocates.
    bool ProcessSample(std::span<const std::uint8_t> sample);
    // One YUV picture of the configured size. False, with nothing counted,
    // when it does not fit; else whether it is a cut. Never allocates.
    bool ProcessYuv(const TYuvPicture& picture, bool* isCut = nullptr);

    // The end of the stream: OnCut with the number of the frame after the
    // last one (0 when no frame came), then OnEnd.
    void EndOfStream();

    // For tests and diagnostics: the probes of the last picture, n, and the
    // changed-probe counts of the last pictures (c, c1, c2, from the newest).
    int ProbeCount() const { return m_probeCount; }
    int ProbeWindow() const { return m_window; }
    std::uint8_t ProbeValue(int k) const { return m_previous[static_cast<std::size_t>(k)]; }
    int Count(int age) const { return m_counts[static_cast<std::size_t>(age)]; }
    std::int64_t FramesSeen() const { return m_frames; }

  private:
    // Where a probe of the RGB picture reads: pixel (X, Y), colour Channel
    // (0 red, 1 green, 2 blue), or a padding byte (Channel -1), always 0.
    struct TProbe {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::int32_t Channel = -1;
    };

    // Counts the change of probe k to v and keeps v.
    bool Changed(int k, std::uint8_t v);
    // Applies the cut rule to the count of the picture just probed.
    bool Decide(int changed, int window);
    std::int64_t CurrentFrame() const;

    std::shared_ptr<const TDV_MediaStamper> m_source;
    std::vector<std::uint8_t> m_previous;  // kContenuMaxProbes values
    std::vector<TProbe> m_probes;          // the YUV geometry's probes
    int m_yuvWidth = 0;
    int m_yuvHeight = 0;
    int m_yuvWindow = 0;  // n of the configured picture

    bool m_first = true;
    int m_probeCount = 0;
    int m_window = 0;
    int m_counts[4] = {};  // c, c1, c2, c3 after a picture
    std::int64_t m_frames = 0;
};

}  // namespace tavrel
