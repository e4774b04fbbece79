#include "pipelines/PreviewPipeline.h"

#include <QMetaObject>
#include <chrono>

#include "filters/gst/GstDvSceneDetect.h"
#include "filters/gst/GstDvSplitter.h"
#include "filters/gst/GstSuperposer.h"
#include "pipelines/PreviewPictures.h"

namespace tavrel {

namespace {

bool IsRaw(const GstCaps* caps) {
    if (!caps || gst_caps_get_size(caps) == 0) return false;
    const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    return g_str_equal(name, "video/x-raw") || g_str_equal(name, "audio/x-raw");
}

// Whether an installed decoder reads the stream: a stream none reads is left
// out rather than stopping the whole file.
bool DecoderExists(const GstCaps* caps) {
    if (!caps) return false;
    if (IsRaw(caps)) return true;
    GList* decoders =
        gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GList* fitting = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    const bool found = fitting != nullptr;
    gst_plugin_feature_list_free(fitting);
    gst_plugin_feature_list_free(decoders);
    return found;
}

// The sound of the preview: the sound output asked for, or, where it cannot
// be made, a sink that only keeps time.
TElementRef MakeAudioSink(const std::string& description, int index) {
    const std::string name = "audiosink_" + std::to_string(index);
    GError* error = nullptr;
    TElementRef sink = TElementRef::Sink(gst_parse_launch(description.c_str(), &error));
    if (error) g_error_free(error);
    // gst_parse_launch makes a pipeline of a chain of several elements: no sink.
    if (sink && GST_IS_PIPELINE(sink.get())) sink.reset();
    if (sink) gst_object_set_name(GST_OBJECT(sink.get()), name.c_str());
    if (!sink) {
        sink = MakeElement("fakesink", name.c_str());
        if (sink) g_object_set(sink.get(), "sync", TRUE, nullptr);
    }
    return sink;
}

QString Quoted(const QString& path) {
    return QStringLiteral("« %1 »").arg(path.section(QLatin1Char('/'), -1));
}

}  // namespace

// A decodebin and the element its decoded stream goes to.
struct TDecodeTarget {
    TPreviewPipeline* Self;
    GstElement* Target;  // null for the picture: the video tail
};

std::unique_ptr<TPreviewPipeline> TPreviewPipeline::Build(const TPreviewRequest& request,
                                                          TPreviewBuild& outcome) {
    outcome = TPreviewBuild{};
    std::unique_ptr<TPreviewPipeline> self(new TPreviewPipeline());
    self->m_request = request;
    TPreviewPipeline* raw = self.get();
    QString error;
    self->m_head = TDvSourceHead::Open(
        request.Path,
        [raw](TDvSourceHead& head, const TSourceStream& stream) { raw->OnStream(head, stream); },
        error);
    if (!self->m_head) {
        outcome.Failed = TPreviewPart::Source;
        outcome.Error = error;
        return nullptr;
    }
    self->m_bus = TBusRef::Adopt(gst_element_get_bus(self->m_head->Pipeline()));
    outcome.FailureCode = 4;
    if (request.WithVideo && !self->AddVideoTail()) {
        outcome.FailureCode = 2;
        outcome.Failed = TPreviewPart::Video;
        outcome.Error = QStringLiteral(
            "Le décodeur DV de GStreamer (avdec_dvvideo, paquet "
            "gstreamer1.0-libav) ou un élément de l'aperçu manque");
        return nullptr;
    }
    if (!self->m_head->Start(GST_STATE_PAUSED)) {
        // An element that refused to start said why on the bus (a sound
        // output added while the pipeline started fails its start too).
        TMessageRef error = TMessageRef::Adopt(
            gst_bus_timed_pop_filtered(self->m_bus.get(), 200 * GST_MSECOND, GST_MESSAGE_ERROR));
        outcome.Failed = error ? self->PartOf(GST_MESSAGE_SRC(error.get())) : TPreviewPart::Demux;
        if (outcome.Failed == TPreviewPart::Source) outcome.FailureCode = 1;
        outcome.Error =
            error
                ? FrenchGstErrorMessage(error.get())
                : QStringLiteral("La lecture de %1 n'a pas pu commencer").arg(Quoted(request.Path));
        return nullptr;
    }
    if (!self->WaitUntilPaused(request, outcome)) return nullptr;
    outcome.Built = true;
    return self;
}

TPreviewPipeline::~TPreviewPipeline() {
    if (m_head) gst_element_set_state(m_head->Pipeline(), GST_STATE_NULL);
    if (m_splitter) g_signal_handlers_disconnect_by_data(m_splitter.get(), this);
    m_head.reset();
}

bool TPreviewPipeline::AddVideoTail() {
    const bool dv = m_request.Dv;
    TElementRef reader = dv ? MakeElement(kDvSceneDetectFactory, "vScenedetect") : TElementRef();
    TElementRef decoder = dv ? MakeElement("avdec_dvvideo", "Dvdecoder") : TElementRef();
    TElementRef convert = MakeElement("videoconvert", "color");
    TElementRef rgb = MakeElement("capsfilter", "rgb");
    m_overlay = MakeElement(kSuperposerFactory, "superposer");
    m_sink = MakeElement("appsink", "vw");
    if ((dv && (!reader || !decoder)) || !convert || !rgb || !m_overlay || !m_sink) return false;
    if (dv) SetDvSceneDetect(reader.get(), m_request.Detector);
    // The overlay draws the record the reader holds when the picture reaches
    // it: the decoder must give each frame back before it takes the next.
    // Frame threads keep frames back (one a core), slice threads do not.
    if (decoder) gst_util_set_object_arg(G_OBJECT(decoder.get()), "thread-type", "slice");
    // Plain conversion: nearly twice the rate, and the picture is shown as
    // it was decoded.
    gst_util_set_object_arg(G_OBJECT(convert.get()), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(convert.get()), "chroma-mode", "none");
    TCapsRef caps = TCapsRef::Adopt(gst_caps_from_string("video/x-raw, format=RGB"));
    g_object_set(rgb.get(), "caps", caps.get(), nullptr);
    SetSuperposer(m_overlay.get(), m_request.Overlay);
    SetSuperposerSources(m_overlay.get(), dv ? m_request.Detector : nullptr, m_request.Lines);
    g_object_set(m_sink.get(), "sync", TRUE, "emit-signals", FALSE, "enable-last-sample", FALSE,
                 "max-buffers", 2u, nullptr);

    m_videoElements.clear();
    if (dv) {
        m_videoElements.push_back(reader);
        m_videoElements.push_back(decoder);
    }
    for (TElementRef* e : {&convert, &rgb, &m_overlay, &m_sink}) m_videoElements.push_back(*e);
    for (const TElementRef& e : m_videoElements) m_head->Add({e.get()});
    GstElement* previous = nullptr;
    for (const TElementRef& e : m_videoElements) {
        if (previous && !m_head->LinkElements({previous, e.get()})) return false;
        previous = e.get();
    }
    m_tailFirst = m_videoElements.front();
    TPadRef overlayOut = TPadRef::Adopt(gst_element_get_static_pad(m_overlay.get(), "src"));
    if (m_request.Pictures) m_request.Pictures->Attach(m_sink.get(), overlayOut.get());
    return true;
}

// --- The streams, as avidemux announces them (streaming thread) -------------------

void TPreviewPipeline::OnStream(TDvSourceHead& head, const TSourceStream& stream) {
    const bool video = stream.IsDv() || stream.Kind == TStreamKind::OtherVideo;
    if (stream.Kind == TStreamKind::Audio) {
        bool take = false;
        {
            std::lock_guard lock(m_mutex);
            ++m_audioInFile;
            take = m_request.WithAudio && DecoderExists(stream.Caps);
        }
        if (take) AddAudioBranch(stream.Pad, !IsRaw(stream.Caps));
        head.Wake();
        return;
    }
    if (!video) return;
    {
        std::lock_guard lock(m_mutex);
        // The first picture of the file; the others stay unlinked.
        if (m_videoInFile) return;
        m_videoInFile = true;
        m_videoPad = TPadRef::Ref(stream.Pad);
        if (m_tailDropped) return;
    }
    if (!m_request.WithVideo || !m_tailFirst) return;
    // A DV file goes through the datecode reader, whose frames are DV of 25
    // Mbit/s; any other picture through the decoder GStreamer finds.
    if (m_request.Dv && !stream.IsDv()) return;
    if (!m_request.Dv && !DecoderExists(stream.Caps)) return;

    // Set here, read by the build's thread under the lock.
    {
        std::lock_guard lock(m_mutex);
        m_videoQueue = MakeElement("queue", "vqueue");
        if (stream.Kind == TStreamKind::DvInterleaved) {
            m_splitter = MakeElement(kDvSplitterFactory, "dvsplitter");
            m_splitterDone = !m_splitter;
        }
    }
    if (!m_videoQueue) return;
    head.Add({m_videoQueue.get()});
    GstElement* into = m_tailFirst.get();
    if (stream.Kind == TStreamKind::DvInterleaved) {
        if (!m_splitter) return;
        g_signal_connect(m_splitter.get(), "pad-added", G_CALLBACK(SplitterPadAdded), this);
        g_signal_connect(m_splitter.get(), "no-more-pads", G_CALLBACK(SplitterNoMorePads), this);
        head.Add({m_splitter.get()});
        if (!head.LinkElements({m_videoQueue.get(), m_splitter.get()})) return;
        TPadRef splitVideo = TPadRef::Adopt(gst_element_get_static_pad(m_splitter.get(), "video"));
        TPadRef tailIn = TPadRef::Adopt(gst_element_get_static_pad(m_tailFirst.get(), "sink"));
        if (!head.LinkPads(splitVideo.get(), tailIn.get())) return;
        into = m_splitter.get();
    } else if (!m_request.Dv) {
        TElementRef decodebin = MakeElement("decodebin");
        if (!decodebin) return;
        auto* target = new TDecodeTarget{this, nullptr};
        g_signal_connect_data(
            decodebin.get(), "pad-added", G_CALLBACK(DecodedPadAdded), target,
            [](gpointer p, GClosure*) { delete static_cast<TDecodeTarget*>(p); }, GConnectFlags(0));
        head.Add({decodebin.get()});
        if (!head.LinkElements({m_videoQueue.get(), decodebin.get()})) return;
        into = decodebin.get();
        std::lock_guard lock(m_mutex);
        m_decoders.push_back(decodebin);
    } else if (!head.LinkElements({m_videoQueue.get(), m_tailFirst.get()})) {
        return;
    }
    if (!head.LinkPad(stream.Pad, m_videoQueue.get())) return;
    TDvSourceHead::SyncWithPipeline({m_videoQueue.get(), into});
    std::lock_guard lock(m_mutex);
    m_videoLinked = true;
    if (m_request.Dv) m_videoDecoded = true;
}

void TPreviewPipeline::SplitterPadAdded(GstElement*, GstPad* pad, gpointer data) {
    static_cast<TPreviewPipeline*>(data)->OnSplitterPad(pad);
}

void TPreviewPipeline::SplitterNoMorePads(GstElement*, gpointer data) {
    auto* self = static_cast<TPreviewPipeline*>(data);
    {
        std::lock_guard lock(self->m_mutex);
        self->m_splitterDone = true;
    }
    self->m_head->Wake();
}

void TPreviewPipeline::OnSplitterPad(GstPad* pad) {
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC || !g_str_has_prefix(GST_PAD_NAME(pad), "audio_"))
        return;
    {
        std::lock_guard lock(m_mutex);
        ++m_audioInFile;
        if (!m_request.WithAudio) return;
    }
    AddAudioBranch(pad, false);
    m_head->Wake();
}

