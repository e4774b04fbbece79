/*
 * A dialog for correcting a video's frame rate, built on a choice form with fixed French texts
 * offering 25, 29.97 or a custom rate typed in an edit. Preselect marks the choice matching a
 * current rate, and TakeResult turns the chosen index into m_rate, parsing the edit with the
 * locale decimal separator only for the custom choice.
 */
#include "ui/dialogs/FrequenceForm.h"

#include <QLineEdit>
#include <cmath>

#include "framework/TextForms.h"

namespace tavrel {

namespace {

TChoiceForm::TTexts Texts() {
    TChoiceForm::TTexts t;
    t.Caption = QStringLiteral("Corriger la fréquence vidéo");
    t.Explanation = QStringLiteral(
        "Indiquez la bonne fréquence vidéo en images/sec.\r\nLa fréquence audio sera inchangée.");
    t.GroupHint = QStringLiteral("Choisissez la fréquence souhaitée.");
    t.Items = {QStringLiteral("25 images/sec (Pal)"), QStringLiteral("29,97 images/sec (NTSC)"),
               QStringLiteral("personnalisé")};
    t.EditLabel = QStringLiteral("Fréquence personnalisée");
    t.EditHint = QStringLiteral(
        "Indiquez la fréquence par un nombre décimal\r\n(noté avec une virgule pour un système "
        "français).");
    t.EditUnit = QStringLiteral("images/sec");
    t.OkHint = QStringLiteral("Valider les changements de framerate effectués.");
    t.CancelHint = QStringLiteral(
        "Abandonner la commande \"Corriger le framerate\" \r\nsans effectuer de modification.");
    return t;
}

}  // namespace

TFrequenceForm::TFrequenceForm(QWidget* parent) : TChoiceForm(Texts(), parent) {
    setObjectName(QStringLiteral("FrequenceForm"));
    QFontMetrics metrics(le()->font());
    // The edit is sized to the sample text "000,000000" plus a margin.
    le()->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("000,000000")) + 16);
}

void TFrequenceForm::Preselect(double rate) {
    // A choice already made is kept; preselecting only fills an empty form.
    if (ItemIndex() >= 0) return;
    le()->setEnabled(false);
    if (rate == 25) {
        SetItemIndex(0);
    } else if (std::fabs(rate * 1001 - 30000) < 1) {
        SetItemIndex(1);
    } else {
        SetItemIndex(CustomIndex());
        // A custom value already typed is kept.
        if (le()->text().isEmpty())
            le()->setText(FormatGeneralFloat(rate, LocaleDecimalSeparator()));
    }
}

bool TFrequenceForm::TakeResult(int itemIndex) {
    switch (itemIndex) {
        case 0:
            m_rate = 25.0;
            return true;
        case 1:
            m_rate = 29.97;
            return true;
        default:
            break;
    }
    const std::optional<double> rate = ParseFloatText(le()->text(), LocaleDecimalSeparator());
    // Unparseable, infinite or NaN text is refused and m_rate keeps its previous value.
    if (!rate || !std::isfinite(*rate)) return false;
    m_rate = *rate;
    return true;
}

}  // namespace tavrel
