// The catalogue's commands on real DV clips written by the program itself.
#include <sys/stat.h>

#include <QCryptographicHash>

#include "CatalogueFixture.h"
#include "avi/AviPatch.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "support/ContentClips.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// Fixture whose clips are real files, so each command's effect is checked on disk through hashes,
// permission bits and the bytes it wrote.
class CatalogueClipTest : public CatalogueTest {
  protected:
    // A copy of a clip in the test's folder, listed and selected.
    std::shared_ptr<TAfficherFichier> Clip(TTestClipId id) {
        // Copies the clip into the test's folder under its own file name, so commands change the
        // copy and never the shared clip. The entry is then analysed with the fixture's settings
        // and selected.
        const TTestClip& clip = TestClip(id);
        const QString copy = Path(QString::fromUtf8(clip.FileName));
        EXPECT_TRUE(QFile::copy(QString::fromStdString(clip.Path().string()), copy));
        auto record = std::make_shared<TAfficherFichier>(copy, Analyser(), settings);
        Select(record);
        return record;
    }
    // SHA-1 of the whole file, read through the open device. A file that cannot be opened gives an
    // empty array, so two unreadable files would compare equal.
    static QByteArray Hash(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(&f);
        return hash.result();
    }
    // Permission bits only, masked with 07777 to drop the file-type bits of st_mode; 0 when stat
    // fails.
    static unsigned Mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Goes through QFile::encodeName so non-ASCII names map to the bytes the filesystem holds.
    static std::filesystem::path Native(const QString& path) {
        return std::filesystem::path(QFile::encodeName(path).toStdString());
    }
};

// With the clip asserted at 25 frames per second, an interval of "1" cuts scenes 25 frames long.
TEST_F(CatalogueClipTest, ScnByIntervalsCutsTheClipIntoEqualRanges) {
    auto record = Clip(TTestClipId::Type2Pal43);
    const std::uint32_t frames =
        static_cast<std::uint32_t>(TestClip(TTestClipId::Type2Pal43).FrameCount());
    ASSERT_EQ(record->FrameCount, static_cast<std::int32_t>(frames));
    ASSERT_EQ(record->Fps, 25);
    Run("CreerScnByIntervalle", {"1"});
    EXPECT_TRUE(user.Errors.isEmpty());

    TSceneList scenes;
    ASSERT_TRUE(ReadScnFile(ScnFilePath(record->FullName), scenes));
    // One scene per started second, by rounding up: a 260-frame clip gives (260 + 24) / 25 = 11
    // scenes.
    ASSERT_EQ(scenes.Count(), static_cast<int>((frames + 24) / 25));
    for (int i = 0; i < scenes.Count(); ++i) {
        EXPECT_EQ(scenes.Scene(i).StartFrame, 25u * i);
        // Scene i covers 25·i up to 25·(i+1), the last cut short at the clip's end: with 260
        // frames, scene 10 runs from 250 to 260.
        EXPECT_EQ(scenes.Scene(i).EndFrame, std::min(25u * (i + 1), frames));
    }
    // The entry was read again and now has its scene file.
    auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->HasScn);
    EXPECT_EQ(user.ProgressStarts, 1);
    EXPECT_EQ(user.Progress.value(0), static_cast<int>(frames));
    EXPECT_EQ(user.Progress.last(), static_cast<int>(frames));  // the file is whole
}

// The file is made 0440 before the patch; the codec must change while the mode stays as it was.
TEST_F(CatalogueClipTest, CodecPatchOnAReadOnlyFileKeepsItsMode) {
    auto record = Clip(TTestClipId::Type2Pal43);
    ASSERT_TRUE(
        QFile::setPermissions(record->FullName, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // One Oui answers the single confirmation asked for this one file.
    user.Answers = {TAnswer::Oui};
    Run("ModifierCodec", {"DVSD"});
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0], "Voulez-vous changer le codec \"" + record->Codec +
                                     "\" de type2-pal-4x3.avi en \"DVSD\" ?");
    EXPECT_TRUE(user.Errors.isEmpty());
    EXPECT_EQ(ReadAviCodec(Native(record->FullName)), MakeFourCC('D', 'V', 'S', 'D'));
    EXPECT_EQ(Mode(record->FullName), 0440u);
    // The host records exactly this file as released, and the list holds a fresh entry for it
    // afterwards.
    EXPECT_EQ(host.Released, QStringList{record->FullName});
    EXPECT_NE(list.Item(0).get(), record.get());  // reloaded
}

