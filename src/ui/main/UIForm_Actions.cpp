// The actions of the main window: caption, keys, script name, switch and
// category of each one, in the order of the window's list, and the settings
// the window keeps in value actions. What they do is in UIForm_Handlers.cpp
// and UIForm_Commands.cpp.

#include <QKeySequence>

#include "commands/ShellIntegration.h"
#include "framework/OxActionList.h"
#include "ui/FichierListbox2.h"
#include "ui/ListFichierMan.h"
#include "ui/dialogs/EditIncrustForm.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"

namespace tavrel {

namespace {

// The categories that decide when an action is offered (UpdateActions):
// "permanent" actions always, the others only while the list has files.
const QString kPermanent = QStringLiteral("permanent");
// Each action carries one of these names through SetCategory in Fill; several actions share a
// name, and UpdateActions works on the name, so an action moved to another category changes when
// it is offered.
const QString kMulti = QStringLiteral("multi");
const QString kMono = QStringLiteral("mono");
const QString kListe = QStringLiteral("liste");
const QString kTri = QStringLiteral("Tri");
const QString kNaviguer = QStringLiteral("Naviguer");
const QString kScenes = QStringLiteral("Scenes");
const QString kInterface = QStringLiteral("interface");
const QString kIncrust = QStringLiteral("incrust");
const QString kFormats = QStringLiteral("Formats");
const QString kDV = QStringLiteral("DV");

// Shorthands combined with a key by operator| into a QKeyCombination. kKeypad makes a different
// sequence from the same key on the main row, so Ctrl+keypad 1 and Ctrl+1 are two separate
// shortcuts.
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kShiftCtrl = Qt::ShiftModifier | Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kAlt = Qt::AltModifier;
constexpr Qt::KeyboardModifiers kKeypad = Qt::KeypadModifier;

// The keys of one action: Primary goes to SetShortCut and Secondary to SetSecondaryShortcuts. Both
// are empty for NoKey(), and then the action has no shortcut.
struct TKeys {
    QKeySequence Primary;
    QList<QKeySequence> Secondary;
};

// Builds the actions in list order, each with its common fields.
class TActionMaker {
  public:
    // Holds only a reference to the list, so the list must outlive the maker; each Create*Actions
    // function makes its own short-lived maker on m_al.
    explicit TActionMaker(TOxActionList& list) : m_list(list) {}

    // The list creates the action of type A under the given name, converted from Latin-1, and the
    // common fields are filled right after. The order of Make calls is therefore the order of the
    // window's list.
    template <class A>
    A* Make(const char* name, const QString& caption, const TKeys& keys, const char* script,
            const char* sw, const QString& category) {
        auto* action = m_list.Create<A>(QString::fromLatin1(name));
        Fill(action, caption, keys, script, sw, category);
        return action;
    }

    // The hint is set only when one is given, so an empty hint leaves the action's own default in
    // place.
    TNopeAction* Nope(const char* name, const QString& caption, const TKeys& keys,
                      const char* script, const char* sw, const QString& category,
                      const QString& hint = {}) {
        auto* action = Make<TNopeAction>(name, caption, keys, script, sw, category);
        if (!hint.isEmpty()) action->SetHint(hint);
        return action;
    }

    // trueCaption is shown while the action is checked.
    TCheckAction* Check(const char* name, const QString& trueCaption, const QString& falseCaption,
                        const TKeys& keys, const char* script, const char* sw,
                        const QString& category, const QString& trueHint = {},
                        const QString& falseHint = {}) {
        // The caption given at creation is the false one; both captions are then stored so the
        // action can switch between them as it is checked or unchecked.
        auto* action = Make<TCheckAction>(name, falseCaption, keys, script, sw, category);
        action->SetTrueCaption(trueCaption);
        action->SetFalseCaption(falseCaption);
        // An empty hint falls back to the caption of the same state. For example, caFullscreen
        // passes no hints, so it hints "Quitter plein écran" while checked and "Plein écran" while
        // not.
        action->SetTrueHint(trueHint.isEmpty() ? trueCaption : trueHint);
        action->SetFalseHint(falseHint.isEmpty() ? falseCaption : falseHint);
        return action;
    }

    // A setting of the core's table, under the name the window gives it.
    template <typename T>
    TSettingAction<T>* Setting(const char* name, TSettingKey<T> key, TSettings& settings,
                               bool applyWhenLoad = true) {
        // A setting action is built with new, with the list as its Qt parent, and bound to a key
        // of the core's settings table rather than made by Create. AddAction then puts it at its
        // place in list order.
        auto* action = new TSettingAction<T>(key, settings, &m_list);
        action->SetName(QString::fromLatin1(name));
        // The caption is the key's own name and the category is always permanent; no keys, script
        // name or switch are set. A caller can still change these afterwards, as daDecalageDisplay
        // does.
        action->SetCaption(QLatin1String(key.Name));
        action->SetCategory(kPermanent);
        action->SetApplyWhenLoad(applyWhenLoad);
        m_list.AddAction(action);
        return action;
    }

