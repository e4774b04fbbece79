#pragma once
// The date overlay ("Ombrix cf_Superposer"): draws the two lines of the
// frame's date and time (or of the user's patterns) into every picture of a
// stream, optionally replaces the picture by its deinterlaced version, and
// keeps a snapshot of a picture for scene thumbnails and the clipboard.
//
// Two instances live for the whole run: the preview's, whose settings the
// overlay window changes while the video plays, and the burn-in command's.
// Each reads the current-frame record of a datecode reader upstream in its
// pipeline and has the lines built by a line source (the display settings
// shared with the subtitles).
//
// Threads. Transform runs on a streaming thread; every other call may come
// from any thread at any time. The settings are one immutable set replaced
// as a whole by each setter, so a frame is drawn with one consistent set
// (never the font of one change with the colour of another). The grabs and
// the transform exclude each other on the pictures they share.
//
// The lines are drawn once into images when their text or style changes and
// blended into each frame; see OverlayText.h.

#include <QImage>
#include <QSize>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dv/DvSceneDetect.h"
#include "filters/OverlayText.h"

namespace tavrel {

// Writes the deinterlaced version of source into destination; both are
// QImage::Format_RGB888 pictures of the same size (destination already
// allocated). Called under the overlay's picture lock, so one call at a time
// per overlay: work arrays may live in the function object.
using TDeinterlaceHook = std::function<void(const QImage& source, QImage& destination)>;

// A picture that stays readable, and unchanged, while this object lives:
// an element hands out its frame's buffer this way, so that the overlay
// keeps the current picture for GrabCurrent without copying it.
struct TKeptPicture {
    virtual ~TKeptPicture() = default;
    TRgbPicture Picture;
};
// Called by Transform, once the picture is final, when it wants to keep it;
// null when the picture cannot be kept (the overlay then copies it).
using TPictureKeeper = std::function<std::shared_ptr<const TKeptPicture>()>;

// Line placement, the value of OverlayAlignment.
enum : int {
    kOverlayAlignLeft = 0,      // left edges aligned, line 2 centred on the anchor
    kOverlayAlignCentre = 1,    // both lines centred on the anchor
    kOverlayAlignRight = 2,     // right edges aligned, line 2 centred on the anchor
    kOverlayAlignSubtitle = 3,  // both lines centred in the picture, X ignored
};

// Every setting of an overlay, as one value.
struct TSuperposerSettings {
    TOverlayFont Font;
    QColor BorderColor = QColor(0, 0, 0);
    int BorderSize = 0;  // 0 to 5 pixels
    int X = 900;         // anchor, thousandths of the picture width, 0 to 1000
    int Y = 900;         // anchor (bottom of line 2), thousandths of the height
    int Alignment = kOverlayAlignRight;
    int When = Tdv_sceneDetect::kShowAlways;  // 0 always, 1 once, 2 each scene, 3 each day
    int DurationSeconds = 5;                  // display time of rules 1 to 3
    bool Enabled = true;                      // draw the lines at all
    bool Deinterlace = false;                 // output the deinterlaced picture
    // Keep every picture for GrabCurrent (the preview: held by its buffer
    // in the element, copied otherwise); a burn-in, which nobody grabs
    // from, keeps none.
    bool KeepPicture = true;
};

class Tdv_Superposer {
  public:
    static constexpr int kMaxBorderSize = 5;
    // Display time of rules 1 to 3 while the frame rate is unknown.
    static constexpr std::int64_t kDefaultFrameDurationHns = 400000;

    explicit Tdv_Superposer(std::shared_ptr<Tdv_sceneDetect> reader = nullptr,
                            std::shared_ptr<TLineSource> lines = nullptr);
    ~Tdv_Superposer();
    Tdv_Superposer(const Tdv_Superposer&) = delete;
    Tdv_Superposer& operator=(const Tdv_Superposer&) = delete;

    // Where the frame's record and the lines come from. Without a reader
    // every frame counts as one without datecode or timecode; without a
    // line source the overlay builds "%D1" and "%D2" with the default
    // formats itself.
    void SetReader(std::shared_ptr<Tdv_sceneDetect> reader);
    void SetLineSource(std::shared_ptr<TLineSource> lines);
    // Without a deinterlacer, "deinterlacing" copies the picture unchanged.
    void SetDeinterlacer(TDeinterlaceHook deinterlacer);

