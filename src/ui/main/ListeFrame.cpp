/*
 * Stacks the file list box over a centred plain-text counts label; the list takes all spare
 * height, and CountsText builds the label's text.
 */
#include "ui/main/ListeFrame.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ui/FichierListbox2.h"

namespace tavrel {

TListeFrame::TListeFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Lframe"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    m_lf = new TFichierListbox2(this);
    m_lf->setObjectName(QStringLiteral("lf"));
    layout->addWidget(m_lf, 1);
    m_labSelect = new QLabel(this);
    m_labSelect->setObjectName(QStringLiteral("labSelect"));
    m_labSelect->setAlignment(Qt::AlignCenter);
    m_labSelect->setTextFormat(Qt::PlainText);
    layout->addWidget(m_labSelect);
}

QString TListeFrame::CountsText(int selected, int total, const QString& sortLabel) {
    // The plural starts at 2, so 0 and 1 stay singular: "0 fichier sur 12 - Tri alphabétique".
    return QString::number(selected) + QStringLiteral(" fichier") +
           (selected >= 2 ? QStringLiteral("s") : QString()) + QStringLiteral(" sur ") +
           QString::number(total) + QStringLiteral(" - ") + sortLabel;
}

}  // namespace tavrel
