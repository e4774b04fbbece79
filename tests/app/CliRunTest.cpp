// tavrel-cli commands and run, as a user or a script starts them.
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <filesystem>

#include <gtest/gtest.h>

#include "avi/AviPatch.h"
#include "framework/ProductInfo.h"
#include "framework/RegPreferencesMan.h"
#include "scenes/SceneList.h"
#include "scenes/ScnFile.h"
#include "support/ContentClips.h"
#include "support/TestClips.h"

namespace tavrel::test {
namespace {

// Crashed is kept apart from Status because exitCode carries no meaning after an abnormal exit.
struct TResult {
    int Status = -1;
    bool Crashed = false;
    QString Out;
    QString Err;
};

// Each test gets its own temporary folder. The constructor creates the config folder so that
// StorePreference can write into it before the first run.
class CliRunTest : public ::testing::Test {
  protected:
    CliRunTest() { QDir().mkpath(ConfigFolder()); }

    // The child receives this as XDG_CONFIG_HOME, so the tool and StorePreference share one store.
    QString ConfigFolder() const { return dir.path() + QStringLiteral("/config"); }
    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Copies a fixture clip under its own file name into the test folder, so tests may change it
    // freely. EXPECT is used because ASSERT cannot return from a non-void function.
    QString Clip(TTestClipId id) {
        const TTestClip& clip = TestClip(id);
        const QString copy = Path(QString::fromUtf8(clip.FileName));
        EXPECT_TRUE(QFile::copy(QString::fromStdString(clip.Path().string()), copy));
        return copy;
    }
    // The desktop's per-user store, in the test's configuration folder.
    void StorePreference(const QString& key, std::int32_t value) {
        // Opens the store file that StoreFileName derives from the test's config folder, the one
        // the tool reads under XDG_CONFIG_HOME.
        TRegPreferencesMan store(TRegPreferencesMan::StoreFileName(ConfigFolder(), "Tavrel"), true);
        ASSERT_TRUE(store.OpenKey("UIForm", true));
        ASSERT_TRUE(store.WriteInteger(key, value));
        // Flushing before any run puts the value on disk before the child can read the store.
        ASSERT_TRUE(store.Flush());
    }

    // Points XDG_CONFIG_HOME and XDG_DATA_HOME into the test folder so runs never read or change
    // the user's real settings. A failed ASSERT here returns only from Start.
    void Start(QProcess& process, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", ConfigFolder());
        env.insert("XDG_DATA_HOME", dir.path() + QStringLiteral("/data"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TAVREL_CLI_PATH), args);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // exitCode is read even after a crash, and Crashed records that it carries no meaning then.
    static TResult Finish(QProcess& process) {
        TResult r;
        EXPECT_TRUE(process.waitForFinished(120000));
        r.Crashed = process.exitStatus() != QProcess::NormalExit;
        r.Status = process.exitCode();
        r.Out = QString::fromUtf8(process.readAllStandardOutput());
        r.Err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }
    // Writes the given answers, then closes stdin, so a question meets end of file instead of
    // blocking. With no input, stdin is closed at once: the "no answer" case.
    TResult Cli(const QStringList& args, const QByteArray& input = {}) {
        QProcess process;
        Start(process, args);
        if (!input.isEmpty()) process.write(input);
        process.closeWriteChannel();
        return Finish(process);
    }

    // SHA-1 of the file's bytes, or an empty array when the file cannot be opened.
    static QByteArray Hash(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QCryptographicHash hash(QCryptographicHash::Sha1);
        hash.addData(&f);
        return hash.result();
    }
    // encodeName yields the local 8-bit bytes of the path, as std::filesystem expects.
    static TFourCC Codec(const QString& path) {
        return ReadAviCodec(std::filesystem::path(QFile::encodeName(path).toStdString()));
    }
    // -1 means no scene file could be read, keeping that apart from a file with zero scenes.
    static int SceneCount(const QString& video) {
        TSceneList scenes;
        return ReadScnFile(ScnFilePath(video), scenes) ? scenes.Count() : -1;
    }

    QTemporaryDir dir;
};

// Precedence of the interval: --param over --set over the stored preference.
TEST_F(CliRunTest, IntervalsFromThePreferencesAndFromSet) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const int frames = static_cast<int>(TestClip(TTestClipId::Type2Pal43).FrameCount());
    StorePreference("Intervalle", 1);
    TResult r = Cli({"run", "CreerScnByIntervalle", clip});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out, "En train de créer un fichier scn par intervalles pour type2-pal-4x3.avi\n" +
                         clip + "\n");
    // (frames + 24) / 25 rounds up frames/25, one scene per 25 frames. With 130 frames, (130 + 24)
    // / 25 = 6, the last scene being shorter.
    EXPECT_EQ(SceneCount(clip), (frames + 24) / 25);

