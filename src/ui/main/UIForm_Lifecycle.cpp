// The window's life: its first showing, the loading and saving of the
// settings, the files of the command line at each activation, files
// dropped on it, and closing.

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include "commands/CommandEngine.h"
#include "framework/OmbrixPreferences.h"
#include "framework/OxAppliMan.h"
#include "framework/ProductInfo.h"
#include "framework/ScriptForm.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"

namespace tavrel {

namespace {

// The key of the store under which the window keeps its settings: the
// window's name.
const QString kSection = QStringLiteral("UIForm");

}  // namespace

// --- Showing and activation ---------------------------------------------------------

void TUIForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous() || m_shown) return;
    m_shown = true;
    FormShow();
}

void TUIForm::FormShow() {
    RefreshProgramCaptions();
    m_baseFrame->ClearFichier();
    FormResize();
    if (m_lframe->isVisible()) lf()->setFocus();
    if (TScriptForm* script = m_am->ScriptForm())
        script->setWindowTitle(QStringLiteral("Scripts pour ") + ProductTitle());
    // The settings are loaded right after this handler; the first
    // activation follows once they are.
    QTimer::singleShot(0, this, [this] {
        if (m_activatedOnce) return;
        m_activatedOnce = true;
        TntFormActivate();
    });
}

void TUIForm::OnFocusWindowChanged(QWindow* window) {
    if (!window) return;
    QWindow* own = windowHandle();
    if (window == own && m_shown) {
        // Focus that comes back from another window of the program (a
        // dialog, the help window) is an activation; focus that comes back
        // from another program is not.
        const bool fromOwnWindow = m_lastFocusWindow && m_lastFocusWindow != own;
        if (!m_activatedOnce || fromOwnWindow) {
            m_activatedOnce = true;
            TntFormActivate();
        }
    }
    m_lastFocusWindow = window;
}

void TUIForm::TntFormActivate() {
    if (m_closing) return;
    OpenCommandLine();
    ChooseVue();
}

void TUIForm::OpenCommandLine() {
    // Files not listed yet; a folder is walked once, at start, as if it had
    // been dropped on the window (the files below it are listed).
    QStringList files;
    QStringList folders;
    for (const QString& name : m_options.CommandLine) {
        if (QFileInfo(name).isDir()) {
            if (!m_commandLineOpened) folders << name;
        } else if (lf()->Find(name) < 0) {
            files << name;
        }
    }
    if (files.isEmpty() && folders.isEmpty()) return;
    // At start the command line makes the last files still being reopened
    // give way. Later a request the user has just made (the folder chosen
    // in the dialog whose closing is this activation) is not cut short.
    if (m_commandLineOpened && lf()->Busy()) return;
    m_commandLineOpened = true;
    if (folders.isEmpty())
        m_ficman->saOpenFiles()->SetValue(files);
    else
        lf()->DroppedFiles(files + folders);
}

// --- Settings -----------------------------------------------------------------------------

void TUIForm::gpLoadPrefs(TOmbrixPreferences& gp) {
    gp.OpenKey(kSection);
    m_am->LoadFromPrefs(gp);
    m_al->LoadFromPrefs(gp);
    m_ficman->LoadFromPrefs(gp);
    gp.CloseKey();
    AfterPrefsLoaded();
}

void TUIForm::AfterPrefsLoaded() {
    // The image grabber of the same maker is found where it left its name,
    // unless the settings name one that exists.
    const QString imagette = m_settings.Get(keys::FichierImagette);
    if (imagette.isEmpty() || !QFileInfo(imagette).isFile()) {
        const QString sibling =
            TOmbrixPreferences::SiblingExeName(QStringLiteral("Imagette"), gp().UserConfigFolder());
        if (!sibling.isEmpty()) m_actions->waFichierImagette->SetValue(sibling);
    }
    RefreshProgramCaptions();
    UpdateActions();
}

void TUIForm::gpSavePrefs(TOmbrixPreferences& gp) {
    gp.OpenKey(kSection);
    m_ficman->SaveToPrefs(gp);
    m_al->SaveToPrefs(gp);
    m_am->SaveToPrefs(gp);
    gp.CloseKey();
}

void TUIForm::gpChangeMode(TSavePreferences) {
    // The options page, which shows the mode, comes later.
}

void TUIForm::ReportPreferencesError(const QString& message) {
    if (m_options.OnPreferencesError) {
        m_options.OnPreferencesError(message);
        return;
    }
    QMessageBox::warning(this, ProductName(), message);
}

// --- Files dropped on the window -----------------------------------------------------

void TUIForm::dragEnterEvent(QDragEnterEvent* event) {
    if (!TFichierListbox2::DroppedNames(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TUIForm::dragMoveEvent(QDragMoveEvent* event) {
    if (!TFichierListbox2::DroppedNames(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TUIForm::dropEvent(QDropEvent* event) {
    const QStringList names = TFichierListbox2::DroppedNames(event->mimeData());
    if (names.isEmpty()) return;
    event->acceptProposedAction();
    lf()->DroppedFiles(names);
}

// --- Closing ---------------------------------------------------------------------------

void TUIForm::closeEvent(QCloseEvent* event) {
    m_closing = true;
    InterrompreTous();
    StopPreview();
    WaitForCommandEnd();
    event->accept();
    // The settings store may still refuse the close (its question left
    // without an answer): the window then lives on as before.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        m_closing = false;
        ShowActiveFichier();
    });
}

void TUIForm::WaitForCommandEnd() {
    // The worker's last steps come to this thread: it keeps serving them.
    while (m_commandRunning || m_ce->IsRunning()) {
        m_ce->WaitUntilIdle(50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// --- Layout events ---------------------------------------------------------------------

bool TUIForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_client || watched == m_videPanel) && event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace tavrel
