// The overlay settings window against a real overlay and a real datecode
// reader standing in for the preview: each control sets its setting and
// reaches the overlay, the settings' handlers bring the controls in step,
// values the overlay cannot take are refused or held and never kept, the
// samples follow the video and the formats, and every change shows at once
// on the paused picture, drawn as the overlay draws it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <vector>

#include "UIFormFixture.h"
#include "UiTestSupport.h"
#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "dv/DvSceneDetect.h"
#include "filters/Superposer.h"
#include "framework/CheckAction.h"
#include "framework/OmbrixPreferences.h"
#include "framework/SettingActions.h"
#include "framework/ValueActions.h"
#include "scenes/TextCodes.h"
#include "support/DvFrameFactory.h"
#include "support/FrenchSettings.h"
#include "ui/dialogs/ColourButton.h"
#include "ui/dialogs/EditIncrustForm.h"
#include "ui/main/UIActions.h"

namespace tavrel {
namespace {

// PAL frame size, used for the paused picture, the DV frame's overlay and the overlay's streaming.
constexpr int kWidth = 720;
constexpr int kHeight = 576;

// Its datecode and timecode texts match the DV frame FakePreview reads. The file name gives %F as
// "Vacances" and the codec gives %C as "dvsd" in the custom patterns.
std::shared_ptr<TaviFichier> MakeVideo() {
    auto v = std::make_shared<TaviFichier>(QStringLiteral("/films/2003/Vacances.avi"),
                                           TaviFichier::TUnanalysed{});
    v->Fps = 25;
    v->Codec = QStringLiteral("dvsd");
    v->ImageText = QStringLiteral("720 x 576 (Pal");
    v->AspectText = QStringLiteral(" 4x3)");
    v->Width = kWidth;
    v->Height = kHeight;
    v->DurationText = QStringLiteral("1mn 00s 00fr");
    v->Datecode = test::DateTimeAt(2003, 7, 14, 10, 12, 45);
    v->DatecodeText = QStringLiteral(" 14/07/2003 10:12:45");
    v->TimecodeText = QStringLiteral("0:54:32:10");
    return v;
}

// Pictures in failures: their size and how many pixels differ is enough.
bool Same(const QImage& a, const QImage& b) {
    return a == b;
}

// Points at the QImage's own pixel buffer, with its row stride, so Transform draws straight into
// the image.
TRgbPicture View(QImage& picture) {
    return TRgbPicture{picture.bits(), picture.width(), picture.height(), picture.bytesPerLine()};
}

// What the preview would be, paused on a frame: a datecode reader that has
// read one DV frame, the overlay behind it sharing its line source, and the
// picture drawn again at each refresh.
struct FakePreview {
    FakePreview() {
        // A gradient instead of a flat colour, so wherever the overlay draws, the picture changes.
        frame = QImage(kWidth, kHeight, QImage::Format_RGB888);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.setPixelColor(x, y, QColor(40 + x % 60, 70 + y % 50, 110));
        test::TFrameSpec recipe;
        recipe.Datecode = test::Datecode(2003, 7, 14, 10, 12, 45);
        recipe.Timecode = TTimecode{0, 54, 32, 10};
        // One DV frame whose datecode and timecode are the video's; after the reader has processed
        // it, it has a current frame to show.
        const std::vector<std::uint8_t> dv = test::MakeFrame(recipe);
        reader->StartStreaming(400000);
        reader->ProcessSample(dv);
        overlay.StartStreaming(kWidth, kHeight, 400000);
    }
    // When rendererGone is set, both Renderer and Reader return null, as happens when no video is
    // loaded.
    TOverlayTarget Target() {
        TOverlayTarget t;
        t.Renderer = [this] { return rendererGone ? nullptr : &overlay; };
        t.Reader = [this] { return rendererGone ? nullptr : reader.get(); };
        // Display settings go into the line source that the reader and the overlay share, so the
        // next drawing uses the new patterns and formats.
        t.SetDisplaySettings = [this](const TDisplaySettings& s) {
            lines->SetSettings(s);
            ++displaySettings;
        };
        // Each refresh is counted and draws the picture again, so a test can compare the picture
        // after every change.
        t.RefreshPicture = [this] {
            ++refreshes;
            Render();
        };
        t.ShownVideo = [this] { return video; };
        // The samples of a video without a datecode take this time: 2024-01-02 03:04:05.
        t.Now = [] { return test::DateTimeAt(2024, 1, 2, 3, 4, 5); };
        return t;
    }
    void Render() {
        // Copying the clean frame each time means the overlay draws on the bare picture, not on
        // top of its last drawing.
        shown = frame.copy();
        EXPECT_TRUE(overlay.Transform(View(shown))) << overlay.LastError().toStdString();
    }

