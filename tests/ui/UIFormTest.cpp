// The main window with its list: what it shows while the list is empty and
// once files come, its four views, the counts, what its actions remove and
// offer, the key that several actions share, the engine's errors and
// closing during a run, and what bad input does to it (nothing).
#include <sys/stat.h>

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "UIFormFixture.h"
#include "commands/CommandEngine.h"
#include "commands/ShellIntegration.h"
#include "framework/CheckAction.h"
#include "framework/OmbrixPreferences.h"
#include "framework/OxAppliMan.h"
#include "framework/ValueActions.h"
#include "ui/FichierList.h"
#include "ui/FileListFixture.h"
#include "ui/ListFichierMan.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/ShortcutRouter.h"
#include "ui/main/UIActions.h"
#include "ui/main/VueFrame.h"

namespace tavrel {
namespace {

using test::Press;
using test::WhenModal;

class MainWindow : public test::UIFormTest {
  protected:
    bool ToolShown(const char* action) const {
        auto* button =
            form->MainBar()->findChild<QToolButton*>(QStringLiteral("tb_") + QLatin1String(action));
        EXPECT_NE(button, nullptr) << action;
        return button && button->isVisible();
    }
    bool MenuShown(const char* name) const {
        auto* menu = form->menuBar()->findChild<QMenu*>(QLatin1String(name));
        EXPECT_NE(menu, nullptr) << name;
        return menu && menu->menuAction()->isVisible();
    }
    QString Counts() const { return form->Lframe()->labSelect()->text(); }
    TUIActions& A() const { return const_cast<TUIActions&>(form->Actions()); }
};

// Vue() 1 goes with the empty page, which the next line checks is shown; the tools and menus of
// the list and the video are expected hidden, and only opening and help are offered.
TEST_F(MainWindow, WithoutFilesTheEmptyPageShowsWithoutTheToolsOfTheListAndTheVideo) {
    Open();
    EXPECT_EQ(form->Vue(), 1);
    EXPECT_TRUE(form->VidePanel()->isVisible());
    EXPECT_TRUE(ToolShown("saOpenFiles"));
    EXPECT_TRUE(ToolShown("caHelp"));
    // Each name is checked on its own, so a failure names the tool still shown; ToolShown has
    // already failed the test if the button does not exist at all.
    for (const char* hidden : {"naVider", "waSavePlayList", "naSelectionnerTout", "caMute",
                               "daDecalageDisplay", "saInsererScene"})
        EXPECT_FALSE(ToolShown(hidden)) << hidden;
    EXPECT_TRUE(MenuShown("mnFichiers"));
    EXPECT_TRUE(MenuShown("mnAide"));
    for (const char* hidden :
         {"mnAffichage", "mnVideo", "mnRenommer", "mnConvertir", "mnIncruster", "mnScenes"})
        EXPECT_FALSE(MenuShown(hidden)) << hidden;
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
    // ClippedTexts gives an empty list when every visible label, button and group title has the
    // room it asks for and lies inside the window.
    EXPECT_EQ(test::ClippedTexts(*form), QStringList());
    // The open dialogs start in a folder of this computer.
    EXPECT_EQ(form->ficman().InitialDir(), VideosFolder() + QLatin1Char('/'));
}

TEST_F(MainWindow, TheCountsTellTheSelectedFilesTheTotalAndTheOrder) {
    Open();
    QStringList names;
    // The names run clip01.avi to clip12.avi: a width of 2 padded with '0' keeps the alphabetical
    // order the same as the numeric one, so clip01 sorts first.
    for (int i = 1; i <= 12; ++i) names << QStringLiteral("clip%1.avi").arg(i, 2, 10, QChar('0'));
    // ASSERT stops the test if the open did not give 12, since every count read below depends on
    // all twelve being listed.
    ASSERT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(MakeFiles(names)); }), 12);
    // The first file of an open into an empty list became the active one.
    EXPECT_EQ(form->lf()->CurrentFileName(), Path(QStringLiteral("clip01.avi")));
    // With one active file and nothing else selected, the label reads one of twelve, followed by
    // the sort in use.
    EXPECT_EQ(Counts(), QStringLiteral("1 fichier sur 12 - Tri alphabétique"));
    // Vue() moves from 1, the empty page, to 0 once the list holds files.
    EXPECT_EQ(form->Vue(), 0);

    A().naSelectionnerTout->trigger();
    EXPECT_EQ(Counts(), QStringLiteral("12 fichiers sur 12 - Tri alphabétique"));
    // Sorting by size changes the label's wording and sets waSortIndexId's value to "taille", so
    // the action and the value action agree on the sort.
    A().naTriTaille->trigger();
    EXPECT_EQ(Counts(), QStringLiteral("12 fichiers sur 12 - tri selon taille"));
    EXPECT_EQ(A().waSortIndexId->Value(), QStringLiteral("taille"));
}

