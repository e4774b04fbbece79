/*
 * Checks the writers that leave text files next to a video, named from its path as Cassette1.srt
 * and Cassette1_scn.txt. TWriteSrt turns a stream of changes to two display lines into numbered
 * SRT cues. The datecode reader feeds such a writer frame by frame once AttachSrtWriter links
 * them. ExportSceneListText writes a commented table of scenes, getting each scene's datecode and
 * timecode from a positioner. TFixedPositioner computes those values from the frame number, so the
 * table's columns can be predicted.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "dv/DvSceneDetect.h"
#include "scenes/ProgramInfo.h"
#include "scenes/SceneList.h"
#include "scenes/ScenePositioner.h"
#include "scenes/TextCodes.h"
#include "scenes/WriteScnText.h"
#include "scenes/WriteSrt.h"
#include "support/DvFrameFactory.h"
#include "support/FrenchSettings.h"

namespace tavrel {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Each line ends with CR LF, the ending both writers use.
QByteArray Lines(std::initializer_list<const char*> lines) {
    QByteArray b;
    for (const char* l : lines) b += QByteArray(l) + "\r\n";
    return b;
}

class WritersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        SetDefaultFormatSettings(test::FrenchFormatSettings());
        video = dir.filePath(QStringLiteral("Cassette1.AVI"));
    }
    QTemporaryDir dir;
    QString video;
};

// Each SubtitleChange closes the open cue at its frame and opens a new one unless both lines are
// empty, so no cue covers frames 75 to 90000. At 25 fps frame 90000 is 3600 s, giving
// 01:00:00,000, and 90010 gives 01:00:00,400; Finish(90011) ends the last cue at ,440. An empty
// line is written as one space, and text is written as UTF-8.
TEST_F(WritersTest, SrtCues) {
    {
        TWriteSrt srt(video, 25);
        srt.SubtitleChange(0, " 14/07/2003", "10:12:43");
        srt.SubtitleChange(25, " 14/07/2003", "10:12:44");
        srt.SubtitleChange(50, " 14/07/2003", "10:12:45");
        srt.SubtitleChange(75, "", "");
        srt.SubtitleChange(90000, "", "0:00:02:17");  // a timecode-only overlay
        srt.SubtitleChange(90010, "Été", "");
        EXPECT_TRUE(srt.Finish(90011));  // the cue still shown at the end
        EXPECT_EQ(srt.CueCount(), 5u);
    }
    EXPECT_EQ(ReadAll(dir.filePath("Cassette1.srt")), Lines({"1",
                                                             "00:00:00,000 --> 00:00:01,000",
                                                             " 14/07/2003",
                                                             "10:12:43",
                                                             "",  //
                                                             "2",
                                                             "00:00:01,000 --> 00:00:02,000",
                                                             " 14/07/2003",
                                                             "10:12:44",
                                                             "",  //
                                                             "3",
                                                             "00:00:02,000 --> 00:00:03,000",
                                                             " 14/07/2003",
                                                             "10:12:45",
                                                             "",  //
                                                             "4",
                                                             "01:00:00,000 --> 01:00:00,400",
                                                             " ",
                                                             "0:00:02:17",
                                                             "",  //
                                                             "5",
                                                             "01:00:00,400 --> 01:00:00,440",
                                                             "\xc3\x89t\xc3\xa9",
                                                             " ",
                                                             ""}));
}

TEST_F(WritersTest, SrtFailuresAreReported) {
    {
        // With rate 0 the failure shows only at Finish, the message mentions the rate, and no file
        // is left behind.
        TWriteSrt srt(video, 0);  // no frame rate: the cue cannot be timed
        srt.SubtitleChange(0, "a", "b");
        EXPECT_FALSE(srt.Finish(10));
        EXPECT_TRUE(srt.ErrorText().contains(QStringLiteral("Fréquence")));
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("Cassette1.srt")));
    // A folder at the .srt path makes construction fail with an error naming the path, and later
    // calls are refused.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Cassette1.srt"));  // a folder in the way
    TWriteSrt blocked(video, 25);
    EXPECT_TRUE(blocked.Failed());
    EXPECT_TRUE(blocked.ErrorText().contains(dir.filePath("Cassette1.srt")));
    blocked.SubtitleChange(0, "a", "b");
    EXPECT_FALSE(blocked.Finish(10));

    // A missing folder is reported and is not created.
    TWriteSrt missing(dir.filePath("absent/video.avi"), 25);
    EXPECT_TRUE(missing.Failed());
    EXPECT_FALSE(QFile::exists(dir.filePath("absent")));
}

// The subtitle command's chain: frames through the datecode reader, whose
// display lines feed the writer.
struct TSubtitleRun {
    test::TStandard standard;
    int framesPerSecond;  // datecode seconds advance every so many frames
    double writerRate;    // 0: taken from the reader
    // Frame duration passed to StartStreaming, in 100-ns units; 0 for the NTSC run.
    std::int64_t capsDurationHns;
    const char* expected;
};

TEST_F(WritersTest, SubtitlesFromTheDatecodeReader) {
    // For PAL, the 10 leading frames last 10 / 25 = 0.4 s and the 60th frame ends the last cue at
    // 2.400 s. For NTSC the times follow 30000/1001 fps, so 10 frames last 0.334 s and 70 frames
    // 2.336 s, even though neither a writer rate nor a caps duration is given.
    const TSubtitleRun runs[] = {
        {test::TStandard::Pal, 25, 25, kFrameDuration625Hns,
         "1\r\n00:00:00,400 --> 00:00:01,000\r\n14/07/2003\r\n10:12:43\r\n\r\n"
         "2\r\n00:00:01,000 --> 00:00:02,000\r\n14/07/2003\r\n10:12:44\r\n\r\n"
         "3\r\n00:00:02,000 --> 00:00:02,400\r\n14/07/2003\r\n10:12:45\r\n\r\n"},
        {test::TStandard::Ntsc, 30, 0, 0,
         "1\r\n00:00:00,334 --> 00:00:01,001\r\n14/07/2003\r\n10:12:43\r\n\r\n"
         "2\r\n00:00:01,001 --> 00:00:02,002\r\n14/07/2003\r\n10:12:44\r\n\r\n"
         "3\r\n00:00:02,002 --> 00:00:02,336\r\n14/07/2003\r\n10:12:45\r\n\r\n"},
    };
    for (const TSubtitleRun& run : runs) {
        TDisplaySettings display;
        display.Regional = std::make_shared<const TFormatSettings>(test::FrenchFormatSettings());
        Tdv_sceneDetect detector(std::make_shared<TOverlayLines>(display));
        // Each run writes Cassette1.srt again and the check reads the whole file, so the second
        // run's output replaces the first.
        auto srt = std::make_shared<TWriteSrt>(video, run.writerRate);
        AttachSrtWriter(detector, srt);

        detector.StartStreaming(run.capsDurationHns);
        // The first 10 frames carry no datecode: the first cue starts after them.
        for (int f = 0; f < 2 * run.framesPerSecond + 10; ++f) {
            test::TFrameSpec recipe;
            recipe.Standard = run.standard;
            if (f >= 10)
                recipe.Datecode = test::Datecode(2003, 7, 14, 10, 12, 43 + f / run.framesPerSecond);
            detector.ProcessSample(test::MakeFrame(recipe));
        }
        // End of stream closes the writer, so the file is complete when it is read.
        detector.EndOfStream();
        EXPECT_FALSE(srt->IsOpen());
        EXPECT_FALSE(srt->Failed()) << srt->ErrorText().toStdString();
        EXPECT_EQ(ReadAll(dir.filePath("Cassette1.srt")).toStdString(), run.expected);
    }
}

// For any frame, returns a datecode one second later per 25 frames from 10:12:45, in days (86400 s
// each), and a timecode whose seconds start at 12 and frames at 5. frame / 25 is integer division
// taken before the day fraction.
class TFixedPositioner : public TScenePositioner {
  public:
    std::optional<TFrameInfo> PositionOn(std::uint32_t frame) override {
        TFrameInfo info;
        info.FrameIndex = frame;
        info.HasDatecode = true;
        info.Datecode = test::DateTimeAt(2003, 7, 14, 10, 12, 45) + frame / 25 / 86400.0;
        info.HasTimecode = true;
        info.Timecode = TTimecode{0, 0, static_cast<std::uint8_t>(12 + frame / 25),
                                  static_cast<std::uint8_t>(5 + frame % 25)};
        return info;
    }
    QImage Picture() override { return {}; }
};

TEST_F(WritersTest, SceneTextExport) {
    TaviFichier record(video, TaviFichier::TUnanalysed{});
    record.Fps = 25;
    TSceneList list;
    auto first = std::make_unique<TSceneClass>(0, 325, &record);
    first->Title = QStringLiteral("Anniversaire, gâteau");
    list.Append(QString(), std::move(first));
    auto second = std::make_unique<TSceneClass>(325, 400, &record);
    second->Subtitle = QStringLiteral("Plage");
    list.Append(QString(), std::move(second));

    TFixedPositioner positioner;
    const auto clock = [] { return test::DateTimeAt(2024, 3, 5, 14, 7, 9); };
    QString error;
    ASSERT_TRUE(ExportSceneListText(video, list, &record, &positioner, TSettings(), &error, clock))
        << error.toStdString();
    // Exporting fills in each scene's details, so DetailsReady turns true.
    EXPECT_TRUE(list.Scene(1).DetailsReady);

    const QByteArray version =
        ("// exportée par Tavrel version " + ProgramVersionText() + " fr").toUtf8();
    // The version text must be three numbers separated by dots.
    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(ProgramVersionText()).hasMatch());
    const QByteArray rule = "//--------------------------------------------------";
    const QByteArray header = Lines(
        {rule.constData(), "// Liste des scènes du fichier:", "//",
         ("// ***   " + video.toLower().toUtf8() + "   ***").constData(), "//", version.constData(),
         "// sous la forme:", "// numéro de scène, début, fin, durée, datecode,timecode, titre",
         "//", rule.constData(), ""});
    const QByteArray footer = Lines(
        {"", rule.constData(), "// Terminé le mardi 5 mars 2024 à 14:07:09", rule.constData()});
    // Each row gives the number padded to three, the first and last frame as h:mm:ss:ff, the
    // duration, then the datecode, timecode, title and subtitle at the first frame. Scene 2 starts
    // at frame 325 = 13 s, so its datecode is 10:12:58 and its timecode seconds are 12 + 13 = 25.
    // The comma in the title is not quoted, the header shows the path in lower case, and the
    // footer shows the clock's time.
    EXPECT_EQ(ReadAll(dir.filePath("Cassette1_scn.txt")).toStdString(),
              (header +
               Lines({"  1, 0:00:00:00, 0:00:12:24, 13.00,  14/07/2003 10:12:45, "
                      "00.00.12.05, Anniversaire, gâteau, ",
                      "  2, 0:00:13:00, 0:00:15:24, 03.00,  14/07/2003 10:12:58, "
                      "00.00.25.05, , Plage"}) +
               footer)
                  .toStdString());

    // Exporting again replaces the file; an empty list gives header and footer.
    TSceneList empty;
    ASSERT_TRUE(
        ExportSceneListText(video, empty, &record, &positioner, TSettings(), &error, clock));
    EXPECT_EQ(ReadAll(dir.filePath("Cassette1_scn.txt")), header + footer);
}

TEST_F(WritersTest, SceneTextFileThatCannotBeCreated) {
    // A folder sits at the Cassette1_scn.txt path, so creation fails even with no record and no
    // positioner.
    ASSERT_TRUE(QDir(dir.path()).mkdir("Cassette1_scn.txt"));
    TSceneList list;
    list.Append(QString(), std::make_unique<TSceneClass>(0, 10));
    QString error;
    EXPECT_FALSE(ExportSceneListText(video, list, nullptr, nullptr, TSettings(), &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Erreur pendant la création d'un fichier scn texte")))
        << error.toStdString();
}

}  // namespace
}  // namespace tavrel
