/*
 * A QListView over a TFichierListboxModel that lists file records in sort order and shares a
 * TFichierList cache with other parts of the program. Files arrive three ways: open requests
 * handed to a TThreadOpen, whose FilesFound batches are merged in one pass; AddRecord and
 * AddRecordQuietly for single records; and ActivateFile, which reads an unlisted file on a
 * one-thread pool and applies the result only while its ticket is still the latest. Selection and
 * the current line live in the view's selection model; DoActiveChange keeps the current line
 * selected and emits ActiveChange, while UpdateCounts refreshes the tooltip and emits
 * CountsChange. The command engine's methods keep cache and list in step.
 */
#include "ui/FichierListbox2.h"

#include <QClipboard>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>

#include "base/DateFormat.h"
#include "ui/FichierList.h"
#include "ui/FichierListboxModel.h"
#include "ui/FileListPlaylist.h"
#include "ui/OpenerThread.h"

namespace tavrel {

namespace {

// How far the mouse moves with a button down before the selected files are
// dragged out of the list.
constexpr int kDragDistance = 10;

}  // namespace

TFichierListbox2::TFichierListbox2(QWidget* parent)
    : QListView(parent),
      m_model(new TFichierListboxModel(this)),
      m_cache(std::make_shared<TFichierList>()),
      m_activationPool(std::make_unique<QThreadPool>()),
      m_sort(SortAlpha()) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setDragEnabled(false);
    // One thread: at most one background file read at a time for activation.
    m_activationPool->setMaxThreadCount(1);

    // The opener's events capture this, which is why the destructor ends the opener before
    // anything else.
    TThreadOpen::TEvents events;
    events.OpenStart = [this] { emit OpenStart(); };
    events.FolderFound = [this](const QString& folder) { emit OpenFolderFound(folder); };
    events.FilesFound = [this](const std::vector<TFichierPtr>& records) { FilesFound(records); };
    events.OpenEnd = [this](int count) { emit OpenEnd(count); };
    m_opener = std::make_unique<TThreadOpen>(this, std::move(events));
}

TFichierListbox2::~TFichierListbox2() {
    // Nothing made on another thread may reach a list that is going.
    m_opener.reset();
    // Blocks until a background read in progress is over.
    m_activationPool->waitForDone();
}

void TFichierListbox2::SetRecordCache(std::shared_ptr<TFichierList> cache) {
    // A null cache is replaced with a fresh empty one, so m_cache is never null.
    m_cache = cache ? std::move(cache) : std::make_shared<TFichierList>();
}

void TFichierListbox2::SetAcceptFiles(bool accept) {
    // Drops reach an item view through its viewport.
    setAcceptDrops(accept);
    viewport()->setAcceptDrops(accept);
}

// --- Open requests ---------------------------------------------------------

void TFichierListbox2::OpenRequest(TOpenMode mode, const QStringList& paths) {
    TThreadOpen::TRequest request;
    request.Mode = mode;
    request.Paths = paths;
    request.ExtensionTest = m_extensionTest;
    // The current folder is read here on the user's thread, at the time of the request, and
    // travels with it.
    request.BaseFolder = QDir::currentPath();
    // The request holds the shared cache, so a cache replaced meanwhile stays alive for the
    // opener.
    request.Cache = m_cache;
    m_opener->Request(std::move(request));
}

void TFichierListbox2::OpenPreferredPlayList() {
    // The playlist named by PlaylistFileName is tried first, then the preferred name as given;
    // when neither is an existing file nothing is opened.
    const QString written = PreferredPlayListFile();
    if (!written.isEmpty() && QFileInfo(written).isFile())
        OpenPlayList(written);
    else if (!m_preferredPlayList.isEmpty() && QFileInfo(m_preferredPlayList).isFile())
        OpenPlayList(m_preferredPlayList);
}

void TFichierListbox2::Paste() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard an empty request is still sent.
    OpenRequest(omClipboard, clipboard ? DroppedNames(clipboard->mimeData()) : QStringList());
}

