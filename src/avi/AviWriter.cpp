/*
 * Writes DV video, optionally with PCM audio streams, into an AVI file with OpenDML indexes,
 * building it in a ".part" file that Close renames over the target. Open reserves a zeroed header
 * area whose size HeaderSize fixes from the options, then opens the first movi list.
 * WriteVideoFrame and WriteAudio go through WriteChunk, which records index entries and, via
 * MakeRoom, closes the current RIFF and starts an AVIX one when the size limit would be passed.
 * CloseRiff appends the standard indexes and patches sizes with WriteAt. Close finishes the last
 * RIFF before WriteHeaders fills the reserved area. Every failure goes through Fail, which keeps a
 * French message and the errno and deletes the partial file.
 */
#include "avi/AviWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "dv/DvFrame.h"

namespace tavrel {

static_assert(sizeof(long) >= 8, "file positions beyond 4 GB need a 64-bit long for fseek");

namespace {

// Packs four characters so the first one is the lowest byte and is written first; "RIFF" gives
// 0x46464952.
constexpr std::uint32_t Fcc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24;
}

// The chunk id of stream n: two decimal digits, then the kind.
std::uint32_t StreamChunkId(int stream, const char* kind) {
    // Stream 1 with kind "wb" gives the bytes "01wb"; only two digits are encoded, so stream
    // numbers must stay below 100.
    return static_cast<std::uint32_t>('0' + stream / 10) |
           static_cast<std::uint32_t>('0' + stream % 10) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(kind[0])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(kind[1])) << 24;
}

// The standard index chunk of stream n: "ix" and two decimal digits.
std::uint32_t IndexChunkId(int stream) {
    // Stream 0 gives "ix00"; CloseRiff uses these ids for the per-RIFF standard index chunks.
    return static_cast<std::uint32_t>('i') | static_cast<std::uint32_t>('x') << 8 |
           static_cast<std::uint32_t>('0' + stream / 10) << 16 |
           static_cast<std::uint32_t>('0' + stream % 10) << 24;
}

// Main header flags written into avih, the key frame flag set on every idx1 entry, and the index
// types put in the type byte of indx (index of indexes) and ix## (index of chunks).
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAvifIsInterleaved = 0x100;
constexpr std::uint32_t kAvifTrustCkType = 0x800;
constexpr std::uint32_t kAviifKeyframe = 0x10;
constexpr std::uint8_t kAviIndexOfIndexes = 0x00;
constexpr std::uint8_t kAviIndexOfChunks = 0x01;

// Byte sizes of the fixed structures; HeaderSize and WriteHeaders must agree on them, which
// WriteHeaders checks before writing.
constexpr std::size_t kMainHeaderSize = 56;
constexpr std::size_t kStreamHeaderSize = 56;
constexpr std::size_t kDvInfoSize = 32;
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::size_t kWaveFormatSize = 18;
constexpr std::size_t kExtendedHeaderSize = 248;
constexpr std::size_t kSuperIndexHeaderSize = 24;
constexpr std::size_t kSuperIndexEntrySize = 16;
constexpr std::size_t kStdIndexHeaderSize = 24;
constexpr std::size_t kStdIndexEntrySize = 8;
constexpr std::size_t kIdx1EntrySize = 16;
// The headers, INFO list and JUNK fill whole 2 KiB blocks before the movi list.
constexpr std::size_t kHeaderAlignment = 2048;
// Larger chunks would not fit the 31 bits of a standard index entry.
constexpr std::size_t kMaxChunkSize = 1u << 28;
// With the video stream as number 0, audio streams are numbered 1 to 9.
constexpr std::size_t kMaxAudioStreams = 9;

