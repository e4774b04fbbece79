// What the window's own actions do: the views, the list and its order, the
// settings the window keeps, the interruptions, and the actions of the
// scene editor (shown disabled for now). Playing and the picture are in
// UIForm_Preview.cpp.

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>

#include "avi/AviFichier.h"
#include "avi/MediaFormat.h"
#include "avi/SortIndex.h"
#include "commands/Catalogue.h"
#include "commands/CommandEngine.h"
#include "commands/ShellIntegration.h"
#include "commands/TimeShift.h"
#include "filters/OverlayText.h"
#include "filters/Superposer.h"
#include "framework/OxActionList.h"
#include "framework/PrefsValues.h"
#include "framework/ProductInfo.h"
#include "pipelines/Preview.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/dialogs/DialogHost.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ToolIcons.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

// The overlay font of the window as the core's settings hold it; a size of 0
// or below is the automatic one.
QString OverlayFontText(const TFontValue& value) {
    TOverlayFont font;
    font.Family = value.Name;
    // A size of 12 stays 12, while 0 or -3 both become -1 in the font handed to
    // OverlayFontToString.
    font.Size = value.Size > 0 ? value.Size : -1;
    font.Bold = value.Bold;
    font.Italic = value.Italic;
    font.Underline = value.Underline;
    font.Color = ColorValueToQColor(value.Color);
    // The faIncrustFont handler in BindSettingHandlers stores this string under
    // keys::IncrustFontText.
    return OverlayFontToString(font);
}

// The scene editor comes later.
const char* const kLaterActions[] = {
    "caEditerScenes", "caEditerTitres", "saEnregistrerScn", "saSupprimerScene", "saInsererScene",
};

}  // namespace

// Exact, case-sensitive match against the fixed list: "caEditerScenes" is found, "caEditerScene"
// or "CAEDITERSCENES" is not.
bool TUIForm::IsLater(const QString& actionName) {
    for (const char* name : kLaterActions)
        if (actionName == QLatin1String(name)) return true;
    return false;
}

// MarkLaterActions adds this text in parentheses to the hint of every action it disables.
QString TUIForm::LaterHint() {
    return QStringLiteral("pas encore disponible dans cette version de Tavrel");
}

void TUIForm::BindHandlers() {
    // MarkLaterActions runs after the three binders, so the actions it disables still carry their
    // handlers and keep their place in menus and toolbar.
    BindViewHandlers();
    BindSettingHandlers();
    BindCommandHandlers();
    MarkLaterActions();

    TUIActions& a = *m_actions;
    // The image list's order fixes the indices used just below: caMute unchecked shows index 0
    // (sound on) and checked shows index 1 (sound off).
    QList<QIcon> images = {ToolIcon(TToolIcon::SoundOn), ToolIcon(TToolIcon::SoundOff)};
    m_al->SetImages(images);
    a.caMute->SetFalseImageIndex(0);
    a.caMute->SetTrueImageIndex(1);
    a.caAfficherIncrustation->setIcon(ToolIcon(TToolIcon::Overlay));
    a.caDeinterlace->setIcon(ToolIcon(TToolIcon::Deinterlace));
    a.caFullscreen->setIcon(ToolIcon(TToolIcon::FullScreen));
    a.daDecalageDisplay->setIcon(ToolIcon(TToolIcon::TimeShift));
    a.caEditerScenes->setIcon(ToolIcon(TToolIcon::Scenes));
    a.caEditerIncrust->setIcon(ToolIcon(TToolIcon::EditOverlay));
    a.saInsererScene->setIcon(ToolIcon(TToolIcon::InsertScene));
    a.saSupprimerScene->setIcon(ToolIcon(TToolIcon::DeleteScene));
    a.caEditerTitres->setIcon(ToolIcon(TToolIcon::EditTitle));
    a.saEnregistrerScn->setIcon(ToolIcon(TToolIcon::SaveScn));
    a.naSelectionnerTout->setIcon(ToolIcon(TToolIcon::SelectAll));
    m_ficman->saOpenFiles()->setIcon(ToolIcon(TToolIcon::OpenFiles));
    m_ficman->naPasteFiles()->setIcon(ToolIcon(TToolIcon::Paste));
    m_ficman->naOpenPreferredFolder()->setIcon(ToolIcon(TToolIcon::PreferredFolder));
    m_ficman->waOpenPlayList()->setIcon(ToolIcon(TToolIcon::PlayList));
    m_ficman->naVider()->setIcon(ToolIcon(TToolIcon::ClearList));
    m_ficman->naParentFolder()->setIcon(ToolIcon(TToolIcon::ParentFolder));
    m_ficman->waSavePlayList()->setIcon(ToolIcon(TToolIcon::SaveList));
}

