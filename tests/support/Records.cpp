/*
 * Builds media file records from one process-wide GStreamer analyser and one default settings
 * object. Both are created on first use and shared by every record.
 */
#include "support/Records.h"

#include "pipelines/FileAnalysis.h"

namespace tavrel::test {

TMediaAnalyser& Analyser() {
    static TGstMediaAnalyser analyser;
    return analyser;
}

const TSettings& DefaultSettings() {
    static const TSettings settings;
    return settings;
}

std::shared_ptr<TaviFichier> Record(const QString& path, const TSettings& settings) {
    return std::make_shared<TaviFichier>(path, Analyser(), settings);
}

}  // namespace tavrel::test
