/*
 * Drives the file-list manager through its actions against a real file list and scripted dialogs.
 * It covers opening files, folders and playlists, saving playlists, showing the current file in
 * the file manager, and storing the list in preferences. Opening is waited on through the list's
 * OpenEnd signal, and each test starts from three empty-named files a.avi, b.avi and c.avi in a
 * temporary folder.
 */
#include "ui/ListFichierMan.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "commands/ShellIntegration.h"
#include "framework/OmbrixPreferences.h"
#include "framework/ValueActions.h"
#include "ui/FichierListbox2.h"
#include "ui/FileListFixture.h"
#include "ui/FileListPlaylist.h"

namespace tavrel {
namespace {

using test::MakeFile;

// Dialogs that answer what the test says and remember what they were asked.
class ScriptedDialogs : public TFichierDialogs {
  public:
    // One record per dialog shown, in call order, so tests can check the last title or filter
    // asked.
    struct Asked {
        QString title;
        QString folder;
        QString filter;
    };
    QStringList OpenFileNames(QWidget*, const QString& title, const QString& folder,
                              const QString& filter) override {
        asked.push_back({title, folder, filter});
        return names;
    }
    // The open-one, save and folder dialogs all answer with the same name field. A test sets it
    // right before the action that shows the dialog.
    QString OpenFileName(QWidget*, const QString& title, const QString& folder,
                         const QString& filter) override {
        asked.push_back({title, folder, filter});
        return name;
    }
    QString SaveFileName(QWidget*, const QString& title, const QString& folder,
                         const QString& filter) override {
        asked.push_back({title, folder, filter});
        return name;
    }
    QString FolderName(QWidget*, const QString& title, const QString& folder) override {
        asked.push_back({title, folder, {}});
        return name;
    }
    // Errors are collected instead of shown, so a test can count them and read their text.
    void ShowError(QWidget*, const QString& message) override { errors << message; }

    QStringList names;
    QString name;
    std::vector<Asked> asked;
    QStringList errors;
};

class ShownItems : public TShell {
  public:
    // Records the asked items and reports success without touching any real file manager.
    bool ShowItems(const QList<QUrl>& items) override {
        shown << items;
        return true;
    }
    QList<QUrl> shown;
};

bool WaitEnd(TFichierListbox2& list) {
    // The spy exists only from here on, so it catches an OpenEnd emitted after the action
    // returned. The wait runs the event loop for up to 30 s and fails the test on timeout.
    QSignalSpy ends(&list, &TFichierListbox2::OpenEnd);
    return ends.wait(30000);
}

class Manager : public ::testing::Test {
  protected:
    void SetUp() override {
        // The manager acts on this list and asks these dialogs, so both must be attached before
        // any action runs.
        man.SetFichierListBox(&list);
        man.SetDialogs(&dialogs);
        for (const char* name : {"a.avi", "b.avi", "c.avi"}) ASSERT_TRUE(MakeFile(Path(name)));
    }
    QString Path(const QString& relative) const { return dir.filePath(relative); }
    QStringList Paths(const QStringList& relatives) const {
        QStringList paths;
        for (const QString& r : relatives) paths << Path(r);
        return paths;
    }
    QTemporaryDir dir;
    TFichierListbox2 list;
    TListFichierMan man;
    ScriptedDialogs dialogs;
};

TEST_F(Manager, OpenFilesOffersTheOwnFiltersThenAllFilesAndOpensTheChosenOnes) {
    man.SetFilter("Fichiers avi (*.avi)|*.avi|");
    man.SetInitialDir(dir.path());
    dialogs.names = Paths({"c.avi", "a.avi"});
    man.saOpenFiles()->ExecuteWithPrepare();
    ASSERT_TRUE(WaitEnd(list));
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "c.avi"}));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Sélectionnez les fichiers à ouvrir");
    // The initial folder is handed to the dialog with a trailing slash added.
    EXPECT_EQ(dialogs.asked[0].folder, dir.path() + "/");
    // The own filter's trailing '|' is followed by the "all files" pair, so the dialog gets both
    // pairs in order.
    EXPECT_EQ(dialogs.asked[0].filter, "Fichiers avi (*.avi)|*.avi|Tous fichiers (*.*)|*.*");
    EXPECT_EQ(TListFichierMan::QtFilter(dialogs.asked[0].filter),
              "Fichiers avi (*.avi);;Tous fichiers (*.*)");
    // A name without brackets gets the patterns appended in brackets, with ';' replaced by spaces.
    EXPECT_EQ(TListFichierMan::QtFilter("Films|*.avi;*.dv"), "Films (*.avi *.dv)");

    man.SetFilter({});
    EXPECT_EQ(man.OpenFilesFilter(), "Tous fichiers (*.*)|*.*");

    // A cancelled dialog opens nothing.
    dialogs.names.clear();
    man.saOpenFiles()->ExecuteWithPrepare();
    // With nothing chosen no open starts, so waiting on OpenEnd here would only time out.
    EXPECT_FALSE(list.Busy());
    EXPECT_EQ(man.saOpenFiles()->Value(), Paths({"c.avi", "a.avi"}));
}

