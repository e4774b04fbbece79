#pragma once
// The RIFF report window "Analyser un fichier AVI": the report of
// TRiffAnalyser (avi/RiffAnalyser.h) on one file, in the rich label, with
// "Fermer" and "Sauver" (rich text ".rtf" or plain text ".txt").
//
// The analysis runs on a thread of its own, so that a file of several
// gigabytes, or one whose tail is gigabytes of zeros, never holds the
// window: a bar shows how far into the file the walk is, and "Fermer" (or
// closing the window) cancels it at the next chunk. "Sauver" waits for the
// report. The window is reused from one file to the next; closing it only
// hides it. A report of more than 10 000 lines (a damaged file listing
// chunk after chunk) shows its first 10 000 lines and its end.

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class QCheckBox;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tavrel {

class TLinkEdit;

class TRiffForm : public QWidget {
    Q_OBJECT

  public:
    // Asked where to save: the name proposed in, the chosen name out (empty
    // when the user cancels). The filter is the save dialog's.
    using TAskSaveName = std::function<QString(const QString& proposed, const QString& filter)>;

    explicit TRiffForm(QWidget* parent = nullptr);
    ~TRiffForm() override;

    // Starts the report of a file and shows the window; an analysis still
    // running is cancelled first. When the file cannot be opened (missing,
    // no permission, not a regular file) the window is hidden and the French
    // reason returned; empty once the analysis runs.
    QString Open(const QString& fileName);
    // "Fermer": cancels a running analysis and hides the window.
    void Fermer();
    bool Running() const { return m_job != nullptr; }
    const QString& AnalysedFile() const { return m_fileName; }

    // "Sauver": asks where, then writes the report. Nothing is written when
    // the user cancels. A failure is told in a message box.
    void Sauver();
    // Writes the report as RTF or as plain text (CR LF line ends) to the
    // file, replacing it as a whole; the French reason on failure.
    QString SaveReport(const QString& fileName, bool richText) const;
    // The file name proposed for saving: the analysed file's name with the
    // extension of the format.
    QString ProposedSaveName(bool richText) const;
    // Replaces the save dialog (tests); the desktop's dialog without one.
    void SetAskSaveName(TAskSaveName ask) { m_askSaveName = std::move(ask); }

    static QString SaveFilter();

    // Called on the analysis thread before each read of the file; tests hold
    // the walk there to see the window while it runs. Takes effect at the
    // next Open.
    void SetBeforeReadHook(std::function<void()> hook) { m_beforeRead = std::move(hook); }

    TLinkEdit* mm() const { return m_mm; }
    QPushButton* FermerBtn() const { return m_fermerBtn; }
    QPushButton* SauverBtn() const { return m_sauverBtn; }
    QCheckBox* cbRichText() const { return m_cbRichText; }
    QProgressBar* Progress() const { return m_progress; }

  signals:
    // The report is in the label (complete, cancelled or cut short).
    void AnalysisFinished();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    struct TJob;

    void Cancel();
    void Finished(std::uint64_t jobId);
    void ShowProgress();

    QString m_fileName;
    std::shared_ptr<TJob> m_job;
    std::thread m_thread;
    std::uint64_t m_jobId = 0;
    TAskSaveName m_askSaveName;
    std::function<void()> m_beforeRead;

    TLinkEdit* m_mm = nullptr;
    QPushButton* m_fermerBtn = nullptr;
    QPushButton* m_sauverBtn = nullptr;
    QCheckBox* m_cbRichText = nullptr;
    QProgressBar* m_progress = nullptr;
    QTimer* m_progressTimer = nullptr;
};

}  // namespace tavrel
