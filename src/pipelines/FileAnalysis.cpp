#include "pipelines/FileAnalysis.h"

#include <QFile>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <gst/audio/audio.h>

#include "avi/AviParam.h"
#include "avi/TruncatedFile.h"
#include "dv/DvSceneDetect.h"
#include "filters/gst/GstDvSceneDetect.h"
#include "pipelines/DvSourceHead.h"

namespace tavrel {

namespace {

// Samples of another length than a DV frame that the reader lets pass before
// its stream is taken for one it cannot read: a damaged first chunk is
// passed over, a stream of foreign frames is not read to its end.
constexpr int kMaxUnreadSamples = 25;

// One output of avidemux and what reached its sink.
struct TBranch {
    TPadRef DemuxPad;
    TCapsRef Caps;  // at the first sample
    int StreamNumber = -1;
    TStreamKind Kind = TStreamKind::Other;
    bool ThroughReader = false;
    bool Done = false;  // first sample, end of stream, or given up
};

struct TAnalysisState {
    std::mutex Mutex;
    std::vector<std::unique_ptr<TBranch>> Branches;
    std::shared_ptr<Tdv_sceneDetect> Detector = std::make_shared<Tdv_sceneDetect>();
    bool ReaderTaken = false;
    bool FirstFrameSeen = false;
    TFrameInfo FirstFrame;
    int UnreadSamples = 0;
    TDvSourceHead* Head = nullptr;

