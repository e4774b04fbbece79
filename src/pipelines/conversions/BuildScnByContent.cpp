// The scene file by picture content: the file's first video stream decoded
// (DV by avdec_dvvideo, interleaved DV taken whole, any other video by
// decodebin), through the media stamper into the content detector, whose
// hooks the command's scene writer takes:
//
//   avidemux -> [capssetter] -> avdec_dvvideo | decodebin -> videoconvert
//            -> MediaStamper -> scenedetectContenu -> nullrender
//
// The stamper sits right in front of the detector, after the decoder, so
// that the frame number it gives is that of the very picture the detector
// looks at, whatever the decoder holds back. The colour converter only works
// when the decoder gives a form the detector does not take: DV's I420 and
// Y41B pass it untouched, and the detector converts only its probes.
#include <QFileInfo>
#include <mutex>

#include "filters/gst/GstMediaStamper.h"
#include "filters/gst/GstSceneDetectContenu.h"
#include "pipelines/DvSourceHead.h"
#include "pipelines/GstPipelineRun.h"
#include "pipelines/conversions/Builders.h"

namespace tavrel {

namespace {

QString Quoted(const QString& path) {
    return QStringLiteral("« %1 »").arg(QFileInfo(path).fileName());
}

// decodebin's answer to autoplug-select (its enum is not public).
constexpr int kAutoplugTry = 0;
constexpr int kAutoplugSkip = 2;

// What the run keeps alive, and what the pipeline's handlers and probes
// share with the builder.
struct TContentScan {
    std::shared_ptr<TSceneDetectContenu> Detector;
    TElementRef Convert;
    TElementRef Stamper;
    TElementRef DetectorElement;

    std::mutex Mutex;
    TPadRef VideoPad;  // the avidemux output taken
    TPadRef HoldPad;   // the stamper's input, where the first picture waits
    gulong HoldProbe = 0;
    bool Held = false;           // a picture (or the end of the stream) waits at the stamper
    bool Stopping = false;       // the run is being stopped: no end of stream passes
    bool DecoderFailed = false;  // the stream's decoder could not be put in
    bool UnknownFormat = false;  // no decoder installed reads the stream
    QString HookError;

    // Declared last, destroyed first: the pipeline stops before what its
    // handlers point at goes.
    std::unique_ptr<TDvSourceHead> Head;

    ~TContentScan() { Head.reset(); }
};

GstPadProbeReturn OnHold(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
            return GST_PAD_PROBE_PASS;
    }
    auto* scan = static_cast<TContentScan*>(data);
    {
        std::lock_guard lock(scan->Mutex);
        scan->Held = true;
    }
    if (scan->Head) scan->Head->Wake();
    return GST_PAD_PROBE_OK;
}

// A run being stopped may see an end of stream as its pads go down: the
// detector must not take it for the end of the video.
GstPadProbeReturn OnDetectorEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
    if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS) return GST_PAD_PROBE_OK;
    auto* scan = static_cast<TContentScan*>(data);
    std::lock_guard lock(scan->Mutex);
    return scan->Stopping ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

int OnAutoplugSelect(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
    // Never libdv (dvdec, dvdemux): it crashes on damaged frames.
    const gchar* name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    return g_str_has_prefix(name, "dvde") ? kAutoplugSkip : kAutoplugTry;
}

void OnUnknownType(GstElement*, GstPad*, GstCaps*, gpointer data) {
    auto* scan = static_cast<TContentScan*>(data);
    {
        std::lock_guard lock(scan->Mutex);
        scan->UnknownFormat = true;
    }
    scan->Head->Wake();
}

void OnDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* scan = static_cast<TContentScan*>(data);
    TCapsRef caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = TCapsRef::Adopt(gst_pad_query_caps(pad, nullptr));
    const GstStructure* s =
        caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    if (!s || !gst_structure_has_name(s, "video/x-raw")) return;
    TPadRef sink = TPadRef::Adopt(gst_element_get_static_pad(scan->Convert.get(), "sink"));
    if (gst_pad_is_linked(sink.get())) return;
    scan->Head->LinkPads(pad, sink.get());
    scan->Head->Wake();
}

