/*
 * Checks TAviParam, which walks the RIFF chunks of an AVI through a TByteSource and exposes the
 * main header, the streams and the first video and audio stream among them, the codec fourcc, the
 * positions of movi and idx1, OpenDML super indexes and where a run of zeros ended the walk. The
 * files are built in memory with the RiffBuilder helpers; image.At(label) gives the payload
 * position of a labelled chunk, or the list type position of a labelled list, so each expectation
 * is an offset into the built bytes. A recording source shows that the walk reads only headers,
 * never media data. TFriendlyAviParam and TFileSource open from disk and refuse anything that is
 * not a regular file, along with its link.
 */
#include "avi/AviParam.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

using test::Chunk;
using test::List;
using test::MakeDvAvi;
using test::Riff;
using test::TAviSpec;
using test::TBytes;
using test::TRiffImage;

// A source that remembers every range it was asked for.
class TRecordingSource final : public TByteSource {
  public:
    // Wraps the bytes in a TMemorySource and forwards every call to it.
    explicit TRecordingSource(std::span<const std::uint8_t> bytes) : m_inner(bytes) {}
    std::uint64_t Size() const override { return m_inner.Size(); }
    // Each range is stored half-open, [pos, pos + size), before the read is forwarded, so failed
    // reads are recorded too.
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
        Ranges.push_back({pos, pos + out.size()});
        return m_inner.ReadAt(pos, out);
    }
    // Ranges in the order they were asked for; the tests only inspect them after the walk.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Ranges;

  private:
    TMemorySource m_inner;
};

TEST(AviParamTypes, Type2DvFileDeclaresItsStreamsAndCodec) {
    // The default recipe gives a type 2 PAL file with one video stream and one 48 kHz stereo audio
    // stream.
    const TRiffImage image = MakeDvAvi({});
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);

    ASSERT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.RiffCount(), 1);
    ASSERT_EQ(avi.Streams().size(), 2u);
    EXPECT_EQ(avi.VideoStreamIndex(), 0);
    EXPECT_EQ(avi.AudioStreamIndex(), 1);
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");
    // At("movi") is the position of the list type; the 4 bytes skip "movi", so MoviPosition is
    // where the first media chunk begins.
    EXPECT_EQ(avi.MoviPosition(), image.At("movi") + 4);
    EXPECT_EQ(avi.Idx1Position(), image.At("idx1"));
    EXPECT_FALSE(avi.HasOdml());
    EXPECT_EQ(avi.MainHeader().Streams, 2u);
    EXPECT_EQ(avi.MainHeader().Height, 576u);

    const TAvistream& video = *avi.VideoStream();
    EXPECT_EQ(video.FourccType(), kFccVids);
    EXPECT_DOUBLE_EQ(video.FrameRate(), 25.0);
    ASSERT_TRUE(video.HasBitmapInfo());
    EXPECT_EQ(video.BitmapInfo().Compression, kFccDvsd);
    ASSERT_TRUE(video.HasDvInfo());
    // Differs from the NTSC value checked in the type 1 test only by the 50/60 flag, which is set
    // here for PAL.
    EXPECT_EQ(video.DvInfo().DVVAuxSrc, 0xFF20FF00u);
    // A file without OpenDML chunks carries no indx chunk, so no index is kept.
    EXPECT_FALSE(video.HasIndex());

    const TAvistream& audio = *avi.AudioStream();
    EXPECT_EQ(audio.FourccType(), kFccAuds);
    EXPECT_EQ(audio.WaveFormat().SamplesPerSec, 48000u);
    EXPECT_EQ(audio.WaveFormat().Channels, 2u);
    EXPECT_FALSE(audio.HasDvInfo());
}

TEST(AviParamTypes, Type1InterleavedStreamIsTheVideoStream) {
    TAviSpec recipe;
    // Type 1 NTSC: one interleaved "iavs" stream carries both picture and sound and counts as the
    // video stream.
    recipe.Type = 1;
    recipe.Pal = false;
    const TRiffImage image = MakeDvAvi(recipe);
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);

    ASSERT_TRUE(avi.IsAvi());
    ASSERT_EQ(avi.Streams().size(), 1u);
    EXPECT_EQ(avi.VideoStreamIndex(), 0);
    EXPECT_EQ(avi.AudioStreamIndex(), -1);
    EXPECT_EQ(avi.AudioStream(), nullptr);
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");
    const TAvistream& video = *avi.VideoStream();
    EXPECT_EQ(video.FourccType(), kFccIavs);
    EXPECT_NEAR(video.FrameRate(), 29.97, 0.001);
    // An interleaved stream has a DV format block instead of a bitmap header.
    EXPECT_FALSE(video.HasBitmapInfo());
    ASSERT_TRUE(video.HasDvInfo());
    EXPECT_EQ(video.DvInfo().DVVAuxSrc, 0xFF00FF00u);  // 50/60 flag clear: NTSC
}

