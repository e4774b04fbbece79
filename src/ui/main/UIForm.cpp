// The main window's creation: the media services, the catalogue and its
// engine, the settings store, the panels, the three action lists and how
// they are tied together.

#include "ui/main/UIForm.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

#include "avi/AviFichier.h"
#include "commands/CommandEngine.h"
#include "commands/RecordFactory.h"
#include "framework/HelpForm.h"
#include "framework/OmbrixPreferences.h"
#include "framework/OxAppliMan.h"
#include "framework/PreferencesOwnerHook.h"
#include "framework/ProductInfo.h"
#include "framework/SavePrefsForm.h"
#include "pipelines/FileAnalysis.h"
#include "pipelines/MediaServices.h"
#include "pipelines/Preview.h"
#include "ui/FichierList.h"
#include "ui/FichierListbox2.h"
#include "ui/FormSetup.h"
#include "ui/ListFichierMan.h"
#include "ui/dialogs/DialogHost.h"
#include "ui/dialogs/EditIncrustForm.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/DesktopCatalogueHost.h"
#include "ui/main/DesktopCommandUser.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/ShortcutRouter.h"
#include "ui/main/ToolIcons.h"
#include "ui/main/UIActions.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

// The one kind of file the window lists.
const QString kExtension = QStringLiteral(".avi");

}  // namespace

// Builds in dependency order: the analyser and the settings first, then the factory, host, dialogs
// and engine that use them, then widgets, lists and actions, then the wiring that needs all of
// these, and last the shortcut router, which must find every action already added.
TUIForm::TUIForm(TUIFormOptions options) : m_options(std::move(options)) {
    setObjectName(QStringLiteral("UIForm"));
    setWindowTitle(ProductTitle() + QStringLiteral(" de ") + ProductMaker());
    setWindowIcon(ApplicationIcon());

    // The media layer, the catalogue and the engine that runs it.
    if (m_options.Analyser) {
        m_analyser = m_options.Analyser;
    } else {
        m_ownAnalyser = std::make_unique<TGstMediaAnalyser>();
        m_analyser = m_ownAnalyser.get();
    }
    m_factory = std::make_unique<TMediaRecordFactory>(*m_analyser, m_settings);
    m_host = std::make_unique<TDesktopCatalogueHost>(*this);
    TDialogHostHooks hooks;
    // The time-shift dialog shows its shift on the overlay while it is
    // being edited; the overlay reads the setting.
    hooks.SetDisplayShift = [this](double days) { m_settings.Set(keys::DecalageDisplay, days); };
    // ...and the overlay's lines take that shift, the picture shows it.
    hooks.RefreshPreview = [this] {
        // The overlay form is created later in this constructor, so a refresh before then finds it
        // null and does nothing.
        if (m_editIncrust) m_editIncrust->RefreshOverlayLines();
    };
    hooks.AdvancedShiftClicked = [this](bool advanced) {
        // m_actions can still be null when the dialog host is made, so the hook checks it first.
        if (m_actions) m_actions->caAdvancedDecalage->SetChecked(advanced);
    };
    m_dialogs = MakeDialogHost(this, std::move(hooks));
    m_dm = std::make_unique<TdmAction>(*m_host, m_settings,
                                       m_options.Media ? *m_options.Media : GstMediaServices());
    m_user = std::make_unique<TDesktopCommandUser>(*this);
    m_ce = std::make_unique<TCommandEngine>(*m_user, *m_factory);

    CreateComponents();
    // m_al has to exist before CreateActions, and m_ficman before WireList, which hands it the
    // file list.
    m_am = new TOxAppliMan(this);
    m_al = new TOxActionList(this);
    m_al->setObjectName(QStringLiteral("al"));
    CreateActions();
    m_ficman = new TListFichierMan(this);
    m_ficman->setObjectName(QStringLiteral("ficman"));
    // WireList needs the list frame from CreateComponents, and the menus and toolbar come after
    // the actions they show.
    WireList();
    BindHandlers();
    CreateMenus();
    CreateToolBar();
    CreatePopups();
    CreatePreview();
    BindPreviewHandlers();
    // After the preview's handlers of the overlay actions: the overlay
    // window chains its own onto them.
    CreateEditIncrustForm();
    WireApplicationManager();
    WireSettings();

    // Every action's key works wherever the window has the focus.
    addActions(m_al->Actions());
    addActions(m_ficman->Actions());
    m_router = new TShortcutRouter(this);
    m_router->SetOrder(m_mainMenu, {m_al, m_am, m_ficman});
    // The scene steps go first only while the active record is an avi with a scene file and the
    // preview has it loaded; ActiveAvi is null for any other record, so the lambda then returns
    // false.
    m_router->SetFirst({m_actions->naAvanceScene, m_actions->naReculeScene}, [this] {
        const std::shared_ptr<TaviFichier> avi = ActiveAvi();
        return avi && avi->HasScn && m_preview && m_preview->Loaded();
    });
    // Comes after addActions and SetOrder so every action of the order already exists when the
    // watching starts.
    m_router->Watch();

    NormaliseForm(*this);
    ShowReady();
    // Without Ctrl at start: the plain keys of play, volume and removal.
    m_actions->caCTRLShortcuts->SetChecked(false);
    m_videFrame->SetText(kExtension);
    SceneTools(false);
    setAcceptDrops(true);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            [this] { UpdatePasteAction(); });
    // Called once here because dataChanged only reports later changes of the clipboard.
    UpdatePasteAction();
    connect(qApp, &QGuiApplication::focusWindowChanged, this,
            [this](QWindow* window) { OnFocusWindowChanged(window); });
    m_actions->iaVue->SetValue(1);
    resize(962, 751);
}

