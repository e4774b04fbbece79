/*
 * Forms, checks and carries out the new names of files for conversions, renames and name purges. A
 * path is split at its last "/" and at the last "." after it. A name counts as taken when anything
 * is at it, a dangling symbolic link included, or when the source has a ".scn" or ".srt" companion
 * whose new name is taken. A taken name is retried with "_1", "_2"... before the extension.
 * RenameWithCompanions checks every target before it moves anything, and moves back what has moved
 * when a later move fails.
 */
#include "commands/FileNaming.h"

#include <fcntl.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/FrenchFileError.h"
#include "scenes/FileNameCodes.h"

namespace tavrel {

namespace {

// The extensions of the files that travel with a video; a companion moves only when it exists
// beside the source.
const QString kCompanions[] = {QStringLiteral(".scn"), QStringLiteral(".srt")};

// More names than any folder holds: a search that gets this far gives up.
constexpr int kMaxCounter = 1000000;

// Index of the first character of the file name; 0 for a path without "/", since lastIndexOf gives
// -1.
qsizetype NameStart(const QString& path) {
    return path.lastIndexOf(QLatin1Char('/')) + 1;
}

// The file name of path without its extension, and that extension.
void SplitName(const QString& path, QString& folder, QString& bare, QString& extension) {
    // For "/v/clip_pal.avi": folder "/v/", extension ".avi", bare "clip_pal".
    const qsizetype start = NameStart(path);
    folder = path.left(start);
    extension = FileExtension(path);
    bare = path.mid(start, path.size() - start - extension.size());
}

// A name that shows as a file of its own: something before the extension,
// and not hidden (a name that starts with "." vanishes from the user's
// folders and from the list).
bool UsableName(const QString& name) {
    // ".avi" alone leaves an empty bare name, so it is refused along with names made only of
    // spaces.
    const QString bare = name.left(name.size() - FileExtension(name).size());
    return !bare.trimmed().isEmpty() && !name.startsWith(QLatin1Char('.'));
}

bool UsablePath(const QString& path) {
    return !path.isEmpty() && UsableName(path.mid(NameStart(path)));
}

// Whether name cannot be source's new name: something has it, or the new
// name of one of source's companions is taken.
bool NameTaken(const QString& name, const QString& source) {
    if (PathTaken(name)) return true;
    if (source.isEmpty()) return false;
    // A companion blocks a name only when the source really has that companion and its new name is
    // taken; a missing companion never does.
    for (const QString& extension : kCompanions)
        if (PathTaken(ChangeFileExtension(source, extension)) &&
            PathTaken(ChangeFileExtension(name, extension)))
            return true;
    return false;
}

// Moves from to to, never over anything: 0, or the errno of the failure.
int MoveNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the existence check and the move one step, failing with EEXIST when
    // the target is there.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only a file system or kernel without the flag falls through to a plain rename; any other
    // errno is the answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace flag: checked just before.
    if (PathTaken(to)) return EEXIST;
    return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno;
}

QString RenameDestination(const TaviFichier& file, const QString& pattern,
                          const QString& dateFormat, const TFormatSettings* regional) {
    // Empty when the expanded pattern gives no usable name; otherwise made unique in the file's
    // own folder.
    const QString name = ExpandFileNameText(pattern, dateFormat, file, regional);
    if (!UsableName(name)) return {};
    return UniqueRenameTarget(file.Folder + name, file.FullName);
}

}  // namespace

QString FileExtension(const QString& path) {
    const qsizetype start = NameStart(path);
    // A dot in a folder name does not count: "/a.b/c" has no extension, and "x.tar.gz" gives
    // ".gz".
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return dot >= start ? path.mid(dot) : QString();
}

QString ChangeFileExtension(const QString& path, const QString& extension) {
    // "/v/a.avi" with ".srt" gives "/v/a.srt"; a path with no extension just gets the new one
    // appended.
    return path.left(path.size() - FileExtension(path).size()) + extension;
}

QString MakeDestination(const QString& source, const QString& suffix, const TSettings& settings) {
    // With SameFolder set, the folder is empty and the output goes beside its source.
    QString folder = settings.Get(keys::SameFolder) ? QString() : settings.Get(keys::DossierSave);
    // An output folder that was never set must not send files to the root.
    if (folder.isEmpty()) return ChangeFileExtension(source, suffix);
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    // Only the source's file name is kept, placed in the output folder with the new suffix.
    return folder + ChangeFileExtension(source.mid(NameStart(source)), suffix);
}

QString BesideDestination(const QString& source, const QString& suffix) {
    return ChangeFileExtension(source, suffix);
}