TEST_F(CatalogueClipTest, FrameRatePatchWritesScaleAndRate) {
    auto record = Clip(TTestClipId::Type2Pal43);
    user.Answers = {TAnswer::Oui};
    Run("FrequenceVideo", {"29.97"});
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0],
              "Voulez-vous changer la fréquence 25 de type2-pal-4x3.avi en 29.97 ?");
    EXPECT_TRUE(user.Errors.isEmpty());
    const TAviHeaderPositions where = ScanAviHeaders(Native(record->FullName));
    ASSERT_GE(where.ScalePos, 0);
    QFile f(record->FullName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(f.seek(where.ScalePos));
    const QByteArray bytes = f.read(8);
    // Reads four bytes at the given offset as a little-endian unsigned value: bytes 01 00 00 00
    // give 1.
    const auto u32 = [&](int at) {
        return quint32(quint8(bytes[at])) | quint32(quint8(bytes[at + 1])) << 8 |
               quint32(quint8(bytes[at + 2])) << 16 | quint32(quint8(bytes[at + 3])) << 24;
    };
    EXPECT_EQ(u32(0), 33367u);
    EXPECT_EQ(u32(4), kPatchedRate);
}

// Two clips get one unreadable frame rate, then a codec that is not four characters. Each attempt
// fails once per file, and both files keep their exact bytes.
TEST_F(CatalogueClipTest, UnparsableValuesLeaveTheFilesUntouched) {
    auto first = Clip(TTestClipId::Type2Pal43);
    auto second = Clip(TTestClipId::Type2Pal169);
    const QByteArray before1 = Hash(first->FullName);
    const QByteArray before2 = Hash(second->FullName);
    user.Answers = {TAnswer::OuiATous};
    Run("FrequenceVideo", {"vingt-cinq"});
    // Both files were tried: the run went on after the first failure.
    ASSERT_EQ(user.Errors.size(), 2);
    EXPECT_EQ(user.Errors[0].first,
              first->FullName +
                  " : « vingt-cinq » n'est pas une fréquence d'images valide ; le "
                  "fichier n'a pas été modifié.");
    // Both entries are selected before the codec command, whose two failures bring the error count
    // to 4.
    list.SelectAll(true);
    user.Answers = {TAnswer::OuiATous};
    Run("ModifierCodec", {"TROPLONG"});
    EXPECT_EQ(user.Errors.size(), 4);
    EXPECT_EQ(Hash(first->FullName), before1);
    EXPECT_EQ(Hash(second->FullName), before2);
}

// On a type 1 clip the frame-rate command asks nothing and leaves the file's bytes unchanged.
TEST_F(CatalogueClipTest, FrameRateIsNotOfferedForType1) {
    auto record = Clip(TTestClipId::Type1Pal169);
    const QByteArray before = Hash(record->FullName);
    Run("FrequenceVideo", {"30"});
    EXPECT_TRUE(user.Questions.isEmpty());
    EXPECT_EQ(Hash(record->FullName), before);
}

