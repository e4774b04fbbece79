/*
 * Builds and lays out the video view. The constructor creates the dark panel, the video window,
 * the message, the position slider, the time label, the overlay sliders, the corner handle and the
 * separators, and leaves the content hidden. The Show methods then choose what is visible and set
 * m_state. PlaceVideo fits the picture's display size into the frame, or into the backing window
 * in full screen, and places every control around the resulting m_videoRect. timer1 and each step
 * call OnTick, which the window answers through Timer1Timer. m_settingSlider marks slider moves
 * made by code, so the valueChanged handlers neither seek nor report them.
 */
#include "ui/main/VueFrame.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>

#include "avi/AviFichier.h"
#include "scenes/SceneClass.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VideoMessages.h"
#include "ui/main/VideoWindow.h"

namespace tavrel {

namespace {

// The gap in pixels between the frame's edges and the box the picture is fitted in (PlaceVideo).
constexpr int kMargin = 25;
// The message's width at the design's 96 pixels per inch; its height is
// that of its text.
constexpr int kMessageWidth = 300;
// The message's least height at 96 pixels per inch; FitMessage scales it with the screen's dpi,
// like the width.
constexpr int kMessageMinHeight = 192;
// timer1's interval: 40 ms is 25 ticks a second.
constexpr int kRefreshMs = 40;

// The corner handle: a small hatched square that shows and hides the
// overlay's position sliders.
class TCornerHandle : public QFrame {
  public:
    explicit TCornerHandle(QWidget* parent) : QFrame(parent) {}
    std::function<void()> OnPress;

  protected:
    // The window colour first, then diagonal hatching and a border in the text colour; the
    // rectangle shrinks by one because drawRect's outline would otherwise fall outside on the
    // right and bottom.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::BDiagPattern));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    // Any button reports the press; nothing else reacts.
    void mousePressEvent(QMouseEvent*) override {
        if (OnPress) OnPress();
    }
};

// Both overlay sliders span 0..1000 thousandths in ten steps of 100; they stay hidden until
// SetIncrustEditing and take no focus, so the keys stay with the window's actions.
QSlider* OverlaySlider(Qt::Orientation orientation, const char* name, QWidget* parent) {
    auto* slider = new QSlider(orientation, parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->setRange(0, 1000);
    slider->setSingleStep(100);
    slider->setPageStep(100);
    slider->setFocusPolicy(Qt::NoFocus);
    slider->hide();
    return slider;
}

}  // namespace

// Display only: no focus, frame, scroll bars or text interaction, with centred paragraphs.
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

// Accepting without calling the base keeps the editor from acting on the key and keeps Qt from
// passing the event on to the parent.
void TVueMessageEdit::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void TVueMessageEdit::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
}

// The frame itself is painted in the palette's Mid colour.
TVueFrame::TVueFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VueFrame"));
    setAutoFillBackground(true);
    QPalette frame = palette();
    frame.setColor(QPalette::Window, palette().color(QPalette::Mid));
    setPalette(frame);
    setMinimumSize(200, 150);

    // The dark backdrop of the picture's rectangle, seen behind the message and wherever the video
    // window is hidden.
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setAutoFillBackground(true);
    QPalette dark = m_panel->palette();
    dark.setColor(QPalette::Window, palette().color(QPalette::Dark));
    m_panel->setPalette(dark);

    m_vw = new TVideoWindow(this);

    // Black text on the Dark colour, the panel's own, so the message blends into the panel.
    m_rxVue = new TVueMessageEdit(this);
    m_rxVue->setObjectName(QStringLiteral("rxVue"));
    QPalette message = m_rxVue->palette();
    message.setColor(QPalette::Base, palette().color(QPalette::Dark));
    message.setColor(QPalette::Text, Qt::black);
    m_rxVue->setPalette(message);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(9);
    m_rxVue->setFont(font);

