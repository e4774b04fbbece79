#pragma once
// The file-list manager ("ficman"): the actions that open files, folders,
// playlists, the clipboard and every local disk into a file list box, save
// the list as a playlist, keep the preferred folder and playlist, and bring
// back the last files and the last active file at the next start. Its
// actions are typed actions kept in the settings under their script names;
// the main window puts them in its menus and toolbar and loads and saves the
// manager after its own lists.
//
// The file dialogs are Qt's; tests hand dialogs of their own (TFichierDialogs).

#include <QPointer>
#include <QString>
#include <QStringList>

#include "framework/OxActionComponent.h"

class QWidget;

namespace tavrel {

class TBooleanAction;
class TFichierListbox2;
class TNopeAction;
class TShell;
class TWStringsAction;
class TWidestringAction;

// The dialogs of the manager's prepare steps. Filters are in the form
// "Fichiers texte (*.txt)|*.txt" (pairs of a description and patterns,
// separated by "|"); an empty answer means cancelled.
class TFichierDialogs {
  public:
    virtual ~TFichierDialogs() = default;
    virtual QStringList OpenFileNames(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filter);
    virtual QString OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter);
    virtual QString SaveFileName(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter);
    virtual QString FolderName(QWidget* parent, const QString& title, const QString& folder);
    virtual void ShowError(QWidget* parent, const QString& message);
};

class TListFichierMan : public TOxActionComponent {
  public:
    explicit TListFichierMan(QObject* owner = nullptr);
    ~TListFichierMan() override;

    // The list box served. Binding one does not change which records its
    // cache makes (file-system records until the owner hands it a cache of
    // media file records).
    TFichierListbox2* FichierListBox() const { return m_listBox; }
    void SetFichierListBox(TFichierListbox2* listBox) { m_listBox = listBox; }

    // The second and third comment lines of a saved playlist; they name the
    // program and its web site unless set.
    QString Titre() const { return m_titre; }
    void SetTitre(const QString& titre) { m_titre = titre; }
    QString Slogan() const { return m_slogan; }
    void SetSlogan(const QString& slogan) { m_slogan = slogan; }
    // The open dialog's own filters ("Fichiers avi (*.avi)|*.avi|"); "Tous
    // fichiers (*.*)|*.*" always follows them.
    QString Filter() const { return m_filter; }
    void SetFilter(const QString& filter) { m_filter = filter; }
    // The folder the open dialogs start in, kept with its trailing "/".
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString& folder);

    // Nullptr: Qt's dialogs. The dialogs must outlive the manager.
    void SetDialogs(TFichierDialogs* dialogs) { m_dialogs = dialogs; }
    // Where "Dossier parent" shows the file; the desktop's when null.
    void SetShell(TShell* shell) { m_shell = shell; }

    // The filter of the "Ouvrir..." dialog: Filter, then all files.
    QString OpenFilesFilter() const;
    // A filter of the form above in Qt's form ("Fichiers texte (*.txt)").
    static QString QtFilter(const QString& filter);

    // The actions, by their names, in the order they are loaded and saved.
    TWStringsAction* saOpenFiles() const { return m_saOpenFiles; }
    TWidestringAction* waOpenFolder() const { return m_waOpenFolder; }
    TWidestringAction* waOpenPlayList() const { return m_waOpenPlayList; }
    TNopeAction* naOpenPreferredFolder() const { return m_naOpenPreferredFolder; }
    TNopeAction* naOpenPreferredPlayList() const { return m_naOpenPreferredPlayList; }
    TNopeAction* naPasteFiles() const { return m_naPasteFiles; }
    TNopeAction* naOpenAll() const { return m_naOpenAll; }
    TNopeAction* naVider() const { return m_naVider; }
    TNopeAction* naClearSelected() const { return m_naClearSelected; }
    TNopeAction* naAbort() const { return m_naAbort; }
    TWidestringAction* waSavePlayList() const { return m_waSavePlayList; }
    TNopeAction* naSavePreferredPlayList() const { return m_naSavePreferredPlayList; }
    TNopeAction* naParentFolder() const { return m_naParentFolder; }
    TWidestringAction* waPreferredFolderName() const { return m_waPreferredFolderName; }
    TWidestringAction* waPreferredPlayListName() const { return m_waPreferredPlayListName; }
    TWStringsAction* saFileNames() const { return m_saFileNames; }
    TBooleanAction* baOpenlastFiles() const { return m_baOpenlastFiles; }
    TWidestringAction* waActiveFile() const { return m_waActiveFile; }

  private:
    void CreateActions();
    void BindHandlers();
    TFichierDialogs& Dialogs();
    QWidget* DialogParent() const;
    void WritePlayList(const QString& file);

    QPointer<TFichierListbox2> m_listBox;
    QString m_titre;
    QString m_slogan;
    QString m_filter;
    QString m_initialDir;
    TFichierDialogs* m_dialogs = nullptr;
    TShell* m_shell = nullptr;

    TWStringsAction* m_saOpenFiles = nullptr;
    TWidestringAction* m_waOpenFolder = nullptr;
    TWidestringAction* m_waOpenPlayList = nullptr;
    TNopeAction* m_naOpenPreferredFolder = nullptr;
    TNopeAction* m_naOpenPreferredPlayList = nullptr;
    TNopeAction* m_naPasteFiles = nullptr;
    TNopeAction* m_naOpenAll = nullptr;
    TNopeAction* m_naVider = nullptr;
    TNopeAction* m_naClearSelected = nullptr;
    TNopeAction* m_naAbort = nullptr;
    TWidestringAction* m_waSavePlayList = nullptr;
    TNopeAction* m_naSavePreferredPlayList = nullptr;
    TNopeAction* m_naParentFolder = nullptr;
    TWidestringAction* m_waPreferredFolderName = nullptr;
    TWidestringAction* m_waPreferredPlayListName = nullptr;
    TWStringsAction* m_saFileNames = nullptr;
    TBooleanAction* m_baOpenlastFiles = nullptr;
    TWidestringAction* m_waActiveFile = nullptr;
};

}  // namespace tavrel