TEST_F(MainWindow, TheViewsFollowTheListAndTheirActions) {
    Open();
    ASSERT_EQ(OpenAndWait([&] {
                  form->lf()->OpenFiles(MakeFiles({"a.avi", "b.avi", "c.avi"}));
              }),
              3);
    ASSERT_EQ(form->Vue(), 0);
    EXPECT_TRUE(form->Lframe()->isVisible());
    EXPECT_TRUE(form->BaseFrame()->isVisible());
    EXPECT_FALSE(form->VidePanel()->isVisible());
    EXPECT_TRUE(ToolShown("caMute"));
    EXPECT_TRUE(ToolShown("naVider"));
    EXPECT_TRUE(MenuShown("mnAffichage"));
    // The list on the left by default; the video view fills the rest.
    EXPECT_EQ(form->Lframe()->x(), 0);
    EXPECT_EQ(form->VueFrame()->x(), form->ColumnWidth());

    // Unchecking caListeGauche moves the list to the right: the video view then starts at x 0 and
    // the list ends on the central widget's right edge.
    A().caListeGauche->trigger();
    EXPECT_FALSE(A().caListeGauche->Checked());
    EXPECT_EQ(form->VueFrame()->x(), 0);
    EXPECT_EQ(form->Lframe()->geometry().right() + 1, form->centralWidget()->width());
    // Triggered again to put the list back on the left before the other views are tried.
    A().caListeGauche->trigger();

    // The video-only view, Vue() 2, hides the list and the lower frame and gives the video view
    // the whole central area.
    A().caVideoSeule->trigger();
    EXPECT_EQ(form->Vue(), 2);
    EXPECT_FALSE(form->Lframe()->isVisible());
    EXPECT_FALSE(form->BaseFrame()->isVisible());
    EXPECT_EQ(form->VueFrame()->geometry(), form->centralWidget()->rect());
    // The side of the list is chosen in the normal view only.
    A().caListeGauche->trigger();
    EXPECT_TRUE(A().caListeGauche->Checked());

    // In the reduced view, Vue() 3, the central widget is one column wide and the list is hidden.
    A().caVueReduite->trigger();
    EXPECT_EQ(form->Vue(), 3);
    EXPECT_FALSE(A().caVideoSeule->Checked()) << "the view checked last decides";
    EXPECT_FALSE(form->Lframe()->isVisible());
    EXPECT_EQ(form->centralWidget()->width(), form->ColumnWidth());
    // Another active file keeps the reduced view.
    form->lf()->SetCurrent(2);
    QApplication::processEvents();
    EXPECT_EQ(form->Vue(), 3);

    // Triggering the checked reduced view again goes back to the normal view 0, not to the
    // video-only view chosen before it.
    A().caVueReduite->trigger();
    EXPECT_EQ(form->Vue(), 0);

    // Emptying the list through naVider brings back the empty page, 1.
    form->ficman().naVider()->trigger();
    EXPECT_EQ(form->Vue(), 1);
    // Without files the two views cannot be chosen.
    A().caVideoSeule->trigger();
    EXPECT_FALSE(A().caVideoSeule->Checked());
    EXPECT_EQ(form->Vue(), 1);
}

