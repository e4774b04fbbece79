// The panels of the main window on their own: the video view's messages and
// its three states, the information panel (values, time shift, copy menu,
// the name that shrinks to fit), the counts of the list frame and the empty
// page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>

#include "UiTestSupport.h"
#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "framework/LinkEdit.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VideoMessages.h"
#include "ui/main/VideoWindow.h"
#include "ui/main/VueFrame.h"

namespace tavrel {
namespace {

// Every message from VideoMessageText starts with this heading. The cases below add their own text
// after it, so each expected string is kHeading plus that text.
const QString kHeading =
    QStringLiteral("<br><br><br><b><i><SIZE 14>Vidéo non disponible</size></i></b><br><br>");

// Builds an unanalysed record with a DVSD codec at 720 x 540. That gives every test a 4:3 picture,
// and the codec name that the decoder messages quote.
std::shared_ptr<TaviFichier> Record(const QString& fullName) {
    auto record = std::make_shared<TaviFichier>(fullName, TaviFichier::TUnanalysed{});
    record->Codec = QStringLiteral("DVSD");
    record->Width = 720;
    record->Height = 540;
    return record;
}

// Codes 1 to 5 quote the full name in lower case, wrapped in blue bold tags. Code 2 also quotes
// the codec and suggests its lower-case spelling. Codes 6 to 8 share the missing-decoder text and
// differ only in what is said of the audio. Code 9 quotes the short name instead.
TEST(VideoMessages, EveryCodeGivesTheHeadingAndItsText) {
    const auto file = Record(QStringLiteral("/Films/Été 2003/Plage.AVI"));
    const QString name = QStringLiteral("<b><color blue>/films/été 2003/plage.avi</color></b>");
    const QString noDecoder = QStringLiteral(
        "Aucun filtre GStreamer présent sur votre système ne sait rendre le<br><B><COLOR "
        "BLUE>codec DVSD</COLOR></B><br><br><i>");
    // Codes 0 and 42 fall outside 1 to 9 and yield the heading with nothing after it.
    const std::pair<int, QString> cases[] = {
        {1, "Le fichier<br><br>" + name + "<br>est introuvable"},
        {2, "Le fichier<br><br>" + name +
                "<br><br>semble avoir un codec DV non standard.<br>Pour voir la vidéo, essayez de "
                "corriger le codec \"DVSD\" en \"dvsd\"."},
        {3, "Le fichier<br><br>" + name + "<br><br>ne comprend que de l'audio"},
        {4, "Le fichier<br><br>" + name + "<br><br>ne semble pas être un fichier AVI correct"},
        {5, "Le fichier<br><br>" + name + "<br><br>ne semble pas être un fichier DV correct"},
        {6, noDecoder + "On peut cependant écouter l'Audio</i>"},
        {7, noDecoder + "Audio inconnu</i>"},
        {8, noDecoder + "Pas d'Audio</i>"},
        {9, QStringLiteral("Interruption temporaire de la vidéo<br>pour exécuter une "
                           "commande<br><br><b><color blue>plage.avi</color></b>")},
        {0, QString()},
        {42, QString()},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(VideoMessageText(code, *file), kHeading + text) << "code " << code;
}

// Renders the heading through a TLinkEdit rather than comparing markup. Its three leading breaks
// become three line ends, and the two trailing breaks become two.
TEST(VideoMessages, TheHeadingRendersAsThreeEmptyLinesThenTheWordsAtFourteenPoints) {
    TLinkEdit edit;
    edit.SetRichText(VideoMessageHeading());
    EXPECT_EQ(edit.PlainText(u"\n"), QStringLiteral("\n\n\nVidéo non disponible\n\n"));
}

// The view is shown at 600 x 600, so that isVisible reflects each child's own shown or hidden
// state. An unshown parent would make every child read as invisible.
class VueFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(600, 600);
        view.show();
    }
    TVueFrame view;
};

// PlaceVideo lays the picture out for the active record before any state is chosen. The assertions
// then check which controls each of the three states leaves on screen.
TEST_F(VueFrameTest, TheThreeStatesSwitchTheControlsOfThePicture) {
    view.SetActiveFichier(Record(QStringLiteral("/v/a.avi")));
    view.PlaceVideo();

    // Unavailable shows the message and its backing panel. It hides the slider, the position label
    // and the corner handle Shape1.
    view.ShowUnavailable(1);
    EXPECT_EQ(view.State(), TVueFrame::TState::Unavailable);
    EXPECT_TRUE(view.rxVue()->isVisible());
    EXPECT_TRUE(view.Panel1()->isVisible());
    EXPECT_FALSE(view.tb()->isVisible());
    EXPECT_FALSE(view.labTimeStamp()->isVisible());
    EXPECT_FALSE(view.Shape1()->isVisible());
    EXPECT_TRUE(view.rxVue()->PlainText(u"\n").contains(QStringLiteral("est introuvable")));

    // Over a picture whose sound plays, the slider and the position stay.
    view.ShowNotice(6);
    // Code 6 is the case where the audio can still be heard. The Notice state therefore keeps tb
    // and labTimeStamp over the message.
    EXPECT_EQ(view.State(), TVueFrame::TState::Notice);
    EXPECT_TRUE(view.rxVue()->isVisible());
    EXPECT_TRUE(view.tb()->isVisible());
    EXPECT_TRUE(view.labTimeStamp()->isVisible());
    EXPECT_FALSE(view.Shape1()->isVisible());

    // Back to Video: the message goes away and the corner handle returns.
    view.ShowVideo();
    EXPECT_EQ(view.State(), TVueFrame::TState::Video);
    EXPECT_FALSE(view.rxVue()->isVisible());
    EXPECT_TRUE(view.Shape1()->isVisible());
}

// The message text is built from the active record. With no record, ShowUnavailable(9) leaves the
// previous code 4 text in place instead of clearing it.
TEST_F(VueFrameTest, WithoutAnActiveFileTheMessageKeepsItsText) {
    view.SetActiveFichier(Record(QStringLiteral("/v/a.avi")));
    view.ShowUnavailable(4);
    const QString before = view.rxVue()->RichText();
    view.SetActiveFichier(nullptr);
    view.ShowUnavailable(9);
    EXPECT_EQ(view.rxVue()->RichText(), before);
}

// Code 0 gives the bare heading, which is enough to check the layout of the message within the
// picture.
TEST_F(VueFrameTest, APalPictureIsFittedInTheFrameLessItsMarginsAndTheMessageCentredInIt) {
    view.SetActiveFichier(Record(QStringLiteral("/v/a.avi")));
    view.PlaceVideo();
    view.ShowUnavailable(0);
    // Worked numbers: the box runs from x 25 to 575, so it is 550 wide. The height is 550 * 540 /
    // 720 = 412.5, kept as 412.
    const QRect video = view.VideoRect();
    // 720 x 540 in the box 25..575 across: 550 wide and 412 high, centred
    // in the height that the position label leaves.
    EXPECT_EQ(video.left(), 25);
    EXPECT_EQ(video.width(), 550);
    EXPECT_EQ(video.height(), 412);
    EXPECT_EQ(view.Panel1()->geometry(), video);
    EXPECT_TRUE(video.contains(view.rxVue()->geometry())) << "the message stays in the picture";
    EXPECT_NEAR(view.rxVue()->geometry().center().x(), video.center().x(), 1);
    EXPECT_TRUE(test::SavePicture(view, QStringLiteral("main-video-message")));
}

// Each control is placed relative to VideoRect, where bottom() + 1 and right() + 1 are the first
// row and column outside the picture. The slider sits 30 above the picture and is 8 wider on each
// side. The label sits 4 below it. The overlay sliders and the handle overlap its lower and right
// edges by 4.
TEST_F(VueFrameTest, TheSlidersTheLabelAndTheHandleFollowTheVideoRectangle) {
    view.SetActiveFichier(Record(QStringLiteral("/v/a.avi")));
    view.PlaceVideo();
    view.ShowVideo();
    const QRect video = view.VideoRect();
    EXPECT_EQ(view.vw()->geometry(), video);
    EXPECT_EQ(view.tb()->geometry().top(), video.top() - 30);
    EXPECT_EQ(view.tb()->geometry().left(), video.left() - 8);
    EXPECT_EQ(view.tb()->width(), video.width() + 16);
    EXPECT_EQ(view.labTimeStamp()->geometry().top(), video.bottom() + 1 + 4);
    EXPECT_EQ(view.incrustHorz()->geometry().top(), video.bottom() + 1 - 4);
    EXPECT_EQ(view.incrustHorz()->width(), video.width() + 16);
    EXPECT_EQ(view.incrustVert()->geometry().left(), video.right() + 1 - 4);
    EXPECT_EQ(view.incrustVert()->height(), video.height() + 16);
    EXPECT_EQ(view.Shape1()->pos(), QPoint(video.right() + 1 - 4, video.bottom() + 1 - 4));

    // Editing the overlay shows its two sliders instead of the position;
    // the vertical one has its top at 1000, the anchor counts from the top.
    EXPECT_FALSE(view.incrustHorz()->isVisible());
    // The callbacks record only the values they receive, so an unexpected call shows up as an
    // extra element.
    std::vector<int> xs, ys;
    view.OnIncrustX = [&](int x) { xs.push_back(x); };
    view.OnIncrustY = [&](int y) { ys.push_back(y); };
    // Setting the position programmatically moves the sliders without calling OnIncrustX or
    // OnIncrustY. The vertical slider is inverted: 1000 - 920 gives the value 80.
    view.SetIncrustPosition(920, 920);
    EXPECT_TRUE(xs.empty() && ys.empty()) << "placing the sliders tells nobody";
    EXPECT_EQ(view.incrustVert()->value(), 80);
    view.SetIncrustEditing(true);
    EXPECT_TRUE(view.incrustHorz()->isVisible());
    EXPECT_TRUE(view.incrustVert()->isVisible());
    EXPECT_FALSE(view.labTimeStamp()->isVisible());
    // Moving the sliders does call back. The vertical value 700 is reported as 1000 - 700 = 300,
    // measured from the top.
    view.incrustHorz()->setValue(300);
    view.incrustVert()->setValue(700);
    EXPECT_EQ(xs, std::vector<int>{300});
    EXPECT_EQ(ys, std::vector<int>{300});
    view.SetIncrustEditing(false);
    EXPECT_FALSE(view.incrustHorz()->isVisible());
    EXPECT_TRUE(view.labTimeStamp()->isVisible());
}

// Before any picture arrives, the rectangle follows the record's 4:3 size.
TEST_F(VueFrameTest, ThePictureFillsTheRectangleOfItsDisplayAspect) {
    // A record of PAL 4:3 (720 x 540 as shown) whose pictures are 16:9:
    // 720 x 576 stored pixels 64/45 as wide as high. The picture decides.
    view.SetActiveFichier(Record(QStringLiteral("/v/large.avi")));
    view.PlaceVideo();
    view.ShowVideo();
    EXPECT_NEAR(double(view.VideoRect().width()) / view.VideoRect().height(), 4.0 / 3, 0.01);

    // The stored 720 x 576 pixels, each 64/45 as wide as high, make 720 * 64 / 45 = 1024 by 576,
    // which is 16:9. At the limiting width of 550 the height becomes 550 * 9 / 16, about 309.
    TPreviewPicture picture;
    picture.PixelAspect = 64.0 / 45;
    picture.Image = QImage(720, 576, QImage::Format_RGB888);
    picture.Image.fill(QColor(200, 40, 90));
    // A column of another colour on the right edge of the stored picture
    // lands on the right edge of the rectangle: no black bar, no crop.
    for (int y = 0; y < 576; ++y)
        for (int x = 712; x < 720; ++x) picture.Image.setPixelColor(x, y, QColor(0, 200, 0));
    view.ShowPicture(picture);
    const QRect video = view.VideoRect();
    EXPECT_NEAR(double(video.width()) / video.height(), 16.0 / 9, 0.01);
    EXPECT_EQ(video.width(), 550) << "the width is what limits a wide picture";
    EXPECT_EQ(view.vw()->geometry(), video);
    const QImage shown = view.vw()->grab().toImage();
    ASSERT_EQ(shown.size(), video.size());
    // Samples the top-left, the bottom middle and the right edge, staying a few pixels inside each
    // border.
    EXPECT_EQ(shown.pixelColor(2, 2), QColor(200, 40, 90));
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() - 3), QColor(200, 40, 90));
    EXPECT_EQ(shown.pixelColor(shown.width() - 2, shown.height() / 2), QColor(0, 200, 0));
    EXPECT_TRUE(test::SavePicture(view, QStringLiteral("main-video-picture")));

    // In the place of the picture, a message hides it and forgets it.
    view.ShowUnavailable(4);
    EXPECT_FALSE(view.vw()->isVisible());
    EXPECT_TRUE(view.vw()->Picture().isNull());
}

