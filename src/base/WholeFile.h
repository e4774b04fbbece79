#pragma once
// A small file of the user's (the settings, a desktop entry) replaced by new
// contents as a whole.
//
// The new contents go through TAtomicFile: the old file stays exactly as it
// was until the new one is complete on the disk, and a full disk, a write
// error or a refused rename leave it untouched.
//
// A file the user may write in a folder that takes no new file (the folder
// is not the user's, or the disk has no free inode left) cannot be replaced
// that way; it is rewritten in place instead, with these precautions:
//  - the old contents are read and kept in memory first, and a copy of them
//    goes to the user's cache folder when it can be written, so that a
//    crash in the middle of the rewrite leaves them somewhere;
//  - the room the new contents need beyond the old size is reserved before
//    a byte is overwritten, so that a full disk stops the rewrite before it
//    starts;
//  - when writing fails all the same, the old contents are written back;
//    when even that fails the message names the copy.
// The copy goes once the file is whole again, new or old.
//
// A failure is told as one French sentence naming the file; no call throws.

#include <QByteArray>
#include <QString>

namespace tavrel {

// Replaces the contents of path (links followed) by bytes; kind names the
// file in messages ("fichier de préférences"). False with error set when
// the file does not hold bytes afterwards.
bool SaveWholeFile(const QString& path, const QByteArray& bytes, const QString& kind,
                   QString& error);

}  // namespace tavrel
