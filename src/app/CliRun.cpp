// tavrel-cli commands and tavrel-cli run: the catalogue and the engine over
// the files of the command line, as the main window runs them.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <optional>

#include "app/Cli.h"
#include "avi/AviFichier.h"
#include "avi/RiffAnalyser.h"
#include "commands/Catalogue.h"
#include "commands/CommandEngine.h"
#include "commands/MemoryFichierList.h"
#include "commands/RecordFactory.h"
#include "commands/ShellIntegration.h"
#include "framework/IniPreferencesMan.h"
#include "framework/OmbrixPreferences.h"
#include "framework/RegPreferencesMan.h"
#include "pipelines/FileAnalysis.h"
#include "pipelines/MediaServices.h"
#include "scenes/ProgramInfo.h"

namespace tavrel::cli {

namespace {

// --- What the desktop would do --------------------------------------------------------

// The RIFF report goes to the terminal.
class TCliHost : public TCatalogueHost {
  public:
    // The host keeps references to both streams, so they must outlive it; RunCommandList and
    // RunCommand build it from their own out and err.
    TCliHost(QTextStream& out, QTextStream& err) : m_out(out), m_err(err) {}
    // The analysis runs synchronously and prints the whole report to the terminal. Each failure is
    // counted, so a run whose report could not be made ends with status 1 even though the engine
    // saw the command through.
    bool ShowRiffReport(const QString& path) override {
        TRiffAnalyser analyser;
        const TRiffReport report =
            analyser.AnalyseFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
        if (report.OpenError) {
            ++m_failures;
            m_err << QStringLiteral("Erreur : le fichier %1 n'a pas pu être analysé : %2.")
                         .arg(path, QString::fromStdString(FileOpenErrorText(report.OpenError)))
                  << Qt::endl;
            return false;
        }
        // An empty report is a failure even when the file opened, because there is nothing to
        // print for it.
        if (report.Lines.empty()) {
            ++m_failures;
            m_err << QStringLiteral("Erreur : le fichier %1 n'a pas pu être analysé.").arg(path)
                  << Qt::endl;
            return false;
        }
        // The report ends without Qt::endl; the flush puts it on stdout before anything else the
        // run writes.
        m_out << QString::fromStdString(PlainTextOfReport(report.Lines));
        m_out.flush();
        return true;
    }
    // Reports that could not be made: the run did not do what was asked.
    int Failures() const { return m_failures; }

  private:
    QTextStream& m_out;
    QTextStream& m_err;
    // Read by RunCommand after the run: any value above zero makes the status 1.
    int m_failures = 0;
};

// Without a graphical session Qt cannot open documents itself: the desktop's
// opener does it.
class TCliShell : public TShell {
  public:
    // Qt's own opener is tried first; xdg-open is started only when that fails, with the local
    // path for a file URL and the full URL text otherwise.
    bool OpenUrl(const QUrl& url) override {
        if (TShell::OpenUrl(url)) return true;
        return StartProgram(QStringLiteral("xdg-open"),
                            {url.isLocalFile() ? url.toLocalFile() : url.toString()});
    }
};

// --- The user at a terminal --------------------------------------------------------------

enum class TAnswerMode { None, YesAll, NoAll, Ask };

// CRLF pairs are replaced first so that "a\r\nb" becomes "a\nb"; replacing lone CRs first would
// give "a\n\nb".
QString TerminalText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// What is typed for each answer at a question, in any case: one letter
// for the answers of one file, two for the answers to all, so that no
// reply means one thing at one question and another at the next ("t" or
// the "o" of "N&on à Tous" would). The whole caption is understood too.
QString ReplyKey(TAnswer answer) {
    // The keys are lower case; ParseReply lowers the reply, so "OT" and "ot" both mean Oui à Tous.
    switch (answer) {
        case TAnswer::Oui:
            return QStringLiteral("o");
        case TAnswer::Non:
            return QStringLiteral("n");
        case TAnswer::Annuler:
            return QStringLiteral("a");
        case TAnswer::NonATous:
            return QStringLiteral("nt");
        case TAnswer::OuiATous:
            return QStringLiteral("ot");
    }
    // Reached only for a value outside the five enumerators; the key is then empty.
    return {};
}

QString PlainCaption(TAnswer answer) {
    // The & marks a keyboard accelerator in the dialog caption: "N&on à Tous" becomes "Non à
    // Tous".
    return AnswerCaption(answer).remove(QLatin1Char('&'));
}

// "[o] Oui / [n] Non / [a] Annuler / [nt] Non à Tous / [ot] Oui à Tous",
// shown at every question.
QString ButtonsLine(TConfirmButtons buttons) {
    // The answers keep the order AnswersOf gives for these buttons, so the line matches the
    // dialog's buttons.
    QStringList parts;
    for (TAnswer answer : AnswersOf(buttons))
        parts << QStringLiteral("[%1] %2").arg(ReplyKey(answer), PlainCaption(answer));
    return parts.join(QStringLiteral(" / "));
}

// "o, n, a, nt ou ot".
QString AnswerKeys(TConfirmButtons buttons) {
    // takeLast needs at least one answer among the buttons; with the five answers this gives "o,
    // n, a, nt ou ot".
    QStringList keys;
    for (TAnswer answer : AnswersOf(buttons)) keys << ReplyKey(answer);
    const QString last = keys.takeLast();
    return keys.join(QStringLiteral(", ")) + QStringLiteral(" ou ") + last;
}

// The answer a reply stands for among the buttons offered; none for a
// reply that is not one of them.
std::optional<TAnswer> ParseReply(const QString& reply, TConfirmButtons buttons) {
    // simplified trims the reply and collapses its inner spaces, and lowering then folding à lets
    // "  Non  À tous " match the caption "Non à Tous", folded the same way below.
    QString text = reply.simplified().toLower();
    text.replace(QStringLiteral("à"), QStringLiteral("a"));
    for (TAnswer answer : AnswersOf(buttons)) {
        QString caption = PlainCaption(answer).toLower();
        caption.replace(QStringLiteral("à"), QStringLiteral("a"));
        // Only the buttons offered are tried, so a key that belongs to an answer not offered at
        // this question is rejected.
        if (text == ReplyKey(answer) || text == caption) return answer;
    }
    return std::nullopt;
}

class TCliUser : public TCommandUser {
  public:
    // Whether stderr is a terminal is checked once, here; it decides how SetProgress draws the
    // gauge for the whole run.
    TCliUser(TAnswerMode mode, TdmAction& dm, QTextStream& out, QTextStream& err)
        : m_mode(mode), m_dm(dm), m_out(out), m_err(err), m_stderrIsTerminal(isatty(2) != 0) {}

