// The commands that change a file in place: the codec and the frame rate
// written in its AVI headers, and its dates.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <cerrno>
#include <cmath>
#include <filesystem>

#include "avi/AviFichier.h"
#include "avi/AviPatch.h"
#include "base/DateFormat.h"
#include "base/FrenchFileError.h"
#include "commands/Catalogue.h"
#include "commands/CatalogueInternal.h"

namespace tavrel {

using namespace catalogue;

namespace {

// The Qt path is encoded with the local file-name encoding, so the patch functions open the same
// file that Qt names.
std::filesystem::path NativePath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// The message of a patch that did not go through, or of a read-only mode
// that could not be put back; empty when all went well.
QString PatchFailure(const TPatchResult& result) {
    // A Written status gives empty text, which callers treat as no failure. Otherwise the text is
    // the status message, with the system error in French added in parentheses when the result
    // carries one.
    if (result.Status == TPatchStatus::Written) return {};
    QString text = QString::fromUtf8(PatchStatusMessage(result.Status));
    if (result.Error) text += QStringLiteral(" (%1)").arg(FrenchFileError(result.Error.value()));
    return text;
}

// Sets the last-write time of a file to a local date-time, keeping its
// last-access time. The creation time of a Linux file cannot be set.
bool SetFileModified(const QString& path, TDateTime local, QString& error) {
    // DecodeDateTime splits the program's TDateTime into calendar parts. A value it rejects ends
    // the call before any system call is made.
    TDateTimeParts parts;
    if (!DecodeDateTime(local, parts)) {
        error = QStringLiteral("La date n'est pas valide.");
        return false;
    }
    // The parts are read as local time, so the epoch milliseconds include that date's time-zone
    // offset.
    const QDateTime when(QDate(parts.Year, parts.Month, parts.Day),
                         QTime(parts.Hour, parts.Minute, parts.Second, parts.Millisecond),
                         Qt::LocalTime);
    const qint64 ms = when.toMSecsSinceEpoch();
    timespec times[2];
    // UTIME_OMIT leaves the last-access time unchanged, so only index 1, the modification time, is
    // set.
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    // floor keeps the nanoseconds non-negative for dates before 1970. For ms = -1500, tv_sec = -2
    // and tv_nsec = (-1500 + 2000) * 1000000 = 500000000.
    times[1].tv_sec = static_cast<time_t>(std::floor(static_cast<double>(ms) / 1000.0));
    times[1].tv_nsec =
        static_cast<long>((ms - static_cast<qint64>(times[1].tv_sec) * 1000) * 1000000);
    // Flags 0 follows a symbolic link to its target. On failure, errno becomes a French message
    // for the report.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) {
        error = FrenchFileError(errno);
        return false;
    }
    return true;
}

// This is the same "ddddd tt" format as the datecode-introduction note, so all the dates in a
// question look alike.
QString DateText(TDateTime value) {
    return FormatDateValue(QStringLiteral("ddddd tt"), value);
}

}  // namespace

// Each character must be printable ASCII (0x20 to 0x7E). Shorter codes are padded with spaces, so
// " dv " becomes 'd','v',' ',' '. On failure, code is left untouched.
bool ParseFourCC(const QString& text, std::uint32_t& code) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 4) return false;
    char chars[4] = {' ', ' ', ' ', ' '};
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const char16_t c = trimmed.at(i).unicode();
        if (c < 0x20 || c > 0x7E) return false;
        chars[i] = static_cast<char>(c);
    }
    code = MakeFourCC(chars[0], chars[1], chars[2], chars[3]);
    return true;
}

QString DateFichierQuestion(const TaviFichier& file) {
    // The date block is built once and shared by both forms, so only the file name is dropped. The
    // new date is the datecode plus the record's TimeShift, the same value DateFichier writes.
    const QString dates =
        QStringLiteral("\r\n\r\nDate de création actuelle: ") + DateText(file.Created) +
        QStringLiteral("\r\nDate de modification actuelle:  ") + DateText(file.Modified) +
        QStringLiteral("\r\nNouvelle date : ") + DateText(file.Datecode + file.TimeShift);
    const QString question =
        QStringLiteral("Voulez-vous vraiment modifier les dates du fichier '") + file.ShortName +
        QStringLiteral("'") + dates;
    // The 254-character limit counts the whole question, dates included, so a long short name
    // alone can push it over.
    if (question.size() > 254)
        return QStringLiteral("Voulez-vous vraiment modifier les dates de ce fichier?") + dates;
    return question;
}

