// Random and damaged RIFF files fed to the reader, the patch scanner and the
// report: nothing may crash, every position found must lie inside the file
// and inside a video stream header, and a file may change only through the
// patch operations, only at the positions a scan gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "avi/AviParam.h"
#include "avi/AviPatch.h"
#include "avi/RiffAnalyser.h"
#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

using test::Chunk;
using test::List;
using test::TBytes;

// Every draw comes from one seeded std::mt19937, so a given seed always produces the same sequence
// of inputs. Each test uses its own seed, which makes a failing input reproducible.
class TFuzzer {
  public:
    explicit TFuzzer(std::uint32_t seed) : m_rng(seed) {}

    // Both bounds are inclusive, as std::uniform_int_distribution draws them: Int(0, 2) returns 0,
    // 1 or 2.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }

    TBytes Random(std::size_t maxSize) {
        // The length is drawn from 0 to maxSize inclusive, so empty buffers occur; each byte then
        // gets its own draw.
        TBytes b(static_cast<std::size_t>(Int(0, static_cast<int>(maxSize))));
        for (auto& x : b) x = static_cast<std::uint8_t>(Int(0, 255));
        return b;
    }

    // A valid DV AVI of some kind, then damaged.
    TBytes Damaged() {
        test::TAviSpec recipe;
        recipe.Type = Int(1, 2);
        recipe.AudioStreams = Int(1, 3);
        recipe.AvixRiffs = Int(0, 2);
        recipe.OddJunk = Int(0, 1) == 1;
        // One file in four gets a strh size between 20 and 80; the rest keep 56.
        recipe.StrhSize = Int(0, 3) == 0 ? static_cast<std::size_t>(Int(20, 80)) : 56;
        recipe.FrameBytes = static_cast<std::size_t>(Int(1, 40));
        if (Int(0, 2) == 0) recipe.InfoText = "Tavrel";
        TBytes b = test::MakeDvAvi(recipe).Bytes;
        // One to six damages are applied. The loop stops once a truncation empties the buffer,
        // because b.size() - 1 would then wrap around when the next position is drawn.
        const int damages = Int(1, 6);
        for (int i = 0; i < damages && !b.empty(); ++i) {
            const auto at = static_cast<std::size_t>(Int(0, static_cast<int>(b.size() - 1)));
            switch (Int(0, 5)) {
                case 0:
                    b[at] = static_cast<std::uint8_t>(Int(0, 255));
                    break;
                case 1: {  // a size field replaced by a value that hurts
                    static constexpr std::uint32_t kSizes[] = {
                        0,          1,          3,          4,          7,      0x38,
                        0x7FFFFFFF, 0xFFFFFFF7, 0xFFFFFFFF, 0x80000000, 0x10000};
                    const std::uint32_t v = kSizes[Int(0, 10)];
                    // The write is aligned down to four bytes, so at = 13 writes at 12. The value
                    // is stored low byte first and is cut short at the end of the buffer.
                    const std::size_t pos = at & ~std::size_t{3};
                    for (int k = 0; k < 4 && pos + k < b.size(); ++k)
                        b[pos + k] = static_cast<std::uint8_t>(v >> (8 * k));
                    break;
                }
                case 2:
                    // Keeps only the bytes before at; at = 0 empties the file and ends the loop.
                    b.resize(at);
                    break;
                case 3: {  // a chunk name where it does not belong
                    static const char* kNames[] = {"RIFF", "LIST", "strh", "strf", "indx", "ix00",
                                                   "movi", "strl", "hdrl", "avih", "ISFT", "idx1"};
                    const char* name = kNames[Int(0, 11)];
                    // Only the part of the name that fits before the end is written.
                    for (int k = 0; k < 4 && at + k < b.size(); ++k) b[at + k] = name[k];
                    break;
                }
                case 4:
                    // One to three copies of a single random byte are inserted, shifting
                    // everything after them, so later sizes no longer match the bytes they cover.
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::size_t>(Int(1, 3)),
                             static_cast<std::uint8_t>(Int(0, 255)));
                    break;
                case 5: {  // zeros over chunks, as a capture that never wrote them leaves
                    // Zeroes 8 to 40 bytes from an even position, clipped to the end of the buffer
                    // by the std::min.
                    const std::size_t pos = at & ~std::size_t{1};
                    const auto n = static_cast<std::size_t>(Int(8, 40));
                    std::fill(b.begin() + static_cast<std::ptrdiff_t>(pos),
                              b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), pos + n)),
                              std::uint8_t{0});
                    break;
                }
            }
        }
        return b;
    }

    // A random tree of chunks with AVI names, sizes sometimes lying.
    TBytes Tree() {
        std::vector<test::TChunk> top;
        const int n = Int(1, 3);
        for (int i = 0; i < n; ++i) {
            // One top-level list in four has the form AVIX instead of "AVI ", and one in ten has
            // its id replaced by JUNK after List has built it.
            test::TChunk riff = List(Int(0, 3) == 0 ? "AVIX" : "AVI ", Children(0));
            riff.Id = Int(0, 9) == 0 ? "JUNK" : "RIFF";
            top.push_back(std::move(riff));
        }
        TBytes b = test::Build(top).Bytes;
        // One tree in four is truncated to a random length between 0 and its full size inclusive.
        if (Int(0, 3) == 0) b.resize(static_cast<std::size_t>(Int(0, static_cast<int>(b.size()))));
        return b;
    }

  private:
    // Recursive. Lists nest only while depth < 4, and at each level about one child in three
    // becomes a list, so depth stays bounded while chunk ids still appear at every level.
    std::vector<test::TChunk> Children(int depth) {
        static const char* kLists[] = {"hdrl", "strl", "odml", "movi", "INFO", "rec "};
        static const char* kChunks[] = {"avih", "strh", "strf", "indx", "dmlh", "idx1", "ix00",
                                        "00dc", "01wb", "ISFT", "IDIT", "JUNK", "00ix"};
        std::vector<test::TChunk> c;
        const int n = Int(0, 5);
        for (int i = 0; i < n; ++i) {
            test::TChunk chunk;
            if (depth < 4 && Int(0, 2) == 0) {
                chunk = List(kLists[Int(0, 5)], Children(depth + 1));
            } else {
                const char* name = kChunks[Int(0, 12)];
                TBytes payload = Random(120);
                // A strh payload of at least four bytes gets a stream type in its first four
                // bytes, so the scanner sometimes meets vids or iavs; shorter payloads stay
                // random.
                if (std::string(name) == "strh" && payload.size() >= 4) {
                    static const char* kTypes[] = {"vids", "auds", "iavs", "txts"};
                    const char* type = kTypes[Int(0, 3)];
                    std::copy(type, type + 4, payload.begin());
                }
                chunk = Chunk(name, payload);
            }
            // One chunk in eight declares a size from 0 to 400 whatever its payload holds, and one
            // in sixteen has Pad cleared.
            if (Int(0, 7) == 0) chunk.DeclaredSize = static_cast<std::uint32_t>(Int(0, 400));
            if (Int(0, 15) == 0) chunk.Pad = false;
            c.push_back(std::move(chunk));
        }
        return c;
    }

    std::mt19937 m_rng;
};

