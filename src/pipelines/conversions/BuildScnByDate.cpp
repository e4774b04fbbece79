// The scene file by datecode: every frame through the datecode reader, whose
// scene hook the command's scene writer takes.
#include "pipelines/conversions/Builders.h"
#include "pipelines/conversions/ReaderScan.h"

namespace tavrel {

namespace {

class TBuildScnByDate final : public TConversionBuilder {
  public:
    explicit TBuildScnByDate(int openTimeoutMs) : m_openTimeoutMs(openTimeoutMs) {}
    std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) override {
        return BuildReaderScan(std::move(request), m_openTimeoutMs, error);
    }

  private:
    int m_openTimeoutMs;
};

}  // namespace

std::shared_ptr<TConversionBuilder> MakeBuildScnByDate(const TBuilderOptions& options) {
    return std::make_shared<TBuildScnByDate>(options.OpenTimeoutMs);
}

}  // namespace tavrel
