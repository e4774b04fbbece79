/*
 * Tests the AVI mux element made by kAviMuxFactory in three ways: remuxing test clips through
 * avidemux, pushing hand-built streams through appsrc, and reading the written files back with
 * RIFF walkers, demuxers and the probe helpers. Remux and LinkToMux build a filesrc, avidemux, one
 * queue per stream and the mux, then play to the end. TPausedRemux builds the same chain but stops
 * in PAUSED once every mux input has seen a buffer. AppPipeline links one appsrc per TAppInput to
 * a requested mux pad, and Feed queues every buffer before RunToEnd plays the pipeline. The
 * fixture gives each test a fresh folder, so exact file listings can be checked.
 */
#include "filters/gst/GstAviMux.h"

#include <gst/app/gstappsrc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>

#include "WriterRun.h"
#include "filters/gst/OwnElements.h"
#include "support/DemuxReadBack.h"
#include "support/DvFrameFactory.h"
#include "support/FfProbe.h"
#include "support/MediaInfo.h"
#include "support/RiffWalk.h"
#include "support/SmallDisk.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;
using test::TTestClipId;

// Registers the project's own elements and gives each test an empty folder of its own under the
// system temp directory.
class AviMuxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The pid keeps concurrent runs apart. Parameterised test names contain '/', so it is
        // replaced to keep the path a single folder.
        std::string name = std::string(info->name()) + "-" + std::to_string(getpid());
        std::replace(name.begin(), name.end(), '/', '-');
        m_dir = fs::temp_directory_path() / ("tavrel-avimux-" + name);
        // Clears anything left by an earlier run with the same name, so checks on folder contents
        // such as FolderNames start from nothing.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir;
};

// --- Remuxing a file: avidemux, a queue per stream, the mux ---------------

struct TRemux {
    GstElement* Pipeline = nullptr;
    GstElement* Mux = nullptr;
    // Filled by LinkToMux when a demuxed pad cannot reach the mux; Remux turns a non-empty value
    // into a failed run.
    std::string Error;
};

// pad-added handler for avidemux that gives each new stream a queue and a same-named mux input. A
// video pad whose caps have systemstream=true is a type 1 DV stream, so "video_0" becomes
// "iavs_0", keeping the index after the six-character prefix. Caps come from the current caps, or
// from a query when none are set yet.
void LinkToMux(GstElement*, GstPad* pad, gpointer data) {
    auto* r = static_cast<TRemux*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gboolean system = FALSE;
    gst_structure_get_boolean(s, "systemstream", &system);
    std::string name = GST_PAD_NAME(pad);
    if (name.rfind("video_", 0) == 0 && system) name = "iavs_" + name.substr(6);
    gst_caps_unref(caps);

    GstElement* queue = gst_element_factory_make("queue", nullptr);
    gst_bin_add(GST_BIN(r->Pipeline), queue);
    GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
    GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
    GstPad* muxSink = gst_element_request_pad_simple(r->Mux, name.c_str());
    // If the mux refuses the pad name, nothing is linked and the error is recorded. Otherwise the
    // queue is linked to the mux before the demux pad is linked to the queue.
    if (!muxSink || gst_pad_link(queueSrc, muxSink) != GST_PAD_LINK_OK ||
        gst_pad_link(pad, queueSink) != GST_PAD_LINK_OK)
        r->Error = "cannot link " + name;
    gst_object_unref(queueSink);
    gst_object_unref(queueSrc);
    if (muxSink) gst_object_unref(muxSink);
    // The queue joins a pipeline that is already running, so it must be brought to its parent's
    // state or it would stay in NULL and block the stream.
    gst_element_sync_state_with_parent(queue);
}

// A pipeline that copies every stream of `source` into `destination`;
// `configure` may set the mux up before it plays.
test::TRunEnd Remux(const fs::path& source, const fs::path& destination,
                    const std::function<void(GstElement*)>& configure = {}) {
    // r stays on this stack frame while the pad-added handler holds its address; RunToEnd returns
    // only after the run ends, before r goes out of scope.
    TRemux r;
    r.Pipeline = gst_pipeline_new(nullptr);
    GstElement* src = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make("avidemux", nullptr);
    r.Mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    g_object_set(src, "location", source.c_str(), nullptr);
    g_object_set(r.Mux, "location", destination.c_str(), nullptr);
    // Runs before the mux is added and the pipeline plays, so properties such as riff-size-limit
    // and INFO entries apply from the first byte written.
    if (configure) configure(r.Mux);
    gst_bin_add_many(GST_BIN(r.Pipeline), src, demux, r.Mux, nullptr);
    gst_element_link(src, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(LinkToMux), &r);
    test::TRunEnd end = test::RunToEnd(r.Pipeline);
    gst_object_unref(r.Pipeline);
    // A link failure overrides whatever the run reported: Eos is cleared and the message goes into
    // French, the field the tests print.
    if (!r.Error.empty()) {
        end.Eos = false;
        end.French = r.Error;
    }
    return end;
}