// Little-endian serialisation of the RIFF structures.
class TBytes {
  public:
    void U8(std::uint8_t v) { m_data.push_back(v); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    // Low half first, so 0x12345678 is stored as 78 56 34 12.
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Zeros(std::size_t n) { m_data.insert(m_data.end(), n, 0); }
    void Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        m_data.insert(m_data.end(), b, b + n);
    }
    // Opens a chunk (or, with a list type, a LIST or RIFF) whose size is set by End.
    std::size_t Begin(std::uint32_t fourcc, std::uint32_t listType = 0) {
        U32(fourcc);
        // The offset of the size field is returned so End can fill it once the contents are known.
        const std::size_t at = m_data.size();
        U32(0);
        // The list type sits after the size field, so End counts it in the size as RIFF lists
        // require.
        if (listType) U32(listType);
        return at;
    }
    void End(std::size_t at) {
        // The size counts everything after the size field: an "avih" begun at offset 0 has its
        // field at 4, and after 56 bytes of data the buffer holds 64, giving 64 - 4 - 4 = 56.
        const auto size = static_cast<std::uint32_t>(m_data.size() - at - 4);
        for (int i = 0; i < 4; ++i) m_data[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
        // An odd-sized chunk gets a pad byte that its size does not count, keeping the next chunk
        // on an even offset.
        if (size & 1) U8(0);
    }
    std::size_t Size() const { return m_data.size(); }
    const std::vector<std::uint8_t>& Data() const { return m_data; }

  private:
    std::vector<std::uint8_t> m_data;
};

// PC1..PC4 of a pack as a DVINFO word, PC1 in the low byte; 0xFFFFFFFF (the
// bytes of an empty slot) when the frame has no such pack.
std::uint32_t PackWord(const std::uint8_t* pack) {
    // Byte 0 of a pack is its id; the word holds the four bytes after it.
    if (!pack) return 0xFFFFFFFF;
    return static_cast<std::uint32_t>(pack[1]) | static_cast<std::uint32_t>(pack[2]) << 8 |
           static_cast<std::uint32_t>(pack[3]) << 16 | static_cast<std::uint32_t>(pack[4]) << 24;
}

// The AAUX pack `id` in the audio blocks of sequences [first, first + count).
const std::uint8_t* FindAudioPack(std::span<const std::uint8_t> frame, int first, int count,
                                  std::uint8_t id) {
    // The frame must cover every sequence searched, otherwise no pack is reported.
    if (frame.size() < static_cast<std::size_t>(first + count) * kDifSequenceSize) return nullptr;
    for (int s = first; s < first + count; ++s)
        for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
            const std::uint8_t* block =
                frame.data() + s * kDifSequenceSize + kAudioOffset + k * kAudioBlockStep;
            // Byte 3 of each audio block is compared with the id, and the returned pointer starts
            // at that byte, so PackWord reads the four bytes after it.
            if (block[3] == id) return block + 3;
        }
    return nullptr;
}

// Fills the 32-byte DVINFO: audio source and control packs of the first half of the sequences,
// then of the second half, then the VAUX source and control packs, then two zero words; with 10
// sequences the halves are 0–4 and 5–9. A frame of no DV length leaves all six slots at
// 0xFFFFFFFF.
void PutDvInfo(TBytes& b, std::span<const std::uint8_t> frame) {
    const int nSeq = SequencesForLength(frame.size());
    const int half = nSeq / 2;
    TPack vauxSource{}, vauxControl{};
    const bool hasSource = nSeq && FindPack(frame, kPackVauxSource, nSeq, vauxSource);
    const bool hasControl = nSeq && FindPack(frame, kPackVauxControl, nSeq, vauxControl);
    b.U32(PackWord(nSeq ? FindAudioPack(frame, 0, half, kPackAudioSource) : nullptr));
    b.U32(PackWord(nSeq ? FindAudioPack(frame, 0, half, kPackAudioControl) : nullptr));
    b.U32(PackWord(nSeq ? FindAudioPack(frame, half, nSeq - half, kPackAudioSource) : nullptr));
    b.U32(PackWord(nSeq ? FindAudioPack(frame, half, nSeq - half, kPackAudioControl) : nullptr));
    b.U32(PackWord(hasSource ? vauxSource.data() : nullptr));
    b.U32(PackWord(hasControl ? vauxControl.data() : nullptr));
    b.U32(0);
    b.U32(0);
}

// Why a file operation failed, for the user.
std::string Reason(int error) {
    // Maps an errno value to French text for the messages; 0 becomes "unknown error", and unlisted
    // values keep their number.
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "le disque est plein";
        case EFBIG:
            return "le fichier dépasse la taille que permet ce système de fichiers";
        case EACCES:
        case EPERM:
            return "accès refusé";
        case ENOENT:
        case ENOTDIR:
            return "le dossier n'existe pas";
        case EROFS:
            return "le disque est en lecture seule";
        case EISDIR:
            return "c'est un dossier";
        case EIO:
            return "erreur d'entrée-sortie du disque";
        case ENAMETOOLONG:
            return "le nom du fichier est trop long";
        case ELOOP:
            return "trop de liens symboliques dans le chemin";
        case EMFILE:
        case ENFILE:
            return "trop de fichiers sont ouverts";
        case ENOMEM:
            return "mémoire insuffisante";
        case 0:
            return "erreur inconnue";
        default:
            // The C library's text is English: the user gets the number.
            return "erreur système n° " + std::to_string(error);
    }
}

std::string Quoted(const std::filesystem::path& path) {
    return "« " + path.string() + " »";
}

}  // namespace

// A writer destroyed before Close removes its partial file and leaves the target path untouched.
TAviWriter::~TAviWriter() {
    Discard();
}