// When several streams of a kind exist, the index of the first one is kept, whatever the order of
// kinds.
TEST(AviParamTypes, FirstStreamOfEachKindWins) {
    TAviSpec recipe;
    recipe.AudioStreams = 2;
    const TRiffImage twoAudio = MakeDvAvi(recipe);
    TMemorySource audioSource(twoAudio.Bytes);
    const TAviParam a(audioSource);
    ASSERT_EQ(a.Streams().size(), 3u);
    EXPECT_EQ(a.AudioStreamIndex(), 1);
    // The second audio stream is still listed, just not chosen.
    EXPECT_EQ(a.Streams()[2].FourccType(), kFccAuds);

    // An audio stream first, then two video streams with different codecs.
    auto strl = [](const std::string& type, const std::string& handler) {
        return List("strl", {Chunk("strh", test::StrhPayload(type, handler, 1, 25, 0)),
                             Chunk("strf", test::BitmapInfoPayload(handler, 720, 576, false))});
    };
    // Audio first, then two video streams: the audio index is 0, the video index 1, and the codec
    // comes from the first video stream, "CDVC", not from the later "dvsd".
    const TRiffImage twoVideo = test::Build(
        {Riff("AVI ", {List("hdrl", {Chunk("avih", test::AvihPayload(40000, 0, 3, 720, 576)),
                                     strl("auds", ""), strl("vids", "CDVC"), strl("vids", "dvsd")}),
                       List("movi", {})})});
    TMemorySource videoSource(twoVideo.Bytes);
    const TAviParam v(videoSource);
    ASSERT_TRUE(v.IsAvi());
    EXPECT_EQ(v.AudioStreamIndex(), 0);
    EXPECT_EQ(v.VideoStreamIndex(), 1);
    EXPECT_EQ(v.CodecFourCC(), "CDVC");
}

// Three AVIX RIFFs after the first give four RIFFs; each must be walked and the video super index
// must list one ix00 chunk per RIFF.
TEST(AviParamOpenDml, EveryAvixRiffIsWalkedAndTheSuperIndexKept) {
    TAviSpec recipe;
    recipe.AvixRiffs = 3;
    const TRiffImage image = MakeDvAvi(recipe);
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);

    ASSERT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.RiffCount(), 4);
    EXPECT_TRUE(avi.HasOdml());
    // The OpenDML header declares 8 frames, matching 4 super index entries of 2 frames each.
    EXPECT_EQ(avi.OdmlTotalFrames(), 8u);
    EXPECT_EQ(avi.MoviPosition(), image.At("movi3") + 4);  // the last movi met
    EXPECT_EQ(avi.Idx1Position(), image.At("idx1"));

    const TAvistream& video = *avi.VideoStream();
    ASSERT_TRUE(video.HasIndex());
    // The entries start 24 bytes into the indx payload, past the super index header.
    EXPECT_EQ(video.IndexEntriesPosition(), image.At("indx0") + 24);
    EXPECT_EQ(video.IndexHeader().IndexType, kAviIndexOfIndexes);
    EXPECT_EQ(video.IndexHeader().ChunkId, MakeFourCC("00dc"));
    const auto entries = video.SuperIndexEntries();
    ASSERT_EQ(entries.size(), 4u);
    for (int r = 0; r < 4; ++r) {
        // Each entry points at the ix00 chunk header, 8 bytes before the payload At() returns.
        EXPECT_EQ(entries[r].Offset, image.At("ix" + std::to_string(r)) - 8) << r;
        EXPECT_EQ(test::GetFourCC(image.Bytes, entries[r].Offset), "ix00");
        EXPECT_EQ(entries[r].Duration, 2u);
    }
    // The audio stream's index declares no entry in use.
    EXPECT_TRUE(avi.AudioStream()->HasIndex());
    EXPECT_TRUE(avi.AudioStream()->SuperIndexEntries().empty());
}

