/*
 * Creates each value dialog once, parented to the main window, and reuses it for every request.
 * Each Ask method fills its dialog from the active file, or from the current time when there is no
 * file, runs it modally, and turns a cancel into an empty optional. QPointer fields let the
 * destructor delete only the dialogs that are still alive. The time-shift dialog gets the host's
 * hooks so its edits reach the preview.
 */
#include "ui/dialogs/DialogHost.h"

#include <QPointer>
#include <QWidget>

#include "avi/AviFichier.h"
#include "base/DateFormat.h"
#include "framework/TextForms.h"
#include "ui/dialogs/CodecForm.h"
#include "ui/dialogs/DecalageForm.h"
#include "ui/dialogs/FrequenceForm.h"
#include "ui/dialogs/IntervalleForm.h"
#include "ui/dialogs/IntroduireForm.h"
#include "ui/dialogs/RiffForm.h"

namespace tavrel {

TDialogHost::~TDialogHost() = default;

QString ParameterText(double value) {
    // Formats with the locale's decimal separator.
    return FormatGeneralFloat(value, LocaleDecimalSeparator());
}

namespace {

class TDialogs final : public TDialogHost {
  public:
    TDialogs(QWidget* parent, TDialogHostHooks hooks) : m_hooks(std::move(hooks)) {
        // In the order the program has always created them.
        m_decalage = new TDecalageForm(parent);
        // Hooks are copied from m_hooks in THooks field order: display shift, preview refresh,
        // advanced-mode click.
        m_decalage->SetHooks(
            {m_hooks.SetDisplayShift, m_hooks.RefreshPreview, m_hooks.AdvancedShiftClicked});
        m_introduire = new TIntroduireForm(parent);
        m_riff = new TRiffForm(parent);
        m_codec = new TCodecForm(parent);
        m_frequence = new TFrequenceForm(parent);
        m_intervalle = new TIntervalleForm(parent);
    }

    // Deletion runs in the reverse order of creation; deleting the null that a QPointer gives for
    // a destroyed dialog does nothing.
    ~TDialogs() override {
        // Windows of a parent that is already gone went with it.
        delete m_intervalle.data();
        delete m_frequence.data();
        delete m_codec.data();
        delete m_riff.data();
        delete m_introduire.data();
        delete m_decalage.data();
    }

    std::optional<double> AskTimeShift(const TaviFichier* active) override {
        if (!OpenTimeShift(active)) return std::nullopt;
        // After OK, Shift is the shift just confirmed.
        return m_decalage->Shift();
    }

    double AskDisplayShift(const TaviFichier* active) override {
        // The outcome is ignored: after a cancel, Shift is the shift the dialog opened with, so
        // the caller always gets a value to display.
        OpenTimeShift(active);
        return m_decalage->Shift();
    }

    double ConfirmedShift() const override { return m_decalage->ConfirmedShift(); }

    void SetAdvancedShift(bool advanced) override { m_decalage->SetAdvanced(advanced); }

    std::optional<QString> AskCodec(const TaviFichier* active) override {
        // Without an active file, the codec dialog keeps whatever it had before.
        if (active) m_codec->Preselect(active->Codec);
        m_codec->exec();
        // A cancelled dialog gives no value, so the caller changes nothing.
        if (!m_codec->Confirmed()) return std::nullopt;
        return m_codec->Codec();
    }

    std::optional<double> AskFrameRate(const TaviFichier* active) override {
        if (active) m_frequence->Preselect(active->Fps);
        m_frequence->exec();
        if (!m_frequence->Confirmed()) return std::nullopt;
        return m_frequence->Rate();
    }

    std::optional<int> AskInterval(int current) override {
        if (!m_intervalle->Ask(current)) return std::nullopt;
        return m_intervalle->Seconds();
    }

    std::optional<TDateTime> AskDatecode() override {
        // The datecode dialog always starts from the current time, not from the file.
        if (!m_introduire->Ask(Now())) return std::nullopt;
        return m_introduire->Value();
    }

    QString ShowRiffReport(const QString& fileName) override { return m_riff->Open(fileName); }
    void CloseRiffReport() override { m_riff->Fermer(); }

    TDecalageForm& DecalageForm() override { return *m_decalage; }
    TCodecForm& CodecForm() override { return *m_codec; }
    TFrequenceForm& FrequenceForm() override { return *m_frequence; }
    TIntervalleForm& IntervalleForm() override { return *m_intervalle; }
    TIntroduireForm& IntroduireForm() override { return *m_introduire; }
    TRiffForm& RiffForm() override { return *m_riff; }

  private:
    // The Now hook lets a caller fix the clock; without it the system time is used.
    TDateTime Now() const { return m_hooks.Now ? m_hooks.Now() : CurrentDateTime(); }

    bool OpenTimeShift(const TaviFichier* active) {
        // A datecode of 0 or less counts as none, so the origin is now; with no file at all, the
        // starting shift is 0.
        const TDateTime origin = active && active->Datecode > 0 ? active->Datecode : Now();
        return m_decalage->Ask(origin, active ? active->TimeShift : 0.0);
    }

    TDialogHostHooks m_hooks;
    QPointer<TDecalageForm> m_decalage;
    QPointer<TIntroduireForm> m_introduire;
    QPointer<TRiffForm> m_riff;
    QPointer<TCodecForm> m_codec;
    QPointer<TFrequenceForm> m_frequence;
    QPointer<TIntervalleForm> m_intervalle;
};

}  // namespace

std::unique_ptr<TDialogHost> MakeDialogHost(QWidget* parent, TDialogHostHooks hooks) {
    return std::make_unique<TDialogs>(parent, std::move(hooks));
}

}  // namespace tavrel
