// What the conversion commands ask of the media layer: which builder, and
// the request each one fills (shift, aspect, datecode, note, sound rate,
// scene ranges), with a builder table that records the requests.
#include <mutex>

#include "CatalogueFixture.h"
#include "scenes/SceneClass.h"
#include "scenes/WriteScene.h"

namespace tavrel::test {
namespace {

// One recorded call: the builder's registered name and the request it was given.
struct TBuilt {
    QString Builder;
    TConversionRequest Request;
};

// Records each request in the vector shared with the fixture and returns a TFakePipeline, so a
// command runs to completion without converting anything.
class TRecordingBuilder : public TConversionBuilder {
  public:
    TRecordingBuilder(QString name, std::shared_ptr<std::vector<TBuilt>> built)
        : m_name(std::move(name)), m_built(std::move(built)) {}
    // Never fails and never writes the error text, so every command that reaches a builder gets a
    // pipeline.
    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString&) override {
        m_built->push_back({m_name, std::move(request)});
        return std::make_unique<TFakePipeline>(4000000);
    }

  private:
    QString m_name;
    std::shared_ptr<std::vector<TBuilt>> m_built;
};

// Registers each of the twelve builder names with a recorder that logs under that same name, all
// of them writing into one vector.
TMediaServices RecordingMedia(const std::shared_ptr<std::vector<TBuilt>>& built) {
    auto builders = std::make_shared<TConversionBuilders>();
    for (const char* name :
         {"BuildType2To1", "BuildType1To2", "BuildFixType2", "BuildHeaderRewrite", "BuildWav",
          "BuildCutType1", "BuildCutType2", "BuildStandardType2", "BuildStandardType1",
          "BuildOverlayType1", "BuildOverlayType2", "BuildRecompress"})
        builders->Register(QLatin1String(name),
                           std::make_shared<TRecordingBuilder>(QLatin1String(name), built));
    TMediaServices media;
    media.Builders = builders;
    return media;
}

class CatalogueConversionsTest : public CatalogueTest {
  protected:
    // The vector is made in the delegating constructor's argument because the base class is built
    // before any member. The same pointer then goes both into the builders and into built.
    CatalogueConversionsTest()
        : CatalogueConversionsTest(std::make_shared<std::vector<TBuilt>>()) {}
    explicit CatalogueConversionsTest(std::shared_ptr<std::vector<TBuilt>> b)
        : CatalogueTest(RecordingMedia(b)), built(std::move(b)) {}
    std::shared_ptr<std::vector<TBuilt>> built;
};

// Six commands each reach exactly one builder, with the record's path as source and a destination
// named after the source.
TEST_F(CatalogueConversionsTest, EachCommandAsksItsBuilderWithWhatItConfigures) {
    auto type2 = DvRecord("video.avi");
    type2->AudioRate = 32000;
    type2->Standard = 1;
    Select(type2);
    // Each case gives a command, its parameters, the expected builder and the destination name.
    // DecalerHoraire's 0.5 of a day shows as (+12h) in the file name.
    struct Case {
        const char* command;
        QStringList params;
        const char* builder;
        const char* destination;
    } cases[] = {
        {"ConvertirDV1", {}, "BuildType2To1", "video_type1.avi"},
        {"CorrigerType2", {}, "BuildFixType2", "video_fixed.avi"},
        {"DecalerHoraire", {"0.5"}, "BuildHeaderRewrite", "video_(+12h).avi"},
        {"Convertir16x9", {}, "BuildHeaderRewrite", "video_16x9.avi"},
        {"IntroduireDatecode", {"39441.5"}, "BuildHeaderRewrite", "video_datecode.avi"},
        {"ExtraireAudio", {}, "BuildWav", "video.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Cleared per case so built->size() counts only this command's calls.
        built->clear();
        tAbstractCmd* cmd = dm.Find(QLatin1String(c.command));
        ASSERT_NE(cmd, nullptr);
        // Flags are reset before every command so each case starts from the same record state,
        // whatever the previous command changed.
        type2->Is16x9 = false;
        type2->Type2Iavs = true;
        engine.ExecuteCommand(*cmd, c.params);
        // The builder log is read only after the engine reports idle within the wait limit.
        ASSERT_TRUE(engine.WaitUntilIdle(10000));
        ASSERT_EQ(built->size(), 1u) << ErrorTexts().join('\n').toStdString();
        const TConversionRequest& r = built->front().Request;
        EXPECT_EQ(built->front().Builder, c.builder);
        EXPECT_EQ(r.Source, type2->FullName);
        EXPECT_EQ(QFileInfo(r.Destination).fileName(), c.destination);
        // Every conversion carries the record's 32000 Hz sound rate and standard 1 through to the
        // request.
        EXPECT_EQ(r.AudioRate, 32000) << "the sound keeps its rate";
        EXPECT_EQ(r.Standard, 1);
    }
    EXPECT_TRUE(user.Errors.isEmpty()) << ErrorTexts().join('\n').toStdString();
}

TEST_F(CatalogueConversionsTest, HeaderRewritesCarryTheirParameter) {
    auto video = DvRecord("video.avi");
    Select(video);
    // Runs a command and returns its request, or a default-constructed one when no builder was
    // called.
    const auto run = [&](const char* command, const QStringList& params) {
        built->clear();
        Run(command, params);
        return built->empty() ? TConversionRequest{} : built->front().Request;
    };
    EXPECT_DOUBLE_EQ(run("DecalerHoraire", {"-0.25"}).Rewrite.TimeShiftDays, -0.25);
    // An unreadable shift comes out as 0.0.
    EXPECT_DOUBLE_EQ(run("DecalerHoraire", {"n'importe quoi"}).Rewrite.TimeShiftDays, 0.0);
    video->Is16x9 = true;
    // With the record already 16:9, Convertir4x3 sets the aspect explicitly to false rather than
    // leaving it empty.
    EXPECT_EQ(run("Convertir4x3", {}).Rewrite.Aspect16x9, std::optional<bool>(false));

    // A comma is read as the decimal separator, giving 39441.5. One info entry with id IOMB
    // carries the note's text.
    const TConversionRequest datecode = run("IntroduireDatecode", {"39441,5"});
    ASSERT_TRUE(datecode.Rewrite.StartDatecode);
    EXPECT_DOUBLE_EQ(*datecode.Rewrite.StartDatecode, 39441.5);
    ASSERT_EQ(datecode.Info.size(), 1u);
    EXPECT_EQ(datecode.Info[0].Id, "IOMB");
    EXPECT_EQ(QString::fromStdString(datecode.Info[0].Text).left(30),
              "Datecode introduit par Tavrel ");

    // A date that does not read runs nothing and says why.
    user.Errors.clear();
    // Nothing built means the fallback request, whose QString source is empty.
    EXPECT_TRUE(run("IntroduireDatecode", {"hier"}).Source.isEmpty());
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors[0].first.contains("n'est pas une date valide"));
}

// PAL <-> NTSC: the builder of the file's type, the other standard as the
// target, the sound at its own rate, and the recording dates as they are.
TEST_F(CatalogueConversionsTest, StandardConversionsAskForTheOtherStandard) {
    struct Case {
        const char* command;
        int sourceStandard;
        int dvType;
        const char* builder;
        int target;
        const char* destination;
    } cases[] = {
        {"ConvertirNTSC", 0, 2, "BuildStandardType2", 1, "pal_ntsc.avi"},
        {"ConvertirNTSC", 0, 1, "BuildStandardType1", 1, "pal_ntsc.avi"},
        {"ConvertirPal", 1, 2, "BuildStandardType2", 0, "ntsc_pal.avi"},
        {"ConvertirPal", 1, 1, "BuildStandardType1", 0, "ntsc_pal.avi"},
    };
    // Each case clears the list so only its own record is selected. PAL and NTSC swap, and the DV
    // type picks the builder.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " type " + std::to_string(c.dvType));
        list.Clear();
        auto video = DvRecord(c.sourceStandard == 0 ? "pal.avi" : "ntsc.avi");
        video->Standard = c.sourceStandard;
        video->DvType = c.dvType;
        video->Codec = QStringLiteral("dvsd");
        video->AudioRate = 44100;
        video->TimeShift = 0.5;  // a display shift: never written into the frames
        Select(video);
        built->clear();
        Run(c.command);
        ASSERT_EQ(built->size(), 1u) << ErrorTexts().join('\n').toStdString();
        const TConversionRequest& r = built->front().Request;
        EXPECT_EQ(built->front().Builder, c.builder);
        EXPECT_EQ(QFileInfo(r.Destination).fileName(), c.destination);
        EXPECT_EQ(r.Standard, c.target);
        EXPECT_EQ(r.AudioRate, 44100);
        // The record's 0.5 display shift is left out of the request, which carries no shift, no
        // datecode and no aspect.
        EXPECT_EQ(r.Rewrite.TimeShiftDays, 0.0);
        EXPECT_FALSE(r.Rewrite.StartDatecode);
        EXPECT_FALSE(r.Rewrite.Aspect16x9);
    }
    EXPECT_TRUE(user.Errors.isEmpty()) << ErrorTexts().join('\n').toStdString();
}

