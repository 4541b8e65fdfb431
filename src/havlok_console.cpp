#include "havlok_console.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "havlok_platform.h"

#include "convar.h"
#include "dbg.h"
#include "havlok.h"
#include "havlok_hacks.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "items/rpgi.h"
#include "server_class.h"
#include "serverplugin_convar.h"
#include "strtools.h"

// These initial values hold only until InitSettings runs. Creating a variable writes its default
// here at once, so enable, for example, goes from false to true when "havlok_enable" is created
// with "1".
bool CRPG_GlobalSettings::enable = false;
bool CRPG_GlobalSettings::bot_enable = false;
bool CRPG_GlobalSettings::debug_mode = false;
bool CRPG_GlobalSettings::save_data = false;
bool CRPG_GlobalSettings::steamid_save = false;
bool CRPG_GlobalSettings::announce_newlvl = false;
bool CRPG_GlobalSettings::exp_notice = false;

uint32_t CRPG_GlobalSettings::save_interval = 0;
uint32_t CRPG_GlobalSettings::player_expire = 0;
uint32_t CRPG_GlobalSettings::bot_maxlevel = 0;
uint32_t CRPG_GlobalSettings::icestab_lmtdmg = 0;
uint32_t CRPG_GlobalSettings::exp_max = 0;
uint32_t CRPG_GlobalSettings::exp_start = 0;
uint32_t CRPG_GlobalSettings::exp_inc = 0;
uint32_t CRPG_GlobalSettings::credits_inc = 0;
uint32_t CRPG_GlobalSettings::credits_start = 0;

float CRPG_GlobalSettings::exp_damage = 0.0f;
float CRPG_GlobalSettings::exp_knifedmg = 0.0f;
float CRPG_GlobalSettings::exp_kill = 0.0f;
float CRPG_GlobalSettings::exp_headshot = 0.0f;
float CRPG_GlobalSettings::exp_teamwin = 0.0f;
float CRPG_GlobalSettings::exp_bombplanted = 0.0f;
float CRPG_GlobalSettings::exp_bombdefused = 0.0f;
float CRPG_GlobalSettings::exp_bombexploded = 0.0f;
float CRPG_GlobalSettings::exp_hostage = 0.0f;
float CRPG_GlobalSettings::exp_vipescaped = 0.0f;
float CRPG_GlobalSettings::sale_percent = 0.0f;

// Arrays, not pointers: setval_for_type copies the characters into them, so a reader holds no
// pointer into a ConVar, whose text is replaced on the next change.
char CRPG_GlobalSettings::default_lang[256] = "";
char CRPG_GlobalSettings::denial_restrict[1024] = "";

// The list is reset first because each CreateVar in InitSettings links its record into it.
void CRPG_Setting::Init() {
    ll_init();
    CRPG_GlobalSettings::InitSettings();
}

// Copies at most size - 1 characters; the text is never a format.
static void copy_limited(char *dest, size_t size, const char *text) {
    // A null text is written as an empty string, so callers can pass on a missing description or
    // default.
    V_snprintf(dest, (int)size, "%s", text ? text : "");
}

// Builds and lists the record but does not read the variable yet. The caller must set flags,
// target and callback first and then call setval_for_type, as attach does. Until release() the
// unique_ptr owns the record, so an exception on the way frees it; afterwards the list keeps it
// until FreeMemory.
CRPG_Setting *CRPG_Setting::new_setting(const char *name, const char *defval, const char *desc,
                                        var_type type) {
    // Zero-filled: value, flags, target, callback and the links start empty.
    std::unique_ptr<CRPG_Setting> setting(new CRPG_Setting());
    // The prefix takes 7 of the 32 bytes and the terminator one, which leaves 24 characters for
    // the name passed in.
    CRPG_Utils::snprintf(setting->name, 32, "havlok_%s", name ? name : "");
    copy_limited(setting->desc, sizeof setting->desc, desc);
    // The size passed is already one less than the buffer, so a default is cut to sizeof defval -
    // 2 characters.
    copy_limited(setting->defval, sizeof setting->defval - 1, defval);
    setting->type = type;
    // The variable keeps pointers to these buffers: the record outlives it.
    setting->cvar =
        new ConVar(setting->name, setting->defval, 0, setting->desc, &CRPG_Setting::SettingChange);
    // Linked only once cvar is set: SettingChange compares the cvar of the listed records and
    // FreeMemory deletes it.
    setting->ll_add();
    return setting.release();
}

