#pragma once
// The core's settings as typed actions. The desktop program holds each
// setting of the table (TAVREL_SETTINGS in base/Settings.h) as a typed
// action of the setting's kind, and the commands, records and pipelines
// read the values from a TSettings; these actions tie the two together:
//
//   setting type   action             action name
//   Text           TWidestringAction  "wa" + key
//   Integer        TIntegerAction     "ia" + key
//   Double         TDoubleAction      "da" + key
//   Boolean        TBooleanAction     "ba" + key
//
// The key is the action's ScriptName (its settings key and script name);
// its DefaultValue, and its value until it is loaded or set, is the table's
// default. Applying the action (SetValue, ApplyText, Apply) first writes its
// value into the TSettings, then runs its handlers, which thus see the
// settings already changed. Loading it from the preferences fills the
// TSettings too, whether or not the action applies when loaded. Its
// internal handlers stay free for a component that owns it.
//
// The TSettings must outlive the actions.

#include <QLatin1String>
#include <QString>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/Settings.h"
#include "framework/OxActionList.h"
#include "framework/ValueActions.h"

namespace tavrel {

// The typed action kind of a setting's value type, and its name prefix.
template <typename T>
struct TSettingActionKind;
template <>
struct TSettingActionKind<QString> {
    using Action = TWidestringAction;
    static constexpr const char* Prefix = "wa";
};
template <>
struct TSettingActionKind<int> {
    using Action = TIntegerAction;
    static constexpr const char* Prefix = "ia";
};
template <>
struct TSettingActionKind<double> {
    using Action = TDoubleAction;
    static constexpr const char* Prefix = "da";
};
template <>
struct TSettingActionKind<bool> {
    using Action = TBooleanAction;
    static constexpr const char* Prefix = "ba";
};
static_assert(std::is_same_v<int, std::int32_t>, "integer settings are 32-bit typed actions");

// The typed action of one setting.
template <typename T>
class TSettingAction final : public TSettingActionKind<T>::Action {
    using Base = typename TSettingActionKind<T>::Action;

  public:
    TSettingAction(TSettingKey<T> key, TSettings& settings, QObject* parent = nullptr)
        : Base(parent), m_key(key), m_settings(&settings) {
        this->SetName(QLatin1String(TSettingActionKind<T>::Prefix) + QLatin1String(key.Name));
        this->SetScriptName(QLatin1String(key.Name));
        this->SetDefaultValue(DefaultOf(key));
        this->m_value = DefaultOf(key);
    }

    TSettingKey<T> Key() const { return m_key; }

    void Apply() override {
        m_settings->Set(m_key, this->Value());
        Base::Apply();
    }

    bool LoadFromPrefs(TOmbrixPreferences& gp) override {
        const bool loaded = Base::LoadFromPrefs(gp);
        m_settings->Set(m_key, this->Value());
        return loaded;
    }

  private:
    TSettingKey<T> m_key;
    TSettings* m_settings;
};

// Creates in list (which owns them), in the order of the table, one action
// per setting, bound to settings.
std::vector<TCustomAbstractAction*> CreateSettingActions(TCustomOxActionList& list,
                                                         TSettings& settings);

// The action of a setting in list; null when it has none.
template <typename T>
TSettingAction<T>* FindSettingAction(const TCustomOxActionList& list, TSettingKey<T> key) {
    for (TCustomAbstractAction* action : list.TypedActions())
        if (auto* bound = dynamic_cast<TSettingAction<T>*>(action))
            if (bound->Key().Id == key.Id) return bound;
    return nullptr;
}

}  // namespace tavrel