    template <class A, typename T>
    A* Value(const char* name, const char* key, const T& defaultValue, bool applyWhenLoad = true) {
        // A value action uses its key both as caption and as script name, has no keys and an empty
        // switch, and is always permanent.
        auto* action = Make<A>(name, QString::fromLatin1(key), {}, key, "", kPermanent);
        action->SetDefaultValue(defaultValue);
        // The current value starts equal to the default, so the action holds the default until
        // something sets another value.
        action->SetValue(defaultValue);
        action->SetApplyWhenLoad(applyWhenLoad);
        return action;
    }

  private:
    static void Fill(TCustomAbstractAction* action, const QString& caption, const TKeys& keys,
                     const char* script, const char* sw, const QString& category) {
        // Script name and switch come from Latin-1 literals; an empty literal such as "" gives an
        // empty switch.
        action->SetCaption(caption);
        action->SetShortCut(keys.Primary);
        action->SetSecondaryShortcuts(keys.Secondary);
        action->SetScriptName(QString::fromLatin1(script));
        action->SetSwitch(QString::fromLatin1(sw));
        action->SetCategory(category);
    }

    TOxActionList& m_list;
};

// One primary sequence and no secondary ones.
TKeys Key(QKeyCombination key) {
    return {QKeySequence(key), {}};
}

// The secondary sequences keep the order they are given in, after the primary.
TKeys Keys(QKeyCombination key, std::initializer_list<QKeyCombination> secondary) {
    TKeys keys{QKeySequence(key), {}};
    for (QKeyCombination k : secondary) keys.Secondary << QKeySequence(k);
    return keys;
}

// No primary and no secondary sequence.
TKeys NoKey() {
    return {};
}

}  // namespace

// m_actions must exist before the Create* calls, because each of them writes its actions into it.
// The calls run in the order the actions take in the window's list, ending with the settings,
// which CreateEditIncrustForm later reads.
void TUIForm::CreateActions() {
    m_actions = std::make_unique<TUIActions>();
    CreateCommandActions();
    CreatePlaybackActions();
    CreateListActions();
    CreateSceneActions();
    CreateInterfaceActions();
    CreateSettingActions();
}

// Every action of this group is a TNopeAction. Its caption, keys, script name, switch and category
// come from the arguments, in that order.
void TUIForm::CreateCommandActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    // Ctrl with the keypad's 1 and 2; Shift+Ctrl with the row's 1 and 2.
    a.ccConvertirDV1 = make.Nope("ccConvertirDV1", QStringLiteral("Convertir en type 1"),
                                 Keys(kCtrl | kKeypad | Qt::Key_1, {kShiftCtrl | Qt::Key_1}),
                                 "converttype1", "1", kDV);
    a.ccConvertirDV2 = make.Nope("ccConvertirDV2", QStringLiteral("Convertir en type 2"),
                                 Keys(kCtrl | kKeypad | Qt::Key_2, {kShiftCtrl | Qt::Key_2}),
                                 "converttype2", "2", kDV);
    a.ccRecompresserDV2 =
        make.Nope("ccRecompresserDV2", QStringLiteral("Recompresser en DV type 2"),
                  Key(kCtrl | Qt::Key_G), "recompressdv2", "g", kDV);
    a.ccCorrigerType2 = make.Nope("ccCorrigerType2", QStringLiteral("Corriger le DV type 2"),
                                  Key(kShiftCtrl | Qt::Key_2), "fixtype2", "ft", kDV);
    // Formats is the category of the standard, ratio, frequency and codec conversions; DV is the
    // category of the DV-type work, audio extraction and the datecode corrections.
    a.ccConvertirNTSC = make.Nope("ccConvertirNTSC", QStringLiteral("Convertir en NTSC"),
                                  Key(kCtrl | Qt::Key_N), "convertntsc", "n", kFormats);
    a.ccConvertirPal = make.Nope("ccConvertirPal", QStringLiteral("Convertir en Pal"),
                                 Key(kCtrl | Qt::Key_P), "convertpal", "p", kFormats);
    a.ccConvertir16x9 = make.Nope("ccConvertir16x9", QStringLiteral("Convertir en 16x9"), NoKey(),
                                  "convert16x9", "16x9", kFormats);
    a.ccConvertir4x3 = make.Nope("ccConvertir4x3", QStringLiteral("Convertir en 4x3"), NoKey(),
                                 "convert4x3", "4x3", kFormats);
    a.ccIncruster = make.Nope("ccIncruster", QStringLiteral("Incruster dans le fichier"),
                              Key(kCtrl | Qt::Key_I), "inlay", "i", kIncrust);
    a.ccExtraireAudio = make.Nope("ccExtraireAudio", QStringLiteral("Extraire l'audio"),
                                  Key(kCtrl | Qt::Key_W), "extractaudio", "w", kDV);
    // Put under multi, unlike the datecode correction just below, which is under DV.
    a.ccDecalageHoraire =
        make.Nope("ccDecalageHoraire", QStringLiteral("Ajouter un décalage horaire"), NoKey(),
                  "timedifference", "td", kMulti);
    a.ccDecalerHoraire =
        make.Nope("ccDecalerHoraire", QStringLiteral("Corriger le décalage horaire"),
                  Key(kCtrl | Qt::Key_E), "settimedifference", "e", kDV);
    a.ccIntroduireDatecode =
        make.Nope("ccIntroduireDatecode", QStringLiteral("Introduire un datecode"),
                  Key(kShiftCtrl | Qt::Key_E), "overwritedatecode", "od", kDV);
    a.ccFrequenceVideo =
        make.Nope("ccFrequenceVideo", QStringLiteral("Corriger la fréquence vidéo"),
                  Key(kCtrl | Qt::Key_Y), "frequency", "y", kFormats);
    a.ccModifierCodec = make.Nope("ccModifierCodec", QStringLiteral("Modifier le codec"),
                                  Key(kCtrl | Qt::Key_K), "codec", "k", kFormats);
    a.naCreerScnByDate =
        make.Nope("naCreerScnByDate", QStringLiteral("Créer un fichier scn selon date"), NoKey(),
                  "createscnbydate", "cd", kScenes);
    // This action is left out of the saved settings, like the others below that call
    // SetIncludePrefs(false).
    a.naCreerScnByDate->SetIncludePrefs(false);
    // The key right of "^" on a French keyboard, "$".
    a.ccCreerScnByContenu =
        make.Nope("ccCreerScnByContenu", QStringLiteral("Créer un fichier scn par contenu"),
                  Key(kCtrl | Qt::Key_Dollar), "createscnbycontent", "$", kScenes);
    a.ccCreerScnByIntervalle =
        make.Nope("ccCreerScnByIntervalle", QStringLiteral("Créer un fichier scn par intervalles"),
                  Key(kShiftCtrl | Qt::Key_Dollar), "createscnbyinterval", "ci", kScenes);
    a.ccSupprimerScn = make.Nope("ccSupprimerScn", QStringLiteral("Supprimer le fichier scn"),
                                 Key(kCtrl | Qt::Key_Z), "deletescn", "z", kScenes);
    a.ccCreerSrt = make.Nope("ccCreerSrt", QStringLiteral("Créer un fichier de sous-titres srt"),
                             Key(kShiftCtrl | Qt::Key_S), "createsrt", "sr", kIncrust);
    a.ccSupprimerSrt = make.Nope("ccSupprimerSrt", QStringLiteral("Supprimer le fichier srt"),
                                 Key(kShiftCtrl | Qt::Key_Z), "deletesrt", "dt", kIncrust);
    a.ccCutScenes = make.Nope("ccCutScenes", QStringLiteral("Découper en scènes"),
                              Key(kCtrl | Qt::Key_C), "cutscenes", "c", kScenes);
    a.ccExporterScenesTexte =
        make.Nope("ccExporterScenesTexte", QStringLiteral("Exporter les scènes en texte"),
                  Key(kCtrl | Qt::Key_X), "exportscntext", "x", kScenes);
    a.ccExporterScenesExcel =
        make.Nope("ccExporterScenesExcel", QStringLiteral("Exporter les scènes vers Excel"),
                  Key(kShiftCtrl | Qt::Key_X), "exportexcel", "xe", kScenes);
    a.ccExporterScenesCalc = make.Nope("ccExporterScenesCalc",
                                       QStringLiteral("Exporter les scènes vers Libre Office Calc"),
                                       NoKey(), "exportooocalc", "ec", kScenes);
    a.ccExporterScenesWriter = make.Nope(
        "ccExporterScenesWriter", QStringLiteral("Exporter les scènes vers Libre Office Writer"),
        NoKey(), "exportooowriter", "ew", kScenes);
    a.ccExporterScenesWord =
        make.Nope("ccExporterScenesWord", QStringLiteral("Exporter les scènes vers Word"), NoKey(),
                  "exportword", "xw", kScenes);
    a.ccAjouterDatecode = make.Nope("ccAjouterDatecode", QStringLiteral("Ajouter le datecode"),
                                    Key(kCtrl | Qt::Key_D), "adddatecode", "d", kMulti);
    a.ccAjouterTimecode = make.Nope("ccAjouterTimecode", QStringLiteral("Ajouter le timecode"),
                                    Key(kCtrl | Qt::Key_T), "addtimecode", "t", kMulti);
    a.ccRenommer = make.Nope("ccRenommer", QStringLiteral("Renommer"), Key(kCtrl | Qt::Key_R),
                             "rename", "r", kMulti);
    a.ccPurgerNom = make.Nope("ccPurgerNom", QStringLiteral("Raccourcir le nom"),
                              Key(kCtrl | Qt::Key_Q), "shorten", "sh", kMulti);
    a.ccDateFichier = make.Nope("ccDateFichier", QStringLiteral("Modifier la date du fichier"),
                                Key(kCtrl | Qt::Key_B), "changefiledate", "b", kMulti);
    // The only command here bound to Shift with a key and no Ctrl.
    a.ccSupprimerFichier =
        make.Nope("ccSupprimerFichier", QStringLiteral("Supprimer les fichiers"),
                  Key(Qt::ShiftModifier | Qt::Key_Delete), "delete", "del", kMulti);
    // F2 to F5 act on one file and are under the mono category.
    a.ccImagette = make.Nope("ccImagette", QStringLiteral("Ouvrir avec Imagette"),
                             Key(QKeyCombination(Qt::Key_F2)), "imagette", "f2", kMono);
    a.ccOpenFichierF3 = make.Nope("ccOpenFichierF3", QStringLiteral("Ouvrir avec..."),
                                  Key(QKeyCombination(Qt::Key_F3)), "openf3", "f3", kMono);
    a.ccOpenFichierF4 = make.Nope("ccOpenFichierF4", QStringLiteral("Ouvrir avec..."),
                                  Key(QKeyCombination(Qt::Key_F4)), "openf4", "f4", kMono);
    a.ccDefaultPlayer =
        make.Nope("ccDefaultPlayer", QStringLiteral("Lire dans le player par défaut"),
                  Key(QKeyCombination(Qt::Key_F5)), "defaultplayer", "f5", kMono);
    // Permanent, so it is offered even while the list is empty.
    a.ccVisitBlog = make.Nope("ccVisitBlog", QStringLiteral("Visiter le blog"),
                              Key(kAlt | Qt::Key_B), "blog", "bg", kPermanent);
}

