/*
 * Tests the catalogue's commands end to end through the fixture. Each test selects hand-built
 * records in the memory list, scripts the user's answers, runs a command by name, and then checks
 * the questions asked, the files on disk, the list entries and the errors reported. The tests
 * cover how commands are found and what kind, scope and texts they have, when they are visible and
 * enabled for a record, and renames that carry scene and subtitle files to free names. They also
 * cover deletion into the recording trash, calls to other programs, the display shift, file dates,
 * and scene files and text exports that fail or are interrupted. Some cases change the real file
 * system: permissions, file times, and a bind mount that only runs as superuser.
 */
#include "commands/Catalogue.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>

#include "CatalogueFixture.h"
#include "base/DateFormat.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteScene.h"

namespace tavrel::test {
namespace {

// Ending of a question about several files where the to-all answers apply; the deletion test
// checks that a question ends with it.
const QString kManyCustom = QStringLiteral(
    "\r\nSi vous répondez \"Oui à Tous\" ou \"Non à Tous\", alors plus aucune confirmation ne "
    "sera demandée.");
// Ending of a rename or overwrite question about several files; the rename question adds a final
// period after it.
const QString kManyOverwrite = QStringLiteral(
    "\r\nSi vous répondez \"Tous\", alors plus aucune confirmation ne sera demandée");

// --- The list ------------------------------------------------------------------

TEST_F(CatalogueTest, EveryCommandIsFoundByItsActionName) {
    // Each action name is the command name lower-cased with a cc prefix, e.g. DossierParent is
    // found as ccdossierparent.
    const char* names[] = {"DossierParent",
                           "SupprimerFichier",
                           "OpenFichierF3",
                           "OpenFichierF4",
                           "DecalageHoraire",
                           "ConvertirDV1",
                           "CreerScnByDate",
                           "CutScenes",
                           "ConvertirDV2",
                           "RecompresserDV2",
                           "CorrigerType2",
                           "ConvertirNTSC",
                           "ConvertirPal",
                           "Incruster",
                           "DecalerHoraire",
                           "ExtraireAudio",
                           "CreerScnByContenu",
                           "CreerSrt",
                           "SupprimerSrt",
                           "SupprimerScn",
                           "Imagette",
                           "DefaultPlayer",
                           "RiffHeader",
                           "ModifierCodec",
                           "FrequenceVideo",
                           "PurgerNom",
                           "AjouterDatecode",
                           "AjouterTimecode",
                           "Renommer",
                           "DateFichier",
                           "ExporterScenesTexte",
                           "ExporterScenesExcel",
                           "ExporterScenesWord",
                           "ExporterScenesCalc",
                           "ExporterScenesWriter",
                           "Convertir16x9",
                           "Convertir4x3",
                           "CreerScnByIntervalle",
                           "IntroduireDatecode"};
    for (const char* name : names) {
        tAbstractCmd* cmd =
            dm.ForAction(QStringLiteral("cc") + QString::fromLatin1(name).toLower());
        // Each command must come back under its own name, with a caption and NbPasses still 0.
        ASSERT_NE(cmd, nullptr) << name;
        EXPECT_EQ(cmd->Name, QLatin1String(name));
        EXPECT_FALSE(cmd->Caption.isEmpty()) << name;
        EXPECT_EQ(cmd->NbPasses, 0) << name;
    }
    // A different prefix finds nothing, even for an existing command name.
    EXPECT_EQ(dm.ForAction("naCreerSrt"), nullptr);

    // Kinds, scopes and texts as the engine reads them.
    auto& cut = dm.Command<TGraphCmd_np>("CutScenes");
    // FormatCommandText fills the start message with the file name and the scene number, trailing
    // space included.
    EXPECT_EQ(FormatCommandText(cut.StartMessage, "v.avi", 3),
              "En train d'extraire de v.avi la scène 3 ");
    EXPECT_EQ(dm.Command<tCustomCmd_np>("RiffHeader").Nombre, fnSingle);
    EXPECT_EQ(dm.Command<TFastCmd_np>("ModifierCodec").UpdateFile, ufReload);
    EXPECT_TRUE(dm.Command<TFastCmd_np>("ModifierCodec").StartMessage.isEmpty());
    EXPECT_EQ(dm.Command<TCmd_np>("ExporterScenesTexte").StartMessage,
              "En train d'exporter les scènes de %s  en texte");
    EXPECT_EQ(dm.Command<TRenameCmd_np>("PurgerNom").Category, kCategoryRename);
    EXPECT_EQ(dm.Command<TCmd_np>("ExporterScenesWord").Category, kCategoryScenes);
    EXPECT_TRUE(dm.Command<TCmd_np>("ExporterScenesWord").ShowProgress);
    EXPECT_EQ(dm.Command<TCmd_np>("CreerScnByIntervalle").Category, kCategoryConversion);
    // Command<T> requires the stored kind; asking for ModifierCodec as a graph command throws
    // logic_error.
    EXPECT_THROW(dm.Command<TGraphCmd_np>("ModifierCodec"), std::logic_error);
}

TEST_F(CatalogueTest, OpenWithCaptionsNameTheConfiguredPrograms) {
    // Without a setting the caption stays generic. After RefreshCaptions it carries the program's
    // file name, so /usr/bin/monlecteur gives monlecteur, and F4 is unchanged.
    EXPECT_EQ(dm.Find("OpenFichierF3")->Caption, "Ouvrir avec...");
    settings.Set("FichierF3", "/usr/bin/monlecteur");
    dm.RefreshCaptions();
    EXPECT_EQ(dm.Find("OpenFichierF3")->Caption, "Ouvrir avec monlecteur");
    EXPECT_EQ(dm.Find("OpenFichierF4")->Caption, "Ouvrir avec...");
}

// --- File conditions ---------------------------------------------------------------

struct TConditionCase {
    // One row: a change applied to a fresh DV record, and the visible and enabled flags that
    // command's FileCondition is expected to give.
    const char* Command;
    std::function<void(TaviFichier&)> Setup;
    bool Visible;
    bool Enabled;
};

TEST_F(CatalogueTest, FileConditionsFollowTheRecord) {
    // Type 1 under the CDVC FourCC: the pair that hides audio extraction and disables the
    // frame-rate change.
    const auto dv1 = [](TaviFichier& r) {
        r.DvType = 1;
        r.Codec = "CDVC";
    };
    // An empty setup shows the command's answer for DvRecord's defaults: type 2, dvsd, datecode
    // and timecode present, and no scene or subtitle file.
    const TConditionCase cases[] = {
        {"CreerScnByDate", [](TaviFichier&) {}, true, true},
        {"CreerScnByDate", [](TaviFichier& r) { r.IsDV = false; }, false, false},
        {"CreerSrt", [](TaviFichier& r) { r.IsDV = false; }, true, false},
        {"ConvertirDV1", [](TaviFichier&) {}, true, true},
        {"ConvertirDV1", [](TaviFichier& r) { r.Duration = 0; }, true, false},
        {"ConvertirDV2", [](TaviFichier&) {}, true, false},
        // Recompression is for what is not DV, and hidden without a picture.
        {"RecompresserDV2", [](TaviFichier&) {}, true, false},
        {"RecompresserDV2", [](TaviFichier& r) { r.IsDV = false; }, true, true},
        {"RecompresserDV2",
         [](TaviFichier& r) {
             r.IsDV = false;
             r.ImageText = "N/A";
         },
         false, true},
        // Audio extraction is hidden, not only disabled, for type 1 under another FourCC.
        {"ExtraireAudio", dv1, false, true},
        {"ExtraireAudio", [](TaviFichier& r) { r.DvType = 1; }, true, true},
        {"ExtraireAudio", [](TaviFichier& r) { r.AudioText = "N/A"; }, true, false},
        {"ConvertirNTSC", [](TaviFichier& r) { r.Standard = 0; }, true, true},
        {"ConvertirNTSC",
         [](TaviFichier& r) {
             r.Standard = 0;
             r.DvType = 1;
             r.Codec = "CDVC";
         },
         false, false},
        {"ConvertirPal",
         [](TaviFichier& r) {
             r.Standard = 1;
             r.DvType = 1;
         },
         true, true},
        {"ConvertirPal", [](TaviFichier& r) { r.Standard = 2; }, false, false},
        {"CorrigerType2", [](TaviFichier& r) { r.Type2Iavs = true; }, true, true},
        {"CorrigerType2", [](TaviFichier&) {}, false, false},
        {"Convertir16x9", [](TaviFichier&) {}, true, true},
        {"Convertir4x3", [](TaviFichier&) {}, true, false},
        {"FrequenceVideo", dv1, true, false},
        {"FrequenceVideo", [](TaviFichier&) {}, true, true},
        {"CutScenes", [](TaviFichier& r) { r.HasScn = true; }, true, true},
        {"CutScenes", [](TaviFichier&) {}, true, false},
        {"SupprimerScn", [](TaviFichier&) {}, true, false},
        {"ExporterScenesCalc", [](TaviFichier& r) { r.HasScn = true; }, true, true},
        {"SupprimerSrt", [](TaviFichier& r) { r.HasSrt = true; }, true, true},
        // A datecode is present only with a text and a value.
        {"Renommer", [](TaviFichier&) {}, true, true},
        {"Renommer", [](TaviFichier& r) { r.DatecodeText = "Erreur"; }, false, false},
        {"DateFichier", [](TaviFichier& r) { r.Datecode = 0; }, false, false},
        {"AjouterDatecode", [](TaviFichier& r) { r.DatecodeText = "N/A"; }, false, false},
        {"AjouterTimecode", [](TaviFichier& r) { r.TimecodeText = "-"; }, false, false},
        {"AjouterTimecode", [](TaviFichier& r) { r.DatecodeText = "-"; }, true, true},
        {"SupprimerFichier", [](TaviFichier& r) { r.ReadOnly = true; }, true, false},
        {"ModifierCodec", [](TaviFichier& r) { r.IsDV = false; }, true, true},
        {"Imagette", [](TaviFichier&) {}, true, false},
    };
    // A new record for each case, so one setup never leaks into the next. Both flags start false,
    // so a command that leaves them alone reads as hidden and disabled.
    for (const TConditionCase& c : cases) {
        auto record = DvRecord("clip.avi");
        c.Setup(*record);
        bool visible = false;
        bool enabled = false;
        dm.Find(QLatin1String(c.Command))->FileCondition(record.get(), visible, enabled);
        EXPECT_EQ(visible, c.Visible) << c.Command;
        EXPECT_EQ(enabled, c.Enabled) << c.Command;
    }

    // The shorten-name command needs a removable tail.
    bool visible = false;
    // enabled starts true so the false result shows FileCondition sets it; visible carries over
    // between the calls below.
    bool enabled = true;
    // clip has no tail to remove and clip_ntsc has one; both stay visible.
    dm.Find("PurgerNom")->FileCondition(Hand("clip.avi").get(), visible, enabled);
    EXPECT_TRUE(visible);
    EXPECT_FALSE(enabled);
    dm.Find("PurgerNom")->FileCondition(Hand("clip_ntsc.avi").get(), visible, enabled);
    EXPECT_TRUE(enabled);

    // The image grabber and the F3 program must exist on disk.
    Touch("grab.bin");
    // Imagette is enabled once FichierImagette names a file that exists; in the table above it was
    // disabled with no setting.
    settings.Set("FichierImagette", Path("grab.bin"));
    dm.Find("Imagette")->FileCondition(Hand("clip.avi").get(), visible, enabled);
    EXPECT_TRUE(enabled);
    settings.Set("FichierF3", Path("absent.bin"));
    // F3 is checked by the command condition on the engine, not per file: a missing path fails it
    // and an existing one passes.
    EXPECT_FALSE(dm.Find("OpenFichierF3")->CommandCondition(engine));
    settings.Set("FichierF3", Path("grab.bin"));
    EXPECT_TRUE(dm.Find("OpenFichierF3")->CommandCondition(engine));
}

// --- Renames -------------------------------------------------------------------------

struct TRenameCase {
    // Command, source file name, and the expected new base name without extension.
    const char* Command;
    const char* Source;
    const char* Expected;
};

TEST_F(CatalogueTest, RenamesMoveCompanionsToFreeNames) {
    // These settings shape the new names: the datecode format for AjouterDatecode, and the
    // template and date format for Renommer.
    settings.Set("FormatAjouterDatecode", "yyyy.mm.dd");
    settings.Set("TemplateRenommer", "video_%D%E");
    settings.Set("FormatRenommer", "yyyymmdd");
    // Names that are taken: the renames must go around them.
    Touch("b_2007.12.25.avi", "other");
    Touch("video_20071225.avi", "other");
    Touch("clip.avi", "other");
    // PurgerNom strips both tails from clip_type2_ntsc, giving clip, then adds _1 because clip.avi
    // is taken.
    const TRenameCase cases[] = {
        {"AjouterDatecode", "a.avi", "a_2007.12.25"},
        {"AjouterDatecode", "b.avi", "b_2007.12.25_1"},
        {"AjouterTimecode", "c.avi", "c_00.12.34.05"},
        {"Renommer", "d.avi", "video_20071225_1"},
        {"PurgerNom", "clip_type2_ntsc.avi", "clip_1"},
    };
    for (const TRenameCase& c : cases) {
        SCOPED_TRACE(c.Command);
        // Companion files are named after the source's base name, so the checks below see them
        // move with the video.
        const QString bare = QFileInfo(c.Source).completeBaseName();
        Touch(bare + ".scn", "scenes");
        Touch(bare + ".srt", "subtitles");
        // Cleared so each case renames only its own record.
        list.Clear();
        Select(DvRecord(c.Source));
        user.Answers = {TAnswer::Oui};
        Run(c.Command);
        const QString expected = QLatin1String(c.Expected);
        // The question shows the source's bare name but the destination's full path.
        ASSERT_EQ(user.Questions.size(), 1);
        EXPECT_EQ(user.Questions.last(),
                  QStringLiteral("Voulez-vous renommer %1 en %2 ?")
                      .arg(QLatin1String(c.Source), Path(expected + ".avi")));
        user.Questions.clear();
        EXPECT_FALSE(Exists(c.Source));
        EXPECT_TRUE(Exists(expected + ".avi"));
        EXPECT_EQ(Contents(expected + ".scn"), "scenes");
        EXPECT_EQ(Contents(expected + ".srt"), "subtitles");
        EXPECT_EQ(ListNames(), QStringList{expected + ".avi"});
    }
    // What was there before is still there, untouched.
    EXPECT_EQ(Contents("b_2007.12.25.avi"), "other");
    EXPECT_EQ(Contents("video_20071225.avi"), "other");
    EXPECT_EQ(Contents("clip.avi"), "other");
    EXPECT_TRUE(user.Errors.isEmpty());
}

// A stale scene file with the shortened name belongs to another video: the
// shortened video goes around it and takes its own scene file along.
TEST_F(CatalogueTest, PurgerNomKeepsEachVideoWithItsOwnSceneFile) {
    Touch("clip_type2_ntsc.scn", "scenes");
    Touch("clip.scn", "stale");
    Select(DvRecord("clip_type2_ntsc.avi"));
    user.Answers = {TAnswer::Oui};
    Run("PurgerNom");
    EXPECT_EQ(ListNames(), QStringList{"clip_1.avi"});
    EXPECT_EQ(Contents("clip_1.scn"), "scenes");
    // The stale file keeps its name and bytes, and the video's own scene file follows it to
    // clip_1.
    EXPECT_EQ(Contents("clip.scn"), "stale");
    EXPECT_FALSE(Exists("clip.avi"));
    EXPECT_FALSE(Exists("clip_type2_ntsc.avi"));
    EXPECT_FALSE(Exists("clip_type2_ntsc.scn"));
    EXPECT_TRUE(user.Errors.isEmpty());
}

// A rename that cannot be made whole moves nothing, keeps the entry and
// says why in French.
TEST_F(CatalogueTest, ARenameThatCannotBeMadeWholeMovesNothingAndSaysWhy) {
    // Nothing but tails: no name left, and no question about it.
    Touch("_type1.scn", "scenes");
    // Purging leaves nothing of _type1, so the failure comes before any question.
    Select(DvRecord("_type1.avi"));
    Run("PurgerNom");
    EXPECT_TRUE(user.Questions.isEmpty());
    EXPECT_EQ(ErrorTexts(),
              QStringList{Path("_type1.avi") + " : aucun nouveau nom n'a pu être formé."});
    EXPECT_EQ(ListNames(), QStringList{"_type1.avi"});
    // Exactly the two original files remain, and nothing new is created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"_type1.avi", "_type1.scn"}));

    // A subtitle file the system holds busy cannot follow its video.
    if (::geteuid() != 0) GTEST_SKIP() << "holding a file busy needs the superuser";
    // Reset so the second case's errors and entries stand alone.
    list.Clear();
    user.Errors.clear();
    // With this template the video and its subtitle would become vacances.avi and vacances.srt.
    settings.Set("TemplateRenommer", "vacances%E");
    Touch("a.srt", "subtitles");
    Touch("held", "held");
    Select(DvRecord("a.avi"));
    const QByteArray srt = QFile::encodeName(Path("a.srt"));
    // A bind mount over a.srt makes it a mount point, so moving it fails with busy even though
    // a.avi itself could move.
    ASSERT_EQ(::mount(QFile::encodeName(Path("held")).constData(), srt.constData(), nullptr,
                      MS_BIND, nullptr),
              0);
    user.Answers = {TAnswer::Oui};
    // The mount is detached straight after the run, before any check, so a failing expectation
    // cannot leave it in place.
    Run("Renommer");
    ::umount2(srt.constData(), MNT_DETACH);
    EXPECT_EQ(ErrorTexts(), QStringList{Path("a.avi") + " : impossible de renommer " +
                                        Path("a.srt") + " en " + Path("vacances.srt") +
                                        " (le fichier est occupé) ; rien n'a été renommé."});
    EXPECT_EQ(ListNames(), QStringList{"a.avi"});
    EXPECT_EQ(Contents("a.avi"), "x");
    EXPECT_EQ(Contents("a.srt"), "subtitles");
    EXPECT_FALSE(Exists("vacances.avi"));
    EXPECT_FALSE(Exists("vacances.srt"));
}

TEST_F(CatalogueTest, RenameQuestionForSeveralFilesAndToAllAnswers) {
    settings.Set("FormatAjouterDatecode", "yyyy.mm.dd");
    Select(DvRecord("a.avi"));
    Select(DvRecord("b.avi"));
    Select(DvRecord("c.avi"));
    // Non keeps a.avi; OuiATous on b renames both b and c, so c is never asked about.
    user.Answers = {TAnswer::Non, TAnswer::OuiATous};
    Run("AjouterDatecode");
    ASSERT_EQ(user.Questions.size(), 2);
    // With several files the question carries the to-all ending plus a period, and offers five
    // buttons.
    EXPECT_EQ(user.Questions[0], "Voulez-vous renommer a.avi en " + Path("a_2007.12.25.avi") +
                                     " ?" + kManyOverwrite + ".");
    EXPECT_EQ(user.ButtonSets[0], TConfirmButtons::Five);
    EXPECT_TRUE(Exists("a.avi"));
    EXPECT_TRUE(Exists("b_2007.12.25.avi"));
    EXPECT_TRUE(Exists("c_2007.12.25.avi"));
}

// --- Deleting ----------------------------------------------------------------------------

TEST_F(CatalogueTest, DeleteQuestionWithOneAndWithSeveralFiles) {
    // One file: the question has no to-all ending and offers three buttons.
    Select(Hand("a.avi"));
    user.Answers = {TAnswer::Oui};
    Run("SupprimerFichier");
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0],
              "Voulez-vous vraiment supprimer le fichier a.avi ?\r\n"
              "Si oui, il sera envoyé à la corbeille.");
    EXPECT_EQ(user.ButtonSets[0], TConfirmButtons::Three);
    // The shell gets the full path, and the trashed entry leaves the list.
    EXPECT_EQ(shell.Trashed, QStringList{Path("a.avi")});
    EXPECT_TRUE(ListNames().isEmpty());

