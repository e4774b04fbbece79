/*
 * Mounts a tmpfs of the given size, with an optional inode cap, on a folder when the process runs
 * as root, and remembers whether the mount worked. The options are kept so MakeReadOnly can
 * remount with the same limits. FillSpace and FillInodes use up the disk and report whether the
 * final refusal was ENOSPC.
 */
#include "support/SmallDisk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace tavrel::test {

TSmallDisk::TSmallDisk(const QString& folder, const char* size, int inodes)
    : m_path(folder), m_folder(QFile::encodeName(folder)) {
    QDir().mkpath(folder);
    m_options = QByteArray("size=") + size;
    if (inodes > 0) m_options += ",nr_inodes=" + QByteArray::number(inodes);
    if (::geteuid() == 0)
        m_mounted = ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, m_options.constData()) == 0;
}

TSmallDisk::~TSmallDisk() {
    // MNT_DETACH unmounts even while files on the disk are still open.
    if (m_mounted) ::umount2(m_folder.constData(), MNT_DETACH);
}

bool TSmallDisk::MakeReadOnly() {
    return ::mount("tmpfs", m_folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                   m_options.constData()) == 0;
}

bool TSmallDisk::FillSpace(const QString& name) {
    const QByteArray path = QFile::encodeName(m_path + QLatin1Char('/') + name);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const QByteArray block(4096, 'x');
    int error = 0;
    // Writes 4096-byte blocks until a write falls short. A partial write is followed by another
    // write, and a write of zero or an error ends the loop. errno is kept only on error.
    for (;;) {
        const ssize_t n = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
        if (n == block.size()) continue;
        error = n < 0 ? errno : 0;
        if (n > 0) continue;  // a last partial block; the next write says why
        break;
    }
    ::close(fd);
    return error == ENOSPC;
}

bool TSmallDisk::FillInodes() {
    // Creates up to 100000 empty files with O_EXCL. The first failure decides the result, and
    // reaching the cap without a failure returns false.
    for (int i = 0; i < 100000; ++i) {
        const QByteArray path =
            QFile::encodeName(m_path + QStringLiteral("/.inode-") + QString::number(i));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return errno == ENOSPC;
        ::close(fd);
    }
    return false;
}

}  // namespace tavrel::test
