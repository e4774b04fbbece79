/*
 * Tests that CreateSettingActions builds one typed action for each entry of the
 * SettingDeclarations table, and that those actions keep a TSettings object in step. Each action
 * is registered in a TCustomOxActionList and bound to the settings it was given. SetValue or
 * ApplyText therefore writes the setting before any OnAfterApply handler runs. The last test goes
 * through TOmbrixPreferences and an ini file in the program folder: values are loaded into the
 * list on show, changed through actions, saved on close query, and read back by a fresh list.
 */
#include "framework/SettingActions.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "framework/IniPreferencesMan.h"
#include "framework/OmbrixPreferences.h"

namespace tavrel {
namespace {

// The action of each declared setting, its kind and its table default.
TEST(SettingActions, EverySettingOfTheTableHasItsTypedAction) {
    TSettings settings;
    TCustomOxActionList list;
    const std::vector<TCustomAbstractAction*> actions = CreateSettingActions(list, settings);
    const std::vector<TSettingDeclaration>& declarations = SettingDeclarations();
    // Actions come back in table order, so index i of both vectors names the same setting, and the
    // list also holds each one as a typed action.
    ASSERT_EQ(actions.size(), declarations.size());
    EXPECT_EQ(list.TypedActions().size(), qsizetype(declarations.size()));
    for (std::size_t i = 0; i < declarations.size(); ++i) {
        const TSettingDeclaration& d = declarations[i];
        const QString key = QLatin1String(d.Key);
        SCOPED_TRACE(d.Key);
        TCustomAbstractAction* action = actions[i];
        EXPECT_EQ(action->ScriptName(), key);
        // The setting type picks the action class and the two-letter prefix of its Name, while
        // ScriptName stays the bare key; each new action starts at its table default.
        switch (d.Type) {
            case TSettingType::Text: {
                auto* a = dynamic_cast<TWidestringAction*>(action);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->Name(), "wa" + key);
                EXPECT_EQ(a->DefaultValue(), d.Default.toString());
                EXPECT_EQ(a->Value(), d.Default.toString());
                break;
            }
            case TSettingType::Integer: {
                auto* a = dynamic_cast<TIntegerAction*>(action);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->Name(), "ia" + key);
                EXPECT_EQ(a->DefaultValue(), d.Default.toInt());
                EXPECT_EQ(a->Value(), d.Default.toInt());
                break;
            }
            case TSettingType::Double: {
                auto* a = dynamic_cast<TDoubleAction*>(action);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->Name(), "da" + key);
                EXPECT_EQ(a->DefaultValue(), d.Default.toDouble());
                EXPECT_EQ(a->Value(), d.Default.toDouble());
                break;
            }
            case TSettingType::Boolean: {
                auto* a = dynamic_cast<TBooleanAction*>(action);
                ASSERT_NE(a, nullptr);
                EXPECT_EQ(a->Name(), "ba" + key);
                EXPECT_EQ(a->DefaultValue(), d.Default.toBool());
                EXPECT_EQ(a->Value(), d.Default.toBool());
                break;
            }
        }
        // IncludePrefs must be set on every setting action, whatever its type.
        EXPECT_TRUE(action->IncludePrefs());
    }
    // FindSettingAction takes a typed key and returns the matching TSettingAction, here an int one
    // for Intervalle.
    TSettingAction<int>* intervalle = FindSettingAction(list, keys::Intervalle);
    ASSERT_NE(intervalle, nullptr);
    EXPECT_EQ(intervalle->DefaultValue(), DefaultOf(keys::Intervalle));
    EXPECT_EQ(FindSettingAction(list, keys::SameFolder)->ScriptName(), "SameFolder");
}

// Applying writes the setting before the window's handlers see it.
TEST(SettingActions, ApplyingWritesTheSettingsFirst) {
    TSettings settings;
    TCustomOxActionList list;
    CreateSettingActions(list, settings);
    auto* intervalle = FindSettingAction(list, keys::Intervalle);
    int seen = 0;
    // The handler reads the settings, not the action, so it sees 35 only if the setting is written
    // before OnAfterApply fires.
    intervalle->Events().OnAfterApply = [&](const std::int32_t&) {
        seen = settings.Get(keys::Intervalle);
    };
    intervalle->SetValue(35);
    EXPECT_EQ(settings.Get(keys::Intervalle), 35);
    EXPECT_EQ(seen, 35);
    // ApplyText parses by the setting's type: abc gives -1.0 for this double, a padded VRAI counts
    // as true, and a text setting takes the string as given.
    FindSettingAction(list, keys::DecalageDisplay)->ApplyText("abc");
    EXPECT_EQ(settings.Get(keys::DecalageDisplay), -1.0);
    FindSettingAction(list, keys::DatecodeAvant)->ApplyText(" VRAI ");
    EXPECT_TRUE(settings.Get(keys::DatecodeAvant));
    FindSettingAction(list, keys::FichierF3)->ApplyText("/usr/bin/vlc");
    EXPECT_EQ(settings.Get(keys::FichierF3), "/usr/bin/vlc");
}

