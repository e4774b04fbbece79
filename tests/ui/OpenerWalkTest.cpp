/*
 * Exercises the opener's walk through a recording sink that keeps, in order, each folder and each
 * file path reported. The walk is filtered to the .avi extension. Separate tests cover matching
 * names against masks without regard to case and keeping the local disks of a mount table. Each
 * walk mode gets its own test: folder, single files, playlist and dropped names. They cover links,
 * fifos, unreadable folders, foreign encodings and an abort between two files. Files are created
 * in a temporary folder per test.
 */
#include "ui/OpenerWalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>

#include "ui/FileListFixture.h"
#include "ui/FileListPlaylist.h"

namespace tavrel {
namespace {

using test::MakeFile;

// What a walk reported, in order.
class Recorder : public TOpenerSink {
  public:
    // With stopAfter at -1 the walk is never aborted. With 2, Aborted becomes true once two files
    // are recorded, and AnAbortStopsTheWalkBetweenTwoFiles expects exactly two.
    bool Aborted() const override { return stopAfter >= 0 && files.size() >= stopAfter; }
    void FolderFound(const QString& folder) override { folders << folder; }
    // The folder is joined directly to the name, so the reported folders carry a trailing slash,
    // as in "root/".
    void FileFound(const QString& folder, const TDirEntry& entry) override {
        files << folder + entry.Name;
    }
    QStringList files;
    QStringList folders;
    int stopAfter = -1;
};

// An exact comparison with ".avi". B.AVI is nevertheless expected from the folder walk in
// AFolderWalkListsRegularFilesAndNeverFollowsALinkToAFolder.
TExtensionTest AviOnly() {
    return [](const QString& extension) { return extension == QLatin1String(".avi"); };
}

struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

// "*.*" and "clip.*" also match names with no dot. "?" stands for one character only. Case is
// ignored for accented letters too, as "Été" against "été" shows.
TEST(OpenerMasks, MatchWithoutRegardToCaseAndStarDotStarMatchesEveryName) {
    const MaskCase cases[] = {
        {"clip.avi", "*.avi", true},
        {"CLIP.AVI", "*.avi", true},
        {"clip.avi.bak", "*.avi", false},
        {"clip", "*.*", true},
        {"clip", "*", true},
        {"a.avi", "?.avi", true},
        {"ab.avi", "?.avi", false},
        {"clip", "clip.*", true},
        {"clip.dv", "clip.*", true},
        {"Été 2003.avi", "été*.avi", true},
        {"vacances.avi", "*an*.a?i", true},
        {"vacances.avi", "*x*", false},
    };
    for (const MaskCase& c : cases)
        EXPECT_EQ(MatchesMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " / " << c.mask;
}

// Only entries whose device is under /dev/ are kept, so proc, tmpfs, overlay, NFS and CIFS mounts
// drop out, while vfat, ntfs3, fuseblk and btrfs stay. The repeated "/" appears once, in
// first-seen order, and \040 becomes a space.
TEST(OpenerMountTable, LocalDisksOnlyOnceEachWithEscapedBlanks) {
    const QByteArray table =
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "proc /proc proc rw,nosuid 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/user/Cam\\040Card vfat rw 0 0\n"
        "server:/films /mnt/films nfs4 rw 0 0\n"
        "//nas/videos /mnt/nas cifs rw 0 0\n"
        "/dev/sdc1 /media/user/Disque ntfs3 rw 0 0\n"
        "/dev/sdd1 /media/user/Ancien fuseblk rw 0 0\n"
        "overlay /var/lib/docker/x overlay rw 0 0\n"
        "/dev/sda2 / ext4 rw,relatime 0 0\n"
        "/dev/sde1 /data btrfs rw 0 0\n";
    EXPECT_EQ(LocalDiskMountPoints(table),
              QStringList({"/", "/media/user/Cam Card", "/media/user/Disque", "/media/user/Ancien",
                           "/data"}));
}

// Path resolves names inside the temporary folder, so expected lists can be written as relative
// names.
class OpenerWalkFiles : public ::testing::Test {
  protected:
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    QStringList Paths(const QStringList& relatives) const {
        QStringList paths;
        for (const QString& r : relatives) paths << Path(r);
        return paths;
    }
    QTemporaryDir dir;
    Recorder sink;
};

// The expected order lists a folder's files before its subfolders. Names sort without regard to
// case, so ".cachee.avi", "a.avi" and "B.AVI" come first. The link to a file is listed, but the
// link to a folder is not entered. The dangling link, the fifo, the PDF and the name with no
// extension are all left out.
TEST_F(OpenerWalkFiles, AFolderWalkListsRegularFilesAndNeverFollowsALinkToAFolder) {
    for (const char* name :
         {"root/a.avi", "root/B.AVI", "root/notes.pdf", "root/noext", "root/.cachee.avi",
          "root/sub/c.avi", "root/sub/deeper/d.avi", "outside/e.avi", "outside/f.avi"})
        ASSERT_TRUE(MakeFile(Path(name)));
    ASSERT_TRUE(QFile::link(Path("outside"), Path("root/link-to-outside")));
    ASSERT_TRUE(QFile::link(Path("outside/e.avi"), Path("root/link-to-e.avi")));
    ASSERT_TRUE(QFile::link(Path("nowhere.avi"), Path("root/dangling.avi")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("root/fifo.avi")).constData(), 0600), 0);

    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omFolder, {Path("root")});