    // Declaration order is construction order: the line source first, then the reader built on it,
    // then the overlay built on both.
    std::shared_ptr<TOverlayLines> lines = std::make_shared<TOverlayLines>();
    std::shared_ptr<Tdv_sceneDetect> reader = std::make_shared<Tdv_sceneDetect>(lines);
    Tdv_Superposer overlay{reader, lines};
    std::shared_ptr<const TaviFichier> video = MakeVideo();
    QImage frame;
    QImage shown;
    int refreshes = 0;
    int displaySettings = 0;
    bool rendererGone = false;
};

// The main window's actions of the overlay settings, with the window bound
// to them and to the fake preview.
class OverlayEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        // French formats, so date samples read "lundi 14 juillet 2003" and the tests can compare
        // exact text.
        SetDefaultFormatSettings(test::FrenchFormatSettings());
        TFontValue font;
        font.Name = QStringLiteral("Arial");
        font.Size = 16;
        font.Color = QColorToColorValue(Qt::white);
        fontAction.SetDefaultValue(font);
        fontAction.SetValue(font);
        border.SetValue(2);
        // Positions run from 0 to 1000: 1500 is held to 1000, and 500 is the middle that the
        // subtitle placement takes.
        x.SetValue(920);
        y.SetValue(920);
        // The overlay is shown, so changes redraw the picture; unchecking it stops the redrawing.
        afficher.SetChecked(true);
        // The form is built on the same settings store that the TSettingAction members write, so
        // both read one value, such as the alignment.
        form = std::make_unique<TEditIncrustForm>(settings);
        form->SetTarget(preview.Target());
        form->Bind(Actions());
    }
    TEditIncrustActions Actions() {
        TEditIncrustActions a;
        a.IncrustFont = &fontAction;
        a.WhatIncrust = &what;
        a.WhenIncrust = &when;
        a.DureeIncrustation = &duree;
        a.BorderSize = &border;
        a.IncrustPerso1 = &perso1;
        a.IncrustPerso2 = &perso2;
        a.FormatDatecode1 = &format1;
        a.FormatDatecode2 = &format2;
        a.IncrustX = &x;
        a.IncrustY = &y;
        a.EditerIncrust = &editer;
        a.AfficherIncrustation = &afficher;
        a.DecalageDisplay = &decalage;
        return a;
    }
    // Reads back what actually reached the overlay and the line source, not what the actions hold.
    TSuperposerSettings Overlay() const { return preview.overlay.Settings(); }
    std::shared_ptr<const TDisplaySettings> Lines() const { return preview.lines->Settings(); }

    // Types text into a field as the user does, then Enter.
    static void TypeAndEnter(QLineEdit* edit, const QString& text) {
        // Selecting everything first makes the typed text replace the field; Enter then commits
        // it, as the user does.
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Declared before the actions that take it in their constructors, so it already exists when
    // they are built.
    TSettings settings;
    FakePreview preview;
    TFontAction fontAction;
    TSettingAction<int> what{keys::WhatIncrust, settings};
    TSettingAction<int> when{keys::WhenIncrust, settings};
    TSettingAction<int> duree{keys::DureeIncrustation, settings};
    TIntegerAction border;
    TSettingAction<QString> perso1{keys::IncrustPerso1, settings};
    TSettingAction<QString> perso2{keys::IncrustPerso2, settings};
    TSettingAction<QString> format1{keys::FormatDatecode1, settings};
    TSettingAction<QString> format2{keys::FormatDatecode2, settings};
    TIntegerAction x;
    TIntegerAction y;
    TCheckAction editer;
    TCheckAction afficher;
    TSettingAction<double> decalage{keys::DecalageDisplay, settings};
    // Last member, so it is destroyed first, while the actions and the preview it points to still
    // exist.
    std::unique_ptr<TEditIncrustForm> form;
};

TEST_F(OverlayEditor, WindowAndTheTextsOfItsControls) {
    EXPECT_EQ(form->windowTitle(), "Editer l'incrustation");
    // Qt::Tool shares flag bits with Qt::Window and Qt::Dialog, so the test masks with the whole
    // Tool value and compares it.
    EXPECT_EQ((form->windowFlags() & Qt::Tool), Qt::Tool);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form->isModal());

    QStringList sizes;
    for (int i = 0; i < form->cbSize()->count(); ++i) sizes << form->cbSize()->itemText(i);
    // "auto" comes first, then the fixed point sizes.
    EXPECT_EQ(sizes.join(' '), "auto 8 9 10 11 12 14 16 18 20 22 24 26 28 36 48 72");
    QStringList list1, list2;
    for (int i = 0; i < form->cbDatecode(1)->count(); ++i) {
        list1 << form->cbDatecode(1)->itemText(i);
        list2 << form->cbDatecode(2)->itemText(i);
    }
    EXPECT_EQ(list1.join('|'), "ddddd|tt|dddddd|ddddd tt|dddddd tt|d mmm yyyy");
    EXPECT_EQ(list2.join('|'), "tt|ddddd|dddddd|ddddd t|dddddd tt|d mmm yyyy");
    QStringList borders;
    for (QAction* item : form->BorderMenu()->actions()) borders << item->text();
    EXPECT_EQ(borders.join('|'), "Aucun bord|1 pixel|2 pixels|3 pixels|4 pixels|5 pixels");
    QStringList whens;
    for (int i = 0; i < 4; ++i) whens << form->WhenButton(i)->text();
    EXPECT_EQ(whens.join('|'),
              "en permanence|une seule fois|à chaque nouvelle scène|à chaque nouveau jour");
    EXPECT_EQ(form->gbQuand()->title(), "Quand incruster?");

