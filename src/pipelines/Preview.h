#pragma once
// The preview (Tviewdm): plays the main window's active file, with the
// recording date drawn over the picture, and keeps the position and the play
// range that the video view and the scene list work with. One preview lives
// for the whole program; each LoadPreview replaces its pipeline by a new one
// over the new file:
//
//   DV file     filesrc ! avidemux ! queue ! [tavrel_dvsplitter, interleaved
//               DV] ! datecode reader ! avdec_dvvideo ! videoconvert ! RGB !
//               tavrel_superposer ! appsink, and each sound stream (of
//               avidemux, or of the DV splitter) ! queue ! audioconvert !
//               audioresample ! volume ! autoaudiosink
//   other AVI   filesrc ! avidemux ! queue ! decodebin ! videoconvert ! RGB !
//               tavrel_superposer ! appsink, the sound likewise through
//               decodebin
//
// The datecode reader and the overlay are kept from one file to the next
// (their settings, the overlay's snapshot), given to each new pipeline's
// elements. Deinterlacing is the overlay's own setting: it deinterlaces each
// picture before drawing the text into it. A stream no installed decoder
// reads is left out, so that the rest still plays, and a sound output that
// fails leaves the picture without sound; what could be shown is told to the
// view by a message code (see VideoMessages.h).
//
// Threads. Everything here runs on the user-interface thread. Pictures come
// from the streaming thread through queued calls (the latest one wins when
// the user-interface thread is slow); the pipeline's messages (end of
// stream, errors) through queued calls from the bus's handler. The only
// blocking waits are bounded: the build of a pipeline (until its first
// picture), and SeekAndWait, which keeps the window's events flowing and
// which Interrupt ends. A Qt application must exist (the waits run its event
// loop).
//
// Positions are in the time format in use: frames when a picture is shown
// and its frame rate known, else 100-ns units.

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "dv/DvSceneDetect.h"

namespace tavrel {

class TaviFichier;
class TPreviewPipeline;
class TSettings;
class Tdv_Superposer;
class TOverlayLines;
class TPictureMailbox;
struct TPreviewBuild;

// One picture for the screen, with what it shows.
struct TPreviewPicture {
    QImage Image;             // RGB888, sharing the pipeline's buffer
    std::int64_t Frame = -1;  // index in the file; -1 when the rate is unknown
    std::int64_t TimeHns = 0;
    // Width over height of one pixel (16/15 for PAL 4:3, 64/45 for 16:9…),
    // 1 when the stream does not say.
    double PixelAspect = 1.0;
    bool HasRecord = false;  // the datecode reader read this frame (DV files)
    TFrameInfo Record;
};

// What the preview tells the video view and the window. Every call comes on
// the user-interface thread.
class TPreviewView {
  public:
    virtual ~TPreviewView() = default;
    virtual void ShowUnavailable(int code) = 0;
    virtual void ShowNotice(int code) = 0;
    virtual void ShowVideo() = 0;
    virtual void ShowPicture(const TPreviewPicture& picture) = 0;
    // The position changed by a wait that ended: the slider follows.
    virtual void PositionShown() = 0;
    // Posted: 0 the preview paused (by PausePreview or at the end of the
    // range), 1 it is to play on from the start of the range.
    virtual void PostPlayState(int state) = 0;
};

enum class TPreviewState { Stopped = 1, Paused, Running };
// What the end of the play range does.
enum class TPreviewCompletion { Pause = 1, Loop };

class Tviewdm {
  public:
    // settings: the overlay lines' patterns and formats, and the display
    // shift (set from each file loaded); it must outlive the preview.
    explicit Tviewdm(TSettings& settings);
    ~Tviewdm();
    Tviewdm(const Tviewdm&) = delete;
    Tviewdm& operator=(const Tviewdm&) = delete;

    void SetView(TPreviewView* view) { m_view = view; }

    // --- Loading -----------------------------------------------------------------
    // Builds the pipeline for the record and leaves it paused on the start
    // of the range; true when the file is shown or heard. The view has been
    // told what it shows (ShowVideo, ShowNotice or ShowUnavailable).
    bool LoadPreview(std::shared_ptr<TaviFichier> record);
    // Stops and drops the pipeline; nothing is shown or heard afterwards.
    void ResetPreview();
    // Lets go of the file for a command that changes it; the next load that
    // fails on that file says why (code 9).
    void ReleasePreview();
    // ReleasePreview when path is the file shown.
    void ReleaseFile(const QString& path);
    // Gives the preview back after the command: the released file loaded
    // again and put back on the position it had. False when nothing was
    // released or the file cannot be shown any more (the view was told).
    bool RestorePreview();
    // Why the last load failed, in French, for the log; empty otherwise.
    QString LastError() const { return m_lastError; }

    // --- Playing -----------------------------------------------------------------
    void RunPreview();
    // Pauses, and posts the paused state, unless already paused.
    void PausePreview();
    TPreviewState State() const;
    // The end of the play range rewinds to its start and pauses (Pause), or
    // plays on (Loop).
    void SetCompletion(TPreviewCompletion completion) { m_completion = completion; }
    TPreviewCompletion Completion() const { return m_completion; }
    // 0 to 10000, linear.
    void SetVolume(int volume);
    void SetMuted(bool muted);

