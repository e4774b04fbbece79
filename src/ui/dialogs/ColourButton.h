#pragma once
// A tool button that shows a colour and offers others in a drop-down: an
// automatic entry, a palette of sixteen colours and "Autres couleurs...",
// which opens the colour dialog. The button tells the colour the user chose;
// showing a colour set from elsewhere tells nothing.

#include <QColor>
#include <QList>
#include <QString>
#include <QToolButton>
#include <functional>
#include <optional>

class QAction;
class QMenu;

namespace tavrel {

class TColourButton : public QToolButton {
    Q_OBJECT

  public:
    struct TNamedColour {
        QColor Colour;
        QString Name;  // French, shown as the entry's hint
    };
    // Asks for a colour other than the palette's, starting from current;
    // nothing when the user gives up.
    using TOtherColourChooser = std::function<std::optional<QColor>(const QColor& current)>;

    explicit TColourButton(QWidget* parent = nullptr);

    QColor Colour() const { return m_colour; }
    // Shows colour; does not signal ColourChosen.
    void SetColour(const QColor& colour);

    // The colour the automatic entry gives.
    void SetAutomaticColour(const QColor& colour) { m_automatic = colour; }
    QColor AutomaticColour() const { return m_automatic; }
    // The palette, in the order of its grid (two rows of eight).
    static const QList<TNamedColour>& Palette();

    // The colour dialog unless one is given (tests give their own).
    void SetOtherColourChooser(TOtherColourChooser chooser) { m_chooser = std::move(chooser); }

    QMenu* Menu() const { return m_menu; }
    QAction* AutomaticAction() const { return m_automaticAction; }
    QAction* OtherColoursAction() const { return m_otherAction; }
    // The palette's entry of a colour; null when it has none.
    QToolButton* PaletteEntry(const QColor& colour) const;

  signals:
    void ColourChosen(const QColor& colour);

  private:
    void Choose(const QColor& colour);
    void ChooseOther();

    QColor m_colour = Qt::white;
    QColor m_automatic = Qt::white;
    TOtherColourChooser m_chooser;
    QMenu* m_menu = nullptr;
    QAction* m_automaticAction = nullptr;
    QAction* m_otherAction = nullptr;
    QList<QToolButton*> m_entries;
};

}  // namespace tavrel
