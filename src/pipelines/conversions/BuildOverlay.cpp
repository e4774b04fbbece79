// The date burnt into the picture: each DV frame decoded, its picture given
// the overlay's lines with the datecode of that very frame (as the preview
// draws them, deinterlaced first when the preview is), encoded again in the
// file's standard, and given back the source frame's packs and sound. The
// file keeps its type: a type 2 file keeps its sound streams as they are, an
// interleaved stream stays interleaved, its sound in its frames.
#include <QFile>

#include "filters/gst/GstDeinterlace.h"
#include "filters/gst/GstDvMuxer.h"
#include "filters/gst/GstDvSceneDetect.h"
#include "filters/gst/GstSuperposer.h"
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/Reencode.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

// What every picture of one run goes through.
struct TPictureChain {
    TBurnIn BurnIn;
    bool Ntsc = false;
    std::shared_ptr<TSourceFrames> Frames;
};

TSuperposerSettings OverlaySettingsOf(const TBurnIn& burnIn) {
    TSuperposerSettings s;
    TOverlayFont font;
    if (OverlayFontFromString(burnIn.Font, font)) s.Font = font;
    s.X = burnIn.X;
    s.Y = burnIn.Y;
    s.Alignment = burnIn.Alignment;
    s.When = burnIn.When;
    s.DurationSeconds = burnIn.DurationSeconds;
    if (burnIn.BorderSize >= 0 && burnIn.BorderSize <= Tdv_Superposer::kMaxBorderSize)
        s.BorderSize = burnIn.BorderSize;
    s.Enabled = true;
    // Deinterlaced by an element of its own, before the overlay.
    s.Deinterlace = false;
    // Nobody grabs pictures from a burn-in.
    s.KeepPicture = false;
    return s;
}

TElementRef MakeQueue(guint frames) {
    TElementRef queue = MakeElement("queue");
    if (queue)
        g_object_set(queue.get(), "max-size-buffers", frames, "max-size-time", guint64(0),
                     "max-size-bytes", 0u, nullptr);
    return queue;
}

// DV video from `from` decoded, drawn into and encoded again into `to`.
// Three threads share the work: the reading one, one that decodes and
// draws, one that encodes; the codecs cut their frames into slices for
// every core besides. The lines are drawn into the decoded picture where
// it lies, only the rows they can cover going through RGB; a picture to
// deinterlace goes through RGB whole, as the preview shows it.
// The standard of the pictures an output gives: their height when its caps
// say it (the record of the file may not know it), else the stream's.
bool IsNtscStream(GstPad* pad, bool fallback) {
    TCapsRef caps = TCapsRef::Adopt(gst_pad_get_current_caps(pad));
    if (!caps) caps = TCapsRef::Adopt(gst_pad_query_caps(pad, nullptr));
    int height = 0;
    if (caps && gst_caps_is_fixed(caps.get()) &&
        gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "height", &height))
        return height == 480;
    return fallback;
}

bool LinkPictureChain(TCopyGraph& graph, GstPad* from, GstPad* to, const TPictureChain& chain) {
    const TSuperposerSettings settings = OverlaySettingsOf(chain.BurnIn);
    auto display = std::make_shared<Tdv_sceneDetect>();
    std::shared_ptr<Tdv_Superposer> drawer;
    TElementRef overlay;
    if (chain.BurnIn.Deinterlace) {
        overlay = MakeElement(kSuperposerFactory);
        if (!overlay) return false;
        SetSuperposerSources(overlay.get(), display, chain.BurnIn.Lines);
        SuperposerOf(overlay.get())->SetSettings(settings);
    } else {
        drawer = std::make_shared<Tdv_Superposer>(display, chain.BurnIn.Lines);
        drawer->SetSettings(settings);
    }

    std::vector<TElementRef> made = {MakeQueue(4), MakeElement("avdec_dvvideo")};
    GstElement* decoder = made.back().get();
    if (overlay) {
        // The whole picture deinterlaced in RGB, then the lines drawn.
        made.push_back(MakeFastConvert());
        made.push_back(MakeElement(kDeinterlaceFactory));
        made.push_back(overlay);
    }
    made.push_back(MakeQueue(4));
    made.push_back(MakeFastConvert());
    TElementRef filter = MakeElement("capsfilter");
    if (filter)
        g_object_set(filter.get(), "caps",
                     DvEncoderCaps({IsNtscStream(from, chain.Ntsc), false, false}).get(), nullptr);
    made.push_back(filter);
    made.push_back(MakeDvEncoder());

    std::vector<GstElement*> raw;
    for (TElementRef& element : made) {
        if (!element) return false;
        raw.push_back(graph.Add(element));
    }
    bool ok = true;
    for (std::size_t i = 1; i < raw.size() && ok; ++i)
        ok = graph.Head().LinkElements({raw[i - 1], raw[i]});
    TPadRef encoderSrc = TPadRef::Adopt(gst_element_get_static_pad(raw.back(), "src"));
    if (overlay) {
        TPadRef overlaySink = TPadRef::Adopt(gst_element_get_static_pad(overlay.get(), "sink"));
        FeedOverlayReader(overlaySink.get(), chain.Frames, display);
    } else {
        TPadRef decoderSrc = TPadRef::Adopt(gst_element_get_static_pad(decoder, "src"));
        OverlayInBand(decoderSrc.get(), chain.Frames, display, drawer);
    }
    RestampEncodedFrames(encoderSrc.get(), chain.Frames);
    ok = ok && graph.Head().LinkPads(encoderSrc.get(), to);
    for (auto it = raw.rbegin(); it != raw.rend(); ++it) TDvSourceHead::SyncWithPipeline({*it});
    return ok && graph.Link(from, raw.front());
}

