// The preview of the active file in the main window: loading it when the
// active file changes (a deferred load, so that a walk through the list with
// the arrow keys loads only where it stops), the refresh of the frame texts
// every 40 ms, the play state, the playback and display actions, full
// screen, the overlay's settings and its editing, and the preview let go of
// a file for a command that changes it.

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <algorithm>

#include "avi/AviFichier.h"
#include "commands/Cmd.h"
#include "commands/CommandEngine.h"
#include "filters/Superposer.h"
#include "framework/OxActionList.h"
#include "framework/OxAppliMan.h"
#include "pipelines/Preview.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"
#include "ui/main/VideoWindow.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

enum : int { kMousePress = 0, kMouseMove, kMouseRelease };

}  // namespace

void TUIForm::CreatePreview() {
    m_preview = std::make_unique<Tviewdm>(m_settings);
    m_preview->SetView(m_vueFrame);
    m_vueFrame->SetPreview(m_preview.get());
    m_vueFrame->SetDatecodeFormat([this] { return m_settings.Get(keys::FormatAfficherDatecode); });
    m_vueFrame->OnTick = [this] { Timerproc(); };
    m_vueFrame->OnPlayState = [this](int state) { UmPlayState(state); };
    m_vueFrame->OnShapeClicked = [this] {
        m_actions->caEditerIncrust->SetChecked(!m_actions->caEditerIncrust->Checked());
    };
    m_vueFrame->OnIncrustX = [this](int x) { m_actions->iaIncrustX->SetValue(x); };
    m_vueFrame->OnIncrustY = [this](int y) { m_actions->iaIncrustY->SetValue(y); };
    m_vueFrame->OnIncrustSliderPressed = [this] { IncrustSliderPressed(); };
    m_vueFrame->OnIncrustSliderReleased = [this] { IncrustSliderReleased(); };

    TVideoWindow* vw = m_vueFrame->vw();
    vw->OnPress = [this](QPoint at) { vwMouse(at, kMousePress); };
    vw->OnMove = [this](QPoint at) { vwMouse(at, kMouseMove); };
    vw->OnRelease = [this](QPoint at) { vwMouse(at, kMouseRelease); };
    // A double click on the picture goes in and out of full screen, except
    // while the mouse places the overlay.
    vw->OnDoubleClick = [this] {
        if (m_actions->caEditerIncrust->Checked()) return;
        m_actions->caFullscreen->SetChecked(!m_actions->caFullscreen->Checked());
    };
    vw->OnContextMenu = [this](QPoint global) { m_pmWindow->popup(global); };

    m_plaque = new TPlaque(this);
    m_plaque->SetKeyTarget(lf());
    m_plaque->OnClose = [this] { m_actions->caFullscreen->SetChecked(false); };
    // The window's keys work on the backing window too (Esc, Alt+Enter,
    // the steps); the others go on to the list.
    m_plaque->addActions(m_al->Actions());
    m_plaque->addActions(m_am->Actions());
    m_plaque->addActions(m_ficman->Actions());
}

void TUIForm::StopPreview() {
    if (m_actions->caFullscreen->Checked()) m_actions->caFullscreen->SetChecked(false);
    m_vueFrame->timer1()->stop();
    if (m_preview) m_preview->ResetPreview();
}

// --- Loading -----------------------------------------------------------------------------

void TUIForm::PostLoadPreview() {
    if (m_loadPosted) return;
    m_loadPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_loadPosted = false;
            UmLoadPreview();
        },
        Qt::QueuedConnection);
}

void TUIForm::UmLoadPreview() {
    if (m_closing || !m_preview) return;
    // A load waits for its first picture with the window's events flowing:
    // files chosen meanwhile (the arrow keys held down) make one load more,
    // of the last of them, once this one is over.
    if (m_loading) {
        m_loadAgain = true;
        return;
    }
    const std::shared_ptr<TaviFichier> avi = ActiveAvi();
    if (!avi) return;
    // The same record still loaded: the position and the state stay (a
    // change of a display setting shows the file again, it does not load it).
    if (m_previewRecord.lock() == avi && m_preview->Loaded() && !m_preview->Released() &&
        m_preview->FilePath() == avi->FullName)
        return;
    // The file let go of for the command in progress comes back at its end.
    const bool given = !m_restorePath.isEmpty() && avi->FullName == m_restorePath;
    if (given && m_commandRunning) return;
    m_previewRecord = avi;
    // A new file starts paused.
    if (m_actions->caPlayPause->Checked()) m_actions->caPlayPause->SetDefaultValue(false);
    // The record the command left (its header may have changed), on the
    // picture shown before.
    m_loading = true;
    if (m_preview->LoadPreview(avi) && given && m_restorePosition)
        m_preview->SeekAndWait(*m_restorePosition);
    m_loading = false;
    m_restorePath.clear();
    m_restorePosition.reset();
    if (m_loadAgain) {
        m_loadAgain = false;
        PostLoadPreview();
    }
    m_vueFrame->PlaceVideo();
    // The frame texts of what plays; a file that cannot be shown keeps the
    // texts of its record.
    if (m_vueFrame->State() == TVueFrame::TState::Video ||
        m_vueFrame->State() == TVueFrame::TState::Notice)
        Timerproc();
    UpdateActions();
}