// EnterFullScreen reparents vw onto the backing widget, and LeaveFullScreen moves it back to the
// view at VideoRect.
TEST_F(VueFrameTest, FullScreenPutsTheVideoWindowOnTheBackingWindowAndBack) {
    view.SetActiveFichier(Record(QStringLiteral("/v/a.avi")));
    view.PlaceVideo();
    view.ShowVideo();
    QWidget backing;
    backing.resize(1280, 800);
    view.EnterFullScreen(&backing);
    EXPECT_TRUE(view.FullScreen());
    EXPECT_EQ(view.vw()->parentWidget(), &backing);
    // 4:3 on a 16:10 screen: the full height, centred across.
    EXPECT_EQ(view.vw()->geometry(), QRect(107, 0, 1066, 800));
    view.LeaveFullScreen();
    EXPECT_FALSE(view.FullScreen());
    EXPECT_EQ(view.vw()->parentWidget(), &view);
    EXPECT_EQ(view.vw()->geometry(), view.VideoRect());
}

// The panel is 296 x 208, and ALongNameShrinksItsFontButNeverBelowEightPoints later checks that
// the minimum width hint stays within that 296. The record fills every field the labels and the
// copy menu read.
class BaseFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel.resize(296, 208);
        panel.show();
        record = Record(QStringLiteral("/v/Vacances.avi"));
        record->Datecode = 38180.5;  // 12 July 2004 at noon
        record->DatecodeText = QStringLiteral("12/07/2004 12:00:00");
        record->IsDV = true;
        record->DvType = 2;
        record->Type2Iavs = true;
        record->ImageText = QStringLiteral("720 x 576 (Pal");
        record->AspectText = QStringLiteral(" 4x3)");
        record->DurationText = QStringLiteral("10s 00fr");
        record->AudioDurationText = QStringLiteral("10s 01fr");
        record->Fps = 25;
        record->AudioText = QStringLiteral("48000Hz 16 bits  stéréo");
        record->AudioFormatText = QStringLiteral("PCM 192000 octets/s");
        record->HasSrt = true;
    }
    TSettings settings;
    // settings is declared before panel, so it is constructed first; the panel's constructor
    // receives a reference to it.
    TBaseFrame panel{settings};
    std::shared_ptr<TaviFichier> record;
};