QStringList TFichierListbox2::DroppedNames(const QMimeData* data) {
    QStringList names;
    if (!data || !data->hasUrls()) return names;
    for (const QUrl& url : data->urls()) {
        // Only local files are kept; other URLs are skipped.
        if (!url.isLocalFile()) continue;
        const QString name = url.toLocalFile();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

bool TFichierListbox2::ClipboardHoldsFiles() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard && !DroppedNames(clipboard->mimeData()).isEmpty();
}

void TFichierListbox2::AbortOpen() {
    m_opener->Abort();
}

bool TFichierListbox2::Busy() const {
    return m_opener->Busy();
}

void TFichierListbox2::FilesFound(const std::vector<TFichierPtr>& records) {
    // The batch is listed as AddRecord would list its records one after the
    // other, but in one pass over the list: a request that finds thousands
    // of files already in the cache must not hold the window.
    std::vector<TFichierPtr> accepted;
    accepted.reserve(records.size());
    for (const TFichierPtr& record : records)
        if (record && (!m_beforeLister || m_beforeLister(record))) accepted.push_back(record);
    if (accepted.empty()) return;
    const bool select = m_selectionnerOuverts;
    // The state before the merge is taken now: rows will move, so the selection is remembered by
    // record pointer, not by row.
    const bool wasEmpty = Count() == 0;
    TFichierPtr current = CurrentRecord();
    const bool currentSelected = current && Selected(FocusedIndex());
    bool activeReplaced = false;
    QSet<const TAbstractListFichier*> selected;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row) selected.insert(Item(row).get());
    std::vector<std::pair<TFichierPtr, QString>> batch;
    batch.reserve(accepted.size());
    for (const TFichierPtr& record : accepted) {
        // The line already listed under this name, if any, is the one the new record replaces.
        const TFichierPtr old = Item(m_model->Find(record->FullName));
        const bool wasCurrent = old && old == current;
        // A record of the batch ends selected when m_selectionnerOuverts is set, or when its line
        // was the current, selected one; otherwise it ends unselected.
        if (old) selected.remove(old.get());
        if (select || (wasCurrent && currentSelected))
            selected.insert(record.get());
        else
            selected.remove(record.get());
        // Focus moves to the new record of the current line; the active file changes only when the
        // record object differs.
        if (wasCurrent && old != record) {
            current = record;
            activeReplaced = true;
        }
        batch.emplace_back(record, record->GetSortKey(m_sort));
    }

    // What the user sees stays where it was: the top of the list, or the
    // line at the top of the view.
    const TFichierPtr top =
        verticalScrollBar()->value() > 0 ? Item(indexAt(QPoint(1, 1)).row()) : nullptr;
    m_model->Merge(std::move(batch));
    SelectOnly(selected);
    // The current line is found again by name after the merge, since its row may have changed.
    MakeCurrent(current ? m_model->Find(current->FullName) : -1);
    if (top) scrollTo(m_model->index(m_model->Find(top->FullName), 0), PositionAtTop);

    // A first batch into an empty list with selection on makes its first file current, and
    // SetCurrent emits ActiveChange itself.
    if (wasEmpty && select)
        SetCurrent(m_model->Find(accepted.front()->FullName));
    else if (activeReplaced)
        DoActiveChange();
    // One OpenFileFound for each record listed, in batch order.
    for (const TFichierPtr& record : accepted) emit OpenFileFound(record->FullName, record);
    UpdateCounts();
}

