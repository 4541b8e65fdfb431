#include "serverplugin_havlok.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "havlok_platform.h"

#include "havlok.h"
#include "havlok_build_id.h"
#include "havlok_cfgfiles.h"
#include "havlok_console.h"
#include "storage/player_storage.h"
#include "havlok_fvars.h"
#include "havlok_hacks.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "items/rpgi.h"
#include "items/rpgi_denial.h"
#include "items/rpgi_fnade.h"
#include "items/rpgi_fpistol.h"
#include "items/rpgi_hbonus.h"
#include "items/rpgi_icestab.h"
#include "items/rpgi_impulse.h"
#include "items/rpgi_ljump.h"
#include "items/rpgi_stealth.h"
#include "items/rpgi_vamp.h"
#include "mathlib.h"
#include "memalloc.h"
#include "serverplugin_convar.h"
#include "strtools.h"

ISmmAPI *g_SMAPI = nullptr;
SourceHook::ISourceHook *g_SHPtr = nullptr;
ISmmPlugin *g_PLAPI = nullptr;
PluginId g_PLID = 0;

IVEngineServer *s_engine = nullptr;
IFileSystem *s_filesystem = nullptr;
IPlayerInfoManager *s_playerinfomanager = nullptr;
IGameEventManager2 *s_gameeventmanager = nullptr;
IServerPluginHelpers *s_helpers = nullptr;
IEngineTrace *s_enginetrace = nullptr;
IUniformRandomStream *s_randomStr = nullptr;
IServerGameDLL *s_gamedll = nullptr;
IServerGameClients *s_serverclients = nullptr;
IServerGameEnts *s_gameents = nullptr;
IEffects *s_effects = nullptr;
IVModelInfo *s_modelinfo = nullptr;
IEngineSound *s_esounds = nullptr;
ISpatialPartition *s_partition = nullptr;
IVoiceServer *s_voiceserver = nullptr;
IDataCache *s_dataCache = nullptr;
IStaticPropMgrServer *s_staticpropmgr = nullptr;
ISoundEmitterSystemBase *s_soundemitterbase = nullptr;
ICvar *s_cvar = nullptr;
IBotManager *s_botmanager = nullptr;
INetworkStringTableContainer *s_networkstringtable = nullptr;

CGlobalVars *s_globals = nullptr;

int beamring_sprite = 0;
int redtrail_sprite = 0;

CPluginHAVLOK g_HAVLOKPlugin;

// The server callbacks the plug-in hooks.
SH_DECL_HOOK6(IServerGameDLL, LevelInit, SH_NOATTRIB, 0, bool, const char *, const char *, const char *,
              const char *, bool, bool);
SH_DECL_HOOK3_void(IServerGameDLL, ServerActivate, SH_NOATTRIB, 0, edict_t *, int, int);
SH_DECL_HOOK1_void(IServerGameDLL, GameFrame, SH_NOATTRIB, 0, bool);
SH_DECL_HOOK0_void(IServerGameDLL, LevelShutdown, SH_NOATTRIB, 0);
SH_DECL_HOOK5(IServerGameClients, ClientConnect, SH_NOATTRIB, 0, bool, edict_t *, const char *, const char *,
              char *, int);
SH_DECL_HOOK2_void(IServerGameClients, ClientActive, SH_NOATTRIB, 0, edict_t *, bool);
SH_DECL_HOOK2_void(IServerGameClients, ClientPutInServer, SH_NOATTRIB, 0, edict_t *, const char *);
SH_DECL_HOOK1_void(IServerGameClients, SetCommandClient, SH_NOATTRIB, 0, int);
SH_DECL_HOOK1_void(IServerGameClients, ClientSettingsChanged, SH_NOATTRIB, 0, edict_t *);
SH_DECL_HOOK1_void(IServerGameClients, ClientDisconnect, SH_NOATTRIB, 0, edict_t *);
SH_DECL_HOOK1_void(IServerGameClients, ClientCommand, SH_NOATTRIB, 0, edict_t *);

static char desc[256];

// Chat colour switches inside a chat line.
static const int CHAT_NORMAL = 1;
static const int CHAT_HIGHLIGHT = 4;

