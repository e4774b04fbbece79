#pragma once
// The main window of the desktop program: the file list, the information
// panel, the video view and the empty page, the menus, the toolbar and the
// status bar; the command engine that runs the catalogue's commands over
// the list, the settings store, the application manager (pages, help,
// script window, quit, window rectangle) and the file-list manager.
//
// Its work is split by concern:
//   UIForm.cpp            creation: the components and how they are wired
//   UIForm_Actions.cpp    the window's actions: captions, keys, script names,
//                         switches, categories and the settings they keep
//   UIForm_Handlers.cpp   what the window's own actions do
//   UIForm_Commands.cpp   the catalogue's commands: dialogs before a run, the
//                         engine's events, the desktop side of the catalogue
//   UIForm_Menus.cpp      menus, toolbar and context menus
//   UIForm_Views.cpp      the four views and the layout of the panels
//   UIForm_Status.cpp     status bar, counts, the active file, UpdateActions
//   UIForm_Lifecycle.cpp  start-up, activation, settings, drops, closing
//   UIForm_Preview.cpp    the preview of the active file: loading it, the
//                         refresh of the frame texts, playing, the steps,
//                         full screen, the overlay and its editing
//
// Start-up: the window is created (the components, every action at its
// default), then shown: the settings store finds where the settings are,
// the window's show handler runs, and the settings of the application
// manager, the window and the file-list manager are loaded in that order,
// which restores the window rectangle, the view and the last files. Every
// activation of the window then opens the files of the command line.
// Closing interrupts what runs, waits for the command in progress, and
// saves the settings in the reverse order.

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/Settings.h"
#include "commands/CommandTypes.h"
#include "commands/ConversionBuilder.h"
#include "framework/PrefsValues.h"
#include "ui/dialogs/OverlayTarget.h"
#include "ui/main/FrameTexts.h"

class QLabel;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;

namespace tavrel {

class TBaseFrame;
class TCheckAction;
class TCommandEngine;
class TCustomAbstractAction;
class TDesktopCatalogueHost;
class TDesktopCommandUser;
class TDialogHost;
class TEditIncrustForm;
class TFichierListbox2;
class TListeFrame;
class TListFichierMan;
class TMediaAnalyser;
class TMediaRecordFactory;
class TNopeAction;
class TOmbrixPreferences;
class TOxActionList;
class TOxAppliMan;
class TPlaque;
class Tdv_sceneDetect;
class Tdv_Superposer;
class Tviewdm;
class TShortcutRouter;
class TVideFrame;
class TVueFrame;
class TaviFichier;
class TdmAction;
class tAbstractCmd;
struct TUIActions;

struct TUIFormOptions {
    // The files of the command line, opened at every activation.
    QStringList CommandLine;
    // Where the ini file of portable mode and the per-user store are; the
    // program's folder and the user's configuration folder when empty.
    QString ProgramFolder;
    QString UserConfigFolder;
    // GStreamer's analyser and conversions unless given.
    TMediaAnalyser* Analyser = nullptr;
    std::optional<TMediaServices> Media;
    // Told of a settings store that cannot be read or written; a warning
    // box when empty.
    std::function<void(const QString&)> OnPreferencesError;
};

class TUIForm : public QMainWindow {
  public:
    explicit TUIForm(TUIFormOptions options = {});
    ~TUIForm() override;

    // --- Operations other parts use ------------------------------------------
    // Availability of every action of the window's list, and visibility of
    // the menus.
    void UpdateActions();
    // Shows the current item's record in the panel and the video view.
    void ShowActiveFichier();
    // True when the scene editor is closed (or the user agreed to close it).
    bool CloseSceneEditorFirst();
    void SceneTools(bool visible);
    void ListTools(bool visible);
    void MediaTools(bool visible);

    // --- What the window holds ------------------------------------------------
    TFichierListbox2* lf() const;
    TListeFrame* Lframe() const { return m_lframe; }
    TBaseFrame* BaseFrame() const { return m_baseFrame; }
    TVueFrame* VueFrame() const { return m_vueFrame; }
    TVideFrame* VideFrame() const { return m_videFrame; }
    QWidget* VidePanel() const { return m_videPanel; }
    QToolBar* MainBar() const { return m_mainBar; }
    QLabel* StatusPanel() const { return m_statusPanel; }
    QMenu* MainPopup() const { return m_mainPopup; }
    QMenu* WindowPopup() const { return m_pmWindow; }
    TCommandEngine& ce() const { return *m_ce; }
    TdmAction& dm() const { return *m_dm; }
    TOmbrixPreferences& gp() const { return *m_gp; }
    TOxAppliMan& am() const { return *m_am; }
    TOxActionList& al() const { return *m_al; }
    TListFichierMan& ficman() const { return *m_ficman; }
    TDialogHost& Dialogs() const { return *m_dialogs; }
    // The overlay settings window, shown while caEditerIncrust is checked.
    TEditIncrustForm& EditIncrustForm() const { return *m_editIncrust; }
    TSettings& Settings() { return m_settings; }
    TShortcutRouter& Router() const { return *m_router; }
    const TUIActions& Actions() const { return *m_actions; }
    // A typed action of the window, the application manager or the
    // file-list manager, by name; null when there is none.
    TCustomAbstractAction* FindAction(const QString& name) const;