    int Errors() const { return m_errors; }
    int Unanswered() const { return m_unanswered; }
    bool Cancelled() const { return m_cancelled; }

    // In the non-interactive modes the question and the chosen answer are both printed, so a log
    // shows what was decided. With no mode given, the question is counted as unanswered and Non is
    // returned, so the file is left aside and the run ends with status 1.
    TAnswer Confirm(const QString& question, TConfirmButtons buttons) override {
        const QString text = TerminalText(question);
        switch (m_mode) {
            case TAnswerMode::YesAll:
                m_out << text << Qt::endl << QStringLiteral("→ Oui à Tous") << Qt::endl;
                return TAnswer::OuiATous;
            case TAnswerMode::NoAll:
                m_out << text << Qt::endl << QStringLiteral("→ Non à Tous") << Qt::endl;
                return TAnswer::NonATous;
            case TAnswerMode::None:
                ++m_unanswered;
                m_out << text << Qt::endl
                      << QStringLiteral(
                             "→ Sans réponse, ignoré (répondez avec --ask, --yes-all ou --no-all).")
                      << Qt::endl;
                return TAnswer::Non;
            case TAnswerMode::Ask:
                break;
        }
        // In --ask mode the question and its buttons are printed again after every reply that is
        // not understood, until one is.
        for (;;) {
            m_out << text << Qt::endl << ButtonsLine(buttons) << QStringLiteral(" ? ");
            m_out.flush();
            QString reply;
            if (!ReadReply(reply)) {
                // The end of the input, or Ctrl+C, closes the dialog without
                // a button.
                m_out << Qt::endl;
                m_cancelled = true;
                return TAnswer::Annuler;
            }
            if (const std::optional<TAnswer> answer = ParseReply(reply, buttons)) {
                // Typing Annuler counts as a cancel, just like closing the input: RunCommand then
                // starts no further pass and returns 1.
                if (*answer == TAnswer::Annuler) m_cancelled = true;
                m_out << QStringLiteral("→ ") << PlainCaption(*answer) << Qt::endl;
                return *answer;
            }
            m_out << QStringLiteral("Réponse non comprise : %1 (répondez %2).")
                         .arg(reply, AnswerKeys(buttons))
                  << Qt::endl;
        }
    }

