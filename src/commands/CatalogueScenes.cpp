// The scene commands that need no pipeline: a scene file cut at fixed
// intervals, and the exports of a scene file.
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <memory>

#include "avi/AviFichier.h"
#include "commands/Catalogue.h"
#include "commands/CatalogueInternal.h"
#include "commands/FileNaming.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/ScenePositioner.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteScene.h"
#include "scenes/WriteScnText.h"

namespace tavrel {

using namespace catalogue;

namespace {

// Hides the gauge on every way out of a pass that showed it.
class TProgressGuard {
  public:
    // Starts the gauge at max on construction; the destructor ends it whichever way the enclosing
    // block is left, so an early return or a break inside a pass never leaves it showing.
    TProgressGuard(TCommandEngine& ce, std::int32_t max) : m_ce(ce) { m_ce.StartProgress(max); }
    ~TProgressGuard() {
        // EndProgress runs in a destructor, possibly during unwinding; any exception it throws is
        // swallowed so it cannot end the program.
        try {
            m_ce.EndProgress();
        } catch (...) {
        }
    }
    // Copies are refused so that each StartProgress is matched by exactly one EndProgress.
    TProgressGuard(const TProgressGuard&) = delete;
    TProgressGuard& operator=(const TProgressGuard&) = delete;

  private:
    TCommandEngine& m_ce;
};

// Always visible; enabled only for a media record that has a scene file, so a null or non-media
// entry stays disabled.
void HasScnCondition(TAbstractListFichier* f, bool& visible, bool& enabled) {
    const TaviFichier* avi = AsAvi(f);
    visible = true;
    enabled = avi && avi->HasScn;
}

}  // namespace

void TdmAction::AttachSceneHandlers() {
    // --- Scene file by intervals -------------------------------------------------
    auto& intervalle = Command<TCmd_np>("CreerScnByIntervalle");
    intervalle.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
        return BesideDestination(FullNameOf(f), QStringLiteral(".scn"));
    };
    intervalle.OnExecution = [&intervalle](TAbstractListFichier* f, const QString&,
                                           const QStringList& params, TCommandEngine& ce,
                                           int passe) {
        const auto fail = [&](const QString& reason) {
            ReportFailure(ce, intervalle, f, passe, reason);
        };
        const TaviFichier* avi = AsAvi(f);
        // The source is checked before the interval text is parsed, so a missing file is reported
        // first.
        if (!RequireSource(ce, intervalle, f, passe)) return;
        bool ok = false;
        const QString text = FirstParam(params).trimmed();
        // The text is trimmed first, so " 10 " gives 10, while "1.5" or "" fail, and the message
        // quotes the parameter untrimmed.
        const int seconds = text.toInt(&ok);
        if (!ok) {
            fail(QStringLiteral("L'intervalle « %1 » n'est pas un nombre entier de secondes.")
                     .arg(FirstParam(params)));
            return;
        }
        const double fps = avi ? avi->Fps : 0;
        // Seconds become whole frames: 10 s at 25 fps gives 250. Zero or negative seconds, an fps
        // of 0 (no media record) or a NaN all fail the test below, so avi is non-null from here
        // on.
        const double frames = std::nearbyint(seconds * fps);
        if (!(frames >= 1) || frames > 1e9) {
            fail(QStringLiteral("Un intervalle de %1 s ne fait aucune image à %2 images par "
                                "seconde : aucun fichier scn n'est écrit.")
                     .arg(seconds)
                     .arg(fps));
            return;
        }
        const std::int64_t step = static_cast<std::int64_t>(frames);
        // The step is checked before the frame count, so an unusable interval is reported even for
        // a video whose length is unknown.
        const std::int64_t frameCount = avi ? avi->FrameCount : 0;
        if (frameCount <= 0) {
            fail(QStringLiteral("Le nombre d'images de la vidéo n'est pas connu."));
            return;
        }
        // The scene file beside the video is replaced once the new one is
        // whole; an interrupted run leaves the previous one as it was.
        TwriteScene writer(avi->FullName);
        if (writer.Failed()) {
            fail(writer.ErrorText());
            return;
        }
        bool interrupted = false;
        {
            TProgressGuard progress(ce, static_cast<std::int32_t>(frameCount));
            // Cuts the video into consecutive scenes of step frames, the last clamped to the frame
            // count: 600 frames with a step of 250 give 0–250, 250–500 and 500–600.
            for (std::int64_t start = 0; start < frameCount;) {
                if (ce.IsInterrupted()) {
                    interrupted = true;
                    break;
                }
                // The gauge shows the first frame of the scene about to be written.
                ce.SetProgress(static_cast<std::int32_t>(start));
                const std::int64_t end = std::min(start + step, frameCount);
                // The scene file keeps the frames and the titles only: the
                // scene's display details would be read from the video for
                // nothing.
                const TSceneClass scene(static_cast<std::uint32_t>(start),
                                        static_cast<std::uint32_t>(end), avi);
                // A failed write stops the loop; its error reaches the user only through the Close
                // check at the end of the pass.
                if (!writer.WriteScene(scene)) break;
                start = end;
            }
            // The gauge ends full once the file is in place.
            if (!interrupted && writer.Close())
                ce.SetProgress(static_cast<std::int32_t>(frameCount));
        }
        // An interruption drops the new file without reporting any failure; the gauge has already
        // been ended when the block above closed.
        if (interrupted) {
            writer.Abandon();
            return;
        }
        if (!writer.Close()) fail(writer.ErrorText());
    };

