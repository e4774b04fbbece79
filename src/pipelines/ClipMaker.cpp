/*
 * Builds DV AVI clips from a TClipSpec. MakeClip checks the spec, then for each recording has
 * EncodePictures run a GStreamer pipeline into an appsink and keep the raw DV frames in memory;
 * the pipeline goes from a test source, or from an appsrc fed flat colours by a thread, through
 * avenc_dvvideo. Each output frame is a copy of one of those pictures, picked back and forth,
 * which StampFrame rewrites with timecode, datecode, aspect and AAUX packs before TAviWriter
 * writes it. For type 2 a block of tone per audio stream follows each frame. The Clip...At
 * functions derive every per-frame value from the spec and the frame's index over the whole clip.
 */
#include "pipelines/ClipMaker.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <thread>

#include "dv/DateTimeValue.h"
#include "filters/gst/OwnElements.h"
#include "pipelines/GstRef.h"

namespace tavrel {

namespace {

// Caps both DistinctPictures and the frame count of each flat-colour recording, since all encoded
// pictures of a recording are held in memory at once.
constexpr int kMaxDistinctPictures = 1000;

// Called at the start of every encode, before the encoder factory is looked up.
void EnsureGstreamer() {
    RegisterOwnElements();
}

// Background and ball colours (ARGB) of successive recordings, so that the
// picture changes where a recording begins.
constexpr std::uint32_t kColours[][2] = {
    {0xFF203060, 0xFFF0E040}, {0xFF306020, 0xFFF04080}, {0xFF603020, 0xFF40E0F0},
    {0xFF404040, 0xFFFFFFFF}, {0xFF502060, 0xFF80F040},
};

int Sequences(const TClipSpec& recipe) {
    return recipe.Ntsc ? kSequences525 : kSequences625;
}

// Bytes of one whole encoded DV frame; EncodePictures rejects any sample of another size.
std::size_t FrameSize(const TClipSpec& recipe) {
    return recipe.Ntsc ? kFrameSize525 : kFrameSize625;
}

// The caps of the raw pictures the DV encoder takes for the clip's system.
std::string RawCaps(const TClipSpec& recipe, const char* format) {
    // Pixel aspect ratio from system and shape: PAL 16:9, for instance, gives 64/45 over 720x576.
    const char* par =
        recipe.Ntsc ? (recipe.Wide ? "32/27" : "8/9") : (recipe.Wide ? "64/45" : "16/15");
    char caps[256];
    std::snprintf(caps, sizeof caps,
                  "video/x-raw,format=%s,width=720,height=%d,framerate=%s,pixel-aspect-ratio=%s",
                  format, recipe.Ntsc ? 480 : 576, recipe.Ntsc ? "30000/1001" : "25/1", par);
    return caps;
}

// Pushes flat pictures of the colours of `firstFrame` onwards into appsrc,
// one at a time as the encoder takes them.
void FeedFlatPictures(const TClipSpec& recipe, GstElement* source, std::int64_t firstFrame,
                      int count) {
    const int height = recipe.Ntsc ? 480 : 576;
    // Packed RGB, three bytes a pixel: 1,244,160 bytes for PAL and 1,036,800 for NTSC, so the
    // appsrc's 5,000,000-byte limit queues about four pictures.
    const std::size_t size = std::size_t{720} * 3 * static_cast<std::size_t>(height);
    // NTSC frames last 1001/30000 s, 33,366,666 ns after the integer scaling rounds down; PAL ones
    // 40 ms.
    const GstClockTime frameNs =
        recipe.Ntsc ? gst_util_uint64_scale(GST_SECOND, 1001, 30000) : GST_SECOND / 25;
    for (int i = 0; i < count; ++i) {
        // Colours follow the clip-wide frame index, so a recording's first picture continues the
        // colour sequence of the one before it.
        const std::uint32_t colour = ClipFlatColourAt(firstFrame + i);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
        GstMapInfo map;
        // On an allocation or mapping failure the feed stops short; the end of stream still goes
        // out, and EncodePictures then reports fewer pictures than asked.
        if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
            if (buffer) gst_buffer_unref(buffer);
            break;
        }
        // Bytes go red, green, blue, matching the RGB caps of the appsrc.
        for (std::size_t p = 0; p < size; p += 3) {
            map.data[p] = static_cast<std::uint8_t>(colour >> 16);
            map.data[p + 1] = static_cast<std::uint8_t>(colour >> 8);
            map.data[p + 2] = static_cast<std::uint8_t>(colour);
        }
        gst_buffer_unmap(buffer, &map);
        // Timestamps start at zero for every encode, whatever firstFrame is; only the colour
        // depends on the position in the clip.
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(i) * frameNs;
        GST_BUFFER_DURATION(buffer) = frameNs;
        // Blocks while the encoder is busy; refused once the pipeline stops.
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK) break;
    }
    // Sent after a full run, a failed buffer or a refused push alike, so the pipeline always sees
    // the stream end.
    gst_app_src_end_of_stream(GST_APP_SRC(source));
}

