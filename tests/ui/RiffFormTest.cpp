// The RIFF report window: the analyser's report in the rich label, saved as
// RTF or plain text, and an analysis that runs beside the window and stops
// when the window is closed.
#include "ui/dialogs/RiffForm.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "UiTestSupport.h"
#include "avi/RiffAnalyser.h"
#include "framework/LinkEdit.h"
#include "support/RiffBuilder.h"

namespace tavrel {
namespace {

using test::TAviSpec;
using test::TTempFolder;

QString Q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Waits for the report; the analysis runs on its own thread.
bool WaitForReport(TRiffForm& form, QSignalSpy& finished) {
    if (!form.Running()) return finished.count() > 0 || finished.wait(60000);
    return finished.wait(60000);
}

// The report's lines without the one that holds the moment of the analysis.
QStringList WithoutMoment(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeIf([](const QString& line) { return line.contains(u"analysée le"); });
    return lines;
}

// The text of an RTF document, read without any help from the writer:
// groups of the header skipped, \par a line end, \uN? one UTF-16 unit.
QString RtfText(const QByteArray& rtf) {
    QString text;
    int depth = 0;
    int skipDepth = -1;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            ++depth;
            continue;
        }
        if (c == '}') {
            if (depth == skipDepth) skipDepth = -1;
            --depth;
            continue;
        }
        if (c == '\r' || c == '\n') continue;
        if (c != '\\') {
            if (skipDepth < 0) text += QLatin1Char(c);
            continue;
        }
        const char next = i + 1 < rtf.size() ? rtf[i + 1] : '\0';
        if (next == '\\' || next == '{' || next == '}') {
            if (skipDepth < 0) text += QLatin1Char(next);
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        QByteArray word;
        while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) word += rtf[j++];
        QByteArray number;
        if (j < rtf.size() && (rtf[j] == '-' || std::isdigit(static_cast<unsigned char>(rtf[j]))))
            number += rtf[j++];
        while (j < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[j])))
            number += rtf[j++];
        if (j < rtf.size() && rtf[j] == ' ') ++j;
        if (word == "fonttbl" || word == "colortbl") skipDepth = depth;
        if (skipDepth < 0) {
            if (word == "par") text += QLatin1Char('\n');
            if (word == "tab") text += QLatin1Char('\t');
            if (word == "u") {
                text += QChar(char16_t(static_cast<std::int16_t>(number.toInt())));
                if (j < rtf.size() && rtf[j] == '?') ++j;  // the fallback character
            }
        }
        i = j - 1;
    }
    return text;
}

class RiffForm : public ::testing::Test {
  protected:
    // A type 2 DV AVI file with an INFO text.
    QString WriteClip(const std::string& name) {
        TAviSpec spec;
        spec.InfoText = "Tavrel <b>test</b>";
        const test::TRiffImage image = test::MakeDvAvi(spec);
        test::WriteFile(m_folder / name, image.Bytes);
        return Q(m_folder / name);
    }

    TTempFolder m_folder;
};

TEST_F(RiffForm, ShowsTheAnalysersReportOfTheFile) {
    const QString clip = WriteClip("clip.avi");
    TRiffForm form;
    EXPECT_EQ(form.windowTitle(), "Analyser un fichier AVI");
    EXPECT_EQ(form.FermerBtn()->text(), "Fermer");
    EXPECT_EQ(form.SauverBtn()->text(), "Sauver");
    EXPECT_EQ(form.cbRichText()->text(), "rich text");
    EXPECT_TRUE(form.cbRichText()->isChecked());
    EXPECT_EQ(form.mm()->font().family(), "Courier New");

    QSignalSpy finished(&form, &TRiffForm::AnalysisFinished);
    EXPECT_EQ(form.Open(clip), QString());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "En-tête du fichier " + clip);
    ASSERT_TRUE(WaitForReport(form, finished));
    EXPECT_FALSE(form.Running());
    EXPECT_TRUE(form.SauverBtn()->isEnabled());
    EXPECT_FALSE(form.Progress()->isVisible());

    const QString shown = form.mm()->PlainText(u"\n");
    EXPECT_TRUE(shown.contains("En-tête du fichier clip.avi"));
    EXPECT_TRUE(shown.contains("(Vidéo)"));
    EXPECT_TRUE(shown.contains("biCompression = dvsd"));
    EXPECT_TRUE(shown.contains("Début de DVInfo"));
    EXPECT_TRUE(shown.contains("(Audio)"));
    EXPECT_TRUE(shown.contains("Tavrel <b>test</b>")) << "file text is shown, never taken as tags";
    EXPECT_FALSE(shown.contains("<COLOR"));
    // Exactly the analyser's report (but for the moment it was made).
    TRiffAnalyser analyser;
    const TRiffReport report =
        analyser.AnalyseFile(std::filesystem::path(QFile::encodeName(clip).toStdString()));
    EXPECT_EQ(WithoutMoment(shown),
              WithoutMoment(QString::fromStdString(PlainTextOfReport(report.Lines))));
    // The titles are blue and bold, as the mark-up says.
    const TRichMarkup& markup = form.mm()->Markup();
    const TRichAttributes title =
        markup.AttributesAt(int(markup.Text().indexOf(u"Début du AVI Stream Header")));
    EXPECT_TRUE(title.Bold);
    EXPECT_EQ(title.Colour, QColor(0, 0, 255));

    EXPECT_TRUE(test::ClippedTexts(form).isEmpty())
        << test::ClippedTexts(form).join(", ").toStdString();
    EXPECT_TRUE(test::SavePicture(form, "RiffForm"));

    QTest::mouseClick(form.FermerBtn(), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());

    // Reused for the next file.
    const QString second = WriteClip("second.avi");
    EXPECT_EQ(form.Open(second), QString());
    ASSERT_TRUE(WaitForReport(form, finished));
    EXPECT_TRUE(form.mm()->PlainText().contains("En-tête du fichier second.avi"));
}

