// The type 2 repair: a file whose DV stream is interleaved beside separate
// sound streams becomes a proper type 2 file, the DV video (the frames of
// the interleaved stream, unchanged) and the sound streams as they are.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildFixType2 final : public TConversionBuilder {
  public:
    explicit TBuildFixType2(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        // Without separate sound, the sound of the frames makes the streams.
        const bool soundFromFrames = streams.AudioRates.empty();
        auto route = [soundFromFrames](TCopyGraph& graph, const TSourceStream& stream) {
            if (stream.Kind == TStreamKind::DvVideo && graph.Counter("dv") == 0) {
                graph.Count("dv");
                if (graph.Link(stream.Pad, graph.WriterPad("video_%u"))) graph.Count("linked");
            } else if (stream.Kind == TStreamKind::DvInterleaved && graph.Counter("dv") == 0) {
                graph.Count("dv");
                graph.Split(stream.Pad,
                            [soundFromFrames](TCopyGraph& g, GstPad* pad, bool video, int pair) {
                                if (video) {
                                    if (g.Link(pad, g.WriterPad("video_%u"))) g.Count("linked");
                                } else if (soundFromFrames && pair >= 0) {
                                    const std::string name = "audio_" + std::to_string(pair);
                                    g.Link(pad, g.WriterPad(name.c_str()));
                                } else {
                                    g.Discard(pad);
                                }
                            });
            } else if (stream.Kind == TStreamKind::Audio) {
                graph.Link(stream.Pad, graph.WriterPad("audio_%u"));
            }
        };
        return TCopyGraph::Build(request, MakeAviWriter(request), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildFixType2(const TBuilderOptions& options) {
    return std::make_shared<TBuildFixType2>(options.OpenTimeoutMs);
}

}  // namespace tavrel
