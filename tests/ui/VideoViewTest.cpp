// The video of the active file in the main window, over the real preview:
// on clips whose every frame has a flat colour of its own and a datecode one
// second after the one before, the view shows the colour of the frame it
// says it shows, and the slider, the position label and the information
// panel agree with it; the steps land where they say; the overlay moves
// where its sliders say; full screen; files that cannot be shown; closing
// while playing.
#include <QClipboard>
#include <QLabel>
#include <QSlider>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "UIFormFixture.h"
#include "avi/AviFichier.h"
#include "commands/CommandEngine.h"
#include "dv/DateTimeValue.h"
#include "filters/Superposer.h"
#include "framework/OmbrixPreferences.h"
#include "pipelines/Preview.h"
#include "scenes/TextCodes.h"
#include "support/TestClips.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/FrameTexts.h"
#include "ui/main/ShortcutRouter.h"
#include "ui/main/UIActions.h"
#include "ui/main/VideoWindow.h"
#include "ui/main/VueFrame.h"

namespace tavrel {
namespace {

using test::TestClip;
using test::TTestClip;
using test::TTestClipId;

constexpr int kTolerance = 20;

QColor FlatColour(std::int64_t frame) {
    const std::uint32_t c = ClipFlatColourAt(frame);
    return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= kTolerance &&
           std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

std::string Text(const QColor& c) {
    return c.name().toStdString();
}

class VideoView : public test::UIFormTest {
  protected:
    // Copies of clips in the test's folder, listed; the first is active.
    void OpenClips(std::initializer_list<std::pair<TTestClipId, const char*>> clips) {
        QStringList copies;
        for (const auto& [id, name] : clips) {
            const QString source = QString::fromStdString(TestClip(id).Path().string());
            const QString copy = Path(QString::fromLatin1(name));
            EXPECT_TRUE(QFile::copy(source, copy)) << source.toStdString();
            copies << copy;
        }
        Open(copies, /*withMedia=*/true);
        ASSERT_TRUE(WaitLoaded(copies.first()));
    }
    bool WaitLoaded(const QString& path) {
        return QTest::qWaitFor(
            [&] {
                return form->Preview().FilePath() == path &&
                       form->Preview().LastPicture().Frame >= 0;
            },
            30000);
    }
    TUIActions& A() const { return const_cast<TUIActions&>(form->Actions()); }
    TVueFrame& View() const { return *form->VueFrame(); }
    // The picture the window shows, at its centre.
    QColor ShownColour() const {
        const QImage shown = View().vw()->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    }
    bool WaitFrame(std::int64_t frame) {
        return QTest::qWaitFor([&] { return form->Preview().LastPicture().Frame == frame; }, 10000);
    }
    // One refresh of the frame texts, delivered to the labels.
    void Refresh() {
        form->Timerproc();
        QApplication::processEvents();
    }
    // What the window must show on frame n of a flat clip.
    void ExpectFrameShown(const TTestClip& clip, std::int64_t n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        TUIForm& window = *form;
        EXPECT_EQ(window.Preview().LastPicture().Frame, n);
        const QColor shown = ShownColour();
        EXPECT_TRUE(Near(shown, FlatColour(n))) << Text(shown) << " for " << Text(FlatColour(n));
        Refresh();
        const double fps = clip.Ntsc() ? 30000.0 / 1001 : 25.0;
        EXPECT_EQ(window.VueFrame()->labTimeStamp()->text(), TimeStampText(n, fps));
        EXPECT_EQ(window.VueFrame()->tb()->value(),
                  SliderFromPosition(n, window.Preview().PlayStart(), window.Preview().PlayStop()));
        TDatecode datecode;
        ASSERT_TRUE(clip.DatecodeAt(n, datecode));
        TFrameInfo frame;
        frame.HasDatecode = DatecodeToDateTime(datecode, frame.Datecode);
        EXPECT_EQ(window.BaseFrame()->labDatecode()->text(),
                  FrameDatecodeText(frame, window.Settings().Get(keys::FormatAfficherDatecode))
                      .trimmed());
    }
};

TEST_F(VideoView, EachFrameShowsItsColourAndTheSliderTheLabelAndThePanelAgree) {
    for (TTestClipId id : {TTestClipId::FlatType1Pal, TTestClipId::FlatType1Ntsc,
                           TTestClipId::FlatType2Pal, TTestClipId::FlatType2Ntsc}) {
        const TTestClip& clip = TestClip(id);
        SCOPED_TRACE(clip.FileName);
        OpenClips({{id, clip.FileName}});
        TUIForm& window = *form;
        EXPECT_EQ(View().State(), TVueFrame::TState::Video);
        // The rectangle has the picture's display aspect.
        const QRect video = View().vw()->geometry();
        EXPECT_NEAR(double(video.width()) / video.height(), clip.Wide() ? 16.0 / 9 : 4.0 / 3, 0.01);

        const std::int64_t afterBreak = clip.FirstFrame(clip.RecordingCount() - 1);
        for (std::int64_t n : {std::int64_t{0}, std::int64_t{7}, afterBreak - 1, afterBreak,
                               clip.FrameCount() - 2}) {
            window.Preview().SeekAndWait(n);
            ExpectFrameShown(clip, n);
        }
        // A step of one frame lands on the next one.
        const std::int64_t from = afterBreak - 1;
        window.Preview().SeekAndWait(from);
        A().naAvanceFrame->trigger();
        ASSERT_TRUE(WaitFrame(from + 1));
        ExpectFrameShown(clip, from + 1);
        A().naReculeFrame->trigger();
        ASSERT_TRUE(WaitFrame(from));
        // The slider seeks where it says.
        View().tb()->setValue(500);
        const std::int64_t middle =
            PositionFromSlider(500, window.Preview().PlayStart(), window.Preview().PlayStop());
        ASSERT_TRUE(WaitFrame(middle));
        ExpectFrameShown(clip, middle);
        // The two ends of the range.
        A().naReculeDebut->trigger();
        EXPECT_EQ(window.Preview().LastPicture().Frame, 0);
        EXPECT_EQ(View().tb()->value(), 0);

        // Type 1: the sound and the aspect of the frame on screen.
        if (clip.DvType() == 1) {
            EXPECT_EQ(window.BaseFrame()->LabAudio1()->text(),
                      QString::number(clip.AudioRate()) + "Hz " +
                          QString::number(clip.DvAudioBits()) + QStringLiteral("Bits stéréo"));
            EXPECT_TRUE(window.BaseFrame()->LabImage()->text().endsWith(
                clip.Wide() ? QStringLiteral(" 16x9)") : QStringLiteral(" 4x3)")));
        }
        EXPECT_TRUE(test::SavePicture(
            window, QStringLiteral("video-") + QString::fromLatin1(clip.FileName)));
        form.reset();
        QDir(files.path()).removeRecursively();
        QDir().mkpath(files.path());
    }
}

TEST_F(VideoView, TheSecondAndMinuteStepsAreHeldInTheFile) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    A().naAvanceSeconde->trigger();
    ASSERT_TRUE(WaitFrame(25));
    A().naReculeSeconde->trigger();
    ASSERT_TRUE(WaitFrame(0));
    // A minute is beyond the clip: the last position of the range.
    A().naAvanceMinute->trigger();
    const std::int64_t last = form->Preview().LastPosition();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->Preview().LastPicture().Frame == last; }, 10000));
    EXPECT_TRUE(Near(ShownColour(), FlatColour(last)));
    A().naReculeMinute->trigger();
    ASSERT_TRUE(WaitFrame(0));
}

