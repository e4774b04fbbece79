/*
 * Tests of TFichierListbox2, the list widget over its record cache TFichierList. The list opens
 * files, folders, drops, pastes and playlists on an opener that reports through OpenStart and
 * OpenEnd. The tests check that one record is kept per path, that the current line and the
 * selection follow their files through inserts, sorts and removals, that the counts signal and
 * tooltip agree, and that playlists are written and read back. Further tests cover interruption of
 * a running open and updates made by the command engine. The FileList fixture owns a temporary
 * folder and a list. HeldMaker pauses the opener inside a record maker, so a test can send a
 * second request while the first is still running.
 */
#include "ui/FichierListbox2.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "avi/SRFichier.h"
#include "commands/Cmd.h"
#include "commands/CommandEngine.h"
#include "commands/CommandUser.h"
#include "commands/RecordFactory.h"
#include "ui/FichierList.h"
#include "ui/FileListFixture.h"
#include "ui/FileListPlaylist.h"

namespace tavrel {
namespace {

using test::MakeFile;

// Runs a request and waits for its end: the count it ended with, -1 when it
// did not end.
int OpenAndWait(TFichierListbox2& list, const std::function<void()>& request) {
    // The spy is attached before the request, so an OpenEnd sent during the call itself is caught
    // and not waited for again.
    QSignalSpy ends(&list, &TFichierListbox2::OpenEnd);
    request();
    // Waits up to 30 seconds for a later end and gives -1 when none comes.
    if (ends.isEmpty() && !ends.wait(30000)) return -1;
    // The first argument of the first OpenEnd is the count the request ended with.
    return ends.first().at(0).toInt();
}

class FileList : public ::testing::Test {
  protected:
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    QStringList Paths(const QStringList& relatives) const {
        QStringList paths;
        for (const QString& r : relatives) paths << Path(r);
        return paths;
    }
    // Files named after the relatives, opened into the list.
    void OpenNew(const QStringList& relatives) {
        for (const QString& r : relatives) ASSERT_TRUE(MakeFile(Path(r)));
        // Every new file must be opened, so the count equals the number of relatives.
        ASSERT_EQ(OpenAndWait(list, [&] { list.OpenFiles(Paths(relatives)); }), relatives.size());
    }
    // Declared before list, so the folder is destroyed after the list that reads it.
    QTemporaryDir dir;
    TFichierListbox2 list;
};

TEST_F(FileList, AFileOpenedTwiceIsOneLineAndOneRecord) {
    OpenNew({"a.avi", "b.avi"});
    const TFichierPtr first = list.Item(list.Find(Path("a.avi")));
    ASSERT_TRUE(first);

    // Reopening a listed file counts it as opened but adds no line. The folder then counts both of
    // its files.
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFiles({Path("a.avi")}); }), 1);
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFolder(dir.path()); }), 2);

    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "b.avi"}));
    // The same pointer shows that the record was kept, not rebuilt.
    EXPECT_EQ(list.Item(list.Find(Path("a.avi"))).get(), first.get());
    // The cache holds one record per path, whatever the number of opens.
    EXPECT_EQ(list.RecordCache()->Count(), 2);
}

TEST_F(FileList, FilesWhoseNamesDifferOnlyByCaseAreBothListed) {
    OpenNew({"Clip.avi", "clip.avi", "CLIP.avi"});
    // Three files are created, and each gets its own line.
    EXPECT_EQ(list.Count(), 3);
    for (const char* name : {"Clip.avi", "clip.avi", "CLIP.avi"})
        EXPECT_GE(list.Find(Path(name)), 0) << name;
}

TEST_F(FileList, AFileRewrittenSinceItWasReadGetsANewRecordInItsLine) {
    OpenNew({"a.avi"});
    const TFichierPtr before = list.Item(0);
    // Rewritten with 5000 bytes, so the size no longer matches the record read before.
    ASSERT_TRUE(MakeFile(Path("a.avi"), QByteArray(5000, 'x')));
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFiles({Path("a.avi")}); }), 1);
    ASSERT_EQ(list.Count(), 1);
    // The cast is needed to read Size, which the list's record pointer does not give.
    const auto* after = dynamic_cast<const TSRFichier*>(list.Item(0).get());
    ASSERT_TRUE(after);
    EXPECT_NE(after, before.get());
    EXPECT_EQ(after->Size(), 5000u);
    // The cache and the line hold the same new record.
    EXPECT_EQ(list.RecordCache()->Find(Path("a.avi")).get(), after);
}

