/*
 * Checks the shell helpers against a fake shell that records URLs instead of starting programs. It
 * covers opening documents and addresses, and showing a file or else its folder. It also covers
 * writing and removing the desktop entry that puts the program in a send-to menu, which is left
 * untouched unless its bytes are exactly the ones the program writes. Further tests use the real
 * trash under a temporary home, the folder and file-title helpers, and the number and line
 * parsers, which give zero or empty on bad input.
 */
#include "commands/ShellIntegration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>

#include <gtest/gtest.h>

// Declared in QString's own namespace so that argument-dependent lookup finds it, and failure
// messages show QString values as quoted text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tavrel {
namespace {

// Records what would have started a program, and answers as told.
class TFakeShell : public TShell {
  public:
    // The value ShowItems reports. Setting it to false makes the code under test behave as if no
    // file manager took the items.
    bool FileManager = true;
    QList<QUrl> Opened;
    QList<QUrl> Shown;
    bool OpenUrl(const QUrl& url) override {
        Opened << url;
        return true;
    }
    bool ShowItems(const QList<QUrl>& items) override {
        Shown << items;
        return FileManager;
    }
};

TEST(ShellOpen, DocumentsAndAddresses) {
    TFakeShell shell;
    ShellOpen("https://exemple.org/page?a=1", shell);
    // The path ends in a NUL character, yet the expected URL below lacks it, so ShellOpen drops
    // the trailing NUL before making a local-file URL.
    ShellOpen(QStringLiteral("/films/été 2008.avi") + QChar(0), shell);
    ShellOpen("mailto:auteur@exemple.org", shell);
    // The empty text opens nothing, which is why four calls record only three URLs.
    ShellOpen("", shell);
    ASSERT_EQ(shell.Opened.size(), 3);
    EXPECT_EQ(shell.Opened[0], QUrl("https://exemple.org/page?a=1"));
    EXPECT_EQ(shell.Opened[1], QUrl::fromLocalFile(QString::fromUtf8("/films/été 2008.avi")));
    EXPECT_EQ(shell.Opened[2].scheme(), "mailto");
}

TEST(ShowInExplorer, FileManagerOrElseTheFolder) {
    TFakeShell shell;
    ShowInExplorer("/films/clip.avi", shell);
    ASSERT_EQ(shell.Shown.size(), 1);
    EXPECT_EQ(shell.Shown[0], QUrl::fromLocalFile("/films/clip.avi"));
    EXPECT_TRUE(shell.Opened.isEmpty());
    // Once ShowItems reports failure, ShowInExplorer falls back to opening the file's parent
    // folder, "/films".
    shell.FileManager = false;
    ShowInExplorer("/films/clip.avi", shell);
    ASSERT_EQ(shell.Opened.size(), 1);
    EXPECT_EQ(shell.Opened[0], QUrl::fromLocalFile("/films"));
}

TEST(SendTo, EntryIsWrittenAndRemovedEvenReadOnly) {
    QTemporaryDir dir;
    // The space, dollar sign and backslash exercise the Exec quoting. The entry name keeps them
    // all; only the extension becomes .desktop.
    const QString program = QStringLiteral("/opt/mes apps/tool$1\\x.bin");
    ASSERT_TRUE(CreateSendToShortcut(program, dir.path()));
    const QString entry = dir.path() + "/tool$1\\x.desktop";
    EXPECT_EQ(SendToEntryPath(program, dir.path()), entry);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    // A backslash in a string value is written doubled in the file, and the C++ literal doubles
    // each of those again.
    EXPECT_TRUE(text.contains("\nName=tool$1\\\\x\n"));
    EXPECT_TRUE(text.contains("\nComment=Raccourci vers tool$1\\\\x\n"));
    // Quoted for the Exec rules, then escaped as a string value.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/mes apps/tool\\\\$1\\\\\\\\x.bin\" %F\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\nPath=" + QDir::homePath() + "\n"));
    EXPECT_TRUE(text.contains("MimeType=video/x-msvideo;"));

    // The entry is made read-only, and removal must still succeed.
    ASSERT_TRUE(QFile::setPermissions(entry, QFileDevice::ReadOwner));
    EXPECT_TRUE(RemoveSendToShortcut(program, dir.path()));
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_TRUE(RemoveSendToShortcut(program, dir.path()));  // nothing left to remove
}

// Only an entry exactly as Tavrel wrote it is Tavrel's to replace or remove;
// one of the same name that the user or a menu editor wrote stays.
TEST(SendTo, OnlyTavrelsOwnEntryIsReplacedOrRemoved) {
    QTemporaryDir dir;
    const QString program = QStringLiteral("/opt/tavrel/tavrel");
    const QString entry = SendToEntryPath(program, dir.path());
    ASSERT_TRUE(CreateSendToShortcut(program, dir.path()));
    QByteArray own;
    {
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        own = file.readAll();
    }
    // The last line names the program path. Any byte that differs from what would be written makes
    // the entry foreign.
    EXPECT_TRUE(own.endsWith("\nX-Tavrel-Owner=/opt/tavrel/tavrel\n"));
    EXPECT_TRUE(IsOwnDesktopEntry(entry));
    // Written again over its own entry.
    EXPECT_TRUE(CreateSendToShortcut(program, dir.path()));

    QByteArray edited = own;
    edited.replace("Name=tavrel", "Name=Mon Tavrel");
    // There are three foreign entries: one written by hand, one of ours with its Name edited, and
    // one of ours with an installer's line appended. For each, create and remove both return
    // false, and the bytes stay as written.
    const QByteArray foreign[] = {
        "[Desktop Entry]\nType=Application\nName=Tavrel\nExec=/usr/bin/tavrel %F\n",
        edited,
        own + "X-Desktop-File-Install-Version=0.26\n",
    };
    for (const QByteArray& bytes : foreign) {
        SCOPED_TRACE(bytes.toStdString());
        QFile::remove(entry);
        {
            QFile file(entry);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        EXPECT_FALSE(IsOwnDesktopEntry(entry));
        EXPECT_FALSE(CreateSendToShortcut(program, dir.path()));
        EXPECT_FALSE(RemoveSendToShortcut(program, dir.path()));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }

    // A link to another entry, even one of Tavrel's, is the user's.
    QFile::remove(entry);
    const QString elsewhere = dir.path() + "/ailleurs.desktop";
    ASSERT_TRUE(WriteDesktopEntry(elsewhere, program, QDir::homePath(), "Raccourci vers tavrel"));
    // The entry becomes a symlink whose target has the same contents. Both calls still refuse, and
    // the link and its target remain.
    ASSERT_TRUE(QFile::link(elsewhere, entry));
    EXPECT_FALSE(RemoveSendToShortcut(program, dir.path()));
    EXPECT_FALSE(CreateSendToShortcut(program, dir.path()));
    EXPECT_TRUE(QFileInfo(entry).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
}

TEST(SendTo, PercentSignsAreNoFieldCodes) {
    QTemporaryDir dir;
    ASSERT_TRUE(CreateSendToShortcut("/opt/100%/tavrel", dir.path()));
    QFile file(dir.path() + "/tavrel.desktop");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A lone percent sign in Exec would begin a field code, so it is doubled. %F stays the only
    // field code, standing for the files passed.
    EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/100%%/tavrel\" %F\n"));
}

// The real trash, in a home of its own.
TEST(Trash, FilesGoToTheFreedesktopTrash) {
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    // HOME and XDG_DATA_HOME point into the temporary folder so that the trash is made there. Both
    // are restored before any assertion, so a failure does not leave them changed.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    const QString path = home.path() + "/clip.avi";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("video");
    }
    const bool trashed = DefaultShell().MoveToTrash(path);
    qputenv("HOME", oldHome);
    // qgetenv gives a null array for an unset variable, so it is unset again rather than set to
    // empty.
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
    ASSERT_TRUE(trashed);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/.local/share/Trash/files/clip.avi"));
    EXPECT_TRUE(QFileInfo::exists(home.path() + "/.local/share/Trash/info/clip.avi.trashinfo"));
    // A file that does not exist cannot be trashed, and the call reports false.
    EXPECT_FALSE(DefaultShell().MoveToTrash(home.path() + "/missing.avi"));
}