// The positions a scan gives are inside the file and where they claim to be.
void CheckPositions(const TBytes& b, const TAviHeaderPositions& at) {
    // A negative position means not found, and its checks are skipped. The ASSERTs return from
    // this function before GetFourCC could read outside the buffer. With CodecPos = 100, the
    // stream type is read at 96 and the strh id at 88.
    const auto size = static_cast<std::int64_t>(b.size());
    if (at.CodecPos >= 0) {
        ASSERT_GE(at.CodecPos, 12);
        ASSERT_LE(at.CodecPos + 4, size);
        const std::string type = test::GetFourCC(b, static_cast<std::uint64_t>(at.CodecPos - 4));
        EXPECT_TRUE(type == "vids" || type == "iavs") << type;
        EXPECT_EQ(test::GetFourCC(b, static_cast<std::uint64_t>(at.CodecPos - 12)), "strh");
    }
    if (at.ScalePos >= 0) {
        // The scale must sit 16 bytes past the codec, with eight bytes fitting in the file.
        EXPECT_EQ(at.ScalePos, at.CodecPos + 16);
        EXPECT_LE(at.ScalePos + 8, size);
    }
    if (at.CompressionPos >= 0) {
        EXPECT_GE(at.CodecPos, 0);
        EXPECT_LE(at.CompressionPos + 4, size);
        // A compression position is valid only once a codec was found, and the strf id must lie 24
        // bytes before it.
        EXPECT_EQ(test::GetFourCC(b, static_cast<std::uint64_t>(at.CompressionPos - 24)), "strf");
    }
}

