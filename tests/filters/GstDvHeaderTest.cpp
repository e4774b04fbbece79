/*
 * Tests the DV header element and its registration through a GStreamer harness. Frames built by a
 * test factory, with a known datecode, timecode and aspect, go in; the packs read back from the
 * output show which header fields the element rewrote. The fixture reaches the element's header
 * object to set a frame hook or a detector and to read counters, and gives the element its own bus
 * so errors and warnings can be popped after a push. Helpers turn byte vectors into buffers and
 * back and read a frame's recorded datecode. A last test runs a real encoder pipeline into a file
 * and reads it back with an external media info tool.
 */
#include "filters/gst/GstDvHeader.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filters/gst/OwnElements.h"
#include "support/DvFrameFactory.h"
#include "support/MediaInfo.h"

// Memory that can never be mapped, as a failing device allocator gives.
G_BEGIN_DECLS
G_DECLARE_FINAL_TYPE(TestUnmappableAllocator, test_unmappable_allocator, TEST, UNMAPPABLE_ALLOCATOR,
                     GstAllocator)
G_END_DECLS
struct _TestUnmappableAllocator {
    GstAllocator parent;
};
G_DEFINE_TYPE(TestUnmappableAllocator, test_unmappable_allocator, GST_TYPE_ALLOCATOR)

static void test_unmappable_allocator_class_init(TestUnmappableAllocatorClass* klass) {
    // The test makes this memory with g_new0, so g_free matches that allocation.
    GST_ALLOCATOR_CLASS(klass)->free = [](GstAllocator*, GstMemory* memory) { g_free(memory); };
}

static void test_unmappable_allocator_init(TestUnmappableAllocator* self) {
    GstAllocator* allocator = GST_ALLOCATOR(self);
    allocator->mem_type = "TestUnmappable";
    // A null from the map hook makes every map of this memory fail, and so every map of a buffer
    // holding it.
    allocator->mem_map = [](GstMemory*, gsize, GstMapFlags) -> gpointer { return nullptr; };
    allocator->mem_unmap = [](GstMemory*) {};
    GST_OBJECT_FLAG_SET(allocator, GST_ALLOCATOR_FLAG_CUSTOM_ALLOC);
}

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TStandard;

GstBuffer* BufferOf(const Bytes& bytes) {
    // The bytes are copied into the buffer, so the vector may change or go away afterwards.
    return gst_buffer_new_memdup(bytes.data(), bytes.size());
}

Bytes BytesOf(GstBuffer* buffer) {
    // Extracts the whole buffer, across all of its memories.
    Bytes out(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, out.data(), out.size());
    return out;
}

std::optional<TDatecode> DatecodeOf(const Bytes& f) {
    TDateTime value = 0;
    TDatecode d;
    // The number of DIF sequences comes from the frame's length, so PAL and NTSC frames are both
    // read; a frame with no readable datecode gives nullopt, which compares unequal to any
    // expected datecode.
    if (!ReadDatecodeValue(f, SequencesForLength(f.size()), value)) return std::nullopt;
    DateTimeToDatecode(value, d);
    return d;
}

Bytes DatedFrame(const TDatecode& d, TStandard standard = TStandard::Pal) {
    test::TFrameSpec recipe;
    recipe.Standard = standard;
    recipe.Datecode = d;
    // Timecode and APT are fixed, so only the datecode and the standard vary between test frames.
    recipe.Timecode = TTimecode{1, 2, 3, 4};
    recipe.Apt = 1;
    return test::MakeFrame(recipe);
}

