/*
 * Builds the main window's information panel and keeps it in step with the active file. A grid
 * holds the name, a caption and a value label per parameter, the scene and subtitle markers, the
 * time shift, the command gauge and the needle volume gauge. ShowFichier fills the labels from the
 * rows of InformationPanelTexts and keeps the record shared, so that the copy menu, the name click
 * and FitName on each resize can use it until ClearFichier drops it. The copy menu's items are
 * matched back to their texts by caption in CopyText.
 */
#include "ui/main/BaseFrame.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "avi/AviFichier.h"
#include "avi/RecordTexts.h"
#include "base/Settings.h"

namespace tavrel {

namespace {

// Pixel sizes rather than point sizes, so the panel's text keeps its size at any screen DPI; the
// name's 13 is also the full size that FitName scales down from.
constexpr int kCaptionPixels = 11;
constexpr int kNamePixels = 13;

// Captions for grid rows 2 to 8; the value names run one further, because the eighth value row
// holds the second sound line and has no caption.
const char* const kCaptions[] = {"Datecode", "Timecode", "codec", "Image", "Durée", "Fps", "Audio"};
const char* const kValueNames[] = {"labDatecode", "LabTimecode", "LabCodec",  "LabImage",
                                   "LabDuree",    "labFPS",      "LabAudio1", "LabAudio2"};

QFont PanelFont(int pixels, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Plain text, so that a file name or codec text holding markup characters shows as written.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void SetColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

// The value of the occurrence-th row with that key, counting from 0; the counter only goes down on
// a matching key, so with two "Audio" rows occurrence 1 skips the first and returns the second.
// Empty when there are not that many.
QString Row(const TNamedTexts& rows, const QString& name, int occurrence = 0) {
    for (const auto& [key, value] : rows)
        if (key == name && occurrence-- == 0) return value;
    return {};
}

}  // namespace

// --- The volume gauge ---------------------------------------------------------

TVolumeGauge::TVolumeGauge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Gauge2"));
    setFixedSize(48, 20);
}

// Values outside 0 to 100 are clamped, and an unchanged value causes no repaint.
void TVolumeGauge::SetProgress(int progress) {
    progress = std::clamp(progress, 0, 100);
    if (progress == m_progress) return;
    m_progress = progress;
    update();
}

void TVolumeGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The dial is twice as tall as the room left under its top margin, so only its upper half
    // falls in the widget: at 48 x 20 it is 40 x 30 with its centre at (24, 18), and the arc spans
    // 0 to 180 degrees in Qt's sixteenths of a degree.
    const QRectF dial(4, 3, width() - 8, (height() - 5) * 2);
    const QPointF centre = dial.center();
    p.setPen(QPen(palette().color(QPalette::Mid), 1.5));
    p.drawArc(dial, 0, 180 * 16);
    // The needle sweeps the half circle from the left (silence) to the right.
    const double angle = M_PI * (1.0 - m_progress / 100.0);
    // The needle reaches 90% of the radius: at 50 the angle is pi/2 and the tip is at (24, 4.5);
    // at 0 it is at (6, 18).
    const QPointF tip(centre.x() + std::cos(angle) * dial.width() / 2 * 0.9,
                      centre.y() - std::sin(angle) * dial.height() / 2 * 0.9);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre, tip);
}

// --- The panel --------------------------------------------------------------------

QString TBaseFrame::NameHint() {
    return QStringLiteral(
        "Nom du fichier. Cliquez dessus pour  y accéder dans le dossier qui le contient.");
}

QString TBaseFrame::GaugeHint() {
    return QStringLiteral(
        "Gauge pour suivre l'avancement des commandes.\nTapez Echap pour interrompre.");
}

QString TBaseFrame::VolumeHint() {
    return QStringLiteral(
        "Volume de la reproduction sonore.\nTapez + ou - au clavier numérique pour le modifier.");
}