    // Page step 50 is 5% of the range; the ticks fall every tenth.
    m_tb = new QSlider(Qt::Horizontal, this);
    m_tb->setObjectName(QStringLiteral("tb"));
    m_tb->setRange(0, 1000);
    m_tb->setPageStep(50);
    m_tb->setTickPosition(QSlider::TicksBelow);
    m_tb->setTickInterval(100);
    // The keys belong to the window's actions (the arrows change the file
    // or step), not to the slider.
    m_tb->setFocusPolicy(Qt::NoFocus);
    m_tb->setToolTip(QStringLiteral(
        "Curseur pour circuler dans la vidéo.\nOn peut aussi utiliser toutes les touches "
        "flèches du clavier\nainsi que F8 et F9 pour changer de scène."));
    // The refresh would move the slider under the mouse.
    connect(m_tb, &QSlider::sliderPressed, this, [this] { m_timer1->stop(); });
    // valueChanged already seeks while the knob is dragged; the release seeks once more to the
    // final value and restarts the refresh that the press stopped.
    connect(m_tb, &QSlider::sliderReleased, this, [this] {
        tbChanged(m_tb->value());
        m_timer1->start();
    });
    connect(m_tb, &QSlider::valueChanged, this, [this](int value) {
        // Ignored when code moves the knob (SetSliderPosition). A click or page step seeks and
        // restarts the timer, except while the knob is held, since sliderReleased restarts it
        // then.
        if (m_settingSlider) return;
        tbChanged(value);
        if (!m_tb->isSliderDown()) m_timer1->start();
    });

    // The font size set here is replaced by PlaceVideo's size rule.
    m_labTimeStamp = new QLabel(this);
    m_labTimeStamp->setObjectName(QStringLiteral("labTimeStamp"));
    m_labTimeStamp->setAlignment(Qt::AlignCenter);
    QFont stamp(QStringLiteral("Times New Roman"));
    stamp.setPointSize(10);
    m_labTimeStamp->setFont(stamp);
    QPalette navy = m_labTimeStamp->palette();
    navy.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    m_labTimeStamp->setPalette(navy);

    m_incrustHorz = OverlaySlider(Qt::Horizontal, "incrustHorz", this);
    m_incrustVert = OverlaySlider(Qt::Vertical, "incrustVert", this);
    connect(m_incrustHorz, &QSlider::valueChanged, this, [this](int value) {
        if (!m_settingSlider && OnIncrustX) OnIncrustX(value);
    });
    // The vertical slider has its top at 1000; the anchor counts from the top.
    connect(m_incrustVert, &QSlider::valueChanged, this, [this](int value) {
        // Example: the knob at 1000 (the top) gives anchor 0; at 250 it gives 750.
        if (!m_settingSlider && OnIncrustY) OnIncrustY(1000 - value);
    });
    // Both sliders report their press and release through the same pair of callbacks.
    for (QSlider* slider : {m_incrustHorz, m_incrustVert}) {
        connect(slider, &QSlider::sliderPressed, this, [this] {
            if (OnIncrustSliderPressed) OnIncrustSliderPressed();
        });
        connect(slider, &QSlider::sliderReleased, this, [this] {
            if (OnIncrustSliderReleased) OnIncrustSliderReleased();
        });
    }

    auto* handle = new TCornerHandle(this);
    handle->OnPress = [this] {
        if (OnShapeClicked) OnShapeClicked();
    };
    m_shape = handle;
    m_shape->setObjectName(QStringLiteral("Shape1"));
    m_shape->setFixedSize(20, 20);
    m_shape->setCursor(Qt::PointingHandCursor);
    m_shape->setToolTip(QStringLiteral(
        "Cliquez sur ce coin pour faire apparaître ou disparaitre\nles curseurs de position de "
        "l'incrustation."));

