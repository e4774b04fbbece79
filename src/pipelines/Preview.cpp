/*
 * Implements the preview. Each load first resets the old pipeline, then builds a new one through
 * TPreviewPipeline with a fresh picture mailbox, decides from what renders what the view shows,
 * and leaves the pipeline paused at the range start. Pictures and bus messages arrive as queued
 * calls tagged with their pipeline's serial, and are dropped once m_serial has moved on, so a
 * replaced pipeline cannot touch the current state. A seek records the flush generation its
 * picture must reach; OnPicture clears the pending position and ends the waits that generation
 * satisfies. Waits are nested event loops listed in m_waits, each bounded by a timer.
 */
#include "pipelines/Preview.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "filters/Superposer.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/PreviewPictures.h"
#include "pipelines/PreviewPipeline.h"
#include "scenes/OverlayCodes.h"
#include "scenes/TextCodes.h"

namespace tavrel {

namespace {

// The text a record holds for a stream it lacks; DecideView compares the record's picture and
// sound texts with it.
const QString kNotAvailable = QStringLiteral("N/A");

}  // namespace

// One wait of SeekAndWait (or of a load for its first picture): its event
// loop and the flushes its picture must be past.
struct Tviewdm::TWait {
    // Run by WaitForPicture; quit by a matching picture, the time limit or EndWaits.
    QEventLoop Loop;
    // The lowest picture generation that completes this wait.
    std::uint64_t Generation = 0;
    // m_serial when the wait began; if a reset or load changed it meanwhile, the wait reports
    // failure.
    std::uint64_t Serial = 0;
    // Set only by OnPicture, for a picture of the same serial and a high enough generation.
    bool Done = false;
};

// Own elements are registered before any pipeline is built; the lines, detector and overlay made
// here are shared by every pipeline the preview builds.
Tviewdm::Tviewdm(TSettings& settings) : m_settings(settings) {
    RegisterOwnElements();
    m_lines = std::make_shared<TOverlayLines>(OverlayDisplaySettings(nullptr, settings));
    m_detector = std::make_shared<Tdv_sceneDetect>(m_lines);
    m_overlay = std::make_shared<Tdv_Superposer>(m_detector, m_lines);
}

Tviewdm::~Tviewdm() {
    // Ends any running wait and drops the mailbox and pipeline before the members their callbacks
    // use are destroyed.
    ResetPreview();
}

// --- Loading ---------------------------------------------------------------------------

bool Tviewdm::LoadPreview(std::shared_ptr<TaviFichier> record) {
    // The previous pipeline goes first, so a failed load leaves nothing playing.
    ResetPreview();
    m_lastError.clear();
    m_record = std::move(record);
    if (!m_record) return false;
    // The overlay lines take the new record's display shift before its first picture is drawn.
    RefreshOverlayLines();

    TPreviewBuild outcome;
    const bool built = BuildFor(*m_record, outcome);
    m_failureCode = outcome.FailureCode;
    // Rendering flags count only with a pipeline; a failed build leaves both false.
    m_videoRendered = m_pipeline && outcome.VideoRendered;
    m_audioRendered = m_pipeline && outcome.AudioRendered > 0;
    m_lastError = outcome.Error;
    // A picture that does not play has no frames to count.
    if (!m_videoRendered) m_record->Fps = 0;
    // ResetPreview left 0/1 here; while m_fpsN stays 0, InFrames is false and positions are in
    // 100-ns units.
    if (m_pictures) m_pictures->FrameRate(m_fpsN, m_fpsD);

    if (!built) {
        // A failed build on the file ReleasePreview let go of reports code 9 instead of the stage
        // the build reached.
        const bool released = m_released && m_record->FullName == m_releasedPath;
        m_viewCode = released ? 9 : m_failureCode;
        if (m_view) m_view->ShowUnavailable(m_viewCode);
        return false;
    }
    m_loaded = true;
    // The file is shown again: a later failure says why by itself.
    if (m_pipeline && m_record->FullName == m_releasedPath) m_released = false;
    // DecideView may drop the pipeline when nothing renders; m_loaded then stays true, but every
    // method also checks m_pipeline.
    if (!DecideView(*m_record)) return false;

    std::int64_t ns = 0;
    if (InFrames()) {
        // The last frame index, from the frame count or else the converted duration: 250 frames
        // give 249; neither known gives 0.
        std::int64_t frames = m_pipeline->FrameCount();
        if (frames <= 0 && m_pipeline->DurationNs(ns)) frames = FromNs(ns);
        m_lastPosition = std::max<std::int64_t>(0, frames - 1);
    } else {
        // 10 s of duration, 10,000,000,000 ns, gives 100,000,000 units.
        m_lastPosition = m_pipeline->DurationNs(ns) ? ns / 100 : 0;
    }
    m_playStart = 0;
    m_playStop = m_lastPosition;
    // The volume and mute set earlier carry over to the new pipeline.
    ApplyVolume();
    // Built paused on the start of the file, which is the start of the
    // range: the first picture only has to reach the view.
    m_state = TPreviewState::Paused;
    // Any first picture of this load meets generation 0, so the opening frame is shown before
    // LoadPreview returns.
    if (InFrames() && WaitForPicture(0) && m_view) m_view->PositionShown();
    if (m_view) m_view->PostPlayState(0);
    return true;
}

bool Tviewdm::BuildFor(const TaviFichier& record, TPreviewBuild& outcome) {
    TPreviewRequest request;
    request.Path = record.FullName;
    request.Dv = record.IsDV;
    request.Detector = m_detector;
    request.Overlay = m_overlay;
    request.Lines = m_lines;
    request.TimeoutMs = m_buildTimeoutMs;
    request.AudioSink = m_audioSink.toStdString();
    // The callbacks capture this serial; once a reset or later load bumps m_serial, their late
    // queued calls do nothing.
    const std::uint64_t serial = ++m_serial;
    const auto attempt = [&] {
        // A new mailbox per attempt; the detector is passed only for DV files.
        m_pictures = std::make_shared<TPictureMailbox>(
            &m_context,
            [this, serial](TPreviewPicture picture, std::uint64_t generation) {
                if (serial == m_serial) OnPicture(std::move(picture), generation);
            },
            record.IsDV ? m_detector : nullptr);
        request.Pictures = m_pictures;
        m_pipeline = TPreviewPipeline::Build(request, outcome);
        if (!m_pipeline) {
            // A failed attempt's mailbox is closed and dropped, so the retry starts from a new
            // one.
            m_pictures->Close();
            m_pictures.reset();
        }
    };
    attempt();
    // No sound output is no reason to show nothing: the picture alone.
    if (!m_pipeline && outcome.Failed == TPreviewPart::Audio) {
        const QString why = outcome.Error;
        request.WithAudio = false;
        attempt();
        // The retry's own error wins; otherwise the audio failure stays for LastError.
        if (outcome.Error.isEmpty()) outcome.Error = why;
    }
    if (!m_pipeline) return outcome.Built;
    // End of stream and errors arrive on m_context, filtered by the same serial as the pictures.
    m_pipeline->WatchMessages(&m_context, [this, serial](bool endOfStream, const QString& error) {
        if (serial != m_serial) return;
        if (endOfStream)
            OnEndOfStream();
        else
            OnStreamError(error);
    });
    return true;
}

bool Tviewdm::DecideView(const TaviFichier& record) {
    const bool image = record.ImageText != kNotAvailable;
    const auto unavailable = [this](int code) {
        m_viewCode = code;
        if (m_view) m_view->ShowUnavailable(code);
        // Nothing plays: the half-built pipeline goes.
        if (m_pictures) m_pictures->Close();
        m_pictures.reset();
        m_pipeline.reset();
        return false;
    };
    const auto notice = [this](int code) {
        m_viewCode = code;
        if (m_view) m_view->ShowNotice(code);
        return true;
    };
    // Picture shown gives 0; picture in the file but only sound playing, notice 6; picture not
    // playable, unavailable 7 with a sound stream in the file, else 8; no picture but sound
    // playing, notice 3; nothing, unavailable 4.
    if (image && m_videoRendered) {
        m_viewCode = 0;
        if (m_view) m_view->ShowVideo();
        return true;
    }
    if (image && m_audioRendered) return notice(6);
    if (image) return unavailable(record.AudioText != kNotAvailable ? 7 : 8);
    if (m_audioRendered) return notice(3);
    return unavailable(4);
}

void Tviewdm::ResetPreview() {
    // Quits the nested loops so no wait goes on for a pipeline about to be dropped.
    EndWaits();
    // Turns every queued call of the old pipeline into a no-op.
    ++m_serial;
    if (m_pictures) m_pictures->Close();
    m_pictures.reset();
    m_pipeline.reset();
    m_loaded = false;
    m_videoRendered = false;
    m_audioRendered = false;
    m_state = TPreviewState::Stopped;
    m_fpsN = 0;
    m_fpsD = 1;
    m_playStart = m_playStop = m_lastPosition = 0;
    m_pendingPosition.reset();
    // Frame -1, so CurrentPosition falls back to the pipeline's position until a picture comes.
    m_lastPicture = TPreviewPicture{};
    // Zero makes the next WaitForPicture wait even for generation 0.
    m_picturesThisLoad = 0;
}

void Tviewdm::ReleasePreview() {
    m_released = true;
    // Path, record and position are read before ResetPreview clears what FilePath and
    // CurrentPosition use; the position is empty when nothing was loaded.
    m_releasedPath = FilePath();
    m_releasedRecord = m_record;
    m_releasedPosition = CurrentPosition();
    ResetPreview();
}

void Tviewdm::ReleaseFile(const QString& path) {
    // The same file under another spelling of its path is the same file.
    const QString shown = FilePath();
    // An empty path or no file shown releases nothing.
    if (!path.isEmpty() && !shown.isEmpty() &&
        (path == shown || QFileInfo(path) == QFileInfo(shown)))
        ReleasePreview();
}

bool Tviewdm::RestorePreview() {
    // Both are taken out at once, so a second call finds nothing and returns false.
    std::shared_ptr<TaviFichier> record = std::exchange(m_releasedRecord, nullptr);
    const std::optional<std::int64_t> position = std::exchange(m_releasedPosition, std::nullopt);
    if (!record) return false;
    if (!LoadPreview(record)) return false;
    // SeekAndWait holds the position in the new range, the whole file, so a shortened file lands
    // on its last position.
    if (position) SeekAndWait(*position);
    return true;
}

QString Tviewdm::FilePath() const {
    // Empty once DecideView or ResetPreview dropped the pipeline, even with a record kept.
    return m_pipeline && m_record ? m_record->FullName : QString();
}

bool Tviewdm::ReaderRunning() const {
    return m_loaded && m_pipeline && m_record && m_record->IsDV && m_videoRendered;
}

void Tviewdm::RefreshOverlayLines() {
    TDisplaySettings display = OverlayDisplaySettings(m_record.get(), m_settings);
    // The record's shift overrides the one from the settings; without a record the settings' value
    // stays.
    if (m_record) display.DecalageDisplay = m_record->TimeShift;
    m_lines->SetSettings(std::move(display));
}

// --- Playing -------------------------------------------------------------------------------

void Tviewdm::RunPreview() {
    if (!m_loaded || !m_pipeline) return;
    // Running only when the pipeline accepted PLAYING; a refusal leaves the state as it was.
    if (m_pipeline->SetState(GST_STATE_PLAYING)) m_state = TPreviewState::Running;
}

void Tviewdm::PausePreview() {
    // Already paused: nothing is posted, so the view is not told twice.
    if (!m_loaded || !m_pipeline || m_state == TPreviewState::Paused) return;
    m_pipeline->SetState(GST_STATE_PAUSED);
    m_state = TPreviewState::Paused;
    if (m_view) m_view->PostPlayState(0);
}

TPreviewState Tviewdm::State() const {
    // Without a pipeline the state reads Stopped whatever m_state holds.
    return m_pipeline ? m_state : TPreviewState::Stopped;
}

void Tviewdm::SetVolume(int volume) {
    // Held in 0..10000; 5000 becomes 0.5 in ApplyVolume.
    m_volume = std::clamp(volume, 0, 10000);
    ApplyVolume();
}

void Tviewdm::SetMuted(bool muted) {
    m_muted = muted;
    ApplyVolume();
}

void Tviewdm::ApplyVolume() {
    if (m_pipeline) m_pipeline->SetVolume(m_volume / 10000.0, m_muted);
}

void Tviewdm::OnEndOfStream() {
    // The end of the play range: back to its start, then pause or play on.
    Completed();
}

void Tviewdm::Completed() {
    if (!m_loaded || !m_pipeline) return;
    // Seek gave the pipeline a stop at the range end, which brings this end of stream; SeekAndWait
    // rewinds to the start and leaves the pipeline paused.
    SeekAndWait(m_playStart);
    // Loop posts 1 so the view plays on; Pause posts 0.
    if (m_view) m_view->PostPlayState(m_completion == TPreviewCompletion::Loop ? 1 : 0);
}

void Tviewdm::OnStreamError(const QString& error) {
    // The stream stopped (a damaged file, a lost device): stay paused on
    // what was shown; a seek may start it again.
    m_lastError = error;
    // The waits end now rather than at their limit, since the stopped stream sends no picture.
    EndWaits();
    if (m_pipeline && m_state != TPreviewState::Paused) {
        m_pipeline->SetState(GST_STATE_PAUSED);
        m_state = TPreviewState::Paused;
        if (m_view) m_view->PostPlayState(0);
    }
}

// --- Positions -----------------------------------------------------------------------------

double Tviewdm::FrameRate() const {
    // 25/1 gives 25.0; 30000/1001 gives about 29.97.
    return InFrames() ? static_cast<double>(m_fpsN) / m_fpsD : 0.0;
}

std::int64_t Tviewdm::Clamp(std::int64_t position) const {
    // Relies on start ≤ stop, which SetPlayRange keeps.
    return std::max(m_playStart, std::min(position, m_playStop));
}

std::int64_t Tviewdm::ToNs(std::int64_t position) const {
    if (position <= 0) return 0;
    // Frames: position × fpsD × 1 s ÷ fpsN, rounded down; frame 50 at 25/1 is 2,000,000,000 ns.
    // Time units are ×100.
    if (InFrames())
        return static_cast<std::int64_t>(gst_util_uint64_scale(
            static_cast<guint64>(position), GST_SECOND * static_cast<guint64>(m_fpsD),
            static_cast<guint64>(m_fpsN)));
    return position * 100;
}

std::int64_t Tviewdm::FromNs(std::int64_t ns) const {
    if (ns <= 0) return 0;
    // Rounded to the nearest frame: 1,999,999,999 ns at 25/1 gives frame 50. Zero and negative
    // give 0.
    if (InFrames())
        return static_cast<std::int64_t>(
            gst_util_uint64_scale_round(static_cast<guint64>(ns), static_cast<guint64>(m_fpsN),
                                        GST_SECOND * static_cast<guint64>(m_fpsD)));
    return ns / 100;
}

void Tviewdm::SetPlayRange(std::int64_t start, std::int64_t stop) {
    // The stop is held first, then the start under it: (80, 50) with last 100 gives 50..50.
    m_playStop = std::clamp<std::int64_t>(stop, 0, m_lastPosition);
    m_playStart = std::clamp<std::int64_t>(start, 0, m_playStop);
}

std::optional<std::int64_t> Tviewdm::CurrentPosition() const {
    if (!m_loaded || !m_pipeline) return std::nullopt;
    // Order: a seek's position until its picture comes, then the last picture's frame, then the
    // pipeline's position held in the range, then the range start.
    if (m_pendingPosition) return m_pendingPosition;
    if (InFrames() && m_lastPicture.Frame >= 0) return m_lastPicture.Frame;
    std::int64_t ns = 0;
    if (m_pipeline->PositionNs(ns)) return Clamp(FromNs(ns));
    return m_playStart;
}

bool Tviewdm::Seek(std::int64_t position) {
    if (!m_pipeline) return false;
    // The stop is the end of the last frame of the range; at the end of the
    // file it stays open, so that the last frame is never cut.
    std::int64_t stopNs = -1;
    // Stop frame 99 at 25/1 gives 4 s, the end of frame 99.
    if (m_playStop < m_lastPosition) stopNs = InFrames() ? ToNs(m_playStop + 1) : m_playStop * 100;
    // The seek flushes, so its picture belongs to the next flush count, which OnPicture and the
    // waits compare against.
    if (m_pictures) m_pendingGeneration = m_pictures->Flushes() + 1;
    const bool sought = m_pipeline->Seek(ToNs(position), stopNs);
    // In time, no pending position is kept; CurrentPosition asks the pipeline.
    if (sought && InFrames()) m_pendingPosition = position;
    return sought;
}

void Tviewdm::SeekAndWait(std::int64_t position) {
    if (!m_loaded || !m_pipeline) return;
    position = Clamp(position);
    m_overlay->ClearCaptured();
    // Paused first so the seek settles on one picture instead of playing on.
    if (m_state != TPreviewState::Paused) {
        m_pipeline->SetState(GST_STATE_PAUSED);
        m_state = TPreviewState::Paused;
    }
    if (!Seek(position)) return;
    // Without a picture nothing comes to wait for.
    if (InFrames() && !WaitForPicture(m_pendingGeneration)) return;
    // PositionShown only when the range holds more than one position.
    if (m_view && m_playStop > m_playStart) m_view->PositionShown();
}

void Tviewdm::StepFrames(int frames) {
    // Steps from the pending position when there is one, so quick repeated steps add up before
    // their pictures arrive.
    const std::optional<std::int64_t> current = CurrentPosition();
    if (!current) return;
    Seek(Clamp(*current + frames));
}

void Tviewdm::StepTime(std::int64_t hns) {
    const std::optional<std::int64_t> current = CurrentPosition();
    if (!current) return;
    // At 25/1 from frame 50, +400,000 hns (40 ms) gives 2,040,000,000 ns, frame 51; a step back
    // past 0 is held at 0, then in the range.
    const std::int64_t ns = ToNs(*current) + hns * 100;
    Seek(Clamp(FromNs(std::max<std::int64_t>(0, ns))));
}

void Tviewdm::SetPosition(std::int64_t position) {
    if (!m_loaded || !m_pipeline) return;
    Seek(Clamp(position));
}

void Tviewdm::RefreshPicture() {
    if (!m_loaded || !m_pipeline || !InFrames() || m_state == TPreviewState::Running) return;
    // The paused picture passes the overlay again: a seek on the spot.
    if (const std::optional<std::int64_t> current = CurrentPosition()) Seek(*current);
}

void Tviewdm::Interrupt() {
    // Makes the ended wait report failure even if its picture came.
    m_interrupted = true;
    m_overlay->SetCaptured();
    EndWaits();
}

// --- Waiting for a picture -----------------------------------------------------------------

bool Tviewdm::WaitForPicture(std::uint64_t generation) {
    // A picture of this load already reached the generation: no wait.
    if (m_picturesThisLoad > 0 && m_pictureGeneration >= generation) return true;
    TWait wait;
    wait.Generation = generation;
    wait.Serial = m_serial;
    // Cleared per wait, so an earlier Interrupt does not end this one.
    m_interrupted = false;
    // The entry points at this stack frame and is removed before return.
    m_waits.push_back(&wait);
    // The bound: a picture that never comes (a stream that stopped) must
    // not hold the window.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &wait.Loop, &QEventLoop::quit);
    limit.start(m_waitLimitMs);
    if (!wait.Done) wait.Loop.exec();
    // Nested waits may end in any order, so the entry is looked up rather than popped.
    m_waits.erase(std::find(m_waits.begin(), m_waits.end(), &wait));
    // False on the time limit, EndWaits, Interrupt, or a serial changed by a reset or load
    // meanwhile.
    return wait.Done && wait.Serial == m_serial && !m_interrupted;
}

void Tviewdm::EndWaits() {
    // Only quits the loops; each WaitForPicture then returns false unless its picture came.
    for (TWait* wait : m_waits) wait->Loop.quit();
}

void Tviewdm::OnPicture(TPreviewPicture picture, std::uint64_t generation) {
    m_lastPicture = std::move(picture);
    m_pictureGeneration = generation;
    ++m_picturesThisLoad;
    // The pending position ends only with a picture past the seek's flush, not a late one from
    // before it.
    if (m_pendingPosition && generation >= m_pendingGeneration) m_pendingPosition.reset();
    if (m_view) m_view->ShowPicture(m_lastPicture);
    for (TWait* wait : m_waits) {
        // Every wait, nested ones included, ends only for a picture of its own pipeline and a
        // generation it accepts.
        if (wait->Serial != m_serial || generation < wait->Generation) continue;
        wait->Done = true;
        wait->Loop.quit();
    }
}

}  // namespace tavrel