    // Several files: Non keeps one, "Oui à Tous" takes the rest unasked.
    for (const char* name : {"b.avi", "c.avi", "d.avi"}) Select(Hand(name));
    user.Questions.clear();
    user.Answers = {TAnswer::Non, TAnswer::OuiATous};
    Run("SupprimerFichier");
    ASSERT_EQ(user.Questions.size(), 2);
    EXPECT_TRUE(user.Questions[0].endsWith(kManyCustom));
    // b stays listed and on disk; c and d were trashed without further questions.
    EXPECT_EQ(ListNames(), QStringList{"b.avi"});
    EXPECT_TRUE(Exists("b.avi"));
    EXPECT_FALSE(Exists("c.avi"));
    EXPECT_FALSE(Exists("d.avi"));
}

TEST_F(CatalogueTest, DeleteNonATousAndAnnulerKeepEverything) {
    // Each of these answers, asked once, stops the whole command with both files kept.
    for (const TAnswer answer : {TAnswer::NonATous, TAnswer::Annuler}) {
        list.Clear();
        for (const char* name : {"a.avi", "b.avi"}) Select(Hand(name));
        user.Questions.clear();
        user.Answers = {answer};
        Run("SupprimerFichier");
        EXPECT_EQ(user.Questions.size(), 1);
        EXPECT_EQ(ListNames(), QStringList({"a.avi", "b.avi"}));
        // The list must be enabled again after a command that was stopped.
        EXPECT_TRUE(list.Enabled());
    }
    EXPECT_TRUE(shell.Trashed.isEmpty());
}

