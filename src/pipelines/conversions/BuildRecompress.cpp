// Recompression to DV type 2: any AVI file whose pictures and sound
// GStreamer can decode becomes DV at the standard, aspect and sound rate of
// the settings. The picture is scaled into the DV frame keeping its shape
// (borders where the shapes differ) and its rate changed to the standard's;
// the sound is resampled to stereo at the rate asked for, each stream a
// sound stream of its own.
#include <atomic>

#include "filters/gst/GstDvHeader.h"
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/Reencode.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

// DV sound holds two streams of stereo at most.
constexpr int kMaxSoundStreams = 2;

struct TTarget {
    bool Ntsc = false;
    bool Wide = false;
    int Rate = 48000;
};

// What the decoders of one build found, read after the build.
struct TFindings {
    std::atomic<bool> Undecodable{false};
};

// One decodebin, for the signal handlers.
struct TDecoder {
    TCopyGraph* Graph = nullptr;
    TTarget Target;
    bool Video = false;
    std::shared_ptr<TFindings> Findings;
};

// Motion JPEG comes as a stream of still pictures.
bool IsPictureStream(const GstCaps* caps) {
    return caps && gst_caps_get_size(caps) > 0 &&
           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "image/");
}

// avidemux gives uncompressed pictures stored bottom-up a pixel aspect of
// -1/1, which no converter takes.
bool SquarePixelsMissing(const GstStructure* s) {
    int n = 1;
    int d = 1;
    return gst_structure_get_fraction(s, "pixel-aspect-ratio", &n, &d) && (n <= 0 || d <= 0);
}

bool LinkEncoder(TCopyGraph& graph, GstPad* from, const TTarget& target, bool squarePixels) {
    TElementRef filter = MakeElement("capsfilter");
    TElementRef header = MakeElement(kDvHeaderFactory);
    if (!filter || !header) return false;
    g_object_set(filter.get(), "caps", DvEncoderCaps({target.Ntsc, true, target.Wide}).get(),
                 nullptr);
    // A stream that was not DV has no packs to keep: the rewriter only
    // writes the aspect asked for.
    g_object_set(header.get(), "copy-headers", FALSE, "rewrite-aspect", TRUE, "aspect-16x9",
                 gboolean(target.Wide), nullptr);
    std::vector<TElementRef> made;
    if (squarePixels) {
        TElementRef setter = MakeElement("capssetter");
        TCapsRef square = TCapsRef::Adopt(gst_caps_new_simple("video/x-raw", "pixel-aspect-ratio",
                                                              GST_TYPE_FRACTION, 1, 1, nullptr));
        if (setter) g_object_set(setter.get(), "caps", square.get(), nullptr);
        made.push_back(std::move(setter));
    }
    made.push_back(MakeFastConvert());
    TElementRef scale = MakeElement("videoscale");
    // The shape of the picture is kept: borders rather than a stretch.
    if (scale) g_object_set(scale.get(), "add-borders", TRUE, nullptr);
    made.push_back(std::move(scale));
    made.push_back(MakeElement("videorate"));
    made.push_back(std::move(filter));
    made.push_back(MakeDvEncoder());
    made.push_back(std::move(header));
    std::vector<GstElement*> raw;
    for (TElementRef& element : made) {
        if (!element) return false;
        raw.push_back(graph.Add(element));
    }
    bool ok = true;
    for (std::size_t i = 1; i < raw.size() && ok; ++i)
        ok = graph.Head().LinkElements({raw[i - 1], raw[i]});
    ok = ok && LinkSrcTo(raw.back(), graph.WriterPad("video_%u"));
    for (auto it = raw.rbegin(); it != raw.rend(); ++it) TDvSourceHead::SyncWithPipeline({*it});
    return ok && graph.Link(from, raw.front());
}

void OnDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    const TDecoder& decoder = *static_cast<TDecoder*>(data);
    TCopyGraph& graph = *decoder.Graph;
    if (graph.Stopping()) return;
    TCapsRef caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = TCapsRef::Adopt(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    try {
        if (decoder.Video && s && gst_structure_has_name(s, "video/x-raw") &&
            graph.Counter("video") == 0) {
            graph.Count("video");
            if (LinkEncoder(graph, pad, decoder.Target, SquarePixelsMissing(s)))
                graph.Count("linked");
        } else if (!decoder.Video && s && gst_structure_has_name(s, "audio/x-raw")) {
            graph.LinkSound(pad, graph.WriterPad("audio_%u"), decoder.Target.Rate, 2);
        } else {
            graph.Discard(pad);
        }
    } catch (...) {
    }
    graph.Head().Wake();
}

