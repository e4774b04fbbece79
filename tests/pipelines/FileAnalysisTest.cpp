#include "pipelines/FileAnalysis.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/RiffBuilder.h"
#include "support/Samples.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::TTestClipId;

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

TMediaAnalysis Analyse(const fs::path& path, bool expectOk = true) {
    TGstMediaAnalyser analyser;
    TMediaAnalysis a;
    EXPECT_EQ(analyser.AnalyseStreams(Q(path), a), expectOk) << path;
    return a;
}

// Interleaved DV is described from the packs of its first frame: no sound
// goes through libdv.
TEST(FileAnalysis, Type1IsDescribedFromItsFrames) {
    const auto& clip = test::TestClip(TTestClipId::Type1Ntsc43);
    const TMediaAnalysis a = Analyse(clip.Path());
    EXPECT_EQ(a.StreamCount, 1);
    EXPECT_TRUE(a.DvFound);
    EXPECT_TRUE(a.HasInterleaved);
    // The 50/60 flag of the DV format block: clear for 525/60.
    EXPECT_EQ(a.DvInfo.DVVAuxSrc & (1u << 21), 0u);
    EXPECT_TRUE(a.HasVideo);
    EXPECT_EQ(a.VideoInfo.Width, 720);
    EXPECT_EQ(a.VideoInfo.Height, 480);
    EXPECT_EQ(a.VideoInfo.AvgTimePerFrameHns, 333667);
    EXPECT_TRUE(a.HasAudio);
    EXPECT_EQ(a.WaveFormat.SamplesPerSec, 48000u);
    EXPECT_EQ(a.WaveFormat.BitsPerSample, 16);
    EXPECT_EQ(a.VideoDuration, a.AudioDuration);
    EXPECT_NEAR(static_cast<double>(a.VideoDuration), clip.FrameCount() * 333667.0, 1000);
    EXPECT_TRUE(a.HasDatecode);
    EXPECT_TRUE(a.HasTimecode);
    EXPECT_EQ(a.Timecode, clip.TimecodeAt(0));
    EXPECT_FALSE(a.Is16x9);
}

TEST(FileAnalysis, Type2StreamsAreEachDescribed) {
    const TMediaAnalysis a = Analyse(test::TestClip(TTestClipId::Type2Pal169).Path());
    EXPECT_EQ(a.StreamCount, 2);
    EXPECT_TRUE(a.DvFound);
    EXPECT_FALSE(a.HasInterleaved);
    EXPECT_TRUE(a.HasVideo);
    EXPECT_EQ(std::string(a.VideoInfo.Compression.data(), 4), "dvsd");
    EXPECT_EQ(a.VideoInfo.AvgTimePerFrameHns, 400000);
    EXPECT_EQ(a.VideoInfo.BitRate, 28800000u);
    EXPECT_TRUE(a.HasAudio);
    EXPECT_EQ(a.WaveFormat.FormatTag, 1);
    EXPECT_EQ(a.WaveFormat.Channels, 2);
    EXPECT_TRUE(a.Is16x9);

    // A second audio stream counts, only the first is described.
    const TMediaAnalysis two = Analyse(test::TestClip(TTestClipId::Type2TwoAudio).Path());
    EXPECT_EQ(two.StreamCount, 3);
    EXPECT_EQ(two.WaveFormat.SamplesPerSec, 32000u);
}

TEST(FileAnalysis, FilesWithoutDvAndFilesThatAreNotAvi) {
    test::TTempFolder folder;
    // A DV analysis first, so that the reader's fields hold something.
    const TMediaAnalysis dv = Analyse(test::TestClip(TTestClipId::Type2Pal43).Path());
    ASSERT_TRUE(dv.HasDatecode);
    const TDateTime datecode = dv.Datecode;

    test::TAviSpec recipe;
    test::TRiffImage image = test::MakeDvAvi(recipe);
    std::copy_n("MJPG", 4,
                image.Bytes.begin() + static_cast<std::ptrdiff_t>(image.At("strf0") + 16));
    const fs::path mjpeg = folder / "mjpeg.avi";
    test::WriteFile(mjpeg, image.Bytes);
    const TMediaAnalysis a = Analyse(mjpeg);
    EXPECT_FALSE(a.DvFound);
    EXPECT_GE(a.StreamCount, 1);
    // Nothing of the DV file analysed before stays.
    EXPECT_FALSE(a.HasDatecode);
    EXPECT_NE(a.Datecode, datecode);
    EXPECT_FALSE(a.HasTimecode);

    const fs::path text = folder / "text.avi";
    test::WriteFile(text, std::vector<std::uint8_t>(1000, 'a'));
    const TMediaAnalysis t = Analyse(text);
    EXPECT_EQ(t.StreamCount, 0);
    EXPECT_FALSE(t.HasVideo);
    EXPECT_FALSE(t.HasAudio);
    EXPECT_FALSE(t.DvFound);

    Analyse(folder / "missing.avi", /*expectOk=*/false);
}

