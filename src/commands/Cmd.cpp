/*
 * Carries out the command kinds' operations. The engine calls FileVerification and
 * FileConfirmation on the user's thread, then ExecuteFichier on the worker. Every kind from
 * TFastCmd_np down catches any exception in ExecuteFichier and reports it with
 * ReportCurrentException, so one file's failure does not end the run. TCmd_np and its subclasses
 * keep the path computed by OnDestination in Destination, which verification, confirmation and
 * execution of the same pass all read. TGraphCmd_np publishes the pipeline it is running under a
 * mutex, so CurrentPipeline can be read from another thread while the worker loops on it.
 */
#include "commands/Cmd.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "commands/CommandEngine.h"

namespace tavrel {

namespace {

// Separates the handler's question from the note about answering for all files.
const QString kCrLf = QStringLiteral("\r\n");

// The same threshold at which Buttons() offers five buttons instead of three, so the note about
// answering for all only appears when those buttons are shown.
bool ManyFiles(const TCommandEngine& ce) {
    return ce.FileCount() >= 2;
}

// A command without files passes a null fichier; it gets an empty name here instead of being
// dereferenced.
QString ShortNameOf(const TAbstractListFichier* fichier) {
    return fichier ? fichier->ShortName : QString();
}

QString FullNameOf(const TAbstractListFichier* fichier) {
    return fichier ? fichier->FullName : QString();
}

// Stops a started pipeline and hides the gauge on every way out of a run.
class TPipelineStopper {
  public:
    TPipelineStopper(TCommandEngine& ce, TPipelineRun& pipeline) : m_ce(ce), m_pipeline(pipeline) {}
    // EndProgress goes through OnUserThread, which can rethrow. That exception is swallowed so the
    // destructor does not throw during unwinding and Stop still runs after the gauge is hidden.
    ~TPipelineStopper() {
        try {
            m_ce.EndProgress();
        } catch (...) {
        }
        m_pipeline.Stop();
    }
    TPipelineStopper(const TPipelineStopper&) = delete;
    TPipelineStopper& operator=(const TPipelineStopper&) = delete;

  private:
    TCommandEngine& m_ce;
    TPipelineRun& m_pipeline;
};

// What stood at a destination before a pass, to tell afterwards what an
// interruption left there.
struct TFileState {
    // The default state, with every field zero, is the state of a missing or unreadable path.
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};

    static TFileState Of(const QString& path) {
        TFileState state;
        struct stat st {};
        // stat follows symbolic links. An empty path or a failed stat leaves the default state,
        // which reads as "no file".
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) return state;
        state.Exists = true;
        state.Device = st.st_dev;
        state.Inode = st.st_ino;
        state.Size = st.st_size;
        state.Modified = st.st_mtim;
        return state;
    }
    // Two missing states are equal. Two existing states are equal only if device, inode, size and
    // the whole modification time agree. A file put in place by rename has a new inode, so it
    // differs even when its size matches.
    bool Same(const TFileState& other) const {
        if (Exists != other.Exists) return false;
        return !Exists || (Device == other.Device && Inode == other.Inode && Size == other.Size &&
                           Modified.tv_sec == other.Modified.tv_sec &&
                           Modified.tv_nsec == other.Modified.tv_nsec);
    }
};

// Says what became of the file a pass was making when an interruption
// stopped it. The writers of this program put a file in place only once it
// is whole, so the previous file is normally still there as it was, or
// there is none; what is on disk is looked at rather than assumed.
void ReportInterrupted(TCommandEngine& ce, const QString& destination, const TFileState& before) {
    // A command without a destination has nothing to report.
    if (destination.isEmpty()) return;
    const TFileState now = TFileState::Of(destination);
    QString text;
    // The cases in order. First, the old file exists and is unchanged. Second, there was no file
    // before or after. Third, there was a file before and now there is none. Last, a file exists
    // now that is new or differs from the old one.
    if (now.Same(before) && before.Exists)
        text = QStringLiteral(
                   "Le fichier %1 n'a pas été terminé : l'ancien fichier est conservé tel quel.")
                   .arg(destination);
    else if (!before.Exists && !now.Exists)
        text = QStringLiteral("Le fichier %1 n'a pas été terminé : aucun fichier n'a été écrit.")
                   .arg(destination);
    else if (!now.Exists)
        text = QStringLiteral("Le fichier %1 n'a pas été terminé et l'ancien n'est plus là.")
                   .arg(destination);
    else
        text = QStringLiteral(
                   "Le fichier %1 a été écrit malgré l'interruption : vérifiez qu'il est complet.")
                   .arg(destination);
    ce.MessageCommand(text);
}