void TUIForm::CreatePlaybackActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    // The keys of the four actions that caCTRLShortcuts changes are set
    // when it is applied (ApplyCtrlShortcuts).
    a.caPlayPause = make.Check("caPlayPause", QStringLiteral("Pause"), QStringLiteral("Play"),
                               NoKey(), "play", "py", kNaviguer);
    // Explicit hints replace the caption fallback of Check for both states.
    a.caMute = make.Check("caMute", QStringLiteral("Remettre le son"),
                          QStringLiteral("Couper le son"), Key(kCtrl | Qt::Key_M), "mute", "m",
                          kNaviguer, QStringLiteral("Cliquez pour remettre le son"),
                          QStringLiteral("Cliquez pour couper le son"));
    a.naIncVolume = make.Nope("naIncVolume", QStringLiteral("Augmenter le volume"), NoKey(),
                              "incvol", "iv", kNaviguer);
    a.naDecVolume = make.Nope("naDecVolume", QStringLiteral("Diminuer le volume"), NoKey(),
                              "decvol", "dv", kNaviguer);
    // The hint differs from the caption, so the tooltip and the menu text read differently.
    a.naAvanceFrame = make.Nope("naAvanceFrame", QStringLiteral("Avancer d'une frame"),
                                Key(kCtrl | Qt::Key_Right), "avfr", "nf", kNaviguer,
                                QStringLiteral("Avancer d'une image"));
    a.naAvanceSeconde = make.Nope("naAvanceSeconde", QStringLiteral("Avancer d'une seconde"),
                                  Key(kCtrl | Qt::Key_Down), "avsec", "ns", kNaviguer);
    a.naAvanceMinute = make.Nope("naAvanceMinute", QStringLiteral("Avancer d'une minute"),
                                 Key(kCtrl | Qt::Key_PageDown), "avmin", "nm", kNaviguer);
    a.naAvanceFin = make.Nope("naAvanceFin", QStringLiteral("Avancer à la fin"),
                              Key(kCtrl | Qt::Key_End), "avfin", "ne", kNaviguer);
    a.naReculeFrame = make.Nope("naReculeFrame", QStringLiteral("Reculer d'une image"),
                                Key(kCtrl | Qt::Key_Left), "recfr", "pf", kNaviguer);
    a.naReculeSeconde = make.Nope("naReculeSeconde", QStringLiteral("Reculer d'une seconde"),
                                  Key(kCtrl | Qt::Key_Up), "recsec", "ps", kNaviguer);
    a.naReculeMinute = make.Nope("naReculeMinute", QStringLiteral("Reculer d'une minute"),
                                 Key(kCtrl | Qt::Key_PageUp), "recmin", "pm", kNaviguer);
    a.naReculeDebut = make.Nope("naReculeDebut", QStringLiteral("Reculer au début"),
                                Key(kCtrl | Qt::Key_Home), "recdeb", "ph", kNaviguer);
    // F9 and F8 step by scene and are under the Scenes category, not Naviguer.
    a.naAvanceScene = make.Nope("naAvanceScene", QStringLiteral("Avancer d'une scène"),
                                Key(QKeyCombination(Qt::Key_F9)), "avscn", "f9", kScenes);
    a.naReculeScene = make.Nope("naReculeScene", QStringLiteral("Reculer d'une scène"),
                                Key(QKeyCombination(Qt::Key_F8)), "recscn", "f8", kScenes);
    // Three sequences toggle full screen: Alt+Return as the primary, then Alt with the keypad's
    // Enter and Ctrl+F11 as secondary ones.
    a.caFullscreen = make.Check(
        "caFullscreen", QStringLiteral("Quitter plein écran"), QStringLiteral("Plein écran"),
        Keys(kAlt | Qt::Key_Return, {kAlt | kKeypad | Qt::Key_Enter, kCtrl | Qt::Key_F11}),
        "fullscreen", "fs", kInterface);
    a.caDeinterlace =
        make.Check("caDeinterlace", QStringLiteral("Arrêter de désentrelacer"),
                   QStringLiteral("Désentrelacer"), Key(kCtrl | Qt::Key_F12), "deinterlace", "di",
                   kIncrust, QStringLiteral("Cliquez pour arrêter le désentrelacement"),
                   QStringLiteral("Cliquez pour désentrelacer la vidéo"));
    // This check is flagged to be applied when the settings are loaded, not only stored.
    a.caDeinterlace->SetApplyWhenLoad(true);
    a.caAfficherIncrustation =
        make.Check("caAfficherIncrustation", QStringLiteral("Masquer l'incrustation"),
                   QStringLiteral("Afficher l'incrustation"), Key(kAlt | Qt::Key_I), "displayinlay",
                   "di", kIncrust);
    // The date over the picture is what the preview is for: shown until
    // the user hides it.
    a.caAfficherIncrustation->SetDefaultValue(true);
    a.caAfficherIncrustation->SetApplyWhenLoad(true);
    a.caEditerIncrust =
        make.Check("caEditerIncrust", QStringLiteral("Arrêter l'édition d'incrustation"),
                   QStringLiteral("Editer l'incrustation"), Key(kAlt | Qt::Key_J), "editinlay",
                   "ei", kIncrust);
    // Editing the overlay starts from the menu or the keys, never from a
    // window that was left open in an earlier run.
    a.caEditerIncrust->SetIncludePrefs(false);
    // applyWhenLoad is false, so the loaded shift is not applied at load time. The caption,
    // category and hint set just after replace the ones Setting gave, which makes this the one
    // setting here under mono rather than permanent.
    a.daDecalageDisplay = make.Setting("daDecalageDisplay", keys::DecalageDisplay, m_settings,
                                       /*applyWhenLoad=*/false);
    a.daDecalageDisplay->SetCaption(QStringLiteral("DecalageDisplay"));
    a.daDecalageDisplay->SetCategory(kMono);
    a.daDecalageDisplay->SetHint(
        QStringLiteral("Changer le décalage horaire affiché pour la vidéo courante"));
    a.naCopierImageDansPP = make.Nope("naCopierImageDansPP", QStringLiteral("CopierImageDansPP"),
                                      Key(kCtrl | Qt::Key_F5), "copyimage", "ci", kMono);
    // It starts disabled and stays so until some other code enables it.
    a.naCopierImageDansPP->setEnabled(false);
    // It has an empty switch, and its script name starts with a capital, as given.
    a.naRiffHeader = make.Nope("naRiffHeader", QStringLiteral("RiffHeader"), Key(kCtrl | Qt::Key_H),
                               "RiffHeader", "", kMono);
    a.naRiffHeader->SetIncludePrefs(false);
    // Shift+Escape and Escape alone are separate actions. Both are permanent, so they are offered
    // while a run is going, whatever the list holds.
    a.naInterrompre =
        make.Nope("naInterrompre", QStringLiteral("Interrompre"),
                  Key(Qt::ShiftModifier | Qt::Key_Escape), "break", "brk", kPermanent);
    a.naInterrompreTous =
        make.Nope("naInterrompreTous", QStringLiteral("Interrompre tout"),
                  Key(QKeyCombination(Qt::Key_Escape)), "BreakAll", "bk", kPermanent);
}

