// The five value dialogs on their own: texts, modes, what each returns,
// how each refuses, and a picture of each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <vector>

#include "UiTestSupport.h"
#include "dv/DateTimeValue.h"
#include "ui/dialogs/CodecForm.h"
#include "ui/dialogs/DecalageForm.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/FrequenceForm.h"
#include "ui/dialogs/IntervalleForm.h"
#include "ui/dialogs/IntroduireForm.h"

namespace tavrel {
namespace {

// TDateTime counts days, so an hour is 1/24 day, a minute 1/1440 and a second 1/86400.
constexpr double kHour = 1.0 / 24;
constexpr double kMinute = 1.0 / 1440;
constexpr double kSecond = 1.0 / 86400;

// A failed encoding fails the test and returns 0, so a wrong date in a case shows at once.
TDateTime At(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second, ms}, value));
    return value;
}

// Replaces the text of a field as a user does: select all, type.
void Type(QWidget* field, const QString& text) {
    field->setFocus();
    // Ctrl+A selects the whole text, so the typed characters replace it rather than add to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : text) {
        // Characters below 0x80 go through keyClick as a char.
        if (c.unicode() < 0x80)
            QTest::keyClick(field, char(c.unicode()));
        else  // no key code of its own: the key event carries the character
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Checks the value to 1e-9 day and the label's exact text; for 1.5 hours the shift is 0.0625 day,
// and 0.0625 × 86400 gives 5400, a whole number of seconds.
void ExpectShift(const TDecalageForm& form, double days, const char* text) {
    EXPECT_NEAR(form.Shift(), days, 1e-9) << text;
    EXPECT_EQ(form.LabResultat()->text(), QString::fromUtf8(text));
    // The shift is always whole seconds.
    EXPECT_NEAR(form.Shift() * 86400, std::nearbyint(form.Shift() * 86400), 1e-6);
}

// --- Time shift --------------------------------------------------------------------

// What the dialog asked of the main window, in order.
struct Preview {
    // Each value passed through the first hook, in order; the last one is the shift the main
    // window was last asked to show.
    std::vector<double> Shifts;
    int Refreshes = 0;
    // The states passed through the third hook, one per change the user made to the box.
    std::vector<bool> AdvancedClicks;
    // The lambdas capture this, so the Preview must outlive the form that calls them.
    TDecalageForm::THooks Hooks() {
        return {[this](double days) { Shifts.push_back(days); }, [this] { ++Refreshes; },
                [this](bool advanced) { AdvancedClicks.push_back(advanced); }};
    }
};

TEST(DecalageForm, WindowTextsAndTheTwoModes) {
    Preview preview;
    TDecalageForm form;
    form.SetHooks(preview.Hooks());
    EXPECT_EQ(form.windowTitle(), "Corriger un décalage horaire");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Compared whole, because Qt::Tool shares bits with Qt::Window and a plain & would also be
    // true for an ordinary window.
    EXPECT_EQ((form.windowFlags() & Qt::Tool), Qt::Tool);
    EXPECT_EQ(form.gbFin()->title(), "Nouvelle date");
    EXPECT_EQ(form.gbFin()->toolTip(), "Date et heure de fin d'enregistrement");
    EXPECT_EQ(form.LabResultat()->toolTip(),
              "Différence entre l'instant corrigé et celui d'origine");
    EXPECT_EQ(form.cbAvance()->text(), "Avancé");
    EXPECT_EQ(form.bbOK()->text(), "OK");
    EXPECT_TRUE(form.bbOK()->isDefault());
    EXPECT_EQ(form.bbOK()->toolTip(), "Appliquer les modifications et fermer cette fenêtre");
    EXPECT_EQ(form.bbCancel()->text(), "Annuler");
    EXPECT_EQ(form.bbCancel()->toolTip(), "Fermer cette fenêtre sans modifications");
    EXPECT_EQ(form.bbZero()->text(), "Mettre à 0");
    // The simple field spans -23 to 23 hours, less than a day either way.
    EXPECT_EQ(form.rxHeureSolo()->minimum(), -23);
    EXPECT_EQ(form.rxHeureSolo()->maximum(), 23);
    EXPECT_EQ(form.Fields()->Hours()->maximum(), 23);
    EXPECT_EQ(form.Fields()->Minutes()->maximum(), 59);
    EXPECT_EQ(form.Fields()->Seconds()->maximum(), 59);

    form.Prepare(At(2004, 5, 12, 10, 0, 0), 0);
    form.show();
    // Simple mode by default.
    EXPECT_FALSE(form.Advanced());
    EXPECT_TRUE(form.Panel1()->isVisible());
    EXPECT_FALSE(form.gbFin()->isVisible());
    // Kept to check that the advanced mode opens in the same size.
    const QSize simpleSize = form.size();

    // Ticking the box switches at once and tells the setting.
    QTest::mouseClick(form.cbAvance(), Qt::LeftButton, {},
                      QPoint(5, form.cbAvance()->height() / 2));
    EXPECT_TRUE(form.Advanced());
    EXPECT_TRUE(form.gbFin()->isVisible());
    EXPECT_FALSE(form.Panel1()->isVisible());
    EXPECT_EQ(preview.AdvancedClicks, std::vector<bool>{true});
    QApplication::processEvents();
    EXPECT_EQ(form.size(), simpleSize) << "switching modes does not resize the window";

    // The setting's handler (a script, the settings at load) sets the box.
    form.SetAdvanced(false);
    EXPECT_FALSE(form.cbAvance()->isChecked());
    EXPECT_TRUE(form.Panel1()->isVisible());
    // Setting the mode through SetAdvanced leaves the hook uncalled, so the list still holds the
    // one click.
    EXPECT_EQ(preview.AdvancedClicks.size(), 1u) << "the handler does not call back";
    form.reject();
}

TEST(DecalageForm, ShowsTheShiftOfTheFileAsText) {
    struct Case {
        double shift;
        const char* text;
        int hours;  // the simple field
    };
    // Whole hours in range read "N heures"; any other shift reads in days, hours, minutes and
    // seconds. One day is out of the simple field's range, so that field shows 23.
    const Case cases[] = {
        {1.5 * kHour, "0 jours 01h 30m 00s", 1},
        {2 * kHour, "2 heures", 2},
        {1.0, "1 jours 00h 00m 00s", 23},
        {-2 * kHour, "-2 heures", -2},
        {0.0, "0 heures", 0},
        {-22 * kHour, "-22 heures", -22},
    };
    TDecalageForm form;
    for (const Case& c : cases) {
        // Each case prepares the same form again, so no value may linger from the case before.
        form.Prepare(At(2004, 5, 12, 23, 0, 0), c.shift);
        form.show();
        ExpectShift(form, c.shift, c.text);
        // The simple field holds the shift's whole hours, clamped to 23 for one day.
        EXPECT_EQ(form.rxHeureSolo()->value(), c.hours) << c.text;
        EXPECT_NEAR(form.Corrected(), At(2004, 5, 12, 23, 0, 0) + c.shift, 1e-9);
        form.reject();
    }
}

TEST(DecalageForm, SimpleModeKeepsTheHoursTyped) {
    // At 23:00, 2 hours lead to 01:00 the next day. Resynchronising the
    // field from the clock hours (1 - 23) would make the shift -22 hours.
    struct Case {
        TDateTime origin;
        const char* typed;
        int hours;
        const char* text;
        TDateTime corrected;
    };
    // 23:00 + 2 h gives 01:00 the next day; 01:00 - 3 h gives 22:00 the day before; 31 December
    // 22:30 + 23 h gives 21:30 in the next year.
    const Case cases[] = {
        {At(2004, 5, 12, 23, 0, 0), "2", 2, "2 heures", At(2004, 5, 13, 1, 0, 0)},
        {At(2004, 5, 12, 1, 0, 0), "-3", -3, "-3 heures", At(2004, 5, 11, 22, 0, 0)},
        {At(2004, 12, 31, 22, 30, 0), "23", 23, "23 heures", At(2005, 1, 1, 21, 30, 0)},
    };
    for (const Case& c : cases) {
        Preview preview;
        TDecalageForm form;
        form.SetHooks(preview.Hooks());
        form.Prepare(c.origin, 0);
        form.show();
        Type(form.rxHeureSolo(), QString::fromLatin1(c.typed));
        EXPECT_EQ(form.rxHeureSolo()->value(), c.hours) << c.typed;
        ExpectShift(form, c.hours * kHour, c.text);
        EXPECT_NEAR(form.Corrected(), c.corrected, 1e-9) << c.typed;
        // The advanced fields follow: the corrected date and time.
        EXPECT_NEAR(form.Fields()->Value(), c.corrected, 1e-9) << c.typed;
        EXPECT_NEAR(preview.Shifts.back(), c.hours * kHour, 1e-9) << "the overlay follows";
        // OK applies and closes; the confirmed shift is the typed hours.
        QTest::mouseClick(form.bbOK(), Qt::LeftButton);
        EXPECT_TRUE(form.Confirmed());
        EXPECT_NEAR(form.ConfirmedShift(), c.hours * kHour, 1e-9);
    }
}

TEST(DecalageForm, AdvancedModeShiftIsCorrectedMinusOrigin) {
    TDecalageForm form;
    form.SetAdvanced(true);
    form.Prepare(At(2004, 5, 12, 23, 0, 0), 0);
    form.show();
    TDateTimeFields* fields = form.Fields();
    // The fields are expected to start on the origin, 12 May 2004 at 23:00.
    EXPECT_EQ(fields->DateEdit()->date(), QDate(2004, 5, 12));
    EXPECT_EQ(fields->Hours()->text(), "23");
    EXPECT_EQ(fields->Minutes()->text(), "00");

    // Minutes 30: 23:30 - 23:00 gives 30 minutes.
    Type(fields->Minutes(), "30");
    ExpectShift(form, 30 * kMinute, "0 jours 00h 30m 00s");
    // Date moved to the 14th: 14th 23:30 - 12th 23:00 gives 2 days and 30 minutes.
    fields->DateEdit()->setDate(QDate(2004, 5, 14));
    ExpectShift(form, 2 + 30 * kMinute, "2 jours 00h 30m 00s");
    EXPECT_EQ(form.rxHeureSolo()->value(), 23) << "the whole hours the simple field can hold";
    // Hours set to 1: 14th 01:30 - 12th 23:00 gives 1 day 2 h 30 min.
    Type(fields->Hours(), "1");
    ExpectShift(form, 1 + 2 * kHour + 30 * kMinute, "1 jours 02h 30m 00s");
    // The 11th at 01:30:15 is 1 day 21 h 29 min 45 s before the 12th at 23:00, and every part of
    // the text carries the minus sign.
    fields->DateEdit()->setDate(QDate(2004, 5, 11));
    Type(fields->Seconds(), "15");
    ExpectShift(form, -(1 + 21 * kHour + 29 * kMinute + 45 * kSecond), "-1 jours -21h -29m -45s");

    // "Mettre à 0" puts the corrected instant back on the origin.
    QTest::mouseClick(form.bbZero(), Qt::LeftButton);
    ExpectShift(form, 0, "0 heures");
    EXPECT_NEAR(fields->Value(), At(2004, 5, 12, 23, 0, 0), 1e-9);
    form.reject();
}

TEST(DecalageForm, AnOriginWithMillisecondsGivesWholeSeconds) {
    // Without a datecode the origin is now, milliseconds and all; the fields
    // show whole seconds, so a changed field must not leave 0.7 s behind.
    TDecalageForm form;
    form.SetAdvanced(true);
    // The origin carries 700 ms; the shift starts at 2 hours.
    form.Prepare(At(2020, 3, 1, 10, 0, 0, 700), 2 * kHour);
    form.show();
    // Minutes 01 makes the fields read 12:01:00; against the origin cut to 10:00:00 that is 2 h 1
    // min, with no 0.7 s left over.
    Type(form.Fields()->Minutes(), "01");
    ExpectShift(form, 2 * kHour + kMinute, "0 jours 02h 01m 00s");
    EXPECT_NEAR(form.Origin(), At(2020, 3, 1, 10, 0, 0), 1e-9);
    form.reject();
}

TEST(DecalageForm, OverlayFollowsTheEditAndCancelPutsBackTheFilesShift) {
    Preview preview;
    TDecalageForm form;
    form.SetHooks(preview.Hooks());

    // File A: 1 hour, changed to 3 hours and confirmed.
    form.Prepare(At(2004, 5, 12, 10, 0, 0), kHour);
    form.show();
    // Showing the form already passes the file's shift through the hook.
    ASSERT_FALSE(preview.Shifts.empty());
    EXPECT_NEAR(preview.Shifts.back(), kHour, 1e-9) << "shown at once";
    Type(form.rxHeureSolo(), "3");
    EXPECT_NEAR(preview.Shifts.back(), 3 * kHour, 1e-9) << "live";
    QTest::mouseClick(form.bbOK(), Qt::LeftButton);
    EXPECT_TRUE(form.Confirmed());
    EXPECT_FALSE(form.isVisible());
    EXPECT_NEAR(form.Shift(), 3 * kHour, 1e-9);
    EXPECT_NEAR(form.ConfirmedShift(), 3 * kHour, 1e-9);

    // File A again: live edits, then Annuler.
    form.Prepare(At(2004, 5, 12, 10, 0, 0), 3 * kHour);
    form.show();
    Type(form.rxHeureSolo(), "7");
    EXPECT_NEAR(preview.Shifts.back(), 7 * kHour, 1e-9);
    const int refreshes = preview.Refreshes;
    QTest::mouseClick(form.bbCancel(), Qt::LeftButton);
    EXPECT_FALSE(form.Confirmed());
    EXPECT_FALSE(form.isVisible());
    // Cancel passes the shift from before the edit back through the hook and asks for a refresh.
    EXPECT_NEAR(preview.Shifts.back(), 3 * kHour, 1e-9) << "back to the shift before the edit";
    EXPECT_GT(preview.Refreshes, refreshes) << "and the picture shows it";
    EXPECT_NEAR(form.Shift(), 3 * kHour, 1e-9);
    EXPECT_NEAR(form.ConfirmedShift(), 3 * kHour, 1e-9);

    // File B has no shift: Escape after an edit gives it back no shift, not
    // the 3 hours confirmed for file A.
    form.Prepare(At(2006, 1, 1, 12, 0, 0), 0);
    form.show();
    Type(form.rxHeureSolo(), "5");
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Confirmed());
    EXPECT_NEAR(preview.Shifts.back(), 0, 1e-12);
    EXPECT_NEAR(form.Shift(), 0, 1e-12);
    // ConfirmedShift keeps the last confirmed value, 3 hours from file A, across the cancel.
    EXPECT_NEAR(form.ConfirmedShift(), 3 * kHour, 1e-9) << "kept for the conversions";

    // The window's close button cancels too.
    form.Prepare(At(2006, 1, 1, 12, 0, 0), -kHour);
    form.show();
    Type(form.rxHeureSolo(), "4");
    form.close();
    EXPECT_FALSE(form.Confirmed());
    EXPECT_NEAR(preview.Shifts.back(), -kHour, 1e-9);
}

