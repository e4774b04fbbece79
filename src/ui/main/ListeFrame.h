#pragma once
// The list frame of the main window: the file list box and, under it, the
// counts label ("1 fichier sur 12 - Tri alphabétique").

#include <QWidget>

class QLabel;

namespace tavrel {

class TFichierListbox2;

class TListeFrame : public QWidget {
  public:
    explicit TListeFrame(QWidget* parent = nullptr);

    TFichierListbox2* lf() const { return m_lf; }
    QLabel* labSelect() const { return m_labSelect; }

    // The counts text: the selected count, " fichier" or " fichiers", " sur ",
    // the total, " - " and the label of the sort.
    static QString CountsText(int selected, int total, const QString& sortLabel);

  private:
    TFichierListbox2* m_lf = nullptr;
    QLabel* m_labSelect = nullptr;
};

}  // namespace tavrel