class TBuildOverlay final : public TConversionBuilder {
  public:
    explicit TBuildOverlay(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        TPictureChain chain;
        chain.BurnIn = request.BurnIn;
        // The rate of the DV stream tells its standard when the caps of
        // its pictures do not.
        chain.Ntsc = streams.DvScale > 0 && streams.DvRate > 0
                         ? double(streams.DvRate) / streams.DvScale > 27.5
                         : request.Standard == 1;
        chain.Frames = std::make_shared<TSourceFrames>();
        auto route = [chain, streams](TCopyGraph& graph, const TSourceStream& stream) {
            if (stream.IsDv() && graph.Counter("dv") == 0) {
                graph.Count("dv");
                GstElement* reader = graph.Add(MakeElement(kDvSceneDetectFactory));
                if (!reader) return;
                TPadRef readerSrc = TPadRef::Adopt(gst_element_get_static_pad(reader, "src"));
                TapSourceFrames(readerSrc.get(), chain.Frames);
                if (stream.Kind == TStreamKind::DvInterleaved) {
                    // The frames come back interleaved through our DV muxer,
                    // which, given no sound of its own, passes them as they
                    // are: their sound is the source's, put back with the
                    // packs.
                    GstElement* muxer = graph.Add(MakeElement(kDvMuxerFactory));
                    if (!muxer) return;
                    if (LinkSrcTo(muxer, graph.WriterPad("iavs_%u"))) graph.Count("linked");
                    TDvSourceHead::SyncWithPipeline({muxer});
                    TPadRef muxerVideo = TPadRef::Adopt(gst_element_get_static_pad(muxer, "video"));
                    graph.Split(readerSrc.get(), [chain, in = TPadRef::Ref(muxerVideo.get())](
                                                     TCopyGraph& g, GstPad* pad, bool video, int) {
                        if (video)
                            LinkPictureChain(g, pad, in.get(), chain);
                        else
                            g.Discard(pad);
                    });
                } else {
                    if (LinkPictureChain(graph, readerSrc.get(), graph.WriterPad("video_%u"),
                                         chain))
                        graph.Count("linked");
                }
                graph.Link(stream.Pad, reader);
            } else if (stream.Kind == TStreamKind::Audio && !streams.Interleaved) {
                // The sound streams of a type 2 file, sample for sample.
                const GstStructure* s =
                    stream.Caps ? gst_caps_get_structure(stream.Caps, 0) : nullptr;
                if (s && gst_structure_has_name(s, "audio/x-raw"))
                    graph.Link(stream.Pad, graph.WriterPad("audio_%u"));
                else
                    graph.LinkSound(stream.Pad, graph.WriterPad("audio_%u"), 0, 0);
            } else {
                graph.Discard(stream.Pad);
            }
        };
        return TCopyGraph::Build(request, MakeAviWriter(request), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildOverlayType2(const TBuilderOptions& options) {
    return std::make_shared<TBuildOverlay>(options.OpenTimeoutMs);
}

std::shared_ptr<TConversionBuilder> MakeBuildOverlayType1(const TBuilderOptions& options) {
    return std::make_shared<TBuildOverlay>(options.OpenTimeoutMs);
}

}  // namespace tavrel
