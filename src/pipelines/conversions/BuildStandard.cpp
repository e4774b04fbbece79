// PAL <-> NTSC: the DV video decoded, deinterlaced (the fields of a frame
// would otherwise be blended by the scaling into ghosts), scaled to the
// other standard's 720 x 576 or 720 x 480 at the same display aspect,
// brought to the other frame rate by repeating or dropping whole frames,
// and encoded again; the sound goes into the new frames through our DV
// multiplexer. Type 1 stays type 1 (its sound taken out by our DV
// splitter), type 2 stays type 2 (the new frames split again for the AVI
// mux).
//
// The frames the encoder makes carry nothing of the source's packs, and
// with the rate change there is no longer one of them per source frame:
// each DV frame read is numbered and its packs recorded before decoding,
// the number rides on the pictures through every element (a reference
// timestamp meta), and the header rewriter gives each new frame the
// datecode and aspect of the source frame it shows and a timecode counted
// at the new rate.
#include <atomic>
#include <string>
#include <vector>

#include "filters/gst/GstDeinterlace.h"
#include "filters/gst/GstDvHeader.h"
#include "filters/gst/GstDvMuxer.h"
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

// The source side of the frame hook: numbers and records each DV frame on
// its way to the decoder.
struct TSourceTagger {
    std::shared_ptr<TSourceFrameTable> Table = std::make_shared<TSourceFrameTable>();
    std::atomic<std::int64_t> Next{0};

    static GstPadProbeReturn OnBuffer(GstPad*, GstPadProbeInfo* info, gpointer self) {
        auto* tagger = static_cast<TSourceTagger*>(self);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buffer) return GST_PAD_PROBE_OK;
        // Writable makes a new buffer around the same memory at most: the
        // frame itself is not copied.
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(info) = buffer;
        const std::int64_t index = tagger->Next.fetch_add(1);
        TagSourceFrame(buffer, index);
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            try {
                tagger->Table->Record(index, std::span<const std::uint8_t>(map.data, map.size));
            } catch (...) {
                // Without its record the frame takes what the one before it
                // carried: better than stopping the conversion.
            }
            gst_buffer_unmap(buffer, &map);
        }
        return GST_PAD_PROBE_OK;
    }
};

// The queue between two stages of the conversion, each on its thread: a
// few frames are enough to keep both cores busy.
TElementRef StageQueue(guint frames) {
    TElementRef queue = MakeElement("queue");
    if (queue)
        g_object_set(queue.get(), "max-size-buffers", frames, "max-size-time", guint64(0),
                     "max-size-bytes", 0u, nullptr);
    return queue;
}

TElementRef CapsFilter(GstCaps* caps) {
    TElementRef filter = MakeElement("capsfilter");
    if (filter) g_object_set(filter.get(), "caps", caps, nullptr);
    gst_caps_unref(caps);
    return filter;
}

struct TStandardPlan {
    bool Ntsc = false;   // the target
    bool Type1 = false;  // written as one interleaved stream
    // The sound is that of the DV frames (a file without sound streams of
    // its own), taken out by our DV splitter.
    bool SoundFromFrames = false;
    int Rate = 0;   // of the sound written into the frames
    int Pairs = 0;  // stereo pairs of sound taken
    int AudioBits = 16;
};

class TBuildStandard final : public TConversionBuilder {
  public:
    TBuildStandard(bool type1, int openTimeoutMs)
        : m_type1(type1), m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        TStandardPlan plan;
        plan.Ntsc = request.Standard == 1;
        plan.Type1 = m_type1;
        plan.SoundFromFrames = streams.AudioRates.empty();
        const int sourceRate = streams.AudioRates.empty() ? 0 : streams.AudioRates.front();
        plan.Rate = DvSoundRate(request.AudioRate > 0 ? request.AudioRate : sourceRate);
        // Sound out of the frames comes in pairs: both are taken, and at
        // 32 kHz they are 12-bit sound, as they were.
        if (plan.SoundFromFrames) {
            plan.Pairs = 2;
            plan.AudioBits = plan.Rate == 32000 ? 12 : 16;
        } else {
            const bool fourChannels = plan.Rate == 32000 && streams.AudioRates.size() >= 2 &&
                                      streams.AudioRates[1] == 32000;
            plan.Pairs = streams.AudioRates.empty() ? 0 : (fourChannels ? 2 : 1);
            plan.AudioBits = fourChannels ? 12 : 16;
        }

