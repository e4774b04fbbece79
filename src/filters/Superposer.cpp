/*
 * Implements the date overlay in two halves. On the control side, each setter builds a new
 * immutable settings set by copying and changing it under a mutex, then bumps a generation
 * counter; the streaming side picks up the newest set only when that counter has moved. Each
 * Transform resizes the work images to the picture, advances the display countdown from the
 * frame's datecode, optionally deinterlaces the picture in place, and blends the two rendered line
 * images into it; Output then keeps the picture (held by the element or copied) and fills the
 * snapshot. Line images are re-rendered only when their text or resolved style changes. The grabs
 * read the kept picture and the snapshot under the same picture lock as Output, and a captured
 * flag with a condition variable lets a caller wait for the next picture to pass.
 */
#include "filters/Superposer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "filters/Deinterlace.h"
#include "scenes/TextCodes.h"

namespace tavrel {

// One immutable set of everything the control side can change; the streaming thread holds a shared
// pointer to one, so a frame keeps using the set it started with even while a setter replaces it.
struct Tdv_Superposer::TPublished {
    TSuperposerSettings Settings;
    // The datecode reader whose current-frame record the one-argument Transform uses; null gives
    // an empty TFrameInfo.
    std::shared_ptr<Tdv_sceneDetect> Reader;
    std::shared_ptr<TLineSource> Lines;
    // Null, or a hook holding an empty function, makes DeinterlaceInto copy the picture unchanged.
    std::shared_ptr<const TDeinterlaceHook> Deinterlacer;
    // Counts the calls that restart the countdown.
    std::uint64_t CountdownEpoch = 0;
};

// The two lines as last expanded and as last drawn into their images.
struct Tdv_Superposer::TLineState {
    // The key of the resolved style: Font, BorderColor, BorderSize and PictureWidth as they were
    // when Style was last resolved; HasStyle false forces the first resolution.
    bool HasStyle = false;
    TOverlayFont Font;
    QColor BorderColor;
    int BorderSize = 0;
    // The picture width for an automatic font size, 0 for a fixed one, so that a change of width
    // re-resolves only automatic sizes.
    int PictureWidth = 0;
    TOverlayTextStyle Style;
    // Bumped each time the resolved style really changes; it becomes 1 on the first resolution, so
    // a line whose DrawnSerial is still 0 is rendered on its first frame.
    std::uint64_t StyleSerial = 0;

