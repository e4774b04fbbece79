/*
 * Exercises the command engine through scripted runs and checks what each run leaves behind: which
 * entries were processed, what the user was asked or told, and how the list and the files on disk
 * changed. Most tests use the EngineTest fixture's engine, list and scripted user; a command is
 * set up, Run executes it, and the test asserts on the user's recorded questions, messages,
 * errors, events and progress. GraphTest adds a configurable fake pipeline builder for pipeline
 * commands. The standalone tests cover text formatting, record creation, trashing through the
 * shell and the thread each step runs on. State such as answers, questions and selection carries
 * over between runs inside one test, so several tests reset it before each run.
 */
#include "commands/CommandEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <new>
#include <system_error>

#include "EngineFixture.h"
#include "base/FrenchFileError.h"
#include "commands/FileNaming.h"
#include "commands/ShellIntegration.h"
#include "support/Records.h"

namespace tavrel::test {
namespace {

// Note appended to an overwrite question when the run holds several files; the one-file question
// in OneFileHasThreeButtonsAndNoToAllNote has no such suffix.
const QString kManyOverwrite = QStringLiteral(
    "\r\nSi vous répondez \"Tous\", alors plus aucune confirmation ne sera demandée");

// A destination command that writes "<name>.out" beside each file and logs
// the files it processed.
struct TWriter {
    // The command under test; its lambdas are bound in the constructor.
    TCmd_np cmd;
    // Short names of the files OnExecution saw, in order; it only grows, so each test makes a
    // fresh TWriter per run.
    QStringList done;
    // The lambda captures this, so a TWriter must stay where it was built while its cmd runs: a
    // copy of cmd would still write into the original's done list.
    explicit TWriter(TUpdateFile update = ufAdd) {
        cmd.Nombre = fnSelect;
        cmd.UpdateFile = update;
        // Destination is the source path with its last extension swapped, so "dir/a.avi" gives
        // "dir/a.out".
        cmd.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
            return ChangeExt(f->FullName, QStringLiteral(".out"));
        };
        cmd.OnExecution = [this](TAbstractListFichier* f, const QString& dest, const QStringList&,
                                 TCommandEngine&, int) {
            done << f->ShortName;
            // Opening for writing creates an empty destination file; later runs in the same test
            // then find it existing and ask to overwrite.
            QFile out(dest);
            out.open(QIODevice::WriteOnly);
        };
    }
    // Keeps everything before the last dot and appends ext: "a.avi" with ".out" gives "a.out".
    // With no dot, lastIndexOf returns -1 and QString::left(-1) returns the whole path, so "a"
    // becomes "a.out".
    static QString ChangeExt(const QString& path, const QString& ext) {
        return path.left(path.lastIndexOf(QLatin1Char('.'))) + ext;
    }
};

// Each refusal result, one after another: an empty list, no selection, no focus, a false command
// condition and no destination list. None of them may start the run, call the user, execute
// anything or leave the engine running.
TEST_F(EngineTest, NothingToTakeOrNotAllowedStartsNothing) {
    TWriter w;
    EXPECT_EQ(Run(w.cmd), TExecuteResult::NoFiles);  // fnSelect, empty list
    // The false second argument adds the entries unselected, which is what makes fnSelect find
    // nothing on the next line.
    AddFiles({"a.avi"}, false);
    EXPECT_EQ(Run(w.cmd), TExecuteResult::NoFiles);  // nothing selected
    w.cmd.Nombre = fnSingle;
    EXPECT_EQ(Run(w.cmd), TExecuteResult::NoFiles);  // nothing focused
    w.cmd.Nombre = fnAll;
    w.cmd.OnCommandCondition = [](TCommandEngine&) { return false; };
    EXPECT_EQ(Run(w.cmd), TExecuteResult::ConditionFalse);
    w.cmd.OnCommandCondition = nullptr;
    // With no destination list the engine refuses even fnAll, which otherwise has files to take.
    engine.SetDestList(nullptr);
    EXPECT_EQ(Run(w.cmd), TExecuteResult::NoList);
    EXPECT_TRUE(user.Events.isEmpty());
    EXPECT_TRUE(w.done.isEmpty());
    EXPECT_FALSE(engine.IsRunning());
}

// One list, three ways of taking files: fnSelect takes a and c (selected), fnSingle takes b
// (focused), fnAll takes every entry regardless of selection.
TEST_F(EngineTest, FilesAreTakenByNombre) {
    AddFiles({"a.avi", "b.avi", "c.avi"}, false);
    list.SetSelected(0, true);
    list.SetSelected(2, true);
    list.SetFocused(1);
    TWriter w(ufNone);
    EXPECT_EQ(Run(w.cmd), TExecuteResult::Started);
    EXPECT_EQ(w.done, QStringList({"a.avi", "c.avi"}));
    // Processed files are selected again as they start.
    EXPECT_EQ(SelectedNames(), QStringList({"a.avi", "c.avi"}));

    TWriter single(ufNone);
    single.cmd.Nombre = fnSingle;
    Run(single.cmd);
    EXPECT_EQ(single.done, QStringList({"b.avi"}));
    // FileCount reflects the run just made, one file for fnSingle.
    EXPECT_EQ(engine.FileCount(), 1);

    TWriter all(ufNone);
    all.cmd.Nombre = fnAll;
    // The first run's TWriter created a.out and c.out, so the fnAll run meets existing
    // destinations; one OuiATous answer covers both.
    user.Answers = {TAnswer::OuiATous};  // a.out and c.out exist now
    Run(all.cmd);
    EXPECT_EQ(all.done, QStringList({"a.avi", "b.avi", "c.avi"}));
    // Three files in the run, so the question offers the five-button set with the to-all answers.
    EXPECT_EQ(user.ButtonSets.last(), TConfirmButtons::Five);
}

// Three files whose destinations all exist, and what each answer does.
TEST_F(EngineTest, OverwriteAnswersOverThreeFiles) {
    // Scripted answers in the order the questions come, the number of questions expected, and the
    // files that must be processed.
    struct Case {
        std::deque<TAnswer> answers;
        int questions;
        QStringList processed;
    };
    using A = TAnswer;
    // Traced: Non per file asks three times; NonATous after one Non stops asking and skips the
    // rest; Annuler ends the run at once; Oui then Annuler processes a only; OuiATous processes
    // all three after one question; Oui, Non, Oui skips b only.
    const Case cases[] = {
        {{A::Non, A::Non, A::Non}, 3, {}},
        {{A::Non, A::NonATous}, 2, {}},
        {{A::NonATous}, 1, {}},
        {{A::Annuler}, 1, {}},
        {{A::Oui, A::Annuler}, 2, {"a.avi"}},
        {{A::OuiATous}, 1, {"a.avi", "b.avi", "c.avi"}},
        {{A::Oui, A::Non, A::Oui}, 3, {"a.avi", "c.avi"}},
    };
    // a.out, b.out and c.out are on disk and listed, so every avi meets an existing destination;
    // ufNone in each TWriter keeps the list as it is between cases.
    AddFiles({"a.avi", "b.avi", "c.avi", "a.out", "b.out", "c.out"}, false);
    for (const Case& c : cases) {
        // A run leaves only its processed files selected, so the three avi entries are reselected
        // before each case.
        for (int i = 0; i < 3; ++i) list.SetSelected(i, true);
        user.Questions.clear();
        user.Events.clear();
        user.Answers = c.answers;
        TWriter w(ufNone);
        Run(w.cmd);
        EXPECT_EQ(user.Questions.size(), c.questions);
        EXPECT_EQ(w.done, c.processed);
        // Even after Annuler the list is enabled again and the run still reports both its start
        // and end events.
        EXPECT_TRUE(list.Enabled());
        EXPECT_EQ(user.Events.first(), "start");
        EXPECT_EQ(user.Events.last(), "end");
        // The selection left by the run equals the processed files, empty when nothing was
        // processed.
        EXPECT_EQ(SelectedNames(), c.processed);
    }
    EXPECT_EQ(user.Questions.first(),
              "Voulez-vous écraser le fichier existant " + Path("a.out") + " ?" + kManyOverwrite);
    // Questions and ButtonSets were cleared each case, so first() here is from the last case's
    // first question.
    EXPECT_EQ(user.ButtonSets.first(), TConfirmButtons::Five);
}

// a.out is removed from the list but stays on disk. Declining a's overwrite with Non then leaves
// b, whose b.out is free, to be processed without any question.
TEST_F(EngineTest, AfterNonTheNextFreeDestinationIsProcessedUnasked) {
    AddFiles({"a.avi", "b.avi", "a.out"}, false);
    list.SelectAll(true);
    list.Remove(list.Item(2).get());
    user.Answers = {TAnswer::Non};
    TWriter w;
    Run(w.cmd);
    EXPECT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(w.done, QStringList({"b.avi"}));
    // ufAdd put the produced file into the list.
    EXPECT_EQ(ListNames(), QStringList({"a.avi", "b.avi", "b.out"}));
}

// A single file gets the three-button set and a question without the to-all note; the asserts
// after it check the answer sets and captions.
TEST_F(EngineTest, OneFileHasThreeButtonsAndNoToAllNote) {
    AddFiles({"a.avi", "a.out"}, false);
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui};
    TWriter w;
    Run(w.cmd);
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0], "Voulez-vous écraser le fichier existant " + Path("a.out") + " ?");
    EXPECT_EQ(user.ButtonSets[0], TConfirmButtons::Three);
    EXPECT_EQ(AnswersOf(TConfirmButtons::Three).size(), 3);
    EXPECT_EQ(AnswersOf(TConfirmButtons::Five).last(), TAnswer::OuiATous);
    EXPECT_EQ(AnswerCaption(TAnswer::NonATous), "N&on à Tous");
    EXPECT_EQ(AnswerCaption(TAnswer::OuiATous), "Oui à &Tous");
}

