/*
 * Writes a video's scene list as a commented text table through TwriteFile. The constructor writes
 * the header, WriteSceneRow adds one numbered row per scene, and Finish writes the footer once and
 * then commits. ExportSceneListText calls these in that order, filling a scene's missing details
 * just before its row and stopping at the first failure. The clock is read only for the footer
 * date.
 */
#include "scenes/WriteScnText.h"

#include "base/DateFormat.h"
#include "scenes/ProgramInfo.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/ScenePositioner.h"
#include "scenes/ScnFile.h"

namespace tavrel {

namespace {

// The frame line of header and footer: "//" followed by 50 dashes.
const QString kRule = QStringLiteral("//") + QString(50, QLatin1Char('-'));

}  // namespace

QString ScnTextFilePath(const QString& videoPath) {
    return ReplaceExtension(videoPath, QStringLiteral("_scn.txt"));
}

TWriteScn_text::TWriteScn_text(const QString& videoPath, TClock clock)
    : TwriteFile(ScnTextFilePath(videoPath)), m_clock(std::move(clock)) {
    // An empty clock is replaced with CurrentDateTime, so Finish always has a clock to call.
    if (!m_clock) m_clock = CurrentDateTime;
    const QString lines[] = {
        kRule,
        QStringLiteral("// Liste des scènes du fichier:"),
        QStringLiteral("//"),
        QStringLiteral("// ***   ") + videoPath.toLower() + QStringLiteral("   ***"),
        QStringLiteral("//"),
        QStringLiteral("// exportée par %1 version %2 %3")
            .arg(QLatin1String(kProductName), ProgramVersionText(), QLatin1String(kLanguageCode)),
        QStringLiteral("// sous la forme:"),
        QStringLiteral("// numéro de scène, début, fin, durée, datecode,timecode, titre"),
        QStringLiteral("//"),
        kRule,
        QString(),
    };
    // Starting from !Failed() makes a writer that failed before the header report the header
    // message too; the && stops writing at the first line that fails.
    bool ok = !Failed();
    for (const QString& line : lines) ok = ok && WriteLine(line);
    // The header message keeps the underlying error text after it, in parentheses.
    if (!ok)
        ReplaceError(QString::fromUtf8(kScnTextHeaderError) + QStringLiteral(" (") + ErrorText() +
                     QStringLiteral(")"));
}

TWriteScn_text::~TWriteScn_text() = default;

bool TWriteScn_text::WriteSceneRow(const TSceneClass& scene) {
    if (!IsOpen()) return false;
    // Counted before the write, so the first row is numbered 1.
    ++m_rows;
    // Building the line can run out of memory; the catch turns that into a failure of the writer,
    // so no exception leaves the method.
    try {
        const QString sep = QStringLiteral(", ");
        return WriteLine(QStringLiteral("  ") + QString::number(m_rows) + sep + scene.StartText +
                         sep + scene.EndText + sep + scene.DurationText + sep + scene.DatecodeText +
                         sep + scene.TimecodeText + sep + scene.Title + sep + scene.Subtitle);
    } catch (...) {
        return Fail(QStringLiteral("Mémoire insuffisante pour exporter les scènes."));
    }
}

bool TWriteScn_text::Finish() {
    // m_finished writes the footer at most once; a second Finish goes straight to Commit, whose
    // result tells whether anything went wrong.
    if (!m_finished && IsOpen()) {
        m_finished = true;
        try {
            WriteLine(QString());
            WriteLine(kRule);
            WriteLine(QStringLiteral("// Terminé le ") +
                      FormatDateValue(QStringLiteral("dddddd 'à' hh:mm:ss"), m_clock()));
            WriteLine(kRule);
        } catch (...) {
            Fail(QStringLiteral("Mémoire insuffisante pour exporter les scènes."));
        }
    }
    return Commit();
}

bool ExportSceneListText(const QString& videoPath, TSceneList& list, const TaviFichier* video,
                         TScenePositioner* positioner, const TSettings& settings, QString* error,
                         TWriteScn_text::TClock clock) {
    TWriteScn_text writer(videoPath, std::move(clock));
    // The loop stops at the first failure, but Finish still runs so the writer gives up and
    // reports the error.
    for (int j = 0; j < list.Count() && !writer.Failed(); ++j) {
        TSceneClass& scene = list.Scene(j);
        // Details are filled in the list itself, so they stay ready for the next export.
        if (!scene.DetailsReady) FillSceneDetails(scene, video, positioner, settings);
        writer.WriteSceneRow(scene);
    }
    const bool ok = writer.Finish();
    // *error is set only on failure and only when a pointer is given.
    if (!ok && error) *error = writer.ErrorText();
    return ok;
}

}  // namespace tavrel
