// The scene file by picture content through its real pipeline: videos of
// shots with cuts at known frames (and a fade, a pan, moving pictures
// between them), DV of both standards, interleaved DV and video that is not
// DV at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <mutex>

#include "avi/AviPatch.h"
#include "pipelines/ClipMaker.h"
#include "pipelines/conversions/Builders.h"
#include "support/ContentClips.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

using test::TContentClip;

// What the hooks of a run saw: the cuts in order, the end of the stream
// (-1) after them.
struct TSeen {
    std::mutex Mutex;
    std::vector<std::int64_t> Events;
    void Add(std::int64_t e) {
        std::lock_guard lock(Mutex);
        Events.push_back(e);
    }
};

TConversionRequest Request(const QString& source, const std::shared_ptr<TSeen>& seen) {
    TConversionRequest request;
    request.Source = source;
    request.Content.OnCut = [seen](std::int64_t frame) { seen->Add(frame); };
    request.Content.OnEndOfStream = [seen] {
        seen->Add(-1);
        return QString();
    };
    return request;
}

// Runs the pipeline to its end as the engine does.
bool RunToEnd(TPipelineRun& run) {
    std::promise<void> finished;
    auto future = finished.get_future();
    std::atomic<int> calls{0};
    run.RemoveClock();
    const bool started = run.Start([&] {
        if (calls.fetch_add(1) == 0) finished.set_value();
    });
    const bool done =
        started && future.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    run.Stop();
    return done;
}

class ScnByContent : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    std::vector<std::int64_t> Scan(const QString& video) {
        auto seen = std::make_shared<TSeen>();
        QString error;
        TConversionBuilder* builder = builders->Find(QStringLiteral("BuildScnByContent"));
        EXPECT_NE(builder, nullptr);
        if (!builder) return {};
        auto run = builder->Build(Request(video, seen), error);
        EXPECT_NE(run, nullptr) << error.toStdString();
        if (!run) return {};
        EXPECT_TRUE(RunToEnd(*run));
        EXPECT_TRUE(run->ErrorText().isEmpty()) << run->ErrorText().toStdString();
        std::lock_guard lock(seen->Mutex);
        return seen->Events;
    }

    std::shared_ptr<TConversionBuilders> builders = MakeConversionBuilders();
    QTemporaryDir dir;
};

// Exactly the cuts, then the end after the last frame: the fade, the pan and
// the moving pictures make none.
class ScnByContentOfShots : public ScnByContent,
                            public ::testing::WithParamInterface<TContentClip> {};

TEST_P(ScnByContentOfShots, FindsExactlyTheCuts) {
    const QString video = dir.filePath(QStringLiteral("plans.avi"));
    QString error;
    if (!test::MakeContentClip(GetParam(), video, error)) GTEST_SKIP() << error.toStdString();
    std::vector<std::int64_t> expected(test::kContentCuts.begin(), test::kContentCuts.end());
    expected.push_back(test::kContentFrames);
    expected.push_back(-1);
    EXPECT_EQ(Scan(video), expected);
    // Run again, the same: nothing of one run carries into the next.
    EXPECT_EQ(Scan(video), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ScnByContentOfShots,
                         ::testing::Values(TContentClip::DvPal, TContentClip::DvNtsc,
                                           TContentClip::Mjpeg),
                         [](const auto& info) {
                             switch (info.param) {
                                 case TContentClip::DvPal:
                                     return std::string("DvPal");
                                 case TContentClip::DvNtsc:
                                     return std::string("DvNtsc");
                                 default:
                                     return std::string("Mjpeg");
                             }
                         });

// The program's own clips change their colours where a recording begins:
// each recording is a shot, in every kind of file (type 1 and type 2, PAL
// and NTSC, 16:9, OpenDML, with or without datecode).
class ScnByContentOfClips : public ScnByContent,
                            public ::testing::WithParamInterface<test::TTestClip> {};

TEST_P(ScnByContentOfClips, EachRecordingIsAShot) {
    const test::TTestClip& clip = GetParam();
    std::vector<std::int64_t> expected;
    for (int r = 1; r < clip.RecordingCount(); ++r) expected.push_back(clip.FirstFrame(r));
    expected.push_back(clip.FrameCount());
    expected.push_back(-1);
    EXPECT_EQ(Scan(QString::fromStdString(clip.Path().string())), expected);
}

// The clips whose picture only changes at a new recording: in the flat-colour
// clips every frame is a new picture.
std::vector<test::TTestClip> SteadyClips() {
    std::vector<test::TTestClip> clips;
    for (const test::TTestClip& clip : test::TestClips())
        if (clip.Recipe.Picture != TClipPicture::FlatColours) clips.push_back(clip);
    return clips;
}

INSTANTIATE_TEST_SUITE_P(Clips, ScnByContentOfClips, ::testing::ValuesIn(SteadyClips()),
                         [](const auto& info) {
                             std::string name = info.param.FileName;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Several recordings in interleaved DV.
TEST_F(ScnByContent, EachRecordingOfAType1ClipIsAShot) {
    TClipSpec type1;
    type1.Type = TDvAviType::Type1;
    type1.Recordings = {{std::nullopt, 30}, {std::nullopt, 45}, {std::nullopt, 20}};
    type1.DistinctPictures = 10;
    const QString made = dir.filePath(QStringLiteral("type1.avi"));
    std::string why;
    ASSERT_TRUE(MakeClip(type1, made.toStdString(), why)) << why;
    EXPECT_EQ(Scan(made), (std::vector<std::int64_t>{30, 75, 95, -1}));
}

TEST_F(ScnByContent, AFileWithoutPicturesOrWithPicturesNoDecoderReadsIsRefusedInFrench) {
    // An AVI file of sound alone.
    const QString sound = dir.filePath(QStringLiteral("son.avi"));
    QString error;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                  "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "pcm_s16le", sound});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) GTEST_SKIP() << "no ffmpeg";
    auto seen = std::make_shared<TSeen>();
    auto run =
        builders->Find(QStringLiteral("BuildScnByContent"))->Build(Request(sound, seen), error);
    EXPECT_EQ(run, nullptr);
    EXPECT_EQ(error, QStringLiteral("Le fichier « son.avi » ne contient aucun flux vidéo"));
    EXPECT_TRUE(seen->Events.empty());

    // Pictures of a codec no decoder reads.
    const QString unknown = dir.filePath(QStringLiteral("inconnu.avi"));
    if (!test::MakeContentClip(TContentClip::Mjpeg, unknown, error))
        GTEST_SKIP() << error.toStdString();
    ASSERT_TRUE(PatchAviCodec(std::filesystem::path(unknown.toStdString()),
                              MakeFourCC('Z', 'Q', 'X', '9')));
    run = builders->Find(QStringLiteral("BuildScnByContent"))->Build(Request(unknown, seen), error);
    EXPECT_EQ(run, nullptr);
    EXPECT_EQ(error, QStringLiteral("La vidéo de « inconnu.avi » est dans un format qu'aucun "
                                    "décodeur installé ne sait lire"));
    EXPECT_TRUE(seen->Events.empty());
}

}  // namespace
}  // namespace tavrel