// Several labels join two record fields. The codec gets " (type 2 iavs)" from DvType and
// Type2Iavs, the image text is ImageText followed by AspectText, and the video duration is
// followed by the audio duration in parentheses. HasSrt shows labsrt; labscn stays hidden.
TEST_F(BaseFrameTest, TheValuesOfTheRecordFillTheLabels) {
    panel.ShowFichier(record);
    EXPECT_EQ(panel.LabNom()->text(), QStringLiteral("Vacances.avi"));
    EXPECT_EQ(panel.LabCodec()->text(), QStringLiteral("DVSD (type 2 iavs)"));
    EXPECT_EQ(panel.LabImage()->text(), QStringLiteral("720 x 576 (Pal 4x3)"));
    EXPECT_EQ(panel.LabDuree()->text(), QStringLiteral("10s 00fr (10s 01fr)"));
    EXPECT_EQ(panel.labFPS()->text(), QStringLiteral("25"));
    EXPECT_FALSE(panel.labscn()->isVisible());
    EXPECT_TRUE(panel.labsrt()->isVisible());
    EXPECT_FALSE(panel.labDecalage()->isVisible());
    EXPECT_TRUE(
        panel.Panel1()->toolTip().startsWith(QStringLiteral("Fichier  : /v/Vacances.avi\n")));

    // ClearFichier puts "---" back in the name label, empties the codec label and hides the
    // subtitle mark again.
    panel.ClearFichier();
    EXPECT_EQ(panel.LabNom()->text(), QStringLiteral("---"));
    EXPECT_TRUE(panel.LabCodec()->text().isEmpty());
    EXPECT_FALSE(panel.labsrt()->isVisible());
}