TEST_F(VideoView, TheOverlayIsDrawnWhereItsSlidersSay) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    const QColor flat = FlatColour(0);
    // Whether a rectangle of the shown picture, in fractions, holds
    // something else than the frame's flat colour: the overlay's text.
    const auto textIn = [&](QRectF area) {
        const QImage shown = View().vw()->grab().toImage();
        const QRect r(int(area.x() * shown.width()), int(area.y() * shown.height()),
                      int(area.width() * shown.width()), int(area.height() * shown.height()));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (!Near(shown.pixelColor(x, y), flat)) return true;
        return false;
    };
    const QRectF bottomRight(0.55, 0.75, 0.43, 0.23);
    const QRectF topLeft(0.02, 0.02, 0.43, 0.3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textIn(bottomRight); }, 5000))
        << "the lines are drawn at 920, 920 at first";
    EXPECT_FALSE(textIn(topLeft));

    // The corner handle starts the editing: the sliders show, the keys
    // take Ctrl, the range loops.
    A().caEditerIncrust->SetChecked(true);
    EXPECT_TRUE(View().incrustHorz()->isVisible());
    EXPECT_TRUE(View().incrustVert()->isVisible());
    EXPECT_FALSE(View().labTimeStamp()->isVisible());
    EXPECT_TRUE(A().caCTRLShortcuts->Checked());
    EXPECT_EQ(form->Preview().Completion(), TPreviewCompletion::Loop);
    EXPECT_EQ(View().incrustHorz()->value(), 920);
    EXPECT_EQ(View().incrustVert()->value(), 80);

    // To the left (X 450, the right edge of the lines) and to the top.
    View().incrustHorz()->setValue(450);
    View().incrustVert()->setValue(750);
    EXPECT_EQ(A().iaIncrustX->Value(), 450);
    EXPECT_EQ(A().iaIncrustY->Value(), 250);
    EXPECT_EQ(form->Preview().Overlay()->Settings().X, 450);
    EXPECT_EQ(form->Preview().Overlay()->Settings().Y, 250);
    // The paused picture is drawn again with the lines in their new place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return textIn(topLeft) && !textIn(bottomRight); }, 5000));
    EXPECT_TRUE(test::SavePicture(*form, QStringLiteral("video-overlay-moved")));

    A().caEditerIncrust->SetChecked(false);
    EXPECT_FALSE(View().incrustHorz()->isVisible());
    EXPECT_TRUE(View().labTimeStamp()->isVisible());
    EXPECT_FALSE(A().caCTRLShortcuts->Checked());
    EXPECT_EQ(form->Preview().Completion(), TPreviewCompletion::Pause);

    // A display shift of an hour changes the time drawn on the paused
    // picture at once.
    const QImage unshifted = View().vw()->grab().toImage();
    A().daDecalageDisplay->SetValue(1.0 / 24);
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().vw()->grab().toImage() != unshifted; }, 5000));
    EXPECT_TRUE(form->BaseFrame()->labDecalage()->isVisible());

    A().caDeinterlace->SetChecked(true);
    EXPECT_TRUE(form->Preview().Overlay()->Settings().Deinterlace);
    A().caDeinterlace->SetChecked(false);
    EXPECT_FALSE(form->Preview().Overlay()->Settings().Deinterlace);

    // Hidden, the overlay draws nothing.
    A().caAfficherIncrustation->SetChecked(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !textIn(topLeft); }, 5000));
}

