/*
 * Tests the naming helpers: where an output file goes, how a time shift becomes a suffix, which
 * name tails are purged, how rename targets are kept free on disk, how a video moves together with
 * its .scn and .srt files, and how pattern codes expand into names. The pure functions run from
 * tables of cases, each failure tagged with its input. NamingOnDisk gives each disk test its own
 * temporary folder, and RenameTest adds a record with a fixed date, timecode and media texts, read
 * through French regional formats.
 */
#include "commands/FileNaming.h"

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "scenes/FileNameCodes.h"
#include "scenes/TitleCodes.h"
#include "support/FrenchSettings.h"

// Declared in Qt's namespace so that gtest finds it by argument-dependent lookup and prints a
// failing QString as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tavrel {
namespace {

// With sameFolder the result stays beside the source; otherwise it goes to DossierSave, whose
// trailing slash is not doubled, and an empty DossierSave falls back beside the source. Only the
// last extension is replaced, in any case, and a dot in a folder such as "/v.d" is no extension.
TEST(MakeDestination, BesideTheSourceOrInTheOutputFolder) {
    TSettings settings;
    struct Case {
        bool sameFolder;
        const char* dossierSave;
        const char* source;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {true, "/out", "/v/clip.avi", "_type1.avi", "/v/clip_type1.avi"},
        {false, "/out", "/v/clip.avi", "_type1.avi", "/out/clip_type1.avi"},
        {false, "/out/", "/v/clip.AVI", ".wav", "/out/clip.wav"},
        {true, "", "/v/clip", "_type1.avi", "/v/clip_type1.avi"},
        {true, "", "/v.d/clip", ".srt", "/v.d/clip.srt"},
        {false, "", "/v/clip.avi", "_in.avi", "/v/clip_in.avi"},
        {false, "/out", "/v/a.b.avi", "_(+1jours).avi", "/out/a.b_(+1jours).avi"},
    };
    for (const Case& c : cases) {
        // Each case sets both keys, so no setting from an earlier case leaks into the next.
        settings.Set("SameFolder", c.sameFolder);
        settings.Set("DossierSave", QString::fromUtf8(c.dossierSave));
        EXPECT_EQ(MakeDestination(c.source, c.suffix, settings), c.expected) << c.source;
    }
    // Scene and subtitle files stay beside the video whatever the setting.
    EXPECT_EQ(BesideDestination("/v/clip.avi", ".scn"), "/v/clip.scn");
}

// Worked example: 1.5 days gives 1 day and 0.5 × 24 = 12 hours, "_(+1jours12h).avi". Units that
// are zero are left out, so a zero shift keeps only its sign, and -0.25 day gives "-6h".
TEST(ShiftSuffix, DaysHoursMinutesSeconds) {
    struct Case {
        double days;
        const char* expected;
    };
    const Case cases[] = {
        {1.5, "_(+1jours12h).avi"},
        {-0.25, "_(-6h).avi"},
        {0, "_(+).avi"},
        {-1, "_(-1jours).avi"},
        {2 + 1.0 / 24 + 5.0 / 1440 + 7.0 / 86400, "_(+2jours1h5mn7s).avi"},
        {30.0 / 1440, "_(+30mn).avi"},
        {1.0 / 86400, "_(+1s).avi"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShiftSuffix(c.days), c.expected) << c.days;
}

// PurgeName strips known tails found at the end of the base name: standards, shifts, years, dates
// and times, counters, DV aspects and a lone "_". CanPurge is true whenever a tail is found, even
// when nothing of the name is left. "_type1" before ".MOV" is not at the end and stays.
TEST(PurgeName, TailsAndConditions) {
    struct Case {
        const char* source;
        const char* purged;
        bool canPurge;
    };
    const Case cases[] = {
        {"/v/clip_type2_ntsc.avi", "/v/clip.avi", true},
        {"/v/clip_(+1jours).avi", "/v/clip.avi", true},
        {"/v/vacances_été_2008.avi", "/v/vacances_été.avi", true},
        {"/v/clip_25.12.2008_14.30.00.avi", "/v/clip.avi", true},
        {"/v/clip_10h_1.avi", "/v/clip.avi", true},
        {"/v/clip_DVType2_ 16X9 .avi", "/v/clip.avi", true},
        // Nothing but tails: no name is left, and a hidden ".avi" is none.
        {"/v/_type1.avi", "", true},
        {"/v/_2008_type1.avi", "", true},
        {"/v/x_type1.avi", "/v/x.avi", true},
        {"/v/my_clip.avi", "/v/my_clip.avi", false},
        {"/v/clip_v2b.avi", "/v/clip_v2b.avi", false},
        {"/v/clip.avi", "/v/clip.avi", false},
        {"/v/clip_.avi", "/v/clip.avi", true},
        {"/v/clip_type1.MOV.AVI", "/v/clip_type1.MOV.AVI", false},
        // A "_" of the folder is no tail of the name.
        {"/v/2008_10/12.avi", "/v/2008_10/12.avi", false},
        {"/v/a_1/clip_in.avi", "/v/a_1/clip.avi", true},
    };
    // Both functions are checked on every case, so they must agree on which names have tails.
    for (const Case& c : cases) {
        EXPECT_EQ(PurgeName(QString::fromUtf8(c.source)), QString::fromUtf8(c.purged)) << c.source;
        EXPECT_EQ(CanPurge(QString::fromUtf8(c.source)), c.canPurge) << c.source;
    }
}

// Each test gets a fresh QTemporaryDir, deleted with what the test made in it. Read gives an empty
// array for a file that cannot be opened, so a missing file compares as empty.
class NamingOnDisk : public ::testing::Test {
  protected:
    QString Path(const QString& name) const { return dir.path() + "/" + name; }
    void Touch(const QString& name, const QByteArray& content = "x") {
        QFile f(Path(name));
        // A fatal assertion in this void helper only returns from Touch; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray Read(const QString& name) {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

// The purged name clip.avi is taken and so is clip_1.avi, so the counter moves on to _2.
TEST_F(NamingOnDisk, PurgedNamesAreFree) {
    Touch("clip_type2.avi");
    Touch("clip.avi");
    Touch("clip_1.avi");
    EXPECT_EQ(PurgeName(Path("clip_type2.avi")), Path("clip_2.avi"));
}

// A free name comes back unchanged, and a leading year is not purged here.
TEST_F(NamingOnDisk, UniqueRenameTargets) {
    EXPECT_EQ(UniqueRenameTarget(Path("2008_clip.avi")), Path("2008_clip.avi"));
    Touch("2008_clip.avi");
    Touch("2008_clip_1.avi");
    EXPECT_EQ(UniqueRenameTarget(Path("2008_clip.avi")), Path("2008_clip_2.avi"));
    // The source counts as taken: renaming to the same name gives "_1".
    Touch("a.avi");
    // With the source passed as the second argument, its own name counts as taken.
    EXPECT_EQ(UniqueRenameTarget(Path("a.avi"), Path("a.avi")), Path("a_1.avi"));
    // A folder or a dangling link takes a name too.
    QDir(dir.path()).mkdir("d.avi");
    ASSERT_TRUE(QFile::link(Path("nowhere"), Path("l.avi")));
    // Any directory entry blocks a name, not only regular files: a folder and a link to nothing
    // both push the counter to _1.
    EXPECT_EQ(UniqueRenameTarget(Path("d.avi")), Path("d_1.avi"));
    EXPECT_EQ(UniqueRenameTarget(Path("l.avi")), Path("l_1.avi"));
    // A source with a scene file does not take a name whose scene file is
    // someone else's.
    Touch("b.avi");
    Touch("b.scn");
    Touch("new.scn");
    // b.scn would have to move to new.scn, which exists, so new.avi is refused; a.avi has no scene
    // file, so new.avi stays free for it.
    EXPECT_EQ(UniqueRenameTarget(Path("new.avi"), Path("b.avi")), Path("new_1.avi"));
    EXPECT_EQ(UniqueRenameTarget(Path("new.avi"), Path("a.avi")), Path("new.avi"));
}

// All three files move with their contents, and none of the old names is left.
TEST_F(NamingOnDisk, RenameWithCompanionsNeverOverwrites) {
    Touch("a.avi", "video");
    Touch("a.scn", "scenes");
    Touch("a.srt", "subtitles");
    EXPECT_TRUE(RenameWithCompanions(Path("a.avi"), Path("b.avi")));
    EXPECT_EQ(Read("b.avi"), "video");
    EXPECT_EQ(Read("b.scn"), "scenes");
    EXPECT_EQ(Read("b.srt"), "subtitles");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"b.avi", "b.scn", "b.srt"}));

    Touch("c.avi", "c");
    QString why;
    // b.avi exists, so nothing moves and both files keep their contents.
    EXPECT_FALSE(RenameWithCompanions(Path("c.avi"), Path("b.avi"), &why));
    EXPECT_EQ(why, Path("b.avi") + " existe déjà ; rien n'a été renommé.");
    EXPECT_EQ(Read("b.avi"), "video");
    EXPECT_EQ(Read("c.avi"), "c");
    // A missing source fails with its own message, written into the same why.
    EXPECT_FALSE(RenameWithCompanions(Path("missing.avi"), Path("z.avi"), &why));
    EXPECT_EQ(why, "le fichier est introuvable.");
}

// A video never parts from its scene or subtitle file: when one new name is
// taken, nothing moves.
TEST_F(NamingOnDisk, RenameWithCompanionsMovesAllOrNothing) {
    Touch("clip_type2_ntsc.avi", "video");
    Touch("clip_type2_ntsc.scn", "scenes");
    Touch("clip_type2_ntsc.srt", "subtitles");
    // Each pass makes one companion target exist and removes it at the end, so the next pass
    // starts from the same files.
    for (const char* taken : {"clip.scn", "clip.srt"}) {
        SCOPED_TRACE(taken);
        Touch(taken, "stale");
        // The listing taken before the call proves that not even the video moved.
        const QStringList before = QDir(dir.path()).entryList(QDir::Files);
        QString why;
        EXPECT_FALSE(RenameWithCompanions(Path("clip_type2_ntsc.avi"), Path("clip.avi"), &why));
        EXPECT_EQ(why, Path(taken) + " existe déjà ; rien n'a été renommé.");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), before);
        EXPECT_EQ(Read(taken), "stale");
        // The shortened name goes around it, for the video and its companions.
        EXPECT_EQ(PurgeName(Path("clip_type2_ntsc.avi")), Path("clip_1.avi"));
        EXPECT_EQ(UniqueRenameTarget(Path("clip.avi"), Path("clip_type2_ntsc.avi")),
                  Path("clip_1.avi"));
        QFile::remove(Path(taken));
    }
    // Names that would hide the file are no names.
    QString why;
    // An empty base, a base of spaces or a leading dot gives no target at all, and the rename
    // fails with the message for that case.
    for (const char* hidden : {".avi", " .avi", ".clip.avi"}) {
        EXPECT_EQ(UniqueRenameTarget(Path(hidden)), "") << hidden;
        EXPECT_FALSE(RenameWithCompanions(Path("clip_type2_ntsc.avi"), Path(hidden), &why));
        EXPECT_EQ(why, "aucun nouveau nom n'a pu être formé.");
    }
    EXPECT_EQ(Read("clip_type2_ntsc.avi"), "video");
}