// A first sample of the wrong length (a truncated frame) passes the reader
// unread: the datecode is that of the first whole DV frame.
TEST(FileAnalysis, ATruncatedFirstFrameIsPassedOver) {
    const auto truncated = test::ReadSample("exiftool_DV.dv");
    const auto frames = test::ReadSample("file-scraper_valid__pal_lossy.dv");
    if (truncated.empty() || frames.empty()) GTEST_SKIP() << "samples not found";
    using namespace test;
    std::vector<TBytes> chunks = {truncated, TBytes(frames.begin(), frames.begin() + kFrameSize625),
                                  TBytes(frames.begin() + kFrameSize625, frames.end())};
    std::vector<TChunk> movi;
    TBytes idx1;
    std::uint32_t offset = 4;
    for (const TBytes& c : chunks) {
        movi.push_back(Chunk("00dc", c));
        PutFourCC(idx1, "00dc");
        Put32(idx1, 0x10);
        Put32(idx1, offset);
        Put32(idx1, static_cast<std::uint32_t>(c.size()));
        offset += 8 + static_cast<std::uint32_t>((c.size() + 1) & ~std::size_t{1});
    }
    const TRiffImage image = Build({Riff(
        "AVI ",
        {List("hdrl", {Chunk("avih", AvihPayload(40000, 3, 1, 720, 576)),
                       List("strl", {Chunk("strh", StrhPayload("vids", "dvsd", 1, 25, 3)),
                                     Chunk("strf", BitmapInfoPayload("dvsd", 720, 576, true))})}),
         List("movi", movi), Chunk("idx1", idx1)})});
    TTempFolder folder;
    const fs::path path = folder / "truncated-first.avi";
    WriteFile(path, image.Bytes);
    const TMediaAnalysis a = Analyse(path);
    EXPECT_TRUE(a.DvFound);
    ASSERT_TRUE(a.HasDatecode);
    TDateTime expected = 0;
    ASSERT_TRUE(TryEncodeDateTime({2070, 1, 1, 0, 0, 0, 0}, expected));
    EXPECT_EQ(a.Datecode, expected);
    EXPECT_TRUE(a.Is16x9);
}

TEST(FileAnalysis, OpenDmlClipIsDescribedWhole) {
    const auto& clip = test::TestClip(TTestClipId::OpenDml);
    const TMediaAnalysis a = Analyse(clip.Path());
    EXPECT_TRUE(a.DvFound);
    EXPECT_NEAR(static_cast<double>(a.VideoDuration), clip.FrameCount() * 333667.0, 1000);
}

// The first chunk of every frame of a clip, by the file's own layout: its
// "00dc" (or "00db") chunks in file order.
std::vector<std::uint64_t> FrameChunks(const test::TBytes& file) {
    std::vector<std::uint64_t> at;
    for (std::size_t i = 0; i + 8 <= file.size(); ++i) {
        const bool id = file[i] == '0' && file[i + 1] == '0' && file[i + 2] == 'd' &&
                        (file[i + 3] == 'c' || file[i + 3] == 'b');
        const std::uint32_t size = test::Get32(file, i + 4);
        if (id && (size == kFrameSize625 || size == kFrameSize525)) {
            at.push_back(i);
            i += 8 + size - 1;
        }
    }
    return at;
}

// An interrupted capture: the file stops in the middle of a frame, its RIFF
// claims more than is there and there is no index. It is still the type 1
// file it was, and holds the whole frames that are there, not those its
// headers announce.
TEST(FileAnalysis, AnInterruptedType1CaptureIsType1WithTheFramesItHolds) {
    const auto& clip = test::TestClip(TTestClipId::Type1Pal169);
    test::TBytes file = test::ReadFile(clip.Path());
    const std::vector<std::uint64_t> frames = FrameChunks(file);
    ASSERT_GT(frames.size(), 20u);
    file.resize(frames[17] + 8 + 1000);  // 17 whole frames, the 18th cut short
    test::TTempFolder folder;
    const fs::path cut = folder / "interrupted.avi";
    test::WriteFile(cut, file);

    const TMediaAnalysis a = Analyse(cut);
    EXPECT_EQ(a.StreamCount, 1);
    EXPECT_TRUE(a.HasInterleaved);
    EXPECT_TRUE(a.DvFound);
    EXPECT_EQ(a.FrameCount, 17);
    EXPECT_EQ(a.VideoDuration, 17 * 400000);
    EXPECT_NE(a.DvInfo.DVVAuxSrc & (1u << 21), 0u) << "625/50";
    EXPECT_EQ(a.VideoInfo.Height, 576);
    EXPECT_EQ(a.WaveFormat.SamplesPerSec, 32000u);

    // A whole file keeps the count of its headers.
    EXPECT_EQ(Analyse(clip.Path()).FrameCount, -1);
}

