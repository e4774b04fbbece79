/*
 * Checks the playlist helpers end to end: building the lines of a playlist, encoding them to
 * bytes, naming the file, decoding bytes from several text encodings, picking the entries out of
 * the text, and writing the file. The build and encode steps are compared against literal expected
 * output, so any change to spacing, wording or byte layout fails here first.
 */
#include "ui/FileListPlaylist.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "base/DateFormat.h"
#include "support/FrenchSettings.h"
#include "ui/FileListFixture.h"

namespace tavrel {
namespace {

// Returns 0 when the fields do not form a valid date, so callers must pass a real date or the date
// line will not match.
TDateTime At(int year, int month, int day, int hour, int minute, int second) {
    TDateTime value = 0;
    TryEncodeDateTime({year, month, day, hour, minute, second, 0}, value);
    return value;
}

TEST(Playlist, TheLinesOfAPlaylistFile) {
    // The format settings are global, and the French ones are what give the closing line its
    // French day and month names.
    SetDefaultFormatSettings(test::FrenchFormatSettings());
    const QString dash =
        QStringLiteral("#-------------------------------------------------------------");
    ASSERT_EQ(PlaylistDashLine(), dash);
    // Each entry gets five leading spaces and sits between two empty lines. The count line here
    // comes from the same rule as PlaylistCountLine with 2 files and the duration sort.
    EXPECT_EQ(PlaylistLines({"/films/b.avi", "/films/été/a.avi"}, "Tavrel 1.0 fr de Ombrix",
                            "https://tavrel.example", SortDuree(), At(2005, 6, 18, 14, 3, 7)),
              QStringList({dash, "#", "#   Tavrel 1.0 fr de Ombrix", "#", dash, "#",
                           "#   https://tavrel.example", "#", dash, "", "     /films/b.avi",
                           "     /films/été/a.avi", "", dash, "# 2 fichiers triés selon la durée",
                           "# Fait le samedi 18 juin 2005 14:03:07"}));
}

TEST(Playlist, TheCountLineSaysHowManyFilesInWhichOrder) {
    // Zero and one are spelled out and followed by "- tri par", while more than one uses the digit
    // count and the plural "triés".
    EXPECT_EQ(PlaylistCountLine(0, SortAlpha()), "# Aucun fichier - tri par ordre alphabétique");
    EXPECT_EQ(PlaylistCountLine(1, SortAlpha()), "# Un fichier - tri par ordre alphabétique");
    EXPECT_EQ(PlaylistCountLine(3, SortAlpha()), "# 3 fichiers triés par ordre alphabétique");
    EXPECT_EQ(PlaylistCountLine(2, SortModify()), "# 2 fichiers triés selon la date du fichier");
}

TEST(Playlist, TheFileIsUtf16LittleEndianWithItsMarkAndEveryLineEndedByCrLf) {
    const QByteArray bytes = PlaylistBytes({"#", "é", ""});
    // The 18 bytes are the 2-byte mark plus 8 characters at 2 bytes each, low byte first. The
    // lines are "#" and CR LF (3), "é" and CR LF (3), and the empty line, which still gets its own
    // CR LF (2).
    EXPECT_EQ(bytes, QByteArray("\xFF\xFE#\0\r\0\n\0\xE9\0\r\0\n\0\r\0\n\0", 18));
}

TEST(Playlist, APlaylistIsAlwaysWrittenUnderATxtName) {
    EXPECT_EQ(PlaylistFileName("/home/u/liste.m3u"), "/home/u/liste.txt");
    EXPECT_EQ(PlaylistFileName("/home/u/tavrel.list"), "/home/u/tavrel.txt");
    EXPECT_EQ(PlaylistFileName("/home/u/liste"), "/home/u/liste.txt");
    // Only the last path part's suffix is replaced. The dot in "u.v" is left alone and ".txt" is
    // appended to "liste".
    EXPECT_EQ(PlaylistFileName("/home/u.v/liste"), "/home/u.v/liste.txt");
}

TEST(Playlist, EveryEncodingAPlaylistMayBeFoundInIsRead) {
    const QString expected = QStringLiteral("# été\r\n/films/noël.avi\r\n");
    QByteArray utf16be("\xFE\xFF");
    // Builds the big-endian form by hand: the mark bytes, then each UTF-16 code unit high byte
    // first.
    for (const QChar c : expected) {
        utf16be.append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() & 0xFF));
    }
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"UTF-16 LE", PlaylistBytes({"# été", "/films/noël.avi"})},  {"UTF-16 BE", utf16be},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + expected.toUtf8()}, {"UTF-8", expected.toUtf8()},
        {"Windows-1252", "# \xE9t\xE9\r\n/films/no\xEBl.avi\r\n"},
    };
    // Every case must decode to the exact same text, CR LF line ends included. The little-endian
    // case relies on PlaylistBytes ending its last line with CR LF.
    for (const auto& c : cases) EXPECT_EQ(DecodePlaylistText(c.bytes), expected) << c.what;
}

TEST(Playlist, CommentsAndEmptyLinesAreLeftOutAndLinesTrimmed) {
    // The text splits on CR LF, lone LF and lone CR alike, and each line is trimmed before the '#'
    // test, so the indented comment is dropped too. Whitespace-only lines vanish, inner spaces and
    // wildcards are kept as they are.
    EXPECT_EQ(PlaylistEntries("#---\r\n#   Titre\r\n\r\n     /a b/c.avi  \r\n\t/d.avi\n"
                              "/e.avi\r  # un commentaire aussi\r\n   \r\n/f/*.avi"),
              QStringList({"/a b/c.avi", "/d.avi", "/e.avi", "/f/*.avi"}));
}

TEST(Playlist, AFailedWriteSaysWhyInFrenchAndLeavesWhatWasThere) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("liste.txt");
    // A folder already holding the target name makes the write fail without any special
    // permissions.
    ASSERT_TRUE(QDir().mkpath(folder));
    QString error;
    EXPECT_FALSE(WritePlaylistFile(folder, PlaylistBytes({"#"}), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("liste.txt"))) << error.toStdString();
    // The failed write must not replace or remove what already sits at that path.
    EXPECT_TRUE(QFileInfo(folder).isDir());

    const QString file = dir.filePath("bonne.txt");
    ASSERT_TRUE(WritePlaylistFile(file, PlaylistBytes({"#"}), &error));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file on disk must hold exactly the bytes that were passed in, with nothing added.
    EXPECT_EQ(written.readAll(), PlaylistBytes({"#"}));
}

}  // namespace
}  // namespace tavrel
