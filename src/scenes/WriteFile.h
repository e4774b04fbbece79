#pragma once
// A writer of text lines into a file that replaces a previous one only when
// it is whole: the lines go to a hidden temporary file beside the
// destination (see TAtomicFile), and Commit() puts it in place. Every line
// is written in UTF-8 (no byte-order mark) followed by CR LF. The SRT and
// scene-text writers derive from it.
//
// A writer destroyed or abandoned before Commit, or one that failed at any
// point, removes its temporary file and leaves the previous file exactly as
// it was. A file that cannot be created, or a write that fails, is not
// silent: the writer stops writing and Failed() and ErrorText() (French)
// say why, for the caller to show.
//
// One thread at a time (see TAtomicFile); no call throws.

#include <QString>

#include "base/AtomicFile.h"

namespace tavrel {

class TwriteFile {
  public:
    explicit TwriteFile(const QString& path);
    // Abandons the file unless it was committed.
    virtual ~TwriteFile();
    TwriteFile(const TwriteFile&) = delete;
    TwriteFile& operator=(const TwriteFile&) = delete;

    bool WriteLine(const QString& text);
    // Puts the file written in place of the previous one, with the previous
    // one's permissions. False when anything went wrong since construction,
    // or after Abandon: the previous file is then untouched. True again on
    // a second call after success.
    bool Commit();
    // Gives the file up: the temporary file goes, the previous file stays,
    // nothing more is written. Does nothing after a successful Commit.
    void Abandon() { m_file.Discard(); }

    // Still being written: neither committed, abandoned nor failed.
    bool IsOpen() const { return m_file.IsOpen(); }
    bool Committed() const { return m_file.Committed(); }
    bool Failed() const { return m_file.Failed(); }
    const QString& ErrorText() const { return m_file.ErrorText(); }
    const QString& Path() const { return m_file.Path(); }

  protected:
    // Keeps the first message and abandons the file; always false.
    bool Fail(const QString& message) { return m_file.Fail(message); }
    void ReplaceError(const QString& message) { m_file.ReplaceError(message); }

  private:
    TAtomicFile m_file;
};

}  // namespace tavrel