// Flags and target must be in place before the first setval_for_type, which skips the copy to the
// target without HAS_TARGET. The record keeps the bare target pointer and writes through it on
// each later change, so the target has to live as long as the record.
CRPG_Setting *CRPG_Setting::attach(CRPG_Setting *setting, void *target, setting_callback callback) {
    setting->target = target;
    setting->callback = callback;
    setting->flags = (target ? HAS_TARGET : 0) | (callback ? HAS_CALLBACK : 0);
    setting->setval_for_type();
    // As if the variable had just been set to the text it has.
    std::string current(setting->cvar->GetString());
    // The variable's own text is passed as the old value, so on this first call a callback gets
    // two equal texts and cannot take a difference between them as its sign to act.
    SettingChange(setting->cvar, current.c_str());
    return setting;
}

// With neither target nor callback, the value lives only in the record's buffer and is read
// through getval_for_type. It is filled here so that the default can be read before any change.
CRPG_Setting *CRPG_Setting::CreateVar(const char *name, const char *defval, const char *desc, var_type type) {
    CRPG_Setting *setting = new_setting(name, defval, desc, type);
    setting->flags = 0;
    setting->setval_for_type();
    return setting;
}

// A function pointer does not convert implicitly to void *, so a callback given as the fifth
// argument selects the overload below and not this one. An array such as default_lang decays to a
// pointer and lands here.
CRPG_Setting *CRPG_Setting::CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                      void *target) {
    return attach(new_setting(name, defval, desc, type), target, nullptr);
}

CRPG_Setting *CRPG_Setting::CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                      setting_callback callback) {
    return attach(new_setting(name, defval, desc, type), nullptr, callback);
}

CRPG_Setting *CRPG_Setting::CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                      void *target, setting_callback callback) {
    // The target is written before the callback runs, so the callback finds the new value in place
    // and can still correct it.
    return attach(new_setting(name, defval, desc, type), target, callback);
}

// The absolute value as unsigned, also of the lowest integer, which has no positive counterpart.
static uint32_t unsigned_magnitude(int32_t n) { return n < 0 ? 0u - (uint32_t)n : (uint32_t)n; }

// Reads the variable afresh, stores the converted value in the record's buffer and then copies it
// to the target. The ConVar's own text is left as typed, so for the unsigned and bool types it can
// differ from what is stored.
void CRPG_Setting::setval_for_type() {
    switch (type) {
    case VAR_STRING:
        memset(value, 0, sizeof value);
        copy_limited(value, sizeof value, cvar->GetString());
        break;
    case VAR_FLOAT: {
        float f = cvar->GetFloat();
        // memcpy puts the float's bytes into the character buffer without asking for its alignment
        // or breaking the aliasing rules. The integer cases do the same.
        memcpy(value, &f, sizeof f);
        break;
    }
    case VAR_UFLOAT: {
        // A negative entry loses its sign instead of being refused: "-0.75" is stored as 0.75.
        float f = std::fabs(cvar->GetFloat());
        memcpy(value, &f, sizeof f);
        break;
    }
    case VAR_INT: {
        int32_t n = cvar->GetInt();
        memcpy(value, &n, sizeof n);
        break;
    }
    case VAR_UINT: {
        // "-5" is stored as 5. The lowest integer, -2147483648, becomes 2147483648, which fits in
        // 32 unsigned bits.
        uint32_t n = unsigned_magnitude(cvar->GetInt());
        memcpy(value, &n, sizeof n);
        break;
    }
    case VAR_BOOL:
        // Any nonzero integer counts as on, so "2" and "-1" both store 1. Only the first byte is
        // written, which is why the copy to a bool target below takes a single byte.
        value[0] = cvar->GetInt() != 0;
        break;
    default:
        // An unknown type leaves both the buffer and the target untouched.
        return;
    }
    // The target's real type must match the record's type, since the copy goes through void * and
    // nothing checks it: a bool gets one byte, a number four, and a string the whole value buffer,
    // not just the text and its terminator.
    if (!(flags & HAS_TARGET) || !target)
        return;
    // The value buffer is zero-filled past its text, so a shorter text leaves no tail behind.
    if (type == VAR_STRING)
        memcpy(target, value, sizeof value);
    else if (type == VAR_BOOL)
        memcpy(target, value, 1);
    else
        memcpy(target, value, 4);
}