// Whether Unload has hooks to remove: a failed Load installs none.
static bool hooks_installed = false;

// The game events the plug-in listens to during a map, in the order of registration.
static const char *const listened_events[] = {
    "player_footstep",    "player_hurt",        "player_jump",           "item_pickup",
    "hegrenade_detonate", "flashbang_detonate", "smokegrenade_detonate", "player_spawn",
    "player_death",       "player_say",         "round_start",           "round_end",
    "bomb_planted",       "bomb_defused",       "bomb_exploded",         "hostage_rescued",
    "vip_escaped",        "player_team",
};

// Sounds precached at map activation unless the engine has them already.
static const char *const checked_sounds[] = {
    "buttons/button14.wav",
    "buttons/blip2.wav",
    "physics/glass/glass_impact_bullet1.wav",
    "physics/glass/glass_impact_bullet2.wav",
    "physics/glass/glass_impact_bullet3.wav",
    "physics/glass/glass_sheet_impact_hard1.wav",
    "physics/glass/glass_sheet_impact_hard2.wav",
    "physics/glass/glass_sheet_impact_hard3.wav",
    "physics/surfaces/tile_impact_bullet1.wav",
    "physics/surfaces/tile_impact_bullet2.wav",
    "physics/surfaces/tile_impact_bullet3.wav",
    "physics/surfaces/tile_impact_bullet4.wav",
};

// Sounds precached at map activation without asking first.
static const char *const unchecked_sounds[] = {
    "weapons/physcannon/physcannon_charge.wav",
    "npc/overwatch/cityvoice/fprison_missionfailurereminder.wav",
};

DLL_EXPORT __attribute__((visibility("default"))) void *CreateInterface(const char *name, int *) {
    if (name && strcmp(name, "ISmmPlugin") == 0)
        return static_cast<ISmmPlugin *>(&g_HAVLOKPlugin);
    return nullptr;
}

size_t CPluginHAVLOK::VersionStemLength(const char *name) {
    size_t len = strlen(name);
    if (len > 3 && isdigit((unsigned char)name[len - 1]) && isdigit((unsigned char)name[len - 2]) &&
        isdigit((unsigned char)name[len - 3]))
        len -= 3;
    return len;
}

void *CPluginHAVLOK::InterfaceSearch(CreateInterfaceFn factory, const char *name, std::string *taken) {
    if (!name) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): name == NULL", "serverplugin_havlok", __LINE__);
        return nullptr;
    }
    if (!factory)
        return nullptr;
    if (void *iface = factory(name, nullptr)) {
        if (taken)
            *taken = name;
        return iface;
    }

    size_t len = VersionStemLength(name);
    void *iface = nullptr;
    size_t size = len + 8;
    char *versioned = static_cast<char *>(g_pMemAlloc->Alloc(size));
    for (int version = 0; versioned && !iface && version <= 999; ++version) {
        V_snprintf(versioned, (int)size, "%.*s%.3d", (int)len, name, version);
        iface = factory(versioned, nullptr);
    }
    if (iface && taken)
        *taken = versioned;
    g_pMemAlloc->Free(versioned);
    return iface;
}

// Finds one interface for its global. A missing mandatory one fails the load; a missing optional
// one leaves the global null. Another version than the one asked for may have another layout: the
// console says which one was taken.
template <class I>
static bool find_interface(I *&global, const char *global_name, CreateInterfaceFn factory, const char *name,
                           bool mandatory) {
    std::string taken;
    global = static_cast<I *>(CPluginHAVLOK::InterfaceSearch(factory, name, &taken));
    if (global) {
        if (taken != name)
            CRPG_Utils::ConsoleMsg("Took %s for %s, not %s as asked", "Warning", taken.c_str(), global_name,
                                   name);
        return true;
    }
    if (mandatory) {
        CRPG_Utils::ConsoleMsg("Failed to load an interface for %s", "Error", global_name);
        int stem = (int)CPluginHAVLOK::VersionStemLength(name);
        CRPG_Utils::ConsoleMsg("Looked for %s, then for %.*s000 to %.*s999", "Error", name, stem, name, stem,
                               name);
        return false;
    }
    CRPG_Utils::ConsoleMsg("Unable to find an interface for %s, ignoring", "Warning", global_name);
    return true;
}

