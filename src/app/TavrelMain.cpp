// tavrel: the desktop program. Opens the files of its command line in the
// main window; without a screen to show it on, says so and stops.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTextStream>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Cli.h"
#include "filters/gst/OwnElements.h"
#include "framework/ProductInfo.h"
#include "ui/main/ToolIcons.h"
#include "ui/main/UIForm.h"

namespace {

const char* const kUsage =
    "Utilisation : tavrel [FICHIER|DOSSIER...]\n"
    "Ouvre la fenêtre de Tavrel et y liste les fichiers AVI donnés (les dossiers sont\n"
    "parcourus). Sans écran graphique, tavrel-cli donne accès aux mêmes commandes.\n";

QByteArray Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

// Whether a Unix socket answers at path (an abstract one when abstract).
bool SocketAnswers(const QByteArray& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path + offset, path.constData(), static_cast<std::size_t>(path.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               static_cast<std::size_t>(path.size()));
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answered;
}

// Whether the X server lets this program in, asked the way Qt will ask it
// (libxcb, loaded only for the question, as Qt's X plugin loads it). A
// server of this computer may turn a connection away now and then: it is
// asked a few times. Without libxcb the socket's answer has to do.
bool XServerAccepts(const QByteArray& display) {
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb) return true;
    using TConnect = void* (*)(const char*, int*);
    using THasError = int (*)(void*);
    using TDisconnect = void (*)(void*);
    const auto connect = reinterpret_cast<TConnect>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<THasError>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<TDisconnect>(::dlsym(xcb, "xcb_disconnect"));
    bool accepted = !connect || !hasError || !disconnect;
    const int attempts = display.startsWith(':') ? 5 : 1;
    for (int attempt = 0; attempt < attempts && !accepted; ++attempt) {
        if (attempt > 0) QThread::msleep(200);
        void* connection = connect(display.constData(), nullptr);
        accepted = connection && hasError(connection) == 0;
        if (connection) disconnect(connection);
    }
    ::dlclose(xcb);
    return accepted;
}

// An X display of this computer (":0", ":99.0") must answer on its socket
// first: a server that is not there would keep the question waiting.
bool XDisplayAnswers(const QByteArray& display) {
    if (display.startsWith(':')) {
        QByteArray number = display.mid(1);
        if (const qsizetype dot = number.indexOf('.'); dot >= 0) number.truncate(dot);
        const QByteArray path = "/tmp/.X11-unix/X" + number;
        if (!SocketAnswers(path, true) && !SocketAnswers(path, false)) return false;
    }
    return XServerAccepts(display);
}

bool WaylandAnswers(const QByteArray& display) {
    if (display.startsWith('/')) return SocketAnswers(display, false);
    const QByteArray runtime = Environment("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && SocketAnswers(runtime + '/' + display, false);
}

// Qt stops the whole process when it finds no screen: the program looks
// first, so that it can say so in French.
bool ScreenAvailable() {
    const QByteArray platform = Environment("QT_QPA_PLATFORM");
    for (const char* own : {"offscreen", "minimal", "vnc", "linuxfb", "eglfs"})
        if (platform.startsWith(own)) return true;
    const QByteArray x = Environment("DISPLAY");
    const QByteArray wayland = Environment("WAYLAND_DISPLAY");
    if (platform.startsWith("wayland")) return !wayland.isEmpty() && WaylandAnswers(wayland);
    if (platform.startsWith("xcb")) return !x.isEmpty() && XDisplayAnswers(x);
    return (!wayland.isEmpty() && WaylandAnswers(wayland)) || (!x.isEmpty() && XDisplayAnswers(x));
}

}  // namespace

int main(int argc, char** argv) {
    tavrel::cli::InstallQuietLibraries();
    const QStringList args = tavrel::cli::ArgumentsOf(argc, argv);
    QTextStream err(stderr);
    if (!args.isEmpty() &&
        (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h"))) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    if (!args.isEmpty() && args.first() == QLatin1String("--version")) {
        QTextStream(stdout) << QStringLiteral("tavrel (%1) %2\n")
                                   .arg(tavrel::ProductName(), tavrel::ProductVersion());
        return 0;
    }
    if (!ScreenAvailable()) {
        err << QStringLiteral(
                   "tavrel : aucun écran graphique n'est disponible (DISPLAY ou WAYLAND_DISPLAY "
                   "ne désigne aucun serveur d'affichage joignable).\nLancez Tavrel dans une "
                   "session graphique ; sans écran, tavrel-cli donne accès aux mêmes "
                   "commandes.")
            << Qt::endl;
        return 1;
    }

    // Qt gives up at the first connection an X server turns away; it is
    // told to try the X server three times.
    const bool retryX =
        Environment("QT_QPA_PLATFORM").isEmpty() && Environment("WAYLAND_DISPLAY").isEmpty();
    if (retryX) qputenv("QT_QPA_PLATFORM", "xcb;xcb;xcb");
    QApplication app(argc, argv);
    // The programs Tavrel starts choose their own way to the screen.
    if (retryX) qunsetenv("QT_QPA_PLATFORM");
    QApplication::setApplicationName(QStringLiteral("tavrel"));
    QApplication::setApplicationVersion(tavrel::ProductVersion());
    QApplication::setDesktopFileName(QStringLiteral("tavrel"));
    QApplication::setWindowIcon(tavrel::ApplicationIcon());
    // The interface is French: so are Qt's own dialogs (files, folders) and
    // buttons, whatever the language of the session.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::French, QLocale::France), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    if (!tavrel::RegisterOwnElements()) {
        QMessageBox::critical(nullptr, tavrel::ProductName(),
                              QStringLiteral("Impossible d'initialiser GStreamer."));
        return 1;
    }

    tavrel::TUIFormOptions options;
    for (const QString& arg : args) {
        const QString shown = tavrel::cli::ShownArgument(arg);
        if (shown != arg) {
            // A name that is not UTF-8 cannot be held by the list.
            err << QStringLiteral("tavrel : ") << tavrel::cli::UnreadableFileText(arg) << Qt::endl;
            continue;
        }
        options.CommandLine << QDir::cleanPath(QFileInfo(arg).absoluteFilePath());
    }
    tavrel::TUIForm form(std::move(options));
    form.show();
    return app.exec();
}