// A positive shift gets a "+" in front of its text. The negative text already carries its minus
// and is shown unchanged. A shift of 0 hides the label whatever the text.
TEST_F(BaseFrameTest, TheTimeShiftShowsItsSignAndHidesWhenThereIsNone) {
    panel.ShowTimeShift(1.0 / 24, QStringLiteral("1 heures"));
    EXPECT_TRUE(panel.labDecalage()->isVisible());
    EXPECT_EQ(panel.labDecalage()->text(), QStringLiteral("+1 heures"));
    panel.ShowTimeShift(-1.0 / 24, QStringLiteral("-1 heures"));
    EXPECT_EQ(panel.labDecalage()->text(), QStringLiteral("-1 heures"));
    panel.ShowTimeShift(0, QString());
    EXPECT_FALSE(panel.labDecalage()->isVisible());
}

// Separators are written as "-" so that the menu's whole layout can be compared as one list: seven
// value entries, then four file entries.
TEST_F(BaseFrameTest, TheCopyMenuCopiesEachValueAndTheNamesAsTheFileSystemSpellsThem) {
    panel.ShowFichier(record);
    QStringList items;
    for (QAction* item : panel.CopierMenu()->actions())
        items << (item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(items,
              (QStringList{"Copier le datecode", "Copier le timecode", "Copier le codec",
                           "Copier la taille d'image", "Copier la durée", "Copier le fps",
                           "Copier l'audio", "-", "Copier le nom complet", "Copier le nom court",
                           "Copier la date du fichier", "Copier la taille du fichier"}));
    // The audio entry joins the two audio texts with a carriage return.
    EXPECT_EQ(panel.CopyText(QStringLiteral("Copier l'audio")),
              QStringLiteral("48000Hz 16 bits  stéréo\rPCM 192000 octets/s"));
    // A lower-cased path names no file on Linux.
    EXPECT_EQ(panel.CopyText(QStringLiteral("Copier le nom complet")),
              QStringLiteral("/v/Vacances.avi"));
    EXPECT_EQ(panel.CopyText(QStringLiteral("Copier le nom court")),
              QStringLiteral("Vacances.avi"));

    // Index 2 is "Copier le codec". Triggering it puts the same text as LabCodec on the system
    // clipboard.
    panel.CopierMenu()->actions().at(2)->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("DVSD (type 2 iavs)"));
}