// Returns false so callers can write "return Fail(...)"; the message stays readable after the file
// is discarded.
bool TAviWriter::Fail(std::string message, int error) {
    m_error = std::move(message);
    m_errno = error;
    Discard();
    return false;
}

bool TAviWriter::WriteFailed() {
    // errno is read before Fail, since the fclose and remove in Discard can change it.
    const int error = errno;
    return Fail("Erreur d'écriture du fichier " + Quoted(m_path) + " : " + Reason(error) + ".",
                error);
}

// Does nothing when no file is open, so repeated calls (Fail, Abort, Open, the destructor) are
// harmless; only the ".part" file is removed, never the target.
void TAviWriter::Discard() {
    if (!m_file) return;
    std::fclose(m_file);
    m_file = nullptr;
    std::error_code ignored;
    std::filesystem::remove(m_tempPath, ignored);
}

void TAviWriter::Abort() {
    Discard();
}

bool TAviWriter::Open(const std::filesystem::path& path, const TAviWriterOptions& options) {
    // A file still open from an earlier Open is dropped together with its partial file.
    Discard();
    m_error.clear();
    m_errno = 0;
    m_path = path;
    if (path.empty() || !path.has_filename())
        return Fail("Nom de fichier AVI invalide : " + Quoted(path) + ".");
    if (options.Type == TDvAviType::Type1 && !options.AudioStreams.empty())
        return Fail("Un fichier DV de type 1 n'a pas de flux audio séparé.");
    if (options.AudioStreams.size() > kMaxAudioStreams)
        return Fail("Trop de flux audio pour un fichier AVI.");
    // Each audio stream needs a nonzero sample rate, 1 to 8 channels and 8, 16, 24 or 32 bits per
    // sample.
    for (const TAviAudioFormat& a : options.AudioStreams)
        if (a.SampleRate == 0 || a.Channels == 0 || a.Channels > 8 ||
            (a.BitsPerSample != 8 && a.BitsPerSample != 16 && a.BitsPerSample != 24 &&
             a.BitsPerSample != 32))
            return Fail("Format audio invalide pour le fichier " + Quoted(path) + ".");
    if (options.RiffSizeLimit == 0 || options.RiffSizeLimit > kMaxRiffSizeLimit)
        return Fail("Taille de segment RIFF invalide.");
    // Each indx reserves this many slots in the fixed header area, one per RIFF segment.
    if (options.SuperIndexEntries < 1 || options.SuperIndexEntries > 65536)
        return Fail("Taille d'index OpenDML invalide.");
    // An INFO id must be exactly four characters, because WriteHeaders copies four bytes of it.
    for (const TAviInfoEntry& e : options.Info)
        if (e.Id.size() != 4 || e.Text.size() > 0xFFFF)
            return Fail("Entrée INFO invalide : « " + e.Id + " ».");

    std::error_code ec;
    // The error code is ignored: a path that does not exist simply is no directory.
    if (std::filesystem::is_directory(path, ec))
        return Fail("Impossible de créer le fichier " + Quoted(path) + " : c'est un dossier.",
                    EISDIR);

    m_options = options;
    // "film.avi" is written as "film.avi.part" and gets its real name only when Close succeeds.
    m_tempPath = path;
    m_tempPath += ".part";
    m_file = std::fopen(m_tempPath.c_str(), "wb");
    // No Fail here, since there is no file to discard yet.
    if (!m_file) {
        const int error = errno;
        m_error = "Impossible de créer le fichier " + Quoted(path) + " : " + Reason(error) + ".";
        m_errno = error;
        return false;
    }
    // setvbuf keeps using m_buffer until fclose, so it must not be resized while the file is open;
    // Open runs Discard first.
    m_buffer.resize(1 << 20);
    std::setvbuf(m_file, m_buffer.data(), _IOFBF, m_buffer.size());

    m_position = 0;
    // Video is stream 0 with chunks "00dc"; audio stream i uses "0iwb".
    m_stats.assign(1 + options.AudioStreams.size(), TStreamStats{});
    m_stats[0].ChunkId = StreamChunkId(0, "dc");
    for (std::size_t i = 1; i < m_stats.size(); ++i)
        m_stats[i].ChunkId = StreamChunkId(static_cast<int>(i), "wb");
    m_firstFrame.clear();
    m_frameSize = 0;
    m_idx1.clear();
    m_riffCount = 1;
    m_riffStart = 0;
    m_riffDataChunks = 0;
    m_firstRiffSize = 0;
    // -1 until CloseRiff closes the first RIFF and stores its frame count.
    m_framesInFirstRiff = -1;

    // Room for the headers, written for real when the file is closed.
    m_headerSize = HeaderSize();
    const std::vector<std::uint8_t> placeholder(m_headerSize, 0);
    if (!Write(placeholder.data(), placeholder.size())) return false;
    // The movi list header sits here; its size of 4 is a placeholder that CloseRiff overwrites,
    // and idx1 offsets count from the "movi" type 8 bytes further on.
    m_moviStart = m_position;
    TBytes movi;
    movi.U32(Fcc("LIST"));
    movi.U32(4);
    movi.U32(Fcc("movi"));
    return Write(movi.Data().data(), movi.Size());
}