    std::string Text[2];
    // The text and style serial each Image was rendered with; a line is re-rendered only when
    // either differs.
    std::string DrawnText[2];
    std::uint64_t DrawnSerial[2] = {0, 0};
    TOverlayLineImage Image[2];
};

namespace {

// Copies height rows of 3 × width bytes between two 24-bit pictures whose strides may differ; the
// bytes past 3 × width in each destination row are left as they were.
void CopyRows(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
              std::ptrdiff_t dstStride, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + y * dstStride, src + y * srcStride, rowBytes);
}

// A picture can be drawn into only when it has data, a positive size and rows long enough for 3
// bytes per pixel; e.g. 720 pixels need a stride of at least 2160.
bool IsValidPicture(const TRgbPicture& picture) {
    return picture.Data && picture.Width > 0 && picture.Height > 0 &&
           picture.Stride >= static_cast<std::ptrdiff_t>(picture.Width) * 3;
}

// Holds each setting in the range the drawing code expects, where the single setters refuse
// instead; e.g. a When of 7 becomes 3 and a border of -2 becomes 0.
TSuperposerSettings Clamped(TSuperposerSettings s) {
    s.X = std::clamp(s.X, 0, 1000);
    s.Y = std::clamp(s.Y, 0, 1000);
    s.Alignment = std::clamp(s.Alignment, 0, 3);
    s.When = std::clamp(s.When, 0, 3);
    s.BorderSize = std::clamp(s.BorderSize, 0, Tdv_Superposer::kMaxBorderSize);
    return s;
}

// The deinterlacer every overlay starts with: the kernel of this layer on
// QImage::Format_RGB888 pictures, whose bytes come red first.
TDeinterlaceHook DefaultDeinterlacer() {
    // The kernel keeps its work rows between frames; the overlay calls its
    // hook one frame at a time.
    auto kernel = std::make_shared<TDeinterlacer>();
    // Reallocates the destination only when it no longer matches the source, and reconfigures the
    // shared kernel only when the width or channel order changed, so a steady stream reuses both.
    return [kernel](const QImage& source, QImage& destination) {
        if (destination.size() != source.size() || destination.format() != source.format())
            destination = QImage(source.size(), source.format());
        if (kernel->Width() != source.width() || kernel->Order() != TChannelOrder::Rgb)
            kernel->Configure(source.width(), TChannelOrder::Rgb);
        const TConstPicture24 from{source.constBits(), source.width(), source.height(),
                                   source.bytesPerLine()};
        const TPicture24 to{destination.bits(), destination.width(), destination.height(),
                            destination.bytesPerLine()};
        // When the kernel refuses the pair of pictures, the output is the unchanged source.
        if (!kernel->Process(from, to)) destination = source.copy();
    };
}

// The countdown a stream start, or a change of the rule or the duration,
// begins with: two frames short of the display time, as the datecode reader
// counts for the subtitles, so that the picture and the subtitles show the
// date on the very same frames.
int StartCountdown(int durationFrames) {
    // Example: 125 frames of display time give a countdown of 123; a duration under 2 frames gives
    // 0.
    return std::max(0, durationFrames - 2);
}

// Converts seconds into frames for a frame duration in 100-ns units, using
// kDefaultFrameDurationHns when it is unknown; e.g. 5 s at 400000 gives 50000000 / 400000 = 125
// frames, and at 333667 about 149.85, rounded to 150.
int FramesFor(int seconds, std::int64_t frameDurationHns) {
    const double frame = frameDurationHns > 0
                             ? static_cast<double>(frameDurationHns)
                             : static_cast<double>(Tdv_Superposer::kDefaultFrameDurationHns);
    return static_cast<int>(std::lround(seconds * 10000000.0 / frame));
}

}  // namespace

// Starts with the given reader and line source, its own line builder and the default deinterlacer,
// published as the first settings set before any other thread can see the object.
Tdv_Superposer::Tdv_Superposer(std::shared_ptr<Tdv_sceneDetect> reader,
                               std::shared_ptr<TLineSource> lines)
    : m_ownLines(std::make_shared<TOverlayLines>()), m_lines(std::make_unique<TLineState>()) {
    auto published = std::make_shared<TPublished>();
    published->Reader = std::move(reader);
    published->Lines = std::move(lines);
    if (TDeinterlaceHook deinterlacer = DefaultDeinterlacer())
        published->Deinterlacer = std::make_shared<const TDeinterlaceHook>(std::move(deinterlacer));
    m_published = std::move(published);
}

Tdv_Superposer::~Tdv_Superposer() = default;

// ---- Control side ----------------------------------------------------------

void Tdv_Superposer::Publish(const std::function<void(TPublished&)>& change,
                             bool restartCountdown) {
    // Copy, change and swap under the lock: a streaming thread holding the previous set keeps
    // reading it unchanged, and concurrent setters each build on the set published before them.
    std::lock_guard lock(m_settingsMutex);
    auto next = std::make_shared<TPublished>(*m_published);
    change(*next);
    // The epoch bump is how a setter asks for a countdown restart: UpdateCountdown compares it
    // with the epoch it last saw.
    if (restartCountdown) ++next->CountdownEpoch;
    m_published = std::move(next);
    // The release increment, paired with the acquire load in CurrentSettings, tells the streaming
    // thread a new set is there without it taking the lock on every frame.
    m_generation.fetch_add(1, std::memory_order_release);
}

void Tdv_Superposer::SetReader(std::shared_ptr<Tdv_sceneDetect> reader) {
    Publish([&](TPublished& p) { p.Reader = std::move(reader); }, false);
}

void Tdv_Superposer::SetLineSource(std::shared_ptr<TLineSource> lines) {
    Publish([&](TPublished& p) { p.Lines = std::move(lines); }, false);
}