    // The action object is told first; the time shift is then noted so that EndFichier can tell
    // whether the command changed it.
    void StartFichier(TAbstractListFichier* fichier, const QStringList&, int) override {
        m_dm.StartFichier(fichier);
        const TaviFichier* avi = AsAvi(fichier);
        m_shiftBefore = avi ? avi->TimeShift : 0;
    }
    void EndFichier(TAbstractListFichier* fichier, const QStringList&, int) override {
        m_dm.EndFichier(fichier);
        const TaviFichier* avi = AsAvi(fichier);
        // A line is printed only when the file's time shift changed during the command; an empty
        // shift text is shown as "aucun".
        if (avi && avi->TimeShift != m_shiftBefore)
            m_out << QStringLiteral("Décalage horaire affiché pour %1 : %2")
                         .arg(avi->ShortName, avi->TimeShiftText.isEmpty() ? QStringLiteral("aucun")
                                                                           : avi->TimeShiftText)
                  << Qt::endl;
    }
    // An open progress line is ended first, so the message does not start in the middle of the
    // gauge's "\r" line.
    void Message(const QString& message) override {
        EndProgressLine();
        m_out << TerminalText(message) << Qt::endl;
    }
    // Every error is counted, which makes the status 1. out is flushed first so that earlier
    // output appears before the error on a shared terminal.
    void Error(const QString& message, TErrorType type) override {
        ++m_errors;
        EndProgressLine();
        m_out.flush();
        // The dialog's "Le fichier courant a été interrompu." says nothing
        // more here: the next line shows the run going on.
        QString text = TerminalText(message);
        // Only an error of type etAllError gets this extra sentence.
        if (type == etAllError) text += QStringLiteral(" La commande va être interrompue.");
        // Most error texts of the catalogue say "Erreur pendant ..." already.
        const bool saysError = text.startsWith(QLatin1String("Erreur")) ||
                               text.startsWith(QLatin1String("Une erreur"));
        // A text that already starts with "Erreur" or "Une erreur" is printed as it is; any other
        // gets the "Erreur : " prefix.
        m_err << (saysError ? QString() : QStringLiteral("Erreur : ")) << text << Qt::endl;
    }
    // Each file starts with its own maximum, a fresh clock and no percent shown yet.
    void StartProgress(int max) override {
        m_progressMax = max;
        m_lastPercent = -1;
        m_clock.start();
        m_lastShown = -1000;
        // Each file starts from an empty gauge, whatever its first poll reads.
        SetProgress(0);
    }
    // On a terminal, one line rewritten in place, a few times a second at
    // most; in a log, a line at each tenth reached. Either way the first
    // position and the end of a file are shown.
    void SetProgress(int position) override {
        // With no maximum (none started yet, or zeroed by EndProgress) nothing is drawn, which
        // also avoids a division by zero.
        if (m_progressMax <= 0) return;
        // The product is computed in 64 bits so that a large position cannot overflow; for example
        // 250 of 1000 gives 25. The clamp keeps a negative position, or one past the maximum,
        // within 0 to 100.
        const int percent =
            static_cast<int>(std::clamp<qint64>(qint64(position) * 100 / m_progressMax, 0, 100));
        // A percent equal to the last one drawn is never drawn again.
        if (percent == m_lastPercent) return;
        if (m_stderrIsTerminal) {
            const qint64 now = m_clock.elapsed();
            // On a terminal a new percent is skipped if the last one was drawn under 100 ms ago,
            // except for the first percent of a file and for 100.
            if (m_lastPercent >= 0 && percent < 100 && now - m_lastShown < 100) return;
            m_lastShown = now;
            // "\r" goes back to the start of the line, and the width of 3 keeps " 5 %" as long as
            // "100 %", so the new text covers the old one completely.
            m_err << QStringLiteral("\rProgression : %1 %").arg(percent, 3);
            m_err.flush();
            m_lineOpen = true;
        } else {
            // In a log a line is written only when the tens digit changes: after 9, 12 is written
            // and 18 is skipped. The first percent and 100 are always written.
            if (m_lastPercent >= 0 && percent < 100 && percent / 10 == m_lastPercent / 10) return;
            m_err << QStringLiteral("Progression : %1 %").arg(percent) << Qt::endl;
        }
        m_lastPercent = percent;
    }
    // Setting the maximum to zero makes any later SetProgress call a no-op until the next
    // StartProgress.
    void EndProgress() override {
        EndProgressLine();
        m_progressMax = 0;
    }

