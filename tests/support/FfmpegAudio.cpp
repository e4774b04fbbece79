/*
 * Decodes the sound in a sequence of DV frames with ffmpeg, returning each audio stream as 16-bit
 * samples. FfmpegDecodeDvAudio writes the frames end to end to a temporary .dv file, asks ffprobe
 * how many audio streams it has, then runs ffmpeg once to write each stream to its own raw
 * little-endian file, and reads them back. Run gives the shared rule for running a program:
 * timeout, crash or nonzero exit count as failure, with standard error kept.
 */
#include "support/FfmpegAudio.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tavrel::test {

namespace {

bool Run(const QString& program, const QStringList& arguments, QByteArray& out,
         std::string& error) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        // The error names the program path it was given, so the message shows which of the two
        // tools failed.
        error = program.toStdString() + " failed: " + process.readAllStandardError().toStdString();
        return false;
    }
    out = process.readAllStandardOutput();
    return true;
}

}  // namespace

TFfmpegAudio FfmpegDecodeDvAudio(const std::vector<std::vector<std::uint8_t>>& frames) {
    TFfmpegAudio result;
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    if (ffmpeg.isEmpty() || ffprobe.isEmpty()) {
        result.Error = "ffmpeg is not installed (scripts/install-deps installs it)";
        return result;
    }
    QTemporaryDir dir;
    if (!dir.isValid()) {
        result.Error = "no temporary folder";
        return result;
    }
    const QString input = dir.filePath("frames.dv");
    {
        QFile file(input);
        if (!file.open(QIODevice::WriteOnly)) {
            result.Error = "cannot write " + input.toStdString();
            return result;
        }
        for (const auto& frame : frames)
            file.write(reinterpret_cast<const char*>(frame.data()),
                       static_cast<qint64>(frame.size()));
    }
    QByteArray listing;
    if (!Run(ffprobe,
             {"-v", "error", "-f", "dv", "-select_streams", "a", "-show_entries", "stream=index",
              "-of", "csv=p=0", input},
             listing, result.Error))
        return result;
    // ffprobe prints one stream index per line; empty output means no audio streams, because
    // splitting an empty array would still give one element.
    const int streams =
        static_cast<int>(listing.trimmed().isEmpty() ? 0 : listing.trimmed().split('\n').size());
    // Zero audio streams still counts as a successful decode, with Available true and Streams
    // empty.
    result.Available = true;
    if (streams == 0) return result;

    QStringList arguments{"-v", "error", "-nostdin", "-f", "dv", "-i", input};
    // All streams come out of a single ffmpeg run, each mapped to its own file, so result.Streams
    // keeps ffprobe's audio order.
    for (int i = 0; i < streams; ++i)
        arguments << "-map" << QString("0:a:%1").arg(i) << "-c:a"
                  << "pcm_s16le"
                  << "-f"
                  << "s16le" << dir.filePath(QString("audio%1.raw").arg(i));
    QByteArray ignored;
    if (!Run(ffmpeg, arguments, ignored, result.Error)) {
        result.Available = false;
        return result;
    }
    for (int i = 0; i < streams; ++i) {
        QFile file(dir.filePath(QString("audio%1.raw").arg(i)));
        if (!file.open(QIODevice::ReadOnly)) {
            result.Error = "ffmpeg wrote no stream " + std::to_string(i);
            result.Available = false;
            return result;
        }
        const QByteArray bytes = file.readAll();
        // Bytes are paired little-endian, so 0x34 then 0x12 gives 0x1234; an odd trailing byte is
        // dropped.
        std::vector<std::int16_t> samples(static_cast<std::size_t>(bytes.size()) / 2);
        for (std::size_t k = 0; k < samples.size(); ++k)
            samples[k] = static_cast<std::int16_t>(
                static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(2 * k)]) |
                static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(2 * k + 1)]) << 8);
        result.Streams.push_back(std::move(samples));
    }
    return result;
}

}  // namespace tavrel::test
