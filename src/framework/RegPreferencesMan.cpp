/*
 * Holds a tree of keys and typed values in memory, loaded from and written back to one JSON file.
 * The constructor loads the file or, when asked, creates its folder and an empty file; reads and
 * writes then work on the current key reached through Find and mark the tree dirty, and Flush
 * rewrites the whole file. A file that fails to parse is loaded as far as its shape allows and
 * marked damaged: its raw bytes are kept so that a copy can be set aside, and the file is not
 * replaced while that copy cannot be made. Key and value names are matched without regard to case,
 * keeping the first spelling.
 */
#include "framework/RegPreferencesMan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <algorithm>
#include <cstring>

#include "base/AtomicFile.h"
#include "base/WholeFile.h"
#include "framework/TolerantJson.h"

namespace tavrel {

namespace {

// Files larger than 32 MiB are refused at load instead of being read whole.
constexpr qint64 kMaxStoreBytes = 32 * 1024 * 1024;
// Nesting limit followed at load, which bounds the recursion of KeyFromJson; deeper keys are
// dropped and counted as faults.
constexpr int kMaxDepth = 64;

// Type tags of each value's "type" field; a value with any other tag is skipped at load.
const QString kSz = QStringLiteral("REG_SZ");
const QString kDword = QStringLiteral("REG_DWORD");
const QString kBinary = QStringLiteral("REG_BINARY");

using TKey = TRegPreferencesMan::TKey;
using TValue = TRegPreferencesMan::TValue;
using TValueType = TRegPreferencesMan::TValueType;

// Values come before subkeys; each subkey object gets its name after the recursion, and the root
// has none. A Dword is written as qint64 so large values stay positive: WriteInteger of -1 gives
// Dword 4294967295, written as that number. Bytes become hex text.
QJsonObject KeyToJson(const TKey& key) {
    QJsonArray values;
    for (const TValue& v : key.Values) {
        QJsonObject o;
        o.insert(QStringLiteral("name"), v.Name);
        switch (v.Type) {
            case TValueType::Sz:
                o.insert(QStringLiteral("type"), kSz);
                o.insert(QStringLiteral("data"), v.Text);
                break;
            case TValueType::Dword:
                o.insert(QStringLiteral("type"), kDword);
                o.insert(QStringLiteral("data"), qint64(v.Dword));
                break;
            case TValueType::Binary:
                o.insert(QStringLiteral("type"), kBinary);
                o.insert(QStringLiteral("data"), QString::fromLatin1(v.Bytes.toHex()));
                break;
        }
        values.append(o);
    }
    QJsonArray keys;
    for (const auto& sub : key.Keys) {
        QJsonObject o = KeyToJson(*sub);
        o.insert(QStringLiteral("name"), sub->Name);
        keys.append(o);
    }
    QJsonObject o;
    o.insert(QStringLiteral("values"), values);
    o.insert(QStringLiteral("keys"), keys);
    return o;
}

// Whatever does not have the expected shape is left out, and counted in
// skipped, so a damaged file still gives what can be read of it.
void KeyFromJson(const QJsonObject& o, TKey& key, int depth, int& skipped) {
    // A values or keys field of the wrong type counts one fault; toArray then gives an empty
    // array, so nothing of it is read.
    const QJsonValue valuesItem = o.value(QStringLiteral("values"));
    const QJsonValue keysItem = o.value(QStringLiteral("keys"));
    if ((!valuesItem.isUndefined() && !valuesItem.isArray()) ||
        (!keysItem.isUndefined() && !keysItem.isArray()))
        ++skipped;
    for (const QJsonValue& item : valuesItem.toArray()) {
        const QJsonObject v = item.toObject();
        const QJsonValue name = v.value(QStringLiteral("name"));
        const QString type = v.value(QStringLiteral("type")).toString();
        const QJsonValue data = v.value(QStringLiteral("data"));
        if (!item.isObject() || !name.isString()) {
            ++skipped;
            continue;
        }
        TValue value;
        value.Name = name.toString();
        if (type == kSz && data.isString()) {
            value.Type = TValueType::Sz;
            value.Text = data.toString();
        } else if (type == kDword && data.isDouble()) {
            const double n = data.toDouble();
            // Only whole numbers from 0 to 4294967295 are taken: 1.5, -1 and 4294967296 each count
            // as a fault. The range test comes first, so the qint64 cast never sees an
            // out-of-range number.
            if (n < 0 || n > 4294967295.0 || n != double(qint64(n))) {
                ++skipped;
                continue;
            }
            value.Type = TValueType::Dword;
            value.Dword = std::uint32_t(qint64(n));
        } else if (type == kBinary && data.isString()) {
            value.Type = TValueType::Binary;
            // fromHex skips characters that are not hex digits, so such text is not counted as a
            // fault.
            value.Bytes = QByteArray::fromHex(data.toString().toLatin1());
        } else {
            ++skipped;
            continue;
        }
        key.Values.push_back(std::move(value));
    }
    const QJsonArray keys = keysItem.toArray();
    // At depth 64 the subkeys are not read; a non-empty list counts as a single fault however many
    // keys it holds.
    if (depth >= kMaxDepth) {
        if (!keys.isEmpty()) ++skipped;
        return;
    }
    for (const QJsonValue& item : keys) {
        const QJsonObject k = item.toObject();
        const QJsonValue name = k.value(QStringLiteral("name"));
        // An unnamed subkey is skipped with its whole subtree. Two subkeys of the same name are
        // both kept, and Find then reaches only the first.
        if (!name.isString() || name.toString().isEmpty()) {
            ++skipped;
            continue;
        }
        auto sub = std::make_unique<TKey>();
        sub->Name = name.toString();
        KeyFromJson(k, *sub, depth + 1, skipped);
        key.Keys.push_back(std::move(sub));
    }
}

// "<folder>/<product>.endommagé-<date>.json", not yet taken.
QString DamagedCopyName(const QString& fileName) {
    const QFileInfo info(fileName);
    const QString stem = info.dir().filePath(
        info.completeBaseName() + QStringLiteral(".endommagé-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString name = stem + QStringLiteral(".json");
    // Adds -2, -3 and so on until the name is free; a dangling symlink counts as taken, since
    // exists follows links and reports it missing.
    for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
        name = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".json");
    return name;
}

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

// DeleteRegistryPrefs removes this folder when it is left empty.
QString TRegPreferencesMan::MakerFolder(const QString& configFolder) {
    return QDir(configFolder).filePath(QStringLiteral("Ombrix"));
}

QString TRegPreferencesMan::StoreFileName(const QString& configFolder, const QString& product) {
    return QDir(MakerFolder(configFolder)).filePath(product + QStringLiteral(".json"));
}

TRegPreferencesMan::TRegPreferencesMan(QString fileName, bool create)
    : m_fileName(std::move(fileName)) {
    // The current key starts at the root so the operations have a key before any OpenKey.
    m_current = &m_root;
    if (QFileInfo(m_fileName).isFile()) {
        // create doubles as Load's setAside flag: only a store opened to be written copies a
        // damaged file aside at once.
        m_open = Load(create);
    } else if (create) {
        m_open = QDir().mkpath(QFileInfo(m_fileName).absolutePath());
        // Writing at once gives an empty tree in the file and tells the caller, through IsOpen,
        // whether the folder accepts it.
        m_dirty = true;
        if (m_open) m_open = Flush();
    }
}

TRegPreferencesMan::~TRegPreferencesMan() {
    // Pending changes are written unless the file was found damaged.
    WriteWhenAllowed();
}

void TRegPreferencesMan::WriteWhenAllowed() {
    // A damaged file waits for the program's save (Flush) to be replaced.
    if (m_dirty && !m_damaged) Flush();
}

bool TRegPreferencesMan::Load(bool setAside) {
    // A store that cannot be read stays closed, so that nothing replaces it;
    // one that reads but does not parse gives what it can.
    QFile file(m_fileName);
    // size() is read from the file on disk before it is opened, so an oversized file is never
    // loaded.
    if (file.size() > kMaxStoreBytes || !file.open(QIODevice::ReadOnly)) {
        m_lastError =
            QStringLiteral("Les préférences « %1 » n'ont pas pu être lues.").arg(m_fileName);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // An empty file holds nothing to lose.
    if (bytes.trimmed().isEmpty()) return true;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    int faults = 0;
    QJsonObject root;
    // The strict parse comes first; only on failure, or on a document that is not an object, does
    // the tolerant reader run, and faults is raised to at least 1 so the file counts as damaged
    // even if that reader found nothing wrong.
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        root = doc.object();
    } else {
        const QJsonValue value = ReadJsonTolerantly(bytes, faults);
        root = value.toObject();
        faults = std::max(faults, 1);
    }
    KeyFromJson(root, m_root, 0, faults);
    if (faults == 0) return true;

    m_damaged = true;
    // The raw bytes are kept for the copy set aside before the file is replaced.
    m_damagedBytes = bytes;
    // A store only looked into (a sibling program's) is copied when it is
    // about to be replaced, if ever.
    if (!setAside)
        m_damageNotice = QStringLiteral(
                             "Les préférences « %1 » sont endommagées : ce qui a pu en être lu "
                             "est chargé.")
                             .arg(m_fileName);
    else if (SetDamagedFileAside())
        m_damageNotice = QStringLiteral(
                             "Les préférences « %1 » sont endommagées : ce qui a pu en être lu "
                             "est chargé. Le fichier tel quel est copié dans « %2 » ; il ne "
                             "sera remplacé qu'au prochain enregistrement des préférences.")
                             .arg(m_fileName, m_damagedCopy);
    else
        m_damageNotice = QStringLiteral(
                             "Les préférences « %1 » sont endommagées : ce qui a pu en être lu "
                             "est chargé. %2 Le fichier ne sera pas remplacé tant qu'il n'aura "
                             "pas pu être copié.")
                             .arg(m_fileName, m_lastError);
    return true;
}

bool TRegPreferencesMan::SetDamagedFileAside() {
    // The copy is made once per load; later calls reuse it.
    if (!m_damagedCopy.isEmpty()) return true;
    const QString copy = DamagedCopyName(m_fileName);
    TAtomicFile file(copy, QStringLiteral("fichier"));
    if (file.Open() && file.Write(m_damagedBytes) && file.Commit()) {
        m_damagedCopy = copy;
        return true;
    }
    m_lastError = QStringLiteral("Les préférences endommagées n'ont pas pu être copiées : %1")
                      .arg(file.ErrorText());
    return false;
}

bool TRegPreferencesMan::Flush() {
    if (!m_open) return false;
    // A clean store whose file still exists is not rewritten, but a file deleted meanwhile is
    // written again.
    if (!m_dirty && !m_damaged && QFileInfo::exists(m_fileName)) return true;
    // A damaged file is replaced only once its copy exists; without it nothing is written.
    if (m_damaged && !SetDamagedFileAside()) {
        m_lastError = QStringLiteral(
                          "Les préférences « %1 » sont endommagées et n'ont pas pu être copiées "
                          "à part : elles ne sont pas remplacées.")
                          .arg(m_fileName);
        return false;
    }
    QString error;
    if (!SaveWholeFile(m_fileName, QJsonDocument(KeyToJson(m_root)).toJson(QJsonDocument::Indented),
                       QStringLiteral("fichier de préférences"), error)) {
        m_lastError = error;
        return false;
    }
    m_lastError.clear();
    // After a successful write the damage state is cleared, so later flushes make no further copy.
    m_dirty = false;
    m_damaged = false;
    m_damagedBytes.clear();
    return true;
}

TKey* TRegPreferencesMan::Find(const QString& path, bool create) {
    TKey* key = &m_root;
    // An empty path is the root; an empty segment, as in a doubled or trailing backslash, finds
    // nothing.
    if (path.isEmpty()) return key;
    for (const QString& name : path.split(QLatin1Char('\\'))) {
        if (name.isEmpty()) return nullptr;
        TKey* next = nullptr;
        for (const auto& sub : key->Keys) {
            if (SameName(sub->Name, name)) {
                next = sub.get();
                break;
            }
        }
        if (!next) {
            if (!create) return nullptr;
            auto sub = std::make_unique<TKey>();
            sub->Name = name;
            next = sub.get();
            key->Keys.push_back(std::move(sub));
            // A created key marks the tree dirty so it is written even while it holds no values.
            m_dirty = true;
        }
        key = next;
    }
    return key;
}

TValue* TRegPreferencesMan::FindValue(const QString& name) {
    if (!m_open) return nullptr;
    for (TValue& v : m_current->Values)
        if (SameName(v.Name, name)) return &v;
    return nullptr;
}

bool TRegPreferencesMan::Put(TValue value) {
    if (!m_open) return false;
    // Overwriting keeps the old spelling and position of the name, and the new type replaces the
    // old one.
    if (TValue* old = FindValue(value.Name)) {
        value.Name = old->Name;
        *old = std::move(value);
    } else {
        m_current->Values.push_back(std::move(value));
    }
    m_dirty = true;
    return true;
}

bool TRegPreferencesMan::GetValueNames(QStringList& names) {
    if (!m_open) return false;
    for (const TValue& v : m_current->Values) names << v.Name;
    return true;
}

bool TRegPreferencesMan::GetKeyNames(QStringList& names) {
    if (!m_open) return false;
    for (const auto& sub : m_current->Keys) names << sub->Name;
    return true;
}

bool TRegPreferencesMan::OpenKey(const QString& name, bool create) {
    if (!m_open) return false;
    // The path is built from the current one; when nothing is found the current key stays as it
    // was.
    const QString path = JoinKeyPath(m_path, name);
    TKey* key = Find(path, create);
    if (!key) return false;
    m_current = key;
    m_path = path;
    return true;
}

bool TRegPreferencesMan::CloseKey() {
    if (!m_open) return false;
    // Pending changes are written, unless the file is damaged, before moving up; a parent that
    // cannot be found falls back to the root.
    WriteWhenAllowed();
    m_path = ParentKeyPath(m_path);
    m_current = Find(m_path, false);
    if (!m_current) {
        m_current = &m_root;
        m_path.clear();
    }
    return true;
}

bool TRegPreferencesMan::WriteString(const QString& name, const QString& value) {
    TValue v;
    v.Name = name;
    v.Type = TValueType::Sz;
    v.Text = value;
    return Put(std::move(v));
}

bool TRegPreferencesMan::ReadString(const QString& name, QString& value) {
    const TValue* v = FindValue(name);
    if (!v || v->Type != TValueType::Sz) return false;
    value = v->Text;
    // A trailing NUL character is dropped from the text read.
    if (value.endsWith(QChar(0))) value.chop(1);
    return true;
}

bool TRegPreferencesMan::DeleteValue(const QString& name) {
    if (!m_open) return false;
    auto& values = m_current->Values;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it->Name, name)) {
            values.erase(it);
            m_dirty = true;
            return true;
        }
    }
    return false;
}

