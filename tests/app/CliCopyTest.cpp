// The stream-copy commands run by tavrel-cli on files that other programs
// wrote: DV wrapped by dvgrab (type 1, type 2, OpenDML type 2) and by
// FFmpeg's AVI muxer (-c copy). Every command works on them, keeps every
// frame, and keeps the sound the file has (both pairs of 4-channel sound
// in type 1, which dvgrab's own type 2 does not keep).
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../pipelines/CopyKit.h"
#include "scenes/SceneClass.h"
#include "scenes/WriteScene.h"
#include "support/DemuxReadBack.h"
#include "support/FfProbe.h"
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
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(TAVREL_CLI_PATH), args);
    TCli r;
    if (!process.waitForStarted(10000)) return r;
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        r.Err = QStringLiteral("tavrel-cli did not end");
        return r;
    }
    r.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.Out = QString::fromUtf8(process.readAllStandardOutput());
    r.Err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// checkStatus false: dvgrab ends a capture from a pipe with a status that
// says nothing of the file it wrote (checked by the caller).
bool RunTool(const QString& program, const QStringList& args, const QString& folder,
             const QString& input, std::string& error, bool checkStatus = true) {
    QProcess process;
    process.setWorkingDirectory(folder);
    if (!input.isEmpty()) process.setStandardInputFile(input);
    process.start(program, args);
    if (!process.waitForStarted(10000)) {
        error = program.toStdString() + " did not start";
        return false;
    }
    if (!process.waitForFinished(checkStatus ? 120000 : 15000)) {
        if (checkStatus) {
            process.kill();
            error = program.toStdString() + " did not end";
            return false;
        }
        // dvgrab now and then waits on at the end of its pipe: told to stop,
        // it closes its file as after a capture.
        process.terminate();
        if (!process.waitForFinished(30000)) {
            process.kill();
            error = program.toStdString() + " did not stop";
            return false;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || (checkStatus && process.exitCode() != 0)) {
        error = program.toStdString() + ": " + process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

enum class TWrapper { DvgrabType1 = 1, DvgrabType2, DvgrabOpenDml, Ffmpeg };

struct TInputCase {
    const char* Name;
    TTestClipId Clip;  // its type 1 (sound in the frames) gives the raw DV
    TWrapper Wrapper;
};

const TInputCase kInputs[] = {
    {"FourChannelsDvgrabType1", TTestClipId::Type2TwoAudio, TWrapper::DvgrabType1},
    {"FourChannelsDvgrabType2", TTestClipId::Type2TwoAudio, TWrapper::DvgrabType2},
    {"FourChannelsDvgrabOpenDml", TTestClipId::Type2TwoAudio, TWrapper::DvgrabOpenDml},
    {"FourChannelsFfmpeg", TTestClipId::Type2TwoAudio, TWrapper::Ffmpeg},
    {"NtscDvgrabType1", TTestClipId::OpenDml, TWrapper::DvgrabType1},
    {"NtscDvgrabOpenDml", TTestClipId::OpenDml, TWrapper::DvgrabOpenDml},
    {"NtscFfmpeg", TTestClipId::OpenDml, TWrapper::Ffmpeg},
    {"PalFfmpeg", TTestClipId::Type2Pal43, TWrapper::Ffmpeg},
};

class CliCopyOtherPrograms : public ::testing::TestWithParam<TInputCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const TInputCase& c = GetParam();
        const bool dvgrab = c.Wrapper != TWrapper::Ffmpeg;
        tool = QStandardPaths::findExecutable(dvgrab ? "dvgrab" : "ffmpeg");
        if (tool.isEmpty()) GTEST_SKIP() << (dvgrab ? "dvgrab" : "ffmpeg") << " is not installed";

        // The raw DV: the frames of the clip's type 1, made by the command.
        const TTestClip& clip = TestClip(c.Clip);
        const QString copy = dir.filePath(QStringLiteral("clip.avi"));
        ASSERT_TRUE(QFile::copy(QPath(clip.Path()), copy));
        const TCli made = RunCli(dir.path(), {"run", "ConvertirDV1", "--yes-all", copy});
        ASSERT_EQ(made.Status, 0) << made.Err.toStdString();
        const TAviContent type1 = ReadAvi(FsPath(dir.filePath("clip_type1.avi")));
        ASSERT_TRUE(type1.Ok) << type1.Error;
        frames = type1.Frames;
        const QString raw = dir.filePath(QStringLiteral("clip.dv"));
        {
            QFile f(raw);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            for (const TFrame& frame : frames)
                f.write(reinterpret_cast<const char*>(frame.data()),
                        static_cast<qint64>(frame.size()));
        }
        sound = DvSound(frames);
        QFile::remove(copy);
        QFile::remove(dir.filePath("clip_type1.avi"));

        std::string error;
        if (dvgrab) {
            QStringList args = {"-input", "-", "-f",
                                c.Wrapper == TWrapper::DvgrabType1 ? "dv1" : "dv2"};
            if (c.Wrapper == TWrapper::DvgrabOpenDml) args << "-opendml";
            args << "entree-";
            // dvgrab numbers the files it writes ("entree-001.avi"). Now and
            // then it misses the start of a short pipe and waits forever
            // without writing anything: it is stopped and run again.
            QStringList written;
            for (int attempt = 0; attempt < 4 && written.size() != 1; ++attempt) {
                for (const QString& name :
                     QDir(dir.path()).entryList({QStringLiteral("entree-*.avi")}, QDir::Files))
                    QFile::remove(dir.filePath(name));
                ASSERT_TRUE(RunTool(tool, args, dir.path(), raw, error, false)) << error;
                written = QDir(dir.path()).entryList({QStringLiteral("entree-*.avi")}, QDir::Files);
            }
            ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
            ASSERT_TRUE(QFile::rename(dir.filePath(written[0]), dir.filePath("entree.avi")));
        } else {
            ASSERT_TRUE(RunTool(tool,
                                {"-v", "error", "-f", "dv", "-i", raw, "-map", "0", "-c", "copy",
                                 dir.filePath("entree.avi")},
                                dir.path(), {}, error))
                << error;
        }
        QFile::remove(raw);
        input = dir.filePath(QStringLiteral("entree.avi"));
        inputHash = FileHash(input);
        const TAviContent read = ReadAvi(FsPath(input));
        ASSERT_TRUE(read.Ok) << read.Error;
        inputType1 = read.Interleaved;
        inputSound = read.Sound;
        // dvgrab stamps a frame it thinks dropped at the end of a pipe: the
        // file holds the frames it wrote.
        inputFrames = read.Frames;
    }

    TCli Run(const char* command, const QStringList& more = {}) {
        QStringList args = {"run", QLatin1String(command), "--yes-all"};
        args << more << input;
        const TCli r = RunCli(dir.path(), args);
        EXPECT_EQ(r.Status, 0) << command << ": " << r.Out.toStdString() << r.Err.toStdString();
        return r;
    }
    QString Out(const char* suffix) const {
        return dir.filePath(QStringLiteral("entree") + QLatin1String(suffix));
    }

    QTemporaryDir dir;
    QString tool;
    QString input;
    QByteArray inputHash;
    bool inputType1 = false;
    std::vector<TFrame> frames;
    std::vector<TPcm> sound;  // of the frames, per pair
    std::vector<TFrame> inputFrames;
    std::vector<TPcm> inputSound;
};

TEST_P(CliCopyOtherPrograms, EveryCommandWorksAndKeepsFramesAndSound) {
    ASSERT_FALSE(inputFrames.empty());
    const std::size_t count = inputFrames.size();
    const bool ntsc = inputFrames.front().size() == kFrameSize525;

    // Type 1 <-> type 2: the frames as they were, and the sound the input
    // carries (a type 1 input: every pair of its frames).
    if (inputType1) {
        Run("ConvertirDV2");
        const TAviContent two = ReadAvi(FsPath(Out("_type2.avi")));
        ASSERT_TRUE(two.Ok) << two.Error;
        EXPECT_TRUE(two.Frames == inputFrames);
        const std::vector<TPcm> expected = DvSound(inputFrames);
        ASSERT_EQ(two.Sound.size(), expected.size());
        for (std::size_t p = 0; p < expected.size(); ++p)
            EXPECT_EQ(DifferenceOfSound(expected[p], two.Sound[p]), "") << "pair " << p;
    } else {
        Run("ConvertirDV1");
        const TAviContent one = ReadAvi(FsPath(Out("_type1.avi")));
        ASSERT_TRUE(one.Ok) << one.Error;
        EXPECT_TRUE(one.Interleaved);
        EXPECT_EQ(DifferenceOutsideSound(inputFrames, one.Frames), "");
        // The frames carry the streams' sound (12-bit sound as its codes
        // give it; dvgrab's type 2 of 4-channel sound has one stream, which
        // mixes both pairs and starts late: silence fills the end).
        const std::vector<TPcm> back = DvSound(one.Frames);
        ASSERT_EQ(back.size(), inputSound.size());
        const bool twelveBits = DvSoundFormatOf(inputFrames.front()).Bits == 12;
        for (std::size_t p = 0; p < back.size(); ++p) {
            TPcm expected = twelveBits ? Through12Bits(inputSound[p]) : inputSound[p];
            ASSERT_LE(expected.size(), back[p].size());
            expected.resize(back[p].size(), 0);
            EXPECT_EQ(DifferenceOfSound(expected, back[p]), "") << "stream " << p;
        }
    }

    // The header rewrites keep the type, every frame but the packs changed,
    // and the sound.
    const bool wide = RunMediaInfo(FsPath(input)).Get("Video", "DisplayAspectRatio") == "1.778";
    Run("DecalerHoraire", {"--param", "0,0416666666666667"});
    Run(wide ? "Convertir4x3" : "Convertir16x9");
    Run("IntroduireDatecode", {"--param", "39441,5"});
    const char* aspect = wide ? "_4x3.avi" : "_16x9.avi";
    for (const char* suffix : {"_(+1h).avi", aspect, "_datecode.avi"}) {
        SCOPED_TRACE(suffix);
        const TAviContent out = ReadAvi(FsPath(Out(suffix)));
        ASSERT_TRUE(out.Ok) << out.Error;
        EXPECT_EQ(out.Interleaved, inputType1);
        EXPECT_EQ(out.Frames.size(), count);
        ASSERT_EQ(out.Sound.size(), inputSound.size());
        for (std::size_t s = 0; s < out.Sound.size(); ++s)
            EXPECT_EQ(DifferenceOfSound(inputSound[s], out.Sound[s]), "");
    }
    const TMediaInfo shifted = RunMediaInfo(FsPath(Out("_(+1h).avi")));
    const TMediaInfo original = RunMediaInfo(FsPath(input));
    EXPECT_NE(shifted.Get("General", "Recorded_Date"), original.Get("General", "Recorded_Date"));
    EXPECT_EQ(RunMediaInfo(FsPath(Out(aspect))).Get("Video", "DisplayAspectRatio"),
              wide ? "1.333" : "1.778");
    EXPECT_EQ(
        RunMediaInfo(FsPath(Out("_datecode.avi"))).Get("General", "Recorded_Date").substr(0, 19),
        "2007-12-25 12:00:00");

    // The note of the introduction is in the file's INFO list.
    {
        QFile f(Out("_datecode.avi"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(1 << 16);
        const qint64 note = head.indexOf("IOMB");
        ASSERT_GT(note, head.indexOf("INFO"));
        EXPECT_EQ(head.mid(note + 8, 29), "Datecode introduit par Tavrel");
    }

    // The sound to WAV: what FFmpeg decodes of the first sound.
    Run("ExtraireAudio");
    std::vector<std::uint8_t> ffmpeg;
    std::string error;
    ASSERT_TRUE(FfDecodeAudio(FsPath(input), 0, "s16le", ffmpeg, error)) << error;
    QFile wav(Out(".wav"));
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    const QByteArray bytes = wav.readAll();
    const qint64 data = bytes.indexOf("data");
    ASSERT_GT(data, 0);
    EXPECT_EQ(bytes.mid(data + 8), QByteArray(reinterpret_cast<const char*>(ffmpeg.data()),
                                              static_cast<qint64>(ffmpeg.size())));

    // Cut into three scenes: each file begins and ends with the frames its
    // scene says, and put end to end they are the input.
    const auto third = static_cast<std::uint32_t>(count / 3);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> scenes = {
        {0, third}, {third, 2 * third}, {2 * third, static_cast<std::uint32_t>(count)}};
    {
        TwriteScene scn(input);
        for (const auto& [first, end] : scenes) scn.WriteScene(TSceneClass(first, end));
        ASSERT_TRUE(scn.Close());
    }
    Run("CutScenes");
    std::vector<TFrame> joined;
    for (std::size_t n = 0; n < scenes.size(); ++n) {
        const QString suffix = QStringLiteral("_scene_%1.avi").arg(n + 1);
        const TAviContent part = ReadAvi(FsPath(Out(suffix.toLatin1().constData())));
        ASSERT_TRUE(part.Ok) << suffix.toStdString() << ": " << part.Error;
        EXPECT_EQ(part.Interleaved, inputType1);
        ASSERT_EQ(part.Frames.size(), scenes[n].second - scenes[n].first);
        EXPECT_TRUE(part.Frames.front() == inputFrames[scenes[n].first]) << suffix.toStdString();
        EXPECT_TRUE(part.Frames.back() == inputFrames[scenes[n].second - 1])
            << suffix.toStdString();
        joined.insert(joined.end(), part.Frames.begin(), part.Frames.end());
    }
    EXPECT_TRUE(joined == inputFrames) << "the scenes end to end are the input";

    for (const char* suffix : {inputType1 ? "_type2.avi" : "_type1.avi", "_(+1h).avi", aspect,
                               "_datecode.avi", "_scene_1.avi"}) {
        const TFfProbe probe = RunFfProbe(FsPath(Out(suffix)), true);
        ASSERT_TRUE(probe.Available) << probe.Error;
        EXPECT_EQ(probe.Get(0, "codec_name"), "dvvideo") << suffix;
        EXPECT_EQ(probe.Get(0, "height"), ntsc ? "480" : "576") << suffix;
    }
    EXPECT_EQ(FileHash(input), inputHash);
}

// A file without sound: the sound extraction is not offered for it, says so
// in French, and writes nothing.
TEST(CliCopySilent, TheSoundOfAFileWithoutSoundIsNotExtracted) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString silent = dir.filePath(QStringLiteral("muet.avi"));
    ASSERT_TRUE(QFile::copy(QPath(TestClip(TTestClipId::Silent).Path()), silent));
    const TCli r = RunCli(dir.path(), {"run", "ExtraireAudio", "--yes-all", silent});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE((r.Out + r.Err).contains(QStringLiteral("ne s'applique pas à ce fichier")))
        << r.Out.toStdString() << r.Err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.wav")}, QDir::Files), QStringList());
}

// Ctrl+C while a conversion writes: nothing under the destination's name,
// no temporary left, the source as it was.
TEST(CliCopyInterrupted, CtrlCDuringAConversionLeavesNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TClipSpec recipe;  // four minutes of PAL: long enough to be caught writing
    recipe.Recordings = {{Datecode(2013, 4, 5, 6, 7, 8), 6000}};
    recipe.DistinctPictures = 4;
    const QString source = dir.filePath(QStringLiteral("long.avi"));
    ASSERT_TRUE(MakeTestClip(recipe, source));
    const QByteArray hash = FileHash(source);
    for (const char* command : {"ConvertirDV1", "Convertir16x9"}) {
        SCOPED_TRACE(command);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", dir.path() + QStringLiteral("/.config"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TAVREL_CLI_PATH), {"run", command, "--yes-all", source});
        ASSERT_TRUE(process.waitForStarted(10000));
        QByteArray out;
        while (!out.contains("En train de") && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        ASSERT_TRUE(out.contains("En train de")) << out.toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("long.avi")});
        EXPECT_EQ(FileHash(source), hash);
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CliCopyOtherPrograms, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tavrel::test