void Tdv_Superposer::SetDeinterlacer(TDeinterlaceHook deinterlacer) {
    // An empty function is stored as a null pointer, which DeinterlaceInto treats as no
    // deinterlacer.
    auto shared =
        deinterlacer ? std::make_shared<const TDeinterlaceHook>(std::move(deinterlacer)) : nullptr;
    Publish([&](TPublished& p) { p.Deinterlacer = std::move(shared); }, false);
}

void Tdv_Superposer::SetFont(const TOverlayFont& font) {
    Publish([&](TPublished& p) { p.Settings.Font = font; }, false);
}

bool Tdv_Superposer::SetAlignment(int alignment) {
    // Refused values publish nothing, so the generation does not move.
    if (alignment < kOverlayAlignLeft || alignment > kOverlayAlignSubtitle) return false;
    Publish([&](TPublished& p) { p.Settings.Alignment = alignment; }, false);
    return true;
}

void Tdv_Superposer::SetDurationSeconds(int seconds) {
    // Negative durations are stored as 0, which gives a countdown of 0 after the restart, so rules
    // 1 to 3 show nothing.
    Publish([&](TPublished& p) { p.Settings.DurationSeconds = std::max(0, seconds); }, true);
}

bool Tdv_Superposer::SetWhen(int when) {
    if (when < Tdv_sceneDetect::kShowAlways || when > Tdv_sceneDetect::kShowEachDay) return false;
    Publish([&](TPublished& p) { p.Settings.When = when; }, true);
    return true;
}

void Tdv_Superposer::SetX(int x) {
    Publish(
        [&](TPublished& p) {
            // Leaving the subtitle alignment in the same set as the new X means no frame is drawn
            // with the new X while still ignoring it.
            p.Settings.X = std::clamp(x, 0, 1000);
            if (p.Settings.Alignment == kOverlayAlignSubtitle)
                p.Settings.Alignment = kOverlayAlignCentre;
        },
        false);
}

void Tdv_Superposer::SetY(int y) {
    Publish([&](TPublished& p) { p.Settings.Y = std::clamp(y, 0, 1000); }, false);
}

void Tdv_Superposer::SetEnabled(bool enabled) {
    Publish([&](TPublished& p) { p.Settings.Enabled = enabled; }, false);
}

void Tdv_Superposer::SetDeinterlace(bool deinterlace) {
    Publish([&](TPublished& p) { p.Settings.Deinterlace = deinterlace; }, false);
}

bool Tdv_Superposer::SetBorderSize(int pixels) {
    if (pixels < 0 || pixels > kMaxBorderSize) return false;
    Publish([&](TPublished& p) { p.Settings.BorderSize = pixels; }, false);
    return true;
}

void Tdv_Superposer::SetBorderColor(const QColor& colour) {
    Publish([&](TPublished& p) { p.Settings.BorderColor = colour; }, false);
}

void Tdv_Superposer::SetKeepPicture(bool keep) {
    Publish([&](TPublished& p) { p.Settings.KeepPicture = keep; }, false);
}

void Tdv_Superposer::SetSettings(const TSuperposerSettings& settings) {
    // Clamped outside the lock; the whole set replaces the old one and restarts the countdown.
    const TSuperposerSettings clamped = Clamped(settings);
    Publish([&](TPublished& p) { p.Settings = clamped; }, true);
}

// The control side reads the published set under the lock, not the streaming thread's cached
// pointer.
TSuperposerSettings Tdv_Superposer::Settings() const {
    std::lock_guard lock(m_settingsMutex);
    return m_published->Settings;
}

int Tdv_Superposer::DurationFrames() const {
    // Uses the frame duration of the current stream; before StartStreaming it is 0, and FramesFor
    // falls back to the default.
    return FramesFor(Settings().DurationSeconds, m_frameDurationHns.load());
}

