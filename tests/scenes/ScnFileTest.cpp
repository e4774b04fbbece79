/*
 * Checks the scene-file reader and writer against byte layouts assembled here by hand. The helpers
 * build a header and scene records from fixed bytes, little-endian integers and length-prefixed
 * UTF-16 string blocks. Tests either compare what TwriteScene writes with these bytes or feed the
 * bytes to ReadScnFile. Each test gets a temporary folder holding a video path and the .scn path
 * derived from it. The last tests load and save a whole TSceneList through LoadSceneList and
 * SaveSceneList, check which origin is reported, and check that a refused save leaves the old file
 * as it was.
 */
#include "scenes/ScnFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "scenes/SceneList.h"
#include "scenes/WriteScene.h"

namespace tavrel {
namespace {

// Scene files built by hand from the layout, independently of the writer.
QByteArray Hex(const char* hex) {
    // QByteArray::fromHex skips characters that are not hex digits, so spaces inside the literals
    // only group bytes; the header's first literal gives 14 bytes.
    return QByteArray::fromHex(hex);
}

// Little-endian: 250 gives fa 00 00 00, and the offset -5 cast to uint32 gives fb ff ff ff.
QByteArray U32(std::uint32_t v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return b;
}

// Keeps the low two bytes of the little-endian U32, so values above 0xFFFF lose their high half;
// used for UTF-16 units and the scene count.
QByteArray U16(std::uint16_t v) {
    return U32(v).left(2);
}

// A string block is a fixed three-byte marker, then one length byte counting UTF-16 units
// (text.size() is cut to 8 bits), then each unit as two little-endian bytes; "x" takes 3 + 1 + 2 =
// 6 bytes.
QByteArray Wide(const QString& text) {
    QByteArray b = Hex("fffeff");
    b.append(static_cast<char>(text.size()));
    for (QChar c : text) b.append(U16(c.unicode()));
    return b;
}

// Fixed bytes, the "SourceTape" tag, the video path as a string block, more fixed bytes, then the
// scene count; with a 40-unit path the count lands at 14 + 10 + 4 + 80 + 8 = 116.
QByteArray Header(const QString& path, std::uint16_t count) {
    return Hex("63260100040000 00ffff03000a00") + "SourceTape" + Wide(path) +
           Hex("00000000 00000c00") + U16(count);
}

// The first record repeats the video path and stores frame 0 and the end. Flag A (0x80) announces
// a trailing title block and flag B (0x40) a trailing 32-bit offset, which comes before the title
// when both are present. Because the flags follow the arguments, a stored zero offset can only be
// made by editing the bytes afterwards.
QByteArray FirstRecord(const QString& path, std::uint32_t end, std::int32_t offset = 0,
                       const QString& title = {}) {
    const char flagA = title.isEmpty() ? 0 : char(0x80);
    const char flagB = offset == 0 ? 0 : 0x40;
    QByteArray b = Hex("ffff01000400") + "Clip" + Hex("50");
    b.append(flagA).append(flagB).append('\0');
    b += Hex("ffff01000500") + "Scene" + Hex("00") + U32(0) + U32(end) + Hex("000000000180") +
         Wide(path) + U32(0) + U32(0) + U32(end);
    if (offset != 0) b += U32(static_cast<std::uint32_t>(offset));
    if (!title.isEmpty()) b += Wide(title);
    return b;
}

// A later record stores the start and the frame count instead of the end, so scene 250..400 is
// NextRecord(250, 150). An empty string block stands where the first record has the path, and the
// flags, offset and title follow the FirstRecord rule.
QByteArray NextRecord(std::uint32_t start, std::uint32_t count, std::int32_t offset = 0,
                      const QString& title = {}) {
    QByteArray b = Hex("0380f0");
    b.append(title.isEmpty() ? '\0' : char(0x80)).append(offset == 0 ? '\0' : char(0x40));
    b += Hex("000580") + Hex("fffeff00") + U32(start) + U32(count) + Hex("000000000700") +
         U32(start) + U32(count) + U32(start);
    if (offset != 0) b += U32(static_cast<std::uint32_t>(offset));
    if (!title.isEmpty()) b += Wide(title);
    return b;
}

// Returns an empty array when the file cannot be opened, so a missing file simply compares unequal
// to any expected content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// The ASSERT macros return only from this void helper, so a failed write does not by itself stop
// the calling test.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TSceneClass MakeScene(std::uint32_t start, std::uint32_t end, const QString& title = {},
                      const QString& subtitle = {}, std::int32_t offset = 0) {
    TSceneClass s(start, end);
    s.Title = title;
    s.Subtitle = subtitle;
    s.ThumbnailOffset = offset;
    return s;
}

class ScnFileTest : public ::testing::Test {
  protected:
    // Both paths point into the temporary folder, which is removed with the fixture, so each test
    // starts with no .scn file.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        video = dir.filePath(QStringLiteral("cassette1.avi"));
        scn = dir.filePath(QStringLiteral("cassette1.scn"));
    }
    QTemporaryDir dir;
    QString video;
    QString scn;
};