// Concatenates a stream's buffers so sound can be compared byte for byte however the two files
// split it into chunks.
TBytes Joined(const test::TDemuxedStream& s) {
    TBytes all;
    for (const auto& b : s.Data) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Every stream of `copy` holds what the same stream of `original` holds:
// the frames one by one, the sound sample for sample.
void ExpectSameStreams(const fs::path& original, const fs::path& copy) {
    const test::TDemuxResult a = test::DemuxAvi(original);
    const test::TDemuxResult b = test::DemuxAvi(copy);
    ASSERT_TRUE(a.Ok) << a.Error;
    ASSERT_TRUE(b.Ok) << b.Error;
    ASSERT_EQ(a.Streams.size(), b.Streams.size());
    for (const test::TDemuxedStream& s : a.Streams) {
        SCOPED_TRACE(s.Pad);
        const test::TDemuxedStream* t = b.Find(s.Pad);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Caps, s.Caps);
        // DV is compared buffer by buffer because each buffer is one frame; other media are
        // compared joined, since chunk boundaries may differ between the files.
        if (s.Media == "video/x-dv") {
            ASSERT_EQ(t->Data.size(), s.Data.size());
            for (std::size_t i = 0; i < s.Data.size(); ++i)
                ASSERT_TRUE(t->Data[i] == s.Data[i]) << "frame " << i;
        } else {
            EXPECT_TRUE(Joined(*t) == Joined(s));
        }
    }
}

class AviMuxClip : public AviMuxTest, public ::testing::WithParamInterface<TTestClipId> {};

TEST_P(AviMuxClip, CopiesEveryFrameAndSampleIntoAFileOtherProgramsRead) {
    const test::TTestClip& clip = test::TestClip(GetParam());
    const fs::path copy = m_dir / "copy.avi";
    const test::TRunEnd end = Remux(clip.Path(), copy);
    ASSERT_TRUE(end.Eos) << end.French;
    EXPECT_EQ(test::FolderNames(m_dir), std::vector<std::string>{"copy.avi"});
    // The engine's progress: the media time written, at the end the whole clip.
    const double frameSeconds = clip.Ntsc() ? 1001.0 / 30000 : 1.0 / 25;
    EXPECT_NEAR(end.PositionNs / 1e9, clip.FrameCount() * frameSeconds, 0.001);

    ExpectSameStreams(clip.Path(), copy);

    test::TRiffFile f(copy);
    ASSERT_TRUE(f.Ok()) << f.Error();
    const auto strls = f.StreamLists();
    // One stream list for the video, plus one for each separate sound stream; type 1 clips have
    // their sound inside the frames.
    ASSERT_EQ(strls.size(), std::size_t(1 + clip.AudioStreams()));
    // Offsets into the video strh follow the AVI stream header: fccType at 0, fccHandler at 4,
    // dwScale at 20, dwRate at 24 and dwLength at 32.
    const std::uint64_t vh = strls[0]->Child("strh")->DataOffset();
    EXPECT_EQ(f.Fourcc(vh), clip.DvType() == 1 ? "iavs" : "vids");
    EXPECT_EQ(f.Fourcc(vh + 4), "dvsd");
    EXPECT_EQ(f.U32(vh + 20), clip.Ntsc() ? 1001u : 1u);
    EXPECT_EQ(f.U32(vh + 24), clip.Ntsc() ? 30000u : 25u);
    EXPECT_EQ(f.U32(vh + 32), std::uint32_t(clip.FrameCount()));

    // Other programs see in the copy what they see in the clip (for type 1,
    // the sound they find inside the frames).
    const test::TFfProbe probe = test::RunFfProbe(copy, true);
    const test::TFfProbe before = test::RunFfProbe(clip.Path(), true);
    // Both probe runs must be available; otherwise the test fails with both errors rather than
    // skipping.
    if (probe.Available && before.Available) {
        EXPECT_EQ(probe.Format.at("format_name"), "avi");
        EXPECT_EQ(probe.Get(0, "codec_name"), "dvvideo");
        EXPECT_EQ(probe.Get(0, "nb_read_packets"), std::to_string(clip.FrameCount()));
        ASSERT_EQ(probe.Streams.size(), before.Streams.size());
        for (std::size_t s = 0; s < probe.Streams.size(); ++s)
            for (const char* field : {"codec_name", "sample_rate", "channels", "nb_read_packets"})
                EXPECT_EQ(probe.Get(s, field), before.Get(s, field)) << s << " " << field;
        // A type 2 copy must expose exactly the clip's separate sound streams; for type 1, the
        // copy must show as many as the probe finds in the original.
        EXPECT_EQ(probe.Count("audio"),
                  clip.DvType() == 2 ? clip.AudioStreams() : before.Count("audio"));
    } else {
        ADD_FAILURE() << probe.Error << before.Error;
    }
    const test::TMediaInfo info = test::RunMediaInfo(copy);
    const test::TMediaInfo infoBefore = test::RunMediaInfo(clip.Path());
    if (info.Available && infoBefore.Available) {
        EXPECT_EQ(info.Get("Video", "Format"), "DV");
        EXPECT_EQ(info.Get("Video", "FrameCount"), std::to_string(clip.FrameCount()));
        EXPECT_EQ(info.Get("Video", "Standard"), clip.Ntsc() ? "NTSC" : "PAL");
        EXPECT_EQ(info.Get("Video", "DisplayAspectRatio"), clip.Wide() ? "1.778" : "1.333");
        EXPECT_EQ(info.Count("Audio"), infoBefore.Count("Audio"));
        for (int a = 0; a < info.Count("Audio"); ++a)
            EXPECT_EQ(info.Get("Audio", "SamplingRate", a),
                      infoBefore.Get("Audio", "SamplingRate", a));
    } else {
        ADD_FAILURE() << info.Error << infoBefore.Error;
    }
}

