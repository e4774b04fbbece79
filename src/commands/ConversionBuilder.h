#pragma once
// What the pipeline commands ask of the media layer: a builder per
// conversion, found by its name in one table ("BuildScnByDate", "BuildSrt",
// ...), and a way to position a video on frames for scene details. The
// catalogue knows only these interfaces; the media layer (src/pipelines)
// implements them over GStreamer and the program hands them to the
// catalogue, so that the commands build and test without GStreamer.
//
// A builder receives everything one run needs, the hooks of the command's
// writers included, and the run it returns owns them: they live exactly as
// long as that run, and no hook of one run can fire in another.

#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "avi/AviWriter.h"
#include "commands/PipelineRun.h"
#include "dv/DvSceneDetect.h"

namespace tavrel {

class TScenePositioner;

// The hooks of the datecode reader of one run. Every hook runs on a
// streaming thread, one call at a time, and must not throw (a hook that
// throws stops the run with an error).
struct TDatecodeHooks {
    // A scene by datecode ended.
    Tdv_sceneDetect::TSceneCallback OnScene;
    // The two display lines changed (subtitles), built from Lines.
    std::function<void(const Tdv_sceneDetect& reader, const TFrameInfo& frame,
                       const std::string& line1, const std::string& line2)>
        OnDisplay;
    std::shared_ptr<TLineSource> Lines;
    std::optional<std::uint8_t> DisplayMode;  // the reader's default when none
    int DisplaySeconds = 0;                   // the reader's default when 0
    // The stream was read to its end and the last scene reported: the place
    // where writers finish and put their file in place. Returns a French
    // error when that failed; the run then reports it as its own error. Never
    // called for a run that is stopped before its end, that fails or that
    // never starts: its writers are then dropped with the run.
    std::function<QString(const Tdv_sceneDetect& reader)> OnEndOfStream;
};

// The hooks of the content scene detector of one run. They run on a
// streaming thread, one call at a time, and must not throw.
struct TContentHooks {
    // A cut at this frame; called once more at the end of the stream with the
    // number of the frame after the last one, so that the last scene ends
    // there.
    std::function<void(std::int64_t frame)> OnCut;
    // The stream was read to its end (as TDatecodeHooks::OnEndOfStream: a
    // French error when the writers could not finish, never called for a
    // run stopped before its end).
    std::function<QString()> OnEndOfStream;
};

// What the DV header rewriter does to every frame of a header rewrite.
struct THeaderRewrite {
    double TimeShiftDays = 0;                // added to each frame's datecode
    std::optional<bool> Aspect16x9;          // the display mode written, when set
    std::optional<TDateTime> StartDatecode;  // a running datecode from this one, when set
};

// The text a burn-in draws into every picture, and how: the overlay of the
// window as the preview shows it.
struct TBurnIn {
    // Builds the two lines of each frame from its record.
    std::shared_ptr<TLineSource> Lines;
    // "Family,size,style,#rrggbb" (see OverlayFontFromString); the
    // overlay's own font when it does not read.
    QString Font;
    int X = 920;  // anchor, thousandths of the width and height
    int Y = 920;
    int Alignment = 0;  // 0 left, 1 centred, 2 right, 3 centred like a subtitle
    int When = 0;       // 0 always, 1 once, 2 at each new scene, 3 at each new day
    int DurationSeconds = 5;
    int BorderSize = 2;
    bool Deinterlace = false;  // the picture deinterlaced before the text is drawn
};

struct TConversionRequest {
    QString Source;
    QString Destination;  // empty for the conversions that write no video
    int Standard = 0;     // 0 PAL, 1 NTSC, for the builders that take one
    TDatecodeHooks Hooks;
    TContentHooks Content;
    THeaderRewrite Rewrite;
    // The rate the sound is written at; 0 keeps the source's.
    int AudioRate = 0;
    // INFO chunks of the AVI file written (id, text).
    std::vector<TAviInfoEntry> Info;
    // What a burn-in draws.
    TBurnIn BurnIn;
    // The frames to convert, [first, end); the whole stream when none.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> Frames;
};

class TConversionBuilder {
  public:
    virtual ~TConversionBuilder() = default;
    // The run, linked and paused, holding its first frame back until it is
    // started; nothing, with a French error, when the file cannot be opened,
    // holds no stream the conversion needs, or the pipeline cannot be built.
    virtual std::unique_ptr<TPipelineRun> Build(TConversionRequest request, QString& error) = 0;
};

// The builders by name.
class TConversionBuilders {
  public:
    void Register(const QString& name, std::shared_ptr<TConversionBuilder> builder) {
        m_builders[name] = std::move(builder);
    }
    // Null when no builder of that name exists in this version.
    TConversionBuilder* Find(const QString& name) const {
        const auto it = m_builders.find(name);
        return it == m_builders.end() ? nullptr : it->second.get();
    }

  private:
    std::map<QString, std::shared_ptr<TConversionBuilder>> m_builders;
};

// What the media layer gives the catalogue.
struct TMediaServices {
    std::shared_ptr<const TConversionBuilders> Builders;
    // Opens a video to position it on frames for scene details; withPicture
    // false when only the datecode reader's records are needed (no decoding).
    // Null when the video cannot be opened.
    std::function<std::unique_ptr<TScenePositioner>(const QString& path, bool withPicture)>
        OpenPositioner;
};

}  // namespace tavrel