// Actions whose feature is not there yet keep their place in menus and
// toolbar, disabled (UpdateActions), and say why in their hint.
void TUIForm::MarkLaterActions() {
    // A hint "Editer les scènes" becomes "Editer les scènes (pas encore disponible dans cette
    // version de Tavrel)".
    const auto later = [](const QString& hint) {
        return hint + QStringLiteral(" (") + LaterHint() + QLatin1Char(')');
    };
    for (TCustomAbstractAction* action : m_al->TypedActions()) {
        // A command of the catalogue this version cannot carry out.
        if (tAbstractCmd* cmd = m_dm->ForAction(action->Name()); cmd && !m_dm->Available(*cmd)) {
            // An empty hint falls back to the caption, so the disabled action still names itself
            // before the suffix.
            action->SetHint(later(action->Hint().isEmpty() ? action->Caption() : action->Hint()));
            action->setEnabled(false);
            continue;
        }
        if (!IsLater(action->Name())) continue;
        // Check actions carry one hint for each state, so both get the suffix, each falling back
        // to its own caption.
        if (auto* check = dynamic_cast<TCheckAction*>(action)) {
            check->SetTrueHint(
                later(check->TrueHint().isEmpty() ? check->TrueCaption() : check->TrueHint()));
            check->SetFalseHint(
                later(check->FalseHint().isEmpty() ? check->FalseCaption() : check->FalseHint()));
        } else {
            action->SetHint(later(action->Hint().isEmpty() ? action->Caption() : action->Hint()));
        }
        action->setEnabled(false);
    }
}

