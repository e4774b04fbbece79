#pragma once
// The main window in a test: its settings in folders of the test, the
// send-to entry in Qt's test folders, and helpers to wait for opens, to
// answer the modal boxes the window raises, and to find its actions.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "UiTestSupport.h"
#include "avi/MediaAnalysis.h"
#include "filters/gst/OwnElements.h"
#include "framework/AbstractAction.h"
#include "ui/FichierListbox2.h"
#include "ui/main/UIForm.h"

namespace tavrel::test {

// Finds nothing in any file: records with the marks of an unreadable file,
// made at once. For the tests of the window that do not need the media.
class TNoMediaAnalyser : public TMediaAnalyser {
  public:
    bool AnalyseStreams(const QString&, TMediaAnalysis& analysis) override {
        analysis = {};
        return false;
    }
};

// Writes a file of a few bytes (and its folders).
inline bool WriteFile(const QString& path, const QByteArray& bytes = "RIFF....AVI ") {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs step on the modal box (or dialog) the next call raises, once it is
// up; the call then returns when step has closed it. A box that does not
// come within 30 seconds is a failure of the test that waited for it.
inline void WhenModal(std::function<void(QWidget*)> step) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, ticks, step = std::move(step)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            if (++*ticks < 3000) return;
            ADD_FAILURE() << "no modal box came";
            timer->stop();
            timer->deleteLater();
            return;
        }
        timer->stop();
        timer->deleteLater();
        step(modal);
    });
    timer->start();
}

// Presses the button of a message box whose text (without "&") is caption.
inline bool Press(QWidget* box, const QString& caption) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    if (!messageBox) return false;
    for (QAbstractButton* button : messageBox->buttons())
        if (button->text().remove(QLatin1Char('&')) == caption) {
            button->click();
            return true;
        }
    return false;
}

class UIFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(RegisterOwnElements());
    }
    void TearDown() override { form.reset(); }

    // A window over the test's folders, shown, its settings loaded and its
    // first activation done.
    TUIForm& Open(QStringList commandLine = {}, bool withMedia = false) {
        TUIFormOptions options;
        options.CommandLine = std::move(commandLine);
        options.ProgramFolder = program.path();
        options.UserConfigFolder = config.path();
        if (!withMedia) options.Analyser = analyser;
        options.OnPreferencesError = [this](const QString& message) {
            preferenceErrors << message;
        };
        form = std::make_unique<TUIForm>(std::move(options));
        form->show();
        Settle();
        return *form;
    }

    // Lets the events pending run (the first activation, the open requests
    // they start, until they end).
    void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        WaitIdle();
    }
    void WaitIdle() {
        if (!form) return;
        for (int i = 0; i < 3000 && (form->lf()->Busy() || form->lf()->ActivationPending()); ++i)
            QTest::qWait(10);
        QApplication::processEvents();
    }
    // Runs a request of the list and waits for its end.
    int OpenAndWait(const std::function<void()>& request) {
        QSignalSpy ends(form->lf(), &TFichierListbox2::OpenEnd);
        request();
        if (ends.isEmpty() && !ends.wait(30000)) return -1;
        WaitIdle();
        return ends.first().at(0).toInt();
    }
    QString Path(const QString& relative) const { return files.filePath(relative); }
    QStringList MakeFiles(const QStringList& relatives) {
        QStringList paths;
        for (const QString& r : relatives) {
            EXPECT_TRUE(WriteFile(Path(r)));
            paths << Path(r);
        }
        return paths;
    }
    TCustomAbstractAction* Action(const char* name) const {
        TCustomAbstractAction* action = form->FindAction(QString::fromLatin1(name));
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    // The window is closed as the user closes it: what runs is stopped
    // and waited for, and the settings are saved.
    bool CloseWindow() {
        const bool closed = form->close();
        QApplication::processEvents();
        return closed;
    }

    QTemporaryDir program;
    QTemporaryDir config;
    QTemporaryDir files;
    TNoMediaAnalyser noMedia;
    // What the window's records are made with when a test needs no media.
    TMediaAnalyser* analyser = &noMedia;
    QStringList preferenceErrors;
    std::unique_ptr<TUIForm> form;
};

}  // namespace tavrel::test
