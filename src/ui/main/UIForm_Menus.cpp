// The main menu, the toolbar and the context menus of the list, the empty
// page and the video. Each item is the action itself, so a menu, a button
// and a key always do the same thing.

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

#include "framework/OxAppliMan.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

// nullptr stands for a separator.
void AddItems(QMenu* menu, std::initializer_list<QAction*> items) {
    // Items go in the order given, so the list literal is the menu's order from top to bottom.
    for (QAction* item : items) {
        if (item)
            menu->addAction(item);
        else
            menu->addSeparator();
    }
}

// Builds a new submenu owned by parent on each call. The Fichiers menu and the main popup each get
// their own copy, but both hold the same six sort actions, so a check or a change of state shows
// in both.
QMenu* SortMenu(const TUIActions& a, const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    AddItems(menu, {a.naOrdreAlpha, a.naTriTaille, a.naTrierModify, a.naTriDatecode,
                    a.naTriTimecode, a.naTriDuree});
    return menu;
}

}  // namespace

// Needs m_actions, m_ficman and m_am to exist already, since every item here is one of their
// actions.
void TUIForm::CreateMenus() {
    const TUIActions& a = *m_actions;
    TListFichierMan& f = *m_ficman;
    m_mainMenu = menuBar();
    m_mainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Adds a top-level menu to the bar and gives it an object name, so it can be found by that
    // name later.
    const auto menu = [this](const QString& title, const char* name) {
        QMenu* m = m_mainMenu->addMenu(title);
        m->setObjectName(QString::fromLatin1(name));
        // Titles carry no mnemonic: Alt with a letter belongs to the
        // window's actions (Alt+F sorts by file date).
        return m;
    };

    QMenu* fichiers = menu(QStringLiteral("Fichiers"), "mnFichiers");
    AddItems(fichiers, {f.saOpenFiles(), f.naPasteFiles(), f.waOpenFolder(),
                        f.naOpenPreferredFolder(), f.naOpenAll(), nullptr, f.waOpenPlayList(),
                        f.naOpenPreferredPlayList(), f.waSavePlayList(), nullptr});
    // The sort submenu goes after the trailing separator of the first group and before the
    // list-editing items.
    fichiers->addMenu(SortMenu(a, QStringLiteral("Trier la liste"), fichiers));
    AddItems(fichiers, {f.naVider(), a.naOterSelection, a.ccSupprimerFichier, a.naDureeTotale,
                        f.naParentFolder(), nullptr, m_am->naQuit()});

    QMenu* affichage = menu(QStringLiteral("Affichage"), "mnAffichage");
    AddItems(affichage, {a.caVideoSeule, a.caListeGauche, a.caFullscreen, a.caVueReduite});

    // "Dossier parent" is an item of its own, not an action: the command
    // of the catalogue shows the file in the file manager. Its key is the
    // folder dialog's, which comes first in the menus.
    m_dossierParentItem = new QAction(QStringLiteral("Dossier parent"), this);
    m_dossierParentItem->setObjectName(QStringLiteral("mnDossierParent"));
    m_dossierParentItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_dossierParentItem->setStatusTip(
        QStringLiteral("Cliquez pour ouvrir le dossier contenant la vidéo actuelle"));
    m_dossierParentItem->setToolTip(m_dossierParentItem->statusTip());
    connect(m_dossierParentItem, &QAction::triggered, this,
            [this] { RunCommand(QStringLiteral("DossierParent")); });
    // Also added to the window itself, besides its place in the Vidéo menu below.
    addAction(m_dossierParentItem);

    QMenu* video = menu(QStringLiteral("Vidéo"), "mnVideo");
    // a.ccSupprimerFichier also sits in the Fichiers menu; both entries are one action.
    AddItems(video, {a.caPlayPause, a.caMute, a.caDeinterlace, nullptr, a.ccImagette,
                     a.ccOpenFichierF3, a.ccOpenFichierF4, a.ccDefaultPlayer, nullptr,
                     a.naRiffHeader, a.ccFrequenceVideo, a.ccModifierCodec, a.ccDateFichier,
                     nullptr, m_dossierParentItem, a.ccSupprimerFichier});

    QMenu* renommer = menu(QStringLiteral("Renommer"), "mnRenommer");
    AddItems(renommer,
             {a.ccAjouterDatecode, a.ccAjouterTimecode, a.ccRenommer, nullptr, a.ccPurgerNom});

    QMenu* convertir = menu(QStringLiteral("Convertir"), "mnConvertir");
    AddItems(convertir,
             {a.ccConvertirDV1, a.ccConvertirDV2, a.ccRecompresserDV2, a.ccCorrigerType2, nullptr,
              a.ccConvertirNTSC, a.ccConvertirPal, a.ccConvertir4x3, a.ccConvertir16x9, nullptr,
              a.ccDecalerHoraire, a.ccIntroduireDatecode, a.ccExtraireAudio});

    QMenu* incruster = menu(QStringLiteral("Incruster"), "mnIncruster");
    AddItems(incruster, {a.caAfficherIncrustation, a.caEditerIncrust, a.ccIncruster, nullptr,
                         a.ccCreerSrt, a.ccSupprimerSrt});

    QMenu* scenes = menu(QStringLiteral("Scènes"), "mnScenes");
    AddItems(scenes, {a.caEditerScenes, nullptr, a.ccCreerScnByContenu, a.naCreerScnByDate,
                      a.ccCreerScnByIntervalle, a.ccSupprimerScn, nullptr, a.ccExporterScenesTexte,
                      a.ccExporterScenesWriter, a.ccExporterScenesCalc, a.ccExporterScenesExcel,
                      a.ccExporterScenesWord, nullptr, a.ccCutScenes});

    QMenu* aide = menu(QStringLiteral("?"), "mnAide");
    AddItems(aide, {m_am->caHelp(), m_am->caOptions(), m_am->caAbout(), m_am->naHomePage(),
                    m_am->naEMail(), a.ccVisitBlog});
}