// The caller must read the result according to type: text, one byte, or four bytes. The test
// relies on the order of the enumeration; a type placed after VAR_BOOL would get null here even if
// setval_for_type handled it.
void *CRPG_Setting::getval_for_type() { return type <= VAR_BOOL ? value : nullptr; }

// Serves as the change callback of every variable made by new_setting. The engine passes only the
// ConVar, so the record is found by comparing pointers along the list. The walk goes on after a
// match and reads ll_next once the callback has returned, so a callback must not delete its
// record.
void CRPG_Setting::SettingChange(ConVar *var, const char *old_value) {
    for (CRPG_Setting *setting = ll_first; setting; setting = setting->ll_next) {
        if (setting->cvar != var)
            continue;
        // Done before the callback, so that the callback sees the new value in both the record and
        // the target. If it sets the variable again, this function is entered a second time and
        // stores that value before the outer call returns.
        setting->setval_for_type();
        if ((setting->flags & HAS_CALLBACK) && setting->callback) {
            // A set from inside the callback replaces the variable's text; the callback's copy stays.
            std::string current(var->GetString());
            // The callback never gets a null text: a missing old value is passed as an empty
            // string.
            setting->callback(setting, current.c_str(), old_value ? old_value : "");
        }
    }
}

void CRPG_Setting::FreeMemory() {
    CRPG_Setting *setting = ll_first;
    while (setting) {
        CRPG_Setting *next = setting->ll_next;
        g_ConVarAccessor.Forget(setting->cvar);
        delete setting->cvar;
        delete setting;
        setting = next;
    }
    ll_init();
}

// The defaults of an upgrade's four settings; the catalogue gives the names.
struct item_setting_defaults {
    // Subscript into CRPG::item_types. The pairing depends on this field and not on the row's
    // position, which only sets the order of creation.
    item_index index;
    const char *label; // the upgrade's name in the help texts; null: its display name
    // The defaults are texts because CreateVar takes them that way; VAR_UINT turns them into
    // numbers.
    const char *maxlevel;
    const char *cost;
    const char *icost;
};

// A new upgrade that raises ITEM_COUNT needs a row here too. A missing row would compile and be
// zero-filled, pointing at catalogue entry 0 with null defaults.
static const item_setting_defaults item_settings[ITEM_COUNT] = {
    {ITEM_REGEN, nullptr, "5", "5", "10"},     {ITEM_HBONUS, "Health Bonus (Health+)", "16", "10", "10"},
    {ITEM_RESUP, nullptr, "5", "5", "15"},     {ITEM_VAMP, nullptr, "10", "15", "10"},
    {ITEM_STEALTH, nullptr, "5", "15", "10"},  {ITEM_LJUMP, nullptr, "5", "20", "15"},
    {ITEM_FNADE, nullptr, "5", "15", "10"},    {ITEM_ICESTAB, nullptr, "3", "20", "30"},
    {ITEM_FPISTOL, nullptr, "10", "20", "15"}, {ITEM_IMPULSE, nullptr, "5", "20", "20"},
    {ITEM_DENIAL, nullptr, "3", "25", "50"},   {ITEM_MEDIC, nullptr, "15", "15", "20"},
};

