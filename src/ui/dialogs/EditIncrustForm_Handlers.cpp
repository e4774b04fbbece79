// The overlay settings window: from its controls to the settings, and from
// the settings (their apply handlers) back to the controls and the preview.

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QToolButton>
#include <algorithm>
#include <optional>

#include "base/Settings.h"
#include "filters/Superposer.h"
#include "framework/CheckAction.h"
#include "framework/ValueActions.h"
#include "scenes/OverlayCodes.h"
#include "ui/dialogs/ColourButton.h"
#include "ui/dialogs/EditIncrustForm.h"

namespace tavrel {

namespace {

// Runs mine after the handler the action already has, so that binding the
// window keeps what the main window does with the same setting.
template <typename T, class Action>
void ChainApply(Action* action, std::function<void(const T&)> mine) {
    if (!action) return;
    auto previous = action->Internal().Apply;
    action->Internal().Apply = [previous, mine](const T& value) {
        if (previous) previous(value);
        mine(value);
    };
}

void ChainCheck(TCheckAction* action, std::function<void(bool)> mine) {
    if (!action) return;
    auto& internal = action->Internal();
    auto onTrue = internal.TrueApply;
    auto onFalse = internal.FalseApply;
    internal.TrueApply = [onTrue, mine] {
        if (onTrue) onTrue();
        mine(true);
    };
    internal.FalseApply = [onFalse, mine] {
        if (onFalse) onFalse();
        mine(false);
    };
}

// A control's change goes through the setting's action, which runs the
// handlers; without an action the window does what the action would.
template <typename T, class Action, class Handler>
void Change(Action* action, const T& value, Handler handler) {
    if (action)
        action->SetValue(value);
    else
        handler(value);
}

template <typename T, class Action, class Handler>
void ChangeSetting(Action* action, TSettings& settings, TSettingKey<T> key, const T& value,
                   Handler handler) {
    if (action) {
        action->SetValue(value);
    } else {
        settings.Set(key, value);
        handler(value);
    }
}

bool IsRule(int when) {
    return when >= Tdv_sceneDetect::kShowAlways && when <= Tdv_sceneDetect::kShowEachDay;
}

bool IsContent(int what) {
    return what >= kIncrustDatecode && what <= kIncrustCustom;
}

// A value the overlay cannot take does not stay in the setting: the action
// is set again to the value the window takes instead (held in range, or the
// one in force), which runs every handler again with it. True when the
// action was corrected; without an action there is nothing to correct.
template <typename T, class Action>
bool Corrected(Action* action, const T& value, const T& taken) {
    if (value == taken || !action) return false;
    action->SetValue(taken);
    return true;
}

void SetTextIfDifferent(QLineEdit& edit, const QString& text) {
    if (edit.text() == text) return;
    const QSignalBlocker block(edit);
    edit.setText(text);
}

}  // namespace

// ---- Values of the controls ---------------------------------------------------

TOverlayFont OverlayFontOf(const TFontValue& font) {
    TOverlayFont overlay;
    overlay.Family = font.Name;
    overlay.Size = HeldFontSize(font.Size);
    overlay.Bold = font.Bold;
    overlay.Italic = font.Italic;
    overlay.Underline = font.Underline;
    overlay.Color = ColorValueToQColor(font.Color);
    return overlay;
}

int HeldFontSize(int size) {
    // The overlay draws every size of 0 or below at the automatic size.
    return size <= 0 ? kAutomaticFontSize : std::min(size, kMaxOverlayFontPoints);
}

std::optional<int> FontSizeFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0) return kAutomaticFontSize;
    bool ok = false;
    const int size = trimmed.toInt(&ok);
    if (!ok || size <= 0) return std::nullopt;
    return std::min(size, kMaxOverlayFontPoints);
}

QString FontSizeText(int size) {
    const int held = HeldFontSize(size);
    return held == kAutomaticFontSize ? QStringLiteral("auto") : QString::number(held);
}

int DurationFromText(const QString& text) {
    bool ok = false;
    const qlonglong seconds = text.trimmed().toLongLong(&ok);
    if (!ok) return 0;
    return static_cast<int>(std::clamp<qlonglong>(seconds, 0, kMaxOverlayDurationSeconds));
}

// ---- Wiring --------------------------------------------------------------------

void TEditIncrustForm::SetTarget(TOverlayTarget target) {
    m_target = std::move(target);
}

