// The cut into scenes: the stretch of one scene copied as it is, type 1 as
// one interleaved stream, type 2 as its DV video and sound streams. The
// stretch itself is the request's frame range, sought exactly.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildCut final : public TConversionBuilder {
  public:
    TBuildCut(bool interleaved, int openTimeoutMs)
        : m_interleaved(interleaved), m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const bool interleaved = m_interleaved;
        auto route = [interleaved](TCopyGraph& graph, const TSourceStream& stream) {
            if (stream.IsDv() && graph.Counter("dv") == 0) {
                graph.Count("dv");
                const bool iavs = stream.Kind == TStreamKind::DvInterleaved;
                if (graph.Link(stream.Pad, graph.WriterPad(iavs ? "iavs_%u" : "video_%u")))
                    graph.Count("linked");
            } else if (stream.Kind == TStreamKind::Audio && !interleaved) {
                graph.Link(stream.Pad, graph.WriterPad("audio_%u"));
            }
        };
        if (!request.Frames) {
            error = QStringLiteral("Aucune scène à découper");
            return nullptr;
        }
        return TCopyGraph::Build(request, MakeAviWriter(request), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    bool m_interleaved;
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildCutType1(const TBuilderOptions& options) {
    return std::make_shared<TBuildCut>(true, options.OpenTimeoutMs);
}

std::shared_ptr<TConversionBuilder> MakeBuildCutType2(const TBuilderOptions& options) {
    return std::make_shared<TBuildCut>(false, options.OpenTimeoutMs);
}

}  // namespace tavrel