// The burn-in draws the overlay of the window: its position, alignment,
// font, display rule and duration, border and deinterlacing, with the lines
// of the video; the builder follows the file's type and standard.
TEST_F(CatalogueConversionsTest, IncrusterDrawsTheOverlayOfTheWindowInTheFilesStandard) {
    // Overlay settings read by Incruster for both file types in the loop.
    settings.Set(keys::IncrustX, 500);
    settings.Set(keys::IncrustY, 1200);  // held in the picture
    settings.Set(keys::OverlayAlignment, 3);
    settings.Set(keys::IncrustFontText, QStringLiteral("Arial,auto,bold,#ffff00"));
    settings.Set(keys::WhenIncrust, 2);
    settings.Set(keys::DureeIncrustation, 3);
    settings.Set(keys::BorderSize, 7);  // not one the overlay draws
    settings.Set(keys::Deinterlace, true);
    // Type 1 is tried as NTSC and type 2 as PAL, so both overlay builders and both standards are
    // covered.
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        list.Clear();
        auto video = DvRecord(QStringLiteral("v%1.avi").arg(type));
        video->DvType = type;
        video->Standard = type == 1 ? 1 : 0;
        video->Codec = QStringLiteral("dvsd");
        Select(video);
        built->clear();
        Run("Incruster");
        ASSERT_EQ(built->size(), 1u) << ErrorTexts().join('\n').toStdString();
        EXPECT_EQ(built->front().Builder, type == 2 ? "BuildOverlayType2" : "BuildOverlayType1");
        const TConversionRequest& r = built->front().Request;
        EXPECT_EQ(QFileInfo(r.Destination).fileName(), QStringLiteral("v%1_in.avi").arg(type));
        EXPECT_EQ(r.Standard, type == 1 ? 1 : 0);
        const TBurnIn& b = r.BurnIn;
        EXPECT_NE(b.Lines, nullptr);
        EXPECT_EQ(b.X, 500);
        // The 1200 set for Y reaches the request as 1000.
        EXPECT_EQ(b.Y, 1000);
        EXPECT_EQ(b.Alignment, 3);
        EXPECT_EQ(b.Font, QStringLiteral("Arial,auto,bold,#ffff00"));
        EXPECT_EQ(b.When, 2);
        EXPECT_EQ(b.DurationSeconds, 3);
        // Border size 7 reaches the request as 2.
        EXPECT_EQ(b.BorderSize, 2);
        EXPECT_TRUE(b.Deinterlace);
    }
}

