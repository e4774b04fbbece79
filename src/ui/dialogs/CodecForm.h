#pragma once
// The codec dialog "Corriger le codec vidéo": the FourCC the command
// ModifierCodec writes into the video stream's headers.

#include <QString>

#include "ui/dialogs/ChoiceForm.h"

namespace tavrel {

class TCodecForm : public TChoiceForm {
  public:
    explicit TCodecForm(QWidget* parent = nullptr);

    // Only while nothing is chosen (the first showing): the choice that
    // matches a FourCC, in any case ("DVSD" is "dvsd (Microsoft)"); any
    // other FourCC chooses "personnalisé" with the FourCC as it is stored.
    void Preselect(const QString& fourCC);

    // Once confirmed: four characters, a custom text cut or padded with
    // spaces ("ab" gives "ab  ").
    const QString& Codec() const { return m_codec; }

  protected:
    bool TakeResult(int itemIndex) override;

  private:
    QString m_codec;
};

}  // namespace tavrel
