// The sound to WAV: the first sound stream of a type 2 file, or the first
// stereo pair of the frames of a type 1 file (split by our DV splitter), at
// the rate asked, into the WAV writer. A file without sound writes nothing.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/CopyGraph.h"
#include "pipelines/conversions/WriterElements.h"

namespace tavrel {

namespace {

class TBuildWav final : public TConversionBuilder {
  public:
    explicit TBuildWav(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}

    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        const TSourceStreams streams = SourceStreamsOf(request.Source);
        const bool fromFrames = streams.AudioRates.empty();
        TElementRef wav = MakeWavWriter(request);
        if (!wav) {
            error = QStringLiteral("L'écriture des fichiers WAV de Tavrel est introuvable");
            return nullptr;
        }
        const int rate = request.AudioRate;
        auto route = [wav, rate, fromFrames](TCopyGraph& graph, const TSourceStream& stream) {
            const auto toWav = [&graph, rate](GstPad* pad) {
                if (graph.Counter("sound") > 0) return graph.Discard(pad);
                graph.Count("sound");
                // The graph holds the writer already: added twice, GStreamer
                // warns that it has a parent.
                GstElement* raw = graph.Writer();
                TPadRef in = TPadRef::Adopt(gst_element_get_static_pad(raw, "sink"));
                if (graph.LinkSound(pad, in.get(), rate, 0)) graph.Count("linked");
                return true;
            };
            if (stream.Kind == TStreamKind::Audio) {
                toWav(stream.Pad);
            } else if (stream.Kind == TStreamKind::DvInterleaved && fromFrames &&
                       graph.Counter("dv") == 0) {
                graph.Count("dv");
                graph.Split(stream.Pad, [toWav](TCopyGraph& g, GstPad* pad, bool, int pair) {
                    if (pair == 0)
                        toWav(pad);
                    else
                        g.Discard(pad);
                });
            }
        };
        auto verify = [](TCopyGraph& graph) {
            return graph.Counter("linked") == 1
                       ? QString()
                       : QStringLiteral("Le fichier %1 n'a pas de son ; aucun fichier n'est écrit")
                             .arg(QuotedFileName(graph.Request().Source));
        };
        return TCopyGraph::Build(request, std::move(wav), route, verify, m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildWav(const TBuilderOptions& options) {
    return std::make_shared<TBuildWav>(options.OpenTimeoutMs);
}

}  // namespace tavrel
