/*
 * Tests TOmbrixPreferences, which keeps settings in one of three ways: an ini file in the program
 * folder (spPortable), a JSON user store under the config folder (spRegistre), or nowhere
 * (spNone). The Preferences fixture points every instance at two temporary folders and records
 * mode changes and error messages through callbacks. OwnerShow settles the mode from the files it
 * finds and runs the load callback; OwnerCloseQuery asks for a mode when none is set, then runs
 * the save callback and writes. Each test checks which files exist after a step and reads them
 * back through TIniPreferencesMan or TRegPreferencesMan.
 */
#include "framework/OmbrixPreferences.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "framework/IniPreferencesMan.h"
#include "framework/RegPreferencesMan.h"
#include "support/SmallDisk.h"

namespace tavrel {
namespace {

using enum TSavePreferences;

// Configure is also used on the second instances some tests make, so both instances share the
// folders and the recorded modes and errors.
class Preferences : public ::testing::Test {
  protected:
    void SetUp() override { Configure(gp); }
    void Configure(TOmbrixPreferences& p) {
        p.SetTitre("Tavrel");
        p.SetVersion("Tavrel 8.2.3 fr de Ombrix");
        p.SetProgramFolder(program.path());
        p.SetUserConfigFolder(config.path());
        // FirstRunAsksAtExitAndPortableWritesTheIniFile expects spNone then spPortable here, so
        // the mode set at show is reported too.
        p.SetOnChangeMode([this](TSavePreferences m) { modes.push_back(m); });
        p.SetOnError([this](const QString& m) { errors << m; });
    }
    QString IniPath() const { return program.filePath("Tavrel.ini"); }
    // The user store sits in the "Ombrix" folder under the config folder; MakerPath is that
    // folder.
    QString UserPath() const { return config.filePath("Ombrix/Tavrel.json"); }
    QString MakerPath() const { return config.filePath("Ombrix"); }
    void MakeIni(const QStringList& lines) {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TIniPreferencesMan::EncodeLines(lines));
    }
    void MakeUserStore(const QString& product, const QString& exeName) {
        // The store is written when reg is destroyed at the end of this function, which leaves the
        // file on disk for the test.
        TRegPreferencesMan reg(TRegPreferencesMan::StoreFileName(config.path(), product), true);
        reg.WriteString("ExeName", exeName);
    }
    QStringList IniLines() const {
        QFile f(IniPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return TIniPreferencesMan::DecodeLines(f.readAll());
    }
    // What the main window saves: a key of its own with every kind inside.
    static void SaveWindow(TOmbrixPreferences& p) {
        p.OpenKey("UIForm");
        p.WriteInteger("Volume", -1000);
        p.WriteFont("FontIncrust", TFontValue{});
        p.WriteRect("FormSave", TRectValue{1, 2, 3, 4});
        p.WriteStrings("FileNames", {"a.avi", "b.avi"});
        p.CloseKey();
    }

    QTemporaryDir program;
    QTemporaryDir config;
    TOmbrixPreferences gp;
    std::vector<TSavePreferences> modes;
    QStringList errors;
};

TEST_F(Preferences, FirstRunAsksAtExitAndPortableWritesTheIniFile) {
    int loads = 0;
    gp.SetOnLoadPrefs([&](TOmbrixPreferences& p) {
        ++loads;
        // On a first run no storage exists, so OpenKey fails and reads give the defaults passed
        // in.
        EXPECT_FALSE(p.OpenKey("UIForm"));
        EXPECT_EQ(p.ReadInteger("Volume", 7), 7);
        EXPECT_EQ(p.ReadStrings("FileNames", {"défaut"}), QStringList{"défaut"});
    });
    gp.SetOnSavePrefs([](TOmbrixPreferences& p) { SaveWindow(p); });
    QString askedFor;
    gp.SetAskStorageMode([&](const QString& titre) {
        askedFor = titre;
        return std::optional(spPortable);
    });
    bool ownerShown = false;
    gp.OwnerShow([&] { ownerShown = true; });
    EXPECT_TRUE(ownerShown);
    EXPECT_EQ(loads, 1);
    // OwnerShow alone does not pick a mode, and nothing is written yet.
    EXPECT_EQ(gp.Mode(), spNone);
    EXPECT_FALSE(QFile::exists(IniPath()));

    // The close is allowed once the asker answers; the answer becomes the mode and the file is
    // written.
    EXPECT_TRUE(gp.OwnerCloseQuery());
    EXPECT_EQ(askedFor, "Tavrel");
    EXPECT_EQ(gp.Mode(), spPortable);
    EXPECT_EQ(modes, (std::vector{spNone, spPortable}));

    const QStringList lines = IniLines();
    ASSERT_GE(lines.size(), 5);
    EXPECT_EQ(lines[0], "[]");
    EXPECT_EQ(lines[1], "Version=Tavrel 8.2.3 fr de Ombrix");
    // The third line is the save time as dd/mm/yyyy hh:mm:ss, so its value is checked by form
    // only.
    EXPECT_TRUE(
        QRegularExpression("^Dernière Sauvegarde=\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$")
            .match(lines[2])
            .hasMatch())
        << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith("ExeName="));
    for (const char* header :
         {"[UIForm]", "[UIForm\\FontIncrust]", "[UIForm\\FormSave]", "[UIForm\\FileNames]"})
        EXPECT_TRUE(lines.contains(header)) << header;
    EXPECT_TRUE(errors.isEmpty());