// Returns a button owned by the toolbar that follows its action's icon, tip, check state and
// enabled state through setDefaultAction. When group is given, the toolbar slot is stored there so
// the whole group can be shown or hidden at once; nullptr leaves the button outside every group.
QToolButton* TUIForm::AddToolButton(QAction* action, std::vector<QAction*>* group) {
    auto* button = new QToolButton(m_mainBar);
    button->setObjectName(QStringLiteral("tb_") + action->objectName());
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The icon size is copied once, when the button is made.
    button->setIconSize(m_mainBar->iconSize());
    // NoFocus: a click on a button leaves keyboard focus where it was, such as on the list.
    button->setFocusPolicy(Qt::NoFocus);
    // The slot's visibility shows or hides the button alone; the action
    // stays in the menus.
    QAction* slot = m_mainBar->addWidget(button);
    if (group) group->push_back(slot);
    return button;
}

void TUIForm::CreateToolBar() {
    const TUIActions& a = *m_actions;
    TListFichierMan& f = *m_ficman;
    AddToolButton(f.saOpenFiles(), nullptr);
    AddToolButton(f.naPasteFiles(), nullptr);
    AddToolButton(f.naOpenPreferredFolder(), nullptr);
    AddToolButton(f.waOpenPlayList(), nullptr);
    // Vider starts m_listTools, which also gets the save and select-all buttons and a separator
    // further on.
    AddToolButton(f.naVider(), &m_listTools);
    m_mainBar->addSeparator();

    for (QAction* action : std::initializer_list<QAction*>{
             a.caMute, a.caAfficherIncrustation, a.caDeinterlace, a.caFullscreen,
             f.naParentFolder(), a.daDecalageDisplay, a.caEditerScenes, a.caEditerIncrust})
        AddToolButton(action, &m_mediaTools);
    // The group's trailing separator is stored with its buttons, so hiding the group hides its
    // separator too.
    m_mediaTools.push_back(m_mainBar->addSeparator());

    for (QAction* action : std::initializer_list<QAction*>{a.saInsererScene, a.saSupprimerScene,
                                                           a.caEditerTitres, a.saEnregistrerScn})
        AddToolButton(action, &m_sceneTools);
    m_sceneTools.push_back(m_mainBar->addSeparator());

    // The button that saves the list runs the action of the menu item.
    AddToolButton(f.waSavePlayList(), &m_listTools);
    AddToolButton(a.naSelectionnerTout, &m_listTools);
    m_listTools.push_back(m_mainBar->addSeparator());

    // These five buttons belong to no group and cannot be hidden as a group.
    for (QAction* action : std::initializer_list<QAction*>{
             m_am->caHelp(), m_am->caOptions(), m_am->caScript(), m_am->caAbout(), m_am->naQuit()})
        AddToolButton(action, nullptr);
}

