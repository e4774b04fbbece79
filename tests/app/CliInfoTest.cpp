// tavrel-cli as a user runs it: info, riff and demo.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "support/TestClips.h"

namespace {

struct TRun {
    int Status = -1;
    QString Out;
    QString Err;
};

// Starts the binary at TAVREL_CLI_PATH with args and waits up to 120000 ms, two minutes. An empty
// env lets the child inherit the test's environment. A non-empty one replaces it wholesale, so
// callers pass a copy of the system environment with their changes.
TRun Cli(const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVREL_CLI_PATH), args);
    p.waitForFinished(120000);
    // An abnormal exit as QProcess reports it becomes -1, so a crash is never mistaken for one of
    // the statuses 0, 1 or 2 the tests check.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Turns the fixture clip's std::filesystem path into a QString through its std::string form.
QString ClipPath(tavrel::test::TTestClipId id) {
    return QString::fromStdString(tavrel::test::TestClip(id).Path().string());
}

// Two readable clips give status 0 and one block each. When a missing file comes first, the run
// still describes the second file but ends with status 1. No arguments at all is a usage error,
// status 2.
TEST(CliInfo, PrintsOneBlockPerFileAndFailsForMissingOnes) {
    const QString type1 = ClipPath(tavrel::test::TTestClipId::Type1Ntsc43);
    const QString type2 = ClipPath(tavrel::test::TTestClipId::Type2Pal169);
    const TRun ok = Cli({"info", type1, type2});
    ASSERT_EQ(ok.Status, 0) << ok.Err.toStdString();
    // SkipEmptyParts drops empty pieces, so a trailing blank line never counts as an extra block
    // and exactly two blocks means one per file.
    const QStringList blocks = ok.Out.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(blocks[0].startsWith("File: " + type1));
    // Each field is matched between newlines so that, for example, "DvType: 1" cannot match inside
    // "DvType: 12" or inside a longer field name.
    EXPECT_TRUE(blocks[0].contains("\nDvType: 1\n"));
    EXPECT_TRUE(blocks[0].contains("\nStandard: 1\n"));
    EXPECT_TRUE(blocks[0].contains("\nImageText: 720 x 480 (NTSC\n"));
    EXPECT_TRUE(blocks[1].contains("\nAspectText:  16x9)\n"));
    EXPECT_TRUE(blocks[1].contains("\nPanel codec: dvsd (type 2)\n"));
    // The fields in declaration order.
    EXPECT_LT(blocks[1].indexOf("\nDatecodeKey:"), blocks[1].indexOf("\nDvType:"));
    EXPECT_LT(blocks[1].indexOf("\nDvType:"), blocks[1].indexOf("\nDurationSortKey:"));

    // The missing path is listed before a valid one, so this proves that one file's failure
    // neither stops the files after it nor hides its own status 1.
    const TRun missing = Cli({"info", "/nonexistent/video.avi", type2});
    EXPECT_EQ(missing.Status, 1);
    EXPECT_TRUE(
        missing.Err.contains(QStringLiteral("Le fichier /nonexistent/video.avi est introuvable.")));
    EXPECT_TRUE(missing.Out.startsWith("File: " + type2));

    // With no arguments, usage text goes to stderr with the usage-error status 2, distinct from
    // the per-file failure status 1.
    const TRun usage = Cli({});
    EXPECT_EQ(usage.Status, 2);
    EXPECT_TRUE(usage.Err.contains("Utilisation"));
}

// The riff report must name the chunks hdrl and avih and carry no "<B>" markup. A missing file
// gives status 1.
TEST(CliRiff, PrintsTheReportAsPlainText) {
    const TRun r = Cli({"riff", ClipPath(tavrel::test::TTestClipId::Type2Pal43)});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("hdrl"));
    EXPECT_TRUE(r.Out.contains("avih"));
    EXPECT_FALSE(r.Out.contains("<B>"));
    EXPECT_EQ(Cli({"riff", "/nonexistent.avi"}).Status, 1);
}

