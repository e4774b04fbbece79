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

// Every builder this version has, by name.
std::shared_ptr<TConversionBuilders> MakeConversionBuilders(const TBuilderOptions& options = {});

}  // namespace tavrel