class DvHeaderElement : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterOwnElements());
        harness = gst_harness_new(kDvHeaderFactory);
        ASSERT_NE(harness, nullptr);
        // Through the header object, tests install a frame hook or a detector and read the
        // element's counters directly.
        header = DvHeaderOf(harness->element);
        ASSERT_NE(header, nullptr);
        bus = gst_bus_new();
        gst_element_set_bus(harness->element, bus);
        // Header copying is turned off here, so frames change only through the properties each
        // test sets; one test turns it back on.
        g_object_set(harness->element, "copy-headers", FALSE, nullptr);
    }
    void TearDown() override {
        if (harness) gst_harness_teardown(harness);
        if (bus) gst_object_unref(bus);
    }

    void SetCaps(bool systemstream, TStandard standard = TStandard::Pal) {
        // System-stream caps carry no size; the others give the frame size and rate of the
        // standard, 576 lines at 25 fps or 480 lines at 30000/1001.
        const std::string caps =
            systemstream
                ? "video/x-dv, systemstream=(boolean)true"
                : std::string("video/x-dv, systemstream=(boolean)false, width=720, ") +
                      (standard == TStandard::Pal ? "height=576, framerate=(fraction)25/1"
                                                  : "height=480, framerate=(fraction)30000/1001");
        gst_harness_set_src_caps_str(harness, caps.c_str());
    }

    Bytes PushAndPull(const Bytes& in) {
        GstBuffer* out = gst_harness_push_and_pull(harness, BufferOf(in));
        // Gives an empty vector when nothing came out, so a comparison with a frame fails instead
        // of reading a null buffer.
        if (!out) return {};
        Bytes bytes = BytesOf(out);
        gst_buffer_unref(out);
        return bytes;
    }

    // The texts of the element's messages of one type, in order.
    std::vector<std::string> Messages(GstMessageType type) {
        std::vector<std::string> texts;
        while (GstMessage* m = gst_bus_pop_filtered(bus, type)) {
            GError* error = nullptr;
            gchar* debug = nullptr;
            // Only the error and warning types are passed in; any other type would be parsed as a
            // warning.
            if (type == GST_MESSAGE_ERROR)
                gst_message_parse_error(m, &error, &debug);
            else
                gst_message_parse_warning(m, &error, &debug);
            texts.push_back(error ? error->message : "");
            g_clear_error(&error);
            g_free(debug);
            gst_message_unref(m);
        }
        return texts;
    }

    GstHarness* harness = nullptr;
    GstBus* bus = nullptr;
    std::shared_ptr<Tdv_DVheader> header;
};

// The number of the source frame a buffer shows rides on it as a meta: the
// element hands it to the frame hook of its standard-conversion mode.
TEST_F(DvHeaderElement, TheSourceFrameNumberOfTheBufferGoesToTheFrameHook) {
    std::vector<std::int64_t> asked;
    const TDatecode date = test::Datecode(2015, 5, 1, 8, 0, 0);
    const Bytes source = DatedFrame(date);
    // The hook records every index it is asked for, and answers each one with the fields of the
    // same dated PAL frame.
    header->SetStandardFrameHook([&](std::int64_t index, TSourceFrame& out) {
        asked.push_back(index);
        return ReadSourceFrame(source, out);
    });
    g_object_set(harness->element, "standard-conversion", TRUE, nullptr);
    gboolean on = FALSE;
    g_object_get(harness->element, "standard-conversion", &on, nullptr);
    EXPECT_TRUE(on);
    // NTSC caps: the PAL source's datecode must land in a 10-sequence frame.
    SetCaps(false, TStandard::Ntsc);
    const Bytes blank = test::BlankFrame(TStandard::Ntsc);
    // 41 comes twice, to show the hook is asked again for a repeated index and not answered from a
    // cache.
    for (std::int64_t index : {std::int64_t{41}, std::int64_t{41}, std::int64_t{42}}) {
        GstBuffer* in = BufferOf(blank);
        // The meta is attached before the push and read back at once, so a tagging fault would
        // show here and not in the element.
        TagSourceFrame(in, index);
        EXPECT_EQ(SourceFrameOf(in), index);
        GstBuffer* out = gst_harness_push_and_pull(harness, in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(DatecodeOf(BytesOf(out)), date);
        gst_buffer_unref(out);
    }
    // A buffer without the meta: the frame hook is not asked.
    GstBuffer* untagged = BufferOf(blank);
    EXPECT_EQ(SourceFrameOf(untagged), -1);
    gst_buffer_unref(gst_harness_push_and_pull(harness, untagged));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{41, 41, 42}));
    // The untagged buffer is counted as a frame whose source is unknown.
    EXPECT_EQ(header->Counters().SourceFramesUnknown, 1u);
}