void TPreviewPipeline::DecodedPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* target = static_cast<TDecodeTarget*>(data);
    TPreviewPipeline* self = target->Self;
    TCapsRef caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = TCapsRef::Adopt(gst_pad_query_caps(pad, nullptr));
    const bool raw = IsRaw(caps.get());
    if (target->Target) {
        if (raw) self->m_head->LinkPad(pad, target->Target);
    } else if (raw &&
               g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps.get(), 0)),
                                "video/")) {
        std::lock_guard lock(self->m_mutex);
        if (!self->m_videoDecoded && !self->m_tailDropped &&
            self->m_head->LinkPad(pad, self->m_tailFirst.get()))
            self->m_videoDecoded = true;
    }
    self->m_head->Wake();
}

bool TPreviewPipeline::AddAudioBranch(GstPad* from, bool decode) {
    // avidemux and the DV splitter announce their sound on threads of their
    // own: the number of a branch (its elements' names) is taken under the
    // lock, and the branch is known before it starts, so that an error of
    // its sink is told to be the sound's.
    std::string n;
    TElementRef queue;
    TElementRef decodebin;
    TElementRef convert = MakeElement("audioconvert");
    TElementRef resample = MakeElement("audioresample");
    TElementRef volume;
    TElementRef sink;
    {
        std::lock_guard lock(m_mutex);
        const int index = static_cast<int>(m_audioBranches.size());
        n = std::to_string(index);
        queue = MakeElement("queue", ("aqueue_" + n).c_str());
        decodebin = decode ? MakeElement("decodebin") : TElementRef();
        volume = MakeElement("volume", ("volume_" + n).c_str());
        sink = MakeAudioSink(m_request.AudioSink, index);
        if (!queue || (decode && !decodebin) || !convert || !resample || !volume || !sink)
            return false;
        m_volumes.push_back(volume);
        std::vector<TElementRef> branch{queue, convert, resample, volume, sink};
        if (decodebin) branch.push_back(decodebin);
        m_audioBranches.push_back(std::move(branch));
    }
    m_head->Add({queue.get(), convert.get(), resample.get(), volume.get(), sink.get()});
    if (decodebin) m_head->Add({decodebin.get()});
    if (!m_head->LinkElements({convert.get(), resample.get(), volume.get(), sink.get()}))
        return false;
    if (decodebin) {
        auto* target = new TDecodeTarget{this, convert.get()};
        g_signal_connect_data(
            decodebin.get(), "pad-added", G_CALLBACK(DecodedPadAdded), target,
            [](gpointer p, GClosure*) { delete static_cast<TDecodeTarget*>(p); }, GConnectFlags(0));
        if (!m_head->LinkElements({queue.get(), decodebin.get()})) return false;
    } else if (!m_head->LinkElements({queue.get(), convert.get()})) {
        return false;
    }
    if (!m_head->LinkPad(from, queue.get())) return false;
    TDvSourceHead::SyncWithPipeline(
        {queue.get(), decodebin.get(), convert.get(), resample.get(), volume.get(), sink.get()});
    return true;
}