QString Tdv_Superposer::LastError() const {
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

// ---- Streaming side --------------------------------------------------------

std::shared_ptr<const Tdv_Superposer::TPublished> Tdv_Superposer::CurrentSettings() {
    // The lock is taken only when the generation moved, or on the first call (m_seenGeneration
    // starts at 0, m_generation at 1); other frames reuse the cached pointer.
    const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
    if (generation != m_seenGeneration || !m_settings) {
        std::lock_guard lock(m_settingsMutex);
        m_settings = m_published;
        m_seenGeneration = generation;
    }
    return m_settings;
}

// The frame duration is stored before the countdown that depends on it, and the current epoch is
// recorded so that UpdateCountdown does not restart the countdown again on the first frame.
void Tdv_Superposer::StartStreaming(int width, int height, std::int64_t frameDurationHns) {
    const auto settings = CurrentSettings();
    m_frameCount.store(0);
    m_frameDurationHns.store(std::max<std::int64_t>(0, frameDurationHns));
    Resize(width, height);
    m_countdown =
        StartCountdown(FramesFor(settings->Settings.DurationSeconds, m_frameDurationHns.load()));
    m_seenEpoch = settings->CountdownEpoch;
}

// Reallocates the kept copy and the snapshot only on a size change; both flags are cleared because
// the old pictures no longer match, and a non-positive size leaves null images.
void Tdv_Superposer::Resize(int width, int height) {
    if (width == m_width && height == m_height) return;
    m_width = width;
    m_height = height;
    std::lock_guard lock(m_pictureMutex);
    if (width <= 0 || height <= 0) {
        m_picture = m_snapshot = QImage();
    } else {
        m_picture = QImage(width, height, QImage::Format_RGB888);
        m_snapshot = QImage(width, height, QImage::Format_RGB888);
    }
    m_hasPicture = false;
    m_hasSnapshot = false;
}

bool Tdv_Superposer::Transform(const TRgbPicture& picture, const TPictureKeeper& keeper) {
    const auto settings = CurrentSettings();
    // Without a reader the frame has no datecode, so only the epoch restarts of the countdown
    // apply.
    const TFrameInfo frame = settings->Reader ? settings->Reader->CurrentFrame() : TFrameInfo{};
    return Transform(picture, frame, keeper);
}

bool Tdv_Superposer::Transform(const TRgbPicture& picture, const TFrameInfo& frame,
                               const TPictureKeeper& keeper) {
    const auto settings = CurrentSettings();
    const TSuperposerSettings& s = settings->Settings;
    // An invalid picture is counted in FrameCount but leaves the countdown, the kept picture and
    // the snapshot unchanged.
    bool ok = IsValidPicture(picture);
    if (!ok) {
        std::lock_guard lock(m_errorMutex);
        m_error = QStringLiteral("Image vidéo invalide pour l'incrustation");
    } else {
        // Resize comes first so that m_picture and m_snapshot have this picture's size before rows
        // are copied into them.
        Resize(picture.Width, picture.Height);
        UpdateCountdown(*settings, frame);
        // The picture is deinterlaced before the text is drawn into it: the
        // text keeps its sharp edges, which the deinterlacer would take for
        // the combing of moving fields.
        if (s.Deinterlace) {
            std::lock_guard lock(m_pictureMutex);
            const QImage view(static_cast<const uchar*>(picture.Data), picture.Width,
                              picture.Height, picture.Stride, QImage::Format_RGB888);
            DeinterlaceInto(*settings, view, m_snapshot);
            CopyRows(m_snapshot.constBits(), m_snapshot.bytesPerLine(), picture.Data,
                     picture.Stride, picture.Width, picture.Height);
        }
        // The countdown is tested after UpdateCountdown, so a scene or day change shows the lines
        // on its own frame; with rule 0 they are drawn on every frame.
        if (s.Enabled && (s.When == Tdv_sceneDetect::kShowAlways || m_countdown > 0))
            ok = DrawLines(*settings, picture, frame);
        // The countdown runs down on every valid frame, drawn or not: a restart to 125 shows the
        // lines on exactly 125 frames.
        if (m_countdown > 0) --m_countdown;
        // Output runs even when drawing failed, so the kept picture and snapshot still follow the
        // stream.
        Output(*settings, picture, keeper);
    }
    m_frameCount.fetch_add(1);
    return ok;
}

// Restarts the countdown in two ways: to StartCountdown(duration) when a setter bumped the epoch,
// and to the full duration when the datecode marks a new scene or day under rules 2 and 3.
void Tdv_Superposer::UpdateCountdown(const TPublished& settings, const TFrameInfo& frame) {
    const int duration = FramesFor(settings.Settings.DurationSeconds, m_frameDurationHns.load());
    if (settings.CountdownEpoch != m_seenEpoch) {
        m_countdown = StartCountdown(duration);
        m_seenEpoch = settings.CountdownEpoch;
    }
    if (frame.HasDatecode) {
        bool restart = false;
        if (settings.Settings.When == Tdv_sceneDetect::kShowEachScene) {
            // A new scene is a jump of more than kDisplayJumpMs from the previous frame's
            // datecode, or any step backwards.
            restart =
                DifferenceMs(frame.Datecode, m_lastDatecode) > Tdv_sceneDetect::kDisplayJumpMs ||
                frame.Datecode < m_lastDatecode;
        } else if (settings.Settings.When == Tdv_sceneDetect::kShowEachDay) {
            TDateTimeParts now;
            TDateTimeParts before;
            // Days are compared only when both datecodes decode; the raw difference above
            // kDayChangeGuardDays restarts the countdown even when the Day fields are equal or do
            // not decode.
            const bool otherDay = DecodeDateTime(frame.Datecode, now) &&
                                  DecodeDateTime(m_lastDatecode, before) && now.Day != before.Day;
            restart = otherDay || std::fabs(frame.Datecode - m_lastDatecode) >
                                      Tdv_sceneDetect::kDayChangeGuardDays;
        }
        if (restart) m_countdown = duration;
    }
    // A frame without datecode sets the previous datecode to 0, so the next frame that has one is
    // compared against 0.
    m_lastDatecode = frame.HasDatecode ? frame.Datecode : 0;
}

void Tdv_Superposer::UpdateStyle(const TPublished& settings, int pictureWidth) {
    TLineState& l = *m_lines;
    const TSuperposerSettings& s = settings.Settings;
    // The automatic size follows the picture width; a fixed size does not.
    const int width = s.Font.IsAutomaticSize() ? pictureWidth : 0;
    // Resolving is skipped while the key is unchanged; colours are compared by their RGB value.
    if (l.HasStyle && l.Font == s.Font && l.BorderColor.rgb() == s.BorderColor.rgb() &&
        l.BorderSize == s.BorderSize && l.PictureWidth == width)
        return;
    TOverlayTextStyle style =
        ResolveOverlayStyle(s.Font, pictureWidth, s.BorderSize, s.BorderColor);
    l.HasStyle = true;
    l.Font = s.Font;
    l.BorderColor = s.BorderColor;
    l.BorderSize = s.BorderSize;
    l.PictureWidth = width;
    // The serial moves only when the resolved style differs, so a setting change that resolves to
    // the same style re-renders nothing.
    if (!(style == l.Style) || l.StyleSerial == 0) {
        l.Style = std::move(style);
        ++l.StyleSerial;
    }
}

bool Tdv_Superposer::DrawLines(const TPublished& settings, const TRgbPicture& picture,
                               const TFrameInfo& frame) {
    TLineState& l = *m_lines;
    // The line source comes from the set this frame uses, falling back to the overlay's own.
    TLineSource* lines = settings.Lines ? settings.Lines.get() : m_ownLines.get();
    // Cleared first, so a source that fills nothing leaves both lines empty.
    l.Text[0].clear();
    l.Text[1].clear();
    lines->ExpandLines(frame, l.Text[0], l.Text[1]);
    // Empty lines succeed before the check for a graphical application, so an overlay with nothing
    // to draw runs without one.
    if (l.Text[0].empty() && l.Text[1].empty()) return true;  // nothing to draw
    // Fonts come from the platform, which only a graphical application has.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        std::lock_guard lock(m_errorMutex);
        m_error = QStringLiteral(
            "Impossible d'incruster le texte : aucune police n'est disponible sans interface "
            "graphique");
        return false;
    }
    UpdateStyle(settings, picture.Width);
    for (int i = 0; i < 2; ++i) {
        // A line is rendered only when its text or the style serial changed since it was last
        // drawn; otherwise the cached image is blended again.
        if (l.Text[i] == l.DrawnText[i] && l.DrawnSerial[i] == l.StyleSerial) continue;
        l.Image[i].Render(QString::fromUtf8(l.Text[i].data(), qsizetype(l.Text[i].size())),
                          l.Style);
        l.DrawnText[i] = l.Text[i];
        l.DrawnSerial[i] = l.StyleSerial;
    }

    const TSuperposerSettings& s = settings.Settings;
    const int W = picture.Width;
    const int h = l.Style.LineHeight;
    const int ax = W * s.X / 1000;
    const int ay = picture.Height * s.Y / 1000;
    const int w1 = l.Image[0].Advance();
    const int w2 = l.Image[1].Advance();
    int x1 = ax - w2 / 2;
    int x2 = ax - w2 / 2;
    switch (s.Alignment) {
        case kOverlayAlignCentre:
            x1 = ax - w1 / 2;
            break;
        case kOverlayAlignRight:
            // Right edges meet: with w1 = 150 and w2 = 200, x2 = 548 and x1 = 648 + 100 − 150 =
            // 598, both ending at 748.
            x1 = ax + w2 / 2 - w1;
            break;
        case kOverlayAlignSubtitle:
            // X is ignored: with W = 720 and w1 = 150, x1 = 285.
            x1 = (W - w1) / 2;
            x2 = (W - w2) / 2;
            break;
        default:
            break;
    }
    l.Image[0].BlendInto(picture, x1, ay - 2 * h);
    l.Image[1].BlendInto(picture, x2, ay - h);
    return true;
}