#define MANDATORY_INTERFACE(global, factory, name) find_interface(global, #global, factory, name, true)
#define OPTIONAL_INTERFACE(global, factory, name) find_interface(global, #global, factory, name, false)

bool CPluginHAVLOK::Load(PluginId id, ISmmAPI *ismm, char *, size_t, bool late) {
    CreateInterfaceFn engine = ismm->engineFactory(true);
    CreateInterfaceFn server = ismm->serverFactory(true);
    g_SMAPI = ismm;
    g_SHPtr = static_cast<SourceHook::ISourceHook *>(ismm->MetaFactory(MMIFACE_SOURCEHOOK, nullptr, nullptr));
    g_PLAPI = this;
    g_PLID = id;
    level_closed = true;

    if (!MANDATORY_INTERFACE(s_engine, engine, "VEngineServer021") ||
        !MANDATORY_INTERFACE(s_filesystem, engine, "VFileSystem017") ||
        !MANDATORY_INTERFACE(s_playerinfomanager, server, "PlayerInfoManager002") ||
        !MANDATORY_INTERFACE(s_gameeventmanager, engine, "GAMEEVENTSMANAGER002") ||
        !MANDATORY_INTERFACE(s_helpers, engine, "ISERVERPLUGINHELPERS001") ||
        !MANDATORY_INTERFACE(s_enginetrace, engine, "EngineTraceServer003") ||
        !MANDATORY_INTERFACE(s_randomStr, engine, "VEngineRandom001") ||
        !MANDATORY_INTERFACE(s_gamedll, server, "ServerGameDLL006") ||
        !MANDATORY_INTERFACE(s_serverclients, server, "ServerGameClients003") ||
        !MANDATORY_INTERFACE(s_gameents, server, "ServerGameEnts001") ||
        !MANDATORY_INTERFACE(s_effects, server, "IEffects001"))
        return false;
    // Which build this is, once, for the administrator's reports.
    CRPG_Utils::ConsoleMsg("%s, build %s", "Version", HAVLOK_VERSION, HAVLOK_BUILD_ID);
    OPTIONAL_INTERFACE(s_modelinfo, engine, "VModelInfoServer001");
    OPTIONAL_INTERFACE(s_esounds, engine, "IEngineSoundServer003");
    OPTIONAL_INTERFACE(s_partition, engine, "SpatialPartition001");
    OPTIONAL_INTERFACE(s_voiceserver, engine, "VoiceServer001");
    OPTIONAL_INTERFACE(s_dataCache, engine, "VEngineCache001");
    OPTIONAL_INTERFACE(s_staticpropmgr, engine, "StaticPropMgrServer002");
    OPTIONAL_INTERFACE(s_soundemitterbase, engine, "VSoundEmitter002");
    OPTIONAL_INTERFACE(s_cvar, engine, "VEngineCvar003");
    OPTIONAL_INTERFACE(s_botmanager, server, "BotManager001");
    OPTIONAL_INTERFACE(s_networkstringtable, engine, "VEngineServerStringTable001");

    // Every hook goes through the host's hook manager: without it the plug-in cannot run at all.
    if (!g_SHPtr) {
        CRPG_Utils::ConsoleMsg("Failed to load an interface for %s", "Error", "g_SHPtr");
        return false;
    }
    SetHooks(true);
    s_globals = ismm->pGlobals();

    CRPG_Utils::DebugMsg("Initializing plugin...");
    CRPG_FileVar::LoadFVars();
    CRPG::Init();
    CRPG_Timer::Init();
    CRPG_Setting::Init();
    InitCVars(ismm, this);
    // Before the first map: the server.cfg of that map start can already run it.
    CRPG_ConfigFiles::WriteSettingsFile();
    // The running map's configuration ran before the settings existed: what it is now is all there is.
    if (late)
        CRPG::TakeSettings();
    MathLib_Init(2.2f, 2.2f, 0.0f, 2);
    return true;
}