// --- Codec -------------------------------------------------------------------------

TEST(CodecForm, TextsAndHints) {
    TCodecForm form;
    EXPECT_EQ(form.windowTitle(), "Corriger le codec vidéo");
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.Explanation()->text(), "Indiquez le codec souhaité");
    EXPECT_FALSE(form.findChildren<QLabel*>().isEmpty());
    bool unitShown = false;
    for (QLabel* label : form.findChildren<QLabel*>())
        unitShown |= label->text() == "(4 caractères)";
    EXPECT_TRUE(unitShown);
    const char* items[] = {"dvsd (Microsoft)", "dsvd", "CDVC (Canopus)", "personnalisé"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.Item(i)->text(), QString::fromUtf8(items[i]));
    EXPECT_EQ(form.RadioGroup()->toolTip(), "Choisissez le codec souhaité");
    EXPECT_EQ(form.le()->toolTip(), "Indiquez le codec personnalisé (4 caractères)");
    EXPECT_EQ(form.OkButton()->text(), "OK");
    EXPECT_EQ(form.OkButton()->toolTip(), "Valider les changements de codec effectués.");
    EXPECT_EQ(form.CancelButton()->text(), "Annuler");
    EXPECT_EQ(form.CancelButton()->toolTip(),
              "Abandonner la commande \"Corriger le codec\" \r\nsans effectuer de modification.");
    // No choice at first (-1), so the field is disabled and OK is disabled too.
    EXPECT_EQ(form.ItemIndex(), -1);
    EXPECT_FALSE(form.le()->isEnabled());
    EXPECT_FALSE(form.OkButton()->isEnabled()) << "nothing to confirm yet";
}