// A name too wide for the label gets a smaller pixel size than the 13 this test compares against.
// The floor is 8 points converted to pixels with the panel's logical DPI; at 96 DPI, 8 * 96 / 72
// gives 10.
TEST_F(BaseFrameTest, ALongNameShrinksItsFontButNeverBelowEightPoints) {
    record->ShortName =
        QStringLiteral("Un nom de fichier bien trop long pour la ligne du titre.avi");
    panel.ShowFichier(record);
    const int shrunk = panel.LabNom()->font().pixelSize();
    EXPECT_LT(shrunk, 13);
    EXPECT_GE(shrunk, 8 * panel.logicalDpiY() / 72);

    // 300 characters cannot fit even at the floor, so the size sits exactly at 8 points in pixels.
    record->ShortName = QString(300, QLatin1Char('x')) + QStringLiteral(".avi");
    panel.ShowFichier(record);
    EXPECT_EQ(panel.LabNom()->font().pixelSize(), 8 * panel.logicalDpiY() / 72);
    // The name never widens the column.
    EXPECT_LE(panel.minimumSizeHint().width(), 296);
}

// The gauge is hidden until StartProgress. A report of 2000 against a maximum of 1000 leaves the
// value at 1000. EndProgress hides it again.
TEST_F(BaseFrameTest, TheGaugeShowsOnlyWhileACommandReportsProgress) {
    EXPECT_FALSE(panel.Gauge1()->isVisible());
    panel.StartProgress(1000);
    EXPECT_TRUE(panel.Gauge1()->isVisible());
    panel.SetProgress(2000);
    EXPECT_EQ(panel.Gauge1()->value(), 1000);
    panel.EndProgress();
    EXPECT_FALSE(panel.Gauge1()->isVisible());
}