void Tdv_Superposer::DeinterlaceInto(const TPublished& settings, const QImage& source,
                                     QImage& destination) {
    // The destination is made to match the source's size in RGB888 before the hook runs, as
    // TDeinterlaceHook requires.
    if (destination.size() != source.size() || destination.format() != QImage::Format_RGB888)
        destination = QImage(source.size(), QImage::Format_RGB888);
    if (settings.Deinterlacer && *settings.Deinterlacer) {
        (*settings.Deinterlacer)(source, destination);
        // The result is copied back into frames row by row: it must keep
        // the frame's size and layout.
        if (destination.format() != QImage::Format_RGB888)
            destination = destination.convertToFormat(QImage::Format_RGB888);
        // A result of another size is discarded: the destination is reallocated and the plain copy
        // below fills it.
        if (destination.size() == source.size()) return;
        destination = QImage(source.size(), QImage::Format_RGB888);
    }
    // Without a hook, deinterlacing is a row copy of the source.
    CopyRows(source.constBits(), source.bytesPerLine(), destination.bits(),
             destination.bytesPerLine(), source.width(), source.height());
}

void Tdv_Superposer::Output(const TPublished& settings, const TRgbPicture& picture,
                            const TPictureKeeper& keeper) {
    const TSuperposerSettings& s = settings.Settings;
    // Held by an element: the picture once it is final (after deinterlacing,
    // which GrabCurrent does itself: so only when not deinterlacing).
    std::shared_ptr<const TKeptPicture> kept;
    // The keeper is asked only when a kept picture is wanted and not deinterlacing; one of another
    // size or not drawable is dropped, and the copy below is used instead.
    if (s.KeepPicture && !s.Deinterlace && keeper) {
        kept = keeper();
        if (kept && (kept->Picture.Width != picture.Width ||
                     kept->Picture.Height != picture.Height || !IsValidPicture(kept->Picture)))
            kept.reset();
    }
    // Everything shared with the grabs changes under the picture lock; the captured lock is taken
    // inside it, never the reverse in this file.
    std::unique_lock lock(m_pictureMutex);
    // A read-only view: the deinterlacer reads the frame where it lies.
    const QImage view(static_cast<const uchar*>(picture.Data), picture.Width, picture.Height,
                      picture.Stride, QImage::Format_RGB888);
    m_hasPicture = false;
    if (kept) {
        m_hasPicture = true;
    } else if (s.KeepPicture) {
        CopyRows(picture.Data, picture.Stride, m_picture.bits(), m_picture.bytesPerLine(),
                 picture.Width, picture.Height);
        m_hasPicture = true;
    }
    // The picture the overlay held before is let go of outside the lock.
    std::swap(kept, m_kept);
    // Set when the snapshot already holds this frame's final picture, so the capture below need
    // not deinterlace it again.
    bool snapshotIsThisFrame = false;
    if (s.Deinterlace) {
        // Deinterlaced already, the text drawn: the snapshot is the output.
        CopyRows(picture.Data, picture.Stride, m_snapshot.bits(), m_snapshot.bytesPerLine(),
                 picture.Width, picture.Height);
        m_hasSnapshot = true;
        snapshotIsThisFrame = true;
    }
    {
        std::lock_guard capturedLock(m_capturedMutex);
        // The first frame after ClearCaptured leaves its deinterlaced copy in the snapshot and
        // wakes WaitCaptured; later frames leave the snapshot alone unless deinterlacing.
        if (!m_captured) {
            if (!snapshotIsThisFrame) {
                DeinterlaceInto(settings, view, m_snapshot);
                m_hasSnapshot = true;
            }
            m_captured = true;
            m_capturedChanged.notify_all();
        }
    }
    lock.unlock();
    // The previously kept picture is released after the lock, so an element's buffer goes back
    // without blocking the grabs.
    kept.reset();
}