QString ShiftSuffix(double shiftDays) {
    // A NaN fails this test and gets "-", while its magnitude is then taken as 0, giving
    // "_(-).avi".
    const QString sign = shiftDays >= 0 ? QStringLiteral("+") : QStringLiteral("-");
    const double a = std::isfinite(shiftDays) ? std::fabs(shiftDays) : 0.0;
    // Whole milliseconds, so that 1.5 days is 1 day and 12 hours exactly.
    const qint64 ms = std::llround(a * kMsPerDay);
    const qint64 msPerDay = static_cast<qint64>(kMsPerDay);
    // 1.5 gives 1 day and a rest of 12 hours, so the suffix is "_(+1jours12h).avi"; -0.25 gives
    // "_(-6h).avi", and 0 gives "_(+).avi".
    const qint64 days = ms / msPerDay;
    const qint64 rest = ms % msPerDay;
    // The rest is under a day, so hours stay below 24 and need no modulo.
    const qint64 hours = rest / 3600000;
    const qint64 minutes = rest / 60000 % 60;
    const qint64 seconds = rest / 1000 % 60;
    QString text;
    if (days > 0) text += QString::number(days) + QLatin1String("jours");
    if (hours != 0) text += QString::number(hours) + QLatin1String("h");
    if (minutes != 0) text += QString::number(minutes) + QLatin1String("mn");
    if (seconds != 0) text += QString::number(seconds) + QLatin1String("s");
    return QStringLiteral("_(") + sign + text + QStringLiteral(").avi");
}

bool PathTaken(const QString& path) {
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing is caught only by isSymLink.
    return info.exists() || info.isSymLink();
}

QString UniqueRenameTarget(const QString& candidate, const QString& source) {
    if (!UsablePath(candidate)) return {};
    if (!NameTaken(candidate, source)) return candidate;
    const QString extension = FileExtension(candidate);
    // "/v/a.avi" taken tries "/v/a_1.avi", "/v/a_2.avi" and so on; the result is empty when the
    // counter runs out.
    for (int n = 1; n < kMaxCounter; ++n) {
        const QString name =
            ChangeFileExtension(candidate, QLatin1Char('_') + QString::number(n) + extension);
        if (!NameTaken(name, source)) return name;
    }
    return {};
}

bool RenameWithCompanions(const QString& source, const QString& destination, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    // why, when given, receives a French reason for the user on every failure; the source must be
    // an existing regular file.
    if (source.isEmpty() || !UsablePath(destination))
        return fail(QStringLiteral("aucun nouveau nom n'a pu être formé."));
    if (!QFileInfo(source).isFile()) return fail(QStringLiteral("le fichier est introuvable."));
    // Everything that moves, the file first; all new names are checked
    // before anything moves, so that a video never parts from its scenes.
    std::vector<std::pair<QString, QString>> moves = {{source, destination}};
    for (const QString& extension : kCompanions) {
        const QString from = ChangeFileExtension(source, extension);
        const QString to = ChangeFileExtension(destination, extension);
        // A companion whose name does not change, or that does not exist, is left where it is.
        if (from != to && QFileInfo::exists(from)) moves.emplace_back(from, to);
    }
    // Every target is checked before the first move, so a taken name moves nothing at all.
    for (const auto& [from, to] : moves)
        if (PathTaken(to))
            return fail(QStringLiteral("%1 existe déjà ; rien n'a été renommé.").arg(to));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int error = MoveNoReplace(moves[i].first, moves[i].second);
        if (error == 0) continue;
        QString reason = QStringLiteral("impossible de renommer %1 en %2 (%3)")
                             .arg(moves[i].first, moves[i].second, FrenchFileError(error));
        // All or nothing: what has moved goes back.
        QStringList stranded;
        // Walks back from the move before the failed one to the first, undoing moves in reverse
        // order.
        for (std::size_t j = i; j-- > 0;) {
            const int back = MoveNoReplace(moves[j].second, moves[j].first);
            if (back != 0)
                stranded << QStringLiteral("%1 n'a pas pu reprendre le nom %2 (%3)")
                                .arg(moves[j].second, moves[j].first, FrenchFileError(back));
        }
        // When every undo succeeded the reason says nothing was renamed; otherwise it names each
        // file left under its new name.
        if (stranded.isEmpty()) return fail(reason + QStringLiteral(" ; rien n'a été renommé."));
        return fail(reason + QStringLiteral(", et ") + stranded.join(QStringLiteral(", ")) +
                    QLatin1Char('.'));
    }
    return true;
}

