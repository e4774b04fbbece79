#pragma once
// The time-shift dialog "Corriger un décalage horaire": the user states how
// far the recorded times are off, either as whole hours (simple mode) or as
// the corrected date and time of the first frame (advanced mode), and sees
// the shift as text. While the fields change, the preview's overlay already
// shows the shifted times (the display-shift hook); cancelling puts back the
// shift the dialog was opened with.
//
// Three values: Origin (the instant the opener gives: the first datecode of
// the active file, or now), Corrected (the instant after correction) and
// Shift = Corrected - Origin, in days, always whole seconds.

#include <QDialog>
#include <functional>

#include "dv/DateTimeValue.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tavrel {

class TDateTimeFields;

class TDecalageForm : public QDialog {
  public:
    // What the dialog asks of the main window; each may be left empty.
    struct THooks {
        // The display shift (DecalageDisplay, days) the overlay and subtitle
        // lines of the preview add to the datecode.
        std::function<void(double days)> SetDisplayShift;
        // Draws the preview's current picture again (with its overlay).
        std::function<void()> RefreshPreview;
        // The user ticked or unticked "Avancé": the setting AdvancedDecalage
        // takes the box's state (and its handler calls SetAdvanced).
        std::function<void(bool advanced)> AdvancedClicked;
    };

    explicit TDecalageForm(QWidget* parent = nullptr);

    void SetHooks(THooks hooks) { m_hooks = std::move(hooks); }

    // Before showing: Origin := origin (to the whole second), Corrected :=
    // Origin + shift. The fields take these values when the dialog shows.
    void Prepare(TDateTime origin, double shift);
    // Prepare, show modally; the shift when confirmed with OK.
    bool Ask(TDateTime origin, double shift);

    // The apply handler of the setting AdvancedDecalage: the box takes the
    // state; advanced shows the new date, simple the hours.
    void SetAdvanced(bool advanced);
    bool Advanced() const { return m_advanced; }

    bool Confirmed() const { return m_confirmed; }
    // The shift in days: the one edited, after OK the one confirmed, after
    // a cancel the one the dialog was opened with.
    double Shift() const { return m_shift; }
    // The shift last confirmed with OK in this run (0 until then).
    double ConfirmedShift() const { return m_confirmedShift; }
    TDateTime Origin() const { return m_origin; }
    TDateTime Corrected() const { return m_corrected; }

    // The controls, for the tests.
    QSpinBox* rxHeureSolo() const { return m_heureSolo; }
    QGroupBox* gbFin() const { return m_gbFin; }
    QWidget* Panel1() const { return m_panel1; }
    TDateTimeFields* Fields() const { return m_fields; }
    QLabel* LabResultat() const { return m_labResultat; }
    QCheckBox* cbAvance() const { return m_cbAvance; }
    QPushButton* bbOK() const { return m_bbOK; }
    QPushButton* bbCancel() const { return m_bbCancel; }
    QPushButton* bbZero() const { return m_bbZero; }

    // Annuler, Escape and the window's close button.
    void reject() override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildControls();
    void ComputeShift();
    void SyncShiftFields();
    void FieldChanged();
    void Confirm();
    void ShowShift(double days);

    THooks m_hooks;
    TDateTime m_origin = 0;
    TDateTime m_corrected = 0;
    double m_shift = 0;
    double m_openingShift = 0;
    double m_confirmedShift = 0;
    bool m_confirmed = false;
    bool m_advanced = false;
    bool m_ignoreChanges = false;

    QGroupBox* m_gbDecalage = nullptr;
    QWidget* m_panel1 = nullptr;
    QSpinBox* m_heureSolo = nullptr;
    QGroupBox* m_gbFin = nullptr;
    TDateTimeFields* m_fields = nullptr;
    QLabel* m_labResultat = nullptr;
    QCheckBox* m_cbAvance = nullptr;
    QPushButton* m_bbOK = nullptr;
    QPushButton* m_bbCancel = nullptr;
    QPushButton* m_bbZero = nullptr;
};

}  // namespace tavrel
