/*
 * Turns a stream of "from this frame on, these two lines" changes into numbered SRT cues.
 * SubtitleChange closes the pending cue at the frame of the change and keeps the new pair as
 * pending; Finish closes the last pending cue at the end frame and commits through TwriteFile.
 * FeedSrt and FinishSrt adapt a Tdv_sceneDetect to these calls, and AttachSrtWriter installs them
 * as the reader's hooks, holding the writer by shared_ptr. A frame rate still unknown when the
 * writer is made can come from the reader before the first cue is timed.
 */
#include "scenes/WriteSrt.h"

#include "avi/MediaFormat.h"
#include "dv/DvSceneDetect.h"
#include "scenes/ScnFile.h"

namespace tavrel {

QString SrtFilePath(const QString& videoPath) {
    return ReplaceExtension(videoPath, QStringLiteral(".srt"));
}

TWriteSrt::TWriteSrt(const QString& videoPath, double frameRate)
    : TwriteFile(SrtFilePath(videoPath)), m_frameRate(frameRate) {}

TWriteSrt::~TWriteSrt() = default;

void TWriteSrt::WritePendingCue(std::uint32_t endFrame) {
    // Nothing is pending before the first change or after an empty pair.
    if (!m_pending) return;
    // Cleared first, so a cue that cannot be timed is dropped rather than tried again.
    m_pending = false;
    const QString from = FormatSrtTime(m_cueStart, m_frameRate);
    const QString to = FormatSrtTime(endFrame, m_frameRate);
    // An empty time is treated as an unknown frame rate: the writer fails instead of writing an
    // untimed cue.
    if (from.isEmpty() || to.isEmpty()) {
        Fail(QStringLiteral("Fréquence d'images inconnue : les sous-titres de %1 ne peuvent pas "
                            "être datés")
                 .arg(Path()));
        return;
    }
    // Only cues actually written are numbered, so numbers run 1, 2, 3 with no gaps.
    ++m_cueCount;
    WriteLine(QString::number(m_cueCount));
    WriteLine(from + QStringLiteral(" --> ") + to);
    WriteLine(m_line1);
    WriteLine(m_line2);
    WriteLine(QString());
}

void TWriteSrt::SubtitleChange(std::uint32_t frame, const QString& line1, const QString& line2) {
    // Called from the streaming thread: nothing may escape.
    try {
        // Every change ends the cue shown so far at this frame: lines shown from frame 10 and
        // changed at frame 25 give a cue from 10 to 25.
        WritePendingCue(frame);
        // An empty pair leaves nothing pending, so the stretch with no text gets no cue.
        if (line1.isEmpty() && line2.isEmpty()) return;
        const QString space = QStringLiteral(" ");
        m_cueStart = frame;
        // In SRT a blank line ends a cue, so an empty line is written as a single space to keep
        // both lines inside the cue.
        m_line1 = line1.isEmpty() ? space : line1;
        m_line2 = line2.isEmpty() ? space : line2;
        m_pending = true;
    } catch (...) {
        Fail(QStringLiteral("Mémoire insuffisante pour écrire les sous-titres."));
    }
}

// With nothing pending, Finish only commits.
bool TWriteSrt::Finish(std::uint32_t endFrame) {
    try {
        WritePendingCue(endFrame);
    } catch (...) {
        Fail(QStringLiteral("Mémoire insuffisante pour écrire les sous-titres."));
    }
    return Commit();
}

void FeedSrt(TWriteSrt& writer, const Tdv_sceneDetect& reader, const TFrameInfo& frame,
             const std::string& line1, const std::string& line2) {
    // The negated test also catches a NaN rate; the rate is 1e7 divided by the reader's duration,
    // so a duration of 400000 gives 25 frames per second.
    if (!(writer.FrameRate() > 0) && reader.FrameDurationHns() > 0)
        writer.SetFrameRate(1e7 / static_cast<double>(reader.FrameDurationHns()));
    writer.SubtitleChange(frame.FrameIndex, QString::fromStdString(line1),
                          QString::fromStdString(line2));
}

bool FinishSrt(TWriteSrt& writer, const Tdv_sceneDetect& reader) {
    // One past the current frame's index: a last frame of index 249 ends the cue at 250; a reader
    // with no samples gives 0.
    const std::uint32_t end = reader.SampleCount() > 0 ? reader.CurrentFrame().FrameIndex + 1 : 0;
    return writer.Finish(end);
}

void AttachSrtWriter(Tdv_sceneDetect& detector, std::shared_ptr<TWriteSrt> writer) {
    // The writer is captured by value, so the callback keeps it alive; the detector is captured by
    // reference, as the hook belongs to it.
    detector.SetDisplayCallback([writer, &detector](const TFrameInfo& frame,
                                                    const std::string& line1,
                                                    const std::string& line2) {
        FeedSrt(*writer, detector, frame, line1, line2);
    });
    // The reader closes the shown lines itself at the end of the stream, at
    // the frame after the last one; Finish then only has the file to close.
    detector.OnEndOfStream = [writer, &detector]() mutable {
        // After the first end of stream the hook's copy is null, so a second call does nothing.
        if (!writer) return;
        FinishSrt(*writer, detector);
        writer.reset();  // the caller's reference keeps what it needs to read
    };
}

}  // namespace tavrel
