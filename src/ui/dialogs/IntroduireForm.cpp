/*
 * Builds and runs the modal dialog that asks for the date and time of a video's first frame.
 * Prepare stores the value cut to whole seconds and clears the confirmation. showEvent puts the
 * value into the date-time fields and reads it back, and every later change in the fields updates
 * m_value at once. OK sets the flag before accept, and Annuler and every path through reject clear
 * it. Value therefore holds what the fields showed when the dialog closed.
 */
#include "ui/dialogs/IntroduireForm.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/DialogCommon.h"

namespace tavrel {

TIntroduireForm::TIntroduireForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IntroduireForm"));
    auto* gbDecalage = new QGroupBox(this);
    gbDecalage->setObjectName(QStringLiteral("gbDecalage"));
    m_gbFin = new QGroupBox(QStringLiteral("Date du début"), gbDecalage);
    m_gbFin->setObjectName(QStringLiteral("gbFin"));
    SetHint(*m_gbFin, QStringLiteral("Date et heure du début de la vidéo"));
    m_fields = new TDateTimeFields(m_gbFin);
    auto* finLayout = new QVBoxLayout(m_gbFin);
    finLayout->addWidget(m_fields);
    auto* outer = new QVBoxLayout(gbDecalage);
    outer->addWidget(m_gbFin);

    QDialogButtonBox* box =
        MakeButtonBox(this, m_ok, QStringLiteral("OK"), m_cancel, QStringLiteral("Annuler"));
    m_ok->setObjectName(QStringLiteral("bbOK"));
    SetHint(*m_ok, QStringLiteral("Lancer la conversion pour le nouveau datecode"));
    m_cancel->setObjectName(QStringLiteral("bbCancel"));
    SetHint(*m_cancel, QStringLiteral("Fermer cette fenêtre sans lancer la conversion"));

    auto* main = new QVBoxLayout(this);
    main->addWidget(gbDecalage);
    main->addWidget(box);
    main->setSizeConstraint(QLayout::SetFixedSize);

    // Keeps m_value in step with each edit, so Value reflects the fields even after a cancel.
    connect(m_fields, &TDateTimeFields::Changed, this, [this] { m_value = m_fields->Value(); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        // The flag is set before accept, so it is already true when exec returns inside Ask.
        m_confirmed = true;
        accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    SetUpDialog(*this, QStringLiteral("Introduire un datecode"), TDialogWindow::ToolOnTop);
}

void TIntroduireForm::Prepare(TDateTime value) {
    // WholeSeconds drops any fraction of a second before the value reaches the fields.
    m_value = WholeSeconds(value);
    // Cleared so that a confirmation from an earlier showing is not reported again.
    m_confirmed = false;
}

bool TIntroduireForm::Ask(TDateTime value) {
    Prepare(value);
    exec();
    return m_confirmed;
}

void TIntroduireForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    m_fields->SetValue(m_value);
    // What the fields show is the value, also where the date field had to
    // bring a value outside its years within them.
    m_value = m_fields->Value();
    m_fields->setFocus();
}

void TIntroduireForm::reject() {
    // Cleared on every way out that goes through reject, including Annuler.
    m_confirmed = false;
    QDialog::reject();
}

}  // namespace tavrel