TEST_F(CatalogueTest, DeleteSkipsReadOnlyFilesAndKeepsWhatTheTrashRefused) {
    auto readOnly = Hand("ro.avi");
    readOnly->ReadOnly = true;
    Select(readOnly);
    Select(Hand("refused.avi"));
    // The shell refuses the second file: it must stay listed, with one error that mentions the
    // corbeille.
    shell.RefuseTrash = true;
    user.Answers = {TAnswer::OuiATous};
    Run("SupprimerFichier");
    // The read-only file was not even offered; the refused one stays listed.
    EXPECT_EQ(user.Questions.size(), 1);
    EXPECT_TRUE(user.Questions[0].contains("refused.avi"));
    EXPECT_EQ(ListNames(), QStringList({"ro.avi", "refused.avi"}));
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors[0].first.contains("corbeille"));
    EXPECT_TRUE(Exists("refused.avi"));
}

TEST(DeleteQuestion, LongNamesAreLeftOut) {
    const QString tail = QStringLiteral("\r\nSi oui, il sera envoyé à la corbeille.");
    // The longest name that keeps the question within 254 characters.
    const QString fits = QString(254 - DeleteQuestion("").size(), QLatin1Char('n'));
    EXPECT_EQ(DeleteQuestion(fits).size(), 254);
    EXPECT_TRUE(DeleteQuestion(fits).contains(fits));
    // One more character and the name is dropped for the generic wording, with the same ending.
    EXPECT_EQ(DeleteQuestion(fits + "n"), "Voulez-vous vraiment supprimer ce fichier?" + tail);
}

