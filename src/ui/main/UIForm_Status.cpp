// The status bar, the counts of the list, the active file and the
// availability of the window's actions.

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "avi/AviFichier.h"
#include "commands/Catalogue.h"
#include "commands/CommandEngine.h"
#include "framework/OxActionList.h"
#include "pipelines/Preview.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

// The background colour the status panel takes while a folder is being scanned; it is set by
// LframelfOpenFolderFound.
const QColor kOpenColour(0xA6, 0xCA, 0xF0);

// Checks whether a menu has at least one visible item that is not a separator; UpdateActions hides
// a top-level menu whose items are all hidden or all separators.
bool AnyItemShown(const QMenu& menu) {
    for (QAction* item : menu.actions())
        if (item->isVisible() && !item->isSeparator()) return true;
    return false;
}

}  // namespace

// --- Status bar -----------------------------------------------------------------

void TUIForm::ShowStatus(const QString& text, const QColor& colour) {
    m_statusPanel->setText(text);
    QPalette palette = m_statusPanel->palette();
    palette.setColor(QPalette::Window, colour);
    m_statusPanel->setPalette(palette);
    // repaint() paints at once rather than waiting for the event loop, so the text shows even
    // while a long task keeps the loop busy.
    m_statusPanel->repaint();
}

void TUIForm::ShowReady() {
    // The button colour of the window's own palette serves as the neutral background for "Prêt".
    ShowStatus(QStringLiteral("Prêt"), palette().color(QPalette::Button));
}

QString TUIForm::StatusText() const {
    return m_statusPanel->text();
}

void TUIForm::LframelfOpenStart() {
    // The first file of a request into an empty list becomes the active
    // one; a file the settings asked to activate counts as a file there.
    m_firstOpen = lf()->Count() == 0 && !lf()->ActivationPending();
}

void TUIForm::LframelfOpenEnd(int) {
    // The first listed file becomes active only when LframelfOpenStart found the list empty with
    // nothing pending and the request then added files; the flag is then reset for the next
    // request.
    if (m_firstOpen && lf()->Count() > 0)
        m_ficman->waActiveFile()->SetValue(lf()->Item(0)->FullName);
    m_firstOpen = false;
    m_openMessage.clear();
    // A pending command message keeps the panel; otherwise "Prêt" replaces the scan message.
    if (m_commandMessage.isEmpty()) ShowReady();
}

void TUIForm::LframelfOpenFolderFound(const QString& folder) {
    // The scan message is stored even when a command message hides it.
    m_openMessage = QStringLiteral("En train d'analyser ") + folder;
    if (m_commandMessage.isEmpty()) ShowStatus(m_openMessage, kOpenColour);
}

void TUIForm::UpdatePasteAction() {
    m_ficman->naPasteFiles()->setEnabled(TFichierListbox2::ClipboardHoldsFiles());
}

// --- The list and the active file ---------------------------------------------

void TUIForm::lfCountsChange(int selected, int total) {
    m_lframe->labSelect()->setText(
        TListeFrame::CountsText(selected, total, lf()->SortIndex().Label));
    // ChooseVue runs before UpdateActions because a change in the counts can switch the view (an
    // empty list gives view 1); the actions then follow the new count.
    ChooseVue();
    UpdateActions();
}

void TUIForm::lfActiveChange(const TFichierPtr& record) {
    m_activeFichier = record;
    // ShowActiveFichier replaces the stored record with the item at the list's current index.
    ShowActiveFichier();
}

void TUIForm::ShowActiveFichier() {
    const int current = lf()->Current();
    const TFichierPtr record =
        current >= 0 && current < lf()->Count() ? lf()->Item(current) : nullptr;
    m_activeFichier = record;
    // Only a TaviFichier gets the information panel and a preview; any other record, or none,
    // clears the panel, stops the preview and shows message 9.
    if (const auto avi = std::dynamic_pointer_cast<TaviFichier>(record)) {
        m_baseFrame->ShowFichier(avi);
        m_vueFrame->SetActiveFichier(avi);
        m_vueFrame->PlaceVideo();
        PostLoadPreview();
    } else {
        m_baseFrame->ClearFichier();
        StopPreview();
        m_vueFrame->ShowUnavailable(9);
        m_vueFrame->SetActiveFichier(nullptr);
    }
    UpdateActions();
}

// --- Which actions are offered --------------------------------------------------------

void TUIForm::UpdateActions() {
    // UpdateActions does nothing while the actions or the list do not exist yet.
    if (!m_actions || !lf()) return;
    const bool listed = lf()->Count() > 0;
    TAbstractListFichier* active = m_activeFichier.get();
    for (TCustomAbstractAction* action : m_al->TypedActions()) {
        bool visible = true;
        // Actions in the "permanent" and "open" categories stay visible on an empty list; every
        // other action is shown only when the list holds files.
        if (action->Category() != QLatin1String("permanent") &&
            action->Category() != QLatin1String("open"))
            visible = listed;
        // Enabled starts from visible; the engine, IsLater and the picture test below can then
        // each turn it off.
        bool enabled = visible;
        if (tAbstractCmd* cmd = m_dm->ForAction(action->Name())) {
            CommandAvailability(*cmd, *m_ce, *lf(), active, visible, enabled);
            if (!m_dm->Available(*cmd)) enabled = false;
        }
        if (IsLater(action->Name())) enabled = false;
        // The picture's copy needs a picture.
        if (action == m_actions->naCopierImageDansPP)
            enabled = enabled && m_preview && m_preview->VideoRendered();
        // Each property is written only when it differs from the action's current state.
        if (action->isVisible() != visible) action->setVisible(visible);
        if (action->isEnabled() != enabled) action->setEnabled(enabled);
    }
    // The menu item of the catalogue's "Dossier parent" acts on the active
    // file, like the actions of one file.
    m_dossierParentItem->setVisible(listed);
    m_dossierParentItem->setEnabled(listed && active);
    m_copyPictureItem->setEnabled(m_preview && m_preview->VideoRendered());
    for (QAction* top : m_mainMenu->actions())
        if (QMenu* menu = top->menu()) top->setVisible(AnyItemShown(*menu));
    // Scene editing also needs the active AVI's HasScn flag, on top of what the loop decided.
    if (const auto avi = ActiveAvi())
        m_actions->caEditerScenes->setEnabled(m_actions->caEditerScenes->isEnabled() &&
                                              avi->HasScn);
    // The three tool groups are reapplied with their stored states once the actions are updated.
    SceneTools(m_sceneToolsShown);
    ListTools(m_listToolsShown);
    MediaTools(m_mediaToolsShown);
}

void TUIForm::SceneTools(bool visible) {
    // The state is stored so that later calls to UpdateActions can apply it again.
    m_sceneToolsShown = visible;
    for (QAction* slot : m_sceneTools) slot->setVisible(visible);
}

void TUIForm::ListTools(bool visible) {
    m_listToolsShown = visible;
    for (QAction* slot : m_listTools) slot->setVisible(visible);
}

void TUIForm::MediaTools(bool visible) {
    m_mediaToolsShown = visible;
    for (QAction* slot : m_mediaTools) slot->setVisible(visible);
}

}  // namespace tavrel