// Fast commands have no destination; OnFileVerification returning false asks for confirmation, but
// without an OnFileConFirmation text nothing is asked and every file runs.
TEST_F(EngineTest, FastCommandsConfirmOnlyWithAQuestion) {
    AddFiles({"a.avi", "b.avi", "c.avi"});
    TFastCmd_np cmd;
    cmd.Nombre = fnSelect;
    QStringList done;
    cmd.OnExecution = [&](TAbstractListFichier* f, const QStringList&, TCommandEngine&, int) {
        done << f->ShortName;
    };
    // Verification fails for every file, but without a question the answer
    // is "Oui à Tous" at once.
    cmd.OnFileVerification = [](TAbstractListFichier*, const QStringList&, TCommandEngine&, int) {
        // Returning false means verification failed, which is what calls for confirmation.
        return false;
    };
    Run(cmd);
    EXPECT_TRUE(user.Questions.isEmpty());
    EXPECT_EQ(done.size(), 3);

    cmd.OnFileConFirmation = [](TAbstractListFichier* f, const QStringList&, TCommandEngine&, int) {
        return "Supprimer " + f->ShortName + " ?";
    };
    // The previous run left only its processed files selected; all three are selected again.
    list.SelectAll(true);
    user.Answers = {TAnswer::Oui, TAnswer::Non, TAnswer::Oui};
    done.clear();
    Run(cmd);
    EXPECT_EQ(done, QStringList({"a.avi", "c.avi"}));
    ASSERT_EQ(user.Questions.size(), 3);
    // With several files, the question gets the longer note naming both to-all answers.
    EXPECT_EQ(user.Questions[1],
              "Supprimer b.avi ?\r\nSi vous répondez \"Oui à Tous\" ou \"Non à Tous\", alors plus "
              "aucune confirmation ne sera demandée.");
}

// Rename commands verify against the destination; a false verification asks the rename question,
// and Non keeps the file under its old name.
TEST_F(EngineTest, RenameQuestion) {
    AddFiles({"a.avi", "b.avi"});
    TRenameCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
        return f->Folder + "new_" + f->ShortName;
    };
    QStringList verified;
    cmd.OnFileVerification = [&](const QString& dest, TAbstractListFichier*, const QStringList&,
                                 TCommandEngine&, int) {
        // Records each destination handed to verification, to show it matches the file being
        // renamed.
        verified << dest;
        return false;
    };
    user.Answers = {TAnswer::Non, TAnswer::Non};
    Run(cmd);
    // The verification sees the destination of its own file.
    EXPECT_EQ(verified, QStringList({Path("new_a.avi"), Path("new_b.avi")}));
    ASSERT_EQ(user.Questions.size(), 2);
    EXPECT_EQ(user.Questions[0], "Voulez-vous renommer a.avi en " + Path("new_a.avi") +
                                     " ?\r\nSi vous répondez \"Tous\", alors plus aucune "
                                     "confirmation ne sera demandée.");
    // Both answers were Non, so a.avi must still exist under its old name.
    EXPECT_TRUE(QFileInfo::exists(Path("a.avi")));
}