    bool Complete() {
        std::lock_guard lock(Mutex);
        for (const auto& b : Branches)
            if (!b->Done) return false;
        return true;
    }
};

struct TProbeData {
    TAnalysisState* State;
    TBranch* Branch;
};

GstPadProbeReturn OnSinkData(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<TProbeData*>(data);
    const bool buffer = (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0;
    const bool eos = !buffer && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS;
    if (!buffer && !eos) return GST_PAD_PROBE_OK;
    {
        std::lock_guard lock(probe->State->Mutex);
        TBranch* b = probe->Branch;
        if (!b->Done) {
            b->Done = true;
            if (buffer && !b->Caps) b->Caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
        }
    }
    probe->State->Head->Wake();
    return GST_PAD_PROBE_OK;
}

// After the reader: the first whole DV frame gives the record of the first
// frame. Until then nothing reaches the sink, so that the sink cannot hold
// the stream before a DV frame has been read.
GstPadProbeReturn OnReaderOutput(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<TProbeData*>(data);
    TAnalysisState* state = probe->State;
    GstPadProbeReturn verdict = GST_PAD_PROBE_OK;
    {
        std::lock_guard lock(state->Mutex);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
            if (!state->FirstFrameSeen && !probe->Branch->Done) {
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (SequencesForLength(gst_buffer_get_size(buffer)) != 0) {
                    state->FirstFrame = state->Detector->CurrentFrame();
                    state->FirstFrameSeen = true;
                } else if (++state->UnreadSamples > kMaxUnreadSamples) {
                    probe->Branch->Done = true;  // frames the reader cannot read
                } else {
                    verdict = GST_PAD_PROBE_DROP;
                }
            }
        } else if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
            probe->Branch->Done = true;
        }
    }
    state->Head->Wake();
    return verdict;
}

void AddProbe(GstElement* element, const char* padName, GstPadProbeCallback callback,
              TAnalysisState* state, TBranch* branch) {
    TPadRef pad = TPadRef::Adopt(gst_element_get_static_pad(element, padName));
    gst_pad_add_probe(pad.get(),
                      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                   GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      callback, new TProbeData{state, branch},
                      [](gpointer data) { delete static_cast<TProbeData*>(data); });
}

// queue ! [reader] ! fakesink behind one output of avidemux.
void LinkBranch(TDvSourceHead& head, TAnalysisState& state, const TSourceStream& stream) {
    auto owned = std::make_unique<TBranch>();
    TBranch* branch = owned.get();
    branch->DemuxPad = TPadRef::Ref(stream.Pad);
    branch->StreamNumber = stream.StreamNumber;
    branch->Kind = stream.Kind;
    bool useReader = false;
    {
        std::lock_guard lock(state.Mutex);
        // One reader: the first DV stream goes through it.
        if (stream.IsDv() && !state.ReaderTaken) state.ReaderTaken = useReader = true;
        branch->ThroughReader = useReader;
        state.Branches.push_back(std::move(owned));
    }
    TElementRef queue = MakeElement("queue");
    TElementRef sink = MakeElement("fakesink");
    TElementRef reader = useReader ? MakeElement(kDvSceneDetectFactory) : TElementRef();
    if (!queue || !sink || (useReader && !reader)) {
        std::lock_guard lock(state.Mutex);
        branch->Done = true;
        return;
    }
    g_object_set(sink.get(), "sync", FALSE, "async", TRUE, "enable-last-sample", FALSE, nullptr);
    if (useReader) {
        SetDvSceneDetect(reader.get(), state.Detector);
        head.Add({queue.get(), reader.get(), sink.get()});
        head.LinkElements({queue.get(), reader.get(), sink.get()});
        AddProbe(reader.get(), "src", OnReaderOutput, &state, branch);
    } else {
        head.Add({queue.get(), sink.get()});
        head.LinkElements({queue.get(), sink.get()});
    }
    AddProbe(sink.get(), "sink", OnSinkData, &state, branch);
    TDvSourceHead::SyncWithPipeline({queue.get(), reader.get(), sink.get()});
    if (!head.LinkPad(stream.Pad, queue.get())) {
        std::lock_guard lock(state.Mutex);
        branch->Done = true;
    }
}

std::int64_t DurationHns(GstPad* pad) {
    gint64 ns = -1;
    if (!pad || !gst_pad_query_duration(pad, GST_FORMAT_TIME, &ns) || ns < 0) return 0;
    return ns / 100;
}

void SetDvBitRate(TVideoInfo& v) {
    // 25 Mbit/s DV: one whole frame every frame period.
    if (v.AvgTimePerFrameHns <= 0) return;
    const std::uint64_t frameBytes = v.Height == 480 ? kFrameSize525 : kFrameSize625;
    v.BitRate = static_cast<std::uint32_t>(frameBytes * 8 * 10000000 / v.AvgTimePerFrameHns);
}

std::int64_t FramePeriodHns(bool ntsc) {
    return ntsc ? 333667 : 400000;
}

// The video info header of a video stream the file declares: its bitmap
// header, and the frame period of its stream header.
bool VideoInfoFromStream(const TAvistream& stream, TVideoInfo& out) {
    if (!stream.HasBitmapInfo()) return false;
    const TBitmapInfoHeader bih = stream.BitmapInfo();
    const TAviStreamHeader strh = stream.Header();
    out.Width = bih.Width;
    out.Height = bih.Height < 0 ? -bih.Height : bih.Height;
    const std::string fourcc = FourCCBytes(bih.Compression);
    std::memcpy(out.Compression.data(), fourcc.data(), 4);
    if (strh.Rate > 0 && strh.Scale > 0)
        out.AvgTimePerFrameHns =
            static_cast<std::int64_t>(gst_util_uint64_scale_round(10000000, strh.Scale, strh.Rate));
    return true;
}

// A video stream the file does not describe: from its caps.
bool VideoInfoFromCaps(const GstCaps* caps, TVideoInfo& out) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int num = 0;
    int den = 0;
    gst_structure_get_int(s, "width", &out.Width);
    gst_structure_get_int(s, "height", &out.Height);
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0)
        out.AvgTimePerFrameHns =
            static_cast<std::int64_t>(gst_util_uint64_scale_round(10000000, den, num));
    if (StreamKindOfCaps(caps) == TStreamKind::DvVideo)
        std::memcpy(out.Compression.data(), "dvsd", 4);
    return true;
}