// Grid rows: 0 the name, 1 a bevel, 2 to 9 the eight values, 10 the time shift and the volume
// gauge, 11 the command gauge, 12 the closing bevel; column 2 holds the markers and the volume
// gauge.
TBaseFrame::TBaseFrame(const TSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings) {
    setObjectName(QStringLiteral("BaseFrame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    outer->addWidget(m_panel);

    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(16, 6, 16, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(3);
    grid->setColumnMinimumWidth(0, 56);
    grid->setColumnStretch(1, 1);

    m_labNom = MakeLabel(m_panel, QStringLiteral("LabNom"), PanelFont(kNamePixels, true));
    m_labNom->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labNom->setCursor(Qt::PointingHandCursor);
    m_labNom->setToolTip(NameHint());
    m_labNom->setStatusTip(NameHint());
    // The name shrinks to fit (FitName): it never widens the panel.
    m_labNom->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_labNom->setMinimumHeight(QFontMetrics(m_labNom->font()).height() + 2);
    SetColour(m_labNom, QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    m_labNom->installEventFilter(this);
    grid->addWidget(m_labNom, 0, 0, 1, 3);

    m_bevel1 = new QFrame(m_panel);
    m_bevel1->setObjectName(QStringLiteral("Bevel1"));
    m_bevel1->setFrameShape(QFrame::HLine);
    m_bevel1->setFrameShadow(QFrame::Raised);
    grid->addWidget(m_bevel1, 1, 0, 1, 3);

    const QFont captionFont = PanelFont(kCaptionPixels, false);
    const QFont valueFont = PanelFont(kCaptionPixels, true);
    // Eight value rows but seven captions: the second sound line sits under the first with an
    // empty caption cell.
    for (int i = 0; i < 8; ++i) {
        const int row = 2 + i;
        if (i < 7)
            grid->addWidget(MakeLabel(m_panel, QStringLiteral("Label%1").arg(i + 1), captionFont),
                            row, 0);
        if (i < 7)
            static_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget())
                ->setText(QString::fromUtf8(kCaptions[i]));
        m_values[i] = MakeLabel(m_panel, QString::fromLatin1(kValueNames[i]), valueFont);
        grid->addWidget(m_values[i], row, 1);
    }

    const QColor grey(0x80, 0x80, 0x80);
    m_labScn = MakeLabel(m_panel, QStringLiteral("labscn"), valueFont);
    m_labScn->setText(QStringLiteral("scn"));
    SetColour(m_labScn, QPalette::WindowText, grey);
    m_labScn->setToolTip(QStringLiteral("La vidéo a un fichier de scènes (scn)."));
    // The markers sit at the right end of the timecode and codec rows.
    grid->addWidget(m_labScn, 3, 2, Qt::AlignRight);
    m_labSrt = MakeLabel(m_panel, QStringLiteral("labsrt"), valueFont);
    m_labSrt->setText(QStringLiteral("srt"));
    SetColour(m_labSrt, QPalette::WindowText, grey);
    m_labSrt->setToolTip(QStringLiteral("La vidéo a un fichier de sous-titres (srt)."));
    grid->addWidget(m_labSrt, 4, 2, Qt::AlignRight);
    m_labScn->hide();
    m_labSrt->hide();

    m_labDecalage = MakeLabel(m_panel, QStringLiteral("labDecalage"), valueFont);
    SetColour(m_labDecalage, QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    m_labDecalage->hide();
    grid->addWidget(m_labDecalage, 10, 1);
    m_gauge2 = new TVolumeGauge(m_panel);
    m_gauge2->setToolTip(VolumeHint());
    grid->addWidget(m_gauge2, 10, 2, Qt::AlignRight | Qt::AlignBottom);
    // Keeps row 10 as tall as the volume gauge when the time shift label is hidden.
    grid->setRowMinimumHeight(10, m_gauge2->height());

    m_gauge1 = new QProgressBar(m_panel);
    m_gauge1->setObjectName(QStringLiteral("Gauge1"));
    m_gauge1->setFixedHeight(12);
    m_gauge1->setTextVisible(false);
    m_gauge1->setToolTip(GaugeHint());
    SetColour(m_gauge1, QPalette::Highlight, QColor(0xC0, 0xDC, 0xC0));
    // The gauge keeps its row while hidden, so that the panel does not
    // jump when a command starts.
    QSizePolicy keep = m_gauge1->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_gauge1->setSizePolicy(keep);
    m_gauge1->hide();
    grid->addWidget(m_gauge1, 11, 0, 1, 3);

    auto* bevel2 = new QFrame(m_panel);
    bevel2->setObjectName(QStringLiteral("Bevel2"));
    bevel2->setFrameShape(QFrame::HLine);
    bevel2->setFrameShadow(QFrame::Sunken);
    grid->addWidget(bevel2, 12, 0, 1, 3);

    BuildCopierMenu();
    // Last, so that the panel starts as "---" with every value empty.
    ClearFichier();
}

void TBaseFrame::BuildCopierMenu() {
    m_copierMenu = new QMenu(this);
    m_copierMenu->setObjectName(QStringLiteral("copiermenu"));
    // An empty string stands for a separator; every other entry must match a caption tested in
    // CopyText.
    const QStringList items = {
        QStringLiteral("Copier le datecode"),
        QStringLiteral("Copier le timecode"),
        QStringLiteral("Copier le codec"),
        QStringLiteral("Copier la taille d'image"),
        QStringLiteral("Copier la durée"),
        QStringLiteral("Copier le fps"),
        QStringLiteral("Copier l'audio"),
        QString(),
        QStringLiteral("Copier le nom complet"),
        QStringLiteral("Copier le nom court"),
        QStringLiteral("Copier la date du fichier"),
        QStringLiteral("Copier la taille du fichier"),
    };
    for (const QString& item : items) {
        if (item.isEmpty()) {
            m_copierMenu->addSeparator();
            continue;
        }
        QAction* action = m_copierMenu->addAction(item);
        // The caption is captured by value and the text is looked up at click time, so the
        // clipboard gets what the labels show then.
        connect(action, &QAction::triggered, this,
                [this, item] { QApplication::clipboard()->setText(CopyText(item)); });
    }
    m_panel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_panel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_copierMenu->popup(m_panel->mapToGlobal(at)); });
}

// Matching is by caption text, so a caption changed in BuildCopierMenu must be changed here too.
// The value items read the labels and work with no file; the file items need the record and give
// an empty text without one.
QString TBaseFrame::CopyText(const QString& item) const {
    if (item == QLatin1String("Copier le datecode")) return labDatecode()->text();
    if (item == QLatin1String("Copier le timecode")) return LabTimecode()->text();
    if (item == QLatin1String("Copier le codec")) return LabCodec()->text();
    if (item == QLatin1String("Copier la taille d'image")) return LabImage()->text();
    if (item == QLatin1String("Copier la durée")) return LabDuree()->text();
    if (item == QLatin1String("Copier le fps")) return labFPS()->text();
    if (item == QLatin1String("Copier l'audio"))
        return LabAudio1()->text() + QLatin1Char('\r') + LabAudio2()->text();
    if (!m_file) return {};
    // Names are copied as the file system spells them: a lower-cased name
    // would name no file on Linux.
    if (item == QLatin1String("Copier le nom complet")) return m_file->FullName;
    if (item == QLatin1String("Copier le nom court")) return m_file->ShortName;
    if (item == QLatin1String("Copier la date du fichier")) return m_fileDate;
    if (item == QLatin1String("Copier la taille du fichier")) return m_fileSize;
    return {};
}

// A null record is ignored and the panel keeps its previous file.
void TBaseFrame::ShowFichier(std::shared_ptr<const TaviFichier> file) {
    if (!file) return;
    m_file = std::move(file);
    const TaviFichier& r = *m_file;
    const TNamedTexts rows = InformationPanelTexts(r, m_settings);
    m_labNom->setText(Row(rows, QStringLiteral("Nom")));
    // After setText, since FitName measures the label's current text.
    FitName();
    // The display format may start with a blank (" ddddd tt"), which
    // would set the date off from the other values.
    labDatecode()->setText(Row(rows, QStringLiteral("Datecode")).trimmed());
    ShowTimeShift(r.TimeShift, r.TimeShiftText);
    m_labScn->setVisible(r.HasScn);
    m_labSrt->setVisible(r.HasSrt);
    LabTimecode()->setText(Row(rows, QStringLiteral("Timecode")));
    LabCodec()->setText(Row(rows, QStringLiteral("codec")));
    LabImage()->setText(Row(rows, QStringLiteral("Image")));
    LabDuree()->setText(Row(rows, QStringLiteral("Durée")));
    labFPS()->setText(Row(rows, QStringLiteral("Fps")));
    LabAudio1()->setText(Row(rows, QStringLiteral("Audio"), 0));
    // A record with one sound line leaves the second label empty.
    LabAudio2()->setText(Row(rows, QStringLiteral("Audio"), 1));
    m_fileSize = Row(rows, QStringLiteral("Taille"));
    m_fileDate = Row(rows, QStringLiteral("Modifié"));
    m_panel->setToolTip(QStringLiteral("Fichier  : ") + Row(rows, QStringLiteral("Fichier")) +
                        QLatin1Char('\n') + QStringLiteral("Taille   : ") + m_fileSize +
                        QLatin1Char('\n') + QStringLiteral("Modifié  : ") + m_fileDate);
}

// The name's font is reset because FitName may have shrunk it for the previous file.
void TBaseFrame::ClearFichier() {
    m_file.reset();
    m_labNom->setFont(PanelFont(kNamePixels, true));
    m_labNom->setText(QStringLiteral("---"));
    for (QLabel* value : m_values) value->clear();
    m_labScn->hide();
    m_labSrt->hide();
    m_fileSize.clear();
    m_fileDate.clear();
}

void TBaseFrame::ShowTimeShift(double days, const QString& text) {
    // Zero hides the label; a negative text is shown as given, since it carries its own sign.
    if (days == 0) {
        m_labDecalage->hide();
        return;
    }
    m_labDecalage->setText(days > 0 ? QStringLiteral("+") + text : text);
    m_labDecalage->show();
}

// Scales the name's 13-pixel font by the room left in the bevel's width: with 400 pixels wanted
// and 200 of room it would be 200 * 13 / 400 = 6, raised to the floor of 8 points, 10 pixels at 96
// dpi. A name that fits gets the full size back.
void TBaseFrame::FitName() {
    QFont font = PanelFont(kNamePixels, true);
    const int room = std::max(1, m_bevel1->width() - 10);
    const int wanted = QFontMetrics(font).horizontalAdvance(m_labNom->text());
    if (wanted > room) {
        const int minimumPixels = std::max(1, 8 * logicalDpiY() / 72);
        font.setPixelSize(std::max(minimumPixels, room * kNamePixels / std::max(1, wanted)));
    }
    m_labNom->setFont(font);
}

void TBaseFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only with a file: the "---" placeholder is never refitted.
    if (m_file) FitName();
}

bool TBaseFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_labNom && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A left-button release on the name calls the handler only while a file is shown; the
        // event is still passed on.
        if (mouse->button() == Qt::LeftButton && m_file && m_onNameClicked) m_onNameClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void TBaseFrame::StartProgress(int maximum) {
    // A negative maximum becomes 0; a 0..0 range makes QProgressBar show a busy indicator.
    m_gauge1->setRange(0, std::max(0, maximum));
    m_gauge1->setValue(0);
    m_gauge1->show();
}

void TBaseFrame::SetProgress(int position) {
    // Positions outside the range set by StartProgress are clamped to its ends.
    m_gauge1->setValue(std::clamp(position, m_gauge1->minimum(), m_gauge1->maximum()));
}

void TBaseFrame::EndProgress() {
    m_gauge1->hide();
}

}  // namespace tavrel