// StartMessage takes the short name and the pass number through FormatCommandText. The execution
// raises NbPasses on pass 1, so the pass count can grow while the run is in progress.
TEST_F(EngineTest, PassesRaisedInPassOneAreAskedOneByOne) {
    AddFiles({"clip.avi", "clip_scene_1.avi"}, false);
    list.SetSelected(0, true);
    TCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.StartMessage = QStringLiteral("En train d'extraire de %s la scène %d ");
    cmd.ErrorMessage = QStringLiteral("Erreur pendant le découpage en scènes de %s");
    // Each pass has its own destination, clip_scene_<passe>.avi, so pass 1 meets the listed
    // clip_scene_1.avi.
    cmd.OnDestination = [](TAbstractListFichier* f, const QStringList&, int passe) {
        return f->Folder + f->BareName + "_scene_" + QString::number(passe) + ".avi";
    };
    QList<int> passes;
    cmd.OnExecution = [&](TAbstractListFichier*, const QString&, const QStringList&,
                          TCommandEngine&, int passe) {
        // Raising the count only inside pass 1 means a skipped pass 1 leaves the run at a single
        // pass.
        if (passe == 1) cmd.NbPasses = 3;
        passes << passe;
    };
    // Pass 1's destination exists: Non skips it, so pass 1 never raises the
    // count and the run has one pass only.
    user.Answers = {TAnswer::Non};
    Run(cmd);
    EXPECT_TRUE(passes.isEmpty());

    // Cleared before the second run, so the count that matters is the one pass 1 sets to 3.
    cmd.NbPasses = 0;
    list.SetSelected(0, true);
    // Oui lets pass 1 overwrite clip_scene_1.avi; passes 2 and 3 write new names and run unasked,
    // and each pass sends its own start message.
    user.Answers = {TAnswer::Oui};
    Run(cmd);
    EXPECT_EQ(passes, QList<int>({1, 2, 3}));
    EXPECT_EQ(user.Questions.size(), 2);
    EXPECT_EQ(user.Messages, QStringList({"En train d'extraire de clip.avi la scène 1 ",
                                          "En train d'extraire de clip.avi la scène 2 ",
                                          "En train d'extraire de clip.avi la scène 3 "}));

    // A pass that is declined lets the next pass run.
    passes.clear();
    // NbPasses is set to 3 before the run this time, and clip_scene_2.avi now exists, so pass 2
    // asks: Oui for pass 1, Non for pass 2, and pass 3 still runs.
    cmd.NbPasses = 3;
    Touch("clip_scene_2.avi");
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui, TAnswer::Non};
    Run(cmd);
    EXPECT_EQ(passes, QList<int>({1, 3}));
}

// fnNone takes no file: every pass receives a null entry and the parameters given to Run, and the
// run still reports its start and end.
TEST_F(EngineTest, CommandWithoutFilesRunsItsPasses) {
    tCustomCmd_np cmd;
    cmd.Nombre = fnNone;
    cmd.NbPasses = 2;
    QList<int> passes;
    cmd.OnExecution = [&](TAbstractListFichier* f, const QStringList& params, TCommandEngine&,
                          int passe) {
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(params, QStringList({"p"}));
        passes << passe;
    };
    Run(cmd, {"p"});
    EXPECT_EQ(passes, QList<int>({1, 2}));
    EXPECT_EQ(user.Events, QStringList({"start", "end"}));
}

// Each format is filled with the text "clip.avi" and the number 3.
TEST(FormatCommandText, TextThenNumber) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Plain specifiers take the arguments by position, text first, whatever their letter, so
    // "scène %d de %s" gives "scène clip.avi de 3". Indexed forms "%1:" and "%0:" pick an argument
    // and accept width and precision. "%%" gives one percent sign. A specifier past the two
    // arguments, a trailing "%" and an unknown letter are left in the text unchanged.
    const Case cases[] = {
        {"En train de convertir %s en type 1", "En train de convertir clip.avi en type 1"},
        {"scène %d de %s", "scène clip.avi de 3"},  // arguments go in order
        {"%s: %d", "clip.avi: 3"},
        {"%1:d/%0:s", "3/clip.avi"},
        {"%1:.3d|%1:4d|%1:-4d|%0:.4s", "003|   3|3   |clip"},
        {"100%% %s", "100% clip.avi"},
        {"%s %d %s", "clip.avi 3 %s"},
        {"fin %", "fin %"},
        {"%x", "%x"},
    };
    // The format is streamed into the failure message so a failing case can be identified.
    for (const Case& c : cases)
        EXPECT_EQ(FormatCommandText(QString::fromUtf8(c.format), "clip.avi", 3),
                  QString::fromUtf8(c.expected))
            << c.format;
}

// A fast command's exception is reported for that file only: b.avi still runs after a.avi throws.
TEST_F(EngineTest, ErrorsOfAPassAreReportedAndTheRunGoesOn) {
    AddFiles({"a.avi", "b.avi"});
    TFastCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.ErrorMessage = QStringLiteral("Erreur pendant la suppression du fichier srt de %s");
    QStringList done;
    cmd.OnExecution = [&](TAbstractListFichier* f, const QStringList&, TCommandEngine&, int) {
        done << f->ShortName;
        if (f->ShortName == "a.avi") throw std::runtime_error("boom");
    };
    Run(cmd);
    EXPECT_EQ(done, QStringList({"a.avi", "b.avi"}));
    ASSERT_EQ(user.Errors.size(), 1);
    // The error message's %s receives the full path, while the start messages in other tests
    // receive the short name.
    EXPECT_EQ(user.Errors[0].first,
              "Erreur pendant la suppression du fichier srt de " + Path("a.avi"));
    EXPECT_EQ(user.Errors[0].second, etError);
    // etError dialogs append a line saying the current file was interrupted.
    EXPECT_EQ(ErrorDialogText(user.Errors[0].first, etError),
              user.Errors[0].first + "\rLe fichier courant a été interrompu.");
}

