#pragma once
// The frame-rate dialog "Corriger la fréquence vidéo": the frames per second
// the command FrequenceVideo writes into the AVI headers.

#include "ui/dialogs/ChoiceForm.h"

namespace tavrel {

class TFrequenceForm : public TChoiceForm {
  public:
    explicit TFrequenceForm(QWidget* parent = nullptr);

    // Only while nothing is chosen (the first showing), from the rate r of
    // the active file: 25 chooses PAL, a rate within 1/1001 of 30000/1001
    // chooses NTSC, any other "personnalisé" with the edit, when empty, set
    // to r (the locale's decimal separator).
    void Preselect(double rate);

    // Once confirmed: 25, 29.97 or the custom number.
    double Rate() const { return m_rate; }

  protected:
    // The custom text is read with the locale's decimal separator (a point
    // is taken too); a text that is no finite number is no rate.
    bool TakeResult(int itemIndex) override;

  private:
    double m_rate = 0;
};

}  // namespace tavrel