TEST_F(FileList, TheCountsSignalTellsSelectedAndTotalAndTheHintSaysThem) {
    QSignalSpy counts(&list, &TFichierListbox2::CountsChange);
    QSignalSpy active(&list, &TFichierListbox2::ActiveChange);
    // (selected, total) from the latest CountsChange.
    auto last = [&] { return std::pair(counts.last().at(0).toInt(), counts.last().at(1).toInt()); };

    // With this on, opened files are selected, hence 3 of 3.
    list.SetSelectionnerOuverts(true);
    OpenNew({"a.avi", "b.avi", "c.avi"});
    EXPECT_EQ(last(), std::pair(3, 3));
    EXPECT_EQ(list.toolTip(), QStringLiteral("3 fichiers sélectionnés sur 3"));
    // The first file opened into an empty list became the active one.
    EXPECT_EQ(list.CurrentFileName(), Path("a.avi"));
    ASSERT_FALSE(active.isEmpty());
    EXPECT_EQ(active.last().at(0).value<TFichierPtr>()->FullName, Path("a.avi"));

    list.SetCurrent(2);
    // Unselecting all leaves the current line selected: 1 of 3.
    list.SelectAll(false);
    EXPECT_EQ(last(), std::pair(1, 3));
    EXPECT_EQ(list.toolTip(), QStringLiteral("Un fichier sélectionné sur 3"));
    EXPECT_TRUE(list.Selected(2));

    list.SetSelected(2, false);
    // The hint is refreshed by an explicit call before 0 of 3 is checked.
    list.RefreshSelectionHint();
    EXPECT_EQ(last(), std::pair(0, 3));
    EXPECT_EQ(list.toolTip(), QStringLiteral("Aucun fichier sélectionné sur 3"));

    list.SelectAll(true);
    EXPECT_EQ(last(), std::pair(3, 3));
    // Selecting everything does not move the current line.
    EXPECT_EQ(list.Current(), 2);

    // Files opened without selection leave the selection as it was.
    list.SetSelectionnerOuverts(false);
    OpenNew({"d.avi"});
    // The unselected new file raises only the total.
    EXPECT_EQ(last(), std::pair(3, 4));

    list.Clear();
    EXPECT_EQ(last(), std::pair(0, 0));
    EXPECT_EQ(list.toolTip(), QStringLiteral("Aucun fichier sélectionné sur 0"));
    // After Clear, ActiveChange carries a null record.
    EXPECT_EQ(active.last().at(0).value<TFichierPtr>(), nullptr);
}

TEST_F(FileList, TheCurrentLineStaysOnItsFileWhenLinesComeBeforeIt) {
    OpenNew({"m.avi", "z.avi"});
    list.SetCurrent(1);
    QSignalSpy active(&list, &TFichierListbox2::ActiveChange);
    // The current line is the last one: the new lines all sort before it.
    OpenNew({"a.avi", "b.avi"});
    // The current row moves from 1 to 3 with z.avi. The active file has not changed, so no
    // ActiveChange is sent.
    EXPECT_EQ(list.CurrentFileName(), Path("z.avi"));
    EXPECT_EQ(list.Current(), 3);
    EXPECT_TRUE(list.Selected(3));
    EXPECT_TRUE(active.isEmpty());
}

