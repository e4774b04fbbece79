#pragma once
// The items of the file list box: each listed record with its key in the
// order in force, kept sorted by key so that the place of a new item is found
// by bisection. Keys are compared without regard to case; two keys that
// differ only by case (files whose names differ only by case, which Linux
// disks allow) are ordered by the exact full name, so that both are listed.
// The view shows the short name of each record.

#include <QAbstractListModel>
#include <QHash>
#include <vector>

#include "avi/SortIndex.h"
#include "commands/CommandTypes.h"

namespace tavrel {

class TFichierListboxModel : public QAbstractListModel {
  public:
    explicit TFichierListboxModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    int Count() const { return static_cast<int>(m_items.size()); }
    const TFichierPtr& Record(int row) const { return m_items[static_cast<size_t>(row)].Record; }
    const QString& Key(int row) const { return m_items[static_cast<size_t>(row)].Key; }

    // The row of the item of a full name (exactly that name); -1 when none.
    int Find(const QString& fullName) const;
    // Inserts the record at the place of its key; returns its row.
    int Insert(const TFichierPtr& record, const QString& key);
    void RemoveAt(int row) { RemoveRange(row, row); }
    void RemoveRange(int first, int last);
    void Clear();
    // Puts a batch of records (with their keys) at the places of their keys,
    // each in place of the item of the same full name if there is one: one
    // pass over the items and one reset of the model for the whole batch,
    // however long the list. A name given twice keeps its last record.
    void Merge(std::vector<std::pair<TFichierPtr, QString>> batch);
    // Sorts again with the keys of another order. The view's selection and
    // current item follow their records.
    void Resort(const TSortIndex& order);

    QStringList FullNames() const;

  private:
    struct TItem {
        TFichierPtr Record;
        QString Key;
    };
    static bool Less(const QString& keyA, const QString& nameA, const QString& keyB,
                     const QString& nameB);
    int LowerBound(const QString& key, const QString& fullName) const;

    std::vector<TItem> m_items;
    // Full name to key, for finding an item by bisection.
    QHash<QString, QString> m_keys;
};

}  // namespace tavrel