void TEditIncrustForm::Bind(const TEditIncrustActions& actions) {
    m_actions = actions;
    TEditIncrustActions& a = m_actions;
    ChainApply<TFontValue>(a.IncrustFont, [this](const TFontValue& v) { IncrustFontApply(v); });
    ChainApply<std::int32_t>(a.WhatIncrust, [this](std::int32_t v) { WhatIncrustApply(v); });
    ChainApply<std::int32_t>(a.WhenIncrust, [this](std::int32_t v) { WhenIncrustApply(v); });
    ChainApply<std::int32_t>(a.DureeIncrustation,
                             [this](std::int32_t v) { DureeIncrustationApply(v); });
    ChainApply<std::int32_t>(a.BorderSize, [this](std::int32_t v) { BorderSizeApply(v); });
    ChainApply<QString>(a.IncrustPerso1, [this](const QString& v) { IncrustPersoApply(1, v); });
    ChainApply<QString>(a.IncrustPerso2, [this](const QString& v) { IncrustPersoApply(2, v); });
    ChainApply<QString>(a.FormatDatecode1, [this](const QString& v) { FormatDatecodeApply(1, v); });
    ChainApply<QString>(a.FormatDatecode2, [this](const QString& v) { FormatDatecodeApply(2, v); });
    ChainApply<std::int32_t>(a.IncrustX, [this](std::int32_t v) { IncrustXApply(v); });
    ChainApply<std::int32_t>(a.IncrustY, [this](std::int32_t v) { IncrustYApply(v); });
    ChainCheck(a.EditerIncrust, [this](bool editing) { EditerIncrustApply(editing); });
    // The display shift is one of the display settings the lines are built
    // with.
    ChainApply<double>(a.DecalageDisplay, [this](double) { RefreshOverlayLines(); });
    if (a.EditerIncrust && !CloseRequested)
        CloseRequested = [this] { m_actions.EditerIncrust->SetChecked(false); };

    // The controls show the values the actions hold now; loading the
    // settings runs the handlers again.
    if (a.IncrustFont) IncrustFontApply(a.IncrustFont->Value());
    if (a.BorderSize) BorderSizeApply(a.BorderSize->Value());
    if (a.IncrustX) IncrustXApply(a.IncrustX->Value());
    if (a.IncrustY) IncrustYApply(a.IncrustY->Value());
    if (a.EditerIncrust) m_editing = a.EditerIncrust->Checked();
    WhenIncrustApply(a.WhenIncrust ? a.WhenIncrust->Value() : WhenSetting());
    DureeIncrustationApply(a.DureeIncrustation ? a.DureeIncrustation->Value() : DurationSetting());
    FormatDatecodeApply(
        1, a.FormatDatecode1 ? a.FormatDatecode1->Value() : m_settings.Get(keys::FormatDatecode1));
    FormatDatecodeApply(
        2, a.FormatDatecode2 ? a.FormatDatecode2->Value() : m_settings.Get(keys::FormatDatecode2));
    IncrustPersoApply(
        1, a.IncrustPerso1 ? a.IncrustPerso1->Value() : m_settings.Get(keys::IncrustPerso1));
    IncrustPersoApply(
        2, a.IncrustPerso2 ? a.IncrustPerso2->Value() : m_settings.Get(keys::IncrustPerso2));
    WhatIncrustApply(a.WhatIncrust ? a.WhatIncrust->Value() : WhatSetting());
}

void TEditIncrustForm::closeEvent(QCloseEvent* event) {
    // The window lives for the whole run: closing it means "stop editing",
    // and only hides it. The close is accepted, so that quitting the program
    // (which closes every window) is not stopped by this one.
    event->accept();
    if (CloseRequested) CloseRequested();
}

void TEditIncrustForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_placed && parentWidget()) {
        // The first time beside the main window, right or left, where the
        // screen has room for it; else over the left part of the window,
        // the list and the information, so that the picture stays in view.
        // Afterwards where the user left it.
        m_placed = true;
        const QRect owner = parentWidget()->window()->frameGeometry();
        const QSize size = frameGeometry().size();
        QRect place(QPoint(owner.left() + 16, owner.top() + 80), size);
        if (const QScreen* screen = parentWidget()->screen()) {
            const QRect available = screen->availableGeometry();
            if (owner.right() + 8 + size.width() <= available.right())
                place.moveLeft(owner.right() + 8);
            else if (owner.left() - 8 - size.width() >= available.left())
                place.moveRight(owner.left() - 8);
            place.moveRight(std::min(place.right(), available.right()));
            place.moveBottom(std::min(place.bottom(), available.bottom()));
            place.moveLeft(std::max(place.left(), available.left()));
            place.moveTop(std::max(place.top(), available.top()));
        }
        move(place.topLeft());
    }
    // The samples show the current time when the video has no datecode.
    RebuildSamples();
}