// The scene file by datecode and the subtitle file run the conversion
// module's pipelines; without them the commands say why and write nothing.
// The scene file as its byte layout gives it, written out by hand: the
// scenes of a clip whose recordings start at the given frames.
QByteArray ExpectedScnFile(const QString& videoPath, const std::vector<std::uint32_t>& starts,
                           std::uint32_t frameCount) {
    // Lays out the expected scene file in order: fixed header bytes, the video path, the scene
    // count, a first record, then one record per later start.
    QByteArray b;
    auto u8 = [&b](std::initializer_list<int> bytes) {
        for (int v : bytes) b.append(static_cast<char>(v));
    };
    // Little-endian: u16 writes the low byte first and u32 the low half first, so 0x00010203
    // becomes 03 02 01 00.
    auto u16 = [&b](std::uint32_t v) { b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // A string is a marker, a single length byte, then its UTF-16 code units. Because the length
    // takes one byte, the layout holds for texts up to 255 characters.
    auto wide = [&](const QString& text) {
        u8({0xFF, 0xFE, 0xFF, static_cast<int>(text.size())});
        for (QChar c : text) u16(c.unicode());
    };
    u8({0x63, 0x26, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00});
    b.append("SourceTape");
    wide(videoPath);
    u8({0, 0, 0, 0, 0, 0, 0x0C, 0});
    u16(static_cast<std::uint32_t>(starts.size()));
    // A scene ends where the next starts, and the last ends at frameCount: starts {0, 100} with
    // 260 frames end at 100 and 260.
    auto endOf = [&](std::size_t i) { return i + 1 < starts.size() ? starts[i + 1] : frameCount; };
    // Record 1, no title and no picture choice.
    u8({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00});
    b.append("Clip");
    u8({0x50, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x05, 0x00});
    b.append("Scene");
    u8({0x00});
    // The first scene is written from frame 0 whatever starts[0] holds; only the later starts are
    // read from the vector.
    u32(0);
    u32(endOf(0));
    u8({0, 0, 0, 0, 0x01, 0x80});
    wide(videoPath);
    u32(0);
    u32(0);
    u32(endOf(0));
    // Each later scene gets its start and frame count, with the start written three times: for
    // starts {0, 100} and 260 frames, scene 2 holds 100 and 160.
    for (std::size_t i = 1; i < starts.size(); ++i) {
        u8({0x03, 0x80, 0xF0, 0x00, 0x00, 0x00, 0x05, 0x80, 0xFF, 0xFE, 0xFF, 0x00});
        const std::uint32_t count = endOf(i) - starts[i];
        u32(starts[i]);
        u32(count);
        u8({0, 0, 0, 0, 0x07, 0x00});
        u32(starts[i]);
        u32(count);
        u32(starts[i]);
    }
    return b;
}

// Three recordings give three scenes, each starting at its recording's first frame and the last
// ending at the clip's end. The whole file must then match ExpectedScnFile byte for byte, compared
// as spaced hex so a mismatch shows the differing bytes.
TEST_F(CatalogueClipTest, ScnByDateFindsTheRecordings) {
    auto record = Clip(TTestClipId::ThreeRecordings);
    Run("CreerScnByDate");
    const QString scn = ScnFilePath(record->FullName);
    EXPECT_TRUE(user.Errors.isEmpty());
    EXPECT_EQ(user.Messages, QStringList{"En train de créer un fichier scn pour "
                                         "three-recordings.avi à partir du datecode"});
    TSceneList scenes;
    ASSERT_TRUE(ReadScnFile(scn, scenes));
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    ASSERT_EQ(scenes.Count(), 3);
    ASSERT_EQ(clip.RecordingCount(), 3);
    std::vector<std::uint32_t> starts;
    for (int i = 0; i < scenes.Count(); ++i) {
        starts.push_back(static_cast<std::uint32_t>(clip.FirstFrame(i)));
        EXPECT_EQ(scenes.Scene(i).StartFrame, starts.back());
    }
    EXPECT_EQ(scenes.Scene(scenes.Count() - 1).EndFrame,
              static_cast<std::uint32_t>(clip.FrameCount()));
    QFile written(scn);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        written.readAll().toHex(' '),
        ExpectedScnFile(record->FullName, starts, static_cast<std::uint32_t>(clip.FrameCount()))
            .toHex(' '));
    auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->HasScn);
}

// The scene file by content of a video of shots, DV or not: one scene from
// each cut to the next, the first from frame 0, the last to the end; the
// same bytes as every scene file of the program.
TEST_F(CatalogueClipTest, ScnByContentListsTheShotsOfAVideo) {
    // Runs once for a DV PAL clip and once for an MJPEG clip. GTEST_SKIP returns from the whole
    // test, so a DV clip that cannot be made also skips the MJPEG one.
    for (const auto& [kind, name] :
         {std::pair{TContentClip::DvPal, "plans.avi"}, {TContentClip::Mjpeg, "mjpeg.avi"}}) {
        SCOPED_TRACE(name);
        const QString video = Path(QString::fromLatin1(name));
        QString why;
        if (!MakeContentClip(kind, video, why)) GTEST_SKIP() << why.toStdString();
        // The list and messages are cleared so each pass checks only its own entry and message.
        list.Clear();
        user.Messages.clear();
        Select(std::make_shared<TAfficherFichier>(video, Analyser(), settings));
        Run("CreerScnByContenu");
        EXPECT_TRUE(user.Errors.isEmpty()) << ErrorTexts().join('\n').toStdString();
        EXPECT_EQ(
            user.Messages,
            QStringList{QStringLiteral("En train de créer un fichier scn selon le contenu pour %1")
                            .arg(QLatin1String(name))});
        // Scenes start at 0 and at each cut of kContentCuts, and the last runs to kContentFrames.
        std::vector<std::uint32_t> starts{0};
        starts.insert(starts.end(), kContentCuts.begin(), kContentCuts.end());
        QFile written(ScnFilePath(video));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().toHex(' '),
                  ExpectedScnFile(video, starts, kContentFrames).toHex(' '));
        auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
        ASSERT_NE(reloaded, nullptr);
        EXPECT_TRUE(reloaded->HasScn);
    }
}

TEST_F(CatalogueClipTest, SrtShowsTheRecordingTime) {
    auto record = Clip(TTestClipId::Type2Pal43);
    Run("CreerSrt");
    const QString srt = ReplaceExtension(record->FullName, ".srt");
    EXPECT_TRUE(user.Errors.isEmpty());
    QFile f(srt);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Entries are split on CRLF; the first is numbered 1 and starts at 00:00:00,000.
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n");
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "1");
    EXPECT_TRUE(lines[1].startsWith("00:00:00,000 --> "));
    auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(reloaded->HasSrt);
}

}  // namespace
}  // namespace tavrel::test