// Divides 100-ns units by 1024 so a gauge fits in 32 bits. One hour is 36,000,000,000 hns, which
// gives 35,156,250 units. A negative value, such as a position before DebutHns, gives 0. Anything
// past about 61 hours is capped at INT32_MAX.
std::int32_t ProgressUnits(std::int64_t hns) {
    const std::int64_t units = hns / 1024;
    if (units < 0) return 0;
    if (units > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(units);
}

}  // namespace

tAbstractCmd::~tAbstractCmd() = default;

// --- tCustomCmd_np ---------------------------------------------------------

void tCustomCmd_np::ExecuteFichier(TAbstractListFichier* fichier, const QStringList& params,
                                   TCommandEngine& ce, int passe) {
    // Without OnExecution the pass does nothing. Exceptions from the handler are not caught here,
    // so they reach the engine's Run.
    if (OnExecution) OnExecution(fichier, params, ce, passe);
}

void tCustomCmd_np::Abort(TCommandEngine& ce) {
    if (OnAbort) OnAbort(ce);
}

bool tCustomCmd_np::FileVerification(TAbstractListFichier* fichier, const QStringList& params,
                                     TCommandEngine& ce, int passe) {
    // With no handler, every pass counts as verified and no confirmation is asked.
    return OnFileVerification ? OnFileVerification(fichier, params, ce, passe) : true;
}

TAnswer tCustomCmd_np::FileConfirmation(TAbstractListFichier* fichier, const QStringList& params,
                                        TCommandEngine& ce, int passe) {
    // OuiATous is a standing answer that DoVerify never overwrites, so with no question handler no
    // later pass or file is asked either.
    if (!OnFileConFirmation) return TAnswer::OuiATous;
    QString question = OnFileConFirmation(fichier, params, ce, passe);
    if (ManyFiles(ce))
        question += kCrLf + QStringLiteral(
                                "Si vous répondez \"Oui à Tous\" ou \"Non à Tous\", alors plus "
                                "aucune confirmation ne sera demandée.");
    return ce.User().Confirm(question, ce.Buttons());
}

bool tCustomCmd_np::CommandCondition(TCommandEngine& ce) {
    return OnCommandCondition ? OnCommandCondition(ce) : true;
}

bool tCustomCmd_np::CommandConfirmation(TCommandEngine& ce) {
    return OnCommandConFirmation ? OnCommandConFirmation(ce) : true;
}

// The handler receives the caller's values. RunPasses and CommandAvailability start both at true.
void tCustomCmd_np::FileCondition(TAbstractListFichier* fichier, bool& visible, bool& enabled) {
    if (OnFileCondition) {
        OnFileCondition(fichier, visible, enabled);
    } else {
        visible = true;
        enabled = true;
    }
}

// --- TFastCmd_np -----------------------------------------------------------

void TFastCmd_np::ReportStart(TAbstractListFichier* fichier, TCommandEngine& ce, int passe) const {
    if (!StartMessage.isEmpty())
        ce.MessageCommand(FormatCommandText(StartMessage, ShortNameOf(fichier), passe));
}