// A companion that cannot move (here one the system holds busy) brings back
// what had moved already.
TEST_F(NamingOnDisk, AFailedCompanionMoveBringsTheFileBack) {
    // mount needs the superuser, so without it the test is skipped rather than failed.
    if (::geteuid() != 0) GTEST_SKIP() << "holding a file busy needs the superuser";
    Touch("a.avi", "video");
    Touch("a.scn", "scenes");
    Touch("a.srt", "subtitles");
    Touch("held", "held");
    const QByteArray srt = QFile::encodeName(Path("a.srt"));
    // A bind mount of "held" over a.srt makes a.srt a mount point, and renaming a mount point
    // fails with EBUSY.
    ASSERT_EQ(::mount(QFile::encodeName(Path("held")).constData(), srt.constData(), nullptr,
                      MS_BIND, nullptr),
              0);
    QString why;
    // The result is kept while the mount is undone, so the mount does not outlive the test
    // whatever the expectations say.
    const bool renamed = RenameWithCompanions(Path("a.avi"), Path("b.avi"), &why);
    ::umount2(srt.constData(), MNT_DETACH);
    EXPECT_FALSE(renamed);
    EXPECT_EQ(why, "impossible de renommer " + Path("a.srt") + " en " + Path("b.srt") +
                       " (le fichier est occupé) ; rien n'a été renommé.");
    // a.avi and a.scn are expected under their old names, so anything moved before a.srt failed
    // has been moved back.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{"a.avi", "a.scn", "a.srt", "held"}));
    EXPECT_EQ(Read("a.avi"), "video");
    EXPECT_EQ(Read("a.scn"), "scenes");
    EXPECT_EQ(Read("a.srt"), "subtitles");
}