TEST_F(FileList, RemovingSelectedLinesMakesTheLineBeforeTheFirstOneCurrent) {
    // The rows selected before the removal, the expected current row after it, and the files left.
    struct Case {
        std::vector<int> selected;
        int current;
        QStringList left;
    };
    // Traces: {1,2} makes row 0 current, the line before the first selected. {0,4} has no line
    // before row 0, so the new first line, b.avi, becomes row 0. {3} gives row 2. Removing all
    // gives -1.
    const Case cases[] = {
        {{1, 2}, 0, {"a.avi", "d.avi", "e.avi"}},
        {{0, 4}, 0, {"b.avi", "c.avi", "d.avi"}},
        {{3}, 2, {"a.avi", "b.avi", "c.avi", "e.avi"}},
        {{0, 1, 2, 3, 4}, -1, {}},
    };
    for (const char* name : {"a.avi", "b.avi", "c.avi", "d.avi", "e.avi"})
        ASSERT_TRUE(MakeFile(Path(name)));
    for (const Case& c : cases) {
        list.Clear();
        ASSERT_EQ(OpenAndWait(list, [&] { list.OpenFolder(dir.path()); }), 5);
        // SelectAll(false) keeps the current row 4 selected, so it is unselected next, leaving
        // only the case's rows selected.
        list.SetCurrent(4);
        list.SelectAll(false);
        list.SetSelected(4, false);
        for (int row : c.selected) list.SetSelected(row, true);
        // Made after the set-up, so only the removal's single ActiveChange is counted.
        QSignalSpy active(&list, &TFichierListbox2::ActiveChange);

        list.RemoveSelected();

        EXPECT_EQ(list.FileNames(), Paths(c.left));
        EXPECT_EQ(list.Current(), c.current);
        ASSERT_EQ(active.size(), 1);
        const TFichierPtr shown = active.first().at(0).value<TFichierPtr>();
        // The announced record is the one on the new current line, and null when the list is
        // empty.
        EXPECT_EQ(shown, c.current >= 0 ? list.Item(c.current) : nullptr);
        // The files stay on disk and their records in the cache.
        EXPECT_EQ(list.RecordCache()->Count(), 5);
    }
}

TEST_F(FileList, APlaylistIsWrittenAsTextAndReadBackIntoTheSameList) {
    OpenNew({"c.avi", "a b.avi", "b.avi"});
    QString error;
    // Asked for a ".m3u" name, but the checks below find the file written under ".txt".
    ASSERT_TRUE(list.WritePlayList(Path("liste.m3u"), "Tavrel", "Vos films", &error))
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(Path("liste.m3u")));
    QFile written(Path("liste.txt"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The file must begin with these two bytes before the text is decoded.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = DecodePlaylistText(bytes);
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // Dropping the final CRLF leaves 17 lines: a header with title and subtitle, a blank line,
    // three paths indented by five spaces in alphabetical order, a blank line, a dash line, the
    // count and the date.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 17);
    EXPECT_EQ(lines.mid(0, 4), QStringList({PlaylistDashLine(), "#", "#   Tavrel", "#"}));
    EXPECT_EQ(lines.mid(6, 5), QStringList({"#   Vos films", "#", PlaylistDashLine(), "",
                                            "     " + Path("a b.avi")}));
    EXPECT_EQ(lines.mid(13, 3),
              QStringList({"", PlaylistDashLine(), "# 3 fichiers triés par ordre alphabétique"}));
    EXPECT_TRUE(lines[16].startsWith(QStringLiteral("# Fait le ")));

    list.Clear();
    // Read back, the files come in alphabetical order, not the order they were written in.
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenPlayList(Path("liste.txt")); }), 3);
    EXPECT_EQ(list.FileNames(), Paths({"a b.avi", "b.avi", "c.avi"}));
}