// ---- Snapshot --------------------------------------------------------------

void Tdv_Superposer::ClearCaptured() {
    std::lock_guard lock(m_capturedMutex);
    m_captured = false;
}

void Tdv_Superposer::SetCaptured() {
    std::lock_guard lock(m_capturedMutex);
    m_captured = true;
    m_capturedChanged.notify_all();
}

bool Tdv_Superposer::IsCaptured() const {
    std::lock_guard lock(m_capturedMutex);
    return m_captured;
}

bool Tdv_Superposer::WaitCaptured(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_capturedMutex);
    // The predicate form returns at once when the flag is already set and ignores spurious
    // wakeups.
    return m_capturedChanged.wait_for(lock, timeout, [this] { return m_captured; });
}

QImage Tdv_Superposer::Stretched(const QImage& picture, QSize size) {
    // copy() returns a deep copy, so the caller's image shares no buffer with m_snapshot, which
    // the streaming thread rewrites; an empty size keeps the snapshot's own.
    if (size.isEmpty() || size == picture.size()) return picture.copy();
    return picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage Tdv_Superposer::GrabSnapshot(QSize size) const {
    std::lock_guard lock(m_pictureMutex);
    if (!m_hasSnapshot) return QImage();
    return Stretched(m_snapshot, size);
}

// Reads the published set directly under its lock, since CurrentSettings and its cache belong to
// the streaming thread.
QImage Tdv_Superposer::GrabCurrent(QSize size) {
    std::shared_ptr<const TPublished> settings;
    {
        std::lock_guard lock(m_settingsMutex);
        settings = m_published;
    }
    std::lock_guard lock(m_pictureMutex);
    // Deinterlacing, the output itself is final: deinterlaced, then the text.
    if (settings->Settings.Deinterlace && m_hasSnapshot) return Stretched(m_snapshot, size);
    // A picture held by an element is read in place through a view, otherwise the copy in
    // m_picture; either way the result replaces the snapshot.
    if (m_hasPicture && m_kept) {
        const TRgbPicture& p = m_kept->Picture;
        const QImage view(static_cast<const uchar*>(p.Data), p.Width, p.Height, p.Stride,
                          QImage::Format_RGB888);
        DeinterlaceInto(*settings, view, m_snapshot);
        m_hasSnapshot = true;
    } else if (m_hasPicture) {
        DeinterlaceInto(*settings, m_picture, m_snapshot);
        m_hasSnapshot = true;
    }
    // Without any kept picture, the snapshot is returned only if an earlier frame left one.
    if (!m_hasSnapshot) return QImage();
    return Stretched(m_snapshot, size);
}

}  // namespace tavrel