bool TAviWriter::NotOpen() {
    // After a failure its message stays: it says why the file is not open.
    if (m_error.empty()) m_error = "Le fichier AVI n'est pas ouvert.";
    return false;
}

bool TAviWriter::WriteVideoFrame(std::span<const std::uint8_t> frame) {
    if (!m_file) return NotOpen();
    // In this mode a frame of any length is written; only the first frame of a DV length is kept
    // for the headers, so m_frameSize may stay 0 and WriteHeaders then falls back on the video
    // hint.
    if (m_options.KeepFramesOfAnyLength) {
        if (m_frameSize == 0 && SequencesForLength(frame.size()) != 0) {
            m_frameSize = frame.size();
            m_firstFrame.assign(frame.begin(), frame.end());
        }
        return WriteChunk(0, frame);
    }
    // Otherwise the first frame must have a DV length and every later one the same length; a
    // mismatch discards the whole file.
    if (m_frameSize == 0) {
        if (SequencesForLength(frame.size()) == 0)
            return Fail("La trame DV n'a pas la longueur d'une image PAL ou NTSC (" +
                        std::to_string(frame.size()) + " octets) : fichier " + Quoted(m_path) +
                        " abandonné.");
        m_frameSize = frame.size();
        m_firstFrame.assign(frame.begin(), frame.end());
    } else if (frame.size() != m_frameSize) {
        return Fail("La trame DV n° " + std::to_string(FramesWritten() + 1) +
                    " a une longueur de " + std::to_string(frame.size()) + " octets au lieu de " +
                    std::to_string(m_frameSize) + " : fichier " + Quoted(m_path) + " abandonné.");
    }
    return WriteChunk(0, frame);
}

bool TAviWriter::WriteAudio(int stream, std::span<const std::uint8_t> pcm) {
    if (!m_file) return NotOpen();
    if (stream < 0 || static_cast<std::size_t>(stream) >= m_options.AudioStreams.size())
        return Fail("Flux audio " + std::to_string(stream + 1) + " inconnu dans le fichier " +
                    Quoted(m_path) + ".");
    const std::uint32_t align = m_options.AudioStreams[stream].BlockAlign();
    // A buffer that is not a whole number of sample blocks is refused before anything is written.
    if (pcm.size() % align != 0)
        return Fail("Échantillons audio incomplets pour le fichier " + Quoted(m_path) + ".");
    // An empty buffer is accepted but writes no chunk.
    if (pcm.empty()) return true;
    // Audio stream i is AVI stream i + 1.
    return WriteChunk(stream + 1, pcm);
}

// Bytes the standard indexes of the current RIFF would take if the pending chunk of extraStream
// were added: 8 + 24 + 8 per entry for each stream with entries, e.g. 99 video entries plus one
// give 832 bytes, plus idx1 (8 + 16 per entry) in the first RIFF.
std::uint64_t TAviWriter::IndexBytesOfRiff(int extraStream) const {
    std::uint64_t bytes = 0;
    for (std::size_t s = 0; s < m_stats.size(); ++s) {
        const std::uint64_t n =
            m_stats[s].RiffEntries.size() + (static_cast<int>(s) == extraStream ? 1 : 0);
        if (n) bytes += 8 + kStdIndexHeaderSize + kStdIndexEntrySize * n;
    }
    if (m_riffCount == 1) bytes += 8 + kIdx1EntrySize * (m_idx1.size() + 1);
    return bytes;
}

bool TAviWriter::MakeRoom(std::uint64_t chunkBytes, int stream) {
    // The first chunk of a RIFF is always taken, so a chunk bigger than the limit lands in a RIFF
    // of its own instead of starting RIFFs over and over.
    if (m_riffDataChunks == 0) return true;
    // The span from the start of this RIFF (for the first one, offset 0 and so the headers too),
    // plus the chunk and the indexes that would follow it.
    const std::uint64_t riffBytes =
        m_position + chunkBytes - m_riffStart + IndexBytesOfRiff(stream);
    if (riffBytes <= m_options.RiffSizeLimit) return true;
    // The current RIFF gets its indexes and sizes, and the chunk goes into a new AVIX RIFF.
    return CloseRiff() && StartAvix();
}

