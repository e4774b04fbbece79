// The window's commands on real DV clips, started by their actions as the
// menus start them: the dialog that asks a command's value opens on the
// active file's own value, and a command's question about overwriting a
// file is a box whose answer decides.
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include "UIFormFixture.h"
#include "avi/AviFichier.h"
#include "commands/CommandEngine.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "support/TestClips.h"
#include "ui/dialogs/CodecForm.h"
#include "ui/dialogs/FrequenceForm.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/UIActions.h"

namespace tavrel {
namespace {

using test::Press;
using test::TestClip;
using test::TTestClipId;
using test::WhenModal;

class WindowCommands : public test::UIFormTest {
  protected:
    // A copy of a clip in the test's folder, listed and active.
    QString OpenClip(TTestClipId id, const QString& name) {
        const QString source = QString::fromStdString(TestClip(id).Path().string());
        const QString copy = Path(name);
        EXPECT_TRUE(QFile::copy(source, copy)) << source.toStdString();
        Open({copy}, /*withMedia=*/true);
        EXPECT_EQ(form->lf()->CurrentFileName(), copy);
        return copy;
    }
    // The action as the menu item of menuName holds it.
    QAction* MenuItem(const char* menuName, QAction* action) {
        auto* menu = form->menuBar()->findChild<QMenu*>(QLatin1String(menuName));
        EXPECT_NE(menu, nullptr) << menuName;
        EXPECT_TRUE(menu && menu->actions().contains(action)) << action->objectName().toStdString();
        return action;
    }
    TUIActions& A() const { return const_cast<TUIActions&>(form->Actions()); }
    bool Idle() { return form->ce().WaitUntilIdle(60000); }
};

TEST_F(WindowCommands, TheCodecDialogOpensOnTheCodecOfTheActiveFileAndItsChoiceIsWritten) {
    const QString clip = OpenClip(TTestClipId::Type2Pal43, QStringLiteral("pal.avi"));
    ASSERT_EQ(form->BaseFrame()->LabCodec()->text(), QStringLiteral("dvsd (type 2)"));

    // Cancelled: nothing runs.
    int preselected = -1;
    WhenModal([&](QWidget* dialog) {
        auto* codec = dynamic_cast<TCodecForm*>(dialog);
        ASSERT_NE(codec, nullptr);
        preselected = codec->ItemIndex();
        codec->CancelButton()->click();
    });
    MenuItem("mnVideo", A().ccModifierCodec)->trigger();
    EXPECT_EQ(preselected, 0) << "dvsd";
    EXPECT_FALSE(form->ce().IsRunning());

    // The shift shown for the file stays through the command's new record.
    A().daDecalageDisplay->SetValue(1.0 / 24);
    ASSERT_EQ(form->BaseFrame()->labDecalage()->text(), QStringLiteral("+1 heures"));
    const TFichierPtr before = form->ActiveFichier();

    // Confirmed with "cdvc": the command writes it, the record is read again.
    WhenModal([&](QWidget* dialog) {
        auto* codec = dynamic_cast<TCodecForm*>(dialog);
        ASSERT_NE(codec, nullptr);
        codec->SetItemIndex(2);
        codec->OkButton()->click();
        // The command may ask before it patches the file.
        WhenModal([](QWidget* box) {
            if (!Press(box, QStringLiteral("Oui"))) Press(box, QStringLiteral("Oui à Tous"));
        });
    });
    A().ccModifierCodec->trigger();
    ASSERT_TRUE(Idle());
    QApplication::processEvents();
    EXPECT_TRUE(form->BaseFrame()->LabCodec()->text().startsWith(QStringLiteral("cdvc"),
                                                                 Qt::CaseInsensitive))
        << form->BaseFrame()->LabCodec()->text().toStdString();
    EXPECT_EQ(form->lf()->Count(), 1);
    EXPECT_EQ(form->lf()->CurrentFileName(), clip);
    ASSERT_NE(form->ActiveFichier(), before) << "the file was read again";
    EXPECT_DOUBLE_EQ(form->ActiveAvi()->TimeShift, 1.0 / 24);
    EXPECT_TRUE(form->BaseFrame()->labDecalage()->isVisible());
    EXPECT_EQ(form->BaseFrame()->labDecalage()->text(), QStringLiteral("+1 heures"));
}

TEST_F(WindowCommands, TheFrameRateDialogOpensOnTheRateOfTheActiveFile) {
    const std::pair<TTestClipId, int> cases[] = {
        {TTestClipId::Type2Pal43, 0},  // 25: PAL
        {TTestClipId::OpenDml, 1},     // 29.97: NTSC
    };
    for (const auto& [id, expected] : cases) {
        OpenClip(id, QStringLiteral("clip%1.avi").arg(expected));
        int preselected = -1;
        WhenModal([&](QWidget* dialog) {
            auto* rate = dynamic_cast<TFrequenceForm*>(dialog);
            ASSERT_NE(rate, nullptr);
            preselected = rate->ItemIndex();
            rate->CancelButton()->click();
        });
        ASSERT_TRUE(A().ccFrequenceVideo->isEnabled());
        MenuItem("mnVideo", A().ccFrequenceVideo)->trigger();
        EXPECT_EQ(preselected, expected);
        EXPECT_FALSE(form->ce().IsRunning());
        form.reset();
    }
}

TEST_F(WindowCommands, ASubtitleFileIsWrittenAndAskedAboutBeforeItIsWrittenAgain) {
    const QString clip = OpenClip(TTestClipId::ThreeRecordings, QStringLiteral("trois.avi"));
    const QString srt = Path(QStringLiteral("trois.srt"));
    ASSERT_TRUE(A().ccCreerSrt->isEnabled());
    MenuItem("mnIncruster", A().ccCreerSrt)->trigger();
    ASSERT_TRUE(Idle());
    QApplication::processEvents();
    ASSERT_TRUE(QFileInfo::exists(srt));
    EXPECT_TRUE(form->BaseFrame()->labsrt()->isVisible()) << "the record was read again";

    // Written again: the question comes first; "Non" leaves the file.
    QFile::resize(srt, 0);
    QString question;
    WhenModal([&](QWidget* box) {
        question = qobject_cast<QMessageBox*>(box)->text();
        Press(box, QStringLiteral("Non"));
    });
    A().ccCreerSrt->trigger();
    ASSERT_TRUE(Idle());
    EXPECT_EQ(question, QStringLiteral("Voulez-vous écraser le fichier existant %1 ?").arg(srt));
    EXPECT_EQ(QFileInfo(srt).size(), 0);

    // The file answered "Non" for was let go by the run: it is chosen again.
    EXPECT_FALSE(A().ccCreerSrt->isEnabled());
    form->lf()->SelectAll(true);
    bool asked = false;
    WhenModal([&](QWidget* box) { asked = Press(box, QStringLiteral("Oui")); });
    A().ccCreerSrt->trigger();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(asked);
    EXPECT_GT(QFileInfo(srt).size(), 0);
    EXPECT_EQ(form->lf()->FileNames(), QStringList{clip});
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
}

// The scene file by content from the Scènes menu: the program's clip changes
// its colours at each recording, so each recording is a scene.
TEST_F(WindowCommands, TheSceneFileByContentIsWrittenFromTheScenesMenu) {
    const QString clip = OpenClip(TTestClipId::ThreeRecordings, QStringLiteral("trois.avi"));
    ASSERT_TRUE(A().ccCreerScnByContenu->isEnabled());
    EXPECT_FALSE(A().ccCreerScnByContenu->statusTip().contains(QStringLiteral("pas encore")));
    MenuItem("mnScenes", A().ccCreerScnByContenu)->trigger();
    ASSERT_TRUE(Idle());
    QApplication::processEvents();
    TSceneList scenes;
    ASSERT_TRUE(ReadScnFile(ScnFilePath(clip), scenes));
    const test::TTestClip& recipe = TestClip(TTestClipId::ThreeRecordings);
    ASSERT_EQ(scenes.Count(), recipe.RecordingCount());
    for (int i = 0; i < scenes.Count(); ++i)
        EXPECT_EQ(scenes.Scene(i).StartFrame, static_cast<std::uint32_t>(recipe.FirstFrame(i)));
    EXPECT_EQ(scenes.Scene(scenes.Count() - 1).EndFrame,
              static_cast<std::uint32_t>(recipe.FrameCount()));
    EXPECT_TRUE(form->BaseFrame()->labscn()->isVisible()) << "the record was read again";
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
}

TEST_F(WindowCommands, APalFileIsConvertedToNtscFromTheMenuAndTheNewFileIsListed) {
    const QString clip = OpenClip(TTestClipId::Type2Pal43, QStringLiteral("pal.avi"));
    // Only the conversion to the other standard is offered.
    EXPECT_TRUE(A().ccConvertirNTSC->isEnabled());
    EXPECT_FALSE(A().ccConvertirPal->isEnabled());
    MenuItem("mnConvertir", A().ccConvertirNTSC)->trigger();
    ASSERT_TRUE(Idle());
    QApplication::processEvents();
    const QString made = Path(QStringLiteral("pal_ntsc.avi"));
    EXPECT_EQ(form->lf()->FileNames(), (QStringList{clip, made}));
    EXPECT_GT(QFileInfo(made).size(), 0);
    EXPECT_EQ(form->StatusText(), QStringLiteral("Prêt"));
}

}  // namespace
}  // namespace tavrel
