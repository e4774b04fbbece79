/*
 * Builds the typed action of every setting in TAVREL_SETTINGS, in table order, and adds each one
 * to the list that is its QObject parent; the caller gets the actions back in that same order.
 */
#include "framework/SettingActions.h"

namespace tavrel {

namespace {

// T is deduced from the key, and it selects the action kind and its name prefix.
template <typename T>
TCustomAbstractAction* Create(TCustomOxActionList& list, TSettingKey<T> key, TSettings& settings) {
    auto* action = new TSettingAction<T>(key, settings, &list);
    list.AddAction(action);
    return action;
}

}  // namespace

std::vector<TCustomAbstractAction*> CreateSettingActions(TCustomOxActionList& list,
                                                         TSettings& settings) {
    std::vector<TCustomAbstractAction*> actions;
    actions.reserve(kSettingCount);
// Each table row becomes one push_back; the type and default columns go unused here because the
// key carries both.
#define TAVREL_SETTING_ACTION(key, type, def) actions.push_back(Create(list, keys::key, settings));
    TAVREL_SETTINGS(TAVREL_SETTING_ACTION)
#undef TAVREL_SETTING_ACTION
    return actions;
}

}  // namespace tavrel
