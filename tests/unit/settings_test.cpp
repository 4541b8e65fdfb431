/*
 * Drives the plug-in's console settings from creation to unload and checks the typed globals, the
 * callback log and the console's chain of objects. A text set on a variable is converted into its
 * record's target, and then the record's callback runs. Registration goes from InitCVars through
 * the global host to whichever console g_console points at, so the fixture sets that pointer
 * before a test and clears it only after the withdrawal. Setting records, target globals and the
 * call log are shared by the whole process and outlive a test unless reset. The last test leaves
 * the plug-in aside and checks how the registry reclaims objects a module left behind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convar.h"
#include "havlok.h"
#include "havlok_commands.h"
#include "havlok_console.h"
#include "host/module_image.h"
#include "icvar.h"
#include "inert_host_api.h"
#include "serverplugin_convar.h"
#include "serverplugin_havlok.h"

#include "../../sim/engine/cvar_registry.h"
#include "../../sim/engine/transcript.h"

namespace {

// The engine's console as far as registration goes, its own variable first.
class FakeCvar : public CvarRegistry {
  public:
    // The registration waits for the constructor's body because members are built after the base:
    // only there does engine_own exist.
    FakeCvar() : CvarRegistry(transcript) { RegisterConCommandBase(&engine_own); }
    // The plug-in's objects registered, by name.
    std::map<std::string, ConCommandBase *> bases() {
        std::map<std::string, ConCommandBase *> found;
        for (ConCommandBase *base = GetCommands(); base;
             base = const_cast<ConCommandBase *>(base->GetNext())) {
            // The engine's variable is told apart by address, not by name, so a plug-in object
            // also called sv_cheats would still show up.
            if (base != &engine_own)
                found[base->GetName()] = base;
        }
        return found;
    }

  private:
    Transcript transcript{stdout};
    // Kept out of this module's list, as an object of the engine's own module would be.
    ConVar engine_own{"sv_cheats", "0", FCVAR_UNREGISTERED};
};

// The host is one global object while each test has its own console, so the host reaches the
// current one through this pointer. It is null between tests; a registration then would
// dereference null.
FakeCvar *g_console = nullptr;

// The host's side of the console objects, as the host does it: what goes through it enters and
// leaves the console, and it remembers which plug-in handed each.
class ConsoleHost : public InertHostApi {
  public:
    CreateInterfaceFn engineFactory(bool) override { return nullptr; }
    CreateInterfaceFn serverFactory(bool) override { return nullptr; }
    CGlobalVars *pGlobals() override { return nullptr; }
    void *MetaFactory(const char *, int *, PluginId *) override { return nullptr; }
    bool RegisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *base) override {
        // Noted on the way in and on the way out, so a withdrawal under another plug-in's identity
        // shows up too. The set is not cleared between tests and gathers the calls of the whole
        // run.
        plugins.insert(plugin);
        g_console->RegisterConCommandBase(base);
        return true;
    }
    void UnregisterConCmdBase(ISmmPlugin *plugin, ConCommandBase *base) override {
        plugins.insert(plugin);
        g_console->Unlink(base);
    }
    std::set<ISmmPlugin *> plugins;
};
ConsoleHost g_host;

// Walks the linked list of records and compares exact, case-sensitive names, prefix included. Null
// for an unknown name is a result tests rely on: it shows that havlok_version has no record.
CRPG_Setting *find_setting(const char *name) {
    for (CRPG_Setting *s = CRPG_Setting::ll_first; s; s = s->ll_next) {
        if (strcmp(s->name, name) == 0)
            return s;
    }
    return nullptr;
}

// Callback log in order of calls. Creating a setting with a callback already adds to it, so a test
// interested only in later sets clears it after the creation.
std::vector<std::string> g_calls;

void record_call(CRPG_Setting *, const char *new_value, const char *old_value) {
    g_calls.push_back(std::string(new_value) + " <- " + old_value);
}

// Clamps its variable to 10 from inside the callback, as the maximum-level settings do.
void clamp_to_ten(CRPG_Setting *setting, const char *new_value, const char *old_value) {
    // Logged before the clamp, so that a nested run appears between this callback's own enter and
    // leave lines.
    g_calls.push_back(std::string("enter ") + new_value + " <- " + old_value);
    // The nested set runs this callback again with "10", which is not above 10, so the recursion
    // ends at the second level.
    if (atoi(new_value) > 10)
        setting->cvar->SetValue("10");
    uint32_t target;
    // Copies four bytes, so this callback fits only settings whose target is a 32-bit integer.
    memcpy(&target, setting->target, sizeof target);
    g_calls.push_back(std::string("leave ") + new_value + " target " + std::to_string(target));
}

class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        g_console = &console;
        g_calls.clear();
        // As at load: the upgrade settings take their names from the catalogue.
        CRPG::init_item_types();
    }
    void TearDown() override {
        // The order matters: withdrawing goes through g_console and needs the variables, so it
        // comes before the records are freed and the pointer is cleared. It also runs after tests
        // that registered nothing or have already withdrawn everything, and must cope with both.
        WithdrawCVars();
        CRPG_Setting::FreeMemory();
        g_console = nullptr;
    }
    // ASSERT_NE needs a function returning void, and its failure leaves only this helper: the
    // calling test is marked failed but runs on.
    static void Set(const char *name, const char *text) {
        CRPG_Setting *setting = find_setting(name);
        ASSERT_NE(setting, nullptr) << name;
        setting->cvar->SetValue(text);
    }

    FakeCvar console;
};

// Every setting, in listing order.
const char *const all_settings[] = {
    "havlok_enable", "havlok_bot_enable", "havlok_debug", "havlok_save_data", "havlok_steamid_save",
    "havlok_default_lang", "havlok_save_interval", "havlok_player_expire", "havlok_bot_maxlevel",
    "havlok_announce_newlvl", "havlok_regen_enable", "havlok_regen_maxlevel", "havlok_regen_cost",
    "havlok_regen_icost", "havlok_hbonus_enable", "havlok_hbonus_maxlevel", "havlok_hbonus_cost",
    "havlok_hbonus_icost", "havlok_resup_enable", "havlok_resup_maxlevel", "havlok_resup_cost",
    "havlok_resup_icost", "havlok_vamp_enable", "havlok_vamp_maxlevel", "havlok_vamp_cost",
    "havlok_vamp_icost", "havlok_stealth_enable", "havlok_stealth_maxlevel", "havlok_stealth_cost",
    "havlok_stealth_icost", "havlok_ljump_enable", "havlok_ljump_maxlevel", "havlok_ljump_cost",
    "havlok_ljump_icost", "havlok_fnade_enable", "havlok_fnade_maxlevel", "havlok_fnade_cost",
    "havlok_fnade_icost", "havlok_icestab_enable", "havlok_icestab_maxlevel", "havlok_icestab_cost",
    "havlok_icestab_icost", "havlok_icestab_limit_dmg", "havlok_fpistol_enable", "havlok_fpistol_maxlevel",
    "havlok_fpistol_cost", "havlok_fpistol_icost", "havlok_impulse_enable", "havlok_impulse_maxlevel",
    "havlok_impulse_cost", "havlok_impulse_icost", "havlok_denial_enable", "havlok_denial_maxlevel",
    "havlok_denial_cost", "havlok_denial_icost", "havlok_denial_restrict", "havlok_medic_enable",
    "havlok_medic_maxlevel", "havlok_medic_cost", "havlok_medic_icost", "havlok_exp_notice",
    "havlok_exp_max", "havlok_exp_start", "havlok_exp_inc", "havlok_exp_damage", "havlok_exp_knifedmg",
    "havlok_exp_kill", "havlok_exp_headshot", "havlok_exp_teamwin", "havlok_exp_bombplanted",
    "havlok_exp_bombdefused", "havlok_exp_bombexploded", "havlok_exp_hostage", "havlok_exp_vipescaped",
    "havlok_credits_inc", "havlok_credits_start", "havlok_sale_percent",
};

// The fixed console commands: the administrator's and the debug ones.
const char *const all_commands[] = {
    "rpg_help", "rpg_player", "rpg_resetstats", "rpg_resetexp", "rpg_setlvl", "rpg_addlvl", "rpg_setexp",
    "rpg_addexp", "rpg_setcredits", "rpg_addcredits", "rpg_setupgradelvl", "rpg_giveupgrade", "rpg_giveall",
    "rpg_takeupgrade", "rpg_buyupgrade", "rpg_sellupgrade", "rpg_sellall", "rpg_db_delplayer",
    "rpg_db_mass_sell", "rpg_db_write", "rpg_db_status", "rpg_db_copy_to_network", "rpg_cvarlist", "rpg_reloadlangs", "havlok_debug_playerlist",
    "havlok_debug_menulist", "havlok_debug_timers", "havlok_debug_teamcount", "havlok_debug_giveitem",
    "havlok_debug_listdir", "havlok_debug_langkeys", "havlok_debug_netprop", "havlok_debug_dump_netprops",
};

TEST_F(Settings, InitConvertsTheDefaultsBeforeAnyConfigurationRuns) {
    // Each global first gets a value different from its default, so the checks below pass only if
    // Init itself wrote the defaults.
    CRPG_GlobalSettings::enable = false;
    CRPG_GlobalSettings::debug_mode = true;
    CRPG_GlobalSettings::save_interval = 0;
    CRPG_GlobalSettings::exp_damage = 0.0f;
    CRPG_GlobalSettings::sale_percent = 0.0f;
    CRPG_GlobalSettings::default_lang[0] = '\0';

    CRPG_Setting::Init();
    EXPECT_TRUE(CRPG_GlobalSettings::enable);
    EXPECT_FALSE(CRPG_GlobalSettings::debug_mode);
    EXPECT_EQ(CRPG_GlobalSettings::save_interval, 150u);
    EXPECT_EQ(CRPG_GlobalSettings::exp_damage, 1.0f);
    EXPECT_EQ(CRPG_GlobalSettings::sale_percent, 0.75f);
    EXPECT_STREQ(CRPG_GlobalSettings::default_lang, "english.txt");

    // In listing order; the variable shows the record's own buffers.
    std::vector<std::string> names;
    for (CRPG_Setting *s = CRPG_Setting::ll_first; s; s = s->ll_next) {
        names.push_back(s->name);
        // EXPECT_EQ on character pointers compares addresses, so a copy with the same text would
        // fail. The variable reads the record's memory, which means a record must not be freed
        // while its variable is still in use.
        EXPECT_EQ(s->cvar->GetName(), s->name);
        EXPECT_EQ(s->cvar->GetDefault(), s->defval);
        EXPECT_EQ(s->cvar->GetHelpText(), s->desc);
        // havlok_enable and the maximum levels also have a callback.
        if (s->callback)
            EXPECT_EQ(s->flags, CRPG_Setting::HAS_TARGET | CRPG_Setting::HAS_CALLBACK) << s->name;
        else
            EXPECT_EQ(s->flags, CRPG_Setting::HAS_TARGET) << s->name;
    }
    // Comparing vectors checks the order as well as the names: a new setting has to be entered in
    // all_settings at its place in the list.
    EXPECT_EQ(names, std::vector<std::string>(std::begin(all_settings), std::end(all_settings)));
    EXPECT_EQ(CRPG_Setting::ll_count, names.size());
    EXPECT_EQ(CRPG_Setting::ll_last, find_setting("havlok_sale_percent"));
}

// The target a setting writes, read as the plug-in reads it.
double global_value(const std::string &setting) {
    // A double holds any 32-bit integer and any float exactly, so one return type serves all cases
    // without rounding.
    if (setting == "havlok_save_interval")
        return CRPG_GlobalSettings::save_interval;
    if (setting == "havlok_exp_damage")
        return CRPG_GlobalSettings::exp_damage;
    if (setting == "havlok_debug")
        return CRPG_GlobalSettings::debug_mode;
    ADD_FAILURE() << setting;
    return -1;
}

TEST_F(Settings, ConsoleTextsAreConvertedByType) {
    // Integers lose their fraction first and then their sign: "-7.9" becomes -7 and then 7. A
    // switch is converted through an integer as well, so "0.9" and "-0.9" are 0 and off, while
    // "-1" is not 0 and on. Text without a number gives 0.
    CRPG_Setting::Init();
    struct Case {
        const char *setting, *text;
        double expected;
    } cases[] = {
        {"havlok_save_interval", "-30", 30},
        {"havlok_save_interval", "7.9", 7},
        {"havlok_save_interval", "-7.9", 7},
        {"havlok_save_interval", "abc", 0},
        {"havlok_save_interval", "-3000000000", 2147483648.0}, // the lowest integer has no positive twin
        {"havlok_save_interval", "4000000000", 2147483648.0},  // beyond the range: the lowest integer
        {"havlok_exp_damage", "-2.5", 2.5},
        {"havlok_exp_damage", "1e3", 1000},
        {"havlok_debug", "0.9", 0},
        {"havlok_debug", "-0.9", 0},
        {"havlok_debug", "2", 1},
        {"havlok_debug", "-1", 1},
    };
    for (const Case &c : cases) {
        Set(c.setting, c.text);
        EXPECT_EQ(global_value(c.setting), c.expected) << c.setting << " " << c.text;
    }
    // The last case leaves debug mode on, and the global would carry that into later tests.
    CRPG_GlobalSettings::debug_mode = false;
}

TEST_F(Settings, LongTextsAreCutToTheirBuffers) {
    CRPG_Setting::Init();
    std::string long_text(300, 'x');
    Set("havlok_default_lang", long_text.c_str());
    EXPECT_EQ(std::string(CRPG_GlobalSettings::default_lang), long_text.substr(0, 255));
    Set("havlok_default_lang", "de.txt"); // no tail of the longer text stays
    EXPECT_STREQ(CRPG_GlobalSettings::default_lang, "de.txt");
    // Six characters and four zero bytes: the 300-character text had put an x in those four
    // places, so the rest of the buffer must be cleared, not just terminated.
    EXPECT_EQ(memcmp(CRPG_GlobalSettings::default_lang, "de.txt\0\0\0\0", 10), 0);

    std::string name(40, 'n'), defval(300, 'd'), desc(600, 'h');
    CRPG_Setting *s = CRPG_Setting::CreateVar(name.c_str(), defval.c_str(), desc.c_str(), VAR_STRING);
    // The name buffer holds 31 characters and the prefix takes 7 of them, so 24 of the 40 n's
    // remain.
    EXPECT_EQ(std::string(s->name), "havlok_" + name.substr(0, 31 - 7));
    EXPECT_EQ(std::string(s->defval), defval.substr(0, 254));
    EXPECT_EQ(std::string(s->desc), desc.substr(0, 511));
    EXPECT_EQ(std::string(static_cast<char *>(s->getval_for_type())), defval.substr(0, 254));
}

TEST_F(Settings, EverySetRefreshesTheTargetAndRunsTheCallbackAlsoToTheSameText) {
    uint32_t target = 0;
    CRPG_Setting *s = CRPG_Setting::CreateVar("same", "5", "", VAR_UINT, &target, record_call);
    // Creation converts the default and reports it as both the new and the old text. A callback
    // therefore cannot take a call as proof that the value changed; setting "5" over "5" below
    // reports the same pair.
    EXPECT_EQ(g_calls, std::vector<std::string>{"5 <- 5"}); // once at creation
    EXPECT_EQ(target, 5u);

    target = 77;
    s->cvar->SetValue("5");
    s->cvar->SetValue("6");
    EXPECT_EQ(g_calls, (std::vector<std::string>{"5 <- 5", "5 <- 5", "6 <- 5"}));
    EXPECT_EQ(target, 6u);
}

TEST_F(Settings, ACallbackSettingItsVariableAgainCompletesTheNestedRunFirst) {
    uint32_t target = 0;
    CRPG_Setting *s = CRPG_Setting::CreateVar("clamped", "3", "", VAR_UINT, &target, clamp_to_ten);
    // Drops the pair logged at creation, "enter 3 <- 3" and "leave 3 target 3".
    g_calls.clear();
    s->cvar->SetValue("50");
    // The outer callback still reads its own new text after the nested set replaced the variable's.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"enter 50 <- 3", "enter 10 <- 50", "leave 10 target 10",
                                                 "leave 50 target 10"}));
    // The outer set wrote 50 before its callback and must not write it again afterwards, or the
    // clamp to 10 would be undone.
    EXPECT_EQ(target, 10u);
    EXPECT_STREQ(s->cvar->GetString(), "10");
}

TEST_F(Settings, EveryRecordOfTheVariableIsRefreshed) {
    uint32_t first = 0, second = 0;
    CRPG_Setting *a = CRPG_Setting::CreateVar("first", "1", "", VAR_UINT, &first);
    CRPG_Setting *b = CRPG_Setting::CreateVar("second", "2", "", VAR_UINT, &second);
    ConVar *own = b->cvar;
    // Two records now share one variable, so a set has to look through all records for that
    // variable and not stop at the first match.
    b->cvar = a->cvar;
    a->cvar->SetValue("8");
    // Given back before the teardown, so that each record is freed with its own variable.
    b->cvar = own;
    EXPECT_EQ(first, 8u);
    EXPECT_EQ(second, 8u);
}

TEST_F(Settings, EachFormAttachesWhatItIsGiven) {
    uint32_t target = 0;
    CRPG_Setting *plain = CRPG_Setting::CreateVar("plain", "4", "", VAR_UINT);
    EXPECT_EQ(plain->flags, 0u);
    EXPECT_EQ(plain->target, nullptr);
    // Without a target the value is still available, converted from the variable's current text at
    // the time of the call.
    EXPECT_EQ(*static_cast<uint32_t *>(plain->getval_for_type()), 4u);
    plain->cvar->SetValue("9");
    EXPECT_EQ(*static_cast<uint32_t *>(plain->getval_for_type()), 9u);

    CRPG_Setting *told = CRPG_Setting::CreateVar("told", "x", "", VAR_STRING, record_call);
    EXPECT_EQ(told->flags, CRPG_Setting::HAS_CALLBACK);
    EXPECT_EQ(g_calls, std::vector<std::string>{"x <- x"});

    CRPG_Setting *both = CRPG_Setting::CreateVar("both", "1", "", VAR_BOOL, &target, record_call);
    EXPECT_EQ(both->flags, CRPG_Setting::HAS_TARGET | CRPG_Setting::HAS_CALLBACK);
    // The target started as four zero bytes; on a little-endian machine the one byte written is
    // the lowest, so the whole reads as 1.
    EXPECT_EQ(target, 1u); // one byte written

    // An unknown type reads and writes nothing.
    uint32_t untouched = 0xdeadbeef;
    CRPG_Setting *odd = CRPG_Setting::CreateVar("odd", "1", "", (var_type)6, &untouched);
    EXPECT_EQ(odd->getval_for_type(), nullptr);
    EXPECT_EQ(untouched, 0xdeadbeefu);
}

TEST_F(Settings, InitCVarsRegistersEveryObjectAsThePluginsAndUnloadWithdrawsThemAll) {
    CRPG_Setting::Init();
    InitCVars(&g_host, &g_HAVLOKPlugin);

    // Sets, because only the presence of the names matters here, not the order of registration.
    std::set<std::string> expected(std::begin(all_settings), std::end(all_settings));
    expected.insert(std::begin(all_commands), std::end(all_commands));
    expected.insert("havlok_version");
    std::set<std::string> registered;
    for (const auto &entry : console.bases()) {
        registered.insert(entry.first);
        EXPECT_TRUE(entry.second->IsBitSet(FCVAR_PLUGIN)) << entry.first;
    }
    EXPECT_EQ(registered, expected);
    EXPECT_EQ(console.FindVar("havlok_enable"), find_setting("havlok_enable")->cvar);
    // An administrator command's engine help is its record's description.
    for (CRPG_Commands *cmd = CRPG_Commands::ll_first; cmd; cmd = cmd->ll_next) {
        // Command records keep their names without the rpg_ prefix, which is part of the console
        // name only.
        ConCommandBase *base = console.FindCommandBase(("rpg_" + std::string(cmd->name)).c_str());
        ASSERT_NE(base, nullptr) << cmd->name;
        EXPECT_TRUE(base->IsCommand());
        EXPECT_EQ(base->GetHelpText(), cmd->desc);
    }

    // The version has no setting record.
    EXPECT_EQ(console.FindVar("havlok_version"), &havlok_version);
    for (int flag : {FCVAR_SPONLY, FCVAR_NOTIFY, FCVAR_REPLICATED, FCVAR_PLUGIN})
        EXPECT_TRUE(havlok_version.IsBitSet(flag)) << flag;
    EXPECT_FALSE(havlok_version.IsBitSet(~(FCVAR_SPONLY | FCVAR_NOTIFY | FCVAR_REPLICATED | FCVAR_PLUGIN)));
    EXPECT_STREQ(havlok_version.GetString(), "1.0.5 Linux");
    EXPECT_STREQ(havlok_version.GetHelpText(), "HAVLOK plugin version");
    EXPECT_EQ(find_setting("havlok_version"), nullptr);

    // Created later, registered at once.
    CRPG_Setting *late = CRPG_Setting::CreateVar("late", "0", "", VAR_BOOL);
    EXPECT_EQ(console.FindVar("havlok_late"), late->cvar);

    WithdrawCVars();
    EXPECT_TRUE(console.bases().empty());
    // After the withdrawal the host is no longer used: the record and its variable are created,
    // but nothing reaches the console.
    CRPG_Setting::CreateVar("after", "0", "", VAR_BOOL); // no console to go to any more
    EXPECT_TRUE(console.bases().empty());

    // A later load registers everything afresh, the fixed objects too.
    CRPG_Setting::FreeMemory();
    CRPG_Setting::Init();
    InitCVars(&g_host, &g_HAVLOKPlugin);
    registered.clear();
    for (const auto &entry : console.bases())
        registered.insert(entry.first);
    EXPECT_EQ(registered, expected);
    // Every object went in and out as this plug-in's.
    EXPECT_EQ(g_host.plugins, std::set<ISmmPlugin *>{&g_HAVLOKPlugin});
}

TEST_F(Settings, WithoutAHostNothingIsRegisteredAndTheDefaultsHold) {
    CRPG_Setting::Init();
    InitCVars(nullptr, &g_HAVLOKPlugin);
    EXPECT_TRUE(console.bases().empty());
    EXPECT_EQ(CRPG_GlobalSettings::save_interval, 150u);
}

// ---- the simulated console's side of an unload ----

void this_module() {}

// None of the three variables lies inside a module's image, being on the stack or the heap, so an
// object's own address cannot tell which module it belongs to. This engine_own is created by the
// test's module too, so it is reclaimed with the others.
TEST(ConsoleRegistry, AnObjectLeftBehindIsNamedAndUnlinkedFromTheChain) {
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    {
        Transcript transcript(out);
        CvarRegistry registry(transcript);
        ConVar engine_own("sv_cheats", "0");
        ConVar *left = new ConVar("left_behind", "1");
        ConVar *after = new ConVar("after_it", "1");
        registry.RegisterConCommandBase(left); // the chain's first: reclaimed too
        registry.RegisterConCommandBase(&engine_own);
        registry.RegisterConCommandBase(after);

        // The address of printf picks the C library's image. This call must neither unlink nor
        // report anything: the expected output has no line for other.so.
        registry.ReclaimModule(ModuleImage::Containing(reinterpret_cast<const void *>(&printf)),
                               "Plug-in other.so");
        EXPECT_EQ(registry.FindVar("left_behind"), left); // not that module's

        registry.ReclaimModule(ModuleImage::Containing(reinterpret_cast<const void *>(&this_module)),
                               "Plug-in test.so");
        EXPECT_EQ(registry.GetCommands(), nullptr);
        delete left; // the registry no longer leads to them
        delete after;
        // The inner block ends the registry and the transcript before the file is read, and the
        // flush makes sure the text has reached it.
        transcript.Flush();
    }
    // A stream that was written to must be repositioned before it is read, and reading has to
    // start at the beginning.
    rewind(out);
    std::vector<std::string> lines;
    char line[512];
    // fgets keeps the line break, which is why the expected lines end in one. They come in the
    // order of registration.
    while (fgets(line, sizeof line, out))
        lines.push_back(line);
    fclose(out);
    const std::vector<std::string> expected = {
        "[console] Plug-in test.so left the console variable \"left_behind\" registered; withdrawn\n",
        "[console] Plug-in test.so left the console variable \"sv_cheats\" registered; withdrawn\n",
        "[console] Plug-in test.so left the console variable \"after_it\" registered; withdrawn\n"};
    EXPECT_EQ(lines, expected);
}

} // namespace
