// The header rewrites (time shift, aspect, datecode introduction), type 1
// and type 2: every frame that comes out is the frame that went in with only
// the packs the command changes rewritten, the sound streams are the
// source's, and the readers see the new date or aspect.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "CopyKit.h"
#include "support/RiffBuilder.h"
#include "support/RiffWalk.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// The number of DIF sequences in a frame, derived from its length; the pack writers need it to
// reach every sequence.
int Sequences(const TFrame& frame) {
    return SequencesForLength(frame.size());
}

// A recording that starts half an hour before midnight on the last day of 2009, so a one-hour
// shift crosses into a new day, month and year.
TClipSpec NewYearsEve(TDvAviType type) {
    TClipSpec recipe;
    recipe.Type = type;
    recipe.Recordings = {{Datecode(2009, 12, 31, 23, 30, 0), 60}};
    recipe.StartTimecode = {0, 10, 0, 0};
    recipe.DistinctPictures = 6;
    return recipe;
}

// One parameter of the rewrite test: the source (a shared test clip, or a recipe made in the
// test's folder), the rewrite requested, the change expected on each source frame, and the
// adjustment to what the readers must report.
struct TRewriteCase {
    const char* Name;
    std::optional<TTestClipId> Clip;  // else made in the test's folder
    TClipSpec Recipe;
    THeaderRewrite Rewrite;
    // What the command must do to a source frame (its index given).
    std::function<void(TFrame& frame, std::int64_t index)> Change;
    std::function<void(TExpectedDv& expected)> Read;
};

// The expected date after a one-hour shift: 23:30:00 on 2009-12-31 becomes 00:30:00 on 2010-01-01,
// plus one second for every 25 frames, so frame 37 carries 00:30:01.
void ShiftOneHour(TFrame& frame, std::int64_t index) {
    WriteDatecode(frame, Sequences(frame),
                  Datecode(2010, 1, 1, 0, 30, static_cast<int>(index / 25)));
}

void Wide(TFrame& frame, std::int64_t) {
    WriteAspect(frame, Sequences(frame), true);
}

void Narrow(TFrame& frame, std::int64_t) {
    WriteAspect(frame, Sequences(frame), false);
}

// From 25/12/2007 12:00:00, one PAL frame after the other, in the subcode
// and in the VAUX (where the clip has no date packs: beside the VAUX
// control pack), where every reader finds it.
void Running(TFrame& frame, std::int64_t index) {
    for (int s = 0; s < Sequences(frame); ++s) {
        std::uint8_t* seq = frame.data() + s * kDifSequenceSize;
        // Scanning starts at kSubcodeSlotsPerSequence, so the subcode slots are skipped. Keeping
        // slot + 2 below kPackSlotsPerSequence means both slots after a VAUX control pack exist.
        for (int slot = kSubcodeSlotsPerSequence; slot + 2 < kPackSlotsPerSequence; ++slot)
            if (seq[PackSlotOffset(slot)] == kPackVauxControl) {
                // A fatal failure here returns from Running only; gtest still marks the test
                // failed and the test goes on.
                ASSERT_EQ(seq[PackSlotOffset(slot + 1)], kPackEmpty);
                seq[PackSlotOffset(slot + 1)] = kPackRecDate;
                seq[PackSlotOffset(slot + 2)] = kPackRecTime;
            }
    }
    // Fills the date and time packs, starting at 12:00:00 on the first frame and adding one second
    // for every 25 frames.
    WriteDatecode(frame, Sequences(frame),
                  Datecode(2007, 12, 25, 12, 0, static_cast<int>(index / 25)));
}

// Each of these three helpers sets one field of an otherwise default rewrite.
THeaderRewrite Shift(double days) {
    THeaderRewrite r;
    r.TimeShiftDays = days;
    return r;
}
THeaderRewrite Aspect(bool wide) {
    THeaderRewrite r;
    r.Aspect16x9 = wide;
    return r;
}
THeaderRewrite Introduce(TDateTime start) {
    THeaderRewrite r;
    r.StartDatecode = start;
    return r;
}