TEST_F(MainWindow, RemovingTheSelectionLeavesTheFilesOnDisk) {
    Open();
    const QStringList paths = MakeFiles({"1.avi", "2.avi", "3.avi", "4.avi", "5.avi"});
    ASSERT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(paths); }), 5);
    TFichierListbox2& list = *form->lf();
    // The selection is set by hand: index 0 off, 1 and 2 on, so the removal takes 2.avi and 3.avi
    // and leaves 1, 4 and 5 in their order.
    list.SelectAll(false);
    list.SetSelected(0, false);
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    A().naOterSelection->trigger();
    EXPECT_EQ(list.FileNames(), (QStringList{paths[0], paths[3], paths[4]}));
    // The active file ends on index 0, 1.avi, after the removal.
    EXPECT_EQ(list.Current(), 0);
    // Removing from the list deletes nothing: every path, the removed ones included, still exists.
    for (const QString& path : paths) EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(Counts(), QStringLiteral("1 fichier sur 3 - Tri alphabétique"));
}

TEST_F(MainWindow, AFileOpenedTwiceIsOneEntryAndOneRecord) {
    const QStringList paths = MakeFiles({"Vacances.avi"});
    Open(paths);
    ASSERT_EQ(form->lf()->Count(), 1);
    const TFichierPtr first = form->lf()->Item(0);
    EXPECT_EQ(form->ActiveFichier(), first) << "the file of the command line became the active one";

    // The same path reaches the list three more ways (opened again, dropped, found through its
    // folder); each is expected to give 1, yet the list keeps its first entry.
    EXPECT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(paths); }), 1);
    // Dropped on the window itself, as the desktop drops it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(paths[0])});
    // The window must accept the drag of a local file URL before the drop is sent to it.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(OpenAndWait([&] { QApplication::sendEvent(form.get(), &drop); }), 1);
    // OpenFolder on the test's folder finds the same video, the only file made in this test.
    EXPECT_EQ(OpenAndWait([&] { form->lf()->OpenFolder(files.path()); }), 1);

    ASSERT_EQ(form->lf()->Count(), 1);
    // Same TFichierPtr as before: the entry was kept, not replaced by a new one for the same path.
    EXPECT_EQ(form->lf()->Item(0), first);
    // One record only, so the repeated opens did not add records for the same file.
    EXPECT_EQ(form->lf()->RecordCache()->Count(), 1);
}

TEST_F(MainWindow, AFolderOnTheCommandLineListsTheVideosBelowIt) {
    // c.txt is left out while b.avi in the subfolder sous is listed, so the folder is read below
    // its first level and only videos are kept.
    const QStringList paths = MakeFiles({"dossier/a.avi", "dossier/sous/b.avi", "dossier/c.txt"});
    Open({Path(QStringLiteral("dossier"))});
    EXPECT_EQ(form->lf()->FileNames(), (QStringList{paths[0], paths[1]}));
}

TEST_F(MainWindow, ReturningToTheWindowFromAnotherOfItsWindowsListsTheCommandLineAgain) {
    const QStringList paths = MakeFiles({"a.avi", "b.avi"});
    Open(paths);
    ASSERT_EQ(form->lf()->Count(), 2);
    // With 0 current and nothing else selected, the removal takes a.avi out and leaves one file.
    form->lf()->SetCurrent(0);
    form->lf()->SelectAll(false);
    A().naOterSelection->trigger();
    ASSERT_EQ(form->lf()->Count(), 1);

    // Activation goes to the form, then to another window, then back; qWaitForWindowActive makes
    // each switch happen before the next one starts.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // WaitIdle lets the listing started by the return finish before the names are read.
    WaitIdle();
    // Both command-line files are back, in their command-line order.
    EXPECT_EQ(form->lf()->FileNames(), paths);
}

// Lists every file, slowly enough for a request to be caught running.
class TSlowAnalyser : public test::TNoMediaAnalyser {
  public:
    // 15 ms per file: the 40 files of the folder take at least 600 ms, time enough to leave the
    // window and come back while the folder is still being listed.
    bool AnalyseStreams(const QString& path, TMediaAnalysis& analysis) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        return TNoMediaAnalyser::AnalyseStreams(path, analysis);
    }
};

