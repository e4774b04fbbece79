#pragma once
// The file list box of the main window: one line per file (its short name),
// sorted in one of the orders of TSortIndex, several lines selected at once,
// one current line, the active file. It starts the open requests of the
// background opener (TThreadOpen) and lists the records the opener hands
// back, made through its record cache (TFichierList) so that a file opened
// twice is one line and one record.
//
// It is also the list the command engine works on (TAbstractFichierListBox):
// the engine's changes keep the cache in step, so that a file a command has
// rewritten is read afresh.
//
// Signals, all on the user's thread:
//   OpenStart()                   an open request starts
//   OpenFolderFound(folder)       the request enters a folder ("/films/2003/");
//                                 the first one, then about twenty a second at most
//   OpenFileFound(path, record)   a file was listed by the request
//   OpenEnd(count)                the request ended, count files listed
//   CountsChange(selected, total) after every change of the lines or the
//                                 selection the user or the program made
//   ActiveChange(record)          the current line was set again (null: none)
// While a request lists files, CountsChange comes once per batch of records
// (about ten a second), not once per file.

#include <QListView>
#include <QMetaType>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "avi/SortIndex.h"
#include "commands/AbstractFichierListBox.h"
#include "ui/OpenerWalk.h"

Q_DECLARE_METATYPE(tavrel::TFichierPtr)

class QMimeData;
class QThreadPool;

namespace tavrel {

class TFichierList;
class TFichierListboxModel;
class TThreadOpen;

class TFichierListbox2 : public QListView, public TAbstractFichierListBox {
    Q_OBJECT

  public:
    explicit TFichierListbox2(QWidget* parent = nullptr);
    // Stops the opener (waiting at most for the record being made).
    ~TFichierListbox2() override;

    // --- Properties ------------------------------------------------------
    // The record cache; the list box makes one of its own (file-system
    // records, TSRFichier) until the owner hands another. The main window
    // gives it a cache that makes media file records (SetMediaRecords).
    const std::shared_ptr<TFichierList>& RecordCache() const { return m_cache; }
    void SetRecordCache(std::shared_ptr<TFichierList> cache);

    const TSortIndex& SortIndex() const { return m_sort; }
    // Sorts again, keeping the current line and the selection.
    void SetSortIndex(const TSortIndex& order);
    // Newly opened files are selected.
    bool SelectionnerOuverts() const { return m_selectionnerOuverts; }
    void SetSelectionnerOuverts(bool select) { m_selectionnerOuverts = select; }
    // Files and folders dropped on the list are opened.
    bool AcceptFiles() const { return acceptDrops(); }
    void SetAcceptFiles(bool accept);
    // The Delete key removes the selected lines (the files stay on disk).
    bool KeyDelete() const { return m_keyDelete; }
    void SetKeyDelete(bool handle) { m_keyDelete = handle; }
    QString PreferredFolder() const { return m_preferredFolder; }
    void SetPreferredFolder(const QString& folder) { m_preferredFolder = folder; }
    QString PreferredPlayList() const { return m_preferredPlayList; }
    void SetPreferredPlayList(const QString& file) { m_preferredPlayList = file; }

    // Which files a request lists, by their extension (lower-cased, with its
    // dot); every file without a test. It runs on the opener thread.
    void SetExtensionTest(TExtensionTest test) { m_extensionTest = std::move(test); }
    // Asked before a record is listed, on the user's thread; false refuses it.
    void SetBeforeLister(std::function<bool(const TFichierPtr&)> test) {
        m_beforeLister = std::move(test);
    }

    // --- Open requests (the newest always wins) -------------------------
    // Relative names are taken from the current folder.
    void OpenRequest(TOpenMode mode, const QStringList& paths);
    void OpenFiles(const QStringList& paths) { OpenRequest(omFiles, paths); }
    void OpenFolder(const QString& folder) { OpenRequest(omFolder, {folder}); }
    void OpenPlayList(const QString& file) { OpenRequest(omPlayList, {file}); }
    void OpenPreferredFolder() { OpenFolder(m_preferredFolder); }
    // The preferred playlist as it is written (".txt", see
    // PreferredPlayListFile); nothing when there is no such file.
    void OpenPreferredPlayList();
    // The local disks (their mount points), every folder below.
    void OpenAll() { OpenRequest(omAllDrives, {}); }
    // The files and folders on the clipboard; a clipboard without any ends
    // at once with OpenEnd(0).
    void Paste();
    // Files, folders and playlists (".txt") dropped on the list or on the
    // window.
    void DroppedFiles(const QStringList& names) { OpenRequest(omDropped, names); }
    // The local files and folders a drop or the clipboard carries.
    static QStringList DroppedNames(const QMimeData* data);
    // Whether the clipboard holds files or folders (what Paste opens).
    static bool ClipboardHoldsFiles();
    // Stops the running request; returns at once, and OpenEnd follows.
    void AbortOpen();
    bool Busy() const;