    // --set wins over the store; the scene file exists now and is replaced
    // only because the question is answered.
    r = Cli({"run", "CreerScnByIntervalle", "--set", "Intervalle=2", "--yes-all", clip});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_TRUE(r.Out.contains("Voulez-vous écraser le fichier existant " + ScnFilePath(clip)));
    // Interval 2 gives 50 frames per scene; 130 frames would give (130 + 49) / 50 = 3.
    EXPECT_EQ(SceneCount(clip), (frames + 49) / 50);

    // --param wins over both.
    r = Cli({"run", "CreerScnByIntervalle", "--param", "3", "--yes-all", clip});
    EXPECT_EQ(r.Status, 0);
    // Interval 3 gives 75 frames per scene, rounded up the same way.
    EXPECT_EQ(SceneCount(clip), (frames + 74) / 75);
}

// Each malformed command line exits with 2. After all cases the clip's hash is unchanged and no
// scene file exists.
TEST_F(CliRunTest, UsageErrorsExitWith2AndTouchNothing) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const QByteArray before = Hash(clip);
    struct TCase {
        QStringList Args;
        const char* Message;
    };
    const TCase cases[] = {
        {{"run", "CreerScnByIntervalle", "--set", "Inconnu=1", clip}, "Réglage inconnu : Inconnu"},
        {{"run", "CreerScnByIntervalle", "--set", "Intervalle=vingt", clip},
         "Valeur invalide pour le réglage Intervalle : « vingt » (un nombre entier attendu)."},
        {{"run", "Pas_une_commande", clip}, "Commande inconnue : Pas_une_commande"},
        {{"run", "ModifierCodec", clip}, "La commande ModifierCodec demande une valeur"},
        {{"run", "SupprimerScn", "--param", "1", clip}, "ne prend pas de valeur"},
        {{"run", "ModifierCodec", "--param", "DVSD"}, "Indiquez au moins un fichier."},
        {{"run", "ModifierCodec", "--param", "DVSD", "--yes-all", "--ask", clip}, "s'excluent"},
        {{"run", "ModifierCodec", "--param", "DVSD", "--vite", clip}, "Option inconnue : --vite"},
    };
    for (const TCase& c : cases) {
        const TResult r = Cli(c.Args);
        EXPECT_EQ(r.Status, 2) << c.Message;
        EXPECT_TRUE(r.Err.contains(QString::fromUtf8(c.Message))) << r.Err.toStdString();
    }
    EXPECT_EQ(Hash(clip), before);
    EXPECT_FALSE(QFileInfo::exists(ScnFilePath(clip)));
}

// The same ModifierCodec run under each answer mode. Only an answer that is missing or a cancel
// gives status 1; a deliberate "no" is a success.
TEST_F(CliRunTest, AnswersDecideAndTheStatusSaysWhatHappened) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const TFourCC original = Codec(clip);
    const TFourCC patched = MakeFourCC('D', 'V', 'S', 'D');
    ASSERT_NE(original, patched);
    const QStringList base = {"run", "ModifierCodec", "--param", "DVSD"};

    // No answer given: the file is skipped, and the status says it was not done.
    TResult r = Cli(base + QStringList{clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Out.contains("Sans réponse, ignoré"));
    EXPECT_EQ(Codec(clip), original);

    // Declining every question with --no-all is a decision, so the status is 0 and the codec is
    // unchanged.
    r = Cli(base + QStringList{"--no-all", clip});
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(Codec(clip), original);

    // An answer that is not understood is reported and the question asked again; the following "n"
    // then declines.
    r = Cli(base + QStringList{"--ask", clip}, "peut-être\nn\n");
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Out.contains("[o] Oui / [n] Non / [a] Annuler ? "));
    EXPECT_TRUE(r.Out.contains("Réponse non comprise : peut-être"));
    EXPECT_EQ(Codec(clip), original);

    // "A" cancels, which counts as not done: status 1.
    r = Cli(base + QStringList{"--ask", clip}, "A\n");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(Codec(clip), original);

    // The upper-case "O" is taken as Oui, so the codec is patched.
    r = Cli(base + QStringList{"--ask", clip}, "O\n");
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(Codec(clip), patched);

    const QString other = Clip(TTestClipId::Type2Pal169);
    // The lower-case value "dvsd" is written in that case, as checked below.
    r = Cli({"run", "ModifierCodec", "--param", "dvsd", "--yes-all", clip, other});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out.count("Voulez-vous changer le codec"), 1);
    // section('\n', -3) takes the text from the third-last newline-separated piece. The trailing
    // newline leaves an empty last piece, so this is exactly the two paths, one per line, in
    // argument order.
    EXPECT_EQ(r.Out.section('\n', -3), clip + "\n" + other + "\n");
    EXPECT_EQ(Codec(clip), MakeFourCC('d', 'v', 's', 'd'));
    EXPECT_EQ(Codec(other), MakeFourCC('d', 'v', 's', 'd'));
}

