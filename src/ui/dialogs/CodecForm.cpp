/*
 * Sets up the codec dialog on top of the generic choice dialog. The first three items correspond
 * in order to the FourCCs in kCodecs, and the fourth takes four printable ASCII characters from
 * the edit. Preselect chooses the item that matches a given FourCC, but only while no item has
 * been chosen yet. TakeResult stores the chosen FourCC in m_codec.
 */
#include "ui/dialogs/CodecForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace tavrel {

namespace {

const char* const kCodecs[] = {"dvsd", "dsvd", "CDVC"};

TChoiceForm::TTexts Texts() {
    TChoiceForm::TTexts t;
    t.Caption = QStringLiteral("Corriger le codec vidéo");
    t.Explanation = QStringLiteral("Indiquez le codec souhaité");
    t.GroupHint = QStringLiteral("Choisissez le codec souhaité");
    t.Items = {QStringLiteral("dvsd (Microsoft)"), QStringLiteral("dsvd"),
               QStringLiteral("CDVC (Canopus)"), QStringLiteral("personnalisé")};
    t.EditLabel = QStringLiteral("Codec personnalisé");
    t.EditHint = QStringLiteral("Indiquez le codec personnalisé (4 caractères)");
    t.EditUnit = QStringLiteral("(4 caractères)");
    t.OkHint = QStringLiteral("Valider les changements de codec effectués.");
    t.CancelHint = QStringLiteral(
        "Abandonner la commande \"Corriger le codec\" \r\nsans effectuer de modification.");
    return t;
}

}  // namespace

TCodecForm::TCodecForm(QWidget* parent) : TChoiceForm(Texts(), parent) {
    setObjectName(QStringLiteral("CodecForm"));
    // A FourCC is four printable ASCII characters: anything else could not
    // be written into the header.
    le()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[ -~]*")), le()));
    le()->setMaxLength(4);
    QFontMetrics metrics(le()->font());
    // Four wide letters plus a margin make the edit just wide enough for any FourCC.
    le()->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("WWWW")) + 16);
}

void TCodecForm::Preselect(const QString& fourCC) {
    // An earlier choice is kept, so a later showing does not overwrite it with the file's current
    // codec.
    if (ItemIndex() >= 0) return;
    le()->setEnabled(false);
    const QString lower = fourCC.toLower();
    for (int i = 0; i < 3; ++i) {
        // Matching ignores case, so "DVSD" selects the dvsd item, and the exact spelling from
        // kCodecs is what gets written.
        if (lower == QLatin1String(kCodecs[i]).toString().toLower()) {
            SetItemIndex(i);
            return;
        }
    }
    SetItemIndex(CustomIndex());
    le()->setText(fourCC);
}

bool TCodecForm::TakeResult(int itemIndex) {
    if (itemIndex < CustomIndex()) {
        m_codec = QString::fromLatin1(kCodecs[itemIndex]);
    } else {
        // A short custom value is padded with spaces to four characters: "ab" gives "ab  ", and an
        // empty edit gives four spaces.
        m_codec = (le()->text() + QStringLiteral("    ")).left(4);
    }
    return true;
}

}  // namespace tavrel