    // --- Text export -------------------------------------------------------------------
    auto& texte = Command<TCmd_np>("ExporterScenesTexte");
    // The text export is enabled only where a scene file is recorded, and it writes "_scn.txt"
    // beside the video.
    texte.OnFileCondition = HasScnCondition;
    texte.OnDestination = [](TAbstractListFichier* f, const QStringList&, int) {
        return BesideDestination(FullNameOf(f), QStringLiteral("_scn.txt"));
    };
    texte.OnExecution = [this, &texte](TAbstractListFichier* f, const QString&, const QStringList&,
                                       TCommandEngine& ce, int passe) {
        bool editorOpen = false;
        // The editor state is read on the user thread; while the editor is open the export returns
        // without writing or reporting anything.
        ce.OnUserThread([&] { editorOpen = m_host.SceneEditorOpen(); });
        if (editorOpen) return;
        const TaviFichier* avi = AsAvi(f);
        if (!avi || !RequireSource(ce, texte, f, passe)) return;
        const QString scnPath = ScnFilePath(avi->FullName);
        // A missing scene file is reported as such before any read is attempted.
        if (!QFileInfo(scnPath).isFile()) {
            ReportFailure(ce, texte, f, passe,
                          QStringLiteral("Le fichier scn %1 est introuvable.").arg(scnPath));
            return;
        }
        // A damaged scene file would give a list that looks complete and
        // is not: say so, and leave the previous export alone.
        TSceneList scenes;
        // The scene list is read with the duration format from the settings, which sets how
        // durations come out in the rows.
        if (!ReadScnFile(scnPath, scenes, avi, m_settings.Get(keys::FormatDuree))) {
            QString reason =
                QStringLiteral("le fichier scn %1 est endommagé ou illisible ; rien n'est exporté.")
                    .arg(scnPath);
            const QString textPath = ScnTextFilePath(avi->FullName);
            if (QFileInfo::exists(textPath))
                reason +=
                    QStringLiteral(" L'ancien fichier %1 est conservé tel quel.").arg(textPath);
            ReportFailure(ce, texte, f, passe, reason);
            return;
        }
        TWriteScn_text writer(avi->FullName);
        if (writer.Failed()) {
            ReportFailure(ce, texte, f, passe, writer.ErrorText());
            return;
        }
        // The positioner is opened lazily, at most once per pass, and only when some scene lacks
        // its details; if it cannot be opened, a null positioner is passed to FillSceneDetails.
        std::unique_ptr<TScenePositioner> positioner;
        bool positionerTried = false;
        {
            TProgressGuard progress(ce, scenes.Count());
            // The gauge is moved before the interruption check, so it shows the row at which the
            // export stopped.
            for (int i = 0; i < scenes.Count(); ++i) {
                ce.SetProgress(i);
                if (ce.IsInterrupted()) {
                    // Half a list is not an export: the previous one stays.
                    writer.Abandon();
                    return;
                }
                TSceneClass& scene = scenes.Scene(i);
                if (!scene.DetailsReady) {
                    if (!positionerTried) {
                        // The text needs the datecode of each scene, not its
                        // picture: nothing is decoded.
                        if (m_media.OpenPositioner)
                            positioner = m_media.OpenPositioner(avi->FullName, false);
                        positionerTried = true;
                    }
                    FillSceneDetails(scene, avi, positioner.get(), m_settings);
                }
                // A failed row stops the loop; Finish below then decides whether a failure is
                // reported.
                if (!writer.WriteSceneRow(scene)) break;
            }
            // The gauge is set full only if the file was finished.
            if (writer.Finish()) ce.SetProgress(scenes.Count());
        }
        if (!writer.Finish()) ReportFailure(ce, texte, f, passe, writer.ErrorText());
    };

    // --- Office exports --------------------------------------------------------------
    const auto office = [this](const char* name, const char* extension) {
        // Each office export shares the scene-file condition and takes its destination from the
        // settings with its own extension.
        auto& command = Command<TCmd_np>(name);
        command.OnFileCondition = HasScnCondition;
        const QString suffix = QLatin1String(extension);
        command.OnDestination = [this, suffix](TAbstractListFichier* f, const QStringList&, int) {
            return MakeDestination(FullNameOf(f), suffix, m_settings);
        };
        command.OnExecution = [this, &command](TAbstractListFichier* f, const QString&,
                                               const QStringList&, TCommandEngine& ce, int passe) {
            // Apart from staying silent while the scene editor is open, each office export only
            // reports that it is not available.
            bool editorOpen = false;
            ce.OnUserThread([&] { editorOpen = m_host.SceneEditorOpen(); });
            if (editorOpen) return;
            ReportFailure(ce, command, f, passe, NotAvailableText(command));
        };
    };
    office("ExporterScenesExcel", ".xls");
    office("ExporterScenesWord", ".doc");
    office("ExporterScenesCalc", ".ods");
    office("ExporterScenesWriter", ".odt");
}

}  // namespace tavrel
