// The catalogue's commands in the window: the dialog a command asks its
// value with before it runs, the run itself, the engine's events (status
// bar, gauge, error box, confirmation box) and what the catalogue asks of
// the desktop.

#include <QMessageBox>
#include <QPushButton>

#include "avi/AviFichier.h"
#include "commands/Catalogue.h"
#include "commands/Cmd.h"
#include "commands/CommandEngine.h"
#include "framework/OxActionList.h"
#include "framework/ProductInfo.h"
#include "ui/FichierListbox2.h"
#include "ui/dialogs/DialogHost.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/DesktopCatalogueHost.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"

namespace tavrel {

namespace {

const QColor kCommandColour(0xC0, 0xDC, 0xC0);

// Message boxes show lines broken by "\n"; the engine's texts break them
// with CR LF or a lone CR.
QString BoxText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool Is(const QString& name, const char* candidate) {
    return name == QLatin1String(candidate);
}

}  // namespace

// --- Actions of the catalogue's commands --------------------------------------------------

void TUIForm::BindCommandHandlers() {
    for (TCustomAbstractAction* action : m_al->TypedActions()) {
        const QString name = action->Name();
        if (!name.startsWith(QLatin1String("cc"))) continue;
        auto* nope = dynamic_cast<TNopeAction*>(action);
        if (!nope) continue;
        nope->Internal().Prepare = [this, name] { return PrepareCommand(name); };
        nope->Internal().Apply = [this, name] { ExecuteCommandAction(name); };
    }
    m_actions->naCreerScnByDate->Internal().Apply = [this] {
        RunCommand(QStringLiteral("CreerScnByDate"));
    };
    m_actions->naRiffHeader->Internal().Apply = [this] {
        RunCommand(QStringLiteral("RiffHeader"));
    };
}

bool TUIForm::PrepareCommand(const QString& name) {
    m_pendingParams.clear();
    const std::shared_ptr<TaviFichier> active = ActiveAvi();
    if (Is(name, "ccDecalageHoraire") || Is(name, "ccDecalerHoraire")) {
        const std::optional<double> shift = m_dialogs->AskTimeShift(active.get());
        if (!shift) return false;
        m_pendingParams << ParameterText(*shift);
    } else if (Is(name, "ccIntroduireDatecode")) {
        const std::optional<TDateTime> datecode = m_dialogs->AskDatecode();
        if (!datecode) return false;
        m_pendingParams << ParameterText(*datecode);
    } else if (Is(name, "ccFrequenceVideo")) {
        const std::optional<double> rate = m_dialogs->AskFrameRate(active.get());
        if (!rate) return false;
        m_pendingParams << ParameterText(*rate);
    } else if (Is(name, "ccModifierCodec")) {
        const std::optional<QString> codec = m_dialogs->AskCodec(active.get());
        if (!codec) return false;
        m_pendingParams << *codec;
    } else if (Is(name, "ccCreerScnByIntervalle")) {
        const std::optional<int> seconds = m_dialogs->AskInterval(m_settings.Get(keys::Intervalle));
        if (!seconds) return false;
        m_actions->iaIntervalle->SetValue(*seconds);
        m_pendingParams << QString::number(*seconds);
    } else if (Is(name, "ccExporterScenesWord")) {
        const auto answer = QMessageBox::warning(
            this, ProductName(),
            QStringLiteral(
                "Attention !\nCette commande n'est plus disponible sous Windows 10 ou "
                "ultérieur.\nUtilisez plutôt Libre Office pour exporter les scènes.\nVoulez-vous "
                "quand même la lancer sur votre système ?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return false;
        return CloseSceneEditorFirst();
    } else if (Is(name, "ccCutScenes") || name.startsWith(QLatin1String("ccExporterScenes"))) {
        return CloseSceneEditorFirst();
    }
    return true;
}

void TUIForm::ExecuteCommandAction(const QString& name) {
    RunCommand(name.mid(2), std::exchange(m_pendingParams, {}));
}

bool TUIForm::RunCommand(const QString& name, const QStringList& params) {
    tAbstractCmd* cmd = m_dm->Find(name);
    if (!cmd) return false;
    // A command reached by a script or a stale shortcut while this version
    // cannot carry it out is said so, rather than failing on each file.
    if (!m_dm->Available(*cmd)) {
        QMessageBox::information(
            this, ProductName(),
            QStringLiteral("La commande « %1 » n'est pas encore disponible dans cette version.")
                .arg(cmd->Caption));
        return false;
    }
    return m_ce->ExecuteCommand(*cmd, params) == TExecuteResult::Started;
}

bool TUIForm::CloseSceneEditorFirst() {
    // The scene editor comes with the picture; while it cannot be open
    // there is nothing to save or close.
    if (!m_sceneEditorOpen) return true;
    const auto answer = QMessageBox::warning(
        this, ProductName(),
        QStringLiteral(
            "Pour continuer, il faut fermer l'Editeur de Scènes.\nVoulez-vous enregistrer "
            "auparavant les scènes de l'Editeur dans le fichier scn ?\nSinon les modifications "
            "éventuellement faites seront perdues.\nSi vous tapez \"Annuler\", alors l'opération "
            "en cours sera abandonnée et l'éditeur de scènes ne sera pas fermé"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return false;
    m_skipScnQuestion = true;
    m_actions->caEditerScenes->SetChecked(false);
    return true;
}

// --- The engine's events -------------------------------------------------------------------

TAnswer TUIForm::AskConfirmation(const QString& question, TConfirmButtons buttons) {
    QMessageBox box(QMessageBox::Question, ConfirmationTitle(), BoxText(question),
                    QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("ConfirmationBox"));
    std::vector<std::pair<QAbstractButton*, TAnswer>> answers;
    for (TAnswer answer : AnswersOf(buttons)) {
        // One role for all keeps the buttons in the order of the answers.
        QPushButton* button = box.addButton(AnswerCaption(answer), QMessageBox::ActionRole);
        button->setObjectName(AnswerCaption(answer).remove(QLatin1Char('&')));
        answers.emplace_back(button, answer);
        if (answer == TAnswer::Oui) box.setDefaultButton(button);
        if (answer == TAnswer::Annuler) box.setEscapeButton(button);
    }
    box.exec();
    for (const auto& [button, answer] : answers)
        if (box.clickedButton() == button) return answer;
    // Closed without a button.
    return TAnswer::Annuler;
}

void TUIForm::ceStartCommand() {
    m_commandRunning = true;
}

void TUIForm::ceCommandEnd() {
    m_commandMessage.clear();
    if (!m_openMessage.isEmpty())
        ShowStatus(m_openMessage, QColor(0xA6, 0xCA, 0xF0));
    else
        ShowReady();
    m_baseFrame->EndProgress();
    if (!m_sceneEditorOpen) ShowActiveFichier();
    m_commandRunning = false;
}

void TUIForm::ceStartFichier(TAbstractListFichier* fichier) {
    m_dm->StartFichier(fichier);
    // A command that moves, replaces or removes the file shown: the preview
    // lets go of it until the run ends (ceCommandEnd shows the file again).
    const auto* fast = dynamic_cast<const TFastCmd_np*>(m_ce->RunningCommand());
    if (fichier && fast &&
        (fast->UpdateFile == ufRemove || fast->UpdateFile == ufReplace ||
         fast->UpdateFile == ufRename))
        ReleasePreviewFile(fichier->FullName);
}

void TUIForm::ceEndFichier(TAbstractListFichier* fichier) {
    m_dm->EndFichier(fichier);
}

void TUIForm::ceMessageCommand(const QString& message) {
    m_commandMessage = message;
    ShowStatus(message, kCommandColour);
}

void TUIForm::ceErrorCommand(const QString& message, TErrorType type) {
    QMessageBox box(QMessageBox::Critical, ProductName(), BoxText(ErrorDialogText(message, type)),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
    m_baseFrame->EndProgress();
}

void TUIForm::ceStartProgress(int max) {
    m_baseFrame->StartProgress(max);
}

void TUIForm::ceSetProgress(int position) {
    m_baseFrame->SetProgress(position);
}

void TUIForm::ceEndProgress() {
    m_baseFrame->EndProgress();
}

// --- What the catalogue asks of the desktop -------------------------------------------

bool TDesktopCatalogueHost::ShowRiffReport(const QString& path) {
    const QString failure = m_window.Dialogs().ShowRiffReport(path);
    if (failure.isEmpty()) return true;
    QMessageBox::warning(&m_window, ProductName(), failure);
    return false;
}

void TDesktopCatalogueHost::CloseRiffReport() {
    m_window.Dialogs().CloseRiffReport();
}

void TDesktopCatalogueHost::ReleaseFile(const QString& path) {
    m_window.ReleasePreviewFile(path);
}

bool TDesktopCatalogueHost::SkipScnQuestion() const {
    return m_window.SkipScnQuestion();
}

bool TDesktopCatalogueHost::SceneEditorOpen() const {
    return m_window.SceneEditorOpen();
}

}  // namespace tavrel
