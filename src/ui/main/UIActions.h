/*
 * Groups typed pointers to the window's actions so code can reach each one as a member instead of
 * looking it up by name. Every pointer starts as nullptr and stays so until something assigns it,
 * so code that runs before the actions are made sees null and must check. Each member keeps the
 * concrete type it needs: TCheckAction for a checked state, TNopeAction for a plain command, and
 * the setting or value actions for stored values of their own types. The struct owns nothing, so
 * the pointers must never be deleted through it.
 */
#pragma once
// The actions of the main window's list, by their names. The list itself
// (TOxActionList "al") owns them and keeps their order: that order is the
// order they are loaded and saved in, and the order in which a key shared
// by two of them is offered (ShortcutRouter.h).

#include <QString>

#include "base/Settings.h"
#include "framework/CheckAction.h"
#include "framework/SettingActions.h"
#include "framework/ValueActions.h"

namespace tavrel {

// A plain aggregate: copying it copies the pointers, never the actions.
struct TUIActions {
    // Commands of the catalogue ("cc" + the command's name).
    TNopeAction* ccConvertirDV1 = nullptr;
    TNopeAction* ccConvertirDV2 = nullptr;
    TNopeAction* ccRecompresserDV2 = nullptr;
    TNopeAction* ccCorrigerType2 = nullptr;
    TNopeAction* ccConvertirNTSC = nullptr;
    TNopeAction* ccConvertirPal = nullptr;
    TNopeAction* ccConvertir16x9 = nullptr;
    TNopeAction* ccConvertir4x3 = nullptr;
    TNopeAction* ccIncruster = nullptr;
    TNopeAction* ccExtraireAudio = nullptr;
    TNopeAction* ccDecalageHoraire = nullptr;
    TNopeAction* ccDecalerHoraire = nullptr;
    TNopeAction* ccIntroduireDatecode = nullptr;
    TNopeAction* ccFrequenceVideo = nullptr;
    TNopeAction* ccModifierCodec = nullptr;
    TNopeAction* naCreerScnByDate = nullptr;
    TNopeAction* ccCreerScnByContenu = nullptr;
    TNopeAction* ccCreerScnByIntervalle = nullptr;
    TNopeAction* ccSupprimerScn = nullptr;
    TNopeAction* ccCreerSrt = nullptr;
    TNopeAction* ccSupprimerSrt = nullptr;
    TNopeAction* ccCutScenes = nullptr;
    TNopeAction* ccExporterScenesTexte = nullptr;
    TNopeAction* ccExporterScenesExcel = nullptr;
    TNopeAction* ccExporterScenesCalc = nullptr;
    TNopeAction* ccExporterScenesWriter = nullptr;
    TNopeAction* ccExporterScenesWord = nullptr;
    TNopeAction* ccAjouterDatecode = nullptr;
    TNopeAction* ccAjouterTimecode = nullptr;
    TNopeAction* ccRenommer = nullptr;
    TNopeAction* ccPurgerNom = nullptr;
    TNopeAction* ccDateFichier = nullptr;
    TNopeAction* ccSupprimerFichier = nullptr;
    TNopeAction* ccImagette = nullptr;
    TNopeAction* ccOpenFichierF3 = nullptr;
    TNopeAction* ccOpenFichierF4 = nullptr;
    TNopeAction* ccDefaultPlayer = nullptr;
    TNopeAction* ccVisitBlog = nullptr;

    // Playback, navigation and display.
    TCheckAction* caPlayPause = nullptr;
    TCheckAction* caMute = nullptr;
    TNopeAction* naIncVolume = nullptr;
    TNopeAction* naDecVolume = nullptr;
    TNopeAction* naAvanceFrame = nullptr;
    TNopeAction* naAvanceSeconde = nullptr;
    TNopeAction* naAvanceMinute = nullptr;
    TNopeAction* naAvanceFin = nullptr;
    TNopeAction* naReculeFrame = nullptr;
    TNopeAction* naReculeSeconde = nullptr;
    TNopeAction* naReculeMinute = nullptr;
    TNopeAction* naReculeDebut = nullptr;
    // This pair is handed to the shortcut router as the actions offered first, while the active
    // file is an avi with a scene file and the preview reports it loaded.
    TNopeAction* naAvanceScene = nullptr;
    TNopeAction* naReculeScene = nullptr;
    TCheckAction* caFullscreen = nullptr;
    TCheckAction* caDeinterlace = nullptr;
    TCheckAction* caAfficherIncrustation = nullptr;
    TCheckAction* caEditerIncrust = nullptr;
    TSettingAction<double>* daDecalageDisplay = nullptr;
    TNopeAction* naCopierImageDansPP = nullptr;
    TNopeAction* naRiffHeader = nullptr;
    TNopeAction* naInterrompre = nullptr;
    TNopeAction* naInterrompreTous = nullptr;

