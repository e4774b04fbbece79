#pragma once
// A new version of a user's file, written under a hidden temporary name in
// the destination's folder (".<name>.XXXXXX.tmp") and put in place by one
// rename when Commit() is called. Until then, and for good when the file is
// discarded, destroyed or has failed, the previous file stays exactly as it
// was. A replaced file keeps the permission bits of the file it replaces (a
// read-only file stays read-only) and, where the system allows it, its owner
// and group; a new file gets the mode of any new file (0666 less the umask).
// A destination that is a symbolic link is followed: the file it points to
// is replaced and the link stays.
//
// The first failure is kept as a French sentence naming the file
// (ErrorText); the temporary file is removed at once and every later call
// does nothing and returns false. No call throws.
//
// Not thread-safe: one thread at a time. The thread may change between
// calls when the caller orders them (fed on a streaming thread, then
// discarded on the worker once the stream has stopped).

#include <QByteArray>
#include <QString>

namespace tavrel {

class TAtomicFile {
  public:
    // kind names the file in messages: "fichier", "fichier scn". Nothing is
    // touched on disk before Open.
    TAtomicFile(QString path, QString kind);
    ~TAtomicFile();
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    // Creates the temporary file. False when the destination is a folder or
    // not a plain file, or when its folder cannot take a new file; nothing
    // is written anywhere then.
    bool Open();
    // Appends (buffered).
    bool Write(const QByteArray& bytes);
    // Overwrites bytes already written, position counted from the start.
    bool WriteAt(qint64 position, const QByteArray& bytes);
    // Writes what is buffered, syncs it to the disk, gives the file the
    // mode of the one it replaces and renames it over the destination.
    // True once done (and on every later call); false when anything failed
    // at any point, or after Discard: the previous file is then untouched.
    bool Commit();
    // Removes the temporary file; the destination stays as it was. Does
    // nothing after a successful Commit.
    void Discard();
    // Records a failure of the owner's (the first one is kept) and discards.
    bool Fail(const QString& message);
    void ReplaceError(const QString& message) { m_error = message; }

    bool IsOpen() const { return m_fd >= 0; }
    bool Committed() const { return m_committed; }
    bool Failed() const { return !m_error.isEmpty(); }
    // Whether Open failed because the destination's folder, which exists,
    // would not take the temporary file (no permission, no free inode, a
    // read-only disk); the destination itself may still be writable.
    bool FolderRefused() const { return m_folderRefused; }
    const QString& ErrorText() const { return m_error; }
    const QString& Path() const { return m_path; }
    // Bytes written so far.
    qint64 Size() const { return m_flushed + m_buffer.size(); }

  private:
    bool FailErrno(const QString& what, int error);
    bool Flush();
    bool WriteFully(const char* data, qint64 size, qint64 position);
    bool GiveMode();
    QString Keeps() const;

    QString m_path;
    QString m_kind;
    QByteArray m_target;  // the file replaced, links followed, encoded
    QByteArray m_temp;    // empty when there is no temporary file
    int m_fd = -1;
    QByteArray m_buffer;
    qint64 m_flushed = 0;
    bool m_hadTarget = false;
    bool m_committed = false;
    bool m_discarded = false;
    bool m_folderRefused = false;
    QString m_error;
};

}  // namespace tavrel