// Loading from an ini file fills the settings, changes go to them at once,
// and what is saved comes back whole in the next run.
TEST(SettingActions, LoadChangeAndSaveRoundTripThroughTheIniFile) {
    QTemporaryDir program;
    QTemporaryDir config;
    // configure gives both runs the same folders, title and handlers, and each handler opens
    // UIForm and moves the whole list in or out of the preferences.
    const auto configure = [&](TOmbrixPreferences& gp, TCustomOxActionList& list) {
        gp.SetTitre("Tavrel");
        gp.SetProgramFolder(program.path());
        gp.SetUserConfigFolder(config.path());
        gp.SetOnLoadPrefs([&list](TOmbrixPreferences& p) {
            ASSERT_TRUE(p.OpenKey("UIForm"));
            EXPECT_TRUE(list.LoadFromPrefs(p));
            p.CloseKey();
        });
        gp.SetOnSavePrefs([&list](TOmbrixPreferences& p) {
            ASSERT_TRUE(p.OpenKey("UIForm"));
            EXPECT_TRUE(list.SaveToPrefs(p));
            p.CloseKey();
        });
    };
    {
        // With this ini file already in the program folder, the first run is expected to use
        // portable mode and read its values.
        TIniPreferencesMan ini(program.filePath("Tavrel.ini"));
        ASSERT_TRUE(ini.OpenKey("UIForm", true));
        ini.WriteInteger("Intervalle", 45);
        ini.WriteBool("SameFolder", false);
        ini.WriteString("FormatRenommer", "yyyymmdd");
        ini.WriteFloat("DecalageDisplay", 0.25);
        ASSERT_TRUE(ini.Flush());
    }

    TSettings settings;
    {
        TCustomOxActionList list;
        CreateSettingActions(list, settings);
        TOmbrixPreferences gp;
        configure(gp, list);
        gp.OwnerShow();
        ASSERT_EQ(gp.Mode(), TSavePreferences::spPortable);
        EXPECT_EQ(settings.Get(keys::Intervalle), 45);
        EXPECT_FALSE(settings.Get(keys::SameFolder));
        EXPECT_EQ(settings.Get(keys::FormatRenommer), "yyyymmdd");
        EXPECT_EQ(settings.Get(keys::DecalageDisplay), 0.25);
        // TemplateRenommer is absent from the ini file, so it keeps its table default.
        EXPECT_EQ(settings.Get(keys::TemplateRenommer), DefaultOf(keys::TemplateRenommer));
        EXPECT_EQ(FindSettingAction(list, keys::Intervalle)->Value(), 45);

        FindSettingAction(list, keys::TemplateRenommer)->SetValue("video'%D%E");
        FindSettingAction(list, keys::SameFolder)->SetValue(true);
        // Changes made through SetValue or ApplyText reach the settings at once, before anything
        // is saved.
        FindSettingAction(list, keys::Intervalle)->ApplyText("12");
        EXPECT_EQ(settings.Get(keys::TemplateRenommer), "video'%D%E");
        EXPECT_TRUE(settings.Get(keys::SameFolder));
        EXPECT_EQ(settings.Get(keys::Intervalle), 12);
        // OwnerCloseQuery runs the save handler and must allow the close.
        EXPECT_TRUE(gp.OwnerCloseQuery());
    }

    TSettings next;
    TCustomOxActionList list;
    CreateSettingActions(list, next);
    TOmbrixPreferences gp;
    configure(gp, list);
    gp.OwnerShow();
    // A fresh settings object and list, loaded from the same file, must match every value of the
    // first run, changed or unchanged.
    for (const TSettingDeclaration& d : SettingDeclarations())
        EXPECT_EQ(next.Value(d.Id), settings.Value(d.Id)) << d.Key;
    EXPECT_EQ(next.Get(keys::TemplateRenommer), "video'%D%E");
    EXPECT_EQ(next.Get(keys::DecalageDisplay), 0.25);
}

}  // namespace
}  // namespace tavrel