// Fills the panel with every optional text at once — record, a long time shift and the gauge —
// then checks that no label is cut short.
TEST_F(BaseFrameTest, NoTextIsClipped) {
    panel.ShowFichier(record);
    panel.ShowTimeShift(1.5, QStringLiteral("1 jours 12h 00m 00s"));
    panel.StartProgress(10);
    EXPECT_EQ(test::ClippedTexts(panel), QStringList());
    EXPECT_TRUE(test::SavePicture(panel, QStringLiteral("main-information-panel")));
}

// The word is singular for 0 and 1 and plural from 2 onward, and the sort order name follows after
// " - ".
TEST(ListeFrame, TheCountsTellTheSelectedAndTheTotalWithTheOrder) {
    EXPECT_EQ(TListeFrame::CountsText(1, 12, QStringLiteral("Tri alphabétique")),
              QStringLiteral("1 fichier sur 12 - Tri alphabétique"));
    EXPECT_EQ(TListeFrame::CountsText(0, 3, QStringLiteral("Tri alphabétique")),
              QStringLiteral("0 fichier sur 3 - Tri alphabétique"));
    EXPECT_EQ(TListeFrame::CountsText(2, 3, QStringLiteral("Tri selon la taille")),
              QStringLiteral("2 fichiers sur 3 - Tri selon la taille"));
}

// SetText puts the extension into the sentence about which files are kept. The edit must be at
// least as high as its document at its own width, or the last lines would be cut.
TEST(VideFrame, ThePageTellsHowToFillTheListAndFitsItsText) {
    TVideFrame page;
    page.SetText(QStringLiteral(".avi"));
    page.show();
    const QString text = page.LinkEdit1()->PlainText(u"\n");
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("Glissez par drag & drop un ou plusieurs fichiers sur cette fenêtre.\n\n")));
    EXPECT_TRUE(
        text.contains(QStringLiteral("Seuls les fichiers .avi seront traités, les autres seront "
                                     "ignorés.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Shift+Ctrl+F7")));
    // The whole text is shown: its label is as high as the text.
    EXPECT_GE(page.LinkEdit1()->height(),
              TextHeight(*page.LinkEdit1()->document(), page.LinkEdit1()->width()));
    EXPECT_LT(page.height(), 600) << "the page is as high as its text and picture";
}

}  // namespace
}  // namespace tavrel
