/*
 * Tells from chunk headers alone whether an AVI file was cut short, and how many data chunks of
 * one stream it really holds. IsTruncatedRiff steps from one top-level RIFF to the next until one
 * declares an end beyond the file. WholeChunksOfTruncatedFile runs that test first, then walks
 * each RIFF's children and hands every 'LIST movi' to CountIn, which counts the stream's chunks
 * that lie whole inside the list, clamped to the file. Each step costs one eight-byte read, plus
 * four bytes for a list type, and a chunk id of 0 ends a walk.
 */
#include "avi/TruncatedFile.h"

#include <algorithm>
#include <array>

#include "avi/RiffStructs.h"

namespace tavrel {

namespace {

constexpr std::uint64_t kHeader = 8;

struct TChunk {
    TFourCC Id = 0;
    std::uint32_t Size = 0;
};

bool ReadChunk(TByteSource& source, std::uint64_t pos, TChunk& out) {
    std::array<std::uint8_t, kHeader> bytes{};
    if (!source.ReadAt(pos, bytes)) return false;
    out.Id = Le32(bytes, 0);
    out.Size = Le32(bytes, 4);
    return true;
}

bool ReadListType(TByteSource& source, std::uint64_t pos, TFourCC& out) {
    std::array<std::uint8_t, 4> bytes{};
    if (!source.ReadAt(pos, bytes)) return false;
    out = Le32(bytes, 0);
    return true;
}

// "00dc", "00db", "00wb"...: two digits of the stream number, then its kind.
bool OfStream(TFourCC id, int streamNumber) {
    // Only the two leading digits are compared: "01wb" with streamNumber 1 gives 0*10+1 = 1, a
    // match, and the two characters after the digits are not examined.
    const auto c = [id](int i) { return static_cast<char>((id >> (8 * i)) & 0xFF); };
    if (c(0) < '0' || c(0) > '9' || c(1) < '0' || c(1) > '9') return false;
    return (c(0) - '0') * 10 + (c(1) - '0') == streamNumber;
}

// Steps over the header, the payload and the pad byte that keeps chunks at even sizes: pos 12 and
// size 5 give 12+8+5+1 = 26.
std::uint64_t Next(std::uint64_t pos, std::uint32_t size) {
    return pos + kHeader + size + (size & 1u);
}

// Counts the whole chunks of the stream between begin and end (both within
// the file), descending into 'LIST rec ' groups.
std::int64_t CountIn(TByteSource& source, std::uint64_t begin, std::uint64_t end, int streamNumber,
                     int depth) {
    std::int64_t count = 0;
    std::uint64_t pos = begin;
    // The pos < end test stops the walk once Next lands past end, where the unsigned end - pos
    // would wrap to a large value.
    while (end - pos >= kHeader && pos < end) {
        TChunk chunk;
        if (!ReadChunk(source, pos, chunk)) break;
        if (chunk.Id == 0) break;  // never written
        const std::uint64_t payloadEnd = pos + kHeader + chunk.Size;
        // Only 'rec ' lists are entered, and at most two levels below 'movi'; any other list is
        // stepped over without being counted.
        if (chunk.Id == kFccList && depth < 2) {
            TFourCC type = 0;
            if (chunk.Size >= 4 && ReadListType(source, pos + kHeader, type) &&
                type == MakeFourCC('r', 'e', 'c', ' '))
                count += CountIn(source, pos + kHeader + 4, std::min(payloadEnd, end), streamNumber,
                                 depth + 1);
        } else if (payloadEnd <= end && OfStream(chunk.Id, streamNumber)) {
            // The chunk counts only when its payload ends by end; its pad byte may lie beyond.
            ++count;
        }
        if (payloadEnd > end) break;
        pos = Next(pos, chunk.Size);
    }
    return count;
}

}  // namespace

bool IsTruncatedRiff(TByteSource& source) {
    // The RIFFs follow each other ("AVI ", then the "AVIX" of an OpenDML
    // file); the capture stopped in the last one.
    const std::uint64_t end = source.Size();
    std::uint64_t pos = 0;
    while (end - pos >= kHeader && pos < end) {
        TChunk riff;
        if (!ReadChunk(source, pos, riff) || riff.Id != kFccRiff) return false;
        // A file of 1000 bytes whose first RIFF has size 2000 gives 0+8+2000 > 1000, so it is
        // truncated; a file whose RIFFs all fit, or an empty one, gives false.
        if (pos + kHeader + riff.Size > end) return true;
        pos = Next(pos, riff.Size);
    }
    return false;
}

std::int64_t WholeChunksOfTruncatedFile(TByteSource& source, int streamNumber) {
    if (!IsTruncatedRiff(source)) return -1;
    const std::uint64_t end = source.Size();
    std::int64_t count = 0;
    bool movi = false;
    std::uint64_t riffPos = 0;
    while (end - riffPos >= kHeader && riffPos < end) {
        TChunk riff;
        if (!ReadChunk(source, riffPos, riff) || riff.Id != kFccRiff) break;
        const std::uint64_t riffEnd = std::min(riffPos + kHeader + riff.Size, end);
        // The form type is not checked, so "AVI " and "AVIX" forms are walked alike.
        std::uint64_t pos = riffPos + kHeader + 4;  // past the size and "AVI "
        while (riffEnd - pos >= kHeader && pos < riffEnd) {
            TChunk chunk;
            if (!ReadChunk(source, pos, chunk) || chunk.Id == 0) break;
            TFourCC type = 0;
            if (chunk.Id == kFccList && chunk.Size >= 4 &&
                ReadListType(source, pos + kHeader, type) && type == kFccMovi) {
                movi = true;
                const std::uint64_t listEnd = std::min(pos + kHeader + chunk.Size, riffEnd);
                count += CountIn(source, pos + kHeader + 4, listEnd, streamNumber, 0);
            }
            if (pos + kHeader + chunk.Size > riffEnd) break;
            pos = Next(pos, chunk.Size);
        }
        if (riffPos + kHeader + riff.Size > end) break;
        riffPos = Next(riffPos, riff.Size);
    }
    // A truncated file without any 'movi' list gives -1 rather than 0.
    return movi ? count : -1;
}

std::int64_t WholeChunksOfTruncatedFile(const std::filesystem::path& fileName, int streamNumber) {
    TFileSource source;
    // A nonzero error code from Open means the file could not be opened.
    if (source.Open(fileName, TFileSource::TMode::ReadOnly)) return -1;
    return WholeChunksOfTruncatedFile(source, streamNumber);
}

}  // namespace tavrel
