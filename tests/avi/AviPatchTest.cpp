/*
 * Tests the AVI header patcher. ScanAviHeaders finds the codec, scale and biCompression fields of
 * the video stream, and PatchAviCodec, PatchAviFrameRate and ReadAviCodec read or rewrite those
 * fields in place. Each test builds a RIFF image with the support builder, whose labelled chunks
 * give expected offsets through At. Where a file is needed, it writes the image to a temporary
 * folder and then compares the bytes before and after. Differences, Span and Join turn those
 * comparisons into position lists, so a test can require that only the intended four- or
 * eight-byte fields changed. Refusal tests check that every failure leaves the file's bytes, mode
 * and existence as they were.
 */
#include "avi/AviPatch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "avi/AviParam.h"
#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Chunk;
using test::List;
using test::MakeDvAvi;
using test::Riff;
using test::TAviSpec;
using test::TBytes;
using test::TRiffImage;

// Positions where two files of the same length differ.
std::vector<std::uint64_t> Differences(const TBytes& a, const TBytes& b) {
    // A length mismatch is reported as a test failure, and only the common prefix is compared, so
    // a shortened result still lists the positions both files share.
    std::vector<std::uint64_t> at;
    EXPECT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

// Consecutive positions from `from` to `from + count - 1`; Span(100, 4) gives 100, 101, 102 and
// 103, the four bytes of one FourCC or 32-bit field.
std::vector<std::uint64_t> Span(std::uint64_t from, std::uint64_t count) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = 0; i < count; ++i) v.push_back(from + i);
    return v;
}