// The footer wording depends on the count (none, one, several) and names the list's order.
TEST_F(FileList, APlaylistFooterCountsTheFilesInTheOrderOfTheList) {
    struct Case {
        int files;
        const TSortIndex* order;
        const char* line;
    };
    const Case cases[] = {
        {0, &SortAlpha(), "# Aucun fichier - tri par ordre alphabétique"},
        {1, &SortAlpha(), "# Un fichier - tri par ordre alphabétique"},
        {3, &SortAlpha(), "# 3 fichiers triés par ordre alphabétique"},
        {2, &SortTaille(), "# 2 fichiers triés selon la taille du fichier"},
        {2, &SortDatecode(), "# 2 fichiers triés selon le datecode"},
    };
    for (const Case& c : cases) {
        list.Clear();
        QStringList names;
        // The names are f0.avi, f1.avi and so on. No file is created for the empty case.
        for (int i = 0; i < c.files; ++i) names << QStringLiteral("f%1.avi").arg(i);
        if (!names.isEmpty()) OpenNew(names);
        list.SetSortIndex(*c.order);
        // A name without an extension is written as "footer.txt".
        ASSERT_TRUE(list.WritePlayList(Path("footer"), "T", "S"));
        QFile file(Path("footer.txt"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = DecodePlaylistText(file.readAll()).split(QStringLiteral("\r\n"));
        ASSERT_GE(lines.size(), 3);
        // The text ends with CRLF, so the split leaves an empty last item: the footer is third
        // from the end, above the date line.
        EXPECT_EQ(lines[lines.size() - 3], QString::fromUtf8(c.line));
    }
}

TEST_F(FileList, ADroppedFolderIsWalkedButNotThroughALinkToAFolder) {
    ASSERT_TRUE(MakeFile(Path("drop/a.avi")));
    ASSERT_TRUE(MakeFile(Path("drop/sub/b.avi")));
    ASSERT_TRUE(MakeFile(Path("drop/notes.pdf")));
    ASSERT_TRUE(MakeFile(Path("elsewhere/c.avi")));
    // The link leads to c.avi, which must not be listed.
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("drop/link")));
    // Only ".avi" passes, so notes.pdf is left out.
    list.SetExtensionTest([](const QString& ext) { return ext == QLatin1String(".avi"); });
    list.SetAcceptFiles(true);

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Path("drop"))});
    QSignalSpy folders(&list, &TFichierListbox2::OpenFolderFound);
    // As the toolkit delivers a drop: entering first, then dropping where
    // the entering was accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(OpenAndWait(list,
                          [&] {
                              QApplication::sendEvent(list.viewport(), &enter);
                              // The drop is sent only if entering was accepted.
                              ASSERT_TRUE(enter.isAccepted());
                              QApplication::sendEvent(list.viewport(), &drop);
                          }),
              2);

    EXPECT_EQ(list.FileNames(), Paths({"drop/a.avi", "drop/sub/b.avi"}));
    QStringList entered;
    for (const QList<QVariant>& signal : folders) entered << signal.at(0).toString();
    // The first folder is told at once, the others as the walk shows progress.
    ASSERT_FALSE(entered.isEmpty());
    // The first folder told is the parent of the dropped folder, with a trailing slash.
    EXPECT_EQ(entered.first(), dir.path() + "/");
    for (const QString& folder : entered)
        EXPECT_TRUE(
            QStringList({dir.path() + "/", Path("drop/"), Path("drop/sub/")}).contains(folder))
            << folder.toStdString();
}

TEST_F(FileList, AnUnreadableFolderIsPassedOverWithoutAWord) {
    ASSERT_TRUE(MakeFile(Path("root/a.avi")));
    ASSERT_TRUE(MakeFile(Path("root/locked/b.avi")));
    // Mode 0 leaves the folder unreadable. The test is skipped when the override cannot make that
    // hold here.
    ASSERT_EQ(::chmod(QFile::encodeName(Path("root/locked")).constData(), 0), 0);
    test::TNoReadOverride asUser;
    if (!asUser.Works()) GTEST_SKIP() << "cannot make a folder unreadable here";
    // The opener thread starts with the list: after the override is gone.
    TFichierListbox2 own;
    const int count = OpenAndWait(own, [&] { own.OpenFolder(Path("root")); });
    ::chmod(QFile::encodeName(Path("root/locked")).constData(), 0700);
    // Only a.avi is found, and no error stops the walk.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(own.FileNames(), Paths({"root/a.avi"}));
}

TEST_F(FileList, ANonAviFileDroppedIsPassedOverAndADroppedTextFileIsReadAsAPlaylist) {
    ASSERT_TRUE(MakeFile(Path("a.avi")));
    ASSERT_TRUE(MakeFile(Path("photo.jpg")));
    ASSERT_TRUE(MakeFile(Path("autres/b.avi")));
    // liste.txt holds a playlist naming autres/b.avi. photo.jpg fails the extension test and
    // absent.avi does not exist, so the count is 2.
    ASSERT_TRUE(MakeFile(Path("liste.txt"), PlaylistBytes({Path("autres/b.avi")})));
    list.SetExtensionTest([](const QString& ext) { return ext == QLatin1String(".avi"); });
    EXPECT_EQ(
        OpenAndWait(list,
                    [&] {
                        list.DroppedFiles(Paths({"photo.jpg", "liste.txt", "a.avi", "absent.avi"}));
                    }),
        2);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "autres/b.avi"}));
}

TEST_F(FileList, AFileThatGoesAwayWhileItsRecordIsMadeIsNotListed) {
    for (const char* name : {"a.avi", "b.avi", "c.avi"}) ASSERT_TRUE(MakeFile(Path(name)));
    // The maker deletes b.avi while its record is made. The list then leaves it out, and the cache
    // does not keep it either.
    list.RecordCache()->SetRecordMaker([&](const QString& folder, const TDirEntry& entry) {
        if (entry.Name == QLatin1String("b.avi")) QFile::remove(folder + entry.Name);
        return std::make_shared<TSRFichier>(folder, entry);
    });
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFolder(dir.path()); }), 2);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "c.avi"}));
    EXPECT_FALSE(list.RecordCache()->Find(Path("b.avi")));
}