// The name generator drops the last four characters, the file extension, and turns every
// non-alphanumeric character into '_', since gtest parameter names allow only letters, digits and
// underscores; for example "a-b.avi" becomes "a_b".
INSTANTIATE_TEST_SUITE_P(
    Clips, AviMuxClip,
    ::testing::Values(TTestClipId::Type1Ntsc43, TTestClipId::Type1Pal169, TTestClipId::Type2Pal43,
                      TTestClipId::Type2TwoAudio, TTestClipId::OpenDml, TTestClipId::Silent),
    [](const auto& info) {
        std::string name = test::TestClip(info.param).FileName;
        name.resize(name.size() - 4);
        std::replace_if(
            name.begin(), name.end(),
            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(AviMuxTest, WritesOpenDmlRiffsAndTheInfoNote) {
    const test::TTestClip& clip = test::TestClip(TTestClipId::Type2Pal43);
    const fs::path copy = m_dir / "copy.avi";
    const test::TRunEnd end = Remux(clip.Path(), copy, [](GstElement* mux) {
        // A limit of 1 << 20 = 1,048,576 bytes per RIFF forces the roughly 11 MB copy into OpenDML
        // AVIX extensions.
        g_object_set(mux, "riff-size-limit", guint64(1) << 20, nullptr);
        EXPECT_TRUE(
            SetAviMuxInfo(mux, {{"IOMB", "Datecode introduit le 12/03/2024"}, {"ISFT", "Tavrel"}}));
    });
    ASSERT_TRUE(end.Eos) << end.French;
    ExpectSameStreams(clip.Path(), copy);

    test::TRiffFile f(copy);
    ASSERT_TRUE(f.Ok()) << f.Error();
    EXPECT_GE(f.Riffs().size(), 8u);  // 11 MB in RIFFs of 1 MiB
    // A chunk's Size excludes its 8-byte id and size header, so adding 8 gives the whole RIFF on
    // disk.
    for (const auto& riff : f.Riffs()) EXPECT_LE(riff.Size + 8u, 1u << 20);
    const test::TRiffChunk* info = f.Riffs()[0].Child("LIST", "INFO");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->Children.size(), 2u);
    EXPECT_EQ(info->Children[0].Id, "IOMB");
    const std::string note = "Datecode introduit le 12/03/2024";
    const TBytes text = f.Read(info->Children[0].DataOffset(), info->Children[0].Size);
    // The note is stored with a terminating NUL, so the chunk is one byte longer than the text.
    EXPECT_EQ(std::string(text.begin(), text.end()), note + '\0');
    EXPECT_EQ(info->Children[1].Id, "ISFT");

    const test::TMediaInfo mi = test::RunMediaInfo(copy);
    // Unlike the clip test, missing external tools only skip these checks here.
    if (mi.Available) {
        EXPECT_EQ(mi.Get("General", "Format_Profile"), "OpenDML");
        EXPECT_EQ(mi.Get("Video", "FrameCount"), std::to_string(clip.FrameCount()));
    }
    const test::TFfProbe probe = test::RunFfProbe(copy, true);
    if (probe.Available) {
        EXPECT_EQ(probe.Get(0, "nb_read_packets"), std::to_string(clip.FrameCount()));
    }

    // Only a mux takes entries, and only entries an INFO list can hold.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    EXPECT_FALSE(SetAviMuxInfo(queue, {{"IOMB", "x"}}));
    gst_object_unref(queue);
    GstElement* mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    EXPECT_FALSE(SetAviMuxInfo(mux, {{"IOM", "x"}}));
    EXPECT_FALSE(SetAviMuxInfo(mux, {{"IOMB", std::string(70000, 'x')}}));
    gst_object_unref(mux);
}

// A paused remux pipeline whose mux has received a first buffer on every
// input: what a builder hands the engine.
struct TPausedRemux {
    // The remux pipeline itself; its destructor releases it.
    TRemux R;
    // Atomic because the probes increment it on streaming threads while the constructor polls it
    // from the test thread.
    std::atomic<int> Arrived{0};  // inputs that have seen a buffer
    // Guards Seen, which can be touched by several streaming threads at once.
    std::mutex Mutex;
    std::vector<GstPad*> Seen;

    // Buffer probe on a mux input. It counts each pad only the first time it passes a buffer, so
    // later buffers on the same pad do not raise Arrived. GST_PAD_PROBE_OK lets every buffer
    // through unchanged.
    static GstPadProbeReturn OnBuffer(GstPad* pad, GstPadProbeInfo*, gpointer data) {
        auto* self = static_cast<TPausedRemux*>(data);
        std::lock_guard lock(self->Mutex);
        if (std::find(self->Seen.begin(), self->Seen.end(), pad) == self->Seen.end()) {
            self->Seen.push_back(pad);
            ++self->Arrived;
        }
        return GST_PAD_PROBE_OK;
    }
    // Attached to the mux's pad-added, so every input that LinkToMux requests gets the probe
    // before data can reach it.
    static void OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnBuffer, data, nullptr);
    }

    TPausedRemux(const fs::path& source, const fs::path& destination, int inputs) {
        R.Pipeline = gst_pipeline_new(nullptr);
        GstElement* src = gst_element_factory_make("filesrc", nullptr);
        GstElement* demux = gst_element_factory_make("avidemux", nullptr);
        R.Mux = gst_element_factory_make(kAviMuxFactory, nullptr);
        g_object_set(src, "location", source.c_str(), nullptr);
        g_object_set(R.Mux, "location", destination.c_str(), nullptr);
        // Must be connected before demux pads appear, because LinkToMux requests the mux pads as
        // soon as avidemux adds its own.
        g_signal_connect(R.Mux, "pad-added", G_CALLBACK(OnPadAdded), this);
        gst_bin_add_many(GST_BIN(R.Pipeline), src, demux, R.Mux, nullptr);
        gst_element_link(src, demux);
        g_signal_connect(demux, "pad-added", G_CALLBACK(LinkToMux), &R);
        gst_element_set_state(R.Pipeline, GST_STATE_PAUSED);
        // Blocks until the state change completes, which in PAUSED means prerolled.
        gst_element_get_state(R.Pipeline, nullptr, nullptr, GST_CLOCK_TIME_NONE);
        // Waits, without judging the time it takes, for a buffer on every input.
        for (int i = 0; i < 6000 && Arrived < inputs; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TPausedRemux() { gst_object_unref(R.Pipeline); }
};

TEST_F(AviMuxTest, APausedPipelineWritesNothingYetAndTakesItsNoteUntilItPlays) {
    const test::TTestClip& clip = test::TestClip(TTestClipId::Type2TwoAudio);
    const fs::path copy = m_dir / "copy.avi";
    // Three inputs: the video and the clip's two sound streams.
    TPausedRemux paused(clip.Path(), copy, 3);
    ASSERT_EQ(paused.Arrived, 3);
    // Even with buffers at every input, a paused mux has created nothing in the folder yet.
    EXPECT_TRUE(fs::is_empty(m_dir));
    // Entries set while paused must still reach the file's INFO list once the pipeline plays.
    EXPECT_TRUE(SetAviMuxInfo(paused.R.Mux, {{"IOMB", "note"}}));
    const test::TRunEnd end = test::RunToEnd(paused.R.Pipeline);
    ASSERT_TRUE(end.Eos) << end.French;
    ExpectSameStreams(clip.Path(), copy);
    test::TRiffFile f(copy);
    const test::TRiffChunk* info = f.Riffs()[0].Child("LIST", "INFO");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Children[0].Id, "IOMB");
}

TEST_F(AviMuxTest, ASeekGivenToThePipelineWritesTheRangeItAsks) {
    const test::TTestClip& clip = test::TestClip(TTestClipId::Type2Pal43);
    const fs::path copy = m_dir / "range.avi";
    // Two inputs: video and one sound stream.
    TPausedRemux paused(clip.Path(), copy, 2);
    ASSERT_EQ(paused.Arrived, 2);
    // Frames 25 to 49: the way a scene is cut.
    ASSERT_TRUE(
        gst_element_seek(paused.R.Pipeline, 1.0, GST_FORMAT_TIME,
                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                         GST_SEEK_TYPE_SET, GST_SECOND, GST_SEEK_TYPE_SET, 2 * GST_SECOND));
    const test::TRunEnd end = test::RunToEnd(paused.R.Pipeline);
    ASSERT_TRUE(end.Eos) << end.French;
    // The reported position ends at the seek's stop time, not at the clip's length.
    EXPECT_EQ(end.PositionNs, 2 * GST_SECOND);

    const test::TDemuxResult source = test::DemuxAvi(clip.Path());
    const test::TDemuxResult range = test::DemuxAvi(copy);
    ASSERT_TRUE(source.Ok && range.Ok) << source.Error << range.Error;
    const auto& frames = range.Find("video_0")->Data;
    // At 25 frames per second, 1 s to 2 s covers frames 25 to 49, which is 25 frames.
    ASSERT_EQ(frames.size(), 25u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_TRUE(frames[i] == source.Find("video_0")->Data[25 + i]) << i;
    // One second of 48 kHz sound at 4 bytes per sample frame is 48000 × 4 = 192000 bytes.
    EXPECT_EQ(range.Find("audio_0")->Bytes, 48000u * 4);
}

TEST_F(AviMuxTest, InputsAreThoseOfAType1OrAType2File) {
    GstElement* mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    ASSERT_NE(mux, nullptr);
    GstElementFactory* factory = gst_element_get_factory(mux);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "Ombrix AVI Mux");
    // Rank NONE keeps autoplugging elements such as decodebin from ever choosing this mux.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);

    // Returns the granted pad's name, or "" when the mux refuses. mux is captured by reference, so
    // the second mux assigned below is the one used afterwards.
    auto request = [&mux](const char* name) {
        GstPad* pad = gst_element_request_pad_simple(mux, name);
        std::string got = pad ? GST_PAD_NAME(pad) : "";
        if (pad) gst_object_unref(pad);
        return got;
    };
    EXPECT_EQ(request("video_%u"), "video_0");
    EXPECT_EQ(request("video_%u"), "");  // one picture
    EXPECT_EQ(request("iavs_%u"), "");   // not beside a DV video stream
    // An explicit audio_1 is granted, and the following audio_%u takes the next number, audio_2.
    EXPECT_EQ(request("audio_1"), "audio_1");
    EXPECT_EQ(request("audio_%u"), "audio_2");
    for (int i = 3; i <= 9; ++i) EXPECT_EQ(request("audio_%u"), "audio_" + std::to_string(i));
    EXPECT_EQ(request("audio_%u"), "");  // nine sound streams at most
    gst_object_unref(mux);

    mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    // A fresh mux accepts a type 1 input, after which it refuses separate sound and DV video
    // alike.
    EXPECT_EQ(request("iavs_%u"), "iavs_0");
    EXPECT_EQ(request("audio_%u"), "");  // type 1 has its sound in its frames
    EXPECT_EQ(request("video_%u"), "");
    gst_object_unref(mux);
}

// --- Streams pushed by the test, each by a thread of its own ---------------

struct TAppInput {
    // The mux pad name requested for this input, such as "video_0".
    std::string Pad;  // of the mux
    // Set on the appsrc before linking; when empty the source announces no format at all.
    std::string Caps;
    std::vector<TBytes> Buffers;
    std::vector<GstClockTime> Times;  // PTS of each buffer
    // Given to every buffer of the input.
    GstClockTime BufferDuration = 0;
    // When false the source is left open, so the run never ends by itself.
    bool EndOfStream = true;
    // Caps given before the buffer of that index, when the stream changes.
    std::size_t NewCapsAt = 0;
    std::string NewCaps;
};

GstElement* AppPipeline(const fs::path& destination, std::vector<TAppInput>& inputs,
                        std::vector<GstElement*>& sources, GstElement** muxOut) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* mux = gst_element_factory_make(kAviMuxFactory, nullptr);
    g_object_set(mux, "location", destination.c_str(), nullptr);
    gst_bin_add(GST_BIN(pipeline), mux);
    for (TAppInput& in : inputs) {
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        // Time-format sources with max-bytes 0, meaning an unbounded queue, so Feed can push every
        // buffer before the pipeline plays without blocking.
        g_object_set(src, "format", GST_FORMAT_TIME, "max-bytes", guint64(0), nullptr);
        if (!in.Caps.empty()) {
            GstCaps* caps = gst_caps_from_string(in.Caps.c_str());
            gst_app_src_set_caps(GST_APP_SRC(src), caps);
            gst_caps_unref(caps);
        }
        gst_bin_add(GST_BIN(pipeline), src);
        GstPad* srcPad = gst_element_get_static_pad(src, "src");
        GstPad* muxPad = gst_element_request_pad_simple(mux, in.Pad.c_str());
        // A refused pad is reported per input; the source is still added so indices in sources
        // match inputs.
        EXPECT_NE(muxPad, nullptr) << in.Pad;
        if (muxPad) {
            EXPECT_EQ(gst_pad_link(srcPad, muxPad), GST_PAD_LINK_OK);
            gst_object_unref(muxPad);
        }
        gst_object_unref(srcPad);
        sources.push_back(src);
    }
    *muxOut = mux;
    return pipeline;
}

