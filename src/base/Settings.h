#pragma once
// The values of the settings that the core reads (date formats, overlay
// patterns, file-name patterns, output folders, intervals). TAVREL_SETTINGS
// below declares each setting once, with its key, type and default; from it
// come the typed keys that code reads with (settings.Get(keys::Intervalle)
// is an int), the declaration table that the preferences and the
// command-line tool's --set walk by name, and the defaults of the desktop
// program's typed actions. The commands, records and pipelines are handed a
// TSettings and read it on any thread.

#include <QString>
#include <QVariant>
#include <array>
#include <mutex>
#include <vector>

namespace tavrel {

enum class TSettingType { Text = 1, Integer, Double, Boolean };

// The documents folder of the user, the default output folder.
QString DefaultSaveFolder();

// X(key, type, default): the one table of the settings the core reads.
#define TAVREL_SETTINGS(X)                                                          \
    /* Displayed datecodes, overlay and subtitle lines. */                          \
    X(FormatAfficherDatecode, Text, QStringLiteral(" ddddd tt"))                    \
    X(FormatDatecode1, Text, QStringLiteral("ddddd"))                               \
    X(FormatDatecode2, Text, QStringLiteral("tt"))                                  \
    X(WhatIncrust, Integer, 0)                                                      \
    X(WhenIncrust, Integer, 0)                                                      \
    X(DureeIncrustation, Integer, 5)                                                \
    X(IncrustPerso1, Text, QStringLiteral("Votre modèle ici"))                      \
    X(IncrustPerso2, Text, QStringLiteral("avec datecode=%D, timecode=%T, etc...")) \
    X(DecalageDisplay, Double, 0.0)                                                 \
    X(FormatDuree, Integer, 0)                                                      \
    /* The overlay of the window, which the burn-in draws as the preview does. */   \
    X(IncrustX, Integer, 920)                                                       \
    X(IncrustY, Integer, 920)                                                       \
    X(IncrustFontText, Text, QStringLiteral("Arial,16,normal,#ffffff"))             \
    X(OverlayAlignment, Integer, 2)                                                 \
    X(BorderSize, Integer, 2)                                                       \
    X(Deinterlace, Boolean, false)                                                  \
    /* File naming and output folders. */                                           \
    X(SameFolder, Boolean, true)                                                    \
    X(DossierSave, Text, DefaultSaveFolder())                                       \
    X(FormatAjouterDatecode, Text, QStringLiteral("ddddd"))                         \
    X(DatecodeAvant, Boolean, false)                                                \
    X(TimecodeAvant, Boolean, false)                                                \
    X(TemplateRenommer, Text, QStringLiteral("ClipDV%D%E"))                         \
    X(FormatRenommer, Text, QStringLiteral("yyyymmdd hh.nn.ss"))                    \
    /* Conversions and scene lists. */                                              \
    X(FrequenceDV, Integer, 2)                                                      \
    X(RatioDV, Integer, 0)                                                          \
    X(StandardDV, Integer, 0)                                                       \
    X(Intervalle, Integer, 20)                                                      \
    /* Programs to open files with. */                                              \
    X(FichierImagette, Text, QString())                                             \
    X(FichierF3, Text, QString())                                                   \
    X(FichierF4, Text, QString())

enum class TSettingId : int {
#define TAVREL_SETTING_ID(key, type, def) key,
    TAVREL_SETTINGS(TAVREL_SETTING_ID)
#undef TAVREL_SETTING_ID
};
inline constexpr int kSettingCount = 0
#define TAVREL_SETTING_COUNT(key, type, def) +1
    TAVREL_SETTINGS(TAVREL_SETTING_COUNT)
#undef TAVREL_SETTING_COUNT
    ;

template <TSettingType>
struct TSettingValue;
template <>
struct TSettingValue<TSettingType::Text> {
    using Type = QString;
};
template <>
struct TSettingValue<TSettingType::Integer> {
    using Type = int;
};
template <>
struct TSettingValue<TSettingType::Double> {
    using Type = double;
};
template <>
struct TSettingValue<TSettingType::Boolean> {
    using Type = bool;
};

// A setting with the type of its value.
template <typename T>
struct TSettingKey {
    TSettingId Id;
    const char* Name;
};

namespace keys {
#define TAVREL_SETTING_KEY(key, type, def)                                                     \
    inline constexpr TSettingKey<TSettingValue<TSettingType::type>::Type> key{TSettingId::key, \
                                                                              #key};
TAVREL_SETTINGS(TAVREL_SETTING_KEY)
#undef TAVREL_SETTING_KEY
}  // namespace keys

struct TSettingDeclaration {
    TSettingId Id;
    const char* Key;
    TSettingType Type;
    QVariant Default;
};

// Every setting the core reads, with its default, in the order of the table.
const std::vector<TSettingDeclaration>& SettingDeclarations();
// By key, case-insensitive; null for an unknown key.
const TSettingDeclaration* FindSettingDeclaration(const QString& key);
const TSettingDeclaration& SettingDeclaration(TSettingId id);

// The default of a setting, typed.
template <typename T>
T DefaultOf(TSettingKey<T> key) {
    return SettingDeclaration(key.Id).Default.template value<T>();
}

class TSettings {
  public:
    TSettings();  // every setting at its default
    TSettings(const TSettings& other);
    TSettings& operator=(const TSettings& other);

    template <typename T>
    T Get(TSettingKey<T> key) const {
        return Value(key.Id).template value<T>();
    }
    template <typename T>
    void Set(TSettingKey<T> key, const T& value) {
        std::lock_guard lock(m_mutex);
        m_values[static_cast<std::size_t>(key.Id)] = QVariant::fromValue(value);
    }

    QVariant Value(TSettingId id) const;
    // By name, for the preferences and the command line: the value of a
    // declared key (an invalid QVariant for an unknown one).
    QVariant Value(const QString& key) const;

    // Sets a declared key by name; false (and nothing changed) for an
    // unknown key or a value that does not convert to the key's type.
    bool Set(const QString& key, const QVariant& value);
    // The same from a text as typed on a command line ("true", "1", "0,5").
    bool SetFromText(const QString& key, const QString& text);
    void Reset();

  private:
    mutable std::mutex m_mutex;
    std::array<QVariant, kSettingCount> m_values;
};

}  // namespace tavrel