TEST_F(FileList, AListedFileThatDisappearsStaysListedAndIsNotFoundAgain) {
    list.SetSelectionnerOuverts(true);
    OpenNew({"a.avi", "b.avi", "c.avi"});
    const TFichierPtr gone = list.Item(1);
    ASSERT_TRUE(QFile::remove(Path("b.avi")));

    // The folder now holds two files. Opening the deleted b.avi finds nothing, yet its line and
    // record stay.
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFolder(dir.path()); }), 2);
    EXPECT_EQ(OpenAndWait(list, [&] { list.OpenFiles({Path("b.avi")}); }), 0);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "b.avi", "c.avi"}));
    EXPECT_EQ(list.Item(1), gone);

    QSignalSpy active(&list, &TFichierListbox2::ActiveChange);
    list.SetCurrent(1);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.first().at(0).value<TFichierPtr>(), gone);
    // Sorting and writing a playlist still succeed with a missing file in the list.
    list.SetSortIndex(SortTaille());
    EXPECT_EQ(list.CurrentRecord(), gone);
    EXPECT_TRUE(list.WritePlayList(Path("liste.txt"), "T", "S"));

    // Unselecting all leaves the current b.avi selected, so the removal drops its line.
    list.SelectAll(false);
    list.RemoveSelected();
    EXPECT_EQ(list.Find(Path("b.avi")), -1);
}

// A record maker that holds the opener inside the first record it makes
// until the test lets it go.
class HeldMaker {
  public:
    // Runs on the opener. The first call marks entry, wakes WaitEntered and blocks until Release;
    // later calls pass straight through.
    TFichierList::TRecordMaker Maker() {
        return [this](const QString& folder, const TDirEntry& entry) -> TFichierPtr {
            std::unique_lock lock(m_mutex);
            if (!m_entered) {
                m_entered = true;
                m_changed.notify_all();
                // The predicate also covers a Release made before this wait starts.
                m_changed.wait(lock, [this] { return m_released; });
            }
            return std::make_shared<TSRFichier>(folder, entry);
        };
    }
    bool WaitEntered() {
        std::unique_lock lock(m_mutex);
        // Gives false when the opener has not entered within 30 seconds.
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_entered; });
    }
    void Release() {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so the maker's predicate check cannot miss it.
        m_released = true;
        m_changed.notify_all();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

TEST_F(FileList, ANewerRequestInterruptsTheOlderOne) {
    // Twenty files, 00 to 19, give the first request many files to interrupt.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(MakeFile(Path(QStringLiteral("many/%1.avi").arg(i, 2, 10, QLatin1Char('0')))));
    ASSERT_TRUE(MakeFile(Path("other/x.avi")));
    HeldMaker held;
    list.RecordCache()->SetRecordMaker(held.Maker());
    QSignalSpy starts(&list, &TFichierListbox2::OpenStart);
    QSignalSpy ends(&list, &TFichierListbox2::OpenEnd);

    list.OpenFolder(Path("many"));
    ASSERT_TRUE(held.WaitEntered());
    // Sent while the first request is held inside its first record. After release, that request
    // finishes the file it is reading and stops.
    list.OpenFiles({Path("other/x.avi")});
    held.Release();
    while (ends.size() < 2) ASSERT_TRUE(ends.wait(30000));

    // The first request stopped after the file it was reading.
    EXPECT_EQ(starts.size(), 2);
    EXPECT_EQ(ends[0].at(0).toInt(), 1);
    EXPECT_EQ(ends[1].at(0).toInt(), 1);
    // Each request ended with one file, and no request is still running.
    EXPECT_EQ(list.FileNames(), Paths({"many/00.avi", "other/x.avi"}));
    EXPECT_FALSE(list.Busy());
}

TEST_F(FileList, PastingWithoutFilesEndsAtOnceAndLaterRequestsStillWork) {
    // Plain text only: no files are found, and Paste ends at once with 0.
    QApplication::clipboard()->setText(QStringLiteral("rien que du texte"));
    EXPECT_FALSE(TFichierListbox2::ClipboardHoldsFiles());
    EXPECT_EQ(OpenAndWait(list, [&] { list.Paste(); }), 0);

    ASSERT_TRUE(MakeFile(Path("a.avi")));
    ASSERT_TRUE(MakeFile(Path("d/b.avi")));
    // The clipboard takes ownership of the data. The URLs are a file, a folder that is walked, and
    // a web address that is not opened: 2 files in all.
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(Path("a.avi")), QUrl::fromLocalFile(Path("d")),
                   QUrl(QStringLiteral("https://exemple.fr/c.avi"))});
    QApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(TFichierListbox2::ClipboardHoldsFiles());
    EXPECT_EQ(OpenAndWait(list, [&] { list.Paste(); }), 2);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "d/b.avi"}));
}