  private:
    // One line of the standard input; false at its end or when Ctrl+C was
    // pressed meanwhile (the wait looks at the flag between short polls).
    bool ReadReply(QString& reply) {
        // Bytes are read in blocks into m_input and handed out one line per call; anything typed
        // ahead stays in the buffer for the next question.
        for (;;) {
            const std::size_t eol = m_input.find('\n');
            if (eol != std::string::npos) {
                reply = QString::fromLocal8Bit(m_input.data(), static_cast<qsizetype>(eol));
                m_input.erase(0, eol + 1);
                // A reply typed with a CRLF ending loses its CR, so "o\r" still matches "o".
                if (reply.endsWith(QLatin1Char('\r'))) reply.chop(1);
                return true;
            }
            // After the end of the input, a last line without a newline is still returned once;
            // the call after that returns false.
            if (m_inputEnded) {
                if (m_input.empty()) return false;
                reply =
                    QString::fromLocal8Bit(m_input.data(), static_cast<qsizetype>(m_input.size()));
                m_input.clear();
                return true;
            }
            // The flag is checked before each wait of at most 100 ms, so Ctrl+C ends a pending
            // question within about that time.
            if (InterruptRequested()) return false;
            pollfd fd{0, POLLIN, 0};
            const int ready = ::poll(&fd, 1, 100);
            // EINTR, as raised when the signal arrives during the wait, is not an error: the loop
            // goes back to check the flag.
            if (ready < 0 && errno != EINTR) return false;
            // A timeout, or an EINTR, returns to the top of the loop, where the flag is checked.
            if (ready <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(0, chunk, sizeof chunk);
            // A read of zero bytes is the end of the input; any read error other than EINTR is
            // treated the same way.
            if (n > 0)
                m_input.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                m_inputEnded = true;
        }
    }

    // The line is ended only when the terminal gauge left one open; in a log every progress line
    // already ends itself.
    void EndProgressLine() {
        if (!m_lineOpen) return;
        m_err << Qt::endl;
        m_lineOpen = false;
    }

    TAnswerMode m_mode;
    TdmAction& m_dm;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_stderrIsTerminal;
    int m_errors = 0;
    int m_unanswered = 0;
    bool m_cancelled = false;
    // The file's time shift when StartFichier ran, compared in EndFichier.
    double m_shiftBefore = 0;
    int m_progressMax = 0;
    int m_lastPercent = -1;
    // Time on m_clock when a terminal percent was last drawn; used only by the 100 ms throttle.
    qint64 m_lastShown = 0;
    bool m_lineOpen = false;
    QElapsedTimer m_clock;
    // Bytes read from standard input but not yet returned as a reply.
    std::string m_input;
    bool m_inputEnded = false;
};

// --- Arguments --------------------------------------------------------------------------

struct TRunArguments {
    // Set by -h or --help anywhere before "--"; RunCommand then prints the help and runs nothing.
    bool Help = false;
    QString Command;
    // Kept optional, so that an empty --param value is told apart from no --param at all.
    std::optional<QString> Param;
    TAnswerMode Mode = TAnswerMode::None;
    // The raw CLE=VALEUR texts; PrepareSettings splits and checks them after the preferences are
    // loaded.
    QStringList Sets;
    QStringList Files;
};

// Printed after every usage error of run, below the error text.
const char* const kRunUsage =
    "Utilisation : tavrel-cli run COMMANDE [--param VALEUR] [--yes-all | --no-all | --ask]\n"
    "                         [--set CLE=VALEUR]... [--] FICHIER...\n";

// Parses the arguments of run; an error text for a usage error.
QString ParseRunArguments(const QStringList& args, TRunArguments& parsed) {
    // modeGiven lets the same mode be repeated ("--ask --ask") but rejects two different ones
    // ("--ask --yes-all").
    bool modeGiven = false;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // -h is taken for help even after the command or a file name; once "--" has been seen it
        // is a file name.
        if (!optionsDone && arg == QLatin1String("-h")) {
            parsed.Help = true;
            continue;
        }
        // Before "--", any argument starting with two dashes is an option; an argument with a
        // single dash other than -h counts as the command or a file.
        if (!optionsDone && arg.startsWith(QLatin1String("--"))) {
            if (arg == QLatin1String("--")) {
                optionsDone = true;
                continue;
            }
            // The lambda takes the next argument as the option's value and moves i past it; it
            // fails when the option is the last argument.
            const auto value = [&](QString& out) {
                if (i + 1 >= args.size()) return false;
                out = args[++i];
                return true;
            };
            // Only file names may be other bytes than UTF-8 (they are
            // reported with their file); a value cannot.
            if (i + 1 < args.size() && ShownArgument(args[i + 1]) != args[i + 1] &&
                (arg == QLatin1String("--param") || arg == QLatin1String("--set")))
                return QStringLiteral("%1 : « %2 » n'est pas écrit en UTF-8.")
                    .arg(arg, ShownArgument(args[i + 1]));
            TAnswerMode mode = TAnswerMode::None;
            if (arg == QLatin1String("--help")) {
                parsed.Help = true;
                continue;
            }
            if (arg == QLatin1String("--param")) {
                QString v;
                if (!value(v)) return QStringLiteral("--param demande une valeur.");
                // --param may appear only once; --set, below, may repeat.
                if (parsed.Param) return QStringLiteral("--param ne peut être donné qu'une fois.");
                parsed.Param = v;
                continue;
            }
            if (arg == QLatin1String("--set")) {
                QString v;
                if (!value(v)) return QStringLiteral("--set demande CLE=VALEUR.");
                parsed.Sets << v;
                continue;
            }
            if (arg == QLatin1String("--yes-all"))
                mode = TAnswerMode::YesAll;
            else if (arg == QLatin1String("--no-all"))
                mode = TAnswerMode::NoAll;
            else if (arg == QLatin1String("--ask"))
                mode = TAnswerMode::Ask;
            else
                return QStringLiteral("Option inconnue : %1").arg(arg);
            if (modeGiven && parsed.Mode != mode)
                return QStringLiteral("--yes-all, --no-all et --ask s'excluent.");
            modeGiven = true;
            parsed.Mode = mode;
            continue;
        }
        // The first argument that is not an option is the command and every later one is a file;
        // after "--", even "--x" goes to one of these two.
        if (parsed.Command.isEmpty())
            parsed.Command = arg;
        else
            parsed.Files << arg;
    }
    // A help request is honoured even without a command.
    if (parsed.Help) return {};
    if (parsed.Command.isEmpty()) return QStringLiteral("Indiquez la commande à lancer.");
    return {};
}

// The commands whose dialog gives them a value.
bool NeedsParam(const QString& name) {
    // The match ignores case, so "decalagehoraire" needs a value as well.
    static const QStringList names = {
        QStringLiteral("DecalageHoraire"),    QStringLiteral("DecalerHoraire"),
        QStringLiteral("ModifierCodec"),      QStringLiteral("FrequenceVideo"),
        QStringLiteral("IntroduireDatecode"), QStringLiteral("CreerScnByIntervalle")};
    return names.contains(name, Qt::CaseInsensitive);
}

// The expected type, in French, for the invalid-value message of PrepareSettings.
QString TypeName(TSettingType type) {
    switch (type) {
        case TSettingType::Text:
            return QStringLiteral("un texte");
        case TSettingType::Integer:
            return QStringLiteral("un nombre entier");
        case TSettingType::Double:
            return QStringLiteral("un nombre");
        case TSettingType::Boolean:
            return QStringLiteral("true ou false");
    }
    return {};
}

// --- The preferences of the desktop program ---------------------------------------------

void ReadSection(TPreferencesMan& store, TSettings& settings) {
    // A store without this section leaves the settings as they are.
    if (!store.OpenKey(QString::fromLatin1(kPreferencesSection), false)) return;
    // Only the declared settings are read, each with the reader for its type; a key the store
    // lacks, or cannot read, keeps its current value.
    for (const TSettingDeclaration& d : SettingDeclarations()) {
        const QString key = QLatin1String(d.Key);
        switch (d.Type) {
            case TSettingType::Text: {
                QString value;
                if (store.ReadString(key, value)) settings.Set(key, value);
                break;
            }
            case TSettingType::Integer: {
                std::int32_t value = 0;
                if (store.ReadInteger(key, value)) settings.Set(key, value);
                break;
            }
            case TSettingType::Double: {
                double value = 0;
                if (store.ReadFloat(key, value)) settings.Set(key, value);
                break;
            }
            case TSettingType::Boolean: {
                bool value = false;
                if (store.ReadBool(key, value)) settings.Set(key, value);
                break;
            }
        }
    }
    store.CloseKey();
}

// The record of the file of a path given on the command line; null, with
// the reason on err, for what cannot be read.
TFichierPtr RecordOf(TRecordFactory& factory, const QString& file, QTextStream& err) {
    QString unreadable = UnreadableFileText(file);
    if (!unreadable.isEmpty()) {
        // After "Erreur : " the sentence goes on in lower case.
        unreadable[0] = unreadable[0].toLower();
        err << QStringLiteral("Erreur : ") << unreadable << Qt::endl;
        return nullptr;
    }
    // The record is built from the absolute path, so it does not depend on the current directory.
    return factory.Create(QFileInfo(file).absoluteFilePath());
}

// Settings from the store and the --set options; an error text for a usage
// error.
QString PrepareSettings(const QStringList& sets, TSettings& settings) {
    // The saved preferences are loaded first, so each --set overrides them for this run only.
    LoadDesktopPreferences(settings);
    for (const QString& set : sets) {
        // A missing "=" (index -1) and an empty key as in "=5" (index 0) are both rejected. The
        // value may be empty or contain more "=": "a=b=c" gives the key a and the value "b=c".
        const qsizetype eq = set.indexOf(QLatin1Char('='));
        if (eq <= 0) return QStringLiteral("--set demande CLE=VALEUR : %1").arg(set);
        // Spaces around the key are trimmed; the value is kept exactly as typed.
        const QString key = set.left(eq).trimmed();
        const QString value = set.mid(eq + 1);
        // An unknown key is caught before SetFromText, so it gets its own message instead of an
        // invalid-value one.
        const TSettingDeclaration* d = FindSettingDeclaration(key);
        if (!d) return QStringLiteral("Réglage inconnu : %1").arg(key);
        if (!settings.SetFromText(key, value))
            return QStringLiteral("Valeur invalide pour le réglage %1 : « %2 » (%3 attendu).")
                .arg(QLatin1String(d->Key), value, TypeName(d->Type));
    }
    return {};
}

}  // namespace

const char* const kRunHelp =
    "Utilisation : tavrel-cli run COMMANDE [OPTIONS] [--] FICHIER...\n"
    "Lance une commande du catalogue (tavrel-cli commands les liste) sur les fichiers,\n"
    "comme la fenêtre principale la lance sur les fichiers sélectionnés.\n"
    "\n"
    "Options de run :\n"
    "  --param VALEUR    la valeur que la fenêtre de la commande demanderait : décalage\n"
    "                    (DecalageHoraire, DecalerHoraire), codec (ModifierCodec),\n"
    "                    fréquence (FrequenceVideo), datecode (IntroduireDatecode),\n"
    "                    intervalle en secondes (CreerScnByIntervalle)\n"
    "  --yes-all         répond « Oui à Tous » à toutes les confirmations\n"
    "  --no-all          répond « Non à Tous » à toutes les confirmations\n"
    "  --ask             pose chaque question sur le terminal\n"
    "  --set CLE=VALEUR  change un réglage pour cette fois (répétable) ; sinon les\n"
    "                    réglages sont ceux enregistrés par Tavrel\n"
    "  --                tout ce qui suit est un fichier\n"
    "Sans --yes-all, --no-all ni --ask, un fichier qui demande une confirmation est\n"
    "laissé de côté (statut 1).\n"
    "\n"
    "Réponses aux questions (--ask), en majuscules ou en minuscules :\n"
    "  o  Oui          n  Non          a  Annuler\n"
    "  nt Non à Tous   ot Oui à Tous   (pour plusieurs fichiers)\n"
    "La liste des réponses possibles est rappelée à chaque question.\n";

// --- Preferences ---------------------------------------------------------------------------

QString LoadDesktopPreferences(TSettings& settings) {
    // The title is set before DetectMode, which then looks for the store that belongs to this
    // product.
    TOmbrixPreferences prefs;
    prefs.SetTitre(QString::fromLatin1(kProductName));
    QString where;
    // Three cases: a portable ini file, the per-user store, or no saved settings at all, in which
    // case nothing is read and where stays empty.
    switch (prefs.DetectMode()) {
        case TSavePreferences::spPortable: {
            // Read from a copy: this tool never writes the desktop's settings.
            QTemporaryDir temp;
            const QString copy = temp.filePath(QStringLiteral("prefs.ini"));
            // If the temporary folder cannot be made or the copy fails, nothing is read and the
            // returned name stays empty.
            if (temp.isValid() && QFile::copy(prefs.IniFileName(), copy)) {
                TIniPreferencesMan ini(copy);
                ReadSection(ini, settings);
                where = prefs.IniFileName();
            }
            break;
        }
        case TSavePreferences::spRegistre: {
            // The store is opened only to be read; when it cannot be opened, nothing is read and
            // where stays empty.
            TRegPreferencesMan reg(prefs.UserStoreFileName(), false);
            if (reg.IsOpen()) {
                ReadSection(reg, settings);
                where = prefs.UserStoreFileName();
            }
            break;
        }
        case TSavePreferences::spNone:
            break;
    }
    // The desktop program finds the image grabber the same way.
    const QString imagette = settings.Get(keys::FichierImagette);
    // The grabber setting is replaced only when it is empty or does not name an existing file, and
    // only when a sibling program named Imagette is found.
    if (imagette.isEmpty() || !QFileInfo(imagette).isFile()) {
        const QString sibling = TOmbrixPreferences::SiblingExeName(QStringLiteral("Imagette"));
        if (!sibling.isEmpty()) settings.Set(keys::FichierImagette, sibling);
    }
    return where;
}

// --- tavrel-cli commands [FICHIER] -------------------------------------------------------

int RunCommandList(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Zero arguments list the whole catalogue and one argument describes the commands for that
    // file; two or more are a usage error.
    if (args.size() > 1) {
        err << QStringLiteral("commands : un seul fichier à la fois.") << Qt::endl;
        return 2;
    }
    TSettings settings;
    LoadDesktopPreferences(settings);
    TCliHost host(out, err);
    TdmAction dm(host, settings, GstMediaServices());
    TGstMediaAnalyser analyser;
    TMediaRecordFactory factory(analyser, settings);
    TFichierPtr record;
    // When a file is given but cannot be read, the reason is printed by RecordOf and the status is
    // 1.
    if (!args.isEmpty()) {
        record = RecordOf(factory, args.first(), err);
        if (!record) return 1;
    }
    // The user answers nothing here: any question a command condition asks is counted as
    // unanswered and gets Non, and this listing ignores that count.
    TCliUser user(TAnswerMode::None, dm, out, err);
    TCommandEngine engine(user, factory);
    for (const auto& command : dm.cl().Commands()) {
        // Names are padded to 22 columns so the captions line up; a longer name is not cut, it
        // only pushes its line out of alignment.
        const QString name = command->Name.leftJustified(22);
        // A command this version cannot carry out is never offered as if it
        // could: it would only end in an error.
        const bool available = dm.Available(*command);
        if (!record) {
            out << name << QLatin1Char(' ') << command->Caption;
            if (!available) out << QStringLiteral("  (pas encore disponible)");
            out << Qt::endl;
            continue;
        }
        bool visible = true;
        bool enabled = true;
        command->FileCondition(record.get(), visible, enabled);
        // A command with its own condition is hidden and disabled when the engine's check fails; a
        // command without one is always allowed.
        const bool allowed = !command->OnCommandCondition || command->CommandCondition(engine);
        visible = visible && allowed;
        enabled = enabled && allowed;
        // An unavailable command reads "indisponible" whatever the file condition says; otherwise
        // the state is "active" or "inactive".
        const QString state = !available ? QStringLiteral("indisponible")
                              : enabled  ? QStringLiteral("active")
                                         : QStringLiteral("inactive");
        out << name << QLatin1Char(' ')
            << (visible ? QStringLiteral("visible") : QStringLiteral("masquée")).leftJustified(8)
            << QLatin1Char(' ') << state.leftJustified(12) << QLatin1Char(' ') << command->Caption
            << Qt::endl;
    }
    return 0;
}

// --- tavrel-cli run ---------------------------------------------------------------------------

int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    // Every usage check (arguments, settings, command, value, file count) comes before any file is
    // read, so a usage error always returns 2 and touches no file.
    TRunArguments parsed;
    if (const QString usage = ParseRunArguments(args, parsed); !usage.isEmpty()) {
        err << usage << Qt::endl << kRunUsage;
        return 2;
    }
    if (parsed.Help) {
        out << kRunHelp;
        return 0;
    }
    TSettings settings;
    if (const QString usage = PrepareSettings(parsed.Sets, settings); !usage.isEmpty()) {
        err << usage << Qt::endl;
        return 2;
    }