TEST(CodecForm, PreselectsFromTheFilesFourCCOnlyTheFirstTime) {
    struct Case {
        const char* fourCC;
        int item;
        const char* edit;
    };
    // The known codes match in either case; H264 matches none, goes to the custom choice and fills
    // the field.
    const Case cases[] = {{"DVSD", 0, ""}, {"dvsd", 0, ""}, {"dsvd", 1, ""},
                          {"cdvc", 2, ""}, {"CDVC", 2, ""}, {"H264", 3, "H264"}};
    for (const Case& c : cases) {
        TCodecForm form;
        form.Preselect(QString::fromLatin1(c.fourCC));
        EXPECT_EQ(form.ItemIndex(), c.item) << c.fourCC;
        EXPECT_EQ(form.le()->isEnabled(), c.item == 3) << c.fourCC;
        EXPECT_EQ(form.le()->text(), QString::fromLatin1(c.edit)) << c.fourCC;
        // Once a choice is made, another file does not change it.
        form.Preselect(QStringLiteral("dsvd"));
        EXPECT_EQ(form.ItemIndex(), c.item) << c.fourCC;
    }
}

TEST(CodecForm, ResultOfEachChoice) {
    struct Case {
        int item;
        const char* typed;  // into the custom edit
        const char* codec;
    };
    // The result is always 4 characters: "ab" is padded with spaces, "abcdef" is cut to "abcd",
    // and "éé12" ends as "12" plus two spaces.
    const Case cases[] = {{0, "", "dvsd"},    {1, "", "dsvd"},       {2, "", "CDVC"},
                          {3, "ab", "ab  "},  {3, "abcdef", "abcd"}, {3, "X", "X   "},
                          {3, "éé12", "12  "}};
    for (const Case& c : cases) {
        TCodecForm form;
        form.show();
        // Clicked at 5,5, on the radio button's indicator.
        QTest::mouseClick(form.Item(c.item), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_EQ(form.ItemIndex(), c.item);
        if (c.item == 3) {
            ASSERT_TRUE(form.le()->isEnabled());
            Type(form.le(), QString::fromUtf8(c.typed));
        }
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        EXPECT_TRUE(form.Confirmed()) << c.typed;
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.Codec(), QString::fromLatin1(c.codec)) << c.typed;
    }
}