bool CPluginHAVLOK::Unload(char *, size_t) {
    CRPG_Utils::DebugMsg("Shutting down plugin...");
    // Nothing may reach the plug-in once it is gone, whatever state the map is in.
    if (s_gameeventmanager)
        s_gameeventmanager->RemoveListener(this);
    // A map still running ends here as at a map change, its players saved first.
    EndMap();
    // The engine's console lets go of every console object before any of them is released.
    WithdrawCVars();
    // Released here as their parts arrive, in this order:
    CRPG_Setting::FreeMemory();
    CRPG_Timer::FreeMemory();
    CRPG::ShutDown();
    CRPG_Utils::DebugMsg("Shut down complete.");
    CRPG_Utils::ShutDown();
    if (hooks_installed)
        SetHooks(false);
    return true;
}

// One list for both directions, so that the hooks removed are always the hooks installed.
void CPluginHAVLOK::SetHooks(bool install) {
#define HAVLOK_HOOK(iface_type, func, iface, post)                                                           \
    (install ? SH_ADD_HOOK_MEMFUNC(iface_type, func, iface, this, &CPluginHAVLOK::func, post)                \
             : SH_REMOVE_HOOK_MEMFUNC(iface_type, func, iface, this, &CPluginHAVLOK::func, post))
    HAVLOK_HOOK(IServerGameDLL, LevelInit, s_gamedll, true);
    HAVLOK_HOOK(IServerGameDLL, ServerActivate, s_gamedll, true);
    HAVLOK_HOOK(IServerGameDLL, GameFrame, s_gamedll, true);
    HAVLOK_HOOK(IServerGameDLL, LevelShutdown, s_gamedll, false);
    HAVLOK_HOOK(IServerGameClients, ClientConnect, s_serverclients, false);
    HAVLOK_HOOK(IServerGameClients, ClientActive, s_serverclients, false);
    HAVLOK_HOOK(IServerGameClients, ClientPutInServer, s_serverclients, true);
    HAVLOK_HOOK(IServerGameClients, SetCommandClient, s_serverclients, true);
    HAVLOK_HOOK(IServerGameClients, ClientSettingsChanged, s_serverclients, true);
    HAVLOK_HOOK(IServerGameClients, ClientDisconnect, s_serverclients, true);
    HAVLOK_HOOK(IServerGameClients, ClientCommand, s_serverclients, false);
#undef HAVLOK_HOOK
    hooks_installed = install;
}

// The plug-in API the plug-in was written for, whatever the host's header says it speaks.
int CPluginHAVLOK::GetApiVersion() { return 9; }

bool CPluginHAVLOK::Pause(char *, size_t) { return true; }

bool CPluginHAVLOK::Unpause(char *, size_t) { return true; }

const char *CPluginHAVLOK::GetAuthor() { return "HAVLOK Team"; }

const char *CPluginHAVLOK::GetName() { return "HAVLOK"; }

const char *CPluginHAVLOK::GetDescription() {
    V_snprintf(desc, (int)sizeof desc, "HAVLOK v%s", HAVLOK_VERSION);
    return desc;
}

const char *CPluginHAVLOK::GetURL() { return URL_HelpSite.value_text; }

const char *CPluginHAVLOK::GetLicense() { return "All rights reserved"; }

const char *CPluginHAVLOK::GetVersion() { return HAVLOK_VERSION; }

const char *CPluginHAVLOK::GetDate() { return __DATE__; }

const char *CPluginHAVLOK::GetLogTag() { return "HAVLOK"; }

void CPluginHAVLOK::AllPluginsLoaded() {}

// Whether the event name ends in "detonate": the grenade detonations of every kind.
static bool is_detonation(const char *name) {
    static const char suffix[] = "detonate";
    const size_t suffix_len = sizeof suffix - 1;
    size_t len = strlen(name);
    return len >= suffix_len && CRPG_Utils::memrcmp(name + len - 1, suffix + suffix_len - 1, suffix_len);
}

// The player record of the event's "userid", warning when there is none.
static CRPG_Player *event_player(IGameEvent *event, int line) {
    CRPG_Player *player = UserIDtoRPGPlayer(event->GetInt("userid", 0));
    if (!player)
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "serverplugin_havlok", line);
    return player;
}