// Takes `a` by value, so the caller's vector is left as it was; used to expect two separate
// four-byte fields in one difference list.
std::vector<std::uint64_t> Join(std::vector<std::uint64_t> a, const std::vector<std::uint64_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Labels its chunks strh-<handler> and strf-<handler> so tests can find each stream by its
// handler; the audio stream, with an empty handler, gets the labels strh- and strf-.
test::TChunk Strl(const std::string& type, const std::string& handler, test::TBytes format) {
    return List("strl",
                {Chunk("strh", test::StrhPayload(type, handler, 1, 25, 0), "strh-" + handler),
                 Chunk("strf", std::move(format), "strf-" + handler)});
}

// Minimal AVI: an avih, the given strl lists in the order given, a movi holding one 16-byte 00dc
// chunk, and a 16-byte idx1. The scan tests rely on that stream order.
TRiffImage AviOf(std::vector<test::TChunk> strls) {
    std::vector<test::TChunk> hdrl = {
        Chunk("avih", test::AvihPayload(40000, 2, 2, 720, 576), "avih")};
    for (auto& s : strls) hdrl.push_back(std::move(s));
    return test::Build(
        {Riff("AVI ", {List("hdrl", hdrl), List("movi", {Chunk("00dc", TBytes(16, 7))}),
                       Chunk("idx1", TBytes(16, 0))})});
}

// Permission bits only, so the read-only test compares modes without the file type getting in the
// way.
fs::perms ModeOf(const fs::path& p) {
    return fs::status(p).permissions();
}

// Across the four recipes, the codec sits 4 bytes and the scale 20 bytes past the strh label
// offset, and biCompression sits 16 bytes past strf. A type 1 file has no bitmap header, so its
// CompressionPos is -1.
TEST(AviPatchScan, FindsTheFieldsOfTheVideoStreamHeader) {
    TAviSpec type1;
    type1.Type = 1;
    TAviSpec odml;
    odml.AvixRiffs = 3;
    TAviSpec longStrh;
    // A longer strh together with odd-sized chunks checks that the scan does not depend on the
    // default header layout.
    longStrh.StrhSize = 64;
    longStrh.OddJunk = true;
    struct Case {
        const char* name;
        TAviSpec recipe;
        bool bitmap;
    } cases[] = {{"type 2", {}, true},
                 {"type 1", type1, false},
                 {"OpenDML", odml, true},
                 {"long strh, odd chunks", longStrh, true}};
    for (const Case& c : cases) {
        const TRiffImage image = MakeDvAvi(c.recipe);
        TMemorySource source(image.Bytes);
        const TAviHeaderPositions at = ScanAviHeaders(source);
        EXPECT_EQ(at.CodecPos, static_cast<std::int64_t>(image.At("strh0") + 4)) << c.name;
        EXPECT_EQ(at.ScalePos, static_cast<std::int64_t>(image.At("strh0") + 20)) << c.name;
        EXPECT_EQ(at.CompressionPos,
                  c.bitmap ? static_cast<std::int64_t>(image.At("strf0") + 16) : -1)
            << c.name;
    }
}

TEST(AviPatchScan, LastVideoStreamWinsAndPositionsStayWithOneStream) {
    // Two "vids": the second one is patched.
    const TRiffImage two =
        AviOf({Strl("vids", "CDVC", test::BitmapInfoPayload("CDVC", 720, 576, false)),
               Strl("auds", "", test::WaveFormatPayload(2, 48000, 16)),
               Strl("vids", "dvsd", test::BitmapInfoPayload("dvsd", 720, 576, true))});
    // The CDVC header comes first; both the strh and the strf positions must come from the later
    // dvsd stream.
    TMemorySource twoSource(two.Bytes);
    TAviHeaderPositions at = ScanAviHeaders(twoSource);
    EXPECT_EQ(at.CodecPos, static_cast<std::int64_t>(two.At("strh-dvsd") + 4));
    EXPECT_EQ(at.CompressionPos, static_cast<std::int64_t>(two.At("strf-dvsd") + 16));

    // A "vids" then an "iavs": the bitmap header of the first stream does not
    // go with the stream header of the second.
    const TRiffImage mixed =
        AviOf({Strl("vids", "CDVC", test::BitmapInfoPayload("CDVC", 720, 576, false)),
               Strl("iavs", "dvsd", test::DvInfoPayload(true))});
    TMemorySource mixedSource(mixed.Bytes);
    at = ScanAviHeaders(mixedSource);
    EXPECT_EQ(at.CodecPos, static_cast<std::int64_t>(mixed.At("strh-dvsd") + 4));
    // The iavs stream carries a DV info payload rather than a bitmap header, so there is no
    // compression field to report, and the earlier CDVC strf must not be borrowed.
    EXPECT_EQ(at.CompressionPos, -1);

    // A bitmap header too short for biCompression is not a position.
    const TRiffImage shortFormat = AviOf({Strl("vids", "dvsd", TBytes(12, 0))});
    TMemorySource shortSource(shortFormat.Bytes);
    at = ScanAviHeaders(shortSource);
    // The codec position is still reported: a short strf only removes the compression field.
    EXPECT_GE(at.CodecPos, 0);
    EXPECT_EQ(at.CompressionPos, -1);
}

// Empty input, plain text, a JUNK chunk before the RIFF, audio only and an empty AVI RIFF all
// yield default-constructed positions. The JUNK case shows that the RIFF must be the first chunk.
TEST(AviPatchScan, NoPositionsInFilesWithoutAVideoHeader) {
    const std::string text = "pas un AVI";
    auto junkFirst = test::Build({Chunk("JUNK", TBytes(4, 0))}).Bytes;
    const auto good = MakeDvAvi({}).Bytes;
    junkFirst.insert(junkFirst.end(), good.begin(), good.end());
    const TBytes cases[] = {
        {},
        TBytes(text.begin(), text.end()),
        junkFirst,
        AviOf({Strl("auds", "", test::WaveFormatPayload(2, 48000, 16))}).Bytes,
        test::Build({Riff("AVI ", {})}).Bytes,
    };
    for (const TBytes& bytes : cases) {
        TMemorySource source(bytes);
        EXPECT_EQ(ScanAviHeaders(source), TAviHeaderPositions{});
    }
}

TEST(AviPatchCodec, Type2WritesStreamHeaderAndBitmapHeader) {
    test::TTempFolder folder;
    const fs::path file = folder / "clip.avi";
    const TRiffImage image = MakeDvAvi({});
    test::WriteFile(file, image.Bytes);

    // Type 2 stores the codec twice, so exactly eight bytes change: the FourCC at strh +4 and
    // biCompression at strf +16.
    const TPatchResult result = PatchAviCodec(file, MakeFourCC("CDVC"));
    EXPECT_TRUE(result);
    EXPECT_EQ(result.Status, TPatchStatus::Written);
    EXPECT_EQ(Differences(image.Bytes, test::ReadFile(file)),
              Join(Span(image.At("strh0") + 4, 4), Span(image.At("strf0") + 16, 4)));
    EXPECT_EQ(ReadAviCodec(file), MakeFourCC("CDVC"));
    // The header parser reports the new FourCC as well, so the patched file stays readable.
    EXPECT_EQ(TAviParam(file).CodecFourCC(), "CDVC");

    // And back: the file is byte for byte what it was.
    EXPECT_TRUE(PatchAviCodec(file, kFccDvsd));
    EXPECT_EQ(ReadAviCodec(file), kFccDvsd);
    EXPECT_EQ(test::ReadFile(file), image.Bytes);
}

TEST(AviPatchCodec, Type1WritesOnlyTheStreamHeader) {
    test::TTempFolder folder;
    const fs::path file = folder / "type1.avi";
    TAviSpec recipe;
    recipe.Type = 1;
    recipe.AvixRiffs = 1;
    const TRiffImage image = MakeDvAvi(recipe);
    test::WriteFile(file, image.Bytes);

    // Success here does not depend on a byte actually changing.
    EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("dvsd")));  // unchanged value: no difference
    EXPECT_EQ(test::ReadFile(file), image.Bytes);
    EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("DVSD")));
    // Type 1 has no bitmap header, so only the four strh bytes differ.
    EXPECT_EQ(Differences(image.Bytes, test::ReadFile(file)), Span(image.At("strh0") + 4, 4));
    EXPECT_EQ(ReadAviCodec(file), MakeFourCC("DVSD"));
}

