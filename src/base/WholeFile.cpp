/*
 * Replaces a file's whole contents, and the atomic path is always tried first. SaveWholeFile
 * writes through TAtomicFile and falls back to RewriteInPlace only when the folder refused the new
 * file. RewriteInPlace reads the old bytes and reserves any extra room. It leaves a safety copy,
 * overwrites through the same descriptor and, on failure, writes the old bytes back. Every failure
 * becomes one French sentence in error, and any exception is caught and told as a lack of memory.
 */
#include "base/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>

#include "base/AtomicFile.h"
#include "base/FrenchFileError.h"

namespace tavrel {

namespace {

// Rewriting in place keeps the old contents in memory: only small files
// are rewritten that way.
constexpr qint64 kMaxInPlaceBytes = 64 * 1024 * 1024;

// Owns a descriptor, a negative one meaning none, and closes it on destruction unless Close
// already ran.
class TDescriptor {
  public:
    explicit TDescriptor(int fd) : m_fd(fd) {}
    ~TDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes now; the errno of a failed close, else 0.
    int Close() {
        // The member is cleared before the close, so the destructor never closes the same number a
        // second time, even when close fails.
        const int fd = m_fd;
        m_fd = -1;
        // An interrupted close is reported as success (0).
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

  private:
    int m_fd;
};

// 0, or the errno of the failure.
int ReadFully(int fd, QByteArray& out, qint64 size) {
    // pread at explicit offsets from 0 makes the descriptor's position irrelevant. When the file
    // shrank since fstat, out is cut to what was read: asked 100, got 60, out holds 60 bytes and 0
    // is returned.
    out.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, static_cast<size_t>(size - done), done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;  // shrunk meanwhile
        done += n;
    }
    out.resize(done);
    return 0;
}

int WriteFully(int fd, const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns 0 is turned into EIO, which keeps the loop from spinning forever.
        if (n <= 0) return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

// Writes bytes as the file's whole contents through fd: 0 or an errno.
int Overwrite(int fd, const QByteArray& bytes, qint64 sizeBefore) {
    if (const int error = WriteFully(fd, bytes)) return error;
    // Truncation happens only when the new contents are shorter: old 100 bytes, new 40, the file
    // is cut to 40, so no old tail survives.
    if (bytes.size() < sizeBefore && ::ftruncate(fd, bytes.size()) != 0) return errno;
    if (::fsync(fd) != 0) return errno;
    return 0;
}

// A copy of the old contents in the user's cache folder (the temporary
// folder without one); its path, or empty when none could be written.
QString WriteSafetyCopy(const QString& target, const QByteArray& old) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty() || !QDir().mkpath(folder)) folder = QDir::tempPath();
    // The name is the target's file name, ".copie-" and the current time; "-2", "-3" and so on are
    // appended until nothing, not even a dangling link, has that name.
    const QString stem = QDir(folder).filePath(
        QFileInfo(target).fileName() + QStringLiteral(".copie-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString copy = stem;
    for (int n = 2; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++n)
        copy = stem + QLatin1Char('-') + QString::number(n);
    TAtomicFile file(copy, QStringLiteral("fichier"));
    if (file.Open() && file.Write(old) && file.Commit()) return copy;
    return {};
}

bool RewriteInPlace(const QString& path, const QByteArray& bytes, const QString& kind,
                    const QString& refusal, QString& error) {
    // Links are resolved here; a missing file gives an empty path and the refusal stands.
    const QString target = QFileInfo(path).canonicalFilePath();
    // Without a file to rewrite, the folder's refusal is the whole story.
    error = refusal;
    if (target.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(target);
    TDescriptor fd(::open(native.constData(), O_RDWR | O_CLOEXEC));
    if (fd.Get() < 0) return false;
    struct stat st {};
    // Only regular files up to kMaxInPlaceBytes are rewritten, since the old contents are held in
    // memory.
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxInPlaceBytes)
        return false;
    QByteArray old;
    if (ReadFully(fd.Get(), old, st.st_size) != 0) return false;

    const QString kept = QStringLiteral(" L'ancien fichier est conservé tel quel.");
    const auto fail = [&](const QString& what, int errnoValue) {
        error = what.arg(kind, path) + QStringLiteral(" : ") + FrenchFileError(errnoValue) +
                QLatin1Char('.');
        return false;
    };
    // The room beyond the old size first: the file is still as it was when
    // the disk cannot give it.
    if (bytes.size() > old.size()) {
        const int reserved = ::posix_fallocate(fd.Get(), old.size(), bytes.size() - old.size());
        // These three codes mean the filesystem cannot reserve, so the rewrite goes on without it;
        // any other failure cuts off whatever was allocated and stops before a byte is changed.
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != ENOSYS && reserved != EINVAL) {
            static_cast<void>(::ftruncate(fd.Get(), old.size()));
            fail(QStringLiteral("Impossible d'écrire le %1 %2"), reserved);
            error += kept;
            return false;
        }
    }
    // The copy exists before the first byte is overwritten; an empty path only means none could be
    // written.
    const QString copy = WriteSafetyCopy(target, old);
    int written = Overwrite(fd.Get(), bytes, old.size());
    // A failed close counts as a failed write.
    if (written == 0) written = fd.Close();
    if (written == 0) {
        if (!copy.isEmpty()) QFile::remove(copy);
        error.clear();
        return true;
    }
    fail(QStringLiteral("Erreur d'écriture dans le %1 %2"), written);
    // The restore runs only while the descriptor is open, that is when Overwrite failed and not
    // Close. Passing bytes.size() as the size before cuts a file that grew back to the old length.
    if (fd.Get() >= 0 && Overwrite(fd.Get(), old, bytes.size()) == 0 && fd.Close() == 0) {
        if (!copy.isEmpty()) QFile::remove(copy);
        error += kept;
        return false;
    }
    error += QStringLiteral(" Le fichier n'a pas pu être remis dans son état précédent");
    error += copy.isEmpty() ? QStringLiteral(".")
                            : QStringLiteral(" : son ancien contenu est sauvé dans %1.").arg(copy);
    return false;
}

}  // namespace

bool SaveWholeFile(const QString& path, const QByteArray& bytes, const QString& kind,
                   QString& error) {
    // Any exception, such as a failed allocation, becomes the memory message below.
    try {
        TAtomicFile file(path, kind);
        if (file.Open()) {
            if (file.Write(bytes) && file.Commit()) {
                error.clear();
                return true;
            }
            error = file.ErrorText();
            return false;
        }
        // Other open failures are final; only a folder refusal leads to the in-place rewrite.
        if (!file.FolderRefused()) {
            error = file.ErrorText();
            return false;
        }
        return RewriteInPlace(path, bytes, kind, file.ErrorText(), error);
    } catch (...) {
        error = QStringLiteral("Mémoire insuffisante pour écrire le %1 %2.").arg(kind, path);
        return false;
    }
}

}  // namespace tavrel
