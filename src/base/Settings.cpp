/*
 * Holds the program's settings. The X-macro list TAVREL_SETTINGS yields one declaration per
 * setting with its id, key, type and default. TSettings keeps one QVariant per setting in an array
 * guarded by a mutex. Values set by key are looked up case-insensitively and converted to the
 * declared type first, so a value set by key always has that type. The declaration list is built
 * once and shared.
 */
#include "base/Settings.h"

#include <QDir>
#include <QStandardPaths>

namespace tavrel {

namespace {

std::vector<TSettingDeclaration> MakeDeclarations() {
    std::vector<TSettingDeclaration> declarations;
// Each entry of the list becomes one declaration, in list order; #key turns the identifier into
// the key string.
#define TAVREL_SETTING_DECLARATION(key, type, def) \
    declarations.push_back({TSettingId::key, #key, TSettingType::type, QVariant(def)});
    TAVREL_SETTINGS(TAVREL_SETTING_DECLARATION)
#undef TAVREL_SETTING_DECLARATION
    return declarations;
}

bool Convert(TSettingType type, const QVariant& in, QVariant& out) {
    bool ok = true;
    switch (type) {
        case TSettingType::Text:
            out = in.toString();
            return true;
        case TSettingType::Integer:
            // The text is trimmed; anything toInt rejects, such as "12a" or a number beyond int
            // range, makes the conversion fail.
            out = in.toString().trimmed().toInt(&ok);
            return ok;
        case TSettingType::Double: {
            QString text = in.toString().trimmed();
            // A comma is taken as the decimal point, so "1,5" stores 1.5.
            text.replace(QLatin1Char(','), QLatin1Char('.'));
            out = text.toDouble(&ok);
            return ok;
        }
        case TSettingType::Boolean: {
            // A QVariant already holding a bool is used as is. Text is matched lower-cased, so
            // "Oui" and "TRUE" count; any other word is refused.
            if (in.typeId() == QMetaType::Bool) {
                out = in.toBool();
                return true;
            }
            const QString text = in.toString().trimmed().toLower();
            if (text == QLatin1String("true") || text == QLatin1String("1") ||
                text == QLatin1String("oui")) {
                out = true;
            } else if (text == QLatin1String("false") || text == QLatin1String("0") ||
                       text == QLatin1String("non")) {
                out = false;
            } else {
                return false;
            }
            return true;
        }
    }
    // Reached only for a type value outside the switch.
    return false;
}

}  // namespace

QString DefaultSaveFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder is used when the system names no documents folder.
    return documents.isEmpty() ? QDir::homePath() : documents;
}

const std::vector<TSettingDeclaration>& SettingDeclarations() {
    // Built on first use; the local static is initialized once even when several threads ask at
    // the same time.
    static const std::vector<TSettingDeclaration> declarations = MakeDeclarations();
    return declarations;
}

const TSettingDeclaration& SettingDeclaration(TSettingId id) {
    // Indexes by the id's value, so each declaration must sit at the position of its id.
    return SettingDeclarations()[static_cast<std::size_t>(id)];
}

const TSettingDeclaration* FindSettingDeclaration(const QString& key) {
    for (const auto& d : SettingDeclarations())
        if (key.compare(QLatin1String(d.Key), Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

TSettings::TSettings() {
    Reset();
}

TSettings::TSettings(const TSettings& other) {
    // Only the values are copied, under the other object's lock; each object keeps its own mutex.
    std::lock_guard lock(other.m_mutex);
    m_values = other.m_values;
}

TSettings& TSettings::operator=(const TSettings& other) {
    if (this == &other) return *this;
    std::array<QVariant, kSettingCount> values;
    {
        std::lock_guard lock(other.m_mutex);
        values = other.m_values;
    }
    std::lock_guard lock(m_mutex);
    m_values = std::move(values);
    return *this;
}

void TSettings::Reset() {
    std::lock_guard lock(m_mutex);
    for (const auto& d : SettingDeclarations())
        m_values[static_cast<std::size_t>(d.Id)] = d.Default;
}

QVariant TSettings::Value(TSettingId id) const {
    std::lock_guard lock(m_mutex);
    return m_values[static_cast<std::size_t>(id)];
}

QVariant TSettings::Value(const QString& key) const {
    const TSettingDeclaration* d = FindSettingDeclaration(key);
    // An unknown key gives an invalid QVariant.
    return d ? Value(d->Id) : QVariant();
}

bool TSettings::Set(const QString& key, const QVariant& value) {
    const TSettingDeclaration* d = FindSettingDeclaration(key);
    if (!d) return false;
    QVariant converted;
    // An unknown key or a value that does not convert returns false and leaves the stored value
    // unchanged; the conversion runs before the lock is taken.
    if (!Convert(d->Type, value, converted)) return false;
    std::lock_guard lock(m_mutex);
    m_values[static_cast<std::size_t>(d->Id)] = converted;
    return true;
}

bool TSettings::SetFromText(const QString& key, const QString& text) {
    // The text goes in as a string variant, so a boolean is parsed from its words rather than
    // taken as a bool.
    return Set(key, text);
}

}  // namespace tavrel
