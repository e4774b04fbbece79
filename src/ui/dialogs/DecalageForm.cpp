/*
 * Keeps three linked values consistent while the user edits either the hours spin box or the
 * date-time fields: the origin, the corrected instant and the shift in days. Each edit runs
 * FieldChanged, then ComputeShift, which derives the shift from the visible mode and falls back to
 * zero when the result cannot be decoded. SyncShiftFields then writes corrected and shift back
 * into both modes and tells the display-shift and preview hooks; m_ignoreChanges stops the signals
 * this raises from looping. Prepare must run before showing, and showEvent does the first sync. OK
 * records the confirmed shift, while reject restores the opening shift.
 */
#include "ui/dialogs/DecalageForm.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>

#include "commands/TimeShift.h"
#include "ui/dialogs/DialogCommon.h"

namespace tavrel {

namespace {

// The whole hours of a shift (of whole seconds), as the simple mode can
// show them: truncated toward zero, within the field's -23..23.
int WholeHours(double days) {
    // Rounded to whole seconds first, then integer division truncates toward zero: -1.5 hours is
    // -5400 s and gives -1, and 30 hours gives 30, which is clamped to 23.
    const auto secs = static_cast<std::int64_t>(std::nearbyint(days * 86400.0));
    return static_cast<int>(std::clamp<std::int64_t>(secs / 3600, -23, 23));
}

void SetIfDifferent(QSpinBox& spin, int value) {
    // Called on every sync, including while the user types in this field; the value is set only
    // when it differs, so an equal value is left alone.
    if (spin.value() != value) spin.setValue(value);
}

// An instant the date fields can show; else the origin itself.
bool Decodable(TDateTime value) {
    TDateTimeParts parts;
    // isfinite is checked first, so NaN or infinity never reaches DecodeDateTime.
    return std::isfinite(value) && DecodeDateTime(value, parts);
}

}  // namespace

TDecalageForm::TDecalageForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DecalageForm"));
    // The controls must exist before SetAdvanced touches m_cbAvance, m_gbFin and m_panel1.
    BuildControls();
    SetUpDialog(*this, QStringLiteral("Corriger un décalage horaire"), TDialogWindow::ToolOnTop);
    // The dialog starts in simple mode; the AdvancedDecalage handler may switch it later.
    SetAdvanced(false);
}