TEST(CodecForm, CustomEditIsEnabledAndFocusedOnlyForItsChoice) {
    TCodecForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.Item(3), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.le()->isEnabled());
    EXPECT_TRUE(form.le()->hasFocus()) << "ready to type";
    QTest::mouseClick(form.Item(1), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(form.le()->isEnabled());
    QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(form.Confirmed());

    // Shown again with the custom choice: the edit takes the focus.
    form.SetItemIndex(3);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.le()->hasFocus());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.Confirmed());
    // Escape cancels, but the custom choice stays.
    EXPECT_EQ(form.ItemIndex(), 3) << "the choice is kept for the next showing";
}

// --- Frame rate --------------------------------------------------------------------

class FrequenceForm : public ::testing::Test {
  protected:
    // Puts back the C locale, so that the French one set by a test does not reach the tests after
    // it.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

TEST_F(FrequenceForm, TextsAndHints) {
    TFrequenceForm form;
    EXPECT_EQ(form.windowTitle(), "Corriger la fréquence vidéo");
    EXPECT_EQ(form.Explanation()->text(),
              "Indiquez la bonne fréquence vidéo en images/sec.\r\nLa fréquence audio sera "
              "inchangée.");
    const char* items[] = {"25 images/sec (Pal)", "29,97 images/sec (NTSC)", "personnalisé"};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(form.Item(i)->text(), QString::fromUtf8(items[i]));
    EXPECT_EQ(form.RadioGroup()->toolTip(), "Choisissez la fréquence souhaitée.");
    EXPECT_EQ(form.le()->toolTip(),
              "Indiquez la fréquence par un nombre décimal\r\n(noté avec une virgule pour un "
              "système français).");
    EXPECT_EQ(form.OkButton()->toolTip(), "Valider les changements de framerate effectués.");
    EXPECT_EQ(
        form.CancelButton()->toolTip(),
        "Abandonner la commande \"Corriger le framerate\" \r\nsans effectuer de modification.");
    bool labelled = false;
    for (QLabel* label : form.findChildren<QLabel*>())
        labelled |= label->text() == "Fréquence personnalisée";
    EXPECT_TRUE(labelled);
}

TEST_F(FrequenceForm, PreselectsFromTheFilesRateOnlyTheFirstTime) {
    // French locale, so a decimal number is written with a comma in the field.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Case {
        double rate;
        int item;
        const char* edit;
    };
    // 29.97, 30000/1001 (29.97003…) and 29.9700001 all match NTSC; 30, 23.976 and 50 go to the
    // custom choice, written as the locale writes them.
    const Case cases[] = {{25.0, 0, ""},       {29.97, 1, ""},  {30000.0 / 1001, 1, ""},
                          {29.9700001, 1, ""}, {30.0, 2, "30"}, {23.976, 2, "23,976"},
                          {50.0, 2, "50"}};
    for (const Case& c : cases) {
        TFrequenceForm form;
        form.Preselect(c.rate);
        EXPECT_EQ(form.ItemIndex(), c.item) << c.rate;
        EXPECT_EQ(form.le()->isEnabled(), c.item == 2) << c.rate;
        EXPECT_EQ(form.le()->text(), QString::fromLatin1(c.edit)) << c.rate;
        // A later Preselect does not change a choice already made.
        form.Preselect(25.0);
        EXPECT_EQ(form.ItemIndex(), c.item) << "a choice made stays";
    }
    // A custom text the user left is not replaced.
    TFrequenceForm form;
    // A custom text already there is kept when a rate that matches neither item is preselected.
    form.le()->setText(QStringLiteral("24"));
    form.Preselect(30.0);
    EXPECT_EQ(form.le()->text(), "24");
}