TEST_F(MainWindow, ReturningToTheWindowDoesNotCutShortTheOpeningTheUserAskedFor) {
    const QStringList line = MakeFiles({"ligne.avi"});
    QStringList many;
    // Forty clips go into a subfolder, apart from the command-line file, so that only the folder
    // the user chose holds them.
    for (int i = 0; i < 40; ++i) many << QStringLiteral("dossier/clip%1.avi").arg(i);
    MakeFiles(many);
    TSlowAnalyser slow;
    analyser = &slow;
    Open(line);
    // The command-line file is removed, so the list starts empty and the count at the end comes
    // from the folder.
    form->lf()->SelectAll(true);
    A().naOterSelection->trigger();
    ASSERT_EQ(form->lf()->Count(), 0);

    // The folder the user chose starts opening; the dialog it was chosen in
    // closes, and the window is active again.
    QSignalSpy ends(form->lf(), &TFichierListbox2::OpenEnd);
    form->lf()->OpenFolder(Path(QStringLiteral("dossier")));
    QWidget dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Up to 60 s for OpenEnd; its first argument is then expected to be 40.
    ASSERT_TRUE(ends.wait(60000));
    WaitIdle();
    EXPECT_EQ(ends.first().at(0).toInt(), 40) << "the folder was listed to its end";
    // At least 40, not exactly: coming back to the window may list the command-line file again,
    // which this test allows.
    EXPECT_GE(form->lf()->Count(), 40);
    // The window is destroyed here, while slow, which lives on this stack, is still alive.
    form.reset();
}

TEST_F(MainWindow, ClosingThePageOfTheOptionsGoesBackToTheViewChosen) {
    Open(MakeFiles({"a.avi"}));
    A().caVideoSeule->trigger();
    ASSERT_EQ(form->Vue(), 2);
    // The first trigger opens the options page and the second closes it; the view must come back
    // to 2, not to the normal view.
    form->am().caOptions()->trigger();
    form->am().caOptions()->trigger();
    EXPECT_EQ(form->Vue(), 2);
    EXPECT_TRUE(A().caVideoSeule->Checked());
}

TEST_F(MainWindow, ActionsAreOfferedByTheirCategoryTheirCommandAndThisVersion) {
    Open();
    // Without files only the permanent actions show.
    EXPECT_TRUE(A().naInterrompreTous->isVisible());
    EXPECT_TRUE(A().naInterrompreTous->isEnabled());
    EXPECT_FALSE(A().ccRenommer->isVisible());
    EXPECT_FALSE(A().naSelectionnerTout->isVisible());

    ASSERT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(MakeFiles({"a.avi"})); }), 1);
    EXPECT_TRUE(A().ccRenommer->isVisible());
    EXPECT_TRUE(A().naSelectionnerTout->isEnabled());
    // A command this version cannot carry out shows, disabled, and says why.
    EXPECT_TRUE(A().ccExporterScenesWord->isVisible());
    EXPECT_FALSE(A().ccExporterScenesWord->isEnabled());
    EXPECT_TRUE(A().ccExporterScenesWord->statusTip().contains(TUIForm::LaterHint()));
    // So does what comes with the scene editor.
    EXPECT_FALSE(A().saInsererScene->isEnabled());
    EXPECT_TRUE(A().saInsererScene->statusTip().contains(TUIForm::LaterHint()));
    // Playing comes with a file.
    EXPECT_TRUE(A().caPlayPause->isEnabled());
    // Without an F3 program the command is not offered.
    EXPECT_FALSE(A().ccOpenFichierF3->isVisible());
    // A file that is not DV: no conversion of its datecode.
    EXPECT_FALSE(A().ccCreerSrt->isEnabled());
    // The RIFF report and the file's display shift need only a file.
    EXPECT_TRUE(A().naRiffHeader->isEnabled());
    EXPECT_TRUE(A().daDecalageDisplay->isEnabled());

    // Pasting is offered while the clipboard holds files.
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(Path(QStringLiteral("a.avi")))});
    QApplication::clipboard()->setMimeData(files);
    // processEvents lets the clipboard's change reach the form before the action's state is read.
    QApplication::processEvents();
    EXPECT_TRUE(form->ficman().naPasteFiles()->isEnabled());
    // Plain text replaces the files on the clipboard, and pasting is no longer offered.
    QApplication::clipboard()->setText(QStringLiteral("du texte"));
    QApplication::processEvents();
    EXPECT_FALSE(form->ficman().naPasteFiles()->isEnabled());
}