// Proves the walk stays off every movi payload, whatever the frame size.
TEST(AviParamOpenDml, TheWalkNeverReadsMediaData) {
    TAviSpec recipe;
    recipe.AvixRiffs = 2;
    recipe.FrameBytes = 4000;
    const TRiffImage image = MakeDvAvi(recipe);
    TRecordingSource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());

    // Only the list type of each movi is read, nothing past it.
    for (const char* label : {"movi", "movi1", "movi2"}) {
        // data is just past the list type; end is data plus the list's declared size minus the 4
        // bytes of the type, read from the size field 4 bytes before At(label).
        const std::uint64_t data = image.At(label) + 4;
        // Every recorded read must lie wholly before data or wholly at or after end.
        const std::uint64_t end = data + test::Get32(image.Bytes, image.At(label) - 4) - 4;
        for (const auto& [from, to] : source.Ranges)
            EXPECT_TRUE(to <= data || from >= end) << label << " read at " << from;
    }
    // No single read spans more than 248 bytes, and fewer than 40 reads walk the whole file.
    for (const auto& [from, to] : source.Ranges) EXPECT_LE(to - from, 248u);
    EXPECT_LT(source.Ranges.size(), 40u);
}

TEST(AviParamLayout, OddSizedChunksAreFollowedByTheirPadByte) {
    TAviSpec recipe;
    // An odd JUNK chunk and 63-byte frames make every one of those chunks carry a pad byte;
    // missing any of them would shift every header that follows.
    recipe.OddJunk = true;
    recipe.FrameBytes = 63;
    const TRiffImage image = MakeDvAvi(recipe);
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.Streams().size(), 2u);
    EXPECT_EQ(avi.MoviPosition(), image.At("movi") + 4);
    EXPECT_EQ(avi.Idx1Position(), image.At("idx1"));
}

TEST(AviParamLayout, ManyPadBytesDoNotShiftTheNextRiff) {
    // Twelve odd chunks before movi: the pad bytes add up to more than a
    // chunk header, and the AVIX RIFF after must still be found as such.
    std::vector<test::TChunk> avi = {List(
        "hdrl", {Chunk("avih", test::AvihPayload(40000, 0, 1, 720, 576)),
                 List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0)),
                               Chunk("strf", test::BitmapInfoPayload("dvsd", 720, 576, true))})})};
    // Twelve one-byte JUNK chunks, each followed by a pad byte: 12 bytes in all, more than the 8
    // of a chunk header.
    for (int i = 0; i < 12; ++i) avi.push_back(Chunk("JUNK", TBytes(1, 0)));
    avi.push_back(List("movi", {Chunk("00dc", TBytes(9, 1))}, "movi"));
    const TRiffImage image = test::Build(
        {Riff("AVI ", avi), Riff("AVIX", {List("movi", {Chunk("00dc", TBytes(9, 1))}, "movi1")})});
    TMemorySource source(image.Bytes);
    const TAviParam reader(source);
    ASSERT_TRUE(reader.IsAvi());
    EXPECT_EQ(reader.RiffCount(), 2);
    // The movi of the AVIX RIFF is the last one met, so it is the one kept.
    EXPECT_EQ(reader.MoviPosition(), image.At("movi1") + 4);
}

// A 64-byte strh must be left at its declared end rather than after 56 bytes, or the strf after it
// and the next stream would be misread.
TEST(AviParamLayout, StreamHeaderLongerThan56BytesIsSkippedPastItsEnd) {
    TAviSpec recipe;
    recipe.StrhSize = 64;
    recipe.AudioStreams = 2;
    const TRiffImage image = MakeDvAvi(recipe);
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());
    ASSERT_EQ(avi.Streams().size(), 3u);
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");
    EXPECT_EQ(avi.VideoStream()->BitmapInfo().Compression, kFccDvsd);
    EXPECT_EQ(avi.Streams()[2].WaveFormat().SamplesPerSec, 48000u);
}

TEST(AviParamLayout, ListSizesThatLieBelowTheRiffAreTolerated) {
    // The second strl claims far more than its hdrl holds; the walk keeps
    // both streams and still finds what follows hdrl.
    test::TChunk strl0 = List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0))});
    test::TChunk strl1 = List("strl", {Chunk("strh", test::StrhPayload("auds", "", 1, 48000, 0))});
    // Larger than the remaining bytes of the hdrl list and of the RIFF.
    strl1.DeclaredSize = 0x7FFFFFF0;
    const TRiffImage image =
        test::Build({Riff("AVI ", {List("hdrl", {strl0, strl1}), List("movi", {}, "movi"),
                                   Chunk("idx1", {}, "idx1")})});
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.Streams().size(), 2u);
    EXPECT_EQ(avi.AudioStreamIndex(), 1);
    EXPECT_EQ(avi.MoviPosition(), image.At("movi") + 4);
    EXPECT_EQ(avi.Idx1Position(), image.At("idx1"));
}

