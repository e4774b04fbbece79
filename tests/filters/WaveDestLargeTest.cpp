// A WAV file beyond 4 GiB of sound: it turns RF64 at the moment the plain
// layout's 32-bit sizes would overflow, moving the 4 GiB written so far, and
// every byte comes back in its place. It writes 4.3 GB, so it carries the
// CTest label "large" and stays out of the default run (see
// tests/filters/CMakeLists.txt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "filters/WaveDest.h"
#include "support/FfProbe.h"
#include "support/MediaInfo.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::uint64_t kSoundBytes = (4ull << 30) + 3 * kBlock;  // 6 h 12 min of 48 kHz stereo

// The sound byte at position `at` of the data: a value that tells a moved
// or misplaced block from the right one.
std::uint8_t SoundByte(std::uint64_t at) {
    return static_cast<std::uint8_t>(at ^ (at >> 11) ^ (at >> 23) ^ (at >> 31));
}

TEST(WaveDestLarge, SoundBeyondFourGigabytesMakesAWholeRf64File) {
    const fs::path dir =
        fs::temp_directory_path() / ("tavrel-wavedest-large-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / "long.wav";
    struct TCleanup {
        fs::path Dir;
        ~TCleanup() { fs::remove_all(Dir); }
    } cleanup{dir};

    Tdv_WaveDest dest;
    ASSERT_TRUE(dest.Open(path, PcmWaveFormat(48000, 2, 16))) << dest.ErrorMessage();
    std::vector<std::uint8_t> block(kBlock);
    for (std::uint64_t at = 0; at < kSoundBytes; at += kBlock) {
        for (std::size_t i = 0; i < kBlock; ++i) block[i] = SoundByte(at + i);
        ASSERT_TRUE(dest.Write(block)) << dest.ErrorMessage();
        ASSERT_EQ(dest.IsRf64(), at + kBlock + 36 > 0xFFFFFFFFull) << at;
    }
    ASSERT_TRUE(dest.Close()) << dest.ErrorMessage();
    ASSERT_EQ(fs::file_size(path), 80 + kSoundBytes);

    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> header(80);
    in.read(reinterpret_cast<char*>(header.data()), 80);
    auto u32 = [&](std::size_t at) {
        return header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
               static_cast<std::uint32_t>(header[at + 3]) << 24;
    };
    auto u64 = [&](std::size_t at) { return u32(at) | std::uint64_t(u32(at + 4)) << 32; };
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), "RF64");
    EXPECT_EQ(u32(4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(header.begin() + 12, header.begin() + 16), "ds64");
    EXPECT_EQ(u64(20), 72 + kSoundBytes);
    EXPECT_EQ(u64(28), kSoundBytes);
    EXPECT_EQ(u64(36), kSoundBytes / 4);
    EXPECT_EQ(std::string(header.begin() + 72, header.begin() + 76), "data");
    EXPECT_EQ(u32(76), 0xFFFFFFFFu);
    std::uint64_t misplaced = 0;
    for (std::uint64_t at = 0; at < kSoundBytes; at += kBlock) {
        in.read(reinterpret_cast<char*>(block.data()), kBlock);
        ASSERT_TRUE(in) << at;
        for (std::size_t i = 0; i < kBlock; ++i) misplaced += block[i] != SoundByte(at + i);
    }
    EXPECT_EQ(misplaced, 0u);

    const test::TFfProbe probe = test::RunFfProbe(path);
    if (probe.Available) {
        EXPECT_EQ(probe.Format.at("format_name"), "wav");
        EXPECT_EQ(probe.Get(0, "duration_ts"), std::to_string(kSoundBytes / 4));
    }
    const test::TMediaInfo m = test::RunMediaInfo(path);
    if (!m.Available) GTEST_SKIP() << m.Error;
    EXPECT_EQ(m.Get("General", "Format_Profile"), "RF64");
    EXPECT_EQ(m.Get("Audio", "StreamSize"), std::to_string(kSoundBytes));
}

}  // namespace
}  // namespace tavrel