TEST_F(VideoView, PlayingRunsToTheEndOfTheRangeThenPausesOnItsStartOrLoops) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    const std::int64_t last = form->Preview().LastPosition();
    form->Preview().SeekAndWait(last - 5);
    // A pause told just before the user plays again is not taken for a
    // pause that came after (the end of a load, then Space at once).
    A().caPlayPause->SetChecked(true);
    form->Preview().PausePreview();
    A().caPlayPause->SetChecked(true);
    QApplication::processEvents();
    EXPECT_TRUE(A().caPlayPause->Checked());
    EXPECT_EQ(form->Preview().State(), TPreviewState::Running);
    // The end rewinds to the start, pauses, and the action says "Play".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !A().caPlayPause->Checked(); }, 15000));
    ASSERT_TRUE(WaitFrame(0));
    EXPECT_EQ(form->Preview().State(), TPreviewState::Paused);

    // While the overlay is edited the range plays on from its start.
    A().caEditerIncrust->SetChecked(true);
    form->Preview().SeekAndWait(last - 5);
    A().caPlayPause->SetChecked(true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::int64_t f = form->Preview().LastPicture().Frame;
            return f > 0 && f < last - 5;
        },
        15000))
        << "the range did not start again";
    EXPECT_TRUE(A().caPlayPause->Checked());
    A().caPlayPause->SetChecked(false);
    EXPECT_EQ(form->Preview().State(), TPreviewState::Paused);
}