// --- Waiting for the first picture ----------------------------------------------------

TPreviewPart TPreviewPipeline::PartOf(GstObject* element) const {
    if (!element) return TPreviewPart::None;
    const auto within = [element](const TElementRef& e) {
        return e && (element == GST_OBJECT(e.get()) ||
                     gst_object_has_as_ancestor(element, GST_OBJECT(e.get())));
    };
    const char* name = GST_OBJECT_NAME(element);
    if (g_str_equal(name, "source")) return TPreviewPart::Source;
    if (g_str_equal(name, "avisplitter")) return TPreviewPart::Demux;
    std::lock_guard lock(m_mutex);
    if (within(m_splitter)) return TPreviewPart::DvSplitter;
    if (m_request.Dv && !m_videoElements.empty() && within(m_videoElements.front()))
        return TPreviewPart::DvSplitter;
    for (const auto& branch : m_audioBranches)
        for (const TElementRef& e : branch)
            if (within(e)) return TPreviewPart::Audio;
    return TPreviewPart::Video;
}

void TPreviewPipeline::DropVideoTail() {
    // A sink that never gets a picture would keep the pipeline from pausing:
    // a file without a picture that plays loses the whole video tail.
    std::vector<TElementRef> tail;
    {
        std::lock_guard lock(m_mutex);
        if (m_tailDropped) return;
        m_tailDropped = true;
        tail = m_videoElements;
    }
    for (const TElementRef& e : tail) {
        gst_element_set_locked_state(e.get(), TRUE);
        gst_element_set_state(e.get(), GST_STATE_NULL);
        gst_bin_remove(m_head->Bin(), e.get());
    }
}

