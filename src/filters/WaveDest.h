#pragma once
// The WAV writer of the sound extraction: writes uncompressed sound, as it
// comes, into a WAV file. Room for the header is left first, the audio bytes
// follow in the order received, and the header is written when the stream
// ends, from the wave format block given at the start (copied byte for byte
// into the "fmt " chunk) and the number of bytes written:
//
//   0       "RIFF", RIFF size (20 + F + D), "WAVE"
//   12      "fmt ", F, the wave format block (F bytes)
//   20 + F  "data", D
//   28 + F  the D audio bytes (at 44 with a 16-byte PCM block, 46 with 18)
//
// No pad byte follows an odd D and no other chunk is written, so the file
// is exactly what readers of plain WAV files expect.
//
// A RIFF size is 32 bits: beyond 4 GiB the file becomes an RF64 file (EBU
// Tech 3306) instead of refusing the sound. RF64 needs a "ds64" chunk right
// after "WAVE"; rather than reserving room for it in every file (a JUNK
// chunk would move the audio of every ordinary file away from 44), the
// audio written so far is moved 36 bytes further once, at the moment the
// sound outgrows the plain layout, and the file goes on as RF64:
//
//   0       "RF64", 0xFFFFFFFF, "WAVE"
//   12      "ds64", 28, RIFF size, data size, sample count (64 bits each), 0
//   48      "fmt ", F, the wave format block
//   56 + F  "data", 0xFFFFFFFF
//   64 + F  the audio bytes
//
// The move reads and writes 4 GiB once, in a file of six hours of stereo
// sound and more; every file below that size keeps the plain layout.
//
// The file is written under a hidden temporary name in the destination's
// folder and renamed over the destination only by Close, after it has
// reached the disk: a stream that fails, is stopped or never ends leaves
// nothing under the destination's name, and the file it was to replace
// stays as it was. Failures are reported by result, with a French message.
// No call throws. One thread at a time.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tavrel {

// The wave format block of integer PCM (a 16-byte PCMWAVEFORMAT, tag 1).
std::vector<std::uint8_t> PcmWaveFormat(std::uint32_t sampleRate, std::uint16_t channels,
                                        std::uint16_t bitsPerSample);

// The largest RIFF size of the plain layout.
inline constexpr std::uint64_t kMaxWaveRiffSize = 0xFFFFFFFFULL;

class Tdv_WaveDest {
  public:
    // maxRiffSize: the largest RIFF size the plain layout may reach before
    // the file turns RF64 (lowered by tests to show the change on small files).
    explicit Tdv_WaveDest(std::uint64_t maxRiffSize = kMaxWaveRiffSize);
    Tdv_WaveDest(const Tdv_WaveDest&) = delete;
    Tdv_WaveDest& operator=(const Tdv_WaveDest&) = delete;
    // A file still open is abandoned.
    ~Tdv_WaveDest();

    // The start of a stream: creates the temporary file and leaves room for
    // the header. waveFormat is the input's wave format block (at least the
    // 14 bytes of a WAVEFORMAT).
    bool Open(const std::filesystem::path& path, std::span<const std::uint8_t> waveFormat);
    // Appends audio bytes. A write the disk refuses is not counted: the
    // file stays open, and the next write starts at the same place. A
    // failure while the file turns RF64 abandons it.
    bool Write(std::span<const std::uint8_t> audio);
    // The end of the stream: writes the header, syncs the file and puts it
    // in place. On failure nothing is left under the destination's name.
    bool Close();
    // Stops writing and removes what was written.
    void Abort();

    bool IsOpen() const { return m_fd >= 0; }
    bool IsRf64() const { return m_rf64; }
    // Bytes before the audio: 28 + F as long as the file is plain WAV.
    std::uint64_t HeaderSize() const { return m_headerSize; }
    std::uint64_t DataSize() const { return m_dataSize; }
    const std::string& ErrorMessage() const { return m_error; }
    // The errno of the system call that failed (ENOSPC for a full disk), 0
    // when the failure was not the system's.
    int ErrorNumber() const { return m_errno; }

  private:
    std::vector<std::uint8_t> Header() const;
    bool BecomeRf64();
    bool WriteFully(const std::uint8_t* data, std::size_t size, std::uint64_t position);
    bool ReadFully(std::uint8_t* data, std::size_t size, std::uint64_t position);
    bool Fail(std::string message, int error);
    void Discard();

    std::uint64_t m_maxRiffSize;
    int m_fd = -1;
    std::filesystem::path m_path;
    std::filesystem::path m_tempPath;
    std::vector<std::uint8_t> m_format;  // as given, padded to an even size
    std::size_t m_formatSize = 0;        // as given
    std::uint64_t m_headerSize = 0;
    std::uint64_t m_dataSize = 0;
    bool m_rf64 = false;
    std::string m_error;
    int m_errno = 0;
};

}  // namespace tavrel
