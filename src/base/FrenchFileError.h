#pragma once
// French sentences for the errors of the file system. The C library and Qt
// describe them in English ("No space left on device"); every message that
// reaches the user about a file the program writes takes its reason from
// here instead, so that the usual causes read the same everywhere.

#include <QFileDevice>
#include <QString>

namespace tavrel {

// The reason for an errno value, as a lower-case clause without a final
// full stop ("le disque est plein"), to follow "… : ". A value without a
// sentence of its own gives "erreur système n° <value>".
QString FrenchFileError(int errnoValue);

// The same for the coarser error codes of a QFile; prefer the errno form
// where the failing call is known.
QString FrenchFileError(QFileDevice::FileError error);

}  // namespace tavrel
