#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/Cli.h"
#include "avi/AviFichier.h"
#include "avi/RecordTexts.h"
#include "avi/RiffSource.h"
#include "base/Settings.h"
#include "pipelines/FileAnalysis.h"

namespace tavrel::cli {

int RunInfo(const QStringList& files, QTextStream& out, QTextStream& err) {
    TGstMediaAnalyser analyser;
    const TSettings settings;
    int status = 0;
    bool first = true;
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists()) {
            err << QStringLiteral("Le fichier %1 est introuvable.").arg(file) << Qt::endl;
            status = 1;
            continue;
        }
        // Only what the reader can open gets a record: a FIFO would block
        // the analysis, a folder or a device is no video.
        TFileSource probe;
        if (const std::error_code ec = probe.Open(
                std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).toStdString()),
                TFileSource::TMode::ReadOnly)) {
            err << QStringLiteral("Impossible d'ouvrir le fichier %1 : %2.")
                       .arg(file, QString::fromStdString(FileOpenErrorText(ec)))
                << Qt::endl;
            status = 1;
            continue;
        }
        probe.Close();
        if (!first) out << Qt::endl;
        first = false;
        const TaviFichier record(info.absoluteFilePath(), analyser, settings);
        out << "File: " << record.FullName << Qt::endl;
        for (const auto& [name, value] : RecordFieldTexts(record))
            out << name << ": " << value << Qt::endl;
        for (const auto& [caption, value] : InformationPanelTexts(record, settings))
            out << "Panel " << caption << ": " << value << Qt::endl;
    }
    return status;
}

}  // namespace tavrel::cli
