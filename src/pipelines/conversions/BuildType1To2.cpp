// Type 1 to type 2: the interleaved stream split by our DV splitter, its
// video (every frame unchanged) and each stereo pair of its sound written by
// the AVI mux as streams of their own.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildType1To2 final : public TConversionBuilder {
  public:
    explicit TBuildType1To2(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        auto route = [](TCopyGraph& graph, const TSourceStream& stream) {
            if (!stream.IsDv() || graph.Counter("dv") > 0) return;
            graph.Count("dv");
            graph.Split(stream.Pad, [](TCopyGraph& g, GstPad* pad, bool video, int pair) {
                if (video) {
                    if (g.Link(pad, g.WriterPad("video_%u"))) g.Count("linked");
                } else if (pair >= 0) {
                    const std::string name = "audio_" + std::to_string(pair);
                    g.Link(pad, g.WriterPad(name.c_str()));
                }
            });
        };
        return TCopyGraph::Build(request, MakeAviWriter(request), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildType1To2(const TBuilderOptions& options) {
    return std::make_shared<TBuildType1To2>(options.OpenTimeoutMs);
}

}  // namespace tavrel