// Queues each input's buffers, input after input, into its appsrc, then sends end of stream where
// asked. Each source later streams on its own thread, so the mux sees the inputs arrive at their
// own pace. Buffers are copied from the vectors, and the appsrc takes ownership of each pushed
// buffer.
void Feed(std::vector<TAppInput>& inputs, std::vector<GstElement*>& sources) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        TAppInput& in = inputs[i];
        for (std::size_t k = 0; k < in.Buffers.size(); ++k) {
            if (!in.NewCaps.empty() && k == in.NewCapsAt) {
                GstCaps* caps = gst_caps_from_string(in.NewCaps.c_str());
                gst_app_src_set_caps(GST_APP_SRC(sources[i]), caps);
                gst_caps_unref(caps);
            }
            GstBuffer* b = gst_buffer_new_memdup(in.Buffers[k].data(), in.Buffers[k].size());
            GST_BUFFER_PTS(b) = in.Times[k];
            GST_BUFFER_DURATION(b) = in.BufferDuration;
            gst_app_src_push_buffer(GST_APP_SRC(sources[i]), b);
        }
        if (in.EndOfStream) gst_app_src_end_of_stream(GST_APP_SRC(sources[i]));
    }
}

// A PAL DV frame whose datecode and timecode follow its index; for example, index 37 gets timecode
// 0:0:1:12. Bytes 2000 to 2003 then hold the index little-endian, so that 37 writes 37, 0, 0, 0
// and every frame differs from the others.
TBytes Frame(int index) {
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2011, 4, 2, 15, 0, index / 25);
    recipe.Timecode = TTimecode{0, 0, static_cast<std::uint8_t>(index / 25),
                                static_cast<std::uint8_t>(index % 25)};
    TBytes frame = test::MakeFrame(recipe);
    for (int i = 0; i < 4; ++i) frame[2000 + i] = static_cast<std::uint8_t>(index >> (8 * i));
    return frame;
}

