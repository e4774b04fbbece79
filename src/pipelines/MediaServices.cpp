/*
 * Builds the GStreamer media services: conversion builders made from the given options, and a
 * positioner factory that opens a TGstFramePositioner on a path, with or without the picture.
 */
#include "pipelines/MediaServices.h"

#include "pipelines/FramePositioner.h"

namespace tavrel {

TMediaServices GstMediaServices(const TBuilderOptions& options) {
    TMediaServices media;
    media.Builders = MakeConversionBuilders(options);
    media.OpenPositioner = [](const QString& path,
                              bool withPicture) -> std::unique_ptr<TScenePositioner> {
        TGstFramePositioner::TOptions positioner;
        positioner.WithPicture = withPicture;
        return TGstFramePositioner::Open(path, positioner);
    };
    return media;
}

}  // namespace tavrel