// havlok_<shortname>_enable, _maxlevel, _cost and _icost, bound to the catalogue entry.
static void CreateItemSettings(item_type &item, const item_setting_defaults &defaults) {
    // The label affects only the help texts, as in "Health Bonus (Health+) item maximum level";
    // the variables' names are built from shortname.
    const char *label = defaults.label ? defaults.label : item.name;
    char name[64], desc[512];

    // The two buffers can be reused for all four variables because new_setting copies both texts
    // into the record.
    CRPG_Utils::snprintf(name, sizeof name, "%s_enable", item.shortname);
    CRPG_Utils::snprintf(desc, sizeof desc, "Sets the %s item to enabled (1) or disabled (0)", label);
    CRPG_Setting::CreateVar(name, "1", desc, VAR_BOOL, &item.enable);

    // Its callback clamps the maximum to the upgrade's limit, also once right here.
    CRPG_Utils::snprintf(name, sizeof name, "%s_maxlevel", item.shortname);
    CRPG_Utils::snprintf(desc, sizeof desc, "%s item maximum level", label);
    // item.maxlevel already holds the default when the callback is called, since attach stores the
    // value first.
    CRPG_Setting::CreateVar(name, defaults.maxlevel, desc, VAR_UINT, &item.maxlevel, CRPGI::CVARItemMaxLvl);

    CRPG_Utils::snprintf(name, sizeof name, "%s_cost", item.shortname);
    CRPG_Utils::snprintf(desc, sizeof desc, "%s item start cost", label);
    CRPG_Setting::CreateVar(name, defaults.cost, desc, VAR_UINT, &item.cost);

    CRPG_Utils::snprintf(name, sizeof name, "%s_icost", item.shortname);
    CRPG_Utils::snprintf(desc, sizeof desc, "%s item cost increment for each level", label);
    CRPG_Setting::CreateVar(name, defaults.icost, desc, VAR_UINT, &item.icost);
}

// Each call stores its default at once, so a callback that runs during creation can rely only on
// the settings created above it.
void CRPG_GlobalSettings::InitSettings() {
    // CVAREnable is called from within this call, with enable already true and the variables below
    // not yet created.
    CRPG_Setting::CreateVar("enable", "1", "If set to 1, HAVLOK is enabled, if 0, HAVLOK is disabled",
                            VAR_BOOL, &enable, CRPG::CVAREnable);
    CRPG_Setting::CreateVar("bot_enable", "1", "If set to 1, bots will be able to use the HAVLOK plugin",
                            VAR_BOOL, &bot_enable);
    CRPG_Setting::CreateVar("debug", "0", "Turns on debug mode for this plugin", VAR_BOOL, &debug_mode);
    CRPG_Setting::CreateVar(
        "save_data", "1",
        "If disabled, the database won't be updated (this means player data won't be saved!)", VAR_BOOL,
        &save_data);
    CRPG_Setting::CreateVar("steamid_save", "1", "Save by SteamID instead of by SteamID and name", VAR_BOOL,
                            &steamid_save);
    // No callback is bound, so a later change only replaces the file name held in default_lang.
    CRPG_Setting::CreateVar("default_lang", "english.txt", "Default language file (e.g. english.txt)",
                            VAR_STRING, default_lang);
    // As a VAR_UINT the sign is dropped: "-150" means 150 seconds and does not switch saving off.
    // The same holds for the other settings where 0 has a special meaning.
    CRPG_Setting::CreateVar("save_interval", "150",
                            "Interval (in seconds) that player data is auto saved (0 = off)", VAR_UINT,
                            &save_interval);
    CRPG_Setting::CreateVar("player_expire", "30",
                            "Sets how many days until an unused player account is deleted (0 = never)",
                            VAR_UINT, &player_expire);
    CRPG_Setting::CreateVar("bot_maxlevel", "250",
                            "The maximum level a bot can reach until its stats are reset (0 = infinite)",
                            VAR_UINT, &bot_maxlevel);
    CRPG_Setting::CreateVar("announce_newlvl", "1",
                            "Global announcement when a player reaches a new level (1 = enable, 0 = disable)",
                            VAR_BOOL, &announce_newlvl);

    // The four of each upgrade in catalogue order; icestab_limit_dmg and denial_restrict each follow
    // their upgrade's four.
    for (const item_setting_defaults &item : item_settings) {
        // The twelve rows give 48 variables, and the two extra ones make 50.
        CreateItemSettings(CRPG::item_types[item.index], item);
        if (item.index == ITEM_ICESTAB)
            CRPG_Setting::CreateVar("icestab_limit_dmg", "10",
                                    "Maximum damage that can be done upon icestabbed victims (0 = disable)",
                                    VAR_UINT, &icestab_lmtdmg);
        if (item.index == ITEM_DENIAL)
            CRPG_Setting::CreateVar("denial_restrict", "",
                                    "Space delimited list of restricted weapons (e.g. awp g3sg1 m249)",
                                    VAR_STRING, denial_restrict);
    }

    CRPG_Setting::CreateVar("exp_notice", "1", "Sets notifications to players when they gain Experience",
                            VAR_BOOL, &exp_notice);
    CRPG_Setting::CreateVar("exp_max", "50000", "Maximum experience that will ever be required", VAR_UINT,
                            &exp_max);
    CRPG_Setting::CreateVar("exp_start", "250", "Experience required for Level 1", VAR_UINT, &exp_start);
    CRPG_Setting::CreateVar("exp_inc", "50",
                            "Incriment experience requied for each level (until havlok_exp_max)", VAR_UINT,
                            &exp_inc);
    // The experience factors are VAR_UFLOAT, so a negative entry becomes its positive counterpart
    // and cannot turn a reward into a loss.
    CRPG_Setting::CreateVar("exp_damage", "1.0",
                            "Experience for hurting an enemy multiplied by the damage done", VAR_UFLOAT,
                            &exp_damage);
    CRPG_Setting::CreateVar(
        "exp_knifedmg", "8.0",
        "Experience for knifing an enemy multiplied by the damage done (must be higher than exp_damage)",
        VAR_UFLOAT, &exp_knifedmg);
    CRPG_Setting::CreateVar("exp_kill", "15", "Experience for a kill multiplied by the victim's level",
                            VAR_UFLOAT, &exp_kill);
    CRPG_Setting::CreateVar("exp_headshot", "50", "Experience extra for a headshot", VAR_UFLOAT,
                            &exp_headshot);
    CRPG_Setting::CreateVar(
        "exp_teamwin", "0.15",
        "Experience multipled by the experience required and the team ratio given to a team "
        "for completing the objective",
        VAR_UFLOAT, &exp_teamwin);
    CRPG_Setting::CreateVar("exp_bombplanted", "0.15",
                            "Experience multipled by the experience required and the team ratio given for "
                            "planting the bomb",
                            VAR_UFLOAT, &exp_bombplanted);
    CRPG_Setting::CreateVar("exp_bombdefused", "0.30",
                            "Experience multipled by the experience required and the team ratio given for "
                            "defusing the bomb",
                            VAR_UFLOAT, &exp_bombdefused);
    CRPG_Setting::CreateVar("exp_bombexploded", "0.20",
                            "Experience multipled by the experience required and the team ratio given to the "
                            "bomb planter when it explodes",
                            VAR_UFLOAT, &exp_bombexploded);
    CRPG_Setting::CreateVar(
        "exp_hostage", "0.10",
        "Experience multipled by the experience required and the team ratio for rescuing a "
        "hostage",
        VAR_UFLOAT, &exp_hostage);
    CRPG_Setting::CreateVar(
        "exp_vipescaped", "0.35",
        "Experience multipled by the experience required and the team ratio given to the vip "
        "when the vip escapes",
        VAR_UFLOAT, &exp_vipescaped);
    CRPG_Setting::CreateVar("credits_inc", "5", "Credits given to each new level", VAR_UINT, &credits_inc);
    CRPG_Setting::CreateVar("credits_start", "0", "Starting credits for Level 1", VAR_UINT, &credits_start);
    // A fraction, despite the word percentage: 0.75 stands for three quarters. The type sets no
    // upper bound, so "75" would be stored as 75.0.
    CRPG_Setting::CreateVar("sale_percent", "0.75", "Percentage of credits a player gets for selling an item",
                            VAR_UFLOAT, &sale_percent);
}