// An indx declaring no entries is too short to hold four entries, so no index is kept, and the
// strf after it in the same list is not read either.
TEST(AviParamLayout, IndexTooShortForFourEntriesIsNotKept) {
    test::TChunk strl =
        List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0)),
                      Chunk("indx", test::SuperIndexPayload("00dc", {}, 1)),
                      Chunk("strf", test::BitmapInfoPayload("dvsd", 720, 576, true))});
    const TRiffImage image = test::Build({Riff("AVI ", {List("hdrl", {strl}), List("movi", {})})});
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());
    EXPECT_FALSE(avi.VideoStream()->HasIndex());
    EXPECT_TRUE(avi.VideoStream()->Format().empty());  // the short index ended the strl
}

// Applies to a type 2, a type 1 and an OpenDML file: each zero tail must stop the walk at its
// start.
TEST(AviParamZeroRuns, ZeroTailCoveredByTheRiffEndsTheWalkAtOnce) {
    TAviSpec type1;
    type1.Type = 1;
    TAviSpec openDml;
    openDml.AvixRiffs = 2;
    for (const TAviSpec& recipe : {TAviSpec{}, type1, openDml}) {
        const TRiffImage image = MakeDvAvi(recipe);
        // 256 KiB of zeros inside the last RIFF: 32768 empty "chunks".
        const TBytes tailed = test::WithZeroTail(image.Bytes, 256 * 1024);
        TMemorySource plainBytes(image.Bytes);
        TMemorySource tailedBytes(tailed);
        TCountingSource plainReads(plainBytes);
        TCountingSource tailedReads(tailedBytes);
        const TAviParam plain(plainReads);
        const TAviParam avi(tailedReads);

        ASSERT_TRUE(avi.IsAvi()) << recipe.AvixRiffs;
        EXPECT_EQ(avi.RiffCount(), plain.RiffCount());
        EXPECT_EQ(avi.Streams().size(), plain.Streams().size());
        EXPECT_EQ(avi.CodecFourCC(), plain.CodecFourCC());
        EXPECT_EQ(avi.MoviPosition(), plain.MoviPosition());
        EXPECT_EQ(avi.Idx1Position(), plain.Idx1Position());
        // ZeroRunPosition is where the zeros start, here the end of the original bytes; 0 means
        // the walk met no zero run.
        EXPECT_EQ(avi.ZeroRunPosition(), image.Bytes.size());
        EXPECT_EQ(plain.ZeroRunPosition(), 0u);
        // The zeros cost the header read where they start and one look at
        // the header after it.
        EXPECT_LE(tailedReads.Reads(), plainReads.Reads() + 2);
    }
}

TEST(AviParamZeroRuns, OneZeroHeaderIsPassedOverTwoEndTheList) {
    // Builds an AVI with the given chunks placed between movi and idx1.
    auto file = [](std::vector<test::TChunk> beforeIdx1) {
        std::vector<test::TChunk> avi = {
            List("hdrl",
                 {Chunk("avih", test::AvihPayload(40000, 0, 1, 720, 576)),
                  List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0)),
                                Chunk("strf", test::BitmapInfoPayload("dvsd", 720, 576, true))})}),
            List("movi", {Chunk("00dc", TBytes(8, 1))}, "movi")};
        for (auto& c : beforeIdx1) avi.push_back(std::move(c));
        avi.push_back(Chunk("idx1", TBytes(16, 2), "idx1"));
        return test::Build({Riff("AVI ", avi)});
    };
    // Eight zero bytes alone: a stray gap, and the index after it is found.
    const TRiffImage gap = file({test::Zeros(0)});
    TMemorySource gapBytes(gap.Bytes);
    const TAviParam withGap(gapBytes);
    ASSERT_TRUE(withGap.IsAvi());
    EXPECT_EQ(withGap.Idx1Position(), gap.At("idx1"));
    EXPECT_EQ(withGap.ZeroRunPosition(), 0u);

    // Sixteen: a zero run, the RIFF's content ends there; what came before
    // stays.
    const TRiffImage run = file({test::Zeros(8)});
    TMemorySource runBytes(run.Bytes);
    const TAviParam withRun(runBytes);
    ASSERT_TRUE(withRun.IsAvi());
    EXPECT_EQ(withRun.CodecFourCC(), "dvsd");
    EXPECT_EQ(withRun.MoviPosition(), run.At("movi") + 4);
    EXPECT_EQ(withRun.Idx1Position(), 0u);
    // The run starts 16 bytes before idx1's 8-byte header: 1000 − 8 − 16 = 976 if idx1's payload
    // is at 1000.
    EXPECT_EQ(withRun.ZeroRunPosition(), run.At("idx1") - 8 - 16);

    // A chunk of id 0 that has a size is passed over by it, like any unknown.
    test::TChunk sized = Chunk(std::string(4, '\0'), TBytes(24, 0));
    const TRiffImage unknown = file({std::move(sized)});
    TMemorySource unknownBytes(unknown.Bytes);
    const TAviParam withUnknown(unknownBytes);
    EXPECT_EQ(withUnknown.Idx1Position(), unknown.At("idx1"));
    EXPECT_EQ(withUnknown.ZeroRunPosition(), 0u);
}

