/*
 * Builds, on demand, test videos whose shot boundaries are known, by running the ffmpeg program on
 * five generated picture sources joined end to end. Arguments chooses the frame rate, size and
 * codec for the clip kind. MakeContentClip runs ffmpeg once per kind per process into a shared
 * temporary folder and copies that file to each caller's path. A mutex guards the cache, so
 * concurrent callers wait rather than run ffmpeg twice.
 */
#include "support/ContentClips.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <mutex>

namespace tavrel::test {

namespace {

// The five shots, each of a set number of frames whatever the rate.
QStringList Arguments(TContentClip kind, const QString& output) {
    // Only DV NTSC uses the NTSC rate and height; Mjpeg takes the PAL size.
    const bool ntsc = kind == TContentClip::DvNtsc;
    const QString rate = ntsc ? QStringLiteral("30000/1001") : QStringLiteral("25");
    const int height = ntsc ? 480 : 576;
    const QString size = QStringLiteral("720x%1").arg(height);
    const QString wide = QStringLiteral("2880x%1").arg(height);
    const auto source = [&](const QString& filter) {
        return QStringList{"-f", "lavfi", "-i", filter};
    };
    QStringList a{"-v", "error", "-nostdin", "-y"};
    // The trims give shots of 40, 60, 50, 80 and 25 frames, which add up to kContentFrames, 255,
    // and place the cuts at 40, 100, 150 and 230.
    a << source(QStringLiteral("testsrc2=s=%1:r=%2,trim=end_frame=40").arg(size, rate));
    a << source(QStringLiteral(
                    "smptebars=s=%1:r=%2,trim=end_frame=60,fade=t=out:start_frame=20:nb_frames=40")
                    .arg(size, rate));
    a << source(QStringLiteral("mandelbrot=s=%1:r=%2,trim=end_frame=50").arg(size, rate));
    // The crop moves a 720-wide window over a 2880-wide still fractal along a cosine, so it moves
    // slowly at both ends: x is 0 at n 0, 1050 at n 39.5 and 2100 at n 79, which stays inside the
    // 2160 pixels of travel available.
    a << source(QStringLiteral("mandelbrot=s=%1:r=%2:start_scale=1.5:end_scale=1.5,trim=end_frame="
                               "80,crop=720:%3:x='1050-1050*cos(PI*n/79)':y=0")
                    .arg(wide, rate)
                    .arg(height));
    a << source(QStringLiteral(
                    "rgbtestsrc=s=%1:r=%2,trim=end_frame=25,fade=t=in:start_frame=0:nb_frames=25")
                    .arg(size, rate));
    // The 12 s tone is longer than any of the clips, and -shortest cuts it to the video's length.
    a << source(QStringLiteral("sine=frequency=440:sample_rate=48000:duration=12"));
    a << "-filter_complex"
      << "[0][1][2][3][4]concat=n=5:v=1:a=0,setsar=1[v]"
      << "-map"
      << "[v]"
      << "-map"
      << "5:a"
      << "-shortest";
    // Motion JPEG keeps each source's own size and rate; the DV branch forces the size, the rate
    // and the pixel format the DV encoder needs for each standard.
    if (kind == TContentClip::Mjpeg)
        a << "-c:v"
          << "mjpeg"
          << "-q:v"
          << "3"
          << "-pix_fmt"
          << "yuvj420p";
    else
        a << "-c:v"
          << "dvvideo"
          << "-pix_fmt" << (ntsc ? "yuv411p" : "yuv420p") << "-s" << size << "-r" << rate;
    a << "-c:a"
      << "pcm_s16le"
      << "-ar"
      << "48000"
      << "-frames:v" << QString::number(kContentFrames) << output;
    return a;
}

}  // namespace

bool MakeContentClip(TContentClip kind, const QString& path, QString& error) {
    static std::mutex mutex;
    // The temporary folder is made on the first success path and lives until the process ends, so
    // later calls can copy a clip made earlier.
    static std::unique_ptr<QTemporaryDir> cache;
    static std::map<TContentClip, QString> made;
    std::lock_guard lock(mutex);
    // A failed run records nothing, so the next call for that kind tries ffmpeg again.
    if (!made.count(kind)) {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty()) {
            error = QStringLiteral("ffmpeg is not installed");
            return false;
        }
        if (!cache) cache = std::make_unique<QTemporaryDir>();
        // The file name carries the enum's number, so the kinds never overwrite each other.
        const QString output =
            cache->filePath(QStringLiteral("content-%1.avi").arg(static_cast<int>(kind)));
        QProcess process;
        process.start(ffmpeg, Arguments(kind, output));
        // The run fails on a two-minute timeout, a crash or a nonzero exit, and the error carries
        // ffmpeg's standard error text.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            error = QStringLiteral("ffmpeg failed: ") +
                    QString::fromLocal8Bit(process.readAllStandardError());
            return false;
        }
        made[kind] = output;
    }
    // QFile::copy does not overwrite an existing file, so any earlier file at the destination is
    // removed first.
    QFile::remove(path);
    if (!QFile::copy(made[kind], path)) {
        error = QStringLiteral("cannot copy the clip to ") + path;
        return false;
    }
    return true;
}

}  // namespace tavrel::test