// Only what follows the last dot of the file name is replaced, never a dot in a folder name. A
// name without an extension gets one appended, and the case of "AVI" does not matter.
TEST(ScnFilePath, ExtensionRule) {
    EXPECT_EQ(ScnFilePath("/films/cassette1.avi"), "/films/cassette1.scn");
    EXPECT_EQ(ScnFilePath("/films/cassette1"), "/films/cassette1.scn");
    EXPECT_EQ(ScnFilePath("/films.2003/cassette1"), "/films.2003/cassette1.scn");
    EXPECT_EQ(ScnFilePath("/films/a.b.AVI"), "/films/a.b.scn");
    EXPECT_EQ(ReplaceExtension("/films/cassette1.avi", "_scn.txt"), "/films/cassette1_scn.txt");
}

// A title with an empty subtitle is stored as "Anniversaire\r\n" and an empty title with a
// subtitle as "\r\nPlage". A scene with neither has no title block and flag A clear. The writer is
// scoped so that it is destroyed before the file is read.
TEST_F(ScnFileTest, WrittenFileMatchesTheLayoutByteForByte) {
    {
        TwriteScene writer(video);
        EXPECT_TRUE(writer.WriteScene(MakeScene(0, 250, "Anniversaire", "")));
        EXPECT_TRUE(writer.WriteScene(MakeScene(250, 400, "", "", 37)));
        EXPECT_TRUE(writer.WriteScene(MakeScene(400, 1000, "", "Plage", -5)));
        EXPECT_TRUE(writer.Close());
        EXPECT_FALSE(writer.Failed());
    }
    const QByteArray expected = Header(video, 3) + FirstRecord(video, 250, 0, "Anniversaire\r\n") +
                                NextRecord(250, 150, 37) + NextRecord(400, 600, -5, "\r\nPlage");
    EXPECT_EQ(ReadAll(scn).toHex(' '), expected.toHex(' '));
}

// A first scene starting at frame 12 is still stored from frame 0 to its end.
TEST_F(ScnFileTest, FirstRecordIsWrittenFromFrameZero) {
    {
        TwriteScene writer(video);
        writer.WriteScene(MakeScene(12, 90));
        EXPECT_TRUE(writer.Close());
    }
    EXPECT_EQ(ReadAll(scn), Header(video, 1) + FirstRecord(video, 90));
}

TEST_F(ScnFileTest, CountIsWrittenOnceTheFileIsWhole) {
    // A 40-character path puts the count at 36 + 2 × 40.
    QString path = dir.path() + QStringLiteral("/");
    // The v padding brings the whole path to exactly 40 units, which the assertion below confirms
    // before the byte position 116 is relied on.
    path += QString(40 - path.size() - 4, QLatin1Char('v')) + QStringLiteral(".avi");
    ASSERT_EQ(path.size(), 40);
    const QString scnPath = ScnFilePath(path);

    TwriteScene writer(path);
    const std::uint32_t starts[] = {0, 100, 200};
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(writer.WriteScene(MakeScene(starts[k], starts[k] + 100)));
        // No file exists between scenes; it appears only on Close, with the final count at bytes
        // 116 and 117.
        EXPECT_FALSE(QFile::exists(scnPath)) << "no scene file before it is whole";
    }
    EXPECT_EQ(writer.Count(), 3);
    ASSERT_TRUE(writer.Close());
    const QByteArray bytes = ReadAll(scnPath);
    ASSERT_GE(bytes.size(), 118);
    EXPECT_EQ(bytes.mid(116, 2), U16(3));
    TSceneList list;
    EXPECT_TRUE(ReadScnFile(scnPath, list));
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(writer.Close()) << "a second Close changes nothing";
    EXPECT_EQ(ReadAll(scnPath), bytes);
}

