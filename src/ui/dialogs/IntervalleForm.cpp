/*
 * Builds and runs the modal dialog that asks for a scene length in whole seconds. Prepare fills
 * the edit and clears the confirmation, and Ask runs the dialog modally and returns that flag.
 * Only Apply, on a number above 0, sets Seconds and the flag before it closes. Annuler, and every
 * other path through reject, clears the flag.
 */
#include "ui/dialogs/IntervalleForm.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "commands/ShellIntegration.h"
#include "ui/dialogs/DialogCommon.h"

namespace tavrel {

TIntervalleForm::TIntervalleForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("IntervalleForm"));
    auto* label = new QLabel(
        QStringLiteral("Pour créer un fichier scn en découpant la vidéo \r\nen intervalles "
                       "réguliers, précisez la durée en secondes:"),
        this);
    label->setObjectName(QStringLiteral("Label1"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("Edit1"));
    m_edit->setAlignment(Qt::AlignRight);
    QFontMetrics metrics(m_edit->font());
    // The width fits seven digits plus 16 pixels of frame and margin, and it is fixed whatever the
    // text.
    m_edit->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("0000000")) + 16);
    label->setBuddy(m_edit);

    QDialogButtonBox* box = MakeButtonBox(this, m_apply, QStringLiteral("Appliquer"), m_cancel,
                                          QStringLiteral("Annuler"));
    m_apply->setObjectName(QStringLiteral("BitBtn1"));
    m_cancel->setObjectName(QStringLiteral("BitBtn2"));

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(m_edit);
    editRow->addStretch(1);
    auto* main = new QVBoxLayout(this);
    main->addWidget(label);
    main->addLayout(editRow);
    main->addSpacing(6);
    main->addWidget(box);
    // The dialog takes its layout's size hint and cannot be resized.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    SetUpDialog(*this, QStringLiteral("Découper en scènes"), TDialogWindow::Ordinary);
}

void TIntervalleForm::Prepare(int seconds) {
    m_edit->setText(QString::number(seconds));
    // Cleared so that a confirmation from an earlier showing is not reported again.
    m_confirmed = false;
}

bool TIntervalleForm::Ask(int seconds) {
    Prepare(seconds);
    exec();
    return m_confirmed;
}

void TIntervalleForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // On every showing the whole number is selected, so typing replaces it.
    m_edit->setFocus();
    m_edit->selectAll();
}

void TIntervalleForm::Apply() {
    // Any text that gives 0 or less, such as "0" or "-5", keeps the dialog open with that text
    // selected.
    const std::int32_t seconds = StrToIntZero(m_edit->text());
    if (seconds <= 0) {
        // Stays open: the user corrects the text.
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    // m_seconds is set only here, so after a cancel it keeps the last confirmed value.
    m_seconds = seconds;
    m_confirmed = true;
    accept();
}

void TIntervalleForm::reject() {
    m_confirmed = false;
    QDialog::reject();
}

}  // namespace tavrel