// ---- debug console commands ------------------------------------------------------------------
// The player and menu lists print whatever the debug setting; the others are debug lines, shown
// and logged only in debug mode.

static const char *name_of(const CRPG_Player *player) {
    // Passing null for a %s is undefined behaviour, so a missing name is printed as empty.
    const char *name = player->name();
    return name ? name : "";
}

static void debug_playerlist() {
    // Runs from the highest slot down. Without a player array the start is -1 and the loop does
    // not run at all; empty slots are skipped.
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        const CRPG_Player *player = CRPG_Player::players[slot];
        if (!player)
            continue;
        // The second experience figure is what LvltoExp gives for the player's current level. The
        // casts make the arguments fit %d whatever the width of the fields.
        Msg("Player: %s, UserID: %d, Level: %d, Experience: %d/%d\n", name_of(player), (int)player->userid,
            (int)player->level, (int)player->exp, (int)CRPG_StatsManager::LvltoExp(player->level));
    }
}

static void debug_menulist() {
    // The same downward walk as in debug_playerlist, over the menu slots.
    for (int slot = CRPG_Menu::menus ? CRPG_Menu::menu_count - 1 : -1; slot >= 0; --slot) {
        const CRPG_Menu *menu = CRPG_Menu::menus[slot];
        if (!menu)
            continue;
        const char *name = menu->name();
        Msg("Player: %s, Submenu: %d, Page: %d\n", name ? name : "", (int)menu->submenu, (int)menu->page);
    }
}

