// The subtitle file: every frame through the datecode reader, whose display
// lines the command's subtitle writer takes.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/ReaderScan.h"

namespace tavrel {

namespace {

class TBuildSrt final : public TConversionBuilder {
  public:
    explicit TBuildSrt(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}
    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        return BuildReaderScan(std::move(request), m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildSrt(const TBuilderOptions& options) {
    return std::make_shared<TBuildSrt>(options.OpenTimeoutMs);
}

}  // namespace tavrel
