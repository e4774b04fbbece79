/*
 * Tests the WAV-writing sink element. Harness-driven tests push raw sound buffers and gap events,
 * then after EOS check the 44-byte header and the data byte for byte. Other tests stop the stream
 * badly, with no format, into a missing folder or onto a full disk. They check that a half-written
 * file is removed and a previous file with the same name is kept, and they check the French
 * messages. A parameterised test extracts a DV AVI clip's sound through avidemux and compares it
 * with an independent demux, and also with ffprobe and MediaInfo when those tools are present.
 */
#include "filters/gst/GstWaveDest.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "WriterRun.h"
#include "filters/gst/OwnElements.h"
#include "support/DemuxReadBack.h"
#include "support/FfProbe.h"
#include "support/MediaInfo.h"
#include "support/SmallDisk.h"
#include "support/TestClips.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using TBytes = std::vector<std::uint8_t>;

TBytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The top byte is cast to 32 bits before the shift by 24; the lower three bytes fit in int after
// promotion.
std::uint32_t Le32(const TBytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Byte i is (seed × 41 + i × 3) mod 256, so each buffer has its own pattern; for seed 1, byte 2 is
// 47.
TBytes Sound(std::size_t size, int seed) {
    TBytes b(size);
    for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(seed * 41 + i * 3);
    return b;
}

GstBuffer* BufferOf(const TBytes& bytes) {
    // The buffer gets its own copy of the bytes, so the vector may go away after the push.
    return gst_buffer_new_memdup(bytes.data(), bytes.size());
}

// One element driven by a harness, its bus watched by the test.
class WaveDestElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name and process id keep runs and tests out of each other's folders. The folder
        // is cleared first in case an earlier run left it behind.
        m_dir = fs::temp_directory_path() / (std::string("tavrel-wavedest-element-") +
                                             info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The element is torn down before its folder is removed.
        Teardown();
        fs::remove_all(m_dir);
    }

    // Caps are set by each test after Start, because the cases differ in format.
    void Start(const fs::path& path) {
        m_harness = gst_harness_new(kWaveDestFactory);
        ASSERT_NE(m_harness, nullptr);
        m_bus = gst_bus_new();
        gst_element_set_bus(m_harness->element, m_bus);
        g_object_set(m_harness->element, "location", path.c_str(), nullptr);
    }
    void Teardown() {
        if (m_harness) gst_harness_teardown(m_harness);
        // Resetting to null lets Teardown run again from TearDown after a test has already called
        // it.
        m_harness = nullptr;
        if (m_bus) gst_object_unref(m_bus);
        m_bus = nullptr;
    }
    // The first EOS or error message the element posted.
    GstMessage* Outcome() {
        // This does not wait: it returns null if the element has posted neither message yet.
        return gst_bus_pop_filtered(
            m_bus, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    }

    GstHarness* m_harness = nullptr;
    GstBus* m_bus = nullptr;
    fs::path m_dir;
};

TEST_F(WaveDestElement, IsRegisteredUnderItsName) {
    GstElementFactory* factory = gst_element_factory_find(kWaveDestFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "WavDest filter");
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
    gst_object_unref(factory);
}

// At 8000 Hz a 50 ms gap is 400 frames of silence. In stereo 16-bit that is 1600 zero bytes, so
// the data is 800 + 1600 + 400 = 2800 bytes. In mono 8-bit it is 400 bytes of 0x80, giving 700
// bytes.
TEST_F(WaveDestElement, WritesTheSoundAndItsGapsAsSilenceThenTellsTheEnd) {
    struct Case {
        const char* name;
        const char* caps;
        std::size_t frameBytes;
        std::uint8_t silence;
        std::vector<std::size_t> sound;  // bytes of the buffers, a gap of 50 ms after the first
        std::uint16_t formatTag, channels, bits;
    };
    // The third case pushes only caps and EOS, so the file is a bare header with a data size of 0.
    const Case cases[] = {
        {"stereo 16-bit", "format=S16LE, channels=2", 4, 0, {800, 400}, 1, 2, 16},
        {"mono 8-bit: silence is 0x80", "format=U8, channels=1", 1, 0x80, {200, 100}, 1, 1, 8},
        {"no sound at all, the format known", "format=S16LE, channels=2", 4, 0, {}, 1, 2, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = m_dir / "sound.wav";
        Start(path);
        gst_harness_set_src_caps_str(
            m_harness,
            (std::string("audio/x-raw, layout=interleaved, rate=8000, ") + c.caps).c_str());
        TBytes expected;
        for (std::size_t i = 0; i < c.sound.size(); ++i) {
            const TBytes b = Sound(c.sound[i], static_cast<int>(i));
            ASSERT_EQ(gst_harness_push(m_harness, BufferOf(b)), GST_FLOW_OK);
            expected.insert(expected.end(), b.begin(), b.end());
            // The gap is sent only after the first buffer, at 1 s for 50 ms.
            if (i == 0) {
                ASSERT_TRUE(gst_harness_push_event(
                    m_harness, gst_event_new_gap(GST_SECOND, 50 * GST_MSECOND)));
                expected.insert(expected.end(), 400 * c.frameBytes, c.silence);
            }
        }
        EXPECT_FALSE(fs::exists(path));  // not before the end
        ASSERT_TRUE(gst_harness_push_event(m_harness, gst_event_new_eos()));
        GstMessage* outcome = Outcome();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(outcome), GST_MESSAGE_EOS);
        gst_message_unref(outcome);

        // Canonical header: RIFF size at 4, fmt size at 16, format tag at 20, channels at 22, rate
        // at 24, bytes per second at 28, block align at 32, bits at 34, data size at 40. For
        // stereo 16-bit that gives 2844 bytes, 2836, and 32000 bytes per second.
        const TBytes file = ReadAll(path);
        ASSERT_EQ(file.size(), 44 + expected.size());
        EXPECT_EQ(Le32(file, 4), 36 + expected.size());
        EXPECT_EQ(Le32(file, 16), 16u);
        EXPECT_EQ(file[20] | file[21] << 8, c.formatTag);
        EXPECT_EQ(file[22] | file[23] << 8, c.channels);
        EXPECT_EQ(Le32(file, 24), 8000u);
        EXPECT_EQ(Le32(file, 28), 8000 * c.frameBytes);
        EXPECT_EQ(file[32] | file[33] << 8, c.frameBytes);
        EXPECT_EQ(file[34] | file[35] << 8, c.bits);
        EXPECT_EQ(Le32(file, 40), expected.size());
        EXPECT_TRUE(TBytes(file.begin() + 44, file.end()) == expected);
        Teardown();
        // After teardown only the finished file is left; no temporary file remains.
        EXPECT_EQ(test::FolderNames(m_dir), std::vector<std::string>{"sound.wav"});
        fs::remove(path);
    }
}

TEST_F(WaveDestElement, AStreamThatDoesNotEndWellLeavesNoFileAndSaysWhy) {
    const fs::path path = m_dir / "sound.wav";
    {
        // This pre-existing file is 17 bytes long, so a size of 17 later shows it was left
        // untouched.
        std::ofstream old(path, std::ios::binary);
        old << "the previous file";
    }
    // Stopped before its end: no error, no file, the previous one kept.
    Start(path);
    gst_harness_set_src_caps_str(m_harness,
                                 "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, "
                                 "channels=2");
    ASSERT_EQ(gst_harness_push(m_harness, BufferOf(Sound(4000, 0))), GST_FLOW_OK);
    // The two names are the old file and the temporary file being written beside it.
    EXPECT_EQ(test::FolderNames(m_dir).size(), 2u);  // the hidden temporary file
    Teardown();
    EXPECT_EQ(test::FolderNames(m_dir), std::vector<std::string>{"sound.wav"});
    EXPECT_EQ(fs::file_size(path), 17u);

    // Ended without ever saying what it carries.
    Start(path);
    // An EOS with no caps before it is refused, and an error is posted saying no sound format was
    // known.
    EXPECT_FALSE(gst_harness_push_event(m_harness, gst_event_new_eos()));
    GstMessage* outcome = Outcome();
    ASSERT_NE(outcome, nullptr);
    ASSERT_EQ(GST_MESSAGE_TYPE(outcome), GST_MESSAGE_ERROR);
    EXPECT_NE(FrenchGstErrorMessage(outcome).indexOf("Aucun format de son"), -1)
        << FrenchGstErrorMessage(outcome).toStdString();
    gst_message_unref(outcome);
    Teardown();
    EXPECT_EQ(fs::file_size(path), 17u);
    EXPECT_EQ(test::FolderNames(m_dir), std::vector<std::string>{"sound.wav"});

    // A folder that is not there.
    Start(m_dir / "missing" / "sound.wav");
    gst_harness_set_src_caps_str(m_harness,
                                 "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, "
                                 "channels=2");
    // The first write into the missing folder fails. The French message must start with the
    // write-error prefix and name the path as not found.
    EXPECT_EQ(gst_harness_push(m_harness, BufferOf(Sound(4000, 0))), GST_FLOW_ERROR);
    outcome = Outcome();
    ASSERT_NE(outcome, nullptr);
    ASSERT_EQ(GST_MESSAGE_TYPE(outcome), GST_MESSAGE_ERROR);
    const std::string french = FrenchGstErrorMessage(outcome).toStdString();
    EXPECT_EQ(french.rfind("Erreur d'écriture du fichier (", 0), 0u) << french;
    EXPECT_NE(french.find("introuvable"), std::string::npos) << french;
    gst_message_unref(outcome);
}

TEST_F(WaveDestElement, AFullDiskIsTheRunsErrorAndLeavesNothing) {
    const QString folder = QString::fromStdString((m_dir / "disk").string());
    // A 64 KiB disk fills long before 40 × 4096 = 163840 bytes, so the loop stops at the first
    // failing push.
    test::TSmallDisk disk(folder, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs the superuser";
    Start(m_dir / "disk" / "sound.wav");
    gst_harness_set_src_caps_str(m_harness,
                                 "audio/x-raw, format=S16LE, layout=interleaved, rate=48000, "
                                 "channels=2");
    GstFlowReturn flow = GST_FLOW_OK;
    for (int i = 0; i < 40 && flow == GST_FLOW_OK; ++i)
        flow = gst_harness_push(m_harness, BufferOf(Sound(4096, i)));
    EXPECT_EQ(flow, GST_FLOW_ERROR);
    GstMessage* outcome = Outcome();
    ASSERT_NE(outcome, nullptr);
    ASSERT_EQ(GST_MESSAGE_TYPE(outcome), GST_MESSAGE_ERROR);
    GError* error = nullptr;
    gst_message_parse_error(outcome, &error, nullptr);
    // The GError carries GStreamer's no-space resource code, separately from its French text.
    EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT));
    g_clear_error(&error);
    const std::string french = FrenchGstErrorMessage(outcome).toStdString();
    EXPECT_EQ(french.rfind("Il ne reste plus de place sur le disque", 0), 0u) << french;
    gst_message_unref(outcome);
    Teardown();
    // The temporary file is removed, leaving the small disk empty.
    EXPECT_TRUE(fs::is_empty(m_dir / "disk"));
}