    // --- The lines ---------------------------------------------------------
    // Lists a record, or puts it in the place of the line of the same full
    // name; returns its position (0 and nothing listed when the record is
    // null or BeforeLister refuses it). A new line is selected when select
    // is true; a line replaced keeps its selection when it is the current
    // one, else takes select. The current line stays on its record.
    int AddRecord(const TFichierPtr& record, bool select);
    // The position of a full name; -1 when it is not listed.
    int Find(const QString& fullName) const;
    // -1 clears the current line; a valid position becomes current and
    // selected. Then CountsChange and ActiveChange.
    void SetCurrent(int position);
    int Current() const { return FocusedIndex(); }
    // true: selects every line; false: selects only the current one. The
    // current line stays. Then CountsChange.
    void SelectAll(bool all);
    // Removes the selected lines (their records stay in the cache); the line
    // before the first removed one becomes current. Then CountsChange and
    // ActiveChange.
    void RemoveSelected();
    // Removes every line. Then CountsChange and ActiveChange.
    void Clear();
    // Makes a file the current line the way the last active file is given
    // back at start-up: listed if it is not (its record is made in the
    // background when the cache has none), not selected, the first line
    // unselected, then current. Nothing when no file has that name.
    void ActivateFile(const QString& path);
    // An ActivateFile whose record is still being made. Until it is done the
    // list is not "empty" for the purpose of choosing the first active file
    // at the end of an open. A click or a key on the list cancels it.
    bool ActivationPending() const { return m_activationPending; }

    QStringList FileNames() const;
    // The full name of the current line; empty when there is none.
    QString CurrentFileName() const;
    TFichierPtr CurrentRecord() const { return Item(FocusedIndex()); }
    // "2 fichiers sélectionnés sur 12", "Un fichier sélectionné sur 12",
    // "Aucun fichier sélectionné sur 12": also the list's tool tip.
    QString CountsHint() const;

    // Writes the listed files as a playlist; the name's extension becomes
    // ".txt". False with a French sentence in *error when it failed.
    bool WritePlayList(const QString& file, const QString& titre, const QString& slogan,
                       QString* error = nullptr);
    // The file the preferred playlist is written to and read from: the
    // preferred playlist's name with the extension ".txt".
    QString PreferredPlayListFile() const;
    bool WritePreferredPlayList(const QString& titre, const QString& slogan,
                                QString* error = nullptr);

    // The selected files as a drag out of the program carries them
    // (text/uri-list); the caller owns it.
    QMimeData* SelectedFilesMimeData() const;

    // --- TAbstractFichierListBox (the command engine) ---------------------
    int Count() const override;
    int FocusedIndex() const override;
    int SelectedCount() const override;
    bool Selected(int index) const override;
    void SetSelected(int index, bool selected) override;
    QString ItemText(int index) const override;
    TFichierPtr Item(int index) const override;
    void SetEnabled(bool enabled) override { setEnabled(enabled); }
    int IndexOf(const TAbstractListFichier* record) const override;
    void Add(const TFichierPtr& record) override;
    void Remove(const TAbstractListFichier* record) override;
    void Replace(int index, const TFichierPtr& record) override;
    void RemoveAndAddSelected(const TAbstractListFichier* oldRecord,
                              const TFichierPtr& newRecord) override;
    // Forgets the cache's record of a file a command is producing, and lets
    // the engine make the new one on its worker thread (null), never here.
    TFichierPtr CreateEntry(const QString& path) override;
    void AnnounceActive() override { DoActiveChange(); }
    void RefreshSelectionHint() override { UpdateCounts(); }

  signals:
    void OpenStart();
    void OpenEnd(int count);
    void OpenFolderFound(const QString& folder);
    void OpenFileFound(const QString& path, const tavrel::TFichierPtr& record);
    void CountsChange(int selected, int total);
    void ActiveChange(const tavrel::TFichierPtr& record);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void FilesFound(const std::vector<TFichierPtr>& records);
    void SelectOnly(const QSet<const TAbstractListFichier*>& records);
    int AddRecordQuietly(const TFichierPtr& record, bool select);
    void UpdateCounts();
    void DoActiveChange();
    void AfterUserChange();
    void StartDrag();
    void SelectRow(int row, bool selected);
    void MakeCurrent(int row);
    void RemoveRow(int row);

    TFichierListboxModel* m_model;
    std::shared_ptr<TFichierList> m_cache;
    std::unique_ptr<TThreadOpen> m_opener;
    std::unique_ptr<QThreadPool> m_activationPool;  // ActivateFile's record
    TSortIndex m_sort;
    bool m_selectionnerOuverts = false;
    bool m_keyDelete = false;
    QString m_preferredFolder;
    QString m_preferredPlayList;
    TExtensionTest m_extensionTest;
    std::function<bool(const TFichierPtr&)> m_beforeLister;
    int m_lastTotal = -1;
    int m_lastSelected = -1;
    TFichierPtr m_lastActive;
    QPoint m_pressPoint;
    bool m_pressed = false;
    unsigned long m_activation = 0;  // the latest ActivateFile
    bool m_activationPending = false;
};

}  // namespace tavrel