void TUIForm::ReleasePreviewFile(const QString& path) {
    if (!m_preview || path.isEmpty() || path != m_preview->FilePath()) return;
    if (m_actions->caPlayPause->Checked()) m_actions->caPlayPause->SetDefaultValue(false);
    m_restorePath = path;
    m_restorePosition = m_preview->CurrentPosition();
    m_preview->ReleaseFile(path);
    // Rather than a picture that no longer moves, say why.
    m_vueFrame->ShowUnavailable(9);
}

// --- The refresh of the frame texts -------------------------------------------------

void TUIForm::Timerproc() {
    if (!m_activeFichier) return;
    m_vueFrame->Timer1Timer(m_updateInfo);
    m_updateFor = m_activeFichier.get();
    if (m_preview && m_preview->Loaded()) {
        if (const auto position = m_preview->CurrentPosition())
            m_updateInfo.Position =
                TimeStampText(*position, m_preview->InFrames() ? m_preview->FrameRate() : 0.0);
    }
    // The labels change once the tick is over; ticks that come faster than
    // the labels are drawn give one change.
    if (m_updatePosted) return;
    m_updatePosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_updatePosted = false;
            UmUpdateInfo();
        },
        Qt::QueuedConnection);
}

void TUIForm::UmUpdateInfo() {
    const std::shared_ptr<TaviFichier> avi = ActiveAvi();
    // Texts of the file shown before stay off the panel of this one.
    if (!avi || avi.get() != m_updateFor) return;
    const TUpdateInfo& info = m_updateInfo;
    // The display format may start with a blank, as in the panel.
    m_baseFrame->labDatecode()->setText(info.Datecode.trimmed());
    m_baseFrame->LabTimecode()->setText(info.Timecode);
    if (info.SliderPosition) m_vueFrame->SetSliderPosition(*info.SliderPosition);
    m_vueFrame->labTimeStamp()->setText(info.Position);
    if (avi->DvType == 1 && !info.Audio.isEmpty()) {
        m_baseFrame->LabAudio1()->setText(info.Audio);
        m_baseFrame->LabAudio2()->setText(info.Pcm);
        if (!avi->AspectText.isEmpty()) m_baseFrame->LabImage()->setText(info.Image);
    }
}

// --- Playing -----------------------------------------------------------------------------

void TUIForm::UmPlayState(int state) {
    if (state != 0 && state != 1) return;
    // A pause told before the user played again (the end of a load, then
    // Space at once) is no longer true.
    if (state == 0 && m_preview && m_preview->State() == TPreviewState::Running) return;
    // 1 comes at the end of a looping range: checking the action plays on.
    m_actions->caPlayPause->SetChecked(state == 1);
}

void TUIForm::BindPreviewHandlers() {
    TUIActions& a = *m_actions;
    a.caPlayPause->Internal().TrueApply = [this] {
        if (!m_preview->Loaded()) {
            // Nothing to play: the action shows "Play" again.
            QTimer::singleShot(0, this, [this] { m_actions->caPlayPause->SetDefaultValue(false); });
            return;
        }
        m_preview->RunPreview();
    };
    a.caPlayPause->Internal().FalseApply = [this] { m_preview->PausePreview(); };
    a.caMute->Internal().TrueApply = [this] { m_preview->SetMuted(true); };
    a.caMute->Internal().FalseApply = [this] { m_preview->SetMuted(false); };
    a.iaVolume->Internal().Apply = [this](const std::int32_t& volume) {
        const int held = std::clamp(volume, 0, 10000);
        m_baseFrame->Gauge2()->SetProgress(held / 100);
        m_preview->SetVolume(held);
    };

    a.naAvanceFrame->Internal().Apply = [this] { m_vueFrame->aeAvanceLow(); };
    a.naReculeFrame->Internal().Apply = [this] { m_vueFrame->aeReculeLow(); };
    a.naAvanceSeconde->Internal().Apply = [this] { m_vueFrame->aeAvanceMedium(); };
    a.naReculeSeconde->Internal().Apply = [this] { m_vueFrame->aeReculeMedium(); };
    a.naAvanceMinute->Internal().Apply = [this] { m_vueFrame->aeAvanceHigh(); };
    a.naReculeMinute->Internal().Apply = [this] { m_vueFrame->aeReculeHigh(); };
    a.naAvanceFin->Internal().Apply = [this] { m_vueFrame->aeAvanceEnd(); };
    a.naReculeDebut->Internal().Apply = [this] { m_vueFrame->aeReculeStart(); };
    a.naAvanceScene->Internal().Apply = [this] { StepScene(true); };
    a.naReculeScene->Internal().Apply = [this] { StepScene(false); };

    a.caFullscreen->Events().OnPrepare = [this] {
        return m_actions->caFullscreen->Checked() || ActiveAvi() != nullptr;
    };
    a.caFullscreen->Internal().TrueApply = [this] { ApplyFullscreen(true); };
    a.caFullscreen->Internal().FalseApply = [this] { ApplyFullscreen(false); };

    a.naCopierImageDansPP->Internal().Apply = [this] { CopyPicture(true); };
    connect(m_copyPictureItem, &QAction::triggered, this, [this] { CopyPicture(false); });
    BindOverlayHandlers();
}

