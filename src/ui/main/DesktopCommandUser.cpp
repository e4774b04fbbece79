/*
 * Carries the command engine's user steps to the main window: each override calls the window's
 * matching ce method with the same arguments, so the window decides how each step is shown.
 */
#include "ui/main/DesktopCommandUser.h"

#include "ui/main/UIForm.h"

namespace tavrel {

TAnswer TDesktopCommandUser::Confirm(const QString& question, TConfirmButtons buttons) {
    return m_window.AskConfirmation(question, buttons);
}

void TDesktopCommandUser::StartCommand() {
    m_window.ceStartCommand();
}

// The window only gets the file; the parameters and the pass number are dropped here and in
// EndFichier.
void TDesktopCommandUser::StartFichier(TAbstractListFichier* fichier, const QStringList&, int) {
    m_window.ceStartFichier(fichier);
}

void TDesktopCommandUser::EndFichier(TAbstractListFichier* fichier, const QStringList&, int) {
    m_window.ceEndFichier(fichier);
}

void TDesktopCommandUser::EndCommand() {
    m_window.ceCommandEnd();
}

void TDesktopCommandUser::Message(const QString& message) {
    m_window.ceMessageCommand(message);
}

void TDesktopCommandUser::Error(const QString& message, TErrorType type) {
    m_window.ceErrorCommand(message, type);
}

void TDesktopCommandUser::StartProgress(int max) {
    m_window.ceStartProgress(max);
}

void TDesktopCommandUser::SetProgress(int position) {
    m_window.ceSetProgress(position);
}

void TDesktopCommandUser::EndProgress() {
    m_window.ceEndProgress();
}

}  // namespace tavrel
