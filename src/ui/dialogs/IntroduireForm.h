#pragma once
// The datecode dialog "Introduire un datecode": the date and time of the
// first frame that the command IntroduireDatecode writes into a video
// without datecode (each frame then gets its own, counted from it).

#include <QDialog>

#include "dv/DateTimeValue.h"

class QGroupBox;
class QPushButton;

namespace tavrel {

class TDateTimeFields;

class TIntroduireForm : public QDialog {
  public:
    explicit TIntroduireForm(QWidget* parent = nullptr);

    // Before showing: the fields show value (to the whole second).
    void Prepare(TDateTime value);
    // Prepare, show modally; true when confirmed.
    bool Ask(TDateTime value);

    bool Confirmed() const { return m_confirmed; }
    // The date and time of the fields, whole seconds.
    TDateTime Value() const { return m_value; }

    QGroupBox* gbFin() const { return m_gbFin; }
    TDateTimeFields* Fields() const { return m_fields; }
    QPushButton* bbOK() const { return m_ok; }
    QPushButton* bbCancel() const { return m_cancel; }

    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QGroupBox* m_gbFin = nullptr;
    TDateTimeFields* m_fields = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    TDateTime m_value = 0;
    bool m_confirmed = false;
};

}  // namespace tavrel