    TCliHost host(out, err);
    TdmAction dm(host, settings, GstMediaServices());
    // The command is looked up by its name; an unknown name is a usage error.
    tAbstractCmd* cmd = dm.Find(parsed.Command);
    if (!cmd) {
        err << QStringLiteral("Commande inconnue : %1 (tavrel-cli commands les liste).")
                   .arg(ShownArgument(parsed.Command))
            << Qt::endl;
        return 2;
    }
    // Said once, before any question or file: each file would only fail.
    if (!dm.Available(*cmd)) {
        err << QStringLiteral(
                   "Erreur : la commande « %1 » (%2) n'est pas encore disponible dans "
                   "cette version ; aucun fichier n'a été traité.")
                   .arg(cmd->Caption, cmd->Name)
            << Qt::endl;
        return 1;
    }
    QStringList params;
    // A command that needs a value takes --param first; CreerScnByIntervalle can fall back to the
    // interval setting; any other command without --param is a usage error.
    if (NeedsParam(cmd->Name)) {
        if (parsed.Param) {
            params << *parsed.Param;
        } else if (cmd->Name == QLatin1String("CreerScnByIntervalle")) {
            // The interval dialog starts with the setting.
            params << QString::number(settings.Get(keys::Intervalle));
        } else {
            err << QStringLiteral("La commande %1 demande une valeur : --param VALEUR.")
                       .arg(cmd->Name)
                << Qt::endl;
            return 2;
        }
    } else if (parsed.Param) {
        err << QStringLiteral("La commande %1 ne prend pas de valeur (--param).").arg(cmd->Name)
            << Qt::endl;
        return 2;
    }
    // A command whose Nombre is fnNone runs without files; any other needs at least one.
    if (cmd->Nombre != fnNone && parsed.Files.isEmpty()) {
        err << QStringLiteral("Indiquez au moins un fichier.") << Qt::endl << kRunUsage;
        return 2;
    }

