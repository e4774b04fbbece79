/*
 * Tests of the WAV writer. Each test opens a Tdv_WaveDest on a file in its own temporary folder,
 * writes sound buffers, and then closes or aborts it. It then reads the bytes back, checks the
 * RIFF or RF64 header fields, and checks that every written byte lies at its expected offset.
 * Where ffprobe, ffmpeg and MediaInfo are installed, they confirm that other programs see the same
 * format and samples; otherwise those checks are skipped. The tests also cover the switch to RF64
 * past the constructor's size limit, a write refused by the file-size limit, the temporary file
 * that replaces the destination only on Close, and the French error messages.
 */
#include "filters/WaveDest.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QString>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include "support/FfProbe.h"
#include "support/MediaInfo.h"
#include "support/SmallDisk.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

TBytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The last byte is widened to 32 bits before its shift by 24, because as a promoted int a byte of
// 0x80 or more would be shifted into the sign bit.
std::uint32_t Le32(const TBytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The low word comes first in the file; the high word is widened before its shift by 32 so it is
// not lost.
std::uint64_t Le64(const TBytes& b, std::size_t at) {
    return Le32(b, at) | static_cast<std::uint64_t>(Le32(b, at + 4)) << 32;
}

// Reads a four-character chunk id; the caller must keep at + 4 within the buffer.
std::string Id(const TBytes& b, std::size_t at) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(at),
                       b.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

TBytes Slice(const TBytes& b, std::size_t at, std::size_t size) {
    return TBytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                  b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Bytes that differ from one buffer to the next and along each one.
TBytes Sound(std::size_t size, int seed) {
    TBytes b(size);
    // The i / 251 term breaks the 256-byte period of i * 11: with seed 0, byte 0 is 0 but byte 256
    // is (2816 + 1) mod 256 = 1, so a block shifted by 256 bytes is still caught.
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>(seed * 37 + i * 11 + i / 251);
    return b;
}

class WaveDestTest : public ::testing::Test {
  protected:
    // The folder name holds the test name and the process id so tests and parallel runs never
    // share files; remove_all first clears anything left by an earlier crashed run.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                (std::string("tavrel-wavedest-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path File(const std::string& name) const { return m_dir / name; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
        // Sorted so that comparisons with expected lists do not depend on directory iteration
        // order.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(WaveDestTest, TheSoundFollowsTheHeaderAndTheFormatBlockAsGiven) {
    const TBytes pcm16 = PcmWaveFormat(48000, 2, 16);
    TBytes ex18 = pcm16;
    ex18.insert(ex18.end(), {0, 0});
    TBytes odd = ex18;
    odd.push_back(0x7E);
    struct Case {
        const char* name;
        TBytes format;
        std::vector<std::size_t> writes;
        std::size_t audioAt;  // where the first sound byte lies
        std::uint32_t riffSize;
    };
    // audioAt is 12 (RIFF and WAVE) + 8 (fmt header) + block size + 8 (data header): 44 for 16
    // bytes, 46 for 18, and 48 for 19 plus one pad byte. riffSize is the file size minus 8, e.g.
    // 44 - 8 + 300 = 336 or 48 - 8 + 103 = 143.
    const Case cases[] = {
        {"no sound", pcm16, {}, 44, 36},
        {"three samples of 100 bytes", pcm16, {100, 100, 100}, 44, 336},
        {"18-byte block", ex18, {100, 100, 100}, 46, 338},
        {"18-byte block, no sound", ex18, {}, 46, 38},
        {"odd block: a pad byte keeps the data chunk in its place", odd, {100, 3}, 48, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = File("sound.wav");
        Tdv_WaveDest dest;
        ASSERT_TRUE(dest.Open(path, c.format)) << dest.ErrorMessage();
        EXPECT_EQ(dest.HeaderSize(), c.audioAt);
        TBytes sound;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            const TBytes b = Sound(c.writes[i], static_cast<int>(i));
            ASSERT_TRUE(dest.Write(b)) << dest.ErrorMessage();
            sound.insert(sound.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(dest.Close()) << dest.ErrorMessage();
        EXPECT_FALSE(dest.IsRf64());

        const TBytes file = ReadAll(path);
        ASSERT_EQ(file.size(), c.audioAt + sound.size());
        const std::size_t f = c.format.size();
        EXPECT_EQ(Id(file, 0), "RIFF");
        EXPECT_EQ(Le32(file, 4), c.riffSize);
        EXPECT_EQ(Id(file, 8), "WAVE");
        EXPECT_EQ(Id(file, 12), "fmt ");
        // The fmt size field holds the block's own length, 19 for the odd block; the pad byte
        // after it is not counted.
        EXPECT_EQ(Le32(file, 16), f);
        EXPECT_EQ(Slice(file, 20, f), c.format);
        // The data chunk's id and size occupy the 8 bytes just before the first sound byte.
        EXPECT_EQ(Id(file, c.audioAt - 8), "data");
        EXPECT_EQ(Le32(file, c.audioAt - 4), sound.size());
        // Each sample in its place, in the order written.
        std::size_t at = c.audioAt;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(Slice(file, at, c.writes[i]), Sound(c.writes[i], static_cast<int>(i)))
                << "sample " << i << " at " << at;
            at += c.writes[i];
        }
        fs::remove(path);
    }
}

TEST_F(WaveDestTest, OtherProgramsReadTheFormatAndEverySample) {
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint16_t bits;
        const char* codec;  // ffprobe's, also the raw format ffmpeg decodes to
    };
    const Case cases[] = {
        {"pcm16 stereo 48k", 48000, 2, 16, "s16le"},
        {"pcm16 stereo 32k", 32000, 2, 16, "s16le"},
        {"pcm8 mono 11025", 11025, 1, 8, "u8"},
        {"pcm24 stereo 44.1k", 44100, 2, 24, "s24le"},
        {"pcm32 6 channels 48k", 48000, 6, 32, "s32le"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = File("sound.wav");
        // Bytes per sample frame, e.g. 6 channels of 32 bits give 24.
        const std::size_t frame = c.channels * c.bits / 8;
        Tdv_WaveDest dest;
        ASSERT_TRUE(dest.Open(path, PcmWaveFormat(c.rate, c.channels, c.bits)));
        TBytes sound;
        // A second and a half, in buffers of changing sizes.
        const std::size_t total = c.rate * 3 / 2 * frame;
        for (int i = 0; sound.size() < total; ++i) {
            // Buffers of 700 to 2199 sample frames; the min trims the last one so the sound ends
            // exactly at total.
            const std::size_t frames = 700 + (i * 389) % 1500;
            const TBytes b = Sound(std::min(frames * frame, total - sound.size()), i);
            ASSERT_TRUE(dest.Write(b));
            sound.insert(sound.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(dest.Close()) << dest.ErrorMessage();

        const test::TFfProbe probe = test::RunFfProbe(path);
        // The skip returns from the test body, so when ffprobe is absent the remaining cases are
        // not run either.
        if (!probe.Available) GTEST_SKIP() << probe.Error;
        EXPECT_EQ(probe.Format.at("format_name"), "wav");
        ASSERT_EQ(probe.Streams.size(), 1u);
        EXPECT_EQ(probe.Get(0, "codec_name"), std::string("pcm_") + c.codec);
        EXPECT_EQ(probe.Get(0, "sample_rate"), std::to_string(c.rate));
        EXPECT_EQ(probe.Get(0, "channels"), std::to_string(c.channels));
        // ffprobe counts duration_ts in sample frames, hence bytes divided by the frame size.
        EXPECT_EQ(probe.Get(0, "duration_ts"), std::to_string(total / frame));
        TBytes decoded;
        std::string error;
        ASSERT_TRUE(test::FfDecodeAudio(path, 0, c.codec, decoded, error)) << error;
        EXPECT_TRUE(decoded == sound) << decoded.size() << " bytes instead of " << sound.size();

        const test::TMediaInfo info = test::RunMediaInfo(path);
        if (!info.Available) GTEST_SKIP() << info.Error;
        EXPECT_EQ(info.Get("General", "Format"), "Wave");
        EXPECT_EQ(info.Get("Audio", "Format"), "PCM");
        EXPECT_EQ(info.Get("Audio", "SamplingRate"), std::to_string(c.rate));
        EXPECT_EQ(info.Get("Audio", "Channels"), std::to_string(c.channels));
        EXPECT_EQ(info.Get("Audio", "BitDepth"), std::to_string(c.bits));
        EXPECT_EQ(info.Get("Audio", "StreamSize"), std::to_string(total));
        fs::remove(path);
    }
}

// The change to RF64 shown on small files: the largest RIFF size of the
// plain layout is lowered to 1036, 1000 bytes of sound with a 16-byte block.
TEST_F(WaveDestTest, SoundBeyondThePlainLayoutTurnsTheFileIntoRf64) {
    // The plain header makes the RIFF size 36 plus the data size, so this limit admits exactly
    // 1000 bytes of sound: 400 + 600 stays plain, and 4 bytes more exceed it.
    constexpr std::uint64_t kMaxRiff = 20 + 16 + 1000;
    struct Case {
        const char* name;
        std::vector<std::size_t> writes;
        bool rf64;
    };
    const Case cases[] = {
        {"exactly the largest plain file", {400, 600}, false},
        {"one sample frame more", {400, 600, 4}, true},
        {"crossing inside a write, then more", {800, 400, 4000, 12}, true},
        {"the first write already too large", {1204}, true},
    };
    const TBytes format = PcmWaveFormat(8000, 2, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = File("long.wav");
        // The constructor argument lowers the largest RIFF size allowed before the switch, so the
        // change can be tested without writing gigabytes.
        Tdv_WaveDest dest(kMaxRiff);
        ASSERT_TRUE(dest.Open(path, format));
        TBytes sound;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            const TBytes b = Sound(c.writes[i], static_cast<int>(i) + 5);
            ASSERT_TRUE(dest.Write(b)) << dest.ErrorMessage();
            sound.insert(sound.end(), b.begin(), b.end());
        }
        ASSERT_TRUE(dest.Close()) << dest.ErrorMessage();
        EXPECT_EQ(dest.IsRf64(), c.rf64);

        const TBytes file = ReadAll(path);
        if (!c.rf64) {
            ASSERT_EQ(file.size(), 44 + sound.size());
            EXPECT_EQ(Id(file, 0), "RIFF");
            EXPECT_EQ(Le32(file, 4), kMaxRiff);
            EXPECT_EQ(Slice(file, 44, sound.size()), sound);
            continue;
        }
        // The RF64 header is 80 bytes: 12 (RF64, size, WAVE) + 36 (ds64 with its 28-byte body) +
        // 24 (fmt with 16 bytes) + 8 (data).
        ASSERT_EQ(file.size(), 80 + sound.size());
        EXPECT_EQ(Id(file, 0), "RF64");
        EXPECT_EQ(Le32(file, 4), 0xFFFFFFFFu);
        EXPECT_EQ(Id(file, 8), "WAVE");
        EXPECT_EQ(Id(file, 12), "ds64");
        EXPECT_EQ(Le32(file, 16), 28u);
        EXPECT_EQ(Le64(file, 20), file.size() - 8);   // RIFF size
        EXPECT_EQ(Le64(file, 28), sound.size());      // data size
        // Stereo 16-bit sound has 4 bytes per sample frame.
        EXPECT_EQ(Le64(file, 36), sound.size() / 4);  // sample frames
        EXPECT_EQ(Le32(file, 44), 0u);                // no table
        EXPECT_EQ(Id(file, 48), "fmt ");
        EXPECT_EQ(Le32(file, 52), 16u);
        EXPECT_EQ(Slice(file, 56, 16), format);
        EXPECT_EQ(Id(file, 72), "data");
        // The data chunk's 32-bit size holds 0xFFFFFFFF; its real size is in the ds64 chunk at
        // offset 28.
        EXPECT_EQ(Le32(file, 76), 0xFFFFFFFFu);
        // The sound written before the change moved with it, byte for byte.
        EXPECT_EQ(Slice(file, 80, sound.size()), sound);

        const test::TFfProbe probe = test::RunFfProbe(path);
        if (!probe.Available) GTEST_SKIP() << probe.Error;
        EXPECT_EQ(probe.Format.at("format_name"), "wav");
        EXPECT_EQ(probe.Get(0, "codec_name"), "pcm_s16le");
        TBytes decoded;
        std::string error;
        ASSERT_TRUE(test::FfDecodeAudio(path, 0, "s16le", decoded, error)) << error;
        EXPECT_EQ(decoded, sound);
        const test::TMediaInfo info = test::RunMediaInfo(path);
        if (!info.Available) GTEST_SKIP() << info.Error;
        EXPECT_EQ(info.Get("General", "Format"), "Wave");
        EXPECT_EQ(info.Get("General", "Format_Profile"), "RF64");
        EXPECT_EQ(info.Get("Audio", "StreamSize"), std::to_string(sound.size()));
        fs::remove(path);
    }
}

TEST_F(WaveDestTest, AWriteTheDiskRefusesIsNotCountedAndTheNextOneTakesItsPlace) {
    const fs::path path = File("refused.wav");
    Tdv_WaveDest dest;
    ASSERT_TRUE(dest.Open(path, PcmWaveFormat(48000, 2, 16)));
    ASSERT_TRUE(dest.Write(Sound(100, 0)));

    // The file may not grow beyond 194 bytes: half of the next sample fits.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 194 = 44 header bytes + 100 bytes of sound + 50, so only half of the next 100-byte buffer
    // can reach the disk.
    small.rlim_cur = 194;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool refused = !dest.Write(Sound(100, 1));
    // The limit is restored before any assertion, so a failed check cannot leave the process
    // limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(refused);
    EXPECT_EQ(dest.ErrorNumber(), EFBIG);
    EXPECT_NE(dest.ErrorMessage().find("refused.wav"), std::string::npos) << dest.ErrorMessage();
    // The refused buffer is not counted, even though part of it may have reached the file.
    EXPECT_EQ(dest.DataSize(), 100u);
    EXPECT_TRUE(dest.IsOpen());

    ASSERT_TRUE(dest.Write(Sound(100, 2)));
    ASSERT_TRUE(dest.Close()) << dest.ErrorMessage();
    const TBytes file = ReadAll(path);
    // 244 = 44 + 200: the third buffer is written at offset 144, over whatever part of the refused
    // one reached the file, and the RIFF size is 244 - 8 = 236.
    ASSERT_EQ(file.size(), 244u);
    EXPECT_EQ(Le32(file, 4), 236u);
    EXPECT_EQ(Le32(file, 40), 200u);
    EXPECT_EQ(Slice(file, 44, 100), Sound(100, 0));
    EXPECT_EQ(Slice(file, 144, 100), Sound(100, 2));
}

TEST_F(WaveDestTest, NothingIsUnderTheDestinationsNameUntilTheFileIsComplete) {
    const fs::path path = File("sound.wav");
    {
        std::ofstream old(path, std::ios::binary);
        old << "the previous file";
    }
    const TBytes format = PcmWaveFormat(48000, 2, 16);
    {
        Tdv_WaveDest dest;
        ASSERT_TRUE(dest.Open(path, format));
        ASSERT_TRUE(dest.Write(Sound(4000, 0)));
        // While the writer is open, the destination still holds the old 17 bytes and the new sound
        // goes to a second entry.
        EXPECT_EQ(Names().size(), 2u);  // a hidden temporary file beside it
        EXPECT_EQ(ReadAll(path), TBytes({'t', 'h', 'e', ' ', 'p', 'r', 'e', 'v', 'i', 'o', 'u', 's',
                                         ' ', 'f', 'i', 'l', 'e'}));
        dest.Abort();
        EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
        // After Abort, writes and Close fail until the next Open.
        EXPECT_FALSE(dest.Write(Sound(4, 0)));
        EXPECT_FALSE(dest.Close());
        // Open again after an abort, and left open: the destructor abandons it.
        ASSERT_TRUE(dest.Open(path, format));
        ASSERT_TRUE(dest.Write(Sound(4000, 0)));
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
    // 17 is the length of "the previous file": the abandoned writes left the old content
    // untouched.
    EXPECT_EQ(fs::file_size(path), 17u);

    Tdv_WaveDest dest;
    ASSERT_TRUE(dest.Open(path, format));
    ASSERT_TRUE(dest.Write(Sound(4000, 0)));
    ASSERT_TRUE(dest.Close());
    EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
    // 44 header bytes plus 4000 bytes of sound, now under the destination's name.
    EXPECT_EQ(fs::file_size(path), 4044u);

    // What cannot be created says why, in French.
    struct Case {
        const char* name;
        fs::path path;
        TBytes format;
        int error;
        const char* words;
    };
    // The error number is the errno of the failure, and 0 for the empty format block; each message
    // must contain the given French words.
    const Case cases[] = {
        {"missing folder", File("missing") / "x.wav", format, ENOENT, "introuvable"},
        {"a folder of that name", m_dir, format, EISDIR, "un dossier porte ce nom"},
        {"no format block", File("y.wav"), {}, 0, "Format audio invalide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tdv_WaveDest failing;
        EXPECT_FALSE(failing.Open(c.path, c.format));
        EXPECT_EQ(failing.ErrorNumber(), c.error);
        EXPECT_NE(failing.ErrorMessage().find(c.words), std::string::npos)
            << failing.ErrorMessage();
        // A failed Open leaves no new entry in the folder.
        EXPECT_EQ(Names(), std::vector<std::string>{"sound.wav"});
    }
}

TEST_F(WaveDestTest, AFullDiskIsSaidAndLeavesNothing) {
    const QString folder = QString::fromStdString((m_dir / "disk").string());
    test::TSmallDisk disk(folder, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs the superuser";
    const fs::path path = m_dir / "disk" / "sound.wav";
    Tdv_WaveDest dest;
    ASSERT_TRUE(dest.Open(path, PcmWaveFormat(48000, 2, 16)));
    bool ok = true;
    // Up to 64 buffers of 4096 bytes is 256 KiB, more than the 64k disk can hold, so one write
    // must fail before the loop ends.
    for (int i = 0; i < 64 && ok; ++i) ok = dest.Write(Sound(4096, i));
    ASSERT_FALSE(ok);
    EXPECT_EQ(dest.ErrorNumber(), ENOSPC);
    EXPECT_NE(dest.ErrorMessage().find("le disque est plein"), std::string::npos)
        << dest.ErrorMessage();
    dest.Abort();
    // Abort also removes the partly written temporary file from the full disk.
    EXPECT_TRUE(fs::is_empty(m_dir / "disk"));
}

}  // namespace
}  // namespace tavrel
