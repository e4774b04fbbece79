/*
 * Shared helpers for the stream-copy tests. RunCopy builds a named conversion and waits on it with
 * a bounded poll. ReadAvi and DecodeDv turn a file or a list of frames into data that can be
 * compared, through GStreamer. The Difference functions report the first mismatch as text for a
 * gtest message, and an empty string means equal. Frames are compared byte for byte outside the
 * DIF blocks that carry sound; sound is compared as interleaved 16-bit stereo, either as avidemux
 * reads it or as DvSound decodes it from the frames. ExpectReadersAgree checks one written file
 * against avidemux, ffprobe and mediainfo using non-fatal expectations.
 */
#include "CopyKit.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "dv/DvAudioDecoder.h"
#include "dv/DvAudioFormat.h"
#include "pipelines/GstRef.h"
#include "pipelines/conversions/Builders.h"
#include "support/DemuxReadBack.h"
#include "support/FfProbe.h"
#include "support/MediaInfo.h"

namespace tavrel::test {

// Converts through Qt's local file-name encoding so that a name with non-ASCII characters survives
// the move to std::filesystem; QPath does the reverse.
std::filesystem::path FsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString QPath(const std::filesystem::path& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

TConversionRequest CopyRequest(const QString& source, const QString& destination) {
    TConversionRequest request;
    request.Source = source;
    request.Destination = destination;
    return request;
}

TCopyRun RunCopy(const char* builder, TConversionRequest request, const TCopyRunOptions& options) {
    TCopyRun r;
    // Built once, on first use, and shared by every later call in the test process.
    static const std::shared_ptr<TConversionBuilders> builders = MakeConversionBuilders();
    TConversionBuilder* b = builders->Find(QLatin1String(builder));
    if (!b) {
        r.BuildError = QStringLiteral("no builder %1").arg(QLatin1String(builder));
        return r;
    }
    // Build writes its reason into BuildError and returns null on failure; the run is then never
    // started, so Started and Done stay false.
    std::unique_ptr<TPipelineRun> run = b->Build(std::move(request), r.BuildError);
    r.Built = run != nullptr;
    if (!run) return r;
    if (options.BeforeStart) options.BeforeStart(*run);
    auto finished = std::make_shared<std::promise<void>>();
    auto future = finished->get_future();
    // Only the first call of the end callback sets the promise, because a second set_value on a
    // std::promise throws; the counter guards against that if the callback runs again.
    auto calls = std::make_shared<std::atomic<int>>(0);
    run->RemoveClock();
    // The callback holds shared copies of the promise and the counter, so both stay valid even if
    // it runs after this function has returned.
    r.Started = run->Start([finished, calls] {
        if (calls->fetch_add(1) == 0) finished->set_value();
    });
    if (r.Started) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
        // Polls every 10 ms instead of waiting once, so that StopWhen can be asked between waits.
        // With the default 120 s, a run that never ends leaves Done false after two minutes, and a
        // true answer from StopWhen also leaves Done false.
        while (std::chrono::steady_clock::now() < deadline) {
            if (future.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
                r.Done = true;
                break;
            }
            if (options.StopWhen && options.StopWhen(*run)) break;
        }
    }
    // Stop runs on every path after a successful Build, whether or not the run started, and the
    // error text is read before the run is destroyed.
    run->Stop();
    r.RunError = run->ErrorText();
    run.reset();
    return r;
}

TAviContent ReadAvi(const std::filesystem::path& file) {
    TAviContent content;
    const TDemuxResult demux = DemuxAvi(file);
    content.Ok = demux.Ok;
    content.Error = demux.Error;
    for (const TDemuxedStream& s : demux.Streams) {
        // Only the first DV stream's frames are kept; any later video/x-dv stream is passed over.
        if (s.Media == "video/x-dv" && content.Frames.empty()) {
            content.Interleaved = s.SystemStream;
            content.Frames = s.Data;
        } else if (s.Media == "audio/x-raw") {
            TPcm pcm;
            for (const auto& buffer : s.Data) {
                const std::size_t n = buffer.size() / 2;
                const std::size_t at = pcm.size();
                pcm.resize(at + n);
                std::memcpy(pcm.data() + at, buffer.data(), n * 2);
            }
            content.Sound.push_back(std::move(pcm));
            content.Rates.push_back(s.Rate);
        }
    }
    return content;
}

namespace {

// True when a byte offset within one DIF sequence falls inside an audio DIF block. Audio blocks
// start at kAudioOffset and recur every kAudioBlockStep bytes, each kDifBlockSize long, so the
// remainder after subtracting kAudioOffset tells whether the byte lies inside a block or in the
// gap after it.
bool IsSoundBlock(std::size_t offsetInSequence) {
    if (offsetInSequence < kAudioOffset) return false;
    return (offsetInSequence - kAudioOffset) % kAudioBlockStep < kDifBlockSize;
}

}  // namespace

std::string DifferenceOutsideSound(std::span<const std::uint8_t> a,
                                   std::span<const std::uint8_t> b) {
    // Unequal lengths are reported before any byte is compared.
    if (a.size() != b.size())
        return "lengths " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Equal bytes and bytes of sound blocks are skipped. The first other difference is located
        // by its sequence, the block index within that sequence and the byte within the block, all
        // counted from 0. Frames that differ only in sound give an empty string.
        if (a[i] == b[i] || IsSoundBlock(i % kDifSequenceSize)) continue;
        const std::size_t sequence = i / kDifSequenceSize;
        const std::size_t block = (i % kDifSequenceSize) / kDifBlockSize;
        return "sequence " + std::to_string(sequence) + ", block " + std::to_string(block) +
               ", byte " + std::to_string(i % kDifBlockSize);
    }
    return {};
}