    // The expected tooltips keep their \r\n line breaks, so the comparison also checks where each
    // hint wraps.
    const std::pair<QWidget*, const char*> hints[] = {
        {form->FontComboBox1(), "Police de l'incrustation"},
        {form->cbSize(),
         "Taille de l'incrustation.\r\nOn peut choisir \"auto\" pour une police adaptée à la "
         "taille de la vidéo."},
        {form->tbBold(), "Incruster en Gras"},
        {form->tbItalic(), "Incruster en italiques"},
        {form->tbUnderline(), "Souligner le texte incrusté"},
        {form->ColorButton(), "Choisir la couleur de la police d'incrustation"},
        {form->tbRightAlign(), "Aligner les deux lignes à droite"},
        {form->tbCenter(), "Centrer les deux lignes  l'une sur l'autre"},
        {form->tbLeftAlign(), "Aligner les 2 lignes à gauche"},
        {form->tbSousTitre(),
         "Centrer l'incrustation dans l'image\r\ncomme si c'était un sous-titre"},
        {form->tbBorder(),
         "Définir la taille de la bordure qui entoure l'incrustation\r\npour permettre un "
         "contraste sur tous les fonds."},
        {form->tbSetContent(0), "Sélectionner l'incrustation du datecode"},
        {form->tbSetContent(1), "Sélectionner l'incrustation du timecode"},
        {form->tbSetContent(2),
         "Sélectionner l'incrustation personnalisée\r\nselon les modèles indiqués."},
        {form->tbRowContent(0), "Cliquez pour incruster le datecode"},
        {form->tbRowContent(1), "Cliquez pour incruster le timecode"},
        {form->tbRowContent(2),
         "Cliquez pour une incrustation personnalisée\r\ndéfinie par les modèles ci-dessus."},
        {form->cbDatecode(1), "Choisir le format du datecode pour la 1ère ligne"},
        {form->cbDatecode(2), "Choisir le format du datecode pour la 2ème ligne"},
        {form->edPerso(1), "Définir le modèle de l'incrustation pour la 1ère ligne"},
        {form->edPerso(2), "Définir le modèle de l'incrustation pour la 2ème ligne"},
        {form->gbQuand(),
         "Indiquez quand l'incrustation doit se produire.\r\nSi ce n'est pas permanent, alors la "
         "durée sera chaque fois celle indiquée en secondes."},
    };
    // On a failure the control's object name shows which hint differs.
    for (const auto& [control, hint] : hints)
        EXPECT_EQ(control->toolTip(), QString::fromUtf8(hint))
            << control->objectName().toStdString();
    EXPECT_TRUE(form->Explanation()->text().startsWith(
        "Indiquez les formats pour incruster le datecode. Le format du timecode"));
    EXPECT_TRUE(form->Explanation()->text().endsWith("%A = format audio "));
    EXPECT_TRUE(form->Explanation()->font().italic());
    EXPECT_TRUE(form->CtrlNotice()->text().startsWith("Quand ce panneau est visible ajoutez CTRL"));
}

// Each control, worked as the user works it, sets its setting, and the
// setting's handler hands the change to the overlay, the reader or the line
// source.
TEST_F(OverlayEditor, EachControlSetsItsSettingAndReachesThePreview) {
    form->FontComboBox1()->setCurrentFont(QFont(QStringLiteral("DejaVu Serif")));
    EXPECT_EQ(fontAction.Value().Name, "DejaVu Serif");
    EXPECT_EQ(Overlay().Font.Family, "DejaVu Serif");

    // A size typed into the combo's own field is taken when Enter is pressed.
    TypeAndEnter(form->cbSize()->lineEdit(), QStringLiteral("24"));
    EXPECT_EQ(fontAction.Value().Size, 24);
    EXPECT_EQ(Overlay().Font.Size, 24);
    // Emitting textActivated stands in for picking "auto" from the list; "auto" is stored as size
    // -1.
    emit form->cbSize()->textActivated(QStringLiteral("auto"));
    EXPECT_EQ(fontAction.Value().Size, -1);
    EXPECT_EQ(Overlay().Font.Size, -1);
    EXPECT_EQ(form->cbSize()->currentText(), "auto") << "shown again by the setting's handler";

    form->tbBold()->click();
    form->tbUnderline()->click();
    EXPECT_TRUE(fontAction.Value().Bold);
    EXPECT_FALSE(fontAction.Value().Italic);
    EXPECT_TRUE(fontAction.Value().Underline);
    EXPECT_TRUE(Overlay().Font.Bold && Overlay().Font.Underline && !Overlay().Font.Italic);
    form->ColorButton()->PaletteEntry(QColor(255, 255, 0))->click();
    EXPECT_EQ(ColorValueToQColor(fontAction.Value().Color), QColor(255, 255, 0));
    EXPECT_EQ(Overlay().Font.Color, QColor(255, 255, 0));
    // Replacing the chooser returns (1,2,3) at once, so "other colours" can be tested without a
    // colour dialog opening.
    form->ColorButton()->SetOtherColourChooser([](const QColor&) { return QColor(1, 2, 3); });
    form->ColorButton()->OtherColoursAction()->trigger();
    EXPECT_EQ(Overlay().Font.Color, QColor(1, 2, 3));
    EXPECT_EQ(form->WorkingFont(), fontAction.Value());

    // Alignment: the window's own value, read by the burn-in.
    const std::pair<QToolButton*, int> aligns[] = {
        {form->tbLeftAlign(), 0}, {form->tbCenter(), 1}, {form->tbRightAlign(), 2}};
    // Left, centre and right are 0, 1 and 2. Each one reaches the setting, the overlay and the
    // checked button, and redraws the picture.
    for (const auto& [button, alignment] : aligns) {
        const int refreshes = preview.refreshes;
        button->click();
        EXPECT_EQ(form->OverlayAlignment(), alignment);
        EXPECT_EQ(settings.Get(keys::OverlayAlignment), alignment) << "the burn-in reads it there";
        EXPECT_EQ(Overlay().Alignment, alignment);
        EXPECT_TRUE(button->isChecked());
        EXPECT_GT(preview.refreshes, refreshes);
    }
    // The subtitle placement takes the middle of the picture.
    form->tbSousTitre()->click();
    EXPECT_EQ(form->OverlayAlignment(), 3);
    EXPECT_EQ(x.Value(), 500);
    EXPECT_EQ(Overlay().X, 500);
    EXPECT_EQ(Overlay().Alignment, 3) << "moving X to 500 must not leave the subtitle placement";
    EXPECT_TRUE(form->tbSousTitre()->isChecked());
    // Moving the position then leaves it for the centred placement, in the
    // window (and so for a burn-in) as on the overlay.
    x.SetValue(700);
    EXPECT_EQ(form->OverlayAlignment(), 1);
    EXPECT_EQ(settings.Get(keys::OverlayAlignment), 1);
    EXPECT_TRUE(form->tbCenter()->isChecked());
    EXPECT_EQ(Overlay().Alignment, 1);
    EXPECT_EQ(Overlay().X, 700);

    // The index of a menu entry is its border width in pixels: entry 0 is "Aucun bord", entry 4 is
    // 4 pixels.
    form->BorderMenu()->actions().at(4)->trigger();
    EXPECT_EQ(border.Value(), 4);
    EXPECT_EQ(Overlay().BorderSize, 4);
    EXPECT_EQ(form->tbBorder()->text(), "4");
    form->BorderMenu()->actions().at(0)->trigger();
    EXPECT_EQ(Overlay().BorderSize, 0);
    EXPECT_EQ(form->tbBorder()->text(), "0");

    // Content: the bar's buttons and the rows' buttons set the same setting.
    form->tbSetContent(1)->click();
    EXPECT_EQ(what.Value(), 1);
    EXPECT_EQ(settings.Get(keys::WhatIncrust), 1);
    EXPECT_EQ(Lines()->Line1Pattern, "");
    EXPECT_EQ(Lines()->Line2Pattern, "%T");
    EXPECT_TRUE(form->tbRowContent(1)->isChecked());
    form->tbRowContent(2)->click();
    EXPECT_EQ(what.Value(), 2);
    EXPECT_TRUE(form->tbSetContent(2)->isChecked());
    EXPECT_EQ(Lines()->Line1Pattern, "Votre modèle ici");
    EXPECT_EQ(Lines()->Line2Pattern, "avec datecode=%D2, timecode=%T, etc...");

    // The custom patterns, at every keystroke, expanded for the video shown.
    form->edPerso(1)->setFocus();
    form->edPerso(1)->selectAll();
    QTest::keyClicks(form->edPerso(1), QStringLiteral("%F"));
    EXPECT_EQ(perso1.Value(), "%F");
    EXPECT_EQ(Lines()->Line1Pattern, "Vacances");
    QTest::keyClicks(form->edPerso(1), QStringLiteral(" %D"));
    EXPECT_EQ(settings.Get(keys::IncrustPerso1), "%F %D");
    EXPECT_EQ(Lines()->Line1Pattern, "Vacances %D1");

    // An edited text in the format combo counts just like a choice from its list.
    form->cbDatecode(1)->setEditText(QStringLiteral("dddddd"));
    EXPECT_EQ(settings.Get(keys::FormatDatecode1), "dddddd");
    EXPECT_EQ(Lines()->FormatDatecode1, "dddddd");
    form->cbDatecode(2)->setCurrentIndex(5);
    EXPECT_EQ(format2.Value(), "d mmm yyyy");
    EXPECT_EQ(Lines()->FormatDatecode2, "d mmm yyyy");

    // Rule and duration reach the overlay and the reader.
    form->WhenButton(2)->click();
    EXPECT_EQ(when.Value(), 2);
    EXPECT_EQ(Overlay().When, 2);
    EXPECT_EQ(preview.reader->Mode(), 2);
    // The spaces are trimmed; 12 seconds at the video's 25 fps gives 300 frames on both the
    // overlay and the reader.
    TypeAndEnter(form->edDuree(), QStringLiteral(" 12 "));
    EXPECT_EQ(duree.Value(), 12);
    EXPECT_EQ(Overlay().DurationSeconds, 12);
    EXPECT_EQ(preview.overlay.DurationFrames(), 300);
    EXPECT_EQ(preview.reader->DisplayDurationFrames(), 300);
    // Text that is not a number is stored as 0, and the field is rewritten to show it.
    TypeAndEnter(form->edDuree(), QStringLiteral("deux"));
    EXPECT_EQ(duree.Value(), 0) << "a duration that does not read is 0";
    EXPECT_EQ(form->edDuree()->text(), "0");
}

