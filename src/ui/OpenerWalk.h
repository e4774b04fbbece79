#pragma once
// The walk behind every open request of the file list: files given by name
// or by mask ("/films/2003/*.avi"), folders and everything below them,
// playlists, the local disks, the names of the clipboard or of a drop. It
// tells its sink of every folder it enters and every file it accepts; it
// builds nothing and touches no window, so it runs on the opener thread.
//
// Folder walks never follow a symbolic link to a folder (a link to a file is
// listed like the file), list regular files only (a FIFO named "x.avi" would
// hang whoever opens it), and pass over silently what cannot be read:
// missing paths, folders without permission, names that are not valid in
// the system's encoding. Masks follow the rules users know from the
// playlists of the program's older versions: "*" and "?" match any letters
// without regard to case, and "*.*" matches every name, with a dot or not; a
// name without wildcards means that name exactly.

#include <QString>
#include <QStringList>
#include <functional>

#include "avi/DirEntry.h"

namespace tavrel {

// The kinds of open request, in the order of their stored values.
enum TOpenMode { omFiles = 0, omFolder, omPlayList, omAllDrives, omClipboard, omDropped };

// Dropped and pasted names longer than this are passed over.
inline constexpr int kMaxDroppedNameLength = 65530;

// Whether files of an extension (lower-cased, with its dot, empty for none)
// are listed. Called on the opener thread.
using TExtensionTest = std::function<bool(const QString& extension)>;

class TOpenerSink {
  public:
    virtual ~TOpenerSink() = default;
    // Polled between entries; true stops the walk as soon as it can.
    virtual bool Aborted() const = 0;
    // Entering a folder (with its trailing "/") while descending.
    virtual void FolderFound(const QString& folder) = 0;
    // A file the extension test accepted: folder (with its trailing "/") and
    // what the file system says of it.
    virtual void FileFound(const QString& folder, const TDirEntry& entry) = 0;
};

class TOpenerWalk {
  public:
    // Without an extension test every file is accepted. Relative names are
    // taken from baseFolder (the current folder when empty).
    TOpenerWalk(TOpenerSink& sink, TExtensionTest test, QString baseFolder = {});

    // Runs one request: paths as the mode reads them (files or masks; one
    // folder; one playlist; nothing for the local disks; clipboard or
    // dropped names).
    void Run(TOpenMode mode, const QStringList& paths);

    // The files the path names (a file or a mask; with descent also a
    // folder, and the same mask in every folder below).
    void AddPath(const QString& path, bool descent);
    // Every line of a playlist that is neither empty nor a comment is a
    // path (a file or a mask), taken from the playlist's own folder when it
    // is relative; folders are not entered.
    void ReadPlayList(const QString& file);

  private:
    struct TCandidate;
    void AddFolderEntries(const QString& folder, const QString& mask, bool descent);
    void AddOne(const QString& folder, const TCandidate& candidate, const QString& mask,
                bool descent);
    bool Accepted(const QString& name) const;
    QString Absolute(const QString& path) const;

    TOpenerSink& m_sink;
    TExtensionTest m_test;
    QString m_base;
    // While walking a local disk: its device, so that the walk stays on it
    // (the other disks are walked from their own mount points, and pseudo
    // file systems such as /proc are never entered).
    bool m_sameDevice = false;
    unsigned long m_device = 0;
};

// Windows-style mask matching, as described above.
bool MatchesMask(const QString& name, const QString& mask);
bool HasWildcards(const QString& mask);

// The mount points of local disk file systems in a mount table in the
// format of /proc/self/mounts, in table order, without repeats.
QStringList LocalDiskMountPoints(const QByteArray& mountTable);
// The same from the system's table.
QStringList LocalDiskMountPoints();

}  // namespace tavrel