// A custom command's exception ends the whole run after the first file and is reported as
// etAllError. The run still reaches its end event and re-enables the list.
TEST_F(EngineTest, AnExceptionOfACustomCommandEndsTheRunAndSaysSoInFrench) {
    AddFiles({"a.avi", "b.avi"});
    // what() is written for developers: only what can be said in French
    // reaches the user.
    const std::pair<std::function<void()>, QString> cases[] = {
        {[] { throw std::runtime_error("boom"); },
         QStringLiteral("Erreur inattendue pendant la commande.")},
        {[] {
             // A filesystem_error carrying no_space_on_device gets a disk-full reason; bad_alloc a
             // memory reason; TCommandError has its own text appended; any other exception only
             // the generic sentence.
             throw std::filesystem::filesystem_error(
                 "write", std::make_error_code(std::errc::no_space_on_device));
         },
         QStringLiteral("Erreur inattendue pendant la commande : le disque est plein.")},
        {[] { throw std::bad_alloc(); },
         QStringLiteral("Erreur inattendue pendant la commande : mémoire insuffisante.")},
        {[] { throw TCommandError(QStringLiteral("la vidéo a disparu")); },
         QStringLiteral("Erreur inattendue pendant la commande : la vidéo a disparu")},
    };
    for (const auto& [raise, expected] : cases) {
        SCOPED_TRACE(expected.toStdString());
        user.Errors.clear();
        // Each case starts a new run over both files, since the previous one left only a.avi
        // selected.
        list.SelectAll(true);
        tCustomCmd_np cmd;
        cmd.Nombre = fnSelect;
        QStringList done;
        cmd.OnExecution = [&](TAbstractListFichier* f, const QStringList&, TCommandEngine&, int) {
            done << f->ShortName;
            // Every case throws on the first file, so done must hold a.avi alone.
            raise();
        };
        Run(cmd);
        EXPECT_EQ(done, QStringList({"a.avi"}));
        ASSERT_EQ(user.Errors.size(), 1);
        EXPECT_EQ(user.Errors[0].first, expected);
        EXPECT_EQ(user.Errors[0].second, etAllError);
        EXPECT_EQ(user.Events.last(), "end");
        EXPECT_TRUE(list.Enabled());
    }
}

// ufReplace deletes the source once the destination is made; a non-empty folder at the source's
// path makes that deletion fail with ENOTEMPTY.
TEST_F(EngineTest, AReplacedFileThatCannotBeDeletedSaysWhy) {
    AddFiles({"a.avi"});
    // A folder where the file was: the replacement cannot take its place.
    ASSERT_TRUE(QFile::remove(Path("a.avi")));
    // The folder has content, so removing it gives ENOTEMPTY rather than succeeding.
    ASSERT_TRUE(QDir(dir.path()).mkpath("a.avi/inside"));
    TWriter w(ufReplace);
    w.cmd.ErrorMessage = QStringLiteral("Erreur pendant la conversion de %s");
    Run(w.cmd);
    ASSERT_EQ(user.Errors.size(), 1);
    // The error chains the command's ErrorMessage, the path that could not be deleted and the
    // French text of the errno.
    EXPECT_EQ(user.Errors[0].first,
              "Erreur pendant la conversion de " + Path("a.avi") + " : le fichier " +
                  Path("a.avi") + " n'a pas pu être supprimé : " + FrenchFileError(ENOTEMPTY) +
                  ".");
    // The failed replacement leaves the list untouched: a.out is not added in a.avi's place.
    EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
}

// ErrorCommand with etAllError in pass 2 skips the file's pass 3 but lets the next file start,
// unlike a custom command's exception.
TEST_F(EngineTest, AllErrorSkipsTheRemainingPassesOfTheFile) {
    AddFiles({"a.avi", "b.avi"});
    tCustomCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.NbPasses = 3;
    QStringList done;
    cmd.OnExecution = [&](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce,
                          int passe) {
        done << f->ShortName + QString::number(passe);
        if (passe == 2) ce.ErrorCommand("fatal", etAllError);
    };
    Run(cmd);
    EXPECT_EQ(done, QStringList({"a.avi1", "a.avi2", "b.avi1", "b.avi2"}));
    EXPECT_FALSE(user.Events.contains("end file a.avi 2"));
}

TEST_F(EngineTest, DisabledFilesAreNeitherProcessedNorReselected) {
    AddFiles({"a.avi", "b.avi", "c.avi"});
    TWriter w;
    // A disabled entry is left out of the run even though it is selected.
    w.cmd.OnFileCondition = [](TAbstractListFichier* f, bool& visible, bool& enabled) {
        visible = true;
        enabled = f->ShortName != "b.avi";
    };
    Run(w.cmd);
    EXPECT_EQ(w.done, QStringList({"a.avi", "c.avi"}));
    // b.avi was selected by AddFiles but is not reselected after the run, since it was not
    // processed.
    EXPECT_EQ(SelectedNames(), QStringList({"a.avi", "c.avi"}));
}

// Announcements and HintRefreshes keep counting across both runs here.
TEST_F(EngineTest, TheListIsDisabledDuringTheRunAndTheDisplayRefreshed) {
    AddFiles({"a.avi", "b.avi"});
    list.SetFocused(0);
    tCustomCmd_np cmd;
    cmd.Nombre = fnSelect;
    QList<bool> enabledDuring;
    cmd.OnExecution = [&](TAbstractListFichier*, const QStringList&, TCommandEngine&, int) {
        // Samples the list's state from inside each execution to prove the list is disabled while
        // the run is in progress.
        enabledDuring << list.Enabled();
    };
    cmd.UpdateDisplay = udEach;
    Run(cmd);
    EXPECT_EQ(enabledDuring, QList<bool>({false, false}));
    // udEach announces once per file, two here, and refreshes no hints.
    EXPECT_EQ(list.Announcements(), 2);
    EXPECT_EQ(list.HintRefreshes(), 0);

    cmd.UpdateDisplay = udFinal;
    list.SelectAll(true);
    Run(cmd);
    // udFinal adds one announcement for the whole run, 2 becoming 3, and one hint refresh.
    EXPECT_EQ(list.Announcements(), 3);
    EXPECT_EQ(list.HintRefreshes(), 1);
    EXPECT_TRUE(list.Enabled());
}

