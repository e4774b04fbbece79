// The overlay settings window: its controls, their texts and layout, and
// which handler each control calls. What the handlers do is in
// EditIncrustForm_Handlers.cpp.

#include "ui/dialogs/EditIncrustForm.h"

#include <QActionGroup>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Settings.h"
#include "filters/Superposer.h"
#include "ui/FormSetup.h"
#include "ui/dialogs/ColourButton.h"
#include "ui/dialogs/DialogCommon.h"
#include "ui/dialogs/OverlayIcons.h"

namespace tavrel {

namespace {

// Shown as plain text with word wrap. FitTexts sizes the label from the width of the "%E =
// extension du fichier (en principe .avi)" line measured there, so that text must stay in step
// with the %E line here.
const QString kExplanation = QStringLiteral(
    "Indiquez les formats pour incruster le datecode. Le format du timecode ne peut pas être "
    "changé. Pour une incrustation personnalisée, indiquez les modèles en utilisant les "
    "codes:\r\n\r\n%F = nom du fichier (sans extension) \r\n%E = extension du fichier (en "
    "principe .avi)\r\n%P = chemin du fichier\r\n%D = datecode - %T = timecode\r\n%C = codec - "
    "%U = durée\r\n%I = dimension de l'image \r\n%A = format audio ");
// Sits beside the explanation with stretch 1, so it takes any width the explanation, fixed by
// FitTexts, leaves over.
const QString kCtrlNotice = QStringLiteral(
    "Quand ce panneau est visible ajoutez CTRL aux touches comme Espace, +, -, suppr pour "
    "actionner les commandes correspondantes. ");

// The margin inside both labels; FitTexts adds it on each side when it works out the explanation's
// width.
constexpr int kTextMargin = 6;

// Seventeen entries, "auto" first, which is why the list shows 17 items at once without scrolling.
// The list is editable, so other sizes can be typed; FontSizeFromText turns "auto" into
// kAutomaticFontSize.
const char* const kSizes[] = {"auto", "8",  "9",  "10", "11", "12", "14", "16", "18",
                              "20",   "22", "24", "26", "28", "36", "48", "72"};
// Suggestions only: the date lists are editable and pass any typed text on. A new QComboBox
// selects its first item, so each list opens on the first entry of its array.
const char* const kFormats1[] = {"ddddd", "tt", "dddddd", "ddddd tt", "dddddd tt", "d mmm yyyy"};
const char* const kFormats2[] = {"tt", "ddddd", "dddddd", "ddddd t", "dddddd tt", "d mmm yyyy"};

// A flat (auto-raised) tool button with an object name, so the window's children can be found by
// name, and a hint.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    SetHint(*button, hint);
    return button;
}

// Checkable, so it can stay down; added to an exclusive QButtonGroup, at most one button of the
// group stays down, like a radio button.
QToolButton* ToggleButton(QWidget* parent, const char* name, const QString& hint) {
    QToolButton* button = ToolButton(parent, name, hint);
    button->setCheckable(true);
    return button;
}

// A letter of the style toggles, drawn as its style: G bold, I italic, S
// underlined (the French initials of gras, italique, souligné).
QToolButton* StyleToggle(QWidget* parent, const char* name, const QString& hint,
                         const QString& letter, void (QFont::*style)(bool)) {
    // Each letter shows the style it toggles: style is a member pointer such as &QFont::setBold,
    // called with true on a copy of the button's own font.
    QToolButton* button = ToggleButton(parent, name, hint);
    button->setText(letter);
    QFont font = button->font();
    font.setFamily(QStringLiteral("Times New Roman"));
    // A quarter larger than the button's font, for example 8 pt becomes 10 pt.
    font.setPointSizeF(font.pointSizeF() * 1.25);
    (font.*style)(true);
    button->setFont(font);
    // Text only, so no room is kept for an icon next to the letter.
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// A toolbar fixed inside the window: it cannot be dragged out or moved, and its icons are 20 by 20
// pixels.
QToolBar* Bar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setIconSize(QSize(20, 20));
    bar->setFloatable(false);
    bar->setMovable(false);
    return bar;
}

// Only the bold attribute is set on this QFont, so the label keeps the family and size it inherits
// from the window.
QLabel* Heading(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    QFont bold;
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

}  // namespace

// m_alignment starts from the OverlayAlignment setting; it is an atomic because OverlayAlignment()
// may be read from any thread.
TEditIncrustForm::TEditIncrustForm(TSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_alignment(settings.Get(keys::OverlayAlignment)) {
    setObjectName(QStringLiteral("EditIncrustForm"));
    setWindowTitle(QStringLiteral("Editer l'incrustation"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // The default of IncrustFont until the settings say otherwise.
    m_workingFont.Name = QStringLiteral("Arial");
    // 16 points, white; ShowFont below puts this working font into the controls.
    m_workingFont.Size = 16;
    m_workingFont.Color = QColorToColorValue(Qt::white);
    // The controls must exist before ConnectControls wires them, and both come before the calls
    // below that put the starting values into them.
    BuildControls();
    ConnectControls();
    NormaliseForm(*this);
    FitTexts();
    ShowFont(m_workingFont);
    // Presses the alignment button whose id is the value read from the settings.
    PressAlignment(m_alignment.load());
    // Content 0 is the datecode, the default of m_what.
    PressContent(0);
    // m_borderSize starts at 2, so the border menu and button start on 2 pixels.
    BorderSizeApply(m_borderSize);
    // Fills the three sample labels once the other controls hold their starting values.
    RebuildSamples();
}

// findChildren is recursive, so this also silences the button groups, the border menu and its
// actions, not only the direct children.
TEditIncrustForm::~TEditIncrustForm() {
    // The main window goes first, with the settings and the actions the
    // handlers use: a control that tells of a last change while it is taken
    // down (an edit losing the focus) must reach none of them.
    for (QObject* child : findChildren<QObject*>()) child->blockSignals(true);
}

// Widgets are added top to bottom in the order they appear in the window.
void TEditIncrustForm::BuildControls() {
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 6, 8, 10);
    main->setSpacing(8);
    auto* bars = new QVBoxLayout;
    // Spacing 0 makes the font bar and the alignment bar read as one strip.
    bars->setSpacing(0);
    bars->addWidget(BuildFontBar());
    bars->addWidget(BuildAlignBar());
    main->addLayout(bars);
    main->addWidget(BuildTexts());
    main->addWidget(BuildFormats());
    main->addWidget(BuildWhen());
    main->addWidget(BuildRows());
    // A tool window as large as its controls ask, no larger.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TEditIncrustForm::BuildFontBar() {
    m_policeBar = Bar(this, "PoliceBar");
    m_fontList = new QFontComboBox(m_policeBar);
    m_fontList->setObjectName(QStringLiteral("FontComboBox1"));
    SetHint(*m_fontList, QStringLiteral("Police de l'incrustation"));
    // A minimum width of 16 characters keeps the bar's width from following the length of the
    // chosen family name.
    m_fontList->setMinimumContentsLength(16);
    m_fontList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_policeBar->addWidget(m_fontList);

    m_sizeList = new QComboBox(m_policeBar);
    m_sizeList->setObjectName(QStringLiteral("cbSize"));
    // Editable with NoInsert: a typed size is read through textActivated and the line edit's
    // editingFinished (ConnectControls) but never added as an item.
    m_sizeList->setEditable(true);
    m_sizeList->setInsertPolicy(QComboBox::NoInsert);
    for (const char* size : kSizes) m_sizeList->addItem(QLatin1String(size));
    m_sizeList->setMaxVisibleItems(17);
    m_sizeList->setMinimumContentsLength(4);
    m_sizeList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    SetHint(*m_sizeList, QStringLiteral("Taille de l'incrustation.\r\nOn peut choisir \"auto\" "
                                        "pour une police adaptée à la taille de la vidéo."));
    m_policeBar->addWidget(m_sizeList);
    m_policeBar->addSeparator();

    m_bold = StyleToggle(m_policeBar, "tbBold", QStringLiteral("Incruster en Gras"),
                         QStringLiteral("G"), &QFont::setBold);
    m_italic = StyleToggle(m_policeBar, "tbItalic", QStringLiteral("Incruster en italiques"),
                           QStringLiteral("I"), &QFont::setItalic);
    m_underline =
        StyleToggle(m_policeBar, "tbUnderline", QStringLiteral("Souligner le texte incrusté"),
                    QStringLiteral("S"), &QFont::setUnderline);
    // The style letters sit in the bar in the order G, I, S.
    for (QToolButton* toggle : {m_bold, m_italic, m_underline}) m_policeBar->addWidget(toggle);
    m_policeBar->addSeparator();

    m_colour = new TColourButton(m_policeBar);
    m_colour->setObjectName(QStringLiteral("ColorButton"));
    m_colour->setAutoRaise(true);
    SetHint(*m_colour, QStringLiteral("Choisir la couleur de la police d'incrustation"));
    m_policeBar->addWidget(m_colour);
    return m_policeBar;
}

// The group ids 0 to 3 are the alignment values (0 left, 1 centred, 2 right, 3 subtitle) that
// AlignmentClicked receives, so the order of aligns must follow them.
QWidget* TEditIncrustForm::BuildAlignBar() {
    m_alignBar = Bar(this, "AlignBar");
    m_alignGroup = new QButtonGroup(this);
    struct TAlign {
        const char* Name;
        TOverlayIcon Icon;
        QString Hint;
    };
    const TAlign aligns[] = {
        {"tbLeftAlign", TOverlayIcon::AlignLeft, QStringLiteral("Aligner les 2 lignes à gauche")},
        {"tbCenter", TOverlayIcon::AlignCentre,
         QStringLiteral("Centrer les deux lignes  l'une sur l'autre")},
        {"tbRightAlign", TOverlayIcon::AlignRight,
         QStringLiteral("Aligner les deux lignes à droite")},
        {"tbSousTitre", TOverlayIcon::AlignSubtitle,
         QStringLiteral("Centrer l'incrustation dans l'image\r\ncomme si c'était un sous-titre")},
    };
    // Four buttons: the size of aligns and of m_alignButtons.
    for (int i = 0; i < 4; ++i) {
        QToolButton* button = ToggleButton(m_alignBar, aligns[i].Name, aligns[i].Hint);
        button->setIcon(OverlayIcon(aligns[i].Icon));
        m_alignGroup->addButton(button, i);
        m_alignBar->addWidget(button);
        m_alignButtons[static_cast<std::size_t>(i)] = button;
    }
    m_alignBar->addSeparator();

    // Not checkable: InstantPopup opens the menu on the first click, and the size is chosen there.
    m_border = ToolButton(m_alignBar, "tbBorder",
                          QStringLiteral("Définir la taille de la bordure qui entoure "
                                         "l'incrustation\r\npour permettre un contraste sur "
                                         "tous les fonds."));
    m_border->setIcon(OverlayIcon(TOverlayIcon::Border));
    m_border->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_border->setPopupMode(QToolButton::InstantPopup);
    m_borderMenu = new QMenu(m_border);
    m_borderMenu->setObjectName(QStringLiteral("BorderMenu"));
    // The action group is exclusive by default, so only one border size is ticked at a time.
    auto* borderGroup = new QActionGroup(m_borderMenu);
    // One item per size from 0 to kMaxBorderSize included. For example 0 gives "Aucun bord", 1
    // gives "1 pixel", 3 gives "3 pixels". Each lambda captures its own pixels by value, so each
    // item sets its own size.
    for (int pixels = 0; pixels <= Tdv_Superposer::kMaxBorderSize; ++pixels) {
        const QString text = pixels == 0   ? QStringLiteral("Aucun bord")
                             : pixels == 1 ? QStringLiteral("1 pixel")
                                           : QStringLiteral("%1 pixels").arg(pixels);
        QAction* item = m_borderMenu->addAction(text);
        item->setCheckable(true);
        item->setData(pixels);
        borderGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, pixels] { SetBorderSize(pixels); });
    }
    m_border->setMenu(m_borderMenu);
    m_alignBar->addWidget(m_border);
    m_alignBar->addSeparator();

    // Ids 0, 1, 2 are the values of WhatIncrust. The row buttons of BuildRows use the same ids and
    // the same handler, so there are two sets of buttons for one setting, each exclusive only
    // within its own group.
    m_setContentGroup = new QButtonGroup(this);
    const QString hints[] = {
        QStringLiteral("Sélectionner l'incrustation du datecode"),
        QStringLiteral("Sélectionner l'incrustation du timecode"),
        QStringLiteral("Sélectionner l'incrustation personnalisée\r\nselon les modèles indiqués."),
    };
    const char* const names[] = {"tbSetDatecode", "tbSetTimecode", "tbSetPerso"};
    const TOverlayIcon icons[] = {TOverlayIcon::Datecode, TOverlayIcon::Timecode,
                                  TOverlayIcon::Custom};
    for (int what = 0; what < 3; ++what) {
        QToolButton* button = ToggleButton(m_alignBar, names[what], hints[what]);
        button->setIcon(OverlayIcon(icons[what]));
        m_setContentGroup->addButton(button, what);
        m_alignBar->addWidget(button);
        m_setContent[static_cast<std::size_t>(what)] = button;
    }
    return m_alignBar;
}

QWidget* TEditIncrustForm::BuildTexts() {
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Italic over the window's own font, whatever it becomes.
    QFont italic;
    italic.setItalic(true);

    // PlainText stops the label from reading the text as rich text.
    m_explanation = new QLabel(kExplanation, box);
    m_explanation->setObjectName(QStringLiteral("LabExplication"));
    m_explanation->setWordWrap(true);
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_explanation->setMargin(kTextMargin);
    m_explanation->setFrameShape(QFrame::StyledPanel);
    // Without an automatically filled background the darkened Window colour below would not be
    // painted.
    m_explanation->setAutoFillBackground(true);
    m_explanation->setFont(italic);
    // The shade of a window's border, darker than the window.
    QPalette shaded = m_explanation->palette();
    // darker(110) divides the brightness by 1.1: a window value of 240 becomes about 218.
    shaded.setColor(QPalette::Window, shaded.color(QPalette::Window).darker(110));
    m_explanation->setPalette(shaded);
    // Stretch 0 with the fixed width from FitTexts; the notice gets stretch 1 and takes what is
    // left.
    row->addWidget(m_explanation, 0, Qt::AlignTop);

    m_ctrlNotice = new QLabel(kCtrlNotice, box);
    m_ctrlNotice->setObjectName(QStringLiteral("LabCtrl"));
    m_ctrlNotice->setWordWrap(true);
    m_ctrlNotice->setTextFormat(Qt::PlainText);
    m_ctrlNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_ctrlNotice->setMargin(kTextMargin);
    m_ctrlNotice->setFont(italic);
    // Only the text colour changes; the notice keeps the window's background.
    QPalette purple = m_ctrlNotice->palette();
    purple.setColor(QPalette::WindowText, QColor(128, 0, 128));
    m_ctrlNotice->setPalette(purple);
    row->addWidget(m_ctrlNotice, 1, Qt::AlignTop);
    return box;
}

void TEditIncrustForm::FitTexts() {
    // A label that wraps its text does not ask for the height it needs at
    // the width it gets: give each a width and the height of its text there.
    // The explanation is as wide as its longest line of codes, the notice
    // beside it a little over half as wide.
    const QFontMetrics metrics = m_explanation->fontMetrics();
    // The longest line plus the margin and frame on both sides plus about six characters to spare.
    // For example a 260-pixel line, margin 6 and frame 1 give 260 + 14 + 6 × 7 = 316 with 7-pixel
    // characters.
    const int explanationWidth =
        metrics.horizontalAdvance(QStringLiteral("%E = extension du fichier (en principe .avi)")) +
        2 * (kTextMargin + m_explanation->frameWidth()) + metrics.averageCharWidth() * 6;
    m_explanation->setFixedWidth(explanationWidth);
    // heightForWidth gives a real height only because word wrap is on.
    m_explanation->setFixedHeight(m_explanation->heightForWidth(explanationWidth));
    // Integer arithmetic: 316 × 3 / 5 = 189. The notice gets only minimums, so it can still grow
    // with its stretch.
    const int noticeWidth = explanationWidth * 3 / 5;
    m_ctrlNotice->setMinimumWidth(noticeWidth);
    m_ctrlNotice->setMinimumHeight(m_ctrlNotice->heightForWidth(noticeWidth));
}

// Grid rows: 0 heading, 1 the two date lists side by side, 2 a 6-pixel gap, 3 heading, 4 and 5 the
// two pattern edits across both columns.
QWidget* TEditIncrustForm::BuildFormats() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);

    grid->addWidget(Heading(box, QStringLiteral("format du datecode %D par ligne")), 0, 0, 1, 2);
    const QString formatHints[] = {
        QStringLiteral("Choisir le format du datecode pour la 1ère ligne"),
        QStringLiteral("Choisir le format du datecode pour la 2ème ligne"),
    };
    for (int i = 0; i < 2; ++i) {
        auto* list = new QComboBox(box);
        // Named cbDatecode1 and cbDatecode2: line i + 1, the numbering that SetFormat and
        // cbDatecode(line) use.
        list->setObjectName(QStringLiteral("cbDatecode%1").arg(i + 1));
        list->setEditable(true);
        list->setInsertPolicy(QComboBox::NoInsert);
        // Both arrays have the same type, six entries, so the conditional yields an array the loop
        // can walk. Arrays of different lengths would decay to a pointer and the loop would not
        // compile.
        for (const char* format : i == 0 ? kFormats1 : kFormats2)
            list->addItem(QLatin1String(format));
        SetHint(*list, formatHints[i]);
        grid->addWidget(list, 1, i);
        m_formatLists[static_cast<std::size_t>(i)] = list;
    }

    grid->addItem(new QSpacerItem(0, 6), 2, 0);
    grid->addWidget(Heading(box, QStringLiteral("modèles d'incrustation personnalisée")), 3, 0, 1,
                    2);
    const QString persoHints[] = {
        QStringLiteral("Définir le modèle de l'incrustation pour la 1ère ligne"),
        QStringLiteral("Définir le modèle de l'incrustation pour la 2ème ligne"),
    };
    for (int i = 0; i < 2; ++i) {
        auto* edit = new QLineEdit(box);
        edit->setObjectName(QStringLiteral("edPerso%1").arg(i + 1));
        SetHint(*edit, persoHints[i]);
        grid->addWidget(edit, 4 + i, 0, 1, 2);
        m_persoEdits[static_cast<std::size_t>(i)] = edit;
    }
    // Equal stretch gives each date list half the width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