// Encodes `count` successive pictures into DV frames: those of the test
// source, or the flat colours of the frames from `firstFrame` on.
bool EncodePictures(const TClipSpec& recipe, int recording, std::int64_t firstFrame, int count,
                    std::vector<std::vector<std::uint8_t>>& out, std::string& error) {
    EnsureGstreamer();
    // The factory reference only tests that the encoder exists and is released at once.
    if (!TGstRef<GstElementFactory>::Adopt(gst_element_factory_find("avenc_dvvideo"))) {
        error =
            "L'encodeur DV de GStreamer (avenc_dvvideo, paquet gstreamer1.0-libav) est "
            "introuvable.";
        return false;
    }

    const bool flat = recipe.Picture == TClipPicture::FlatColours;
    // NTSC raw pictures go to the encoder as Y41B, PAL ones as I420.
    const std::string encoder = RawCaps(recipe, recipe.Ntsc ? "Y41B" : "I420") +
                                " ! avenc_dvvideo ! appsink name=sink sync=false";
    std::string description;
    if (flat) {
        // A few pictures ahead at most: a recording may be long.
        description = "appsrc name=src format=time block=true max-bytes=5000000 caps=" +
                      RawCaps(recipe, "RGB") + " ! videoconvert ! " + encoder;
    } else {
        // The recording index picks the colour pair cyclically: recording 5 reuses the colours of
        // recording 0.
        const auto& colours = kColours[recording % std::size(kColours)];
        // num-buffers stops the test source after exactly count pictures, which gives the end of
        // stream the pull loop waits for.
        description = "videotestsrc pattern=ball background-color=" + std::to_string(colours[0]) +
                      " foreground-color=" + std::to_string(colours[1]) +
                      " num-buffers=" + std::to_string(count) + " ! " + encoder;
    }
    GError* parseError = nullptr;
    TElementRef pipeline = TElementRef::Sink(gst_parse_launch(description.c_str(), &parseError));
    if (parseError) {
        error = std::string("Impossible de construire l'encodeur DV : ") + parseError->message;
        g_error_free(parseError);
        return false;
    }
    TElementRef sink = TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    std::thread feeder;
    if (flat) {
        TElementRef source =
            TElementRef::Adopt(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
        // The feeder owns its own reference to the appsrc and pushes while this thread pulls,
        // since with block=true each push waits for room in the queue; recipe is captured by
        // reference and the thread is joined before return.
        feeder = std::thread([&recipe, source = std::move(source), firstFrame, count] {
            FeedFlatPictures(recipe, source.get(), firstFrame, count);
        });
    }

    const std::size_t frameSize = FrameSize(recipe);
    out.clear();
    TBusRef bus = TBusRef::Adopt(gst_element_get_bus(pipeline.get()));
    TMessageRef failure;
    bool sizeOk = true;
    // An error upstream brings no end of stream: watch the bus between samples.
    for (int idle = 0; idle < 300 && sizeOk;) {
        // Each try waits 100 ms, so 300 empty tries in a row (30 s with no picture, no end of
        // stream and no error) end the loop; any picture resets the count.
        const TSampleRef sample = TSampleRef::Adopt(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), GST_SECOND / 10));
        if (!sample) {
            // End of stream with nothing left to pull: the normal way out.
            if (gst_app_sink_is_eos(GST_APP_SINK(sink.get()))) break;
            failure = TMessageRef::Adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
            if (failure) break;
            ++idle;
            continue;
        }
        idle = 0;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // A picture of the wrong size ends the loop through sizeOk; good ones are copied so
            // they outlive the sample.
            if (map.size == frameSize)
                out.emplace_back(map.data, map.data + map.size);
            else
                sizeOk = false;
            gst_buffer_unmap(buffer, &map);
        }
    }
    // One last look at the bus: an error posted after the stream ended or the idle limit ran out
    // is still reported, ahead of the size and count checks.
    if (!failure) failure = TMessageRef::Adopt(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));

    bool ok = false;
    if (failure) {
        GError* gstError = nullptr;
        gst_message_parse_error(failure.get(), &gstError, nullptr);
        error =
            std::string("Erreur de l'encodeur DV : ") + (gstError ? gstError->message : "inconnue");
        if (gstError) g_error_free(gstError);
    } else if (!sizeOk) {
        error = "L'encodeur DV a rendu une image de taille inattendue.";
    } else if (static_cast<int>(out.size()) != count) {
        error = "L'encodeur DV a rendu " + std::to_string(out.size()) + " images au lieu de " +
                std::to_string(count) + ".";
    } else {
        ok = true;
    }
    // Stopping the pipeline releases a feeder blocked in a push.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    // Joined on every path, success or failure, only after the pipeline has been set to NULL.
    if (feeder.joinable()) feeder.join();
    return ok;
}

