/*
 * Carries out the desktop side of the program: a TShell whose virtual methods go to Qt's trash,
 * QDesktopServices, QProcess and the session bus, plus a replaceable default shell kept in an
 * atomic pointer. The folder lookups fall back from videos to documents to home. The send-to entry
 * is generated by DesktopEntryText. IsOwnDesktopEntry recognises such an entry by rebuilding that
 * text from the file's own values and comparing bytes. WriteDesktopEntry and RemoveSendToShortcut
 * both run that check before they touch an existing file.
 */
#include "commands/ShellIntegration.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <atomic>

#include "base/AtomicFile.h"

namespace tavrel {

namespace {

// Null means the static desktop shell in DefaultShell; being atomic, the pointer itself can be set
// and read from different threads.
std::atomic<TShell*> g_shell{nullptr};

// A value of a desktop entry: the escapes of the "string" type.
QString EscapeValue(const QString& value) {
    QString out;
    // Each character is mapped on its own: a literal backslash followed by n becomes "\\n", while
    // a real newline becomes "\n", so UnescapeValue can tell them apart.
    for (const QChar c : value) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The inverse of EscapeValue; "\s" is a blank in desktop entries too.
QString UnescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end is kept as is; an unknown escape such as "\;" or the doubled
        // "\\" yields the character after the backslash.
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        switch (value[++i].unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            default:
                out += value[i];
        }
    }
    return out;
}

// One argument of an Exec line, quoted: inside quotes ", `, $ and \ take a
// backslash; a percent sign is doubled so that it is no field code.
QString QuoteExecArgument(const QString& argument) {
    // Example: 100%"x gives "100%%\"x" (quotes included); DesktopEntryText then passes this
    // through EscapeValue, which doubles that backslash again.
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%')) out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

}  // namespace

// --- The shell -------------------------------------------------------------

TShell::~TShell() = default;

bool TShell::MoveToTrash(const QString& path) {
    // exists() follows links, so the isSymLink test lets a dangling link still be moved to the
    // trash.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return false;
    // Qt puts the home trash in the user's data folder but does not make that
    // folder when a new account has none yet.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty() || !QDir().mkpath(data)) return false;
    return QFile::moveToTrash(path);
}

bool TShell::OpenUrl(const QUrl& url) {
    // The command-line tool runs without a QGuiApplication, and there this returns false instead
    // of calling QDesktopServices.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QDesktopServices::openUrl(url);
}

bool TShell::StartProgram(const QString& program, const QStringList& arguments) {
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, arguments);
}

bool TShell::ShowItems(const QList<QUrl>& items) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QStringList uris;
    // FullyEncoded percent-encodes spaces and other characters, as the URI list of ShowItems
    // expects.
    for (const QUrl& url : items) uris << url.toString(QUrl::FullyEncoded);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The second argument is the startup id, left empty.
    call << uris << QString();
    // Blocks at most 3 seconds; a missing or hung file manager gives an error reply, hence false,
    // and ShowInExplorer falls back to opening the folder.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

TShell& DefaultShell() {
    static TShell desktop;
    TShell* shell = g_shell.load();
    return shell ? *shell : desktop;
}

void SetDefaultShell(TShell* shell) {
    g_shell = shell;
}

// --- Folders ---------------------------------------------------------------

QString DocumentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

QString VideosFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    return folder.isEmpty() ? DocumentsFolder() : folder;
}

QString ApplicationsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString FileTitle(const QString& path) {
    // Without a "/" lastIndexOf gives -1, so the whole path is the name; "a.tar.gz" gives "a.tar"
    // and ".x" gives an empty title.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

// --- The send-to entry -----------------------------------------------------

namespace {

// The "=" is part of the key, so mid(size) is exactly the value.
const QLatin1String kOwnerKey("X-Tavrel-Owner=");
// No entry Tavrel writes comes near this size.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

// Must stay a pure function of its three values: IsOwnDesktopEntry rebuilds it and compares bytes,
// so changing any line here makes entries already written no longer Tavrel's own, and they can
// then be neither replaced nor removed.
QString DesktopEntryText(const QString& target, const QString& workingFolder,
                         const QString& description) {
    QString text;
    text += QLatin1String("[Desktop Entry]\n");
    text += QLatin1String("Type=Application\n");
    text += QLatin1String("Version=1.0\n");
    text += QLatin1String("Name=") + EscapeValue(FileTitle(target)) + QLatin1Char('\n');
    text += QLatin1String("Comment=") + EscapeValue(description) + QLatin1Char('\n');
    text +=
        QLatin1String("Exec=") + EscapeValue(QuoteExecArgument(target)) + QLatin1String(" %F\n");
    text += QLatin1String("Path=") + EscapeValue(workingFolder) + QLatin1Char('\n');
    text += QLatin1String("Terminal=false\n");
    text += QLatin1String("MimeType=video/x-msvideo;video/avi;video/msvideo;video/vnd.avi;\n");
    // The mark by which Tavrel knows the entry as its own.
    text += kOwnerKey + EscapeValue(target) + QLatin1Char('\n');
    return text;
}

}  // namespace

bool IsOwnDesktopEntry(const QString& entryPath) {
    const QFileInfo info(entryPath);
    // The size cap comes before readAll so a large file is never read; a link is refused, so the
    // check always concerns the file itself.
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxEntryBytes) return false;
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    // Rebuilt from its own values, it must come out byte for byte.
    QString owner, folder, description;
    bool marked = false;
    // Name and Exec are not read back, since they follow from the owner; if either was edited, the
    // rebuilt text differs and the comparison fails.
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
        if (line.startsWith(kOwnerKey)) {
            owner = UnescapeValue(line.mid(kOwnerKey.size()));
            marked = true;
        } else if (line.startsWith(QLatin1String("Path="))) {
            folder = UnescapeValue(line.mid(5));
        } else if (line.startsWith(QLatin1String("Comment="))) {
            description = UnescapeValue(line.mid(8));
        }
    }
    return marked && DesktopEntryText(owner, folder, description).toUtf8() == bytes;
}