TEST_F(FileList, TheCommandEngineChangesKeepTheCacheInStep) {
    OpenNew({"a.avi", "b.avi", "c.avi"});
    list.SetCurrent(1);
    TFichierList& cache = *list.RecordCache();
    const TFichierPtr old = list.Item(1);

    // A reloaded record that now sorts last keeps its selection and focus.
    ASSERT_TRUE(MakeFile(Path("b.avi"), QByteArray(100, 'b')));
    // At 100 bytes, b.avi now sorts last by size.
    auto reloaded = std::make_shared<TSRFichier>(Path("b.avi"));
    list.SetSortIndex(SortTaille());
    // The line moves to row 2, and focus and selection follow it.
    list.Replace(list.IndexOf(old.get()), reloaded);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "c.avi", "b.avi"}));
    EXPECT_EQ(list.FocusedIndex(), 2);
    EXPECT_TRUE(list.Selected(2));
    EXPECT_EQ(cache.Find(Path("b.avi")), reloaded);

    // Removing by record drops both the line and its cache entry.
    list.Remove(reloaded.get());
    EXPECT_EQ(list.Find(Path("b.avi")), -1);
    EXPECT_FALSE(cache.Find(Path("b.avi")));

    // A file a command produces is made by the engine, never here.
    EXPECT_EQ(list.CreateEntry(Path("a.avi")), nullptr);
    EXPECT_FALSE(cache.Find(Path("a.avi")));
    auto produced = std::make_shared<TSRFichier>(Path("a.avi"));
    // The record goes into the list and the cache. The list now holds a.avi and c.avi.
    list.Add(produced);
    EXPECT_EQ(list.Item(list.Find(Path("a.avi"))), produced);
    EXPECT_EQ(cache.Find(Path("a.avi")), produced);
    EXPECT_EQ(list.Count(), 2);

    auto renamed = std::make_shared<TSRFichier>(Path("z.avi"));
    // The old record leaves both the list and the cache. The new one comes in selected.
    list.RemoveAndAddSelected(produced.get(), renamed);
    EXPECT_EQ(list.IndexOf(produced.get()), -1);
    EXPECT_TRUE(list.Selected(list.IndexOf(renamed.get())));
    EXPECT_FALSE(cache.Find(Path("a.avi")));
}

// The user of the desktop program, without its dialogs: no question is
// asked by the commands below.
class QueuedUser : public TQueuedCommandUser {
  public:
    // Every confirmation the engine asks for gets TAnswer::Annuler.
    TAnswer Confirm(const QString&, TConfirmButtons) override { return TAnswer::Annuler; }
};

// The records the engine makes for produced and reloaded files.
class PlainFactory : public TRecordFactory {
  public:
    // Each path gets a new TSRFichier.
    TFichierPtr Create(const QString& path) override { return std::make_shared<TSRFichier>(path); }
};