TEST_F(CatalogueTest, SupprimerScnAndSrtTrashTheCompanionAndReload) {
    Touch("v.scn", "scenes");
    Touch("v.srt", "subtitles");
    auto record = DvRecord("v.avi");
    Select(record);
    user.Answers = {TAnswer::Oui};
    Run("SupprimerScn");
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0],
              "Voulez-vous vraiment supprimer le fichier v.scn ?\r\n"
              "Si oui, il sera envoyé à la corbeille.");
    // The scene-file deletion announces itself with a start message naming the video.
    EXPECT_EQ(user.Messages, QStringList{"En train de supprimer le fichier scn de v.avi"});
    EXPECT_EQ(shell.Trashed, QStringList{Path("v.scn")});
    EXPECT_TRUE(Exists("v.avi"));
    EXPECT_TRUE(Exists("v.srt"));
    // The entry was read again: its flags say what is on disk now.
    auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
    ASSERT_NE(reloaded, nullptr);
    // A different object from the one the test built shows the entry was replaced by a reload.
    EXPECT_NE(reloaded, record.get());
    EXPECT_FALSE(reloaded->HasScn);
    EXPECT_TRUE(reloaded->HasSrt);

    user.Questions.clear();
    // The reloaded entry is selected again before the next run, as the other tests do after each
    // command.
    list.SetSelected(0, true);
    user.Answers = {TAnswer::Oui};
    Run("SupprimerSrt");
    // value(0) gives an empty string instead of failing when no question was asked.
    EXPECT_TRUE(user.Questions.value(0).contains("v.srt"));
    EXPECT_FALSE(Exists("v.srt"));
    EXPECT_TRUE(user.Errors.isEmpty());
}