TEST_F(VideoView, FullScreenShowsThePictureOnBlackAndTheArrowsStillChangeTheFile) {
    OpenClips({{TTestClipId::FlatType2Pal, "a.avi"}, {TTestClipId::FlatType1Pal, "b.avi"}});
    A().caFullscreen->SetChecked(true);
    TPlaque* plaque = form->Plaque();
    EXPECT_TRUE(plaque->isVisible());
    EXPECT_EQ(View().vw()->parentWidget(), plaque);
    const QRect screen = plaque->rect();
    const QRect video = View().vw()->geometry();
    // 4:3 fitted into the screen, centred: black only where the aspects differ.
    EXPECT_TRUE(video.width() == screen.width() || video.height() == screen.height());
    EXPECT_EQ(video.center().x(), screen.center().x());

    // Down on the black window goes to the list: the next file plays there.
    QTest::keyClick(plaque, Qt::Key_Down);
    ASSERT_TRUE(WaitLoaded(Path(QStringLiteral("b.avi"))));
    EXPECT_EQ(View().vw()->parentWidget(), plaque);
    EXPECT_NEAR(double(View().vw()->width()) / View().vw()->height(), 16.0 / 9, 0.01);

    // Shift+Esc only leaves full screen.
    A().naInterrompre->trigger();
    EXPECT_FALSE(A().caFullscreen->Checked());
    EXPECT_FALSE(plaque->isVisible());
    EXPECT_EQ(View().vw()->parentWidget(), &View());
    EXPECT_EQ(View().vw()->geometry(), View().VideoRect());
}

TEST_F(VideoView, ThePictureIsCopiedWithItsOverlayAtTheVideosSize) {
    OpenClips({{TTestClipId::FlatType1Pal, "large.avi"}});
    form->Preview().SeekAndWait(3);
    QApplication::clipboard()->clear();
    form->UpdateActions();
    ASSERT_TRUE(A().naCopierImageDansPP->isEnabled());
    A().naCopierImageDansPP->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_FALSE(copied.isNull());
    // PAL 16:9: 720 x 405 as shown.
    EXPECT_EQ(copied.size(), QSize(720, 405));
    EXPECT_TRUE(Near(copied.pixelColor(360, 200), FlatColour(3)));
}

TEST_F(VideoView, AFileThatCannotBeShownShowsWhyAndTheNextOneStillPlays) {
    // In the list's order: the first is active.
    const QString notAvi = Path(QStringLiteral("a-pas-une-video.avi"));
    ASSERT_TRUE(test::WriteFile(notAvi, QByteArray(4096, 'x')));
    const QString missing = Path(QStringLiteral("b-disparu.avi"));
    QFile::copy(QString::fromStdString(TestClip(TTestClipId::FlatType2Pal).Path().string()),
                missing);
    const QString good = Path(QStringLiteral("c-bon.avi"));
    QFile::copy(QString::fromStdString(TestClip(TTestClipId::FlatType2Pal).Path().string()), good);
    Open({notAvi, missing, good}, /*withMedia=*/true);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return View().State() == TVueFrame::TState::Unavailable; }, 30000));
    EXPECT_TRUE(View().rxVue()->isVisible());
    EXPECT_FALSE(View().vw()->isVisible());
    EXPECT_FALSE(View().tb()->isVisible());
    EXPECT_TRUE(View().rxVue()->PlainText(u"\n").contains(QStringLiteral("a-pas-une-video.avi")));

    // Listed, then gone from the disk: "introuvable".
    QFile::remove(missing);
    form->lf()->SetCurrent(1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return View().rxVue()->PlainText(u"\n").contains(QStringLiteral("introuvable")); },
        30000));
    EXPECT_EQ(View().State(), TVueFrame::TState::Unavailable);

    form->lf()->SetCurrent(2);
    ASSERT_TRUE(WaitLoaded(good));
    EXPECT_EQ(View().State(), TVueFrame::TState::Video);
    EXPECT_TRUE(Near(ShownColour(), FlatColour(0)));
    EXPECT_TRUE(View().timer1()->isActive());

    // Back on the file that cannot be shown: nothing plays, the panel keeps
    // the texts of its record rather than those of a picture ("-").
    form->lf()->SetCurrent(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return View().State() == TVueFrame::TState::Unavailable; }, 30000));
    EXPECT_FALSE(View().timer1()->isActive());
    QTest::qWait(100);
    EXPECT_NE(form->BaseFrame()->labDatecode()->text(), QStringLiteral("-"));
}

