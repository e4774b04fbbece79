/*
 * Tests TScriptForm's loading and saving of script files and its macro recording, each test on a
 * fresh form and temporary folder. Saved scripts are checked as raw bytes on disk, and loaded
 * scripts as the editor's text, including files with a byte order mark or in a code page other
 * than UTF-8. Failures are checked for their French error text and for leaving the text, the file
 * name and any existing file unchanged.
 */
#include "framework/ScriptForm.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include "framework/CheckAction.h"
#include "framework/Recorder.h"
#include "support/SmallDisk.h"

namespace tavrel {
namespace {

// ReadAll and WriteAll work on raw bytes so the tests see exact line ends and encodings; WriteAll
// also fails on a short write.
QByteArray ReadAll(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(ScriptForm, ScriptFilesRoundTripWithWindowsLineEnds) {
    QTemporaryDir dir;
    TScriptForm form;
    form.SetScriptText("begin\n    setMute(True);\n    Titre('Été');\nend.");
    const QString fileName = dir.filePath("macro.pas");
    ASSERT_TRUE(form.SaveScript(fileName));
    // Each newline is saved as CR LF and the accented title as its UTF-8 bytes.
    EXPECT_EQ(ReadAll(fileName),
              "begin\r\n    setMute(True);\r\n    Titre('\xC3\x89t\xC3\xA9');"
              "\r\nend.");
    EXPECT_EQ(form.FileName(), fileName);
    // A successful save records the file name and clears the editor's modified flag.
    EXPECT_FALSE(form.Editor()->document()->isModified());

    TScriptForm other;
    ASSERT_TRUE(other.LoadScript(fileName));
    EXPECT_EQ(other.ScriptText(), form.ScriptText());
}

TEST(ScriptForm, ScriptsFromElsewhere) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* text;
    };
    // Loading drops the byte order mark and turns CR LF, or a lone CR, into LF.
    const Case cases[] = {
        {"bom.pas",
         "\xEF\xBB\xBF"
         "begin\r\nend.",
         "begin\nend."},
        // Not UTF-8: the Windows code page, with its euro sign.
        {"cp1252.pas", "Titre('\xC9t\xE9 \x80');\r", "Titre('Été €');\n"},
    };
    for (const Case& c : cases) {
        const QString fileName = dir.filePath(c.name);
        ASSERT_TRUE(WriteAll(fileName, c.bytes));
        TScriptForm form;
        ASSERT_TRUE(form.LoadScript(fileName)) << c.name;
        EXPECT_EQ(form.ScriptText(), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(ScriptForm, AFileThatCannotBeReadOrWrittenLeavesTheScript) {
    QTemporaryDir dir;
    TScriptForm form;
    form.SetScriptText("begin\nend.");
    QString error;
    // A failed load or save fills the optional error text but keeps the editor text and leaves
    // FileName empty.
    EXPECT_FALSE(form.LoadScript(dir.filePath("absent.pas"), &error));
    EXPECT_EQ(error, "Impossible d'ouvrir le script « " + dir.filePath("absent.pas") + " ».");
    EXPECT_FALSE(form.SaveScript(dir.filePath("no/such/folder/x.pas"), &error));
    EXPECT_TRUE(error.startsWith("Impossible d'enregistrer le script"));
    EXPECT_EQ(form.ScriptText(), "begin\nend.");
    EXPECT_TRUE(form.FileName().isEmpty());
}

TEST(ScriptForm, AFullDiskLeavesTheSavedScriptAsItWas) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disque");
    test::TSmallDisk disk(folder, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
    const QString fileName = folder + "/macro.pas";
    ASSERT_TRUE(WriteAll(fileName, "begin\r\nend."));
    // The disk is filled before the 100000-space script is saved, so the write cannot fit. The old
    // file must keep its bytes and the error must name the full disk.
    ASSERT_TRUE(disk.FillSpace());
    TScriptForm form;
    form.SetScriptText("begin\n" + QString(100000, QLatin1Char(' ')) + "\nend.");
    QString error;
    EXPECT_FALSE(form.SaveScript(fileName, &error));
    EXPECT_TRUE(error.startsWith("Impossible d'enregistrer le script"));
    EXPECT_TRUE(error.contains("le disque est plein")) << error.toStdString();
    EXPECT_EQ(ReadAll(fileName), "begin\r\nend.");
    EXPECT_TRUE(form.FileName().isEmpty());
}

TEST(ScriptForm, RecordingFollowsItsAction) {
    TScriptForm form;
    TCheckAction* macro = form.MacroAction();
    // The action's id stays naStopMacro while its caption changes; triggering it starts recording.
    EXPECT_EQ(macro->InternalId(), "naStopMacro");
    EXPECT_EQ(macro->Caption(), "Enregistrer une macro");
    macro->trigger();
    EXPECT_TRUE(form.IsRecording());
    EXPECT_EQ(macro->Caption(), "Arrêter l'enregistrement");
    form.AddRecordedLine("    Help;");
    // StopRecording unchecks the action, stops the shared recorder, and leaves the recorded line
    // between begin and end., ending with a newline.
    form.StopRecording();
    EXPECT_FALSE(macro->Checked());
    EXPECT_FALSE(TRecorder::Instance().IsRecording());
    EXPECT_EQ(form.ScriptText(), "begin\n    Help;\nend.\n");
}

}  // namespace
}  // namespace tavrel