// A change made elsewhere (a script, the command line, the settings at
// load) shows in the controls through the settings' handlers.
TEST_F(OverlayEditor, TheSettingsHandlersKeepTheControlsInStep) {
    TFontValue font = fontAction.Value();
    font.Name = QStringLiteral("DejaVu Sans Mono");
    font.Size = -1;
    font.Italic = true;
    font.Color = QColorToColorValue(QColor(255, 0, 0));
    // A single font value set from outside updates the family, the size ("auto" for -1), the
    // styles and the colour button.
    fontAction.SetValue(font);
    EXPECT_EQ(form->FontComboBox1()->currentText(), "DejaVu Sans Mono");
    EXPECT_EQ(form->cbSize()->currentText(), "auto");
    EXPECT_TRUE(form->tbItalic()->isChecked());
    EXPECT_FALSE(form->tbBold()->isChecked());
    EXPECT_EQ(form->ColorButton()->Colour(), QColor(255, 0, 0));
    EXPECT_EQ(Overlay().Font.Family, "DejaVu Sans Mono");

    // A family this computer lacks keeps its name in the list.
    font.Name = QStringLiteral("Police Absente");
    font.Size = 36;
    fontAction.SetValue(font);
    EXPECT_EQ(form->FontComboBox1()->currentText(), "Police Absente");
    EXPECT_EQ(form->cbSize()->currentText(), "36");

    // ApplyText takes a value as text, the way a script sets one.
    what.ApplyText(QStringLiteral("1"));
    EXPECT_TRUE(form->tbSetContent(1)->isChecked());
    EXPECT_TRUE(form->tbRowContent(1)->isChecked());
    when.ApplyText(QStringLiteral("3"));
    EXPECT_TRUE(form->WhenButton(3)->isChecked());
    EXPECT_EQ(preview.reader->Mode(), 3);
    duree.ApplyText(QStringLiteral("8"));
    EXPECT_EQ(form->edDuree()->text(), "8");
    border.ApplyText(QStringLiteral("5"));
    EXPECT_EQ(form->tbBorder()->text(), "5");
    EXPECT_TRUE(form->BorderMenu()->actions().at(5)->isChecked());
    perso2.SetValue(QStringLiteral("tc %T"));
    EXPECT_EQ(form->edPerso(2)->text(), "tc %T");
    format1.SetValue(QStringLiteral("yyyy"));
    EXPECT_EQ(form->cbDatecode(1)->currentText(), "yyyy");
    x.SetValue(100);
    y.SetValue(250);
    EXPECT_EQ(Overlay().X, 100);
    EXPECT_EQ(Overlay().Y, 250);
}