    // --- State --------------------------------------------------------------------
    const TFichierPtr& ActiveFichier() const { return m_activeFichier; }
    // The active file's media record; null when there is none.
    std::shared_ptr<TaviFichier> ActiveAvi() const;
    int Vue() const;
    bool CommandRunning() const { return m_commandRunning; }
    QString CommandMessage() const { return m_commandMessage; }
    QString OpenMessage() const { return m_openMessage; }
    QString StatusText() const;
    bool SceneEditorOpen() const { return m_sceneEditorOpen; }
    bool SkipScnQuestion() const { return m_skipScnQuestion; }
    QRect SavedBounds() const { return m_savedBounds; }
    // The width of the column of the information panel and the list.
    int ColumnWidth() const;
    // Names of the actions whose feature this version does not have yet:
    // they are shown disabled, with a hint that says so.
    static bool IsLater(const QString& actionName);
    static QString LaterHint();

    // --- The engine's events, on the user's thread (DesktopCommandUser) -------
    void ceStartCommand();
    void ceCommandEnd();
    void ceStartFichier(TAbstractListFichier* fichier);
    void ceEndFichier(TAbstractListFichier* fichier);
    void ceMessageCommand(const QString& message);
    // The error box: the message, a line break and what becomes of the run.
    void ceErrorCommand(const QString& message, TErrorType type);
    void ceStartProgress(int max);
    void ceSetProgress(int position);
    void ceEndProgress();

    // Runs a command of the catalogue over the list; false when the engine
    // did not start it (a run in progress, nothing to work on).
    bool RunCommand(const QString& name, const QStringList& params = {});
    // The run's confirmation box (title "Confirmation", question icon).
    TAnswer AskConfirmation(const QString& question, TConfirmButtons buttons);

    // Interrupts everything in progress: a wait for a picture of the
    // preview, the opener, the command; closing also stops the refresh.
    void InterrompreTous();