// Deterministic filler where byte i is (seed × 13 + i × 7) truncated to 8 bits; for example, seed
// 1 and i = 2 give 27. Different seeds make buffers distinguishable.
TBytes Pcm(std::size_t bytes, int seed) {
    TBytes b(bytes);
    for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(seed * 13 + i * 7);
    return b;
}

// 50 PAL frames (one of them cut short), 48 kHz sound in buffers of 10 ms
// and 32 kHz sound in buffers of 100 ms that ends after one second.
std::vector<TAppInput> TwoSoundsAtTheirOwnPace() {
    std::vector<TAppInput> inputs(3);
    TAppInput& video = inputs[0];
    video.Pad = "video_0";
    video.Caps =
        "video/x-dv, systemstream=(boolean)false, width=720, height=576, "
        "framerate=(fraction)25/1";
    // 40 ms per PAL frame, so the 50 frames last 2 s.
    video.BufferDuration = GST_SECOND / 25;
    for (int i = 0; i < 50; ++i) {
        video.Buffers.push_back(Frame(i));
        // Frame 17 is truncated to 100000 bytes; the mux must store it exactly as received.
        if (i == 17) video.Buffers.back().resize(100000);  // damaged: written as it is
        video.Times.push_back(i * GST_SECOND / 25);
    }
    TAppInput& first = inputs[1];
    first.Pad = "audio_0";
    first.Caps = "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, channels=2";
    first.BufferDuration = GST_SECOND / 100;
    for (int i = 0; i < 200; ++i) {
        // 480 sample frames × 4 bytes = 1920 bytes is 10 ms at 48 kHz; 200 buffers last 2 s.
        first.Buffers.push_back(Pcm(480 * 4, i));
        first.Times.push_back(i * GST_SECOND / 100);
    }
    TAppInput& second = inputs[2];
    second.Pad = "audio_1";
    second.Caps = "audio/x-raw, format=S16LE, layout=interleaved, rate=32000, channels=2";
    second.BufferDuration = GST_SECOND / 10;
    for (int i = 0; i < 10; ++i) {
        // 3200 sample frames × 4 bytes is 100 ms at 32 kHz; 10 buffers last 1 s, half as long as
        // the video.
        second.Buffers.push_back(Pcm(3200 * 4, 1000 + i));
        second.Times.push_back(i * GST_SECOND / 10);
    }
    return inputs;
}