// The decoder of the stream, between the avidemux output and the colour
// converter. Runs on avidemux's streaming thread.
bool LinkDecoder(TContentScan& scan, TDvSourceHead& head, const TSourceStream& stream) {
    if (stream.IsDv()) {
        TElementRef decoder = MakeElement("avdec_dvvideo");
        if (!decoder) return false;
        TElementRef setter;
        if (stream.Kind == TStreamKind::DvInterleaved) {
            // The decoder takes interleaved frames whole once their caps say
            // DV video: it decodes the video blocks and passes over the rest.
            setter = MakeElement("capssetter");
            if (!setter) return false;
            TCapsRef video =
                TCapsRef::Adopt(gst_caps_from_string("video/x-dv, systemstream=false"));
            g_object_set(setter.get(), "caps", video.get(), "join", TRUE, "replace", FALSE,
                         nullptr);
        }
        head.Add({setter.get(), decoder.get()});
        const bool linked =
            setter ? head.LinkElements({setter.get(), decoder.get(), scan.Convert.get()}) &&
                         head.LinkPad(stream.Pad, setter.get())
                   : head.LinkElements({decoder.get(), scan.Convert.get()}) &&
                         head.LinkPad(stream.Pad, decoder.get());
        TDvSourceHead::SyncWithPipeline({setter.get(), decoder.get()});
        return linked;
    }
    TElementRef decoder = MakeElement("decodebin");
    if (!decoder) return false;
    g_signal_connect(decoder.get(), "autoplug-select", G_CALLBACK(OnAutoplugSelect), nullptr);
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(OnDecodedPad), &scan);
    g_signal_connect(decoder.get(), "unknown-type", G_CALLBACK(OnUnknownType), &scan);
    head.Add({decoder.get()});
    const bool linked = head.LinkPad(stream.Pad, decoder.get());
    TDvSourceHead::SyncWithPipeline({decoder.get()});
    return linked;
}

// Any picture stream: DV, other video, and the still-picture codecs of
// AVI files (Motion JPEG comes as image/jpeg).
bool IsVideo(const TSourceStream& stream) {
    if (stream.IsDv() || stream.Kind == TStreamKind::OtherVideo) return true;
    if (!stream.Caps || gst_caps_get_size(stream.Caps) == 0) return false;
    return g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(stream.Caps, 0)),
                            "image/");
}

// converter -> stamper -> detector -> null sink, in the pipeline before it
// starts; the stamper feeds the detector its frame numbers.
bool AddTail(TContentScan& scan, TDvSourceHead& head) {
    scan.Convert = MakeElement("videoconvert");
    scan.Stamper = MakeElement(kMediaStamperFactory, "MediaStamper");
    scan.DetectorElement = MakeElement(kSceneDetectContenuFactory, "scenedetectContenu");
    TElementRef sink = MakeElement("fakesink", "nullrender");
    if (!scan.Convert || !scan.Stamper || !scan.DetectorElement || !sink) return false;
    // Plain conversion where one is needed at all: the probes need no more.
    gst_util_set_object_arg(G_OBJECT(scan.Convert.get()), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(scan.Convert.get()), "chroma-mode", "none");
    g_object_set(sink.get(), "sync", FALSE, "enable-last-sample", FALSE, "qos", FALSE, nullptr);
    auto stamper = std::make_shared<TDV_MediaStamper>();
    SetMediaStamper(scan.Stamper.get(), stamper);
    scan.Detector->SetFrameSource(stamper);
    SetSceneDetectContenu(scan.DetectorElement.get(), scan.Detector);
    head.Add({scan.Convert.get(), scan.Stamper.get(), scan.DetectorElement.get(), sink.get()});
    return head.LinkElements(
        {scan.Convert.get(), scan.Stamper.get(), scan.DetectorElement.get(), sink.get()});
}

void InstallHooks(const std::shared_ptr<TContentScan>& scan, TContentHooks hooks) {
    TSceneDetectContenu& detector = *scan->Detector;
    detector.OnCut = std::move(hooks.OnCut);
    if (hooks.OnEndOfStream) {
        // A raw pointer: the scan owns the detector, and the hook lives in it.
        TContentScan* raw = scan.get();
        detector.OnEnd = [end = std::move(hooks.OnEndOfStream), raw] {
            const QString failure = end();
            if (failure.isEmpty()) return;
            std::lock_guard lock(raw->Mutex);
            if (raw->HookError.isEmpty()) raw->HookError = failure;
        };
    }
}

