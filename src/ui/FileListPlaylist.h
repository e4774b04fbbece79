#pragma once
// The playlist file of the file list: a text file with a comment header, one
// line per listed file (five blanks and the full name) and a footer telling
// the count, the order and the date. It is written as UTF-16 little-endian
// text after its byte-order mark, every line ended by CR LF, and always under
// the name chosen with its extension replaced by ".txt". It is read in UTF-16
// of either byte order or in UTF-8 when it starts with the matching
// byte-order mark, otherwise as UTF-8 when the bytes are valid UTF-8 and as
// Windows-1252 when they are not (playlists written by older versions on
// another system).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "avi/SortIndex.h"
#include "dv/DateTimeValue.h"

namespace tavrel {

// "#" and 61 "-".
QString PlaylistDashLine();
// The name a playlist chosen as `chosen` is written under: its extension
// replaced by ".txt" ("liste.m3u" gives "liste.txt", "liste" gives
// "liste.txt").
QString PlaylistFileName(const QString& chosen);
// "# 3 fichiers triés par ordre alphabétique", "# Un fichier - tri ...",
// "# Aucun fichier - tri ...".
QString PlaylistCountLine(int count, const TSortIndex& order);
// Every line of the playlist of these full names, in order, without line
// ends; the last one says when it was made ("# Fait le " and `now` in the
// format "dddddd tt" of the regional settings).
QStringList PlaylistLines(const QStringList& fullNames, const QString& titre, const QString& slogan,
                          const TSortIndex& order, TDateTime now);
// The bytes of the file: the byte-order mark, then each line and CR LF, in
// UTF-16 little-endian.
QByteArray PlaylistBytes(const QStringList& lines);
// Writes the bytes at path (exactly that name) through a temporary file, so
// that a failure leaves any earlier file of that name as it was. False with
// a French sentence in *error on failure.
bool WritePlaylistFile(const QString& path, const QByteArray& bytes, QString* error);

// The text of a playlist file, decoded as described above.
QString DecodePlaylistText(const QByteArray& bytes);
// The paths a playlist names: each line trimmed, empty lines and lines that
// start with "#" left out.
QStringList PlaylistEntries(const QString& text);

}  // namespace tavrel
