/*
 * Prints, for each file, the fields of its record and the information panel lines as "name: value"
 * text. One analyser and one settings object serve every file. An unreadable file is reported on
 * err and skipped, which makes the status 1, while the remaining files are still printed.
 */
#include <QFileInfo>

#include "app/Cli.h"
#include "avi/AviFichier.h"
#include "avi/RecordTexts.h"
#include "base/Settings.h"
#include "pipelines/FileAnalysis.h"

namespace tavrel::cli {

int RunInfo(const QStringList& files, QTextStream& out, QTextStream& err) {
    TGstMediaAnalyser analyser;
    const TSettings settings;
    int status = 0;
    bool first = true;
    for (const QString& file : files) {
        if (const QString unreadable = UnreadableFileText(file); !unreadable.isEmpty()) {
            err << unreadable << Qt::endl;
            status = 1;
            continue;
        }
        const QFileInfo info(file);
        // The blank separator goes only between printed records, so a skipped file leaves no extra
        // gap.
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