    // SetListOnLeft shows exactly one of the two separators.
    m_bevelLeft = new QFrame(this);
    m_bevelLeft->setFrameShape(QFrame::VLine);
    m_bevelLeft->setFrameShadow(QFrame::Sunken);
    m_bevelRight = new QFrame(this);
    m_bevelRight->setFrameShape(QFrame::VLine);
    m_bevelRight->setFrameShadow(QFrame::Sunken);
    SetListOnLeft(true);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("timer1"));
    m_timer1->setInterval(kRefreshMs);
    connect(m_timer1, &QTimer::timeout, this, [this] {
        if (OnTick) OnTick();
    });

    // The content stays hidden until a Show call; the state is still Empty.
    for (QWidget* w : {static_cast<QWidget*>(m_panel), static_cast<QWidget*>(m_vw),
                       static_cast<QWidget*>(m_rxVue), static_cast<QWidget*>(m_tb),
                       static_cast<QWidget*>(m_labTimeStamp), static_cast<QWidget*>(m_shape)})
        w->hide();
}

// Normally the video window is this widget's child, and Qt deletes it. On the backing window it
// belongs to that window instead, so it is deleted here; m_backing is a QPointer and becomes null
// if the backing window goes first.
TVueFrame::~TVueFrame() {
    // The video window may be on the backing window: it goes with the view.
    if (m_backing) delete m_vw;
}

void TVueFrame::SetActiveFichier(std::shared_ptr<const TaviFichier> file) {
    // Only a different record forgets the last picture's size, so PlaceVideo uses the record's
    // Width and Height until ShowPicture reports a size.
    if (file != m_file) m_pictureSize = QSize();
    m_file = std::move(file);
}

void TVueFrame::SetListOnLeft(bool left) {
    m_bevelLeft->setVisible(left);
    m_bevelRight->setVisible(!left);
}

bool TVueFrame::ComposeMessage(int code) {
    // Returns true whenever there is a file, even if the text could not be built.
    if (!m_file) return false;
    // A text that cannot be built leaves the previous one: the view never
    // fails because of a message.
    try {
        m_rxVue->SetRichText(VideoMessageText(code, *m_file));
    } catch (...) {
    }
    return true;
}

void TVueFrame::ShowVideoWindow(bool shown) {
    // Hiding drops the picture, so the window is black when shown again until the next
    // ShowPicture.
    if (!shown) m_vw->ClearPicture();
    m_vw->setVisible(shown);
    if (shown) m_vw->raise();
}

void TVueFrame::ShowUnavailable(int code) {
    ComposeMessage(code);
    ShowVideoWindow(false);
    m_shape->hide();
    m_tb->hide();
    m_labTimeStamp->hide();
    m_panel->show();
    m_rxVue->show();
    m_panel->raise();
    m_rxVue->raise();
    m_state = TState::Unavailable;
    // Before the first PlaceVideo, m_videoRect is invalid, so the message is centred in the whole
    // frame.
    FitMessage(m_videoRect.isValid() ? m_videoRect : rect());
    // Nothing plays: the panel keeps the record's texts.
    m_timer1->stop();
}

void TVueFrame::ShowNotice(int code) {
    ComposeMessage(code);
    ShowVideoWindow(false);
    m_shape->hide();
    m_panel->show();
    m_tb->show();
    // The label sits just below the picture, where the horizontal overlay slider lies while
    // editing.
    m_labTimeStamp->setVisible(!m_incrustEditing);
    m_rxVue->show();
    m_panel->raise();
    m_rxVue->raise();
    m_state = TState::Notice;
    FitMessage(m_videoRect.isValid() ? m_videoRect : rect());
    // The sound plays and the position moves, so the refresh keeps running.
    m_timer1->start();
}

void TVueFrame::ShowVideo() {
    m_panel->show();
    ShowVideoWindow(true);
    m_shape->show();
    m_shape->raise();
    m_tb->show();
    m_labTimeStamp->setVisible(!m_incrustEditing);
    m_rxVue->hide();
    m_state = TState::Video;
    m_timer1->start();
}