TEST_F(Manager, FolderAndPlaylistDialogsOpenWhatIsChosen) {
    dialogs.name = dir.path();
    man.waOpenFolder()->ExecuteWithPrepare();
    ASSERT_TRUE(WaitEnd(list));
    // Opening the folder picks up all three files made in SetUp.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(dialogs.asked.back().title, "Sélectionnez un dossier");

    man.naVider()->ExecuteWithPrepare();
    EXPECT_EQ(list.Count(), 0);
    // The playlist is written in the same byte format the manager writes, holding a single entry.
    ASSERT_TRUE(MakeFile(Path("liste.txt"), PlaylistBytes({Path("b.avi")})));
    dialogs.name = Path("liste.txt");
    man.waOpenPlayList()->ExecuteWithPrepare();
    ASSERT_TRUE(WaitEnd(list));
    EXPECT_EQ(list.FileNames(), Paths({"b.avi"}));
    EXPECT_EQ(dialogs.asked.back().title, "Sélectionnez la playlist à ouvrir");
    EXPECT_EQ(dialogs.asked.back().filter, "Fichiers texte (*.txt)|*.txt");
}

TEST_F(Manager, ThePreferredPlaylistSavedIsTheOneOpenedAgain) {
    // The preferred name ends in ".list", yet the save goes to the ".txt" name, as
    // PlaylistFileName maps it.
    list.SetPreferredPlayList(Path("tavrel.list"));
    list.OpenFiles(Paths({"a.avi", "b.avi"}));
    ASSERT_TRUE(WaitEnd(list));
    man.naSavePreferredPlayList()->ExecuteWithPrepare();
    ASSERT_TRUE(QFile::exists(Path("tavrel.txt")));
    QFile saved(Path("tavrel.txt"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved header carries the manager's title after the "#   " indent.
    EXPECT_TRUE(DecodePlaylistText(saved.readAll()).contains("#   " + man.Titre()));

    man.naVider()->ExecuteWithPrepare();
    man.naOpenPreferredPlayList()->ExecuteWithPrepare();
    ASSERT_TRUE(WaitEnd(list));
    EXPECT_EQ(list.FileNames(), Paths({"a.avi", "b.avi"}));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(Manager, APlaylistThatCannotBeSavedIsToldInFrench) {
    list.OpenFiles(Paths({"a.avi"}));
    ASSERT_TRUE(WaitEnd(list));
    // A folder under the ".txt" name blocks the save. The ".m3u" name chosen in the dialog is
    // turned into that ".txt" name first.
    ASSERT_TRUE(QDir().mkpath(Path("occupé.txt")));
    dialogs.name = Path("occupé.m3u");
    man.waSavePlayList()->ExecuteWithPrepare();
    EXPECT_EQ(dialogs.asked.back().title, "Sauver la playlist sous...");
    ASSERT_EQ(dialogs.errors.size(), 1);
    // Exactly one error is shown, and it names the file actually tried, not the one chosen.
    EXPECT_TRUE(dialogs.errors[0].contains("occupé.txt")) << dialogs.errors[0].toStdString();
}

TEST_F(Manager, ParentFolderShowsTheCurrentFileInTheFileManager) {
    ShownItems shell;
    man.SetShell(&shell);
    man.naParentFolder()->ExecuteWithPrepare();
    // With no file open there is no current file, and nothing is sent to the shell.
    EXPECT_TRUE(shell.shown.isEmpty());
    list.OpenFiles(Paths({"a.avi", "b.avi"}));
    ASSERT_TRUE(WaitEnd(list));
    list.SetCurrent(1);
    man.naParentFolder()->ExecuteWithPrepare();
    // Only the current file, b.avi at index 1, is shown, as a local-file URL.
    EXPECT_EQ(shell.shown, QList<QUrl>({QUrl::fromLocalFile(Path("b.avi"))}));
}

class ManagerPrefs : public Manager {
  protected:
    // Portable mode with the program folder inside the temporary folder keeps the saved
    // preferences out of the real user settings.
    void SetUp() override {
        Manager::SetUp();
        gp.SetTitre("Tavrel");
        gp.SetProgramFolder(dir.filePath("programme"));
        gp.SetUserConfigFolder(dir.filePath("config"));
        QDir().mkpath(dir.filePath("programme"));
        gp.SetStorageMode(TSavePreferences::spPortable);
    }
    void Save(TListFichierMan& m) {
        // Both saving and loading work inside the "UIForm" key, and the key is closed again so the
        // next open starts fresh.
        ASSERT_TRUE(gp.OpenKey("UIForm"));
        m.SaveToPrefs(gp);
        gp.CloseKey();
    }
    void Load(TListFichierMan& m) {
        ASSERT_TRUE(gp.OpenKey("UIForm"));
        m.LoadFromPrefs(gp);
        gp.CloseKey();
    }
    TOmbrixPreferences gp;
};

TEST_F(ManagerPrefs, TheLastFilesAndTheActiveFileComeBackAtTheNextStart) {
    list.OpenFiles(Paths({"a.avi", "b.avi", "c.avi"}));
    ASSERT_TRUE(WaitEnd(list));
    list.SetCurrent(1);
    Save(man);

    TFichierListbox2 next;
    TListFichierMan nextMan;
    nextMan.SetFichierListBox(&next);
    // The spy is made before Load because loading starts the reopening. The wait also needs the
    // pending activation to end, so the current file is restored before it is checked.
    QSignalSpy ends(&next, &TFichierListbox2::OpenEnd);
    Load(nextMan);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !ends.isEmpty() && !next.ActivationPending(); }, 30000));
    EXPECT_EQ(next.FileNames(), Paths({"a.avi", "b.avi", "c.avi"}));
    EXPECT_EQ(next.CurrentFileName(), Path("b.avi"));
}

TEST_F(ManagerPrefs, WithoutReopeningNoNameIsKeptAndNothingIsOpened) {
    list.OpenFiles(Paths({"a.avi", "b.avi"}));
    ASSERT_TRUE(WaitEnd(list));
    list.SetCurrent(0);
    // Turning reopening off before saving means neither the names nor the active file are written.
    man.baOpenlastFiles()->SetValue(false);
    Save(man);

    TFichierListbox2 next;
    TListFichierMan nextMan;
    nextMan.SetFichierListBox(&next);
    Load(nextMan);
    EXPECT_FALSE(nextMan.baOpenlastFiles()->Value());
    EXPECT_TRUE(nextMan.saFileNames()->Value().isEmpty());
    EXPECT_TRUE(nextMan.waActiveFile()->Value().isEmpty());
    // Nothing is loaded, so no open starts and no activation is left pending.
    EXPECT_FALSE(next.Busy());
    EXPECT_FALSE(next.ActivationPending());
    EXPECT_EQ(next.Count(), 0);
}

}  // namespace
}  // namespace tavrel