// The overlay takes only some values; one it cannot take is refused (the
// value in force stays) or held in range, in the action and the settings
// alike, so it is never saved.
TEST_F(OverlayEditor, BadValuesAreRefusedOrHeldAndNeverKept) {
    // For each case, kept reads where the value is held (the action or the settings) and onOverlay
    // reads what reached the preview; both must equal expected.
    struct Case {
        const char* what;
        std::function<void()> set;
        std::function<int()> kept;
        int expected;
        std::function<int()> onOverlay;
    };
    // The cases run in order on one fixture, so each starts from what the earlier ones left. The
    // border is still 2 from SetUp, the content and rule still 0. A position of 1500 is held to
    // 1000, -20 to 0, 1,000,000 seconds to 86400, and font size 0 becomes -1, "auto".
    const std::vector<Case> cases = {
        {"BorderSize 7", [&] { border.ApplyText("7"); }, [&] { return border.Value(); }, 2,
         [&] { return Overlay().BorderSize; }},
        {"BorderSize -1", [&] { border.SetValue(-1); }, [&] { return border.Value(); }, 2,
         [&] { return Overlay().BorderSize; }},
        {"WhatIncrust 5", [&] { what.ApplyText("5"); },
         [&] { return settings.Get(keys::WhatIncrust); }, 0, [&] { return what.Value(); }},
        {"WhenIncrust -1", [&] { when.SetValue(-1); },
         [&] { return settings.Get(keys::WhenIncrust); }, 0, [&] { return Overlay().When; }},
        {"WhenIncrust 4", [&] { when.SetValue(4); }, [&] { return when.Value(); }, 0,
         [&] { return int(preview.reader->Mode()); }},
        {"IncrustX 1500", [&] { x.SetValue(1500); }, [&] { return x.Value(); }, 1000,
         [&] { return Overlay().X; }},
        {"IncrustY -20", [&] { y.ApplyText("-20"); }, [&] { return y.Value(); }, 0,
         [&] { return Overlay().Y; }},
        {"DureeIncrustation 1000000", [&] { duree.SetValue(1000000); },
         [&] { return settings.Get(keys::DureeIncrustation); }, 86400,
         [&] { return Overlay().DurationSeconds; }},
        {"DureeIncrustation -3", [&] { duree.SetValue(-3); }, [&] { return duree.Value(); }, 0,
         [&] { return Overlay().DurationSeconds; }},
        {"font size 5000",
         [&] {
             TFontValue f = fontAction.Value();
             f.Size = 5000;
             fontAction.SetValue(f);
         },
         [&] { return fontAction.Value().Size; }, kMaxOverlayFontPoints,
         [&] { return Overlay().Font.Size; }},
        {"font size 0",
         [&] {
             TFontValue f = fontAction.Value();
             f.Size = 0;
             fontAction.SetValue(f);
         },
         [&] { return fontAction.Value().Size; }, -1, [&] { return Overlay().Font.Size; }},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(c.kept(), c.expected) << c.what;
        EXPECT_EQ(c.onOverlay(), c.expected) << c.what;
    }
    // The controls also show the values in force after the refused and held values: the duration
    // is "0" because -3 was held at 0.
    EXPECT_EQ(form->tbBorder()->text(), "2");
    EXPECT_TRUE(form->tbSetContent(0)->isChecked());
    EXPECT_TRUE(form->WhenButton(0)->isChecked());
    EXPECT_EQ(form->edDuree()->text(), "0");

    // A font without a name keeps the family in force.
    TFontValue nameless = fontAction.Value();
    nameless.Name.clear();
    fontAction.SetValue(nameless);
    EXPECT_EQ(fontAction.Value().Name, "Arial");

    // A size typed that is no size is refused: the list shows the size in
    // force again.
    TypeAndEnter(form->cbSize()->lineEdit(), QStringLiteral("grand"));
    EXPECT_EQ(fontAction.Value().Size, -1);
    EXPECT_EQ(form->cbSize()->currentText(), "auto");
    // A typed size above the limit is held to kMaxOverlayFontPoints, and the combo shows that
    // number.
    TypeAndEnter(form->cbSize()->lineEdit(), QStringLiteral("999"));
    EXPECT_EQ(fontAction.Value().Size, kMaxOverlayFontPoints);
    EXPECT_EQ(form->cbSize()->currentText(), QString::number(kMaxOverlayFontPoints));
    // Even a number beyond int's range is held to 86400.
    TypeAndEnter(form->edDuree(), QStringLiteral("99999999999"));
    EXPECT_EQ(duree.Value(), 86400);
}