void TUIForm::BindViewHandlers() {
    TUIActions& a = *m_actions;
    // Both integer actions hand their value straight to the window's own apply methods.
    a.iaVue->Internal().Apply = [this](const std::int32_t& vue) { ApplyVue(vue); };
    a.iaWindowSize->Internal().Apply = [this](const std::int32_t& size) { ApplyWindowSize(size); };

    // The reduced and the video-only views need a file and the scene
    // editor closed; the one checked last decides, the other is let go
    // quietly so that the next change of the list keeps the view chosen.
    const auto viewAllowed = [this] { return lf()->Count() > 0 && !m_sceneEditorOpen; };
    a.caVideoSeule->Events().OnPrepare = viewAllowed;
    a.caVueReduite->Events().OnPrepare = viewAllowed;
    // Checking video-only while the reduced view is checked unchecks that one through
    // SetDefaultValue, then selects view 2.
    a.caVideoSeule->Internal().TrueApply = [this] {
        if (m_actions->caVueReduite->Checked()) m_actions->caVueReduite->SetDefaultValue(false);
        m_actions->iaVue->SetValue(2);
    };
    // Unchecking video-only falls back to view 3 if the reduced view is still checked, else to
    // view 0.
    a.caVideoSeule->Internal().FalseApply = [this] {
        m_actions->iaVue->SetValue(m_actions->caVueReduite->Checked() ? 3 : 0);
    };
    // This mirrors the video-only handlers: the reduced view is 3, and leaving it always gives 0.
    a.caVueReduite->Internal().TrueApply = [this] {
        if (m_actions->caVideoSeule->Checked()) m_actions->caVideoSeule->SetDefaultValue(false);
        m_actions->iaVue->SetValue(3);
    };
    a.caVueReduite->Internal().FalseApply = [this] { m_actions->iaVue->SetValue(0); };

    // The left-hand list is only allowed in view 0; either state just redoes the layout.
    a.caListeGauche->Events().OnPrepare = [this] { return Vue() == 0; };
    a.caListeGauche->Internal().TrueApply = [this] { FormResize(); };
    a.caListeGauche->Internal().FalseApply = [this] { FormResize(); };

    a.caCTRLShortcuts->Internal().TrueApply = [this] { ApplyCtrlShortcuts(true); };
    a.caCTRLShortcuts->Internal().FalseApply = [this] { ApplyCtrlShortcuts(false); };

    a.naInterrompreTous->Internal().Apply = [this] { InterrompreTous(); };
    // In full screen the first press only leaves full screen; a second press interrupts the
    // preview (if any), the running command and the opening of files, in that order.
    a.naInterrompre->Internal().Apply = [this] {
        if (m_actions->caFullscreen->Checked()) {
            m_actions->caFullscreen->SetChecked(false);
            return;
        }
        if (m_preview) m_preview->Interrupt();
        m_ce->Interrupt();
        lf()->AbortOpen();
    };
}

void TUIForm::ApplyCtrlShortcuts(bool withCtrl) {
    TUIActions& a = *m_actions;
    // With Ctrl on, Ctrl+Space is the main play key and a bare Space stays a secondary one, so
    // both work; with Ctrl off only Space is set and the secondary list is cleared.
    const auto ctrl = withCtrl ? Qt::ControlModifier : Qt::NoModifier;
    a.caPlayPause->SetShortCut(QKeySequence(ctrl | Qt::Key_Space));
    a.caPlayPause->SetSecondaryShortcuts(withCtrl ? QList<QKeySequence>{QKeySequence(Qt::Key_Space)}
                                                  : QList<QKeySequence>{});
    // The volume keys are those of the keypad, with or without Ctrl as chosen.
    a.naIncVolume->SetShortCut(QKeySequence(ctrl | Qt::KeypadModifier | Qt::Key_Plus));
    a.naDecVolume->SetShortCut(QKeySequence(ctrl | Qt::KeypadModifier | Qt::Key_Minus));
    a.naOterSelection->SetShortCut(QKeySequence(ctrl | Qt::Key_Delete));
}