void TUIForm::StepScene(bool forward) {
    const std::shared_ptr<TaviFichier> avi = ActiveAvi();
    if (!avi || !avi->HasScn || !m_preview->Loaded() || !m_preview->InFrames()) return;
    if (m_actions->caPlayPause->Checked()) m_actions->caPlayPause->SetChecked(false);
    TSceneList scenes;
    // A file read in part still gives its first scenes.
    ReadScnFile(ScnFilePath(avi->FullName), scenes);
    if (scenes.Count() == 0) return;
    const auto position = m_preview->CurrentPosition();
    if (!position) return;
    const auto p = static_cast<std::uint32_t>(std::max<std::int64_t>(0, *position));
    const auto frameCount =
        static_cast<std::uint32_t>(std::max<std::int64_t>(0, m_preview->PlayStop()));
    const std::uint32_t target =
        forward ? NextSceneStart(scenes, p, frameCount) : PreviousSceneStart(scenes, p);
    m_preview->SeekAndWait(target);
    Timerproc();
}

// --- Full screen --------------------------------------------------------------------

void TUIForm::ApplyFullscreen(bool on) {
    if (on) {
        for (TCheckAction* page : {m_am->caOptions(), m_am->caAbout()})
            if (page->Checked()) page->SetChecked(false);
        UpdateActions();
        QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        if (screen) m_plaque->setGeometry(screen->geometry());
        m_plaque->showFullScreen();
        m_vueFrame->EnterFullScreen(m_plaque);
        m_plaque->raise();
        m_plaque->activateWindow();
        m_plaque->setFocus();
        return;
    }
    m_vueFrame->LeaveFullScreen();
    m_plaque->hide();
    UpdateActions();
    activateWindow();
}

// --- The picture on the clipboard ---------------------------------------------------

void TUIForm::CopyPicture(bool displaySize) {
    const std::shared_ptr<TaviFichier> avi = ActiveAvi();
    const std::shared_ptr<Tdv_Superposer> overlay = m_preview->Overlay();
    if (!avi || !overlay || !m_preview->VideoRendered()) return;
    // The menu's copy keeps the stored pixels; the action's has the
    // picture's display size, as the user sees it.
    const QSize size =
        displaySize && avi->Width > 0 && avi->Height > 0 ? QSize(avi->Width, avi->Height) : QSize();
    const QImage picture = overlay->GrabCurrent(size);
    if (picture.isNull()) return;
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setImage(picture.convertToFormat(QImage::Format_RGB888));
}

// --- The overlay -------------------------------------------------------------------------

// The preview keeps its overlay and datecode reader from one file to the
// next: settings given while no file is shown hold for the next one.
Tdv_Superposer* TUIForm::OverlayRenderer() const {
    return m_preview ? m_preview->Overlay().get() : nullptr;
}

Tdv_sceneDetect* TUIForm::OverlayReader() const {
    return m_preview ? m_preview->Detector().get() : nullptr;
}

void TUIForm::RefreshOverlayLines() {
    if (m_preview) m_preview->RefreshOverlayLines();
}

void TUIForm::RefreshOverlayPicture() {
    if (m_preview && m_preview->Loaded()) m_preview->RefreshPicture();
}

std::shared_ptr<const TaviFichier> TUIForm::ShownVideo() const {
    return ActiveAvi();
}