TEST_F(RiffForm, SavesRichAndPlainTextUnderTheChosenName) {
    const QString clip = WriteClip("clip.avi");
    TRiffForm form;
    QSignalSpy finished(&form, &TRiffForm::AnalysisFinished);
    ASSERT_EQ(form.Open(clip), QString());
    ASSERT_TRUE(WaitForReport(form, finished));

    QStringList proposed;
    QString answer;
    form.SetAskSaveName([&](const QString& name, const QString& filter) {
        proposed << name;
        EXPECT_EQ(filter, "Fichiers Log (*.log);;Fichiers Txt (*.txt);;Tous (*.*)");
        return answer;
    });
    const QDir folder(Q(m_folder.Path()));

    // Cancelled: nothing is written.
    const QStringList before = folder.entryList(QDir::Files);
    answer.clear();
    QTest::mouseClick(form.SauverBtn(), Qt::LeftButton);
    EXPECT_EQ(folder.entryList(QDir::Files), before);
    EXPECT_EQ(proposed.last(), folder.filePath("clip.rtf"));

    // Rich text: the chosen name takes ".rtf".
    answer = folder.filePath("rapport.log");
    QTest::mouseClick(form.SauverBtn(), Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(answer));
    QFile rtf(folder.filePath("rapport.rtf"));
    ASSERT_TRUE(rtf.open(QIODevice::ReadOnly));
    const QByteArray rtfBytes = rtf.readAll();
    EXPECT_TRUE(rtfBytes.startsWith("{\\rtf1"));
    EXPECT_TRUE(rtfBytes.contains("Courier New"));
    EXPECT_TRUE(rtfBytes.contains("\\b "));
    EXPECT_EQ(RtfText(rtfBytes), form.mm()->PlainText(u"\n"));

    // Plain text: ".txt", CR LF, UTF-8.
    form.cbRichText()->setChecked(false);
    answer = folder.filePath("rapport");
    QTest::mouseClick(form.SauverBtn(), Qt::LeftButton);
    EXPECT_EQ(proposed.last(), folder.filePath("clip.txt"));
    QFile txt(folder.filePath("rapport.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QByteArray txtBytes = txt.readAll();
    EXPECT_EQ(QString::fromUtf8(txtBytes), form.mm()->PlainText(u"\r\n"));
    EXPECT_TRUE(txtBytes.contains("En-t\xC3\xAAte du fichier clip.avi")) << "UTF-8";
    EXPECT_TRUE(txtBytes.contains("\r\n"));
    EXPECT_FALSE(QString::fromUtf8(txtBytes).contains(QRegularExpression("[^\r]\n")));

    // A folder that refuses the file: the reason, and no file.
    EXPECT_FALSE(form.SaveReport(folder.filePath("absent/r.txt"), false).isEmpty());
}

TEST_F(RiffForm, FermerCancelsARunningAnalysis) {
    const QString clip = WriteClip("clip.avi");
    TRiffForm form;
    // The walk waits at its first read until the test lets it go on.
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool released = false;
    form.SetBeforeReadHook([&] {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    QSignalSpy finished(&form, &TRiffForm::AnalysisFinished);
    ASSERT_EQ(form.Open(clip), QString());
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reached; });
    }
    // The window is there and answers while the walk is held.
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Running());
    EXPECT_FALSE(form.SauverBtn()->isEnabled());
    EXPECT_TRUE(form.Progress()->isVisible());
    QTest::mouseClick(form.FermerBtn(), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(WaitForReport(form, finished));
    EXPECT_FALSE(form.isVisible());
    const QString shown = form.mm()->PlainText();
    EXPECT_TRUE(shown.contains("Annulé par l'utilisateur"));
    EXPECT_FALSE(shown.contains("(Vidéo)")) << "stopped before the stream headers";
}

TEST_F(RiffForm, AFileThatCannotBeOpenedIsToldAndTheWindowStaysHidden) {
    TRiffForm form;
    const QString absent = Q(m_folder / "absent.avi");
    EXPECT_EQ(form.Open(absent),
              "Impossible d'ouvrir le fichier " + absent + " : fichier introuvable.");
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.Running());
    EXPECT_EQ(form.Open(Q(m_folder.Path())),
              "Impossible d'ouvrir le fichier " + Q(m_folder.Path()) + " : c'est un dossier.");
}