void TFastCmd_np::ReportError(TAbstractListFichier* fichier, TCommandEngine& ce, int passe,
                              const QString& reason) const {
    // With neither text there is nothing to report. Example: with ErrorMessage empty and reason
    // "disque plein", the text is the full path + " : disque plein". With no file, it is the
    // reason alone.
    if (ErrorMessage.isEmpty() && reason.isEmpty()) return;
    try {
        QString text = ErrorMessage.isEmpty()
                           ? FullNameOf(fichier)
                           : FormatCommandText(ErrorMessage, FullNameOf(fichier), passe);
        if (!reason.isEmpty())
            text = text.isEmpty() ? reason : text + QStringLiteral(" : ") + reason;
        // etError, not etAllError, so RunPasses goes on with this file's next pass. Only
        // etAllError abandons the file.
        ce.ErrorCommand(text, etError);
    } catch (...) {
        // The user's side failed to show the error: nothing more can be said.
    }
}

void TFastCmd_np::ReportCurrentException(TAbstractListFichier* fichier, TCommandEngine& ce,
                                         int passe) const {
    try {
        // Precondition: must be called only from inside a catch block, because a bare throw with
        // no exception being handled calls std::terminate.
        throw;
    } catch (const TCommandError& e) {
        ReportError(fichier, ce, passe, e.Reason());
    } catch (...) {
        ReportError(fichier, ce, passe);
    }
}

void TFastCmd_np::UpdateList(TCommandEngine& ce, const QString& destination, bool emptyToo,
                             bool afterInterrupt) const {
    // With emptyToo false, an empty destination means nothing was produced, so add, replace and
    // rename are skipped.
    const bool hasDestination = emptyToo || !destination.isEmpty();
    switch (UpdateFile) {
        case ufNone:
            break;
        case ufAdd:
            if (hasDestination) ce.AddDestination(destination);
            break;
        // Removal is skipped after an interruption so the source entry stays. Reload is not gated,
        // since it only re-reads what is on disk.
        case ufRemove:
            if (!afterInterrupt) ce.RemoveCurrent();
            break;
        case ufReload:
            ce.ReloadCurrent();
            break;
        case ufReplace:
            // ReplaceCurrent deletes the source file from disk, so it must not act on a
            // destination an interruption may have left partial.
            if (hasDestination && !afterInterrupt) ce.ReplaceCurrent(destination);
            break;
        case ufRename:
            if (hasDestination && !afterInterrupt) ce.RenameCurrent(destination);
            break;
    }
}

void TFastCmd_np::ExecuteFichier(TAbstractListFichier* fichier, const QStringList& params,
                                 TCommandEngine& ce, int passe) {
    try {
        ReportStart(fichier, ce, passe);
        if (OnExecution) OnExecution(fichier, params, ce, passe);
        // This kind has no destination, so only remove and reload apply. Both come after
        // OnExecution, so a handler that throws leaves the entry as it was.
        if (UpdateFile == ufRemove) ce.RemoveCurrent();
        if (UpdateFile == ufReload) ce.ReloadCurrent();
    } catch (...) {
        ReportCurrentException(fichier, ce, passe);
    }
}

// --- TCmd_np ---------------------------------------------------------------

void TCmd_np::ExecuteFichier(TAbstractListFichier* fichier, const QStringList& params,
                             TCommandEngine& ce, int passe) {
    try {
        // Taken before the handler runs, so ReportInterrupted compares with what stood at
        // Destination before this pass.
        const TFileState before = TFileState::Of(Destination);
        ReportStart(fichier, ce, passe);
        if (OnExecution) OnExecution(fichier, Destination, params, ce, passe);
        // Only a pass that noticed the interrupt says what it left at Destination.
        if (ce.InterruptSeen()) ReportInterrupted(ce, Destination, before);
        UpdateList(ce, Destination, false, false);
    } catch (...) {
        ReportCurrentException(fichier, ce, passe);
    }
}