void OnDecoderDone(GstElement*, gpointer data) {
    const TDecoder& decoder = *static_cast<TDecoder*>(data);
    decoder.Graph->Count("decoded");
    decoder.Graph->Head().Wake();
}

void OnUnknownType(GstElement*, GstPad*, GstCaps*, gpointer data) {
    const TDecoder& decoder = *static_cast<TDecoder*>(data);
    decoder.Findings->Undecodable = true;
    decoder.Graph->Head().Wake();
}

// stream -> queue -> decodebin, whose outputs are linked as they come.
void Decode(TCopyGraph& graph, const TSourceStream& stream, const TDecoder& prototype) {
    TElementRef queue = MakeElement("queue");
    TElementRef decodebin = MakeElement("decodebin");
    if (!queue || !decodebin) return;
    auto* decoder = new TDecoder(prototype);
    decoder->Graph = &graph;
    g_signal_connect_data(
        decodebin.get(), "pad-added", G_CALLBACK(OnDecodedPad), decoder,
        [](gpointer p, GClosure*) { delete static_cast<TDecoder*>(p); }, GConnectFlags(0));
    g_signal_connect(decodebin.get(), "no-more-pads", G_CALLBACK(OnDecoderDone), decoder);
    g_signal_connect(decodebin.get(), "unknown-type", G_CALLBACK(OnUnknownType), decoder);
    graph.Count("decoders");
    GstElement* q = graph.Add(std::move(queue));
    GstElement* d = graph.Add(std::move(decodebin));
    graph.Head().LinkElements({q, d});
    TDvSourceHead::SyncWithPipeline({q, d});
    graph.Link(stream.Pad, q);
}

class TBuildRecompress final : public TConversionBuilder {
  public:
    explicit TBuildRecompress(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        TDecoder prototype;
        prototype.Target.Ntsc = request.Standard == 1;
        prototype.Target.Wide = request.Rewrite.Aspect16x9.value_or(false);
        prototype.Target.Rate = DvSoundRate(request.AudioRate);
        prototype.Findings = std::make_shared<TFindings>();
        const int timeoutMs = m_openTimeoutMs;
        auto route = [prototype](TCopyGraph& graph, const TSourceStream& stream) {
            const bool video = stream.Kind == TStreamKind::OtherVideo || stream.IsDv() ||
                               IsPictureStream(stream.Caps);
            if (video && graph.Counter("videos") == 0) {
                graph.Count("videos");
                TDecoder decoder = prototype;
                decoder.Video = true;
                Decode(graph, stream, decoder);
            } else if (stream.Kind == TStreamKind::Audio &&
                       graph.Counter("sounds") < kMaxSoundStreams) {
                graph.Count("sounds");
                Decode(graph, stream, prototype);
            } else {
                graph.Discard(stream.Pad);
            }
        };
        // The decoders show what they make only once the first data has
        // gone through them.
        auto verify = [timeoutMs, findings = prototype.Findings](TCopyGraph& graph) {
            const QString file = QuotedFileName(graph.Request().Source);
            if (graph.Counter("videos") == 0)
                return QStringLiteral("Le fichier %1 ne contient aucune vidéo").arg(file);
            graph.Head().Wait(
                [&] {
                    return findings->Undecodable ||
                           graph.Counter("decoded") >= graph.Counter("decoders");
                },
                timeoutMs);
            if (findings->Undecodable) return UndecodableText(file);
            if (graph.Counter("linked") != 1)
                return QStringLiteral("La vidéo du fichier %1 n'a pas pu être décodée").arg(file);
            return QString();
        };
        std::unique_ptr<TPipelineRun> run = TCopyGraph::Build(
            request, MakeAviWriter(request), route, verify, m_openTimeoutMs, error);
        // A decoder missing stops the graph before the graph is checked:
        // that reason is the one to give.
        if (!run && prototype.Findings->Undecodable)
            error = UndecodableText(QuotedFileName(request.Source));
        return run;
    }

  private:
    static QString UndecodableText(const QString& file) {
        return QStringLiteral(
                   "GStreamer ne sait pas décoder le fichier %1 : aucun décodeur installé ne lit "
                   "sa vidéo ou son son ; aucun fichier n'est écrit")
            .arg(file);
    }

    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildRecompress(const TBuilderOptions& options) {
    return std::make_shared<TBuildRecompress>(options.OpenTimeoutMs);
}

}  // namespace tavrel