// Runs the reader, the scanner and the report on the same memory source. Stream indices must be
// below the stream count, and the report must end with a line of 50 dashes, even for random bytes.
// The ASSERT keeps back() off an empty vector.
void CheckInMemory(const TBytes& b) {
    TMemorySource source(b);
    const TAviParam avi(source);
    EXPECT_LE(avi.Streams().size(), TAviParam::kMaxStreams);
    EXPECT_LT(avi.VideoStreamIndex(), static_cast<std::int32_t>(avi.Streams().size()));
    EXPECT_LT(avi.AudioStreamIndex(), static_cast<std::int32_t>(avi.Streams().size()));
    EXPECT_EQ(avi.CodecFourCC().size(), 4u);
    EXPECT_LE(avi.MoviPosition(), b.size());
    EXPECT_LE(avi.Idx1Position(), b.size());
    for (const TAvistream& s : avi.Streams())
        EXPECT_LE(s.Format().size(), TAvistream::kMaxFormatBytes);

    CheckPositions(b, ScanAviHeaders(source));

    TRiffReportOptions options;
    options.ProgramText = "fuzz";
    const TRiffReport report = TRiffAnalyser(options).AnalyseSource(source, "fuzz.avi");
    ASSERT_FALSE(report.Lines.empty());
    EXPECT_EQ(report.Lines.back(), std::string(50, '-'));
}

// Gives the bytes each patch may touch. The codec patch may change four bytes at CodecPos and four
// at CompressionPos; the frame-rate patch may change eight at ScalePos. A position that was not
// found adds nothing, so an empty set forbids every change.
std::set<std::uint64_t> Allowed(const TAviHeaderPositions& at, bool codec) {
    std::set<std::uint64_t> s;
    auto add = [&s](std::int64_t pos, int n) {
        if (pos >= 0)
            for (int i = 0; i < n; ++i) s.insert(static_cast<std::uint64_t>(pos) + i);
    };
    if (codec) {
        add(at.CodecPos, 4);
        add(at.CompressionPos, 4);
    } else {
        add(at.ScalePos, 8);
    }
    return s;
}

void ExpectChangedOnlyAt(const TBytes& before, const TBytes& after,
                         const std::set<std::uint64_t>& allowed) {
    // The sizes are compared first, because a patch must neither grow nor shrink the file, and the
    // loop below indexes both vectors.
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) {
            EXPECT_TRUE(allowed.count(i)) << "byte " << i << " changed";
        }
}

// Returns whether the file had a codec to patch.
bool CheckOnDisk(const TBytes& b, const std::filesystem::path& file) {
    test::WriteFile(file, b);
    // Reading never writes.
    {
        // The block ends the lifetime of the reader and the analyser before the file is scanned
        // and read back.
        const TAviParam avi(file);
        EXPECT_TRUE(avi.Opened());
        ReadAviCodec(file);
        TRiffReportOptions options;
        options.ProgramText = "fuzz";
        TRiffAnalyser(options).AnalyseFile(file);
    }
    const TAviHeaderPositions at = ScanAviHeaders(file);
    // Reading, analysing and scanning must leave the bytes exactly as written.
    EXPECT_EQ(test::ReadFile(file), b);
    CheckPositions(b, at);

    const TPatchResult codec = PatchAviCodec(file, MakeFourCC("ABCD"));
    // The codec patch must succeed exactly when the scan found a codec.
    EXPECT_EQ(static_cast<bool>(codec), at.CodecPos >= 0);
    TBytes after = test::ReadFile(file);
    ExpectChangedOnlyAt(b, after, Allowed(at, true));

    // The rate patch is compared against the file after the codec patch, so the codec bytes
    // changed there do not count against it.
    const TBytes beforeRate = after;
    const TPatchResult rate = PatchAviFrameRate(file, 29.97);
    EXPECT_EQ(static_cast<bool>(rate), at.ScalePos >= 0);
    ExpectChangedOnlyAt(beforeRate, test::ReadFile(file), Allowed(at, false));
    return at.CodecPos >= 0;
}

