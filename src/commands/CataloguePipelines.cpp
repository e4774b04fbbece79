// The pipeline commands: their file conditions, their destinations and the
// build handlers that have the media layer's builders make their run. The
// scene file by datecode and the subtitle file hand their writers to the
// run as hooks of its datecode reader.
#include <QFileInfo>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "avi/AviFichier.h"
#include "commands/Catalogue.h"
#include "commands/CatalogueInternal.h"
#include "commands/ConversionBuilder.h"
#include "commands/FileNaming.h"
#include "scenes/OverlayCodes.h"
#include "scenes/SceneClass.h"
#include "scenes/TextCodes.h"
#include "scenes/WriteScene.h"
#include "scenes/WriteSrt.h"

namespace tavrel {

using namespace catalogue;

namespace {

bool FolderWritable(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    return folder.isDir() && folder.isWritable();
}

// The conditions of the conversions, from the record (false for an entry
// that is not a media record).
using TTest = bool (*)(const TaviFichier&);

}  // namespace

void TdmAction::AttachPipelineHandlers() {
    const auto condition = [this](const char* name, TTest test, bool hidden) {
        Command<TGraphCmd_np>(name).OnFileCondition = [test, hidden](TAbstractListFichier* f,
                                                                     bool& visible, bool& enabled) {
            const TaviFichier* avi = AsAvi(f);
            SetCondition(visible, enabled, avi && test(*avi), hidden);
        };
    };
    const auto destination = [this](const char* name, const char* suffix) {
        const QString s = QString::fromUtf8(suffix);
        Command<TGraphCmd_np>(name).OnDestination = [this, s](TAbstractListFichier* f,
                                                              const QStringList&, int) {
            return MakeDestination(FullNameOf(f), s, m_settings);
        };
    };
    const auto beside = [this](const char* name, const char* suffix) {
        const QString s = QString::fromUtf8(suffix);
        Command<TGraphCmd_np>(name).OnDestination = [s](TAbstractListFichier* f, const QStringList&,
                                                        int) {
            return BesideDestination(FullNameOf(f), s);
        };
    };
    // The conversions whose pipelines this version does not have: they say
    // so rather than end as if they had run.
    const auto notYet = [this](const char* name) {
        auto& command = Command<TGraphCmd_np>(name);
        command.OnBuildGraph = [&command](TAbstractListFichier* f, const QString&,
                                          const QStringList&,
                                          int passe) -> std::shared_ptr<TPipelineRun> {
            if (command.Engine)
                ReportFailure(*command.Engine, command, f, passe, NotAvailableText(command));
            return nullptr;
        };
    };

    condition(
        "ConvertirDV1",
        [](const TaviFichier& v) { return v.IsDV && v.DvType == 2 && v.Duration > 0; }, false);
    destination("ConvertirDV1", "_type1.avi");

    condition(
        "CreerScnByDate", [](const TaviFichier& v) { return v.IsDV; }, true);
    beside("CreerScnByDate", ".scn");

    condition(
        "CutScenes", [](const TaviFichier& v) { return v.IsDV && v.HasScn; }, false);
    // Its destination and passes: CatalogueConversions.cpp.

    condition(
        "ConvertirDV2",
        [](const TaviFichier& v) { return v.IsDV && v.DvType == 1 && v.Duration > 0; }, false);
    destination("ConvertirDV2", "_type2.avi");

    // Offered only for what is not DV already; hidden for files without a
    // picture.
    Command<TGraphCmd_np>("RecompresserDV2").OnFileCondition = [](TAbstractListFichier* f,
                                                                  bool& visible, bool& enabled) {
        const TaviFichier* avi = AsAvi(f);
        visible = !avi || avi->ImageText != QLatin1String("N/A");
        enabled = avi && !avi->IsDV && avi->Duration > 0;
    };
    destination("RecompresserDV2", "_dvtype2.avi");

    condition(
        "CorrigerType2",
        [](const TaviFichier& v) { return v.DvType == 2 && v.IsDV && v.Type2Iavs; }, true);
    destination("CorrigerType2", "_fixed.avi");

    condition(
        "ConvertirNTSC",
        [](const TaviFichier& v) {
            return v.IsDV && v.Standard == 0 && (v.DvType == 2 || IsDvsd(v));
        },
        true);
    destination("ConvertirNTSC", "_ntsc.avi");

    condition(
        "ConvertirPal",
        [](const TaviFichier& v) {
            return v.IsDV && v.Standard == 1 && (v.DvType == 2 || IsDvsd(v));
        },
        true);
    destination("ConvertirPal", "_pal.avi");

    condition(
        "Incruster", [](const TaviFichier& v) { return v.IsDV && (v.DvType == 2 || IsDvsd(v)); },
        false);
    destination("Incruster", "_in.avi");

    condition(
        "DecalerHoraire", [](const TaviFichier& v) { return v.IsDV; }, false);
    Command<TGraphCmd_np>("DecalerHoraire").OnDestination = [this](TAbstractListFichier* f,
                                                                   const QStringList& params, int) {
        double shift = 0;
        if (!ParseDecimal(FirstParam(params), shift)) shift = 0;
        return MakeDestination(FullNameOf(f), ShiftSuffix(shift), m_settings);
    };

    // Hidden for a type 1 file whose stream the audio extraction cannot
    // split (any FourCC but "dvsd").
    Command<TGraphCmd_np>("ExtraireAudio").OnFileCondition = [](TAbstractListFichier* f,
                                                                bool& visible, bool& enabled) {
        const TaviFichier* avi = AsAvi(f);
        visible = !(avi && avi->IsDV && avi->DvType == 1 && !IsDvsd(*avi));
        enabled = avi && avi->AudioText != QLatin1String("N/A");
    };
    destination("ExtraireAudio", ".wav");

    condition(
        "CreerScnByContenu",
        [](const TaviFichier& v) { return v.ImageText != QLatin1String("N/A"); }, false);
    beside("CreerScnByContenu", ".scn");

    condition(
        "CreerSrt", [](const TaviFichier& v) { return v.IsDV; }, false);
    beside("CreerSrt", ".srt");

    condition(
        "Convertir16x9", [](const TaviFichier& v) { return v.IsDV && !v.Is16x9; }, false);
    destination("Convertir16x9", "_16x9.avi");

    condition(
        "Convertir4x3", [](const TaviFichier& v) { return v.IsDV && v.Is16x9; }, false);
    destination("Convertir4x3", "_4x3.avi");

    condition(
        "IntroduireDatecode", [](const TaviFichier& v) { return v.IsDV; }, false);
    destination("IntroduireDatecode", "_datecode.avi");

    // --- Scene files -----------------------------------------------------------------
    // The writer works under a temporary name and puts the scene file in
    // place only when the whole stream has been read; a run that is
    // interrupted, fails or never starts drops it and leaves the previous
    // file as it was. fill gives the request the hooks that write the scenes.
    using TFillSceneRequest = std::function<void(TConversionRequest & request,
                                                 const std::shared_ptr<TwriteScene>& writer)>;
    const auto sceneFileRun =
        [this](TGraphCmd_np& command, const char* builderName, TAbstractListFichier* f, int passe,
               const TFillSceneRequest& fill) -> std::shared_ptr<TPipelineRun> {
        TCommandEngine& ce = *command.Engine;
        if (!RequireSource(ce, command, f, passe)) return nullptr;
        const QString path = FullNameOf(f);
        const auto fail = [&](const QString& reason) {
            ReportFailure(ce, command, f, passe, reason);
            return nullptr;
        };
        TConversionBuilder* builder = Builder(builderName);
        if (!builder) return fail(NotAvailableText(command));
        if (const QString refused = TwriteScene::CheckVideoPath(path); !refused.isEmpty())
            return fail(refused);
        if (!FolderWritable(path))
            return fail(
                QStringLiteral("Le dossier de %1 n'est pas accessible en écriture.").arg(path));
        auto writer = std::make_shared<TwriteScene>(path);
        if (writer->Failed()) return fail(writer->ErrorText());
        TConversionRequest request;
        request.Source = path;
        fill(request, writer);
        QString error;
        std::unique_ptr<TPipelineRun> run = builder->Build(std::move(request), error);
        if (!run) return fail(error);
        return run;
    };

    // By datecode: a scene from each break to the next.
    auto& scnByDate = Command<TGraphCmd_np>("CreerScnByDate");
    scnByDate.OnBuildGraph = [sceneFileRun, &scnByDate](TAbstractListFichier* f, const QString&,
                                                        const QStringList&, int passe) {
        return sceneFileRun(
            scnByDate, "BuildScnByDate", f, passe,
            [](TConversionRequest& request, const std::shared_ptr<TwriteScene>& writer) {
                request.Hooks.OnScene = [writer](const TFrameInfo& start, const TFrameInfo& end) {
                    if (end.FrameIndex > start.FrameIndex)
                        writer->WriteScene(TSceneClass(start.FrameIndex, end.FrameIndex));
                };
                request.Hooks.OnEndOfStream = [writer](const Tdv_sceneDetect&) {
                    return writer->Close() ? QString() : writer->ErrorText();
                };
            });
    };

    // By picture content: each cut ends the scene begun at the previous one
    // (the first at frame 0); the end of the stream ends the last.
    auto& scnByContent = Command<TGraphCmd_np>("CreerScnByContenu");
    scnByContent.OnBuildGraph = [sceneFileRun, &scnByContent](TAbstractListFichier* f,
                                                              const QString&, const QStringList&,
                                                              int passe) {
        return sceneFileRun(
            scnByContent, "BuildScnByContent", f, passe,
            [](TConversionRequest& request, const std::shared_ptr<TwriteScene>& writer) {
                // The start of the scene in progress belongs to this run alone.
                auto start = std::make_shared<std::int64_t>(0);
                request.Content.OnCut = [writer, start](std::int64_t frame) {
                    // A cut at the first frame, or reported twice, begins no scene.
                    if (frame <= *start || frame > std::numeric_limits<std::uint32_t>::max())
                        return;
                    writer->WriteScene(TSceneClass(static_cast<std::uint32_t>(*start),
                                                   static_cast<std::uint32_t>(frame)));
                    *start = frame;
                };
                request.Content.OnEndOfStream = [writer] {
                    return writer->Close() ? QString() : writer->ErrorText();
                };
            });
    };

    // --- Subtitle file -----------------------------------------------------------------
    auto& srt = Command<TGraphCmd_np>("CreerSrt");
    srt.OnBuildGraph = [this, &srt](TAbstractListFichier* f, const QString&, const QStringList&,
                                    int passe) -> std::shared_ptr<TPipelineRun> {
        TCommandEngine& ce = *srt.Engine;
        const TaviFichier* avi = AsAvi(f);
        if (!avi || !RequireSource(ce, srt, f, passe)) return nullptr;
        const QString path = avi->FullName;
        const auto fail = [&](const QString& reason) {
            ReportFailure(ce, srt, f, passe, reason);
            return nullptr;
        };
        TConversionBuilder* builder = Builder("BuildSrt");
        if (!builder) return fail(NotAvailableText(srt));
        if (!FolderWritable(path))
            return fail(
                QStringLiteral("Le dossier de %1 n'est pas accessible en écriture.").arg(path));
        auto writer = std::make_shared<TWriteSrt>(path, avi->Fps);
        if (writer->Failed()) return fail(writer->ErrorText());
        // The lines, their formats and when they show are those of the
        // overlay; the cues are timed at this video's own frame rate.
        TConversionRequest request;
        request.Source = path;
        request.Hooks.Lines =
            std::make_shared<TOverlayLines>(OverlayDisplaySettings(avi, m_settings));
        const int mode = m_settings.Get(keys::WhenIncrust);
        if (mode >= 0 && mode <= 3) request.Hooks.DisplayMode = static_cast<std::uint8_t>(mode);
        request.Hooks.DisplaySeconds = std::max(0, m_settings.Get(keys::DureeIncrustation));
        request.Hooks.OnDisplay = [writer](const Tdv_sceneDetect& reader, const TFrameInfo& frame,
                                           const std::string& line1, const std::string& line2) {
            FeedSrt(*writer, reader, frame, line1, line2);
        };
        request.Hooks.OnEndOfStream = [writer](const Tdv_sceneDetect& reader) {
            return FinishSrt(*writer, reader) ? QString() : writer->ErrorText();
        };
        QString error;
        std::unique_ptr<TPipelineRun> run = builder->Build(std::move(request), error);
        if (!run) return fail(error);
        return run;
    };
}

namespace {

// The builders each pipeline command runs (the type 2 variant first).
struct TCommandBuilders {
    const char* Command;
    const char* Builders[2];
};
constexpr TCommandBuilders kCommandBuilders[] = {
    {"ConvertirDV1", {"BuildType2To1", nullptr}},
    {"ConvertirDV2", {"BuildType1To2", nullptr}},
    {"CorrigerType2", {"BuildFixType2", nullptr}},
    {"RecompresserDV2", {"BuildRecompress", nullptr}},
    {"ConvertirNTSC", {"BuildStandardType2", "BuildStandardType1"}},
    {"ConvertirPal", {"BuildStandardType2", "BuildStandardType1"}},
    {"Incruster", {"BuildOverlayType2", "BuildOverlayType1"}},
    {"DecalerHoraire", {"BuildHeaderRewrite", nullptr}},
    {"Convertir16x9", {"BuildHeaderRewrite", nullptr}},
    {"Convertir4x3", {"BuildHeaderRewrite", nullptr}},
    {"IntroduireDatecode", {"BuildHeaderRewrite", nullptr}},
    {"ExtraireAudio", {"BuildWav", nullptr}},
    {"CutScenes", {"BuildCutType2", "BuildCutType1"}},
    {"CreerScnByDate", {"BuildScnByDate", nullptr}},
    {"CreerScnByContenu", {"BuildScnByContent", nullptr}},
    {"CreerSrt", {"BuildSrt", nullptr}},
};

// The exports whose documents this version does not write.
constexpr const char* kExportsNotBuilt[] = {"ExporterScenesExcel", "ExporterScenesWord",
                                            "ExporterScenesCalc", "ExporterScenesWriter"};

}  // namespace

bool TdmAction::Available(const tAbstractCmd& command) const {
    for (const char* name : kExportsNotBuilt)
        if (command.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return false;
    for (const TCommandBuilders& row : kCommandBuilders) {
        if (command.Name.compare(QLatin1String(row.Command), Qt::CaseInsensitive) != 0) continue;
        for (const char* builder : row.Builders)
            if (builder && !Builder(builder)) return false;
        return true;
    }
    return true;
}

TConversionBuilder* TdmAction::Builder(const char* name) const {
    return m_media.Builders ? m_media.Builders->Find(QLatin1String(name)) : nullptr;
}

}  // namespace tavrel