TEST(Folders, FallBackToHome) {
    EXPECT_FALSE(DocumentsFolder().isEmpty());
    EXPECT_FALSE(VideosFolder().isEmpty());
    EXPECT_TRUE(ApplicationsFolder().endsWith("applications"));
    // Only the last extension of the file name is dropped; dots in folder names don't count.
    EXPECT_EQ(FileTitle("/opt/x.y/tool.bin"), "tool");
    EXPECT_EQ(FileTitle("/opt/x.y/tool"), "tool");
}

TEST(SmallRoutines, NumbersAndLines) {
    // Surrounding spaces are trimmed. Trailing junk, a value past the int range and empty text all
    // give 0.
    EXPECT_EQ(StrToIntZero(" 12 "), 12);
    EXPECT_EQ(StrToIntZero("12a"), 0);
    EXPECT_EQ(StrToIntZero("-7"), -7);
    EXPECT_EQ(StrToIntZero("99999999999"), 0);
    EXPECT_EQ(StrToIntZero(""), 0);
    const QLocale french(QLocale::French, QLocale::France);
    // The locale decides the decimal separator: French takes the comma, and a dot makes the whole
    // text invalid, giving 0.
    EXPECT_DOUBLE_EQ(StrToFloatZero(" 1,5 ", french), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatZero("1.5", french), 0);
    EXPECT_DOUBLE_EQ(StrToFloatZero("-0.25", QLocale::c()), -0.25);
    EXPECT_DOUBLE_EQ(StrToFloatZero("abc", QLocale::c()), 0);
    struct Case {
        const char* text;
        const char* one;
        const char* two;
    };
    // CRLF, LF and CR all end a line, and a third line ("c") is dropped. A missing second line is
    // empty, and a leading break gives an empty first line.
    const Case cases[] = {{"a\r\nb\r\nc", "a", "b"}, {"a\nb", "a", "b"}, {"a\rb", "a", "b"},
                          {"seule", "seule", ""},    {"", "", ""},       {"\r\nb", "", "b"}};
    for (const Case& c : cases) {
        const auto [one, two] = SplitTwoLines(c.text);
        EXPECT_EQ(one, c.one) << c.text;
        EXPECT_EQ(two, c.two) << c.text;
    }
}

}  // namespace
}  // namespace tavrel