bool TRegPreferencesMan::WriteBool(const QString& name, bool value) {
    return WriteInteger(name, value ? 1 : 0);
}

bool TRegPreferencesMan::ReadBool(const QString& name, bool& value) {
    const TValue* v = FindValue(name);
    // Only 0 and 1 read as booleans; a Dword of 2 is a failed read.
    if (!v || v->Type != TValueType::Dword || v->Dword > 1) return false;
    value = v->Dword == 1;
    return true;
}

bool TRegPreferencesMan::WriteInteger(const QString& name, std::int32_t value) {
    TValue v;
    v.Name = name;
    v.Type = TValueType::Dword;
    // A negative value is kept as its unsigned bit pattern: -1 becomes 4294967295, and
    // ReadInteger's cast gives -1 back.
    v.Dword = std::uint32_t(value);
    return Put(std::move(v));
}

bool TRegPreferencesMan::ReadInteger(const QString& name, std::int32_t& value) {
    const TValue* v = FindValue(name);
    if (!v || v->Type != TValueType::Dword) return false;
    value = std::int32_t(v->Dword);
    return true;
}

bool TRegPreferencesMan::WriteFloat(const QString& name, double value) {
    TValue v;
    v.Name = name;
    v.Type = TValueType::Binary;
    // The double's 8 bytes are stored little-endian, so the hex in the file is the same on any
    // host; a read requires exactly 8 bytes.
    v.Bytes.resize(8);
    quint64 bits = 0;
    std::memcpy(&bits, &value, 8);
    qToLittleEndian(bits, v.Bytes.data());
    return Put(std::move(v));
}

bool TRegPreferencesMan::ReadFloat(const QString& name, double& value) {
    const TValue* v = FindValue(name);
    if (!v || v->Type != TValueType::Binary || v->Bytes.size() != 8) return false;
    const quint64 bits = qFromLittleEndian<quint64>(v->Bytes.constData());
    std::memcpy(&value, &bits, 8);
    return true;
}

}  // namespace tavrel