    // Nothing the run does may start a program of the desktop by surprise:
    // the shell is the command line's.
    TCliShell shell;
    SetDefaultShell(&shell);
    struct TShellReset {
        ~TShellReset() { SetDefaultShell(nullptr); }
    } shellReset;

    bool failed = false;
    TGstMediaAnalyser analyser;
    TMediaRecordFactory factory(analyser, settings);
    TMemoryFichierList list;
    for (const QString& file : parsed.Files) {
        // An unreadable file is reported and left out of the list; the run goes on with the others
        // but ends with status 1.
        TFichierPtr record = RecordOf(factory, file, err);
        if (!record) {
            failed = true;
            continue;
        }
        bool visible = true;
        bool enabled = true;
        cmd->FileCondition(record.get(), visible, enabled);
        // A file the command does not apply to is reported and makes the status 1, but it is still
        // added and selected like the others.
        if (!enabled) {
            err << QStringLiteral("%1 : la commande « %2 » ne s'applique pas à ce fichier.")
                       .arg(record->FullName, cmd->Caption)
                << Qt::endl;
            failed = true;
        }
        list.Add(record);
        // Each record is selected as it is added, just as if the user had selected it in the
        // window.
        list.SetSelected(list.Count() - 1, true);
    }
    // Every file was unreadable: nothing is run, with status 1. A command with Nombre fnNone still
    // runs on an empty list.
    if (list.Count() == 0 && cmd->Nombre != fnNone) return 1;