    EXPECT_EQ(sink.files, Paths({"root/.cachee.avi", "root/a.avi", "root/B.AVI",
                                 "root/link-to-e.avi", "root/sub/c.avi", "root/sub/deeper/d.avi"}));
    EXPECT_EQ(sink.folders, Paths({"root/", "root/sub/", "root/sub/deeper/"}));
}

// The folder's permissions are removed so it cannot be read. When TNoReadOverride reports that
// this does not hold here, the test is skipped.
TEST_F(OpenerWalkFiles, AFolderThatCannotBeReadIsPassedOverSilently) {
    ASSERT_TRUE(MakeFile(Path("root/a.avi")));
    ASSERT_TRUE(MakeFile(Path("root/locked/b.avi")));
    ASSERT_TRUE(MakeFile(Path("root/z/c.avi")));
    ASSERT_EQ(::chmod(QFile::encodeName(Path("root/locked")).constData(), 0), 0);
    test::TNoReadOverride asUser;
    if (!asUser.Works()) GTEST_SKIP() << "cannot make a folder unreadable here";

    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omDropped, {Path("root")});

    ::chmod(QFile::encodeName(Path("root/locked")).constData(), 0700);
    EXPECT_EQ(sink.files, Paths({"root/a.avi", "root/z/c.avi"}));
}

// A plain name matches only the exact spelling, even though "clip.avi" differs only by case. The
// missing file, "." and the folder path add nothing, and no folder is reported.
TEST_F(OpenerWalkFiles, ANameWithoutWildcardsMeansThatFileOnlyEvenBesideOneDifferingByCase) {
    ASSERT_TRUE(MakeFile(Path("Clip.avi")));
    ASSERT_TRUE(MakeFile(Path("clip.avi")));
    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omFiles, {Path("Clip.avi"), Path("missing.avi"), Path("."), dir.path()});
    EXPECT_EQ(sink.files, Paths({"Clip.avi"}));
    EXPECT_TRUE(sink.folders.isEmpty());
}

TEST_F(OpenerWalkFiles, PlaylistLinesHoldFilesAndMasksButAFolderLineAddsNothing) {
    for (const char* name : {"films de juin/a.avi", "films de juin/b.avi", "films de juin/c.mpg",
                             "films de juin/sous dossier/d.avi", "autres/e.avi", "listes/f.avi"})
        ASSERT_TRUE(MakeFile(Path(name)));
    const QString playlist = Path("listes/liste.txt");
    ASSERT_TRUE(MakeFile(playlist, PlaylistBytes({
                                       "# commentaire",
                                       "",
                                       "     " + Path("films de juin") + "/*.avi   ",
                                       "     " + Path("autres"),
                                       "     f.avi",
                                       "     " + Path("absent.avi"),
                                   })));
    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omPlayList, {playlist});
    EXPECT_EQ(sink.files, Paths({"films de juin/a.avi", "films de juin/b.avi", "listes/f.avi"}));
    EXPECT_TRUE(sink.folders.isEmpty());
}

// Accented letters are written as single bytes, with a CRLF after the first line and no line end
// after the last. Both names must still resolve to the files created in UTF-8.
TEST_F(OpenerWalkFiles, APlaylistInTheSingleByteEncodingOfAnotherSystemIsRead) {
    ASSERT_TRUE(MakeFile(Path("été 2003.avi")));
    ASSERT_TRUE(MakeFile(Path("noël.avi")));
    QByteArray windows1252 = QFile::encodeName(dir.path()) + "/\xE9t\xE9 2003.avi\r\n";
    windows1252 += QFile::encodeName(dir.path()) + "/no\xEBl.avi";  // no line end at the end
    ASSERT_TRUE(MakeFile(Path("ancienne.txt"), windows1252));

    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omPlayList, {Path("ancienne.txt")});
    EXPECT_EQ(sink.files, Paths({"été 2003.avi", "noël.avi"}));
}

TEST_F(OpenerWalkFiles, DroppedNamesOpenFoldersAndPlaylistsAndPassOverTheRest) {
    ASSERT_TRUE(MakeFile(Path("a.avi")));
    ASSERT_TRUE(MakeFile(Path("notes.pdf")));
    ASSERT_TRUE(MakeFile(Path("dossier/b.avi")));
    ASSERT_TRUE(MakeFile(Path("liste/c.avi")));
    ASSERT_TRUE(MakeFile(Path("liste.txt"), PlaylistBytes({Path("liste/c.avi")})));
    ASSERT_TRUE(MakeFile(Path("lettre.txt"), "Bonjour,\r\nvoici les films.\r\n"));
    const QString tooLong = Path(QString(kMaxDroppedNameLength, QLatin1Char('x')) + ".avi");

    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omDropped, {Path("notes.pdf"), Path("dossier/"), Path("liste.txt"), tooLong,
                         Path("lettre.txt"), Path("a.avi")});
    EXPECT_EQ(sink.files, Paths({"dossier/b.avi", "liste/c.avi", "a.avi"}));
}

// Five files exist, but the sink aborts after the second, so 0.avi and 1.avi are the only ones
// reported.
TEST_F(OpenerWalkFiles, AnAbortStopsTheWalkBetweenTwoFiles) {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(MakeFile(Path(QStringLiteral("d/%1.avi").arg(i))));
    sink.stopAfter = 2;
    TOpenerWalk walk(sink, AviOnly());
    walk.Run(omFolder, {Path("d")});
    EXPECT_EQ(sink.files, Paths({"d/0.avi", "d/1.avi"}));
}

}  // namespace
}  // namespace tavrel
