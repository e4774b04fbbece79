#pragma once
// The information panel of the main window: the parameters of the active
// file (name, datecode, timecode, codec, picture, duration, frame rate,
// sound), the markers of its scene and subtitle files, its displayed time
// shift, the gauge of a running command and the volume gauge. Its context
// menu copies each value to the clipboard.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QLabel;
class QMenu;
class QProgressBar;

namespace tavrel {

class TaviFichier;
class TSettings;

// The small needle gauge of the sound volume, 0 to 100.
class TVolumeGauge : public QWidget {
  public:
    explicit TVolumeGauge(QWidget* parent = nullptr);
    int Progress() const { return m_progress; }
    void SetProgress(int progress);
    QSize sizeHint() const override { return {48, 20}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_progress = 0;
};

class TBaseFrame : public QWidget {
  public:
    // settings: the display format of the dates; it must outlive the panel.
    TBaseFrame(const TSettings& settings, QWidget* parent = nullptr);

    // Fills the panel from a record; nothing without one.
    void ShowFichier(std::shared_ptr<const TaviFichier> file);
    // "---" as the name, every value empty, the markers hidden; the time
    // shift and the hint stay as they were.
    void ClearFichier();
    // The displayed time shift: "+" before a positive text, the text of a
    // negative one, hidden when there is none.
    void ShowTimeShift(double days, const QString& text);

    // The command gauge: shown from StartProgress to EndProgress.
    void StartProgress(int maximum);
    void SetProgress(int position);
    void EndProgress();

    // A click on the file's name.
    void SetOnNameClicked(std::function<void()> handler) { m_onNameClicked = std::move(handler); }

    // The texts the copy menu puts on the clipboard, by item caption.
    QString CopyText(const QString& item) const;
    QMenu* CopierMenu() const { return m_copierMenu; }

    QFrame* Panel1() const { return m_panel; }
    QLabel* LabNom() const { return m_labNom; }
    QLabel* labDatecode() const { return m_values[0]; }
    QLabel* LabTimecode() const { return m_values[1]; }
    QLabel* LabCodec() const { return m_values[2]; }
    QLabel* LabImage() const { return m_values[3]; }
    QLabel* LabDuree() const { return m_values[4]; }
    QLabel* labFPS() const { return m_values[5]; }
    QLabel* LabAudio1() const { return m_values[6]; }
    QLabel* LabAudio2() const { return m_values[7]; }
    QLabel* labscn() const { return m_labScn; }
    QLabel* labsrt() const { return m_labSrt; }
    QLabel* labDecalage() const { return m_labDecalage; }
    QProgressBar* Gauge1() const { return m_gauge1; }
    TVolumeGauge* Gauge2() const { return m_gauge2; }

    static QString NameHint();
    static QString GaugeHint();
    static QString VolumeHint();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void BuildCopierMenu();
    void FitName();

    const TSettings& m_settings;
    std::shared_ptr<const TaviFichier> m_file;
    QFrame* m_panel = nullptr;
    QFrame* m_bevel1 = nullptr;
    QLabel* m_labNom = nullptr;
    QLabel* m_values[8] = {};
    QLabel* m_labScn = nullptr;
    QLabel* m_labSrt = nullptr;
    QLabel* m_labDecalage = nullptr;
    QProgressBar* m_gauge1 = nullptr;
    TVolumeGauge* m_gauge2 = nullptr;
    QMenu* m_copierMenu = nullptr;
    QString m_fileSize;
    QString m_fileDate;
    std::function<void()> m_onNameClicked;
};

}  // namespace tavrel