// Fewest samples a frame may carry at each rate (AF_SIZE counts from there).
int MinimumSamples(int rate, bool ntsc) {
    switch (rate) {
        case 48000:
            return ntsc ? 1580 : 1896;
        case 44100:
            return ntsc ? 1452 : 1742;
        default:
            return ntsc ? 1053 : 1264;
    }
}

// 48000 is 0, 44100 is 1 and every other rate, which after Validate means 32000, is 2; the caller
// shifts it left by 3.
int RateCode(int rate) {
    return rate == 48000 ? 0 : rate == 44100 ? 1 : 2;
}

// Copies the whole pack, id byte first; the caller's pointer must have room for all of it.
void PutPackAt(std::uint8_t* at, const TPack& pack) {
    std::copy(pack.begin(), pack.end(), at);
}

// The AAUX source and control packs of one half of the sequences; the second
// half describes channels 3 and 4, which only 12-bit sound in two pairs uses.
TPack AudioSourcePack(const TClipSpec& recipe, int samples, bool secondHalf) {
    const TClipAudio& a = *recipe.Audio;
    const bool twelve = a.DvBits == 12;
    const bool fourChannels = twelve && a.Streams == 2;
    // 12-bit sound sets 0x30 in the second byte, 16-bit leaves it 0; the second half of 12-bit
    // sound with one stream gets 0x3F instead.
    std::uint8_t pc2 = twelve ? 0x30 : 0x00;
    if (secondHalf && twelve && !fourChannels) pc2 = 0x3F;  // no information
    // PAL at 48000 Hz carries 1920 samples a frame, so afSize is 1920 - 1896 = 24, kept in the low
    // six bits of the next byte.
    const int afSize = samples - MinimumSamples(a.SampleRate, recipe.Ntsc);
    // Last byte example: 32000 Hz 12-bit gives 0xC0 | 2 << 3 | 1 = 0xD1.
    return TPack{kPackAudioSource, static_cast<std::uint8_t>(0xC0 | (afSize & 0x3F)), pc2,
                 static_cast<std::uint8_t>(recipe.Ntsc ? 0xC0 : 0xE0),
                 static_cast<std::uint8_t>(0xC0 | RateCode(a.SampleRate) << 3 | (twelve ? 1 : 0))};
}

