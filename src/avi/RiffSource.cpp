/*
 * Provides the byte sources the analyser reads from: a POSIX file, a memory buffer and a wrapper
 * that counts reads. Each positioned read or write succeeds only when the whole range lies inside
 * the size known to the source. For a file, that size is taken once, when it is opened. Open
 * accepts only regular files and reports refusals as std::error_code values, which
 * FileOpenErrorText turns into French messages. ZeroRunAt checks a source for a zero run within a
 * bound.
 */
#include "avi/RiffSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "avi/RiffStructs.h"

namespace tavrel {

namespace {

// Written so that pos + count is never computed and cannot overflow. For example, size 100, pos 96
// and count 8 fail because 8 > 4.
bool InRange(std::uint64_t pos, std::size_t count, std::uint64_t size) {
    return pos <= size && count <= size - pos;
}

class TFileSourceCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "tavrel.file"; }
    std::string message(int value) const override {
        // Only NotRegularFile has a text; any other value gets the generic message.
        switch (static_cast<TFileSourceError>(value)) {
            case TFileSourceError::NotRegularFile:
                return "ce n'est pas un fichier ordinaire";
        }
        return "erreur inconnue";
    }
};

std::error_code LastError() {
    // errno 0 would read as success, so EIO stands in for it.
    return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

std::error_code NotRegular(mode_t mode) {
    // Directories get the standard code; everything else that is not a regular file gets this
    // category's own code.
    if (S_ISDIR(mode)) return std::make_error_code(std::errc::is_a_directory);
    return TFileSourceError::NotRegularFile;
}

}  // namespace

const std::error_category& FileSourceCategory() {
    // One instance for the program, so the category comparison in FileOpenErrorText holds.
    static const TFileSourceCategory category;
    return category;
}

std::error_code make_error_code(TFileSourceError error) {
    return {static_cast<int>(error), FileSourceCategory()};
}

// An empty error gives empty text. This category's errors speak for themselves; common system
// errors get short texts, and the rest give their number.
std::string FileOpenErrorText(const std::error_code& error) {
    if (!error) return {};
    if (error.category() == FileSourceCategory()) return error.message();
    if (error == std::errc::is_a_directory) return "c'est un dossier";
    if (error == std::errc::no_such_file_or_directory) return "fichier introuvable";
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return "accès refusé";
    if (error == std::errc::not_a_directory) return "un élément du chemin n'est pas un dossier";
    if (error == std::errc::filename_too_long) return "nom trop long";
    if (error == std::errc::too_many_symbolic_link_levels)
        return "trop de liens symboliques dans le chemin";
    if (error == std::errc::text_file_busy || error == std::errc::device_or_resource_busy)
        return "fichier occupé";
    return "erreur du système de fichiers n° " + std::to_string(error.value());
}

std::error_code TFileSource::Open(const std::filesystem::path& fileName, TMode mode) {
    // Any previous file is closed, even if this open fails.
    Close();
    m_mode = mode;
    m_openError.clear();
    // Only regular files. What else a name may give is refused before it is
    // opened: opening a device can act on it (a tape rewinds), and a FIFO
    // waits for a writer that may never come.
    struct stat named {};
    if (::stat(fileName.c_str(), &named) != 0) return m_openError = LastError();
    if (!S_ISREG(named.st_mode)) return m_openError = NotRegular(named.st_mode);

    // The name may be given to something else between the two calls: opened
    // without waiting, whatever it is, and what was opened decides.
    const int access = mode == TMode::ReadOnly ? O_RDONLY : O_RDWR;
    int fd = -1;
    do {
        // O_NONBLOCK keeps a FIFO swapped in after stat from blocking, O_NOCTTY keeps a terminal
        // from becoming the controlling one, and the call is retried when a signal interrupts it.
        fd = ::open(fileName.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return m_openError = LastError();
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        m_openError = LastError();
        ::close(fd);
        return m_openError;
    }
    // What was actually opened is checked again; a non-regular one is closed and refused.
    if (!S_ISREG(opened.st_mode)) {
        ::close(fd);
        return m_openError = NotRegular(opened.st_mode);
    }
    // Regular files never wait; the flag goes all the same, so that the
    // descriptor behaves as any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    // The size is fixed at open, so later growth of the file is not visible to reads.
    m_size = static_cast<std::uint64_t>(opened.st_size);
    return {};
}

void TFileSource::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

bool TFileSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
    // A closed source or a range past the size fails at once, with nothing read.
    if (m_fd < 0 || !InRange(pos, out.size(), m_size)) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n =
            ::pread(m_fd, out.data() + done, out.size() - done, static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means end of file: the file became shorter than its size at open.
        if (n <= 0) return false;  // an error, or the file got shorter
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TFileSource::WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes) {
    // Writes need ReadWrite mode and cannot grow the file, since the range is checked against the
    // size at open.
    if (m_fd < 0 || m_mode != TMode::ReadWrite || !InRange(pos, bytes.size(), m_size)) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done,
                                   static_cast<off_t>(pos + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ZeroRunAt(TByteSource& source, std::uint64_t pos, std::uint64_t end) {
    std::array<std::uint8_t, kZeroRunBytes> bytes{};
    // There must be room for kZeroRunBytes before end; an end before pos also fails.
    if (end < pos || end - pos < bytes.size()) return false;
    return source.ReadAt(pos, bytes) && IsZeroRun(bytes);
}

bool TMemorySource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
    if (!InRange(pos, out.size(), m_bytes.size())) return false;
    // memcpy is skipped for an empty span, whose data pointer may be null.
    if (!out.empty()) std::memcpy(out.data(), m_bytes.data() + pos, out.size());
    return true;
}

bool TCountingSource::ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) {
    // Every call is counted, failed ones included; only successful reads add their bytes.
    ++m_reads;
    const bool ok = m_inner.ReadAt(pos, out);
    if (ok) m_bytesRead += out.size();
    return ok;
}

}  // namespace tavrel
