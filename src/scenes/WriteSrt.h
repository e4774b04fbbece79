#pragma once
// The subtitle file of a video (".srt" beside it) showing what the overlay
// lines show: each time the pair of lines changes, the cue shown until then
// is written, lasting from the frame at which its text appeared to the frame
// at which it changed. Every cue has two lines (an empty line is written as
// a single space); cues are numbered from 1 and timed at the frame rate of
// the video being subtitled.
//
// Fed from the streaming thread of the subtitle command's pipeline, one call
// at a time; AttachSrtWriter connects it to a datecode reader. The file
// replaces the video's previous subtitles only at Finish (see TwriteFile): a
// run stopped before the end of its stream leaves them as they were.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "scenes/WriteFile.h"

namespace tavrel {

class Tdv_sceneDetect;
struct TFrameInfo;

class TWriteSrt : public TwriteFile {
  public:
    // frameRate: frames per second of the video; 0 when not known yet (see
    // SetFrameRate).
    TWriteSrt(const QString& videoPath, double frameRate);
    ~TWriteSrt() override;

    // From frame on, the lines shown are line1 and line2; an empty pair
    // means nothing is shown. Frames never decrease from call to call.
    void SubtitleChange(std::uint32_t frame, const QString& line1, const QString& line2);

    // The end of the stream: writes the cue still shown, ending at endFrame
    // (the frame after the last one), and puts the file in place of the
    // previous one. False when anything went wrong, the previous file then
    // being untouched. Destroying the writer without it (or calling
    // Abandon) leaves the previous file as it was.
    bool Finish(std::uint32_t endFrame);

    void SetFrameRate(double frameRate) { m_frameRate = frameRate; }
    double FrameRate() const { return m_frameRate; }
    std::uint32_t CueCount() const { return m_cueCount; }

  private:
    void WritePendingCue(std::uint32_t endFrame);

    double m_frameRate = 0;
    std::uint32_t m_cueStart = 0;
    std::uint32_t m_cueCount = 0;
    bool m_pending = false;
    QString m_line1;
    QString m_line2;
};

// The path of the subtitle file of a video.
QString SrtFilePath(const QString& videoPath);

// The reader's display lines changed at this frame: the writer's
// SubtitleChange, lines decoded from UTF-8. A writer without a frame rate
// takes the reader's frame duration.
void FeedSrt(TWriteSrt& writer, const Tdv_sceneDetect& reader, const TFrameInfo& frame,
             const std::string& line1, const std::string& line2);
// The reader reached the end of the stream: it has closed the shown lines at
// the frame after the last one; the writer finishes there. False when the
// file could not be written whole.
bool FinishSrt(TWriteSrt& writer, const Tdv_sceneDetect& reader);

// Makes the reader feed the writer with the two above: its display callback
// and its end-of-stream hook (taken over). Keep the writer to read its
// ErrorText() after the run. Both hooks hold the writer: a run that ends
// without an end of stream must clear them (and drop its own reference),
// which abandons the file.
void AttachSrtWriter(Tdv_sceneDetect& detector, std::shared_ptr<TWriteSrt> writer);

}  // namespace tavrel
