// What the subcommands of tavrel-cli share about the process they run in:
// the arguments as the file system names them, the files they are given,
// Ctrl+C, and the libraries' own messages.
#include <glib.h>
#include <signal.h>

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/Cli.h"
#include "avi/RiffSource.h"

namespace tavrel::cli {

namespace {

// --- Arguments ---------------------------------------------------------------------------------

// A name that is not UTF-8 is carried in a QString as this character (which
// no file name can hold) followed by the bytes shown as text.
constexpr QChar kUndecodableMark = QChar(0);

// The name as a user recognises it: its UTF-8 parts as they read, every
// other byte (and every control character) as \xNN.
QString ShownBytes(const QByteArray& raw) {
    QString shown;
    for (qsizetype i = 0; i < raw.size();) {
        const auto lead = static_cast<unsigned char>(raw[i]);
        const qsizetype length = lead < 0x80                    ? 1
                                 : lead >= 0xC2 && lead <= 0xDF ? 2
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                : 0;
        const QByteArray sequence = raw.mid(i, length);
        if (length > 0 && sequence.size() == length && QByteArrayView(sequence).isValidUtf8() &&
            (length > 1 || (lead >= 0x20 && lead != 0x7F))) {
            shown += QString::fromUtf8(sequence);
            i += length;
        } else {
            shown += QStringLiteral("\\x") +
                     QStringLiteral("%1").arg(lead, 2, 16, QLatin1Char('0')).toUpper();
            ++i;
        }
    }
    return shown;
}

// --- Library messages -----------------------------------------------------------------------

bool g_libraryMessagesWanted = false;

GLogWriterOutput QuietLogWriter(GLogLevelFlags level, const GLogField* fields, gsize count,
                                gpointer) {
    // An error ends the process: the last thing it says is kept.
    if (g_libraryMessagesWanted || (level & (G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL)))
        return g_log_writer_default(level, fields, count, nullptr);
    return G_LOG_WRITER_HANDLED;
}

void QuietPrint(const gchar* text) {
    if (g_libraryMessagesWanted) std::fputs(text, stdout);
}

void QuietPrintErr(const gchar* text) {
    if (g_libraryMessagesWanted) std::fputs(text, stderr);
}

void QuietQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (!g_libraryMessagesWanted && type != QtFatalMsg) return;
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

// --- Ctrl+C ----------------------------------------------------------------------------------

std::atomic<bool> g_interruptRequested{false};

extern "C" void OnInterruptSignal(int) {
    g_interruptRequested.store(true);
}

}  // namespace

QStringList ArgumentsOf(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        if (QByteArrayView(raw).isValidUtf8())
            args << QFile::decodeName(raw);
        else
            args << kUndecodableMark + ShownBytes(raw);
    }
    return args;
}

QString ShownArgument(const QString& argument) {
    return argument.startsWith(kUndecodableMark) ? argument.mid(1) : argument;
}

QString UnreadableFileText(const QString& argument) {
    if (argument.startsWith(kUndecodableMark))
        return QStringLiteral(
                   "Le nom du fichier %1 n'est pas écrit en UTF-8 : Tavrel ne peut pas ouvrir ce "
                   "fichier ; renommez-le.")
            .arg(ShownArgument(argument));
    const QFileInfo info(argument);
    if (!info.exists() && !info.isSymLink())
        return QStringLiteral("Le fichier %1 est introuvable.").arg(argument);
    // Only what the reader can open: a FIFO would block the analysis, a
    // folder or a device is no video, and a file without read permission
    // would give a record of nothing.
    TFileSource probe;
    const std::error_code error =
        probe.Open(std::filesystem::path(QFile::encodeName(info.absoluteFilePath()).toStdString()),
                   TFileSource::TMode::ReadOnly);
    if (!error) return {};
    return QStringLiteral("Impossible d'ouvrir le fichier %1 : %2.")
        .arg(argument, QString::fromStdString(FileOpenErrorText(error)));
}

void InstallQuietLibraries() {
    const char* debug = std::getenv("TAVREL_DEBUG");
    g_libraryMessagesWanted = debug && *debug && QByteArrayView(debug) != "0";
    g_log_set_writer_func(QuietLogWriter, nullptr, nullptr);
    g_set_print_handler(QuietPrint);
    g_set_printerr_handler(QuietPrintErr);
    qInstallMessageHandler(QuietQtMessage);
}

TInterruptHandler::TInterruptHandler() {
    g_interruptRequested = false;
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previous);
}

TInterruptHandler::~TInterruptHandler() {
    sigaction(SIGINT, &m_previous, nullptr);
}

bool InterruptRequested() {
    return g_interruptRequested.load();
}

}  // namespace tavrel::cli
