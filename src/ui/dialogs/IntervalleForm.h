#pragma once
// The interval dialog "Découper en scènes": the length in seconds of the
// scenes the command CreerScnByIntervalle cuts a video into. "Appliquer"
// takes only a whole number above 0; anything else leaves the dialog open
// as it is.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrel {

class TIntervalleForm : public QDialog {
  public:
    explicit TIntervalleForm(QWidget* parent = nullptr);

    // Before showing: the edit shows seconds.
    void Prepare(int seconds);
    // Prepare, show modally; true when confirmed.
    bool Ask(int seconds);

    bool Confirmed() const { return m_confirmed; }
    // Once confirmed: the seconds, above 0.
    int Seconds() const { return m_seconds; }

    QLineEdit* Edit1() const { return m_edit; }
    QPushButton* BitBtn1() const { return m_apply; }
    QPushButton* BitBtn2() const { return m_cancel; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void Apply();

    QLineEdit* m_edit = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_confirmed = false;
    int m_seconds = 0;
};

}  // namespace tavrel