bool TPreviewPipeline::WaitUntilPaused(const TPreviewRequest& request, TPreviewBuild& outcome) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(request.TimeoutMs);
    const auto fail = [&](TPreviewPart part, const QString& why) {
        outcome.Failed = part;
        outcome.Error = why;
        switch (part) {
            case TPreviewPart::Source:
                outcome.FailureCode = 1;
                break;
            case TPreviewPart::Demux:
                outcome.FailureCode = 4;
                break;
            case TPreviewPart::DvSplitter:
                outcome.FailureCode = 5;
                break;
            default:
                outcome.FailureCode = request.Dv ? 2 : 4;
                break;
        }
        return false;
    };
    bool prerolled = false;
    for (;;) {
        TMessageRef message = TMessageRef::Adopt(gst_bus_timed_pop_filtered(
            m_bus.get(), 10 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE)));
        const bool error = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR;
        if (message && !error && GST_MESSAGE_SRC(message.get()) == GST_OBJECT(Pipeline()))
            prerolled = true;

        bool settled = false;
        bool anyLinked = false;
        bool videoLinked = false;
        {
            std::lock_guard lock(m_mutex);
            outcome.VideoInFile = m_videoInFile;
            outcome.AudioInFile = m_audioInFile;
            outcome.VideoRendered = m_videoLinked && m_videoDecoded && !m_tailDropped;
            outcome.AudioRendered = static_cast<int>(m_audioBranches.size());
            settled = m_head->NoMorePads() && m_splitterDone;
            videoLinked = m_videoLinked;
            anyLinked = m_videoLinked || !m_audioBranches.empty();
        }
        // Every stream was announced and none plays: avidemux then stops
        // with "not linked", which says nothing of the file.
        if (settled && !anyLinked) {
            outcome.Built = true;
            outcome.FailureCode = 2;
            return false;
        }
        if (error)
            return fail(PartOf(GST_MESSAGE_SRC(message.get())),
                        FrenchGstErrorMessage(message.get()));
        if (!m_head->ErrorText().isEmpty())
            return fail(outcome.VideoRendered ? TPreviewPart::Audio : TPreviewPart::Video,
                        m_head->ErrorText());
        // A DV file whose picture reaches the datecode reader by neither
        // path (no DV stream GStreamer takes as such) is not shown at all.
        if (settled && request.Dv && request.WithVideo && !videoLinked)
            return fail(
                TPreviewPart::DvSplitter,
                QStringLiteral("Le flux DV de %1 n'a pas pu être lu").arg(Quoted(request.Path)));
        if (settled && !videoLinked) DropVideoTail();
        if (settled && prerolled) {
            outcome.FailureCode = 2;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // A picture that came means the sound is what never started.
            const bool pictureCame = m_request.Pictures && m_request.Pictures->Arrived() > 0;
            const TPreviewPart stuck = pictureCame   ? TPreviewPart::Audio
                                       : videoLinked ? TPreviewPart::Video
                                                     : TPreviewPart::Demux;
            return fail(stuck, QStringLiteral("La lecture de %1 n'a pas commencé à temps")
                                   .arg(Quoted(request.Path)));
        }
    }
}

