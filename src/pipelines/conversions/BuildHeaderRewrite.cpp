// The DV header rewrite (time shift, aspect, datecode introduction): the DV
// stream through our header rewriter into the AVI mux, the sound beside it
// at its own rate; the file keeps its type. An interleaved stream carries
// its sound in its frames: it is written alone.
#include "filters/gst/GstDvHeader.h"
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildHeaderRewrite final : public TConversionBuilder {
  public:
    explicit TBuildHeaderRewrite(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        const THeaderRewrite rewrite = request.Rewrite;
        const int rate = request.AudioRate;
        auto route = [streams, rewrite, rate](TCopyGraph& graph, const TSourceStream& stream) {
            if (stream.IsDv() && graph.Counter("dv") == 0) {
                graph.Count("dv");
                TElementRef header = MakeElement(kDvHeaderFactory);
                if (!header) return;
                // The rewriter keeps each frame's own headers: it only
                // changes the packs the command is there to change.
                g_object_set(header.get(), "copy-headers", FALSE, "time-shift",
                             rewrite.TimeShiftDays, "rewrite-aspect",
                             rewrite.Aspect16x9.has_value(), "aspect-16x9",
                             rewrite.Aspect16x9.value_or(false), "introduce-datecode",
                             rewrite.StartDatecode.has_value(), nullptr);
                if (rewrite.StartDatecode)
                    g_object_set(header.get(), "start-datecode", *rewrite.StartDatecode, nullptr);
                GstElement* raw = graph.Add(std::move(header));
                GstPad* out = graph.WriterPad(
                    stream.Kind == TStreamKind::DvInterleaved ? "iavs_%u" : "video_%u");
                if (LinkSrcTo(raw, out)) graph.Count("linked");
                graph.Link(stream.Pad, raw);
            } else if (stream.Kind == TStreamKind::Audio && !streams.Interleaved) {
                if (graph.LinkSound(stream.Pad, graph.WriterPad("audio_%u"), rate, 0))
                    graph.Count("sound");
            }
        };
        TElementRef writer = MakeAviWriter(request);
        return TCopyGraph::Build(request, std::move(writer), route, OneDvVideoLinked,
                                 m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildHeaderRewrite(const TBuilderOptions& options) {
    return std::make_shared<TBuildHeaderRewrite>(options.OpenTimeoutMs);
}

}  // namespace tavrel
