#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FrenchFileError.h"

namespace tavrel {

namespace {

// Lines and records are gathered and written in blocks of about this size.
constexpr qsizetype kFlushSize = 64 * 1024;
// ".<name>" + ".XXXXXX.tmp" must stay within the 255 bytes of a file name.
constexpr qsizetype kTempNameExtra = 1 + 11;
constexpr qsizetype kMaxNameBytes = 255;

// The path with every symbolic link of its last component followed, even
// when the last one points to nothing yet; empty after too many links.
QString FollowLinks(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(current);
        if (!info.isSymLink()) return current;
        current = info.symLinkTarget();
    }
    return {};
}

// Six letters or digits, different at each call.
QString RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix += QLatin1Char(
            kChars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kChars - 1))]);
    return suffix;
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t CurrentUmask() {
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Makes the rename itself durable; a failure here leaves the new file in
// place all the same, so it is not reported.
void SyncFolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? path.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

TAtomicFile::TAtomicFile(QString path, QString kind)
    : m_path(std::move(path)), m_kind(std::move(kind)) {}

TAtomicFile::~TAtomicFile() {
    Discard();
}

QString TAtomicFile::Keeps() const {
    return m_hadTarget ? QStringLiteral(" L'ancien fichier est conservé tel quel.") : QString();
}

bool TAtomicFile::Fail(const QString& message) {
    if (m_error.isEmpty()) m_error = message;
    Discard();
    return false;
}

bool TAtomicFile::FailErrno(const QString& what, int error) {
    try {
        return Fail(what + QStringLiteral(" : ") + FrenchFileError(error) + QLatin1Char('.') +
                    Keeps());
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour écrire un fichier."));
    }
}

bool TAtomicFile::Open() {
    if (Failed() || m_fd >= 0 || m_committed || m_discarded) return false;
    try {
        const QString target = FollowLinks(m_path);
        if (target.isEmpty())
            return FailErrno(QStringLiteral("Impossible d'écrire le %1 %2").arg(m_kind, m_path),
                             ELOOP);
        m_target = QFile::encodeName(target);
        struct stat st {};
        if (::stat(m_target.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                return Fail(
                    QStringLiteral("Impossible d'écrire le %1 %2 : un dossier porte ce nom.")
                        .arg(m_kind, m_path));
            if (!S_ISREG(st.st_mode))
                return Fail(QStringLiteral(
                                "Impossible d'écrire le %1 %2 : ce n'est pas un fichier ordinaire.")
                                .arg(m_kind, m_path));
            m_hadTarget = true;
        }
        const QFileInfo info(target);
        QString name = info.fileName();
        while (!name.isEmpty() && QFile::encodeName(name).size() + kTempNameExtra > kMaxNameBytes) {
            name.chop(1);
            if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
        }
        // A new file is created with the mode of any new file (the umask
        // applies, and no mode needs setting afterwards, which FAT drives
        // may refuse); a replacement stays private until it takes the mode
        // of the file it replaces.
        const mode_t mode = m_hadTarget ? 0600 : 0666;
        const QString stem = info.absolutePath() + QStringLiteral("/.") + name + QLatin1Char('.');
        QByteArray temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = QFile::encodeName(stem + RandomSuffix() + QStringLiteral(".tmp"));
            fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            const QString what = QStringLiteral("Impossible d'écrire le %1 %2 : le dossier %3 ")
                                     .arg(m_kind, m_path, info.absolutePath());
            if (error == ENOENT || error == ENOTDIR)
                return Fail(what + QStringLiteral("est introuvable."));
            m_folderRefused = true;
            return Fail(what +
                        QStringLiteral("n'accepte pas de nouveau fichier (%1).")
                            .arg(FrenchFileError(error)) +
                        Keeps());
        }
        m_fd = fd;
        m_temp = temp;
        return true;
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour écrire un fichier."));
    }
}

bool TAtomicFile::WriteFully(const char* data, qint64 size, qint64 position) {
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, static_cast<size_t>(size), position);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            return FailErrno(QStringLiteral("Erreur d'écriture dans le %1 %2").arg(m_kind, m_path),
                             error);
        }
        data += n;
        size -= n;
        position += n;
    }
    return true;
}

bool TAtomicFile::Flush() {
    if (m_buffer.isEmpty()) return true;
    if (!WriteFully(m_buffer.constData(), m_buffer.size(), m_flushed)) return false;
    m_flushed += m_buffer.size();
    m_buffer.resize(0);
    return true;
}

bool TAtomicFile::Write(const QByteArray& bytes) {
    if (m_fd < 0) return false;
    try {
        m_buffer.append(bytes);
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour écrire un fichier."));
    }
    return m_buffer.size() < kFlushSize || Flush();
}

bool TAtomicFile::WriteAt(qint64 position, const QByteArray& bytes) {
    if (m_fd < 0) return false;
    if (position < 0 || position + bytes.size() > Size())
        return Fail(QStringLiteral("Erreur interne : écriture hors du %1 %2.").arg(m_kind, m_path));
    // The part that has reached the file, then the part still buffered.
    const qint64 inFile = std::clamp<qint64>(m_flushed - position, 0, bytes.size());
    if (inFile > 0 && !WriteFully(bytes.constData(), inFile, position)) return false;
    if (inFile < bytes.size())
        std::memcpy(m_buffer.data() + (position + inFile - m_flushed), bytes.constData() + inFile,
                    static_cast<size_t>(bytes.size() - inFile));
    return true;
}

bool TAtomicFile::GiveMode() {
    mode_t mode = 0;
    struct stat st {};
    if (::stat(m_target.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // Allowed to the superuser, or to an owner keeping a group of his:
        // elsewhere the new file simply belongs to whoever writes it.
        const int owned = ::fchown(m_fd, st.st_uid, st.st_gid);
        static_cast<void>(owned);
        mode = st.st_mode & 07777;
    } else if (!m_hadTarget) {
        return true;  // created with the mode of a new file already
    } else {
        mode = 0666 & ~CurrentUmask();  // the previous file went meanwhile
    }
    if (::fchmod(m_fd, mode) == 0) return true;
    const int error = errno;
    // Some file systems (FAT) refuse a change they cannot store, even one
    // that changes nothing.
    struct stat now {};
    if (::fstat(m_fd, &now) == 0 && (now.st_mode & 07777) == mode) return true;
    return FailErrno(
        QStringLiteral("Impossible de donner au %1 %2 les droits de l'ancien").arg(m_kind, m_path),
        error);
}

bool TAtomicFile::Commit() {
    if (m_committed) return true;
    if (m_fd < 0) return false;
    try {
        if (!Flush()) return false;
        if (::fsync(m_fd) != 0)
            return FailErrno(QStringLiteral("Erreur d'écriture dans le %1 %2").arg(m_kind, m_path),
                             errno);
        if (!GiveMode()) return false;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return FailErrno(QStringLiteral("Erreur d'écriture dans le %1 %2").arg(m_kind, m_path),
                             errno);
        if (::rename(m_temp.constData(), m_target.constData()) != 0) {
            const int error = errno;
            return FailErrno((m_hadTarget ? QStringLiteral("Impossible de remplacer le %1 %2")
                                          : QStringLiteral("Impossible de créer le %1 %2"))
                                 .arg(m_kind, m_path),
                             error);
        }
        m_temp.clear();
        m_committed = true;
        SyncFolderOf(m_target);
        return true;
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour écrire un fichier."));
    }
}

void TAtomicFile::Discard() {
    if (m_committed) return;
    m_discarded = true;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(m_temp.constData());
        m_temp.clear();
    }
    m_buffer.clear();
}

}  // namespace tavrel