bool IsRemovableTail(const QString& tail) {
    static const QStringList known = {QStringLiteral("type2"), QStringLiteral("type1"),
                                      QStringLiteral("in"),    QStringLiteral("ntsc"),
                                      QStringLiteral("pal"),   QStringLiteral("16x9"),
                                      QStringLiteral("4x3"),   QStringLiteral("am"),
                                      QStringLiteral("pm"),    QStringLiteral("dvtype2")};
    // The tail is compared in lower case and without surrounding spaces.
    const QString t = tail.toLower().trimmed();
    if (known.contains(t)) return true;
    if (t.startsWith(QLatin1Char('(')) && t.endsWith(QLatin1Char(')'))) return true;
    // The last character is not checked, so a tail is removable when only its last character may
    // be a letter: "12" and "2b" go, "ab" and "01h02" stay; an empty tail, as in "clip_", also
    // goes.
    for (qsizetype i = 0; i + 1 < t.size(); ++i)
        if (t[i] >= QLatin1Char('a') && t[i] <= QLatin1Char('z')) return false;
    return true;
}

QString PurgeName(const QString& source) {
    QString folder, name, extension;
    SplitName(source, folder, name, extension);
    // Only the file name is shortened: a "_" in a folder name is no tail.
    while (name.contains(QLatin1Char('_'))) {
        const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
        if (!IsRemovableTail(name.mid(underscore + 1))) break;
        name.truncate(underscore);
    }
    // Only tails ("_type1.avi"): no name is left to give.
    if (!UsableName(name + extension)) return {};
    const QString candidate = folder + name + extension;
    // The purged name may already be taken, by the source itself among others; the numbered names
    // are tried then.
    if (!NameTaken(candidate, source)) return candidate;
    for (int n = 1; n < kMaxCounter; ++n) {
        const QString numbered = folder + name + QLatin1Char('_') + QString::number(n) + extension;
        if (!NameTaken(numbered, source)) return numbered;
    }
    return {};
}

bool CanPurge(const QString& source) {
    QString folder, name, extension;
    SplitName(source, folder, name, extension);
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    // Looks only at the last tail, as the first step of PurgeName does; PurgeName can still give
    // nothing when no usable or free name is left.
    return underscore >= 0 && IsRemovableTail(name.mid(underscore + 1));
}

QString AjouterDatecodePattern(bool datecodeAvant) {
    // The flag only chooses the order of the two parts joined by "_"; the codes are expanded by
    // ExpandFileNameText.
    return datecodeAvant ? QStringLiteral("%D_%F%E") : QStringLiteral("%F_%D%E");
}

QString AjouterTimecodePattern(bool timecodeAvant) {
    return timecodeAvant ? QStringLiteral("%T_%F%E") : QStringLiteral("%F_%T%E");
}

QString AjouterDatecodeDestination(const TaviFichier& file, const TSettings& settings,
                                   const TFormatSettings* regional) {
    return RenameDestination(file, AjouterDatecodePattern(settings.Get(keys::DatecodeAvant)),
                             settings.Get(keys::FormatAjouterDatecode), regional);
}

QString AjouterTimecodeDestination(const TaviFichier& file, const TSettings& settings,
                                   const TFormatSettings* regional) {
    // The timecode pattern is expanded without a date format.
    return RenameDestination(file, AjouterTimecodePattern(settings.Get(keys::TimecodeAvant)),
                             QString(), regional);
}

QString RenommerDestination(const TaviFichier& file, const TSettings& settings,
                            const TFormatSettings* regional) {
    return RenameDestination(file, settings.Get(keys::TemplateRenommer),
                             settings.Get(keys::FormatRenommer), regional);
}

// Purging depends on the file's name alone, not on any setting.
QString PurgerNomDestination(const TAbstractListFichier& file) {
    return PurgeName(file.FullName);
}

// The previews expand the same patterns and formats as the destinations, but with the time given
// instead of a file, so they show the shape of the names a rename will form.
QString RenommerPreview(TDateTime now, const TSettings& settings, const TFormatSettings* regional) {
    return FileNamePreview(settings.Get(keys::TemplateRenommer), settings.Get(keys::FormatRenommer),
                           now, regional);
}

QString AjouterDatecodePreview(TDateTime now, const TSettings& settings,
                               const TFormatSettings* regional) {
    return FileNamePreview(AjouterDatecodePattern(settings.Get(keys::DatecodeAvant)),
                           settings.Get(keys::FormatAjouterDatecode), now, regional);
}

QString AjouterTimecodePreview(TDateTime now, const TSettings& settings,
                               const TFormatSettings* regional) {
    return FileNamePreview(AjouterTimecodePattern(settings.Get(keys::TimecodeAvant)), QString(),
                           now, regional);
}

}  // namespace tavrel