    // The list and its order.
    TNopeAction* naSelectionnerTout = nullptr;
    TNopeAction* naOterSelection = nullptr;
    TNopeAction* naDureeTotale = nullptr;
    TCheckAction* caSelectionnerOuverts = nullptr;
    TNopeAction* naOrdreAlpha = nullptr;
    TNopeAction* naTriTaille = nullptr;
    TNopeAction* naTrierModify = nullptr;
    TNopeAction* naTriDatecode = nullptr;
    TNopeAction* naTriTimecode = nullptr;
    TNopeAction* naTriDuree = nullptr;

    // Scenes.
    TCheckAction* caEditerScenes = nullptr;
    TCheckAction* caEditerTitres = nullptr;
    TWStringsAction* saEnregistrerScn = nullptr;
    TWStringsAction* saSupprimerScene = nullptr;
    TWStringsAction* saInsererScene = nullptr;

    // Interface.
    TCheckAction* caListeGauche = nullptr;
    TCheckAction* caVideoSeule = nullptr;
    TCheckAction* caVueReduite = nullptr;
    // The window unchecks this once at the end of its construction.
    TCheckAction* caCTRLShortcuts = nullptr;
    TCheckAction* caSendTo = nullptr;

    // Settings the window keeps.
    TIntegerAction* iaVue = nullptr;
    TIntegerAction* iaWindowSize = nullptr;
    TIntegerAction* iaVolume = nullptr;
    TWidestringAction* waSortIndexId = nullptr;
    TCheckAction* caSameFolder = nullptr;
    TSettingAction<QString>* waDossierSave = nullptr;
    TWidestringAction* waDossierOuvrir = nullptr;
    TWidestringAction* waDossierFavori = nullptr;
    TWidestringAction* waDossierPlayList = nullptr;
    TSettingAction<QString>* waFichierImagette = nullptr;
    TSettingAction<QString>* waFichierF3 = nullptr;
    TSettingAction<QString>* waFichierF4 = nullptr;
    // Checked or unchecked by the time-shift dialog's AdvancedShiftClicked hook, which only
    // touches it when the actions exist.
    TCheckAction* caAdvancedDecalage = nullptr;
    TSettingAction<QString>* waPerso1 = nullptr;
    TSettingAction<QString>* waperso2 = nullptr;
    TSettingAction<QString>* waFormatdatecode1 = nullptr;
    TSettingAction<QString>* waFormatDatecode2 = nullptr;
    TSettingAction<int>* iaWhatIncrust = nullptr;
    TSettingAction<int>* iaWhenIncrust = nullptr;
    TSettingAction<int>* iaDureeIncrustation = nullptr;
    TIntegerAction* iaBorderSize = nullptr;
    TFontAction* faIncrustFont = nullptr;
    TIntegerAction* iaIncrustX = nullptr;
    TIntegerAction* iaIncrustY = nullptr;
    TSettingAction<QString>* waFormatAfficherDatecode = nullptr;
    TSettingAction<QString>* waFormatAjouterDatecode = nullptr;
    TSettingAction<QString>* waFormatRenommer = nullptr;
    TSettingAction<QString>* waTemplateRenommer = nullptr;
    TSettingAction<bool>* baDatecodeAvant = nullptr;
    TSettingAction<bool>* baTimecodeAvant = nullptr;
    TSettingAction<int>* iaFrequenceDV = nullptr;
    TSettingAction<int>* iaRatioDV = nullptr;
    TSettingAction<int>* iaStandardDV = nullptr;
    TSettingAction<int>* iaIntervalle = nullptr;
    TSettingAction<int>* iaFormatDuree = nullptr;
};

}  // namespace tavrel
