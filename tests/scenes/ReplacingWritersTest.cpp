// The scene, subtitle and scene-text writers replace a user's previous file
// only with a whole new one: whatever stops them first (destruction,
// Abandon, a refusal, a full disk, a folder that takes no new file) leaves
// the previous file byte for byte and mode for mode, and no temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "base/Settings.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteScene.h"
#include "scenes/WriteScnText.h"
#include "scenes/WriteSrt.h"
#include "support/FrenchSettings.h"
#include "support/SmallDisk.h"

namespace tavrel {
namespace {

using test::TSmallDisk;

// A file that cannot be opened reads as an empty array, so a missing file only matches empty
// expected contents.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Only the permission, setuid, setgid and sticky bits (07777) are kept, not the file-type bits. A
// failed stat gives 0, which none of the modes checked in these tests equals.
mode_t ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Every name in the folder, hidden ones included.
QStringList Entries(const QString& folder) {
    // The listing is sorted by name, so two listings of the same folder compare equal as lists,
    // and any temporary file left behind shows up as an extra entry.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A file as it stood before a writer ran.
struct TOldFile {
    QString path;
    QByteArray bytes;
    mode_t mode = 0;
};

// Any existing file is removed first, because a 0444 file left by an earlier loop could not be
// reopened for writing by a non-superuser. The chmod comes after the write, so a read-only mode
// does not block the write itself.
TOldFile PutOldFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    QFile::remove(path);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    return {path, bytes, mode};
}

// Both the contents and the permission bits are compared, and the path is streamed so that a
// failing check names the file.
void ExpectUnchanged(const TOldFile& old) {
    EXPECT_EQ(ReadAll(old.path), old.bytes) << old.path.toStdString();
    EXPECT_EQ(ModeOf(old.path), old.mode) << old.path.toStdString();
}

// One of the three writers, started on a video and fed `amount` items
// (scenes, cues, rows) with the same calls an analysis or an export makes.
class TWriterRun {
  public:
    virtual ~TWriterRun() = default;
    // Finish reports whether the file was replaced. The tests expect true again after a success,
    // and false after Abandon.
    virtual bool Finish() = 0;
    virtual void Abandon() = 0;
    virtual bool Failed() const = 0;
    virtual QString ErrorText() const = 0;
};

// Scene i spans frames 100·i to 100·i+100, so three scenes cover frames 0 to 300, titled "Scène 1"
// to "Scène 3".
class TSceneRun : public TWriterRun {
  public:
    TSceneRun(const QString& video, int amount) : m_writer(video) {
        for (int i = 0; i < amount; ++i) {
            TSceneClass scene(100 * i, 100 * i + 100);
            scene.Title = QStringLiteral("Scène %1").arg(i + 1);
            m_writer.WriteScene(scene);
        }
    }
    // TwriteScene is ended with Close, which this adapter exposes as Finish.
    bool Finish() override { return m_writer.Close(); }
    void Abandon() override { m_writer.Abandon(); }
    bool Failed() const override { return m_writer.Failed(); }
    QString ErrorText() const override { return m_writer.ErrorText(); }
    TwriteScene m_writer;
};

class TSrtRun : public TWriterRun {
  public:
    // A cue starts every 25 frames, and its text counts up one second per cue from "10:00:00". For
    // example, cue 61 gives 61/60%60 = 1 and 61%60 = 1, which reads "10:01:01".
    TSrtRun(const QString& video, int amount) : m_writer(video, 25) {
        for (int i = 0; i < amount; ++i)
            m_writer.SubtitleChange(25 * i, QStringLiteral(" 14/07/2003"),
                                    QStringLiteral("10:%1:%2")
                                        .arg(i / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(i % 60, 2, 10, QLatin1Char('0')));
        // The end passed to Finish lies one 25-frame step after the last cue starts; with amount 3
        // it is 75.
        m_end = 25 * amount;
    }
    bool Finish() override { return m_writer.Finish(m_end); }
    void Abandon() override { m_writer.Abandon(); }
    bool Failed() const override { return m_writer.Failed(); }
    QString ErrorText() const override { return m_writer.ErrorText(); }
    TWriteSrt m_writer;
    std::uint32_t m_end = 0;
};

class TTextRun : public TWriterRun {
  public:
    // Each row's start text takes i % 60 as its seconds field, so row 61 shows "0:00:01:00".
    TTextRun(const QString& video, int amount) : m_writer(video, [] { return 40000.5; }) {
        for (int i = 0; i < amount; ++i) {
            TSceneClass scene(100 * i, 100 * i + 100);
            scene.StartText = QStringLiteral("0:00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
            scene.Title = QStringLiteral("Scène %1").arg(i + 1);
            m_writer.WriteSceneRow(scene);
        }
    }
    bool Finish() override { return m_writer.Finish(); }
    void Abandon() override { m_writer.Abandon(); }
    bool Failed() const override { return m_writer.Failed(); }
    QString ErrorText() const override { return m_writer.ErrorText(); }
    TWriteScn_text m_writer;
};

// Each kind pairs a writer with the function that maps a video path to that writer's output path,
// so a test can put an old file exactly where the writer will write.
struct TWriterKind {
    const char* name;
    QString (*destination)(const QString& video);
    std::function<std::unique_ptr<TWriterRun>(const QString& video, int amount)> start;
};

// Every test that loops over kKinds runs once per writer, in this order.
const TWriterKind kKinds[] = {
    {"scn", ScnFilePath, [](const QString& v, int n) { return std::make_unique<TSceneRun>(v, n); }},
    {"srt", SrtFilePath, [](const QString& v, int n) { return std::make_unique<TSrtRun>(v, n); }},
    {"scn texte", ScnTextFilePath,
     [](const QString& v, int n) { return std::make_unique<TTextRun>(v, n); }},
};

class ReplacingWritersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetDefaultFormatSettings(test::FrenchFormatSettings());
        // The video path lies inside the temporary folder, and no test here creates the video file
        // itself.
        video = dir.filePath(QStringLiteral("cassette1.avi"));
    }
    // What a writer of this kind writes when no file stood in its way.
    QByteArray FreshFile(const TWriterKind& kind, int amount) {
        // Any file at the destination is removed first, so the writer runs with no previous file.
        // The result is deleted after reading, so the caller starts from an empty slot with the
        // reference bytes a replacing run must reproduce.
        const QString path = kind.destination(video);
        QFile::remove(path);
        // The run is a temporary, destroyed at the end of this statement after Finish has
        // returned.
        EXPECT_TRUE(kind.start(video, amount)->Finish());
        QByteArray bytes = ReadAll(path);
        QFile::remove(path);
        return bytes;
    }
    QTemporaryDir dir;
    QString video;
};

TEST_F(ReplacingWritersTest, UnfinishedWritersLeaveThePreviousFileAlone) {
    for (const TWriterKind& kind : kKinds) {
        for (const bool abandoned : {false, true}) {
            // Both ways a writer can stop early are covered: destroyed without Finish, or
            // abandoned and then refused at Finish.
            SCOPED_TRACE(std::string(kind.name) + (abandoned ? ", abandoned" : ", destroyed"));
            // A read-only file and a private one.
            for (const mode_t mode : {mode_t(0444), mode_t(0600)}) {
                const TOldFile old = PutOldFile(kind.destination(video), "ancien\r\n", mode);
                // The listing is taken after the old file exists, so the later comparison catches
                // any temporary file left beside it.
                const QStringList before = Entries(dir.path());
                {
                    // The inner block ends the writer's lifetime before the checks that follow, so
                    // on the non-abandoned path it is destruction alone that is being tested.
                    auto run = kind.start(video, 3);
                    EXPECT_FALSE(run->Failed()) << run->ErrorText().toStdString();
                    ExpectUnchanged(old);  // nothing replaced while writing
                    if (abandoned) {
                        run->Abandon();
                        EXPECT_FALSE(run->Finish()) << "a writer given up stays given up";
                        // Abandoning is not an error, so ErrorText stays empty.
                        EXPECT_TRUE(run->ErrorText().isEmpty());
                    }
                }
                ExpectUnchanged(old);
                EXPECT_EQ(Entries(dir.path()), before);
                // Removing the old file lets the next mode start from an empty slot.
                QFile::remove(old.path);
            }
        }
    }
}

TEST_F(ReplacingWritersTest, FinishedWritersReplaceTheFileAndKeepItsMode) {
    // Umask 027 clears group write and all bits for others, so a file created without a previous
    // one is expected at 0640.
    const mode_t previousMask = ::umask(027);
    for (const TWriterKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const QByteArray fresh = FreshFile(kind, 3);
        // A non-empty reference keeps the later byte comparison from passing on two empty reads.
        ASSERT_FALSE(fresh.isEmpty());
        const QString path = kind.destination(video);

        // No previous file: the mode of any new file under the umask.
        EXPECT_TRUE(kind.start(video, 3)->Finish());
        EXPECT_EQ(ModeOf(path), mode_t(0640));

        // With 0604, others may read, a bit the umask would clear. Keeping it shows that the mode
        // comes from the previous file and not from the umask. 0444 shows that a read-only file is
        // still replaced.
        for (const mode_t mode : {mode_t(0444), mode_t(0604), mode_t(0600)}) {
            PutOldFile(path, "ancien\r\n", mode);
            const QStringList before = Entries(dir.path());
            auto run = kind.start(video, 3);
            ASSERT_TRUE(run->Finish()) << run->ErrorText().toStdString();
            EXPECT_EQ(ReadAll(path), fresh);
            EXPECT_EQ(ModeOf(path), mode) << std::oct << mode;
            // An unchanged listing means no temporary file stays beside the replaced file.
            EXPECT_EQ(Entries(dir.path()), before);
            // Finished is final: neither a second end nor giving up undoes it.
            EXPECT_TRUE(run->Finish());
            run->Abandon();
            // Destroying the writer after Abandon must still leave the finished file's contents.
            run.reset();
            EXPECT_EQ(ReadAll(path), fresh);
        }
        QFile::remove(path);
    }
    ::umask(previousMask);
}

TEST_F(ReplacingWritersTest, AFailedWriterNeverReplacesThePreviousFile) {
    // Each case pairs a way to make a writer fail with the destination it would have replaced and
    // a fragment of the expected error text.
    struct TFailure {
        const char* what;
        QString (*destination)(const QString&);
        std::function<bool(const QString& video, QString& error)> run;
        const char* says;
    };
    const TFailure failures[] = {
        {"a scene refused midway", ScnFilePath,
         [](const QString& video, QString& error) {
             TwriteScene writer(video);
             writer.WriteScene(TSceneClass(0, 10));
             writer.WriteScene(TSceneClass(10, 20));
             TSceneClass tooLong(20, 30);
             // The third scene carries a 300-character title, which the writer refuses; the error
             // is expected to contain "trop longs".
             tooLong.Title = QString(300, QLatin1Char('x'));
             writer.WriteScene(tooLong);
             const bool ok = writer.Close();
             error = writer.ErrorText();
             return ok;
         },
         "trop longs"},
        {"no scene at all", ScnFilePath,
         [](const QString& video, QString& error) {
             TwriteScene writer(video);
             // Closing without writing any scene counts as a failure, not as an empty file.
             const bool ok = writer.Close();
             error = writer.ErrorText();
             return ok;
         },
         "Aucune scène"},
        {"a cue that cannot be timed", SrtFilePath,
         [](const QString& video, QString& error) {
             // With 0 as the second argument, the cue cannot be timed, and the error is expected
             // to mention an unknown frame rate.
             TWriteSrt writer(video, 0);
             writer.SubtitleChange(0, QStringLiteral("a"), QStringLiteral("b"));
             const bool ok = writer.Finish(10);
             error = writer.ErrorText();
             return ok;
         },
         "Fréquence d'images inconnue"},
    };
    for (const TFailure& failure : failures) {
        SCOPED_TRACE(failure.what);
        // The old file is read-only, so a replacement would also have to deal with its mode.
        const TOldFile old = PutOldFile(failure.destination(video), "ancien\r\n", 0444);
        const QStringList before = Entries(dir.path());
        QString error;
        EXPECT_FALSE(failure.run(video, error));
        EXPECT_TRUE(error.contains(QString::fromUtf8(failure.says))) << error.toStdString();
        ExpectUnchanged(old);
        EXPECT_EQ(Entries(dir.path()), before);
        QFile::remove(old.path);
    }
}

TEST_F(ReplacingWritersTest, AFullDiskLeavesEveryPreviousFileAlone) {
    // Per the skip message, mounting this 64k tmpfs needs the superuser; without it the test is
    // skipped.
    TSmallDisk disk(dir.filePath(QStringLiteral("disque")), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
    const QString small = dir.filePath(QStringLiteral("disque/cassette1.avi"));
    std::vector<TOldFile> olds;
    for (const TWriterKind& kind : kKinds)
        olds.push_back(PutOldFile(kind.destination(small),
                                  QByteArray("ancien fichier ") + kind.name + "\r\n", 0644));
    // The old files are written before the space is filled, so they exist and any further byte
    // written to the disk fails.
    ASSERT_TRUE(disk.FillSpace());
    const QStringList before = Entries(dir.filePath(QStringLiteral("disque")));
    for (const TWriterKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        // Far more than the disk could hold even empty.
        auto run = kind.start(small, 3000);
        EXPECT_FALSE(run->Finish());
        // The error must carry the French wording, and the raw system text "No space" must not
        // appear in it.
        EXPECT_TRUE(run->ErrorText().contains(QStringLiteral("le disque est plein")))
            << run->ErrorText().toStdString();
        EXPECT_FALSE(run->ErrorText().contains(QStringLiteral("No space")));
        // The listing is checked after destruction, so cleanup of the partial temporary file must
        // leave nothing behind.
        run.reset();
        EXPECT_EQ(Entries(dir.filePath(QStringLiteral("disque"))), before);
    }
    for (const TOldFile& old : olds) ExpectUnchanged(old);
}

TEST_F(ReplacingWritersTest, AFolderThatTakesNoNewFileIsReportedAndNothingIsWritten) {
    // The superuser writes through permissions: a read-only mount stops him.
    const QString folder = dir.filePath(QStringLiteral("verrou"));
    // The folder is locked by a read-only mount when one can be made. Otherwise, for a
    // non-superuser, it is locked with chmod 0555; a superuser without a mount skips the test.
    TSmallDisk disk(folder, "256k");
    const QString locked = folder + QStringLiteral("/cassette1.avi");
    std::vector<TOldFile> olds;
    // The old files are written before the folder is locked, since afterwards they could not be
    // created.
    for (const TWriterKind& kind : kKinds)
        olds.push_back(PutOldFile(kind.destination(locked), "ancien\r\n", 0644));
    if (disk.Mounted())
        ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    else if (::geteuid() == 0)
        GTEST_SKIP() << "no read-only folder for the superuser without a mount";
    else
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QStringList before = Entries(folder);
    for (const TWriterKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto run = kind.start(locked, 3);
        // The failure shows as soon as the writer starts, before Finish is called.
        EXPECT_TRUE(run->Failed());
        const QString error = run->ErrorText();
        EXPECT_TRUE(error.contains(
            QStringLiteral("le dossier %1 n'accepte pas de nouveau fichier").arg(folder)))
            << error.toStdString();
        // The reason in the error depends on how the folder was locked: a read-only mount, or a
        // refused permission.
        EXPECT_TRUE(error.contains(disk.Mounted() ? QStringLiteral("lecture seule")
                                                  : QStringLiteral("accès refusé")))
            << error.toStdString();
        EXPECT_FALSE(run->Finish());
    }
    EXPECT_EQ(Entries(folder), before);
    for (const TOldFile& old : olds) ExpectUnchanged(old);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(ReplacingWritersTest, ALinkedSceneFileIsReplacedThroughItsLink) {
    QDir().mkpath(dir.filePath(QStringLiteral("ailleurs")));
    const QString target = dir.filePath(QStringLiteral("ailleurs/cassette1.scn"));
    PutOldFile(target, "ancien\r\n", 0444);
    // The destination is a symbolic link to a read-only file in another folder.
    ASSERT_TRUE(QFile::link(target, ScnFilePath(video)));
    TwriteScene writer(video);
    writer.WriteScene(TSceneClass(0, 10));
    ASSERT_TRUE(writer.Close()) << writer.ErrorText().toStdString();
    // The link must remain a link, and the target keeps 0444 while now holding the single written
    // scene.
    EXPECT_TRUE(QFileInfo(ScnFilePath(video)).isSymLink());
    EXPECT_EQ(ModeOf(target), mode_t(0444));
    TSceneList list;
    EXPECT_TRUE(ReadScnFile(target, list));
    EXPECT_EQ(list.Count(), 1);
    // Only the target's name is in its folder, so no temporary file stays beside it.
    EXPECT_EQ(Entries(dir.filePath(QStringLiteral("ailleurs"))), QStringList{"cassette1.scn"});
}

TEST_F(ReplacingWritersTest, ANameAtTheLengthLimitStillGetsItsTemporaryFile) {
    // 255 bytes of UTF-8, the most a file name may hold; the temporary name
    // cannot simply add to it.
    const QString name = QString(125, QChar(0xE9)) + QStringLiteral("x");
    const QString longVideo = dir.filePath(name + QStringLiteral(".avi"));
    ASSERT_EQ(QFile::encodeName(name + QStringLiteral(".srt")).size(), 255);
    const TOldFile old = PutOldFile(SrtFilePath(longVideo), "ancien\r\n", 0444);
    TWriteSrt writer(longVideo, 25);
    writer.SubtitleChange(0, QStringLiteral("a"), QStringLiteral("b"));
    ASSERT_TRUE(writer.Finish(25)) << writer.ErrorText().toStdString();
    // At 25 frames per second, a cue at frame 0 that ends at frame 25 spans 0 to 1 second.
    EXPECT_EQ(ReadAll(old.path), "1\r\n00:00:00,000 --> 00:00:01,000\r\na\r\nb\r\n\r\n");
    EXPECT_EQ(ModeOf(old.path), mode_t(0444));
    // Only the subtitle file remains in the folder, since the video file was never created.
    EXPECT_EQ(Entries(dir.path()), QStringList{name + QStringLiteral(".srt")});
}

}  // namespace
}  // namespace tavrel
