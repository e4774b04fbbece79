// The commands on whole files and their companions: delete to the trash,
// delete the scene or subtitle file, open with another program or the
// default player, show the folder, the RIFF report, and the display shift.
#include <QFileInfo>
#include <QUrl>

#include "avi/AviFichier.h"
#include "commands/Catalogue.h"
#include "commands/CatalogueInternal.h"
#include "commands/FileNaming.h"
#include "commands/ShellIntegration.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteSrt.h"

namespace tavrel {

using namespace catalogue;

namespace {

// The program's web log; none is published yet, so the command stays hidden.
constexpr const char* kBlogAddress = "";

// Sends a file to the trash on the user's thread (the shell belongs there).
bool TrashOnUserThread(TCommandEngine& ce, const QString& path) {
    // The flag is captured by reference: OnUserThread runs the lambda, and whatever RecycleFile
    // returned there is what this function returns. It stays false unless the shell reports the
    // file trashed.
    bool trashed = false;
    ce.OnUserThread([&] { trashed = RecycleFile(path); });
    return trashed;
}

// Starts a configured program with the entry's file; says so when the
// program could not be started.
void StartWith(TCommandEngine& ce, const QString& program, TAbstractListFichier* fichier) {
    // The path is read before the hop to the user's thread, so the lambda only needs the plain
    // string. A program that does not start gives an etError that names both the program and the
    // file.
    const QString path = FullNameOf(fichier);
    bool started = false;
    try {
        ce.OnUserThread([&] { started = DefaultShell().StartProgram(program, {path}); });
        if (!started)
            ce.ErrorCommand(QStringLiteral("Impossible de lancer %1 pour %2.").arg(program, path),
                            etError);
    } catch (...) {
    }
}

}  // namespace

// Attaches the handlers of the whole-file commands to commands the catalogue already holds.
// Command<> throws std::logic_error when a name is missing or has another kind, so each name and
// kind used here must exist in the catalogue.
void TdmAction::AttachFileHandlers() {
    // The delete commands share this verification. It returns the host's SkipScnQuestion flag, so
    // the main window's setting decides whether each file asks first.
    const auto standardFileVerification = [this](TAbstractListFichier*, const QStringList&,
                                                 TCommandEngine&,
                                                 int) { return m_host.SkipScnQuestion(); };

    // --- Parent folder, default player, RIFF report ----------------------------
    auto& dossier = Command<tCustomCmd_np>("DossierParent");
    // ShowInExplorer runs on the user's thread because the shell belongs there. The engine only
    // supplies the entry's full path.
    dossier.OnExecution = [](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce, int) {
        try {
            const QString path = FullNameOf(f);
            ce.OnUserThread([&] { ShowInExplorer(path); });
        } catch (...) {
        }
    };

    auto& player = Command<tCustomCmd_np>("DefaultPlayer");
    player.OnExecution = [](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce, int) {
        try {
            const QString path = FullNameOf(f);
            bool opened = false;
            // The file is handed over as a local-file URL, so the desktop chooses the default
            // program. A false result is reported as an etError naming the file.
            ce.OnUserThread([&] { opened = DefaultShell().OpenUrl(QUrl::fromLocalFile(path)); });
            if (!opened)
                ce.ErrorCommand(QStringLiteral("Aucun programme n'a pu ouvrir %1.").arg(path),
                                etError);
        } catch (...) {
        }
    };

    auto& riff = Command<tCustomCmd_np>("RiffHeader");
    // When the report cannot be made, the host closes its report window, and an exception on the
    // way closes it too. The inner try keeps a second exception from leaving the handler.
    riff.OnExecution = [this](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce,
                              int) {
        const QString path = FullNameOf(f);
        try {
            bool shown = false;
            ce.OnUserThread([&] { shown = m_host.ShowRiffReport(path); });
            if (!shown) ce.OnUserThread([&] { m_host.CloseRiffReport(); });
        } catch (...) {
            try {
                ce.OnUserThread([&] { m_host.CloseRiffReport(); });
            } catch (...) {
            }
        }
    };

    // --- Other programs ------------------------------------------------------------
    const auto openWith = [this](const char* name, TSettingKey<QString> key) {
        auto& command = Command<tCustomCmd_np>(name);
        // The F3 and F4 commands are offered only while the program in their setting exists. The
        // setting is read at each check, so changing the program needs no new wiring.
        command.OnCommandCondition = [this, key](TCommandEngine&) {
            return ProgramExists(m_settings.Get(key));
        };
        command.OnExecution = [this, key](TAbstractListFichier* f, const QStringList&,
                                          TCommandEngine& ce,
                                          int) { StartWith(ce, m_settings.Get(key), f); };
    };
    openWith("OpenFichierF3", keys::FichierF3);
    openWith("OpenFichierF4", keys::FichierF4);

    auto& imagette = Command<tCustomCmd_np>("Imagette");
    // The command is always visible, and enabled only while the FichierImagette program exists.
    imagette.OnFileCondition = [this](TAbstractListFichier*, bool& visible, bool& enabled) {
        visible = true;
        enabled = ProgramExists(m_settings.Get(keys::FichierImagette));
    };
    imagette.OnExecution = [this](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce,
                                  int) { StartWith(ce, m_settings.Get(keys::FichierImagette), f); };

    // --- Deleting --------------------------------------------------------------------
    auto& supprimer = Command<tCustomCmd_np>("SupprimerFichier");
    // Enabled for any entry except a TSRFichier record marked ReadOnly. A null entry stays visible
    // but disabled.
    supprimer.OnFileCondition = [](TAbstractListFichier* f, bool& visible, bool& enabled) {
        const auto* record = dynamic_cast<const TSRFichier*>(f);
        visible = true;
        enabled = f && !(record && record->ReadOnly);
    };
    supprimer.OnFileVerification = standardFileVerification;
    // The question uses the short name. DeleteQuestion switches to its form without the name once
    // the question would pass 254 characters.
    supprimer.OnFileConFirmation = [](TAbstractListFichier* f, const QStringList&, TCommandEngine&,
                                      int) { return DeleteQuestion(ShortNameOf(f)); };
    supprimer.OnExecution = [](TAbstractListFichier* f, const QStringList&, TCommandEngine& ce,
                               int) {
        try {
            const QString path = FullNameOf(f);
            // An entry whose file is still on disk stays in the list: the user
            // must not believe it gone.
            if (TrashOnUserThread(ce, path) || !PathTaken(path)) {
                // The entry is also removed when trashing failed but the path is no longer taken,
                // for example a file already deleted elsewhere.
                ce.RemoveCurrent();
            } else {
                ce.ErrorCommand(
                    QStringLiteral("Le fichier %1 n'a pas pu être envoyé à la corbeille.")
                        .arg(path),
                    etError);
            }
        } catch (...) {
        }
    };

    // Builds one fast command for each companion file. It is enabled only when the record's member
    // flag (HasScn or HasSrt) is set. The question and the path both swap the video's extension,
    // so clip.avi becomes clip.scn.
    const auto companionDelete = [this, standardFileVerification](const char* name,
                                                                  const QString& extension,
                                                                  bool TaviFichier::*flag) {
        auto& command = Command<TFastCmd_np>(name);
        command.OnFileCondition = [flag](TAbstractListFichier* f, bool& visible, bool& enabled) {
            const TaviFichier* avi = AsAvi(f);
            visible = true;
            enabled = avi && avi->*flag;
        };
        command.OnFileVerification = standardFileVerification;
        command.OnFileConFirmation = [extension](TAbstractListFichier* f, const QStringList&,
                                                 TCommandEngine&, int) {
            return DeleteQuestion(ReplaceExtension(ShortNameOf(f), extension));
        };
        command.OnExecution = [&command, extension](TAbstractListFichier* f, const QStringList&,
                                                    TCommandEngine& ce, int passe) {
            const QString companion = ReplaceExtension(FullNameOf(f), extension);
            // Already gone: the reload that follows shows it.
            if (!PathTaken(companion)) return;
            // A failure goes through ReportFailure with this command and pass, and the list entry
            // is left as it is.
            if (!TrashOnUserThread(ce, companion))
                ReportFailure(
                    ce, command, f, passe,
                    QStringLiteral("%1 n'a pas pu être envoyé à la corbeille.").arg(companion));
        };
    };
    companionDelete("SupprimerScn", QStringLiteral(".scn"), &TaviFichier::HasScn);
    companionDelete("SupprimerSrt", QStringLiteral(".srt"), &TaviFichier::HasSrt);

    // --- Display shift -----------------------------------------------------------------
    auto& decalage = Command<TCmd_np>("DecalageHoraire");
    // An unreadable shift is reported, and the display shift becomes 0 rather than keeping the
    // previous file's value. A point is accepted as typed on a terminal, so "1.5" gives 1.5 days.
    // EndFichier later writes this value into the record.
    decalage.OnExecution = [this](TAbstractListFichier*, const QString&, const QStringList& params,
                                  TCommandEngine& ce, int) {
        const QString text = FirstParam(params);
        double shift = 0;
        if (!ParseDecimal(text, shift)) {
            shift = 0;
            ce.ErrorCommand(
                QStringLiteral("Le décalage « %1 » n'est pas un nombre de jours : le décalage "
                               "affiché est remis à 0.")
                    .arg(text),
                etError);
        }
        m_displayShift = shift;
    };

    // --- The web log ---------------------------------------------------------------------
    auto& blog = Command<tCustomCmd_np>("VisitBlog");
    // The command condition is true only when the address constant has at least one character.
    blog.OnCommandCondition = [](TCommandEngine&) { return *kBlogAddress != '\0'; };
    blog.OnExecution = [](TAbstractListFichier*, const QStringList&, TCommandEngine& ce, int) {
        try {
            ce.OnUserThread([] { ShellOpen(QString::fromUtf8(kBlogAddress)); });
        } catch (...) {
        }
    };
}

}  // namespace tavrel
