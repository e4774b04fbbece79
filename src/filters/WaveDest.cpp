/*
 * Writes a WAV file under a hidden temporary name beside the destination. Open creates that file
 * and zero-fills room for the header. Write appends audio at m_headerSize + m_dataSize with
 * positioned writes. Close writes the real header, truncates, syncs and renames the file over the
 * destination. If the RIFF size would pass m_maxRiffSize, BecomeRf64 first shifts the audio
 * already written 36 bytes further, and Header then emits the RF64 layout. Errors land in m_error
 * and m_errno, and Fail, Abort and the destructor remove the temporary file through Discard.
 */
#include "filters/WaveDest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

#include "base/FrenchFileError.h"

namespace tavrel {

namespace {

// 12 bytes of "RIFF", size and "WAVE", plus 8 for the "fmt " id and size, plus 8 for the "data" id
// and size.
constexpr std::uint64_t kPlainHeaderBytes = 28;  // besides the format block
// The "ds64" id and size, then its 28-byte body: three 64-bit values and a 32-bit table count.
constexpr std::uint64_t kDs64ChunkBytes = 8 + 28;
// Header reads the block alignment at offsets 12 and 13 of the block, so shorter blocks are
// refused by Open.
constexpr std::size_t kMinFormatSize = 14;  // WAVEFORMAT, up to the block alignment
constexpr std::size_t kMaxFormatSize = 0xFFFF;
// BecomeRf64 moves the audio in blocks of at most 4 MiB.
constexpr std::size_t kMoveBlock = 4 << 20;
// "." + name + ".XXXXXX.part" must stay within the 255 bytes of a file name.
constexpr std::size_t kTempNameExtra = 1 + 12;
constexpr std::size_t kMaxNameBytes = 255;

// Little-endian, as RIFF requires: Put16(0x1234) pushes 0x34, then 0x12.
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    Put16(b, static_cast<std::uint16_t>(v));
    Put16(b, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::vector<std::uint8_t>& b, std::uint64_t v) {
    Put32(b, static_cast<std::uint32_t>(v));
    Put32(b, static_cast<std::uint32_t>(v >> 32));
}
// Only the four characters are pushed, not the literal's terminating NUL.
void PutId(std::vector<std::uint8_t>& b, const char (&id)[5]) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(id[i]));
}

std::string Quoted(const std::filesystem::path& path) {
    return "« " + path.string() + " »";
}

std::string Reason(int error) {
    return FrenchFileError(error).toStdString();
}

std::string RandomSuffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    // sizeof kChars counts the NUL (63), so indices run from 0 to 61 over the 62 letters and
    // digits.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kChars[pick(device)];
    return suffix;
}

// Makes the rename itself durable; a failure here leaves the new file in
// place all the same, so it is not reported.
void SyncFolderOf(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has an empty parent, which means the current directory.
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::vector<std::uint8_t> PcmWaveFormat(std::uint32_t sampleRate, std::uint16_t channels,
                                        std::uint16_t bitsPerSample) {
    // Bytes per sample are rounded up. Example: 2 channels of 24 bits give 2 * 3 = 6, and at 48000
    // Hz a byte rate of 288000.
    const auto blockAlign = static_cast<std::uint16_t>(channels * ((bitsPerSample + 7) / 8));
    std::vector<std::uint8_t> b;
    Put16(b, 1);  // WAVE_FORMAT_PCM
    Put16(b, channels);
    Put32(b, sampleRate);
    Put32(b, sampleRate * blockAlign);
    Put16(b, blockAlign);
    Put16(b, bitsPerSample);
    return b;
}

Tdv_WaveDest::Tdv_WaveDest(std::uint64_t maxRiffSize) : m_maxRiffSize(maxRiffSize) {}

Tdv_WaveDest::~Tdv_WaveDest() {
    Discard();
}

// Returns false so that callers can write `return Fail(...)`. The message is stored before Discard
// removes the temporary file.
bool Tdv_WaveDest::Fail(std::string message, int error) {
    m_error = std::move(message);
    m_errno = error;
    Discard();
    return false;
}

// m_fd is reset before the unlink, so a second call, such as the destructor's after a failure,
// does nothing.
void Tdv_WaveDest::Discard() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_tempPath.c_str());
}

void Tdv_WaveDest::Abort() {
    Discard();
}