    TCliUser user(parsed.Mode, dm, out, err);
    TCommandEngine engine(user, factory);
    engine.SetSourceList(&list);
    engine.SetDestList(&list);
    // Ctrl+C only sets the flag from here until RunCommand returns, when the previous handler is
    // put back.
    TInterruptHandler interruptHandler;

    // A command on the active file runs once for each file, as if each in
    // turn were the active one.
    QList<int> focuses;
    // With fnSingle the command runs once per file, focus 0, 1, 2 for three files; any other kind
    // runs once with focus 0 over all the selected files.
    if (cmd->Nombre == fnSingle) {
        for (int i = 0; i < list.Count(); ++i) focuses << i;
    } else {
        focuses << 0;
    }
    bool interrupted = false;
    for (int focus : focuses) {
        // After an interrupt or a cancel, no further pass starts.
        if (interrupted || user.Cancelled()) break;
        list.SetFocused(focus);
        // ExecuteCommand only starts the work; Started means a worker is running it, and the loop
        // below waits for it to finish.
        const TExecuteResult result = engine.ExecuteCommand(*cmd, params);
        // ConditionFalse means the engine refused the command; the message points to the settings
        // and the remaining passes are dropped.
        if (result == TExecuteResult::ConditionFalse) {
            err << QStringLiteral("La commande « %1 » n'est pas disponible (voir les réglages).")
                       .arg(cmd->Caption)
                << Qt::endl;
            failed = true;
            break;
        }
        if (result != TExecuteResult::Started) {
            failed = true;
            break;
        }
        // The wait runs in slices of 100 ms so the flag is checked between them. InterruptAll is
        // asked only once, and the loop then keeps waiting until the worker has actually stopped.
        while (!engine.WaitUntilIdle(100)) {
            if (InterruptRequested() && !interrupted) {
                interrupted = true;
                // The worker may be writing to the error stream: this thread
                // writes past it, in one call.
                static const char notice[] = "\nInterruption demandée.\n";
                // A single write() on descriptor 2 goes past the err QTextStream that the worker
                // may be writing to.
                [[maybe_unused]] const ssize_t written = ::write(2, notice, sizeof notice - 1);
                engine.InterruptAll();
            }
        }
        // A Ctrl+C pressed during the last slice, which ended idle, still counts as an interrupt.
        if (InterruptRequested()) interrupted = true;
    }

    // The full name of every record in the list is printed after the run, whatever the outcome.
    for (int i = 0; i < list.Count(); ++i) out << list.Item(i)->FullName << Qt::endl;
    out.flush();
    err.flush();
    // The status is 0 only when no file was skipped, nothing was interrupted, cancelled or left
    // unanswered, and neither the engine nor the RIFF host reported any error.
    if (failed || interrupted || user.Errors() > 0 || user.Unanswered() > 0 || user.Cancelled() ||
        host.Failures() > 0)
        return 1;
    return 0;
}

}  // namespace tavrel::cli