// Each rate is written as a scale over a fixed rate of 1000000. For 29.97, 1000000 / 29.97 =
// 33366.7 is stored as 33367, and 30000/1001 lands on the same value.
TEST(AviPatchFrameRate, WritesScaleAndRateOfTheVideoStreamOnly) {
    struct Case {
        double fps;
        std::uint32_t scale;
    } cases[] = {{25.0, 40000}, {29.97, 33367}, {30000.0 / 1001.0, 33367}, {50.0, 20000}};
    for (const Case& c : cases) {
        test::TTempFolder folder;
        const fs::path file = folder / "clip.avi";
        TAviSpec recipe;
        // Two audio streams follow the video stream; any change to their headers would show up as
        // a difference outside the eight bytes checked below.
        recipe.AudioStreams = 2;
        const TRiffImage image = MakeDvAvi(recipe);
        test::WriteFile(file, image.Bytes);

        EXPECT_TRUE(PatchAviFrameRate(file, c.fps)) << c.fps;
        const TBytes after = test::ReadFile(file);
        const std::uint64_t scalePos = image.At("strh0") + 20;
        EXPECT_EQ(test::Get32(after, scalePos), c.scale) << c.fps;
        EXPECT_EQ(test::Get32(after, scalePos + 4), 1000000u) << c.fps;
        for (std::uint64_t at : Differences(image.Bytes, after)) {
            EXPECT_GE(at, scalePos);
            EXPECT_LT(at, scalePos + 8);
        }
        // The tolerance is needed because 1000000 / 33367 is about 29.9697, not exactly 29.97.
        EXPECT_NEAR(TAviParam(file).VideoStream()->FrameRate(), c.fps, 0.001);
    }
}

TEST(AviPatchFrameRate, ScaleOfAFrameRate) {
    // The expected values match 1000000 / fps rounded: 25 gives 40000 and 1000000 gives 1.
    EXPECT_EQ(FrameRateScale(25), 40000u);
    EXPECT_EQ(FrameRateScale(29.97), 33367u);
    EXPECT_EQ(FrameRateScale(1000000), 1u);
    // These all map to 0: zero, negative, NaN and infinity, plus rates whose scale leaves 32 bits
    // (1e-4 gives 1e10) or rounds to nothing (3e6 gives 0.33).
    for (double bad :
         {0.0, -25.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-4, 3e6})
        EXPECT_EQ(FrameRateScale(bad), 0u) << bad;
}