static void player_hurt(IGameEvent *event) {
    CRPG_Player *attacker = UserIDtoRPGPlayer(event->GetInt("attacker", 0));
    CRPG_Player *victim = UserIDtoRPGPlayer(event->GetInt("userid", 0));
    int dmg_health = event->GetInt("dmg_health", 0);
    int dmg_armor = event->GetInt("dmg_armor", 0);
    const char *weapon = event->GetString("weapon", "");
    // The world, a fall or a player not taken in yet: nobody to pay.
    if (!attacker)
        return;
    if (!victim) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): victim == NULL", "serverplugin_havlok", __LINE__);
        return;
    }
    // What IceStab lets through is the damage everything after it sees.
    CRPGI_IceStab::LimitDamage(victim, &dmg_health, weapon);
    CRPG_StatsManager::PlayerDamage(attacker, victim, weapon, dmg_health, dmg_armor);
    CRPGI_Vamp::PlayerDamage(attacker, victim, dmg_health, dmg_armor);
    if (CRPG_Utils::istrcmp(weapon, "hegrenade")) {
        CRPGI_FNade::PlayerDamage(attacker, victim, dmg_health, dmg_armor);
    } else if (CRPG_Utils::istrcmp(weapon, "knife")) {
        CRPGI_IceStab::PlayerDamage(attacker, victim, dmg_health, dmg_armor);
    } else {
        CRPGI_FPistol::PlayerDamage(attacker, victim, weapon);
        CRPGI_Impulse::PlayerDamage(attacker, victim, weapon);
    }
}

static void player_spawn(IGameEvent *event) {
    CRPG_Player *player = event_player(event, __LINE__);
    if (!player)
        return;
    // A player respawned after a round end who had died gets his equipment back. One who never
    // picked anything up has nothing to get back, but still spawns like everybody else.
    if (CRPGI_Denial::round_end) {
        CRPGI_Denial::players_spawned = true;
        if (player->isdead) {
            if (CRPGI_Denial *denial = CRPGI_Denial::IndextoDenial(player->index))
                denial->restore = true;
            else
                CRPG_Utils::DebugMsg("Warning (%s:%d): dn == NULL", "serverplugin_havlok", __LINE__);
        }
    }
    player->isdead = 0;
    CRPGI_HBonus::SetSpawnHealth(player);
    CRPGI_Stealth::SetVisibilities();
}

static void player_death(IGameEvent *event) {
    CRPG_Player *player = event_player(event, __LINE__);
    if (!player)
        return;
    player->isdead = 1;
    CRPG_StatsManager::PlayerKill(event->GetInt("attacker", 0), player->userid,
                                  event->GetBool("headshot", false));
}

// The game numbers its teams 0 unassigned, 1 spectators, 2 terrorists, 3 counter-terrorists.
static void player_team(IGameEvent *event) {
    CRPG_Player *player = UserIDtoRPGPlayer(event->GetInt("userid", 0));
    if (!player)
        return;
    // Shown before the new team is applied, so a newcomer sees it at every join from no team.
    if (CRPG_GlobalSettings::enable && player->level <= 1 && player->team == TEAM_NONE) {
        const char *site = g_HAVLOKPlugin.GetURL();
        char address[1024];
        CRPG_Utils::snprintf(address, sizeof address, "%shelp/disclaimer.html", site ? site : "");
        CRPG_Utils::ShowMOTD(player->index, "HAVLOK Disclaimer", address, MOTD_URL, nullptr);
    }
    switch (event->GetInt("team", 0)) {
    case 2:
        ++CRPG_TeamBalance::teamt_count;
        if (player->team == TEAM_CT)
            --CRPG_TeamBalance::teamct_count;
        player->team = TEAM_T;
        break;
    case 3:
        ++CRPG_TeamBalance::teamct_count;
        if (player->team == TEAM_T)
            --CRPG_TeamBalance::teamt_count;
        player->team = TEAM_CT;
        break;
    default:
        if (player->team == TEAM_T)
            --CRPG_TeamBalance::teamt_count;
        else if (player->team == TEAM_CT)
            --CRPG_TeamBalance::teamct_count;
        player->team = TEAM_NONE;
        break;
    }
    if (CRPGI_Denial *denial = CRPGI_Denial::IndextoDenial(player->index))
        denial->ResetItems();
}

