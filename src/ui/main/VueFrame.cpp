#include "ui/main/VueFrame.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QTextDocument>
#include <algorithm>

#include "avi/AviFichier.h"
#include "scenes/SceneClass.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VideoMessages.h"

namespace tavrel {

namespace {

constexpr int kMargin = 25;
// The message's width at the design's 96 pixels per inch; its height is
// that of its text.
constexpr int kMessageWidth = 300;
constexpr int kMessageMinHeight = 192;

}  // namespace

TVueMessageEdit::TVueMessageEdit(QWidget* parent) : TLinkEdit(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The video's own menu, not the one of a text field.
    setContextMenuPolicy(Qt::NoContextMenu);
    SetDefaultAlignment(TParagraphAlignment::Center);
}

void TVueMessageEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void TVueMessageEdit::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

TVueFrame::TVueFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VueFrame"));
    setAutoFillBackground(true);
    QPalette frame = palette();
    frame.setColor(QPalette::Window, palette().color(QPalette::Mid));
    setPalette(frame);
    setMinimumSize(200, 150);

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setAutoFillBackground(true);
    QPalette dark = m_panel->palette();
    dark.setColor(QPalette::Window, palette().color(QPalette::Dark));
    m_panel->setPalette(dark);

    m_rxVue = new TVueMessageEdit(this);
    m_rxVue->setObjectName(QStringLiteral("rxVue"));
    QPalette message = m_rxVue->palette();
    message.setColor(QPalette::Base, palette().color(QPalette::Dark));
    message.setColor(QPalette::Text, Qt::black);
    m_rxVue->setPalette(message);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    m_rxVue->setFont(font);

    m_tb = new QSlider(Qt::Horizontal, this);
    m_tb->setObjectName(QStringLiteral("tb"));
    m_tb->setRange(0, 1000);
    m_tb->setTickPosition(QSlider::TicksBelow);
    m_tb->setTickInterval(100);
    m_tb->setToolTip(QStringLiteral(
        "Curseur pour circuler dans la vidéo.\nOn peut aussi utiliser toutes les touches "
        "flèches du clavier\nainsi que F8 et F9 pour changer de scène."));

    m_labTimeStamp = new QLabel(this);
    m_labTimeStamp->setObjectName(QStringLiteral("labTimeStamp"));
    m_labTimeStamp->setAlignment(Qt::AlignCenter);
    QFont stamp(QStringLiteral("Times New Roman"));
    stamp.setPointSize(10);
    m_labTimeStamp->setFont(stamp);
    QPalette navy = m_labTimeStamp->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    m_labTimeStamp->setPalette(navy);

    m_shape = new QFrame(this);
    m_shape->setObjectName(QStringLiteral("Shape1"));
    m_shape->setFixedSize(20, 20);
    m_shape->setFrameShape(QFrame::Box);
    m_shape->setCursor(Qt::PointingHandCursor);
    m_shape->setToolTip(QStringLiteral(
        "Cliquez sur ce coin pour faire apparaître ou disparaitre\nles curseurs de position de "
        "l'incrustation."));

    m_bevelLeft = new QFrame(this);
    m_bevelLeft->setFrameShape(QFrame::VLine);
    m_bevelLeft->setFrameShadow(QFrame::Sunken);
    m_bevelRight = new QFrame(this);
    m_bevelRight->setFrameShape(QFrame::VLine);
    m_bevelRight->setFrameShadow(QFrame::Sunken);
    SetListOnLeft(true);

    for (QWidget* w : {static_cast<QWidget*>(m_panel), static_cast<QWidget*>(m_rxVue),
                       static_cast<QWidget*>(m_tb), static_cast<QWidget*>(m_labTimeStamp),
                       static_cast<QWidget*>(m_shape)})
        w->hide();
}

void TVueFrame::SetListOnLeft(bool left) {
    m_bevelLeft->setVisible(left);
    m_bevelRight->setVisible(!left);
}

bool TVueFrame::ComposeMessage(int code) {
    if (!m_file) return false;
    // A text that cannot be built leaves the previous one: the view never
    // fails because of a message.
    try {
        m_rxVue->SetRichText(VideoMessageText(code, *m_file));
    } catch (...) {
    }
    return true;
}

void TVueFrame::ShowUnavailable(int code) {
    ComposeMessage(code);
    m_shape->hide();
    m_tb->hide();
    m_labTimeStamp->hide();
    m_panel->show();
    m_rxVue->show();
    m_panel->raise();
    m_rxVue->raise();
    m_state = TState::Unavailable;
    FitMessage(m_videoRect.isValid() ? m_videoRect : rect());
}

void TVueFrame::ShowNotice(int code) {
    ComposeMessage(code);
    m_shape->hide();
    m_panel->show();
    m_tb->show();
    m_labTimeStamp->show();
    m_rxVue->show();
    m_panel->raise();
    m_rxVue->raise();
    m_state = TState::Notice;
    FitMessage(m_videoRect.isValid() ? m_videoRect : rect());
}

void TVueFrame::ShowVideo() {
    m_shape->show();
    m_tb->show();
    m_labTimeStamp->show();
    m_rxVue->hide();
    m_state = TState::Video;
}

void TVueFrame::FitMessage(const QRect& box) {
    const int dpi = std::max(1, logicalDpiX());
    const int width = std::min(kMessageWidth * dpi / 96, std::max(1, box.width() - 8));
    const int textHeight = TextHeight(*m_rxVue->document(), width) + 4;
    const int height =
        std::min(std::max(kMessageMinHeight * dpi / 96, textHeight), std::max(1, box.height()));
    m_rxVue->resize(width, height);
    m_rxVue->move(box.left() + (box.width() - width) / 2, box.top() + (box.height() - height) / 2);
}

void TVueFrame::PlaceVideo() {
    if (!m_file) return;
    // right and bottom are the first column and row outside the box.
    const int right = width() - kMargin;
    int bottom = height() - kMargin;
    const int labelHeight = m_labTimeStamp->sizeHint().height();
    if (labelHeight + 4 > kMargin) bottom = height() - labelHeight - 4;
    const QRect box(kMargin, kMargin, std::max(1, right - kMargin), std::max(1, bottom - kMargin));
    // A record without a picture size still gets a rectangle: the message's.
    QSize picture(m_file->Width, m_file->Height);
    if (picture.width() <= 0 || picture.height() <= 0) picture = m_rxVue->size();
    if (picture.width() <= 0 || picture.height() <= 0) picture = QSize(4, 3);
    const QRect fitted = FitRect(box.size(), picture);
    m_videoRect = fitted.translated(box.topLeft());
    m_panel->setGeometry(m_videoRect);
    FitMessage(m_videoRect);

    const int stampHeight = m_labTimeStamp->sizeHint().height();
    m_labTimeStamp->setGeometry(0, m_videoRect.bottom() + 1 + 4, width(), stampHeight);
    m_tb->setGeometry(m_videoRect.left() - 8, m_videoRect.top() - 30, m_videoRect.width() + 16,
                      m_tb->sizeHint().height());
    m_shape->move(m_videoRect.right() + 1 - 4, m_videoRect.bottom() + 1 - 4);
    m_shape->raise();
    QFont stamp = m_labTimeStamp->font();
    stamp.setPointSize(width() <= 500 ? 10 : width() / 48);
    m_labTimeStamp->setFont(stamp);
}

void TVueFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_bevelLeft->setGeometry(0, 0, 2, height());
    m_bevelRight->setGeometry(width() - 2, 0, 2, height());
    PlaceVideo();
    if (m_rxVue->isVisible() && !m_file) FitMessage(rect());
}

}  // namespace tavrel