// ---- From the controls to the settings ------------------------------------------

void TEditIncrustForm::SetIncrustFont() {
    Change(m_actions.IncrustFont, m_workingFont,
           [this](const TFontValue& font) { IncrustFontApply(font); });
}

void TEditIncrustForm::SizeChosen(const QString& text) {
    const std::optional<int> size = FontSizeFromText(text);
    if (!size || *size == m_workingFont.Size) {
        // A text that is no size is refused: the list shows the size in
        // force again.
        ShowFont(m_workingFont);
        return;
    }
    m_workingFont.Size = *size;
    SetIncrustFont();
}

void TEditIncrustForm::AlignmentClicked(int alignment) {
    m_alignment = alignment;
    m_settings.Set(keys::OverlayAlignment, alignment);
    PressAlignment(alignment);
    if (alignment == kOverlayAlignSubtitle) {
        // The subtitle placement takes the middle of the picture; the
        // position moves there, which the overlay must not take as the user
        // moving away from the subtitle placement.
        m_placingSubtitle = true;
        try {
            Change(m_actions.IncrustX, std::int32_t{500}, [this](int x) { IncrustXApply(x); });
        } catch (...) {
            m_placingSubtitle = false;
            throw;
        }
        m_placingSubtitle = false;
    }
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetAlignment(alignment);
    Refresh();
}

void TEditIncrustForm::SetBorderSize(int pixels) {
    Change(m_actions.BorderSize, std::int32_t{pixels}, [this](int v) { BorderSizeApply(v); });
}

void TEditIncrustForm::SetWhatIncrust(int what) {
    ChangeSetting(m_actions.WhatIncrust, m_settings, keys::WhatIncrust, what,
                  [this](int v) { WhatIncrustApply(v); });
}

void TEditIncrustForm::SetWhenIncrust(int when) {
    ChangeSetting(m_actions.WhenIncrust, m_settings, keys::WhenIncrust, when,
                  [this](int v) { WhenIncrustApply(v); });
}

void TEditIncrustForm::SetFormat(int line, const QString& format) {
    ChangeSetting(line == 1 ? m_actions.FormatDatecode1 : m_actions.FormatDatecode2, m_settings,
                  line == 1 ? keys::FormatDatecode1 : keys::FormatDatecode2, format,
                  [this, line](const QString& v) { FormatDatecodeApply(line, v); });
}

void TEditIncrustForm::SetPerso(int line, const QString& pattern) {
    ChangeSetting(line == 1 ? m_actions.IncrustPerso1 : m_actions.IncrustPerso2, m_settings,
                  line == 1 ? keys::IncrustPerso1 : keys::IncrustPerso2, pattern,
                  [this, line](const QString& v) { IncrustPersoApply(line, v); });
}

void TEditIncrustForm::DureeEdited() {
    const int seconds = DurationFromText(m_duree->text());
    if (seconds == DurationSetting()) {
        SetTextIfDifferent(*m_duree, QString::number(seconds));
        return;
    }
    ChangeSetting(m_actions.DureeIncrustation, m_settings, keys::DureeIncrustation, seconds,
                  [this](int v) { DureeIncrustationApply(v); });
}

// ---- The settings' handlers ------------------------------------------------------

void TEditIncrustForm::IncrustFontApply(const TFontValue& value) {
    TFontValue font = value;
    font.Size = HeldFontSize(font.Size);
    // A font without a name keeps the family in force.
    if (font.Name.trimmed().isEmpty()) font.Name = m_workingFont.Name;
    if (Corrected(m_actions.IncrustFont, value, font)) return;
    m_workingFont = font;
    ShowFont(font);
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetFont(OverlayFontOf(font));
    Refresh();
}

void TEditIncrustForm::ShowFont(const TFontValue& font) {
    {
        const QSignalBlocker block(m_fontList);
        m_fontList->setCurrentFont(QFont(font.Name));
        // A family this computer does not have keeps its name in the list;
        // the overlay draws it with the family the font system puts in its
        // place.
        if (m_fontList->currentText() != font.Name) m_fontList->setEditText(font.Name);
    }
    {
        const QSignalBlocker block(m_sizeList);
        const QSignalBlocker blockEdit(m_sizeList->lineEdit());
        const QString text = FontSizeText(font.Size);
        const int index = m_sizeList->findText(text);
        if (index >= 0) m_sizeList->setCurrentIndex(index);
        m_sizeList->setEditText(text);
    }
    m_bold->setChecked(font.Bold);
    m_italic->setChecked(font.Italic);
    m_underline->setChecked(font.Underline);
    m_colour->SetColour(ColorValueToQColor(font.Color));
}