bool TAviWriter::WriteChunk(int stream, std::span<const std::uint8_t> data) {
    if (data.size() > kMaxChunkSize)
        return Fail("Bloc de données trop grand pour le fichier " + Quoted(m_path) + ".");
    // Chunk header and pad included: 144000 data bytes take 144008, 4001 take 4010.
    const std::uint64_t chunkBytes = 8 + data.size() + (data.size() & 1);
    if (!MakeRoom(chunkBytes, stream)) return false;

    TStreamStats& st = m_stats[stream];
    const auto size = static_cast<std::uint32_t>(data.size());
    // idx1 offsets count from the "movi" type, so the first chunk, at m_moviStart + 12, gets
    // offset 4.
    if (m_riffCount == 1)
        m_idx1.push_back(
            {st.ChunkId, static_cast<std::uint32_t>(m_position - (m_moviStart + 8)), size});
    // The absolute position of the chunk data, after its 8-byte header; CloseRiff turns it into an
    // offset from m_moviStart.
    st.RiffEntries.push_back({m_position + 8, size});
    st.RiffBytes += size;
    st.Chunks += 1;
    st.Bytes += size;
    if (size > st.MaxChunk) st.MaxChunk = size;
    // Counts the chunks of this RIFF so MakeRoom knows whether it is still empty.
    ++m_riffDataChunks;

    TBytes header;
    header.U32(st.ChunkId);
    header.U32(size);
    if (!Write(header.Data().data(), header.Size())) return false;
    if (!Write(data.data(), data.size())) return false;
    if (data.size() & 1) {
        const std::uint8_t pad = 0;
        if (!Write(&pad, 1)) return false;
    }
    return true;
}

bool TAviWriter::CloseRiff() {
    // The standard index of each stream, at the end of this RIFF's movi list.
    for (std::size_t s = 0; s < m_stats.size(); ++s) {
        TStreamStats& st = m_stats[s];
        if (st.RiffEntries.empty()) continue;
        // One super index entry is added per RIFF for each stream with data there; the reserved
        // slots cannot grow, so running out fails the file.
        if (st.SuperIndex.size() >= static_cast<std::size_t>(m_options.SuperIndexEntries))
            return Fail("Le fichier " + Quoted(m_path) + " dépasse " +
                        std::to_string(m_options.SuperIndexEntries) +
                        " segments RIFF : la taille des segments est trop petite.");
        TBytes ix;
        const std::size_t at = ix.Begin(IndexChunkId(static_cast<int>(s)));
        // Header of a standard index: 2 words per entry, index of chunks, entry count, chunk id,
        // base offset m_moviStart, then a reserved word.
        ix.U16(2);  // longs per entry
        ix.U8(0);
        ix.U8(kAviIndexOfChunks);
        ix.U32(static_cast<std::uint32_t>(st.RiffEntries.size()));
        ix.U32(st.ChunkId);
        ix.U64(m_moviStart);
        ix.U32(0);
        for (const TIndexEntry& e : st.RiffEntries) {
            ix.U32(static_cast<std::uint32_t>(e.DataPosition - m_moviStart));
            ix.U32(e.Size);  // bit 31 clear: every DV frame is a key frame
        }
        ix.End(at);
        // Video duration is its frame count; audio duration is its bytes in this RIFF divided by
        // the block size.
        const std::uint32_t duration =
            s == 0 ? static_cast<std::uint32_t>(st.RiffEntries.size())
                   : static_cast<std::uint32_t>(st.RiffBytes /
                                                m_options.AudioStreams[s - 1].BlockAlign());
        // The super index entry points at the start of the ix chunk and records its whole size,
        // header included.
        st.SuperIndex.push_back({m_position, static_cast<std::uint32_t>(ix.Size()), duration});
        if (!Write(ix.Data().data(), ix.Size())) return false;
        st.RiffEntries.clear();
        st.RiffBytes = 0;
    }

    TBytes size;
    // The movi size counts from its "movi" type to the current end, taking in the standard indexes
    // just written; idx1 comes after the list.
    size.U32(static_cast<std::uint32_t>(m_position - m_moviStart - 8));
    if (!WriteAt(m_moviStart + 4, size.Data().data(), 4)) return false;

    // Only the first RIFF gets an idx1, with every entry marked as a key frame; its entries are
    // freed since later RIFFs add none.
    if (m_riffCount == 1) {
        TBytes idx1;
        idx1.U32(Fcc("idx1"));
        idx1.U32(static_cast<std::uint32_t>(m_idx1.size() * kIdx1EntrySize));
        for (const TIdx1Entry& e : m_idx1) {
            idx1.U32(e.ChunkId);
            idx1.U32(kAviifKeyframe);
            idx1.U32(e.Offset);
            idx1.U32(e.Size);
        }
        if (!Write(idx1.Data().data(), idx1.Size())) return false;
        m_idx1.clear();
        m_idx1.shrink_to_fit();
        m_framesInFirstRiff = m_stats[0].Chunks;
        // Written with the headers when the file is closed.
        m_firstRiffSize = static_cast<std::uint32_t>(m_position - 8);
    } else {
        // An AVIX RIFF's size is patched at once, as nothing else rewrites it.
        TBytes riffSize;
        riffSize.U32(static_cast<std::uint32_t>(m_position - m_riffStart - 8));
        if (!WriteAt(m_riffStart + 4, riffSize.Data().data(), 4)) return false;
    }
    // The next RIFF starts empty, so MakeRoom accepts its first chunk.
    m_riffDataChunks = 0;
    return true;
}