void TFichierListbox2::SelectOnly(const QSet<const TAbstractListFichier*>& records) {
    // One range per run of neighbouring lines: the selection stays small
    // however many lines it holds.
    QItemSelection selection;
    int first = -1;
    // The loop runs one row past the end so that a run reaching the last line is closed too: rows
    // 2, 3, 4 and 7 of eight lines give the ranges 2–4 and 7–7.
    for (int row = 0; row <= Count(); ++row) {
        const bool in = row < Count() && records.contains(m_model->Record(row).get());
        if (in && first < 0) first = row;
        if (!in && first >= 0) {
            selection.select(m_model->index(first, 0), m_model->index(row - 1, 0));
            first = -1;
        }
    }
    // ClearAndSelect replaces the whole selection in one call.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// --- The lines -------------------------------------------------------------

int TFichierListbox2::AddRecord(const TFichierPtr& record, bool select) {
    const int position = AddRecordQuietly(record, select);
    // A refused record returns 0 without updating the counts.
    if (position < 0) return 0;
    UpdateCounts();
    return position;
}

int TFichierListbox2::AddRecordQuietly(const TFichierPtr& record, bool select) {
    if (!record || (m_beforeLister && !m_beforeLister(record))) return -1;
    const bool wasEmpty = Count() == 0;
    const int current = FocusedIndex();
    const bool currentSelected = current >= 0 && Selected(current);
    const QString key = record->GetSortKey(m_sort);
    const int listed = m_model->Find(record->FullName);
    int position = listed;
    bool activeReplaced = false;
    if (listed >= 0) {
        const bool wasCurrent = listed == current;
        const TFichierPtr old = m_model->Record(listed);
        // A listed line is moved only when its record object or sort key changed; otherwise it
        // stays in place.
        if (old != record || m_model->Key(listed) != key) {
            RemoveRow(listed);
            position = m_model->Insert(record, key);
            // Focus follows the moved line.
            if (wasCurrent) MakeCurrent(position);
            activeReplaced = wasCurrent && old != record;
        }
        // An already listed line is selected when asked, or when it was the current, selected
        // line.
        SelectRow(position, select || (wasCurrent && currentSelected));
    } else {
        // The current line follows its record down when a line comes before.
        position = m_model->Insert(record, key);
        SelectRow(position, select);
    }
    // A list that was empty holds just this record, at row 0.
    if (wasEmpty && select)
        SetCurrent(0);
    else if (activeReplaced)
        DoActiveChange();
    return position;
}

int TFichierListbox2::Find(const QString& fullName) const {
    return m_model->Find(fullName);
}

void TFichierListbox2::SelectRow(int row, bool selected) {
    // Rows out of range are ignored, so a -1 from Find can be passed as is.
    if (row < 0 || row >= Count()) return;
    selectionModel()->select(m_model->index(row, 0), selected ? QItemSelectionModel::Select
                                                              : QItemSelectionModel::Deselect);
}

void TFichierListbox2::MakeCurrent(int row) {
    const QModelIndex index = row >= 0 && row < Count() ? m_model->index(row, 0) : QModelIndex();
    // NoUpdate moves the focus without touching the selection.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void TFichierListbox2::RemoveRow(int row) {
    m_model->RemoveAt(row);
}

void TFichierListbox2::SetCurrent(int position) {
    // A valid position becomes current, selected and visible; any other clears the focus; both end
    // with counts updated and ActiveChange emitted.
    if (position >= 0 && position < Count()) {
        MakeCurrent(position);
        SelectRow(position, true);
        scrollTo(m_model->index(position, 0));
    } else {
        MakeCurrent(-1);
    }
    UpdateCounts();
    DoActiveChange();
}

void TFichierListbox2::SelectAll(bool all) {
    if (all && Count() > 0) {
        selectionModel()->select(
            QItemSelection(m_model->index(0, 0), m_model->index(Count() - 1, 0)),
            QItemSelectionModel::Select);
    } else {
        selectionModel()->clearSelection();
        // Selecting none keeps the focused line selected, as the active file stays selected; with
        // no focus SelectRow(-1) does nothing.
        SelectRow(FocusedIndex(), true);
    }
    UpdateCounts();
}

void TFichierListbox2::RemoveSelected() {
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        rows.push_back(index.row());
    if (rows.empty()) return;
    // Sorted and without duplicates so that runs of neighbouring rows can be found.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const int lowest = rows.front();
    // From the last line up, one run of neighbouring lines at a time.
    size_t end = rows.size();
    // Working from the bottom keeps the rows still to remove valid: rows 1, 2 and 5 remove 5–5,
    // then 1–2.
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && rows[start - 1] == rows[start] - 1) --start;
        m_model->RemoveRange(rows[start], rows[end - 1]);
        end = start;
    }
    // The new current line is the one just above the lowest removed line: removing from row 3
    // makes row 2 current; removing from row 0 makes the first remaining line current, or none.
    MakeCurrent(lowest >= 1 ? lowest - 1 : (Count() > 0 ? 0 : -1));
    UpdateCounts();
    DoActiveChange();
}

