#pragma once
// Positioned byte access for the RIFF walkers (AVI reader, header patcher,
// RIFF report). Every read names its position, so a walker seeks over media
// data by arithmetic alone and never reads it; a counting wrapper lets tests
// and benchmarks see how many reads a walk costs. No exception leaves these
// classes: failures come back as results.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <type_traits>

namespace tavrel {

// Read access to a sequence of bytes of known size.
class TByteSource {
  public:
    virtual ~TByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Reads exactly out.size() bytes at pos; false when fewer are there or on
    // an error (the content of out is then unspecified).
    virtual bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) = 0;
};

// Why a file source refused to open a name, beside the file system's own
// errors (a directory gives std::errc::is_a_directory).
enum class TFileSourceError {
    NotRegularFile = 1,  // a FIFO, a socket, a device: nothing to walk, and
                         // reading one may block or never end
};
const std::error_category& FileSourceCategory();
std::error_code make_error_code(TFileSourceError error);

// The reason an Open() failed, in French for the user ("ce n'est pas un
// fichier ordinaire", "fichier introuvable", ...).
std::string FileOpenErrorText(const std::error_code& error);

// A file on disk, opened read-only or for reading and writing in place (never
// truncated, never created). Unbuffered: each ReadAt is one positioned read
// of the file, so that what a walk costs is what it asks for.
class TFileSource final : public TByteSource {
  public:
    enum class TMode { ReadOnly, ReadWrite };

    TFileSource() = default;
    ~TFileSource() override { Close(); }
    TFileSource(const TFileSource&) = delete;
    TFileSource& operator=(const TFileSource&) = delete;

    // Opens an existing regular file, and nothing else: a FIFO, a device or a
    // directory is refused without ever waiting (TFileSourceError or
    // is_a_directory). On failure the source stays closed and the error is
    // returned (and kept in OpenError()).
    std::error_code Open(const std::filesystem::path& fileName, TMode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    const std::error_code& OpenError() const { return m_openError; }

    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;
    // Writes the bytes at pos, which must lie inside the file (a write never
    // makes the file longer); flushed before returning. ReadWrite mode only.
    bool WriteAt(std::uint64_t pos, std::span<const std::uint8_t> bytes);

  private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    TMode m_mode = TMode::ReadOnly;
    std::error_code m_openError;
};

// Bytes held by the caller (tests, fuzzing); the span must outlive the source.
class TMemorySource final : public TByteSource {
  public:
    explicit TMemorySource(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;

  private:
    std::span<const std::uint8_t> m_bytes;
};

// True when a zero run (see RiffStructs.h) starts at pos and lies wholly
// before end: one read of 16 bytes, whatever follows.
bool ZeroRunAt(TByteSource& source, std::uint64_t pos, std::uint64_t end);

// Passes reads to another source and counts them.
class TCountingSource final : public TByteSource {
  public:
    explicit TCountingSource(TByteSource& inner) : m_inner(inner) {}
    std::uint64_t Size() const override { return m_inner.Size(); }
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override;

    std::uint64_t Reads() const { return m_reads; }
    std::uint64_t BytesRead() const { return m_bytesRead; }
    void Reset() { m_reads = m_bytesRead = 0; }

  private:
    TByteSource& m_inner;
    std::uint64_t m_reads = 0;
    std::uint64_t m_bytesRead = 0;
};

}  // namespace tavrel

template <>
struct std::is_error_code_enum<tavrel::TFileSourceError> : std::true_type {};
