/*
 * Builds the generic choice dialog: a radio group whose button ids are the item indexes, followed
 * by an edit that belongs to the last item. Each time a button becomes checked, ItemChosen runs.
 * It enables or disables the edit, its labels and OK, and moves the focus into the edit when the
 * window is active. On OK, Confirm asks the subclass's TakeResult for the result of the chosen
 * index, and m_confirmed records the outcome. A new showing resets m_confirmed, while the chosen
 * item stays from one showing to the next.
 */
#include "ui/dialogs/ChoiceForm.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/dialogs/DialogCommon.h"

namespace tavrel {

TChoiceForm::TChoiceForm(const TTexts& texts, QWidget* parent) : QDialog(parent) {
    m_explanation = new QLabel(texts.Explanation, this);
    m_explanation->setObjectName(QStringLiteral("Label1"));

    m_group = new QGroupBox(this);
    SetHint(*m_group, texts.GroupHint);
    m_buttons = new QButtonGroup(this);
    auto* groupLayout = new QVBoxLayout(m_group);
    for (int i = 0; i < texts.Items.size(); ++i) {
        auto* item = new QRadioButton(texts.Items[i], m_group);
        m_buttons->addButton(item, i);
        m_items.append(item);
        groupLayout->addWidget(item);
    }

    // The custom value sits under its choice, indented like a sub-option.
    m_editLabel = new QLabel(texts.EditLabel, m_group);
    QLabel* editLabel = m_editLabel;
    m_edit = new QLineEdit(m_group);
    m_edit->setObjectName(QStringLiteral("le"));
    SetHint(*m_edit, texts.EditHint);
    editLabel->setBuddy(m_edit);
    m_edit->setEnabled(false);
    auto* editGrid = new QGridLayout;
    // The indent is the width of a radio indicator plus its label spacing, so the edit lines up
    // with the text of the radio buttons above it.
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                       style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    editGrid->setContentsMargins(indent, 0, 0, 0);
    editGrid->setHorizontalSpacing(6);
    editGrid->setVerticalSpacing(2);
    editGrid->addWidget(editLabel, 0, 0, 1, 2);
    editGrid->addWidget(m_edit, 1, 0);
    if (!texts.EditUnit.isEmpty()) {
        m_editUnit = new QLabel(texts.EditUnit, m_group);
        editGrid->addWidget(m_editUnit, 1, 1);
    }
    // The empty third column takes all extra width, which keeps the edit and its unit at the left.
    editGrid->setColumnStretch(2, 1);
    groupLayout->addLayout(editGrid);
    editLabel->setEnabled(false);

    QDialogButtonBox* box =
        MakeButtonBox(this, m_ok, QStringLiteral("OK"), m_cancel, QStringLiteral("Annuler"));
    m_ok->setObjectName(QStringLiteral("BitBtn1"));
    SetHint(*m_ok, texts.OkHint);
    m_cancel->setObjectName(QStringLiteral("BitBtn2"));
    SetHint(*m_cancel, texts.CancelHint);

    auto* main = new QVBoxLayout(this);
    main->addWidget(m_explanation);
    main->addWidget(m_group);
    main->addWidget(box);
    main->setSizeConstraint(QLayout::SetFixedSize);

    // idToggled is emitted for the button that is unchecked as well as for the one that is
    // checked. Only the checked one is handled, so ItemChosen runs once per change.
    connect(m_buttons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) ItemChosen();
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    SetUpDialog(*this, texts.Caption, TDialogWindow::Ordinary);
    // No button is checked yet, so this leaves the edit and its labels disabled and OK disabled
    // until a first choice.
    ItemChosen();
}

int TChoiceForm::ItemIndex() const {
    return m_buttons->checkedId();
}

void TChoiceForm::SetItemIndex(int index) {
    if (index >= 0 && index < m_items.size()) {
        // Checking the button emits idToggled, and that runs ItemChosen.
        m_items[index]->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last checked button.
    m_buttons->setExclusive(false);
    for (QRadioButton* item : m_items) item->setChecked(false);
    m_buttons->setExclusive(true);
    // Unchecked buttons do not trigger ItemChosen through the toggle handler, so it is called here
    // to disable the edit and OK.
    ItemChosen();
}

void TChoiceForm::ItemChosen() {
    m_edit->setEnabled(ItemIndex() == CustomIndex());
    // The labels go grey with their edit, so they read as part of it.
    m_editLabel->setEnabled(m_edit->isEnabled());
    if (m_editUnit) m_editUnit->setEnabled(m_edit->isEnabled());
    // Nothing to confirm until something is chosen.
    m_ok->setEnabled(ItemIndex() >= 0);
    if (isActiveWindow()) FocusEditWhenEnabled();
}

void TChoiceForm::FocusEditWhenEnabled() {
    if (!m_edit->isEnabled()) return;
    m_edit->setFocus();
    m_edit->selectAll();
}

void TChoiceForm::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Focus moves only while the window is active, so it is given to the edit when the dialog
    // becomes active again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FocusEditWhenEnabled();
}

void TChoiceForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each showing starts unconfirmed, so an earlier OK does not carry over.
    m_confirmed = false;
    if (m_edit->isEnabled()) {
        FocusEditWhenEnabled();
    } else if (QRadioButton* chosen = qobject_cast<QRadioButton*>(m_buttons->checkedButton())) {
        chosen->setFocus();
    }
}

void TChoiceForm::Confirm() {
    const int index = ItemIndex();
    // The base QDialog::reject is called directly, so Confirmed() stays false when TakeResult
    // refuses the choice.
    m_confirmed = index >= 0 && TakeResult(index);
    if (m_confirmed)
        accept();
    else
        QDialog::reject();
}

// Escape, closing the window and Annuler all come here, so each of them leaves the dialog
// unconfirmed.
void TChoiceForm::reject() {
    m_confirmed = false;
    QDialog::reject();
}

}  // namespace tavrel