TPack AudioControlPack(const TClipSpec& recipe, bool secondHalf) {
    const TClipAudio& a = *recipe.Audio;
    // The second half reads 0xFF rather than 0xCF exactly when 12-bit sound has one stream, the
    // same case AudioSourcePack marks.
    const bool unused = secondHalf && a.DvBits == 12 && a.Streams != 2;
    // Original recording, normal speed forward.
    return TPack{kPackAudioControl, 0x03, static_cast<std::uint8_t>(unused ? 0xFF : 0xCF), 0xA0,
                 0xFF};
}

// Puts into a frame fresh from the encoder what a camcorder writes around
// the picture.
void StampFrame(std::span<std::uint8_t> frame, const TClipSpec& recipe, const TTimecode& timecode,
                const std::optional<TDatecode>& datecode, int audioSamples) {
    const int nSeq = Sequences(recipe);
    for (int s = 0; s < nSeq; ++s) {
        // Each DIF sequence is stamped on its own; the frame holds Sequences(recipe) of them back
        // to back.
        std::uint8_t* seq = frame.data() + s * kDifSequenceSize;
        // Consumer DV: application id 0 in the header block (the encoder
        // marks its 525/60 frames as 4:1:1 professional ones).
        for (int i = 4; i < 8; ++i) seq[i] &= 0xF8;

        if (datecode) {
            // Date and time beside each source control pack of the VAUX.
            for (int slot = kSubcodeSlotsPerSequence; slot + 2 < kPackSlotsPerSequence; ++slot) {
                std::uint8_t* pack = seq + PackSlotOffset(slot);
                std::uint8_t* date = seq + PackSlotOffset(slot + 1);
                std::uint8_t* time = seq + PackSlotOffset(slot + 2);
                // Only a control pack followed by two empty slots gets a date and time, so packs
                // the encoder already put there are left alone.
                if (pack[0] == kPackVauxControl && date[0] == kPackEmpty && time[0] == kPackEmpty) {
                    date[0] = kPackRecDate;
                    time[0] = kPackRecTime;
                }
            }
        }

        if (recipe.Audio) {
            // With nSeq sequences, those from nSeq / 2 on form the second half, the one for
            // channels 3 and 4.
            const bool secondHalf = s >= nSeq / 2;
            for (int k = 0; k < kAudioBlocksPerSequence; ++k) {
                std::uint8_t* block = seq + kAudioOffset + k * kAudioBlockStep;
                // Every audio block is cleared first, its five pack bytes to empty and its samples
                // to zero, so only the packs written below remain.
                std::fill(block + 3, block + 8, kPackEmpty);
                std::fill(block + 8, block + kDifBlockSize, 0);  // silence
            }
            // Even sequences keep the AAUX packs in audio blocks 3 to 6, odd ones in 0 to 3.
            auto at = [&](int i) {
                // Four consecutive blocks starting at block 3 or 0, each pack at byte 3 of its
                // block.
                return seq + kAudioOffset + ((s % 2 == 0 ? 3 : 0) + i) * kAudioBlockStep + 3;
            };
            PutPackAt(at(0), AudioSourcePack(recipe, audioSamples, secondHalf));
            PutPackAt(at(1), AudioControlPack(recipe, secondHalf));
            if (datecode) {
                TPack date{0x52, 0xFF, 0xFF, 0xFF, 0xFF};
                TPack time{0x53, 0xFF, 0xFF, 0xFF, 0xFF};
                PutRecDate(date, *datecode);
                PutRecTime(time, *datecode);
                PutPackAt(at(2), date);
                PutPackAt(at(3), time);
            }
        }
    }
    // Done after the loop, once for the whole frame across all nSeq sequences.
    WriteTimecode(frame, nSeq, timecode);
    if (datecode) WriteDatecode(frame, nSeq, *datecode);
    WriteAspect(frame, nSeq, recipe.Wide);
}

