/*
 * Tests TAviWriter by writing DV AVI files through WriteFile or direct calls, then reading them
 * back three ways: the RIFF walker checks header fields, chunk order and both indexes byte by
 * byte, the avidemux read-back checks that every frame and sample returns, and MediaInfo checks
 * what a player reports. The test frames and PCM carry their own index, so any misplaced or
 * repeated chunk shows up as a byte mismatch. The failure tests check that a writer that fails, is
 * aborted or is never closed leaves no .part file, keeps the first error message and does not
 * replace an existing file.
 */
#include "avi/AviWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

#include "support/DemuxReadBack.h"
#include "support/DvFrameFactory.h"
#include "support/MediaInfo.h"
#include "support/RiffWalk.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::TStandard;

// A camcorder-like frame whose video bytes also carry its index, so that
// every frame of a file differs.
std::vector<std::uint8_t> TestFrame(TStandard standard, int index, std::uint8_t displayMode = 0) {
    // The datecode seconds and the timecode seconds step every 25 frames and wrap at 60, so a long
    // test still builds valid packs.
    test::TFrameSpec recipe;
    recipe.Standard = standard;
    recipe.Datecode = test::Datecode(2026, 12, 10, 9, 30, index / 25 % 60);
    recipe.Timecode = TTimecode{0, 0, static_cast<std::uint8_t>(index / 25 % 60),
                                static_cast<std::uint8_t>(index % 25)};
    recipe.DisplayMode = displayMode;
    auto frame = test::MakeFrame(recipe);
    // Bytes 1000 to 1003 get the index in little-endian order, so frame 5 gets 05 00 00 00 there
    // and no two frames of one file are equal.
    for (int i = 0; i < 4; ++i) frame[1000 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    return frame;
}

// Each byte depends on the stream, the chunk index and its position, so swapped streams or chunks
// fail the comparison.
std::vector<std::uint8_t> TestPcm(int stream, int index, int samples, int blockAlign = 4) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(samples) * blockAlign);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::uint8_t>(stream * 31 + index * 7 + i * 13);
    return pcm;
}

// Counts the samples that belong to frame `index` as the difference of two running totals, so
// fractional NTSC counts never drift. At 48000 Hz in NTSC, before(1) = 48000·1001/30000 = 1601
// (truncated from 1601.6) and before(2) = 3203, so frame 1 gets 1602 samples. In PAL every frame
// gets 48000/25 = 1920.
int SamplesOfFrame(TStandard standard, int rate, int index) {
    auto before = [&](std::int64_t k) {
        return standard == TStandard::Pal ? k * rate / 25 : k * rate * 1001 / 30000;
    };
    return static_cast<int>(before(index + 1) - before(index));
}

