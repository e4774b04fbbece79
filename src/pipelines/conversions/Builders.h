#pragma once
// The conversion builders of the media layer, one file each, and the table
// that registers them under the names the commands ask for.

#include <memory>

#include "commands/ConversionBuilder.h"

namespace tavrel {

struct TBuilderOptions {
    // How long a builder waits for the file to be opened and its first frame
    // to come.
    int OpenTimeoutMs = 10000;
};

std::shared_ptr<TConversionBuilder> MakeBuildScnByDate(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildSrt(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildScnByContent(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildHeaderRewrite(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildFixType2(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildType2To1(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildType1To2(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildWav(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildCutType1(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildCutType2(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildStandardType2(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildStandardType1(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildOverlayType2(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildOverlayType1(const TBuilderOptions& options);
std::shared_ptr<TConversionBuilder> MakeBuildRecompress(const TBuilderOptions& options);

// Every builder this version has, by name.
std::shared_ptr<TConversionBuilders> MakeConversionBuilders(const TBuilderOptions& options = {});

}  // namespace tavrel