void TFichierListbox2::Clear() {
    m_model->Clear();
    MakeCurrent(-1);
    UpdateCounts();
    DoActiveChange();
}

void TFichierListbox2::ActivateFile(const QString& path) {
    // Every call, and every user choice, raises m_activation, so the reply of an earlier read is
    // dropped.
    const unsigned long ticket = ++m_activation;
    m_activationPending = false;
    // A path that is not a file activates nothing, but still cancels any earlier pending
    // activation.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return;
    auto activate = [this](const TFichierPtr& record) {
        if (AddRecordQuietly(record, false) < 0) return;
        SelectRow(0, false);
        SetCurrent(m_model->Find(record->FullName));
    };
    const int listed = Find(path);
    // A file already listed is made current at once, without reading it.
    if (listed >= 0) {
        activate(Item(listed));
        return;
    }
    // Reading a file takes milliseconds, and much more on a sleeping disk:
    // never on the user's thread.
    m_activationPending = true;
    // The cache is captured by value, so the read uses the cache of the time even if
    // SetRecordCache replaces it; Obtain runs on the pool thread, and the result comes back
    // through a queued call on the list's thread.
    m_activationPool->start([this, cache = m_cache, path, ticket, activate] {
        const TFichierPtr record = cache->Obtain(path);
        QMetaObject::invokeMethod(
            this,
            [this, record, ticket, activate] {
                // A stale ticket means a newer activation or a user choice came first.
                if (ticket != m_activation) return;
                m_activationPending = false;
                if (record) activate(record);
            },
            Qt::QueuedConnection);
    });
}

QStringList TFichierListbox2::FileNames() const {
    return m_model->FullNames();
}

QString TFichierListbox2::CurrentFileName() const {
    const TFichierPtr record = CurrentRecord();
    return record ? record->FullName : QString();
}

QString TFichierListbox2::CountsHint() const {
    const int selected = SelectedCount();
    const QString total = QString::number(Count());
    if (selected >= 2)
        return QString::number(selected) + QStringLiteral(" fichiers sélectionnés sur ") + total;
    if (selected == 1) return QStringLiteral("Un fichier sélectionné sur ") + total;
    return QStringLiteral("Aucun fichier sélectionné sur ") + total;
}

void TFichierListbox2::UpdateCounts() {
    const int total = Count();
    const int selected = SelectedCount();
    // The tooltip is set only when a count changed; the signal is sent every time.
    if (total != m_lastTotal || selected != m_lastSelected) {
        m_lastTotal = total;
        m_lastSelected = selected;
        setToolTip(CountsHint());
    }
    emit CountsChange(selected, total);
}

void TFichierListbox2::DoActiveChange() {
    const int current = FocusedIndex();
    if (current < 0) {
        MakeCurrent(-1);
        if (m_lastActive) {
            m_lastActive.reset();
            emit ActiveChange(nullptr);
        }
        return;
    }
    // The active file is always one of the selected ones.
    const bool reselected = !Selected(current);
    if (reselected) SelectRow(current, true);
    m_lastActive = Item(current);
    // ActiveChange is emitted even when the same record stays active.
    emit ActiveChange(m_lastActive);
    if (reselected) UpdateCounts();
}