// The stored path differs from the video's, and the reader still accepts the file. A title block
// containing CR LF splits into title and subtitle, numbers are 1-based, and DetailsReady stays
// false after reading.
TEST_F(ScnFileTest, ReadsAHandBuiltFile) {
    const QString otherPath =
        QStringLiteral("D:\\Films\\cassette1.avi");  // as another program wrote it
    WriteAll(scn, Header(otherPath, 3) + FirstRecord(otherPath, 250, 0, "Anniversaire\r\nDe Léa") +
                      NextRecord(250, 150, 37) + NextRecord(400, 600, 0, "\r\nPlage"));
    TSceneList list;
    ASSERT_TRUE(ReadScnFile(scn, list));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.DisplayText(0), "Scène 1: Anniversaire");
    EXPECT_EQ(list.Scene(0).Subtitle, "De Léa");
    EXPECT_EQ(list.Scene(0).StartFrame, 0u);
    EXPECT_EQ(list.Scene(0).EndFrame, 250u);
    EXPECT_EQ(list.Scene(1).StartFrame, 250u);
    EXPECT_EQ(list.Scene(1).EndFrame, 400u);
    EXPECT_EQ(list.Scene(1).ThumbnailOffset, 37);
    EXPECT_EQ(list.Scene(1).Title, "");
    EXPECT_EQ(list.DisplayText(1), "Scène 2: ");
    EXPECT_EQ(list.Scene(2).Title, "");
    EXPECT_EQ(list.Scene(2).Subtitle, "Plage");
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(list.Scene(k).Number, k + 1);
        EXPECT_FALSE(list.Scene(k).DetailsReady);
    }
}