// Opens a fresh menu for the player on a page; failure is the number of the "menu = NULL" message.
static void open_menu(edict_t *e, int submenu, bool show_credits, int failure) {
    CRPG_Menu *menu = CRPG_Menu::AddMenu(e);
    if (!menu) {
        CRPG_Utils::ConsoleMsg("menu = NULL (%d)", "Error", failure);
        return;
    }
    menu->submenu = submenu;
    menu->show_credits = show_credits ? 1 : 0;
    menu->CreateMenu();
}

// A menu key as the player sent it: decimal, held to the 32-bit range so that every build reads
// the same text as the same key; no number at all is 0.
static unsigned menu_key(const char *text) {
    long long value = strtoll(text ? text : "", nullptr, 10);
    if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    return (unsigned)(int32_t)value;
}

// The rank line of the player the text names (user id, SteamID or name), to target; nothing when
// the text names no present player.
static void rank_of_named(const char *text, int target) {
    int index = CRPG_Utils::FindPlayer(text);
    if (!CRPG_Utils::IsValidIndex(index))
        return;
    if (CRPG_Player *player = CRPG_Player::IndextoHandle(index))
        CRPG_RankManager::ChatAreaRank(player, target);
}

// Chat lines are only reacted to; the line itself always reaches the chat.
static void chat_triggers(int userid, const char *text) {
    if (!text)
        return;
    if (CRPG_Utils::istrcmp(text, "rpgmenu")) {
        open_menu(CRPG_Utils::UserIDtoEdict(userid), SUBMENU_MAIN, true, 2);
    } else if (CRPG_Utils::istrcmp(text, "rpghelp")) {
        open_menu(CRPG_Utils::UserIDtoEdict(userid), SUBMENU_HELP, true, 4);
    } else if (strncmp(text, "rpgrank", 7) == 0) {
        const char *rest = text + 7;
        if (*rest == '\0') {
            if (CRPG_Player *player = UserIDtoRPGPlayer(userid))
                CRPG_RankManager::ChatAreaRank(player, -1);
            else
                CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "serverplugin_havlok", 918);
        } else if (rest[0] == ' ' && rest[1] != '\0') {
            rank_of_named(rest + 1, -1);
        }
    } else if (CRPG_Utils::istrcmp(text, "rpgtop10")) {
        open_menu(CRPG_Utils::UserIDtoEdict(userid), SUBMENU_TOP10, false, 5);
    } else if (CRPG_Utils::istrcmp(text, "rpgmorvo")) {
        if (CRPG_Player *player = UserIDtoRPGPlayer(userid))
            CRPG_Utils::EmitSound(player->index, "npc/overwatch/cityvoice/fprison_missionfailurereminder.wav",
                                  0.7f, nullptr);
    }
}