namespace {

struct TMessageWatch {
    QObject* Context;
    TPreviewPipeline::TMessageHandler Handler;
};

GstBusSyncReply OnPreviewMessage(GstBus*, GstMessage* message, gpointer data) {
    const auto* watch = static_cast<TMessageWatch*>(data);
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
        const bool eos = type == GST_MESSAGE_EOS;
        const QString error = eos ? QString() : FrenchGstErrorMessage(message);
        TPreviewPipeline::TMessageHandler handler = watch->Handler;
        QMetaObject::invokeMethod(
            watch->Context, [handler, eos, error] { handler(eos, error); }, Qt::QueuedConnection);
    }
    // Nobody pops this bus once the pipeline is built. A dropped message is
    // the handler's to let go of: each holds its source, and a message kept
    // would keep the whole pipeline.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

void TPreviewPipeline::WatchMessages(QObject* context, TMessageHandler handler) {
    // Replaces the source head's handler, which only served the build.
    gst_bus_set_sync_handler(m_bus.get(), OnPreviewMessage,
                             new TMessageWatch{context, std::move(handler)},
                             [](gpointer data) { delete static_cast<TMessageWatch*>(data); });
}

// --- Once built -----------------------------------------------------------------------------

bool TPreviewPipeline::SetState(GstState state) {
    return gst_element_set_state(Pipeline(), state) != GST_STATE_CHANGE_FAILURE;
}

bool TPreviewPipeline::Seek(std::int64_t startNs, std::int64_t stopNs) {
    return gst_element_seek(Pipeline(), 1.0, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            GST_SEEK_TYPE_SET, std::max<std::int64_t>(0, startNs),
                            // Set also when open: NONE would keep the stop of
                            // the seek before, which a later start may pass.
                            GST_SEEK_TYPE_SET, stopNs >= 0 ? stopNs : -1);
}

bool TPreviewPipeline::PositionNs(std::int64_t& ns) const {
    gint64 value = -1;
    if (!gst_element_query_position(Pipeline(), GST_FORMAT_TIME, &value) || value < 0) return false;
    ns = value;
    return true;
}

bool TPreviewPipeline::DurationNs(std::int64_t& ns) const {
    gint64 value = -1;
    if (!gst_element_query_duration(Pipeline(), GST_FORMAT_TIME, &value) || value <= 0)
        return false;
    ns = value;
    return true;
}

std::int64_t TPreviewPipeline::FrameCount() const {
    TPadRef pad;
    {
        std::lock_guard lock(m_mutex);
        pad = m_videoPad;
    }
    gint64 frames = -1;
    if (pad && gst_pad_query_duration(pad.get(), GST_FORMAT_DEFAULT, &frames) && frames > 0)
        return frames;
    return -1;
}

void TPreviewPipeline::SetVolume(double linear, bool muted) {
    std::vector<TElementRef> volumes;
    {
        std::lock_guard lock(m_mutex);
        volumes = m_volumes;
    }
    for (const TElementRef& v : volumes)
        g_object_set(v.get(), "volume", linear, "mute", muted ? TRUE : FALSE, nullptr);
}

}  // namespace tavrel