TEST_F(AviMuxTest, InterleavesStreamsThatComeAtTheirOwnPaceInTimeOrder) {
    std::vector<TAppInput> inputs = TwoSoundsAtTheirOwnPace();
    const fs::path path = m_dir / "paced.avi";
    std::vector<GstElement*> sources;
    GstElement* mux = nullptr;
    GstElement* pipeline = AppPipeline(path, inputs, sources, &mux);
    Feed(inputs, sources);
    const test::TRunEnd end = test::RunToEnd(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(end.Eos) << end.French;
    // The end position is that of the longest input, 2 s for both the video and the 48 kHz sound.
    EXPECT_EQ(end.PositionNs, 2 * GST_SECOND);

    // In the file: each stream whole, and the chunks in the order they play.
    test::TRiffFile f(path);
    ASSERT_TRUE(f.Ok()) << f.Error();
    // Index 0 is unused, because video start times come from the frame index instead.
    const std::uint32_t rates[] = {0, 48000, 32000};
    struct TPlaced {
        std::uint64_t Offset;
        double Start;
        int Stream;
    };
    std::vector<TPlaced> placed;
    for (int s = 0; s < 3; ++s) {
        const auto chunks = f.MoviChunks(s);
        ASSERT_EQ(chunks.size(), inputs[s].Buffers.size()) << s;
        std::vector<test::TIndexedChunk> odml;
        std::string why;
        // The OpenDML index must lead to exactly the chunks found by walking movi.
        ASSERT_TRUE(f.FollowOdmlIndex(s, odml, why)) << why;
        EXPECT_EQ(odml, chunks);
        std::uint64_t samples = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_TRUE(f.Read(chunks[i].DataOffset, chunks[i].Size) == inputs[s].Buffers[i])
                << s << "/" << i;
            // A sound chunk starts at the sample frames written before it divided by the rate; for
            // example, the fourth 32 kHz chunk starts at 3 × 3200 / 32000 = 0.3 s.
            const double start = s == 0 ? i / 25.0 : double(samples) / rates[s];
            samples += chunks[i].Size / 4;
            placed.push_back({chunks[i].DataOffset, start, s});
        }
    }
    // After sorting by file offset, start times must never go down, which means chunks are laid
    // out in playing order. The 1e-9 tolerance covers floating-point rounding.
    std::sort(placed.begin(), placed.end(),
              [](const TPlaced& a, const TPlaced& b) { return a.Offset < b.Offset; });
    for (std::size_t i = 1; i < placed.size(); ++i)
        ASSERT_LE(placed[i - 1].Start, placed[i].Start + 1e-9)
            << "stream " << placed[i].Stream << " at " << placed[i].Offset;

    const test::TDemuxResult r = test::DemuxAvi(path);
    ASSERT_TRUE(r.Ok) << r.Error;
    ASSERT_EQ(r.Streams.size(), 3u);
    EXPECT_EQ(r.Find("video_0")->Buffers, 50);
    EXPECT_EQ(r.Find("audio_1")->Rate, 32000);
    // One second of 32 kHz sound: 32000 × 4 = 128000 bytes.
    EXPECT_EQ(r.Find("audio_1")->Bytes, 32000u * 4);
    const test::TFfProbe probe = test::RunFfProbe(path, true);
    if (probe.Available) {
        EXPECT_EQ(probe.Get(0, "nb_read_packets"), "50");
        EXPECT_EQ(probe.Get(2, "sample_rate"), "32000");
    }
}