TEST_F(RiffForm, AReportOfTooManyChunksShowsItsBeginningAndItsEnd) {
    // A damaged header listing chunk after chunk: laid out whole, the
    // report would hold the window for seconds.
    std::vector<test::TChunk> junk;
    for (int i = 0; i < 30000; ++i) junk.push_back(test::Chunk("JUNK", {}));
    const test::TRiffImage image =
        test::Build({test::Riff("AVI ", {test::List("hdrl", std::move(junk))})});
    test::WriteFile(m_folder / "junk.avi", image.Bytes);
    TRiffForm form;
    QSignalSpy finished(&form, &TRiffForm::AnalysisFinished);
    ASSERT_EQ(form.Open(Q(m_folder / "junk.avi")), QString());
    ASSERT_TRUE(WaitForReport(form, finished));
    const QStringList shown = form.mm()->PlainText(u"\n").split(u'\n');
    EXPECT_LE(shown.size(), 10010);
    EXPECT_TRUE(shown.contains("        JUNK  00000000"));
    const qsizetype note =
        shown.indexOf(QRegularExpression(">>> Rapport trop long : \\d+ lignes "
                                         "non affichées"));
    ASSERT_GE(note, 0);
    EXPECT_TRUE(shown.mid(note).join(u'\n').contains("Fin de l'en-tête")) << "the end is shown";
    // The note counts exactly the lines left out: what is shown less the
    // note and the empty paragraph after the last line end.
    TRiffAnalyser analyser;
    const auto report = analyser.AnalyseFile(m_folder / "junk.avi");
    const qsizetype hidden =
        QRegularExpression("(\\d+) lignes").match(shown[note]).captured(1).toLongLong();
    EXPECT_EQ(qsizetype(report.Lines.size()), shown.size() - 2 + hidden);
}

TEST_F(RiffForm, AFourGigabyteFileWithAZeroTailIsReportedInFull) {
    // An OpenDML capture interrupted on a preallocated file: the last RIFF
    // declares gigabytes that are all zeros. The file is sparse on disk.
    TAviSpec spec;
    spec.AvixRiffs = 2;
    const test::TRiffImage image = test::MakeDvAvi(spec);
    const auto path = m_folder / "big.avi";
    test::WriteFile(path, image.Bytes);
    const std::uint64_t last = test::LastTopLevelChunk(image.Bytes);
    const std::uint64_t total = 0xFFFF0000ull;
    {
        QFile file(Q(path));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(qint64(total)));
        const std::uint32_t size =
            std::uint32_t(total - last - 8);  // the last RIFF covers the zeros
        file.seek(qint64(last + 4));
        const char bytes[4] = {char(size), char(size >> 8), char(size >> 16), char(size >> 24)};
        ASSERT_EQ(file.write(bytes, 4), 4);
    }
    TRiffForm form;
    QSignalSpy finished(&form, &TRiffForm::AnalysisFinished);
    ASSERT_EQ(form.Open(Q(path)), QString());
    ASSERT_TRUE(WaitForReport(form, finished));
    const QString shown = form.mm()->PlainText();
    EXPECT_TRUE(shown.contains("Il y a des zéros à la place des chunks")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Fin de l'en-tête"));
    EXPECT_FALSE(shown.contains("Annulé"));
}

}  // namespace
}  // namespace tavrel
