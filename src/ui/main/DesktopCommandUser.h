#pragma once
// The command engine's user on the desktop: every step of a run that
// belongs to the user (a question, a status text, an error, the progress,
// the start and end of a run and of each file) is carried to the window's
// thread with a blocking queued call while the worker waits, and there
// becomes a modal box or a change of the window.

#include "commands/CommandUser.h"

namespace tavrel {

class TUIForm;

class TDesktopCommandUser : public TQueuedCommandUser {
  public:
    // Created on the window's thread: the steps go there.
    explicit TDesktopCommandUser(TUIForm& window) : m_window(window) {}

    TAnswer Confirm(const QString& question, TConfirmButtons buttons) override;
    void StartCommand() override;
    void StartFichier(TAbstractListFichier* fichier, const QStringList& params, int passe) override;
    void EndFichier(TAbstractListFichier* fichier, const QStringList& params, int passe) override;
    void EndCommand() override;
    void Message(const QString& message) override;
    void Error(const QString& message, TErrorType type) override;
    void StartProgress(int max) override;
    void SetProgress(int position) override;
    void EndProgress() override;

  private:
    TUIForm& m_window;
};

}  // namespace tavrel