std::string DifferenceOutsideSound(const std::vector<TFrame>& a, const std::vector<TFrame>& b) {
    // An unequal frame count is reported before any frame is compared; otherwise the first
    // differing frame's message is prefixed with its index.
    if (a.size() != b.size())
        return std::to_string(a.size()) + " frames against " + std::to_string(b.size());
    for (std::size_t f = 0; f < a.size(); ++f)
        if (std::string d = DifferenceOutsideSound(a[f], b[f]); !d.empty())
            return "frame " + std::to_string(f) + ": " + d;
    return {};
}

std::vector<TPcm> DvSound(const std::vector<TFrame>& frames) {
    std::vector<TPcm> pairs;
    TDvAudioDecoder decoder(TDvAudioConcealment::Silence);
    // Sized for the most samples one frame can give, as interleaved stereo.
    std::vector<std::int16_t> out(static_cast<std::size_t>(kDvAudioMaxSamples) * 2);
    for (const TFrame& frame : frames) {
        TDvAudioFormat format;
        // A frame whose sound format cannot be read adds nothing to any stream.
        if (!decoder.FormatOf(frame, format)) continue;
        // The list of streams grows to the largest pair count seen. A pair that first appears in a
        // later frame starts its stream there, so streams can end up with different lengths.
        if (pairs.size() < static_cast<std::size_t>(format.Pairs))
            pairs.resize(static_cast<std::size_t>(format.Pairs));
        for (int p = 0; p < format.Pairs; ++p) {
            const std::size_t n = decoder.DecodePair(frame, format, p, out);
            TPcm& pcm = pairs[static_cast<std::size_t>(p)];
            // Mono sound of the first pair is copied into both channels so every stream stays
            // stereo: decoded samples 5, 7 become 5, 5, 7, 7.
            if (p == 0 && format.Channels == 1) {
                for (std::size_t i = 0; i < n; ++i) pcm.insert(pcm.end(), {out[i], out[i]});
            } else {
                pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
            }
        }
    }
    return pairs;
}

TDvSoundFormat DvSoundFormatOf(const TFrame& frame) {
    TDvAudioFormat format;
    // An unreadable format gives a rate, bit depth and pair count of zero.
    if (!ReadDvAudioFormat(frame, format)) return {};
    return {format.SampleRate, format.Bits, format.Pairs};
}

// Each sample is compressed to 12 bits and expanded back, which gives the loss a 12-bit DV sound
// track puts on 16-bit input, so a test can compare against what such frames decode to.
TPcm Through12Bits(const TPcm& pcm) {
    TPcm out(pcm.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        out[i] = DvAudioExpand12(DvAudioCompress12(pcm[i]));
    return out;
}

std::string DifferenceOfSound(const TPcm& expected, const TPcm& actual) {
    // Sizes and positions are given in stereo samples: index i is sample i / 2, channel i % 2, so
    // a mismatch at i = 5 reads as sample 2, channel 1.
    if (expected.size() != actual.size())
        return std::to_string(expected.size() / 2) + " samples expected, " +
               std::to_string(actual.size() / 2) + " found";
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != actual[i])
            return "sample " + std::to_string(i / 2) + " channel " + std::to_string(i % 2) + ": " +
                   std::to_string(expected[i]) + " expected, " + std::to_string(actual[i]) +
                   " found";
    return {};
}