// Cases that name a clip leave their recipe empty, because the test takes the clip's own recipe
// instead.
const TRewriteCase kCases[] = {
    {"ShiftType2", std::nullopt, NewYearsEve(TDvAviType::Type2), Shift(1.0 / 24), ShiftOneHour,
     [](TExpectedDv& e) { e.FirstDatecode = Datecode(2010, 1, 1, 0, 30, 0); }},
    {"ShiftType1", std::nullopt, NewYearsEve(TDvAviType::Type1), Shift(1.0 / 24), ShiftOneHour,
     [](TExpectedDv& e) { e.FirstDatecode = Datecode(2010, 1, 1, 0, 30, 0); }},
    {"WideType2",
     TTestClipId::Type2Pal43,
     {},
     Aspect(true),
     Wide,
     [](TExpectedDv& e) { e.Wide = true; }},
    {"WideType1Ntsc",
     TTestClipId::Type1Ntsc43,
     {},
     Aspect(true),
     Wide,
     [](TExpectedDv& e) { e.Wide = true; }},
    {"NarrowType2",
     TTestClipId::Type2Pal169,
     {},
     Aspect(false),
     Narrow,
     [](TExpectedDv& e) { e.Wide = false; }},
    {"NarrowType1",
     TTestClipId::Type1Pal169,
     {},
     Aspect(false),
     Narrow,
     [](TExpectedDv& e) { e.Wide = false; }},
    {"DatecodeIntoNone",
     TTestClipId::NoDatecode,
     {},
     Introduce(39441.5),
     Running,
     [](TExpectedDv& e) { e.FirstDatecode = Datecode(2007, 12, 25, 12, 0, 0); }},
};

class CopyRewrite : public ::testing::TestWithParam<TRewriteCase> {};

TEST_P(CopyRewrite, ChangesOnlyThePacksOfTheCommand) {
    const TRewriteCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString source;
    TClipSpec recipe = c.Recipe;
    // A shared clip is read in place; both its path and its recipe come from the clip set, so the
    // expectations follow that clip.
    if (c.Clip) {
        source = QPath(TestClip(*c.Clip).Path());
        recipe = TestClip(*c.Clip).Recipe;
    } else {
        source = dir.filePath("source.avi");
        ASSERT_TRUE(MakeTestClip(recipe, source));
    }
    const bool type1 = recipe.Type == TDvAviType::Type1;
    // Hashed before the run so the last check can show the source file was not written to.
    const QByteArray sourceHash = FileHash(source);
    const TAviContent before = ReadAvi(FsPath(source));
    ASSERT_TRUE(before.Ok) << before.Error;

    const QString destination = dir.filePath("out.avi");
    TConversionRequest request = CopyRequest(source, destination);
    request.Rewrite = c.Rewrite;
    // The rate comes from the recipe, or 0 when the recipe has no sound.
    request.AudioRate = recipe.Audio ? recipe.Audio->SampleRate : 0;
    // Only a datecode introduction adds the IOMB note, which the end of the test looks for.
    if (c.Rewrite.StartDatecode) request.Info.push_back({"IOMB", "Datecode introduit par Tavrel"});
    // Runs with the default timeout. Done must be true and the error empty before any output is
    // read.
    const TCopyRun r = RunCopy("BuildHeaderRewrite", std::move(request));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done) << "the rewrite did not end";
    ASSERT_TRUE(r.RunError.isEmpty()) << r.RunError.toStdString();

    const TAviContent after = ReadAvi(FsPath(destination));
    ASSERT_TRUE(after.Ok) << after.Error;
    EXPECT_EQ(after.Interleaved, type1) << "the file keeps its type";
    ASSERT_EQ(after.Frames.size(), before.Frames.size());
    // Each frame must equal its source frame after the case's change, byte for byte, sound blocks
    // included. DifferenceOutsideSound only locates the first differing byte outside sound for the
    // message, and gives an empty string when the frames differ only in sound.
    for (std::size_t i = 0; i < before.Frames.size(); ++i) {
        TFrame expected = before.Frames[i];
        c.Change(expected, static_cast<std::int64_t>(i));
        ASSERT_TRUE(after.Frames[i] == expected)
            << "frame " << i << ": " << DifferenceOutsideSound(after.Frames[i], expected);
    }
    // Separate sound streams, which only type 2 files carry, must come through with their rate and
    // every sample.
    ASSERT_EQ(after.Sound.size(), before.Sound.size());
    for (std::size_t s = 0; s < before.Sound.size(); ++s) {
        EXPECT_EQ(after.Rates[s], before.Rates[s]);
        EXPECT_EQ(DifferenceOfSound(before.Sound[s], after.Sound[s]), "") << "stream " << s;
    }

    TExpectedDv expected;
    expected.Interleaved = type1;
    expected.Ntsc = recipe.Ntsc;
    expected.Wide = recipe.Wide;
    expected.Frames = ClipFrameCount(recipe);
    expected.Rate = recipe.Audio ? recipe.Audio->SampleRate : 0;
    // Type 1 files have no separate audio stream, and neither does a recipe without sound.
    expected.SoundStreams = type1 || !recipe.Audio ? 0 : recipe.Audio->Streams;
    TDatecode d;
    // The first frame's date and timecode as the recipe writes them; the case's Read then replaces
    // whatever the rewrite changes.
    if (ClipDatecodeAt(recipe, 0, d)) expected.FirstDatecode = d;
    expected.FirstTimecode = ClipTimecodeAt(recipe, 0);
    c.Read(expected);
    ExpectReadersAgree(FsPath(destination), expected);

    // Looks for the IOMB chunk under the first RIFF's INFO list. Only the note's 29 characters are
    // compared, so anything after them in the chunk is ignored.
    if (c.Rewrite.StartDatecode) {
        // The note of the introduction is a chunk of the file's INFO list.
        TRiffFile riff(FsPath(destination));
        ASSERT_TRUE(riff.Ok()) << riff.Error();
        const TRiffChunk* info = riff.Riffs().front().Child("LIST", "INFO");
        ASSERT_NE(info, nullptr) << "no INFO list";
        const TRiffChunk* note = info->Child("IOMB");
        ASSERT_NE(note, nullptr) << "no IOMB chunk";
        const std::vector<std::uint8_t> text = riff.Read(note->DataOffset(), note->Size);
        EXPECT_EQ(std::string(text.begin(), text.end()).substr(0, 29),
                  "Datecode introduit par Tavrel");
    }
    // The source must hash the same as before the run.
    EXPECT_EQ(FileHash(source), sourceHash);
}