TEST_F(FileList, ARunOfTheCommandEngineListsWhatItProducesAndReloadsThroughTheCache) {
    OpenNew({"a.avi", "b.avi"});
    list.SelectAll(true);
    QueuedUser user;
    PlainFactory factory;
    TCommandEngine engine(user, factory);
    // The engine reads from and writes to the same list.
    engine.SetSourceList(&list);
    engine.SetDestList(&list);

    TCmd_np produce;
    produce.Nombre = fnSelect;
    produce.UpdateFile = ufAdd;
    // For each selected record the output is folder + bare name + ".out". With ufAdd, each output
    // is listed, giving a.avi, a.out, b.avi, b.out.
    produce.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
        return f->Folder + f->BareName + QStringLiteral(".out");
    };
    produce.OnExecution = [](TAbstractListFichier*, const QString& dest, const QStringList&,
                             TCommandEngine&, int) { MakeFile(dest, "produit"); };
    ASSERT_EQ(engine.ExecuteCommand(produce, {}), TExecuteResult::Started);
    ASSERT_TRUE(engine.WaitUntilIdle(30000));
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "a.out", "b.avi", "b.out"}));
    // The listed output record is the cache's own.
    EXPECT_EQ(list.RecordCache()->Find(Path("a.out")), list.Item(list.Find(Path("a.out"))));

    const TFichierPtr before = list.Item(list.Find(Path("b.avi")));
    list.SelectAll(false);
    list.SetCurrent(list.Find(Path("b.avi")));
    TFastCmd_np rewrite;
    rewrite.Nombre = fnSelect;
    rewrite.UpdateFile = ufReload;
    // With ufReload, b.avi is rewritten with 300 bytes. A new record replaces it in the same line,
    // the cache and the current position, and the count stays 4.
    rewrite.OnExecution = [](TAbstractListFichier* f, const QStringList&, TCommandEngine&, int) {
        MakeFile(f->FullName, QByteArray(300, 'r'));
    };
    ASSERT_EQ(engine.ExecuteCommand(rewrite, {}), TExecuteResult::Started);
    ASSERT_TRUE(engine.WaitUntilIdle(30000));
    const TFichierPtr after = list.Item(list.Find(Path("b.avi")));
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(dynamic_cast<const TSRFichier&>(*after).Size(), 300u);
    EXPECT_EQ(list.RecordCache()->Find(Path("b.avi")), after);
    EXPECT_EQ(list.CurrentRecord(), after);
    EXPECT_EQ(list.Count(), 4);
}

TEST_F(FileList, AFileMadeActiveIsListedAndCurrentAlsoWhenItsRecordIsMadeFirst) {
    OpenNew({"a.avi", "b.avi"});
    list.SelectAll(true);
    // Activating a listed file makes it current and leaves the others unselected.
    list.ActivateFile(Path("b.avi"));
    EXPECT_EQ(list.CurrentFileName(), Path("b.avi"));
    EXPECT_FALSE(list.Selected(0));

    ASSERT_TRUE(MakeFile(Path("c.avi")));
    QSignalSpy active(&list, &TFichierListbox2::ActiveChange);
    // c.avi is not listed yet, so activation waits until its record is made. ActiveChange then
    // comes with the list grown to 3.
    list.ActivateFile(Path("c.avi"));
    EXPECT_TRUE(list.ActivationPending());
    ASSERT_TRUE(active.wait(30000));
    EXPECT_FALSE(list.ActivationPending());
    EXPECT_EQ(list.CurrentFileName(), Path("c.avi"));
    EXPECT_EQ(list.Count(), 3);

    // A missing file leaves nothing pending, and the current line is unchanged.
    list.ActivateFile(Path("absent.avi"));
    EXPECT_FALSE(list.ActivationPending());
    EXPECT_EQ(list.CurrentFileName(), Path("c.avi"));
}

TEST_F(FileList, TheSelectedFilesAreDraggedOutAsAUriList) {
    OpenNew({"a.avi", "b.avi", "c.avi"});
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    // The caller owns the returned data. The URLs follow row order.
    std::unique_ptr<QMimeData> data(list.SelectedFilesMimeData());
    EXPECT_TRUE(data->hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_EQ(data->urls(), QList<QUrl>({QUrl::fromLocalFile(Path("a.avi")),
                                         QUrl::fromLocalFile(Path("c.avi"))}));
}

TEST_F(FileList, TheDeleteKeyRemovesTheSelectionAndKeysAnnounceTheActiveFile) {
    OpenNew({"a.avi", "b.avi", "c.avi"});
    list.SetKeyDelete(true);
    list.SetCurrent(0);
    QSignalSpy active(&list, &TFichierListbox2::ActiveChange);
    // Shown so that the key clicks reach the list.
    list.show();
    QTest::keyClick(&list, Qt::Key_Down);
    ASSERT_FALSE(active.isEmpty());
    EXPECT_EQ(active.last().at(0).value<TFichierPtr>()->FullName, Path("b.avi"));

    // Delete removes the selected current b.avi, and the line before it, a.avi, becomes current.
    QTest::keyClick(&list, Qt::Key_Delete);
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "c.avi"}));
    EXPECT_EQ(list.CurrentFileName(), Path("a.avi"));
}

}  // namespace
}  // namespace tavrel
