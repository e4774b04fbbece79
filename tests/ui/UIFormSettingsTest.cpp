// The window's settings from one run to the next, in both stores: the
// window's rectangle, the view, the order of the list, the last files and
// the active file come back; a store that lost part of itself still gives
// the rest; the first run asks where to keep them.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include "UIFormFixture.h"
#include "framework/CheckAction.h"
#include "framework/OmbrixPreferences.h"
#include "framework/RegPreferencesMan.h"
#include "framework/ValueActions.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/UIActions.h"

namespace tavrel {
namespace {

using test::WhenModal;

// Runs once per storage mode. FirstRun leaves a window's state in a store, and StoreFile gives the
// file that mode writes, so a test can check it or damage it before reopening.
class WindowSettings : public test::UIFormTest,
                       public ::testing::WithParamInterface<TSavePreferences> {
  protected:
    // The first run: three files, the second one active, sorted by size,
    // the video alone, the window moved; the settings kept in mode.
    QStringList FirstRun(TSavePreferences mode) {
        // MakeFiles writes the same default bytes into each file, so sorting by size has no sizes
        // to tell apart. The check after reopening expects the first order.
        const QStringList paths = MakeFiles({"a.avi", "b.avi", "c.avi"});
        Open(paths);
        EXPECT_EQ(form->lf()->Count(), 3);
        // Index 1 makes b.avi active, the file the reopened window must bring back as paths[1].
        form->lf()->SetCurrent(1);
        form->lf()->SelectAll(false);
        TUIActions& a = const_cast<TUIActions&>(form->Actions());
        a.naTriTaille->trigger();
        a.caVideoSeule->trigger();
        // The events run before the close, so the moved rectangle is in place when the close saves
        // it.
        form->setGeometry(kBounds);
        QApplication::processEvents();
        // The mode is set before the close, because closing is what saves the settings.
        form->gp().SetStorageMode(mode);
        EXPECT_TRUE(CloseWindow());
        // Dropping the window makes the next Open build a new one that reads only from the store.
        form.reset();
        return paths;
    }
    // A separate preferences object with the window's title and folders names the file each mode
    // writes. The program folder takes a trailing slash.
    QString StoreFile(TSavePreferences mode) const {
        TOmbrixPreferences gp;
        gp.SetTitre(QStringLiteral("Tavrel"));
        gp.SetProgramFolder(program.path() + QLatin1Char('/'));
        gp.SetUserConfigFolder(config.path());
        return mode == TSavePreferences::spPortable ? gp.IniFileName() : gp.UserStoreFileName();
    }
    const QRect kBounds{40, 30, 760, 560};
};

TEST_P(WindowSettings, TheWindowComesBackAsItWasLeft) {
    const QStringList paths = FirstRun(GetParam());
    const TSavePreferences other = GetParam() == TSavePreferences::spPortable
                                       ? TSavePreferences::spRegistre
                                       : TSavePreferences::spPortable;
    ASSERT_TRUE(QFile::exists(StoreFile(GetParam())));
    // Only the chosen mode's file may exist, so a reopened window cannot have read the other
    // store.
    EXPECT_FALSE(QFile::exists(StoreFile(other))) << "one storage at a time";

    // No command line is given, so the files listed can only come from the settings.
    Open();
    EXPECT_EQ(form->gp().Mode(), GetParam());
    EXPECT_EQ(form->geometry(), kBounds);
    EXPECT_EQ(form->lf()->FileNames(), paths);
    EXPECT_EQ(form->lf()->CurrentFileName(), paths[1]);
    EXPECT_EQ(form->Actions().waSortIndexId->Value(), QStringLiteral("taille"));
    EXPECT_TRUE(form->Lframe()->labSelect()->text().endsWith(QStringLiteral("tri selon taille")));
    EXPECT_TRUE(form->Actions().caVideoSeule->Checked());
    // With the video alone checked, the view reads back as 2.
    EXPECT_EQ(form->Vue(), 2);
    EXPECT_TRUE(preferenceErrors.isEmpty()) << preferenceErrors.join(' ').toStdString();
}

class WindowSettingsOfPrograms : public test::UIFormTest {};

// Instantiates every WindowSettings test for spPortable and again for spRegistre.
INSTANTIATE_TEST_SUITE_P(BothStores, WindowSettings,
                         ::testing::Values(TSavePreferences::spPortable,
                                           TSavePreferences::spRegistre));

TEST_F(WindowSettingsOfPrograms, TheProgramsToOpenFilesWithAreThoseOfTheSettings) {
    // The image grabber of the same maker left its name in its own store.
    {
        // The block ends the sibling's store, flushed, before the window opens and reads it.
        TRegPreferencesMan sibling(
            TRegPreferencesMan::StoreFileName(config.path(), QStringLiteral("Imagette")), true);
        ASSERT_TRUE(sibling.WriteString(QStringLiteral("ExeName"), QStringLiteral("/bin/true")));
        ASSERT_TRUE(sibling.Flush());
    }
    Open(MakeFiles({"a.avi"}));
    // F3 is given a program and the mode is set, so the close writes both to the portable file.
    const_cast<TUIActions&>(form->Actions()).waFichierF3->SetValue(QStringLiteral("/bin/cat"));
    form->gp().SetStorageMode(TSavePreferences::spPortable);
    ASSERT_TRUE(CloseWindow());
    form.reset();

    Open();
    const TUIActions& a = form->Actions();
    // The menu text takes the program's file name, so /bin/cat shows as "cat". F4 has no program
    // and keeps the plain text.
    EXPECT_EQ(a.ccOpenFichierF3->text(), QStringLiteral("Ouvrir avec cat"));
    EXPECT_TRUE(a.ccOpenFichierF3->isVisible());
    EXPECT_EQ(a.ccOpenFichierF4->text(), QStringLiteral("Ouvrir avec..."));
    // This value comes from the sibling's store, not from the window's own.
    EXPECT_EQ(form->Settings().Get(keys::FichierImagette), QStringLiteral("/bin/true"));
    EXPECT_TRUE(a.ccImagette->isVisible());
}

// The overlay of the window is the one the burn-in command reads.
TEST_F(WindowSettingsOfPrograms, TheOverlayOfTheWindowIsTheOneTheBurnInDraws) {
    Open(MakeFiles({"a.avi"}));
    TUIActions& a = const_cast<TUIActions&>(form->Actions());
    a.iaIncrustX->SetValue(500);
    a.iaIncrustY->SetValue(120);
    a.iaBorderSize->SetValue(4);
    TFontValue font = a.faIncrustFont->Value();
    font.Name = QStringLiteral("Liberation Serif");
    font.Size = 20;
    font.Italic = true;
    font.Color = QColorToColorValue(QColor(255, 255, 0));
    a.faIncrustFont->SetValue(font);
    a.caDeinterlace->SetChecked(true);
    const TSettings& settings = form->Settings();
    EXPECT_EQ(settings.Get(keys::IncrustX), 500);
    EXPECT_EQ(settings.Get(keys::IncrustY), 120);
    EXPECT_EQ(settings.Get(keys::BorderSize), 4);
    // The font is stored as name, size, style, colour; QColor(255, 255, 0) gives #ffff00.
    EXPECT_EQ(settings.Get(keys::IncrustFontText),
              QStringLiteral("Liberation Serif,20,italic,#ffff00"));
    EXPECT_TRUE(settings.Get(keys::Deinterlace));
    // Unchecking is seen at once, so the settings follow the action live, not only on save.
    a.caDeinterlace->SetChecked(false);
    EXPECT_FALSE(settings.Get(keys::Deinterlace));
}

// Reuses FirstRun and StoreFile as a plain fixture, without the mode parameter.
class DamagedSettings : public WindowSettings {};

TEST_F(DamagedSettings, AStoreCutShortWithAValueOfTheWrongShapeStillGivesTheRest) {
    const QStringList paths = FirstRun(TSavePreferences::spRegistre);
    const QString store = StoreFile(TSavePreferences::spRegistre);
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // The volume becomes a word, and the end of the file is lost.
    const QRegularExpression volume(
        QStringLiteral("(\"data\": )(\\d+)(,\\s*\"name\": \"Volume\")"));
    // The store is JSON text. Volume's number after "data" is swapped for the string "beaucoup",
    // with its surrounding groups kept.
    QString text = QString::fromUtf8(bytes);
    ASSERT_TRUE(text.contains(volume));
    text.replace(volume, QStringLiteral("\\1\"beaucoup\"\\3"));
    bytes = text.toUtf8();
    // Dropping the last 40 bytes leaves the JSON unfinished.
    bytes.chop(40);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    Open();
    EXPECT_EQ(form->lf()->FileNames(), paths);
    EXPECT_EQ(form->Actions().waSortIndexId->Value(), QStringLiteral("taille"));
    // The volume falls back to its default of 5000, yet the list and sort still read, and exactly
    // one error reports the damage.
    EXPECT_EQ(form->Actions().iaVolume->Value(), 5000) << "the damaged value takes its default";
    ASSERT_EQ(preferenceErrors.size(), 1);
    EXPECT_TRUE(preferenceErrors[0].startsWith(QStringLiteral("Les préférences")))
        << preferenceErrors[0].toStdString();
    EXPECT_TRUE(preferenceErrors[0].contains(QStringLiteral("endommagées")));
}

TEST_F(DamagedSettings, AnIniFileWithLinesThatMeanNothingKeepsItsOtherValues) {
    const QStringList paths = FirstRun(TSavePreferences::spPortable);
    const QString ini = StoreFile(TSavePreferences::spPortable);
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The ini file is UTF-16 with a two-byte byte-order mark; +2 skips that mark.
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(file.readAll().constData() + 2));
    file.close();
    text.replace(QRegularExpression(QStringLiteral("Volume=\\d+")), QStringLiteral("Volume=fort"));
    // After the section header come a line of noise and a line "=" with neither key nor value.
    text.replace(QStringLiteral("[UIForm]"),
                 QStringLiteral("[UIForm]\r\n@@@ ceci n'est rien\r\n="));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The mark is written back first, then each UTF-16 unit as two bytes, size() * 2 in all.
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    file.close();