void TUIForm::CreateListActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    // A hint longer than the caption, shown as its tooltip.
    a.naSelectionnerTout = make.Nope("naSelectionnerTout", QStringLiteral("Selectionner tout"),
                                     Key(kCtrl | Qt::Key_A), "SelectAll", "a", kListe,
                                     QStringLiteral("Sélectionner toutes les vidéos de la liste"));
    a.naOterSelection = make.Nope("naOterSelection", QStringLiteral("Enlever la sélection"),
                                  NoKey(), "remove", "del", kListe);
    // Left out of the saved settings.
    a.naOterSelection->SetIncludePrefs(false);
    a.naDureeTotale = make.Nope("naDureeTotale", QStringLiteral("Durée totale des vidéos"),
                                Key(kCtrl | Qt::Key_J), "durtot", "dt", kListe);
    // While checked it shows "Ne pas sélectionner les fichiers ouverts"; its state is applied when
    // the settings load.
    a.caSelectionnerOuverts = make.Check("caSelectionnerOuverts",
                                         QStringLiteral("Ne pas sélectionner les fichiers ouverts"),
                                         QStringLiteral("Sélectionner le fichiers ouverts"),
                                         NoKey(), "selectwhenopen", "so", kListe);
    a.caSelectionnerOuverts->SetApplyWhenLoad(true);
    // The sort actions share the Tri category and use Alt keys, while the file commands use Ctrl.
    a.naOrdreAlpha = make.Nope("naOrdreAlpha", QStringLiteral("Ordre alphabétique"),
                               Key(kAlt | Qt::Key_A), "sortalpha", "sa", kTri);
    a.naTriTaille = make.Nope("naTriTaille", QStringLiteral("Trier selon la taille"),
                              Key(kAlt | Qt::Key_S), "sortbysize", "ss", kTri);
    a.naTrierModify = make.Nope("naTrierModify", QStringLiteral("Trier selon la date du fichier"),
                                Key(kAlt | Qt::Key_F), "sortbyfiledate", "sf", kTri);
    a.naTriDatecode = make.Nope("naTriDatecode", QStringLiteral("Trier selon le datecode"),
                                Key(kAlt | Qt::Key_D), "sortbydate", "sd", kTri);
    a.naTriTimecode = make.Nope("naTriTimecode", QStringLiteral("Tri selon le timecode"),
                                Key(kAlt | Qt::Key_T), "sorttimecode", "st", kTri);
    a.naTriDuree = make.Nope("naTriDuree", QStringLiteral("Tri selon la durée"),
                             Key(kAlt | Qt::Key_U), "sortduration", "su", kTri);
}