// The execution holds the worker until released, so the second ExecuteCommand arrives while the
// run is certainly in progress.
TEST_F(EngineTest, ASecondRunIsRefusedWhileOneIsInProgress) {
    AddFiles({"a.avi"});
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    tCustomCmd_np slow;
    slow.Nombre = fnSelect;
    // inside tells the test thread the run has reached the execution; the wait then blocks until
    // release is set.
    slow.OnExecution = [&](TAbstractListFichier*, const QStringList&, TCommandEngine&, int) {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    // ExecuteCommand returns while the slow execution is still waiting, which shows the run is on
    // another thread.
    ASSERT_EQ(engine.ExecuteCommand(slow), TExecuteResult::Started);
    {
        std::unique_lock lock(m);
        // Waiting for inside ensures Busy is checked during the run, not before it starts.
        cv.wait(lock, [&] { return inside; });
    }
    tCustomCmd_np other;
    other.Nombre = fnNone;
    bool otherRan = false;
    other.OnExecution = [&](TAbstractListFichier*, const QStringList&, TCommandEngine&, int) {
        otherRan = true;
    };
    EXPECT_TRUE(engine.IsRunning());
    // The refused command is neither run nor queued: otherRan is still false after the first run
    // ends.
    EXPECT_EQ(engine.ExecuteCommand(other), TExecuteResult::Busy);
    EXPECT_EQ(engine.Files().size(), 1u);  // the running run's state is untouched
    {
        // release is set under the mutex before notify_all so the waiting predicate cannot miss
        // it.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The first run must end before the other command can be run normally.
    ASSERT_TRUE(engine.WaitUntilIdle(20000));
    EXPECT_FALSE(otherRan);
    EXPECT_EQ(Run(other), TExecuteResult::Started);
    EXPECT_TRUE(otherRan);
}

// --- Pipeline commands ------------------------------------------------------

class GraphTest : public EngineTest {
  protected:
    // Each test gets a fnSelect, ufAdd pipeline command whose builder reads the fixture's flags at
    // build time, so a test changes the flags before Run or between files.
    GraphTest() {
        cmd.Nombre = fnSelect;
        cmd.UpdateFile = ufAdd;
        cmd.StartMessage = QStringLiteral("En train de convertir %s en type 1");
        cmd.ErrorMessage =
            QStringLiteral("Une erreur est survenue pendant la conversion de %s en type 1");
        cmd.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
            return f->Folder + f->BareName + "_type1.avi";
        };
        // Returns no pipeline when makePipeline is false. Otherwise it optionally writes the
        // destination first, then returns a scripted pipeline when script has positions, else a
        // fake one configured from the flags. Only fake pipelines are kept in pipelines, so
        // scripted runs leave it empty.
        cmd.OnBuildGraph = [this](TAbstractListFichier* f, const QString& dest, const QStringList&,
                                  int) -> std::shared_ptr<TPipelineRun> {
            // Records every build call, including those that return no pipeline.
            built << f->ShortName;
            if (!makePipeline) return nullptr;
            if (writeDestination) {
                QFile out(dest);
                out.open(QIODevice::WriteOnly);
            }
            if (!script.empty()) return std::make_shared<TScriptedPipeline>(duration, script);
            auto p = std::make_shared<TFakePipeline>(duration);
            p->Endless = endless;
            p->FailAt = failAt;
            p->Refuse = refuse;
            p->RefusalText = refusal;
            pipelines.push_back(p);
            return p;
        };
    }
    TGraphCmd_np cmd;
    QStringList built;
    bool makePipeline = true;
    bool writeDestination = true;
    bool endless = false;
    bool refuse = false;
    QString refusal;
    // Each entry is a position in 100 ns units, reported in turn by the scripted pipeline.
    std::vector<std::int64_t> script;  // positions of a scripted pipeline
    // -1 leaves the fake pipeline's FailAt unset; a value of 0 or more makes it fail at that
    // position.
    std::int64_t failAt = -1;
    // 10 × 1024 × 1000 = 10 240 000 units of 100 ns, 1.024 s; divided by 1024 it gives a gauge
    // maximum of 10000.
    std::int64_t duration = 10 * 1024 * 1000;  // 1.024 s of media
    std::vector<std::shared_ptr<TFakePipeline>> pipelines;
};

// A finished pipeline is stopped and its clock removed; the gauge starts at the maximum and ends
// full; the produced file is added to the list. Both the command's duration and its current
// pipeline are cleared once the pass ends.
TEST_F(GraphTest, RunsThePipelineToItsEndWithProgress) {
    AddFiles({"a.avi"});
    Run(cmd);
    ASSERT_EQ(pipelines.size(), 1u);
    EXPECT_TRUE(pipelines[0]->ClockRemoved);
    EXPECT_TRUE(pipelines[0]->Stopped);
    ASSERT_GE(user.Progress.size(), 2);
    EXPECT_EQ(user.Progress[0], 10000);  // duration / 1024
    // A finished file is a full gauge, whatever position the last poll read.
    EXPECT_EQ(user.Progress.last(), 10000);
    EXPECT_EQ(user.ProgressStarts, 1);
    EXPECT_EQ(user.ProgressEnds, 1);
    EXPECT_EQ(user.Messages, QStringList({"En train de convertir a.avi en type 1"}));
    EXPECT_EQ(ListNames(), QStringList({"a.avi", "a_type1.avi"}));
    EXPECT_EQ(cmd.DureeHns, 0);  // the pipeline's duration served this pass only
    EXPECT_EQ(cmd.CurrentPipeline(), nullptr);
}

// The scripted positions are reported in gauge units multiplied by 1024 so they fall exactly on
// the gauge values.
TEST_F(GraphTest, ProgressPassesOnWholeHundredthsAndTheEnd) {
    AddFiles({"a.avi"});
    // Positions in gauge units (1024 × 100 ns); the maximum is 10000.
    for (std::int64_t units :
         {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300, 5000, 9990})
        script.push_back(units * 1024);
    Run(cmd);
    // The start, then a step of at least a hundredth each time, then the end.
    EXPECT_EQ(user.Progress, QList<int>({10000, 0, 100, 200, 300, 5000, 9990, 10000}));
    EXPECT_EQ(engine.ProgressPosition(), 10000);
}

// The builder is called but returns nothing: no progress starts, yet the list update still runs
// and appends a second a_type1.avi entry.
TEST_F(GraphTest, NoPipelineMeansNoRunButTheListUpdate) {
    AddFiles({"a.avi", "a_type1.avi"}, false);
    list.SelectAll(false);
    list.SetSelected(0, true);
    makePipeline = false;
    // a_type1.avi exists, so the overwrite question comes before the builder is called.
    user.Answers = {TAnswer::Oui};
    Run(cmd);
    EXPECT_EQ(built, QStringList({"a.avi"}));
    EXPECT_EQ(user.ProgressStarts, 0);
    EXPECT_EQ(ListNames(), QStringList({"a.avi", "a_type1.avi", "a_type1.avi"}));
}

// A zero-length pipeline is built but never started, shows no progress and adds nothing to the
// list, even though the builder wrote the destination.
TEST_F(GraphTest, DurationZeroRunsNothingAndUpdatesNothing) {
    AddFiles({"a.avi"});
    duration = 0;
    Run(cmd);
    ASSERT_EQ(pipelines.size(), 1u);
    EXPECT_FALSE(pipelines[0]->Started);
    EXPECT_EQ(user.ProgressStarts, 0);
    EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
}

// With no builder set, a pass shows no start message and changes nothing in the list.
TEST_F(GraphTest, WithoutBuilderThePassDoesNothing) {
    AddFiles({"a.avi"});
    cmd.OnBuildGraph = nullptr;
    Run(cmd);
    EXPECT_TRUE(user.Messages.isEmpty());
    EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
}

// InterruptAll called from the first progress report stops the endless pipeline, keeps b and c
// from being built, balances the progress end and still ends the run.
TEST_F(GraphTest, InterruptAllStopsThePipelineAndEndsTheRun) {
    AddFiles({"a.avi", "b.avi", "c.avi"});
    endless = true;
    // Progress reports come while the pipeline runs, so this interrupts in the middle of a
    // conversion.
    user.OnSetProgress = [this](int) { engine.InterruptAll(); };
    Run(cmd);
    EXPECT_EQ(built, QStringList({"a.avi"}));
    ASSERT_EQ(pipelines.size(), 1u);
    EXPECT_TRUE(pipelines[0]->Stopped);
    EXPECT_EQ(user.ProgressEnds, 1);
    EXPECT_EQ(user.Events.last(), "end");
}

// Interrupt during a's pipeline ends a only; once b's pipeline exists, the callback ends its
// endless loop so b finishes normally.
TEST_F(GraphTest, InterruptStopsTheCurrentFileOnly) {
    AddFiles({"a.avi", "b.avi"});
    endless = true;
    user.OnSetProgress = [this](int) {
        if (pipelines.size() == 1) {
            engine.Interrupt();
        } else {
            // The fixture flag affects pipelines built later, the pipeline's own flag the one now
            // running; both are cleared.
            endless = false;
            pipelines.back()->Endless = false;
        }
    };
    Run(cmd);
    EXPECT_EQ(built, QStringList({"a.avi", "b.avi"}));
    // The interrupted conversion stays on disk, and is listed like the other.
    EXPECT_EQ(ListNames(), QStringList({"a.avi", "b.avi", "a_type1.avi", "b_type1.avi"}));
}

// Each case fails the pipeline differently: a failure at position 0 adds "échec"; a refusal uses
// its own text; an empty refusal falls back to a default lowercase sentence. Nothing is added to
// the list, and progress ends as often as it started.
TEST_F(GraphTest, AFailedPipelineIsReportedWithItsReasonAndAddsNothing) {
    const QString error =
        "Une erreur est survenue pendant la conversion de " + Path("a.avi") + " en type 1 : ";
    struct TCase {
        std::int64_t FailAt;
        bool Refuse;
        QString Refusal;
        QString Expected;
    };
    const TCase cases[] = {
        {0, false, {}, error + "échec"},
        {-1, true, "Le pipeline GStreamer refuse de démarrer",
         error + "Le pipeline GStreamer refuse de démarrer"},
        {-1, true, {}, error + "le pipeline GStreamer refuse de démarrer"},
    };
    AddFiles({"a.avi"});
    // No destination is written, so the list stays at a.avi alone in every case.
    writeDestination = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        user.Errors.clear();
        pipelines.clear();
        // Resets the selection left by the previous case so a.avi is run again.
        list.SelectAll(false);
        list.SetSelected(0, true);
        failAt = c.FailAt;
        refuse = c.Refuse;
        refusal = c.Refusal;
        Run(cmd);
        ASSERT_EQ(user.Errors.size(), 1);
        EXPECT_EQ(user.Errors[0].first, c.Expected);
        EXPECT_EQ(user.ProgressEnds, user.ProgressStarts);
        EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
    }
}