TEST_F(FrequenceForm, ResultOfEachChoiceAndATextThatIsNoNumber) {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Case {
        int item;
        const char* typed;
        bool confirmed;
        double rate;
    };
    // A comma and a point both give 12.5 and spaces are dropped; "abc", an empty text and "nan"
    // are refused.
    const Case cases[] = {{0, "", true, 25.0},     {1, "", true, 29.97},    {2, "12,5", true, 12.5},
                          {2, " 24 ", true, 24.0}, {2, "12.5", true, 12.5}, {2, "abc", false, 0},
                          {2, "", false, 0},       {2, "nan", false, 0}};
    for (const Case& c : cases) {
        TFrequenceForm form;
        form.show();
        QTest::mouseClick(form.Item(c.item), Qt::LeftButton, {}, QPoint(5, 5));
        if (c.item == 2) Type(form.le(), QString::fromLatin1(c.typed));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
        // OK closes the form whether the text is a number or not; Confirmed tells which.
        EXPECT_FALSE(form.isVisible()) << "closes either way: " << c.typed;
        EXPECT_EQ(form.Confirmed(), c.confirmed) << c.typed;
        if (c.confirmed) {
            EXPECT_EQ(form.Rate(), c.rate) << c.typed;
        }
    }
}

// --- Interval ----------------------------------------------------------------------