TEST_F(CatalogueTest, SkipScnQuestionLetsFastCommandsRunUnasked) {
    // With Skip set, SupprimerScn runs with no answer scripted and deletes the scene file.
    host.Skip = true;
    Touch("v.scn");
    Select(DvRecord("v.avi"));
    Run("SupprimerScn");
    EXPECT_TRUE(user.Questions.isEmpty());
    EXPECT_FALSE(Exists("v.scn"));
}

// --- Other programs, folder, report ------------------------------------------------

TEST_F(CatalogueTest, OtherProgramsGetTheFileAndNothingRealStarts) {
    // One existing file serves as both the F4 player and the image grabber, so both conditions
    // pass.
    Touch("player.bin");
    settings.Set("FichierF4", Path("player.bin"));
    settings.Set("FichierImagette", Path("player.bin"));
    // The space in the name shows the path reaches the program as a single argument.
    Select(Hand("a b.avi"));
    Run("OpenFichierF4");
    list.SetSelected(0, true);
    Run("Imagette");
    ASSERT_EQ(shell.Started.size(), 2);
    EXPECT_EQ(shell.Started[0].first, Path("player.bin"));
    EXPECT_EQ(shell.Started[0].second, QStringList{Path("a b.avi")});

    // No configured F3 program: the command does not run at all.
    list.SetSelected(0, true);
    // F3 is unset, so the command condition fails and the engine returns ConditionFalse without
    // running it.
    EXPECT_EQ(Run("OpenFichierF3"), TExecuteResult::ConditionFalse);

    // The folder, the default player and the RIFF report reach the shell or host with the file's
    // local URL or path.
    Run("DossierParent");
    EXPECT_EQ(shell.Shown, QList<QUrl>{QUrl::fromLocalFile(Path("a b.avi"))});
    Run("DefaultPlayer");
    EXPECT_EQ(shell.Opened, QList<QUrl>{QUrl::fromLocalFile(Path("a b.avi"))});
    Run("RiffHeader");
    EXPECT_EQ(host.Reports, QStringList{Path("a b.avi")});
    EXPECT_TRUE(user.Errors.isEmpty());
}