static void debug_timers() {
    // The current time is printed first so that the timers' times can be read against it. It shows
    // as 0 when the engine's globals are not available.
    CRPG_Utils::DebugMsg("Current Time: %f Timers:", s_globals ? (double)s_globals->curtime : 0.0);
    for (const CRPG_Timer *timer = CRPG_Timer::ll_first; timer; timer = timer->ll_next)
        CRPG_Utils::DebugMsg("Timer Executes: %f", (double)timer->nexttime);
    CRPG_Utils::DebugMsg("* End of timers list");
}

static void debug_teamcount() {
    // These are the counters kept by CRPG_TeamBalance, not a fresh count over the player slots, so
    // the command shows the numbers that class holds.
    CRPG_Utils::DebugMsg("CT: %d T: %d", (int)CRPG_TeamBalance::teamct_count,
                         (int)CRPG_TeamBalance::teamt_count);
}

// A level given without credits, the upgrade's buy operation run.
static void debug_giveitem() {
    // Cmd_Argc counts the command's own name, so two arguments make 3.
    if (s_engine->Cmd_Argc() < 3) {
        CRPG_Utils::DebugMsg("havlok_debug_giveitem: Requires 2 arguments");
        return;
    }
    const char *wanted = s_engine->Cmd_Argv(1);
    // A search without a match gives a negative index, which must not reach IndextoHandle. An
    // index without a player object ends in the same message.
    int index = CRPG_Utils::FindPlayer(wanted);
    CRPG_Player *player = index < 0 ? nullptr : CRPG_Player::IndextoHandle(index);
    if (!player) {
        CRPG_Utils::DebugMsg("havlok_debug_giveitem: Couldn't find player: %s", wanted);
        return;
    }
    // The number is used as a subscript below only after GiveItem has succeeded, so it is GiveItem
    // that has to refuse one out of range. A negative number reaches it as a large unsigned one:
    // -1 becomes 4294967295.
    int32_t i = CRPG_Utils::atoi32(s_engine->Cmd_Argv(2));
    if (player->GiveItem((unsigned)i))
        CRPG_Utils::DebugMsg("havlok_debug_giveitem: Gave player %s Item %s Level %d", name_of(player),
                             CRPG::item_types[i].name, (int)player->items[i].level);
    else
        CRPG_Utils::DebugMsg("havlok_debug_giveitem: Failed to give player %s Item: %d", name_of(player),
                             (int)i);
}

// Relative paths start from the server's working directory. A path that is no directory lists
// nothing.
static void debug_listdir() {
    if (s_engine->Cmd_Argc() < 2) {
        CRPG_Utils::DebugMsg("havlok_debug_listdir: Please specify a path");
        return;
    }
    // The entries' paths are the directory's text followed by their names.
    std::string dir = s_engine->Cmd_Argv(1);
    // The separator is needed because entry names are appended directly: "cfg" becomes "cfg/". An
    // empty argument becomes "/", the root directory.
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    file_info entry;
    // traverse_dir is asked for entry 0, 1, 2 and so on, and the first result other than 1 ends
    // the list, be it the end or a failure.
    for (unsigned n = 0; CRPG_Utils::traverse_dir(entry, dir.c_str(), n) == 1; ++n)
        CRPG_Utils::DebugMsg(entry.is_dir ? "Directory: %s" : "File: %s", entry.name);
}