TEST(IntervalleForm, TakesOnlyAWholeNumberAboveZero) {
    TIntervalleForm form;
    EXPECT_EQ(form.windowTitle(), "Découper en scènes");
    EXPECT_EQ(form.BitBtn1()->text(), "Appliquer");
    EXPECT_EQ(form.BitBtn2()->text(), "Annuler");
    bool explained = false;
    for (QLabel* label : form.findChildren<QLabel*>())
        explained |= label->text() ==
                     "Pour créer un fichier scn en découpant la vidéo \r\nen intervalles "
                     "réguliers, précisez la durée en secondes:";
    EXPECT_TRUE(explained);

    form.Prepare(20);
    form.show();
    EXPECT_EQ(form.Edit1()->text(), "20");
    // Refused: zero, a negative number, text that is not a number, a number followed by letters,
    // and 99999999999, which is above 2^31 - 1.
    for (const char* refused : {"0", "-5", "abc", "", "12a", "99999999999"}) {
        Type(form.Edit1(), QString::fromLatin1(refused));
        QTest::mouseClick(form.BitBtn1(), Qt::LeftButton);
        EXPECT_TRUE(form.isVisible()) << "stays open for '" << refused << "'";
        EXPECT_FALSE(form.Confirmed()) << refused;
    }
    // Surrounding spaces are accepted, and Return confirms like the Apply button.
    Type(form.Edit1(), " 30 ");
    QTest::keyClick(form.Edit1(), Qt::Key_Return);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.Confirmed());
    EXPECT_EQ(form.Seconds(), 30);

    form.Prepare(30);
    form.show();
    Type(form.Edit1(), "45");
    // Cancel closes without confirming, even after a valid number was typed.
    QTest::mouseClick(form.BitBtn2(), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Confirmed());
}

