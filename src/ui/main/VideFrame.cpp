/*
 * Builds the page shown while the file list is empty: a centred rich-text label that takes no
 * focus, no text interaction and no context menu, above a small painted picture, in one vertical
 * layout. SetText fills the label with PageText for the given extension. It then fixes the label's
 * size to a DPI-scaled width and the text's laid-out height, and shrinks the page to fit, so the
 * owner can centre the page as one block. TextHeight measures a clone of the label's document, so
 * the result does not depend on whether the label has been shown yet.
 */
#include "ui/main/VideFrame.h"

#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "framework/LinkEdit.h"
#include "ui/main/ToolIcons.h"

namespace tavrel {

namespace {

// The label's width in pixels at 96 dots per inch; SetText scales it by the screen's DPI, e.g. 400
// at 144 dpi gives 600.
constexpr int kTextWidth = 400;

}  // namespace

int TextHeight(const QTextDocument& document, int width) {
    // A label not shown yet has not laid its text out at its width: a copy
    // is laid out instead.
    std::unique_ptr<QTextDocument> copy(document.clone());
    // The font and margin are set on the copy so that it is measured exactly like the label's own
    // document.
    copy->setDefaultFont(document.defaultFont());
    copy->setDocumentMargin(document.documentMargin());
    copy->setTextWidth(width);
    // The height is rounded up so the last line is never cut; a height of 151.2 gives 152.
    return static_cast<int>(std::ceil(copy->size().height()));
}

TDecorationPicture::TDecorationPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    // The picture is fixed at its size hint, 177 by 120, so the layout never stretches or squeezes
    // it.
    setFixedSize(sizeHint());
}

void TDecorationPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DrawEmptyPagePicture(painter, rect());
}

TVideFrame::TVideFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VideFrame"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(16);
    m_linkEdit = new TLinkEdit(this);
    m_linkEdit->setObjectName(QStringLiteral("LinkEdit1"));
    m_linkEdit->setFrameShape(QFrame::NoFrame);
    m_linkEdit->setFocusPolicy(Qt::NoFocus);
    m_linkEdit->setTextInteractionFlags(Qt::NoTextInteraction);
    // The page's menu (open, paste...), not the one of a text field.
    m_linkEdit->setContextMenuPolicy(Qt::NoContextMenu);
    m_linkEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linkEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_linkEdit->SetDefaultAlignment(TParagraphAlignment::Center);
    QPalette page = m_linkEdit->palette();
    // The label's base colour is set to the page's window colour, so the text shows no box of its
    // own.
    page.setColor(QPalette::Base, palette().color(QPalette::Window));
    m_linkEdit->setPalette(page);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    m_linkEdit->setFont(font);
    layout->addWidget(m_linkEdit, 0, Qt::AlignHCenter);
    m_image = new TDecorationPicture(this);
    layout->addWidget(m_image, 0, Qt::AlignHCenter);
}

QString TVideFrame::PageText(const QString& extension) {
    return QStringLiteral(
               "Glissez par drag & drop un ou plusieurs fichiers sur cette fenêtre.<br><br>Vous "
               "pouvez aussi ouvrir ou coller des fichiers par la barre d'outils ou les menus. "
               "<br><br>On peut ouvrir tous les fichiers avi du système par "
               "Shift+Ctrl+F7.<br><br>") +
           QStringLiteral(
               "Seuls les fichiers %1 seront traités, les autres seront ignorés.<br><br>")
               .arg(extension) +
           QStringLiteral(
               "Tapez F10 pour modifier les Options, F11 pour voir l'A Propos.<br><br>") +
           QStringLiteral(
               "Tapez F1 pour afficher la liste des commandes disponibles avec leurs raccourcis "
               "clavier, ou leurs mots-clés de script. ");
}

void TVideFrame::SetText(const QString& extension) {
    m_linkEdit->SetRichText(PageText(extension));
    const int width = kTextWidth * std::max(1, logicalDpiX()) / 96;
    m_linkEdit->setFixedSize(width, TextHeight(*m_linkEdit->document(), width) + 6);
    // adjustSize runs after the label's fixed size is set, so the page takes its size from the
    // label, the spacing and the picture.
    adjustSize();
}

}  // namespace tavrel