// The record is clip.avi in the temporary folder, which is never created on disk. The date is
// 2008-12-25 14:30:15, and each test starts from empty settings.
class RenameTest : public NamingOnDisk {
  protected:
    RenameTest() : file(Path("clip.avi"), TaviFichier::TUnanalysed{}) {
        regional = test::FrenchFormatSettings();
        // The encoded date and its display text are both set, so code that reads either one sees
        // the same moment.
        TryEncodeDateTime({2008, 12, 25, 14, 30, 15, 0}, file.Datecode);
        file.DatecodeText = "25/12/2008 14:30:15";
        file.TimecodeText = "00.12.34.05";
        file.Codec = "dvsd";
        file.ImageText = "720x576";
        file.AudioText = "48000Hz 16bits stéréo";
        file.DurationText = "1:02:03.04";
    }
    TaviFichier file;
    TSettings settings;
    TFormatSettings regional;
};

// "ddddd" gives the regional short date 25/12/2008, whose slashes become "_"; the ":" of "hh:nn"
// becomes "."; DatecodeAvant moves the date before the name.
TEST_F(RenameTest, DatecodeTimecodeAndPatternRenames) {
    settings.Set("FormatAjouterDatecode", "ddddd");
    EXPECT_EQ(AjouterDatecodeDestination(file, settings, &regional), Path("clip_25_12_2008.avi"));
    settings.Set("FormatAjouterDatecode", "hh:nn");
    EXPECT_EQ(AjouterDatecodeDestination(file, settings, &regional), Path("clip_14.30.avi"));
    settings.Set("DatecodeAvant", true);
    EXPECT_EQ(AjouterDatecodeDestination(file, settings, &regional), Path("14.30_clip.avi"));

    // DatecodeAvant is still set here, but the timecode goes after the name until TimecodeAvant is
    // set.
    EXPECT_EQ(AjouterTimecodeDestination(file, settings, &regional), Path("clip_00.12.34.05.avi"));
    settings.Set("TimecodeAvant", true);
    EXPECT_EQ(AjouterTimecodeDestination(file, settings, &regional), Path("00.12.34.05_clip.avi"));

    // Out of the box, a rename gives the date and time, not letters of a
    // pattern taken for a date format.
    EXPECT_EQ(RenommerDestination(file, settings, &regional), Path("ClipDV20081225 14.30.15.avi"));
    // %D takes FormatRenommer, %E adds the extension, and the apostrophe passes through as is.
    settings.Set("TemplateRenommer", "video'%D%E");
    settings.Set("FormatRenommer", "yyyymmdd hh.nn.ss");
    EXPECT_EQ(RenommerDestination(file, settings, &regional), Path("video'20081225 14.30.15.avi"));
    // The file's time shift moves the date.
    file.TimeShift = 1.0 / 24;
    // 1/24 of a day is one hour: 14.30.15 becomes 15.30.15.
    EXPECT_EQ(RenommerDestination(file, settings, &regional), Path("video'20081225 15.30.15.avi"));
    // Without %E no extension is added, and the ":" of the duration 1:02:03.04 becomes ".".
    settings.Set("TemplateRenommer", "%C %I %A %U");
    EXPECT_EQ(RenommerDestination(file, settings, &regional),
              Path("dvsd 720x576 48000Hz 16bits stéréo 1.02.03.04"));
    // A pattern that gives no name renames nothing.
    settings.Set("TemplateRenommer", "");
    EXPECT_EQ(RenommerDestination(file, settings, &regional), "");
}