// A sound stream the file does not describe (its headers cut short): from
// the caps of avidemux's raw PCM.
bool WaveFormatFromCaps(const GstCaps* caps, TWaveFormatEx& out) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (!gst_structure_has_name(s, "audio/x-raw")) return false;
    int rate = 0;
    int channels = 0;
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    GstAudioInfo info;
    if (!gst_audio_info_from_caps(&info, caps) || rate <= 0 || channels <= 0) return false;
    out.FormatTag = 1;
    out.SamplesPerSec = static_cast<std::uint32_t>(rate);
    out.Channels = static_cast<std::uint16_t>(channels);
    out.BitsPerSample = static_cast<std::uint16_t>(GST_AUDIO_INFO_WIDTH(&info));
    out.BlockAlign = static_cast<std::uint16_t>(GST_AUDIO_INFO_BPF(&info));
    out.AvgBytesPerSec = out.SamplesPerSec * out.BlockAlign;
    return true;
}

// The picture of interleaved DV, as its first frame says it is.
TVideoInfo VideoInfoOfFrame(const TFrameInfo& frame) {
    TVideoInfo v;
    v.Width = 720;
    v.Height = frame.IsNtsc ? 480 : 576;
    v.AvgTimePerFrameHns = FramePeriodHns(frame.IsNtsc);
    std::memcpy(v.Compression.data(), "dvsd", 4);
    SetDvBitRate(v);
    return v;
}

// The sound of interleaved DV, as the audio source pack of its first frame
// says it is: what a DV splitter gives of it, 16-bit PCM per stereo pair.
bool WaveFormatOfFrame(const TFrameInfo& frame, TWaveFormatEx& out) {
    if (!frame.HasFormat || frame.AudioRate <= 0 || frame.AudioChannels <= 0) return false;
    out.FormatTag = 1;
    out.Channels = static_cast<std::uint16_t>(frame.AudioChannels == 1 ? 1 : 2);
    out.SamplesPerSec = static_cast<std::uint32_t>(frame.AudioRate);
    out.BitsPerSample = 16;
    out.BlockAlign = static_cast<std::uint16_t>(out.Channels * 2);
    out.AvgBytesPerSec = out.SamplesPerSec * out.BlockAlign;
    return true;
}

// A DV format block for interleaved DV the file does not describe: the
// 50/60 flag of its video source, as the first frame gives it.
TDvInfo DvInfoOfFrame(const TFrameInfo& frame) {
    TDvInfo info;
    if (!frame.IsNtsc) info.DVVAuxSrc |= 1u << 21;
    return info;
}

bool CapsKind(const GstCaps* caps, const char* prefix) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    return g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), prefix);
}

}  // namespace