TEST(DvHeaderRegistration, BothElementsAreRegisteredUnderTheirNames) {
    ASSERT_TRUE(RegisterOwnElements());
    const std::pair<const char*, const char*> names[] = {
        {"tavrel_dvheader", "Ombrix cf_DVHeader"},
        {"tavrel_mediastamper", "Ombrix DV_Mediastamper"},
    };
    for (auto [factoryName, longName] : names) {
        GstElementFactory* factory = gst_element_factory_find(factoryName);
        ASSERT_NE(factory, nullptr) << factoryName;
        EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                     longName);
        EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
        gst_object_unref(factory);
    }
}

TEST_F(DvHeaderElement, AcceptsOnlyDv25) {
    // The accept-caps query on the sink pad checks caps against the pad without negotiating a
    // stream.
    GstPad* sink = gst_element_get_static_pad(harness->element, "sink");
    for (const char* caps : {"video/x-dv, systemstream=(boolean)true",
                             "video/x-dv, systemstream=(boolean)false, width=720"}) {
        GstCaps* c = gst_caps_from_string(caps);
        EXPECT_TRUE(gst_pad_query_accept_caps(sink, c)) << caps;
        gst_caps_unref(c);
    }
    for (const char* caps : {"video/x-raw, format=I420", "audio/x-raw", "video/x-h264"}) {
        GstCaps* c = gst_caps_from_string(caps);
        EXPECT_FALSE(gst_pad_query_accept_caps(sink, c)) << caps;
        gst_caps_unref(c);
    }
    gst_object_unref(sink);

    // DV50 frames have another layout: the stream does not negotiate.
    gst_harness_set_src_caps_str(harness,
                                 "video/x-dv, systemstream=(boolean)false, dvversion=(int)50, "
                                 "width=720, height=576, framerate=(fraction)25/1");
    const Bytes frame = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
    // Caps naming DV version 50 are refused once a buffer flows, so the push returns
    // NOT_NEGOTIATED.
    EXPECT_EQ(gst_harness_push(harness, BufferOf(frame)), GST_FLOW_NOT_NEGOTIATED);
}

TEST_F(DvHeaderElement, FramesChangeOnlyInThePacksItRewrites) {
    for (bool systemstream : {true, false}) {
        for (TStandard standard : {TStandard::Pal, TStandard::Ntsc}) {
            SCOPED_TRACE(testing::Message() << "systemstream " << systemstream << ", "
                                            << (standard == TStandard::Pal ? "PAL" : "NTSC"));
            // A fresh element for each case, so state from the previous standard or stream type
            // does not carry into the next.
            gst_harness_teardown(harness);
            harness = gst_harness_new(kDvHeaderFactory);
            // A time shift of 1/24 of a day is one hour, taking 23:30 on the last day of a year to
            // 00:30 on the first day of the next, so the rewrite crosses a day, month and year
            // boundary.
            g_object_set(harness->element, "copy-headers", FALSE, "time-shift", 1.0 / 24,
                         "rewrite-aspect", TRUE, "aspect-16x9", TRUE, nullptr);
            SetCaps(systemstream, standard);
            const Bytes in = DatedFrame(test::Datecode(2023, 12, 31, 23, 30, 0), standard);
            const Bytes out = PushAndPull(in);
            ASSERT_EQ(out.size(), in.size());
            // The PAL and NTSC cases each get their standard's sequence count.
            const int nSeq = test::Sequences(standard);

            EXPECT_EQ(DatecodeOf(out), test::Datecode(2024, 1, 1, 0, 30, 0));
            bool wide = false;
            ASSERT_TRUE(ReadIs16x9(out, nSeq, wide));
            EXPECT_TRUE(wide);
            // Every other byte: as it came in.
            std::size_t changed = 0;
            for (int s = 0; s < nSeq; ++s) {
                for (int slot = 0; slot < kPackSlotsPerSequence; ++slot) {
                    // Each pack slot of each sequence is found by its offset inside that sequence.
                    const std::size_t at = s * kDifSequenceSize + PackSlotOffset(slot);
                    const std::uint8_t id = out[at];
                    const bool datePack = id == kPackRecDate || id == kPackRecTime;
                    // A date or time pack in the output counts as rewritten only where the input
                    // had the same pack or an empty slot; its 5 bytes are compared and each change
                    // is counted.
                    if (datePack && (in[at] == id || in[at] == kPackEmpty)) {
                        for (int i = 0; i < 5; ++i) changed += out[at + i] != in[at + i];
                        // A pack written into a slot that was empty is allowed only among the
                        // subcode slots.
                        ASSERT_TRUE(in[at] == id || slot < kSubcodeSlotsPerSequence) << slot;
                    } else if (id == kPackVauxControl) {
                        changed += out[at + 2] != in[at + 2];
                        // In the VAUX control pack only the low three bits of byte 2 may change;
                        // the mask keeps the top five equal to the input.
                        ASSERT_EQ(out[at + 2] & 0xF8, in[at + 2] & 0xF8);
                    }
                }
            }
            std::size_t different = 0;
            for (std::size_t i = 0; i < in.size(); ++i) different += in[i] != out[i];
            EXPECT_GT(changed, 0u);
            // Equality means every byte that differs lies inside a counted pack, so nothing else
            // was touched; changed > 0 shows that a rewrite happened.
            EXPECT_EQ(different, changed);
        }
    }
}

