#pragma once
// An AVI file whose capture was interrupted: its first RIFF claims more bytes
// than the file holds, and the index written at the end of a capture is
// missing. What the headers declare (frame counts, durations) is what the
// capture meant to write, not what the file holds; the frames actually
// present are counted from the data chunks themselves.

#include <cstdint>
#include <filesystem>

#include "avi/RiffSource.h"

namespace tavrel {

// Whether the first RIFF of the file claims more than the file holds.
bool IsTruncatedRiff(TByteSource& source);

// The data chunks of stream `streamNumber` (counted from 0, as "00dc" is the
// first stream's) that lie whole inside the file, walking the 'movi' lists of
// a truncated file by their chunk headers only (one small read per chunk);
// a run of zero bytes (a preallocated tail never written) ends the walk. -1
// when the file is not truncated or cannot be read: its headers then tell.
std::int64_t WholeChunksOfTruncatedFile(TByteSource& source, int streamNumber);
std::int64_t WholeChunksOfTruncatedFile(const std::filesystem::path& fileName, int streamNumber);

}  // namespace tavrel
