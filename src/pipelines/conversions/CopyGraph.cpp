#include "pipelines/conversions/CopyGraph.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>

#include "avi/AviParam.h"

#include "filters/gst/GstDvSplitter.h"
#include "pipelines/GstPipelineRun.h"

namespace tavrel {

namespace {

QString Quoted(const QString& path) {
    return QStringLiteral("« %1 »").arg(QFileInfo(path).fileName());
}

// The whole graph, kept alive by its run: the head (and with it the
// pipeline) goes first, then what its handlers point at.
struct TKeep {
    std::shared_ptr<TCopyGraph> Graph;
};

// The time of a frame as avidemux counts it, from the rate of the stream.
bool FrameTime(GstPad* pad, std::uint32_t frame, gint64& ns) {
    if (pad && gst_pad_query_convert(pad, GST_FORMAT_DEFAULT, frame, GST_FORMAT_TIME, &ns) &&
        ns >= 0)
        return true;
    return false;
}

}  // namespace

QString TCopyGraph::MissingFrames(TCopyGraph& graph, const TSourceStreams& streams) {
    TPadRef pad;
    {
        std::lock_guard lock(graph.m_mutex);
        pad = graph.m_dvPad;
    }
    if (!pad || streams.DvFrames == 0 || streams.DvScale == 0 || streams.DvRate == 0) return {};
    const auto at = [&](std::uint32_t frame) {
        return static_cast<gint64>(gst_util_uint64_scale(
            frame, static_cast<guint64>(streams.DvScale) * GST_SECOND, streams.DvRate));
    };
    std::uint32_t end = streams.DvFrames;
    if (graph.m_request.Frames) end = std::min(graph.m_request.Frames->second, end);
    gint64 found = -1;
    if (!gst_pad_query_duration(pad.get(), GST_FORMAT_TIME, &found) || found < 0) return {};
    if (found + at(1) / 2 >= at(end)) return {};
    const auto readable = static_cast<std::uint32_t>((found + at(1) / 2) / at(1));
    return QStringLiteral(
               "Le fichier %1 s'arrête avant sa fin : %2 images s'y trouvent sur les %3 qu'il "
               "annonce ; aucun fichier n'est écrit")
        .arg(Quoted(graph.m_request.Source))
        .arg(readable)
        .arg(streams.DvFrames);
}

TSourceStreams SourceStreamsOf(const QString& path) {
    TSourceStreams streams;
    const TFriendlyAviParam avi(std::filesystem::path(QFile::encodeName(path).toStdString()));
    streams.Whole = avi.IsAvi();
    for (const TAvistream& stream : avi.Streams()) {
        const bool dv =
            stream.FourccType() == kFccIavs || (stream.FourccType() == kFccVids && !streams.Video);
        if (dv && streams.DvFrames == 0) {
            streams.DvFrames =
                std::max(stream.Header().Length, avi.HasOdml() ? avi.OdmlTotalFrames() : 0u);
            streams.DvScale = stream.Header().Scale;
            streams.DvRate = stream.Header().Rate;
        }
        if (stream.FourccType() == kFccIavs) streams.Interleaved = true;
        if (stream.FourccType() == kFccVids) streams.Video = true;
        if (stream.FourccType() == kFccAuds)
            streams.AudioRates.push_back(static_cast<int>(stream.WaveFormat().SamplesPerSec));
    }
    return streams;
}

int DvSoundRate(int sourceRate) {
    return sourceRate == 48000 || sourceRate == 44100 || sourceRate == 32000 ? sourceRate : 48000;
}

QString QuotedFileName(const QString& path) {
    return Quoted(path);
}

QString OneDvVideoLinked(TCopyGraph& graph) {
    return graph.Counter("linked") == 1
               ? QString()
               : QStringLiteral("Le fichier %1 ne contient aucun flux vidéo DV")
                     .arg(QuotedFileName(graph.Request().Source));
}

GstElement* TCopyGraph::Add(TElementRef element) {
    GstElement* raw = element.get();
    if (!raw || m_stopping) return nullptr;
    m_head->Add({raw});
    return raw;
}

GstPad* TCopyGraph::WriterPad(const char* name) {
    // The element keeps its request pads; the pointer stays valid as long as
    // the writer does.
    GstPad* pad = gst_element_request_pad_simple(m_writer.get(), name);
    if (pad) gst_object_unref(pad);
    return pad;
}

bool TCopyGraph::Link(GstPad* from, GstPad* to) {
    if (m_stopping) return false;
    return m_head->LinkPads(from, to);
}

bool TCopyGraph::Link(GstPad* from, GstElement* to) {
    if (m_stopping || !to) return false;
    const bool ok = m_head->LinkPad(from, to);
    TDvSourceHead::SyncWithPipeline({to});
    return ok;
}

bool TCopyGraph::LinkQueued(GstPad* from, GstPad* to) {
    if (m_stopping) return false;
    TElementRef queue = MakeElement("queue");
    if (!queue) return false;
    // Room for the frames of a file whose sound lies late after its picture
    // (some writers put a second or more of sound in one chunk): about three
    // seconds of DV. avidemux runs ahead and keeps it full, so it is also
    // most of the memory a conversion takes.
    g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-time", guint64(0), "max-size-bytes",
                 12u << 20, nullptr);
    GstElement* q = Add(std::move(queue));
    TPadRef out = TPadRef::Adopt(gst_element_get_static_pad(q, "src"));
    const bool ok = m_head->LinkPads(out.get(), to) && m_head->LinkPad(from, q);
    TDvSourceHead::SyncWithPipeline({q});
    return ok;
}