TUIForm::~TUIForm() {
    // The preview goes before the view it paints into.
    if (m_preview) {
        // The preview is reset and detached from the view in both directions before it is
        // destroyed, so neither keeps a pointer to the other.
        m_preview->ResetPreview();
        m_preview->SetView(nullptr);
        m_vueFrame->SetPreview(nullptr);
        m_preview.reset();
    }
    // A run still going is stopped first: its steps come to this window.
    if (m_ce && m_ce->IsRunning()) {
        m_ce->InterruptAll();
        // Waiting as well as interrupting ensures no step reaches the window after this point.
        m_ce->WaitUntilIdle();
    }
    // The list goes before the analyser and the settings its opener uses.
    if (m_lframe) {
        // The list's signals are cut from this window first, so nothing it emits while being
        // deleted calls into a window being destroyed, and the engine's source and destination are
        // cleared so it keeps no pointer to the deleted list.
        m_lframe->lf()->disconnect(this);
        m_ce->SetSourceList(nullptr);
        m_ce->SetDestList(nullptr);
        delete m_lframe;
        // Null afterwards, so lf() returns null from here on.
        m_lframe = nullptr;
    }
}

void TUIForm::CreateComponents() {
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ClientArea"));
    // The client area, like the empty-page panel, passes its events through the window's
    // eventFilter.
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    m_baseFrame = new TBaseFrame(m_settings, m_client);
    m_lframe = new TListeFrame(m_client);
    m_vueFrame = new TVueFrame(m_client);
    m_videPanel = new QWidget(m_client);
    m_videPanel->setObjectName(QStringLiteral("VidePanel"));
    m_videPanel->setAutoFillBackground(true);
    m_videPanel->installEventFilter(this);
    m_videFrame = new TVideFrame(m_videPanel);
    // The empty-page panel starts hidden.
    m_videPanel->hide();

    m_mainBar = new QToolBar(QStringLiteral("Barre d'outils"), this);
    m_mainBar->setObjectName(QStringLiteral("MainBar"));
    m_mainBar->setMovable(false);
    m_mainBar->setFloatable(false);
    m_mainBar->setIconSize(QSize(20, 20));
    // The toolbar stays in place: it cannot move or float and shows no context menu.
    m_mainBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, m_mainBar);

    m_statusPanel = new QLabel(this);
    m_statusPanel->setObjectName(QStringLiteral("StatusBar1"));
    m_statusPanel->setAlignment(Qt::AlignCenter);
    m_statusPanel->setAutoFillBackground(true);
    m_statusPanel->setMinimumHeight(20);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->setSizeGripEnabled(true);
    // Stretch 1 lets the label take all the status bar's width beside the size grip.
    statusBar()->addWidget(m_statusPanel, 1);
}

TFichierListbox2* TUIForm::lf() const {
    // Null once the destructor has deleted the frame.
    return m_lframe ? m_lframe->lf() : nullptr;
}

void TUIForm::WireList() {
    TFichierListbox2* list = lf();
    // The record cache is shared with the list and uses the same analyser and settings as the
    // factory.
    auto cache = std::make_shared<TFichierList>();
    cache->SetMediaRecords(*m_analyser, m_settings);
    list->SetRecordCache(cache);
    list->SetAcceptFiles(true);
    list->SetKeyDelete(true);
    // Only the exact extension passes, case included: ".avi" matches, ".AVI" does not.
    list->SetExtensionTest([](const QString& extension) { return extension == kExtension; });
    connect(list, &TFichierListbox2::CountsChange, this,
            [this](int selected, int total) { lfCountsChange(selected, total); });
    connect(list, &TFichierListbox2::ActiveChange, this,
            [this](const TFichierPtr& record) { lfActiveChange(record); });
    connect(list, &TFichierListbox2::OpenStart, this, [this] { LframelfOpenStart(); });
    connect(list, &TFichierListbox2::OpenEnd, this, [this](int count) { LframelfOpenEnd(count); });
    connect(list, &TFichierListbox2::OpenFolderFound, this,
            [this](const QString& folder) { LframelfOpenFolderFound(folder); });
    // The engine reads its sources from, and writes its results to, the same list.
    m_ce->SetSourceList(list);
    m_ce->SetDestList(list);
    m_ficman->SetFichierListBox(list);
    m_ficman->SetFilter(QStringLiteral("Fichiers avi (*.avi)|*.avi|"));
    // Clicking the name in the base frame runs the file manager's parent-folder action.
    m_baseFrame->SetOnNameClicked([this] { m_ficman->naParentFolder()->trigger(); });
}