// With two files the question also offers nt and ot. Each case states which files end patched and
// how many questions were printed.
TEST_F(CliRunTest, AReplyMeansTheSameAtEveryQuestion) {
    const QString first = Clip(TTestClipId::Type2Pal43);
    const QString second = Clip(TTestClipId::Type2Pal169);
    const TFourCC original = Codec(first);
    ASSERT_EQ(Codec(second), original);
    const TFourCC patched = MakeFourCC('D', 'V', 'S', 'D');
    const QStringList run = {"run", "ModifierCodec", "--param", "DVSD", "--ask", first, second};
    struct TCase {
        QByteArray Input;
        bool FirstPatched;
        bool SecondPatched;
        int Questions;
    };
    // First case: "t" is asked again, "o" patches the first file and "N" declines the second,
    // three questions in all. "NT" and "oui à tous" settle both files at one question.
    const TCase cases[] = {
        // "o" is Oui at five answers as at three; a lone "t" could be either
        // "… à Tous" and is asked again.
        {"t\no\nN\n", true, false, 3},
        {"NT\n", false, false, 1},
        {"oui à tous\n", true, true, 1},
        {"n\not\n", false, true, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Input.toStdString());
        // Both clips are set back to the original codec before each case, so every case starts
        // from the same files.
        for (const QString& clip : {first, second})
            ASSERT_TRUE(static_cast<bool>(PatchAviCodec(
                std::filesystem::path(QFile::encodeName(clip).toStdString()), original)));
        const TResult r = Cli(run, c.Input);
        EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
        EXPECT_EQ(r.Out.count("[o] Oui / [n] Non / [a] Annuler / [nt] Non à Tous / [ot] Oui à "
                              "Tous ? "),
                  c.Questions);
        EXPECT_EQ(Codec(first) == patched, c.FirstPatched);
        EXPECT_EQ(Codec(second) == patched, c.SecondPatched);
    }
    // A further run repeats the first case to check the wording of the re-ask after "t".
    const TResult r = Cli(run, "t\no\nN\n");
    EXPECT_TRUE(r.Out.contains("Réponse non comprise : t (répondez o, n, a, nt ou ot)."));
}