// The year already in the name is not recognised as the same datecode, so it is added a second
// time. Once that name exists the counter gives _1, and purging removes both years.
TEST_F(RenameTest, RenamingTwiceAddsTheDatecodeTwiceAndCounts) {
    settings.Set("FormatAjouterDatecode", "yyyy");
    const QString first = AjouterDatecodeDestination(file, settings, &regional);
    EXPECT_EQ(first, Path("clip_2008.avi"));
    TaviFichier renamed(first, TaviFichier::TUnanalysed{});
    renamed.Datecode = file.Datecode;
    EXPECT_EQ(AjouterDatecodeDestination(renamed, settings, &regional), Path("clip_2008_2008.avi"));
    Touch("clip_2008_2008.avi");
    EXPECT_EQ(AjouterDatecodeDestination(renamed, settings, &regional),
              Path("clip_2008_2008_1.avi"));
    EXPECT_EQ(PurgerNomDestination(renamed), Path("clip.avi"));
}

// The new name copies the source's extension with its case, ".AVI".
TEST_F(RenameTest, ExtensionKeepsItsCase) {
    TaviFichier upper(Path("Vacances.AVI"), TaviFichier::TUnanalysed{});
    upper.Datecode = file.Datecode;
    settings.Set("FormatAjouterDatecode", "yyyy");
    EXPECT_EQ(AjouterDatecodeDestination(upper, settings, &regional), Path("Vacances_2008.AVI"));
}

