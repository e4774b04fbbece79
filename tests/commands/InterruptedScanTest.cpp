// Interrupting the scene files (by datecode, by content) or the subtitle
// file at any frame of a real clip leaves the file of the previous run
// exactly as it was: the new file is written aside and put in place only at
// the end of the stream.
#include <sys/stat.h>

#include <QDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "CatalogueFixture.h"
#include "commands/FileNaming.h"
#include "pipelines/GstPipelineRun.h"
#include "scenes/ScnFile.h"
#include "scenes/WriteSrt.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// Stops the run's frames at the null sink once `AtFrame` of them have
// passed the reader, and interrupts the engine there: the stream is held
// until the engine stops the pipeline, so that no end of stream can come.
struct THold {
    int AtFrame = 0;
    std::function<void()> Interrupt;
    std::atomic<int> Frames{0};
};

GstPadProbeReturn OnSinkBuffer(GstPad* pad, GstPadProbeInfo*, gpointer data) {
    auto* hold = static_cast<THold*>(data);
    if (hold->Frames.fetch_add(1) + 1 < hold->AtFrame) return GST_PAD_PROBE_OK;
    if (hold->Frames.load() == hold->AtFrame) hold->Interrupt();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!GST_PAD_IS_FLUSHING(pad) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return GST_PAD_PROBE_DROP;
}

class THoldingBuilder : public TConversionBuilder {
  public:
    THoldingBuilder(TConversionBuilder* real, std::shared_ptr<THold> hold)
        : m_real(real), m_hold(std::move(hold)) {}
    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        std::unique_ptr<TPipelineRun> run = m_real->Build(std::move(request), error);
        auto* gst = dynamic_cast<TGstPipelineRun*>(run.get());
        if (!gst) return run;
        TElementRef sink =
            TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(gst->Pipeline()), "nullrender"));
        TPadRef pad = TPadRef::Adopt(gst_element_get_static_pad(sink.get(), "sink"));
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, OnSinkBuffer, m_hold.get(),
                          nullptr);
        return run;
    }

  private:
    TConversionBuilder* m_real;
    std::shared_ptr<THold> m_hold;
};

TMediaServices HoldingMedia(const std::shared_ptr<THold>& hold) {
    TMediaServices real = GstMediaServices();
    auto builders = std::make_shared<TConversionBuilders>();
    for (const char* name : {"BuildScnByDate", "BuildSrt", "BuildScnByContent"})
        builders->Register(
            QLatin1String(name),
            std::make_shared<THoldingBuilder>(real.Builders->Find(QLatin1String(name)), hold));
    // The real table stays alive with the builders that point into it.
    auto keep = real.Builders;
    real.Builders = std::shared_ptr<const TConversionBuilders>(
        builders.get(), [builders, keep](const TConversionBuilders*) {});
    return real;
}

struct TInterruptCase {
    const char* Command;
    const char* Extension;
};
void PrintTo(const TInterruptCase& c, std::ostream* os) {
    *os << c.Command;
}

class InterruptedScanTest : public CatalogueTest,
                            public ::testing::WithParamInterface<TInterruptCase> {
  protected:
    InterruptedScanTest() : InterruptedScanTest(std::make_shared<THold>()) {}
    explicit InterruptedScanTest(std::shared_ptr<THold> h)
        : CatalogueTest(HoldingMedia(h)), hold(std::move(h)) {
        hold->Interrupt = [this] { engine.InterruptAll(); };
    }
    std::shared_ptr<THold> hold;
};

TEST_P(InterruptedScanTest, ThePreviousFileStaysAsItWas) {
    const TTestClip& clip = TestClip(TTestClipId::ThreeRecordings);
    const QString video = Path(QString::fromUtf8(clip.FileName));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(clip.Path().string()), video));
    const QString output = ChangeFileExtension(video, QLatin1String(GetParam().Extension));

    // A whole run first: the file that must survive the interrupted ones.
    Select(std::make_shared<TAfficherFichier>(video, Analyser(), settings));
    hold->AtFrame = 1 << 30;
    Run(GetParam().Command);
    ASSERT_TRUE(user.Errors.isEmpty()) << ErrorTexts().join('\n').toStdString();
    QFile previous(output);
    ASSERT_TRUE(previous.open(QIODevice::ReadOnly));
    const QByteArray before = previous.readAll();
    previous.close();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(QFile::setPermissions(output, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    const int frames = static_cast<int>(clip.FrameCount());
    for (int at : {1, 2, frames / 3, frames / 2, frames - 1, frames}) {
        SCOPED_TRACE("interrupted at frame " + std::to_string(at));
        hold->AtFrame = at;
        hold->Frames = 0;
        user.Answers = {TAnswer::OuiATous};
        Run(GetParam().Command);
        EXPECT_GE(hold->Frames.load(), at);
        QFile after(output);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(output).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0440u);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(".tmp"),
                  QStringList());
    }
}

INSTANTIATE_TEST_SUITE_P(Scans, InterruptedScanTest,
                         ::testing::Values(TInterruptCase{"CreerScnByDate", ".scn"},
                                           TInterruptCase{"CreerSrt", ".srt"},
                                           TInterruptCase{"CreerScnByContenu", ".scn"}),
                         [](const auto& info) { return std::string(info.param.Command); });

}  // namespace
}  // namespace tavrel::test