static void debug_langkeys() {
    if (s_engine->Cmd_Argc() < 2) {
        CRPG_Utils::DebugMsg("havlok_debug_langkeys: Please specify a language file");
        return;
    }
    CRPG_TextDB *lang = FiletoTextDB(s_engine->Cmd_Argv(1));
    if (!lang) {
        CRPG_Utils::DebugMsg("havlok_debug_langkeys: Language file was not found");
        return;
    }
    CRPG_Utils::DebugMsg("*** havlok_debug_langkeys: Start ***");
    CRPG_Utils::DebugMsg("Language Name: %s", lang->name ? lang->name : "");
    // Walks the key ids and not the file's lines, so a key without a text is listed as well, with
    // nothing after its colon.
    for (unsigned id = 0; id < TXTDB_KEY_COUNT; ++id) {
        const txtkey_t *key = lang->IDtoKey(id);
        CRPG_Utils::DebugMsg("Key %s: %s", key->name, key->text ? key->text : "");
    }
    CRPG_Utils::DebugMsg("*** havlok_debug_langkeys: End ***");
}

// Only the class's own table: a member of a base class is not found here.
static void debug_netprop() {
    if (s_engine->Cmd_Argc() < 3) {
        CRPG_Utils::DebugMsg("havlok_debug_netprop: Requires 2 arguments");
        return;
    }
    const char *class_name = s_engine->Cmd_Argv(1), *member = s_engine->Cmd_Argv(2);
    ServerClass *sc = s_gamedll ? s_gamedll->GetAllServerClasses() : nullptr;
    // istrcmp is true when the names match, the reverse of strcmp's convention, so the loop moves
    // on while they differ. With no match sc ends as null, the table is null too, and the command
    // falls through to "Not Found".
    while (sc && !CRPG_Utils::istrcmp(sc->GetName(), class_name))
        sc = sc->m_pNext;
    SendTable *table = sc ? sc->m_pTable : nullptr;
    for (int i = 0; table && i < table->GetNumProps(); ++i) {
        SendProp *prop = table->GetProp(i);
        if (CRPG_Utils::istrcmp(prop->GetName(), member)) {
            // Prints the magnitude, so an offset of -1234 shows as 1234, and stops at the first
            // property with that name.
            CRPG_Utils::DebugMsg("Offset: %d", std::abs(prop->GetOffset()));
            return;
        }
    }
    CRPG_Utils::DebugMsg("Offset: Not Found");
}

static void debug_dump_netprops() {
    // Mode "w" empties an existing file, so each dump replaces the last one. The name is relative
    // to the server's working directory.
    FILE *file = fopen("netprops.txt", "w");
    if (!file) {
        CRPG_Utils::DebugMsg("Unable to open netprops.txt");
        return;
    }
    CRPG_ExternProps::DumpNetProps(file, s_gamedll ? s_gamedll->GetAllServerClasses() : nullptr);
    // A full disk shows only when the buffered lines are written, at the latest when closing.
    bool failed = fflush(file) != 0 || ferror(file) != 0;
    // Saved at once, because the fclose that follows can change errno.
    int error = errno;
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // Its error is taken only if none came before, so the message names the first failure.
    if (fclose(file) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (failed) {
        CRPG_Utils::DebugMsg("Unable to write netprops.txt: %s", strerror(error));
        return;
    }
    CRPG_Utils::DebugMsg("All network properties dumped to netprops.txt");
}

// In the order of their creation.
static ConCommand havlok_debug_playerlist("havlok_debug_playerlist", debug_playerlist,
                                          "List all RPG players");
// The handlers take no parameters; those that need arguments fetch them through s_engine->Cmd_Argc
// and Cmd_Argv while the command runs.
static ConCommand havlok_debug_menulist("havlok_debug_menulist", debug_menulist, "List all RPG menus");
static ConCommand havlok_debug_timers("havlok_debug_timers", debug_timers, "List all timers");
static ConCommand havlok_debug_teamcount("havlok_debug_teamcount", debug_teamcount,
                                         "Player count for each team");
// Expects a player to search for and then the item's number, which is its subscript in
// CRPG::item_types and not its name.
static ConCommand havlok_debug_giveitem("havlok_debug_giveitem", debug_giveitem,
                                        "Gives a player a new Item Level");
static ConCommand havlok_debug_listdir("havlok_debug_listdir", debug_listdir, "List a directory's contents");
static ConCommand havlok_debug_langkeys("havlok_debug_langkeys", debug_langkeys, "List a language's keys");
static ConCommand havlok_debug_netprop("havlok_debug_netprop", debug_netprop,
                                       "Finds a network property given a class name and member");
static ConCommand havlok_debug_dump_netprops("havlok_debug_dump_netprops", debug_dump_netprops,
                                             "Dumps all network properties to netprops.txt");