// An interrupted conversion gets one of three messages depending on the destination: nothing
// written, a previous file kept as it was, or a file written that must be checked.
TEST_F(GraphTest, AnInterruptionSaysWhatBecameOfTheFileBeingMade) {
    AddFiles({"a.avi"});
    endless = true;
    writeDestination = false;  // as the program's writers: nothing until the end
    user.OnSetProgress = [this](int) { engine.InterruptAll(); };
    const QString destination = Path("a_type1.avi");

    Run(cmd);
    EXPECT_EQ(user.Messages.last(),
              "Le fichier " + destination + " n'a pas été terminé : aucun fichier n'a été écrit.");
    EXPECT_FALSE(QFileInfo::exists(destination));

    // An older destination now exists, so the run asks to overwrite; the builder writes nothing,
    // and the old content must survive the interruption.
    QFile previous(destination);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("ancien");
    previous.close();
    list.SelectAll(false);
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui};
    Run(cmd);
    EXPECT_EQ(user.Messages.last(),
              "Le fichier " + destination +
                  " n'a pas été terminé : l'ancien fichier est conservé tel quel.");
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    EXPECT_EQ(previous.readAll(), "ancien");

    // A conversion that writes as it goes has changed the file: no promise.
    writeDestination = true;
    list.SelectAll(false);
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui};
    Run(cmd);
    EXPECT_EQ(user.Messages.last(), "Le fichier " + destination +
                                        " a été écrit malgré l'interruption : vérifiez qu'il "
                                        "est complet.");
}