bool TCmd_np::FileVerification(TAbstractListFichier* fichier, const QStringList& params,
                               TCommandEngine&, int passe) {
    if (!OnDestination) return true;
    // Stored on the command for ExecuteFichier and FileConfirmation of the same pass. It runs on
    // the user's thread before the worker executes.
    Destination = OnDestination(fichier, params, passe);
    if (Destination.isEmpty()) return true;
    const QFileInfo info(Destination);
    // isSymLink catches a dangling link, which exists() reports as absent, so a broken link is
    // also confirmed before being overwritten. A false result makes DoVerify ask FileConfirmation
    // unless a standing answer is in force.
    return !info.exists() && !info.isSymLink();
}

TAnswer TCmd_np::FileConfirmation(TAbstractListFichier*, const QStringList&, TCommandEngine& ce,
                                  int) {
    // Destination is the one FileVerification just computed for this pass.
    QString question = QStringLiteral("Voulez-vous écraser le fichier existant ") + Destination +
                       QStringLiteral(" ?");
    if (ManyFiles(ce))
        question += kCrLf + QStringLiteral(
                                "Si vous répondez \"Tous\", alors plus aucune confirmation ne "
                                "sera demandée");
    return ce.User().Confirm(question, ce.Buttons());
}

// --- TGraphCmd_np ----------------------------------------------------------

std::shared_ptr<TPipelineRun> TGraphCmd_np::CurrentPipeline() const {
    // Returns a copy taken under the lock. The caller keeps the pipeline alive even if the worker
    // clears the member at the same moment.
    std::lock_guard lock(m_pipelineMutex);
    return m_pipeline;
}

void TGraphCmd_np::SetCurrentPipeline(std::shared_ptr<TPipelineRun> pipeline) {
    std::lock_guard lock(m_pipelineMutex);
    m_pipeline = std::move(pipeline);
}

void TGraphCmd_np::ExecuteFichier(TAbstractListFichier* fichier, const QStringList& params,
                                  TCommandEngine& ce, int passe) {
    // Without a builder the pass shows no start text and leaves the list alone.
    if (!OnBuildGraph) return;
    try {
        const TFileState before = TFileState::Of(Destination);
        ReportStart(fichier, ce, passe);
        std::shared_ptr<TPipelineRun> pipeline = OnBuildGraph(fichier, Destination, params, passe);
        bool interrupted = false;
        if (pipeline) {
            // A duration taken from the pipeline serves this pass only: the
            // next file has a length of its own.
            const std::int64_t duree = DureeHns != 0 ? DureeHns : pipeline->DurationHns();
            // A non-positive length would give an empty gauge. The pass returns before Start, with
            // nothing to stop and the list unchanged.
            if (duree <= 0) return;
            pipeline->RemoveClock();
            // Example: a pipeline of 10 s with DureeHns 0 gives 100,000,000 hns, which is 97,656
            // units.
            const std::int32_t max = ProgressUnits(duree);
            ce.StartProgress(max);
            // A completion left over from an earlier pipeline must not end
            // this one.
            ce.ResetGraphComplete();
            // Published before Start so the user's thread can reach the pipeline during the run.
            SetCurrentPipeline(pipeline);
            {
                // On every exit from this block, including the throw just below, the gauge is
                // hidden and the pipeline stopped.
                TPipelineStopper stopper(ce, *pipeline);
                if (!pipeline->Start([&ce] { ce.SignalGraphComplete(); })) {
                    const QString reason = pipeline->ErrorText();
                    throw TCommandError(reason.isEmpty()
                                            ? QStringLiteral("le pipeline GStreamer refuse de "
                                                             "démarrer")
                                            : reason);
                }
                bool ended = false;
                for (;;) {
                    if (ce.IsInterrupted()) {
                        // The end may have come in the meantime: a file read
                        // to its end is not an interrupted one.
                        ended = ce.WaitGraphComplete(0);
                        interrupted = !ended;
                        break;
                    }
                    // Counts from the stretch's start. With DebutHns 50,000,000 and a position of
                    // 60,000,000, the gauge shows 9,765.
                    ce.SetProgress(ProgressUnits(pipeline->PositionHns() - DebutHns));
                    // The timed wait doubles as the pause between polls. Because the event is
                    // auto-reset, a completion is consumed by the first wait that sees it.
                    if (ce.WaitGraphComplete(kProgressPollMs)) {
                        ended = true;
                        break;
                    }
                }
                // The last position read is that of the last frame's start,
                // or of a poll before the end: a finished file is a full gauge.
                if (ended && pipeline->ErrorText().isEmpty()) ce.SetProgress(max);
            }
            // Cleared only after the stopper's scope has stopped the pipeline. The local pointer
            // keeps it alive for ErrorText below.
            SetCurrentPipeline(nullptr);
            // A pipeline that failed has signalled its end too: its output is
            // not what the command promised. Its reason is the user's.
            if (const QString reason = pipeline->ErrorText(); !reason.isEmpty())
                throw TCommandError(reason);
            // Reached only when the pipeline reported no error.
            if (interrupted) ReportInterrupted(ce, Destination, before);
        }
        // emptyToo is true here. A null pipeline leaves interrupted false, so the full update
        // applies.
        UpdateList(ce, Destination, true, interrupted);
    } catch (...) {
        // A failed pass must not leave a stale pipeline visible through CurrentPipeline.
        SetCurrentPipeline(nullptr);
        ReportCurrentException(fichier, ce, passe);
    }
}