    Open();
    EXPECT_EQ(form->lf()->FileNames(), paths);
    EXPECT_EQ(form->Actions().waSortIndexId->Value(), QStringLiteral("taille"));
    // An integer that is no number reads as 0.
    EXPECT_EQ(form->Actions().iaVolume->Value(), 0);
}

// With no store yet, the mode is spNone, so the close must ask where to keep the settings.
TEST_F(DamagedSettings, TheFirstRunAsksWhereToKeepTheSettings) {
    Open(MakeFiles({"a.avi"}));
    ASSERT_EQ(form->gp().Mode(), TSavePreferences::spNone);
    QString caption;
    // The answer is armed before CloseWindow, whose close raises the dialog; the PortableBtn click
    // chooses the ini file.
    WhenModal([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        auto* portable = dialog->findChild<QPushButton*>(QStringLiteral("PortableBtn"));
        ASSERT_NE(portable, nullptr);
        portable->click();
    });
    EXPECT_TRUE(CloseWindow());
    EXPECT_EQ(caption, QStringLiteral("Enregistrement des préférences de Tavrel"));
    EXPECT_TRUE(QFile::exists(StoreFile(TSavePreferences::spPortable)));
    form.reset();
    // The new window finds the portable file and lists the one file left open.
    Open();
    EXPECT_EQ(form->lf()->Count(), 1);
}

}  // namespace
}  // namespace tavrel