// The 40 zeros end only the first strl and the 2000 zeros end only hdrl; the next strl, movi and
// idx1 are still walked.
TEST(AviParamZeroRuns, ZerosAmidTheHeadersEndOnlyTheirList) {
    // Zeros where the header list reserved room: the streams before them
    // are kept, the lists after the header list are walked as ever.
    const TRiffImage image = test::Build({Riff(
        "AVI ",
        {List("hdrl", {Chunk("avih", test::AvihPayload(40000, 0, 2, 720, 576)),
                       List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0)),
                                     Chunk("strf", test::BitmapInfoPayload("dvsd", 720, 576, true)),
                                     test::Zeros(40)}),
                       List("strl", {Chunk("strh", test::StrhPayload("auds", "", 1, 48000, 0)),
                                     Chunk("strf", test::WaveFormatPayload(2, 48000, 16))}),
                       test::Zeros(2000)}),
         List("movi", {Chunk("00dc", TBytes(8, 1))}, "movi"),
         Chunk("idx1", TBytes(16, 2), "idx1")})});
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    ASSERT_TRUE(avi.IsAvi());
    ASSERT_EQ(avi.Streams().size(), 2u);
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");
    EXPECT_EQ(avi.AudioStream()->WaveFormat().SamplesPerSec, 48000u);
    EXPECT_EQ(avi.MoviPosition(), image.At("movi") + 4);
    EXPECT_EQ(avi.Idx1Position(), image.At("idx1"));
    // The run in hdrl is still reported, though later lists are found.
    EXPECT_NE(avi.ZeroRunPosition(), 0u);
}

// For each case IsAvi is false, the codec is the placeholder "####" and no RIFF is counted.
TEST(AviParamRejects, FilesThatAreNoAvi) {
    const TRiffImage good = MakeDvAvi({});
    auto truncated = good.Bytes;
    // Losing the last 100 bytes cuts inside the only RIFF, so the whole file is refused.
    truncated.resize(truncated.size() - 100);
    // A JUNK chunk ahead of a valid AVI means the file does not start with RIFF.
    auto junkFirst = test::Build({Chunk("JUNK", TBytes(8, 0))}).Bytes;
    junkFirst.insert(junkFirst.end(), good.Bytes.begin(), good.Bytes.end());
    const std::string text = "Ceci est un fichier texte, pas une vidéo.\n";
    struct Case {
        const char* name;
        TBytes bytes;
    } cases[] = {
        {"empty", {}},
        {"text named .avi", TBytes(text.begin(), text.end())},
        {"RIFF WAVE",
         test::Build({Riff("WAVE", {Chunk("fmt ", test::WaveFormatPayload(2, 48000, 16))})}).Bytes},
        {"first chunk not RIFF", junkFirst},
        {"truncated inside the first RIFF", truncated},
        {"RIFF too short for a form type", test::Build({Chunk("RIFF", TBytes(2, 0))}).Bytes},
    };
    for (const Case& c : cases) {
        TMemorySource source(c.bytes);
        const TAviParam avi(source);
        EXPECT_FALSE(avi.IsAvi()) << c.name;
        EXPECT_EQ(avi.CodecFourCC(), "####") << c.name;
        EXPECT_EQ(avi.RiffCount(), 0) << c.name;
    }
}