void TUIForm::CreateSceneActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    // Left out of the settings, so the scene editor's check never comes back from an earlier run.
    a.caEditerScenes = make.Check("caEditerScenes", QStringLiteral("Quitter l'éditeur de scènes"),
                                  QStringLiteral("Editer les scènes"), Key(kAlt | Qt::Key_E),
                                  "editscenes", "es", kScenes);
    a.caEditerScenes->SetIncludePrefs(false);
    a.caEditerTitres =
        make.Check("caEditerTitres", QStringLiteral("Terminer l'édition du titre"),
                   QStringLiteral("Editer le titre"), NoKey(), "edTitles", "edt", kScenes);
    // These three are string-list actions made through Make, so they get the common fields but no
    // keys.
    a.saEnregistrerScn =
        make.Make<TWStringsAction>("saEnregistrerScn", QStringLiteral("Enregistrer le fichier scn"),
                                   NoKey(), "savescn", "scn", kScenes);
    a.saSupprimerScene =
        make.Make<TWStringsAction>("saSupprimerScene", QStringLiteral("Supprimer une scène"),
                                   NoKey(), "deletescene", "ds", kScenes);
    a.saInsererScene =
        make.Make<TWStringsAction>("saInsererScene", QStringLiteral("Insérer une scène"), NoKey(),
                                   "insertscene", "is", kScenes);
}