bool Tdv_WaveDest::Open(const std::filesystem::path& path,
                        std::span<const std::uint8_t> waveFormat) {
    // Reopening abandons any temporary file of an earlier stream before the state is reset.
    Discard();
    m_error.clear();
    m_errno = 0;
    m_path = path;
    m_dataSize = 0;
    m_rf64 = false;
    try {
        if (path.empty() || !path.has_filename())
            return Fail("Nom de fichier WAV invalide : " + Quoted(path) + ".", 0);
        if (waveFormat.size() < kMinFormatSize || waveFormat.size() > kMaxFormatSize)
            return Fail("Format audio invalide pour le fichier " + Quoted(path) + ".", 0);
        std::error_code ec;
        // If is_directory reports an error through ec, it returns false and the check lets the
        // path through.
        if (std::filesystem::is_directory(path, ec))
            return Fail(
                "Impossible de créer le fichier " + Quoted(path) + " : " + Reason(EISDIR) + ".",
                EISDIR);

        // An odd block, say F = 19, is padded to 20 bytes in m_format, so the header is 48 bytes.
        // The chunk size written stays 19.
        m_formatSize = waveFormat.size();
        m_format.assign(waveFormat.begin(), waveFormat.end());
        // A chunk of odd size is followed by a pad byte, or the "data" chunk
        // would not be where readers look for it.
        if (m_format.size() & 1) m_format.push_back(0);
        m_headerSize = kPlainHeaderBytes + m_format.size();

        std::string name = path.filename().string();
        // A long name is cut so that the temporary name still fits the file-name limit; the
        // destination name itself is not changed.
        if (name.size() + kTempNameExtra > kMaxNameBytes)
            name.resize(kMaxNameBytes - kTempNameExtra);
        const std::filesystem::path folder = path.parent_path();
        int fd = -1;
        // O_EXCL never reuses an existing file. EEXIST retries with a new suffix, and any other
        // error ends the loop at once.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            m_tempPath = folder / ("." + name + "." + RandomSuffix() + ".part");
            fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) {
            const int error = errno;
            m_error =
                "Impossible de créer le fichier " + Quoted(path) + " : " + Reason(error) + ".";
            m_errno = error;
            return false;
        }
        m_fd = fd;
        // Room for the header; it is written for real by Close.
        const std::vector<std::uint8_t> room(m_headerSize, 0);
        // m_errno is copied before Fail runs, because Fail overwrites both fields.
        if (!WriteFully(room.data(), room.size(), 0)) {
            const int error = m_errno;
            return Fail(m_error, error);
        }
        return true;
    } catch (...) {
        return Fail("Mémoire insuffisante pour écrire le fichier " + Quoted(path) + ".", ENOMEM);
    }
}

// pwrite at explicit offsets ignores the file offset. EINTR is retried, and a write of zero bytes
// counts as EIO.
bool Tdv_WaveDest::WriteFully(const std::uint8_t* data, std::size_t size, std::uint64_t position) {
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, data, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            m_error =
                "Erreur d'écriture du fichier " + Quoted(m_path) + " : " + Reason(error) + ".";
            m_errno = error;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        position += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool Tdv_WaveDest::ReadFully(std::uint8_t* data, std::size_t size, std::uint64_t position) {
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, data, size, static_cast<off_t>(position));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            m_error = "Erreur de lecture du fichier " + Quoted(m_path) +
                      " pendant son passage au " + "format RF64 : " + Reason(error) + ".";
            m_errno = error;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        position += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The audio moves from [H, H+D) to [H+36, H+36+D). The two ranges overlap, so blocks go from the
// end backwards. With D = 10 MiB the moves are [6,10), [2,6), then [0,2) MiB. With D = 0 nothing
// moves.
bool Tdv_WaveDest::BecomeRf64() {
    try {
        // From the end backwards, so that no byte is overwritten before it
        // has been moved.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(
            std::min<std::uint64_t>(kMoveBlock, std::max<std::uint64_t>(m_dataSize, 1))));
        std::uint64_t end = m_dataSize;
        while (end > 0) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end));
            const std::uint64_t start = end - n;
            if (!ReadFully(block.data(), n, m_headerSize + start) ||
                !WriteFully(block.data(), n, m_headerSize + kDs64ChunkBytes + start)) {
                const int error = m_errno;
                return Fail(m_error, error);
            }
            end = start;
        }
    } catch (...) {
        return Fail("Mémoire insuffisante pour écrire le fichier " + Quoted(m_path) + ".", ENOMEM);
    }
    // From here on, Write's next position lies after the moved audio and Header reserves room for
    // ds64.
    m_headerSize += kDs64ChunkBytes;
    m_rf64 = true;
    return true;
}