TEST_F(VideoView, ACommandThatChangesTheFileTakesThePreviewAwayAndGivesItBackWhereItWas) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    const QString clip = Path(QStringLiteral("pal.avi"));
    form->Preview().SeekAndWait(20);
    // What the catalogue does before it patches the file.
    form->ReleasePreviewFile(clip);
    EXPECT_TRUE(form->Preview().Released());
    EXPECT_EQ(View().State(), TVueFrame::TState::Unavailable);
    EXPECT_TRUE(View().rxVue()->PlainText(u"\n").contains(
        QStringLiteral("Interruption temporaire de la vidéo")));
    form->ShowActiveFichier();
    ASSERT_TRUE(WaitLoaded(clip));
    ASSERT_TRUE(WaitFrame(20));
    EXPECT_EQ(View().State(), TVueFrame::TState::Video);

    // A real command: the file's date set from its datecode. Its record is
    // read again, and the picture comes back where it was.
    form->Preview().SeekAndWait(30);
    test::WhenModal([](QWidget* box) {
        if (!test::Press(box, QStringLiteral("Oui")))
            test::Press(box, QStringLiteral("Oui à Tous"));
    });
    const TFichierPtr before = form->ActiveFichier();
    A().ccDateFichier->trigger();
    ASSERT_TRUE(form->ce().WaitUntilIdle(60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->CommandRunning(); }, 30000));
    ASSERT_NE(form->ActiveFichier(), before) << "the file was read again";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !form->Preview().Released() && form->Preview().LastPicture().Frame == 30 &&
                   View().State() == TVueFrame::TState::Video;
        },
        30000));
}

TEST_F(VideoView, TheSceneStepsGoToTheScenesOfTheSceneFile) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    const TTestClip& clip = TestClip(TTestClipId::FlatType2Pal);
    const std::int64_t second = clip.FirstFrame(1);
    // Without a scene file the steps do nothing, and F8 and F9 keep their
    // other actions.
    const auto reaches = [&](Qt::Key key) {
        QAction* target = form->Router().Target(QKeySequence(key));
        return target ? target->objectName() : QString();
    };
    EXPECT_NE(reaches(Qt::Key_F9), QStringLiteral("naAvanceScene"));
    EXPECT_NE(reaches(Qt::Key_F8), QStringLiteral("naReculeScene"));
    form->Preview().SeekAndWait(5);
    A().naAvanceScene->trigger();
    EXPECT_EQ(form->Preview().LastPicture().Frame, 5);

    // The scene file made from the datecode's break.
    test::WhenModal([](QWidget* box) {
        if (!test::Press(box, QStringLiteral("Oui")))
            test::Press(box, QStringLiteral("Oui à Tous"));
    });
    A().naCreerScnByDate->trigger();
    ASSERT_TRUE(form->ce().WaitUntilIdle(60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->CommandRunning(); }, 30000));
    ASSERT_TRUE(form->ActiveAvi() && form->ActiveAvi()->HasScn);
    ASSERT_TRUE(WaitLoaded(Path(QStringLiteral("pal.avi"))));
    // With one, F9 and F8 step through the scenes, as the slider's hint says.
    EXPECT_EQ(reaches(Qt::Key_F9), QStringLiteral("naAvanceScene"));
    EXPECT_EQ(reaches(Qt::Key_F8), QStringLiteral("naReculeScene"));

    form->Preview().SeekAndWait(5);
    A().naAvanceScene->trigger();
    EXPECT_EQ(form->Preview().LastPicture().Frame, second);
    EXPECT_TRUE(Near(ShownColour(), FlatColour(second)));
    // Past the last scene: the end of the video, held in the range.
    A().naAvanceScene->trigger();
    EXPECT_EQ(form->Preview().LastPicture().Frame, form->Preview().LastPosition());
    A().naReculeScene->trigger();
    EXPECT_EQ(form->Preview().LastPicture().Frame, second);
    A().naReculeScene->trigger();
    EXPECT_EQ(form->Preview().LastPicture().Frame, 0);
}

