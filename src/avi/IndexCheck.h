#pragma once
// Checks the OpenDML indexes of an AVI file before another reader follows
// them. A super index ('indx' in a stream list) names the standard index
// chunks ('ix##') of the stream by file position and size; a damaged one can
// name chunks beyond the end of the file or claim more entries than its chunk
// holds, and a reader that trusts it allocates what it claims or gives up on
// the whole file. Our reader only looks; the analysis then hides the indexes
// found impossible from GStreamer, which falls back to 'idx1' or scans.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "avi/BytePatch.h"
#include "avi/RiffSource.h"

namespace tavrel {

// The file position of each 'indx' chunk header that cannot be followed: an
// index of indexes whose entries do not fit its chunk, or an entry that does
// not lead to a standard index chunk lying whole inside the file. A file
// that cannot be read gives none.
std::vector<std::uint64_t> ImpossibleIndexChunks(TByteSource& source);
std::vector<std::uint64_t> ImpossibleIndexChunks(const std::filesystem::path& fileName);

// The patches that show each of those chunks as 'JUNK', which every AVI
// reader skips.
std::vector<TBytePatch> HideImpossibleIndexes(const std::filesystem::path& fileName);

}  // namespace tavrel