void TEditIncrustForm::WhatIncrustApply(int what) {
    if (!IsContent(what)) {
        // Refused: the content in force stays, in the setting too.
        if (Corrected(m_actions.WhatIncrust, what, m_what)) return;
        m_settings.Set(keys::WhatIncrust, m_what);
        what = m_what;
    }
    m_what = what;
    PressContent(what);
    RefreshOverlayLines();
}

void TEditIncrustForm::PressContent(int what) {
    if (!IsContent(what)) return;
    const auto index = static_cast<std::size_t>(what);
    m_setContent[index]->setChecked(true);
    m_rowContent[index]->setChecked(true);
}

void TEditIncrustForm::WhenIncrustApply(int when) {
    if (!IsRule(when)) {
        if (Corrected(m_actions.WhenIncrust, when, m_when)) return;
        m_settings.Set(keys::WhenIncrust, m_when);
        when = m_when;
    }
    m_when = when;
    m_whenButtons[static_cast<std::size_t>(when)]->setChecked(true);
    // While the user edits the overlay it shows all the time; the rule takes
    // over when editing ends.
    if (Tdv_Superposer* renderer = Renderer())
        renderer->SetWhen(m_editing ? Tdv_sceneDetect::kShowAlways : when);
    if (Tdv_sceneDetect* reader = Reader()) reader->SetMode(static_cast<std::uint8_t>(when));
    RefreshWhenShown();
}

void TEditIncrustForm::DureeIncrustationApply(int value) {
    const int seconds = std::clamp(value, 0, kMaxOverlayDurationSeconds);
    if (seconds != value) {
        if (Corrected(m_actions.DureeIncrustation, value, seconds)) return;
        m_settings.Set(keys::DureeIncrustation, seconds);
    }
    SetTextIfDifferent(*m_duree, QString::number(seconds));
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetDurationSeconds(seconds);
    if (Tdv_sceneDetect* reader = Reader()) reader->SetDisplayDuration(seconds);
}

void TEditIncrustForm::BorderSizeApply(int pixels) {
    // Only the outlines the overlay draws are taken; another value leaves
    // the border, the button and the setting as they were.
    if (pixels < 0 || pixels > Tdv_Superposer::kMaxBorderSize) {
        Corrected(m_actions.BorderSize, std::int32_t{pixels}, std::int32_t{m_borderSize});
        return;
    }
    m_borderSize = pixels;
    m_border->setText(QString::number(pixels));
    for (QAction* item : m_borderMenu->actions()) item->setChecked(item->data().toInt() == pixels);
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetBorderSize(pixels);
    RefreshWhenShown();
}

void TEditIncrustForm::IncrustPersoApply(int line, const QString& pattern) {
    if (line != 1 && line != 2) return;
    SetTextIfDifferent(*m_persoEdits[static_cast<std::size_t>(line - 1)], pattern);
    RebuildSamples();
    if (m_what == kIncrustCustom) {
        PushDisplaySettings();
        RefreshWhenShown();
    }
}

void TEditIncrustForm::FormatDatecodeApply(int line, const QString& format) {
    if (line != 1 && line != 2) return;
    QComboBox& list = *m_formatLists[static_cast<std::size_t>(line - 1)];
    if (list.currentText() != format) {
        const QSignalBlocker block(list);
        list.setEditText(format);
    }
    RebuildSamples();
    PushDisplaySettings();
    if (m_what != kIncrustTimecode) RefreshWhenShown();
}

void TEditIncrustForm::IncrustXApply(int x) {
    if (Corrected(m_actions.IncrustX, std::int32_t{x}, std::clamp(x, 0, 1000))) return;
    m_x = std::clamp(x, 0, 1000);
    // The overlay leaves the subtitle placement for the centred one when the
    // position moves; the buttons, and the burn-in that reads the
    // alignment, follow it.
    if (m_alignment.load() == kOverlayAlignSubtitle && !m_placingSubtitle) {
        m_alignment = kOverlayAlignCentre;
        m_settings.Set(keys::OverlayAlignment, int{kOverlayAlignCentre});
        PressAlignment(kOverlayAlignCentre);
    }
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetX(m_x);
    RefreshWhenShown();
}