TEST_F(OverlayEditor, TheSamplesFollowTheVideoAndTheFormats) {
    EXPECT_EQ(form->DatecodeSample()->text(), "14/07/2003\r\n10:12:45");
    EXPECT_EQ(form->TimecodeSample()->text(), "0:54:32:10");
    EXPECT_EQ(form->CustomSample()->text(),
              "Votre modèle ici\r\navec datecode=10:12:45, timecode=0:54:32:10, etc...");

    form->cbDatecode(1)->setEditText(QStringLiteral("dddddd"));
    // The quoted 'h' is literal text, so hh'h'nn gives 10h12.
    form->cbDatecode(2)->setEditText(QStringLiteral("hh'h'nn"));
    EXPECT_EQ(form->DatecodeSample()->text(), "lundi 14 juillet 2003\r\n10h12");
    perso1.SetValue(QStringLiteral("%F (%C) le %D"));
    EXPECT_EQ(form->CustomSample()->text(),
              "Vacances (dvsd) le lundi 14 juillet 2003\r\navec datecode=10h12, "
              "timecode=0:54:32:10, etc...");

    // Another video, without datecode: the samples take the current time.
    auto other = MakeVideo();
    // A datecode of 0 means none, so the samples take Now, 2024-01-02 03:04:05, formatted as
    // "mardi 2 janvier 2024" and "03h04". A timecode of "N/A" shows as zeros.
    other->Datecode = 0;
    other->TimecodeText = QStringLiteral("N/A");
    preview.video = other;
    // Replacing preview.video sends no signal, so the lines are refreshed by hand, as would happen
    // when a new video is shown.
    form->RefreshOverlayLines();
    EXPECT_EQ(form->DatecodeSample()->text(), "mardi 2 janvier 2024\r\n03h04");
    EXPECT_EQ(form->TimecodeSample()->text(), "0:00:00:00");
}

// The picture the overlay would draw with settings, on the paused frame.
QImage Expected(FakePreview& preview, const TSuperposerSettings& settings,
                const TDisplaySettings& display) {
    // A separate overlay with its own line source and no reader. The reader's current frame is
    // passed to Transform, so this overlay draws the same datecode and timecode as the preview.
    auto lines = std::make_shared<TOverlayLines>(display);
    Tdv_Superposer overlay(nullptr, lines);
    overlay.SetSettings(settings);
    overlay.StartStreaming(kWidth, kHeight, 400000);
    QImage picture = preview.frame.copy();
    EXPECT_TRUE(overlay.Transform(View(picture), preview.reader->CurrentFrame()));
    return picture;
}

// Every change shows at once on the paused picture, as the overlay draws it
// with the settings chosen.
TEST_F(OverlayEditor, EveryChangeShowsAtOnceOnThePausedPicture) {
    // Starts from SetUp's values: Arial 16 white, position 920,920, border 2 and right alignment.
    // Each step below changes one part of it.
    TSuperposerSettings expected;
    expected.Font = OverlayFontOf(fontAction.Value());
    expected.X = 920;
    expected.Y = 920;
    expected.BorderSize = 2;
    expected.Alignment = kOverlayAlignRight;
    TDisplaySettings display;
    display.Regional = std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());

    preview.Render();
    ASSERT_TRUE(Same(preview.shown, Expected(preview, expected, display))) << "the window's start";
    // Also checks that the overlay really drew something, so the comparisons after it mean
    // something.
    ASSERT_FALSE(Same(preview.shown, preview.frame)) << "the lines are drawn";

    struct Step {
        const char* what;
        std::function<void()> act;
        std::function<void()> expect;
    };
    // The changes add up: each expect lambda changes expected or display only by its own step.
    // Every step must redraw the picture, change it, and match a fresh drawing made with all the
    // changes so far.
    const std::vector<Step> steps = {
        {"left alignment", [&] { form->tbLeftAlign()->click(); },
         [&] { expected.Alignment = kOverlayAlignLeft; }},
        {"bold", [&] { form->tbBold()->click(); }, [&] { expected.Font.Bold = true; }},
        {"red", [&] { form->ColorButton()->PaletteEntry(QColor(255, 0, 0))->click(); },
         [&] { expected.Font.Color = QColor(255, 0, 0); }},
        {"size 28", [&] { TypeAndEnter(form->cbSize()->lineEdit(), QStringLiteral("28")); },
         [&] { expected.Font.Size = 28; }},
        {"border 5", [&] { form->BorderMenu()->actions().at(5)->trigger(); },
         [&] { expected.BorderSize = 5; }},
        {"position",
         [&] {
             x.SetValue(300);
             y.SetValue(400);
         },
         [&] {
             expected.X = 300;
             expected.Y = 400;
         }},
        {"display shift", [&] { decalage.SetValue(1.0); }, [&] { display.DecalageDisplay = 1.0; }},
        {"timecode", [&] { form->tbRowContent(1)->click(); },
         [&] {
             display.Line1Pattern.clear();
             display.Line2Pattern = QStringLiteral("%T");
         }},
        {"custom", [&] { form->tbSetContent(2)->click(); },
         [&] {
             display.Line1Pattern = QStringLiteral("Votre modèle ici");
             display.Line2Pattern = QStringLiteral("avec datecode=%D2, timecode=%T, etc...");
         }},
        {"format of line 2", [&] { form->cbDatecode(2)->setEditText(QStringLiteral("dddddd")); },
         [&] { display.FormatDatecode2 = QStringLiteral("dddddd"); }},
        {"subtitle", [&] { form->tbSousTitre()->click(); },
         [&] {
             // The subtitle placement also moves X to 500, the middle.
             expected.Alignment = kOverlayAlignSubtitle;
             expected.X = 500;
         }},
    };
    for (const Step& step : steps) {
        const QImage before = preview.shown;
        const int refreshes = preview.refreshes;
        step.act();
        step.expect();
        EXPECT_GT(preview.refreshes, refreshes) << step.what;
        EXPECT_FALSE(Same(preview.shown, before)) << step.what;
        EXPECT_TRUE(Same(preview.shown, Expected(preview, expected, display))) << step.what;
    }

    // While the overlay is hidden the settings change, the picture is not
    // drawn again for them.
    afficher.SetChecked(false);
    // With the overlay hidden, settings still reach the overlay (the border becomes 1), but the
    // picture is not redrawn.
    const int refreshes = preview.refreshes;
    border.SetValue(1);
    x.SetValue(600);
    EXPECT_EQ(preview.refreshes, refreshes);
    EXPECT_EQ(Overlay().BorderSize, 1);
}