// An AVIX RIFF with its movi list 12 bytes in; both sizes are placeholders that CloseRiff
// overwrites.
bool TAviWriter::StartAvix() {
    m_riffStart = m_position;
    m_moviStart = m_position + 12;
    ++m_riffCount;
    TBytes b;
    b.U32(Fcc("RIFF"));
    b.U32(4);
    b.U32(Fcc("AVIX"));
    b.U32(Fcc("LIST"));
    b.U32(4);
    b.U32(Fcc("movi"));
    return Write(b.Data().data(), b.Size());
}

// Each stream adds a strl list, strh, a strf of DVINFO (plus a 40-byte bitmap header for type 2)
// or a wave format, and an indx with every reserved slot. INFO text is counted with its NUL
// rounded up to even: 5 characters take 8 + 6 bytes. The 8 bytes of the JUNK header are counted
// before rounding up to 2048, so the JUNK always fits: 1500 bytes become 2048.
std::uint32_t TAviWriter::HeaderSize() const {
    // Everything in the header has a fixed size; only the values change.
    std::size_t size = 12;             // RIFF 'AVI '
    size += 12 + 8 + kMainHeaderSize;  // LIST hdrl, avih
    for (std::size_t s = 0; s < m_stats.size(); ++s) {
        std::size_t format = s == 0 ? kDvInfoSize : kWaveFormatSize;
        if (s == 0 && m_options.Type == TDvAviType::Type2) format += kBitmapHeaderSize;
        size += 12 + 8 + kStreamHeaderSize + 8 + format + 8 + kSuperIndexHeaderSize +
                kSuperIndexEntrySize * m_options.SuperIndexEntries;
    }
    size += 12 + 8 + kExtendedHeaderSize;  // LIST odml, dmlh
    if (!m_options.Info.empty()) {
        size += 12;
        for (const TAviInfoEntry& e : m_options.Info) size += 8 + ((e.Text.size() + 2) & ~1u);
    }
    size += 8;  // JUNK
    return static_cast<std::uint32_t>((size + kHeaderAlignment - 1) / kHeaderAlignment *
                                      kHeaderAlignment);
}