bool TCopyGraph::LinkSound(GstPad* from, GstPad* to, int rate, int channels) {
    if (m_stopping) return false;
    TElementRef convert = MakeElement("audioconvert");
    TElementRef resample = MakeElement("audioresample");
    TElementRef filter = MakeElement("capsfilter");
    if (!convert || !resample || !filter) return false;
    TCapsRef caps =
        TCapsRef::Adopt(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE",
                                            "layout", G_TYPE_STRING, "interleaved", nullptr));
    if (rate > 0) gst_caps_set_simple(caps.get(), "rate", G_TYPE_INT, rate, nullptr);
    if (channels > 0) gst_caps_set_simple(caps.get(), "channels", G_TYPE_INT, channels, nullptr);
    g_object_set(filter.get(), "caps", caps.get(), nullptr);
    GstElement* c = Add(std::move(convert));
    GstElement* r = Add(std::move(resample));
    GstElement* f = Add(std::move(filter));
    TPadRef out = TPadRef::Adopt(gst_element_get_static_pad(f, "src"));
    const bool ok = m_head->LinkElements({c, r, f}) && m_head->LinkPads(out.get(), to);
    TDvSourceHead::SyncWithPipeline({c, r, f});
    return ok && Link(from, c);
}

bool TCopyGraph::Discard(GstPad* from) {
    if (m_stopping) return false;
    TElementRef sink = MakeElement("fakesink");
    if (!sink) return false;
    g_object_set(sink.get(), "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
    GstElement* s = Add(std::move(sink));
    return Link(from, s);
}

bool TCopyGraph::Split(GstPad* from, TSplitterRoute route) {
    if (m_stopping) return false;
    TElementRef element = MakeElement(kDvSplitterFactory);
    if (!element) return false;
    auto splitter = std::make_unique<TSplitter>();
    splitter->Element = element;
    splitter->Route = std::move(route);
    g_signal_connect(element.get(), "pad-added", G_CALLBACK(OnSplitterPad), this);
    g_signal_connect(element.get(), "no-more-pads", G_CALLBACK(OnSplitterDone), this);
    {
        std::lock_guard lock(m_mutex);
        m_splitters.push_back(std::move(splitter));
    }
    GstElement* raw = Add(std::move(element));
    // Its video output exists from the start: routed now, the others as
    // they appear.
    TPadRef video = TPadRef::Adopt(gst_element_get_static_pad(raw, "video"));
    if (video) OnSplitterPad(raw, video.get(), this);
    // No queue before it: each of its outputs has one, so it never holds
    // avidemux up, and one thread less hands every frame on.
    const bool ok = m_head->LinkPad(from, raw);
    TDvSourceHead::SyncWithPipeline({raw});
    return ok;
}

void TCopyGraph::OnSplitterPad(GstElement* element, GstPad* pad, gpointer self) {
    auto* graph = static_cast<TCopyGraph*>(self);
    if (graph->m_stopping) return;
    TSplitterRoute route;
    {
        std::lock_guard lock(graph->m_mutex);
        for (const auto& s : graph->m_splitters)
            if (s->Element.get() == element) route = s->Route;
    }
    if (!route) return;
    const QString name = QString::fromUtf8(GST_OBJECT_NAME(pad));
    const bool video = name == QLatin1String("video");
    const int pair = name.startsWith(QLatin1String("audio_")) ? name.mid(6).toInt() : -1;
    // A route that throws must not unwind through GStreamer: the output is
    // then thrown away, and the missing link makes the build fail.
    try {
        route(*graph, pad, video, pair);
    } catch (...) {
    }
    graph->m_head->Wake();
}

void TCopyGraph::OnSplitterDone(GstElement* element, gpointer self) {
    auto* graph = static_cast<TCopyGraph*>(self);
    {
        std::lock_guard lock(graph->m_mutex);
        for (const auto& s : graph->m_splitters)
            if (s->Element.get() == element) s->Done = true;
    }
    graph->m_head->Wake();
}

bool TCopyGraph::SplittersDone() const {
    std::lock_guard lock(m_mutex);
    for (const auto& s : m_splitters)
        if (!s->Done) return false;
    return true;
}

int TCopyGraph::Counter(const char* name) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : m_counters)
        if (key == name) return value;
    return 0;
}