void CPluginHAVLOK::FireGameEvent(IGameEvent *event) {
    if (!event)
        return;
    const char *name = event->GetName();
    if (!name)
        name = "";

    if (strcmp(name, "player_footstep") == 0) {
        CRPGI_LJump::PlayerFootStep(event->GetInt("userid", 0));
    } else if (strcmp(name, "player_hurt") == 0) {
        player_hurt(event);
    } else if (strcmp(name, "player_jump") == 0) {
        if (CRPG_Player *player = event_player(event, __LINE__))
            CRPGI_LJump::PlayerJump(player);
    } else if (strcmp(name, "item_pickup") == 0) {
        if (CRPG_Player *player = event_player(event, __LINE__))
            CRPGI_Denial::ItemPickup(player, event->GetString("item", ""));
    } else if (is_detonation(name)) {
        if (CRPG_Player *player = event_player(event, __LINE__))
            CRPGI_Denial::NadeDetonate(player, name);
    } else if (strcmp(name, "player_spawn") == 0) {
        player_spawn(event);
    } else if (strcmp(name, "player_death") == 0) {
        player_death(event);
    } else if (strcmp(name, "player_say") == 0) {
        if (CRPG_GlobalSettings::enable)
            chat_triggers(event->GetInt("userid", 0), event->GetString("text", ""));
    } else if (strcmp(name, "round_start") == 0) {
        CRPGI_Denial::round_end = false;
        CRPGI_Impulse::RoundStart();
    } else if (strcmp(name, "round_end") == 0) {
        int reason = event->GetInt("reason", 0);
        int winner = event->GetInt("winner", 0);
        CRPG_StatsManager::WinningTeam(winner, reason);
        CRPGI_Denial::round_end = true;
        // Between rounds is the time to copy the log back into the database.
        if (CRPG::storage)
            CRPG::storage->RoundEnd();
    } else if (strcmp(name, "bomb_planted") == 0) {
        CRPG_StatsManager::BombPlanted(event->GetInt("userid", 0));
    } else if (strcmp(name, "bomb_defused") == 0) {
        CRPG_StatsManager::BombDefused(event->GetInt("userid", 0));
    } else if (strcmp(name, "bomb_exploded") == 0) {
        CRPG_StatsManager::BombExploded(event->GetInt("userid", 0));
    } else if (strcmp(name, "hostage_rescued") == 0) {
        CRPG_StatsManager::HostageRescued(event->GetInt("userid", 0));
    } else if (strcmp(name, "vip_escaped") == 0) {
        CRPG_StatsManager::VipEscaped(event->GetInt("userid", 0));
    } else if (strcmp(name, "player_team") == 0) {
        player_team(event);
    } else {
        CRPG_Utils::DebugMsg("Warning: Event \"%s\" was not used", name);
    }
}

bool CPluginHAVLOK::LevelInit(const char *, const char *, const char *, const char *, bool, bool) {
    for (const char *name : listened_events)
        s_gameeventmanager->AddListener(this, name, true);
    RETURN_META_VALUE(MRES_IGNORED, true);
}

void CPluginHAVLOK::ServerActivate(edict_t *, int, int) {
    if (s_esounds) {
        for (const char *sample : checked_sounds) {
            if (!s_esounds->IsSoundPrecached(sample))
                s_esounds->PrecacheSound(sample, true);
        }
        for (const char *sample : unchecked_sounds)
            s_esounds->PrecacheSound(sample);
    } else {
        CRPG_Utils::ConsoleMsg("No engine sound interface: no sounds are precached or played", "Warning");
    }
    beamring_sprite = s_engine->PrecacheModel("sprites/lgtning.vmt", true);
    redtrail_sprite = s_engine->PrecacheModel("sprites/combineball_trail_red_1.vmt");

    // The server's configuration for this map has run.
    CRPG::TakeSettings();
    CRPG_Utils::Init();
    CRPG_TextDB::Init();
    CRPG_Player::Init();
    CRPG_Menu::Init();
    init_lsym_funcs();
    CRPG_ExternProps::Init(s_gamedll);
    Initialize_TE_Pointer(s_effects);
    CRPGI::Init();
    CRPG::DatabaseMaid();

    level_closed = false;
    CRPG_Utils::DebugMsg("Initialization done.");
}

void CPluginHAVLOK::GameFrame(bool) {
    CRPG_Timer::RunEvents();
    CRPG_Player::AutoSave();
    if (CRPG::storage)
        CRPG::storage->Frame();
    CRPGI_LJump::CheckAll();
    CRPGI_IceStab::GameFrame();
    CRPGI_FPistol::GameFrame();
    CRPGI_Denial::NextFrame();
    CRPGI_Impulse::GameFrame();
}

void CPluginHAVLOK::LevelShutdown() {
    s_gameeventmanager->RemoveListener(this);
    EndMap();
}

// Releases what lives for one map; a second call before the next map activation does nothing.
void CPluginHAVLOK::EndMap() {
    if (level_closed)
        return;
    // A database that could not be set up gets its last chance before the records go.
    CRPG::RetryDatabase();
    CRPG_Player::SaveAll();
    CRPG_Player::ShutDown();
    if (CRPG::storage)
        CRPG::storage->MapEnd();
    CRPG_Menu::ShutDown();
    CRPGI::ShutDown();
    CRPG_TextDB::ShutDown();
    level_closed = true;
}

