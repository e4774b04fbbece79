/*
 * Connects the manager's actions to file dialogs and to the bound list box. The constructor first
 * builds every action with its script name, shortcut, caption and hint, then binds its handlers. A
 * Prepare step fills the action's value from a dialog and returns false when the dialog answers
 * nothing. An Apply step hands the value to the list box, but only while one is bound. Dialogs
 * come from Dialogs(), which gives Qt's unless others were handed in, and filters pass through
 * QtFilter. The last files and the active file are saved only while baOpenlastFiles holds true,
 * and are applied again through its Apply.
 */
#include "ui/ListFichierMan.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>

#include "commands/ShellIntegration.h"
#include "framework/ProductInfo.h"
#include "framework/ValueActions.h"
#include "ui/FichierListbox2.h"

namespace tavrel {

namespace {

// These filters use the manager's "description|patterns" form; QtFilter turns them into Qt's form
// when a dialog opens.
const QString kAllFiles = QStringLiteral("Tous fichiers (*.*)|*.*");
const QString kTextFiles = QStringLiteral("Fichiers texte (*.txt)|*.txt");

}  // namespace

// --- Qt's dialogs -----------------------------------------------------------

QStringList TFichierDialogs::OpenFileNames(QWidget* parent, const QString& title,
                                           const QString& folder, const QString& filter) {
    // Each file dialog gets its filter translated, so callers keep the "|" form.
    return QFileDialog::getOpenFileNames(parent, title, folder, TListFichierMan::QtFilter(filter));
}

QString TFichierDialogs::OpenFileName(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filter) {
    return QFileDialog::getOpenFileName(parent, title, folder, TListFichierMan::QtFilter(filter));
}

QString TFichierDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& filter) {
    return QFileDialog::getSaveFileName(parent, title, folder, TListFichierMan::QtFilter(filter));
}

QString TFichierDialogs::FolderName(QWidget* parent, const QString& title, const QString& folder) {
    return QFileDialog::getExistingDirectory(parent, title, folder);
}

void TFichierDialogs::ShowError(QWidget* parent, const QString& message) {
    // The product name serves as the message box's title.
    QMessageBox::warning(parent, ProductName(), message);
}

// --- The manager ------------------------------------------------------------

TListFichierMan::TListFichierMan(QObject* owner)
    : TOxActionComponent(owner),
      m_titre(ProductTitle() + QStringLiteral(" de ") + ProductMaker()),
      m_slogan(ProductHomePage()) {
    // CreateActions must run first, because BindHandlers attaches handlers to the action pointers
    // it fills.
    CreateActions();
    BindHandlers();
}

TListFichierMan::~TListFichierMan() = default;