// Each instance is named after its case's Name.
INSTANTIATE_TEST_SUITE_P(Commands, CopyRewrite, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tavrel::test

namespace tavrel::test {
namespace {

// A "type 2 iavs" file, as some capture programs write: the interleaved DV
// stream beside a PCM stream of the same sound.
QString Type2Iavs(const QString& folder, const TAviContent& clip) {
    // Builds a two-stream AVI by hand, with one DV chunk and one PCM chunk per frame, each listed
    // in idx1 with its offset and size. The source must be PAL at 48 kHz: 48000 / 25 = 1920 stereo
    // samples per frame, 1920 × 4 = 7680 bytes per sound chunk, and pcm must hold that many
    // samples for every frame.
    const auto frames = static_cast<std::uint32_t>(clip.Frames.size());
    const TPcm& pcm = clip.Sound.front();
    std::vector<TChunk> movi;
    TBytes idx1;
    // idx1 offsets count from the movi list's type field, so the first chunk sits at 4. Each chunk
    // then takes an 8-byte header plus its payload padded to an even length, so a 7681-byte
    // payload takes 7690.
    std::uint32_t offset = 4;
    const auto add = [&](const char* id, TBytes payload) {
        PutFourCC(idx1, id);
        Put32(idx1, 0x10);
        Put32(idx1, offset);
        Put32(idx1, static_cast<std::uint32_t>(payload.size()));
        offset += 8 + static_cast<std::uint32_t>(payload.size() + (payload.size() & 1));
        movi.push_back(Chunk(id, std::move(payload)));
    };
    for (std::uint32_t i = 0; i < frames; ++i) {
        add("00db", clip.Frames[i]);
        // Frame i's sound starts at stereo sample i × 1920, which is element i × 3840 of the
        // interleaved buffer.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(pcm.data() + i * 1920 * 2);
        add("01wb", TBytes(bytes, bytes + 1920 * 4));
    }
    const TRiffImage image = Build(
        {Riff("AVI ",
              {List("hdrl",
                    {Chunk("avih", AvihPayload(40000, frames, 2, 720, 576)),
                     List("strl", {Chunk("strh", StrhPayload("iavs", "dvsd", 1, 25, frames)),
                                   Chunk("strf", DvInfoPayload(true))}),
                     List("strl", {Chunk("strh", StrhPayload("auds", "", 4, 192000, frames * 1920)),
                                   Chunk("strf", WaveFormatPayload(2, 48000, 16))})}),
               List("movi", std::move(movi)), Chunk("idx1", idx1)})});
    // A failed open is recorded as a failure, but the path is still returned.
    const QString path = folder + QStringLiteral("/iavs2.avi");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(image.Bytes.data()),
            static_cast<qint64>(image.Bytes.size()));
    return path;
}

// The repair gives a proper type 2 file (the DV video, every frame as it
// was, and the PCM stream as it was); a header rewrite keeps the interleaved
// layout, every frame with its sound.
TEST(CopyType2Iavs, RepairedAndRewrittenKeepTheirSoundStream) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The shared type 2 PAL clip supplies the frames and the sound stream.
    const TAviContent clip = ReadAvi(TestClip(TTestClipId::Type2Pal43).Path());
    ASSERT_TRUE(clip.Ok) << clip.Error;
    const QString source = Type2Iavs(dir.path(), clip);
    const TAviContent in = ReadAvi(FsPath(source));
    ASSERT_TRUE(in.Ok) << in.Error;
    // The file written by hand must read back as interleaved, with one separate sound stream.
    ASSERT_TRUE(in.Interleaved);
    ASSERT_EQ(in.Sound.size(), 1u);

    // The repair must give video-only DV with the same frames and the same samples.
    TConversionRequest repair = CopyRequest(source, dir.filePath("fixed.avi"));
    repair.AudioRate = 48000;
    TCopyRun r = RunCopy("BuildFixType2", std::move(repair));
    ASSERT_TRUE(r.Built) << r.BuildError.toStdString();
    ASSERT_TRUE(r.Done && r.RunError.isEmpty()) << r.RunError.toStdString();
    const TAviContent fixed = ReadAvi(FsPath(dir.filePath("fixed.avi")));
    ASSERT_TRUE(fixed.Ok) << fixed.Error;
    EXPECT_FALSE(fixed.Interleaved);
    EXPECT_TRUE(fixed.Frames == in.Frames);
    ASSERT_EQ(fixed.Sound.size(), 1u);
    EXPECT_EQ(DifferenceOfSound(in.Sound[0], fixed.Sound[0]), "");

    // The rewrite sets the aspect to 16:9 while the layout stays interleaved.
    TConversionRequest wide = CopyRequest(source, dir.filePath("wide.avi"));
    wide.AudioRate = 48000;
    wide.Rewrite.Aspect16x9 = true;
    r = RunCopy("BuildHeaderRewrite", std::move(wide));
    // Built is not asserted on its own here, so the build error is streamed together with the run
    // error.
    ASSERT_TRUE(r.Done && r.RunError.isEmpty())
        << r.BuildError.toStdString() << r.RunError.toStdString();
    const TAviContent out = ReadAvi(FsPath(dir.filePath("wide.avi")));
    ASSERT_TRUE(out.Ok) << out.Error;
    EXPECT_TRUE(out.Interleaved) << "the file keeps its layout";
    ASSERT_EQ(out.Frames.size(), in.Frames.size());
    for (std::size_t i = 0; i < in.Frames.size(); ++i) {
        TFrame expected = in.Frames[i];
        WriteAspect(expected, Sequences(expected), true);
        ASSERT_TRUE(out.Frames[i] == expected) << "frame " << i;
    }
    // The sound carried inside the frames is decoded from input and output and must match stream
    // for stream.
    EXPECT_EQ(DvSound(out.Frames), DvSound(in.Frames));
}

}  // namespace
}  // namespace tavrel::test