bool CPluginHAVLOK::ClientConnect(edict_t *, const char *, const char *, char *, int) {
    return true; // no result status: the game's own answer stands
}

void CPluginHAVLOK::ClientActive(edict_t *e, bool) {
    // A player arriving while no map is active (the plug-in was loaded mid-map) has no player
    // table to go into: he is taken in at the next map.
    if (level_closed || !e)
        return;
    int index = s_engine->IndexOfEdict(e);
    CRPG_Player *player = CRPG_Player::AddPlayer(e);
    CRPGI::AddPlayer(player);
    if (!CRPG_Utils::IsValidIndex(index) || !CRPG_GlobalSettings::enable)
        return;
    CRPG_Utils::ChatAreaMsg(index, "%cThis server is running HAVLOK v%s (%c%s%c).", CHAT_NORMAL,
                            HAVLOK_VERSION, CHAT_HIGHLIGHT, GetURL(), CHAT_NORMAL);
    // The player's own language; the text is the format, with nothing to fill in.
    if (txtkey_t *greeting = player && player->lang ? player->lang->NametoKey("greeting.msg1") : nullptr)
        CRPG_Utils::ChatAreaMsg(index, greeting->id);
    CRPGI_Stealth::SetVisibilities();
}

void CPluginHAVLOK::ClientPutInServer(edict_t *, const char *) {}

void CPluginHAVLOK::SetCommandClient(int) {}

void CPluginHAVLOK::ClientSettingsChanged(edict_t *) {}

void CPluginHAVLOK::ClientDisconnect(edict_t *e) {
    if (level_closed)
        return;
    if (CRPG_Menu *menu = CRPG_Menu::EdicttoHandle(e))
        menu->DelMenu();
    CRPG_Player *player = CRPG_Player::EdicttoHandle(e);
    CRPGI::DelPlayer(player);
    if (player)
        player->DelPlayer();
}

void CPluginHAVLOK::ClientCommand(edict_t *e) {
    if (!CRPG_GlobalSettings::enable || !e || e->IsFree())
        return;
    const char *name = s_engine->Cmd_Argv(0);
    if (!name)
        return;
    int index = s_engine->IndexOfEdict(e);

    if (strcmp(name, "menuselect") == 0) {
        // The key belongs to our menu only while one is open; otherwise it goes on to the game.
        // With our menu open every key is ours, whatever its number.
        CRPG_Menu *menu = CRPG_Menu::EdicttoHandle(e);
        if (!menu)
            return;
        menu->SelectOption(menu_key(s_engine->Cmd_Argv(1)));
        RETURN_META(MRES_SUPERCEDE);
    }
    if (strcmp(name, "rpgmenu") == 0) {
        open_menu(e, SUBMENU_MAIN, true, 1);
        RETURN_META(MRES_SUPERCEDE);
    }

    static const char prefix[4] = "rpg";
    if (strncmp(name, prefix, 3) != 0)
        return;
    const char *rest = name + 3;
    if (strcmp(rest, "stats") == 0) {
        open_menu(e, SUBMENU_STATS, true, 3);
    } else if (strcmp(rest, "buy") == 0 || strcmp(rest, "upgrades") == 0) {
        open_menu(e, SUBMENU_UPGRADES, true, 3);
    } else if (strcmp(rest, "help") == 0) {
        open_menu(e, SUBMENU_HELP, true, 3);
    } else if (strcmp(rest, "sell") == 0) {
        open_menu(e, SUBMENU_SELL, true, 3);
    } else if (strcmp(rest, "top10") == 0) {
        open_menu(e, SUBMENU_TOP10, false, 3);
    } else if (strcmp(rest, "rank") == 0) {
        if (s_engine->Cmd_Argc() >= 2) {
            rank_of_named(s_engine->Cmd_Argv(1), index);
        } else {
            CRPG_Player *player = CRPG_Utils::IsValidEdict(e) ? CRPG_Player::EdicttoHandle(e) : nullptr;
            if (player)
                CRPG_RankManager::ChatAreaRank(player, index);
            else
                CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "serverplugin_havlok", 771);
        }
    } else {
        return;
    }
    RETURN_META(MRES_SUPERCEDE);
}