TEST(AviPatchRefuses, NothingIsWrittenWhenInDoubt) {
    test::TTempFolder folder;
    const std::string text = "Ceci n'est pas une vidéo\n";
    auto junkFirst = test::Build({Chunk("JUNK", TBytes(4, 0))}).Bytes;
    const auto good = MakeDvAvi({}).Bytes;
    junkFirst.insert(junkFirst.end(), good.begin(), good.end());
    // A video stream header of 24 bytes: a codec, but no room for Rate.
    const TBytes shortStrh =
        test::Build(
            {Riff("AVI ",
                  {List("hdrl", {List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1,
                                                                               25, 0, 24))})}),
                   List("movi", {})})})
            .Bytes;
    // Six bytes hold the stream type but stop before the codec field at +4 to +8, and this file
    // has no movi at all.
    const TBytes tinyStrh =
        test::Build(
            {Riff("AVI ",
                  {List("hdrl", {List("strl", {Chunk("strh", test::StrhPayload("vids", "dvsd", 1,
                                                                               25, 0, 6))})})})})
            .Bytes;

    enum Op { Codec, Rate };
    struct Case {
        const char* name;
        TBytes bytes;
        Op op;
        double fps;
        TPatchStatus expected;
    } cases[] = {
        {"text file named .avi", TBytes(text.begin(), text.end()), Codec, 0,
         TPatchStatus::NoPosition},
        {"text file named .avi", TBytes(text.begin(), text.end()), Rate, 25,
         TPatchStatus::NoPosition},
        {"first chunk not RIFF", junkFirst, Codec, 0, TPatchStatus::NoPosition},
        {"audio only", AviOf({Strl("auds", "", test::WaveFormatPayload(2, 48000, 16))}).Bytes,
         Codec, 0, TPatchStatus::NoPosition},
        {"strh too short for Rate", shortStrh, Rate, 25, TPatchStatus::NoPosition},
        {"strh too short for a codec", tinyStrh, Codec, 0, TPatchStatus::NoPosition},
        {"frame rate 0", good, Rate, 0, TPatchStatus::BadValue},
        {"frame rate not a number", good, Rate, std::nan(""), TPatchStatus::BadValue},
    };
    // Every case must fail with the expected status and leave the file byte for byte unchanged;
    // the same path is rewritten for each case.
    for (const Case& c : cases) {
        const fs::path file = folder / "case.avi";
        test::WriteFile(file, c.bytes);
        const TPatchResult r = c.op == Codec ? PatchAviCodec(file, MakeFourCC("CDVC"))
                                             : PatchAviFrameRate(file, c.fps);
        EXPECT_FALSE(r) << c.name;
        EXPECT_EQ(r.Status, c.expected) << c.name;
        EXPECT_EQ(test::ReadFile(file), c.bytes) << c.name;
    }

    // A missing file is neither written nor created.
    const fs::path absent = folder / "absent.avi";
    // A missing file counts as NoPosition rather than OpenFailed, and ReadAviCodec answers 0 for
    // it.
    EXPECT_EQ(PatchAviCodec(absent, kFccDvsd).Status, TPatchStatus::NoPosition);
    EXPECT_EQ(PatchAviFrameRate(absent, 25).Status, TPatchStatus::NoPosition);
    EXPECT_EQ(ReadAviCodec(absent), 0u);
    EXPECT_FALSE(fs::exists(absent));

    // The codec still goes into the short header that holds one.
    const fs::path file = folder / "short.avi";
    test::WriteFile(file, shortStrh);
    // Only the rate field lies past the 24 bytes, so the codec patch succeeds on the same file
    // whose rate patch was refused.
    EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("CDVC")));
    EXPECT_EQ(ReadAviCodec(file), MakeFourCC("CDVC"));
}

TEST(AviPatchRefuses, WhatIsNoRegularFileIsNeverOpened) {
    test::TTempFolder folder;
    const fs::path fifo = folder / "capture.avi";
    // A plain blocking open for reading on this FIFO would wait for a writer that never comes, so
    // the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder / "folder.avi");
    // Special files report NotRegularFile, while a directory reports the system is_a_directory
    // code.
    const std::pair<fs::path, std::error_code> cases[] = {
        {fifo, TFileSourceError::NotRegularFile},
        {"/dev/null", TFileSourceError::NotRegularFile},
        {folder / "folder.avi", std::make_error_code(std::errc::is_a_directory)},
    };
    for (const auto& [name, error] : cases) {
        EXPECT_EQ(ScanAviHeaders(name), TAviHeaderPositions{}) << name;
        EXPECT_EQ(ReadAviCodec(name), 0u) << name;
        for (const TPatchResult& r : {PatchAviCodec(name, kFccDvsd), PatchAviFrameRate(name, 25)}) {
            EXPECT_EQ(r.Status, TPatchStatus::OpenFailed) << name;
            EXPECT_EQ(r.Error, error) << name;
        }
    }
    // The FIFO must still exist as a FIFO, so nothing replaced it with a regular file.
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST(AviPatchZeroTail, ZerosCoveredByTheRiffAreNotWalkedAndTheHeadersStillPatched) {
    test::TTempFolder folder;
    TAviSpec openDml;
    openDml.AvixRiffs = 2;
    for (const TAviSpec& recipe : {TAviSpec{}, openDml}) {
        const TRiffImage image = MakeDvAvi(recipe);
        // A 256 KiB run of zeros is added after the image. The scan must find the same positions
        // with at most two more reads, so it cannot step through the zeros.
        const TBytes tailed = test::WithZeroTail(image.Bytes, 256 * 1024);
        TMemorySource plainBytes(image.Bytes);
        TMemorySource tailedBytes(tailed);
        TCountingSource plainReads(plainBytes);
        TCountingSource tailedReads(tailedBytes);
        const TAviHeaderPositions plain = ScanAviHeaders(plainReads);
        EXPECT_EQ(ScanAviHeaders(tailedReads), plain);
        EXPECT_LE(tailedReads.Reads(), plainReads.Reads() + 2);

        const fs::path file = folder / "tail.avi";
        test::WriteFile(file, tailed);
        EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("CDVC")));
        EXPECT_TRUE(PatchAviFrameRate(file, 29.97));
        const std::uint64_t strh = image.At("strh0");
        const std::uint64_t compression = image.At("strf0") + 16;
        for (std::uint64_t at : Differences(tailed, test::ReadFile(file)))
            EXPECT_TRUE((at >= strh + 4 && at < strh + 8) || (at >= strh + 20 && at < strh + 28) ||
                        (at >= compression && at < compression + 4))
                << at;
    }
}