// --- Display shift ---------------------------------------------------------------------

TEST_F(CatalogueTest, DecalageHoraireSetsTheShiftOfEveryFile) {
    auto a = DvRecord("a.avi");
    auto b = DvRecord("b.avi");
    b->TimeShift = 3;
    Select(a);
    Select(b);
    // The parameter uses a decimal comma: 1,25 is 1.25 days, which the text shows as 1 jours 06h
    // 00m 00s because 0.25 days is 6 hours.
    Run("DecalageHoraire", {"1,25"});
    EXPECT_DOUBLE_EQ(a->TimeShift, 1.25);
    EXPECT_DOUBLE_EQ(b->TimeShift, 1.25);
    EXPECT_EQ(b->TimeShiftText, "1 jours 06h 00m 00s");
    EXPECT_TRUE(user.Questions.isEmpty());
    // The shift only changes the records: no question is asked and the file stays on disk.
    EXPECT_TRUE(Exists("a.avi"));

    // A value that is no number sets the shift to 0, and says so.
    list.SelectAll(true);
    // abc is no number: each of the two files gets shift 0, an empty text and its own error.
    Run("DecalageHoraire", {"abc"});
    EXPECT_EQ(a->TimeShift, 0);
    EXPECT_EQ(b->TimeShift, 0);
    EXPECT_TRUE(b->TimeShiftText.isEmpty());
    EXPECT_EQ(user.Errors.size(), 2);
}

TEST_F(CatalogueTest, CommandsThatSetNoShiftKeepEachFilesShift) {
    auto a = DvRecord("a.avi");
    a->TimeShift = 0.25;
    Select(a);
    // The reloaded record must keep the shift: 0.25 days shows as 6 heures.
    Run("CreerScnByIntervalle", {"2"});
    auto* reloaded = dynamic_cast<TaviFichier*>(list.Item(0).get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_NE(reloaded, a.get());
    EXPECT_DOUBLE_EQ(reloaded->TimeShift, 0.25);
    EXPECT_EQ(reloaded->TimeShiftText, "6 heures");
}

// --- File dates ------------------------------------------------------------------------

TEST_F(CatalogueTest, DateFichierSetsTheModificationDateAndKeepsTheAccessDate) {
    // Records made without reading the file, so that nothing after the
    // command touches its access time.
    TTestFactory plain;
    engine.SetFichierClass(plain);
    auto record = DvRecord("d.avi");
    // A shift of one hour, so the new date is the datecode plus 1/24 of a day.
    record->TimeShift = 1.0 / 24;
    // The file is read-only for its owner; the command must still set the date and leave the mode
    // at 0400.
    ASSERT_TRUE(QFile::setPermissions(record->FullName, QFileDevice::ReadOwner));
    // Both times are set to one known value, so the access time can be checked unchanged
    // afterwards.
    const timespec before[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(record->FullName).constData(), before, 0), 0);
    Select(record);
    user.Answers = {TAnswer::Oui};
    Run("DateFichier");

    ASSERT_EQ(user.Questions.size(), 1);
    const QString question = user.Questions[0];
    EXPECT_TRUE(
        question.startsWith("Voulez-vous vraiment modifier les dates du fichier 'd.avi'\r\n"
                            "\r\nDate de création actuelle: "));
    EXPECT_TRUE(question.contains("\r\nDate de modification actuelle:  "));
    EXPECT_TRUE(question.endsWith("\r\nNouvelle date : " +
                                  FormatDateValue("ddddd tt", record->Datecode + 1.0 / 24)));

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(record->FullName).constData(), &st), 0);
    // One hour after the datecode's 14:24, in local time, compared to the millisecond.
    const QDateTime expected(QDate(2007, 12, 25), QTime(15, 24), Qt::LocalTime);
    EXPECT_EQ(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
              expected.toMSecsSinceEpoch());
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    // The host is asked once to release the file.
    EXPECT_EQ(host.Released, QStringList{record->FullName});
    EXPECT_TRUE(user.Errors.isEmpty());
}

// --- Scene files by intervals and the text export -------------------------------------

TEST_F(CatalogueTest, ScnByIntervalsOverwriteQuestionAndBadIntervals) {
    Touch("a.scn", "old");
    Touch("b.scn", "old");
    Select(DvRecord("a.avi"));
    Select(DvRecord("b.avi"));
    user.Answers = {TAnswer::OuiATous};
    // Only the first existing scene file is asked about; OuiATous overwrites the second without
    // asking.
    Run("CreerScnByIntervalle", {"4"});
    ASSERT_EQ(user.Questions.size(), 1);
    EXPECT_EQ(user.Questions[0],
              "Voulez-vous écraser le fichier existant " + Path("a.scn") + " ?" + kManyOverwrite);
    // 260 frames at 25 per second in steps of 100 frames.
    for (const char* name : {"a.scn", "b.scn"}) {
        TSceneList scenes;
        ASSERT_TRUE(ReadScnFile(Path(name), scenes));
        ASSERT_EQ(scenes.Count(), 3) << name;
        // Steps of 4 seconds at 25 fps are 100 frames: 0–100, 100–200 and 200–260, so the last
        // scene ends at the frame count.
        EXPECT_EQ(scenes.Scene(2).StartFrame, 200u);
        EXPECT_EQ(scenes.Scene(2).EndFrame, 260u);
    }

    // An interval of no frames, or no number, writes nothing and says so.
    for (const QString& bad : {QStringLiteral("0"), QStringLiteral("abc"), QStringLiteral("-3")}) {
        user.Errors.clear();
        list.Clear();
        Touch("a.scn", "old");
        Select(DvRecord("a.avi"));
        user.Answers = {TAnswer::Oui};
        Run("CreerScnByIntervalle", {bad});
        // With one file the question has no to-all ending and offers three buttons; the overwrite
        // is confirmed, yet the bad interval leaves the old file untouched.
        EXPECT_EQ(user.Questions.last(),
                  "Voulez-vous écraser le fichier existant " + Path("a.scn") + " ?");
        EXPECT_EQ(user.ButtonSets.last(), TConfirmButtons::Three);
        EXPECT_EQ(Contents("a.scn"), "old") << bad.toStdString();
        ASSERT_EQ(user.Errors.size(), 1) << bad.toStdString();
        EXPECT_TRUE(user.Errors[0].first.startsWith(
            "Erreur pendant la création d'un fichier scn pour " + Path("a.avi") + " : "));
    }
}