namespace {

// Two digits for the date and time strings: 7 gives 07, and 12 stays 12.
std::string Two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

void ExpectReadersAgree(const std::filesystem::path& file, const TExpectedDv& expected) {
    SCOPED_TRACE(file.filename().string());
    // Seconds per frame are 1001/30000 (about 0.0334) for NTSC and 0.04 for PAL; 250 PAL frames
    // give 10 s, the duration ffprobe must report to within 0.05 s.
    const double frameSeconds = expected.Ntsc ? 1001.0 / 30000 : 1.0 / 25;

    // GStreamer's avidemux: the streams and every frame.
    TDemuxOptions options;
    // Only stream counts and caps are needed here, not the frame bytes.
    options.KeepData = false;
    const TDemuxResult demux = DemuxAvi(file, options);
    EXPECT_TRUE(demux.Ok) << demux.Error;
    int dvStreams = 0;
    int soundStreams = 0;
    for (const TDemuxedStream& s : demux.Streams) {
        if (s.Media == "video/x-dv") {
            ++dvStreams;
            EXPECT_EQ(s.SystemStream, expected.Interleaved);
            EXPECT_EQ(s.Buffers, expected.Frames);
            // The height is checked for video-only DV streams only.
            if (!s.SystemStream) {
                EXPECT_EQ(s.Height, expected.Ntsc ? 480 : 576);
            }
        } else if (s.Media == "audio/x-raw") {
            ++soundStreams;
            EXPECT_EQ(s.Rate, expected.Rate);
        }
    }
    EXPECT_EQ(dvStreams, 1);
    EXPECT_EQ(soundStreams, expected.SoundStreams);

    // ffprobe: the frames it counts, the sound streams it finds (those of a
    // type 1 file come out of the frames) and the duration.
    const TFfProbe probe = RunFfProbe(file, true);
    if (!probe.Available) {
        ADD_FAILURE() << "ffprobe: " << probe.Error;
    } else {
        // Takes the first video stream ffprobe lists. A fatal failure of the ASSERT below returns
        // from this function, so the mediainfo checks are then skipped too.
        int video = -1;
        for (std::size_t i = 0; i < probe.Streams.size(); ++i)
            if (probe.Get(i, "codec_type") == "video" && video < 0) video = static_cast<int>(i);
        ASSERT_GE(video, 0);
        EXPECT_EQ(probe.Get(static_cast<std::size_t>(video), "codec_name"), "dvvideo");
        EXPECT_EQ(probe.Get(static_cast<std::size_t>(video), "nb_read_packets"),
                  std::to_string(expected.Frames));
        const int audio = probe.Count("audio");
        if (expected.Rate == 0) {
            EXPECT_EQ(audio, 0);
        } else {
            // For an interleaved file the audio streams come out of the frames, so only their
            // presence and rate are checked. For video-only DV, the count must match the separate
            // audio streams.
            if (!expected.Interleaved) {
                EXPECT_EQ(audio, expected.SoundStreams);
            }
            EXPECT_GE(audio, 1);
            for (std::size_t i = 0; i < probe.Streams.size(); ++i) {
                if (probe.Get(i, "codec_type") == "audio") {
                    EXPECT_EQ(probe.Get(i, "sample_rate"), std::to_string(expected.Rate));
                }
            }
        }
        // A missing duration counts as 0, which fails the comparison unless no frames are
        // expected.
        const double duration =
            std::atof(probe.Format.count("duration") ? probe.Format.at("duration").c_str() : "0");
        EXPECT_NEAR(duration, expected.Frames * frameSeconds, 0.05);
    }

    // mediainfo: type, standard, aspect, recorded date, timecode, sound.
    const TMediaInfo info = RunMediaInfo(file);
    if (!info.Available) {
        ADD_FAILURE() << "mediainfo: " << info.Error;
        return;
    }
    EXPECT_EQ(info.Get("General", "Format"), "AVI");
    EXPECT_EQ(info.Get("Video", "Format"), "DV");
    EXPECT_EQ(info.Get("Video", "Standard"), expected.Ntsc ? "NTSC" : "PAL");
    EXPECT_EQ(info.Get("Video", "DisplayAspectRatio"), expected.Wide ? "1.778" : "1.333");
    EXPECT_EQ(info.Get("Video", "FrameCount"), std::to_string(expected.Frames));
    // Recorded_Date is compared on its first 19 characters, YYYY-MM-DD HH:MM:SS, so anything after
    // them is ignored; without date packs, the field must be empty.
    if (expected.FirstDatecode) {
        const TDatecode& d = *expected.FirstDatecode;
        const std::string date = std::to_string(d.Year) + "-" + Two(d.Month) + "-" + Two(d.Day) +
                                 " " + Two(d.Hour) + ":" + Two(d.Minute) + ":" + Two(d.Second);
        EXPECT_EQ(info.Get("General", "Recorded_Date").substr(0, 19), date);
    } else {
        EXPECT_EQ(info.Get("General", "Recorded_Date"), "");
    }
    if (expected.FirstTimecode) {
        const TTimecode& t = *expected.FirstTimecode;
        const std::string tc = Two(t.Hours) + ":" + Two(t.Minutes) + ":" + Two(t.Seconds);
        // HH:MM:SS fills the first eight characters; the frame number follows a separator at index
        // 8, whatever that separator is.
        EXPECT_EQ(info.Get("Video", "TimeCode_FirstFrame").substr(0, 8), tc);
        EXPECT_EQ(info.Get("Video", "TimeCode_FirstFrame").substr(9), Two(t.Frames));
    }
    if (expected.Rate == 0) {
        EXPECT_EQ(info.Count("Audio"), 0);
    } else {
        if (!expected.Interleaved) {
            EXPECT_EQ(info.Count("Audio"), expected.SoundStreams);
        }
        EXPECT_GE(info.Count("Audio"), 1);
        for (int i = 0; i < info.Count("Audio"); ++i)
            EXPECT_EQ(info.Get("Audio", "SamplingRate", i), std::to_string(expected.Rate));
    }
}

QByteArray FileHash(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty result.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(&f);
    return hash.result();
}

QStringList FilesIn(const QString& folder) {
    // Sorted by name. Hidden and system files are listed; directories are not.
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    return names;
}

bool MakeTestClip(const TClipSpec& recipe, const QString& path) {
    std::string error;
    const bool ok = MakeClip(recipe, FsPath(path), error);
    // A failure is recorded with the maker's error text, and the result is returned so the caller
    // can stop with ASSERT.
    EXPECT_TRUE(ok) << error;
    return ok;
}

// Every field after the year is narrowed to 8 bits with no range check.
TDatecode Datecode(int year, int month, int day, int hour, int minute, int second) {
    TDatecode d;
    d.Year = year;
    d.Month = static_cast<std::uint8_t>(month);
    d.Day = static_cast<std::uint8_t>(day);
    d.Hour = static_cast<std::uint8_t>(hour);
    d.Minute = static_cast<std::uint8_t>(minute);
    d.Second = static_cast<std::uint8_t>(second);
    return d;
}

// DV frames decoded to RGB the way a player shows them.
std::vector<QImage> DecodeDv(const std::vector<TFrame>& frames, bool ntsc) {
    // Frames are pushed as video-only DV (systemstream false), 720 wide at the standard's height,
    // with timestamps of i × frame time. After end of stream is sent, RGB samples are pulled until
    // none arrives.
    EnsureGstInit();
    std::vector<QImage> pictures;
    GError* error = nullptr;
    TElementRef pipeline = TElementRef::Sink(gst_parse_launch(
        "appsrc name=src format=time ! avdec_dvvideo ! videoconvert ! video/x-raw,format=RGB ! "
        "appsink name=sink sync=false",
        &error));
    // A parse error is reported and an empty list is returned.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return pictures;
    }
    TElementRef src = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
    TElementRef sink = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    TCapsRef caps = TCapsRef::Adopt(
        gst_caps_new_simple("video/x-dv", "systemstream", G_TYPE_BOOLEAN, FALSE, "width",
                            G_TYPE_INT, 720, "height", G_TYPE_INT, ntsc ? 480 : 576, "framerate",
                            GST_TYPE_FRACTION, ntsc ? 30000 : 25, ntsc ? 1001 : 1, nullptr));
    g_object_set(src.get(), "caps", caps.get(), nullptr);
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const GstClockTime frameTime = ntsc ? GST_SECOND * 1001 / 30000 : GST_SECOND / 25;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Each buffer holds its own copy of the frame's bytes.
        GstBuffer* buffer = gst_buffer_new_memdup(frames[i].data(), frames[i].size());
        GST_BUFFER_PTS(buffer) = i * frameTime;
        GST_BUFFER_DURATION(buffer) = frameTime;
        gst_app_src_push_buffer(GST_APP_SRC(src.get()), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(src.get()));
    // try_pull_sample returns null at end of stream or after 30 s without a sample, and either one
    // ends the loop.
    while (GstSample* raw =
               gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 30 * GST_SECOND)) {
        TSampleRef sample = TSampleRef::Adopt(raw);
        GstVideoInfo info;
        gst_video_info_from_caps(&info, gst_sample_get_caps(raw));
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(raw);
        if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) break;
        QImage picture(info.width, info.height, QImage::Format_RGB888);
        // Rows are copied one by one because the buffer's stride can exceed width × 3; a 720-pixel
        // row is 2160 bytes of RGB.
        for (int y = 0; y < info.height; ++y)
            std::memcpy(picture.scanLine(y), map.data + y * GST_VIDEO_INFO_PLANE_STRIDE(&info, 0),
                        static_cast<std::size_t>(info.width) * 3);
        gst_buffer_unmap(buffer, &map);
        pictures.push_back(std::move(picture));
    }
    // Brought to NULL before the element references are dropped.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return pictures;
}

}  // namespace tavrel::test