// caEditerIncrust shows the window and the overlay all the time; its frame
// button unchecks the action, which hides the window and gives the overlay
// back its rule.
TEST_F(OverlayEditor, EditingShowsTheWindowAndTheOverlayAllTheTime) {
    when.SetValue(2);
    EXPECT_EQ(Overlay().When, 2);
    // While editing, the overlay uses rule 0, shown all the time. A new rule goes to the reader
    // and the buttons at once, but reaches the overlay only when editing ends.
    editer.SetChecked(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Overlay().When, 0);
    when.SetValue(1);
    EXPECT_EQ(Overlay().When, 0) << "the rule waits for the end of editing";
    EXPECT_EQ(preview.reader->Mode(), 1);
    EXPECT_TRUE(form->WhenButton(1)->isChecked());

    // Closing it hides it; quitting, which closes every window, goes on.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(editer.Checked());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Overlay().When, 1);
    // Hidden, not destroyed: it shows the same controls next time.
    editer.SetChecked(true);
    EXPECT_TRUE(form->WhenButton(1)->isChecked());
    editer.SetChecked(false);
    EXPECT_FALSE(form->isVisible());
}

// A new overlay (another video loaded) gets every setting from the window.
TEST_F(OverlayEditor, ANewOverlayGetsEverySetting) {
    form->tbLeftAlign()->click();
    form->BorderMenu()->actions().at(3)->trigger();
    when.SetValue(3);
    duree.SetValue(9);
    x.SetValue(123);
    y.SetValue(456);
    form->tbItalic()->click();
    const TSuperposerSettings before = Overlay();

    // Clearing the overlay and the reader's mode stands in for a freshly loaded video;
    // ApplyToRenderer must bring back every setting the window holds.
    preview.overlay.SetSettings(TSuperposerSettings{});
    preview.reader->SetMode(0);
    form->ApplyToRenderer();
    const TSuperposerSettings after = Overlay();
    EXPECT_EQ(after.Font, before.Font);
    EXPECT_TRUE(after.Font.Italic);
    EXPECT_EQ(after.Alignment, kOverlayAlignLeft);
    EXPECT_EQ(after.BorderSize, 3);
    EXPECT_EQ(after.When, 3);
    EXPECT_EQ(after.DurationSeconds, 9);
    EXPECT_EQ(after.X, 123);
    EXPECT_EQ(after.Y, 456);
    EXPECT_EQ(preview.reader->Mode(), 3);

    // Without an overlay the window still keeps the settings.
    preview.rendererGone = true;
    form->BorderMenu()->actions().at(1)->trigger();
    EXPECT_EQ(border.Value(), 1);
    EXPECT_EQ(form->tbBorder()->text(), "1");
}

TEST_F(OverlayEditor, Picture) {
    editer.SetChecked(true);
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(test::SavePicture(*form, QStringLiteral("EditIncrustForm")));
    // Lists the texts that do not fit in their controls; the list must be empty.
    const QStringList clipped = test::ClippedTexts(*form);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join('\n').toStdString();
    // The drop-downs of the colour and the outline.
    for (QMenu* menu : {form->ColorButton()->Menu(), form->BorderMenu()}) {
        // A menu is laid out only once it pops up, so each one is shown before its picture is
        // saved and hidden after.
        menu->popup(form->mapToGlobal(QPoint(0, 0)));
        EXPECT_TRUE(
            test::SavePicture(*menu, QStringLiteral("EditIncrustForm-") + menu->objectName()));
        menu->hide();
    }
    preview.Render();
    EXPECT_TRUE(preview.shown.save(QStringLiteral(TAVREL_UI_PICTURES_DIR) +
                                   QStringLiteral("/EditIncrustForm-preview.png")));
}

// --- In the main window ---------------------------------------------------------

class OverlayEditorInTheWindow : public test::UIFormTest {
  protected:
    // Actions() is const, but the tests trigger and set those actions.
    TUIActions& A() { return const_cast<TUIActions&>(form->Actions()); }
    TEditIncrustForm& Editor() { return form->EditIncrustForm(); }
    // Closes the window, keeping its settings in the ini file beside the
    // program.
    void CloseKeeping() {
        // Portable mode makes closing write the ini file that IniFile finds beside the program.
        form->gp().SetStorageMode(TSavePreferences::spPortable);
        EXPECT_TRUE(CloseWindow());
        form.reset();
    }
    QString IniFile() const {
        // Rebuilds the preferences with the same title and folders as the window, so they give the
        // same ini file path.
        TOmbrixPreferences gp;
        gp.SetTitre(QStringLiteral("Tavrel"));
        gp.SetProgramFolder(program.path() + QLatin1Char('/'));
        gp.SetUserConfigFolder(config.path());
        return gp.IniFileName();
    }
};

// caEditerIncrust shows the one window, with the keys of the main window
// taking Ctrl; its frame button ends the editing.
TEST_F(OverlayEditorInTheWindow, TheEditorOpensAndClosesFromTheAction) {
    Open(MakeFiles({"a.avi"}));
    // The overlay is hidden first, so the later check shows that editing turned it on.
    A().caAfficherIncrustation->SetChecked(false);
    TEditIncrustForm* editor = &Editor();
    EXPECT_FALSE(editor->isVisible());
    ASSERT_TRUE(A().caEditerIncrust->isEnabled());
    A().caEditerIncrust->trigger();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->parentWidget(), form.get()) << "kept above the main window";
    const QRect screen = form->screen()->availableGeometry();
    // Beside the picture rather than over it, and on the screen.
    EXPECT_TRUE(screen.contains(editor->geometry()));
    // The editor's right edge lies at or beyond the centre of the main window, so it sits toward
    // the right instead of over the whole picture.
    EXPECT_GE(editor->geometry().right(), form->geometry().center().x());
    EXPECT_TRUE(A().caCTRLShortcuts->Checked());
    EXPECT_TRUE(A().caAfficherIncrustation->Checked()) << "editing shows the overlay";
    // While editing, the main window's keys take Ctrl: play/pause becomes Ctrl+Space, and the
    // action is added to the editor so the keys also work when the editor has focus.
    EXPECT_EQ(A().caPlayPause->shortcut(), QKeySequence(Qt::ControlModifier | Qt::Key_Space));
    EXPECT_TRUE(editor->actions().contains(A().caPlayPause)) << "the keys work from the editor";

    editor->close();
    EXPECT_FALSE(A().caEditerIncrust->Checked());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(A().caCTRLShortcuts->Checked());
    A().caEditerIncrust->trigger();
    // Triggering the action again shows the same window, not a new one.
    EXPECT_EQ(&Editor(), editor);
    EXPECT_TRUE(editor->isVisible());
    A().caEditerIncrust->trigger();
    EXPECT_FALSE(editor->isVisible());
}