// Radio ids 0 to 3 are the values of WhenIncrust passed to SetWhenIncrust.
QWidget* TEditIncrustForm::BuildWhen() {
    m_quand = new QGroupBox(QStringLiteral("Quand incruster?"), this);
    m_quand->setObjectName(QStringLiteral("gbQuand"));
    SetHint(*m_quand, QStringLiteral("Indiquez quand l'incrustation doit se produire.\r\nSi ce "
                                     "n'est pas permanent, alors la durée sera chaque fois celle "
                                     "indiquée en secondes."));
    auto* grid = new QGridLayout(m_quand);
    grid->setHorizontalSpacing(16);
    m_whenGroup = new QButtonGroup(this);
    const QString texts[] = {QStringLiteral("en permanence"), QStringLiteral("une seule fois"),
                             QStringLiteral("à chaque nouvelle scène"),
                             QStringLiteral("à chaque nouveau jour")};
    for (int when = 0; when < 4; ++when) {
        auto* radio = new QRadioButton(texts[when], m_quand);
        radio->setObjectName(QStringLiteral("rbQuand%1").arg(when));
        m_whenGroup->addButton(radio, when);
        // Two by two: 0 at (0,0), 1 at (0,1), 2 at (1,0), 3 at (1,1).
        grid->addWidget(radio, when / 2, when % 2);
        m_whenButtons[static_cast<std::size_t>(when)] = radio;
    }

    auto* dureeLabel = new QLabel(QStringLiteral("Durée (en secondes)"), m_quand);
    dureeLabel->setObjectName(QStringLiteral("LabDuree"));
    // Starts on "5". The fixed width fits six digits; the longest duration held, 86400, has five.
    m_duree = new QLineEdit(QStringLiteral("5"), m_quand);
    m_duree->setObjectName(QStringLiteral("edDuree"));
    m_duree->setAlignment(Qt::AlignRight);
    m_duree->setMaxLength(9);
    m_duree->setFixedWidth(m_duree->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16);
    dureeLabel->setBuddy(m_duree);
    auto* duree = new QVBoxLayout;
    duree->setSpacing(2);
    duree->addWidget(dureeLabel);
    duree->addWidget(m_duree, 0, Qt::AlignLeft);
    // The duration spans both radio rows in column 3; column 2, empty and stretched, pushes it to
    // the right edge.
    grid->addLayout(duree, 0, 3, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(2, 1);
    return m_quand;
}

// Three rows, each a content button (ids 0 to 2, as in the alignment bar's set-content group)
// beside a sample label; m_samples keeps the order datecode, timecode, custom that DatecodeSample,
// TimecodeSample and CustomSample read.
QWidget* TEditIncrustForm::BuildRows() {
    auto* box = new QWidget(this);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    m_rowContentGroup = new QButtonGroup(this);
    const char* const names[] = {"tbDatecode", "tbTimecode", "tbPerso"};
    const QString captions[] = {QStringLiteral("Datecode"), QStringLiteral("Timecode"),
                                QStringLiteral("Personnalisée")};
    const QString hints[] = {
        QStringLiteral("Cliquez pour incruster le datecode"),
        QStringLiteral("Cliquez pour incruster le timecode"),
        QStringLiteral(
            "Cliquez pour une incrustation personnalisée\r\ndéfinie par les modèles ci-dessus."),
    };
    const TOverlayIcon icons[] = {TOverlayIcon::Datecode, TOverlayIcon::Timecode,
                                  TOverlayIcon::Custom};
    const char* const sampleNames[] = {"LabDatecode", "LabTimecode", "LabPerso"};
    for (int what = 0; what < 3; ++what) {
        QToolButton* button = ToggleButton(box, names[what], hints[what]);
        // Raised, unlike the flat buttons of the bars; the Expanding policy lets each one fill the
        // height of its row.
        button->setAutoRaise(false);
        button->setText(captions[what]);
        button->setIcon(OverlayIcon(icons[what]));
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_rowContentGroup->addButton(button, what);
        grid->addWidget(button, what, 0);
        m_rowContent[static_cast<std::size_t>(what)] = button;

        auto* sample = new QLabel(box);
        sample->setObjectName(QLatin1String(sampleNames[what]));
        sample->setTextFormat(Qt::PlainText);
        sample->setFrameShape(QFrame::StyledPanel);
        sample->setFrameShadow(QFrame::Sunken);
        sample->setBackgroundRole(QPalette::Base);
        sample->setAutoFillBackground(true);
        sample->setMargin(4);
        sample->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Selectable with the mouse, so a sample can be copied but not edited.
        sample->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for the overlay's two lines: with a 16-pixel line spacing, 2 × 16 + 14 = 46 pixels.
        sample->setMinimumHeight(2 * sample->fontMetrics().lineSpacing() + 14);
        grid->addWidget(sample, what, 1);
        m_samples[static_cast<std::size_t>(what)] = sample;
    }
    grid->setColumnStretch(1, 1);
    return box;
}

// Each control changes only the working font or calls one Set handler. clicked and idClicked fire
// only for the user's clicks, not for setChecked from code, so pressing buttons from a handler
// does not loop back here.
void TEditIncrustForm::ConnectControls() {
    // Only the family is taken from the chosen font; size, style and colour stay as the other
    // controls set them in m_workingFont.
    connect(m_fontList, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        m_workingFont.Name = font.family();
        SetIncrustFont();
    });
    // Two paths for a size: an item activated in the list, and the typed text once editing
    // finishes (Enter or focus loss).
    connect(m_sizeList, &QComboBox::textActivated, this,
            [this](const QString& text) { SizeChosen(text); });
    connect(m_sizeList->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { SizeChosen(m_sizeList->currentText()); });
    // clicked carries the new checked state, stored directly as the style.
    connect(m_bold, &QToolButton::clicked, this, [this](bool down) {
        m_workingFont.Bold = down;
        SetIncrustFont();
    });
    connect(m_italic, &QToolButton::clicked, this, [this](bool down) {
        m_workingFont.Italic = down;
        SetIncrustFont();
    });
    connect(m_underline, &QToolButton::clicked, this, [this](bool down) {
        m_workingFont.Underline = down;
        SetIncrustFont();
    });
    connect(m_colour, &TColourButton::ColourChosen, this, [this](const QColor& colour) {
        m_workingFont.Color = QColorToColorValue(colour);
        SetIncrustFont();
    });
    connect(m_alignGroup, &QButtonGroup::idClicked, this, [this](int id) { AlignmentClicked(id); });
    connect(m_setContentGroup, &QButtonGroup::idClicked, this,
            [this](int id) { SetWhatIncrust(id); });
    connect(m_rowContentGroup, &QButtonGroup::idClicked, this,
            [this](int id) { SetWhatIncrust(id); });
    // line runs 1 and 2; the arrays are indexed line - 1. editTextChanged also fires when code
    // sets the list's text, while textEdited fires only for the user's typing.
    for (int line = 1; line <= 2; ++line) {
        connect(m_formatLists[static_cast<std::size_t>(line - 1)], &QComboBox::editTextChanged,
                this, [this, line](const QString& text) { SetFormat(line, text); });
        connect(m_persoEdits[static_cast<std::size_t>(line - 1)], &QLineEdit::textEdited, this,
                [this, line](const QString& text) { SetPerso(line, text); });
    }
    // Read only when editing finishes (Enter or focus loss), not at each keystroke as the pattern
    // edits are.
    connect(m_duree, &QLineEdit::editingFinished, this, [this] { DureeEdited(); });
    connect(m_whenGroup, &QButtonGroup::idClicked, this, [this](int id) { SetWhenIncrust(id); });
}

}  // namespace tavrel