// A FIFO, a character device and a folder are each refused with a reason, by both info and riff. A
// tool that opened the FIFO for reading would block, since no writer ever appears, until the
// two-minute wait in Cli ran out.
TEST(CliInfo, RefusesWhatIsNoRegularFileWithoutWaiting) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("capture.avi");
    // The FIFO bears an .avi name, so only its file type sets it apart from a clip.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString type2 = ClipPath(tavrel::test::TTestClipId::Type2Pal43);
    const std::pair<QString, QString> cases[] = {
        // Nothing ever writes into the FIFO: a reader that opened it would
        // wait forever.
        {fifo, QStringLiteral("ce n'est pas un fichier ordinaire")},
        {"/dev/zero", QStringLiteral("ce n'est pas un fichier ordinaire")},
        {dir.path(), QStringLiteral("c'est un dossier")},
    };
    for (const auto& [path, reason] : cases) {
        // The two-argument arg fills %1 and %2 in one pass, so a % sequence inside the temporary
        // path is never substituted a second time.
        const QString expected =
            QStringLiteral("Impossible d'ouvrir le fichier %1 : %2.").arg(path, reason);
        const TRun info = Cli({"info", path, type2});
        EXPECT_EQ(info.Status, 1) << path.toStdString();
        EXPECT_TRUE(info.Err.contains(expected)) << info.Err.toStdString();
        // The files after it are still described, and only they.
        EXPECT_TRUE(info.Out.startsWith("File: " + type2)) << info.Out.toStdString();
        // riff gets only the refused path, so its stdout must stay entirely empty.
        const TRun riff = Cli({"riff", path});
        EXPECT_EQ(riff.Status, 1) << path.toStdString();
        EXPECT_TRUE(riff.Err.contains(expected)) << riff.Err.toStdString();
        EXPECT_TRUE(riff.Out.isEmpty());
    }
}

TEST(CliRiff, ZerosAfterAnInterruptedCaptureAreOneLine) {
    // A capture interrupted on a preallocated file: its RIFF covers 8 MiB
    // of zeros that were never written over.
    QTemporaryDir dir;
    const QString path = dir.filePath("interrupted.avi");
    QFile::copy(ClipPath(tavrel::test::TTestClipId::Type2Pal43), path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // 8 << 20 is 8,388,608 bytes, 0x800000, which the expected message prints as 00800000.
    const qint64 zeros = 8 << 20;
    // Bytes 4 to 7 of the file hold the RIFF size as a little-endian 32-bit value.
    const QByteArray head = file.read(8);
    quint32 riffSize = 0;
    // Little-endian assembly: byte 4+i is shifted left by 8*i. The quint8 cast keeps a char above
    // 0x7F from sign-extending; bytes 10 20 00 00 give 0x2010.
    for (int i = 0; i < 4; ++i) riffSize |= quint32(quint8(head[4 + i])) << (8 * i);
    riffSize += zeros;
    QByteArray size(4, '\0');
    // Written back low byte first, the same little-endian order as it was read.
    for (int i = 0; i < 4; ++i) size[i] = char(riffSize >> (8 * i));
    file.seek(4);
    file.write(size);
    // The bytes a resize adds read as zeros, matching the enlarged RIFF size.
    ASSERT_TRUE(file.resize(file.size() + zeros));
    file.close();

    const TRun r = Cli({"riff", path});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.count(QStringLiteral("Il y a des zéros à la place des chunks : 00800000 "
                                         "octets ignorés")),
              1);
    // The 400-line bound fails a report that describes the zero run piece by piece instead of in
    // one line.
    EXPECT_LT(r.Out.count('\n'), 400);
    // The chunks before the zeros are still reported.
    EXPECT_TRUE(r.Out.contains("movi"));

    const TRun info = Cli({"info", path});
    ASSERT_EQ(info.Status, 0) << info.Err.toStdString();
    EXPECT_TRUE(info.Out.contains("\nDvType: 2\n"));
}

// A file name holding a byte that is not valid UTF-8 makes info fail with status 1. The message
// shows the byte escaped as \x and two hexadecimal digits and asks for a rename.
TEST(CliInfo, ANameThatIsNotUtf8IsShownAndSaidSo) {
    QTemporaryDir dir;
    // The name is built as raw bytes, which a QString path could not keep as they are.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/f\xeate.avi";
    ASSERT_TRUE(
        QFile::copy(ClipPath(tavrel::test::TTestClipId::Type2Pal43), dir.filePath("copy.avi")));
    // The POSIX rename takes the bytes unchanged, unlike a QString-based rename that would encode
    // the name.
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("copy.avi")).constData(), raw.constData()),
              0);
    // Qt cannot name the file to remove it with the folder.
    struct TRemove {
        QByteArray Raw;
        // The destructor unlinks the file on every way out of the test, including an ASSERT that
        // returns early.
        ~TRemove() { ::unlink(Raw.constData()); }
    } remove{raw};
    // The bytes go through a shell: Qt would turn them into UTF-8.
    QProcess p;
    // $0 is the CLI path and $1 the folder. printf's octal escape produces the same single byte as
    // in raw, so the tool's argv receives the undecoded name.
    p.start(QStringLiteral("/bin/sh"), {"-c", "\"$0\" info \"$1/$(printf 'f\\352te.avi')\"",
                                        QStringLiteral(TAVREL_CLI_PATH), dir.path()});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // The whole of stderr is compared, so any further line printed would fail the test.
    EXPECT_EQ(err, "Le nom du fichier " + dir.path() +
                       "/f\\xEAte.avi n'est pas écrit en UTF-8 : Tavrel ne peut pas ouvrir ce "
                       "fichier ; renommez-le.\n");
}

