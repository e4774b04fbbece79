// The dialogs as the main window reaches them: what each Ask gives to the
// dialog from the active file, what comes back, and windows that keep
// their state between showings.
#include "ui/dialogs/DialogHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "avi/AviFichier.h"
#include "ui/dialogs/CodecForm.h"
#include "ui/dialogs/DecalageForm.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/FrequenceForm.h"
#include "ui/dialogs/IntervalleForm.h"
#include "ui/dialogs/IntroduireForm.h"
#include "ui/dialogs/RiffForm.h"

namespace tavrel {
namespace {

// The dialogs take shifts in days, as SetDisplayShift's parameter shows, so one hour is 1/24 of a
// day: 23:00 plus 2 * kHour gives 01:00 the next day, which the first test checks.
constexpr double kHour = 1.0 / 24;

// Builds a date-time from its parts; a date that does not encode fails the test and leaves 0,
// which the dialogs treat as no datecode.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
    TDateTime value = 0;
    EXPECT_TRUE(TryEncodeDateTime({year, month, day, hour, minute, second, 0}, value));
    return value;
}

// Runs step once the modal dialog that the next call shows is up.
void WhenShown(std::function<void()> step) {
    // A zero-delay single shot runs only when the event loop turns again, which first happens
    // inside the modal dialog's own loop. So the step must be queued just before the Ask call that
    // shows the dialog, and it then acts on the dialog while it is open.
    QTimer::singleShot(0, qApp, std::move(step));
}

// Ctrl+A selects what the field already holds, so the typed text replaces it instead of being
// added to it, as when a user retypes a value.
void Type(QWidget* field, const QString& text) {
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

// The hooks stand in for the main window: they record every display shift, preview refresh and
// advanced-mode click that the host hands back, so each test can check what reached the window.
class DialogHost : public ::testing::Test {
  protected:
    void SetUp() override {
        TDialogHostHooks hooks;
        hooks.SetDisplayShift = [this](double days) { m_displayShifts.push_back(days); };
        hooks.RefreshPreview = [this] { ++m_refreshes; };
        hooks.AdvancedShiftClicked = [this](bool advanced) { m_advanced.push_back(advanced); };
        // Now is fixed at 2021-06-01 09:30:15, so dialogs that start from the current time give
        // values a test can predict.
        hooks.Now = [] { return At(2021, 6, 1, 9, 30, 15); };
        m_host = MakeDialogHost(&m_mainWindow, hooks);
    }

    // An unanalysed file with only the fields the dialogs read: datecode, time shift, codec and
    // frame rate, by default dvsd at 25 fps.
    static std::unique_ptr<TaviFichier> File(TDateTime datecode, double shift,
                                             const QString& codec = QStringLiteral("dvsd"),
                                             double fps = 25) {
        auto file = std::make_unique<TaviFichier>(QStringLiteral("/videos/clip.avi"),
                                                  TaviFichier::TUnanalysed{});
        file->Datecode = datecode;
        file->TimeShift = shift;
        file->Codec = codec;
        file->Fps = fps;
        return file;
    }

    QWidget m_mainWindow;
    // Declared after m_mainWindow, so it is destroyed first, while the widget that parents its
    // dialogs still exists.
    std::unique_ptr<TDialogHost> m_host;
    std::vector<double> m_displayShifts;
    int m_refreshes = 0;
    std::vector<bool> m_advanced;
};

TEST_F(DialogHost, TimeShiftStartsFromTheFilesDatecodeAndShift) {
    const auto file = File(At(2004, 5, 12, 23, 0, 0), 2 * kHour);
    TDecalageForm& form = m_host->DecalageForm();
    WhenShown([&] {
        EXPECT_TRUE(form.isVisible());
        EXPECT_TRUE(form.isModal());
        EXPECT_NEAR(form.Origin(), At(2004, 5, 12, 23, 0, 0), 1e-9);
        EXPECT_NEAR(form.Corrected(), At(2004, 5, 13, 1, 0, 0), 1e-9);
        // The spin box shows the file's 2-hour shift in whole hours.
        EXPECT_EQ(form.rxHeureSolo()->value(), 2);
        Type(form.rxHeureSolo(), "-4");
        QTest::mouseClick(form.bbOK(), Qt::LeftButton);
    });
    const std::optional<double> shift = m_host->AskTimeShift(file.get());
    ASSERT_TRUE(shift);
    EXPECT_NEAR(*shift, -4 * kHour, 1e-9);
    EXPECT_NEAR(m_host->ConfirmedShift(), -4 * kHour, 1e-9);
    EXPECT_NEAR(m_displayShifts.back(), -4 * kHour, 1e-9);
    EXPECT_GT(m_refreshes, 0);
    // -4/24 is -0.1666…; ParameterText keeps 15 significant digits, so the repeating 6 is rounded
    // up to a final 7.
    EXPECT_EQ(ParameterText(*shift), "-0.166666666666667");

    // Without a datecode, or without a file, the dialog starts from now.
    const auto undated = File(0, 0);
    // The casts give the braced list a single element type, so it can hold both an undated file
    // (datecode 0) and no file at all.
    for (const TaviFichier* active : {static_cast<const TaviFichier*>(undated.get()),
                                      static_cast<const TaviFichier*>(nullptr)}) {
        WhenShown([&] {
            EXPECT_NEAR(form.Origin(), At(2021, 6, 1, 9, 30, 15), 1e-9);
            EXPECT_NEAR(form.Shift(), 0, 1e-12);
            QTest::mouseClick(form.bbCancel(), Qt::LeftButton);
        });
        EXPECT_FALSE(m_host->AskTimeShift(active));
    }
}

TEST_F(DialogHost, DisplayShiftIsAlwaysGivenAndCancelGivesTheFilesOwn) {
    const auto file = File(At(2004, 5, 12, 10, 0, 0), 3 * kHour);
    TDecalageForm& form = m_host->DecalageForm();
    WhenShown([&] {
        Type(form.rxHeureSolo(), "6");
        QTest::mouseClick(form.bbCancel(), Qt::LeftButton);
    });
    // AskDisplayShift always returns a number: on Cancel it is the file's own 3-hour shift, and
    // that shift is still handed to SetDisplayShift.
    EXPECT_NEAR(m_host->AskDisplayShift(file.get()), 3 * kHour, 1e-9);
    EXPECT_NEAR(m_displayShifts.back(), 3 * kHour, 1e-9);
    WhenShown([&] {
        Type(form.rxHeureSolo(), "6");
        QTest::keyClick(form.rxHeureSolo(), Qt::Key_Return);
    });
    EXPECT_NEAR(m_host->AskDisplayShift(file.get()), 6 * kHour, 1e-9) << "Enter confirms";
}

TEST_F(DialogHost, AdvancedModeFollowsTheSettingBothWays) {
    TDecalageForm& form = m_host->DecalageForm();
    // Setting the mode from outside shows the end group (gbFin) when the dialog opens. A click on
    // cbAvance goes back through the AdvancedShiftClicked hook even though the dialog is then
    // cancelled.
    m_host->SetAdvancedShift(true);
    EXPECT_TRUE(form.Advanced());
    WhenShown([&] {
        EXPECT_TRUE(form.gbFin()->isVisible());
        form.cbAvance()->click();
        QTest::mouseClick(form.bbCancel(), Qt::LeftButton);
    });
    m_host->AskTimeShift(nullptr);
    EXPECT_EQ(m_advanced, std::vector<bool>{false});
    EXPECT_FALSE(form.Advanced());
}

TEST_F(DialogHost, CodecAndFrameRateKeepTheUsersChoiceForTheNextFile) {
    // The file's codec is upper-case DVSD, yet the list still starts on item 0.
    const auto dvsd = File(1, 0, QStringLiteral("DVSD"), 29.97);
    const auto other = File(1, 0, QStringLiteral("dsvd"), 30);
    WhenShown([&] {
        EXPECT_EQ(m_host->CodecForm().ItemIndex(), 0);
        QTest::mouseClick(m_host->CodecForm().Item(3), Qt::LeftButton, {}, QPoint(5, 5));
        Type(m_host->CodecForm().le(), "ab");
        QTest::mouseClick(m_host->CodecForm().OkButton(), Qt::LeftButton);
    });
    // The codec comes back padded with spaces to four characters, so "ab" becomes "ab  ".
    EXPECT_EQ(m_host->AskCodec(dvsd.get()), std::optional<QString>(QStringLiteral("ab  ")));
    WhenShown([&] {
        EXPECT_EQ(m_host->CodecForm().ItemIndex(), 3) << "the last choice, not dsvd's";
        EXPECT_EQ(m_host->CodecForm().le()->text(), "ab");
        QTest::mouseClick(m_host->CodecForm().CancelButton(), Qt::LeftButton);
    });
    // The choice made for the first file carries over: a file whose codec is dsvd still opens on
    // item 3 with "ab". Cancel gives no value.
    EXPECT_FALSE(m_host->AskCodec(other.get()));

    WhenShown([&] {
        EXPECT_EQ(m_host->FrequenceForm().ItemIndex(), 1);
        QTest::mouseClick(m_host->FrequenceForm().OkButton(), Qt::LeftButton);
    });
    // 29.97 fps starts on item 1, and OK gives that rate back.
    EXPECT_EQ(m_host->AskFrameRate(dvsd.get()), std::optional<double>(29.97));
    WhenShown([&] {
        EXPECT_EQ(m_host->FrequenceForm().ItemIndex(), 1);
        EXPECT_TRUE(m_host->FrequenceForm().le()->text().isEmpty());
        QTest::keyClick(&m_host->FrequenceForm(), Qt::Key_Escape);
    });
    EXPECT_FALSE(m_host->AskFrameRate(other.get()));
}

TEST_F(DialogHost, IntervalAndDatecode) {
    WhenShown([&] {
        // The dialog shows the interval it was given.
        EXPECT_EQ(m_host->IntervalleForm().Edit1()->text(), "45");
        Type(m_host->IntervalleForm().Edit1(), "0");
        // A value of 0 is refused: the dialog stays open and waits for a valid value. " 30 " is
        // then read with its spaces trimmed.
        QTest::mouseClick(m_host->IntervalleForm().BitBtn1(), Qt::LeftButton);
        EXPECT_TRUE(m_host->IntervalleForm().isVisible());
        Type(m_host->IntervalleForm().Edit1(), " 30 ");
        QTest::mouseClick(m_host->IntervalleForm().BitBtn1(), Qt::LeftButton);
    });
    EXPECT_EQ(m_host->AskInterval(45), std::optional<int>(30));

    WhenShown([&] {
        // Only the hours field is changed, so the datecode keeps the minutes and seconds of Now:
        // 09:30:15 becomes 11:30:15.
        Type(m_host->IntroduireForm().Fields()->Hours(), "11");
        QTest::mouseClick(m_host->IntroduireForm().bbOK(), Qt::LeftButton);
    });
    EXPECT_EQ(m_host->AskDatecode(), std::optional<TDateTime>(At(2021, 6, 1, 11, 30, 15)));
    WhenShown([&] { QTest::mouseClick(m_host->IntroduireForm().bbCancel(), Qt::LeftButton); });
    EXPECT_FALSE(m_host->AskDatecode());
}

TEST_F(DialogHost, WindowsBelongToTheMainWindowAndGoWithTheHost) {
    // A QPointer turns null when its widget is deleted, which shows that resetting the host
    // deletes both dialogs.
    QPointer<QWidget> decalage = &m_host->DecalageForm();
    QPointer<QWidget> riff = &m_host->RiffForm();
    EXPECT_EQ(decalage->parentWidget(), &m_mainWindow);
    EXPECT_EQ(riff->parentWidget(), &m_mainWindow);
    EXPECT_TRUE(riff->isWindow());
    m_host.reset();
    EXPECT_TRUE(decalage.isNull());
    EXPECT_TRUE(riff.isNull());

    // Made without a parent, or outliving it.
    auto parent = std::make_unique<QWidget>();
    // With the parent deleted first, its child dialogs go with it. The host's later destruction
    // must still run without deleting them a second time.
    auto host = MakeDialogHost(parent.get());
    parent.reset();
    host.reset();
}

TEST(ParameterText, LocaleSeparatorAndFifteenDigits) {
    // The French locale uses a comma as decimal separator. 2/24 is printed with 15 significant
    // digits: an 8 followed by fourteen 3s.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    EXPECT_EQ(ParameterText(0.0625), "0,0625");
    EXPECT_EQ(ParameterText(29.97), "29,97");
    EXPECT_EQ(ParameterText(2.0 / 24), "0,0833333333333333");
    // Puts the C locale back so that tests run later in the same process get a point separator.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ParameterText(25), "25");
}

}  // namespace
}  // namespace tavrel