// --- TRenameCmd_np ---------------------------------------------------------

void TRenameCmd_np::ExecuteFichier(TAbstractListFichier* fichier, const QStringList& params,
                                   TCommandEngine& ce, int passe) {
    try {
        ReportStart(fichier, ce, passe);
        // Computed again on the worker so the path matches this file, whatever verification stored
        // earlier.
        if (OnDestination) Destination = OnDestination(fichier, params, passe);
        // Qualified so the call goes to TCmd_np's destination-taking handler.
        if (TCmd_np::OnExecution) TCmd_np::OnExecution(fichier, Destination, params, ce, passe);
        // RenameCurrent moves the file itself if the handler did not, and reports an error if
        // neither could.
        if (!Destination.isEmpty()) ce.RenameCurrent(Destination);
    } catch (...) {
        ReportCurrentException(fichier, ce, passe);
    }
}

bool TRenameCmd_np::FileVerification(TAbstractListFichier* fichier, const QStringList& params,
                                     TCommandEngine& ce, int passe) {
    if (OnDestination) Destination = OnDestination(fichier, params, passe);
    // Calls this kind's own handler, which takes the destination first.
    return OnFileVerification ? OnFileVerification(Destination, fichier, params, ce, passe) : true;
}

TAnswer TRenameCmd_np::FileConfirmation(TAbstractListFichier* fichier, const QStringList& params,
                                        TCommandEngine& ce, int passe) {
    if (OnDestination) Destination = OnDestination(fichier, params, passe);
    QString question = QStringLiteral("Voulez-vous renommer ") + ShortNameOf(fichier) +
                       QStringLiteral(" en ") + Destination + QStringLiteral(" ?");
    if (ManyFiles(ce))
        question += kCrLf + QStringLiteral(
                                "Si vous répondez \"Tous\", alors plus aucune confirmation ne "
                                "sera demandée.");
    return ce.User().Confirm(question, ce.Buttons());
}

// --- TcmdList --------------------------------------------------------------

tAbstractCmd* TcmdList::Find(const QString& name) const {
    // A linear scan where the first match wins. Add does not check for duplicate names.
    for (const auto& command : m_commands)
        if (command->Name.compare(name, Qt::CaseInsensitive) == 0) return command.get();
    return nullptr;
}

tAbstractCmd* TcmdList::ForAction(const QString& actionName) const {
    // Example: "ccConvertirDV1" looks up "ConvertirDV1". The prefix is matched without regard to
    // case too, so "CCx" looks up "x".
    if (!actionName.startsWith(QLatin1String("cc"), Qt::CaseInsensitive)) return nullptr;
    return Find(actionName.mid(2));
}

}  // namespace tavrel