void TUIForm::BindSettingHandlers() {
    TUIActions& a = *m_actions;
    a.iaVolume->Internal().Apply = [this](const std::int32_t& volume) {
        // The volume runs 0..10000 and the gauge 0..100: 7500 shows 75, and -5 is clamped to 0.
        m_baseFrame->Gauge2()->SetProgress(std::clamp(volume, 0, 10000) / 100);
    };
    a.naIncVolume->Internal().Apply = [this] {
        // Steps of 1000, capped: 9500 goes to 10000, not 10500.
        m_actions->iaVolume->SetValue(std::min(10000, m_actions->iaVolume->Value() + 1000));
    };
    a.naDecVolume->Internal().Apply = [this] {
        // Floored at 0: 400 goes to 0.
        m_actions->iaVolume->SetValue(std::max(0, m_actions->iaVolume->Value() - 1000));
    };
    a.waSortIndexId->Internal().Apply = [this](const QString& id) {
        // Every sort goes through this string action, so the chosen order is held as its value;
        // the ids given below are what SortIndexFromId receives.
        lf()->SetSortIndex(SortIndexFromId(id));
    };
    const auto sortBy = [this](TNopeAction* action, const char* id) {
        // The captured id points to a string literal, so it is still valid whenever the action
        // runs.
        action->Internal().Apply = [this, id] {
            m_actions->waSortIndexId->SetValue(QString::fromLatin1(id));
        };
    };
    sortBy(a.naOrdreAlpha, "alpha");
    sortBy(a.naTriTaille, "taille");
    sortBy(a.naTrierModify, "modify");
    sortBy(a.naTriDatecode, "datecode");
    sortBy(a.naTriTimecode, "timecode");
    sortBy(a.naTriDuree, "duree");

    a.naSelectionnerTout->Internal().Apply = [this] {
        // With fewer selected than listed, everything is selected; once all are selected the same
        // action clears the selection. An empty list gives 0 < 0, which clears it.
        lf()->SelectAll(lf()->SelectedCount() < lf()->Count());
    };
    a.naOterSelection->Internal().Apply = [this] { lf()->RemoveSelected(); };
    a.naDureeTotale->Internal().Apply = [this] { ShowDureeTotale(); };
    a.caSelectionnerOuverts->Internal().TrueApply = [this] { lf()->SetSelectionnerOuverts(true); };
    a.caSelectionnerOuverts->Internal().FalseApply = [this] {
        lf()->SetSelectionnerOuverts(false);
    };

    a.caSameFolder->Internal().TrueApply = [this] { m_settings.Set(keys::SameFolder, true); };
    a.caSameFolder->Internal().FalseApply = [this] { m_settings.Set(keys::SameFolder, false); };
    a.waDossierOuvrir->Internal().Apply = [this](const QString& folder) {
        m_ficman->SetInitialDir(folder);
    };
    a.waDossierFavori->Internal().Apply = [this](const QString& folder) {
        lf()->SetPreferredFolder(folder);
    };
    a.waDossierPlayList->Internal().Apply = [this](const QString& folder) {
        // "C:/Videos" gives "C:/Videos/tavrel.list"; an empty folder gives "tavrel.list" alone; a
        // trailing '/' is not doubled.
        QString file = folder;
        if (!file.isEmpty() && !file.endsWith(QLatin1Char('/'))) file += QLatin1Char('/');
        lf()->SetPreferredPlayList(file + QStringLiteral("tavrel.list"));
    };
    // The F3 and F4 programs name the "Ouvrir avec" actions, so the captions follow each change.
    a.waFichierF3->Events().OnAfterApply = [this](const QString&) { RefreshProgramCaptions(); };
    a.waFichierF4->Events().OnAfterApply = [this](const QString&) { RefreshProgramCaptions(); };
    a.caAdvancedDecalage->Internal().TrueApply = [this] { m_dialogs->SetAdvancedShift(true); };
    a.caAdvancedDecalage->Internal().FalseApply = [this] { m_dialogs->SetAdvancedShift(false); };
    // The burn-in reads the window's font and deinterlacing from the core's
    // settings.
    a.faIncrustFont->Events().OnAfterApply = [this](const TFontValue& font) {
        m_settings.Set(keys::IncrustFontText, OverlayFontText(font));
    };
    a.caDeinterlace->Events().OnAfterTrueApply = [this] {
        m_settings.Set(keys::Deinterlace, true);
    };
    a.caDeinterlace->Events().OnAfterFalseApply = [this] {
        m_settings.Set(keys::Deinterlace, false);
    };
    // A border outside 0..5 is not one the overlay draws: it is ignored.
    a.iaBorderSize->Internal().Apply = [this](const std::int32_t& size) {
        if (size < 0 || size > 5) return;
        // The size is kept even with no preview or overlay, and the picture is redrawn either way.
        m_borderSize = size;
        if (m_preview && m_preview->Overlay()) m_preview->Overlay()->SetBorderSize(size);
        RefreshOverlayPicture();
    };
    a.waFormatAfficherDatecode->Events().OnAfterApply = [this](const QString&) {
        if (m_activeFichier) ShowActiveFichier();
    };
    a.caSendTo->Internal().TrueApply = [] {
        CreateSendToShortcut(QCoreApplication::applicationFilePath());
    };
    a.caSendTo->Internal().FalseApply = [] {
        RemoveSendToShortcut(QCoreApplication::applicationFilePath());
    };

    // The shift shown for the active file: the dialog's answer, confirmed
    // or not (a cancel gives back the shift the file had).
    a.daDecalageDisplay->Internal().Prepare = [this](double& days) {
        // The dialog's value is always used: Prepare never cancels, so Apply always runs with the
        // days it returns.
        days = m_dialogs->AskDisplayShift(ActiveAvi().get());
        return true;
    };
    a.daDecalageDisplay->Internal().Apply = [this](const double& days) { ApplyDisplayShift(days); };
}

