/*
 * Builds a tool button whose drop-down menu holds an automatic entry, a grid of swatches taken
 * from the static palette, and an entry that asks for any other colour. Every user path ends in
 * Choose: the automatic action, a swatch click, or the other-colour chooser. Choose shows the
 * colour and then emits ColourChosen, whereas SetColour alone only changes the icon. m_entries is
 * filled in palette order, so PaletteEntry can map a palette index to its swatch button. A chooser
 * hook, when set, takes the place of QColorDialog.
 */
#include "ui/dialogs/ColourButton.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMenu>
#include <QWidgetAction>

#include "ui/dialogs/OverlayIcons.h"

namespace tavrel {

const QList<TColourButton::TNamedColour>& TColourButton::Palette() {
    // A function-local static, built on the first call and shared by every button; its order fixes
    // each swatch's grid cell and its index in m_entries.
    static const QList<TNamedColour> palette = {
        {QColor(0, 0, 0), QStringLiteral("Noir")},
        {QColor(128, 0, 0), QStringLiteral("Bordeaux")},
        {QColor(0, 128, 0), QStringLiteral("Vert")},
        {QColor(128, 128, 0), QStringLiteral("Olive")},
        {QColor(0, 0, 128), QStringLiteral("Bleu marine")},
        {QColor(128, 0, 128), QStringLiteral("Violet")},
        {QColor(0, 128, 128), QStringLiteral("Bleu canard")},
        {QColor(128, 128, 128), QStringLiteral("Gris")},
        {QColor(192, 192, 192), QStringLiteral("Gris clair")},
        {QColor(255, 0, 0), QStringLiteral("Rouge")},
        {QColor(0, 255, 0), QStringLiteral("Vert clair")},
        {QColor(255, 255, 0), QStringLiteral("Jaune")},
        {QColor(0, 0, 255), QStringLiteral("Bleu")},
        {QColor(255, 0, 255), QStringLiteral("Fuchsia")},
        {QColor(0, 255, 255), QStringLiteral("Cyan")},
        {QColor(255, 255, 255), QStringLiteral("Blanc")},
    };
    return palette;
}

TColourButton::TColourButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    // Until a choice is made, the icon shows the default colour, white.
    setIcon(FontColourIcon(m_colour));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("ColorMenu"));
    m_automaticAction = m_menu->addAction(QStringLiteral("Automatique"));
    m_automaticAction->setObjectName(QStringLiteral("ColorAutomatic"));
    m_automaticAction->setIcon(ColourSwatchIcon(m_automatic));
    // m_automatic is read when the action triggers, not here, so a later SetAutomaticColour
    // changes the colour this entry gives.
    connect(m_automaticAction, &QAction::triggered, this, [this] { Choose(m_automatic); });
    m_menu->addSeparator();

    // The palette: a grid of swatches inside the menu.
    auto* grid = new QWidget(m_menu);
    grid->setObjectName(QStringLiteral("ColorPalette"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(2);
    const QList<TNamedColour>& palette = Palette();
    for (int i = 0; i < palette.size(); ++i) {
        auto* entry = new QToolButton(grid);
        entry->setAutoRaise(true);
        entry->setIcon(ColourSwatchIcon(palette[i].Colour));
        entry->setIconSize(QSize(16, 16));
        entry->setToolTip(palette[i].Name);
        entry->setAccessibleName(palette[i].Name);
        // Copied by value, so each swatch's lambda carries its own colour.
        const QColor colour = palette[i].Colour;
        connect(entry, &QToolButton::clicked, this, [this, colour] {
            // A click on a widget inside a QWidgetAction does not close the menu the way a plain
            // action does, so it is closed here before choosing.
            m_menu->close();
            Choose(colour);
        });
        // Eight columns: palette index 9 ("Rouge") lands at row 1, column 1.
        layout->addWidget(entry, i / 8, i % 8);
        // Index i of m_entries matches index i of the palette; PaletteEntry depends on this.
        m_entries << entry;
    }
    auto* paletteAction = new QWidgetAction(m_menu);
    paletteAction->setDefaultWidget(grid);
    m_menu->addAction(paletteAction);
    m_menu->addSeparator();

    m_otherAction = m_menu->addAction(QStringLiteral("Autres couleurs..."));
    m_otherAction->setObjectName(QStringLiteral("ColorOther"));
    connect(m_otherAction, &QAction::triggered, this, [this] { ChooseOther(); });
    setMenu(m_menu);
}

void TColourButton::SetColour(const QColor& colour) {
    // An invalid colour is ignored and the shown colour stays as it was.
    if (!colour.isValid()) return;
    m_colour = colour;
    setIcon(FontColourIcon(colour));
}

QToolButton* TColourButton::PaletteEntry(const QColor& colour) const {
    const QList<TNamedColour>& palette = Palette();
    for (int i = 0; i < palette.size(); ++i)
        if (palette[i].Colour.rgb() == colour.rgb()) return m_entries.value(i);
    return nullptr;
}

void TColourButton::Choose(const QColor& colour) {
    // The colour is shown before the signal, so a ColourChosen handler that reads Colour() sees
    // the new value.
    SetColour(colour);
    emit ColourChosen(colour);
}

void TColourButton::ChooseOther() {
    std::optional<QColor> chosen;
    if (m_chooser) {
        // The hook replaces the dialog and starts from the colour now shown.
        chosen = m_chooser(m_colour);
    } else {
        // getColor returns an invalid colour on cancel, which leaves chosen empty; the dialog's
        // title is the button's tool tip.
        const QColor colour = QColorDialog::getColor(m_colour, window(), toolTip());
        if (colour.isValid()) chosen = colour;
    }
    // Both a cancel and an invalid colour from a hook do nothing and emit nothing.
    if (chosen && chosen->isValid()) Choose(*chosen);
}

}  // namespace tavrel