// A completion signalled before the run must not end the new pipeline early: its position reaching
// the full duration shows it ran to its end.
TEST_F(GraphTest, ACompletionLeftOverDoesNotEndTheNextPipeline) {
    AddFiles({"a.avi"});
    engine.SignalGraphComplete();  // as if a previous pipeline ended late
    Run(cmd);
    ASSERT_EQ(pipelines.size(), 1u);
    EXPECT_EQ(pipelines[0]->PositionHns(), duration);
}

// --- List updates -----------------------------------------------------------

TEST_F(EngineTest, ReloadAndRemoveTheCurrentEntry) {
    AddFiles({"a.avi", "b.avi"});
    const TAbstractListFichier* oldA = list.Item(0).get();
    TFastCmd_np reload;
    reload.Nombre = fnSelect;
    reload.UpdateFile = ufReload;
    Run(reload);
    // One new record per reloaded file: two files, two records.
    EXPECT_EQ(factory.Created, 2);
    EXPECT_NE(list.Item(0).get(), oldA);
    EXPECT_EQ(ListNames(), QStringList({"a.avi", "b.avi"}));
    EXPECT_EQ(SelectedNames(), QStringList({"a.avi", "b.avi"}));

    TFastCmd_np remove;
    remove.Nombre = fnSelect;
    remove.UpdateFile = ufRemove;
    // Only b.avi stays selected, so ufRemove takes b.avi out of the list.
    list.SetSelected(0, false);
    Run(remove);
    EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
}

// ufReplace deletes the source and lists the produced file in its place, appended after b.avi.
TEST_F(EngineTest, ReplaceDeletesTheSourceOnlyForAnotherProducedFile) {
    AddFiles({"a.avi", "b.avi"});
    TWriter w(ufReplace);
    list.SetSelected(1, false);
    Run(w.cmd);
    EXPECT_FALSE(QFileInfo::exists(Path("a.avi")));
    EXPECT_EQ(ListNames(), QStringList({"b.avi", "a.out"}));

    // A command whose destination is its source must not lose the file.
    TWriter self(ufReplace);
    self.cmd.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
        return f->FullName;
    };
    list.SelectAll(false);
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui};
    // No execution: the pass writes nothing, so the check is only about the replacement step.
    self.cmd.OnExecution = nullptr;
    Run(self.cmd);
    // The source is not deleted when it is also the produced file, and the list keeps its single
    // entry.
    EXPECT_TRUE(QFileInfo::exists(Path("b.avi")));
    EXPECT_EQ(ListNames(), QStringList({"b.avi", "a.out"}));
}

TEST_F(EngineTest, RenameReFilesTheEntryAndNeverOverwrites) {
    AddFiles({"a.avi", "b.avi", "taken.avi"}, false);
    list.SetSelected(0, true);
    list.SetSelected(1, true);
    TRenameCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.OnDestination = [this](TAbstractListFichier* f, const QStringList&, int) {
        return f->ShortName == "a.avi" ? Path("renamed.avi") : Path("taken.avi");
    };
    Run(cmd);
    EXPECT_TRUE(QFileInfo::exists(Path("renamed.avi")));
    EXPECT_FALSE(QFileInfo::exists(Path("a.avi")));
    // b.avi could not take an existing name: it stays, and the user is told.
    EXPECT_TRUE(QFileInfo::exists(Path("b.avi")));
    QFile taken(Path("taken.avi"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    // "x" is the content AddFiles wrote, showing taken.avi was not overwritten.
    EXPECT_EQ(taken.readAll(), "x");
    // The renamed entry is moved to the end of the list under its new name and stays selected
    // beside b.avi.
    EXPECT_EQ(ListNames(), QStringList({"b.avi", "taken.avi", "renamed.avi"}));
    EXPECT_EQ(SelectedNames(), QStringList({"b.avi", "renamed.avi"}));
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0].first,
              "Impossible de renommer " + Path("b.avi") + " en " + Path("taken.avi") + ".");
}

// A pattern rename as the catalogue builds it: free names, companions
// moved along, the entries re-filed.
TEST_F(EngineTest, PatternRenameWithCompanions) {
    AddFiles({"a.avi", "b.avi"});
    Touch("a.scn");
    Touch("b.srt");
    // The entries made by AddFiles are TaviFichier, so the cast reaches TimecodeText; both get the
    // same value.
    for (int i = 0; i < 2; ++i) {
        static_cast<TaviFichier&>(*list.Item(i)).TimecodeText = "00.12.34.05";
    }
    // Both files get the same name from the pattern: the first keeps it, the
    // second counts.
    TSettings settings;
    settings.Set("TemplateRenommer", "%T%E");
    TRenameCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.OnDestination = [&](TAbstractListFichier* f, const QStringList&, int) {
        return RenommerDestination(static_cast<TaviFichier&>(*f), settings);
    };
    // Moves each file with its companions: a.scn and b.srt follow their video's new name.
    cmd.OnExecution = [](TAbstractListFichier* f, const QString& dest, const QStringList&,
                         TCommandEngine&, int) { RenameWithCompanions(f->FullName, dest); };
    Run(cmd);
    EXPECT_EQ(ListNames(), QStringList({"00.12.34.05.avi", "00.12.34.05_1.avi"}));
    EXPECT_TRUE(QFileInfo::exists(Path("00.12.34.05.scn")));
    // b.srt takes the counted name of its own video, not the first name.
    EXPECT_TRUE(QFileInfo::exists(Path("00.12.34.05_1.srt")));
    EXPECT_FALSE(QFileInfo::exists(Path("a.avi")));
    EXPECT_TRUE(user.Errors.isEmpty());
}

// The factory makes a TAfficherFichier for the path and sets its short name, even though the path
// does not exist.
TEST(RecordFactory, MakesTheProgramsMediaEntries) {
    TMediaRecordFactory factory(test::Analyser(), test::DefaultSettings());
    const TFichierPtr record = factory.Create("/nulle/part/clip.avi");
    EXPECT_NE(dynamic_cast<TAfficherFichier*>(record.get()), nullptr);
    EXPECT_EQ(record->ShortName, "clip.avi");
}