void TEditIncrustForm::IncrustYApply(int y) {
    if (Corrected(m_actions.IncrustY, std::int32_t{y}, std::clamp(y, 0, 1000))) return;
    m_y = std::clamp(y, 0, 1000);
    if (Tdv_Superposer* renderer = Renderer()) renderer->SetY(m_y);
    RefreshWhenShown();
}

void TEditIncrustForm::EditerIncrustApply(bool editing) {
    m_editing = editing;
    if (Tdv_Superposer* renderer = Renderer()) {
        if (editing)
            renderer->SetWhen(Tdv_sceneDetect::kShowAlways);
        else
            renderer->SetWhen(m_when);
    }
    if (editing) {
        show();
        raise();
    } else {
        hide();
    }
    RefreshWhenShown();
}

// ---- Operations --------------------------------------------------------------------

void TEditIncrustForm::RefreshOverlayLines() {
    PushDisplaySettings();
    Refresh();
    RebuildSamples();
}

void TEditIncrustForm::ApplyToRenderer() {
    const int when = m_when;
    const int seconds = std::clamp(DurationSetting(), 0, kMaxOverlayDurationSeconds);
    if (Tdv_Superposer* renderer = Renderer()) {
        renderer->SetFont(OverlayFontOf(m_workingFont));
        // X before the alignment: moving X leaves the subtitle placement.
        renderer->SetX(m_x);
        renderer->SetY(m_y);
        renderer->SetAlignment(m_alignment.load());
        renderer->SetWhen(m_editing ? Tdv_sceneDetect::kShowAlways : when);
        renderer->SetDurationSeconds(seconds);
        renderer->SetBorderSize(m_borderSize);
    }
    if (Tdv_sceneDetect* reader = Reader()) {
        reader->SetMode(static_cast<std::uint8_t>(when));
        reader->SetDisplayDuration(seconds);
    }
}

// ---- Helpers -----------------------------------------------------------------------

void TEditIncrustForm::PressAlignment(int alignment) {
    if (alignment < 0 || alignment > 3) return;
    m_alignButtons[static_cast<std::size_t>(alignment)]->setChecked(true);
}

void TEditIncrustForm::RebuildSamples() {
    const std::shared_ptr<const TaviFichier> video =
        m_target.ShownVideo ? m_target.ShownVideo() : nullptr;
    const TDateTime now = m_target.Now ? m_target.Now() : CurrentDateTime();
    const QString format1 = m_formatLists[0]->currentText();
    const QString format2 = m_formatLists[1]->currentText();
    m_samples[0]->setText(OverlayDatecodeSample(format1, format2, video.get(), now));
    m_samples[1]->setText(
        OverlaySampleLine(QStringLiteral("%T"), format1, format2, video.get(), now));
    m_samples[2]->setText(OverlayCustomSample(m_persoEdits[0]->text(), m_persoEdits[1]->text(),
                                              format1, format2, video.get(), now));
}

void TEditIncrustForm::PushDisplaySettings() {
    if (!m_target.SetDisplaySettings) return;
    const std::shared_ptr<const TaviFichier> video =
        m_target.ShownVideo ? m_target.ShownVideo() : nullptr;
    m_target.SetDisplaySettings(OverlayDisplaySettings(video.get(), m_settings));
}

Tdv_Superposer* TEditIncrustForm::Renderer() const {
    return m_target.Renderer ? m_target.Renderer() : nullptr;
}

Tdv_sceneDetect* TEditIncrustForm::Reader() const {
    return m_target.Reader ? m_target.Reader() : nullptr;
}

void TEditIncrustForm::Refresh() {
    if (m_target.RefreshPicture) m_target.RefreshPicture();
}

void TEditIncrustForm::RefreshWhenShown() {
    if (OverlayShown()) Refresh();
}

bool TEditIncrustForm::OverlayShown() const {
    return !m_actions.AfficherIncrustation || m_actions.AfficherIncrustation->Checked();
}

int TEditIncrustForm::WhatSetting() const {
    return m_settings.Get(keys::WhatIncrust);
}

int TEditIncrustForm::WhenSetting() const {
    return m_settings.Get(keys::WhenIncrust);
}

int TEditIncrustForm::DurationSetting() const {
    return m_settings.Get(keys::DureeIncrustation);
}

}  // namespace tavrel