// The DV of the settings: StandardDV 0 PAL else NTSC, iaRatioDV 1 16:9
// else 4:3, FrequenceDV 0 32 kHz, 1 44.1 kHz, else 48 kHz; only for what is
// not DV already.
TEST_F(CatalogueConversionsTest, RecompresserDV2AsksForTheDvOfTheSettings) {
    // A non-DV source whose 22050 Hz sound is replaced by the rate the settings choose.
    auto other = DvRecord("film.avi");
    other->IsDV = false;
    other->DvType = 0;
    other->Codec = QStringLiteral("XVID");
    other->AudioRate = 22050;
    Select(other);
    struct Case {
        int Standard, Ratio, Frequence;
        int ExpectedStandard;
        bool Wide;
        int Rate;
    } cases[] = {{0, 0, 0, 0, false, 32000}, {1, 1, 1, 1, true, 44100}, {2, 2, 2, 1, false, 48000}};
    for (const Case& c : cases) {
        settings.Set(keys::StandardDV, c.Standard);
        settings.Set(keys::RatioDV, c.Ratio);
        settings.Set(keys::FrequenceDV, c.Frequence);
        built->clear();
        Run("RecompresserDV2");
        ASSERT_EQ(built->size(), 1u) << ErrorTexts().join('\n').toStdString();
        EXPECT_EQ(built->front().Builder, "BuildRecompress");
        const TConversionRequest& r = built->front().Request;
        // The destination name does not depend on the settings.
        EXPECT_EQ(QFileInfo(r.Destination).fileName(), QStringLiteral("film_dvtype2.avi"));
        EXPECT_EQ(r.Standard, c.ExpectedStandard);
        EXPECT_EQ(r.Rewrite.Aspect16x9, std::optional<bool>(c.Wide));
        EXPECT_EQ(r.AudioRate, c.Rate);
    }
    // A DV file is not offered.
    bool visible = false;
    bool enabled = true;
    auto dv = DvRecord("dv.avi");
    dm.Find(QStringLiteral("RecompresserDV2"))->FileCondition(dv.get(), visible, enabled);
    EXPECT_FALSE(enabled);
}