void TVueFrame::ShowPicture(const TPreviewPicture& picture) {
    // Pictures that arrive outside the Video state are dropped without changing the layout.
    if (m_state != TState::Video) return;
    // The stream's pixel aspect ratio is the last word on the rectangle's
    // shape: it follows a change from 4:3 to 16:9 within a file.
    if (!picture.Image.isNull() && picture.PixelAspect > 0) {
        // Example: 720×576 with a pixel aspect of 16/15 gives 768×576 (4:3); the layout is redone
        // only when this size changes.
        const QSize display(qRound(picture.Image.width() * picture.PixelAspect),
                            picture.Image.height());
        if (display != m_pictureSize) {
            m_pictureSize = display;
            PlaceVideo();
        }
    }
    m_vw->SetPicture(picture.Image);
}

void TVueFrame::PositionShown() {
    UpdateSliderFromPreview();
}

void TVueFrame::PostPlayState(int state) {
    // Queued, so OnPlayState runs from the event loop after the current event rather than inside
    // the preview's call.
    QMetaObject::invokeMethod(
        this,
        [this, state] {
            if (OnPlayState) OnPlayState(state);
        },
        Qt::QueuedConnection);
}

void TVueFrame::FitMessage(const QRect& box) {
    const int dpi = std::max(1, logicalDpiX());
    // Example at 96 dpi with a 400×300 box: width min(300, 392) = 300; a text of 80 px gives a
    // height of max(192, 84) = 192, below 300; the message moves 50 px in and 54 px down.
    const int width = std::min(kMessageWidth * dpi / 96, std::max(1, box.width() - 8));
    const int textHeight = TextHeight(*m_rxVue->document(), width) + 4;
    const int height =
        std::min(std::max(kMessageMinHeight * dpi / 96, textHeight), std::max(1, box.height()));
    m_rxVue->resize(width, height);
    m_rxVue->move(box.left() + (box.width() - width) / 2, box.top() + (box.height() - height) / 2);
}

void TVueFrame::PlaceVideo() {
    if (!m_file) return;
    // A record without a picture size still gets a rectangle: the message's.
    QSize picture = m_pictureSize.isValid() ? m_pictureSize : QSize(m_file->Width, m_file->Height);
    // The size falls back from the last picture to the record, then to the message, and finally to
    // 4:3.
    if (picture.width() <= 0 || picture.height() <= 0) picture = m_rxVue->size();
    if (picture.width() <= 0 || picture.height() <= 0) picture = QSize(4, 3);
    // In full screen the video window fills the largest rectangle of its aspect on the backing
    // window; the frame's own layout below still places the panel and controls.
    if (m_backing) {
        const QRect screen = m_backing->rect();
        m_vw->setGeometry(FitRect(screen.size(), picture).translated(screen.topLeft()));
    }

    // right and bottom are the first column and row outside the box.
    const int right = width() - kMargin;
    int bottom = height() - kMargin;
    const int labelHeight = m_labTimeStamp->sizeHint().height();
    // A label taller than the margin less 4 pulls the bottom up: height 600 with a label of 30
    // gives 566 instead of 575.
    if (labelHeight + 4 > kMargin) bottom = height() - labelHeight - 4;
    const QRect box(kMargin, kMargin, std::max(1, right - kMargin), std::max(1, bottom - kMargin));
    const QRect fitted = FitRect(box.size(), picture);
    m_videoRect = fitted.translated(box.topLeft());
    if (!m_backing) m_vw->setGeometry(m_videoRect);
    m_panel->setGeometry(m_videoRect);
    FitMessage(m_videoRect);

    // QRect's right() and bottom() are the last pixels inside, hence the +1.
    const int videoRight = m_videoRect.right() + 1;
    const int videoBottom = m_videoRect.bottom() + 1;
    const int stampHeight = m_labTimeStamp->sizeHint().height();
    m_labTimeStamp->setGeometry(0, videoBottom + 4, width(), stampHeight);
    // The slider sits 30 px above the picture and 8 px wider on each side. The overlay sliders
    // overlap the picture's edges by 4 px, and the handle covers the bottom-right corner, raised
    // last so it stays on top.
    m_tb->setGeometry(m_videoRect.left() - 8, m_videoRect.top() - 30, m_videoRect.width() + 16,
                      m_tb->sizeHint().height());
    m_incrustHorz->setGeometry(m_videoRect.left() - 8, videoBottom - 4, m_videoRect.width() + 16,
                               m_incrustHorz->sizeHint().height());
    m_incrustVert->setGeometry(videoRight - 4, m_videoRect.top() - 8,
                               m_incrustVert->sizeHint().width(), m_videoRect.height() + 16);
    m_shape->move(videoRight - 4, videoBottom - 4);
    m_incrustHorz->raise();
    m_incrustVert->raise();
    m_shape->raise();
    QFont stamp = m_labTimeStamp->font();
    // 10 pt up to 500 px wide, then width/48: 960 px gives 20 pt.
    stamp.setPointSize(width() <= 500 ? 10 : width() / 48);
    m_labTimeStamp->setFont(stamp);
}

void TVueFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_bevelLeft->setGeometry(0, 0, 2, height());
    m_bevelRight->setGeometry(width() - 2, 0, 2, height());
    PlaceVideo();
    // Without a file PlaceVideo returns early, so a visible message is centred in the whole frame.
    if (m_rxVue->isVisible() && !m_file) FitMessage(rect());
}

// --- Refresh and positions -------------------------------------------------------------

double TVueFrame::FrameRate() const {
    // 0 when the preview does not count in frames; Step then uses the time step, so no frame count
    // is used.
    return m_preview && m_preview->InFrames() ? m_preview->FrameRate() : 0.0;
}

void TVueFrame::Timer1Timer(TUpdateInfo& info) {
    // Without a running reader the codes show "-" and the audio text is empty. Otherwise every
    // text comes from the displayed picture's record, with audio only for DvType 1. The image text
    // is left as it was when the file has no aspect text.
    if (!m_file) return;
    if (!m_preview || !m_preview->ReaderRunning()) {
        info.Datecode = QStringLiteral("-");
        info.Timecode = QStringLiteral("-");
        info.Audio.clear();
    } else {
        // The record of the picture on screen; the reader's last one while
        // no picture carries its own.
        const TPreviewPicture& shown = m_preview->LastPicture();
        TFrameInfo frame = shown.Record;
        if (!shown.HasRecord) {
            if (const auto detector = m_preview->Detector()) frame = detector->CurrentFrame();
        }
        if (m_file->DvType == 1) {
            info.Audio = FrameAudioText(frame);
            info.Pcm = FramePcmText(frame);
        } else {
            info.Audio.clear();
            info.Pcm.clear();
        }
        if (!m_file->AspectText.isEmpty())
            info.Image = FrameImageText(m_file->ImageText, frame.Is16x9);
        info.Datecode = FrameDatecodeText(frame, m_format ? m_format() : QString());
        info.Timecode = FrameTimecodeText(frame);
    }
    // The position stays empty unless the preview is loaded and SliderFromPosition gives one.
    info.SliderPosition.reset();
    if (m_preview && m_preview->Loaded()) {
        if (const auto position = m_preview->CurrentPosition())
            info.SliderPosition =
                SliderFromPosition(*position, m_preview->PlayStart(), m_preview->PlayStop());
    }
}

void TVueFrame::SetSliderPosition(int position) {
    // A held knob is left under the mouse; the flag keeps valueChanged from seeking back.
    if (m_tb->isSliderDown()) return;
    m_settingSlider = true;
    m_tb->setValue(position);
    m_settingSlider = false;
}

void TVueFrame::UpdateSliderFromPreview() {
    if (!m_preview || !m_preview->Loaded()) return;
    const auto position = m_preview->CurrentPosition();
    if (!position) return;
    if (const auto slider =
            SliderFromPosition(*position, m_preview->PlayStart(), m_preview->PlayStop()))
        SetSliderPosition(*slider);
}

