/*
 * Runs one command at a time on a worker thread, while every list and dialog step goes to the
 * user's thread. ExecuteCommand, on the user's thread, takes a snapshot of the files, resets the
 * run's state and starts the worker. Run then starts the command, runs the passes and ends the
 * command. It clears m_running under m_idleMutex and wakes WaitUntilIdle. Messages, errors,
 * progress and list updates from passes all go through OnUserThread, which hands the step to the
 * user's thread and rethrows its exception on the worker. Interrupt and InterruptAll set flags
 * that RunPasses reads between files and that passes read through IsInterrupted.
 */
#include "commands/CommandEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <system_error>

#include "base/FrenchFileError.h"
#include "commands/ShellIntegration.h"

namespace tavrel {

namespace {

bool FileThere(const QString& path) {
    // A dangling symbolic link counts as present even though exists() follows it and reports
    // false.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The text of a failure that escaped a run: what() is written for
// developers, in English, so only what can be said in French is said.
QString UnexpectedErrorText(std::exception_ptr error) {
    const QString prefix = QStringLiteral("Erreur inattendue pendant la commande");
    try {
        // Rethrown inside a try so the catch clauses can sort the failure by type.
        std::rethrow_exception(error);
    } catch (const TCommandError& e) {
        return prefix + QStringLiteral(" : ") + e.Reason();
    } catch (const std::bad_alloc&) {
        return prefix + QStringLiteral(" : mémoire insuffisante.");
    } catch (const std::system_error& e) {
        // Only generic and system categories carry errno values that FrenchFileError can word. Any
        // other category, and any unknown type, gives the bare prefix.
        if (e.code().category() == std::generic_category() ||
            e.code().category() == std::system_category())
            return prefix + QStringLiteral(" : ") + FrenchFileError(e.code().value()) +
                   QLatin1Char('.');
    } catch (...) {
    }
    return prefix + QLatin1Char('.');
}

bool SameFile(const QString& a, const QString& b) {
    if (a == b) return true;
    // canonicalFilePath is empty for a missing file, so two different paths to absent files never
    // match. For existing files it resolves links and "..", so "/a/../b/f" matches "/b/f".
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

}  // namespace

TAbstractFichierListBox::~TAbstractFichierListBox() = default;

TFichierPtr TAbstractFichierListBox::CreateEntry(const QString&) {
    // A null entry makes AddDestination fall back to the record factory.
    return nullptr;
}

TCommandEngine::TCommandEngine(TCommandUser& user, TRecordFactory& factory)
    : m_user(user), m_factory(&factory) {}

TCommandEngine::~TCommandEngine() {
    // The worker's lambda holds this. Waiting until it ends keeps Run from touching members after
    // destruction.
    if (m_running) InterruptAll();
    WaitUntilIdle();
}

// --- Starting and stopping -------------------------------------------------

TExecuteResult TCommandEngine::ExecuteCommand(tAbstractCmd& cmd, const QStringList& params) {
    // The engine holds the state of one run: a second request while a run
    // is in progress is refused, not queued.
    if (m_running) return TExecuteResult::Busy;
    // Both the source and the destination list must be attached.
    if (!m_source || !m_dest) return TExecuteResult::NoList;
    if (!cmd.CommandCondition(*this)) return TExecuteResult::ConditionFalse;
    // The previous worker has cleared the running flag as its last act.
    if (m_worker.joinable()) m_worker.join();

    // Everything up to the start of the worker runs on the calling thread. The std::thread
    // constructor publishes these writes to the worker.
    cmd.Engine = this;
    m_files.clear();
    TAbstractFichierListBox& list = *m_source;
    switch (cmd.Nombre) {
        case fnSingle: {
            const int focused = list.FocusedIndex();
            // A focused index outside the list gives NoFiles.
            if (focused < 0 || focused >= list.Count()) return TExecuteResult::NoFiles;
            m_fileCount = 1;
            // The entries are held now, so later changes to the list do not change which files the
            // run takes.
            m_files.emplace_back(list.ItemText(focused), list.Item(focused));
            break;
        }
        case fnSelect: {
            if (list.SelectedCount() == 0) return TExecuteResult::NoFiles;
            // Buttons() reads m_fileCount to choose between three and five buttons.
            m_fileCount = list.SelectedCount();
            for (int i = 0; i < list.Count(); ++i)
                if (list.Selected(i)) m_files.emplace_back(list.ItemText(i), list.Item(i));
            // Deselected only after every selected entry has been collected. DoStartFichier
            // selects each file again as it begins.
            for (int i = 0; i < list.Count(); ++i)
                if (list.Selected(i)) list.SetSelected(i, false);
            break;
        }
        case fnAll: {
            if (list.Count() == 0) return TExecuteResult::NoFiles;
            m_fileCount = list.Count();
            for (int i = 0; i < list.Count(); ++i)
                m_files.emplace_back(list.ItemText(i), list.Item(i));
            for (int i = 0; i < list.Count(); ++i)
                if (list.Selected(i)) list.SetSelected(i, false);
            break;
        }
        // No files are collected, so RunPasses takes its path for commands without files.
        case fnNone:
            break;
    }
    m_params = params;
    m_current.reset();
    m_passe = 0;
    m_errorType = etNoError;
    m_cmd = &cmd;
    m_interrupt = false;
    m_stop = false;
    m_interruptSeen = false;
    ResetGraphComplete();
    m_running = true;
    m_worker = std::thread([this] { Run(); });
    return TExecuteResult::Started;
}

void TCommandEngine::AbortRunning() {
    // Loaded once. It is null after Run has finished, so a late interrupt calls no handler.
    tAbstractCmd* cmd = m_cmd.load();
    if (!cmd) return;
    // A handler's failure is dropped so an interrupt request always returns to its caller.
    try {
        cmd->Abort(*this);
    } catch (...) {
    }
}

void TCommandEngine::Interrupt() {
    m_interrupt = true;
    AbortRunning();
}

void TCommandEngine::InterruptAll() {
    m_interrupt = true;
    // m_stop ends the whole run. Interrupt alone only stops the current file, since RunPasses
    // clears m_interrupt and moves on.
    m_stop = true;
    AbortRunning();
}

bool TCommandEngine::IsInterrupted() const {
    const bool interrupted = m_interrupt.load();
    // Records that a pass looked at the flag. RunPasses uses this to tell a pass that stopped
    // early from one that ignored the flag.
    if (interrupted) m_interruptSeen = true;
    return interrupted;
}

bool TCommandEngine::WaitUntilIdle(int timeoutMs) {
    const auto idle = [this] { return !m_running.load(); };
    // On the user's thread a plain wait would block the worker's OnUserThread steps. The loop
    // serves events for up to 10 ms, then waits 2 ms on the condition. A negative timeout never
    // gives up.
    if (m_user.IsUserThread()) {
        // The worker waits for this thread at every step: serve it.
        QElapsedTimer clock;
        clock.start();
        while (!idle()) {
            if (timeoutMs >= 0 && clock.elapsed() > timeoutMs) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::unique_lock lock(m_idleMutex);
            m_idle.wait_for(lock, std::chrono::milliseconds(2), idle);
        }
    } else {
        std::unique_lock lock(m_idleMutex);
        if (timeoutMs < 0)
            m_idle.wait(lock, idle);
        else if (!m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), idle))
            return false;
    }
    // Not joined when called on the worker itself, since a thread cannot join itself.
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
    return true;
}

TConfirmButtons TCommandEngine::Buttons() const {
    return m_fileCount >= 2 ? TConfirmButtons::Five : TConfirmButtons::Three;
}

// --- The worker ------------------------------------------------------------

void TCommandEngine::OnUserThread(const std::function<void()>& step) {
    // The worker reads error right after RunOnUserThread returns, so the step must have finished
    // by then. A failure on the user's thread thus continues on the worker.
    std::exception_ptr error;
    m_user.RunOnUserThread([&] {
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
}

void TCommandEngine::Run() {
    tAbstractCmd& cmd = *m_cmd.load();
    // Reset for each run so a standing answer from the last run does not carry over.
    m_answer = TAnswer::Oui;
    try {
        OnUserThread([&] { DoStartCommand(cmd); });
        RunPasses(cmd);
    } catch (...) {
        // A failure outside the protection of the command kinds ends the
        // run; the user is told rather than left guessing why it stopped.
        try {
            ErrorCommand(UnexpectedErrorText(std::current_exception()), etAllError);
        } catch (...) {
        }
    }
    // Always runs, even after a failure, so the source list is enabled again.
    try {
        OnUserThread([&] { DoEndCommand(cmd); });
    } catch (...) {
    }
    // Cleared before m_running, so once idle is seen, AbortRunning finds no command.
    m_cmd = nullptr;
    {
        std::lock_guard lock(m_idleMutex);
        // Set under the mutex so a waiter between its predicate check and its wait cannot miss the
        // notification.
        m_running = false;
    }
    m_idle.notify_all();
}

void TCommandEngine::ExecutePass(tAbstractCmd& cmd) {
    cmd.ExecuteFichier(m_current.get(), m_params, *this, m_passe);
}

void TCommandEngine::RunPasses(tAbstractCmd& cmd) {
    if (m_files.empty()) {
        m_current.reset();
        // NbPasses 0 gives one pass. NbPasses 3 gives passes 1, 2 and 3. NbPasses is read after
        // each pass.
        for (m_passe = 1;; ++m_passe) {
            OnUserThread([&] { DoVerify(cmd); });
            ExecutePass(cmd);
            if (m_passe + 1 > cmd.NbPasses || m_stop) break;
        }
        return;
    }
    for (const auto& [text, entry] : m_files) {
        (void)text;
        if (m_stop) break;
        if (m_interrupt) {
            // Interrupted between two files, or during a pass that did not
            // watch the flag: this file is the one stopped.
            m_interrupt = false;
            continue;
        }
        m_current = entry;
        bool visible = true;
        bool enabled = true;
        // Checked again when the file's turn comes. A disabled file is skipped without
        // verification.
        cmd.FileCondition(m_current.get(), visible, enabled);
        if (!enabled) continue;
        for (m_passe = 1;; ++m_passe) {
            OnUserThread([&] { DoVerify(cmd); });
            // Cancel ends the run at once. Run still calls DoEndCommand.
            if (m_answer == TAnswer::Annuler) return;
            // Non or NonATous skips this pass only. The next pass is verified again, and under
            // NonATous every later pass and file is skipped too.
            if (m_answer != TAnswer::Non && m_answer != TAnswer::NonATous) {
                OnUserThread([&] { DoStartFichier(cmd); });
                // Reset for each pass so only this pass's error and interrupt count.
                m_errorType = etNoError;
                m_interruptSeen = false;
                ExecutePass(cmd);
                // An etAllError abandons this file's remaining passes and its DoEndFichier. The
                // run goes on with the next file.
                if (m_errorType == etAllError) break;
                OnUserThread([&] { DoEndFichier(); });
                // A pass that left early on the interrupt has stopped this
                // file: its remaining passes go, and the next file runs.
                if (m_interruptSeen && m_interrupt && !m_stop) {
                    m_interrupt = false;
                    break;
                }
            }
            // A stop request is honoured only after the pass in progress has finished.
            if (m_stop) break;
            if (m_passe + 1 > cmd.NbPasses) break;
        }
        if (m_answer == TAnswer::Annuler) return;
    }
}

// --- Steps on the user's thread --------------------------------------------

void TCommandEngine::DoStartCommand(tAbstractCmd& cmd) {
    // The source list is locked during runs over the selection or all files. DoEndCommand unlocks
    // it.
    if (cmd.Nombre == fnSelect || cmd.Nombre == fnAll) m_source->SetEnabled(false);
    m_user.StartCommand();
}

void TCommandEngine::DoVerify(tAbstractCmd& cmd) {
    TAbstractListFichier* current = m_current.get();
    // A standing answer is never overwritten. Otherwise a verified pass resets the answer to Oui,
    // so a Non does not carry to the next file.
    const bool standing = m_answer == TAnswer::OuiATous || m_answer == TAnswer::NonATous;
    if (cmd.FileVerification(current, m_params, *this, m_passe)) {
        if (!standing) m_answer = TAnswer::Oui;
    } else if (!standing) {
        m_answer = cmd.FileConfirmation(current, m_params, *this, m_passe);
    }
}

void TCommandEngine::DoStartFichier(tAbstractCmd& cmd) {
    // The entry may have left the list, in which case nothing is selected.
    const int index = m_source->IndexOf(m_current.get());
    if (index >= 0) m_source->SetSelected(index, true);
    if (cmd.UpdateDisplay == udEach) m_source->AnnounceActive();
    m_user.StartFichier(m_current.get(), m_params, m_passe);
}

void TCommandEngine::DoEndFichier() {
    m_user.EndFichier(m_current.get(), m_params, m_passe);
}

void TCommandEngine::DoEndCommand(tAbstractCmd& cmd) {
    if (cmd.UpdateDisplay == udFinal) {
        m_source->AnnounceActive();
        m_source->RefreshSelectionHint();
    }
    m_source->SetEnabled(true);
    m_user.EndCommand();
}

// --- What passes call ------------------------------------------------------

void TCommandEngine::MessageCommand(const QString& message) {
    m_lastMessage = message;
    OnUserThread([&] { m_user.Message(message); });
}

void TCommandEngine::ErrorCommand(const QString& message, TErrorType type) {
    m_lastError = message;
    // This type is what RunPasses checks for etAllError after the pass.
    m_errorType = type;
    OnUserThread([&] { m_user.Error(message, type); });
}

void TCommandEngine::StartProgress(std::int32_t max) {
    m_progressMax = max;
    m_progressPosition = 0;
    m_progressShown = -1;
    OnUserThread([&] { m_user.StartProgress(max); });
}

void TCommandEngine::SetProgress(std::int32_t position) {
    m_progressPosition = position;
    // The gauge moves by whole hundredths: a pass that reports every frame
    // or every scene would otherwise stop at the user's thread thousands of
    // times for nothing to see. The first position and the end always pass.
    const std::int64_t step = std::max<std::int64_t>(1, m_progressMax / 100);
    // Example: with a maximum of 97,656, the step is 976. Position 0 shows, 500 is skipped and 976
    // shows.
    const bool first = m_progressShown < 0;
    // The end shows once. Repeated calls at the maximum reach the user's thread only the first
    // time.
    const bool end = position >= m_progressMax && position != m_progressShown;
    if (!first && !end && std::llabs(std::int64_t(position) - m_progressShown) < step) return;
    m_progressShown = position;
    OnUserThread([&] { m_user.SetProgress(position); });
}

void TCommandEngine::EndProgress() {
    OnUserThread([&] { m_user.EndProgress(); });
}

bool TCommandEngine::WaitGraphComplete(int ms) {
    std::unique_lock lock(m_graphMutex);
    const bool signalled = m_graphCv.wait_for(lock, std::chrono::milliseconds(ms),
                                              [this] { return m_graphSignalled; });
    // Cleared also on a timeout, which changes nothing then.
    m_graphSignalled = false;  // auto-reset
    return signalled;
}

void TCommandEngine::ResetGraphComplete() {
    std::lock_guard lock(m_graphMutex);
    // Drops a completion left by an earlier pipeline.
    m_graphSignalled = false;
}

void TCommandEngine::SignalGraphComplete() {
    {
        std::lock_guard lock(m_graphMutex);
        // A signal that comes before anyone waits is kept until the next WaitGraphComplete
        // consumes it.
        m_graphSignalled = true;
    }
    m_graphCv.notify_all();
}

// --- List updates ----------------------------------------------------------

void TCommandEngine::AddDestination(const QString& path) {
    // The destination must exist. The list is asked first, on the user's thread, and the factory
    // is called on the worker only if the list gives no entry.
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    TFichierPtr record;
    OnUserThread([&] { record = m_dest->CreateEntry(path); });
    if (!record) record = m_factory->Create(path);
    if (!record) return;
    OnUserThread([&] { m_dest->Add(record); });
}

void TCommandEngine::RemoveCurrent() {
    if (!m_current) return;
    OnUserThread([&] { m_source->Remove(m_current.get()); });
}

void TCommandEngine::ReloadCurrent() {
    if (!m_current) return;
    // The record is built on the worker. Only the list change goes to the user's thread.
    TFichierPtr record = m_factory->Create(m_current->FullName);
    if (!record) return;
    OnUserThread([&] {
        const int index = m_source->IndexOf(m_current.get());
        if (index >= 0) m_source->Replace(index, record);
    });
    // Later updates in the same pass act on the new record.
    m_current = record;
}

void TCommandEngine::ReplaceCurrent(const QString& path) {
    if (!m_current || path.isEmpty() || !QFileInfo::exists(path)) return;
    // Replacing a file by itself would only delete it.
    if (SameFile(path, m_current->FullName)) {
        ReloadCurrent();
        return;
    }
    // The source file is deleted before the entry is swapped. A failure throws a TCommandError,
    // which the command kinds report with its reason. If remove reports no error, the message uses
    // ENOENT.
    if (FileThere(m_current->FullName)) {
        std::error_code error;
        if (!std::filesystem::remove(
                std::filesystem::path(QFile::encodeName(m_current->FullName).toStdString()), error))
            throw TCommandError(
                QStringLiteral("le fichier %1 n'a pas pu être supprimé : %2.")
                    .arg(m_current->FullName, FrenchFileError(error ? error.value() : ENOENT)));
    }
    TFichierPtr record = m_factory->Create(path);
    if (!record) return;
    OnUserThread([&] { m_source->RemoveAndAddSelected(m_current.get(), record); });
    m_current = record;
}

void TCommandEngine::RenameCurrent(const QString& path) {
    if (!m_current || path.isEmpty()) return;
    const QString oldPath = m_current->FullName;
    // The same path leaves both the file and the entry unchanged.
    if (path == oldPath) return;
    // A rename handler has usually moved the file already; when it has not,
    // move it here, never over another file.
    bool moved = !FileThere(oldPath) && FileThere(path);
    // If both paths exist, or neither, nothing is moved and the error below is reported.
    if (!moved && FileThere(oldPath) && !FileThere(path)) moved = QFile::rename(oldPath, path);
    if (!moved) {
        // Re-filing the entry would show a file that is not there.
        ErrorCommand(QStringLiteral("Impossible de renommer %1 en %2.").arg(oldPath, path),
                     etError);
        return;
    }
    // The new record is made from the old one and its new path.
    TFichierPtr record = m_factory->Renamed(*m_current, path);
    if (!record) return;
    OnUserThread([&] { m_source->RemoveAndAddSelected(m_current.get(), record); });
    m_current = record;
}

// --- Routines --------------------------------------------------------------

bool RecycleFile(const QString& path) {
    return DefaultShell().MoveToTrash(path);
}

void CommandAvailability(tAbstractCmd& cmd, TCommandEngine& ce, const TAbstractFichierListBox& list,
                         TAbstractListFichier* active, bool& visible, bool& enabled) {
    // Both outputs start from the caller's values and are only ever narrowed here. The command's
    // own condition can hide it but does not disable it.
    if (cmd.OnCommandCondition) visible = visible && cmd.OnCommandCondition(ce);
    // Stops at the first enabled entry. An empty list, or no selection, gives false.
    const auto anyEnabled = [&](bool selectedOnly) {
        for (int i = 0; i < list.Count(); ++i) {
            if (selectedOnly && !list.Selected(i)) continue;
            bool v = true;
            bool e = true;
            cmd.FileCondition(list.Item(i).get(), v, e);
            if (e) return true;
        }
        return false;
    };
    switch (cmd.Nombre) {
        case fnSingle: {
            // With no active file, a single-file command is disabled but stays visible.
            if (!active) {
                enabled = false;
                break;
            }
            bool v = true;
            bool e = true;
            cmd.FileCondition(active, v, e);
            visible = visible && v;
            enabled = enabled && e;
            break;
        }
        // Only enabled counts for a list. The visible result of FileCondition is ignored.
        case fnSelect:
            enabled = enabled && anyEnabled(true);
            break;
        case fnAll:
            enabled = enabled && anyEnabled(false);
            break;
        case fnNone:
            break;
    }
}

}  // namespace tavrel