TEST_F(AviMuxTest, AnInputWithoutAnyBufferHoldsNothingBack) {
    std::vector<TAppInput> inputs = TwoSoundsAtTheirOwnPace();
    // The source still gets its caps and its end of stream, so the mux knows the format but
    // receives no data.
    inputs[2].Buffers.clear();  // a second sound stream that says its format and ends
    inputs[2].Times.clear();
    const fs::path path = m_dir / "silent-second.avi";
    std::vector<GstElement*> sources;
    GstElement* mux = nullptr;
    GstElement* pipeline = AppPipeline(path, inputs, sources, &mux);
    Feed(inputs, sources);
    const test::TRunEnd end = test::RunToEnd(pipeline);
    gst_object_unref(pipeline);
    ASSERT_TRUE(end.Eos) << end.French;

    // The stream stays, with one sample frame of silence: readers drop a
    // stream without any chunk (and avidemux then fails an assertion).
    test::TRiffFile f(path);
    ASSERT_TRUE(f.Ok()) << f.Error();
    ASSERT_EQ(f.StreamLists().size(), 3u);
    const auto chunks = f.MoviChunks(2);
    ASSERT_EQ(chunks.size(), 1u);
    // The single chunk is one stereo 16-bit sample frame of silence: four zero bytes.
    EXPECT_EQ(f.Read(chunks[0].DataOffset, chunks[0].Size), TBytes(4, 0));
    // Counts critical messages in the GStreamer-Base log domain while the file is demuxed; the
    // handler is removed right after, so other tests are unaffected.
    int criticals = 0;
    const guint handler = g_log_set_handler(
        "GStreamer-Base", G_LOG_LEVEL_CRITICAL,
        [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); },
        &criticals);
    const test::TDemuxResult r = test::DemuxAvi(path);
    g_log_remove_handler("GStreamer-Base", handler);
    EXPECT_EQ(criticals, 0);
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.Streams.size(), 3u);
    EXPECT_EQ(r.Find("video_0")->Buffers, 50);
    const test::TFfProbe probe = test::RunFfProbe(path, true);
    if (probe.Available) {
        EXPECT_EQ(probe.Streams.size(), 3u);
        EXPECT_EQ(probe.Get(0, "nb_read_packets"), "50");
    }
    const test::TMediaInfo info = test::RunMediaInfo(path);
    if (info.Available) {
        EXPECT_EQ(info.Get("Video", "FrameCount"), "50");
    }
}

