/*
 * Reads each DV frame's datecode, timecode, sound format, aspect and standard, splits the stream
 * into scenes where the format changes or the datecode breaks off, jumps or comes back, and drives
 * a two-line display that shows for a countdown of frames. ProcessSample is the per-frame path:
 * ReadFrame fills m_current, UpdateCountdown and UpdateDisplay decide whether the lines are shown,
 * DetectBreaks may call EndScene, and Publish copies the frame info and the header bytes of every
 * sequence under m_publishMutex for CurrentFrame and CopyHeaderSnapshot on other threads.
 * StartStreaming resets the per-run state; EndOfStream reports the last scene and resets it.
 */
#include "dv/DvSceneDetect.h"

#include <cmath>
#include <cstring>

namespace tavrel {

Tdv_sceneDetect::Tdv_sceneDetect(std::shared_ptr<TLineSource> lines) : m_lines(std::move(lines)) {}

void Tdv_sceneDetect::SetMode(std::uint8_t mode) {
    m_mode.store(mode);
    // A mode change starts a new countdown right away, so the lines show again for about the
    // display time.
    m_countdown.store(m_displayFrames.load() - 1);
}

void Tdv_sceneDetect::SetDisplayDuration(int seconds) {
    m_displaySeconds.store(seconds);
    const std::int64_t duration = m_frameDurationHns.load();
    if (duration > 0)
        m_displayFrames.store(static_cast<int>(std::llround(seconds * 10000000.0 / duration)));
    m_countdown.store(m_displayFrames.load() - 1);
}

// The duration is often unknown when the user sets the display time (before
// the first run, or for interleaved DV whose format carries none), so the
// seconds are kept and turned into frames again once the input tells its
// frame duration.
void Tdv_sceneDetect::AdoptFrameDuration(std::int64_t frameDurationHns) {
    // A zero or negative duration is ignored, and an unchanged one skips the recount.
    if (frameDurationHns <= 0 || frameDurationHns == m_frameDurationHns.load()) return;
    m_frameDurationHns.store(frameDurationHns);
    const int seconds = m_displaySeconds.load();
    // Zero seconds leaves the frame count as it was.
    if (seconds > 0)
        m_displayFrames.store(
            static_cast<int>(std::llround(seconds * 10000000.0 / frameDurationHns)));
}

void Tdv_sceneDetect::StartStreaming(std::int64_t frameDurationHns) {
    // Without a duration from the format, ProcessSample takes it from the length of the first DV
    // frame.
    m_frameDurationFromCaps = frameDurationHns > 0;
    AdoptFrameDuration(frameDurationHns);
    m_countdown.store(m_displayFrames.load() - 1);
    m_shownLine1.clear();
    m_shownLine2.clear();
    m_sampleCounter.store(0);
    // A run never depends on the file streamed before it.
    m_current = TFrameInfo{};
    m_lastFrame = TFrameInfo{};
    m_sceneStart = TFrameInfo{};
    m_firstFrame = true;
    m_reference = 0;
    m_referenceValid = false;
    m_previousDatecode = 0;
}

void Tdv_sceneDetect::ProcessSample(std::span<const std::uint8_t> sample) {
    const int nSeq = SequencesForLength(sample.size());
    // A sample that is not a whole DV frame still counts in m_sampleCounter but changes no scene
    // or display state.
    if (nSeq == 0) {
        m_sampleCounter.fetch_add(1);
        return;
    }
    if (m_firstFrame && !m_frameDurationFromCaps) {
        AdoptFrameDuration(nSeq == kSequences525 ? kFrameDuration525Hns : kFrameDuration625Hns);
        m_countdown.store(m_displayFrames.load() - 1);
    }
    // The previous frame is kept before ReadFrame overwrites m_current, because DetectBreaks
    // compares the two.
    m_lastFrame = m_current;
    ReadFrame(sample, nSeq);
    UpdateCountdown();
    UpdateDisplay();
    DetectBreaks();
    // The first frame opens the first scene, whatever DetectBreaks did with it.
    if (m_firstFrame) {
        m_sceneStart = m_current;
        m_firstFrame = false;
    }
    // Publish runs before FrameIndex advances, so the published info carries this frame's index.
    Publish(sample, nSeq);
    ++m_current.FrameIndex;
    m_sampleCounter.fetch_add(1);
}

void Tdv_sceneDetect::ReadFrame(std::span<const std::uint8_t> frame, int nSeq) {
    TFrameInfo& f = m_current;
    TDateTime value = 0;
    f.HasDatecode = ReadDatecodeValue(frame, nSeq, value);
    f.Datecode = f.HasDatecode ? value : 0;
    f.HasTimecode = ReadTimecode(frame, nSeq, f.Timecode);
    const bool audio = ReadAudioInfo(frame, nSeq, f.AudioRate, f.AudioBits, f.AudioChannels);
    const bool aspect = ReadIs16x9(frame, nSeq, f.Is16x9);
    ReadDvStandard(frame, f.IsNtsc);
    // The format counts as known only when both the sound and the aspect were read, and
    // DetectBreaks compares formats only then.
    f.HasFormat = audio && aspect;
}

void Tdv_sceneDetect::UpdateCountdown() {
    if (m_countdown.load() > 0) m_countdown.fetch_sub(1);
    const TFrameInfo& f = m_current;
    const std::uint8_t mode = m_mode.load();
    if (f.HasDatecode) {
        bool restart = false;
        // Each scene: restart when the datecode moves forward by more than kDisplayJumpMs or goes
        // backwards.
        if (mode == kShowEachScene) {
            restart = DifferenceMs(f.Datecode, m_previousDatecode) > kDisplayJumpMs ||
                      f.Datecode < m_previousDatecode;
        } else if (mode == kShowEachDay) {
            TDateTimeParts now;
            TDateTimeParts before;
            const bool days = DecodeDateTime(f.Datecode, now) &&
                              DecodeDateTime(m_previousDatecode, before) && now.Day != before.Day;
            // Each day: restart when the calendar day differs or the two values are more than
            // kDayChangeGuardDays apart.
            restart = days || std::fabs(f.Datecode - m_previousDatecode) > kDayChangeGuardDays;
        }
        // A restart sets the full frame count, one more than SetMode gives.
        if (restart) m_countdown.store(m_displayFrames.load());
    }
    // A frame without a datecode stores 0 here, so the next datecode is compared with 0.
    m_previousDatecode = f.Datecode;
}

void Tdv_sceneDetect::UpdateDisplay() {
    if (!m_onDisplay) return;  // the lines are only ever used to be reported
    // kShowAlways shows on every frame; the other modes show only while the countdown runs.
    if (m_mode.load() == kShowAlways || m_countdown.load() > 0) {
        m_line1.clear();
        m_line2.clear();
        if (m_lines) m_lines->ExpandLines(m_current, m_line1, m_line2);
        // The callback fires only when the text changes, not on every frame.
        if (m_line1 != m_shownLine1 || m_line2 != m_shownLine2) {
            m_onDisplay(m_current, m_line1, m_line2);
            // Swapped, not copied: both strings keep their storage.
            m_shownLine1.swap(m_line1);
            m_shownLine2.swap(m_line2);
        }
    } else {
        ClearDisplay();
    }
}

void Tdv_sceneDetect::ClearDisplay() {
    // Empty lines are sent once; nothing is sent when nothing is shown.
    if (!m_onDisplay || (m_shownLine1.empty() && m_shownLine2.empty())) return;
    m_shownLine1.clear();
    m_shownLine2.clear();
    m_onDisplay(m_current, m_shownLine1, m_shownLine2);
}

// Reports the scene that ends at the current frame and starts the next one
// there. A scene of no frames (two breaks on the same frame) is not reported.
void Tdv_sceneDetect::EndScene() {
    if (OnScene && m_current.FrameIndex != m_sceneStart.FrameIndex)
        OnScene(m_sceneStart, m_current);
    m_sceneStart = m_current;
}

void Tdv_sceneDetect::DetectBreaks() {
    const TFrameInfo& f = m_current;
    const TFrameInfo& s = m_sceneStart;
    if (s.HasFormat && f.HasFormat &&
        (s.Is16x9 != f.Is16x9 || s.IsNtsc != f.IsNtsc || s.AudioRate != f.AudioRate ||
         s.AudioBits != f.AudioBits)) {
        EndScene();
        // The jump test restarts after a format break, so the new scene is not also broken on its
        // first datecode.
        m_referenceValid = false;
    }

    if (!f.HasDatecode) {
        // Losing the datecode ends the scene, except on the stream's first frame.
        if (m_lastFrame.HasDatecode && f.FrameIndex > 0) EndScene();
    } else if (!m_lastFrame.HasDatecode) {
        // FrameIndex is unsigned, so the distance is taken in whichever order is not negative.
        const std::uint32_t since = f.FrameIndex > m_sceneStart.FrameIndex
                                        ? f.FrameIndex - m_sceneStart.FrameIndex
                                        : m_sceneStart.FrameIndex - f.FrameIndex;
        if (since > kDatecodeGapFrames) EndScene();
        // The reference is not marked valid here, so the frame after a regained datecode is not
        // tested for a jump.
        m_reference = f.Datecode;
    } else {
        if (m_referenceValid && std::llabs(DifferenceMs(f.Datecode, m_reference)) > kDateJumpMs)
            EndScene();
        m_reference = f.Datecode;
        m_referenceValid = true;
    }
}

void Tdv_sceneDetect::Publish(std::span<const std::uint8_t> frame, int nSeq) {
    // Each slot records the count of samples before this one, since the counter advances after
    // Publish.
    const std::uint64_t counter = m_sampleCounter.load();
    std::lock_guard lock(m_publishMutex);
    m_published = m_current;
    for (int s = 0; s < nSeq; ++s) {
        THeaderSlot& slot = m_snapshot[s];
        std::memcpy(slot.Bytes.data(), frame.data() + s * kDifSequenceSize,
                    kHeaderBytesPerSequence);
        slot.SampleCounter = counter;
    }
}

void Tdv_sceneDetect::EndOfStream() {
    // The last scene ends at the frame after the last one; a stream that
    // carried no DV frame has no scene at all.
    if (!m_firstFrame && OnScene && m_current.FrameIndex != m_sceneStart.FrameIndex)
        OnScene(m_sceneStart, m_current);
    ClearDisplay();
    if (OnEndOfStream) OnEndOfStream();

    // After the report the scene state starts over, and the display callback is dropped, so it
    // must be set again for the next run.
    m_sceneStart = TFrameInfo{};
    m_firstFrame = true;
    m_current.FrameIndex = 0;
    m_reference = 0;
    m_referenceValid = false;
    m_countdown.store(0);
    m_onDisplay = nullptr;
}

TFrameInfo Tdv_sceneDetect::CurrentFrame() const {
    std::lock_guard lock(m_publishMutex);
    return m_published;
}

void Tdv_sceneDetect::CopyHeaderSnapshot(THeaderSnapshot& out) const {
    std::lock_guard lock(m_publishMutex);
    // The copy under the lock gives a snapshot never half-written by Publish.
    out = m_snapshot;
}

}  // namespace tavrel