class AviWriterTest : public ::testing::Test {
  protected:
    // Each test gets its own folder named after the test and the process id, so parallel runs
    // cannot share files. It is wiped first in case an earlier crashed run left one behind.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() /
                (std::string("tavrel-aviwriter-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path File(const std::string& name) const { return m_dir / name; }

    // What a test wrote, to compare with what comes back.
    struct TWritten {
        // One entry per frame, in the order WriteVideoFrame accepted them.
        std::vector<std::vector<std::uint8_t>> Frames;
        std::vector<std::vector<std::vector<std::uint8_t>>> Audio;  // per stream, per chunk
    };

    // Writes `frames` frames, each followed by one audio chunk per stream.
    bool WriteFile(const fs::path& path, const TAviWriterOptions& options, TStandard standard,
                   int frames, TWritten* written = nullptr, std::uint8_t displayMode = 0) {
        TAviWriter writer;
        if (!writer.Open(path, options)) {
            ADD_FAILURE() << writer.ErrorMessage();
            return false;
        }
        // One empty list per audio stream, filled only after each WriteAudio call succeeds.
        if (written) written->Audio.assign(options.AudioStreams.size(), {});
        for (int i = 0; i < frames; ++i) {
            const auto frame = TestFrame(standard, i, displayMode);
            // The comma expression records a gtest failure with the writer's message and then
            // returns false.
            if (!writer.WriteVideoFrame(frame))
                return ADD_FAILURE() << writer.ErrorMessage(), false;
            if (written) written->Frames.push_back(frame);
            for (std::size_t s = 0; s < options.AudioStreams.size(); ++s) {
                const auto& a = options.AudioStreams[s];
                // The chunk for frame i holds exactly that frame's share of samples, so the audio
                // stays in step with the video.
                const auto pcm = TestPcm(static_cast<int>(s), i,
                                         SamplesOfFrame(standard, a.SampleRate, i), a.BlockAlign());
                if (!writer.WriteAudio(static_cast<int>(s), pcm))
                    return ADD_FAILURE() << writer.ErrorMessage(), false;
                if (written) written->Audio[s].push_back(pcm);
            }
        }
        if (!writer.Close()) return ADD_FAILURE() << writer.ErrorMessage(), false;
        return true;
    }

    fs::path m_dir;
};

// Every audio stream is two-channel 16-bit PCM at `rate`, which is why the tests divide chunk
// sizes by 4 to count samples.
TAviWriterOptions Options(TDvAviType type, int audioStreams = 0, int rate = 48000) {
    TAviWriterOptions o;
    o.Type = type;
    for (int i = 0; i < audioStreams; ++i)
        o.AudioStreams.push_back({static_cast<std::uint32_t>(rate), 2, 16});
    return o;
}

// Skips the byte at `offset` and reads the next four as a little-endian word. The last byte is
// cast first, because uint8_t is promoted to int and a shift of 24 could reach the sign bit.
std::uint32_t PackWord(const std::vector<std::uint8_t>& frame, std::size_t offset) {
    return frame[offset + 1] | frame[offset + 2] << 8 | frame[offset + 3] << 16 |
           static_cast<std::uint32_t>(frame[offset + 4]) << 24;
}

TEST_F(AviWriterTest, HeadersDescribeTheStreamsOfEachTypeAndStandard) {
    struct Case {
        TDvAviType type;
        TStandard standard;
        int audioStreams;
    };
    const Case cases[] = {{TDvAviType::Type1, TStandard::Ntsc, 0},
                          {TDvAviType::Type1, TStandard::Pal, 0},
                          {TDvAviType::Type2, TStandard::Pal, 1},
                          {TDvAviType::Type2, TStandard::Ntsc, 2}};
    for (const Case& c : cases) {
        // Gives each case a distinct trace number: 10 or 20 for the type, plus 1 for NTSC.
        SCOPED_TRACE(static_cast<int>(c.type) * 10 + (c.standard == TStandard::Ntsc));
        const bool ntsc = c.standard == TStandard::Ntsc;
        const std::uint32_t frameSize = ntsc ? 120000 : 144000;
        const int frames = 12;
        auto options = Options(c.type, c.audioStreams);
        options.Info = {{"ISFT", "Tavrel"}, {"ICRD", "2026-12-10"}};
        const fs::path path = File("headers.avi");
        TWritten written;
        ASSERT_TRUE(WriteFile(path, options, c.standard, frames, &written));

        test::TRiffFile f(path);
        ASSERT_TRUE(f.Ok()) << f.Error();
        ASSERT_EQ(f.Riffs().size(), 1u);
        const test::TRiffChunk& riff = f.Riffs()[0];
        EXPECT_EQ(riff.ListType, "AVI ");
        EXPECT_EQ(riff.End(), f.FileSize());

        // The order of a DV AVI file: hdrl, INFO, JUNK, movi, idx1.
        std::vector<std::string> order;
        for (const auto& ch : riff.Children) order.push_back(ch.Id + ch.ListType);
        EXPECT_EQ(order,
                  (std::vector<std::string>{"LISThdrl", "LISTINFO", "JUNK", "LISTmovi", "idx1"}));
        const test::TRiffChunk* movi = riff.Child("LIST", "movi");
        ASSERT_TRUE(movi);
        // The movi list has to start on a 2048-byte boundary, which the JUNK chunk before it pads
        // to.
        EXPECT_EQ(movi->Offset % 2048, 0u);

        const test::TRiffChunk* hdrl = riff.Child("LIST", "hdrl");
        const test::TRiffChunk* avih = hdrl->Child("avih");
        ASSERT_TRUE(avih);
        ASSERT_EQ(avih->Size, 56u);
        const std::uint64_t a = avih->DataOffset();
        const int streams = 1 + c.audioStreams;
        // The expected frame duration is in microseconds: 1001/30000 s is 33366.7 µs, rounded to
        // 33367. PAL gives 1/25 s = 40000.
        EXPECT_EQ(f.U32(a), ntsc ? 33367u : 40000u);
        const std::uint32_t audioRate = 192000 * c.audioStreams;
        // Bytes per second: NTSC is 120000 × 30000/1001 = 3596403.6, rounded up to 3596404, and
        // PAL is 144000 × 25. Each audio stream adds 48000 × 4 = 192000.
        EXPECT_EQ(f.U32(a + 4), (ntsc ? 3596404u : 3600000u) + audioRate);
        EXPECT_EQ(f.U32(a + 12), 0x910u);  // has index, interleaved, trust chunk types
        EXPECT_EQ(f.U32(a + 16), std::uint32_t(frames));
        EXPECT_EQ(f.U32(a + 24), std::uint32_t(streams));
        EXPECT_EQ(f.U32(a + 28), frameSize);
        EXPECT_EQ(f.U32(a + 32), 720u);
        EXPECT_EQ(f.U32(a + 36), ntsc ? 480u : 576u);

        const auto strls = f.StreamLists();
        ASSERT_EQ(strls.size(), std::size_t(streams));
        const std::uint64_t vh = strls[0]->Child("strh")->DataOffset();
        // A type 1 file has a single interleaved stream, so its stream type and its handler differ
        // from a type 2 video stream.
        EXPECT_EQ(f.Fourcc(vh), c.type == TDvAviType::Type1 ? "iavs" : "vids");
        EXPECT_EQ(f.Fourcc(vh + 4), "dvsd");
        EXPECT_EQ(f.U32(vh + 20), ntsc ? 1001u : 1u);      // scale
        EXPECT_EQ(f.U32(vh + 24), ntsc ? 30000u : 25u);    // rate
        EXPECT_EQ(f.U32(vh + 32), std::uint32_t(frames));  // length
        EXPECT_EQ(f.U32(vh + 36), frameSize);              // suggested buffer
        EXPECT_EQ(f.U16(vh + 52), 720);
        EXPECT_EQ(f.U16(vh + 54), ntsc ? 480 : 576);

        // DVINFO: the AAUX packs of both halves of the first frame, then VAUX.
        const test::TRiffChunk* vf = strls[0]->Child("strf");
        std::uint64_t dvinfo = vf->DataOffset();
        if (c.type == TDvAviType::Type2) {
            // Type 2 puts a 40-byte bitmap header ahead of the 32-byte DVINFO, so the pack words
            // start 40 bytes further in.
            ASSERT_EQ(vf->Size, 72u);
            EXPECT_EQ(f.U32(dvinfo), 40u);
            EXPECT_EQ(f.U32(dvinfo + 4), 720u);
            EXPECT_EQ(f.U32(dvinfo + 8), ntsc ? 480u : 576u);
            EXPECT_EQ(f.U16(dvinfo + 12), 1);
            EXPECT_EQ(f.U16(dvinfo + 14), 24);
            EXPECT_EQ(f.Fourcc(dvinfo + 16), "dvsd");
            EXPECT_EQ(f.U32(dvinfo + 20), frameSize);
            dvinfo += 40;
        } else {
            ASSERT_EQ(vf->Size, 32u);
        }
        const auto& first = written.Frames[0];
        // The second half of the frame starts at DIF sequence 5 of 10 in NTSC and 6 of 12 in PAL.
        const int half = ntsc ? 5 : 6;
        const std::size_t secondHalfAudio =
            half * kDifSequenceSize + kAudioOffset + (half % 2 == 0 ? 3 : 0) * kAudioBlockStep + 3;
        EXPECT_EQ(f.U32(dvinfo), PackWord(first, kAudioOffset + 3 * kAudioBlockStep + 3));
        EXPECT_EQ(f.U32(dvinfo + 4), PackWord(first, kAudioOffset + 4 * kAudioBlockStep + 3));
        EXPECT_EQ(f.U32(dvinfo + 8), PackWord(first, secondHalfAudio));
        EXPECT_EQ(f.U32(dvinfo + 12), PackWord(first, secondHalfAudio + kAudioBlockStep));
        EXPECT_EQ(f.U32(dvinfo + 16),
                  PackWord(first, test::PackOffset(0, test::TPackArea::Vaux, 39)));
        EXPECT_EQ(f.U32(dvinfo + 20),
                  PackWord(first, test::PackOffset(0, test::TPackArea::Vaux, 40)));
        EXPECT_EQ(f.U32(dvinfo + 24), 0u);
        EXPECT_EQ(f.U32(dvinfo + 28), 0u);

        for (int s = 1; s < streams; ++s) {
            const std::uint64_t ah = strls[s]->Child("strh")->DataOffset();
            EXPECT_EQ(f.Fourcc(ah), "auds");
            EXPECT_EQ(f.U32(ah + 20), 1u);
            EXPECT_EQ(f.U32(ah + 24), 48000u);
            // The stream length must equal the sum of the written samples, and the suggested
            // buffer size must equal the largest chunk.
            std::uint32_t samples = 0, largest = 0;
            for (const auto& chunk : written.Audio[s - 1]) {
                samples += static_cast<std::uint32_t>(chunk.size() / 4);
                largest = std::max(largest, static_cast<std::uint32_t>(chunk.size()));
            }
            EXPECT_EQ(f.U32(ah + 32), samples);
            EXPECT_EQ(f.U32(ah + 36), largest);
            EXPECT_EQ(f.U32(ah + 44), 4u);  // sample size
            const test::TRiffChunk* af = strls[s]->Child("strf");
            ASSERT_EQ(af->Size, 18u);
            const std::uint64_t w = af->DataOffset();
            EXPECT_EQ(f.U16(w), 1);
            EXPECT_EQ(f.U16(w + 2), 2);
            EXPECT_EQ(f.U32(w + 4), 48000u);
            EXPECT_EQ(f.U32(w + 8), 192000u);
            EXPECT_EQ(f.U16(w + 12), 4);
            EXPECT_EQ(f.U16(w + 14), 16);
            EXPECT_EQ(f.U16(w + 16), 0);
        }

        const test::TRiffChunk* dmlh = hdrl->Child("LIST", "odml")->Child("dmlh");
        ASSERT_TRUE(dmlh);
        // The OpenDML header takes 248 bytes. Its first word is the total frame count of the whole
        // file.
        EXPECT_EQ(dmlh->Size, 248u);
        EXPECT_EQ(f.U32(dmlh->DataOffset()), std::uint32_t(frames));

        const test::TRiffChunk* info = riff.Child("LIST", "INFO");
        ASSERT_EQ(info->Children.size(), 2u);
        EXPECT_EQ(info->Children[0].Id, "ISFT");
        // "Tavrel" plus its terminating NUL makes 7 bytes.
        EXPECT_EQ(info->Children[0].Size, 7u);
        const auto isft = f.Read(info->Children[0].DataOffset(), 7);
        EXPECT_EQ(std::string(isft.begin(), isft.end()), std::string("Tavrel\0", 7));
        EXPECT_EQ(info->Children[1].Id, "ICRD");

        // Both indexes lead to every chunk of every stream, whose bytes are the ones written.
        for (int s = 0; s < streams; ++s) {
            // The chunks found by walking movi are the reference. Both the OpenDML index and idx1
            // must point to exactly these chunks, in order.
            const auto chunks = f.MoviChunks(s);
            std::vector<test::TIndexedChunk> odml, legacy;
            std::string why;
            ASSERT_TRUE(f.FollowOdmlIndex(s, odml, why)) << why;
            ASSERT_TRUE(f.FollowIdx1(s, legacy, why)) << why;
            EXPECT_EQ(odml, chunks);
            EXPECT_EQ(legacy, chunks);
            const auto& expected = s == 0 ? written.Frames : written.Audio[s - 1];
            ASSERT_EQ(chunks.size(), expected.size());
            for (std::size_t i = 0; i < chunks.size(); ++i)
                ASSERT_EQ(f.Read(chunks[i].DataOffset, chunks[i].Size), expected[i])
                    << s << "/" << i;
        }
    }
}

TEST_F(AviWriterTest, OpenDmlLayoutSpreadsRiffsAndIndexesOverTheFile) {
    // A PAL frame with two 48 kHz stereo chunks takes about 151680 bytes, so a 1 MiB RIFF holds
    // only a handful of frames and 40 frames need several RIFFs.
    constexpr std::uint64_t kLimit = 1 << 20;
    constexpr int kFrames = 40;
    auto options = Options(TDvAviType::Type2, 2);
    options.RiffSizeLimit = kLimit;
    const fs::path path = File("odml.avi");
    TWritten written;
    ASSERT_TRUE(WriteFile(path, options, TStandard::Pal, kFrames, &written));

    test::TRiffFile f(path);
    ASSERT_TRUE(f.Ok()) << f.Error();
    const auto& riffs = f.Riffs();
    ASSERT_GE(riffs.size(), 5u);
    EXPECT_EQ(riffs.back().End(), f.FileSize());
    EXPECT_EQ(riffs[0].ListType, "AVI ");
    std::int64_t framesInFirst = 0;
    for (std::size_t r = 0; r < riffs.size(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(riffs[r].Id, "RIFF");
        if (r > 0) {
            EXPECT_EQ(riffs[r].ListType, "AVIX");
        }
        // Adding the 8-byte RIFF header, no segment may exceed the limit.
        EXPECT_LE(riffs[r].Size + 8u, kLimit);
        // Every RIFF holds one movi list with a standard index per stream at its end.
        const auto movis = riffs[r].All("LIST", "movi");
        ASSERT_EQ(movis.size(), 1u);
        const auto& children = movis[0]->Children;
        ASSERT_GE(children.size(), 3u);
        EXPECT_EQ(children[children.size() - 3].Id, "ix00");
        EXPECT_EQ(children[children.size() - 2].Id, "ix01");
        EXPECT_EQ(children[children.size() - 1].Id, "ix02");
        // Only the first RIFF carries a legacy idx1.
        EXPECT_EQ(riffs[r].Child("idx1") != nullptr, r == 0);
        if (r == 0)
            for (const auto& c : children) framesInFirst += c.Id == "00dc";
    }

    const std::uint64_t avih = riffs[0].Child("LIST", "hdrl")->Child("avih")->DataOffset();
    // avih counts only the frames of the first RIFF, while the stream header and dmlh count all
    // 40.
    EXPECT_EQ(f.U32(avih + 16), std::uint32_t(framesInFirst));  // the first RIFF only
    EXPECT_LT(framesInFirst, kFrames);
    const auto strls = f.StreamLists();
    EXPECT_EQ(f.U32(strls[0]->Child("strh")->DataOffset() + 32), std::uint32_t(kFrames));
    const auto* dmlh = riffs[0].Child("LIST", "hdrl")->Child("LIST", "odml")->Child("dmlh");
    EXPECT_EQ(f.U32(dmlh->DataOffset()), std::uint32_t(kFrames));

    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const auto chunks = f.MoviChunks(s);
        std::vector<test::TIndexedChunk> odml, legacy;
        std::string why;
        ASSERT_TRUE(f.FollowOdmlIndex(s, odml, why)) << why;
        EXPECT_EQ(odml, chunks);
        // One super index entry per RIFF.
        EXPECT_EQ(f.U32(strls[s]->Child("indx")->DataOffset() + 4), riffs.size());
        // idx1 covers the first RIFF only.
        ASSERT_TRUE(f.FollowIdx1(s, legacy, why)) << why;
        ASSERT_LT(legacy.size(), chunks.size());
        // idx1 must be an exact prefix of the full chunk list, ending inside the first RIFF.
        EXPECT_TRUE(std::equal(legacy.begin(), legacy.end(), chunks.begin()));
        EXPECT_LT(legacy.back().DataOffset, riffs[0].End());
        const auto& expected = s == 0 ? written.Frames : written.Audio[s - 1];
        ASSERT_EQ(chunks.size(), expected.size());
        for (std::size_t i = 0; i < chunks.size(); ++i)
            ASSERT_EQ(f.Read(chunks[i].DataOffset, chunks[i].Size), expected[i]) << i;
    }
}

TEST_F(AviWriterTest, AvidemuxReadsBackEveryFrameAndSample) {
    struct Case {
        const char* name;
        TDvAviType type;
        TStandard standard;
        int audioStreams;
        std::uint64_t limit;
    };
    // The 1 MiB and 600000-byte limits force several RIFFs, so the demuxer has to follow the
    // OpenDML layout. At 600000 bytes, PAL frames of 144000 bytes give four per segment at most.
    const Case cases[] = {
        {"type1-ntsc", TDvAviType::Type1, TStandard::Ntsc, 0, kDefaultRiffSizeLimit},
        {"type2-pal", TDvAviType::Type2, TStandard::Pal, 1, kDefaultRiffSizeLimit},
        {"type2-ntsc-odml", TDvAviType::Type2, TStandard::Ntsc, 2, 1 << 20},
        {"type1-pal-odml", TDvAviType::Type1, TStandard::Pal, 0, 600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ntsc = c.standard == TStandard::Ntsc;
        auto options = Options(c.type, c.audioStreams, 32000);
        options.RiffSizeLimit = c.limit;
        const fs::path path = File(std::string(c.name) + ".avi");
        TWritten written;
        ASSERT_TRUE(WriteFile(path, options, c.standard, 30, &written));

        const test::TDemuxResult r = test::DemuxAvi(path);
        ASSERT_TRUE(r.Ok) << r.Error;
        ASSERT_EQ(r.Streams.size(), std::size_t(1 + c.audioStreams));
        const test::TDemuxedStream* video = r.Find("video_0");
        ASSERT_TRUE(video);
        EXPECT_EQ(video->Media, "video/x-dv") << video->Caps;
        EXPECT_EQ(video->SystemStream, c.type == TDvAviType::Type1) << video->Caps;
        // Width, height and frame rate are checked only for type 2.
        if (c.type == TDvAviType::Type2) {
            EXPECT_EQ(video->Width, 720);
            EXPECT_EQ(video->Height, ntsc ? 480 : 576);
            EXPECT_EQ(video->FpsN, ntsc ? 30000 : 25);
            EXPECT_EQ(video->FpsD, ntsc ? 1001 : 1);
        }
        ASSERT_EQ(video->Data.size(), written.Frames.size());
        for (std::size_t i = 0; i < video->Data.size(); ++i)
            ASSERT_EQ(video->Data[i], written.Frames[i]) << "frame " << i;

        for (int s = 0; s < c.audioStreams; ++s) {
            const test::TDemuxedStream* audio = r.Find("audio_" + std::to_string(s));
            ASSERT_TRUE(audio);
            EXPECT_EQ(audio->Rate, 32000);
            EXPECT_EQ(audio->Channels, 2);
            std::vector<std::uint8_t> got, expected;
            // The demuxer may split the audio into buffers that differ from the written chunks, so
            // both sides are joined before they are compared.
            for (const auto& b : audio->Data) got.insert(got.end(), b.begin(), b.end());
            for (const auto& b : written.Audio[s])
                expected.insert(expected.end(), b.begin(), b.end());
            EXPECT_EQ(got, expected) << "audio " << s;
        }
    }
}

TEST_F(AviWriterTest, MediaInfoSeesTheFormatAndTheWholeFrameCount) {
    struct Case {
        const char* name;
        TDvAviType type;
        TStandard standard;
        std::uint8_t displayMode;
        std::uint64_t limit;
        int frames;
    };
    const Case cases[] = {
        {"type2-pal-4x3", TDvAviType::Type2, TStandard::Pal, 0, kDefaultRiffSizeLimit, 25},
        {"type2-pal-16x9-odml", TDvAviType::Type2, TStandard::Pal, 7, 1 << 20, 60},
        {"type1-ntsc-odml", TDvAviType::Type1, TStandard::Ntsc, 0, 1 << 20, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ntsc = c.standard == TStandard::Ntsc;
        auto options = Options(c.type, c.type == TDvAviType::Type2 ? 1 : 0);
        options.RiffSizeLimit = c.limit;
        options.Info = {{"ISFT", "Tavrel"}};
        const fs::path path = File(std::string(c.name) + ".avi");
        ASSERT_TRUE(WriteFile(path, options, c.standard, c.frames, nullptr, c.displayMode));

        const test::TMediaInfo m = test::RunMediaInfo(path);
        // MediaInfo is an external tool. Without it the case is skipped rather than failed.
        if (!m.Available) GTEST_SKIP() << m.Error;
        EXPECT_EQ(m.Get("General", "Format"), "AVI");
        EXPECT_EQ(m.Get("General", "Encoded_Application"), "Tavrel");
        // Every case with a 1 MiB limit has enough frames to span several RIFFs and is expected to
        // report OpenDML. The 25-frame case fits in one RIFF and reports no profile.
        EXPECT_EQ(m.Get("General", "Format_Profile"), c.limit < (1u << 30) ? "OpenDML" : "");
        EXPECT_EQ(m.Get("Video", "Format"), "DV");
        EXPECT_EQ(m.Get("Video", "FrameCount"), std::to_string(c.frames));
        EXPECT_EQ(m.Get("Video", "FrameRate"), ntsc ? "29.970" : "25.000");
        EXPECT_EQ(m.Get("Video", "Width"), "720");
        EXPECT_EQ(m.Get("Video", "Height"), ntsc ? "480" : "576");
        EXPECT_EQ(m.Get("Video", "Standard"), ntsc ? "NTSC" : "PAL");
        // The nonzero display mode of the 16x9 case is expected to give 1.778 instead of 1.333.
        EXPECT_EQ(m.Get("Video", "DisplayAspectRatio"), c.displayMode ? "1.778" : "1.333");
        if (c.type == TDvAviType::Type2) {
            EXPECT_EQ(m.Get("Audio", "SamplingRate"), "48000");
            EXPECT_EQ(m.Get("Audio", "Channels"), "2");
        } else {
            // The sound of a type 1 file is the DV audio that the AAUX packs describe.
            EXPECT_EQ(m.Get("Audio", "SamplingRate"), "48000");
        }
    }
}

TEST_F(AviWriterTest, CannotCreateTheFileSaysWhyAndLeavesNothing) {
    TAviWriter writer;
    // The folder "missing" is never created, so Open must fail, and the message must name the file
    // and say in French that the folder does not exist.
    const fs::path path = File("missing") / "clip.avi";
    EXPECT_FALSE(writer.Open(path, Options(TDvAviType::Type1)));
    EXPECT_NE(writer.ErrorMessage().find("clip.avi"), std::string::npos) << writer.ErrorMessage();
    EXPECT_NE(writer.ErrorMessage().find("le dossier n'existe pas"), std::string::npos)
        << writer.ErrorMessage();
    EXPECT_FALSE(writer.IsOpen());

    // Opening the test folder itself as a file must fail and must create nothing.
    EXPECT_FALSE(writer.Open(m_dir, Options(TDvAviType::Type1)));  // a folder
    EXPECT_NE(writer.ErrorMessage().find("dossier"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(m_dir));

    // A name that fits, whose part file does not: said in French too.
    EXPECT_FALSE(writer.Open(File(std::string(250, 'n') + ".avi"), Options(TDvAviType::Type1)));
    EXPECT_NE(writer.ErrorMessage().find("le nom du fichier est trop long"), std::string::npos)
        << writer.ErrorMessage();
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(AviWriterTest, RefusedInputAbandonsTheFile) {
    const fs::path path = File("bad.avi");
    const auto pal = TestFrame(TStandard::Pal, 0);
    const auto ntsc = TestFrame(TStandard::Ntsc, 0);
    struct Case {
        const char* name;
        std::function<bool(TAviWriter&)> act;
        const char* message;
    };
    // Each case ends in one refused call. The fragment that its message must contain is the number
    // from the input (bytes, 1-based frame number, 1-based stream number) or a French phrase.
    const Case cases[] = {
        {"short frame",
         [&](TAviWriter& w) { return w.WriteVideoFrame(std::span(pal).first(100000)); },
         "100000 octets"},
        {"standard changes",
         [&](TAviWriter& w) { return w.WriteVideoFrame(pal) && w.WriteVideoFrame(ntsc); }, "n° 2"},
        {"no frame at all", [](TAviWriter& w) { return w.Close(); }, "Aucune image"},
        {"unknown audio stream",
         [&](TAviWriter& w) {
             // Stream index 1 does not exist with a single audio stream. The message counts
             // streams from 1, so it reads "Flux audio 2".
             return w.WriteVideoFrame(pal) && w.WriteAudio(1, TestPcm(0, 0, 10));
         },
         "Flux audio 2"},
        {"partial sample frame",
         [&](TAviWriter& w) {
             // 6 bytes are not a whole number of 4-byte stereo 16-bit sample frames.
             return w.WriteVideoFrame(pal) && w.WriteAudio(0, std::vector<std::uint8_t>(6));
         },
         "incomplets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAviWriter writer;
        ASSERT_TRUE(writer.Open(path, Options(TDvAviType::Type2, 1)));
        EXPECT_FALSE(c.act(writer));
        EXPECT_NE(writer.ErrorMessage().find(c.message), std::string::npos)
            << writer.ErrorMessage();
        EXPECT_FALSE(writer.IsOpen());
        // Later calls fail too and keep the message of the first failure.
        const std::string first = writer.ErrorMessage();
        EXPECT_FALSE(writer.WriteVideoFrame(pal));
        EXPECT_FALSE(writer.Close());
        EXPECT_EQ(writer.ErrorMessage(), first);
        // A refused input abandons the file, so the .part file is already gone.
        EXPECT_TRUE(fs::is_empty(m_dir));
    }

    // Options that make no file.
    TAviWriter writer;
    auto type1WithAudio = Options(TDvAviType::Type1, 1);
    // Type 1 carries its sound inside the DV frames, so separate audio streams are refused at
    // Open.
    EXPECT_FALSE(writer.Open(path, type1WithAudio));
    auto badInfo = Options(TDvAviType::Type1);
    // An INFO id of two characters is not a four-character code and is refused.
    badInfo.Info = {{"IS", "x"}};
    EXPECT_FALSE(writer.Open(path, badInfo));
    auto noLimit = Options(TDvAviType::Type1);
    noLimit.RiffSizeLimit = 0;
    EXPECT_FALSE(writer.Open(path, noLimit));
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(AviWriterTest, AMultiplexerKeepsFramesOfAnyLengthInTheirPlace) {
    // A damaged stream as a copy sees it: a cut frame, a frame of the other
    // system, an empty one and an odd length between whole PAL frames.
    auto cut = TestFrame(TStandard::Pal, 0);
    cut.resize(90000);
    const auto pal = TestFrame(TStandard::Pal, 1);
    const std::vector<std::vector<std::uint8_t>> frames = {
        cut,
        pal,
        TestFrame(TStandard::Ntsc, 2),
        {},
        std::vector<std::uint8_t>(1001, 0x5A),
        TestFrame(TStandard::Pal, 5),
    };
    auto options = Options(TDvAviType::Type2, 1);
    // Without this option each of these frames would be refused. With it, every frame is stored as
    // given, even the empty one and the 1001-byte one, which needs a RIFF pad byte.
    options.KeepFramesOfAnyLength = true;
    const fs::path path = File("damaged.avi");
    TAviWriter writer;
    ASSERT_TRUE(writer.Open(path, options));
    for (const auto& frame : frames) {
        ASSERT_TRUE(writer.WriteVideoFrame(frame)) << writer.ErrorMessage();
        // 1920 samples is one PAL frame's worth at 48 kHz.
        ASSERT_TRUE(writer.WriteAudio(0, TestPcm(0, 0, 1920)));
    }
    ASSERT_TRUE(writer.Close()) << writer.ErrorMessage();

    test::TRiffFile f(path);
    ASSERT_TRUE(f.Ok()) << f.Error();
    const auto chunks = f.MoviChunks(0);
    std::vector<test::TIndexedChunk> odml, legacy;
    std::string why;
    ASSERT_TRUE(f.FollowOdmlIndex(0, odml, why)) << why;
    ASSERT_TRUE(f.FollowIdx1(0, legacy, why)) << why;
    EXPECT_EQ(odml, chunks);
    EXPECT_EQ(legacy, chunks);
    ASSERT_EQ(chunks.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(f.Read(chunks[i].DataOffset, chunks[i].Size), frames[i]) << i;
    // The headers are those of the first whole frame: PAL, its DVINFO packs.
    const auto strls = f.StreamLists();
    const std::uint64_t vh = strls[0]->Child("strh")->DataOffset();
    EXPECT_EQ(f.U32(vh + 20), 1u);
    EXPECT_EQ(f.U32(vh + 24), 25u);
    EXPECT_EQ(f.U32(vh + 32), std::uint32_t(frames.size()));
    // The suggested buffer size is a whole PAL frame, not the 90000 bytes of the first, cut chunk.
    EXPECT_EQ(f.U32(vh + 36), 144000u);
    const std::uint64_t dvinfo = strls[0]->Child("strf")->DataOffset() + 40;
    // The DVINFO VAUX word comes from `pal`, the first whole frame, not from the cut frame before
    // it.
    EXPECT_EQ(f.U32(dvinfo + 16), PackWord(pal, test::PackOffset(0, test::TPackArea::Vaux, 39)));

    const test::TDemuxResult r = test::DemuxAvi(path);
    ASSERT_TRUE(r.Ok) << r.Error;
    const test::TDemuxedStream* video = r.Find("video_0");
    ASSERT_TRUE(video);
    // avidemux skips the empty chunk: every other frame comes back whole.
    std::vector<std::vector<std::uint8_t>> nonEmpty;
    for (const auto& frame : frames)
        if (!frame.empty()) nonEmpty.push_back(frame);
    EXPECT_EQ(video->Data, nonEmpty);
}

TEST_F(AviWriterTest, TheCallersRateAndSystemDescribeAStreamWithoutWholeFrames) {
    struct Case {
        const char* name;
        TAviVideoHint hint;
        bool ok;
        std::uint32_t scale, rate, microseconds, height;
    };
    // The expected header values follow from the hint. 24/1 fps gives 1000000/24 = 41666.7 µs,
    // rounded to 41667. A hint with a height of 576 alone gives PAL's 25/1 and 40000 µs.
    const Case cases[] = {
        {"ntsc rate", {30000, 1001, 0}, true, 1001, 30000, 33367, 480},
        {"pal height", {0, 0, 576}, true, 1, 25, 40000, 576},
        {"height and an odd rate", {24, 1, 480}, true, 1, 24, 41667, 480},
        {"nothing known", {}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = Options(TDvAviType::Type1);
        options.KeepFramesOfAnyLength = true;
        options.Video = c.hint;
        const fs::path path = File("short.avi");
        TAviWriter writer;
        ASSERT_TRUE(writer.Open(path, options));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(writer.WriteVideoFrame(std::vector<std::uint8_t>(5000, i)));
        // With no hint, Close is where the writer has to decide the system, so Close is the call
        // that fails and removes the file.
        ASSERT_EQ(writer.Close(), c.ok) << writer.ErrorMessage();
        if (!c.ok) {
            EXPECT_NE(writer.ErrorMessage().find("PAL ou NTSC"), std::string::npos);
            EXPECT_TRUE(fs::is_empty(m_dir));
            continue;
        }
        test::TRiffFile f(path);
        ASSERT_TRUE(f.Ok()) << f.Error();
        const std::uint64_t avih = f.Riffs()[0].Child("LIST", "hdrl")->Child("avih")->DataOffset();
        EXPECT_EQ(f.U32(avih), c.microseconds);
        EXPECT_EQ(f.U32(avih + 36), c.height);
        const std::uint64_t vh = f.StreamLists()[0]->Child("strh")->DataOffset();
        EXPECT_EQ(f.U32(vh + 20), c.scale);
        EXPECT_EQ(f.U32(vh + 24), c.rate);
        EXPECT_EQ(f.U32(vh + 32), 3u);
        // Removed so the next case's Open starts with an empty folder.
        fs::remove(path);
    }
}

TEST_F(AviWriterTest, TooManyRiffsForTheSuperIndexIsAnError) {
    auto options = Options(TDvAviType::Type1);
    // A 144000-byte PAL frame leaves too little room for a second one under 200000, so six frames
    // need six RIFFs against three super index entries.
    options.RiffSizeLimit = 200000;  // one frame a RIFF
    options.SuperIndexEntries = 3;
    TAviWriter writer;
    const fs::path path = File("many.avi");
    ASSERT_TRUE(writer.Open(path, options));
    bool ok = true;
    // The loop stops at the first refusal. The error may come from a frame or from Close.
    for (int i = 0; i < 6 && ok; ++i) ok = writer.WriteVideoFrame(TestFrame(TStandard::Pal, i));
    if (ok) ok = writer.Close();
    EXPECT_FALSE(ok);
    EXPECT_NE(writer.ErrorMessage().find("segments RIFF"), std::string::npos)
        << writer.ErrorMessage();
    EXPECT_TRUE(fs::is_empty(m_dir));

    // Exactly as many RIFFs as entries is fine.
    ASSERT_TRUE(WriteFile(path, options, TStandard::Pal, 3));
    test::TRiffFile f(path);
    EXPECT_EQ(f.Riffs().size(), 3u);
}

TEST_F(AviWriterTest, AFailedWriteRemovesThePartAndKeepsTheFileItWasToReplace) {
    const fs::path path = File("clip.avi");
    {
        std::ofstream old(path, std::ios::binary);
        old << "the previous file";
    }
    // The disk "fills up" after 2 MB: writes beyond the file size limit fail.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 2 MiB is far less than 40 PAL frames of 144000 bytes (5.76 MB).
    small.rlim_cur = 2 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TAviWriter writer;
    bool ok = writer.Open(path, Options(TDvAviType::Type1));
    for (int i = 0; i < 40 && ok; ++i) ok = writer.WriteVideoFrame(TestFrame(TStandard::Pal, i));
    if (ok) ok = writer.Close();
    // The limit is restored before any assertion, so a failed assertion cannot leave the rest of
    // the run unable to write files.
    setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_FALSE(ok);
    EXPECT_NE(writer.ErrorMessage().find("Erreur d'écriture du fichier"), std::string::npos)
        << writer.ErrorMessage();
    EXPECT_NE(writer.ErrorMessage().find("taille"), std::string::npos) << writer.ErrorMessage();
    EXPECT_EQ(writer.ErrorNumber(), EFBIG);  // what the element turns into its error code
    EXPECT_FALSE(fs::exists(File("clip.avi.part")));
    std::ifstream in(path, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "the previous file");

    // A write that succeeds replaces it.
    ASSERT_TRUE(WriteFile(path, Options(TDvAviType::Type1), TStandard::Pal, 2));
    // The new file ends exactly at its RIFF end, so nothing of the old content is left after it.
    EXPECT_EQ(fs::file_size(path), test::TRiffFile(path).Riffs()[0].End());
}

TEST_F(AviWriterTest, AnUnclosedWriterLeavesNoFile) {
    const fs::path path = File("open.avi");
    {
        TAviWriter writer;
        ASSERT_TRUE(writer.Open(path, Options(TDvAviType::Type1)));
        ASSERT_TRUE(writer.WriteVideoFrame(TestFrame(TStandard::Pal, 0)));
        EXPECT_TRUE(fs::exists(File("open.avi.part")));
        // Until Close succeeds, the data lives in a .part file next to the target.
        EXPECT_FALSE(fs::exists(path));  // never under its name before it is complete
    }
    // The writer's destructor without Close removes the .part file.
    EXPECT_TRUE(fs::is_empty(m_dir));

    TAviWriter writer;
    ASSERT_TRUE(writer.Open(path, Options(TDvAviType::Type1)));
    ASSERT_TRUE(writer.WriteVideoFrame(TestFrame(TStandard::Pal, 0)));
    // Abort drops the .part file the same way and leaves the writer ready for another Open.
    writer.Abort();
    EXPECT_TRUE(fs::is_empty(m_dir));
    // The writer can be used again.
    ASSERT_TRUE(writer.Open(path, Options(TDvAviType::Type1)));
    ASSERT_TRUE(writer.WriteVideoFrame(TestFrame(TStandard::Pal, 0)));
    EXPECT_EQ(writer.FramesWritten(), 1);
    ASSERT_TRUE(writer.Close());
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
}  // namespace tavrel