void TVueFrame::tbChanged(int value) {
    // The slider's value maps into the play range, not the whole file.
    if (!m_preview || !m_preview->Loaded()) return;
    m_preview->SetPosition(
        PositionFromSlider(value, m_preview->PlayStart(), m_preview->PlayStop()));
}

// frames counts pictures; hns is in 100 ns units. OnTick refreshes the texts at once instead of
// waiting for the next tick.
void TVueFrame::Step(int frames, std::int64_t hns) {
    if (!m_preview || !m_preview->Loaded()) return;
    if (m_preview->InFrames())
        m_preview->StepFrames(frames);
    else
        m_preview->StepTime(hns);
    if (OnTick) OnTick();
}

void TVueFrame::SeekEnd(bool toStop) {
    if (!m_preview || !m_preview->Loaded()) return;
    // SeekAndWait returns once the seek is done, so the slider update after it reads the new
    // position.
    m_preview->SeekAndWait(toStop ? m_preview->PlayStop() : m_preview->PlayStart());
    UpdateSliderFromPreview();
    if (OnTick) OnTick();
}

void TVueFrame::aeAvanceLow() {
    // 400 000 hns is 40 ms: one frame at 25 frames a second.
    Step(1, 400000);
}

void TVueFrame::aeReculeLow() {
    Step(-1, -400000);
}

void TVueFrame::aeAvanceMedium() {
    // 10 000 000 hns is one second.
    Step(RoundedFrames(FrameRate()), 10000000);
}

void TVueFrame::aeReculeMedium() {
    Step(-RoundedFrames(FrameRate()), -10000000);
}

void TVueFrame::aeAvanceHigh() {
    // 600 000 000 hns is one minute.
    Step(RoundedFrames(60 * FrameRate()), 600000000);
}

void TVueFrame::aeReculeHigh() {
    Step(-RoundedFrames(60 * FrameRate()), -600000000);
}

void TVueFrame::aeAvanceEnd() {
    SeekEnd(true);
}

void TVueFrame::aeReculeStart() {
    SeekEnd(false);
}

// --- Overlay editing -----------------------------------------------------------------

void TVueFrame::SetIncrustEditing(bool editing) {
    m_incrustEditing = editing;
    m_incrustHorz->setVisible(editing);
    m_incrustVert->setVisible(editing);
    // The label also stays hidden while nothing plays (Unavailable or Empty).
    m_labTimeStamp->setVisible(!editing && m_state != TState::Unavailable &&
                               m_state != TState::Empty);
    m_shape->raise();
}

void TVueFrame::SetIncrustPosition(int x, int y) {
    // Clamped to 0..1000 and inverted for the vertical slider: y = 250 puts its knob at 750. The
    // flag keeps the callbacks silent.
    m_settingSlider = true;
    m_incrustHorz->setValue(std::clamp(x, 0, 1000));
    m_incrustVert->setValue(1000 - std::clamp(y, 0, 1000));
    m_settingSlider = false;
}

// --- Full screen -----------------------------------------------------------------------

void TVueFrame::EnterFullScreen(QWidget* backing) {
    // A null backing or the current one changes nothing.
    if (!backing || m_backing == backing) return;
    m_backing = backing;
    m_vw->setParent(backing);
    PlaceVideo();
    // setParent hides a widget, so its visibility is set again afterwards, shown only in the Video
    // state.
    m_vw->setVisible(m_state == TState::Video);
}

void TVueFrame::LeaveFullScreen() {
    if (!m_backing) return;
    m_backing = nullptr;
    m_vw->setParent(this);
    PlaceVideo();
    m_vw->setVisible(m_state == TState::Video);
    // Back in the frame: the video window goes above the panel, then the handle above it.
    m_vw->raise();
    m_shape->raise();
}

}  // namespace tavrel
