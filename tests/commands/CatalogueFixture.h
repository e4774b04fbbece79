/*
 * Tests drive the catalogue's commands (dm) through a command engine and answer every outside
 * request with test doubles. The host and the shell append each call to a public list and answer
 * from public flags, so a test sets the flags before a run and reads the lists after it. The
 * constructor installs the shell as the default shell and points the user at dm, so each file's
 * start and end also reach dm. One memory list serves as both source and destination. Members are
 * declared in the order their constructors need: dir before shell, host and settings before dm,
 * user and factory before engine.
 */
#pragma once
// What the catalogue tests run on: the catalogue with a host and a shell that
// record what they are asked, an engine whose user answers from a script and
// carries the display shift like the window, records built by hand or read
// from real files, and a temporary folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "avi/AviFichier.h"
#include "base/Settings.h"
#include "commands/Catalogue.h"
#include "commands/CommandEngine.h"
#include "commands/MemoryFichierList.h"
#include "commands/RecordFactory.h"
#include "commands/ShellIntegration.h"
#include "pipelines/MediaServices.h"
#include "support/Records.h"

namespace tavrel::test {

// Host double: ReleaseFile and ShowRiffReport append the path they get, and the flags below decide
// what the report and the two questions answer.
class TRecordingHost : public TCatalogueHost {
  public:
    QStringList Released;
    QStringList Reports;
    // Starts true, so the report counts as shown unless a test clears it.
    bool ReportShown = true;
    bool EditorOpen = false;
    bool Skip = false;

    void ReleaseFile(const QString& path) override { Released << path; }
    bool ShowRiffReport(const QString& path) override {
        Reports << path;
        return ReportShown;
    }
    bool SkipScnQuestion() const override { return Skip; }
    bool SceneEditorOpen() const override { return EditorOpen; }
};

// Trashes into a folder of the test; starts and opens nothing.
class TRecordingShell : public TShell {
  public:
    // Creates the trash folder up front so MoveToTrash's rename has a target; mkpath also succeeds
    // when the folder already exists.
    explicit TRecordingShell(QString trash) : m_trash(std::move(trash)) { QDir().mkpath(m_trash); }
    QStringList Trashed;
    QList<std::pair<QString, QStringList>> Started;
    QList<QUrl> Opened;
    QList<QUrl> Shown;
    // When set, MoveToTrash returns false before it records or moves anything.
    bool RefuseTrash = false;

    // Records the path, then moves the file into the trash folder under its bare name. The result
    // is the rename's, so a name already in the trash makes the call fail while the path stays
    // recorded.
    bool MoveToTrash(const QString& path) override {
        if (RefuseTrash) return false;
        Trashed << path;
        return QFile::rename(path, m_trash + QLatin1Char('/') + QFileInfo(path).fileName());
    }
    // This method and the two after it only record the request and report success.
    bool OpenUrl(const QUrl& url) override {
        Opened << url;
        return true;
    }
    bool ShowItems(const QList<QUrl>& items) override {
        Shown << items;
        return true;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        Started << std::make_pair(program, arguments);
        return true;
    }

  private:
    QString m_trash;
};

// The script user, with the window's per-file handling of the display shift.
class TCatalogueUser : public TScriptedUser {
  public:
    // Null leaves StartFichier and EndFichier as plain scripted calls; the fixture sets it to its
    // own dm.
    TdmAction* Dm = nullptr;
    // dm sees each file before the scripted user records its start, and again before it records
    // its end.
    void StartFichier(TAbstractListFichier* f, const QStringList& p, int passe) override {
        if (Dm) Dm->StartFichier(f);
        TScriptedUser::StartFichier(f, p, passe);
    }
    void EndFichier(TAbstractListFichier* f, const QStringList& p, int passe) override {
        if (Dm) Dm->EndFichier(f);
        TScriptedUser::EndFichier(f, p, passe);
    }
};

class CatalogueTest : public ::testing::Test {
  protected:
    // Media services default to GstMediaServices(); a subclass passes empty services to make the
    // conversions unavailable.
    explicit CatalogueTest(TMediaServices media = GstMediaServices())
        : shell(dir.path() + QStringLiteral("/.trash")),
          dm(host, settings, std::move(media)),
          engine(user, factory) {
        SetDefaultShell(&shell);
        user.Dm = &dm;
        // Because source and destination are the same list, ListNames after a command shows what
        // the command left in it.
        engine.SetSourceList(&list);
        engine.SetDestList(&list);
    }
    ~CatalogueTest() override {
        // Waits for the engine before clearing the default shell, so the shell is never removed
        // while a command may still be running.
        engine.WaitUntilIdle();
        SetDefaultShell(nullptr);
    }

    QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    // Creates or truncates the file with the given bytes; a failed open fails the test, and the
    // file is closed when f leaves scope.
    void Touch(const QString& name, const QByteArray& bytes = "x") {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A missing or unreadable file gives an empty array, just like an empty file.
    QByteArray Contents(const QString& name) const {
        QFile f(Path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool Exists(const QString& name) const { return QFileInfo::exists(Path(name)); }

    // A record built by hand for a file created on disk; the caller fills
    // its media fields.
    std::shared_ptr<TaviFichier> Hand(const QString& name) {
        // An existing file is kept as it is, so a test can write its own bytes first.
        if (!Exists(name)) Touch(name);
        return std::make_shared<TaviFichier>(Path(name), TaviFichier::TUnanalysed{});
    }
    // A DV record with a datecode and a timecode.
    std::shared_ptr<TaviFichier> DvRecord(const QString& name) {
        auto r = Hand(name);
        r->IsDV = true;
        r->DvType = 2;
        r->Codec = QStringLiteral("dvsd");
        r->Datecode = 39441.6;  // 25/12/2007 14:24:00
        r->DatecodeText = QStringLiteral(" 25/12/2007 14:24:00");
        r->TimecodeText = QStringLiteral("00.12.34.05");
        r->Fps = 25;
        r->FrameCount = 260;
        r->Duration = 260 * 400000LL;
        r->ImageText = QStringLiteral("720 x 576");
        r->AudioText = QStringLiteral("48000Hz 16 bits");
        // Both flags are read from the disk at call time, so companion files must be touched
        // before the record is made.
        r->HasScn = QFileInfo::exists(Path(QFileInfo(name).completeBaseName() + ".scn"));
        r->HasSrt = QFileInfo::exists(Path(QFileInfo(name).completeBaseName() + ".srt"));
        return r;
    }
    // Appends the record and selects it; only the first appended entry becomes focused, because
    // later calls find a focus already set.
    void Select(const std::shared_ptr<TAbstractListFichier>& record) {
        list.Add(record);
        list.SetSelected(list.Count() - 1, true);
        if (list.FocusedIndex() < 0) list.SetFocused(list.Count() - 1);
    }
    // An unknown name fails the test and returns NoFiles without running anything. Otherwise the
    // command's result is returned after waiting for idle, with 60000 as the WaitUntilIdle limit.
    TExecuteResult Run(const char* name, const QStringList& params = {}) {
        tAbstractCmd* cmd = dm.Find(QLatin1String(name));
        EXPECT_NE(cmd, nullptr) << name;
        if (!cmd) return TExecuteResult::NoFiles;
        const TExecuteResult result = engine.ExecuteCommand(*cmd, params);
        EXPECT_TRUE(engine.WaitUntilIdle(60000));
        return result;
    }
    QStringList ListNames() const {
        QStringList names;
        for (int i = 0; i < list.Count(); ++i) names << list.ItemText(i);
        return names;
    }
    // Keeps only the text, the first member of each recorded error.
    QStringList ErrorTexts() const {
        QStringList texts;
        for (const auto& e : user.Errors) texts << e.first;
        return texts;
    }

    QTemporaryDir dir;
    TRecordingHost host;
    TRecordingShell shell;
    TSettings settings;
    TdmAction dm;
    TCatalogueUser user;
    TMediaRecordFactory factory{Analyser(), settings};
    TMemoryFichierList list;
    TCommandEngine engine;
};

}  // namespace tavrel::test
