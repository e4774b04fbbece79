// The commands that decode and encode again, run by tavrel-cli as a user
// runs them, without a screen: Incruster draws the overlay the settings
// describe into a copy of the video, RecompresserDV2 makes DV type 2 at the
// settings' standard, aspect and sound rate.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "../pipelines/CopyKit.h"
#include "support/MediaInfo.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

struct TCli {
    int Status = -1;
    QString Out;
    QString Err;
};

TCli RunCli(const QString& folder, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", folder + QStringLiteral("/.config"));
    env.insert("XDG_DATA_HOME", folder + QStringLiteral("/.data"));
    // A terminal without a screen.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TAVREL_CLI_PATH), args);
    TCli r;
    if (!process.waitForStarted(10000)) return r;
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.Out = QString::fromUtf8(process.readAllStandardOutput());
    r.Err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// The mean difference of the colour bytes of two pictures in a rectangle.
double MeanDifference(const QImage& a, const QImage& b, const QRect& area) {
    double sum = 0;
    std::int64_t count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left() * 3; x < (area.right() + 1) * 3; ++x, ++count)
            sum += std::abs(a.constScanLine(y)[x] - b.constScanLine(y)[x]);
    return count ? sum / count : 0;
}

TEST(CliReencode, IncrusterDrawsTheOverlayOfTheSettingsWithoutAScreen) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("vacances.avi"));
    ASSERT_TRUE(QFile::copy(QPath(TestClip(TTestClipId::Type2Pal43).Path()), source));
    // Centred at the top of the picture, like a title.
    const TCli run =
        RunCli(dir.path(), {"run", "Incruster", "--set", "IncrustX=500", "--set", "IncrustY=150",
                            "--set", "OverlayAlignment=1", "--", source});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QString output = dir.filePath(QStringLiteral("vacances_in.avi"));
    ASSERT_TRUE(QFile::exists(output)) << run.Out.toStdString();

    const TAviContent in = ReadAvi(FsPath(source));
    const TAviContent out = ReadAvi(FsPath(output));
    ASSERT_TRUE(in.Ok && out.Ok);
    ASSERT_EQ(out.Frames.size(), in.Frames.size());
    const std::vector<QImage> before = DecodeDv({in.Frames[10]}, false);
    const std::vector<QImage> after = DecodeDv({out.Frames[10]}, false);
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    // The lines end at 15 % of the height, around the middle; the bottom of
    // the picture only went through the codec.
    EXPECT_GT(MeanDifference(before[0], after[0], QRect(280, 40, 160, 45)), 20.0);
    EXPECT_LT(MeanDifference(before[0], after[0], QRect(0, 300, 720, 276)), 6.0);
}

TEST(CliReencode, RecompresserDV2WritesTheDvOfTheSettings) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("telephone.avi"));
    QProcess make;
    make.start(ffmpeg, {"-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=480x270:rate=30:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=300:sample_rate=48000:duration=2", "-c:v", "mpeg4", "-c:a",
                        "libmp3lame", source});
    ASSERT_TRUE(make.waitForFinished(120000) && make.exitCode() == 0);
    const TCli run = RunCli(dir.path(), {"run", "RecompresserDV2", "--set", "StandardDV=1", "--set",
                                         "RatioDV=1", "--set", "FrequenceDV=1", "--", source});
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    const QString output = dir.filePath(QStringLiteral("telephone_dvtype2.avi"));
    ASSERT_TRUE(QFile::exists(output));
    const TMediaInfo info = RunMediaInfo(FsPath(output));
    if (!info.Available) GTEST_SKIP() << "mediainfo is not installed";
    EXPECT_EQ(info.Get("Video", "Format"), "DV");
    EXPECT_EQ(info.Get("Video", "Standard"), "NTSC");
    EXPECT_NEAR(std::stod(info.Get("Video", "DisplayAspectRatio")), 16.0 / 9, 0.01);
    EXPECT_EQ(info.Get("Audio", "SamplingRate"), "44100");
}

}  // namespace
}  // namespace tavrel::test