void TFichierListbox2::AfterUserChange() {
    // The user has chosen: a file still being made active must not take over.
    ++m_activation;
    m_activationPending = false;
    if (Count() == 0) {
        SetCurrent(-1);
        return;
    }
    UpdateCounts();
    DoActiveChange();
}

// --- Playlists and drags -----------------------------------------------------

bool TFichierListbox2::WritePlayList(const QString& file, const QString& titre,
                                     const QString& slogan, QString* error) {
    if (file.isEmpty()) return false;
    // The lines follow the list's current sort order and carry the present date.
    const QStringList lines = PlaylistLines(FileNames(), titre, slogan, m_sort, CurrentDateTime());
    return WritePlaylistFile(PlaylistFileName(file), PlaylistBytes(lines), error);
}

QString TFichierListbox2::PreferredPlayListFile() const {
    return m_preferredPlayList.isEmpty() ? QString() : PlaylistFileName(m_preferredPlayList);
}

bool TFichierListbox2::WritePreferredPlayList(const QString& titre, const QString& slogan,
                                              QString* error) {
    return WritePlayList(m_preferredPlayList, titre, slogan, error);
}

QMimeData* TFichierListbox2::SelectedFilesMimeData() const {
    QList<QUrl> urls;
    for (int row = 0; row < Count(); ++row)
        if (Selected(row)) urls << QUrl::fromLocalFile(m_model->Record(row)->FullName);
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void TFichierListbox2::StartDrag() {
    auto* drag = new QDrag(this);
    drag->setMimeData(SelectedFilesMimeData());
    // exec runs until the drag ends; Copy is proposed by default, Link also allowed.
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

// --- The command engine's list ---------------------------------------------

int TFichierListbox2::Count() const {
    return m_model->Count();
}

int TFichierListbox2::FocusedIndex() const {
    const QModelIndex index = selectionModel()->currentIndex();
    return index.isValid() ? index.row() : -1;
}

int TFichierListbox2::SelectedCount() const {
    int count = 0;
    // Each range adds its number of rows.
    for (const QItemSelectionRange& range : selectionModel()->selection()) count += range.height();
    return count;
}

bool TFichierListbox2::Selected(int index) const {
    return index >= 0 && index < Count() && selectionModel()->isSelected(m_model->index(index, 0));
}

void TFichierListbox2::SetSelected(int index, bool selected) {
    SelectRow(index, selected);
}

QString TFichierListbox2::ItemText(int index) const {
    const TFichierPtr record = Item(index);
    return record ? record->ShortName : QString();
}

TFichierPtr TFichierListbox2::Item(int index) const {
    return index >= 0 && index < Count() ? m_model->Record(index) : nullptr;
}

int TFichierListbox2::IndexOf(const TAbstractListFichier* record) const {
    if (!record) return -1;
    const int row = m_model->Find(record->FullName);
    // Found by name, then checked by pointer: another record of the same name gives -1.
    return row >= 0 && m_model->Record(row).get() == record ? row : -1;
}

void TFichierListbox2::Add(const TFichierPtr& record) {
    if (!record) return;
    // The cache is updated first, so it and the list agree on the record.
    m_cache->Put(record);
    AddRecord(record, false);
}

void TFichierListbox2::Remove(const TAbstractListFichier* record) {
    const int row = IndexOf(record);
    if (row < 0) return;
    // The cache forgets the record only when it is the one kept there.
    m_cache->Remove(record);
    RemoveRow(row);
}

void TFichierListbox2::Replace(int index, const TFichierPtr& record) {
    const TFichierPtr old = Item(index);
    if (!old || !record) return;
    const bool wasSelected = Selected(index);
    const bool wasCurrent = index == FocusedIndex();
    m_cache->Remove(old.get());
    m_cache->Put(record);
    // The old line goes first, then the line of the new name is looked up in the shrunk list, so
    // its row number is current.
    RemoveRow(index);
    // A line of the new name elsewhere would make two lines of one file.
    if (record->FullName != old->FullName) RemoveRow(m_model->Find(record->FullName));
    // The record may sort elsewhere (a new size or datecode): the list stays
    // in order, and the line keeps its selection and focus.
    const int position = m_model->Insert(record, record->GetSortKey(m_sort));
    SelectRow(position, wasSelected);
    if (wasCurrent) MakeCurrent(position);
}

void TFichierListbox2::RemoveAndAddSelected(const TAbstractListFichier* oldRecord,
                                            const TFichierPtr& newRecord) {
    Remove(oldRecord);
    if (!newRecord) return;
    m_cache->Put(newRecord);
    RemoveRow(m_model->Find(newRecord->FullName));
    // The row of the new name is removed before inserting, so one file never has two lines.
    const int position = m_model->Insert(newRecord, newRecord->GetSortKey(m_sort));
    SelectRow(position, true);
    // Focus is taken only when no line has it.
    if (FocusedIndex() < 0) MakeCurrent(position);
}

TFichierPtr TFichierListbox2::CreateEntry(const QString& path) {
    // The cached record is forgotten, so the next Obtain of this path builds a record afresh;
    // nothing is returned.
    m_cache->Remove(path);
    return nullptr;
}

void TFichierListbox2::SetSortIndex(const TSortIndex& order) {
    m_sort = order;
    m_model->Resort(order);
    // After resorting, the focused line is scrolled back into view.
    if (FocusedIndex() >= 0) scrollTo(m_model->index(FocusedIndex(), 0));
    viewport()->update();
    UpdateCounts();
}

// --- Mouse, keys and drops -----------------------------------------------------

void TFichierListbox2::mousePressEvent(QMouseEvent* event) {
    m_pressPoint = event->position().toPoint();
    m_pressed = true;
    QListView::mousePressEvent(event);
}

void TFichierListbox2::mouseMoveEvent(QMouseEvent* event) {
    // A drag starts with either the left or the right button, once the mouse has moved
    // kDragDistance pixels along either axis.
    if (m_pressed && (event->buttons() & (Qt::LeftButton | Qt::RightButton))) {
        const QPoint moved = event->position().toPoint() - m_pressPoint;
        if (std::abs(moved.x()) >= kDragDistance || std::abs(moved.y()) >= kDragDistance) {
            // Cleared so that one press starts at most one drag.
            m_pressed = false;
            if (SelectedCount() > 0) {
                StartDrag();
                AfterUserChange();
                return;
            }
        }
    }
    QListView::mouseMoveEvent(event);
}

void TFichierListbox2::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    m_pressed = false;
    AfterUserChange();
}

void TFichierListbox2::keyPressEvent(QKeyEvent* event) {
    // Plain means without Ctrl or Alt; Shift is allowed.
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    // Delete removes the selected lines only when m_keyDelete allows it.
    if (m_keyDelete && plain && event->key() == Qt::Key_Delete) {
        RemoveSelected();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        // Select-all toggles: when every line is already selected, SelectAll(false) leaves only
        // the focused line selected.
        SelectAll(SelectedCount() != Count());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TFichierListbox2::keyReleaseEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) == 0;
    switch (event->key()) {
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Delete:
            // Navigation keys settle the active file on release and not on auto-repeat, so holding
            // a key down does not change the active file at every line.
            if (plain && !event->isAutoRepeat()) AfterUserChange();
            break;
        default:
            break;
    }
    QListView::keyReleaseEvent(event);
}

void TFichierListbox2::dragEnterEvent(QDragEnterEvent* event) {
    // The list's own drags are refused, so dragging the selection out never adds it back here.
    if (event->source() != this && !DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFichierListbox2::dragMoveEvent(QDragMoveEvent* event) {
    if (event->source() != this && !DroppedNames(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TFichierListbox2::dropEvent(QDropEvent* event) {
    const QStringList names = DroppedNames(event->mimeData());
    if (event->source() == this || names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Dropped names are passed on as DroppedFiles, not listed here.
    DroppedFiles(names);
}

}  // namespace tavrel
