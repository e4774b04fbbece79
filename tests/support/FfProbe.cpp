/*
 * Wraps the ffprobe and ffmpeg programs so that tests can check written files against a second
 * reader. RunFfProbe runs ffprobe with JSON output and flattens the format object and each stream
 * object into string maps, which Get and Count then query. FfDecodeAudio runs ffmpeg to send one
 * audio stream as raw samples to standard output and returns the bytes. Both return an error text
 * rather than throwing when the program is missing or fails.
 */
#include "support/FfProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace tavrel::test {

namespace {

std::map<std::string, std::string> Fields(const QJsonObject& object) {
    std::map<std::string, std::string> fields;
    // Only string and number values are kept; booleans, arrays and nested objects such as tags are
    // dropped, so Get finds no entry for them.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            fields[it.key().toStdString()] = it.value().toString().toStdString();
        else if (it.value().isDouble())
            fields[it.key().toStdString()] = it.value().toVariant().toString().toStdString();
    }
    return fields;
}

}  // namespace

std::string TFfProbe::Get(std::size_t stream, const std::string& field) const {
    // An out-of-range stream and a missing field both give an empty string, so a caller cannot
    // tell them apart from an empty value.
    if (stream >= Streams.size()) return {};
    auto f = Streams[stream].find(field);
    return f == Streams[stream].end() ? std::string() : f->second;
}

int TFfProbe::Count(const std::string& codecType) const {
    int n = 0;
    for (const auto& s : Streams) {
        auto t = s.find("codec_type");
        // A stream with no codec_type field is never counted.
        if (t != s.end() && t->second == codecType) ++n;
    }
    return n;
}

TFfProbe RunFfProbe(const std::filesystem::path& file, bool countPackets) {
    TFfProbe probe;
    const QString program = QStandardPaths::findExecutable("ffprobe");
    if (program.isEmpty()) {
        probe.Error = "ffprobe is not installed";
        return probe;
    }
    QStringList arguments = {"-v",   "error",        "-print_format",
                             "json", "-show_format", "-show_streams"};
    if (countPackets) arguments << "-count_packets";
    arguments << QString::fromStdString(file.string());
    QProcess process;
    process.start(program, arguments);
    // A two-minute timeout or a nonzero exit ends the run; Available stays false and Error holds
    // ffprobe's standard error text.
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        probe.Error = "ffprobe failed: " + process.readAllStandardError().toStdString();
        return probe;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(process.readAllStandardOutput(), &parseError);
    if (doc.isNull()) {
        probe.Error = "ffprobe JSON: " + parseError.errorString().toStdString();
        return probe;
    }
    // Available is set only once the output has parsed as JSON; a missing format or streams key
    // then gives an empty map or an empty list.
    probe.Available = true;
    probe.Format = Fields(doc.object().value("format").toObject());
    for (const QJsonValue& s : doc.object().value("streams").toArray())
        probe.Streams.push_back(Fields(s.toObject()));
    return probe;
}

bool FfDecodeAudio(const std::filesystem::path& file, int index, const std::string& rawFormat,
                   std::vector<std::uint8_t>& out, std::string& error) {
    const QString program = QStandardPaths::findExecutable("ffmpeg");
    if (program.isEmpty()) {
        error = "ffmpeg is not installed";
        return false;
    }
    QProcess process;
    // The "-" output sends the samples to standard output, so the whole stream is held in memory
    // by QProcess until the run ends.
    process.start(program, {"-v", "error", "-nostdin", "-i", QString::fromStdString(file.string()),
                            "-map", QStringLiteral("0:a:%1").arg(index), "-f",
                            QString::fromStdString(rawFormat), "-"});
    // Decoding is given five minutes; on failure out is left unchanged.
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        error = "ffmpeg failed: " + process.readAllStandardError().toStdString();
        return false;
    }
    const QByteArray bytes = process.readAllStandardOutput();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace tavrel::test