void TUIForm::CreateInterfaceActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    a.caListeGauche = make.Check("caListeGauche", QStringLiteral("Mettre Liste à Droite"),
                                 QStringLiteral("Mettre Liste à Gauche"), Key(kAlt | Qt::Key_W),
                                 "mirror", "ww", kInterface);
    // Checked by default, which shows the caption "Mettre Liste à Droite" until the settings say
    // otherwise.
    a.caListeGauche->SetDefaultValue(true);
    a.caListeGauche->SetApplyWhenLoad(true);
    // Ctrl+Return and Ctrl with the keypad's Enter both toggle the video-only view.
    a.caVideoSeule = make.Check("caVideoSeule", QStringLiteral("Affichage complet"),
                                QStringLiteral("Afficher vidéo seule"),
                                Keys(kCtrl | Qt::Key_Return, {kCtrl | kKeypad | Qt::Key_Enter}),
                                "videoonly", "vo", kInterface);
    // The menu item's key.
    a.caVueReduite =
        make.Check("caVueReduite", QStringLiteral("Vue Normale"), QStringLiteral("Vue réduite"),
                   Key(kCtrl | Qt::Key_F6), "VueReduite", "", kInterface);
    // Left out of the settings, so the window starts in its normal view.
    a.caVueReduite->SetIncludePrefs(false);
    // Both captions are empty, so by the fallback in Check both hints are empty too. SetCaption
    // then gives only the current caption a text.
    a.caCTRLShortcuts = make.Check("caCTRLShortcuts", QString(), QString(), NoKey(),
                                   "CTRLShortcuts", "", kPermanent);
    a.caCTRLShortcuts->SetCaption(QStringLiteral("CTRLShortcuts"));
    // Left out of the settings: CreateEditIncrustForm sets and clears it together with
    // caEditerIncrust.
    a.caCTRLShortcuts->SetIncludePrefs(false);
    a.caSendTo = make.Check("caSendTo", QStringLiteral("Activer SendTo"),
                            QStringLiteral("Désactiver SendTo"), NoKey(), "SendTo", "", kPermanent);
    a.caSendTo->SetApplyWhenLoad(true);
}

