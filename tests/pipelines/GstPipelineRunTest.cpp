/*
 * Tests TGstPipelineRun, which takes a parsed GStreamer pipeline, plays it at most once through
 * Start with a done callback, and gives failures as French text. The cases cover a normal end of
 * stream, an error posted while playing, and a pipeline that cannot start. They also check the
 * order of the play, stop and finish hooks, and two threads calling Stop at once.
 */
#include "pipelines/GstPipelineRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "filters/gst/OwnElements.h"

namespace tavrel {
namespace {

// Sink takes the reference returned by gst_parse_launch. A parse error is freed and dropped, so
// the run under test meets whatever pipeline, if any, came back.
TElementRef Launch(const char* description) {
    GError* error = nullptr;
    TElementRef pipeline = TElementRef::Sink(gst_parse_launch(description, &error));
    if (error) g_error_free(error);
    return pipeline;
}

// Polls every 10 ms, at most 500 times (about 5 s), and reports whether the value got there.
bool WaitFor(const std::atomic<int>& value, int atLeast) {
    for (int i = 0; i < 500 && value.load() < atLeast; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value.load() >= atLeast;
}

class GstPipelineRunTest : public ::testing::Test {
  protected:
    // The program's own elements are registered before each test, as the run may need them.
    void SetUp() override { ASSERT_TRUE(RegisterOwnElements()); }
};

TEST_F(GstPipelineRunTest, EndOfStreamCallsDoneOnceWithoutError) {
    TGstPipelineRun run(Launch(
        "videotestsrc num-buffers=50 ! video/x-raw,framerate=25/1 ! fakesink name=sink sync=true"));
    // With the clock removed no sink syncs, as the check below shows, so 50 buffers at 25/1 end at
    // once instead of after 2 s.
    run.RemoveClock();
    GstElement* sink = gst_bin_get_by_name(GST_BIN(run.Pipeline()), "sink");
    gboolean sync = TRUE;
    g_object_get(sink, "sync", &sync, nullptr);
    gst_object_unref(sink);
    EXPECT_FALSE(sync) << "no sink waits for a clock";

    std::atomic<int> done{0};
    ASSERT_TRUE(run.Start([&done] { ++done; }));
    ASSERT_TRUE(WaitFor(done, 1));
    // The 50th buffer starts at 49 * 40 ms, which is 19,600,000 in 100 ns units.
    EXPECT_GE(run.PositionHns(), 49 * 400000);
    run.Stop();
    EXPECT_EQ(done.load(), 1);
    EXPECT_TRUE(run.ErrorText().isEmpty());
    // After Stop the run refuses a second Start.
    EXPECT_FALSE(run.Start([&done] { ++done; })) << "a run plays once";
}

TEST_F(GstPipelineRunTest, AnErrorWhilePlayingEndsTheRunWithAFrenchText) {
    TGstPipelineRun run(Launch("fakesrc is-live=true ! fakesink name=sink"));
    std::atomic<int> done{0};
    ASSERT_TRUE(run.Start([&done] { ++done; }));
    GstElement* sink = gst_bin_get_by_name(GST_BIN(run.Pipeline()), "sink");
    GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "bad frame");
    // Posting an error message from the sink mimics an element failing mid-stream. The expected
    // text is the decode error in French, with the element's name and the error's message in
    // brackets.
    gst_element_post_message(sink, gst_message_new_error(GST_OBJECT(sink), error, "detail"));
    g_error_free(error);
    gst_object_unref(sink);
    ASSERT_TRUE(WaitFor(done, 1));
    EXPECT_EQ(run.ErrorText().toStdString(), "Erreur de décodage de la vidéo (sink : bad frame)");
    run.Stop();
    EXPECT_EQ(done.load(), 1);
}

TEST_F(GstPipelineRunTest, APipelineThatCannotPlayIsRefused) {
    TGstPipelineRun run(Launch("filesrc location=/nonexistent/tavrel.avi ! fakesink"));
    std::atomic<int> done{0};
    EXPECT_FALSE(run.Start([&done] { ++done; }));
    // Either French text is accepted for a missing path.
    EXPECT_TRUE(run.ErrorText().startsWith(QStringLiteral("Le fichier est introuvable")) ||
                run.ErrorText().startsWith(QStringLiteral("Impossible d'ouvrir le fichier")))
        << run.ErrorText().toStdString();
    run.Stop();
    EXPECT_EQ(done.load(), 0);
}

TEST_F(GstPipelineRunTest, HooksAroundTheRun) {
    std::vector<std::string> calls;
    {
        TGstPipelineRun run(Launch("fakesrc is-live=true ! fakesink"));
        run.SetOnPlay([&calls] { calls.push_back("play"); });
        run.SetOnStop([&calls] { calls.push_back("stop"); });
        run.SetOnFinish([&calls] { calls.push_back("finish"); });
        ASSERT_TRUE(run.Start([] {}));
        run.Stop();
        // The second Stop adds no hooks: each hook fires once.
        run.Stop();
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"play", "stop", "finish"}));

    // A run never started finishes when it goes, without a stop of the stream.
    calls.clear();
    {
        TGstPipelineRun run(Launch("fakesrc ! fakesink"));
        run.SetOnStop([&calls] { calls.push_back("stop"); });
        run.SetOnFinish([&calls] { calls.push_back("finish"); });
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"finish"}));

    // Stopped before it started: it does not play.
    TGstPipelineRun stopped(Launch("fakesrc ! fakesink"));
    stopped.Stop();
    // A Stop before any Start makes a later Start fail.
    EXPECT_FALSE(stopped.Start([] {}));
}

// Stop from another thread while the run plays and done may be firing.
TEST_F(GstPipelineRunTest, StopFromAnotherThread) {
    for (int i = 0; i < 20; ++i) {
        TGstPipelineRun run(Launch("fakesrc num-buffers=200 ! fakesink"));
        std::atomic<int> done{0};
        ASSERT_TRUE(run.Start([&done] { ++done; }));
        // Two Stops race. done may fire at most once, and it must not fire after both have
        // returned, which the 2 ms wait checks.
        std::thread stopper([&run] { run.Stop(); });
        run.Stop();
        stopper.join();
        const int after = done.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(done.load(), after);
        EXPECT_LE(after, 1);
    }
}

}  // namespace
}  // namespace tavrel
