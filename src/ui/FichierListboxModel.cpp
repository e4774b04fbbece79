/*
 * Keeps the listed records as a vector of record/key items sorted by Less (key without regard to
 * case, then exact full name), plus a hash from full name to key so that Find can bisect to a
 * name's place. Insert and RemoveRange change single rows with row notifications. Merge folds a
 * whole batch in with one model reset, and Resort computes new keys and moves persistent indexes
 * so the view's selection follows its records. Each change updates m_items and m_keys together.
 */
#include "ui/FichierListboxModel.h"

#include <algorithm>
#include <numeric>

namespace tavrel {

TFichierListboxModel::TFichierListboxModel(QObject* parent) : QAbstractListModel(parent) {}

int TFichierListboxModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invalid root parent has rows.
    return parent.isValid() ? 0 : Count();
}

QVariant TFichierListboxModel::data(const QModelIndex& index, int role) const {
    // Rows past the end and null records give an empty variant rather than reading past m_items.
    if (!index.isValid() || index.row() >= Count()) return {};
    const TFichierPtr& record = Record(index.row());
    if (!record) return {};
    // The list's own hint (the counts) is its tool tip: lines have none.
    if (role == Qt::DisplayRole) return record->ShortName;
    return {};
}

Qt::ItemFlags TFichierListboxModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

bool TFichierListboxModel::Less(const QString& keyA, const QString& nameA, const QString& keyB,
                                const QString& nameB) {
    // Keys "abc" and "ABC" compare equal here, so names "/a/X.avi" and "/a/x.avi" fall to the
    // exact comparison below and stay two items.
    const int c = QString::compare(keyA, keyB, Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    return nameA < nameB;
}

int TFichierListboxModel::LowerBound(const QString& key, const QString& fullName) const {
    // The searched value is a dummy: the lambda compares each item against the captured key and
    // name, giving the first item not before (key, fullName), which is the insertion place or that
    // exact item.
    const auto it = std::lower_bound(
        m_items.begin(), m_items.end(), nullptr, [&](const TItem& item, std::nullptr_t) {
            return Less(item.Key, item.Record->FullName, key, fullName);
        });
    return static_cast<int>(it - m_items.begin());
}

int TFichierListboxModel::Find(const QString& fullName) const {
    // The vector is ordered by key, so the name's key is needed to bisect; a name absent from
    // m_keys is not listed.
    const auto key = m_keys.constFind(fullName);
    if (key == m_keys.cend()) return -1;
    const int row = LowerBound(*key, fullName);
    // The bound may be the end or another item, so the exact name confirms a hit.
    if (row < Count() && m_items[static_cast<size_t>(row)].Record->FullName == fullName) return row;
    return -1;
}

int TFichierListboxModel::Insert(const TFichierPtr& record, const QString& key) {
    const int row = LowerBound(key, record->FullName);
    beginInsertRows({}, row, row);
    m_items.insert(m_items.begin() + row, TItem{record, key});
    m_keys.insert(record->FullName, key);
    endInsertRows();
    return row;
}

void TFichierListboxModel::RemoveRange(int first, int last) {
    // Bounds are clamped: on 5 items RemoveRange(-2, 100) removes rows 0 to 4, and an empty range
    // returns without notifying the view.
    first = std::max(first, 0);
    last = std::min(last, Count() - 1);
    if (first > last) return;
    beginRemoveRows({}, first, last);
    // Names leave m_keys before the erase, while Record(row) still reaches them.
    for (int row = first; row <= last; ++row) m_keys.remove(Record(row)->FullName);
    m_items.erase(m_items.begin() + first, m_items.begin() + last + 1);
    endRemoveRows();
}

void TFichierListboxModel::Merge(std::vector<std::pair<TFichierPtr, QString>> batch) {
    std::vector<TItem> added;
    added.reserve(batch.size());
    QHash<QString, size_t> byName;
    for (auto& [record, key] : batch) {
        const auto seen = byName.constFind(record->FullName);
        // A name repeated in the batch overwrites its earlier slot, so the last record wins.
        if (seen != byName.cend()) {
            added[*seen] = TItem{std::move(record), std::move(key)};
            continue;
        }
        byName.insert(record->FullName, added.size());
        added.push_back(TItem{std::move(record), std::move(key)});
    }
    auto less = [](const TItem& a, const TItem& b) {
        return Less(a.Key, a.Record->FullName, b.Key, b.Record->FullName);
    };
    std::sort(added.begin(), added.end(), less);

    beginResetModel();
    // For a name already listed, this replaces its old key.
    for (const TItem& item : added) m_keys.insert(item.Record->FullName, item.Key);
    std::vector<TItem> merged;
    merged.reserve(m_items.size() + added.size());
    auto next = added.begin();
    for (TItem& item : m_items) {
        // An existing item named in the batch is dropped; its new record is placed by its new key.
        if (byName.contains(item.Record->FullName)) continue;
        while (next != added.end() && less(*next, item)) merged.push_back(std::move(*next++));
        merged.push_back(std::move(item));
    }
    while (next != added.end()) merged.push_back(std::move(*next++));
    m_items = std::move(merged);
    endResetModel();
}

void TFichierListboxModel::Clear() {
    beginResetModel();
    m_items.clear();
    m_keys.clear();
    endResetModel();
}

void TFichierListboxModel::Resort(const TSortIndex& order) {
    // A copy, so the new order is worked out while m_items still matches the rows the persistent
    // indexes name.
    std::vector<TItem> items = m_items;
    for (TItem& item : items) item.Key = item.Record->GetSortKey(order);
    std::vector<int> rows(items.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        return Less(items[a].Key, items[a].Record->FullName, items[b].Key,
                    items[b].Record->FullName);
    });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(items.size());
    std::vector<TItem> sorted;
    sorted.reserve(items.size());
    for (size_t to = 0; to < rows.size(); ++to) {
        // newRowOf inverts rows: rows [2, 0, 1] give newRowOf [1, 2, 0].
        newRowOf[static_cast<size_t>(rows[to])] = static_cast<int>(to);
        sorted.push_back(std::move(items[static_cast<size_t>(rows[to])]));
    }
    // The view's selection and current item are persistent indexes; each is moved from its old row
    // to its record's new row.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after << this->index(newRowOf[static_cast<size_t>(index.row())], 0);
    m_items = std::move(sorted);
    // Every key changed, so the hash is rebuilt.
    m_keys.clear();
    for (const TItem& item : m_items) m_keys.insert(item.Record->FullName, item.Key);
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList TFichierListboxModel::FullNames() const {
    QStringList names;
    names.reserve(Count());
    for (const TItem& item : m_items) names << item.Record->FullName;
    return names;
}

}  // namespace tavrel
