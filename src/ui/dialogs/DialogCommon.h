#pragma once
// Pieces shared by the value dialogs: the window set-up, hints, the OK and
// cancel buttons, two-digit time fields and the date-and-time row of the
// time-shift and datecode dialogs.

#include <QSpinBox>
#include <QString>
#include <QWidget>

#include "dv/DateTimeValue.h"

class QDateEdit;
class QDialog;
class QDialogButtonBox;
class QPushButton;

namespace tavrel {

// A date-time value without its milliseconds: what the date-and-time fields
// show, and what the dialogs work with so that a field changed by the user
// does not leave a fraction of a second behind. A value that cannot be
// decoded is returned as it is.
TDateTime WholeSeconds(TDateTime value);

// The kind of window a dialog is.
enum class TDialogWindow {
    Ordinary = 1,
    ToolOnTop,  // a tool window that stays above the main window
};

// Caption, window kind and the common set-up of a new window (NormaliseForm).
void SetUpDialog(QDialog& dialog, const QString& caption, TDialogWindow kind);

// The hint of a control: its tool tip and its status-bar text.
void SetHint(QWidget& control, const QString& hint);

// A button box with a confirming and a cancelling button, in the order of
// the desktop's style, with the style's pictures. The confirming button is
// the default one; Escape and the window's close button cancel (QDialog's
// reject). The buttons are not connected: the dialog decides what they do.
QDialogButtonBox* MakeButtonBox(QWidget* parent, QPushButton*& confirm, const QString& confirmText,
                                QPushButton*& cancel, const QString& cancelText);

// Hours, minutes or seconds: always two digits ("07").
class TTwoDigitSpinBox : public QSpinBox {
  public:
    TTwoDigitSpinBox(int maximum, QWidget* parent);

  protected:
    QString textFromValue(int value) const override;
};

// A date field with its calendar and the hours, minutes and seconds beside
// it: "[31/12/2004 v]  [23] : [59] : [58]". The value is the date at
// midnight plus the time of the fields, whole seconds.
class TDateTimeFields : public QWidget {
    Q_OBJECT

  public:
    explicit TDateTimeFields(QWidget* parent = nullptr);

    // The date and time shown; the milliseconds are dropped. A value outside
    // the years the date field takes shows the nearest day it takes. Does not
    // signal Changed.
    void SetValue(TDateTime value);
    TDateTime Value() const;

    QDateEdit* DateEdit() const { return m_date; }
    QSpinBox* Hours() const { return m_hours; }
    QSpinBox* Minutes() const { return m_minutes; }
    QSpinBox* Seconds() const { return m_seconds; }

  signals:
    // The user changed a field.
    void Changed();

  private:
    QDateEdit* m_date = nullptr;
    TTwoDigitSpinBox* m_hours = nullptr;
    TTwoDigitSpinBox* m_minutes = nullptr;
    TTwoDigitSpinBox* m_seconds = nullptr;
};

}  // namespace tavrel