TEST(RiffFuzz, RandomBytes) {
    TFuzzer fuzz(1);
    for (int i = 0; i < 10000; ++i) {
        TBytes b = fuzz.Random(300);
        // Half of them start like an AVI file, so the walk gets further.
        if (i % 2 == 0 && b.size() >= 12) {
            // The literal holds 13 chars with its terminator, and only the first 12 are copied;
            // the four embedded zeros are the size field overwritten just below.
            const char head[] = "RIFF\0\0\0\0AVI ";
            std::copy(head, head + 12, b.begin());
            // The declared RIFF size is drawn from 0 to the buffer length and stored low byte
            // first.
            const auto size = static_cast<std::uint32_t>(fuzz.Int(0, static_cast<int>(b.size())));
            for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<std::uint8_t>(size >> (8 * k));
        }
        CheckInMemory(b);
        // Stops after a failed ASSERT, so one bad input does not repeat its failure thousands of
        // times.
        if (HasFatalFailure()) return;
    }
}

TEST(RiffFuzz, DamagedAviFiles) {
    TFuzzer fuzz(2);
    for (int i = 0; i < 10000; ++i) {
        CheckInMemory(fuzz.Damaged());
        if (HasFatalFailure()) return;
    }
}

TEST(RiffFuzz, RandomChunkTrees) {
    TFuzzer fuzz(3);
    for (int i = 0; i < 10000; ++i) {
        CheckInMemory(fuzz.Tree());
        if (HasFatalFailure()) return;
    }
}

TEST(RiffFuzz, FilesChangeOnlyThroughThePatches) {
    test::TTempFolder folder;
    TFuzzer fuzz(4);
    int patched = 0;
    for (int i = 0; i < 800; ++i) {
        // Every third input is a chunk tree; the others are damaged AVI files.
        const TBytes b = i % 3 == 0 ? fuzz.Tree() : fuzz.Damaged();
        // The bool adds 0 or 1, counting the files that had a codec. Each file gets its own name
        // in the folder.
        patched += CheckOnDisk(b, folder / ("f" + std::to_string(i) + ".avi"));
        // Any failure stops the loop here, not only a fatal one, since each input writes a file on
        // disk.
        if (HasFailure()) return;
    }
    // Damaged files still reach the writes often enough to mean something.
    EXPECT_GT(patched, 200);
}

TEST(RiffFuzz, DeepNestingDoesNotExhaustTheStack) {
    // 50 000 lists inside one another, each holding the next.
    const int depth = 50000;
    TBytes b;
    for (int i = 0; i < depth; ++i) {
        // Each list declares its four-byte form type plus the 12-byte headers of all the lists
        // inside it. The innermost list gets 4 and the one around it 16. The outermost gets 4 + 12
        // × 49 999 = 599 992, which is the 600 000 bytes of the buffer minus its own 8-byte
        // header.
        const auto size = static_cast<std::uint32_t>(4 + 12 * (depth - 1 - i));
        test::PutFourCC(b, i == 0 ? "RIFF" : "LIST");
        test::Put32(b, size);
        test::PutFourCC(b, i == 0 ? "AVI " : "hdrl");
    }
    // The test passes only if the reader, the scanner and the report all walk 50 000 nested levels
    // without running out of stack.
    CheckInMemory(b);
}

}  // namespace
}  // namespace tavrel