bool TAviWriter::WriteHeaders() {
    // The system of the first DV frame; of the caller's hint when no frame
    // had the length of one (a stream of damaged frames).
    bool ntsc = m_frameSize == kFrameSize525;
    if (m_frameSize == 0) {
        const TAviVideoHint& hint = m_options.Video;
        if (hint.Height == 480 || hint.Height == 576)
            ntsc = hint.Height == 480;
        else if (hint.RateNum > 0 && hint.RateDen > 0)
            ntsc = std::uint64_t(hint.RateNum) * 100 > std::uint64_t(hint.RateDen) * 2750;
        else
            return Fail("Aucune trame n'a la longueur d'une image DV PAL ou NTSC : le fichier " +
                        Quoted(m_path) + " n'est pas créé.");
    }
    const std::size_t frameSize = ntsc ? kFrameSize525 : kFrameSize625;
    std::uint32_t scale = ntsc ? 1001 : 1;
    std::uint32_t rate = ntsc ? 30000 : 25;
    // A rate given by the caller replaces the system's default rate in every header.
    if (m_options.Video.RateNum > 0 && m_options.Video.RateDen > 0) {
        rate = m_options.Video.RateNum;
        scale = m_options.Video.RateDen;
    }
    const std::uint32_t height = ntsc ? 480 : 576;
    const std::uint32_t width = 720;
    const auto totalFrames = static_cast<std::uint32_t>(m_stats[0].Chunks);
    // Rounded to the nearest microsecond: 25/1 gives 40000, 30000/1001 gives 33367.
    const auto microsecondsPerFrame =
        static_cast<std::uint32_t>((std::uint64_t(1000000) * scale + rate / 2) / rate);
    const auto videoBuffer =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(frameSize, m_stats[0].MaxChunk));

    // Video bytes per second rounded up (120000 bytes at 30000/1001 give 3596404), then each audio
    // stream's sample rate times its block size is added.
    std::uint64_t bytesPerSecond = (std::uint64_t(frameSize) * rate + scale - 1) / scale;
    std::uint32_t maxChunk = 0;
    for (std::size_t s = 0; s < m_stats.size(); ++s) {
        if (s > 0) {
            const TAviAudioFormat& a = m_options.AudioStreams[s - 1];
            bytesPerSecond += std::uint64_t(a.SampleRate) * a.BlockAlign();
        }
        if (m_stats[s].MaxChunk > maxChunk) maxChunk = m_stats[s].MaxChunk;
    }

    TBytes b;
    b.U32(Fcc("RIFF"));
    // Set by CloseRiff, which Close calls before this function.
    b.U32(m_firstRiffSize);
    b.U32(Fcc("AVI "));
    const std::size_t hdrl = b.Begin(Fcc("LIST"), Fcc("hdrl"));

    const std::size_t avih = b.Begin(Fcc("avih"));
    b.U32(microsecondsPerFrame);
    b.U32(static_cast<std::uint32_t>(bytesPerSecond));
    b.U32(0);  // padding granularity
    b.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);
    // The frames of the first RIFF, as OpenDML asks; dmlh holds the total.
    b.U32(static_cast<std::uint32_t>(m_framesInFirstRiff));
    b.U32(0);  // initial frames
    b.U32(static_cast<std::uint32_t>(m_stats.size()));
    b.U32(maxChunk);
    b.U32(width);
    b.U32(height);
    b.Zeros(16);
    b.End(avih);

    for (std::size_t s = 0; s < m_stats.size(); ++s) {
        const TStreamStats& st = m_stats[s];
        const bool video = s == 0;
        const TAviAudioFormat audio = video ? TAviAudioFormat{} : m_options.AudioStreams[s - 1];
        const std::size_t strl = b.Begin(Fcc("LIST"), Fcc("strl"));

        const std::size_t strh = b.Begin(Fcc("strh"));
        if (video) {
            // Type 1 declares one interleaved "iavs" stream, type 2 a "vids" stream beside
            // separate audio streams; the handler is "dvsd" in both.
            b.U32(m_options.Type == TDvAviType::Type1 ? Fcc("iavs") : Fcc("vids"));
            b.U32(Fcc("dvsd"));
        } else {
            b.U32(Fcc("auds"));
            b.U32(0);
        }
        b.U32(0);  // flags
        b.U16(0);  // priority
        b.U16(0);  // language
        b.U32(0);  // initial frames
        // Audio uses a scale of 1 and its sample rate as rate, so its length is counted in sample
        // blocks.
        if (video) {
            b.U32(scale);
            b.U32(rate);
        } else {
            b.U32(1);
            b.U32(audio.SampleRate);
        }
        b.U32(0);  // start
        b.U32(video ? totalFrames : static_cast<std::uint32_t>(st.Bytes / audio.BlockAlign()));
        b.U32(video ? videoBuffer : st.MaxChunk);
        b.U32(0);  // quality
        b.U32(video ? 0 : audio.BlockAlign());
        b.U16(0);
        b.U16(0);
        b.U16(video ? static_cast<std::uint16_t>(width) : 0);
        b.U16(video ? static_cast<std::uint16_t>(height) : 0);
        b.End(strh);

        const std::size_t strf = b.Begin(Fcc("strf"));
        if (video) {
            // Type 2 puts a 40-byte bitmap header before the DVINFO; type 1 has the DVINFO alone.
            if (m_options.Type == TDvAviType::Type2) {
                b.U32(kBitmapHeaderSize);
                b.U32(width);
                b.U32(height);
                b.U16(1);   // planes
                b.U16(24);  // bits per pixel
                b.U32(Fcc("dvsd"));
                b.U32(static_cast<std::uint32_t>(frameSize));
                b.Zeros(16);
            }
            // m_firstFrame stays empty when no frame had a DV length.
            PutDvInfo(b, m_firstFrame);
        } else {
            // PCM wave format with an extra-size field of 0, making the 18 bytes HeaderSize
            // counts.
            b.U16(1);  // PCM
            b.U16(audio.Channels);
            b.U32(audio.SampleRate);
            b.U32(audio.SampleRate * audio.BlockAlign());
            b.U16(static_cast<std::uint16_t>(audio.BlockAlign()));
            b.U16(audio.BitsPerSample);
            b.U16(0);
        }
        b.End(strf);

        // Super index: 4 words per entry, index of indexes, number of entries used, chunk id and
        // 12 reserved bytes; unused slots are zeroed so the chunk keeps the size HeaderSize
        // reserved.
        const std::size_t indx = b.Begin(Fcc("indx"));
        b.U16(4);  // longs per entry
        b.U8(0);
        b.U8(kAviIndexOfIndexes);
        b.U32(static_cast<std::uint32_t>(st.SuperIndex.size()));
        b.U32(st.ChunkId);
        b.Zeros(12);
        for (const TSuperIndexEntry& e : st.SuperIndex) {
            b.U64(e.Position);
            b.U32(e.Size);
            b.U32(e.Duration);
        }
        b.Zeros(kSuperIndexEntrySize * (m_options.SuperIndexEntries - st.SuperIndex.size()));
        b.End(indx);
        b.End(strl);
    }

    const std::size_t odml = b.Begin(Fcc("LIST"), Fcc("odml"));
    const std::size_t dmlh = b.Begin(Fcc("dmlh"));
    // The total frame count of all RIFFs, whereas avih holds only the first RIFF's.
    b.U32(totalFrames);
    b.Zeros(kExtendedHeaderSize - 4);
    b.End(dmlh);
    b.End(odml);
    b.End(hdrl);

    if (!m_options.Info.empty()) {
        const std::size_t info = b.Begin(Fcc("LIST"), Fcc("INFO"));
        for (const TAviInfoEntry& e : m_options.Info) {
            b.Bytes(e.Id.data(), 4);
            // The size counts the text and its NUL; an odd size gets a pad byte that is not
            // counted.
            b.U32(static_cast<std::uint32_t>(e.Text.size() + 1));
            b.Bytes(e.Text.data(), e.Text.size());
            b.U8(0);
            if ((e.Text.size() + 1) & 1) b.U8(0);
        }
        b.End(info);
    }

    // The JUNK fills the rest of the reserved area.
    const std::size_t junk = m_headerSize - b.Size() - 8;
    b.U32(Fcc("JUNK"));
    b.U32(static_cast<std::uint32_t>(junk));
    b.Zeros(junk);
    // A header of any other size would overwrite the movi list or leave a gap before it.
    if (b.Size() != m_headerSize)
        return Fail("Erreur interne : en-têtes AVI de taille inattendue.");
    // Replaces the zeros written by Open, offset 0 included, which holds the first RIFF's size.
    return WriteAt(0, b.Data().data(), b.Size());
}