bool WriteDesktopEntry(const QString& entryPath, const QString& target,
                       const QString& workingFolder, const QString& description) {
    const QFileInfo info(entryPath);
    // exists() is false for a dangling link, so isSymLink catches it, and IsOwnDesktopEntry then
    // refuses it.
    if ((info.exists() || info.isSymLink()) && !IsOwnDesktopEntry(entryPath)) return false;
    if (!QDir().mkpath(info.absolutePath())) return false;
    TAtomicFile file(entryPath, QStringLiteral("raccourci"));
    // Each step runs only when the one before it succeeded, so a failed Open or Write never
    // reaches Commit.
    return file.Open() &&
           file.Write(DesktopEntryText(target, workingFolder, description).toUtf8()) &&
           file.Commit();
}

QString SendToEntryPath(const QString& programPath, const QString& folder) {
    QString base = folder.isEmpty() ? ApplicationsFolder() : folder;
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    return base + FileTitle(programPath) + QLatin1String(".desktop");
}

bool CreateSendToShortcut(const QString& programPath, const QString& folder) {
    const QString name = FileTitle(programPath);
    // An empty title would give an entry named ".desktop", so the program path is refused instead.
    if (name.isEmpty()) return false;
    return WriteDesktopEntry(SendToEntryPath(programPath, folder), programPath, QDir::homePath(),
                             QStringLiteral("Raccourci vers ") + name);
}

bool RemoveSendToShortcut(const QString& programPath, const QString& folder) {
    const QString path = SendToEntryPath(programPath, folder);
    const QFileInfo info(path);
    // No entry there means nothing is left to remove, which counts as success.
    if (!info.exists() && !info.isSymLink()) return true;
    // An entry of the same name that the user or a menu editor wrote, or
    // that was edited since, is theirs.
    if (!IsOwnDesktopEntry(path)) return false;
    QFile file(path);
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner);
    return file.remove();
}

// --- Opening ---------------------------------------------------------------

void ShowInExplorer(const QString& path, TShell& shell) {
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // absoluteFilePath resolves a relative path against the current folder; the file need not
    // exist.
    if (shell.ShowItems({QUrl::fromLocalFile(info.absoluteFilePath())})) return;
    shell.OpenUrl(QUrl::fromLocalFile(info.absolutePath()));
}

void ShellOpen(const QString& text, TShell& shell) {
    QString target = text;
    // Only one trailing NUL is dropped.
    if (target.endsWith(QChar(0))) target.chop(1);
    if (target.isEmpty()) return;
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    const bool address = !target.startsWith(QLatin1Char('/')) && scheme.match(target).hasMatch();
    shell.OpenUrl(address ? QUrl(target, QUrl::TolerantMode) : QUrl::fromLocalFile(target));
}

// --- Small text routines ---------------------------------------------------

std::int32_t StrToIntZero(const QString& text) {
    bool ok = false;
    // Base 10 in the C locale; "  42 " gives 42, while "4.2" or a value beyond 32 bits fails and
    // gives 0.
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

double StrToFloatZero(const QString& text, const QLocale& locale) {
    QLocale strict = locale;
    // With group separators rejected, "1,234" in an English locale gives 0 rather than 1234; in a
    // French locale "1,5" gives 1.5.
    strict.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = strict.toDouble(text.trimmed(), &ok);
    return ok ? value : 0;
}

std::pair<QString, QString> SplitTwoLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    // "\r\n" is tried first, so a CR LF counts as one break; value() returns an empty string for a
    // missing line.
    const QStringList lines = text.split(breaks);
    return {lines.value(0), lines.value(1)};
}

}  // namespace tavrel