// The same for type 2: the streams its headers describe no more are
// described from what avidemux finds, the sound with them.
TEST(FileAnalysis, AnInterruptedType2CaptureKeepsItsSound) {
    test::TBytes file = test::ReadFile(test::TestClip(TTestClipId::Type2Pal43).Path());
    const std::vector<std::uint64_t> frames = FrameChunks(file);
    ASSERT_GT(frames.size(), 20u);
    file.resize(frames[12] + 8 + 5000);
    test::TTempFolder folder;
    test::WriteFile(folder / "interrupted.avi", file);
    const TMediaAnalysis a = Analyse(folder / "interrupted.avi");
    EXPECT_EQ(a.StreamCount, 2);
    EXPECT_FALSE(a.HasInterleaved);
    EXPECT_TRUE(a.DvFound);
    EXPECT_EQ(a.FrameCount, 12);
    EXPECT_TRUE(a.HasVideo);
    EXPECT_TRUE(a.HasAudio);
    EXPECT_EQ(a.WaveFormat.SamplesPerSec, 48000u);
    EXPECT_EQ(a.WaveFormat.BitsPerSample, 16);
}

// Only 25 Mbit/s DV is DV to the datecode reader: a DV50 stream, or a stream
// whose frames are not DV frames, is analysed as foreign video, and nothing
// of the DV file analysed before it shows through.
TEST(FileAnalysis, StreamsTheReaderCannotReadAreNotDv) {
    test::TTempFolder folder;
    const test::TBytes dv = test::ReadFile(test::TestClip(TTestClipId::Type2Pal43).Path());

    test::TBytes dv50 = dv;
    for (std::size_t i = 0; i + 4 <= 4096; ++i)
        if (std::equal(dv50.begin() + i, dv50.begin() + i + 4, "dvsd"))
            std::copy_n("dv50", 4, dv50.begin() + i);
    test::WriteFile(folder / "dv50.avi", dv50);

    // Every frame one byte short: the stream says DV, its frames are not.
    test::TAviSpec recipe;
    recipe.FrameBytes = kFrameSize625 - 1;
    test::WriteFile(folder / "short.avi", test::MakeDvAvi(recipe).Bytes);

    for (const char* name : {"dv50.avi", "short.avi"}) {
        ASSERT_TRUE(Analyse(test::TestClip(TTestClipId::Type2Pal43).Path()).HasDatecode);
        const TMediaAnalysis a = Analyse(folder / name);
        EXPECT_FALSE(a.DvFound) << name;
        EXPECT_FALSE(a.HasDatecode) << name;
        EXPECT_FALSE(a.HasTimecode) << name;
        EXPECT_TRUE(a.HasVideo) << name;
    }
}

// A damaged OpenDML index would send avidemux beyond the end of the file,
// and it gave up on the whole file: it is hidden from avidemux, which finds
// the frames of every RIFF by scanning.
TEST(FileAnalysis, AnImpossibleOpenDmlIndexIsNotFollowed) {
    const auto& clip = test::TestClip(TTestClipId::OpenDml);
    test::TBytes file = test::ReadFile(clip.Path());
    const auto indx = std::search(file.begin(), file.end(), "indx", "indx" + 4);
    ASSERT_NE(indx, file.end());
    const std::size_t entries = static_cast<std::size_t>(indx - file.begin()) + 8 + 24;
    for (std::size_t k = 0; k < test::Get32(file, indx - file.begin() + 8 + 4); ++k) {
        std::uint64_t far = 0x200000000ull + k;
        for (int b = 0; b < 8; ++b)
            file[entries + 16 * k + b] = static_cast<std::uint8_t>(far >> (8 * b));
    }
    test::TTempFolder folder;
    const fs::path damaged = folder / "damaged-index.avi";
    test::WriteFile(damaged, file);

    const TMediaAnalysis a = Analyse(damaged);
    EXPECT_TRUE(a.DvFound);
    EXPECT_NEAR(static_cast<double>(a.VideoDuration), clip.FrameCount() * 333667.0, 1000);
    EXPECT_EQ(test::ReadFile(damaged), file) << "the file is only read";
}

// Two bytes of the audio source pack of the first frame changed: libdv,
// behind GStreamer's dvdemux, crashed the whole process on this file. No
// sound goes through it any more: the file is analysed, its DV found.
TEST(FileAnalysis, ADamagedAudioPackOfType1DoesNotReachLibdv) {
    test::TBytes file = test::ReadFile(test::TestClip(TTestClipId::Type1Pal169).Path());
    const std::vector<std::uint64_t> frames = FrameChunks(file);
    ASSERT_FALSE(frames.empty());
    const std::size_t pack = frames[0] + 8 + 54 * 80 + 3;  // sequence 0, fourth audio block
    ASSERT_EQ(file[pack], 0x50);
    file[pack + 2] = 0x65;
    file[pack + 3] = 0xC8;
    test::TTempFolder folder;
    test::WriteFile(folder / "damaged-audio.avi", file);
    const TMediaAnalysis a = Analyse(folder / "damaged-audio.avi");
    EXPECT_TRUE(a.DvFound);
    EXPECT_TRUE(a.HasInterleaved);
    EXPECT_TRUE(a.HasDatecode);
}

// What is not a regular file is refused at once: a FIFO would block the
// analysis forever.
TEST(FileAnalysis, AFifoIsRefusedWithoutWaiting) {
    test::TTempFolder folder;
    const fs::path fifo = folder / "fifo.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Analyse(fifo, /*expectOk=*/false);
    Analyse(folder.Path(), /*expectOk=*/false);
}

}  // namespace
}  // namespace tavrel