// A steady tone per stream and channel, so that the sound is not silence.
class TToneMaker {
  public:
    TToneMaker(int rate, int stream) : m_rate(rate), m_stream(stream) {}
    // Fills pcm with `samples` stereo frames of interleaved little-endian 16-bit samples, four
    // bytes each; the left channel is at 440 Hz times (stream + 1) and the right at 1.5 times
    // that, so stream 1 plays 880 and 1320 Hz, with peaks of 6000.
    void Next(int samples, std::vector<std::uint8_t>& pcm) {
        pcm.resize(static_cast<std::size_t>(samples) * 4);
        for (int i = 0; i < samples; ++i, ++m_position) {
            for (int c = 0; c < 2; ++c) {
                const double hz = 440.0 * (m_stream + 1) * (c ? 1.5 : 1.0);
                // Time comes from m_position, which runs on across calls, so the tone stays
                // continuous from one frame's block to the next.
                const double t = static_cast<double>(m_position) / m_rate;
                const auto v = static_cast<std::int16_t>(
                    std::lround(6000.0 * std::sin(2 * std::numbers::pi * hz * t)));
                pcm[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
                pcm[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
            }
        }
    }

  private:
    int m_rate;
    int m_stream;
    // Sample frames produced so far on this stream.
    std::int64_t m_position = 0;
};

// Checks run in order and the first failure sets a French message; a recording with zero or
// negative frames is refused before any size limit is looked at.
bool Validate(const TClipSpec& recipe, std::string& error) {
    if (recipe.Recordings.empty()) {
        error = "Le clip n'a aucun enregistrement.";
        return false;
    }
    for (const TClipRecording& r : recipe.Recordings)
        if (r.FrameCount <= 0) {
            error = "Un enregistrement du clip n'a aucune image.";
            return false;
        }
    // Every frame of a clip of flat colours is encoded and kept until its
    // recording is written.
    if (recipe.Picture == TClipPicture::FlatColours)
        for (const TClipRecording& r : recipe.Recordings)
            if (r.FrameCount > kMaxDistinctPictures) {
                error = "Un enregistrement en couleurs unies a au plus " +
                        std::to_string(kMaxDistinctPictures) + " images.";
                return false;
            }
    if (recipe.DistinctPictures < 1 || recipe.DistinctPictures > kMaxDistinctPictures) {
        error = "Le nombre d'images distinctes doit être compris entre 1 et " +
                std::to_string(kMaxDistinctPictures) + ".";
        return false;
    }
    if (recipe.Audio) {
        const TClipAudio& a = *recipe.Audio;
        if (a.SampleRate != 48000 && a.SampleRate != 44100 && a.SampleRate != 32000) {
            error = "Fréquence audio DV impossible : " + std::to_string(a.SampleRate) + " Hz.";
            return false;
        }
        // 16 bits is allowed at all three rates, 12 bits only at 32000 Hz.
        if (a.DvBits != 16 && !(a.DvBits == 12 && a.SampleRate == 32000)) {
            error = "Le son DV 12 bits n'existe qu'à 32000 Hz.";
            return false;
        }
        if (a.Streams < 1 || a.Streams > 2) {
            error = "Un clip a un ou deux flux audio.";
            return false;
        }
    }
    return true;
}

// Samples before frame index `frame`, rounded down, and 0 with no sound: NTSC at 48000 Hz gives
// 1601 before frame 1 and 3203 before frame 2.
std::int64_t SamplesBefore(const TClipSpec& recipe, std::int64_t frame) {
    if (!recipe.Audio) return 0;
    const std::int64_t rate = recipe.Audio->SampleRate;
    return recipe.Ntsc ? frame * rate * 1001 / 30000 : frame * rate / 25;
}

}  // namespace

// The index is taken modulo 125, negatives included, and its base-5 digits pick red, green and
// blue among 32, 80, 128, 176 and 224: frame 7 gives 0x805020, frame -1 gives 0xE0E0E0.
std::uint32_t ClipFlatColourAt(std::int64_t frame) {
    const auto level = [](std::int64_t n) { return static_cast<std::uint32_t>(32 + 48 * (n % 5)); };
    const std::int64_t n = ((frame % 125) + 125) % 125;
    return level(n) << 16 | level(n / 5) << 8 | level(n / 25);
}

std::int64_t ClipFrameCount(const TClipSpec& recipe) {
    std::int64_t n = 0;
    for (const TClipRecording& r : recipe.Recordings) n += r.FrameCount;
    return n;
}

// Indices past the end are clamped, so any index from the number of recordings on gives the total
// frame count.
std::int64_t ClipFirstFrameOfRecording(const TClipSpec& recipe, int recording) {
    std::int64_t n = 0;
    for (int i = 0; i < recording && i < static_cast<int>(recipe.Recordings.size()); ++i)
        n += recipe.Recordings[i].FrameCount;
    return n;
}

// Walks the recordings, subtracting their lengths: with two of 125 frames, frame 130 falls in
// recording 1, while frame 250 and negative frames give -1.
int ClipRecordingOfFrame(const TClipSpec& recipe, std::int64_t frame) {
    if (frame < 0) return -1;
    for (std::size_t i = 0; i < recipe.Recordings.size(); ++i) {
        if (frame < recipe.Recordings[i].FrameCount) return static_cast<int>(i);
        frame -= recipe.Recordings[i].FrameCount;
    }
    return -1;
}

bool ClipDatecodeAt(const TClipSpec& recipe, std::int64_t frame, TDatecode& out) {
    const int r = ClipRecordingOfFrame(recipe, frame);
    if (r < 0 || !recipe.Recordings[r].Datecode) return false;
    const TDatecode& start = *recipe.Recordings[r].Datecode;
    const std::int64_t local = frame - ClipFirstFrameOfRecording(recipe, r);
    // DatecodeEachFrame adds one second per frame; otherwise real seconds are rounded down, so PAL
    // local frame 130 gives 5 s and NTSC frame 100 gives 3 s.
    const std::int64_t seconds = recipe.DatecodeEachFrame ? local
                                 : recipe.Ntsc            ? local * 1001 / 30000
                                                          : local / 25;
    TDateTime value;
    // Adds the seconds to the start as a fraction of a day; if either conversion fails the start
    // datecode is used unchanged, and the frame still counts as dated.
    if (!DatecodeToDateTime(start, value) ||
        !DateTimeToDatecode(value + static_cast<double>(seconds) / kSecondsPerDay, out))
        out = start;
    return true;
}

TTimecode ClipTimecodeAt(const TClipSpec& recipe, std::int64_t frame) {
    return AdvanceTimecode(recipe.StartTimecode, frame, recipe.Ntsc);
}

// A difference of two running totals, so the counts never drift: NTSC at 48000 Hz gives 1601
// samples for frame 0, then 1602 for frame 1.
int ClipAudioSamplesAt(const TClipSpec& recipe, std::int64_t frame) {
    return static_cast<int>(SamplesBefore(recipe, frame + 1) - SamplesBefore(recipe, frame));
}

std::int64_t ClipAudioSampleCount(const TClipSpec& recipe) {
    return SamplesBefore(recipe, ClipFrameCount(recipe));
}

bool MakeClip(const TClipSpec& recipe, const std::filesystem::path& path, std::string& error,
              const TClipProgress& progress) {
    // Emptied first; only failing paths set it again, so a true result leaves it empty.
    error.clear();
    if (!Validate(recipe, error)) return false;

    TAviWriterOptions options;
    options.Type = recipe.Type;
    options.RiffSizeLimit = recipe.RiffSizeLimit;
    options.Info = recipe.Info;
    // PCM streams go into the file only for type 2 with sound; a type 1 clip with sound still gets
    // AAUX packs in its frames.
    const int audioStreams =
        recipe.Type == TDvAviType::Type2 && recipe.Audio ? recipe.Audio->Streams : 0;
    // Each stream is stereo 16-bit at the DV sample rate, with a tone maker of its own.
    for (int i = 0; i < audioStreams; ++i)
        options.AudioStreams.push_back(
            {static_cast<std::uint32_t>(recipe.Audio->SampleRate), 2, 16});
    std::vector<TToneMaker> tones;
    for (int i = 0; i < audioStreams; ++i) tones.emplace_back(recipe.Audio->SampleRate, i);

    TAviWriter writer;
    if (!writer.Open(path, options)) {
        error = writer.ErrorMessage();
        return false;
    }
    const std::int64_t total = ClipFrameCount(recipe);
    // Reused for each recording; EncodePictures clears it before filling it.
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::uint8_t> frame(FrameSize(recipe));
    std::vector<std::uint8_t> pcm;
    std::int64_t index = 0;
    for (std::size_t r = 0; r < recipe.Recordings.size(); ++r) {
        const int frames = recipe.Recordings[r].FrameCount;
        const bool flat = recipe.Picture == TClipPicture::FlatColours;
        // Moving-ball recordings encode at most DistinctPictures pictures, flat ones every frame;
        // index passes the clip position, so flat colours carry on across recordings.
        const int distinct = flat ? frames : std::min(frames, recipe.DistinctPictures);
        if (!EncodePictures(recipe, static_cast<int>(r), index, distinct, pictures, error)) {
            writer.Abort();
            return false;
        }
        for (int j = 0; j < frames; ++j, ++index) {
            // Back and forth over the encoded pictures, so the motion never jumps.
            const int period = 2 * distinct - 2;
            // Walks forward then back without repeating the ends: with 4 pictures the period is 6
            // and j = 0..5 picks 0, 1, 2, 3, 2, 1. With one picture the period is 0 and picture 0
            // is used throughout; for flat colours j stays below the period, so frame j uses
            // picture j.
            const int p = period > 0 ? j % period : 0;
            const auto& picture = pictures[p < distinct ? p : period - p];
            // Each frame starts from a fresh copy, since StampFrame writes into it.
            std::copy(picture.begin(), picture.end(), frame.begin());
            TDatecode d;
            const std::optional<TDatecode> datecode =
                ClipDatecodeAt(recipe, index, d) ? std::optional<TDatecode>(d) : std::nullopt;
            const int samples = ClipAudioSamplesAt(recipe, index);
            StampFrame(frame, recipe, ClipTimecodeAt(recipe, index), datecode, samples);
            if (!writer.WriteVideoFrame(frame)) {
                error = writer.ErrorMessage();
                return false;
            }
            for (int a = 0; a < audioStreams; ++a) {
                tones[a].Next(samples, pcm);
                if (!writer.WriteAudio(a, pcm)) {
                    error = writer.ErrorMessage();
                    return false;
                }
            }
            // index + 1 counts frames done across all recordings; a false answer aborts the writer
            // and ends with an error.
            if (progress && !progress(index + 1, total)) {
                writer.Abort();
                error = "Création du clip interrompue : le fichier n'a pas été écrit.";
                return false;
            }
        }
    }
    if (!writer.Close()) {
        error = writer.ErrorMessage();
        return false;
    }
    return true;
}

// Defaults make it PAL, 4:3, type 2, one 48000 Hz 16-bit stream and 125 distinct pictures, so each
// 125-frame recording plays its pictures forward once.
TClipSpec DemoClipSpec() {
    TClipSpec recipe;
    auto datecode = [](int y, int mo, int d, int h, int mi, int s) {
        TDatecode dc;
        dc.Year = y;
        dc.Month = static_cast<std::uint8_t>(mo);
        dc.Day = static_cast<std::uint8_t>(d);
        dc.Hour = static_cast<std::uint8_t>(h);
        dc.Minute = static_cast<std::uint8_t>(mi);
        dc.Second = static_cast<std::uint8_t>(s);
        return dc;
    };
    // Two recordings of five seconds, a day apart.
    recipe.Recordings = {{datecode(2024, 7, 14, 10, 30, 0), 125},
                         {datecode(2024, 7, 15, 16, 45, 12), 125}};
    recipe.Info = {{"ISFT", "Tavrel"}};
    return recipe;
}

}  // namespace tavrel
