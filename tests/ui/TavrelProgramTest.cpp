// The tavrel program as a user starts it: without a screen it says so in
// French and stops with a status of failure, and never crashes.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

// The defaults stand for a run that never finished. RunTavrel returns them unchanged when the
// program outlives its 60 seconds, so a hang fails both the status and the code expectations.
struct TRun {
    QProcess::ExitStatus Status = QProcess::CrashExit;
    int Code = -1;
    QString Error;
};

// The three screen variables are removed from the inherited environment first, so the runner's own
// session cannot supply a screen. Then env may put one back, which lets each case choose exactly
// which screen is offered.
TRun RunTavrel(const QStringList& args, const std::function<void(QProcessEnvironment&)>& env) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, so a platform set for the test runner does not reach the program.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    env(environment);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVREL_PROGRAM), args);
    TRun run;
    // On timeout the process is killed and waited for, so QProcess is not destroyed while its
    // child still runs.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.Status = process.exitStatus();
    run.Code = process.exitCode();
    run.Error = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TEST(TavrelProgram, WithoutAScreenItSaysSoInFrenchAndStops) {
    const std::pair<const char*, std::function<void(QProcessEnvironment&)>> cases[] = {
        {"no display at all", [](QProcessEnvironment&) {}},
        {"an X display nobody serves",
         [](QProcessEnvironment& e) {
             // Each case relies on nothing serving the display it names.
             e.insert(QStringLiteral("DISPLAY"), QStringLiteral(":7391"));
         }},
        {"a Wayland display nobody serves",
         [](QProcessEnvironment& e) {
             e.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("tavrel-absent-0"));
         }},
    };
    for (const auto& [name, env] : cases) {
        // The clip path is only an argument; the program is expected to stop before it reads it.
        const TRun run = RunTavrel({QStringLiteral("/tmp/clip.avi")}, env);
        EXPECT_EQ(run.Status, QProcess::NormalExit) << name;
        EXPECT_EQ(run.Code, 1) << name;
        EXPECT_TRUE(run.Error.startsWith(QStringLiteral("tavrel : aucun écran graphique")))
            << name << ": " << run.Error.toStdString();
        EXPECT_TRUE(run.Error.contains(QStringLiteral("tavrel-cli"))) << name;
    }
}

// Help and version run with all three screen variables removed, so a zero code shows they never
// needed a screen.
TEST(TavrelProgram, ItsHelpAndVersionNeedNoScreen) {
    const TRun help = RunTavrel({QStringLiteral("--help")}, [](QProcessEnvironment&) {});
    EXPECT_EQ(help.Code, 0);
    const TRun version = RunTavrel({QStringLiteral("--version")}, [](QProcessEnvironment&) {});
    EXPECT_EQ(version.Code, 0);
}

}  // namespace
