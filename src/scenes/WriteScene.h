#pragma once
// The writer of a scene file. The header and the records go to a hidden
// temporary file beside the video's scene file (see TAtomicFile); Close()
// writes the count of records, once, and puts the file in place of the
// previous scene file, with that file's permissions. Until then, and for
// good when the writer is destroyed or abandoned before Close, or has
// failed at any point, the previous scene file stays exactly as it was: an
// interrupted analysis never leaves a shorter or damaged list behind.
//
// The analysis commands feed it from a streaming thread, one call at a
// time, call Close() at the end of the stream and drop it when the run is
// over; the scene editor writes a whole list through it. One thread at a
// time; no call throws.
//
// What the file cannot hold is refused with a French message rather than
// written wrong: a video path or a title + subtitle of 255 UTF-16 units or
// more, a 65536th scene, and a list of no scene at all (the format has no
// empty form). After any refusal or write error the writer writes nothing
// more, and Failed() and ErrorText() say why.

#include <QString>
#include <cstdint>

#include "base/AtomicFile.h"

namespace tavrel {

class TSceneClass;

class TwriteScene {
  public:
    explicit TwriteScene(const QString& videoPath);
    // Abandons the file unless Close put it in place.
    ~TwriteScene();
    TwriteScene(const TwriteScene&) = delete;
    TwriteScene& operator=(const TwriteScene&) = delete;

    bool WriteScene(const TSceneClass& scene);
    // Writes the count and puts the file in place of the previous scene
    // file. False when something went wrong at any point, when no scene was
    // written, or after Abandon: the previous file is then untouched. True
    // again on a second call after success.
    bool Close();
    // Gives the file up: the temporary file goes, the previous scene file
    // stays, nothing more is written. Does nothing after a successful Close.
    void Abandon() { m_file.Discard(); }

    bool Committed() const { return m_file.Committed(); }
    bool Failed() const { return m_file.Failed(); }
    const QString& ErrorText() const { return m_file.ErrorText(); }
    const QString& ScnPath() const { return m_scnPath; }
    std::uint16_t Count() const { return m_count; }

    // The message for a title and subtitle too long for the file, or empty;
    // position is the 1-based place of the scene in the file.
    static QString CheckScene(const TSceneClass& scene, int position);
    // The message for a video path too long for the file, or empty.
    static QString CheckVideoPath(const QString& videoPath);

  private:
    bool AppendScene(const TSceneClass& scene);

    QString m_videoPath;
    QString m_scnPath;
    TAtomicFile m_file;
    std::uint16_t m_count = 0;
    qint64 m_countPosition = 0;
};

}  // namespace tavrel
