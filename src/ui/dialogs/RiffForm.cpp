#include "ui/dialogs/RiffForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "avi/RiffAnalyser.h"
#include "avi/RiffSource.h"
#include "base/WholeFile.h"
#include "framework/LinkEdit.h"
#include "ui/FormSetup.h"

namespace tavrel {

namespace {

// Passes the reads on and tells how far into the file the walk is.
class TProgressSource final : public TByteSource {
  public:
    TProgressSource(TByteSource& inner, std::atomic<std::uint64_t>& position,
                    std::function<void()> beforeRead)
        : m_inner(inner), m_position(position), m_beforeRead(std::move(beforeRead)) {}
    std::uint64_t Size() const override { return m_inner.Size(); }
    bool ReadAt(std::uint64_t pos, std::span<std::uint8_t> out) override {
        if (m_beforeRead) m_beforeRead();
        m_position.store(pos + out.size(), std::memory_order_relaxed);
        return m_inner.ReadAt(pos, out);
    }

  private:
    TByteSource& m_inner;
    std::atomic<std::uint64_t>& m_position;
    std::function<void()> m_beforeRead;
};

std::filesystem::path NativePath(const QString& fileName) {
    return std::filesystem::path(QFile::encodeName(fileName).toStdString());
}

// The name with its extension replaced (or added when it has none).
QString WithExtension(const QString& fileName, const QString& extension) {
    const QString name = QFileInfo(fileName).fileName();
    const QString folder = fileName.left(fileName.size() - name.size());
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return folder + (dot > 0 ? name.left(dot) : name) + extension;
}

// Lines a report shows at most. A real AVI file reports a few hundred; a
// damaged or crafted one may list hundreds of thousands of chunks, which a
// text widget takes seconds to lay out, all that time without answering.
constexpr std::size_t kMaxShownLines = 10000;
// The end of the report (the last title, the file name, the rule) is shown
// after a cut too.
constexpr std::size_t kFooterLines = 6;

// The report as the label shows it: cut in the middle when too long.
QString ShownReport(const std::vector<std::string>& lines) {
    if (lines.size() <= kMaxShownLines + kFooterLines)
        return QString::fromStdString(JoinReport(lines));
    std::vector<std::string> shown(lines.begin(), lines.begin() + kMaxShownLines);
    shown.push_back(QStringLiteral("<COLOR Red>>>> Rapport trop long : %1 lignes non affichées"
                                   "</COLOR>")
                        .arg(lines.size() - kMaxShownLines - kFooterLines)
                        .toStdString());
    shown.insert(shown.end(), lines.end() - kFooterLines, lines.end());
    return QString::fromStdString(JoinReport(shown));
}

// The hourglass while a file is written, whatever happens.
class TWaitCursor {
  public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace

// What the analysis thread and the window share. The thread writes Report
// and then posts Finished; the window reads Report after joining it.
struct TRiffForm::TJob {
    TFileSource File;
    std::filesystem::path Path;
    std::uint64_t Size = 0;
    std::atomic<bool> Cancel{false};
    std::atomic<std::uint64_t> Position{0};
    TRiffReport Report;
};

TRiffForm::TRiffForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("RiffForm"));
    setWindowTitle(QStringLiteral("Analyser un fichier AVI"));