TEST_F(DvHeaderElement, PropertiesSetWhileBuffersFlowTakeEffectBetweenFrames) {
    SetCaps(true);
    const Bytes source = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
    // With no shift, no introduced datecode and no aspect rewrite, the frame passes byte for byte.
    EXPECT_EQ(PushAndPull(source), source);

    // A shift of 1.0 moves the datecode one day forward; it is set between two frames of a running
    // stream.
    g_object_set(harness->element, "time-shift", 1.0, nullptr);
    EXPECT_EQ(DatecodeOf(PushAndPull(source)), test::Datecode(2007, 8, 10, 10, 11, 12));

    g_object_set(harness->element, "time-shift", -1.0, "rewrite-aspect", TRUE, "aspect-16x9", TRUE,
                 nullptr);
    Bytes out = PushAndPull(source);
    EXPECT_EQ(DatecodeOf(out), test::Datecode(2007, 8, 8, 10, 11, 12));
    bool wide = false;
    // The source is PAL, so 12 sequences.
    ASSERT_TRUE(ReadIs16x9(out, 12, wide));
    EXPECT_TRUE(wide);

    const TDateTime start = test::DateTimeAt(2011, 11, 11, 11, 11, 11);
    // With introduce-datecode on, the start datecode replaces the frame's own datecode and
    // advances 40 ms per PAL frame.
    g_object_set(harness->element, "start-datecode", start, "introduce-datecode", TRUE, nullptr);
    // Frames 0 to 24 sit at 0 to 960 ms past the start, all within the same second; frame 25 sits
    // at 1000 ms and shows the next second.
    for (int i = 0; i < 25; ++i) {
        out = PushAndPull(source);
        ASSERT_EQ(DatecodeOf(out), test::Datecode(2011, 11, 11, 11, 11, 11)) << i;
    }
    EXPECT_EQ(DatecodeOf(PushAndPull(source)), test::Datecode(2011, 11, 11, 11, 11, 12));
    // Reading the property gives the running datecode: 26 frames on.
    double running = 0;
    g_object_get(harness->element, "start-datecode", &running, nullptr);
    // After 26 frames: 26 × 40 = 1040 ms.
    EXPECT_EQ(DifferenceMs(running, start), 26 * 40);

    g_object_set(harness->element, "introduce-datecode", FALSE, "time-shift", 0.0, "rewrite-aspect",
                 FALSE, nullptr);
    // Turning every rewrite off restores pass-through, byte for byte.
    EXPECT_EQ(PushAndPull(source), source);

    gboolean copy = TRUE;
    gboolean aspect = FALSE;
    double shift = 1;
    g_object_get(harness->element, "copy-headers", &copy, "aspect-16x9", &aspect, "time-shift",
                 &shift, nullptr);
    EXPECT_FALSE(copy);
    // aspect-16x9 keeps its value while rewrite-aspect is off; the output above shows it is not
    // applied.
    EXPECT_TRUE(aspect);
    EXPECT_EQ(shift, 0.0);
}