        TElementRef muxer = MakeElement(kDvMuxerFactory, "dvmuxer");
        TElementRef header = MakeElement(kDvHeaderFactory, "dv_DVHeader");
        if (!muxer || !header) {
            error = QStringLiteral("Les éléments DV de Tavrel sont introuvables");
            return nullptr;
        }
        g_object_set(muxer.get(), "audio-bits", plan.AudioBits, nullptr);
        auto tagger = std::make_shared<TSourceTagger>();
        g_object_set(header.get(), "copy-headers", FALSE, "standard-conversion", TRUE, "time-shift",
                     request.Rewrite.TimeShiftDays, nullptr);
        SetDvHeaderStandardHook(header.get(), tagger->Table->Hook());

        auto route = [muxer, header, tagger, plan](TCopyGraph& graph, const TSourceStream& stream) {
            AddMuxer(graph, muxer, plan);
            if (stream.IsDv() && graph.Counter("dv") == 0) {
                graph.Count("dv");
                if (stream.Kind == TStreamKind::DvInterleaved) {
                    graph.Split(stream.Pad, [muxer, header, tagger, plan](
                                                TCopyGraph& g, GstPad* pad, bool video, int pair) {
                        if (video)
                            LinkPicture(g, pad, muxer.get(), header, tagger, plan);
                        else if (plan.SoundFromFrames && pair >= 0 && pair < plan.Pairs)
                            LinkSoundToMuxer(g, pad, muxer.get(), pair, plan);
                        else
                            g.Discard(pad);
                    });
                } else {
                    LinkPicture(graph, stream.Pad, muxer.get(), header, tagger, plan);
                }
            } else if (stream.Kind == TStreamKind::Audio && !plan.SoundFromFrames &&
                       graph.Counter("sound") < plan.Pairs) {
                const int pair = graph.Counter("sound");
                graph.Count("sound");
                LinkSoundToMuxer(graph, stream.Pad, muxer.get(), pair, plan);
            } else {
                graph.Discard(stream.Pad);
            }
        };
        auto verify = [](TCopyGraph& graph) {
            if (graph.Counter("picture") != 1)
                return QStringLiteral("Le fichier %1 ne contient aucun flux vidéo DV")
                    .arg(QuotedFileName(graph.Request().Source));
            if (graph.Counter("broken") > 0)
                return QStringLiteral(
                           "La chaîne de conversion de %1 n'a pas pu être construite (décodeur, "
                           "encodeur DV ou filtres vidéo de GStreamer manquants)")
                    .arg(QuotedFileName(graph.Request().Source));
            return QString();
        };
        return TCopyGraph::Build(request, MakeAviWriter(request), route, verify, m_openTimeoutMs,
                                 error);
    }

  private:
    // The DV multiplexer joins the graph with the first output of the file,
    // whichever it is, so that sound announced before the picture finds it;
    // its frames go to the writer as they are (type 1) or split again
    // (type 2).
    static void AddMuxer(TCopyGraph& graph, const TElementRef& muxer, const TStandardPlan& plan) {
        if (graph.Counter("muxer") > 0) return;
        graph.Count("muxer");
        GstElement* raw = graph.Add(muxer);
        TPadRef src = TPadRef::Adopt(gst_element_get_static_pad(raw, "src"));
        if (plan.Type1) {
            if (!LinkSrcTo(raw, graph.WriterPad("iavs_%u"))) graph.Count("broken");
        } else {
            const bool split =
                graph.Split(src.get(), [](TCopyGraph& g, GstPad* pad, bool video, int pair) {
                    if (video) {
                        if (!g.Link(pad, g.WriterPad("video_%u"))) g.Count("broken");
                    } else if (pair >= 0) {
                        g.Link(pad, g.WriterPad("audio_%u"));
                    }
                });
            if (!split) graph.Count("broken");
        }
        TDvSourceHead::SyncWithPipeline({raw});
    }

    static void LinkSoundToMuxer(TCopyGraph& graph, GstPad* from, GstElement* muxer, int pair,
                                 const TStandardPlan& plan) {
        const std::string name = "audio_" + std::to_string(pair);
        GstPad* in = gst_element_request_pad_simple(muxer, name.c_str());
        if (in) gst_object_unref(in);
        if (!in || !graph.LinkSound(from, in, plan.Rate, 2)) graph.Discard(from);
    }

    // DV frames -> | decoder -> RGB -> | deinterlacer -> the encoder's
    // format -> scaled to the target's size -> | target rate -> encoder ->
    // header rewriter -> DV muxer. Each | is a queue: the file, the decoding,
    // the picture work and the encoding each on their thread, so that both
    // cores stay busy whatever stage is the slowest.
    static void LinkPicture(TCopyGraph& graph, GstPad* from, GstElement* muxer,
                            const TElementRef& header, const std::shared_ptr<TSourceTagger>& tagger,
                            const TStandardPlan& plan) {
        graph.Count("picture");
        const int width = 720;
        const int height = plan.Ntsc ? 480 : 576;
        const char* format = plan.Ntsc ? "Y41B" : "I420";
        const int rateN = plan.Ntsc ? 30000 : 25;
        const int rateD = plan.Ntsc ? 1001 : 1;

        TElementRef decoder = MakeElement("avdec_dvvideo");
        TElementRef toRgb = MakeElement("videoconvert");
        TElementRef deinterlace = MakeElement(kDeinterlaceFactory);
        TElementRef toYuv = MakeElement("videoconvert");
        TElementRef scale = MakeElement("videoscale");
        TElementRef rate = MakeElement("videorate");
        TElementRef encoder = MakeElement("avenc_dvvideo");
        TElementRef first = StageQueue(8);
        TElementRef decoded = StageQueue(4);
        TElementRef scaled = StageQueue(4);
        TElementRef rgb =
            CapsFilter(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGB", nullptr));
        TElementRef yuv = CapsFilter(
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, nullptr));
        TElementRef size = CapsFilter(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, width,
                                                          "height", G_TYPE_INT, height, nullptr));
        TElementRef frameRate = CapsFilter(gst_caps_new_simple(
            "video/x-raw", "framerate", GST_TYPE_FRACTION, rateN, rateD, nullptr));
        if (!decoder || !toRgb || !deinterlace || !toYuv || !scale || !rate || !encoder || !first ||
            !decoded || !scaled || !rgb || !yuv || !size || !frameRate) {
            graph.Count("broken");
            graph.Discard(from);
            return;
        }
        // Dithering would only add noise that the encoder then spends bits
        // on. The decoded chroma is spread over the RGB pixels as it is
        // (nothing is lost), and filtered where it is thinned out again.
        g_object_set(toRgb.get(), "dither", 0, "chroma-mode", 3, nullptr);
        g_object_set(toYuv.get(), "dither", 0, "chroma-mode", 2, nullptr);
        // Both standards fill their whole frame at the same display aspect,
        // 4:3 or 16:9: the picture is scaled frame to frame, never boxed
        // (the pixel aspect the decoder reads from a frame may not be the
        // one its packs tell, and the aspect can change between recordings).
        // Scaled on the planes of the encoder's format: half the bytes of
        // RGB, and a 4-tap filter that keeps the lines sharp.
        g_object_set(scale.get(), "add-borders", FALSE, "method", 3, nullptr);
        // Every frame of the source is kept: none is dropped for being late.
        g_object_set(decoder.get(), "output-corrupt", TRUE, nullptr);

        std::vector<GstElement*> chain;
        for (const TElementRef& e : {first, decoder, toRgb, rgb, decoded, deinterlace, toYuv, yuv,
                                     scale, size, scaled, rate, frameRate, encoder, header})
            chain.push_back(graph.Add(e));
        bool ok = true;
        for (std::size_t i = 0; i + 1 < chain.size() && ok; ++i)
            ok = gst_element_link(chain[i], chain[i + 1]);
        TPadRef video = TPadRef::Adopt(gst_element_get_static_pad(muxer, "video"));
        ok = ok && LinkSrcTo(header.get(), video.get());
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            TDvSourceHead::SyncWithPipeline({*it});
        if (!ok) {
            graph.Count("broken");
            graph.Discard(from);
            return;
        }
        gst_pad_add_probe(from, GST_PAD_PROBE_TYPE_BUFFER, TSourceTagger::OnBuffer, tagger.get(),
                          nullptr);
        if (!graph.Link(from, chain.front())) graph.Count("broken");
    }

    bool m_type1;
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildStandardType2(const TBuilderOptions& options) {
    return std::make_shared<TBuildStandard>(false, options.OpenTimeoutMs);
}

std::shared_ptr<TConversionBuilder> MakeBuildStandardType1(const TBuilderOptions& options) {
    return std::make_shared<TBuildStandard>(true, options.OpenTimeoutMs);
}

}  // namespace tavrel