// The sound of a DV AVI file extracted as the sound extraction does it:
// avidemux, its sound into the writer, the picture into a fake sink.
class WaveDestClip : public ::testing::TestWithParam<std::pair<test::TTestClipId, int>> {};

// This is shared with the pad-added callback, so it must outlive the pipeline run.
struct TExtraction {
    GstElement* Pipeline = nullptr;
    GstElement* Dest = nullptr;
    std::string Wanted;  // the avidemux pad of the sound
};

// Each avidemux pad gets its own queue. The wanted sound pad leads to the writer; any other pad
// leads to a new fakesink, so every stream has somewhere to go. The elements are synced to the
// running pipeline downstream first, so the queue never pushes into an element that is not ready.
void LinkExtraction(GstElement*, GstPad* pad, gpointer data) {
    auto* x = static_cast<TExtraction*>(data);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* next = nullptr;
    if (x->Wanted == GST_PAD_NAME(pad)) {
        next = x->Dest;
    } else {
        next = gst_element_factory_make("fakesink", nullptr);
        g_object_set(next, "sync", FALSE, nullptr);
        gst_bin_add(GST_BIN(x->Pipeline), next);
    }
    gst_bin_add(GST_BIN(x->Pipeline), queue);
    gst_element_link(queue, next);
    GstPad* sink = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
    gst_element_sync_state_with_parent(next);
    gst_element_sync_state_with_parent(queue);
}

