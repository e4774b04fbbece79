#include "avi/IndexCheck.h"

#include <algorithm>
#include <array>

#include "avi/AviParam.h"
#include "avi/RiffStructs.h"

namespace tavrel {

namespace {

constexpr std::uint64_t kChunkHeader = 8;
constexpr std::uint64_t kIndexHeader = 24;
constexpr std::uint64_t kSuperEntry = 16;
// A super index with more entries than this would index terabytes: it is
// damaged, and checking it entry by entry would cost more than it is worth.
constexpr std::uint32_t kMaxSuperEntries = 1u << 16;

bool IsStandardIndexId(TFourCC id) {
    // "ix00", "ix01", ... or "00ix": two letters and the stream number.
    const auto c = [id](int i) { return static_cast<char>((id >> (8 * i)) & 0xFF); };
    return (c(0) == 'i' && c(1) == 'x') || (c(2) == 'i' && c(3) == 'x');
}

bool EntryLeadsToIndex(TByteSource& source, const TSuperIndexEntry& entry) {
    const std::uint64_t fileSize = source.Size();
    if (entry.Offset > fileSize || fileSize - entry.Offset < kChunkHeader + kIndexHeader)
        return false;
    std::array<std::uint8_t, kChunkHeader + kIndexHeader> bytes{};
    if (!source.ReadAt(entry.Offset, bytes)) return false;
    if (!IsStandardIndexId(Le32(bytes, 0))) return false;
    const std::uint64_t size = Le32(bytes, 4);
    if (size > fileSize - entry.Offset - kChunkHeader) return false;
    const TAviIndexHeader h = TAviIndexHeader::Decode(std::span(bytes).subspan(kChunkHeader));
    if (h.IndexType != kAviIndexOfChunks || h.LongsPerEntry == 0) return false;
    const std::uint64_t entryBytes = 4ull * h.LongsPerEntry;
    return size >= kIndexHeader && h.EntriesInUse <= (size - kIndexHeader) / entryBytes;
}

bool SuperIndexPossible(TByteSource& source, const TAvistream& stream, std::uint64_t chunkPos) {
    std::array<std::uint8_t, kChunkHeader> header{};
    if (!source.ReadAt(chunkPos, header)) return false;
    const std::uint64_t size = Le32(header, 4);
    const TAviIndexHeader h = stream.IndexHeader();
    // Only an index of indexes sends a reader elsewhere in the file.
    if (h.IndexType != kAviIndexOfIndexes) return true;
    if (h.LongsPerEntry != 4 || size < kIndexHeader) return false;
    if (h.EntriesInUse > (size - kIndexHeader) / kSuperEntry || h.EntriesInUse > kMaxSuperEntries)
        return false;
    std::array<std::uint8_t, kSuperEntry> bytes{};
    for (std::uint32_t i = 0; i < h.EntriesInUse; ++i) {
        if (!source.ReadAt(stream.IndexEntriesPosition() + i * kSuperEntry, bytes)) return false;
        if (!EntryLeadsToIndex(source, TSuperIndexEntry::Decode(bytes))) return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint64_t> ImpossibleIndexChunks(TByteSource& source) {
    std::vector<std::uint64_t> chunks;
    const TAviParam avi(source);
    for (const TAvistream& stream : avi.Streams()) {
        if (!stream.HasIndex() || stream.IndexEntriesPosition() < kIndexHeader + kChunkHeader)
            continue;
        const std::uint64_t chunkPos = stream.IndexEntriesPosition() - kIndexHeader - kChunkHeader;
        if (!SuperIndexPossible(source, stream, chunkPos)) chunks.push_back(chunkPos);
    }
    return chunks;
}

std::vector<std::uint64_t> ImpossibleIndexChunks(const std::filesystem::path& fileName) {
    TFileSource source;
    if (source.Open(fileName, TFileSource::TMode::ReadOnly)) return {};
    return ImpossibleIndexChunks(source);
}

std::vector<TBytePatch> HideImpossibleIndexes(const std::filesystem::path& fileName) {
    std::vector<TBytePatch> patches;
    TFileSource source;
    if (source.Open(fileName, TFileSource::TMode::ReadOnly)) return patches;
    for (std::uint64_t pos : ImpossibleIndexChunks(source))
        patches.push_back({pos, {'J', 'U', 'N', 'K'}});
    // The 'idx1' of an OpenDML file covers its first RIFF only: without the
    // OpenDML index a reader that trusted it would see the first gigabyte
    // and no more. Hidden too, the reader finds the frames by scanning.
    if (!patches.empty()) {
        const TAviParam avi(source);
        if (avi.RiffCount() > 1 && avi.Idx1Position() >= kChunkHeader)
            patches.push_back({avi.Idx1Position() - kChunkHeader, {'J', 'U', 'N', 'K'}});
    }
    return patches;
}

}  // namespace tavrel