void TUIForm::CreateSettingActions() {
    TActionMaker make(*m_al);
    TUIActions& a = *m_actions;
    // iaVue defaults to 0. Value sets no switch, so "vu" is given here.
    a.iaVue = make.Value<TIntegerAction>("iaVue", "Vue", 0);
    a.iaVue->SetSwitch(QStringLiteral("vu"));
    a.iaWindowSize = make.Value<TIntegerAction>("iaWindowSize", "WindowSize", 1);
    a.iaVolume = make.Value<TIntegerAction>("iaVolume", "Volume", 5000);
    // The sort order is kept as a string, "alpha" by default.
    a.waSortIndexId =
        make.Value<TWidestringAction>("waSortIndexId", "SortIndexId", QStringLiteral("alpha"));
    a.caSameFolder =
        make.Check("caSameFolder", QStringLiteral("SameFolder"), QStringLiteral("SameFolder"),
                   NoKey(), "SameFolder", "sf", kPermanent);
    // The default comes from the core's settings table, so the check and the core agree on it.
    a.caSameFolder->SetDefaultValue(DefaultOf(keys::SameFolder));
    a.caSameFolder->SetApplyWhenLoad(true);
    // Folders and program paths that the core also uses are bound to the core's table; the other
    // folders are plain window values.
    a.waDossierSave = make.Setting("waDossierSave", keys::DossierSave, m_settings);
    // A folder of this computer, not the one of the program's first author.
    a.waDossierOuvrir =
        make.Value<TWidestringAction>("waDossierOuvrir", "DossierOuvrir", VideosFolder());
    a.waDossierFavori =
        make.Value<TWidestringAction>("waDossierFavori", "DossierFavori", VideosFolder());
    // Defaults to the documents folder, while the two folders above default to the videos folder.
    a.waDossierPlayList =
        make.Value<TWidestringAction>("waDossierPlayList", "DossierPlayList", DocumentsFolder());
    a.waFichierImagette = make.Setting("waFichierImagette", keys::FichierImagette, m_settings);
    a.waFichierF3 = make.Setting("waFichierF3", keys::FichierF3, m_settings);
    a.waFichierF4 = make.Setting("waFichierF4", keys::FichierF4, m_settings);
    a.caAdvancedDecalage =
        make.Check("caAdvancedDecalage", QStringLiteral("AdvancedDecalage"),
                   QStringLiteral("AdvancedDecalage"), NoKey(), "AdvancedDecalage", "", kPermanent);
    a.caAdvancedDecalage->SetApplyWhenLoad(true);
    a.waPerso1 = make.Setting("waPerso1", keys::IncrustPerso1, m_settings);
    a.waperso2 = make.Setting("waperso2", keys::IncrustPerso2, m_settings);
    a.waFormatdatecode1 = make.Setting("waFormatdatecode1", keys::FormatDatecode1, m_settings);
    a.waFormatDatecode2 = make.Setting("waFormatDatecode2", keys::FormatDatecode2, m_settings);
    a.iaWhatIncrust = make.Setting("iaWhatIncrust", keys::WhatIncrust, m_settings);
    a.iaWhenIncrust = make.Setting("iaWhenIncrust", keys::WhenIncrust, m_settings);
    a.iaDureeIncrustation =
        make.Setting("iaDureeIncrustation", keys::DureeIncrustation, m_settings);
    // The overlay settings of the window are the core's: the burn-in draws
    // what the preview shows.
    a.iaBorderSize = make.Setting("iaBorderSize", keys::BorderSize, m_settings);
    // The overlay font is a window value with a default of Arial, 16, white, unlike the position
    // and border, which are core settings.
    TFontValue font;
    font.Name = QStringLiteral("Arial");
    font.Size = 16;
    font.Color = QColorToColorValue(Qt::white);
    a.faIncrustFont = make.Value<TFontAction>("faIncrustFont", "IncrustFont", font);
    a.iaIncrustX = make.Setting("iaIncrustX", keys::IncrustX, m_settings);
    a.iaIncrustY = make.Setting("iaIncrustY", keys::IncrustY, m_settings);
    a.waFormatAfficherDatecode =
        make.Setting("waFormatAfficherDatecode", keys::FormatAfficherDatecode, m_settings);
    a.waFormatAjouterDatecode =
        make.Setting("waFormatAjouterDatecode", keys::FormatAjouterDatecode, m_settings);
    a.waFormatRenommer = make.Setting("waFormatRenommer", keys::FormatRenommer, m_settings);
    a.waTemplateRenommer = make.Setting("waTemplateRenommer", keys::TemplateRenommer, m_settings);
    a.baDatecodeAvant = make.Setting("baDatecodeAvant", keys::DatecodeAvant, m_settings);
    a.baTimecodeAvant = make.Setting("baTimecodeAvant", keys::TimecodeAvant, m_settings);
    a.iaFrequenceDV = make.Setting("iaFrequenceDV", keys::FrequenceDV, m_settings);
    // As with daDecalageDisplay, the loaded ratio is stored but not applied at load time.
    a.iaRatioDV = make.Setting("iaRatioDV", keys::RatioDV, m_settings, /*applyWhenLoad=*/false);
    a.iaStandardDV = make.Setting("iaStandardDV", keys::StandardDV, m_settings);
    a.iaIntervalle = make.Setting("iaIntervalle", keys::Intervalle, m_settings);
    a.iaFormatDuree = make.Setting("iaFormatDuree", keys::FormatDuree, m_settings);
}