    m_mm = new TLinkEdit(this);
    m_mm->setObjectName(QStringLiteral("mm"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPointSize(10);
    m_mm->setFont(mono);
    m_mm->setLineWrapMode(QTextEdit::NoWrap);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setRange(0, 1000);
    m_progress->setFormat(QStringLiteral("%p %"));
    m_progress->setVisible(false);
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keep);

    m_cbRichText = new QCheckBox(QStringLiteral("rich text"), this);
    m_cbRichText->setObjectName(QStringLiteral("cbRichText"));
    m_cbRichText->setChecked(true);
    m_sauverBtn = new QPushButton(QStringLiteral("Sauver"), this);
    m_sauverBtn->setObjectName(QStringLiteral("SauverBtn"));
    m_fermerBtn = new QPushButton(QStringLiteral("Fermer"), this);
    m_fermerBtn->setObjectName(QStringLiteral("FermerBtn"));
    m_fermerBtn->setDefault(true);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_progress, 1);
    bottom->addSpacing(12);
    bottom->addWidget(m_cbRichText);
    bottom->addWidget(m_sauverBtn);
    bottom->addWidget(m_fermerBtn);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_mm, 1);
    main->addLayout(bottom);

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
    connect(m_fermerBtn, &QPushButton::clicked, this, [this] { Fermer(); });
    connect(m_sauverBtn, &QPushButton::clicked, this, [this] { Sauver(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { Fermer(); });

    NormaliseForm(*this);
    // The report is 50 columns wide, most lines indented: room for 72.
    const QFontMetrics metrics(mono);
    resize(metrics.horizontalAdvance(QString(72, QLatin1Char('0'))) + 48, 640);
}

TRiffForm::~TRiffForm() {
    Cancel();
}

QString TRiffForm::SaveFilter() {
    return QStringLiteral("Fichiers Log (*.log);;Fichiers Txt (*.txt);;Tous (*.*)");
}

QString TRiffForm::Open(const QString& fileName) {
    Cancel();
    m_fileName = QFileInfo(fileName).absoluteFilePath();
    m_sauverBtn->setEnabled(false);
    m_mm->SetRichText(QString());

    auto job = std::make_shared<TJob>();
    job->Path = NativePath(m_fileName);
    // Opened here, so that a file that cannot be read is told at once to
    // the command that asked for the report.
    if (const std::error_code error = job->File.Open(job->Path, TFileSource::TMode::ReadOnly)) {
        hide();
        return QStringLiteral("Impossible d'ouvrir le fichier %1 : %2.")
            .arg(m_fileName, QString::fromStdString(FileOpenErrorText(error)));
    }
    job->Size = job->File.Size();

    setWindowTitle(QStringLiteral("En-tête du fichier %1").arg(m_fileName));
    m_job = job;
    const std::uint64_t id = ++m_jobId;
    m_thread = std::thread([this, job, id, beforeRead = m_beforeRead] {
        try {
            TRiffReportOptions options;
            options.KeepGoing = [&job] { return !job->Cancel.load(std::memory_order_relaxed); };
            TRiffAnalyser analyser(std::move(options));
            TProgressSource source(job->File, job->Position, beforeRead);
            job->Report = analyser.AnalyseSource(source, job->Path);
        } catch (...) {
            // Out of memory: the window shows what it has.
        }
        // Dropped by Qt when the window is gone; the window joins this
        // thread before it goes.
        QMetaObject::invokeMethod(
            this, [this, id] { Finished(id); }, Qt::QueuedConnection);
    });
    m_progress->setValue(0);
    m_progress->setVisible(true);
    m_progressTimer->start();
    show();
    raise();
    activateWindow();
    return QString();
}

void TRiffForm::Cancel() {
    if (!m_thread.joinable()) return;
    if (m_job) m_job->Cancel = true;
    // The walk looks at the flag before every chunk and reads at most a few
    // kilobytes between two looks.
    m_thread.join();
    m_job.reset();
    m_progressTimer->stop();
    m_progress->setVisible(false);
}

void TRiffForm::Fermer() {
    if (m_job) m_job->Cancel = true;
    hide();
}

void TRiffForm::closeEvent(QCloseEvent* event) {
    Fermer();
    event->accept();
}

void TRiffForm::ShowProgress() {
    if (!m_job || m_job->Size == 0) return;
    const double done = double(m_job->Position.load(std::memory_order_relaxed)) / m_job->Size;
    m_progress->setValue(int(std::clamp(done, 0.0, 1.0) * 1000));
}

void TRiffForm::Finished(std::uint64_t jobId) {
    if (jobId != m_jobId || !m_job) return;
    if (m_thread.joinable()) m_thread.join();
    const std::shared_ptr<TJob> job = std::move(m_job);
    m_progressTimer->stop();
    m_progress->setVisible(false);
    m_mm->SetRichText(ShownReport(job->Report.Lines));
    m_sauverBtn->setEnabled(true);
    if (job->Report.Cancelled) hide();
    emit AnalysisFinished();
}

QString TRiffForm::ProposedSaveName(bool richText) const {
    return WithExtension(m_fileName, richText ? QStringLiteral(".rtf") : QStringLiteral(".txt"));
}

void TRiffForm::Sauver() {
    if (Running()) return;
    const bool rich = m_cbRichText->isChecked();
    const QString proposed = ProposedSaveName(rich);
    QString chosen;
    if (m_askSaveName) {
        chosen = m_askSaveName(proposed, SaveFilter());
    } else {
        QString selected = QStringLiteral("Tous (*.*)");
        chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Enregistrer sous"), proposed,
                                              SaveFilter(), &selected);
    }
    if (chosen.isEmpty()) return;
    const QString target =
        WithExtension(chosen, rich ? QStringLiteral(".rtf") : QStringLiteral(".txt"));
    // The save dialog asked about the name chosen; the file written may be
    // another one.
    if (target != chosen && QFileInfo::exists(target) && !m_askSaveName) {
        const auto answer = QMessageBox::question(
            this, windowTitle(),
            QStringLiteral("Le fichier %1 existe déjà.\nVoulez-vous le remplacer ?").arg(target));
        if (answer != QMessageBox::Yes) return;
    }
    QString error;
    {
        const TWaitCursor wait;
        error = SaveReport(target, rich);
    }
    if (!error.isEmpty()) QMessageBox::warning(this, windowTitle(), error);
}

QString TRiffForm::SaveReport(const QString& fileName, bool richText) const {
    const QByteArray bytes = richText ? m_mm->Rtf().toUtf8() : m_mm->PlainText(u"\r\n").toUtf8();
    QString error;
    if (!SaveWholeFile(fileName, bytes, QStringLiteral("rapport"), error)) return error;
    return QString();
}

}  // namespace tavrel