TEST_F(CatalogueTest, BadDestinationsAndMissingSourcesStopOnlyTheirFile) {
    // A scene file that cannot be written (a folder has its name), a source
    // gone from the disk, then a file that works.
    QDir().mkpath(Path("blocked.scn"));
    auto ghost = DvRecord("ghost.avi");
    // The record is built while the file exists, then the file is removed, so the entry is listed
    // but its source is gone.
    QFile::remove(Path("ghost.avi"));
    Select(DvRecord("blocked.avi"));
    Select(ghost);
    Select(DvRecord("good.avi"));
    user.Answers = {TAnswer::OuiATous};
    Run("CreerScnByIntervalle", {"2"});
    const QStringList errors = ErrorTexts();
    // Only the two broken files report errors; good.avi still gets its scene file.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[0].contains(Path("blocked.avi")));
    EXPECT_TRUE(errors[0].contains("scn"));
    EXPECT_EQ(errors[1], "Erreur pendant la création d'un fichier scn pour " + Path("ghost.avi") +
                             " : le fichier est introuvable.");
    EXPECT_TRUE(QFileInfo(Path("blocked.scn")).isDir());
    EXPECT_FALSE(Exists("ghost.scn"));
    TSceneList scenes;
    EXPECT_TRUE(ReadScnFile(Path("good.scn"), scenes));
    // Steps of 2 seconds are 50 frames, so 260 frames give six scenes, the last one 250–260.
    EXPECT_EQ(scenes.Count(), 6);
}