// The overlay settings window: one for the run, shown while caEditerIncrust
// is checked, hidden when it is unchecked or its frame button is pressed. It
// takes over the overlay settings after the window's own handlers of them.
void TUIForm::CreateEditIncrustForm() {
    // This needs CreateActions to have run, because it reads the overlay actions from m_actions;
    // it also needs m_al and m_ficman.
    TUIActions& a = *m_actions;
    // The form is parented to the window, so the window's teardown deletes it, and the hooks that
    // capture this never outlive the window.
    m_editIncrust = new TEditIncrustForm(m_settings, this);
    // The window drives the preview's overlay.
    m_overlayTarget = MakeOverlayTarget<TOverlayTarget>();
    m_editIncrust->SetTarget(ForwardTo(m_overlayTarget));
    // The form gets the window's own actions for the overlay settings, so both change the same
    // values.
    TEditIncrustActions actions;
    actions.IncrustFont = a.faIncrustFont;
    actions.WhatIncrust = a.iaWhatIncrust;
    actions.WhenIncrust = a.iaWhenIncrust;
    actions.DureeIncrustation = a.iaDureeIncrustation;
    actions.BorderSize = a.iaBorderSize;
    actions.IncrustPerso1 = a.waPerso1;
    actions.IncrustPerso2 = a.waperso2;
    actions.FormatDatecode1 = a.waFormatdatecode1;
    actions.FormatDatecode2 = a.waFormatDatecode2;
    actions.IncrustX = a.iaIncrustX;
    actions.IncrustY = a.iaIncrustY;
    actions.EditerIncrust = a.caEditerIncrust;
    actions.AfficherIncrustation = a.caAfficherIncrustation;
    actions.DecalageDisplay = a.daDecalageDisplay;
    m_editIncrust->Bind(actions);
    // Editing shows the overlay. While the window is up the main window's
    // keys take Ctrl, as its notice says, and they work from the window too:
    // play, pause and the steps stay at hand while the overlay is edited.
    a.caEditerIncrust->Internal().TrueApply = [this,
                                               shown = a.caEditerIncrust->Internal().TrueApply] {
        // The check is tested first, so an overlay already shown is not applied again.
        if (!m_actions->caAfficherIncrustation->Checked())
            m_actions->caAfficherIncrustation->SetChecked(true);
        m_actions->caCTRLShortcuts->SetChecked(true);
        if (shown) shown();
    };
    // Unchecking turns the Ctrl keys off before the earlier handler runs. The overlay's display
    // check is left as it is.
    a.caEditerIncrust->Internal().FalseApply = [this,
                                                hidden = a.caEditerIncrust->Internal().FalseApply] {
        m_actions->caCTRLShortcuts->SetChecked(false);
        if (hidden) hidden();
    };
    // Every action of the window's list and of the file-list manager is added to the form, so
    // their shortcuts also fire while the form has the focus.
    m_editIncrust->addActions(m_al->Actions());
    m_editIncrust->addActions(m_ficman->Actions());
    // The preview's overlay takes every setting of the window now; it keeps
    // them from one file to the next.
    m_editIncrust->ApplyToRenderer();
    m_editIncrust->RefreshOverlayLines();
}

}  // namespace tavrel