void TCopyGraph::Count(const char* name) {
    std::lock_guard lock(m_mutex);
    for (auto& [key, value] : m_counters)
        if (key == name) {
            ++value;
            return;
        }
    m_counters.emplace_back(name, 1);
}

std::unique_ptr<TPipelineRun> TCopyGraph::Build(const TConversionRequest& request,
                                                TElementRef writer, TRoute route,
                                                const TVerify& verify, int openTimeoutMs,
                                                QString& error) {
    if (!writer) {
        error = QStringLiteral("Les éléments d'écriture de Tavrel sont introuvables");
        return nullptr;
    }
    std::shared_ptr<TCopyGraph> graph(new TCopyGraph());
    graph->m_request = request;
    const TSourceStreams streams = SourceStreamsOf(request.Source);

    graph->m_writer = std::move(writer);
    TCopyGraph* raw = graph.get();
    graph->m_head = TDvSourceHead::Open(
        request.Source,
        [raw, route](TDvSourceHead&, const TSourceStream& stream) {
            if (raw->m_stopping) return;
            if (stream.IsDv()) {
                std::lock_guard lock(raw->m_mutex);
                if (!raw->m_dvPad) raw->m_dvPad = TPadRef::Ref(stream.Pad);
            }
            route(*raw, stream);
        },
        error);
    if (!graph->m_head) return nullptr;
    TDvSourceHead& head = *graph->m_head;
    head.Add({graph->m_writer.get()});

    head.Start(GST_STATE_PAUSED);
    const auto routed = [&] { return head.NoMorePads() && raw->SplittersDone(); };
    const TDvSourceHead::TWaitResult result = head.Wait(routed, openTimeoutMs);
    if (result != TDvSourceHead::TWaitResult::Ready) {
        error = !head.ErrorText().isEmpty()
                    ? head.ErrorText()
                    : QStringLiteral("La lecture du fichier %1 n'a pas commencé à temps")
                          .arg(Quoted(request.Source));
        return nullptr;
    }
    if (verify) {
        if (const QString refused = verify(*raw); !refused.isEmpty()) {
            error = refused;
            return nullptr;
        }
    }
    if (!head.ErrorText().isEmpty()) {
        error = head.ErrorText();
        return nullptr;
    }

    // The frames the run must read: those the file announces (its headers,
    // or what avidemux makes of them when our reader refuses a file cut
    // short), within the stretch asked for.
    if (!streams.Whole) {
        // avidemux reads on where our reader stops: what it would give is
        // only what is left of the file.
        error = QStringLiteral(
                    "Le fichier %1 est incomplet ou endommagé : sa structure AVI dépasse la fin "
                    "du fichier ; aucun fichier n'est écrit")
                    .arg(Quoted(request.Source));
        return nullptr;
    }
    // The frames the conversion needs must be in the file: those its
    // headers announce (within the stretch asked for) against those
    // avidemux finds in its index or, without one, in the file itself (a
    // file cut short, its sizes mended, announces more than it holds).
    if (const QString missing = MissingFrames(*raw, streams); !missing.isEmpty()) {
        error = missing;
        return nullptr;
    }

    // A stretch of the stream: sought exactly, from its first frame to the
    // frame after its last, before the run plays.
    if (request.Frames) {
        TPadRef demuxPad;
        {
            std::lock_guard lock(raw->m_mutex);
            demuxPad = raw->m_dvPad;
        }
        gint64 start = 0;
        gint64 stop = 0;
        const bool times = FrameTime(demuxPad.get(), request.Frames->first, start) &&
                           FrameTime(demuxPad.get(), request.Frames->second, stop);
        if (!times || stop <= start ||
            !gst_element_seek(
                head.Pipeline(), 1.0, GST_FORMAT_TIME,
                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                GST_SEEK_TYPE_SET, start, GST_SEEK_TYPE_SET, stop)) {
            error = QStringLiteral("Impossible de se placer sur la scène dans %1")
                        .arg(Quoted(request.Source));
            return nullptr;
        }
    }

    auto keep = std::make_shared<TKeep>();
    keep->Graph = graph;
    auto run = std::make_unique<TGstPipelineRun>(TElementRef::Ref(head.Pipeline()), keep);
    return run;
}

}  // namespace tavrel