// Worked example: "<", ">", '"', "/", "\" and "|" become "_", ":" becomes ".", while "*" and "?"
// are kept.
TEST_F(RenameTest, ExpandFileNameReplacesForbiddenCharacters) {
    EXPECT_EQ(ExpandFileName("%F %D", "dd/mm/yyyy hh:nn", file, &regional),
              Path("clip 25_12_2008 14.30"));
    EXPECT_EQ(ExpandFileNameText("%f%e", "", file, &regional), "clip.avi");
    EXPECT_EQ(ExpandFileNameText("a<b>c\"d/e\\f|g:h*i?", "", file, &regional),
              "a_b_c_d_e_f_g.h*i?");
    // Codes are replaced in order, later ones also in text put by earlier
    // ones.
    TaviFichier odd(Path("x%T.avi"), TaviFichier::TUnanalysed{});
    odd.TimecodeText = "00.00.01.00";
    EXPECT_EQ(ExpandFileNameText("%F", "", odd, &regional), "x00.00.01.00");
    // Without a datecode the record's text stands for it.
    TaviFichier none(Path("n.avi"), TaviFichier::TUnanalysed{});
    none.DatecodeText = "N/A";
    EXPECT_EQ(ExpandFileNameText("%F_%D", "yyyy", none, &regional), "n_N_A");
}

TEST_F(RenameTest, PictureCodeIsTheWholePictureTextAsInTitles) {
    // A DV record keeps the size with its standard apart from the aspect.
    TaviFichier dv(Path("dv.avi"), TaviFichier::TUnanalysed{});
    dv.ImageText = "720 x 576 (Pal";
    dv.AspectText = " 4x3)";
    EXPECT_EQ(ExpandFileNameText("%F %I", "", dv, &regional), "dv 720 x 576 (Pal 4x3)");
    EXPECT_EQ(ExpandFileNameText("%i", "", dv, &regional), FileCodeValues(dv).Picture);
    dv.ImageText = "720 x 480 (NTSC";
    dv.AspectText = " 16x9)";
    // Forbidden characters are still replaced, in the picture text too.
    EXPECT_EQ(ExpandFileName("%F:%I|%C", "", dv, &regional), Path("dv.720 x 480 (NTSC 16x9)_"));
    dv.ImageText = "640/480";
    dv.AspectText.clear();
    // The "/" in the picture text itself becomes "_" too.
    EXPECT_EQ(ExpandFileNameText("%I", "", dv, &regional), "640_480");
}

// Previews use fixed sample values for the name, timecode, codec, picture, audio and duration;
// only the date comes from now.
TEST_F(RenameTest, PreviewsUseTheSampleValues) {
    TDateTime now = 0;
    TryEncodeDateTime({2009, 1, 2, 3, 4, 5, 0}, now);
    EXPECT_EQ(FileNamePreview("%F_%D%E|%T|%C|%I|%A|%U", "ddddd hh:nn", now, &regional),
              QString::fromUtf8("Vidéo_02_01_2009 03.04.avi_0.54.32.10_dvsd_640x480_48000Hz "
                                "16bits stéréo_30s 12fr"));
    settings.Set("TemplateRenommer", "video'%D%E");
    settings.Set("FormatRenommer", "yyyymmdd hh.nn.ss");
    EXPECT_EQ(RenommerPreview(now, settings, &regional), "video'20090102 03.04.05.avi");
    settings.Set("FormatAjouterDatecode", "dd.mm.yyyy_hh.nn.ss");
    EXPECT_EQ(AjouterDatecodePreview(now, settings, &regional),
              QString::fromUtf8("Vidéo_02.01.2009_03.04.05.avi"));
    settings.Set("TimecodeAvant", true);
    EXPECT_EQ(AjouterTimecodePreview(now, settings, &regional),
              QString::fromUtf8("0.54.32.10_Vidéo.avi"));
}

}  // namespace
}  // namespace tavrel
