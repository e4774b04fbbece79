/*
 * Tests TIniPreferencesMan, the settings store kept in an ini file: values are written through one
 * store, then read back through a fresh store on the same path, or hand-made bytes are put on disk
 * first and read. Changes stay in memory until Flush or until the store is destroyed, so many
 * tests close a scope before reopening the file. The IniStore fixture gives each test its own
 * temporary folder and checks that a saved file is UTF-16LE with a byte-order mark and CR LF line
 * ends. The last tests reach permission and full-disk failures by running a body as an
 * unprivileged user in a child process, or by filling a small tmpfs.
 */
#include "framework/IniPreferencesMan.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdio>
#include <functional>

#include "support/SmallDisk.h"

namespace tavrel {
namespace {

// Each test gets a new QTemporaryDir, removed with the fixture, so the file at Path() is absent
// until a test or a flush makes it.
class IniStore : public ::testing::Test {
  protected:
    QString Path() const { return dir.filePath("Tavrel.ini"); }
    // Replaces the whole file with the given bytes; ASSERT_TRUE in a void helper only leaves the
    // helper, so the calling test goes on after a failed open.
    void WriteBytes(const QByteArray& bytes) {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // An empty array stands both for an empty file and for one that cannot be opened.
    QByteArray FileBytes() const {
        QFile f(Path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file as the program writes it: mark, UTF-16LE, CR LF after each line.
    void ExpectWellFormed() {
        const QByteArray bytes = FileBytes();
        // The two-byte mark must be there before left(2) is compared.
        ASSERT_GE(bytes.size(), 2);
        EXPECT_EQ(bytes.left(2), QByteArray("\xFF\xFE", 2));
        // An odd size would leave half a UTF-16 unit at the end.
        EXPECT_EQ(bytes.size() % 2, 0);
        QStringDecoder decoder(QStringConverter::Utf16LE);
        const QString text = decoder.decode(bytes.mid(2));
        EXPECT_FALSE(decoder.hasError());
        EXPECT_TRUE(text.endsWith("\r\n"));
        // The pattern matches a CR not followed by LF or an LF not preceded by CR, so only CR LF
        // pairs pass.
        EXPECT_FALSE(text.contains(QRegularExpression("\r(?!\n)|(?<!\r)\n"))) << "bare CR or LF";
        // After the final CR LF the split leaves an empty last item; the root header "[]" must be
        // a line of its own somewhere in the list.
        const QStringList lines = text.split("\r\n");
        EXPECT_TRUE(lines.contains("[]"));
    }
    QTemporaryDir dir;
};

// Writes one value of each kind inside a key, flushes, then reopens with differently cased key and
// value names, which shows lookups ignore case.
TEST_F(IniStore, EveryKindAndCompositeRoundTrips) {
    TFontValue font;
    font.Name = "Arial";
    font.Size = 14;
    font.Color = 0x0000FF;
    font.Pitch = 2;
    font.Bold = true;
    font.StrikeOut = true;
    // The empty item, the '=' and the brackets would each clash with ini syntax if stored raw; all
    // four items must come back in order.
    const QStringList list = {"C:\\Vidéos\\été 2003.avi", "", "a=b", "[x]"};
    {
        TIniPreferencesMan ini(Path());
        ASSERT_TRUE(ini.OpenKey("UIForm", true));
        EXPECT_TRUE(ini.WriteString("waTitre", "Vacances d'été = 2003"));
        EXPECT_TRUE(ini.WriteBool("baOui", true));
        EXPECT_TRUE(ini.WriteBool("baNon", false));
        EXPECT_TRUE(ini.WriteInteger("iaVolume", -2500));
        // 1/24 has no exact binary form, so the read below compares within 1e-15 instead of
        // exactly.
        EXPECT_TRUE(ini.WriteFloat("daDecalage", 1.0 / 24));
        EXPECT_TRUE(ini.WriteStrings("saFichiers", list));
        EXPECT_TRUE(ini.WriteFont("faPolice", font));
        EXPECT_TRUE(ini.WriteRect("raFenetre", TRectValue{10, 20, 810, 620}));
        ini.CloseKey();
        EXPECT_TRUE(ini.Flush());
    }
    // Checked after the scope closes, once the store is gone and the file is on disk.
    ExpectWellFormed();

    TIniPreferencesMan ini(Path());
    // Opened as "uiform" though written as "UIForm"; false here would stop the test, since every
    // read below depends on it.
    ASSERT_TRUE(ini.OpenKey("uiform", false));
    QString s;
    EXPECT_TRUE(ini.ReadString("WATITRE", s));
    EXPECT_EQ(s, "Vacances d'été = 2003");
    bool b = false;
    EXPECT_TRUE(ini.ReadBool("baOui", b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(ini.ReadBool("baNon", b));
    EXPECT_FALSE(b);
    std::int32_t i = 0;
    EXPECT_TRUE(ini.ReadInteger("iaVolume", i));
    EXPECT_EQ(i, -2500);
    double d = 0;
    EXPECT_TRUE(ini.ReadFloat("daDecalage", d));
    EXPECT_NEAR(d, 1.0 / 24, 1e-15);
    QStringList readList;
    EXPECT_TRUE(ini.ReadStrings("saFichiers", readList));
    EXPECT_EQ(readList, list);
    TFontValue readFont;
    EXPECT_TRUE(ini.ReadFont("faPolice", readFont));
    EXPECT_EQ(readFont, font);
    TRectValue rect;
    EXPECT_TRUE(ini.ReadRect("raFenetre", rect));
    EXPECT_EQ(rect, (TRectValue{10, 20, 810, 620}));
}

// Checks the exact line layout, read from memory through Lines() without any flush.
TEST_F(IniStore, KeysAndValuesLandWhereTheFileFormatPutsThem) {
    TIniPreferencesMan ini(Path());
    // A store with no file holds only the root header.
    EXPECT_EQ(ini.Lines(), QStringList{"[]"});
    ini.OpenKey("UIForm", true);
    ini.WriteInteger("ia", 1);
    ini.WriteRect("ra", TRectValue{1, 2, 3, 4});
    ini.WriteInteger("ib", 2);
    ini.CloseKey();
    ini.WriteString("Version", "8.2.3");
    ini.WriteInteger("ia", 5);  // replaces nothing: another key
    ini.OpenKey("UIForm", true);
    ini.WriteInteger("IA", 7);  // replaces, in place
    // Root values come right after "[]" although written after the key's values; each key's block
    // ends with an empty line; the rect became the subkey "UIForm\ra" with Left, Top, Right,
    // Bottom; IA=7 took the place of ia=1, between nothing and ib=2, and kept the new name's case.
    const QStringList expected = {
        "[]", "Version=8.2.3", "ia=5",   "",      "[UIForm]", "IA=7",    "ib=2",
        "",   "[UIForm\\ra]",  "Left=1", "Top=2", "Right=3",  "Bottom=4"};
    EXPECT_EQ(ini.Lines(), expected);
    // Deleting answers true only when the value was there, so the second delete of the same name
    // fails.
    EXPECT_TRUE(ini.DeleteValue("ib"));
    EXPECT_FALSE(ini.DeleteValue("ib"));

    QStringList keys;
    // CloseKey returns to the root, whose only direct subkey is UIForm; "UIForm\ra" is a child of
    // UIForm, not of the root.
    ini.CloseKey();
    ini.GetKeyNames(keys);
    EXPECT_EQ(keys, QStringList{"UIForm"});
    QStringList values;
    ini.GetValueNames(values);
    EXPECT_EQ(values, (QStringList{"Version", "ia"}));
}

// Each value is written in a form the program would not write itself, to pin down how lenient each
// typed read is.
TEST_F(IniStore, TypedReadsOfHandWrittenValues) {
    WriteBytes(
        QByteArray("[]\r\n\r\n[UIForm]\r\nbaLower=true\r\nbaTrue=True\r\nbaVrai=Vrai\r\n"
                   "iaLetters=12a\r\niaSpaced= 12 \r\ndaText=abc\r\ndaComma=2,5\r\n"
                   "daPoint=2.5\r\nnoequals\r\n"));
    TIniPreferencesMan ini(Path());
    ASSERT_TRUE(ini.OpenKey("UIForm", false));
    bool b = true;
    // "true" and "Vrai" fail, "True" succeeds: the spelling is matched exactly, and b keeps its
    // old value on failure.
    EXPECT_FALSE(ini.ReadBool("baLower", b)) << "only True and False are booleans";
    EXPECT_FALSE(ini.ReadBool("baVrai", b));
    EXPECT_TRUE(b) << "a failed read leaves the variable";
    EXPECT_TRUE(ini.ReadBool("baTrue", b));
    std::int32_t i = 99;
    // "12a" reads as 0 with success, not as 12 and not as a failure; only a missing value fails.
    EXPECT_TRUE(ini.ReadInteger("iaLetters", i));
    EXPECT_EQ(i, 0);
    // The spaces around 12 are ignored.
    EXPECT_TRUE(ini.ReadInteger("iaSpaced", i));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(ini.ReadInteger("iaMissing", i));
    double d = 9;
    // Like the integer case, text that is no number reads as 0.0 and counts as found.
    EXPECT_TRUE(ini.ReadFloat("daText", d));
    EXPECT_EQ(d, 0.0);
    // A comma and a point both give 2.5, whatever the default locale is.
    EXPECT_TRUE(ini.ReadFloat("daComma", d));
    EXPECT_EQ(d, 2.5);
    EXPECT_TRUE(ini.ReadFloat("daPoint", d));
    EXPECT_EQ(d, 2.5);
    d = 9;
    EXPECT_FALSE(ini.ReadFloat("daMissing", d));
    QStringList names;
    ini.GetValueNames(names);
    // A line without '=' is skipped and does not become a value name.
    EXPECT_FALSE(names.contains("noequals"));
}

// Lists and fonts are stored as subkeys of the current key; these checks cover how their values
// map back and what a failed read leaves in the file.
TEST_F(IniStore, ListsFontsAndMissingComposites) {
    TIniPreferencesMan ini(Path());
    ini.OpenKey("UIForm", true);
    ASSERT_TRUE(ini.WriteStrings("saTrois", {"un", "deux", "trois"}));
    QStringList list;
    ASSERT_TRUE(ini.ReadStrings("saTrois", list));
    EXPECT_EQ(list, (QStringList{"un", "deux", "trois"}));

    // Another value in a list's key reads as one more item.
    ini.OpenKey("saTrois", false);
    ini.WriteString("Autre", "quatre");
    ini.CloseKey();
    list.clear();
    ASSERT_TRUE(ini.ReadStrings("saTrois", list));
    EXPECT_EQ(list, (QStringList{"un", "deux", "trois", "quatre"}));
    // A shorter list replaces every value, the extra one included.
    ASSERT_TRUE(ini.WriteStrings("saTrois", {"seul"}));
    list.clear();
    ini.ReadStrings("saTrois", list);
    EXPECT_EQ(list, QStringList{"seul"});

    TFontValue font;
    font.Bold = font.Underline = true;
    ASSERT_TRUE(ini.WriteFont("faPolice", font));
    TFontValue read;
    // Italic and StrikeOut start true so the check shows the read sets every style, the false ones
    // included.
    read.Italic = read.StrikeOut = true;
    ASSERT_TRUE(ini.ReadFont("faPolice", read));
    EXPECT_TRUE(read.Bold && read.Underline);
    EXPECT_FALSE(read.Italic || read.StrikeOut);

    // Reading what was never saved fails and leaves no empty key behind.
    const QStringList before = ini.Lines();
    EXPECT_FALSE(ini.ReadStrings("saJamais", list));
    EXPECT_FALSE(ini.ReadFont("faJamais", read));
    TRectValue rect;
    EXPECT_FALSE(ini.ReadRect("raJamais", rect));
    EXPECT_EQ(ini.Lines(), before);
}

// Every style but Underline is in the key, and the whole font read fails.
TEST_F(IniStore, FontWithAMissingStyleFails) {
    WriteBytes(
        "[]\r\n\r\n[f]\r\nCharset=1\r\nColor=255\r\nName=Arial\r\nPitch=0\r\n"
        "PixelsperInch=96\r\nSize=12\r\nBold=True\r\nItalic=False\r\nStrikeOut=False\r\n");
    TIniPreferencesMan ini(Path());
    TFontValue font;
    EXPECT_FALSE(ini.ReadFont("f", font));
}

TEST_F(IniStore, ValuesWithLineBreaksStayOnOneLine) {
    // CR LF, bare LF and bare CR, a text shaped like a key header, and a backslash all inside one
    // value.
    const QString multi = "ligne 1\r\nligne 2\n[UIForm]\rfin \\ ok";
    // A value with an '@' and parentheses must also read back as written.
    const QString lookalike = "@Lignes(rien)";
    {
        TIniPreferencesMan ini(Path());
        ini.OpenKey("UIForm", true);
        ini.WriteString("waTexte", multi);
        ini.WriteString("waPiege", lookalike);
        ini.WriteString("waApres", "intact");
        // Root header, empty line, "[UIForm]" and three values make six lines, so no value spilled
        // onto a line of its own.
        EXPECT_EQ(ini.Lines().size(), 6);
    }
    TIniPreferencesMan ini(Path());
    ini.OpenKey("UIForm", false);
    QString s;
    ASSERT_TRUE(ini.ReadString("waTexte", s));
    EXPECT_EQ(s, multi);
    ASSERT_TRUE(ini.ReadString("waPiege", s));
    EXPECT_EQ(s, lookalike);
    ASSERT_TRUE(ini.ReadString("waApres", s));
    EXPECT_EQ(s, "intact");
}

TEST_F(IniStore, DoublesUseTheLocaleSeparator) {
    // The default locale is saved to be put back before the second reader, so that reader and
    // later tests run under it.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    {
        TIniPreferencesMan ini(Path());
        // Under the French locale 0.5 is written with a comma.
        ini.WriteFloat("da", 0.5);
        EXPECT_TRUE(ini.Lines().contains("da=0,5"));
        double d = 0;
        EXPECT_TRUE(ini.ReadFloat("da", d));
        EXPECT_EQ(d, 0.5);
    }
    QLocale::setDefault(saved);
    // Read back under another locale, the value is still the same.
    TIniPreferencesMan ini(Path());
    double d = 0;
    EXPECT_TRUE(ini.ReadFloat("da", d));
    EXPECT_EQ(d, 0.5);
}

// Damaged or foreign files: every readable value is read, nothing crashes,
// and the next save writes a well-formed file.
TEST_F(IniStore, DamagedAndForeignFiles) {
    // Encodes text to raw bytes with no byte-order mark, which the cases add by hand where wanted.
    auto utf16 = [](const QString& text, QStringConverter::Encoding e) {
        QStringEncoder enc(e);
        return QByteArray(enc.encode(text));
    };
    const QString body = "[]\r\n\r\n[UIForm]\r\nwaTitre=Été à Noël\r\niaVolume=3\r\n";
    struct Case {
        const char* what;
        QByteArray bytes;
        // The garbage, empty and mark-only cases set nothing, and only the rewrite is checked for
        // them.
        const char* expectedTitle;  // nullptr: no value expected
    };
    QByteArray truncated = QByteArray("\xFF\xFE", 2) + utf16(body, QStringConverter::Utf16LE);
    // The body ends "iaVolume=3\r\n": 6 bytes for CR, LF and '3', plus one byte of '=', so the cut
    // leaves the title line whole.
    truncated.chop(7);  // mid-character, inside the last line
    QByteArray garbage;
    // Fixed, not random, bytes: since 131 is odd, each run of 256 bytes holds every byte value
    // once.
    for (int i = 0; i < 4096; ++i) garbage += char((i * 131 + 17) & 0xFF);
    const Case cases[] = {
        {"UTF-16LE with mark", QByteArray("\xFF\xFE", 2) + utf16(body, QStringConverter::Utf16LE),
         "Été à Noël"},
        {"UTF-16BE with mark", QByteArray("\xFE\xFF", 2) + utf16(body, QStringConverter::Utf16BE),
         "Été à Noël"},
        {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + body.toUtf8(), "Été à Noël"},
        {"UTF-8 without mark", body.toUtf8(), "Été à Noël"},
        {"Windows-1252",
         QByteArray("[]\r\n\r\n[UIForm]\r\nwaTitre=\xC9t\xE9 \xE0 No\xEBl \x80\r\n"),
         "Été à Noël €"},
        {"UTF-16LE without mark", utf16(body, QStringConverter::Utf16LE), "Été à Noël"},
        {"Unix line ends", QByteArray("[]\n\n[UIForm]\nwaTitre=Ete\n"), "Ete"},
        {"truncated UTF-16", truncated, "Été à Noël"},
        {"no root header", QByteArray("[UIForm]\r\nwaTitre=x\r\n"), "x"},
        {"binary garbage", garbage, nullptr},
        {"empty file", QByteArray(), nullptr},
        {"only a mark", QByteArray("\xFF\xFE", 2), nullptr},
    };
    // Every case must decode what it can and then be rewritten as a well-formed file that holds
    // the new value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(c.bytes);
        {
            TIniPreferencesMan ini(Path());
            QString title;
            // ReadString is tried only when the key opened; for cases without an expected title,
            // found is not checked.
            const bool found = ini.OpenKey("UIForm", false) && ini.ReadString("waTitre", title);
            if (c.expectedTitle) {
                EXPECT_TRUE(found);
                EXPECT_EQ(title, QString::fromUtf8(c.expectedTitle));
            }
            // Back at the root whatever key was opened, so "Version" lands where the reader below
            // looks for it.
            ini.CloseToRoot();
            ini.WriteString("Version", "neuf");
            ASSERT_TRUE(ini.Flush());
        }
        ExpectWellFormed();
        TIniPreferencesMan again(Path());
        QString version;
        EXPECT_TRUE(again.ReadString("Version", version));
        EXPECT_EQ(version, "neuf");
    }
}

TEST_F(IniStore, AnUnwritableFolderFailsWithAMessage) {
    // EncodeLines gives the bytes the program itself writes for these lines.
    WriteBytes(TIniPreferencesMan::EncodeLines({"[]", "Version=ancien"}));
    const QByteArray before = FileBytes();
    // A folder that cannot be written: its path goes through a plain file.
    QFile blocker(dir.filePath("pas-un-dossier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path through a plain file cannot be created, so this store's flush must fail.
    TIniPreferencesMan bad(dir.filePath("pas-un-dossier/Tavrel.ini"));
    bad.WriteString("Version", "x");
    EXPECT_FALSE(bad.Flush());
    // The error is a French sentence for the user.
    EXPECT_TRUE(bad.LastError().startsWith("Impossible d'écrire le fichier de préférences"));

    // A good write replaces the old file and leaves no temporary file.
    TIniPreferencesMan ini(Path());
    ini.WriteString("Version", "nouveau");
    ASSERT_TRUE(ini.Flush());
    EXPECT_NE(FileBytes(), before);
    // The folder should hold only "pas-un-dossier" and Tavrel.ini; a third file would be a
    // leftover temporary file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";
}

TEST_F(IniStore, ChangesReachTheFileWhenTheStoreIsFreed) {
    {
        TIniPreferencesMan ini(Path());
        ini.WriteInteger("ia", 3);
        // A write alone puts nothing on disk; the file appears when the store is destroyed at the
        // end of this scope.
        EXPECT_FALSE(QFile::exists(Path()));
    }
    TIniPreferencesMan ini(Path());
    std::int32_t i = 0;
    EXPECT_TRUE(ini.ReadInteger("ia", i));
    EXPECT_EQ(i, 3);
}

TEST_F(IniStore, ImpliedParentKeysOpen) {
    // Only the subkey's header is in the file; "[UIForm]" itself is never written there.
    WriteBytes("[]\r\n\r\n[UIForm\\faPolice]\r\nName=Arial\r\n");
    TIniPreferencesMan ini(Path());
    ASSERT_TRUE(ini.OpenKey("UIForm", false));
    QStringList keys;
    ini.GetKeyNames(keys);
    EXPECT_EQ(keys, QStringList{"faPolice"});
    ini.WriteInteger("ia", 1);  // the key gets its header on the first write
    EXPECT_TRUE(ini.Lines().contains("[UIForm]"));
    // A failed open leaves the current key as it was, UIForm here.
    EXPECT_FALSE(ini.OpenKey("Absent", false));
    EXPECT_EQ(ini.CurrentPath(), "UIForm");
}

TEST_F(IniStore, AFileThatCannotBeReadIsNeverReplaced) {
    // Far too large to be a settings file (sparse: no disk space used).
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 40 MiB through resize makes a sparse file, so no real space is used.
        ASSERT_TRUE(f.resize(40 * 1024 * 1024));
    }
    {
        TIniPreferencesMan ini(Path());
        // The file was not loaded, and the store starts from the root header alone.
        EXPECT_EQ(ini.Lines(), QStringList{"[]"});
        ini.WriteString("Version", "x");
        // Flush refuses to overwrite a file it could not read, and the message says so.
        EXPECT_FALSE(ini.Flush());
        EXPECT_TRUE(ini.LastError().contains("n'a pas pu être lu"));
    }
    // The file is untouched: still the same 40 MiB.
    EXPECT_EQ(QFileInfo(Path()).size(), 40 * 1024 * 1024);
}

// --- Writing the file on a disk or in a folder that resists ------------------

namespace {

// Runs body as an ordinary user, for whom permissions count: in a child
// process that gives up the superuser's rights when the tests run as root.
// The answer is body's.
bool AsOrdinaryUser(const std::function<bool()>& body) {
    // Not root: permissions already count, so body runs in this process.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    // A failed fork counts as a failed body.
    if (child < 0) return false;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        // Groups and group ID are dropped before the user ID, since after setuid the child may no
        // longer change them; exit code 2 marks a failed drop.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal, or one that exits non-zero, counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QStringList Entries(const QString& folder) {
    // Hidden files are listed too, so a leftover temporary name starting with a dot would be seen.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The folder refuses new files but its ini file may be written by anyone, so a save must rewrite
// the existing file in place.
TEST_F(IniStore, AFolderTheUserCannotWriteStillTakesTheSettings) {
    // A program folder of the administrator's with an ini file everybody
    // may write: no file can be made beside it, the file itself is
    // rewritten.
    const QString folder = dir.filePath("programme");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/Tavrel.ini";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TIniPreferencesMan::EncodeLines({"[]", "Version=ancienne", "", "[UIForm]",
                                                 "iaVolume=3", "waTitre=un titre assez long"}));
    }
    // The temporary folder is made traversable for the unprivileged child; the program folder gets
    // no write bit; the file gets write for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);

    // Longer, then shorter than before: the file grows and shrinks in place.
    for (const QString& title : {QString(200, QLatin1Char('x')), QStringLiteral("court")}) {
        SCOPED_TRACE(title.toStdString());
        // Flush runs in the child, so its error is printed there; only the exit status reaches
        // this process.
        EXPECT_TRUE(AsOrdinaryUser([&] {
            TIniPreferencesMan ini(path);
            ini.OpenKey("UIForm", false);
            ini.WriteString("waTitre", title);
            if (ini.Flush()) return true;
            std::fprintf(stderr, "%s\n", ini.LastError().toLocal8Bit().constData());
            return false;
        }));
        TIniPreferencesMan again(path);
        QString read;
        std::int32_t volume = 0;
        EXPECT_TRUE(again.OpenKey("UIForm", false));
        EXPECT_TRUE(again.ReadString("waTitre", read));
        EXPECT_EQ(read, title);
        EXPECT_TRUE(again.ReadInteger("iaVolume", volume));
        EXPECT_EQ(volume, 3);
        // Nothing was left beside the ini file, neither temporary nor backup.
        EXPECT_EQ(Entries(folder), QStringList{"Tavrel.ini"});
    }
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(IniStore, ARewriteInPlaceOnAFullDiskLeavesTheFileAsItWas) {
    // A disk without a free inode takes no temporary file; without a free
    // block the file cannot grow either.
    const QString folder = dir.filePath("disque");
    test::TSmallDisk disk(folder, "64k", 16);
    // GTEST_SKIP ends this test here and marks it skipped.
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
    const QString path = folder + "/Tavrel.ini";
    QStringList lines = {"[]", "Version=ancienne", "", "[UIForm]"};
    // Adds 100 values ia0=0 to ia99=99 so the file is large enough to leave room for a shorter
    // rewrite later.
    for (int i = 0; i < 100; ++i) lines << QStringLiteral("ia%1=%1").arg(i);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(TIniPreferencesMan::EncodeLines(lines));
    }
    // Both blocks and inodes are used up, so neither a new file nor growth of this one is
    // possible.
    ASSERT_TRUE(disk.FillSpace());
    ASSERT_TRUE(disk.FillInodes());
    const QByteArray before = ReadBytes(path);
    const QStringList entries = Entries(folder);
    {
        TIniPreferencesMan ini(path);
        ini.OpenKey("UIForm", false);
        // 3000 more values make the new text larger than the space the file already has.
        for (int i = 0; i < 3000; ++i) ini.WriteInteger(QStringLiteral("ib%1").arg(i), i);
        EXPECT_FALSE(ini.Flush());
        EXPECT_TRUE(ini.LastError().contains("le disque est plein"))
            << ini.LastError().toStdString();
        EXPECT_TRUE(ini.LastError().contains("L'ancien fichier est conservé tel quel"));
        // After the failed flush the file still holds its old bytes.
        EXPECT_EQ(ReadBytes(path), before);
        // Shorter settings fit in the room the file has.
        for (int i = 0; i < 3000; ++i) ini.DeleteValue(QStringLiteral("ib%1").arg(i));
        for (int i = 50; i < 100; ++i) ini.DeleteValue(QStringLiteral("ia%1").arg(i));
        EXPECT_TRUE(ini.Flush()) << ini.LastError().toStdString();
    }
    // The successful rewrite added no entry to the folder.
    EXPECT_EQ(Entries(folder), entries);
    TIniPreferencesMan again(path);
    ASSERT_TRUE(again.OpenKey("UIForm", false));
    QStringList names;
    again.GetValueNames(names);
    // 50 values left, ia0 to ia49, still in their written order.
    EXPECT_EQ(names.size(), 50);
    EXPECT_EQ(names.last(), "ia49");
}

}  // namespace
}  // namespace tavrel
