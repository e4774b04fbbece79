/*
 * Helpers shared by the value dialogs: whole-second rounding of date-time values, window set-up,
 * hints, the OK/cancel button box, and the date-and-time row. TDateTimeFields converts between a
 * TDateTime and a QDateEdit plus three two-digit spin boxes. SetValue decodes a value and writes
 * the fields with their signals blocked; Value reads the fields back and encodes them. Each user
 * change to a field emits Changed.
 */
#include "ui/dialogs/DialogCommon.h"

#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "ui/FormSetup.h"

namespace tavrel {

namespace {

QDate ToQDate(const TDateTimeParts& p) {
    return QDate(p.Year, p.Month, p.Day);
}

}  // namespace

TDateTime WholeSeconds(TDateTime value) {
    TDateTimeParts parts;
    // A value that cannot be decoded is returned unchanged.
    if (!DecodeDateTime(value, parts)) return value;
    // Only the milliseconds are cleared, so the value is truncated: 10:00:00.900 becomes 10:00:00,
    // not 10:00:01.
    parts.Millisecond = 0;
    TDateTime whole = value;
    // If re-encoding fails, the original value is returned, milliseconds included.
    return TryEncodeDateTime(parts, whole) ? whole : value;
}

void SetUpDialog(QDialog& dialog, const QString& caption, TDialogWindow kind) {
    dialog.setWindowTitle(caption);
    dialog.setModal(true);
    // CustomizeWindowHint with only the title and close hints leaves out the minimise and maximise
    // buttons.
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint;
    if (kind == TDialogWindow::ToolOnTop) flags |= Qt::Tool | Qt::WindowStaysOnTopHint;
    dialog.setWindowFlags(flags);
    NormaliseForm(dialog);
}

void SetHint(QWidget& control, const QString& hint) {
    control.setToolTip(hint);
    control.setStatusTip(hint);
}

QDialogButtonBox* MakeButtonBox(QWidget* parent, QPushButton*& confirm, const QString& confirmText,
                                QPushButton*& cancel, const QString& cancelText) {
    // Standard Ok/Cancel roles let the box order the buttons and pick their icons by the style;
    // only the texts are replaced.
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, parent);
    confirm = box->button(QDialogButtonBox::Ok);
    cancel = box->button(QDialogButtonBox::Cancel);
    confirm->setText(confirmText);
    cancel->setText(cancelText);
    // The default button is the one Enter presses in the dialog.
    confirm->setDefault(true);
    return box;
}

TTwoDigitSpinBox::TTwoDigitSpinBox(int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(0, maximum);
    setAlignment(Qt::AlignRight);
    // Holding an arrow steps faster the longer it is held.
    setAccelerated(true);
}

QString TTwoDigitSpinBox::textFromValue(int value) const {
    // Zero-padded to width 2 in base 10: 7 shows as "07". Only the display changes, not the value.
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

TDateTimeFields::TDateTimeFields(QWidget* parent) : QWidget(parent) {
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("DateEdit2"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    // This date is shown until the first SetValue.
    m_date->setDate(QDate(2000, 1, 1));
    m_hours = new TTwoDigitSpinBox(23, this);
    m_hours->setObjectName(QStringLiteral("RxSpinEdit4"));
    m_minutes = new TTwoDigitSpinBox(59, this);
    m_minutes->setObjectName(QStringLiteral("RxSpinEdit5"));
    m_seconds = new TTwoDigitSpinBox(59, this);
    m_seconds->setObjectName(QStringLiteral("RxSpinEdit6"));

    // Focus given to the whole row, as in the time-shift dialog's showEvent, goes to the date
    // field.
    setFocusProxy(m_date);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_date);
    row->addSpacing(12);
    const auto colon = [this] {
        auto* label = new QLabel(QStringLiteral(":"), this);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    row->addWidget(m_hours);
    row->addWidget(colon());
    row->addWidget(m_minutes);
    row->addWidget(colon());
    row->addWidget(m_seconds);
    row->addStretch(1);

    // A signal-to-signal connection: a change in any of the four fields re-emits Changed with no
    // argument.
    connect(m_date, &QDateEdit::dateChanged, this, &TDateTimeFields::Changed);
    for (QSpinBox* spin : {static_cast<QSpinBox*>(m_hours), static_cast<QSpinBox*>(m_minutes),
                           static_cast<QSpinBox*>(m_seconds)})
        connect(spin, &QSpinBox::valueChanged, this, &TDateTimeFields::Changed);
}

void TDateTimeFields::SetValue(TDateTime value) {
    TDateTimeParts parts;
    // A value that cannot be decoded leaves the fields as they were.
    if (!DecodeDateTime(value, parts)) return;
    const QSignalBlocker blockDate(m_date);
    const QSignalBlocker blockHours(m_hours);
    const QSignalBlocker blockMinutes(m_minutes);
    const QSignalBlocker blockSeconds(m_seconds);
    // Only what differs is set: a field the user is typing in keeps its
    // cursor.
    QDate date = ToQDate(parts);
    // A date outside the QDateEdit's range is clamped to its nearest bound, while the time still
    // comes from parts.
    date = std::clamp(date, m_date->minimumDate(), m_date->maximumDate());
    if (m_date->date() != date) m_date->setDate(date);
    if (m_hours->value() != parts.Hour) m_hours->setValue(parts.Hour);
    if (m_minutes->value() != parts.Minute) m_minutes->setValue(parts.Minute);
    if (m_seconds->value() != parts.Second) m_seconds->setValue(parts.Second);
}

TDateTime TDateTimeFields::Value() const {
    const QDate date = m_date->date();
    TDateTimeParts parts;
    parts.Year = date.year();
    parts.Month = date.month();
    parts.Day = date.day();
    parts.Hour = m_hours->value();
    parts.Minute = m_minutes->value();
    parts.Second = m_seconds->value();
    TDateTime value = 0;
    // If encoding fails, the result stays 0.
    TryEncodeDateTime(parts, value);
    return value;
}

}  // namespace tavrel