// The form type is matched in lower case as well.
TEST(AviParamRejects, LowerCaseAviFormQualifies) {
    const TRiffImage image = test::Build({Riff(
        "avi ",
        {List("hdrl",
              {List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1, 25, 0))})})})});
    TMemorySource source(image.Bytes);
    EXPECT_TRUE(TAviParam(source).IsAvi());
}

TEST(AviParamRejects, TruncatedLastAvixKeepsTheRiffsBefore) {
    TAviSpec recipe;
    recipe.AvixRiffs = 2;
    TRiffImage image = MakeDvAvi(recipe);
    // Cut 20 bytes into the third movi: that AVIX RIFF is dropped, the first two are kept, and the
    // movi kept is from the second.
    image.Bytes.resize(image.At("movi2") + 20);
    TMemorySource source(image.Bytes);
    const TAviParam avi(source);
    EXPECT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.RiffCount(), 2);
    EXPECT_EQ(avi.MoviPosition(), image.At("movi1") + 4);
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");
}

TEST(AviParamFiles, OpensFromDiskAndReportsOpeningErrors) {
    test::TTempFolder folder;
    const TRiffImage image = MakeDvAvi({});
    test::WriteFile(folder / "clip.avi", image.Bytes);
    // Opening from disk also reports the file size.
    const TFriendlyAviParam avi(folder / "clip.avi");
    EXPECT_TRUE(avi.Opened());
    EXPECT_TRUE(avi.IsAvi());
    EXPECT_EQ(avi.FileSize(), image.Bytes.size());
    EXPECT_EQ(avi.CodecFourCC(), "dvsd");

    const TFriendlyAviParam missing(folder / "absent.avi");
    EXPECT_FALSE(missing.Opened());
    // The opening error is kept as a std::error_code and is comparable to std::errc.
    EXPECT_EQ(missing.OpenError(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(missing.IsAvi());
    EXPECT_EQ(missing.CodecFourCC(), "####");

    // The folder itself cannot be opened as a file.
    const TFriendlyAviParam folderItself(folder.Path());
    EXPECT_FALSE(folderItself.Opened());
    EXPECT_FALSE(folderItself.IsAvi());
}

TEST(AviParamFiles, OnlyRegularFilesAreOpenedAndNothingWaits) {
    test::TTempFolder folder;
    const std::filesystem::path fifo = folder / "capture.avi";
    // A FIFO with no writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(folder / "folder.avi");
    test::WriteFile(folder / "clip.avi", MakeDvAvi({}).Bytes);
    std::filesystem::create_symlink(folder / "clip.avi", folder / "link.avi");

    struct TCase {
        std::filesystem::path Name;
        std::error_code Error;
        const char* Text;
    };
    // For each name, the expected error code and the French text FileOpenErrorText gives for it.
    const TCase cases[] = {
        // A FIFO without a writer: opening it for reading would wait forever.
        {fifo, TFileSourceError::NotRegularFile, "ce n'est pas un fichier ordinaire"},
        {"/dev/null", TFileSourceError::NotRegularFile, "ce n'est pas un fichier ordinaire"},
        {folder / "folder.avi", std::make_error_code(std::errc::is_a_directory),
         "c'est un dossier"},
        {folder / "absent.avi", std::make_error_code(std::errc::no_such_file_or_directory),
         "fichier introuvable"},
    };
    for (const TCase& c : cases) {
        const TFriendlyAviParam avi(c.Name);
        EXPECT_FALSE(avi.Opened()) << c.Name;
        EXPECT_EQ(avi.OpenError(), c.Error) << c.Name;
        EXPECT_EQ(FileOpenErrorText(avi.OpenError()), c.Text) << c.Name;
        EXPECT_FALSE(avi.IsAvi());
        TFileSource forWriting;
        // TFileSource opened for writing refuses each of these names with the same error and stays
        // closed.
        EXPECT_EQ(forWriting.Open(c.Name, TFileSource::TMode::ReadWrite), c.Error) << c.Name;
        EXPECT_FALSE(forWriting.IsOpen());
    }
    // A link to a regular file is that file.
    const TFriendlyAviParam linked(folder / "link.avi");
    EXPECT_TRUE(linked.Opened());
    EXPECT_TRUE(linked.IsAvi());
}

}  // namespace
}  // namespace tavrel