TEST_F(AviMuxTest, AFailedOrUnfinishedRunLeavesNothingUnderTheDestinationsName) {
    const fs::path path = m_dir / "copy.avi";
    // Checks the folder holds only copy.avi and that it still contains the earlier text, so a
    // failed run neither replaced nor added anything.
    auto previousKept = [&] {
        EXPECT_EQ(test::FolderNames(m_dir), std::vector<std::string>{"copy.avi"});
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the previous file");
    };
    {
        std::ofstream old(path, std::ios::binary);
        old << "the previous file";
    }

    // A sound input that never says what it carries.
    {
        std::vector<TAppInput> inputs = TwoSoundsAtTheirOwnPace();
        // No caps and no buffers: the third input only ends.
        inputs[2].Caps.clear();
        inputs[2].Buffers.clear();
        inputs[2].Times.clear();
        std::vector<GstElement*> sources;
        GstElement* mux = nullptr;
        GstElement* pipeline = AppPipeline(path, inputs, sources, &mux);
        Feed(inputs, sources);
        const test::TRunEnd end = test::RunToEnd(pipeline);
        gst_object_unref(pipeline);
        EXPECT_TRUE(end.Error);
        // rfind with position 0 returning 0 means the message begins with this text.
        EXPECT_EQ(end.French.rfind("Erreur d'écriture du fichier AVI", 0), 0u) << end.French;
        EXPECT_NE(end.French.find("jamais annoncé son format"), std::string::npos) << end.French;
        previousKept();
    }

    // A sound stream whose format changes: a file describes one per stream.
    {
        std::vector<TAppInput> inputs = TwoSoundsAtTheirOwnPace();
        // The 32 kHz stream switches to 44.1 kHz at its sixth buffer.
        inputs[2].NewCapsAt = 5;
        inputs[2].NewCaps = "audio/x-raw, format=S16LE, layout=interleaved, rate=44100, channels=2";
        std::vector<GstElement*> sources;
        GstElement* mux = nullptr;
        GstElement* pipeline = AppPipeline(path, inputs, sources, &mux);
        Feed(inputs, sources);
        const test::TRunEnd end = test::RunToEnd(pipeline);
        gst_object_unref(pipeline);
        EXPECT_TRUE(end.Error);
        EXPECT_NE(end.French.find("change en cours de route"), std::string::npos) << end.French;
        previousKept();
    }

    // Stopped while it writes, before the end of its streams.
    {
        std::vector<TAppInput> inputs = TwoSoundsAtTheirOwnPace();
        // Only the video input, left open so the pipeline has to be stopped.
        inputs.resize(1);
        inputs[0].EndOfStream = false;
        std::vector<GstElement*> sources;
        GstElement* mux = nullptr;
        GstElement* pipeline = AppPipeline(path, inputs, sources, &mux);
        Feed(inputs, sources);
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
        // Waits (without judging the time it takes) until the 50 frames are written.
        gint64 position = 0;
        // Polls every 10 ms for at most 60 s, until the position reaches the 2 s of 50 frames.
        for (int i = 0; i < 6000 && position < 2 * GST_SECOND; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            gst_element_query_position(pipeline, GST_FORMAT_TIME, &position);
        }
        ASSERT_EQ(position, 2 * GST_SECOND);
        // While running, the mux writes under a ".part" name beside the destination.
        EXPECT_TRUE(fs::exists(m_dir / "copy.avi.part"));
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(pipeline);
        // Stopping an open run posts no error, and previousKept then shows that the .part file is
        // gone.
        EXPECT_EQ(gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR), nullptr);  // a stop is no error
        gst_object_unref(bus);
        gst_object_unref(pipeline);
        previousKept();
    }

    // A folder that is not there.
    {
        const test::TRunEnd end =
            Remux(test::TestClip(TTestClipId::Type1Pal169).Path(), m_dir / "missing" / "copy.avi");
        EXPECT_TRUE(end.Error);
        EXPECT_EQ(end.French.rfind("Erreur d'écriture du fichier (", 0), 0u) << end.French;
        EXPECT_NE(end.French.find("le dossier n'existe pas"), std::string::npos) << end.French;
        previousKept();
    }
}

TEST_F(AviMuxTest, AFullDiskIsTheRunsErrorAndLeavesNothing) {
    const QString folder = QString::fromStdString((m_dir / "disk").string());
    // A 2m disk mounted at the folder, far smaller than the 11 MB clip.
    test::TSmallDisk disk(folder, "2m");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs the superuser";
    const test::TRunEnd end =
        Remux(test::TestClip(TTestClipId::Type2Pal43).Path(), m_dir / "disk" / "copy.avi");
    ASSERT_TRUE(end.Error);
    EXPECT_EQ(end.Domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(end.Code, GST_RESOURCE_ERROR_NO_SPACE_LEFT);
    EXPECT_EQ(end.French.rfind("Il ne reste plus de place sur le disque", 0), 0u) << end.French;
    EXPECT_NE(end.French.find("le disque est plein"), std::string::npos) << end.French;
    // No .part or partial copy remains on the full disk.
    EXPECT_TRUE(fs::is_empty(m_dir / "disk"));
}

}  // namespace
}  // namespace tavrel