// Each header command checks its input, then has the preview release the file, then writes in
// place. Releasing first means the preview no longer holds the file while it is written.
void TdmAction::AttachHeaderHandlers() {
    const auto standardFileVerification = [this](TAbstractListFichier*, const QStringList&,
                                                 TCommandEngine&,
                                                 int) { return m_host.SkipScnQuestion(); };
    // The preview lets go of the file before it is written.
    const auto release = [this](TCommandEngine& ce, const QString& path) {
        // The host is called on the user's thread, where the preview lives. The path is captured
        // by reference and read before release returns.
        ce.OnUserThread([&] { m_host.ReleaseFile(path); });
    };

    // --- Codec -------------------------------------------------------------------
    auto& codec = Command<TFastCmd_np>("ModifierCodec");
    codec.OnFileVerification = standardFileVerification;
    codec.OnFileConFirmation = [](TAbstractListFichier* f, const QStringList& params,
                                  TCommandEngine&, int) {
        const TaviFichier* avi = AsAvi(f);
        // The question shows the current codec (empty for an entry that is not a media record) and
        // the parameter as typed.
        return QStringLiteral("Voulez-vous changer le codec \"") + (avi ? avi->Codec : QString()) +
               QStringLiteral("\" de ") + ShortNameOf(f) + QStringLiteral(" en \"") +
               FirstParam(params) + QStringLiteral("\" ?");
    };
    codec.OnExecution = [&codec, release](TAbstractListFichier* f, const QStringList& params,
                                          TCommandEngine& ce, int passe) {
        if (!RequireSource(ce, codec, f, passe)) return;
        TFourCC code = 0;
        // The parameter is checked before the release, so a bad codec leaves both the preview and
        // the file undisturbed.
        if (!ParseFourCC(FirstParam(params), code)) {
            ReportFailure(ce, codec, f, passe,
                          QStringLiteral("« %1 » n'est pas un codec : il faut de 1 à 4 caractères "
                                         "ASCII ; le fichier n'a pas été modifié.")
                              .arg(FirstParam(params)));
            return;
        }
        const QString path = FullNameOf(f);
        release(ce, path);
        // A read-only file is patched too, and keeps its mode.
        const TPatchResult result =
            PatchAviCodec(NativePath(path), code, TReadOnlyFile::LiftForWrite);
        // An empty text means written. Any other status, including a read-only mode that could not
        // be put back, is reported for this pass.
        if (const QString failure = PatchFailure(result); !failure.isEmpty())
            ReportFailure(ce, codec, f, passe, failure);
    };

    // --- Frame rate ------------------------------------------------------------------
    auto& frequence = Command<TFastCmd_np>("FrequenceVideo");
    frequence.OnFileCondition = [](TAbstractListFichier* f, bool& visible, bool& enabled) {
        const TaviFichier* avi = AsAvi(f);
        visible = true;
        // Disabled only for type 1 DV. Every other entry stays enabled, including entries that are
        // not media records.
        enabled = !(avi && avi->IsDV && avi->DvType == 1);
    };
    frequence.OnFileVerification = standardFileVerification;
    frequence.OnFileConFirmation = [](TAbstractListFichier* f, const QStringList& params,
                                      TCommandEngine&, int) {
        const TaviFichier* avi = AsAvi(f);
        const double fps = avi ? avi->Fps : 0;
        // The current rate uses the locale's shortest form, so 25 shows as "25". The rate is 0 for
        // an entry that is not a media record.
        return QStringLiteral("Voulez-vous changer la fréquence ") +
               QLocale().toString(fps, 'g', QLocale::FloatingPointShortest) +
               QStringLiteral(" de ") + ShortNameOf(f) + QStringLiteral(" en ") +
               FirstParam(params) + QStringLiteral(" ?");
    };
    frequence.OnExecution = [&frequence, release](TAbstractListFichier* f,
                                                  const QStringList& params, TCommandEngine& ce,
                                                  int passe) {
        if (!RequireSource(ce, frequence, f, passe)) return;
        double fps = 0;
        // Text that does not parse, and any rate for which FrameRateScale gives 0, is refused
        // before the file is released.
        if (!ParseDecimal(FirstParam(params), fps) || FrameRateScale(fps) == 0) {
            ReportFailure(ce, frequence, f, passe,
                          QStringLiteral("« %1 » n'est pas une fréquence d'images valide ; le "
                                         "fichier n'a pas été modifié.")
                              .arg(FirstParam(params)));
            return;
        }
        const QString path = FullNameOf(f);
        release(ce, path);
        const TPatchResult result =
            PatchAviFrameRate(NativePath(path), fps, TReadOnlyFile::LiftForWrite);
        if (const QString failure = PatchFailure(result); !failure.isEmpty())
            ReportFailure(ce, frequence, f, passe, failure);
    };

    // --- File dates ---------------------------------------------------------------------
    auto& dates = Command<TFastCmd_np>("DateFichier");
    dates.OnFileCondition = [](TAbstractListFichier* f, bool& visible, bool& enabled) {
        const TaviFichier* avi = AsAvi(f);
        SetCondition(visible, enabled, avi && HasDatecode(*avi), true);
    };
    dates.OnFileVerification = standardFileVerification;
    dates.OnFileConFirmation = [](TAbstractListFichier* f, const QStringList&, TCommandEngine&,
                                  int) {
        const TaviFichier* avi = AsAvi(f);
        // An entry that is not a media record gives an empty question.
        return avi ? DateFichierQuestion(*avi) : QString();
    };
    dates.OnExecution = [&dates, release](TAbstractListFichier* f, const QStringList&,
                                          TCommandEngine& ce, int passe) {
        const TaviFichier* avi = AsAvi(f);
        // AsAvi is tested first because the datecode, shift and path all come from the media
        // record.
        if (!avi || !RequireSource(ce, dates, f, passe)) return;
        // The record's own shift is the display shift of this file (the
        // window loads it at the start of the file).
        const TDateTime when = avi->Datecode + avi->TimeShift;
        const QString path = avi->FullName;
        release(ce, path);
        QString error;
        // Only the modification time changes. A failure wraps SetFileModified's reason in the
        // message for this pass.
        if (!SetFileModified(path, when, error))
            ReportFailure(ce, dates, f, passe,
                          QStringLiteral("la date n'a pas pu être changée (%1).").arg(error));
    };
}

}  // namespace tavrel