// For both DV types a one-scene file is cut, and only the type decides the builder.
TEST_F(CatalogueConversionsTest, TheTypeOfTheFileChoosesTheCutBuilder) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        list.Clear();
        const QString name = QStringLiteral("cut%1.avi").arg(type);
        auto video = DvRecord(name);
        video->DvType = type;
        {
            TwriteScene scn(video->FullName);
            scn.WriteScene(TSceneClass(0, 10));
            ASSERT_TRUE(scn.Close());
        }
        video->HasScn = true;
        Select(video);
        built->clear();
        Run("CutScenes");
        ASSERT_EQ(built->size(), 1u);
        EXPECT_EQ(built->front().Builder, type == 2 ? "BuildCutType2" : "BuildCutType1");
    }
}

// One pass per scene, each with its own frame range and destination; a
// declined first pass leaves the file's other passes theirs.
TEST_F(CatalogueConversionsTest, TheCutRunsOnePassPerSceneOfItsOwnFile) {
    // Writes a scene file with the given first and end frames beside a new record, and marks the
    // record as having one.
    const auto scenes = [&](const QString& name,
                            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
        auto video = DvRecord(name);
        TwriteScene scn(video->FullName);
        for (const auto& [first, end] : ranges) scn.WriteScene(TSceneClass(first, end));
        EXPECT_TRUE(scn.Close());
        video->HasScn = true;
        return video;
    };
    auto a = scenes("a.avi", {{0, 50}, {50, 120}, {120, 260}});
    auto b = scenes("b.avi", {{0, 100}, {100, 260}});
    Select(a);
    Select(b);
    // An existing a_scene_1.avi makes the command ask, and the single Non declines that pass only.
    Touch("a_scene_1.avi");  // the first pass of a is declined
    user.Answers = {TAnswer::Non};
    Run("CutScenes");
    // Five scenes in all with one pass declined: 3 + 2 - 1 = 4 builder calls, in file then scene
    // order.
    ASSERT_EQ(built->size(), 4u) << ErrorTexts().join('\n').toStdString();
    const std::vector<std::tuple<QString, std::uint32_t, std::uint32_t>> expected = {
        {"a_scene_2.avi", 50, 120},
        {"a_scene_3.avi", 120, 260},
        {"b_scene_1.avi", 0, 100},
        {"b_scene_2.avi", 100, 260},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TConversionRequest& r = (*built)[i].Request;
        EXPECT_EQ(QFileInfo(r.Destination).fileName(), std::get<0>(expected[i]));
        // Every cut request holds its scene's frame range.
        ASSERT_TRUE(r.Frames);
        EXPECT_EQ(r.Frames->first, std::get<1>(expected[i]));
        EXPECT_EQ(r.Frames->second, std::get<2>(expected[i]));
    }
}

}  // namespace
}  // namespace tavrel::test
