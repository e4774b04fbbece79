/*
 * Caches one shared record per full name behind a mutex. Obtain hands back the kept record while
 * StillDescribes finds it matches the directory entry's size and modification time; otherwise it
 * builds a new one with the current maker outside the lock and keeps it, unless another thread
 * kept a matching record first. Put, Remove and Clear let the list and the command engine replace
 * or forget records directly.
 */
#include "ui/FichierList.h"

#include "avi/AviFichier.h"
#include "avi/SRFichier.h"

namespace tavrel {

namespace {

// Adds a slash only when needed: "/films" and "/films/" with "a.avi" both give "/films/a.avi"; an
// empty folder gives the bare name.
QString JoinFolder(const QString& folder, const QString& name) {
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + QLatin1Char('/') + name;
}

QString FolderOf(const QString& fullName) {
    // The trailing slash is kept; a name with no slash gives lastIndexOf -1, so left(0), an empty
    // folder.
    return fullName.left(fullName.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

TFichierList::TFichierList() {
    // The default maker builds file-system records.
    m_maker = [](const QString& folder, const TDirEntry& entry) -> TFichierPtr {
        return std::make_shared<TSRFichier>(folder, entry);
    };
}

void TFichierList::SetRecordMaker(TRecordMaker maker) {
    std::lock_guard lock(m_mutex);
    m_maker = std::move(maker);
}

void TFichierList::SetMediaRecords(TMediaAnalyser& analyser, const TSettings& settings) {
    SetRecordMaker(
        [&analyser, &settings](const QString& folder, const TDirEntry& entry) -> TFichierPtr {
            return std::make_shared<TaviFichier>(folder, entry, analyser, settings);
        });
}

TFichierPtr TFichierList::Find(const QString& fullName) const {
    std::lock_guard lock(m_mutex);
    return m_records.value(fullName);
}

// Static: the check reads only the record and the entry, under the caller's lock.
bool TFichierList::StillDescribes(const TAbstractListFichier& record, const TDirEntry& entry) {
    const auto* sr = dynamic_cast<const TSRFichier*>(&record);
    // A record that knows nothing of the file system cannot be out of date.
    if (!sr) return true;
    // The modification time is compared after conversion to local time, the form the record holds.
    return sr->Found && sr->Size() == entry.SizeBytes &&
           sr->Modified == FileTimeToLocalDateTime(entry.ModifiedMsUtc);
}

TFichierPtr TFichierList::Obtain(const QString& folder, const TDirEntry& entry) {
    const QString fullName = JoinFolder(folder, entry.Name);
    TRecordMaker maker;
    {
        std::lock_guard lock(m_mutex);
        const TFichierPtr kept = m_records.value(fullName);
        if (kept && StillDescribes(*kept, entry)) return kept;
        // The maker is copied under the lock, so SetRecordMaker on another thread cannot change it
        // while it runs.
        maker = m_maker;
    }
    TFichierPtr made = maker ? maker(folder, entry) : nullptr;
    // No maker, or a maker that returns null: nothing is kept and null is returned.
    if (!made) return nullptr;
    std::lock_guard lock(m_mutex);
    // Another thread may have kept a record of the same file meanwhile: the
    // first one kept is the one everybody lists.
    const TFichierPtr kept = m_records.value(fullName);
    if (kept && StillDescribes(*kept, entry)) return kept;
    // Inserting replaces an out-of-date record of the same name.
    m_records.insert(fullName, made);
    return made;
}

TFichierPtr TFichierList::Obtain(const QString& fullName) {
    TDirEntry entry;
    // A name that cannot be read on disk gives null and changes nothing in the cache.
    if (!ReadDirEntry(fullName, entry)) return nullptr;
    return Obtain(FolderOf(fullName), entry);
}

void TFichierList::Put(const TFichierPtr& record) {
    if (!record) return;
    std::lock_guard lock(m_mutex);
    m_records.insert(record->FullName, record);
}

void TFichierList::Remove(const QString& fullName) {
    std::lock_guard lock(m_mutex);
    m_records.remove(fullName);
}

void TFichierList::Remove(const TAbstractListFichier* record) {
    if (!record) return;
    std::lock_guard lock(m_mutex);
    const auto it = m_records.constFind(record->FullName);
    // The pointer test keeps a newer record of the same name that was put meanwhile.
    if (it != m_records.cend() && it->get() == record) m_records.erase(it);
}

void TFichierList::Clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
}

int TFichierList::Count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_records.size());
}

}  // namespace tavrel