void TUIForm::BindOverlayHandlers() {
    TUIActions& a = *m_actions;
    a.caDeinterlace->Internal().TrueApply = [this] {
        m_preview->Overlay()->SetDeinterlace(true);
        RefreshOverlayPicture();
    };
    a.caDeinterlace->Internal().FalseApply = [this] {
        m_preview->Overlay()->SetDeinterlace(false);
        RefreshOverlayPicture();
    };
    a.caAfficherIncrustation->Internal().TrueApply = [this] {
        m_preview->Overlay()->SetEnabled(true);
        RefreshOverlayPicture();
    };
    a.caAfficherIncrustation->Internal().FalseApply = [this] {
        m_preview->Overlay()->SetEnabled(false);
        RefreshOverlayPicture();
    };
    a.iaIncrustX->Internal().Apply = [this](const std::int32_t& x) { ApplyIncrustX(x); };
    a.iaIncrustY->Internal().Apply = [this](const std::int32_t& y) { ApplyIncrustY(y); };
    a.caEditerIncrust->Internal().TrueApply = [this] { ApplyIncrustEditing(true); };
    a.caEditerIncrust->Internal().FalseApply = [this] { ApplyIncrustEditing(false); };

    // The overlay starts with the settings' values; loading the settings
    // applies them again.
    const std::shared_ptr<Tdv_Superposer> overlay = m_preview->Overlay();
    overlay->SetX(std::clamp(a.iaIncrustX->Value(), 0, 1000));
    overlay->SetY(std::clamp(a.iaIncrustY->Value(), 0, 1000));
    overlay->SetBorderSize(m_borderSize);
    overlay->SetEnabled(a.caAfficherIncrustation->Checked());
    overlay->SetDeinterlace(a.caDeinterlace->Checked());
    m_vueFrame->SetIncrustPosition(a.iaIncrustX->Value(), a.iaIncrustY->Value());
}

void TUIForm::ApplyIncrustX(int x) {
    const int held = std::clamp(x, 0, 1000);
    m_preview->Overlay()->SetX(held);
    m_vueFrame->SetIncrustPosition(held, std::clamp(m_actions->iaIncrustY->Value(), 0, 1000));
    RefreshOverlayPicture();
}

void TUIForm::ApplyIncrustY(int y) {
    const int held = std::clamp(y, 0, 1000);
    m_preview->Overlay()->SetY(held);
    m_vueFrame->SetIncrustPosition(std::clamp(m_actions->iaIncrustX->Value(), 0, 1000), held);
    RefreshOverlayPicture();
}

void TUIForm::ApplyIncrustEditing(bool on) {
    TUIActions& a = *m_actions;
    if (on) {
        m_preview->Overlay()->SetWhen(Tdv_sceneDetect::kShowAlways);
        if (!a.caAfficherIncrustation->Checked()) a.caAfficherIncrustation->SetChecked(true);
        m_vueFrame->SetIncrustPosition(a.iaIncrustX->Value(), a.iaIncrustY->Value());
        m_vueFrame->SetIncrustEditing(true);
        a.caCTRLShortcuts->SetChecked(true);
        m_preview->SetCompletion(TPreviewCompletion::Loop);
    } else {
        m_preview->SetCompletion(TPreviewCompletion::Pause);
        m_preview->Overlay()->SetWhen(m_settings.Get(keys::WhenIncrust));
        m_vueFrame->SetIncrustEditing(false);
        a.caCTRLShortcuts->SetChecked(false);
    }
    RefreshOverlayPicture();
}

void TUIForm::vwMouse(QPoint at, int phase) {
    if (!m_actions->caEditerIncrust->Checked() || !m_preview->Loaded()) return;
    const QSize size = m_vueFrame->vw()->size();
    if (size.width() <= 0 || size.height() <= 0) return;
    if (phase == kMousePress) {
        m_dragging = true;
        m_wasRunning = m_preview->State() == TPreviewState::Running;
        if (!m_wasRunning) m_preview->RunPreview();
    }
    if (!m_dragging) return;
    m_actions->iaIncrustX->SetValue(std::clamp(at.x() * 1000 / size.width(), 0, 1000));
    m_actions->iaIncrustY->SetValue(std::clamp(at.y() * 1000 / size.height(), 0, 1000));
    if (phase == kMouseRelease) {
        m_dragging = false;
        if (!m_wasRunning) m_preview->PausePreview();
    }
}

void TUIForm::IncrustSliderPressed() {
    if (!m_preview->Loaded()) return;
    m_wasRunning = m_preview->State() == TPreviewState::Running;
    if (m_wasRunning) return;
    // The picture moves under the lines while they move, without a sound.
    m_preview->SetMuted(true);
    m_preview->RunPreview();
}

void TUIForm::IncrustSliderReleased() {
    if (!m_preview->Loaded() || m_wasRunning) return;
    m_preview->SetMuted(m_actions->caMute->Checked());
    m_preview->PausePreview();
}

}  // namespace tavrel