TEST_F(EngineTest, AddDestinationNeedsTheProducedFile) {
    AddFiles({"a.avi"});
    TCmd_np cmd;
    cmd.Nombre = fnSelect;
    cmd.UpdateFile = ufAdd;
    cmd.OnDestination = [this](TAbstractListFichier*, const QStringList&, int) {
        return Path("never-written.avi");
    };
    Run(cmd);
    EXPECT_EQ(ListNames(), QStringList({"a.avi"}));
}

// --- Availability and the user's thread --------------------------------------

TEST_F(EngineTest, AvailabilityFollowsTheConditions) {
    AddFiles({"a.avi", "b.avi"}, false);
    tCustomCmd_np cmd;
    cmd.OnFileCondition = [](TAbstractListFichier* f, bool& visible, bool& enabled) {
        visible = f->ShortName == "a.avi";
        enabled = visible;
    };
    // Wraps CommandAvailability so each case reads as one expected pair for the active entry
    // given.
    const auto availability = [&](TAbstractListFichier* active) {
        bool visible = true;
        bool enabled = true;
        CommandAvailability(cmd, engine, list, active, visible, enabled);
        return std::make_pair(visible, enabled);
    };
    // fnSingle uses the active entry's condition: a.avi is shown and enabled, b.avi is hidden and
    // disabled.
    cmd.Nombre = fnSingle;
    EXPECT_EQ(availability(list.Item(0).get()), std::make_pair(true, true));
    EXPECT_EQ(availability(list.Item(1).get()), std::make_pair(false, false));
    cmd.Nombre = fnSelect;
    // fnSelect stays visible but is disabled with no selection, and with only the disabled b.avi
    // selected; adding a.avi enables it.
    EXPECT_EQ(availability(nullptr), std::make_pair(true, false));  // nothing selected
    list.SetSelected(1, true);
    EXPECT_EQ(availability(nullptr), std::make_pair(true, false));
    list.SetSelected(0, true);
    EXPECT_EQ(availability(nullptr), std::make_pair(true, true));
    cmd.Nombre = fnAll;
    list.SelectAll(false);
    // fnAll is enabled with nothing selected, since it takes the whole list.
    EXPECT_EQ(availability(nullptr), std::make_pair(true, true));
    cmd.Nombre = fnNone;
    cmd.OnCommandCondition = [](TCommandEngine&) { return false; };
    // A false command condition hides a fnNone command but leaves enabled as it was.
    EXPECT_EQ(availability(nullptr), std::make_pair(false, true));

    TcmdList commands;
    auto& c = commands.Add<TGraphCmd_np>("ConvertirDV1");
    // The lookup matches the name in lower case after a "cc" prefix, but not after an "na" prefix.
    EXPECT_EQ(commands.ForAction("ccconvertirdv1"), &c);
    EXPECT_EQ(commands.ForAction("naConvertirDV1"), nullptr);
}

// Records each path handed to MoveToTrash and reports success.
class TRecordingShell : public TShell {
  public:
    QStringList Trashed;
    bool MoveToTrash(const QString& path) override {
        Trashed << path;
        return true;
    }
};

// RecycleFile hands the path to the default shell with its case unchanged; the shell is reset to
// null afterwards so later tests do not reach this local object.
TEST(RecycleFile, GoesThroughTheShellWithThePathAsItIs) {
    TRecordingShell shell;
    SetDefaultShell(&shell);
    EXPECT_TRUE(RecycleFile("/Films/Clip.AVI"));
    SetDefaultShell(nullptr);
    EXPECT_EQ(shell.Trashed, QStringList({"/Films/Clip.AVI"}));
}

// The desktop's user: the steps of the run on the thread of the window, the
// passes on the worker.
class TQueuedScriptedUser : public TQueuedCommandUser {
  public:
    QList<QThread*> StepThreads;
    TAnswer Confirm(const QString&, TConfirmButtons) override {
        StepThreads << QThread::currentThread();
        return TAnswer::Oui;
    }
    void StartCommand() override { StepThreads << QThread::currentThread(); }
    void Message(const QString&) override { StepThreads << QThread::currentThread(); }
    void EndCommand() override { StepThreads << QThread::currentThread(); }
};

// Runs without the fixture, so it builds its own application, folder, list and engine; the engine
// then has a window thread to send the steps to.
TEST(QueuedUser, StepsRunOnTheWindowThreadAndPassesOnTheWorker) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QTemporaryDir dir;
    TQueuedScriptedUser user;
    TTestFactory factory;
    TMemoryFichierList list;
    TCommandEngine engine(user, factory);
    engine.SetSourceList(&list);
    engine.SetDestList(&list);
    // a.out exists before the run, so the run asks one overwrite question, making four steps in
    // all.
    QFile(dir.path() + "/a.out").open(QIODevice::WriteOnly);
    list.Add(std::make_shared<TaviFichier>(dir.path() + "/a.avi", TaviFichier::TUnanalysed{}));
    list.SetSelected(0, true);
    TCmd_np cmd;
    cmd.Nombre = fnSelect;
    // "%s" makes the start message the file's short name, so one message step is recorded.
    cmd.StartMessage = QStringLiteral("%s");
    QThread* destinationThread = nullptr;
    QThread* executionThread = nullptr;
    cmd.OnDestination = [&](TAbstractListFichier* f, const QStringList&, int) {
        destinationThread = QThread::currentThread();
        return f->Folder + "a.out";
    };
    cmd.OnExecution = [&](TAbstractListFichier*, const QString&, const QStringList&,
                          TCommandEngine&, int) { executionThread = QThread::currentThread(); };
    ASSERT_EQ(engine.ExecuteCommand(cmd), TExecuteResult::Started);
    // Waiting on the window's thread serves the run's steps meanwhile.
    ASSERT_TRUE(engine.WaitUntilIdle(20000));
    // Four steps in order: start, the overwrite confirmation, the start message and the end.
    ASSERT_EQ(user.StepThreads.size(), 4);  // start, confirm, message, end
    for (QThread* t : user.StepThreads) EXPECT_EQ(t, app.thread());
    // The destination is also computed on the application's thread, while the execution runs on a
    // worker.
    EXPECT_EQ(destinationThread, app.thread());
    ASSERT_NE(executionThread, nullptr);
    EXPECT_NE(executionThread, app.thread());
}

}  // namespace
}  // namespace tavrel::test
