#include "pipelines/conversions/Builders.h"

#include "filters/gst/OwnElements.h"

namespace tavrel {

namespace {

using TMake = std::shared_ptr<TConversionBuilder> (*)(const TBuilderOptions&);

// One row per builder: adding a conversion adds its file and its row.
struct TBuilderRow {
    const char* Name;
    TMake Make;
};

constexpr TBuilderRow kBuilders[] = {
    {"BuildScnByDate", MakeBuildScnByDate},
    {"BuildSrt", MakeBuildSrt},
    {"BuildHeaderRewrite", MakeBuildHeaderRewrite},
    {"BuildFixType2", MakeBuildFixType2},
    {"BuildType2To1", MakeBuildType2To1},
    {"BuildType1To2", MakeBuildType1To2},
    {"BuildWav", MakeBuildWav},
    {"BuildCutType1", MakeBuildCutType1},
    {"BuildCutType2", MakeBuildCutType2},
    {"BuildScnByContent", MakeBuildScnByContent},
    {"BuildStandardType2", MakeBuildStandardType2},
    {"BuildStandardType1", MakeBuildStandardType1},
    {"BuildOverlayType2", MakeBuildOverlayType2},
    {"BuildOverlayType1", MakeBuildOverlayType1},
    {"BuildRecompress", MakeBuildRecompress},
};

}  // namespace

std::shared_ptr<TConversionBuilders> MakeConversionBuilders(const TBuilderOptions& options) {
    // Some builders make our own elements before they open the file: those
    // must be known from the start, whoever calls first.
    RegisterOwnElements();
    auto builders = std::make_shared<TConversionBuilders>();
    for (const TBuilderRow& row : kBuilders)
        builders->Register(QLatin1String(row.Name), row.Make(options));
    return builders;
}

}  // namespace tavrel