    // --- The preview of the active file (UIForm_Preview.cpp) -----------------
    Tviewdm& Preview() const { return *m_preview; }
    // The black window behind the video in full screen.
    TPlaque* Plaque() const { return m_plaque; }
    // The preview lets go of path when it shows it, until the next load.
    void ReleasePreviewFile(const QString& path);
    // What the overlay settings window drives, one hook each: the preview's
    // overlay and datecode reader while a video is loaded (null otherwise),
    // the overlay's lines read again from the settings, the paused picture
    // drawn again, and the video shown.
    Tdv_Superposer* OverlayRenderer() const;
    Tdv_sceneDetect* OverlayReader() const;
    void RefreshOverlayLines();
    void RefreshOverlayPicture();
    std::shared_ptr<const TaviFichier> ShownVideo() const;
    // Those hooks gathered in the overlay window's target structure (whose
    // members are Renderer, Reader, SetDisplaySettings, RefreshPicture,
    // ShownVideo and Now).
    template <class Target>
    Target MakeOverlayTarget() {
        Target target;
        target.Renderer = [this] { return OverlayRenderer(); };
        target.Reader = [this] { return OverlayReader(); };
        target.SetDisplaySettings = [this](const auto&) { RefreshOverlayLines(); };
        target.RefreshPicture = [this] { RefreshOverlayPicture(); };
        target.ShownVideo = [this] { return ShownVideo(); };
        return target;
    }
    // The refresh of the frame texts (timer1's tick) and its delivery to
    // the labels.
    void Timerproc();
    const TUpdateInfo& UpdateInfo() const { return m_updateInfo; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // Creation (UIForm.cpp).
    void CreateComponents();
    void WireList();
    void WireSettings();
    void WireApplicationManager();
    // The actions (UIForm_Actions.cpp, UIForm_Handlers.cpp).
    void CreateActions();
    void CreateCommandActions();
    void CreatePlaybackActions();
    void CreateListActions();
    void CreateSceneActions();
    void CreateInterfaceActions();
    void CreateSettingActions();
    void BindHandlers();
    void BindViewHandlers();
    void BindSettingHandlers();
    void BindCommandHandlers();
    void MarkLaterActions();
    void CreateEditIncrustForm();
    void ApplyCtrlShortcuts(bool withCtrl);
    void RefreshProgramCaptions();
    void ShowDureeTotale();
    void ApplyDisplayShift(double days);
    // Menus and toolbar (UIForm_Menus.cpp).
    void CreateMenus();
    void CreateToolBar();
    void CreatePopups();
    QToolButton* AddToolButton(QAction* action, std::vector<QAction*>* group);
    // Views and layout (UIForm_Views.cpp).
    void ApplyVue(int vue);
    void ChooseVue();
    void FormResize();
    void LayoutVidePanel();
    void SetMinimumClient(int width, int height);
    void ApplyWindowSize(int size);
    // Status, counts, the active file (UIForm_Status.cpp).
    void lfCountsChange(int selected, int total);
    void lfActiveChange(const TFichierPtr& record);
    void LframelfOpenStart();
    void LframelfOpenEnd(int count);
    void LframelfOpenFolderFound(const QString& folder);
    void ShowStatus(const QString& text, const QColor& colour);
    void ShowReady();
    void UpdatePasteAction();
    // Start-up, settings, closing (UIForm_Lifecycle.cpp).
    void FormShow();
    void TntFormActivate();
    void gpLoadPrefs(TOmbrixPreferences& gp);
    void gpSavePrefs(TOmbrixPreferences& gp);
    void gpChangeMode(TSavePreferences mode);
    void AfterPrefsLoaded();
    void ReportPreferencesError(const QString& message);
    void OpenCommandLine();
    void WaitForCommandEnd();
    void OnFocusWindowChanged(QWindow* window);
    // The preview (UIForm_Preview.cpp).
    void CreatePreview();
    void BindPreviewHandlers();
    void BindOverlayHandlers();
    void PostLoadPreview();
    void UmLoadPreview();
    void UmPlayState(int state);
    void UmUpdateInfo();
    void ApplyFullscreen(bool on);
    void ApplyIncrustEditing(bool on);
    void ApplyIncrustX(int x);
    void ApplyIncrustY(int y);
    void StepScene(bool forward);
    void CopyPicture(bool displaySize);
    void vwMouse(QPoint at, int phase);
    void IncrustSliderPressed();
    void IncrustSliderReleased();
    void StopPreview();
    // The prepare steps of the commands (UIForm_Commands.cpp).
    bool PrepareCommand(const QString& name);
    void ExecuteCommandAction(const QString& name);

    TUIFormOptions m_options;
    TSettings m_settings;
    std::unique_ptr<TMediaAnalyser> m_ownAnalyser;
    TMediaAnalyser* m_analyser = nullptr;
    std::unique_ptr<TMediaRecordFactory> m_factory;
    std::unique_ptr<TDesktopCatalogueHost> m_host;
    std::unique_ptr<TDialogHost> m_dialogs;
    std::unique_ptr<TdmAction> m_dm;
    std::unique_ptr<TDesktopCommandUser> m_user;
    // After the catalogue and the user: a run still going when the window
    // goes is interrupted and waited for before they go.
    std::unique_ptr<TCommandEngine> m_ce;
    std::unique_ptr<TUIActions> m_actions;
    // Before the view it tells what to show; it goes first.
    std::unique_ptr<Tviewdm> m_preview;

    TOmbrixPreferences* m_gp = nullptr;
    TOxAppliMan* m_am = nullptr;
    TOxActionList* m_al = nullptr;
    TListFichierMan* m_ficman = nullptr;
    TShortcutRouter* m_router = nullptr;

    QWidget* m_client = nullptr;
    TListeFrame* m_lframe = nullptr;
    TBaseFrame* m_baseFrame = nullptr;
    TVueFrame* m_vueFrame = nullptr;
    QWidget* m_videPanel = nullptr;
    TVideFrame* m_videFrame = nullptr;
    QToolBar* m_mainBar = nullptr;
    QLabel* m_statusPanel = nullptr;
    QMenuBar* m_mainMenu = nullptr;
    QMenu* m_mainPopup = nullptr;
    QMenu* m_pmWindow = nullptr;
    QAction* m_dossierParentItem = nullptr;
    QAction* m_copyPictureItem = nullptr;
    std::vector<QAction*> m_sceneTools;
    std::vector<QAction*> m_listTools;
    std::vector<QAction*> m_mediaTools;

    TFichierPtr m_activeFichier;
    bool m_sceneEditorOpen = false;
    bool m_skipScnQuestion = false;
    bool m_commandRunning = false;
    QString m_commandMessage;
    QString m_openMessage;
    bool m_firstOpen = false;
    QRect m_savedBounds;
    bool m_sceneToolsShown = false;
    bool m_listToolsShown = false;
    bool m_mediaToolsShown = false;
    bool m_shown = false;
    bool m_activatedOnce = false;
    bool m_closing = false;
    bool m_commandLineOpened = false;
    // What the overlay settings window drives: the preview's overlay.
    TOverlayTarget m_overlayTarget;
    TEditIncrustForm* m_editIncrust = nullptr;
    QPointer<QWindow> m_lastFocusWindow;
    TPlaque* m_plaque = nullptr;
    TUpdateInfo m_updateInfo;
    // The record the texts of m_updateInfo are of.
    const void* m_updateFor = nullptr;
    bool m_loadPosted = false;
    bool m_loading = false;
    bool m_loadAgain = false;
    bool m_updatePosted = false;
    // The record the preview was last loaded with.
    std::weak_ptr<TaviFichier> m_previewRecord;
    // The file the preview let go of for a command, and where it was.
    QString m_restorePath;
    std::optional<std::int64_t> m_restorePosition;
    // The state to go back to after the mouse or an overlay slider moved
    // the overlay.
    bool m_wasRunning = false;
    bool m_dragging = false;
    QStringList m_pendingParams;
    int m_borderSize = 2;
    int m_minimumWidth = 0;
    int m_minimumHeight = 0;
};

}  // namespace tavrel