// What the user chose in the editor comes back at the next run; a value
// the overlay cannot take, set by a script or found in the ini file, is
// never kept; editing does not start again by itself.
TEST_F(OverlayEditorInTheWindow, TheSettingsComeBackAndBadOnesAreNotKept) {
    Open(MakeFiles({"a.avi"}));
    A().caEditerIncrust->trigger();
    Editor().tbBold()->click();
    // Emitting editingFinished commits the text, as the field does when the user leaves it.
    Editor().cbSize()->lineEdit()->setText(QStringLiteral("24"));
    emit Editor().cbSize()->lineEdit()->editingFinished();
    Editor().ColorButton()->PaletteEntry(QColor(255, 255, 0))->click();
    Editor().BorderMenu()->actions().at(4)->trigger();
    Editor().tbRowContent(2)->click();
    Editor().WhenButton(3)->click();
    Editor().edDuree()->setText(QStringLiteral("7"));
    emit Editor().edDuree()->editingFinished();
    Editor().edPerso(1)->setFocus();
    // No selection is made, so " %F" is added to the default pattern, as the later check shows.
    QTest::keyClicks(Editor().edPerso(1), QStringLiteral(" %F"));
    Editor().cbDatecode(2)->setEditText(QStringLiteral("hh:nn"));
    A().iaBorderSize->ApplyText(QStringLiteral("9"));  // as a script would
    A().iaIncrustY->ApplyText(QStringLiteral("1200"));
    // The script's values are refused or held: the border stays 4 and Y is held to 1000.
    EXPECT_EQ(A().iaBorderSize->Value(), 4);
    EXPECT_EQ(A().iaIncrustY->Value(), 1000);
    CloseKeeping();

    Open();
    // Editing does not come back on at the next run, though its settings do.
    EXPECT_FALSE(A().caEditerIncrust->Checked());
    EXPECT_FALSE(Editor().isVisible());
    EXPECT_TRUE(Editor().tbBold()->isChecked());
    EXPECT_EQ(Editor().cbSize()->currentText(), "24");
    EXPECT_EQ(Editor().ColorButton()->Colour(), QColor(255, 255, 0));
    EXPECT_EQ(Editor().tbBorder()->text(), "4");
    EXPECT_TRUE(Editor().tbSetContent(2)->isChecked());
    EXPECT_TRUE(Editor().WhenButton(3)->isChecked());
    EXPECT_EQ(Editor().edDuree()->text(), "7");
    EXPECT_EQ(Editor().edPerso(1)->text(), "Votre modèle ici %F");
    EXPECT_EQ(Editor().cbDatecode(2)->currentText(), "hh:nn");
    EXPECT_EQ(form->Settings().Get(keys::WhatIncrust), 2);
    EXPECT_EQ(form->Settings().Get(keys::FormatDatecode2), "hh:nn");
    EXPECT_EQ(A().iaIncrustY->Value(), 1000);
    CloseKeeping();

    // Values no window of this program writes, put into the ini file.
    QFile file(IniFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The ini file is UTF-16; the + 2 skips its two-byte byte-order mark.
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(file.readAll().constData() + 2));
    file.close();
    // Each pattern matches the saved line whatever its value, and the replacement puts in a value
    // outside what the overlay takes.
    const std::pair<const char*, const char*> damages[] = {
        {"BorderSize=\\d+", "BorderSize=7"},    {"WhatIncrust=\\d+", "WhatIncrust=12"},
        {"WhenIncrust=\\d+", "WhenIncrust=-4"}, {"DureeIncrustation=\\d+", "DureeIncrustation=-30"},
        {"IncrustX=\\d+", "IncrustX=5000"},
    };
    for (const auto& [pattern, value] : damages) {
        const QRegularExpression line(QString::fromLatin1(pattern));
        // The line must be found, or the damage would not happen and the checks after it would
        // prove nothing.
        ASSERT_TRUE(text.contains(line)) << pattern;
        text.replace(line, QString::fromLatin1(value));
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writes the little-endian byte-order mark, then the UTF-16 text at two bytes per unit, the
    // same form the file was read in.
    file.write("\xFF\xFE");
    file.write(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    file.close();

    Open();
    EXPECT_EQ(A().iaBorderSize->Value(), 2) << "ignored: the border stays as it was";
    EXPECT_EQ(Editor().tbBorder()->text(), "2");
    // The content 12, rule -4 and duration -30 read back as 0, and X 5000 is held to 1000.
    EXPECT_EQ(A().iaWhatIncrust->Value(), 0);
    EXPECT_EQ(form->Settings().Get(keys::WhatIncrust), 0);
    EXPECT_EQ(form->Settings().Get(keys::WhenIncrust), 0);
    EXPECT_EQ(form->Settings().Get(keys::DureeIncrustation), 0);
    EXPECT_EQ(A().iaIncrustX->Value(), 1000);
    EXPECT_TRUE(Editor().tbBold()->isChecked()) << "the rest comes back";
}

}  // namespace
}  // namespace tavrel