void TUIForm::ApplyDisplayShift(double days) {
    // The file, the frame and the settings all get the shift as FormatShift returns it, not the
    // raw days. With no active file only the frame and the settings change.
    const TFormattedShift shift = FormatShift(days);
    if (std::shared_ptr<TaviFichier> active = ActiveAvi()) {
        active->TimeShift = shift.Days;
        active->TimeShiftText = shift.Text;
    }
    m_baseFrame->ShowTimeShift(shift.Days, shift.Text);
    // The overlay shows the dates with the shift at once.
    m_settings.Set(keys::DecalageDisplay, shift.Days);
    // The overlay's lines are rebuilt first, then its picture is redrawn.
    RefreshOverlayLines();
    RefreshOverlayPicture();
}

void TUIForm::RefreshProgramCaptions() {
    // The catalogue's captions are refreshed first, then the two "open with" actions are named
    // after the program set for F3 and F4.
    m_dm->RefreshCaptions();
    const auto caption = [](const QString& program) {
        // An empty setting gives "Ouvrir avec..."; otherwise the caption is "Ouvrir avec "
        // followed by FileTitle of the program.
        return program.isEmpty() ? QStringLiteral("Ouvrir avec...")
                                 : QStringLiteral("Ouvrir avec ") + FileTitle(program);
    };
    m_actions->ccOpenFichierF3->SetCaption(caption(m_settings.Get(keys::FichierF3)));
    m_actions->ccOpenFichierF4->SetCaption(caption(m_settings.Get(keys::FichierF4)));
}

void TUIForm::ShowDureeTotale() {
    // Both totals are kept in 64 bits; the selected total is always part of the overall one.
    std::int64_t all = 0;
    std::int64_t selected = 0;
    TFichierListbox2* list = lf();
    for (int i = 0; i < list->Count(); ++i) {
        const auto* avi = dynamic_cast<const TaviFichier*>(list->Item(i).get());
        // Items that are not TaviFichier, or whose duration is 0 or below, count in neither total.
        if (!avi || avi->Duration <= 0) continue;
        all += avi->Duration;
        if (list->Selected(i)) selected += avi->Duration;
    }
    QMessageBox box(QMessageBox::Information, ProductName(),
                    QStringLiteral("Durée des vidéos sélectionnées  = ") +
                        FormatDurationMs(selected) + QStringLiteral("\n\n") +
                        QStringLiteral("Durée totale des vidéos listées = ") +
                        FormatDurationMs(all),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("DureeTotaleBox"));
    box.exec();
}

void TUIForm::InterrompreTous() {
    // The order is preview, then opening of files, then every command of the engine. Pending
    // events are processed after each step so that each interruption is handled before the next
    // one starts.
    if (m_preview) m_preview->Interrupt();
    QCoreApplication::processEvents();
    lf()->AbortOpen();
    QCoreApplication::processEvents();
    m_ce->InterruptAll();
    QCoreApplication::processEvents();
    // Esc alone leaves the frame texts following the picture that plays.
    if (m_closing) m_vueFrame->timer1()->stop();
}

}  // namespace tavrel