TEST_F(CatalogueTest, AFolderThatCannotBeWrittenIsReported) {
    // Permissions do not stop the superuser; a folder standing where the
    // scene file would go stops everyone.
    const bool root = ::geteuid() == 0;
    QDir().mkpath(Path("locked"));
    Touch("locked/v.avi");
    auto video = std::make_shared<TaviFichier>(Path("locked/v.avi"), TaviFichier::TUnanalysed{});
    video->Fps = 25;
    video->FrameCount = 100;
    // As superuser a folder takes the scene file's place; otherwise the folder is made readable
    // and searchable only.
    if (root) {
        ASSERT_TRUE(QDir().mkpath(Path("locked/v.scn/dossier")));
        user.Answers.push_back(TAnswer::Oui);  // to "overwrite" what stands there
    } else {
        ASSERT_TRUE(
            QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    Select(video);
    Run("CreerScnByIntervalle", {"1"});
    // Write permission is restored so the temporary folder can be removed.
    QFile::setPermissions(Path("locked"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors[0].first.contains(Path("locked/v.scn")));
    EXPECT_EQ(QFileInfo(Path("locked/v.scn")).isFile(), false);
    EXPECT_EQ(Contents("locked/v.avi"), "x");
}

TEST_F(CatalogueTest, TextExportWritesOneRowPerScene) {
    auto video = DvRecord("v.avi");
    {
        // The writer is closed inside the block, so the scene file is complete before the command
        // reads it.
        TwriteScene writer(video->FullName);
        // At 25 fps, 0–325 is 13.00 s ending at 0:00:12:24, and 325–400 is 3.00 s from 0:00:13:00
        // to 0:00:15:24.
        TSceneClass first(0, 325, video.get());
        first.Title = "Anniversaire";
        ASSERT_TRUE(writer.WriteScene(first));
        ASSERT_TRUE(writer.WriteScene(TSceneClass(325, 400, video.get())));
        ASSERT_TRUE(writer.Close());
    }
    // Set by hand because the record was made before the scene file existed.
    video->HasScn = true;
    Select(video);
    Run("ExporterScenesTexte");
    EXPECT_EQ(user.Messages, QStringList{"En train d'exporter les scènes de v.avi  en texte"});
    // Rows are split on CRLF; the header is checked by the lower-cased path, and the footer by its
    // opening words.
    QStringList lines = QString::fromUtf8(Contents("v_scn.txt")).split("\r\n");
    ASSERT_GE(lines.size(), 16);
    EXPECT_EQ(lines[3], "// ***   " + video->FullName.toLower() + "   ***");
    EXPECT_EQ(lines[11], "  1, 0:00:00:00, 0:00:12:24, 13.00, N/A, N/A, Anniversaire, ");
    EXPECT_EQ(lines[12], "  2, 0:00:13:00, 0:00:15:24, 03.00, N/A, N/A, , ");
    EXPECT_EQ(lines[13], "");
    EXPECT_TRUE(lines[15].startsWith("// Terminé le "));
    EXPECT_EQ(user.ProgressStarts, 1);
    EXPECT_EQ(user.Progress, QList<int>({2, 0, 1, 2}));  // ends full once written
    EXPECT_EQ(user.ProgressEnds, 1);
    EXPECT_TRUE(user.Errors.isEmpty());

    // With the scene editor open the export does nothing.
    QFile::remove(Path("v_scn.txt"));
    host.EditorOpen = true;
    list.SetSelected(0, true);
    Run("ExporterScenesTexte");
    EXPECT_FALSE(Exists("v_scn.txt"));
}

TEST_F(CatalogueTest, TextExportIntoAFolderSaysWhy) {
    auto video = DvRecord("v.avi");
    {
        TwriteScene writer(video->FullName);
        writer.WriteScene(TSceneClass(0, 10, video.get()));
        ASSERT_TRUE(writer.Close());
    }
    video->HasScn = true;
    // A folder with the export's name makes writing the text fail.
    QDir().mkpath(Path("v_scn.txt"));
    Select(video);
    user.Answers = {TAnswer::Oui};
    Run("ExporterScenesTexte");
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(
        user.Errors[0].first.startsWith("Erreur pendant l'exportation des scènes en texte : "));
}

TEST_F(CatalogueTest, TextExportOfADamagedSceneFileSaysSoAndKeepsTheOldText) {
    auto video = DvRecord("v.avi");
    {
        TwriteScene writer(video->FullName);
        for (std::uint32_t start : {0u, 100u, 200u})
            ASSERT_TRUE(writer.WriteScene(TSceneClass(start, start + 100, video.get())));
        ASSERT_TRUE(writer.Close());
    }
    const QByteArray whole = Contents("v.scn");
    video->HasScn = true;
    Select(video);
    // The header alone, and a file cut in its last record.
    const qsizetype header = 36 + 2 * video->FullName.size();
    for (const QByteArray& damaged : {whole.left(header), whole.left(whole.size() - 5)}) {
        SCOPED_TRACE(damaged.size());
        // The old export is written again each round, so each case shows it kept.
        Touch("v.scn", damaged);
        Touch("v_scn.txt", "ancien export\r\n");
        user.Errors.clear();
        user.Answers = {TAnswer::Oui};  // to the question about the existing export
        list.SetSelected(0, true);
        Run("ExporterScenesTexte");
        ASSERT_EQ(user.Errors.size(), 1);
        EXPECT_EQ(user.Errors[0].first,
                  "Erreur pendant l'exportation des scènes en texte : le fichier scn " +
                      Path("v.scn") +
                      " est endommagé ou illisible ; rien n'est exporté. L'ancien fichier " +
                      Path("v_scn.txt") + " est conservé tel quel.");
        EXPECT_EQ(Contents("v_scn.txt"), "ancien export\r\n");
    }
}

TEST_F(CatalogueTest, InterruptedScnAndTextExportKeepThePreviousFiles) {
    auto video = DvRecord("v.avi");
    {
        TwriteScene writer(video->FullName);
        for (std::uint32_t start : {0u, 100u, 200u})
            ASSERT_TRUE(writer.WriteScene(TSceneClass(start, start + 100, video.get())));
        ASSERT_TRUE(writer.Close());
    }
    const QByteArray scenes = Contents("v.scn");
    Touch("v_scn.txt", "ancien export\r\n");
    video->HasScn = true;
    Select(video);
    // Stopped once the first scene or row is written.
    user.OnSetProgress = [this](int position) {
        if (position > 0) engine.InterruptAll();
    };
    // Each command is paired with the file it makes; the parameter 1 is passed to the export too.
    const std::pair<const char*, QString> cases[] = {{"CreerScnByIntervalle", Path("v.scn")},
                                                     {"ExporterScenesTexte", Path("v_scn.txt")}};
    for (const auto& [command, made] : cases) {
        SCOPED_TRACE(command);
        user.Answers = {TAnswer::Oui};
        list.SetSelected(0, true);
        Run(command, {"1"});
        // Compared as hex so any difference shows as readable bytes in a failure.
        EXPECT_EQ(Contents("v.scn").toHex(), scenes.toHex());
        EXPECT_EQ(Contents("v_scn.txt"), "ancien export\r\n");
        EXPECT_TRUE(user.Errors.isEmpty());
        // The user is told which file was being made and that the old one stays.
        EXPECT_EQ(user.Messages.last(),
                  "Le fichier " + made +
                      " n'a pas été terminé : l'ancien fichier est conservé tel quel.");
        // No temporary file with .tmp in its name is left behind, hidden ones included.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".tmp"),
                  QStringList());
    }
}

// --- What this version does not have yet ----------------------------------------------

// A media layer without the builder a conversion asks for.
class CatalogueWithoutBuilders : public CatalogueTest {
  protected:
    // Empty TMediaServices, so a conversion that asks for a builder finds none.
    CatalogueWithoutBuilders() : CatalogueTest(TMediaServices{}) {}
};

TEST_F(CatalogueWithoutBuilders, MissingConversionsSaySoAndProduceNothing) {
    Select(DvRecord("v.avi"));
    Run("Incruster");
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0].first,
              "Erreur pendant l'incrustation dans " + Path("v.avi") +
                  " : La commande « Incruster dans le fichier » n'est pas encore disponible "
                  "dans cette version.");
    // The source entry stays the only one in the list.
    EXPECT_EQ(ListNames(), QStringList{"v.avi"});
}

}  // namespace
}  // namespace tavrel::test
