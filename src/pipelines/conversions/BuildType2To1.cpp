// Type 2 to type 1: the DV video and its sound into our DV multiplexer,
// whose frames (the sound in their audio blocks) the AVI mux writes as one
// interleaved stream. Two sound streams at 32 kHz become 12-bit 4-channel
// sound; DV at 32 kHz is written 12-bit, as camcorders record it, at 48 and
// 44.1 kHz 16-bit.
#include "filters/gst/GstDvMuxer.h"
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildType2To1 final : public TConversionBuilder {
  public:
    explicit TBuildType2To1(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        const int sourceRate = streams.AudioRates.empty() ? 0 : streams.AudioRates.front();
        const int rate = DvSoundRate(request.AudioRate > 0 ? request.AudioRate : sourceRate);
        const bool fourChannels =
            rate == 32000 && streams.AudioRates.size() >= 2 && streams.AudioRates[1] == 32000;
        const int pairs = streams.AudioRates.empty() ? 0 : (fourChannels ? 2 : 1);

        TElementRef muxer = MakeElement(kDvMuxerFactory, "dvmuxer");
        if (!muxer) {
            error = QStringLiteral("Le multiplexeur DV de Tavrel est introuvable");
            return nullptr;
        }
        g_object_set(muxer.get(), "audio-bits", rate == 32000 ? 12 : 16, nullptr);
        auto route = [muxer, rate, pairs](TCopyGraph& graph, const TSourceStream& stream) {
            if (stream.IsDv() && graph.Counter("dv") == 0) {
                graph.Count("dv");
                GstElement* raw = graph.Add(muxer);
                if (LinkSrcTo(raw, graph.WriterPad("iavs_%u"))) graph.Count("linked");
                // Added while the pipeline runs: it must run too before a
                // frame comes, or its pads refuse every frame and the file
                // reading stops for good.
                TDvSourceHead::SyncWithPipeline({raw});
                TPadRef video = TPadRef::Adopt(gst_element_get_static_pad(raw, "video"));
                graph.LinkQueued(stream.Pad, video.get());
            } else if (stream.Kind == TStreamKind::Audio && graph.Counter("sound") < pairs) {
                const std::string name = "audio_" + std::to_string(graph.Counter("sound"));
                graph.Count("sound");
                GstPad* in = gst_element_request_pad_simple(muxer.get(), name.c_str());
                if (in) gst_object_unref(in);
                graph.LinkSound(stream.Pad, in, rate, 2);
            }
        };
        return TCopyGraph::Build(request, MakeAviWriter(request), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildType2To1(const TBuilderOptions& options) {
    return std::make_shared<TBuildType2To1>(options.OpenTimeoutMs);
}

}  // namespace tavrel