// GST_DEBUG_FILE names a file in a folder that does not exist. Without TAVREL_DEBUG, stderr must
// stay empty; with it, the library's notice, which names that path, must reach stderr.
TEST(CliInfo, LibraryNoticesStayOffTheTerminalUnlessAskedFor) {
    // GStreamer says in English that it cannot write its log: a notice for
    // developers, not for the user.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GST_DEBUG_FILE", "/nonexistent/folder/gst.log");
    // Removing TAVREL_DEBUG keeps a value set in the developer's own shell from turning the quiet
    // run into a debug run.
    env.remove("TAVREL_DEBUG");
    const QString clip = ClipPath(tavrel::test::TTestClipId::Type2Pal43);
    const TRun quiet = Cli({"info", clip}, env);
    EXPECT_EQ(quiet.Status, 0);
    EXPECT_TRUE(quiet.Out.startsWith("File: "));
    EXPECT_EQ(quiet.Err, QString());

    env.insert("TAVREL_DEBUG", "1");
    const TRun debug = Cli({"info", clip}, env);
    EXPECT_EQ(debug.Status, 0);
    EXPECT_TRUE(debug.Err.contains("/nonexistent/folder/gst.log")) << debug.Err.toStdString();
}

// SIGINT during demo must end the tool normally with status 1 and one message, leaving nothing in
// the folder.
TEST(CliDemo, CtrlCLeavesNoPartFile) {
    QTemporaryDir dir;
    QProcess p;
    p.start(QStringLiteral(TAVREL_CLI_PATH), {"demo", dir.path()});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The part file appears before the first picture is encoded, long
    // before the clip is done.
    const QString part = dir.filePath("tavrel-demo.avi.part");
    while (!QFile::exists(part) && p.state() == QProcess::Running) QThread::msleep(2);
    ASSERT_TRUE(QFile::exists(part));
    // SIGINT is sent with kill because QProcess only offers SIGTERM and SIGKILL, neither of which
    // is what Ctrl+C sends.
    ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGINT), 0);
    ASSERT_TRUE(p.waitForFinished(120000));
    // NormalExit shows the tool caught the signal and exited by itself rather than being killed by
    // it.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()),
              "Création du clip interrompue : le fichier n'a pas été écrit.\n");
    // Hidden is included so that a leftover dot-prefixed file would also fail the check.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The demo target is either an existing regular file or a path that runs through one. Each case
// gets status 1 and a message naming its own cause.
TEST(CliDemo, AFolderThatCannotBeMadeSaysWhy) {
    QTemporaryDir dir;
    QFile file(dir.filePath("taken"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const std::pair<QString, QString> cases[] = {
        {dir.filePath("taken"), "Impossible de créer le dossier " + dir.filePath("taken") +
                                    " : un fichier porte ce nom.\n"},
        {dir.filePath("taken/clips"), "Impossible de créer le dossier " +
                                          dir.filePath("taken/clips") +
                                          " : un élément du chemin n'est pas un dossier.\n"},
    };
    for (const auto& [folder, message] : cases) {
        const TRun r = Cli({"demo", folder});
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, message);
    }
}

// demo prints only the written clip's path on stdout. info, run on that path, must report DV type
// 2, Standard 0, 250 frames and the datecode key.
TEST(CliDemo, WritesAClipThatInfoDescribes) {
    QTemporaryDir dir;
    const TRun demo = Cli({"demo", dir.path()});
    ASSERT_EQ(demo.Status, 0) << demo.Err.toStdString();
    // trimmed drops the newline after the printed path.
    const QString clip = demo.Out.trimmed();
    EXPECT_TRUE(clip.startsWith(dir.path()));
    const TRun info = Cli({"info", clip});
    ASSERT_EQ(info.Status, 0);
    EXPECT_TRUE(info.Out.contains("\nDvType: 2\n"));
    EXPECT_TRUE(info.Out.contains("\nStandard: 0\n"));
    EXPECT_TRUE(info.Out.contains("\nFrameCount: 250\n"));
    EXPECT_TRUE(info.Out.contains("\nDatecodeKey: 20240714103000\n"));
}

}  // namespace