// The shape of the overlay settings window's target: its hooks on the
// preview, filled by the window.
struct TOverlayTargetShape {
    std::function<Tdv_Superposer*()> Renderer;
    std::function<Tdv_sceneDetect*()> Reader;
    std::function<void(const TDisplaySettings& settings)> SetDisplaySettings;
    std::function<void()> RefreshPicture;
    std::function<std::shared_ptr<const TaviFichier>()> ShownVideo;
    std::function<TDateTime()> Now;
};

TEST_F(VideoView, TheOverlayWindowsHooksReachThePreviewOfTheFileShown) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    const auto target = form->MakeOverlayTarget<TOverlayTargetShape>();
    EXPECT_EQ(target.Renderer(), form->Preview().Overlay().get());
    EXPECT_EQ(target.Reader(), form->Preview().Detector().get());
    EXPECT_EQ(target.ShownVideo(), form->ActiveAvi());
    EXPECT_FALSE(target.Now) << "the window's own clock";
    // A change of the lines shows on the paused picture.
    const QImage before = View().vw()->grab().toImage();
    form->Settings().Set(keys::IncrustPerso1, QStringLiteral("Vacances"));
    form->Settings().Set(keys::WhatIncrust, 2);
    target.SetDisplaySettings(TDisplaySettings{});
    target.RefreshPicture();
    EXPECT_TRUE(QTest::qWaitFor([&] { return View().vw()->grab().toImage() != before; }, 5000));
    // Without a video the overlay is still driven: it keeps its settings
    // for the next file.
    form->Preview().ResetPreview();
    EXPECT_EQ(target.Renderer(), form->Preview().Overlay().get());
    EXPECT_EQ(target.Reader(), form->Preview().Detector().get());
}

TEST_F(VideoView, WalkingThroughTheListWithTheArrowKeysEndsOnTheLastFileShown) {
    std::vector<std::pair<TTestClipId, const char*>> clips;
    const char* names[] = {"f00.avi", "f01.avi", "f02.avi", "f03.avi", "f04.avi", "f05.avi",
                           "f06.avi", "f07.avi", "f08.avi", "f09.avi", "f10.avi", "f11.avi"};
    QStringList copies;
    for (int i = 0; i < 12; ++i) {
        const TTestClipId id = i % 2 ? TTestClipId::FlatType1Ntsc : TTestClipId::FlatType2Pal;
        const QString copy = Path(QString::fromLatin1(names[i]));
        ASSERT_TRUE(QFile::copy(QString::fromStdString(TestClip(id).Path().string()), copy));
        copies << copy;
    }
    Open(copies, /*withMedia=*/true);
    ASSERT_TRUE(WaitLoaded(copies.first()));
    // Down, as fast as the window takes the keys, loads going on meanwhile.
    int pressed = 0;
    QTimer keys;
    keys.setInterval(0);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        QTest::keyClick(form->lf(), Qt::Key_Down);
        if (++pressed == 11) keys.stop();
    });
    keys.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed == 11; }, 30000));
    ASSERT_TRUE(WaitLoaded(copies.last()));
    EXPECT_EQ(form->lf()->Current(), 11);
    EXPECT_EQ(View().State(), TVueFrame::TState::Video);
    EXPECT_TRUE(Near(ShownColour(), FlatColour(0)));
    EXPECT_NEAR(double(View().vw()->width()) / View().vw()->height(), 4.0 / 3, 0.01);
}

TEST_F(VideoView, ClosingTheWindowWhilePlayingStopsEverything) {
    OpenClips({{TTestClipId::FlatType2Pal, "pal.avi"}});
    A().caPlayPause->SetChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Preview().LastPicture().Frame > 3; }, 15000));
    // Settings kept beside the program: the window closes without asking.
    form->gp().SetStorageMode(TSavePreferences::spPortable);
    EXPECT_TRUE(CloseWindow());
    EXPECT_FALSE(form->Preview().Loaded());
    EXPECT_FALSE(View().timer1()->isActive());
    form.reset();
}

}  // namespace
}  // namespace tavrel
