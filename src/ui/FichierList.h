#pragma once
// The record cache of the file list: one record per full name, made the
// first time the name is asked for and handed out again every time the same
// file is opened, so that reopening, re-sorting and re-adding never read the
// file again. A record is made afresh only when the file found on disk is no
// longer the one it describes (another size or modification time): a file
// rewritten by another program is not shown with its old facts.
//
// The opener thread asks for records while the user's thread lists them and
// the command engine replaces them: every operation is safe on any thread.
// Records are made outside the lock (analysing a file takes milliseconds), so
// two threads asking for the same new name at once may both make one; the
// first kept is the one both get.

#include <QHash>
#include <QString>
#include <functional>
#include <mutex>

#include "avi/DirEntry.h"
#include "commands/CommandTypes.h"

namespace tavrel {

class TMediaAnalyser;
class TSettings;

class TFichierList {
  public:
    // Makes the record of folder + entry.Name. Called on the opener thread
    // (and on the thread pool), so it must be safe on any thread. Null means
    // "no record for this file".
    using TRecordMaker = std::function<TFichierPtr(const QString& folder, const TDirEntry& entry)>;

    // Makes file-system records (TSRFichier) until another maker is set.
    TFichierList();

    void SetRecordMaker(TRecordMaker maker);
    // Media file records (TaviFichier) analysed by the analyser and formatted
    // with the settings given; both must outlive the cache.
    void SetMediaRecords(TMediaAnalyser& analyser, const TSettings& settings);

    // The record kept for a name; null when there is none.
    TFichierPtr Find(const QString& fullName) const;
    // The record of folder + entry.Name: the one kept when it still
    // describes that entry, else a new one, which is kept.
    TFichierPtr Obtain(const QString& folder, const TDirEntry& entry);
    // The same for a name looked up on disk; null when nothing has that name.
    TFichierPtr Obtain(const QString& fullName);

    // Keeps a record made elsewhere (the command engine's), in place of any
    // record of the same name.
    void Put(const TFichierPtr& record);
    // Forgets the record of a name; with a record given, only when it is the
    // one kept (a newer record of the same name stays).
    void Remove(const QString& fullName);
    void Remove(const TAbstractListFichier* record);
    void Clear();
    int Count() const;

  private:
    static bool StillDescribes(const TAbstractListFichier& record, const TDirEntry& entry);

    mutable std::mutex m_mutex;
    QHash<QString, TFichierPtr> m_records;
    TRecordMaker m_maker;
};

}  // namespace tavrel