bool TAviWriter::Close() {
    if (!m_file) return NotOpen();
    // A file without video frames is never created; its partial file is removed.
    if (m_stats[0].Chunks == 0)
        return Fail("Aucune image n'a été écrite : le fichier " + Quoted(m_path) +
                    " n'est pas créé.");
    // CloseRiff must come first: it sets the first RIFF's size and frame count and the last super
    // index entries that WriteHeaders writes.
    if (!CloseRiff() || !WriteHeaders()) return false;
    // Flushing here catches write errors still held in the 1 MiB buffer.
    if (std::fflush(m_file) != 0 || std::ferror(m_file)) return WriteFailed();
    // m_file is cleared before fclose so Discard cannot close the same stream twice; the partial
    // file is then removed by hand.
    std::FILE* file = m_file;
    m_file = nullptr;
    if (std::fclose(file) != 0) {
        const int error = errno;
        std::error_code ignored;
        std::filesystem::remove(m_tempPath, ignored);
        m_error = "Erreur d'écriture du fichier " + Quoted(m_path) + " : " + Reason(error) + ".";
        m_errno = error;
        return false;
    }
    std::error_code ec;
    // The rename replaces an existing target; on failure the partial file is removed and the
    // target is left as it was.
    std::filesystem::rename(m_tempPath, m_path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(m_tempPath, ignored);
        m_error = "Impossible de remplacer le fichier " + Quoted(m_path) + " : " +
                  Reason(ec.value()) + ".";
        m_errno = ec.value();
        return false;
    }
    return true;
}

bool TAviWriter::Write(const void* data, std::size_t size) {
    // m_position is the logical end of the file, from which every recorded offset is taken.
    if (size && std::fwrite(data, 1, size, m_file) != size) return WriteFailed();
    m_position += size;
    return true;
}

bool TAviWriter::WriteAt(std::uint64_t position, const void* data, std::size_t size) {
    if (std::fseek(m_file, static_cast<long>(position), SEEK_SET) != 0) return WriteFailed();
    if (std::fwrite(data, 1, size, m_file) != size) return WriteFailed();
    // Seeks back to the end so the following Write appends.
    if (std::fseek(m_file, static_cast<long>(m_position), SEEK_SET) != 0) return WriteFailed();
    return true;
}

}  // namespace tavrel