    // Control side.
    void SetFont(const TOverlayFont& font);
    // 0 to 3; other values are refused (false) and change nothing.
    bool SetAlignment(int alignment);
    // The countdown restarts: rules 1 to 3 show the lines for the new time.
    void SetDurationSeconds(int seconds);
    // 0 to 3; other values are refused. The countdown restarts.
    bool SetWhen(int when);
    // Held in 0..1000. Moving X leaves the subtitle alignment for the
    // centred one, so that the lines follow the slider.
    void SetX(int x);
    void SetY(int y);
    void SetEnabled(bool enabled);
    void SetDeinterlace(bool deinterlace);
    // 0 to 5; other values are refused and change nothing.
    bool SetBorderSize(int pixels);
    void SetBorderColor(const QColor& colour);
    void SetKeepPicture(bool keep);
    // All at once (a burn-in run sets its settings together): X and Y held
    // in 0..1000, out-of-range alignment, rule and border clamped into
    // theirs. The countdown restarts.
    void SetSettings(const TSuperposerSettings& settings);
    TSuperposerSettings Settings() const;

    // Streaming side. The picture's size and the frame duration (100-ns
    // units, 0 when unknown) of a new stream; the countdown restarts.
    void StartStreaming(int width, int height, std::int64_t frameDurationHns);
    // Draws into picture, in place, with the reader's current record, or
    // with frame. False when the lines could not be drawn (LastError says
    // why); the rest of the frame's work is done all the same. With a
    // keeper, the picture is kept by reference instead of by a copy.
    bool Transform(const TRgbPicture& picture, const TPictureKeeper& keeper = {});
    bool Transform(const TRgbPicture& picture, const TFrameInfo& frame,
                   const TPictureKeeper& keeper = {});
    QString LastError() const;
    std::uint64_t FrameCount() const { return m_frameCount.load(); }
    // The display time of rules 1 to 3 in frames, for the stream's rate.
    int DurationFrames() const;

    // The picture-captured flag: cleared by the preview before a
    // positioning, set by the next picture that passes (which leaves its
    // deinterlaced copy in the snapshot), or set by hand to end a wait.
    void ClearCaptured();
    void SetCaptured();
    bool IsCaptured() const;
    // True when the flag is set within the timeout.
    bool WaitCaptured(std::chrono::milliseconds timeout) const;

    // The snapshot, stretched to size (its own size when size is empty);
    // a null image before the first picture.
    QImage GrabSnapshot(QSize size = QSize()) const;
    // The last picture (with its lines), deinterlaced into the snapshot,
    // stretched to size. Without a kept picture: the snapshot as it is.
    QImage GrabCurrent(QSize size = QSize());

  private:
    struct TPublished;
    struct TLineState;

    void Publish(const std::function<void(TPublished&)>& change, bool restartCountdown);
    std::shared_ptr<const TPublished> CurrentSettings();
    void Resize(int width, int height);
    void UpdateCountdown(const TPublished& settings, const TFrameInfo& frame);
    bool DrawLines(const TPublished& settings, const TRgbPicture& picture, const TFrameInfo& frame);
    void UpdateStyle(const TPublished& settings, int pictureWidth);
    void Output(const TPublished& settings, const TRgbPicture& picture,
                const TPictureKeeper& keeper);
    void DeinterlaceInto(const TPublished& settings, const QImage& source, QImage& destination);
    static QImage Stretched(const QImage& picture, QSize size);

    // The published settings, replaced as a whole.
    mutable std::mutex m_settingsMutex;
    std::shared_ptr<const TPublished> m_published;
    std::atomic<std::uint64_t> m_generation{1};

    // Streaming thread only.
    std::uint64_t m_seenGeneration = 0;
    std::shared_ptr<const TPublished> m_settings;
    std::uint64_t m_seenEpoch = 0;
    int m_width = 0;
    int m_height = 0;
    std::atomic<std::int64_t> m_frameDurationHns{0};
    int m_countdown = 0;
    TDateTime m_lastDatecode = 0;
    std::shared_ptr<TLineSource> m_ownLines;
    std::unique_ptr<TLineState> m_lines;
    std::atomic<std::uint64_t> m_frameCount{0};

    mutable std::mutex m_errorMutex;
    QString m_error;

    // The kept picture (a copy, or a picture held by an element) and the
    // snapshot, shared with the grabs.
    mutable std::mutex m_pictureMutex;
    QImage m_picture;
    std::shared_ptr<const TKeptPicture> m_kept;
    QImage m_snapshot;
    bool m_hasPicture = false;
    bool m_hasSnapshot = false;

    mutable std::mutex m_capturedMutex;
    mutable std::condition_variable m_capturedChanged;
    bool m_captured = false;
};

}  // namespace tavrel