void TDecalageForm::BuildControls() {
    m_gbDecalage = new QGroupBox(this);
    m_gbDecalage->setObjectName(QStringLiteral("gbDecalage"));

    // Simple mode: whole hours.
    m_panel1 = new QWidget(m_gbDecalage);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    m_heureSolo = new QSpinBox(m_panel1);
    m_heureSolo->setObjectName(QStringLiteral("rxHeureSolo"));
    m_heureSolo->setRange(-23, 23);
    m_heureSolo->setAlignment(Qt::AlignRight);
    // Room for "-23" whatever the style's own idea of it.
    m_heureSolo->setMinimumWidth(
        m_heureSolo->fontMetrics().horizontalAdvance(QStringLiteral("-000")) +
        m_heureSolo->sizeHint().height() + 8);
    auto* heures = new QLabel(QStringLiteral("heures"), m_panel1);
    heures->setBuddy(m_heureSolo);
    auto* simpleRow = new QHBoxLayout(m_panel1);
    simpleRow->setContentsMargins(0, 0, 0, 0);
    simpleRow->addWidget(m_heureSolo);
    simpleRow->addWidget(heures);

    // Advanced mode: the corrected date and time.
    m_gbFin = new QGroupBox(QStringLiteral("Nouvelle date"), m_gbDecalage);
    m_gbFin->setObjectName(QStringLiteral("gbFin"));
    SetHint(*m_gbFin, QStringLiteral("Date et heure de fin d'enregistrement"));
    m_fields = new TDateTimeFields(m_gbFin);
    auto* finLayout = new QVBoxLayout(m_gbFin);
    finLayout->addWidget(m_fields);

    // Both modes take the same room, so that switching does not resize the
    // window under the pointer.
    for (QWidget* part : {m_panel1, static_cast<QWidget*>(m_gbFin)}) {
        QSizePolicy policy = part->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        part->setSizePolicy(policy);
    }
    auto* modes = new QGridLayout;
    modes->addWidget(m_panel1, 0, 0, Qt::AlignCenter);
    // Both widgets share one grid cell and only one is visible at a time, so with retained size
    // the cell fits the larger of the two.
    modes->addWidget(m_gbFin, 0, 0);

    m_labResultat = new QLabel(QStringLiteral("décalage"), m_gbDecalage);
    m_labResultat->setObjectName(QStringLiteral("LabResultat"));
    SetHint(*m_labResultat,
            QStringLiteral("Différence entre l'instant corrigé et celui d'origine"));
    m_labResultat->setAlignment(Qt::AlignCenter);
    QFont bold = m_labResultat->font();
    bold.setBold(true);
    m_labResultat->setFont(bold);
    m_labResultat->setFrameShape(QFrame::StyledPanel);
    m_labResultat->setMargin(4);

    m_cbAvance = new QCheckBox(QStringLiteral("Avancé"), m_gbDecalage);
    m_cbAvance->setObjectName(QStringLiteral("cbAvance"));

    auto* inner = new QVBoxLayout(m_gbDecalage);
    inner->addLayout(modes);
    inner->addSpacing(4);
    inner->addWidget(m_labResultat);
    inner->addWidget(m_cbAvance);

    m_bbZero = new QPushButton(QStringLiteral("Mettre à 0"), this);
    m_bbZero->setObjectName(QStringLiteral("bbZero"));
    m_bbZero->setAutoDefault(false);
    QDialogButtonBox* buttons =
        MakeButtonBox(this, m_bbOK, QStringLiteral("OK"), m_bbCancel, QStringLiteral("Annuler"));
    m_bbOK->setObjectName(QStringLiteral("bbOK"));
    SetHint(*m_bbOK, QStringLiteral("Appliquer les modifications et fermer cette fenêtre"));
    m_bbCancel->setObjectName(QStringLiteral("bbCancel"));
    SetHint(*m_bbCancel, QStringLiteral("Fermer cette fenêtre sans modifications"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_bbZero);
    bottom->addStretch(1);
    bottom->addWidget(buttons);

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_gbDecalage);
    main->addLayout(bottom);
    // SetFixedSize pins the dialog to its layout's size hint, so the user cannot resize it.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_heureSolo, &QSpinBox::valueChanged, this, [this] { FieldChanged(); });
    connect(m_fields, &TDateTimeFields::Changed, this, [this] { FieldChanged(); });
    // clicked fires only on user clicks, so the hook is not called when SetAdvanced checks the box
    // from code.
    connect(m_cbAvance, &QCheckBox::clicked, this, [this](bool checked) {
        SetAdvanced(checked);
        if (m_hooks.AdvancedClicked) m_hooks.AdvancedClicked(checked);
    });
    connect(m_bbZero, &QPushButton::clicked, this, [this] {
        // The corrected instant goes back to the origin; the sync then shows a shift of 0 and
        // passes it to the overlay, without going through FieldChanged.
        m_corrected = m_origin;
        SyncShiftFields();
    });
    connect(m_bbOK, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(m_bbCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TDecalageForm::Prepare(TDateTime origin, double shift) {
    // Milliseconds are dropped, and an origin that cannot be decoded becomes 0.
    m_origin = Decodable(origin) ? WholeSeconds(origin) : 0;
    const double whole = FormatShift(shift).Days;
    // A shift that would reach an instant that cannot be decoded is dropped: corrected stays at
    // the origin and the shift is 0.
    m_corrected = Decodable(m_origin + whole) ? m_origin + whole : m_origin;
    m_shift = m_corrected - m_origin;
    // Given back as it came when the dialog is cancelled.
    m_openingShift = std::isfinite(shift) ? shift : 0;
    // Reset here, so a confirmation from an earlier run cannot make Ask return true.
    m_confirmed = false;
}

bool TDecalageForm::Ask(TDateTime origin, double shift) {
    Prepare(origin, shift);
    // exec's result is ignored; only Confirm sets m_confirmed.
    exec();
    return m_confirmed;
}

void TDecalageForm::SetAdvanced(bool advanced) {
    m_advanced = advanced;
    {
        // The blocker keeps this programmatic check from emitting the box's signals.
        const QSignalBlocker block(m_cbAvance);
        m_cbAvance->setChecked(advanced);
    }
    // Only visibility changes; both modes display the same Corrected value.
    m_gbFin->setVisible(advanced);
    m_panel1->setVisible(!advanced);
}

void TDecalageForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The sync runs on show, so the fields, label and overlay take Prepare's values as the dialog
    // appears.
    SyncShiftFields();
    if (m_advanced) {
        m_fields->setFocus();
    } else {
        m_heureSolo->setFocus();
        // The text is selected so that typing replaces the hours.
        m_heureSolo->selectAll();
    }
}

void TDecalageForm::ShowShift(double days) {
    const TFormattedShift shift = FormatShift(days);
    // m_shift takes FormatShift's Days rather than the raw argument, so the stored shift matches
    // the text shown.
    m_shift = shift.Days;
    m_labResultat->setText(shift.Text);
}

void TDecalageForm::ComputeShift() {
    // Advanced mode gives the fields' instant minus the origin; simple mode gives hours / 24, so 5
    // hours is about 0.2083 days.
    const double edited = m_advanced ? m_fields->Value() - m_origin : m_heureSolo->value() / 24.0;
    ShowShift(edited);
    // If origin plus shift cannot be decoded, the shift resets to 0 and corrected to the origin.
    if (Decodable(m_origin + m_shift)) {
        m_corrected = m_origin + m_shift;
    } else {
        ShowShift(0);
        m_corrected = m_origin;
    }
}

void TDecalageForm::SyncShiftFields() {
    // While this is set, any Changed or valueChanged raised by the writes below returns at once in
    // FieldChanged.
    m_ignoreChanges = true;
    m_fields->SetValue(m_corrected);
    // The shift is what Corrected says; the simple field shows its whole
    // hours. Taking the hours of the clock instead (hour of Corrected minus
    // hour of Origin) would turn 2 hours typed at 23:00 into -22 hours.
    ShowShift(m_corrected - m_origin);
    // Example: origin 23:00 and corrected 01:00 the next day give a shift of +2 hours, so the spin
    // box shows 2.
    SetIfDifferent(*m_heureSolo, WholeHours(m_shift));
    // Corrected is recomputed from the formatted shift, so Corrected − Origin equals Shift
    // exactly.
    m_corrected = m_origin + m_shift;
    if (m_hooks.SetDisplayShift) m_hooks.SetDisplayShift(m_shift);
    if (m_hooks.RefreshPreview) m_hooks.RefreshPreview();
    m_ignoreChanges = false;
}

void TDecalageForm::FieldChanged() {
    // This guard ignores signals raised by SyncShiftFields' own writes.
    if (m_ignoreChanges) return;
    ComputeShift();
    SyncShiftFields();
}

void TDecalageForm::Confirm() {
    // ConfirmedShift changes only here, so it keeps its value across later cancelled runs.
    m_confirmedShift = m_shift;
    m_confirmed = true;
    accept();
}

void TDecalageForm::reject() {
    // The overlay goes back to the shift the file had when the dialog opened.
    m_shift = m_openingShift;
    m_confirmed = false;
    // The hooks are told before closing, so the overlay redraws with the restored shift.
    if (m_hooks.SetDisplayShift) m_hooks.SetDisplayShift(m_shift);
    if (m_hooks.RefreshPreview) m_hooks.RefreshPreview();
    QDialog::reject();
}

}  // namespace tavrel
