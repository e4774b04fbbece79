// The conversions that copy the DV stream: type 1 and type 2 both ways, the
// type 2 repair, the time shift, the aspect, the datecode introduction, the
// sound to WAV and the cut into scenes; and PAL <-> NTSC, which encodes the
// video anew. Each build handler fills the request
// its builder needs; the media layer does the rest.
#include <QFileInfo>
#include <algorithm>
#include <memory>

#include "avi/AviFichier.h"
#include "base/DateFormat.h"
#include "commands/Catalogue.h"
#include "commands/CatalogueInternal.h"
#include "commands/ConversionBuilder.h"
#include "commands/FileNaming.h"
#include "scenes/OverlayCodes.h"
#include "scenes/ProgramInfo.h"
#include "scenes/SceneClass.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"

namespace tavrel {

using namespace catalogue;

namespace {

// Who the datecode-introduction note names as the author of the change.
constexpr const char* kNoteAuthor = "l'équipe Tavrel";

}  // namespace

TBurnIn BurnInOf(const TaviFichier& video, const TSettings& settings) {
    TBurnIn burnIn;
    burnIn.Lines = std::make_shared<TOverlayLines>(OverlayDisplaySettings(&video, settings));
    burnIn.Font = settings.Get(keys::IncrustFontText);
    burnIn.X = std::clamp(settings.Get(keys::IncrustX), 0, 1000);
    burnIn.Y = std::clamp(settings.Get(keys::IncrustY), 0, 1000);
    const int alignment = settings.Get(keys::OverlayAlignment);
    burnIn.Alignment = alignment >= 0 && alignment <= 3 ? alignment : 2;
    const int when = settings.Get(keys::WhenIncrust);
    burnIn.When = when >= 0 && when <= 3 ? when : 0;
    burnIn.DurationSeconds = std::max(0, settings.Get(keys::DureeIncrustation));
    // A border the overlay cannot draw is not taken, as in the window.
    const int border = settings.Get(keys::BorderSize);
    burnIn.BorderSize = border >= 0 && border <= 5 ? border : DefaultOf(keys::BorderSize);
    burnIn.Deinterlace = settings.Get(keys::Deinterlace);
    return burnIn;
}

int DvRateOfSetting(int frequenceDV) {
    switch (frequenceDV) {
        case 0:
            return 32000;
        case 1:
            return 44100;
        default:
            return 48000;
    }
}

QString DatecodeIntroductionNote(TDateTime now) {
    return QStringLiteral("Datecode introduit par %1 de %2 le %3")
        .arg(QLatin1String(kProductName), QString::fromUtf8(kNoteAuthor),
             FormatDateValue(QStringLiteral("ddddd tt"), now));
}

void TdmAction::AttachConversionHandlers() {
    // One handler for every conversion: the builder of the file's type, the
    // request the command configures, the run or a French reason.
    using TConfigure = std::function<bool(TConversionRequest & request, const TaviFichier& video,
                                          const QStringList& params, int passe, QString& refusal)>;
    const auto convert = [this](const char* name, const char* type2Builder,
                                const char* otherBuilder, TConfigure configure) {
        auto& command = Command<TGraphCmd_np>(name);
        command.OnBuildGraph = [this, &command, type2Builder, otherBuilder, configure](
                                   TAbstractListFichier* f, const QString& destination,
                                   const QStringList& params,
                                   int passe) -> std::shared_ptr<TPipelineRun> {
            TCommandEngine& ce = *command.Engine;
            const TaviFichier* video = AsAvi(f);
            if (!video || !RequireSource(ce, command, f, passe)) return nullptr;
            const auto fail = [&](const QString& reason) {
                ReportFailure(ce, command, f, passe, reason);
                return nullptr;
            };
            const char* name = video->DvType == 2 || !otherBuilder ? type2Builder : otherBuilder;
            TConversionBuilder* builder = Builder(name);
            if (!builder) return fail(NotAvailableText(command));
            TConversionRequest request;
            request.Source = video->FullName;
            request.Destination = destination;
            request.Standard = video->Standard == 1 ? 1 : 0;
            // The sound keeps the rate it has.
            request.AudioRate = video->AudioRate;
            QString refusal;
            if (configure && !configure(request, *video, params, passe, refusal))
                return refusal.isEmpty() ? nullptr : fail(refusal);
            QString error;
            std::unique_ptr<TPipelineRun> run = builder->Build(std::move(request), error);
            if (!run) return fail(error);
            return run;
        };
    };

    convert("ConvertirDV1", "BuildType2To1", nullptr, {});
    convert("ConvertirDV2", "BuildType1To2", nullptr, {});
    convert("CorrigerType2", "BuildFixType2", nullptr, {});

    // PAL <-> NTSC. Every frame keeps the recording date of the picture it
    // shows: the time shift of the time-shift dialog is not applied here
    // (the shift is a command of its own, which names its file after it).
    for (const auto& [name, target] : {std::pair{"ConvertirNTSC", 1}, {"ConvertirPal", 0}}) {
        convert(name, "BuildStandardType2", "BuildStandardType1",
                [target = target](TConversionRequest& request, const TaviFichier&,
                                  const QStringList&, int, QString&) {
                    request.Standard = target;
                    request.Rewrite.TimeShiftDays = 0;
                    return true;
                });
    }

    convert("DecalerHoraire", "BuildHeaderRewrite", nullptr,
            [](TConversionRequest& request, const TaviFichier&, const QStringList& params, int,
               QString&) {
                double shift = 0;
                if (!ParseDecimal(FirstParam(params), shift)) shift = 0;
                request.Rewrite.TimeShiftDays = shift;
                return true;
            });
    for (const auto& [name, wide] : {std::pair{"Convertir16x9", true}, {"Convertir4x3", false}}) {
        convert(name, "BuildHeaderRewrite", nullptr,
                [wide = wide](TConversionRequest& request, const TaviFichier&, const QStringList&,
                              int, QString&) {
                    request.Rewrite.Aspect16x9 = wide;
                    return true;
                });
    }
    convert("IntroduireDatecode", "BuildHeaderRewrite", nullptr,
            [](TConversionRequest& request, const TaviFichier&, const QStringList& params, int,
               QString& refusal) {
                double start = 0;
                if (!ParseDecimal(FirstParam(params), start) || !(start > 0)) {
                    refusal =
                        QStringLiteral("« %1 » n'est pas une date valide ; rien n'a été écrit.")
                            .arg(FirstParam(params));
                    return false;
                }
                request.Rewrite.StartDatecode = start;
                request.Info.push_back(
                    {"IOMB", DatecodeIntroductionNote(CurrentDateTime()).toStdString()});
                return true;
            });

    // The overlay of the window, as the preview shows it, with the lines of
    // this video.
    convert("Incruster", "BuildOverlayType2", "BuildOverlayType1",
            [this](TConversionRequest& request, const TaviFichier& video, const QStringList&, int,
                   QString&) {
                request.BurnIn = BurnInOf(video, m_settings);
                return true;
            });
    // The DV of the settings: standard, aspect and sound rate.
    convert(
        "RecompresserDV2", "BuildRecompress", nullptr,
        [this](TConversionRequest& request, const TaviFichier&, const QStringList&, int, QString&) {
            request.Standard = m_settings.Get(keys::StandardDV) == 0 ? 0 : 1;
            request.Rewrite.Aspect16x9 = m_settings.Get(keys::RatioDV) == 1;
            request.AudioRate = DvRateOfSetting(m_settings.Get(keys::FrequenceDV));
            return true;
        });

    convert("ExtraireAudio", "BuildWav", nullptr,
            [](TConversionRequest& request, const TaviFichier& video, const QStringList&, int,
               QString& refusal) {
                if (video.AudioText == QLatin1String("N/A")) {
                    refusal =
                        QStringLiteral("la vidéo n'a pas de son ; aucun fichier n'est écrit.");
                    return false;
                }
                (void)request;
                return true;
            });

    // --- The cut into scenes: one pass per scene of the video's scene file ----
    // The list is read when the first pass of a file is verified, before the
    // overwrite question: a file whose first pass is declined still has its
    // own scenes and pass count for the next passes.
    auto& cut = Command<TGraphCmd_np>("CutScenes");
    cut.OnDestination = [this, &cut](TAbstractListFichier* f, const QStringList&, int passe) {
        if (passe == 1) {
            m_cutScenes.clear();
            if (const TaviFichier* video = AsAvi(f)) {
                TSceneList scenes;
                ReadScnFile(ScnFilePath(video->FullName), scenes);
                for (int i = 0; i < scenes.Count(); ++i)
                    m_cutScenes.emplace_back(scenes.Scene(i).StartFrame, scenes.Scene(i).EndFrame);
            }
            cut.NbPasses = static_cast<std::int32_t>(m_cutScenes.size());
        }
        return MakeDestination(FullNameOf(f), QStringLiteral("_scene_%1.avi").arg(passe),
                               m_settings);
    };
    convert("CutScenes", "BuildCutType2", "BuildCutType1",
            [this, &cut](TConversionRequest& request, const TaviFichier& video, const QStringList&,
                         int passe, QString& refusal) {
                if (passe < 1 || static_cast<std::size_t>(passe) > m_cutScenes.size()) {
                    refusal =
                        QStringLiteral("le fichier scn de la vidéo ne contient pas de scène %1.")
                            .arg(passe);
                    return false;
                }
                const auto [first, end] = m_cutScenes[static_cast<std::size_t>(passe - 1)];
                if (end <= first || !(video.Fps > 0)) {
                    refusal = QStringLiteral("la scène %1 est vide.").arg(passe);
                    return false;
                }
                request.Frames = std::pair{first, end};
                // The gauge follows this scene's stretch of the stream.
                const double frameHns = 1e7 / video.Fps;
                cut.DebutHns = static_cast<std::int64_t>(first * frameHns + 0.5);
                cut.DureeHns = static_cast<std::int64_t>((end - first) * frameHns + 0.5);
                return true;
            });
}

}  // namespace tavrel