TEST(AviPatchReadOnly, RefusedUnlessAskedThenTheModeIsPutBackExactly) {
    test::TTempFolder folder;
    const fs::path file = folder / "locked.avi";
    const TRiffImage image = MakeDvAvi({});
    // Each mode lacks owner write. The second mode grants group write and the third owner execute,
    // so putting the mode back must restore the exact bit set.
    for (const fs::perms mode :
         {fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
          fs::perms::owner_read | fs::perms::group_read | fs::perms::group_write,
          fs::perms::owner_read | fs::perms::owner_exec}) {
        fs::remove(file);
        test::WriteFile(file, image.Bytes);
        fs::permissions(file, mode, fs::perm_options::replace);

        const TPatchResult refused = PatchAviCodec(file, MakeFourCC("CDVC"));
        EXPECT_EQ(refused.Status, TPatchStatus::ReadOnly);
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(test::ReadFile(file), image.Bytes);

        // LiftForWrite lets the patch through, and afterwards the mode reads back as it was
        // before.
        EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("CDVC"), TReadOnlyFile::LiftForWrite));
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(ReadAviCodec(file), MakeFourCC("CDVC"));

        EXPECT_TRUE(PatchAviFrameRate(file, 29.97, TReadOnlyFile::LiftForWrite));
        EXPECT_EQ(ModeOf(file), mode);
        EXPECT_EQ(test::Get32(test::ReadFile(file), image.At("strh0") + 20), 33367u);
    }

    // With nothing to patch the mode is not even touched.
    const fs::path text = folder / "text.avi";
    const std::string words = "texte";
    test::WriteFile(text, TBytes(words.begin(), words.end()));
    fs::permissions(text, fs::perms::owner_read, fs::perm_options::replace);
    // The text file has no positions, so NoPosition is returned before the mode is ever changed.
    EXPECT_EQ(PatchAviCodec(text, kFccDvsd, TReadOnlyFile::LiftForWrite).Status,
              TPatchStatus::NoPosition);
    EXPECT_EQ(ModeOf(text), fs::perms::owner_read);
}

TEST(AviPatchTruncated, SizesAreCutToTheEndOfTheFile) {
    test::TTempFolder folder;
    const fs::path file = folder / "cut.avi";
    TAviSpec recipe;
    recipe.AvixRiffs = 2;
    TRiffImage image = MakeDvAvi(recipe);
    // The cut falls 30 bytes into the first AVIX movi, so sizes declared further on reach past the
    // end of the file. Scanning must still find the strh, and patching must not grow the file.
    image.Bytes.resize(image.At("movi1") + 30);  // inside the first AVIX
    test::WriteFile(file, image.Bytes);

    EXPECT_EQ(ScanAviHeaders(file).CodecPos, static_cast<std::int64_t>(image.At("strh0") + 4));
    EXPECT_TRUE(PatchAviFrameRate(file, 25));
    EXPECT_TRUE(PatchAviCodec(file, MakeFourCC("CDVC")));
    const TBytes after = test::ReadFile(file);
    // Patching rewrites fields in place and never appends; the length must match the cut image.
    EXPECT_EQ(after.size(), image.Bytes.size());
    const std::uint64_t strh = image.At("strh0");
    const std::uint64_t compression = image.At("strf0") + 16;
    for (std::uint64_t at : Differences(image.Bytes, after))
        EXPECT_TRUE((at >= strh + 4 && at < strh + 8) || (at >= strh + 20 && at < strh + 28) ||
                    (at >= compression && at < compression + 4))
            << at;
    EXPECT_EQ(ReadAviCodec(file), MakeFourCC("CDVC"));
}

}  // namespace
}  // namespace tavrel
