// tavrel-cli: the program's catalogue and engine without a window.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/Cli.h"
#include "filters/gst/OwnElements.h"
#include "framework/ProductInfo.h"

namespace {

// The general usage goes to the error stream when arguments are missing or the command is unknown,
// and to the output stream with --help.
const char* const kUsage =
    "Utilisation : tavrel-cli COMMANDE [ARGUMENTS]\n"
    "              tavrel-cli COMMANDE --help\n"
    "              tavrel-cli --help | --version\n"
    "\n"
    "Commandes :\n"
    "  info FICHIER...     affiche ce que Tavrel sait de chaque fichier\n"
    "  riff FICHIER        affiche la structure RIFF d'un fichier AVI\n"
    "  demo [DOSSIER]      écrit un clip DV de démonstration et affiche son chemin\n"
    "  commands [FICHIER]  liste les commandes (et celles offertes pour le fichier)\n"
    "  run COMMANDE [OPTIONS] FICHIER...\n"
    "                      lance une commande sur les fichiers\n";

// Appended to the usage with no arguments and with --help; it lists the three exit statuses that
// main and every subcommand return.
const char* const kStatusHelp =
    "\n"
    "Statut de sortie :\n"
    "  0  tout ce qui était demandé a été fait\n"
    "  1  un fichier au moins n'a pas été traité : introuvable, illisible, refusé par la\n"
    "     commande, en erreur, question restée sans réponse, Annuler, commande pas encore\n"
    "     disponible, ou interruption par Ctrl+C\n"
    "  2  erreur d'utilisation : commande, option, réglage ou valeur inconnus, argument\n"
    "     manquant\n"
    "\n"
    "Ctrl+C arrête la commande entre deux étapes, jamais au milieu d'une écriture : un\n"
    "fichier en cours de création n'est pas mis en place et l'ancien éventuel est conservé.\n"
    "Variable d'environnement : TAVREL_DEBUG=1 laisse passer les messages de GLib, de\n"
    "GStreamer et de Qt, cachés sinon.\n";

const char* const kInfoHelp =
    "Utilisation : tavrel-cli info FICHIER...\n"
    "Affiche, pour chaque fichier, les champs de sa fiche et les lignes du panneau\n"
    "d'information.\n";
const char* const kRiffHelp =
    "Utilisation : tavrel-cli riff FICHIER\n"
    "Affiche le rapport de la structure RIFF du fichier, en texte.\n";
const char* const kDemoHelp =
    "Utilisation : tavrel-cli demo [DOSSIER]\n"
    "Écrit tavrel-demo.avi (DV type 2, PAL 4:3, deux enregistrements) dans le dossier,\n"
    "le dossier courant par défaut, et affiche son chemin.\n";
const char* const kCommandsHelp =
    "Utilisation : tavrel-cli commands [FICHIER]\n"
    "Liste les commandes du catalogue et leur titre ; celles que cette version ne sait\n"
    "pas encore faire sont marquées « pas encore disponible ». Avec un fichier : si\n"
    "chaque commande est visible (ou masquée) et active (ou inactive, ou indisponible)\n"
    "pour lui.\n";

// Both the long and the short form are accepted wherever this is used.
bool IsHelp(const QString& arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// A null result for an unknown command lets "tavrel-cli xyz --help" fall through to the
// unknown-command message and status 2.
const char* HelpOf(const QString& command) {
    if (command == QLatin1String("info")) return kInfoHelp;
    if (command == QLatin1String("riff")) return kRiffHelp;
    if (command == QLatin1String("demo")) return kDemoHelp;
    if (command == QLatin1String("commands")) return kCommandsHelp;
    if (command == QLatin1String("run")) return tavrel::cli::kRunHelp;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any library has had a chance to speak.
    tavrel::cli::InstallQuietLibraries();
    // The commands that draw text into pictures (Incruster) need the fonts
    // of a graphical application; a terminal has no screen, so the one that
    // runs commands draws off screen.
    const bool runs = argc > 1 && std::strcmp(argv[1], "run") == 0;
    // QT_QPA_PLATFORM is read when QGuiApplication is constructed, so it must be set before the
    // next line runs.
    if (runs) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Only run needs a graphical application; every other subcommand, and the help and version
    // paths, use the plain core application.
    std::unique_ptr<QCoreApplication> app = runs ? std::make_unique<QGuiApplication>(argc, argv)
                                                 : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrel"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Not QCoreApplication::arguments(): its decoding loses the names that
    // are not UTF-8.
    QStringList args = tavrel::cli::ArgumentsOf(argc, argv);
    // With no arguments at all, the usage and status help go to err and the status is 2, a usage
    // error.
    if (args.isEmpty()) {
        err << kUsage << kStatusHelp;
        return 2;
    }
    // Only the first argument is looked at here: "tavrel-cli --help" prints the general usage
    // followed by the help of run.
    if (IsHelp(args.first())) {
        out << kUsage << QStringLiteral("\n") << tavrel::cli::kRunHelp << kStatusHelp;
        return 0;
    }
    // --version is recognised only in first position; anywhere else it is an argument of the
    // command.
    if (args.first() == QLatin1String("--version")) {
        out << QStringLiteral("tavrel-cli (%1) %2")
                   .arg(tavrel::ProductName(), tavrel::ProductVersion())
            << Qt::endl;
        return 0;
    }
    // Once the command is taken off, args holds only the command's own arguments.
    const QString command = args.takeFirst();
    // A subcommand's help is printed only when --help or -h is its sole argument. In "info -h
    // a.avi", -h is passed on to info as a file name. This check comes before GStreamer starts, so
    // help works even when that fails.
    if (const char* help = HelpOf(command); help && args.size() == 1 && IsHelp(args.first())) {
        out << help;
        return 0;
    }
    // Every subcommand past this point needs the GStreamer elements registered; a failure is not a
    // usage error, so the status is 1.
    if (!tavrel::RegisterOwnElements()) {
        err << "Impossible d'initialiser GStreamer." << Qt::endl;
        return 1;
    }
    if (command == QLatin1String("info")) {
        // Each subcommand's argument count is checked here; a wrong count is a usage error with
        // status 2.
        if (args.isEmpty()) {
            err << "info : indiquez au moins un fichier." << Qt::endl;
            return 2;
        }
        return tavrel::cli::RunInfo(args, out, err);
    }
    if (command == QLatin1String("riff")) {
        if (args.size() != 1) {
            err << "riff : indiquez un fichier." << Qt::endl;
            return 2;
        }
        // riff takes exactly one file: both zero and two arguments give the same message.
        return tavrel::cli::RunRiff(args.first(), out, err);
    }
    if (command == QLatin1String("demo")) {
        if (args.size() > 1) {
            err << "demo : indiquez au plus un dossier." << Qt::endl;
            return 2;
        }
        // args.value(0) gives an empty string when no folder was given, which RunDemo treats as
        // the current directory.
        return tavrel::cli::RunDemo(args.value(0), out, err);
    }
    // commands and run check their own arguments and return their own statuses.
    if (command == QLatin1String("commands")) return tavrel::cli::RunCommandList(args, out, err);
    if (command == QLatin1String("run")) return tavrel::cli::RunCommand(args, out, err);
    // ShownArgument removes the non-UTF-8 marker, so a command typed with other bytes is shown in
    // its \xNN form.
    err << QStringLiteral("Commande inconnue : %1").arg(tavrel::cli::ShownArgument(command))
        << Qt::endl
        << kUsage;
    return 2;
}
