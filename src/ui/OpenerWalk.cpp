/*
 * Carries out open requests on the local file system, with no window and no record building. Run
 * sends each mode to AddPath or ReadPlayList. AddPath splits a path into folder and mask and reads
 * the folder's entries through AddFolderEntries. Each entry goes through AddOne, which calls lstat
 * and stat and either reports a regular file to the sink or descends by calling AddPath again.
 * m_base gives relative names their folder, and m_sameDevice with m_device keeps a disk walk on
 * one device. The sink's Aborted is checked before each path and entry, so a stop takes effect
 * between entries.
 */
#include "ui/OpenerWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <vector>

#include "ui/FileListPlaylist.h"

namespace tavrel {

namespace {

// Adds the "/" only when the folder lacks one, so "/films/" and "/films" both give "/films/name".
QString JoinFolder(const QString& folder, const QString& name) {
    if (folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString WithTrailingSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Keeps the dot, so "Clip.AVI" gives ".avi", and a name without a dot gives an empty string; the
// extension test receives this value.
QString LowerExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// A name the system's encoding cannot give back unchanged names no file
// that this program could open.
bool RoundTrips(const QByteArray& native, QString& name) {
    name = QFile::decodeName(native);
    return QFile::encodeName(name) == native;
}

// 64 << 20 bytes, that is 64 MiB (67108864 bytes); playlists above this size are not read.
constexpr qint64 kMaxPlaylistBytes = qint64{64} << 20;

enum class TKind { Missing, File, Folder, FolderLink, Other };

struct TStatResult {
    TKind Kind = TKind::Missing;
    unsigned long Device = 0;
};

// lstat tells whether the name itself is a link, and stat describes what the link points to. Only
// a link to a folder gets its own kind (FolderLink), so a link to a file is treated as the file. A
// name lstat cannot see is Missing, and a dangling link is Other. Device comes from the target,
// and AddOne compares it with m_device.
TStatResult Examine(const QByteArray& native) {
    TStatResult result;
    struct stat own {};
    if (::lstat(native.constData(), &own) != 0) return result;
    struct stat target = own;
    const bool link = S_ISLNK(own.st_mode);
    if (link && ::stat(native.constData(), &target) != 0) {
        result.Kind = TKind::Other;  // a link that points nowhere
        return result;
    }
    result.Device = static_cast<unsigned long>(target.st_dev);
    if (S_ISREG(target.st_mode))
        result.Kind = TKind::File;
    else if (S_ISDIR(target.st_mode))
        result.Kind = link ? TKind::FolderLink : TKind::Folder;
    else
        result.Kind = TKind::Other;
    return result;
}

// Backtracking match from name position n and mask position m. A run of stars counts as one star,
// and a star at the end of the mask matches the rest of the name. Otherwise each split point k,
// including an empty match, is tried in turn. Example: "clip.avi" against "*.avi" fails for k = 0
// to 3 and succeeds at k = 4 on ".avi". Letters are compared after case folding.
bool MatchFrom(const QString& name, qsizetype n, const QString& mask, qsizetype m) {
    while (m < mask.size()) {
        const QChar c = mask[m];
        if (c == QLatin1Char('*')) {
            while (m < mask.size() && mask[m] == QLatin1Char('*')) ++m;
            if (m == mask.size()) return true;
            for (qsizetype k = n; k <= name.size(); ++k)
                if (MatchFrom(name, k, mask, m)) return true;
            return false;
        }
        if (n == name.size()) return false;
        if (c != QLatin1Char('?') && c.toCaseFolded() != name[n].toCaseFolded()) return false;
        ++n;
        ++m;
    }
    return n == name.size();
}

// The mount table writes some characters as a backslash and three octal digits. For example "\040"
// gives 0*64 + 4*8 + 0 = 32, a space. A backslash not followed by three octal digits is copied
// unchanged.
QString UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        auto octal = [&](qsizetype k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.append(static_cast<char>(value));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QFile::decodeName(out);
}

bool IsLocalDiskType(const QByteArray& type) {
    static const char* const kTypes[] = {"ext2",    "ext3",  "ext4",   "btrfs",    "xfs",
                                         "vfat",    "msdos", "exfat",  "ntfs",     "ntfs3",
                                         "fuseblk", "f2fs",  "jfs",    "reiserfs", "hfs",
                                         "hfsplus", "udf",   "nilfs2", "zfs",      "bcachefs"};
    for (const char* known : kTypes)
        if (type == known) return true;
    return false;
}

}  // namespace

bool HasWildcards(const QString& mask) {
    return mask.contains(QLatin1Char('*')) || mask.contains(QLatin1Char('?'));
}

bool MatchesMask(const QString& name, const QString& mask) {
    // When a mask ends in ".*" and the name has no dot, the name is matched against the mask
    // without those two characters. So "clip" matches "clip.*" through "clip".
    if (mask == QLatin1String("*.*") || mask == QLatin1String("*")) return true;
    // "*.avi" also matches "clip.avi.avi", and "clip.*" matches "clip".
    if (mask.endsWith(QLatin1String(".*")) && !name.contains(QLatin1Char('.')))
        return MatchFrom(name, 0, mask.left(mask.size() - 2), 0);
    return MatchFrom(name, 0, mask, 0);
}

QStringList LocalDiskMountPoints(const QByteArray& mountTable) {
    QStringList points;
    // simplified() collapses runs of whitespace, so split(' ') gives device, mount point and type
    // as fields 0, 1 and 2. Lines with fewer fields, such as the empty last line, are skipped.
    for (const QByteArray& line : mountTable.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 3 || !IsLocalDiskType(fields[2])) continue;
        const QString point = UnescapeMountField(fields[1]);
        if (point.startsWith(QLatin1Char('/')) && !points.contains(point)) points << point;
    }
    return points;
}

QStringList LocalDiskMountPoints() {
    QFile table(QStringLiteral("/proc/self/mounts"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    return LocalDiskMountPoints(table.readAll());
}

// --- The walk ---------------------------------------------------------------

struct TOpenerWalk::TCandidate {
    QString Name;
    QByteArray Native;
    unsigned char Type = DT_UNKNOWN;
};

TOpenerWalk::TOpenerWalk(TOpenerSink& sink, TExtensionTest test, QString baseFolder)
    : m_sink(sink), m_test(std::move(test)), m_base(std::move(baseFolder)) {
    // The base folder is fixed at construction, so a later change of the current folder does not
    // affect this walk.
    if (m_base.isEmpty()) m_base = QDir::currentPath();
}

QString TOpenerWalk::Absolute(const QString& path) const {
    QString absolute = QDir::isAbsolutePath(path) ? path : JoinFolder(m_base, path);
    // "//" and "/./" would make a second name, and a second entry, for the
    // same file. A trailing "/" says "a folder" and is kept.
    const bool trailing = absolute.endsWith(QLatin1Char('/'));
    // Example: "/a//b/./c/" becomes "/a/b/c" after cleanPath, and the trailing "/" is then put
    // back to give "/a/b/c/".
    absolute = QDir::cleanPath(absolute);
    if (trailing && !absolute.endsWith(QLatin1Char('/'))) absolute += QLatin1Char('/');
    return absolute;
}

bool TOpenerWalk::Accepted(const QString& name) const {
    return !m_test || m_test(LowerExtension(name));
}

void TOpenerWalk::Run(TOpenMode mode, const QStringList& paths) {
    // Removes trailing slashes so that a dropped "/films/" is read as the folder name "/films"
    // instead of as an empty mask, which would add nothing. "/" alone is left as it is.
    auto withoutTrailingSlash = [](QString name) {
        while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
        return name;
    };
    switch (mode) {
        case omFiles:
            for (const QString& path : paths) {
                if (m_sink.Aborted()) break;
                AddPath(path, false);
            }
            break;
        case omFolder:
            if (!paths.isEmpty() && !paths.first().isEmpty())
                AddPath(WithTrailingSlash(paths.first()) + QStringLiteral("*.*"), true);
            break;
        case omPlayList:
            if (!paths.isEmpty()) ReadPlayList(paths.first());
            break;
        // m_sameDevice is set only while one mount point is walked and is reset after it. Walks
        // made from other modes therefore cross devices freely.
        case omAllDrives: {
            std::vector<unsigned long> walked;
            for (const QString& point : LocalDiskMountPoints()) {
                if (m_sink.Aborted()) break;
                const TStatResult root = Examine(QFile::encodeName(point));
                if (root.Kind != TKind::Folder) continue;
                // The same disk mounted twice (bind mounts) is walked once.
                if (std::find(walked.begin(), walked.end(), root.Device) != walked.end()) continue;
                walked.push_back(root.Device);
                m_sameDevice = true;
                m_device = root.Device;
                AddPath(WithTrailingSlash(point) + QStringLiteral("*.*"), true);
                m_sameDevice = false;
            }
            break;
        }
        case omClipboard:
        case omDropped:
            // A dropped ".txt" file is read as a playlist; pasted names never are.
            for (const QString& name : paths) {
                if (m_sink.Aborted()) break;
                if (name.isEmpty() || name.size() > kMaxDroppedNameLength) continue;
                if (mode == omDropped && LowerExtension(name) == QLatin1String(".txt"))
                    ReadPlayList(name);
                else
                    AddPath(withoutTrailingSlash(name), true);
            }
            break;
    }
}

void TOpenerWalk::AddPath(const QString& path, bool descent) {
    if (m_sink.Aborted() || path.isEmpty()) return;
    // Absolute always contains a "/", so folder keeps its trailing slash and mask is whatever
    // follows the last one. A path ending in "/" gives an empty mask: the folder is reported when
    // descending, and nothing else is added.
    const QString absolute = Absolute(path);
    const qsizetype slash = absolute.lastIndexOf(QLatin1Char('/'));
    const QString folder = absolute.left(slash + 1);
    const QString mask = absolute.mid(slash + 1);
    if (descent) m_sink.FolderFound(folder);
    if (mask.isEmpty()) return;
    if (HasWildcards(mask)) {
        AddFolderEntries(folder, mask, descent);
        return;
    }
    // One name: that name exactly, even on a disk where another differs
    // from it only by case.
    TCandidate one;
    one.Name = mask;
    one.Native = QFile::encodeName(mask);
    AddOne(folder, one, mask, descent);
}

void TOpenerWalk::AddFolderEntries(const QString& folder, const QString& mask, bool descent) {
    const QByteArray nativeFolder = QFile::encodeName(folder);
    DIR* dir = ::opendir(nativeFolder.constData());
    // A folder that cannot be read adds nothing, and says nothing.
    if (!dir) return;
    std::vector<TCandidate> candidates;
    // d_type lets some entries be refused without a stat. Entries whose type is DT_UNKNOWN or
    // DT_LNK are kept, and AddOne's Examine decides what they are.
    while (dirent* e = ::readdir(dir)) {
        const QByteArray native(e->d_name);
        if (native == "." || native == "..") continue;
        TCandidate c;
        // Names whose bytes do not decode and re-encode to the same bytes are skipped here. Native
        // keeps the raw bytes, so the later stat uses the exact name on disk.
        if (!RoundTrips(native, c.Name)) continue;
        if (!MatchesMask(c.Name, mask)) continue;
        c.Native = native;
        c.Type = e->d_type;
        // Files of a refused extension need no look at the disk.
        if (c.Type == DT_REG && !Accepted(c.Name)) continue;
        if (c.Type == DT_DIR && !descent) continue;
        candidates.push_back(std::move(c));
    }
    ::closedir(dir);
    // In name order, as the user reads a folder: the entries appear in the
    // list in a natural order while the walk goes on.
    std::sort(candidates.begin(), candidates.end(), [](const TCandidate& a, const TCandidate& b) {
        const int c = a.Name.compare(b.Name, Qt::CaseInsensitive);
        // Ties under the case-insensitive order are broken by exact comparison, which makes the
        // order total. Example: "A.avi" and "a.avi" compare equal without case, and "A.avi" comes
        // first.
        return c != 0 ? c < 0 : a.Name < b.Name;
    });
    for (const TCandidate& c : candidates) {
        if (m_sink.Aborted()) return;
        AddOne(folder, c, mask, descent);
    }
}

void TOpenerWalk::AddOne(const QString& folder, const TCandidate& candidate, const QString& mask,
                         bool descent) {
    const QString path = folder + candidate.Name;
    // The folder is encoded, and the entry's own raw bytes are appended, so the entry is not
    // encoded a second time.
    const TStatResult found = Examine(QFile::encodeName(folder) + candidate.Native);
    switch (found.Kind) {
        case TKind::File: {
            if (!Accepted(candidate.Name)) return;
            TDirEntry entry;
            if (!ReadDirEntry(path, entry)) return;
            m_sink.FileFound(folder, entry);
            return;
        }
        case TKind::Folder:
            if (!descent) return;
            // The device is checked only for real folders. Descending into another device is
            // refused while a disk walk is on one device.
            if (m_sameDevice && found.Device != m_device) return;
            if (candidate.Name == mask)
                AddPath(path + QStringLiteral("/*.*"), descent);
            else
                AddPath(path + QLatin1Char('/') + mask, descent);
            return;
        case TKind::FolderLink:
        case TKind::Missing:
        case TKind::Other:
            return;
    }
}

void TOpenerWalk::ReadPlayList(const QString& file) {
    if (m_sink.Aborted()) return;
    const QString absolute = Absolute(file);
    // A playlist is a small regular file: a FIFO would hang the walk, and a
    // huge file dropped by mistake is no list of videos.
    if (Examine(QFile::encodeName(absolute)).Kind != TKind::File) return;
    QFile playlist(absolute);
    if (!playlist.open(QIODevice::ReadOnly) || playlist.size() > kMaxPlaylistBytes) return;
    const QStringList entries = PlaylistEntries(DecodePlaylistText(playlist.readAll()));
    playlist.close();
    // Lines are read from the playlist's folder when relative, whatever the
    // program's current folder is.
    const QString saved = m_base;
    // The base becomes the playlist's folder with its trailing "/". The saved value is put back
    // after the loop, so later paths of the same request resolve against the original base.
    m_base = absolute.left(absolute.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QString& entry : entries) {
        if (m_sink.Aborted()) break;
        // Entries are added without descent, so a playlist line names files or masks and never
        // walks folders.
        AddPath(entry, false);
    }
    m_base = saved;
}

}  // namespace tavrel