// --- Datecode ----------------------------------------------------------------------

TEST(IntroduireForm, FieldsMakeTheValue) {
    TIntroduireForm form;
    EXPECT_EQ(form.windowTitle(), "Introduire un datecode");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.gbFin()->title(), "Date du début");
    EXPECT_EQ(form.gbFin()->toolTip(), "Date et heure du début de la vidéo");
    EXPECT_EQ(form.bbOK()->toolTip(), "Lancer la conversion pour le nouveau datecode");
    EXPECT_EQ(form.bbCancel()->toolTip(), "Fermer cette fenêtre sans lancer la conversion");

    // The origin has 789 ms; the fields show whole seconds.
    form.Prepare(At(2007, 8, 9, 14, 5, 6, 789));
    form.show();
    TDateTimeFields* fields = form.Fields();
    // The date is written day/month/year.
    EXPECT_EQ(fields->DateEdit()->text(), "09/08/2007");
    EXPECT_EQ(fields->Hours()->text(), "14");
    EXPECT_EQ(fields->Minutes()->text(), "05");
    EXPECT_EQ(fields->Seconds()->text(), "06");
    EXPECT_NEAR(form.Value(), At(2007, 8, 9, 14, 5, 6), 1e-9) << "whole seconds";

    // Hours 8, date 3 February 2001, seconds 59; the minutes stay at 05, so the value becomes
    // 2001-02-03 08:05:59.
    Type(fields->Hours(), "8");
    fields->DateEdit()->setDate(QDate(2001, 2, 3));
    Type(fields->Seconds(), "59");
    QTest::mouseClick(form.bbOK(), Qt::LeftButton);
    EXPECT_TRUE(form.Confirmed());
    EXPECT_NEAR(form.Value(), At(2001, 2, 3, 8, 5, 59), 1e-9);

    form.Prepare(At(2010, 1, 1, 0, 0, 0));
    form.show();
    QTest::mouseClick(form.bbCancel(), Qt::LeftButton);
    EXPECT_FALSE(form.Confirmed());
}

// --- How they look -----------------------------------------------------------------

TEST(ValueDialogs, NoTextIsCutAndEachPictureIsSaved) {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    std::vector<std::pair<QString, QStringList>> results;
    // Shows, saves and checks each window in turn, and keeps its clipped texts so that every
    // picture is saved before any failure is reported.
    const auto check = [&](QWidget& window, const QString& name) {
        window.show();
        EXPECT_TRUE(test::SavePicture(window, name)) << name.toStdString();
        results.emplace_back(name, test::ClippedTexts(window));
        window.hide();
    };
    TDecalageForm decalage;
    decalage.Prepare(At(2004, 5, 12, 23, 0, 0), 1.5 * kHour);
    check(decalage, "DecalageForm-simple");
    decalage.SetAdvanced(true);
    // The advanced form is prepared with the longest text checked above, "-1 jours -21h -29m
    // -45s", to see that it fits.
    decalage.Prepare(At(2004, 5, 12, 23, 0, 0), -(1 + 21 * kHour + 29 * kMinute + 45 * kSecond));
    check(decalage, "DecalageForm-advanced");
    TCodecForm codec;
    // A code that matches no item fills the custom field, which is then shown enabled.
    codec.Preselect(QStringLiteral("abcd"));
    check(codec, "CodecForm");
    TFrequenceForm frequence;
    frequence.Preselect(25);
    check(frequence, "FrequenceForm");
    TIntervalleForm intervalle;
    intervalle.Prepare(20);
    check(intervalle, "IntervalleForm");
    TIntroduireForm introduire;
    introduire.Prepare(At(2007, 8, 9, 14, 5, 6));
    check(introduire, "IntroduireForm");
    for (const auto& [name, clipped] : results)
        EXPECT_TRUE(clipped.isEmpty())
            << name.toStdString() << ": " << clipped.join(QStringLiteral(", ")).toStdString();
    // Set back by hand, since this test has no fixture whose TearDown would do it.
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace tavrel