    // The next run finds the file and reads what was saved.
    TOmbrixPreferences next;
    Configure(next);
    std::int32_t volume = 0;
    next.SetOnLoadPrefs([&](TOmbrixPreferences& p) {
        ASSERT_TRUE(p.OpenKey("UIForm"));
        volume = p.ReadInteger("Volume", 0);
        EXPECT_EQ(p.ReadStrings("FileNames", {}), (QStringList{"a.avi", "b.avi"}));
        p.CloseKey();
    });
    next.OwnerShow();
    EXPECT_EQ(next.Mode(), spPortable);
    EXPECT_EQ(volume, -1000);
}

TEST_F(Preferences, NoAnswerRefusesTheCloseAndAsksAgain) {
    int asked = 0;
    std::optional<TSavePreferences> answer;
    gp.SetAskStorageMode([&](const QString&) {
        ++asked;
        // An empty optional stands for no answer, and the close is refused with nothing written.
        return answer;
    });
    gp.OwnerShow();
    EXPECT_FALSE(gp.OwnerCloseQuery());
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_FALSE(QFile::exists(UserPath()));
    // spNone answers the question: the close goes ahead and neither file is made.
    answer = spNone;  // "Aucun"
    EXPECT_TRUE(gp.OwnerCloseQuery());
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_FALSE(QFile::exists(UserPath()));
}

TEST_F(Preferences, AnOwnerThatRefusesToCloseIsNotAskedNorSaved) {
    bool asked = false;
    gp.SetAskStorageMode([&](const QString&) {
        asked = true;
        return std::optional(spPortable);
    });
    gp.OwnerShow();
    // The owner's own check runs first; when it refuses, the storage question is never asked and
    // nothing is saved.
    EXPECT_FALSE(gp.OwnerCloseQuery([] { return false; }));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(Preferences, BothStoragesExistTheIniWinsAndTheUserStoreGoes) {
    MakeIni({"[]", "Version=x"});
    MakeUserStore("Tavrel", "/old/tavrel");
    MakeUserStore("Imagette", "/usr/bin/imagette");
    // The ini file decides the mode even while a user store exists.
    EXPECT_EQ(gp.DetectMode(), spPortable);
    gp.OwnerShow();
    EXPECT_EQ(gp.Mode(), spPortable);
    EXPECT_TRUE(QFile::exists(IniPath()));
    // At show the user store of this program is deleted, but the maker's folder stays while
    // another program's store is in it.
    EXPECT_FALSE(QFile::exists(UserPath()));
    EXPECT_TRUE(QDir(MakerPath()).exists()) << "another program of the maker is still there";
    // SiblingExeName reads the ExeName another program saved in its store.
    EXPECT_EQ(TOmbrixPreferences::SiblingExeName("Imagette", config.path()), "/usr/bin/imagette");
}

TEST_F(Preferences, TheMakersFolderGoesWithItsLastProgram) {
    MakeIni({"[]"});
    MakeUserStore("Tavrel", "/old/tavrel");
    gp.OwnerShow();
    EXPECT_FALSE(QFile::exists(UserPath()));
    // With no store of another program left, the maker's folder is removed as well.
    EXPECT_FALSE(QDir(MakerPath()).exists());
    EXPECT_EQ(TOmbrixPreferences::SiblingExeName("Imagette", config.path()), "");
}

TEST_F(Preferences, NormalModeRoundTripAndTheOptionsPageChoice) {
    MakeUserStore("Tavrel", "/old/tavrel");
    EXPECT_EQ(gp.DetectMode(), spRegistre);
    gp.SetOnSavePrefs([](TOmbrixPreferences& p) { SaveWindow(p); });
    gp.OwnerShow();
    EXPECT_EQ(gp.Mode(), spRegistre);
    EXPECT_TRUE(gp.OwnerCloseQuery());
    // The save records the running program's path as ExeName, in place of "/old/tavrel".
    EXPECT_EQ(TOmbrixPreferences::SiblingExeName("Tavrel", config.path()),
              TOmbrixPreferences::RunningProgram());
    EXPECT_FALSE(TOmbrixPreferences::RunningProgram().isEmpty());

    TOmbrixPreferences next;
    Configure(next);
    next.OwnerShow();
    ASSERT_TRUE(next.OpenKey("UIForm"));
    EXPECT_EQ(next.ReadRect("FormSave", {}), (TRectValue{1, 2, 3, 4}));
    next.CloseKey();

    // Portable from the options page: the ini file appears at once and the
    // user store goes; back to normal: the ini file goes at once.
    next.SetStorageMode(1);
    EXPECT_EQ(next.Mode(), spPortable);
    EXPECT_TRUE(QFile::exists(IniPath()));
    EXPECT_FALSE(QFile::exists(UserPath()));
    next.WriteInteger("ia", 5);
    next.SetStorageMode(0);
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_TRUE(QFile::exists(UserPath()));
    // An index outside the choice leaves the mode at spRegistre.
    next.SetStorageMode(7);  // not an item of the choice
    EXPECT_EQ(next.Mode(), spRegistre);
    // "Ne pas enregistrer en quittant" removes both at once.
    next.SetStorageMode(spNone);
    EXPECT_FALSE(QFile::exists(IniPath()));
    EXPECT_FALSE(QFile::exists(UserPath()));
}

TEST_F(Preferences, AStorageThatCannotBeWrittenKeepsTheOldOne) {
    MakeUserStore("Tavrel", "/old/tavrel");
    gp.OwnerShow();
    ASSERT_EQ(gp.Mode(), spRegistre);
    // The program's folder cannot take the ini file: it is a plain file.
    QFile blocker(program.filePath("bin"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The program folder is now a plain file, so the ini file cannot be made in it.
    gp.SetProgramFolder(program.filePath("bin"));
    gp.SetStorageMode(spPortable);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Impossible d'écrire le fichier de préférences"));
    // The switch fails with one error, and the user store is kept.
    EXPECT_TRUE(QFile::exists(UserPath())) << "the settings of normal mode are not thrown away";
}

TEST_F(Preferences, NoneModeReadsDefaultsAndDropsWrites) {
    // A fresh instance before OwnerShow is in spNone, where key and write calls fail and reads
    // give back their defaults.
    ASSERT_EQ(gp.Mode(), spNone);
    EXPECT_FALSE(gp.OpenKey("UIForm"));
    EXPECT_FALSE(gp.CloseKey());
    EXPECT_FALSE(gp.WriteString("a", "b"));
    EXPECT_FALSE(gp.WriteFont("f", {}));
    EXPECT_EQ(gp.ReadString("a", "déf"), "déf");
    EXPECT_EQ(gp.ReadFloat("d", 2.5), 2.5);
    EXPECT_TRUE(gp.ReadBool("b", true));
    TFontValue font;
    font.Name = "Arial";
    EXPECT_EQ(gp.ReadFont("f", font), font);
    EXPECT_EQ(gp.ReadRect("r", TRectValue{1, 1, 2, 2}), (TRectValue{1, 1, 2, 2}));
    // Deleting storage that does not exist still answers true.
    EXPECT_TRUE(gp.DeleteIniPrefs()) << "nothing to delete is no error";
    EXPECT_TRUE(gp.DeleteRegistryPrefs());
}

TEST_F(Preferences, UnreadableValuesGiveTheDefaults) {
    MakeIni({"[]", "", "[UIForm]", "baFlag=true", "Volume=12a", "", "[UIForm\\FontIncrust]",
             "Charset=1", "Color=x", "Name=Arial"});
    gp.OwnerShow();
    ASSERT_TRUE(gp.OpenKey("UIForm"));
    // "true" is not a boolean to the store, so each read gives its own default.
    EXPECT_TRUE(gp.ReadBool("baFlag", true));
    EXPECT_FALSE(gp.ReadBool("baFlag", false));
    // "12a" reads as 0, not as the default 5: the ini store counts it as a found value.
    EXPECT_EQ(gp.ReadInteger("Volume", 5), 0);
    TFontValue def;
    def.Name = "Défaut";
    def.Size = 30;
    // Color "x" and missing fields make the font read fail, so every field comes from the default.
    EXPECT_EQ(gp.ReadFont("FontIncrust", def), def) << "a font read part-way is the whole default";
}

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

TEST_F(Preferences, AFullDiskKeepsTheSettingsFileAndSaysWhyInFrench) {
    // The same full-disk check runs for the ini file and for the user store.
    for (const TSavePreferences mode : {spPortable, spRegistre}) {
        SCOPED_TRACE(int(mode));
        // The folder of the settings file is a small disk, filled up.
        const QString folder = mode == spPortable ? program.filePath("disque") : MakerPath();
        test::TSmallDisk disk(folder, "64k");
        // GTEST_SKIP leaves the whole test, so the second mode does not run either.
        if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
        TOmbrixPreferences p;
        Configure(p);
        p.SetProgramFolder(program.filePath("disque"));
        if (mode == spPortable) {
            // The ini store writes its file when destroyed at the end of this block, before the
            // disk is filled.
            TIniPreferencesMan ini(p.IniFileName());
            ini.WriteString("Version", "ancienne");
        } else {
            MakeUserStore("Tavrel", "/ancien/tavrel");
        }
        const QString path = mode == spPortable ? p.IniFileName() : UserPath();
        const QByteArray before = FileBytes(path);
        ASSERT_FALSE(before.isEmpty());
        ASSERT_TRUE(disk.FillSpace());
        const QStringList entries = Entries(folder);
        // More than the disk could hold even empty.
        p.SetOnSavePrefs([](TOmbrixPreferences& gp) {
            gp.OpenKey("UIForm");
            for (int i = 0; i < 3000; ++i) gp.WriteInteger(QStringLiteral("ia%1").arg(i), i);
            gp.CloseKey();
        });
        errors.clear();
        p.OwnerShow();
        ASSERT_EQ(p.Mode(), mode);
        // The close still goes ahead even though the save fails.
        EXPECT_TRUE(p.OwnerCloseQuery());
        ASSERT_FALSE(errors.isEmpty()) << "a failed save is never silent";
        for (const QString& error : errors) {
            EXPECT_TRUE(error.contains("le disque est plein")) << error.toStdString();
            // The error is French and does not pass on the system's English text.
            EXPECT_FALSE(error.contains("No space")) << error.toStdString();
        }
        // The old settings file and the folder's entries are both left exactly as they were.
        EXPECT_EQ(FileBytes(path), before);
        EXPECT_EQ(Entries(folder), entries);
    }
}

TEST_F(Preferences, APortableStartLeavesTheIniFileAsItWas) {
    // Written by hand: UTF-8, no root header, LF line ends.
    const QByteArray handWritten = "[UIForm]\nVolume=3\nTitre=Été\n";
    {
        QFile f(IniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(handWritten);
    }
    // Both storages exist, so the ini file wins and the user store is removed.
    MakeUserStore("Tavrel", "/ancien/tavrel");
    {
        TOmbrixPreferences p;
        Configure(p);
        std::int32_t volume = 0;
        p.SetOnLoadPrefs([&](TOmbrixPreferences& gp) {
            ASSERT_TRUE(gp.OpenKey("UIForm"));
            volume = gp.ReadInteger("Volume", 0);
            gp.CloseKey();
        });
        p.OwnerShow();
        EXPECT_EQ(p.Mode(), spPortable);
        EXPECT_EQ(volume, 3);
        EXPECT_FALSE(QFile::exists(UserPath())) << "the ini file wins";
        // Showing the window again, and the end of the program without a
        // save, leave the file alone too.
        p.OwnerShow();
    }
    // Loading, a second show and destruction without a save leave the file's bytes as written.
    EXPECT_EQ(FileBytes(IniPath()), handWritten);
    EXPECT_TRUE(errors.isEmpty());

    // Saving writes it, with what was read.
    gp.SetOnSavePrefs([](TOmbrixPreferences& p) {
        p.OpenKey("UIForm");
        p.WriteInteger("Volume", 4);
        p.CloseKey();
    });
    gp.OwnerShow();
    EXPECT_TRUE(gp.OwnerCloseQuery());
    TIniPreferencesMan ini(IniPath());
    ASSERT_TRUE(ini.OpenKey("UIForm", false));
    QString title;
    // Titre, never written by the save, survives from the hand-written file.
    EXPECT_TRUE(ini.ReadString("Titre", title));
    EXPECT_EQ(title, "Été");
    EXPECT_TRUE(ini.Lines().contains("Volume=4"));
}

TEST_F(Preferences, ADamagedUserStoreKeepsWhatItHoldsAndIsSetAside) {
    // The store as the program writes it, with one comma missing and one
    // value spoilt by hand.
    const QByteArray damaged = R"({
    "keys": [
        {
            "keys": [],
            "name": "UIForm",
            "values": [
                {"data": 12, "name": "Volume", "type": "REG_DWORD"}
                {"data": "Été", "name": "Titre", "type": "REG_SZ"},
                {"data": 7?, "name": "Ratio", "type": "REG_DWORD"},
                {"data": "/films", "name": "Dossier", "type": "REG_SZ"}
            ]
        }
    ],
    "values": [
        {"data": "Tavrel 0.9", "name": "Version", "type": "REG_SZ"}
    ]
}
)";
    QDir().mkpath(MakerPath());
    {
        QFile f(UserPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    std::int32_t volume = 0;
    QString title, folder;
    gp.SetOnLoadPrefs([&](TOmbrixPreferences& p) {
        ASSERT_TRUE(p.OpenKey("UIForm"));
        volume = p.ReadInteger("Volume", 0);
        title = p.ReadString("Titre", "");
        folder = p.ReadString("Dossier", "");
        p.CloseKey();
        // A key of its own that the window makes at start.
        p.OpenKey("Options");
        p.WriteBool("baNouveau", true);
        p.CloseKey();
    });
    gp.OwnerShow();
    ASSERT_EQ(gp.Mode(), spRegistre);
    // Volume before the missing comma, and Titre and Dossier around the spoilt Ratio, are all read
    // from the damaged store.
    EXPECT_EQ(volume, 12);
    EXPECT_EQ(title, "Été");
    EXPECT_EQ(folder, "/films");
    // Kept as it was, and a copy beside it that the message names.
    EXPECT_EQ(FileBytes(UserPath()), damaged);
    const QStringList copies =
        QDir(MakerPath()).entryList({QStringLiteral("Tavrel.endommagé-*.json")}, QDir::Files);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = QDir(MakerPath()).filePath(copies[0]);
    EXPECT_EQ(FileBytes(copy), damaged);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("sont endommagées")) << errors[0].toStdString();
    // The one error message says the settings are damaged and gives the copy's path.
    EXPECT_TRUE(errors[0].contains(copy)) << errors[0].toStdString();

    // The save at exit replaces it with what was read and changed.
    gp.SetOnSavePrefs([](TOmbrixPreferences& p) {
        p.OpenKey("UIForm");
        p.WriteInteger("Volume", 13);
        p.CloseKey();
    });
    EXPECT_TRUE(gp.OwnerCloseQuery());
    TRegPreferencesMan saved(UserPath(), false);
    // An empty DamageNotice shows the saved store reads back without damage.
    EXPECT_TRUE(saved.DamageNotice().isEmpty());
    ASSERT_TRUE(saved.OpenKey("UIForm", false));
    std::int32_t savedVolume = 0;
    QString savedTitle;
    EXPECT_TRUE(saved.ReadInteger("Volume", savedVolume));
    EXPECT_EQ(savedVolume, 13);
    EXPECT_TRUE(saved.ReadString("Titre", savedTitle));
    EXPECT_EQ(savedTitle, "Été");
    // The copy is untouched by the save, and no new error was reported.
    EXPECT_EQ(FileBytes(copy), damaged);
    EXPECT_EQ(errors.size(), 1);
}

}  // namespace
}  // namespace tavrel