// --help must list every subcommand, option, exit status and TAVREL_DEBUG. --version prints the
// tool name, the product in parentheses and ProductVersion().
TEST_F(CliRunTest, HelpAndVersionSayWhatTheToolTakes) {
    const TResult help = Cli({"--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* word :
         {"info FICHIER", "riff FICHIER", "demo [DOSSIER]", "commands [FICHIER]", "run COMMANDE",
          "--param VALEUR", "--yes-all", "--no-all", "--ask", "--set CLE=VALEUR", "--version",
          "Statut de sortie", "  0  ", "  1  ", "  2  ", "TAVREL_DEBUG", "nt Non à Tous"})
        EXPECT_TRUE(help.Out.contains(QString::fromUtf8(word))) << word;

    // Help asked after run, whether with or without a command, goes to stdout with status 0 and
    // nothing on stderr.
    for (const QStringList& args :
         {QStringList{"run", "--help"}, QStringList{"run", "CreerSrt", "-h"}}) {
        const TResult run = Cli(args);
        EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.contains("--param VALEUR"));
        EXPECT_TRUE(run.Err.isEmpty());
    }
    const TResult commands = Cli({"commands", "--help"});
    EXPECT_EQ(commands.Status, 0);
    EXPECT_TRUE(commands.Out.contains("pas encore disponible"));

    const TResult version = Cli({"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, "tavrel-cli (Tavrel) " + ProductVersion() + "\n");
}

// A command not available in this version is refused with status 1 before any question or start
// text. The clip keeps its hash and no new file appears.
TEST_F(CliRunTest, ACommandNotAvailableYetSaysSoBeforeAnything) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const QByteArray before = Hash(clip);
    const TResult r = Cli({"run", "ExporterScenesWord", "--yes-all", clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(
        r.Err.contains("la commande « Exporter les scènes vers Word » (ExporterScenesWord) n'est "
                       "pas encore disponible dans cette version"))
        << r.Err.toStdString();
    // No question, no start text: nothing suggests it ran.
    EXPECT_FALSE(r.Out.contains("En train d'exporter")) << r.Out.toStdString();
    EXPECT_EQ(Hash(clip), before);
    // Only regular files are listed, so the config folder does not count and the clip must be
    // alone.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"type2-pal-4x3.avi"});
}

// Progress goes to stderr, one line per tenth reached, and each of the two files must run from 0
// to 100 %.
TEST_F(CliRunTest, ProgressEndsFullForEachFileInAFewLines) {
    const QString first = Clip(TTestClipId::Type2Pal43);
    const QString second = Clip(TTestClipId::ThreeRecordings);
    const TResult r = Cli({"run", "CreerSrt", first, second});
    ASSERT_EQ(r.Status, 0) << r.Err.toStdString();
    // Not a terminal: a line at each tenth reached, from 0 to 100 for each file.
    QList<QList<int>> files;
    const QRegularExpression line(QStringLiteral("^Progression : (\\d+) %$"),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(r.Err); it.hasNext();) {
        const int percent = it.next().captured(1).toInt();
        // A first line other than 0 also opens a group, so files.last() always has a group and the
        // check for a 0 start can fail cleanly.
        if (percent == 0 || files.isEmpty()) files.append(QList<int>());
        files.last() << percent;
    }
    ASSERT_EQ(files.size(), 2) << r.Err.toStdString();
    for (const QList<int>& percents : files) {
        EXPECT_EQ(percents.first(), 0);
        EXPECT_EQ(percents.last(), 100);
        // At most 11 lines per file: 0, one for each tenth from 10 to 90, and 100.
        EXPECT_LE(percents.size(), 11);
        for (int i = 1; i < percents.size(); ++i) {
            EXPECT_GT(percents[i], percents[i - 1]);
            // Each line must reach a higher tenth than the one before, or be 100. The sequence 0,
            // 13, 27 passes; 13 followed by 17 fails, both lying in tenth 1.
            EXPECT_TRUE(percents[i] == 100 || percents[i] / 10 > percents[i - 1] / 10);
        }
    }
}

TEST_F(CliRunTest, FilesThatCannotBeReadAreSaidSoByName) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    // A name that is not UTF-8, given as its bytes by a shell.
    const QString latin1 = Path(QStringLiteral("caf\u00e9.avi"));
    ASSERT_TRUE(QFile::copy(clip, latin1));
    const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.avi";
    ASSERT_EQ(::rename(QFile::encodeName(latin1).constData(), raw.constData()), 0);
    // Qt cannot name the file to remove it with the folder.
    struct TRemove {
        QByteArray Raw;
        ~TRemove() { ::unlink(Raw.constData()); }
    } remove{raw};
    // %1 sits unquoted in the shell line, so "run CreerSrt" is split into two words.
    for (const QString& subcommand : {QStringLiteral("run CreerSrt"), QStringLiteral("commands")}) {
        SCOPED_TRACE(subcommand.toStdString());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", ConfigFolder());
        process.setProcessEnvironment(env);
        process.start(
            QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("\"$0\" %1 \"$1/$(printf 'caf\\351.avi')\"").arg(subcommand),
             QStringLiteral(TAVREL_CLI_PATH), dir.path()});
        const TResult r = Finish(process);
        EXPECT_EQ(r.Status, 1);
        // The name is shown escaped, and the file must not be called missing ("introuvable").
        EXPECT_TRUE(r.Err.contains(dir.path() + "/caf\\xE9.avi n'est pas écrit en UTF-8"))
            << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains("introuvable"));
    }

    // A file that cannot be opened for reading, even by the superuser.
    QString unreadable = Path("private.avi");
    ASSERT_TRUE(QFile::copy(clip, unreadable));
    // Owner write only: an ordinary user's open for reading is refused.
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
    struct TRestore {
        QString Path;
        // Read and write permission for the owner are restored on every way out of the test.
        ~TRestore() {
            QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
    } restore{unreadable};
    // If reading still succeeds, the test runs as the superuser, and a kernel entry is used
    // instead.
    if (QFile(unreadable).open(QIODevice::ReadOnly)) {
        // The superuser reads whatever the permissions say; a write-only
        // entry of the kernel's is refused even to him.
        unreadable = QStringLiteral("/sys/bus/pci/rescan");
        // Skipped when that entry is not a regular file or can still be read.
        if (!QFileInfo(unreadable).isFile() || QFile(unreadable).open(QIODevice::ReadOnly))
            GTEST_SKIP() << "no file here that cannot be read";
    }
    const std::pair<QStringList, QString> cases[] = {
        {{"commands", unreadable}, "Erreur : impossible d'ouvrir le fichier "},
        {{"run", "CreerSrt", unreadable}, "Erreur : impossible d'ouvrir le fichier "},
        {{"info", unreadable}, "Impossible d'ouvrir le fichier "},
        {{"riff", unreadable}, "Impossible d'ouvrir le fichier "},
    };
    // Each entry point prints exactly one line ending in "accès refusé" and nothing on stdout. run
    // and commands start with "Erreur : impossible", info and riff with "Impossible".
    for (const auto& [args, start] : cases) {
        const TResult r = Cli(args);
        EXPECT_EQ(r.Status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.Err, start + unreadable + " : accès refusé.\n");
        EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
    }
}

TEST_F(CliRunTest, BadValuesAndMissingFilesFailTheirFileOnly) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const QByteArray before = Hash(clip);
    // A value that is not a frame rate fails the file with status 1 and leaves it unchanged.
    TResult r = Cli({"run", "FrequenceVideo", "--param", "abc", "--yes-all", clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("« abc » n'est pas une fréquence d'images valide"));
    EXPECT_EQ(Hash(clip), before);

    // A missing file is reported; the others are still processed.
    r = Cli({"run", "CreerScnByIntervalle", "--param", "2", Path("absent.avi"), clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("le fichier " + Path("absent.avi") + " est introuvable."));
    EXPECT_GT(SceneCount(clip), 0);
    EXPECT_EQ(Hash(clip), before);

    // An error text that says "Erreur" already is not prefixed with it again.
    r = Cli({"run", "CreerScnByIntervalle", "--param", "0", "--yes-all", clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.startsWith("Erreur pendant la création d'un fichier scn pour " + clip +
                                 " : Un intervalle de 0 s"))
        << r.Err.toStdString();

    // A file the command does not apply to.
    r = Cli({"run", "SupprimerSrt", "--yes-all", clip});
    EXPECT_EQ(r.Status, 1);
    EXPECT_TRUE(r.Err.contains("ne s'applique pas à ce fichier"));
}

TEST_F(CliRunTest, CommandsListsWhatIsOfferedForAFile) {
    TResult r = Cli({"commands"});
    EXPECT_EQ(r.Status, 0);
    EXPECT_TRUE(r.Out.contains(QRegularExpression("^CreerSrt +Créer un fichier de sous-titres srt$",
                                                  QRegularExpression::MultilineOption)));
    // What this version cannot do is never listed as if it could.
    EXPECT_TRUE(r.Out.contains(QRegularExpression(
        "^ExporterScenesWord +Exporter les scènes vers Word  \\(pas encore disponible\\)$",
        QRegularExpression::MultilineOption)));
    const QString clip = Clip(TTestClipId::Type2Pal43);
    r = Cli({"commands", clip});
    EXPECT_EQ(r.Status, 0);
    // For a command name, returns the second and third columns of its row (visibility and state),
    // or an empty string when the row is absent.
    const auto line = [&](const char* name) {
        const QRegularExpression re(QStringLiteral("^%1 +(\\S+) +(\\S+) ").arg(name),
                                    QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = re.match(r.Out);
        return m.hasMatch() ? m.captured(1) + " " + m.captured(2) : QString();
    };
    // Visibility and state as the tool judges them for this PAL type 2, 4:3 clip.
    EXPECT_EQ(line("CreerScnByDate"), "visible active");
    EXPECT_EQ(line("ConvertirNTSC"), "visible active");
    EXPECT_EQ(line("ExporterScenesWord"), "visible indisponible");
    EXPECT_EQ(line("ConvertirDV2"), "visible inactive");
    EXPECT_EQ(line("CorrigerType2"), "masquée inactive");
    EXPECT_EQ(line("ConvertirDV1"), "visible active");
    EXPECT_EQ(line("SupprimerScn"), "visible inactive");
    EXPECT_EQ(line("OpenFichierF3"), "masquée inactive");
}

// SIGINT arriving while the tool waits for an answer must end it normally with status 1 and the
// codec unchanged.
TEST_F(CliRunTest, CtrlCInterruptsTheRun) {
    const QString clip = Clip(TTestClipId::Type2Pal43);
    const TFourCC original = Codec(clip);
    QProcess process;
    Start(process, {"run", "ModifierCodec", "--param", "DVSD", "--ask", clip});
    // Wait for the question, then interrupt while it waits for an answer.
    QByteArray out;
    // stdout is read until the prompt's "? " appears. Each wait allows 20 s, and the loop stops if
    // no data comes.
    while (!out.contains("? ") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("? "));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    process.closeWriteChannel();
    const TResult r = Finish(process);
    // Not Crashed: the tool handled SIGINT itself.
    EXPECT_FALSE(r.Crashed);
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(Codec(clip), original);
}

// The scene file by content from the command line: the shots of the video;
// Ctrl+C in the middle of a long one leaves no scene file, no temporary file
// and the video as it was.
TEST_F(CliRunTest, ScnByContentListsTheShotsAndCtrlCLeavesNoFile) {
    const QString video = Path(QStringLiteral("plans.avi"));
    QString why;
    // When the content clip cannot be made, the test is skipped with the reason MakeContentClip
    // gives.
    if (!MakeContentClip(TContentClip::DvPal, video, why)) GTEST_SKIP() << why.toStdString();
    const QByteArray before = Hash(video);
    TResult r = Cli({"run", "CreerScnByContenu", video});
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    EXPECT_EQ(r.Out,
              "En train de créer un fichier scn selon le contenu pour plans.avi\n" + video + "\n");
    TSceneList scenes;
    ASSERT_TRUE(ReadScnFile(ScnFilePath(video), scenes));
    std::vector<std::uint32_t> starts;
    for (int i = 0; i < scenes.Count(); ++i) starts.push_back(scenes.Scene(i).StartFrame);
    std::vector<std::uint32_t> expected{0};
    // The expected starts are frame 0, then each cut in kContentCuts.
    expected.insert(expected.end(), kContentCuts.begin(), kContentCuts.end());
    EXPECT_EQ(starts, expected);
    // The last scene must end at kContentFrames.
    EXPECT_EQ(scenes.Scene(scenes.Count() - 1).EndFrame, kContentFrames);
    // Making the scene file must not change the video.
    EXPECT_EQ(Hash(video), before);

    TClipSpec recipe;  // two minutes of PAL: long enough to be caught reading
    recipe.Recordings = {{std::nullopt, 3000}};
    recipe.DistinctPictures = 4;
    const QString longVideo = Path(QStringLiteral("long.avi"));
    std::string error;
    ASSERT_TRUE(MakeClip(recipe, longVideo.toStdString(), error)) << error;
    const QByteArray longHash = Hash(longVideo);
    // Files, hidden ones included, as they are before the run; the interrupted run must leave the
    // same list.
    const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QProcess process;
    Start(process, {"run", "CreerScnByContenu", longVideo});
    QByteArray out;
    // Waiting for the start text puts the signal after processing has begun.
    while (!out.contains("En train de") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("En train de")) << out.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    r = Finish(process);
    EXPECT_FALSE(r.Crashed);
    EXPECT_EQ(r.Status, 1);
    // An unchanged list means neither a scene file nor a temporary file was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
    EXPECT_EQ(Hash(longVideo), longHash);
}

}  // namespace
}  // namespace tavrel::test