bool Tdv_WaveDest::Write(std::span<const std::uint8_t> audio) {
    if (m_fd < 0) {
        if (m_error.empty()) m_error = "Le fichier WAV n'est pas ouvert.";
        return false;
    }
    if (audio.empty()) return true;
    const std::uint64_t dataSize = m_dataSize + audio.size();
    // The check uses the size after this chunk, so the move happens before the chunk is written,
    // and the chunk goes straight to its RF64 place. With F = 16 and the default limit, the switch
    // comes once 36 + D exceeds 0xFFFFFFFF.
    if (!m_rf64 && m_headerSize - 8 + dataSize > m_maxRiffSize && !BecomeRf64()) return false;
    if (!WriteFully(audio.data(), audio.size(), m_headerSize + m_dataSize)) return false;
    // The size is counted only after a successful write, so a refused chunk is retried at the same
    // offset.
    m_dataSize = dataSize;
    return true;
}

std::vector<std::uint8_t> Tdv_WaveDest::Header() const {
    std::vector<std::uint8_t> b;
    // Everything after the 8 bytes of the RIFF id and size field.
    const std::uint64_t riffSize = m_headerSize - 8 + m_dataSize;
    if (m_rf64) {
        PutId(b, "RF64");
        Put32(b, 0xFFFFFFFF);
        PutId(b, "WAVE");
        PutId(b, "ds64");
        Put32(b, 28);
        Put64(b, riffSize);
        Put64(b, m_dataSize);
        const std::uint16_t blockAlign =
            static_cast<std::uint16_t>(m_format[12] | m_format[13] << 8);
        Put64(b, blockAlign ? m_dataSize / blockAlign : 0);
        Put32(b, 0);  // no table of other chunk sizes
    } else {
        PutId(b, "RIFF");
        Put32(b, static_cast<std::uint32_t>(riffSize));
        PutId(b, "WAVE");
    }
    PutId(b, "fmt ");
    // This is the size as given: the pad byte after an odd block is not counted.
    Put32(b, static_cast<std::uint32_t>(m_formatSize));
    b.insert(b.end(), m_format.begin(), m_format.end());
    PutId(b, "data");
    Put32(b, m_rf64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(m_dataSize));
    return b;
}

bool Tdv_WaveDest::Close() {
    if (m_fd < 0) {
        if (m_error.empty()) m_error = "Le fichier WAV n'est pas ouvert.";
        return false;
    }
    try {
        const std::vector<std::uint8_t> header = Header();
        if (!WriteFully(header.data(), header.size(), 0)) {
            const int error = m_errno;
            return Fail(m_error, error);
        }
        // A write that failed may have left bytes beyond the last one counted.
        const auto size = static_cast<off_t>(m_headerSize + m_dataSize);
        // fsync comes before the rename, so the name only ever points at a file already on disk.
        if (::ftruncate(m_fd, size) != 0 || ::fsync(m_fd) != 0) {
            const int error = errno;
            return Fail(
                "Erreur d'écriture du fichier " + Quoted(m_path) + " : " + Reason(error) + ".",
                error);
        }
        const int fd = m_fd;
        // m_fd is cleared first so that Discard, reached later through the destructor, never
        // closes it again. That is also why the unlink below is done here. EINTR from close counts
        // as closed.
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            const int error = errno;
            ::unlink(m_tempPath.c_str());
            m_error =
                "Erreur d'écriture du fichier " + Quoted(m_path) + " : " + Reason(error) + ".";
            m_errno = error;
            return false;
        }
        struct stat previous {};
        // The stat only chooses between the "replace" and "create" wording of the message.
        const bool replaces = ::stat(m_path.c_str(), &previous) == 0;
        if (::rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
            const int error = errno;
            ::unlink(m_tempPath.c_str());
            m_error = std::string(replaces ? "Impossible de remplacer le fichier "
                                           : "Impossible de créer le fichier ") +
                      Quoted(m_path) + " : " + Reason(error) + ".";
            m_errno = error;
            return false;
        }
        // This runs after the rename has succeeded, so the return value is true whatever the
        // folder sync does.
        SyncFolderOf(m_path);
        return true;
    } catch (...) {
        return Fail("Mémoire insuffisante pour écrire le fichier " + Quoted(m_path) + ".", ENOMEM);
    }
}

}  // namespace tavrel
