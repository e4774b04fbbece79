/*
 * Opens the temporary file on construction and writes each line as UTF-8 plus CR LF. Running out
 * of memory while building a line becomes a recorded failure instead of an exception.
 */
#include "scenes/WriteFile.h"

namespace tavrel {

TwriteFile::TwriteFile(const QString& path) : m_file(path, QStringLiteral("fichier")) {
    m_file.Open();
}

TwriteFile::~TwriteFile() = default;

bool TwriteFile::WriteLine(const QString& text) {
    if (!m_file.IsOpen()) return false;
    try {
        QByteArray bytes = text.toUtf8();
        bytes.append("\r\n", 2);
        return m_file.Write(bytes);
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour écrire le fichier."));
    }
}

bool TwriteFile::Commit() {
    return m_file.Commit();
}

}  // namespace tavrel