std::unique_ptr<TPipelineRun> BuildContentScan(TConversionRequest request, int openTimeoutMs,
                                               QString& error) {
    auto scan = std::make_shared<TContentScan>();
    scan->Detector = std::make_shared<TSceneDetectContenu>();
    InstallHooks(scan, std::move(request.Content));
    TContentScan* raw = scan.get();
    scan->Head = TDvSourceHead::Open(
        request.Source,
        [raw](TDvSourceHead& head, const TSourceStream& stream) {
            if (!IsVideo(stream)) return;
            {
                std::lock_guard lock(raw->Mutex);
                // The first video stream; the others stay unlinked.
                if (raw->VideoPad) return;
                raw->VideoPad = TPadRef::Ref(stream.Pad);
            }
            if (!LinkDecoder(*raw, head, stream)) {
                {
                    std::lock_guard lock(raw->Mutex);
                    raw->DecoderFailed = true;
                }
                head.Wake();
            }
        },
        error);
    if (!scan->Head) return nullptr;
    TDvSourceHead& head = *scan->Head;
    if (!AddTail(*scan, head)) {
        error = head.ErrorText().isEmpty()
                    ? QStringLiteral(
                          "Les éléments GStreamer d'analyse des images sont introuvables (paquets "
                          "gstreamer1.0-plugins-base et gstreamer1.0-libav)")
                    : head.ErrorText();
        return nullptr;
    }
    TPadRef detectorSink =
        TPadRef::Adopt(gst_element_get_static_pad(scan->DetectorElement.get(), "sink"));
    gst_pad_add_probe(detectorSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnDetectorEvent, raw,
                      nullptr);
    // Nothing reaches the stamper before the run starts: the hooks see the
    // first picture.
    scan->HoldPad = TPadRef::Adopt(gst_element_get_static_pad(scan->Stamper.get(), "sink"));
    scan->HoldProbe = gst_pad_add_probe(
        scan->HoldPad.get(),
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER |
                                     GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                     GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
        OnHold, raw, nullptr);

    head.Start(GST_STATE_PAUSED);
    bool noVideo = false;
    const auto ready = [&] {
        std::lock_guard lock(raw->Mutex);
        noVideo = head.NoMorePads() && !raw->VideoPad;
        return noVideo || raw->Held || raw->DecoderFailed || raw->UnknownFormat;
    };
    const TDvSourceHead::TWaitResult result = head.Wait(ready, openTimeoutMs);
    if (result == TDvSourceHead::TWaitResult::Ready && noVideo) {
        error = QStringLiteral("Le fichier %1 ne contient aucun flux vidéo")
                    .arg(Quoted(request.Source));
        return nullptr;
    }
    bool decoderFailed = false;
    bool unknownFormat = false;
    {
        std::lock_guard lock(raw->Mutex);
        decoderFailed = raw->DecoderFailed;
        unknownFormat = raw->UnknownFormat;
    }
    if (unknownFormat) {
        error = QStringLiteral(
                    "La vidéo de %1 est dans un format qu'aucun décodeur installé ne sait lire")
                    .arg(Quoted(request.Source));
        return nullptr;
    }
    if (result == TDvSourceHead::TWaitResult::Failed || decoderFailed) {
        error = !head.ErrorText().isEmpty()
                    ? head.ErrorText()
                    : QStringLiteral(
                          "La vidéo de %1 ne peut pas être décodée (paquet gstreamer1.0-libav)")
                          .arg(Quoted(request.Source));
        return nullptr;
    }
    if (result == TDvSourceHead::TWaitResult::TimedOut) {
        error = QStringLiteral("La lecture du fichier %1 n'a pas commencé à temps")
                    .arg(Quoted(request.Source));
        return nullptr;
    }

    auto run = std::make_unique<TGstPipelineRun>(TElementRef::Ref(head.Pipeline()), scan);
    run->SetOnPlay([raw] {
        std::lock_guard lock(raw->Mutex);
        if (raw->HoldProbe) gst_pad_remove_probe(raw->HoldPad.get(), raw->HoldProbe);
        raw->HoldProbe = 0;
    });
    // An interrupted run reports no end of stream: the command's writers see
    // a stream that was not read to its end, and are dropped with the run.
    run->SetOnStop([raw] {
        std::lock_guard lock(raw->Mutex);
        raw->Stopping = true;
    });
    run->SetErrorSource([raw] {
        std::lock_guard lock(raw->Mutex);
        return raw->HookError;
    });
    return run;
}

class TBuildScnByContent final : public TConversionBuilder {
  public:
    explicit TBuildScnByContent(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}
    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        return BuildContentScan(std::move(request), m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildScnByContent(const TBuilderOptions& options) {
    return std::make_shared<TBuildScnByContent>(options.OpenTimeoutMs);
}

}  // namespace tavrel