void TListFichierMan::SetInitialDir(const QString& folder) {
    // A '/' is added only to a non-empty name that lacks one: "C:/Films" gives "C:/Films/", and an
    // empty name stays empty.
    m_initialDir =
        folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString TListFichierMan::OpenFilesFilter() const {
    QString own = m_filter;
    // "Fichiers avi (*.avi)|*.avi|" ends with the separator already: one
    // more would make an empty pair.
    while (own.endsWith(QLatin1Char('|'))) own.chop(1);
    // With Filter "Fichiers avi (*.avi)|*.avi|" the result is "Fichiers avi (*.avi)|*.avi|Tous
    // fichiers (*.*)|*.*". With no Filter, the result is the all-files pair alone.
    return own.isEmpty() ? kAllFiles : own + QLatin1Char('|') + kAllFiles;
}

QString TListFichierMan::QtFilter(const QString& filter) {
    // Blank parts are dropped before pairing, and a description left at the end without patterns
    // is dropped too.
    QStringList parts;
    for (const QString& part : filter.split(QLatin1Char('|')))
        if (!part.trimmed().isEmpty()) parts << part.trimmed();
    QStringList filters;
    // Parts are read two by two. "Images|*.jpg;*.png" gives "Images (*.jpg *.png)", with each ';'
    // between patterns becoming the blank Qt expects. "Fichiers texte (*.txt)|*.txt" keeps its
    // description unchanged.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        // Qt reads the patterns from the parentheses that end the description.
        if (description.endsWith(QLatin1Char(')')))
            filters << description;
        else
            filters << description + QStringLiteral(" (") +
                           QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    // Qt separates whole filters with ";;", so the example above ends as "Fichiers texte
    // (*.txt);;Tous fichiers (*.*)".
    return filters.join(QStringLiteral(";;"));
}

TFichierDialogs& TListFichierMan::Dialogs() {
    // A single set of Qt dialogs, built on first use, serves every manager that was handed none.
    static TFichierDialogs qtDialogs;
    return m_dialogs ? *m_dialogs : qtDialogs;
}

QWidget* TListFichierMan::DialogParent() const {
    // Dialogs open over the list box's top-level window. Without a list box they open over the
    // owner when it is a widget, and otherwise with no parent.
    if (m_listBox) return m_listBox->window();
    return qobject_cast<QWidget*>(parent());
}

void TListFichierMan::CreateActions() {
    // A hint is set only when one is given, so an empty hint leaves the action's hint as it was.
    auto setUp = [](TCustomAbstractAction* a, const char* scriptName, const QKeySequence& key,
                    const QString& caption, const QString& hint) {
        a->SetScriptName(QString::fromLatin1(scriptName));
        a->SetShortCut(key);
        a->SetCaption(caption);
        if (!hint.isEmpty()) a->SetHint(hint);
    };
    auto nope = [&](const char* name, const char* scriptName, const QKeySequence& key,
                    const QString& caption, const QString& hint) {
        const QString id = QString::fromLatin1(name);
        auto* a = Create<TNopeAction>(id, id);
        setUp(a, scriptName, key, caption, hint);
        return a;
    };
    auto text = [&](const char* name, const char* scriptName, const QKeySequence& key,
                    const QString& caption, const QString& hint) {
        const QString id = QString::fromLatin1(name);
        auto* a = Create<TWidestringAction>(id, id);
        setUp(a, scriptName, key, caption, hint);
        return a;
    };
    auto strings = [&](const char* name, const char* scriptName, const QKeySequence& key,
                       const QString& caption, const QString& hint) {
        const QString id = QString::fromLatin1(name);
        auto* a = Create<TWStringsAction>(id, id);
        setUp(a, scriptName, key, caption, hint);
        return a;
    };
    const auto ctrl = Qt::CTRL;
    const auto shiftCtrl = Qt::SHIFT | Qt::CTRL;

    m_saOpenFiles = strings("saOpenFiles", "OpenFiles", QKeySequence(ctrl | Qt::Key_O),
                            QStringLiteral("Ouvrir..."), QStringLiteral("Ouvrir des fichiers"));
    m_waOpenFolder = text("waOpenFolder", "OpenFolder", QKeySequence(ctrl | Qt::Key_F),
                          QStringLiteral("Dossier"), QStringLiteral("Ouvrir un dossier"));
    m_waOpenPlayList = text("waOpenPlayList", "OpenPlayList", QKeySequence(ctrl | Qt::Key_U),
                            QStringLiteral("Playlist"), QStringLiteral("Ouvrir une playlist"));
    // F7 and F8 open the preferred folder and playlist; Shift+Ctrl+F and Shift+Ctrl+L further down
    // change them.
    m_naOpenPreferredFolder =
        nope("naOpenPreferredFolder", "OpenPreferredFolder", QKeySequence(Qt::Key_F7),
             QStringLiteral("Dossier Préféré"), QStringLiteral("Ouvrir le dossier préféré"));
    m_naOpenPreferredPlayList =
        nope("naOpenPreferredPlayList", "OpenPreferredPlayList", QKeySequence(Qt::Key_F8),
             QStringLiteral("Playlist préférée"), QStringLiteral("Ouvrir la playlist préférée"));
    m_naPasteFiles = nope("naPasteFiles", "PasteFiles", QKeySequence(ctrl | Qt::Key_V),
                          QStringLiteral("Coller"), QStringLiteral("Coller des fichiers"));
    m_naOpenAll = nope("naOpenAll", "OpenAll", QKeySequence(shiftCtrl | Qt::Key_F7),
                       QStringLiteral("Tout"), QStringLiteral("Ouvrir tous les fichiers"));
    m_naVider = nope("naVider", "Vider", QKeySequence(shiftCtrl | Qt::Key_X),
                     QStringLiteral("Vider"), QStringLiteral("Vider la Liste"));
    m_naClearSelected = nope("naClearSelected", "ClearSelected", QKeySequence(ctrl | Qt::Key_X),
                             QStringLiteral("Oter"),
                             QStringLiteral("Oter les fichiers sélectionnés, sans les détruire"));
    m_naAbort =
        nope("naAbort", "Abort", QKeySequence(Qt::Key_Escape), QStringLiteral("Interrompre"),
             QStringLiteral("Interrompre les opérations en cours"));
    // Shift+Ctrl+S asks for a name first, while Ctrl+S writes straight to the preferred playlist.
    m_waSavePlayList =
        text("waSavePlayList", "SavePlayList", QKeySequence(shiftCtrl | Qt::Key_S),
             QStringLiteral("Enregistrer sous..."),
             QStringLiteral("Enregistrer la liste des fichiers dans un fichier texte"));
    m_naSavePreferredPlayList =
        nope("naSavePreferredPlayList", "SavePreferredPlayList", QKeySequence(ctrl | Qt::Key_S),
             QStringLiteral("Enregistrer"), QStringLiteral("Enregistrer la playlist"));
    m_naParentFolder = nope("naParentFolder", "ParentFolder", QKeySequence(Qt::Key_F9),
                            QStringLiteral("Dossier parent"),
                            QStringLiteral("Ouvrir le dossier parent du fichier sélectionné"));
    m_waPreferredFolderName = text(
        "waPreferredFolderName", "PreferredFolderName", QKeySequence(shiftCtrl | Qt::Key_F),
        QStringLiteral("Dossier Préféré"), QStringLiteral("Changer le nom du dossier préféré"));
    m_waPreferredPlayListName =
        text("waPreferredPlayListName", "PreferredPlayListName",
             QKeySequence(shiftCtrl | Qt::Key_L), QStringLiteral("Playlist préférée"),
             QStringLiteral("Changer le nom de la playlist préférée"));
    // This action has no shortcut or hint. Its value is the list of names that BeforeSave fills
    // from the list box and that Apply opens at load.
    m_saFileNames =
        strings("saFileNames", "FileNames", QKeySequence(), QStringLiteral("FileNames"), QString());

    m_baOpenlastFiles = Create<TBooleanAction>(QStringLiteral("baOpenlastFiles"),
                                               QStringLiteral("baOpenlastFiles"));
    setUp(m_baOpenlastFiles, "OpenlastFiles", QKeySequence(), QStringLiteral("RéOuvrir"),
          QStringLiteral("RéOuvrir les fichiers"));
    // Reopening is on both by default and from creation, and it is applied when the settings are
    // loaded.
    m_baOpenlastFiles->SetDefaultValue(true);
    m_baOpenlastFiles->SetValue(true);
    m_baOpenlastFiles->SetApplyWhenLoad(true);

    m_waActiveFile =
        text("waActiveFile", "ActiveFile", QKeySequence(), QStringLiteral("Fichier actif"),
             QStringLiteral("Changer le fichier actif"));
    // The active file is applied at load as well.
    m_waActiveFile->SetApplyWhenLoad(true);
}

void TListFichierMan::BindHandlers() {
    // box reads the QPointer at each call, so it gives null before a list box is bound or after it
    // is destroyed; every Apply below checks it.
    auto box = [this] { return m_listBox.data(); };

    m_saOpenFiles->Internal().Prepare = [this](QStringList& names) {
        names = Dialogs().OpenFileNames(DialogParent(),
                                        QStringLiteral("Sélectionnez les fichiers à ouvrir"),
                                        m_initialDir, OpenFilesFilter());
        // An empty answer means the dialog was cancelled, and it is reported by returning false.
        return !names.isEmpty();
    };
    m_saOpenFiles->Internal().Apply = [box](const QStringList& names) {
        if (box() && !names.isEmpty()) box()->OpenFiles(names);
    };

    m_waOpenFolder->Internal().Prepare = [this](QString& folder) {
        folder = Dialogs().FolderName(DialogParent(), QStringLiteral("Sélectionnez un dossier"),
                                      m_initialDir);
        return !folder.isEmpty();
    };
    m_waOpenFolder->Internal().Apply = [box](const QString& folder) {
        if (box() && !folder.isEmpty()) box()->OpenFolder(folder);
    };

    // Playlists are chosen among text files only, with no all-files entry.
    m_waOpenPlayList->Internal().Prepare = [this](QString& file) {
        file = Dialogs().OpenFileName(DialogParent(),
                                      QStringLiteral("Sélectionnez la playlist à ouvrir"),
                                      m_initialDir, kTextFiles);
        return !file.isEmpty();
    };
    m_waOpenPlayList->Internal().Apply = [box](const QString& file) {
        if (box() && !file.isEmpty()) box()->OpenPlayList(file);
    };

    // Actions that carry no value go straight to the list box.
    m_naOpenPreferredFolder->Internal().Apply = [box] {
        if (box()) box()->OpenPreferredFolder();
    };
    m_naOpenPreferredPlayList->Internal().Apply = [box] {
        if (box()) box()->OpenPreferredPlayList();
    };
    m_naPasteFiles->Internal().Apply = [box] {
        if (box()) box()->Paste();
    };
    m_naOpenAll->Internal().Apply = [box] {
        if (box()) box()->OpenAll();
    };
    m_naVider->Internal().Apply = [box] {
        if (box()) box()->Clear();
    };
    m_naClearSelected->Internal().Apply = [box] {
        if (box()) box()->RemoveSelected();
    };
    m_naAbort->Internal().Apply = [box] {
        if (box()) box()->AbortOpen();
    };

    m_waSavePlayList->Internal().Prepare = [this](QString& file) {
        file = Dialogs().SaveFileName(DialogParent(), QStringLiteral("Sauver la playlist sous..."),
                                      m_initialDir, kTextFiles);
        return !file.isEmpty();
    };
    // WritePlayList itself ignores an empty name and a missing list box.
    m_waSavePlayList->Internal().Apply = [this](const QString& file) { WritePlayList(file); };
    m_naSavePreferredPlayList->Internal().Apply = [this] {
        // The preferred playlist is written without any dialog, and an empty preferred name writes
        // nothing.
        if (m_listBox) WritePlayList(m_listBox->PreferredPlayList());
    };

    m_naParentFolder->Internal().Apply = [this] {
        if (!m_listBox) return;
        const QString current = m_listBox->CurrentFileName();
        if (current.isEmpty()) return;
        // Nothing happens without a current file. The shell given to SetShell is used if there is
        // one, otherwise DefaultShell().
        ShowInExplorer(current, m_shell ? *m_shell : DefaultShell());
    };

    m_waPreferredFolderName->Internal().Prepare = [this](QString& folder) {
        folder = Dialogs().FolderName(DialogParent(), QStringLiteral("Sélectionnez un dossier"),
                                      m_listBox ? m_listBox->PreferredFolder() : m_initialDir);
        return !folder.isEmpty();
    };
    m_waPreferredFolderName->Internal().Apply = [box](const QString& folder) {
        if (box()) box()->SetPreferredFolder(folder);
    };
    // An open dialog is used here, so the preferred playlist is picked among existing files.
    m_waPreferredPlayListName->Internal().Prepare = [this](QString& file) {
        file =
            Dialogs().OpenFileName(DialogParent(), QStringLiteral("Choisir la playlist préférée"),
                                   m_initialDir, kTextFiles);
        return !file.isEmpty();
    };
    m_waPreferredPlayListName->Internal().Apply = [box](const QString& file) {
        if (box()) box()->SetPreferredPlayList(file);
    };

    // This opens files the same way as saOpenFiles, but no Prepare is bound here: the names come
    // from the settings.
    m_saFileNames->Internal().Apply = [box](const QStringList& names) {
        if (box() && !names.isEmpty()) box()->OpenFiles(names);
    };
    // With reopening off no name is kept, whatever order the actions are
    // saved in.
    m_saFileNames->Internal().BeforeSave = [this](QStringList& names) {
        // Names are taken from the list box only while reopening is on; otherwise an empty list is
        // saved. True is returned in both cases.
        names = m_listBox && m_baOpenlastFiles->Value() ? m_listBox->FileNames() : QStringList();
        return true;
    };

    m_baOpenlastFiles->Internal().Apply = [this](const bool& reopen) {
        // When reopening is on, the stored names are applied and then the active file. When it is
        // off, both stored values are emptied instead.
        if (reopen) {
            m_saFileNames->Apply();
            m_waActiveFile->Apply();
        } else {
            m_saFileNames->SetValue({});
            m_waActiveFile->SetValue({});
        }
    };

    // The stored name is passed to ActivateFile as it is, even when it is empty.
    m_waActiveFile->Internal().Apply = [box](const QString& file) {
        if (box()) box()->ActivateFile(file);
    };
    m_waActiveFile->Internal().BeforeSave = [this](QString& file) {
        // The name is cleared first, so every early return saves an empty name.
        file.clear();
        if (!m_listBox || !m_baOpenlastFiles->Value()) return true;
        const int current = m_listBox->Current();
        // Only a current item that is also selected is kept, and a Current below zero means there
        // is none.
        if (current >= 0 && m_listBox->Selected(current)) file = m_listBox->CurrentFileName();
        return true;
    };
}

void TListFichierMan::WritePlayList(const QString& file) {
    if (!m_listBox || file.isEmpty()) return;
    QString error;
    // A failure that leaves no message is silent; only a non-empty error is shown.
    if (!m_listBox->WritePlayList(file, m_titre, m_slogan, &error) && !error.isEmpty())
        Dialogs().ShowError(DialogParent(), error);
}

}  // namespace tavrel