TEST_F(MainWindow, AKeySeveralActionsShareGoesToTheFirstOfTheMenusThenOfTheLists) {
    Open();
    TShortcutRouter& router = form->Router();
    // Turns the router's candidates for a key into their object names, in the order the router
    // gives them.
    const auto names = [&](const QKeySequence& key) {
        QStringList out;
        for (QAction* action : router.Candidates(key)) out << action->objectName();
        return out;
    };
    // For each shared key the first name is the menu's action and the second the list's, as the
    // test's name puts it.
    EXPECT_EQ(names(QKeySequence(Qt::Key_F9)), (QStringList{"naParentFolder", "naAvanceScene"}));
    EXPECT_EQ(names(QKeySequence(Qt::Key_F8)),
              (QStringList{"naOpenPreferredPlayList", "naReculeScene"}));
    EXPECT_EQ(names(QKeySequence(Qt::CTRL | Qt::Key_F)),
              (QStringList{"waOpenFolder", "mnDossierParent"}));
    EXPECT_EQ(names(QKeySequence(Qt::CTRL | Qt::Key_X)),
              (QStringList{"ccExporterScenesTexte", "naClearSelected"}));
    EXPECT_EQ(names(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_X)),
              (QStringList{"naVider", "ccExporterScenesExcel"}));
    EXPECT_EQ(names(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)),
              (QStringList{"waSavePlayList", "ccCreerSrt"}));
    EXPECT_EQ(names(QKeySequence(Qt::Key_Escape)), (QStringList{"naInterrompreTous", "naAbort"}));

    // Pressed: Esc interrupts everything, and only once.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QSignalSpy all(A().naInterrompreTous, &QAction::triggered);
    QSignalSpy abort(form->ficman().naAbort(), &QAction::triggered);
    // One Escape triggers naInterrompreTous once; naAbort, the second action on the same key, is
    // not triggered.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_EQ(all.count(), 1);
    EXPECT_EQ(abort.count(), 0);

    // Ctrl+X exports the scenes when there are some; a file without any
    // leaves the key to the list's removal of the selection.
    ASSERT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(MakeFiles({"a.avi", "b.avi"})); }), 2);
    // The scene export is disabled without scenes, so Ctrl+X goes on to the list's action and
    // removes both selected files.
    form->lf()->SelectAll(true);
    ASSERT_FALSE(A().ccExporterScenesTexte->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(form->lf()->Count(), 0);
}

// A command of the test's own, run by the window's engine.
struct TTestCommand {
    // Name and Caption are set; Nombre starts at fnNone, and one test sets it to fnSelect after
    // selecting the files.
    TTestCommand() {
        cmd.Name = QStringLiteral("Essai");
        cmd.Caption = QStringLiteral("Essai");
        cmd.Nombre = fnNone;
    }
    tCustomCmd_np cmd;
};

