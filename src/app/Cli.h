#pragma once
// The subcommands of tavrel-cli. Each returns the process exit status.

#include <signal.h>

#include <QStringList>
#include <QTextStream>

namespace tavrel {
class TSettings;
}

namespace tavrel::cli {

// --- The process (CliProcess.cpp) -------------------------------------------------------------

// The arguments after the program's name, as the file system names them.
// Qt cannot hold a name whose bytes are not UTF-8 (each such byte would
// become U+FFFD and name another file, or none): such an argument becomes a
// marker that names no file and says what it was.
QStringList ArgumentsOf(int argc, char** argv);
// An argument as the user typed it, for messages.
QString ShownArgument(const QString& argument);
// Why the file an argument names cannot be read, as a French sentence ("Le
// fichier X est introuvable.", "Impossible d'ouvrir le fichier X : accès
// refusé."); empty for a regular file that opens for reading.
QString UnreadableFileText(const QString& argument);

// Keeps what GLib, GStreamer and Qt print for their developers (criticals,
// warnings, English notices) off the terminal, unless the environment
// variable TAVREL_DEBUG is set (and not "0"). Call first thing in main().
void InstallQuietLibraries();

// Ctrl+C sets a flag for as long as the handler lives, instead of killing
// the process in the middle of a write: the work polls InterruptRequested()
// and stops cleanly.
class TInterruptHandler {
  public:
    TInterruptHandler();
    ~TInterruptHandler();
    TInterruptHandler(const TInterruptHandler&) = delete;
    TInterruptHandler& operator=(const TInterruptHandler&) = delete;

  private:
    struct sigaction m_previous {};
};
bool InterruptRequested();

// --- The subcommands --------------------------------------------------------------------------

int RunInfo(const QStringList& files, QTextStream& out, QTextStream& err);
int RunRiff(const QString& file, QTextStream& out, QTextStream& err);
int RunDemo(const QString& folder, QTextStream& out, QTextStream& err);

// commands [FICHIER]: the catalogue's commands and their captions; with a
// file, whether each is shown and offered for it.
int RunCommandList(const QStringList& args, QTextStream& out, QTextStream& err);
// run COMMANDE [--param V] [--yes-all | --no-all | --ask] [--set CLE=V]... FICHIER...
int RunCommand(const QStringList& args, QTextStream& out, QTextStream& err);
// The help of run: its options, the answers at a question.
extern const char* const kRunHelp;

// The key of the preferences store under which the desktop program keeps
// the settings of its main window.
inline constexpr const char* kPreferencesSection = "UIForm";
// Reads the settings the desktop program saved (its ini file beside the
// program when there is one, else its per-user store), without writing
// anything; returns the file read, empty when there was none.
QString LoadDesktopPreferences(TSettings& settings);

}  // namespace tavrel::cli