TEST_F(ScnFileTest, SingleRecordAndStoredZeroOffset) {
    // N = 1: exactly one scene. A stored 0 under flag B reads as 0.
    QByteArray bytes = Header(video, 1) + FirstRecord(video, 75, 1);
    // Builds the record with offset 1 so that flag B is set, then overwrites its last four bytes,
    // which hold the offset, with 0.
    bytes.replace(bytes.size() - 4, 4, U32(0));
    WriteAll(scn, bytes);
    TSceneList list;
    ASSERT_TRUE(ReadScnFile(scn, list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Scene(0).EndFrame, 75u);
    EXPECT_EQ(list.Scene(0).ThumbnailOffset, 0);
}

TEST_F(ScnFileTest, TitleLinesAndSingleByteStrings) {
    struct Case {
        QByteArray stored;  // the string block of the title
        const char* title;
        const char* subtitle;
    };
    auto single = [](const QByteArray& text) { return char(text.size()) + text; };
    auto longForm = [](const QByteArray& text) { return Hex("ff") + U16(text.size()) + text; };
    // Only two lines count: CR or LF alone splits them, a third line is dropped, and an empty
    // second line gives an empty subtitle. A single-byte block is read as UTF-8 when valid and
    // otherwise as Windows-1252, as the 0x80 byte giving € shows; an ff byte followed by a 16-bit
    // length is the long form.
    const Case cases[] = {
        {Wide("Un\rDeux\nTrois"), "Un", "Deux"},
        {Wide("Un\n\nTrois"), "Un", ""},
        {Wide("Seul"), "Seul", ""},
        {single("No\xc3\xabl\r\nF\xc3\xaate"), "Noël", "Fête"},  // UTF-8
        {single("No\xebl\r\nF\xeate \x80"), "Noël", "Fête €"},   // Windows-1252
        {longForm("Ann\xe9"
                  "e 2003"),
         "Année 2003", ""},       // long single-byte form
        {Hex("ff0000"), "", ""},  // long form of length 0
        {Hex("fffeff00"), "", ""},
    };
    for (const Case& c : cases) {
        // A record built with the title "x" has flag A set; chopping the 6-byte block of "x"
        // leaves that record open for the block under test.
        QByteArray record = FirstRecord(video, 10, 0, "x");
        record.chop(Wide("x").size());
        WriteAll(scn, Header(video, 1) + record + c.stored);
        TSceneList list;
        ASSERT_TRUE(ReadScnFile(scn, list)) << c.title;
        EXPECT_EQ(list.Scene(0).Title, QString::fromUtf8(c.title));
        EXPECT_EQ(list.Scene(0).Subtitle, QString::fromUtf8(c.subtitle));
    }
    // Bytes 0x93, 0x94 and 0x9c map to their Windows-1252 characters rather than to Latin-1
    // control codes.
    EXPECT_EQ(DecodeSingleByteText("\x93Oui\x94 \x9c"), QString::fromUtf8("“Oui” œ"));
}

TEST_F(ScnFileTest, TruncatedAndForeignFiles) {
    const QByteArray whole = Header(video, 3) + FirstRecord(video, 250) + NextRecord(250, 150) +
                             NextRecord(400, 600, 12, "Fin");
    const qsizetype third =
        Header(video, 3).size() + FirstRecord(video, 250).size() + NextRecord(250, 150).size();
    // Cut in the middle of record 3, and where only the offset and the
    // title that its flags announce are missing (14 bytes), or part of them.
    for (qsizetype cut :
         {third + 10, third + 30, whole.size() - 14, whole.size() - 10, whole.size() - 1}) {
        // Every cut leaves the first two records whole, so the reader reports failure yet keeps
        // those two scenes. whole.size() - 14 removes exactly the 4-byte offset and the 10-byte
        // "Fin" block (3 + 1 + 2 × 3).
        WriteAll(scn, whole.left(cut));
        TSceneList list;
        EXPECT_FALSE(ReadScnFile(scn, list)) << cut;
        EXPECT_EQ(list.Count(), 2) << cut;
    }
    WriteAll(scn, whole);
    TSceneList list;
    EXPECT_TRUE(ReadScnFile(scn, list));
    EXPECT_EQ(list.Count(), 3);

    // Files of other kinds, or none at all.
    for (const QByteArray& foreign :
         {QByteArray(), QByteArray("Ceci n'est pas un fichier scn.\r\n"), Header(video, 2)}) {
        // The same list is reused, so a count of 0 shows that each failed read drops the earlier
        // scenes; a header announcing 2 scenes with no records fails as well.
        WriteAll(scn, foreign);
        EXPECT_FALSE(ReadScnFile(scn, list));
        EXPECT_EQ(list.Count(), 0);
    }
    EXPECT_FALSE(ReadScnFile(dir.filePath("absent.scn"), list));
}

TEST_F(ScnFileTest, LongStringsAreRefusedNotTruncated) {
    // Stale content that a refused write must leave in place.
    WriteAll(scn, "old");
    // A path of 255 units: no file is touched.
    const QString longVideo = dir.path() + QStringLiteral("/") +
                              QString(255 - dir.path().size() - 5, QLatin1Char('x')) +
                              QStringLiteral(".avi");
    ASSERT_EQ(longVideo.size(), 255);
    {
        // The path alone is too long, so the writer fails at construction and every later call
        // returns false.
        TwriteScene writer(longVideo);
        EXPECT_TRUE(writer.Failed());
        EXPECT_TRUE(writer.ErrorText().contains(QStringLiteral("trop long")));
        EXPECT_FALSE(writer.WriteScene(MakeScene(0, 10)));
        EXPECT_FALSE(writer.Close());
    }
    EXPECT_FALSE(QFile::exists(ScnFilePath(longVideo)));

    // A title + CR LF + subtitle of 254 units fits; 255 is refused, and the
    // writer then stops and says so, leaving the previous file alone.
    TwriteScene writer(video);
    // 252 + 2 for CR LF = 254 units fits, while 200 + 2 + 53 = 255 does not.
    EXPECT_TRUE(writer.WriteScene(MakeScene(0, 10, QString(252, 'a'))));
    EXPECT_FALSE(writer.WriteScene(MakeScene(10, 20, QString(200, 'a'), QString(53, 'b'))));
    EXPECT_TRUE(writer.ErrorText().contains(QStringLiteral("scène 2")));
    // After one refusal the writer stays failed: later scenes and Close are refused, and the old
    // file keeps "old".
    EXPECT_FALSE(writer.WriteScene(MakeScene(20, 30)));
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(ReadAll(scn), "old");

    // What fits is written whole.
    TwriteScene fits(video);
    EXPECT_TRUE(fits.WriteScene(MakeScene(0, 10, QString(252, 'a'))));
    EXPECT_TRUE(fits.Close());
    TSceneList list;
    EXPECT_TRUE(ReadScnFile(scn, list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Scene(0).Title, QString(252, 'a'));
}

// Both failures show at construction, before any scene is written: a missing folder, and a folder
// sitting at the .scn path, whose path the error text then names.
TEST_F(ScnFileTest, FileThatCannotBeCreatedIsReported) {
    TwriteScene missingFolder(dir.filePath("absent/video.avi"));
    EXPECT_TRUE(missingFolder.Failed());
    EXPECT_FALSE(missingFolder.WriteScene(MakeScene(0, 10)));

    ASSERT_TRUE(QDir(dir.path()).mkdir("cassette1.scn"));  // a folder in the way
    TwriteScene blocked(video);
    EXPECT_TRUE(blocked.Failed());
    EXPECT_TRUE(blocked.ErrorText().contains(scn));
}

// Loading and saving the list of the edited video.
class SceneListFileTest : public ScnFileTest {
  protected:
    // The record is marked unanalysed and given 25 fps and 1500 frames, so a single scene spans 60
    // seconds.
    void SetUp() override {
        ScnFileTest::SetUp();
        record = std::make_unique<TaviFichier>(video, TaviFichier::TUnanalysed{});
        record->Fps = 25;
        record->FrameCount = 1500;
        record->Width = 720;
        record->Height = 540;
    }
    std::unique_ptr<TaviFichier> record;
};

TEST_F(SceneListFileTest, LoadsTheSingleSceneTheFileOrTheErrorEntry) {
    TSceneList list;
    // With no .scn file, the list holds one scene covering all 1500 frames (1500 / 25 = 60 s,
    // shown as "01:00.00") and is not marked modified.
    EXPECT_EQ(LoadSceneList(list, *record, TSettings()), TSceneListOrigin::SingleScene);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.DisplayText(0), "1: Scène unique");
    EXPECT_EQ(list.Scene(0).Subtitle, "correspondant à vidéo non analysée");
    EXPECT_EQ(list.Scene(0).EndFrame, 1500u);
    EXPECT_EQ(list.Scene(0).Number, 1);
    EXPECT_EQ(list.Scene(0).DurationText, "01:00.00");
    EXPECT_EQ(list.Scene(0).ThumbnailSize, QSize(320, 240));
    EXPECT_FALSE(list.Modified());

    const QByteArray whole =
        Header(video, 3) + FirstRecord(video, 250) + NextRecord(250, 150) + NextRecord(400, 1100);
    WriteAll(scn, whole);
    // Scene 2 runs 150 frames, 150 / 25 = 6 s, shown as "06.00".
    EXPECT_EQ(LoadSceneList(list, *record, TSettings()), TSceneListOrigin::ScnFile);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Scene(1).DurationText, "06.00");

    // Cutting 20 bytes breaks the third record. The two complete scenes are kept, and an error
    // entry numbered 0 with frames 0..0 takes the third place.
    WriteAll(scn, whole.left(whole.size() - 20));
    EXPECT_EQ(LoadSceneList(list, *record, TSettings()), TSceneListOrigin::ScnFileError);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.DisplayText(2), "1: Erreur dans le fichier scn");
    EXPECT_EQ(list.Scene(2).StartFrame, 0u);
    EXPECT_EQ(list.Scene(2).EndFrame, 0u);
    EXPECT_EQ(list.Scene(2).Number, 0);
}

TEST_F(SceneListFileTest, SavesAndRefusesBeforeTouchingTheOldFile) {
    TSceneList list;
    LoadSceneList(list, *record, TSettings());
    // The single scene's title and subtitle are saved joined by CR LF, with the offset of 40 under
    // flag B, and a successful save clears Modified.
    list.Scene(0).ThumbnailOffset = 40;
    list.SetModified(true);
    QString error;
    ASSERT_TRUE(SaveSceneList(list, video, &error)) << error.toStdString();
    EXPECT_FALSE(list.Modified());
    const QByteArray saved = ReadAll(scn);
    EXPECT_EQ(saved,
              Header(video, 1) + FirstRecord(video, 1500, 40,
                                             "Scène unique\r\ncorrespondant à vidéo non analysée"));

    // A 300-unit title is refused before the old file is touched, and the list stays modified.
    list.Scene(0).Title = QString(300, 'x');
    list.SetModified(true);
    EXPECT_FALSE(SaveSceneList(list, video, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("trop longs")));
    EXPECT_TRUE(list.Modified());
    EXPECT_EQ(ReadAll(scn), saved);
}

}  // namespace
}  // namespace tavrel