TEST_F(MainWindow, AnErrorThatEndsTheRunSaysSoUnderTheMessage) {
    Open();
    TTestCommand test;
    // The execution starts the gauge at 100, then reports an error of type etAllError, which is to
    // end the run.
    test.cmd.OnExecution = [](TAbstractListFichier*, const QStringList&, TCommandEngine& ce, int) {
        ce.StartProgress(100);
        ce.ErrorCommand(QStringLiteral("Le disque est plein."), etAllError);
    };
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // WhenModal runs this on the box the run opens; it records what the box shows and presses OK
    // so that the run can go on to its end.
    WhenModal([&](QWidget* box) {
        auto* messageBox = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(messageBox, nullptr);
        text = messageBox->text();
        icon = messageBox->icon();
        buttons = static_cast<int>(messageBox->buttons().size());
        // The gauge is still shown while the box is up, because the error comes during the run.
        EXPECT_TRUE(form->BaseFrame()->Gauge1()->isVisible());
        Press(box, QStringLiteral("OK"));
    });
    // ExecuteCommand is expected to return Started; WaitUntilIdle then waits up to 30 s for the
    // run to end.
    ASSERT_EQ(form->ce().ExecuteCommand(test.cmd), TExecuteResult::Started);
    ASSERT_TRUE(form->ce().WaitUntilIdle(30000));
    // The box holds the error text, then a second line saying the command will be interrupted.
    EXPECT_EQ(text, QStringLiteral("Le disque est plein.\nLa commande va être interrompue."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, 1);
    // After the run, the gauge is hidden, no command is running and the status text is back to
    // "Prêt".
    EXPECT_FALSE(form->BaseFrame()->Gauge1()->isVisible());
    EXPECT_FALSE(form->CommandRunning());
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
}

TEST_F(MainWindow, ARunAsksItsQuestionsInABoxWithTheAnswersOfTheEngine) {
    Open(MakeFiles({"a.avi"}));
    form->lf()->SelectAll(true);
    TTestCommand test;
    test.cmd.Nombre = fnSelect;
    // std::atomic because the flag is written inside the run and read here by the test.
    std::atomic<bool> ran{false};
    // Verification returns false, and the run then asks the question given by OnFileConFirmation
    // in a box.
    test.cmd.OnFileVerification = [](TAbstractListFichier*, const QStringList&, TCommandEngine&,
                                     int) { return false; };
    test.cmd.OnFileConFirmation = [](TAbstractListFichier*, const QStringList&, TCommandEngine&,
                                     int) { return QStringLiteral("Voulez-vous continuer ?"); };
    test.cmd.OnExecution = [&](TAbstractListFichier*, const QStringList&, TCommandEngine& ce, int) {
        ce.MessageCommand(QStringLiteral("En train d'essayer"));
        ran = true;
    };
    QStringList captions;
    QString title;
    // Records the box's title and button captions, then answers Non.
    WhenModal([&](QWidget* box) {
        auto* messageBox = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(messageBox, nullptr);
        title = messageBox->windowTitle();
        for (QAbstractButton* b : messageBox->buttons()) captions << b->text();
        Press(box, QStringLiteral("Non"));
    });
    ASSERT_EQ(form->ce().ExecuteCommand(test.cmd), TExecuteResult::Started);
    ASSERT_TRUE(form->ce().WaitUntilIdle(30000));
    EXPECT_EQ(title, QStringLiteral("Confirmation"));
    EXPECT_EQ(captions, (QStringList{"&Oui", "&Non", "Annuler"}));
    // With Non, the execution never ran.
    EXPECT_FALSE(ran);

    // This time the answer is Oui, so the execution runs.
    WhenModal([&](QWidget* box) { Press(box, QStringLiteral("Oui")); });
    // The files are selected again before the second run.
    form->lf()->SelectAll(true);
    ASSERT_EQ(form->ce().ExecuteCommand(test.cmd), TExecuteResult::Started);
    ASSERT_TRUE(form->ce().WaitUntilIdle(30000));
    EXPECT_TRUE(ran);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt")) << "the run's text goes at its end";
}

TEST_F(MainWindow, ClosingDuringARunInterruptsItAndWaitsForItsEnd) {
    Open();
    // Settings kept beside the program: the window closes without asking.
    form->gp().SetStorageMode(TSavePreferences::spPortable);
    TTestCommand test;
    std::atomic<bool> started{false};
    std::atomic<bool> interrupted{false};
    std::atomic<bool> ended{false};
    test.cmd.OnExecution = [&](TAbstractListFichier*, const QStringList&, TCommandEngine& ce, int) {
        ce.MessageCommand(QStringLiteral("En train de travailler"));
        started = true;
        // At most 3000 passes of 5 ms, 15 s, ending early once the run is interrupted.
        for (int i = 0; i < 3000 && !ce.IsInterrupted(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Read after the loop: true only if the interruption, not the 15 s limit, ended it.
        interrupted = ce.IsInterrupted();
        // The end of the pass still reaches the window.
        ce.MessageCommand(QStringLiteral("Fin"));
        ended = true;
    };
    ASSERT_EQ(form->ce().ExecuteCommand(test.cmd), TExecuteResult::Started);
    // Waits up to 3000 × 5 ms for the run to start; qWait keeps handling events meanwhile, so the
    // run's message can reach the window.
    for (int i = 0; i < 3000 && !started; ++i) QTest::qWait(5);
    ASSERT_TRUE(started);
    EXPECT_TRUE(form->CommandRunning());
    EXPECT_EQ(form->StatusText(), QStringLiteral("En train de travailler"));

    // CloseWindow is expected to return only after the run has ended, since the flags read just
    // after must already be set.
    EXPECT_TRUE(CloseWindow());
    EXPECT_TRUE(interrupted);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(form->ce().IsRunning());
    EXPECT_FALSE(form->CommandRunning());
    EXPECT_FALSE(form->isVisible());
    // The settings file exists once the window has closed in portable mode.
    EXPECT_TRUE(QFileInfo::exists(form->gp().IniFileName())) << "the settings were saved";
}

TEST_F(MainWindow, BadInputLeavesTheWindowWorkingAndSaysWhatTheUserMustKnow) {
    // The window's threads read folders as their modes say, also as root.
    test::TNoReadOverride noOverride;
    Open();
    // An unreadable folder lists nothing and says nothing.
    const QString locked = Path(QStringLiteral("verrouillé"));
    ASSERT_TRUE(test::WriteFile(locked + QStringLiteral("/dedans.avi")));
    // chmod 0 takes every permission off the folder.
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // Checked only when the read override could be turned off; otherwise the folder would stay
    // readable and its file would be listed.
    if (noOverride.Works()) {
        EXPECT_EQ(OpenAndWait([&] { form->lf()->OpenFolder(locked); }), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
    }
    ::chmod(QFile::encodeName(locked).constData(), 0700);

    // A playlist written elsewhere in Windows-1252.
    const QString accented = Path(QStringLiteral("Été.avi"));
    ASSERT_TRUE(test::WriteFile(accented));
    const QString playlist = Path(QStringLiteral("liste.txt"));
    // The playlist starts with a "# liste" comment line, ends its lines in CR LF, and names the
    // file by the test folder's path plus a name written as raw bytes.
    ASSERT_TRUE(test::WriteFile(
        playlist, "# liste\r\n" + QFile::encodeName(files.path()) + "/\xC9t\xE9.avi\r\n"));
    // Only the one file named in the playlist is listed, under the same path as the accented file
    // made above.
    EXPECT_EQ(OpenAndWait([&] { form->lf()->OpenPlayList(playlist); }), 1);
    EXPECT_EQ(form->lf()->FileNames(), QStringList{accented});

    // Files of another kind dropped on the window are left out in silence.
    const QStringList other = MakeFiles({"photo.jpg", "musique.mp3"});
    // A photo and a music file give 0, with no box and no change to the list.
    EXPECT_EQ(OpenAndWait([&] { form->lf()->DroppedFiles(other); }), 0);
    EXPECT_EQ(form->lf()->Count(), 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // An AVI file that is no video is listed with what could be read.
    const QStringList broken = MakeFiles({"cassé.avi"});
    // A file with an AVI name that holds no video is still listed.
    EXPECT_EQ(OpenAndWait([&] { form->lf()->OpenFiles(broken); }), 1);
    // Made active, so the lower frame shows its name.
    form->lf()->SetCurrent(form->lf()->Find(broken[0]));
    QApplication::processEvents();
    EXPECT_EQ(form->BaseFrame()->LabNom()->text(), QStringLiteral("cassé.avi"));

    // A listed file that disappears: its report tells why it cannot be made.
    ASSERT_TRUE(QFile::remove(broken[0]));
    QString message;
    // The text is read only when the box is a QMessageBox; OK is pressed in every case so the run
    // can end.
    WhenModal([&](QWidget* box) {
        message = qobject_cast<QMessageBox*>(box) ? qobject_cast<QMessageBox*>(box)->text() : "";
        Press(box, QStringLiteral("OK"));
    });
    // The RIFF report of the now missing file is asked for; its run must end with the box recorded
    // above.
    A().naRiffHeader->trigger();
    ASSERT_TRUE(form->ce().WaitUntilIdle(30000));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Impossible d'ouvrir le fichier")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("cassé.avi"))) << message.toStdString();
    // Opening it again adds nothing.
    OpenAndWait([&] { form->lf()->OpenFiles(broken); });
    // Reopening the missing file adds nothing: the count stays 2, Été.avi and cassé.avi.
    EXPECT_EQ(form->lf()->Count(), 2);
}

}  // namespace
}  // namespace tavrel