    // --- Positions -----------------------------------------------------------------
    // Positions on position (held in the play range), pauses, and waits for
    // the picture of that position to have passed the datecode reader and
    // the overlay; the window's events run meanwhile. The wait ends at the
    // latest after the wait limit, or by Interrupt; there is none without a
    // picture.
    void SeekAndWait(std::int64_t position);
    // Relative steps, held in the play range; no wait.
    void StepFrames(int frames);
    void StepTime(std::int64_t hns);
    // The slider's seek: current := position, the stop unchanged; no wait.
    void SetPosition(std::int64_t position);
    // Draws the paused picture again (after a change of the overlay's
    // settings); nothing while playing, where the next frames show it.
    void RefreshPicture();
    // Ends any wait of SeekAndWait (the interruption keys).
    void Interrupt();
    void SetWaitLimitMs(int ms) { m_waitLimitMs = ms; }
    // How long a load may take to show its first picture (or play its
    // sound) before it counts as failed.
    void SetBuildTimeoutMs(int ms) { m_buildTimeoutMs = ms; }
    // The sound output, as gst-launch writes an element; autoaudiosink
    // unless told otherwise. A sound output that fails leaves the file
    // shown without sound.
    void SetAudioSink(const QString& description) { m_audioSink = description; }

    // The current position, in the time format in use; nothing without a
    // loaded file.
    std::optional<std::int64_t> CurrentPosition() const;
    std::int64_t PlayStart() const { return m_playStart; }
    std::int64_t PlayStop() const { return m_playStop; }
    // The play range; the start held in 0..stop. The next seek uses it.
    void SetPlayRange(std::int64_t start, std::int64_t stop);
    // Frames (true) or 100-ns units.
    bool InFrames() const { return m_fpsN > 0 && m_videoRendered; }
    // Frames per second of the picture; 0 when positions are in time.
    double FrameRate() const;
    // The last position of the file: its last frame, or its duration.
    std::int64_t LastPosition() const { return m_lastPosition; }

    // --- State -----------------------------------------------------------------------
    bool Loaded() const { return m_loaded; }
    bool Released() const { return m_released; }
    bool VideoRendered() const { return m_videoRendered; }
    bool AudioRendered() const { return m_audioRendered; }
    // The stage the last build reached (1 source, 4 AVI splitter, 5 DV
    // splitter and datecode reader, 2 decoder and overlay).
    int FailureCode() const { return m_failureCode; }
    // What the view was told after the last load: a message code, 0 for the
    // picture.
    int ViewCode() const { return m_viewCode; }
    // The file of the pipeline; empty when there is none.
    QString FilePath() const;
    // The datecode reader is reading the shown file (a DV file is loaded).
    bool ReaderRunning() const;
    // The last picture given to the view; null before the first.
    const TPreviewPicture& LastPicture() const { return m_lastPicture; }

    // --- The overlay -------------------------------------------------------------
    std::shared_ptr<Tdv_sceneDetect> Detector() const { return m_detector; }
    std::shared_ptr<Tdv_Superposer> Overlay() const { return m_overlay; }
    // Reads the line patterns, the date formats and the display shift again
    // from the settings, for the record shown.
    void RefreshOverlayLines();

  private:
    bool BuildFor(const TaviFichier& record, TPreviewBuild& outcome);
    bool DecideView(const TaviFichier& record);
    struct TWait;
    bool WaitForPicture(std::uint64_t generation);
    void EndWaits();
    void OnPicture(TPreviewPicture picture, std::uint64_t generation);
    void OnEndOfStream();
    void OnStreamError(const QString& error);
    bool Seek(std::int64_t position);
    std::int64_t Clamp(std::int64_t position) const;
    std::int64_t ToNs(std::int64_t position) const;
    std::int64_t FromNs(std::int64_t ns) const;
    void ApplyVolume();
    void Completed();

    TSettings& m_settings;
    // The context of the queued calls from the streaming threads; they die
    // with it.
    QObject m_context;
    TPreviewView* m_view = nullptr;
    std::shared_ptr<Tdv_sceneDetect> m_detector;
    std::shared_ptr<Tdv_Superposer> m_overlay;
    std::shared_ptr<TOverlayLines> m_lines;
    std::shared_ptr<TaviFichier> m_record;
    std::unique_ptr<TPreviewPipeline> m_pipeline;

    bool m_loaded = false;
    bool m_released = false;
    QString m_releasedPath;
    bool m_videoRendered = false;
    bool m_audioRendered = false;
    int m_failureCode = 0;
    int m_viewCode = 0;
    TPreviewState m_state = TPreviewState::Stopped;
    TPreviewCompletion m_completion = TPreviewCompletion::Pause;
    int m_volume = 10000;
    bool m_muted = false;

    int m_fpsN = 0;
    int m_fpsD = 1;
    std::int64_t m_playStart = 0;
    std::int64_t m_playStop = 0;
    std::int64_t m_lastPosition = 0;
    // The position asked by the last seek, until its picture comes.
    std::optional<std::int64_t> m_pendingPosition;
    // The flushes its picture must be past (see PreviewPictures.h).
    std::uint64_t m_pendingGeneration = 0;
    TPreviewPicture m_lastPicture;
    std::uint64_t m_pictureGeneration = 0;
    std::uint64_t m_picturesThisLoad = 0;
    bool m_interrupted = false;
    int m_waitLimitMs = 3000;
    int m_buildTimeoutMs = 8000;
    std::vector<TWait*> m_waits;  // innermost last
    QString m_audioSink = QStringLiteral("autoaudiosink");
    QString m_lastError;
    // Each pipeline's number: what a late call of an older one is told by.
    std::uint64_t m_serial = 0;
    std::shared_ptr<TPictureMailbox> m_pictures;
    // What ReleasePreview let go of, for RestorePreview.
    std::shared_ptr<TaviFichier> m_releasedRecord;
    std::optional<std::int64_t> m_releasedPosition;
};

}  // namespace tavrel