TEST_P(WaveDestClip, TheSoundOfAClipComesOutWhole) {
    ASSERT_TRUE(RegisterOwnElements());
    const test::TTestClip& clip = test::TestClip(GetParam().first);
    const int stream = GetParam().second;
    const fs::path dir =
        fs::temp_directory_path() / ("tavrel-wavedest-clip-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path path = dir / (std::string(clip.FileName) + ".wav");

    TExtraction x;
    x.Pipeline = gst_pipeline_new(nullptr);
    x.Dest = gst_element_factory_make(kWaveDestFactory, nullptr);
    // Pads named audio_0, audio_1 and so on select the stream given by the parameter.
    x.Wanted = "audio_" + std::to_string(stream);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* demux = gst_element_factory_make("avidemux", nullptr);
    g_object_set(source, "location", clip.Path().c_str(), nullptr);
    g_object_set(x.Dest, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(x.Pipeline), source, demux, x.Dest, nullptr);
    gst_element_link(source, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(LinkExtraction), &x);
    // RunToEnd reports whether EOS came and, if not, the French reason.
    const test::TRunEnd end = test::RunToEnd(x.Pipeline);
    gst_object_unref(x.Pipeline);
    ASSERT_TRUE(end.Eos) << end.French;

    // An independent demux of the same file gives the bytes the writer should have received.
    const test::TDemuxResult source_ = test::DemuxAvi(clip.Path());
    ASSERT_TRUE(source_.Ok) << source_.Error;
    const test::TDemuxedStream* audio = source_.Find(x.Wanted);
    ASSERT_NE(audio, nullptr);
    TBytes expected;
    for (const auto& b : audio->Data) expected.insert(expected.end(), b.begin(), b.end());
    // Four bytes per sample: 16-bit stereo.
    ASSERT_EQ(expected.size(), std::size_t(clip.AudioSamples()) * 4);

    const TBytes file = ReadAll(path);
    ASSERT_EQ(file.size(), 44 + expected.size());
    EXPECT_TRUE(TBytes(file.begin() + 44, file.end()) == expected);

    // ffprobe and MediaInfo are used only where installed; without them only the byte comparison
    // runs.
    const test::TFfProbe probe = test::RunFfProbe(path);
    if (probe.Available) {
        EXPECT_EQ(probe.Format.at("format_name"), "wav");
        EXPECT_EQ(probe.Get(0, "codec_name"), "pcm_s16le");
        EXPECT_EQ(probe.Get(0, "sample_rate"), std::to_string(clip.AudioRate()));
        EXPECT_EQ(probe.Get(0, "channels"), "2");
        EXPECT_EQ(probe.Get(0, "duration_ts"), std::to_string(clip.AudioSamples()));
    }
    const test::TMediaInfo info = test::RunMediaInfo(path);
    if (info.Available) {
        EXPECT_EQ(info.Get("General", "Format"), "Wave");
        EXPECT_EQ(info.Get("Audio", "SamplingRate"), std::to_string(clip.AudioRate()));
        EXPECT_EQ(info.Get("Audio", "Channels"), "2");
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Clips, WaveDestClip,
                         ::testing::Values(std::pair{test::TTestClipId::Type2Pal43, 0},
                                           std::pair{test::TTestClipId::Type2Pal32k12, 0},
                                           std::pair{test::TTestClipId::Type2TwoAudio, 1}),
                         [](const auto& info) {
                             // The four-character extension is dropped and the stream index
                             // appended. Any other character than a letter or digit becomes '_',
                             // since test names take only those. For example, "clip.avi" with
                             // stream 0 gives "clip_audio0".
                             std::string name = test::TestClip(info.param.first).FileName;
                             name = name.substr(0, name.size() - 4) + "_audio" +
                                    std::to_string(info.param.second);
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(c); },
                                 '_');
                             return name;
                         });

}  // namespace
}  // namespace tavrel
