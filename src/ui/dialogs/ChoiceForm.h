#pragma once
// The frame of the codec and frame-rate dialogs: an explanation, a group of
// choices whose last one ("personnalisé") takes its value from an edit, and
// OK and Annuler. The edit is enabled exactly while the last choice is
// chosen and then has the focus. The dialog keeps its choice from one
// showing to the next; until a first choice is made none is chosen.

#include <QDialog>
#include <QStringList>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrel {

class TChoiceForm : public QDialog {
  public:
    // Texts of the window and of its controls.
    struct TTexts {
        QString Caption;
        QString Explanation;
        QString GroupHint;
        QStringList Items;  // the last one is the custom choice
        QString EditLabel;
        QString EditHint;
        QString EditUnit;  // beside the edit; may be empty
        QString OkHint;
        QString CancelHint;
    };

    TChoiceForm(const TTexts& texts, QWidget* parent);

    // The chosen item, -1 while none is.
    int ItemIndex() const;
    // Chooses an item (-1: none), as a click would, the focus rule aside.
    void SetItemIndex(int index);
    int CustomIndex() const { return int(m_items.size()) - 1; }

    bool Confirmed() const { return m_confirmed; }

    QGroupBox* RadioGroup() const { return m_group; }
    QRadioButton* Item(int index) const { return m_items.at(index); }
    QLineEdit* le() const { return m_edit; }
    QLabel* Explanation() const { return m_explanation; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

  protected:
    // Builds the result of the chosen item; false leaves the dialog
    // unconfirmed (it closes all the same).
    virtual bool TakeResult(int itemIndex) = 0;

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    void ItemChosen();
    void FocusEditWhenEnabled();
    void Confirm();

    QLabel* m_explanation = nullptr;
    QGroupBox* m_group = nullptr;
    QButtonGroup* m_buttons = nullptr;
    QList<QRadioButton*> m_items;
    QLabel* m_editLabel = nullptr;
    QLabel* m_editUnit = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_confirmed = false;
};

}  // namespace tavrel