bool TGstMediaAnalyser::AnalyseStreams(const QString& path, TMediaAnalysis& a) {
    a = TMediaAnalysis{};
    TAnalysisState state;
    QString error;
    std::unique_ptr<TDvSourceHead> head = TDvSourceHead::Open(
        path,
        [&state](TDvSourceHead& h, const TSourceStream& stream) { LinkBranch(h, state, stream); },
        error);
    if (!head) return false;
    state.Head = head.get();
    head->Start(GST_STATE_PAUSED);
    // The first sample of every stream, an error, or the time-out.
    head->Wait([&] { return head->NoMorePads() && state.Complete(); }, m_timeoutMs);
    // A file avidemux does not take simply has no streams; one the source
    // cannot read is a failure.
    if (head->SourceFailed()) return false;

    std::vector<TBranch*> outputs;
    bool firstFrameSeen = false;
    TFrameInfo firstFrame;
    {
        std::lock_guard lock(state.Mutex);
        for (const auto& b : state.Branches) {
            if (!b->Caps) b->Caps = TCapsRef::Adopt(gst_pad_get_current_caps(b->DemuxPad.get()));
            outputs.push_back(b.get());
        }
        firstFrameSeen = state.FirstFrameSeen;
        firstFrame = state.FirstFrame;
    }
    std::vector<std::int64_t> durations;
    for (TBranch* b : outputs) durations.push_back(DurationHns(b->DemuxPad.get()));
    head.reset();  // stopped: no streaming thread touches the state any more

    const std::filesystem::path file(QFile::encodeName(path).toStdString());
    const TFriendlyAviParam avi(file);
    const auto& declared = avi.Streams();
    a.StreamCount = static_cast<std::int32_t>(outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        TBranch* b = outputs[i];
        std::int64_t d = durations[i];
        const TAvistream* stream =
            b->StreamNumber >= 0 && static_cast<std::size_t>(b->StreamNumber) < declared.size()
                ? &declared[b->StreamNumber]
                : nullptr;
        const TFourCC type = stream ? stream->FourccType() : 0;
        if (type == kFccIavs && b->Kind != TStreamKind::DvInterleaved) {
            // An interleaved DV stream GStreamer does not take as DV even
            // under "dvsd": it cannot be read.
            return false;
        }
        if (b->ThroughReader && firstFrameSeen) {
            a.DvFound = true;
            a.HasDatecode = firstFrame.HasDatecode;
            a.Datecode = firstFrame.Datecode;
            a.HasTimecode = firstFrame.HasTimecode;
            a.Timecode = firstFrame.Timecode;
            a.Is16x9 = firstFrame.Is16x9;
            // An interrupted capture holds fewer frames than its headers
            // say: count those that are there.
            const std::int64_t whole = WholeChunksOfTruncatedFile(file, b->StreamNumber);
            if (whole >= 0) {
                a.FrameCount = whole;
                d = whole * (b->Kind == TStreamKind::DvInterleaved
                                 ? FramePeriodHns(firstFrame.IsNtsc)
                                 : (stream && stream->FrameRate() > 0
                                        ? std::llround(1e7 / stream->FrameRate())
                                        : FramePeriodHns(firstFrame.IsNtsc)));
            }
        }
        // What the stream is comes from what avidemux found in it; the file's
        // declarations give the format blocks.
        const bool interleaved = b->Kind == TStreamKind::DvInterleaved;
        const bool video = !interleaved && (type == kFccVids || CapsKind(b->Caps.get(), "video/"));
        const bool audio = type == kFccAuds || b->Kind == TStreamKind::Audio;
        if (!a.HasVideo && video) {
            a.HasVideo = stream && type == kFccVids ? VideoInfoFromStream(*stream, a.VideoInfo)
                                                    : VideoInfoFromCaps(b->Caps.get(), a.VideoInfo);
            if (a.HasVideo) {
                if (b->Kind == TStreamKind::DvVideo) SetDvBitRate(a.VideoInfo);
                a.VideoDuration = d;
            }
        } else if (!a.HasAudio && audio) {
            // A plain PCM format of 16 bytes lacks only the size of its
            // extension: it is a wave format all the same.
            if (stream && stream->Format().size() >= 16) {
                a.WaveFormat = stream->WaveFormat();
                a.HasAudio = true;
            } else if (!stream) {
                a.HasAudio = WaveFormatFromCaps(b->Caps.get(), a.WaveFormat);
            }
            if (a.HasAudio) a.AudioDuration = d;
        } else if (!a.HasInterleaved && interleaved) {
            a.HasInterleaved = true;
            a.DvInfo = stream && stream->Format().size() >= 32 ? TDvInfo::Decode(stream->Format())
                                                               : DvInfoOfFrame(firstFrame);
            a.VideoDuration = a.AudioDuration = d;
            if (b->ThroughReader && firstFrameSeen) {
                if (!a.HasVideo) {
                    a.VideoInfo = VideoInfoOfFrame(firstFrame);
                    a.HasVideo = true;
                }
                if (!a.HasAudio) a.HasAudio = WaveFormatOfFrame(firstFrame, a.WaveFormat);
            }
        }
    }
    return true;
}

}  // namespace tavrel
