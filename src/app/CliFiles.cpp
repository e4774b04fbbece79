// The riff and demo subcommands.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/Cli.h"
#include "avi/RiffAnalyser.h"
#include "avi/RiffSource.h"
#include "base/FrenchFileError.h"
#include "pipelines/ClipMaker.h"

namespace tavrel::cli {

// The readability check comes first, so a missing file, a folder, a FIFO or a file without read
// permission gets its French sentence and status 1 before any analysis starts.
int RunRiff(const QString& file, QTextStream& out, QTextStream& err) {
    if (const QString unreadable = UnreadableFileText(file); !unreadable.isEmpty()) {
        err << unreadable << Qt::endl;
        return 1;
    }
    const QFileInfo info(file);
    TRiffAnalyser analyser;
    // The analyser gets the absolute path as the bytes the file system uses (QFile::encodeName);
    // names that are not UTF-8 never reach here, because UnreadableFileText refuses them.
    const TRiffReport report = analyser.AnalyseFile(
        std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).toStdString()));
    // The file can still fail to open at this point, after the probe succeeded; that failure gets
    // the same sentence form and status 1.
    if (report.OpenError) {
        err << QStringLiteral("Impossible d'ouvrir le fichier %1 : %2.")
                   .arg(file, QString::fromStdString(FileOpenErrorText(report.OpenError)))
            << Qt::endl;
        return 1;
    }
    // The report ends without Qt::endl, so the explicit flush puts all of it on stdout before the
    // status is returned.
    out << QString::fromStdString(PlainTextOfReport(report.Lines));
    out.flush();
    return 0;
}

namespace {

// Why the folder of the demonstration cannot be made, or empty once it
// exists.
QString FolderProblem(const QString& folder) {
    // ShownArgument differs from its input only for an argument carrying the non-UTF-8 marker;
    // such a name names no real folder, so nothing is created for it.
    if (ShownArgument(folder) != folder)
        return QStringLiteral(
                   "Le nom du dossier %1 n'est pas écrit en UTF-8 : Tavrel ne peut pas y écrire ; "
                   "renommez-le.")
            .arg(ShownArgument(folder));
    const QFileInfo info(folder);
    // An existing folder is accepted as it is; only a missing one is created below.
    if (info.isDir()) return {};
    const QString absolute = info.absoluteFilePath();
    // The path exists but is not a folder (a regular file, for instance), so no folder can take
    // that name.
    if (info.exists())
        return QStringLiteral("Impossible de créer le dossier %1 : un fichier porte ce nom.")
            .arg(absolute);
    std::error_code error;
    // create_directories also makes any missing parents, and the error_code overload reports
    // failure through error instead of throwing; error.value() is the system error number that
    // FrenchFileError turns into French.
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(absolute).toStdString()), error);
    if (!error) return {};
    return QStringLiteral("Impossible de créer le dossier %1 : %2.")
        .arg(absolute, FrenchFileError(error.value()));
}

}  // namespace

int RunDemo(const QString& folder, QTextStream& out, QTextStream& err) {
    // No folder argument reaches here as an empty string (main passes args.value(0)), which means
    // the current directory.
    const QString where = folder.isEmpty() ? QDir::currentPath() : folder;
    if (const QString problem = FolderProblem(where); !problem.isEmpty()) {
        err << problem << Qt::endl;
        return 1;
    }
    const QString path = QDir(where).absoluteFilePath(QStringLiteral("tavrel-demo.avi"));
    // Ctrl+C stops the clip between two frames: the writer then removes its
    // part file, and nothing is left half written.
    TInterruptHandler interrupt;
    std::string error;
    // The progress callback ignores its two counts and returns false once Ctrl+C has set the flag,
    // which is how the clip is stopped between frames; on failure MakeClip fills error with the
    // text printed below.
    if (!MakeClip(DemoClipSpec(), std::filesystem::path(QFile::encodeName(path).toStdString()),
                  error, [](std::int64_t, std::int64_t) { return !InterruptRequested(); })) {
        err << QString::fromStdString(error) << Qt::endl;
        return 1;
    }
    // On success the only output is the clip's absolute path, so a script can capture it.
    out << path << Qt::endl;
    return 0;
}

}  // namespace tavrel::cli