void TUIForm::WireApplicationManager() {
    // The help lists are registered only when the manager has a help form.
    if (THelpForm* help = m_am->HelpForm()) {
        help->RegisterList(m_am, QStringLiteral("Commandes"));
        help->RegisterList(m_al, QStringLiteral("Commandes"));
        help->RegisterList(m_ficman, QStringLiteral("Fichiers"));
    }
    // The window's rectangle restored from the settings is the one the
    // window size "as saved" keeps.
    m_am->raFormSave()->Events().OnAfterApply = [this](const TRectValue& rect) {
        m_savedBounds = rect.ToQRect();
    };
    // Opening a page needs room; closing it shows the view the list calls
    // for again.
    const auto pageOpened = [this] { SetMinimumClient(930, m_minimumHeight); };
    const auto pageClosed = [this] { ChooseVue(); };
    // Options and About behave alike: opening either one sets the minimum client width to 930, and
    // closing it lets ChooseVue restore the view.
    for (TCheckAction* page : {m_am->caOptions(), m_am->caAbout()}) {
        page->Events().OnAfterTrueApply = pageOpened;
        page->Events().OnAfterFalseApply = pageClosed;
    }
    m_am->caHelp()->setIcon(ToolIcon(TToolIcon::Help));
    m_am->caOptions()->setIcon(ToolIcon(TToolIcon::Options));
    m_am->caScript()->setIcon(ToolIcon(TToolIcon::Script));
    m_am->caAbout()->setIcon(ToolIcon(TToolIcon::About));
    m_am->naQuit()->setIcon(ToolIcon(TToolIcon::Quit));
}

void TUIForm::WireSettings() {
    m_gp = new TOmbrixPreferences(this);
    m_gp->setObjectName(QStringLiteral("gp"));
    m_gp->SetTitre(ProductName());
    m_gp->SetVersion(ProductTitle() + QStringLiteral(" de ") + ProductMaker());
    // The folder is stored with forward slashes and a trailing slash, so a\b becomes a/b/.
    if (!m_options.ProgramFolder.isEmpty()) {
        QString folder = QDir::fromNativeSeparators(m_options.ProgramFolder);
        if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
        m_gp->SetProgramFolder(folder);
    }
    if (!m_options.UserConfigFolder.isEmpty())
        m_gp->SetUserConfigFolder(m_options.UserConfigFolder);
    m_gp->SetOnLoadPrefs([this](TOmbrixPreferences& gp) { gpLoadPrefs(gp); });
    m_gp->SetOnSavePrefs([this](TOmbrixPreferences& gp) { gpSavePrefs(gp); });
    m_gp->SetOnChangeMode([this](TSavePreferences mode) { gpChangeMode(mode); });
    m_gp->SetOnError([this](const QString& message) { ReportPreferencesError(message); });
    new TPreferencesOwnerHook(*m_gp, this);
}

// Searches al, then the application manager, then the file manager, each in its own order, and
// returns the first action with that name; a name found in two lists resolves to the earlier list,
// and an unknown name gives nullptr. The casts give the initializer list a single element type.
TCustomAbstractAction* TUIForm::FindAction(const QString& name) const {
    for (const TCustomOxActionList* list : {static_cast<const TCustomOxActionList*>(m_al),
                                            static_cast<const TCustomOxActionList*>(m_am),
                                            static_cast<const TCustomOxActionList*>(m_ficman)})
        for (TCustomAbstractAction* action : list->TypedActions())
            if (action->Name() == name) return action;
    return nullptr;
}

std::shared_ptr<TaviFichier> TUIForm::ActiveAvi() const {
    // Null when there is no active record or when the record is not a TaviFichier.
    return std::dynamic_pointer_cast<TaviFichier>(m_activeFichier);
}

int TUIForm::Vue() const {
    // 1 before the actions exist, the same value the constructor sets.
    return m_actions ? m_actions->iaVue->Value() : 1;
}

}  // namespace tavrel