TEST_F(DvHeaderElement, CopiesTheHeadersTheReaderSaw) {
    SetCaps(false);
    g_object_set(harness->element, "copy-headers", TRUE, nullptr);
    const Bytes encoded = test::BlankFrame(TStandard::Pal);
    // No reader yet: the frame passes as it is.
    EXPECT_EQ(PushAndPull(encoded), encoded);
    // Without a detector the copy is skipped and counted, and the frame is not an error.
    EXPECT_EQ(header->Counters().HeaderCopiesSkipped, 1u);

    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    // The detector sees one dated NTSC frame; the element then copies its headers into the PAL
    // frame.
    detector->ProcessSample(DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12), TStandard::Ntsc));
    SetDvHeaderDetector(harness->element, detector);
    // The element holds the very detector object it was given.
    EXPECT_EQ(header->Detector(), detector);
    const Bytes out = PushAndPull(encoded);
    EXPECT_EQ(DatecodeOf(out), test::Datecode(2007, 8, 9, 10, 11, 12));
    EXPECT_EQ(out[3], 0xBF);
    // Byte 3 is checked in the first and in the twelfth, last, sequence of the PAL output, so the
    // copy reaches sequences an NTSC frame does not have.
    EXPECT_EQ(out[11 * kDifSequenceSize + 3], 0xBF);
}

TEST_F(DvHeaderElement, BuffersOfAnotherLengthPassUnchanged) {
    SetCaps(true);
    g_object_set(harness->element, "time-shift", 1.0, "introduce-datecode", TRUE, nullptr);
    // 1000 bytes, and lengths 80 bytes off each frame size: none is a DV25 frame size, so each
    // passes as it is even with a shift and an introduced datecode set.
    for (std::size_t length : {std::size_t{1000}, kFrameSize625 - 80, kFrameSize525 + 80}) {
        Bytes odd(length, 0x62);
        EXPECT_EQ(PushAndPull(odd), odd) << length;
    }
    // Such buffers are not counted as frames.
    EXPECT_EQ(header->Counters().Frames, 0u);
}

TEST_F(DvHeaderElement, BufferSharedElsewhereIsNotWrittenInto) {
    SetCaps(true);
    g_object_set(harness->element, "time-shift", 1.0, nullptr);
    const Bytes source = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
    GstBuffer* in = BufferOf(source);
    // The extra reference makes the buffer not writable, so the output must be a new buffer.
    gst_buffer_ref(in);  // another branch still holds it
    GstBuffer* out = gst_harness_push_and_pull(harness, in);
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out, in);
    EXPECT_EQ(BytesOf(in), source);
    EXPECT_EQ(DatecodeOf(BytesOf(out)), test::Datecode(2007, 8, 10, 10, 11, 12));
    gst_buffer_unref(out);
    gst_buffer_unref(in);
}

TEST_F(DvHeaderElement, ABufferThatCannotBeMappedIsAnErrorInFrench) {
    SetCaps(true);
    GstAllocator* allocator =
        GST_ALLOCATOR(g_object_new(test_unmappable_allocator_get_type(), nullptr));
    GstMemory* memory = g_new0(GstMemory, 1);
    // The memory is the size of a 625-line frame, so the length check passes and only the map
    // fails.
    gst_memory_init(memory, static_cast<GstMemoryFlags>(0), allocator, nullptr, kFrameSize625, 0, 0,
                    kFrameSize625);
    GstBuffer* in = gst_buffer_new();
    gst_buffer_append_memory(in, memory);
    // The error flow comes back, with exactly one error message on the bus.
    EXPECT_EQ(gst_harness_push(harness, in), GST_FLOW_ERROR);
    const auto errors = Messages(GST_MESSAGE_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Impossible de modifier une trame DV");
    // Drops the test's own reference to the allocator.
    gst_object_unref(allocator);
}

TEST_F(DvHeaderElement, ReadOnlyMemoryIsCopiedNotWritten) {
    SetCaps(true);
    g_object_set(harness->element, "time-shift", 1.0, nullptr);
    Bytes source = DatedFrame(test::Datecode(2007, 8, 9, 10, 11, 12));
    // Read-only memory wrapped around the vector, with no free function: the element must copy and
    // not write into it, and the vector outlives the buffer.
    GstBuffer* in = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, source.data(),
                                                source.size(), 0, source.size(), nullptr, nullptr);
    GstBuffer* out = gst_harness_push_and_pull(harness, in);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(DatecodeOf(BytesOf(out)), test::Datecode(2007, 8, 10, 10, 11, 12));
    gst_buffer_unref(out);
    // The wrapped bytes still carry the original datecode.
    EXPECT_EQ(DatecodeOf(source), test::Datecode(2007, 8, 9, 10, 11, 12));
}