// Builds two popups: m_mainPopup serves the list, the empty panel and the empty frame, and
// m_pmWindow serves the video frame.
void TUIForm::CreatePopups() {
    const TUIActions& a = *m_actions;
    TListFichierMan& f = *m_ficman;
    m_mainPopup = new QMenu(this);
    m_mainPopup->setObjectName(QStringLiteral("mainPopup"));
    AddItems(m_mainPopup,
             {f.saOpenFiles(), f.naPasteFiles(), f.waOpenFolder(), f.naOpenPreferredFolder(),
              f.waOpenPlayList(), nullptr, f.naVider(), f.waSavePlayList(), a.naSelectionnerTout});
    // Here the sort submenu is titled "Trier" and belongs to the popup.
    m_mainPopup->addMenu(SortMenu(a, QStringLiteral("Trier"), m_mainPopup));
    AddItems(m_mainPopup,
             {nullptr, m_am->caHelp(), m_am->caOptions(), m_am->caAbout(), m_am->naQuit()});

    m_copyPictureItem =
        new QAction(QStringLiteral("Copier l'image courante dans le presse-papiers"), this);
    m_copyPictureItem->setObjectName(QStringLiteral("mnCopierImage"));
    // With Qt::WidgetShortcut, F12 acts on this item only while the widget holding it has focus,
    // and the only widget holding it is the popup below.
    m_copyPictureItem->setShortcut(QKeySequence(Qt::Key_F12));
    m_copyPictureItem->setShortcutContext(Qt::WidgetShortcut);
    // The item starts disabled.
    m_copyPictureItem->setEnabled(false);
    m_copyPictureItem->setStatusTip(m_copyPictureItem->text());
    m_pmWindow = new QMenu(this);
    m_pmWindow->setObjectName(QStringLiteral("pmWindow"));
    AddItems(m_pmWindow, {a.caFullscreen, nullptr, a.caPlayPause, a.caMute, nullptr,
                          m_copyPictureItem, nullptr, a.caListeGauche, a.caVideoSeule});

    // CustomContextMenu makes the widget emit customContextMenuRequested with a point in its own
    // coordinates; mapToGlobal turns it into the screen point that popup needs. The menu is the
    // connection's context, so the link goes away if the menu is destroyed.
    const auto popUpOn = [](QWidget* widget, QMenu* menu) {
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            widget, &QWidget::customContextMenuRequested, menu,
            [widget, menu](const QPoint& at) { menu->popup(widget->mapToGlobal(at)); });
    };
    // The list and the two empty-state widgets share one popup, so they offer the same items.
    popUpOn(lf(), m_mainPopup);
    popUpOn(m_videPanel, m_mainPopup);
    popUpOn(m_videFrame, m_mainPopup);
    // The video frame gets the window popup, with full screen, playback and the copy of the
    // picture.
    popUpOn(m_vueFrame, m_pmWindow);
}

}  // namespace tavrel