TEST_F(DvHeaderElement, DatecodesOutOfRangeAreToldOncePerRun) {
    SetCaps(true);
    g_object_set(harness->element, "time-shift", 1.0 / 24, nullptr);
    // 23:30 plus one hour falls past the last year the element accepts, so that frame keeps its
    // datecode; 22:00 becomes 23:00 within range.
    const Bytes late = DatedFrame(test::Datecode(2089, 12, 31, 23, 30, 0));
    const Bytes fine = DatedFrame(test::Datecode(2089, 12, 31, 22, 0, 0));
    EXPECT_EQ(PushAndPull(late), late);
    EXPECT_EQ(DatecodeOf(PushAndPull(fine)), test::Datecode(2089, 12, 31, 23, 0, 0));
    EXPECT_EQ(PushAndPull(late), late);
    // Both late frames are counted, but only one warning is posted for the run.
    EXPECT_EQ(header->Counters().DatecodesOutOfRange, 2u);
    const auto warnings = Messages(GST_MESSAGE_WARNING);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Datecode hors des années 1990 à 2089 : des trames gardent leur datecode d'origine");
}

// Real frames of the DV encoder, given the headers of a camcorder frame,
// shifted and made 16:9, as mediainfo reads them.
TEST(DvHeaderPipeline, EncoderFramesCarryTheRestoredShiftedDatecode) {
    ASSERT_TRUE(RegisterOwnElements());
    // The detector sees one camcorder-style frame, whose headers, timecode included, the element
    // is to copy into each encoded frame.
    auto detector = std::make_shared<Tdv_sceneDetect>();
    detector->StartStreaming(0);
    test::TFrameSpec recipe;
    recipe.Datecode = test::Datecode(2023, 12, 31, 23, 30, 0);
    recipe.Timecode = TTimecode{0, 0, 2, 17};
    detector->ProcessSample(test::MakeFrame(recipe));

    // The process id in the name keeps test runs that overlap from sharing a file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tavrel-dvheader-" + std::to_string(::getpid()) + ".dv");
    // copy-headers is not set here, so the element runs with its default.
    const std::string description =
        "videotestsrc num-buffers=5 ! video/x-raw,format=I420,width=720,height=576,"
        "framerate=25/1 ! avenc_dvvideo ! tavrel_dvheader name=h time-shift=" +
        std::to_string(1.0 / 24) + " rewrite-aspect=true aspect-16x9=true ! filesink location=\"" +
        file.string() + "\"";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    ASSERT_NE(pipeline, nullptr) << (error ? error->message : "");
    GstElement* h = gst_bin_get_by_name(GST_BIN(pipeline), "h");
    SetDvHeaderDetector(h, detector);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    GstBus* bus = gst_element_get_bus(pipeline);
    // Blocks with no timeout until end of stream or an error, whichever comes first; an error
    // fails the next check.
    GstMessage* end = gst_bus_timed_pop_filtered(
        bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(end), GST_MESSAGE_EOS);
    gst_message_unref(end);
    gst_object_unref(bus);
    // All five encoded frames passed through the element.
    EXPECT_EQ(DvHeaderOf(h)->Counters().Frames, 5u);
    gst_object_unref(h);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    const test::TMediaInfo info = test::RunMediaInfo(file);
    std::filesystem::remove(file);
    // Without the tool the test is skipped, not failed; the file is already removed.
    if (!info.Available) GTEST_SKIP() << "mediainfo: " << info.Error;
    // 23:30 shifted by an hour; 1.778 is 16/9; the timecode is the one the detector saw.
    EXPECT_EQ(info.Get("General", "Recorded_Date"), "2024-01-01 00:30:00.000");
    EXPECT_EQ(info.Get("Video", "DisplayAspectRatio"), "1.778");
    EXPECT_EQ(info.Get("Video", "TimeCode_FirstFrame"), "00:00:02:17");
    EXPECT_EQ(info.Get("Video", "Standard"), "PAL");
}

}  // namespace
}  // namespace tavrel
