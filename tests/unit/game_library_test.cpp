// The simulator's game library, loaded as the engine loads it (dlopen of the built server_i486.so)
// and driven through its factory, with a small engine of our own around it. What matters most
// here is what the plug-in relies on: the send tables name the bytes where the entity object
// really keeps each value.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../../sim/common/simgame.h"
#include "dt_send.h"
#include "eiface.h"
#include "icvar.h"
#include "igameevents.h"
#include "iplayerinfo.h"

namespace {

// ---- the engine around the game ----

class RecordedEvent : public IGameEvent {
  public:
    explicit RecordedEvent(const char *name) : m_name(name) {}
    const char *GetName() const override { return m_name.c_str(); }
    bool IsEmpty(const char *) override { return m_fields.empty(); }
    bool GetBool(const char *key, bool d) override { return Has(key) ? Field(key) == "1" : d; }
    int GetInt(const char *key, int d) override { return Has(key) ? std::stoi(Field(key)) : d; }
    float GetFloat(const char *key, float d) override { return Has(key) ? std::stof(Field(key)) : d; }
    const char *GetString(const char *key, const char *d) override {
        return Has(key) ? Field(key).c_str() : d;
    }
    void SetBool(const char *key, bool v) override { Set(key, v ? "1" : "0"); }
    void SetInt(const char *key, int v) override { Set(key, std::to_string(v)); }
    void SetFloat(const char *key, float v) override {
        char text[32];
        snprintf(text, sizeof text, "%.1f", v);
        Set(key, text);
    }
    void SetString(const char *key, const char *v) override { Set(key, v); }

    // "name key=value ..." in the order the game set the fields.
    std::string Text() const {
        std::string text = m_name;
        for (const auto &field : m_fields)
            text += " " + field.first + "=" + field.second;
        return text;
    }

  private:
    bool Has(const char *key) const { return Find(key) != m_fields.end(); }
    const std::string &Field(const char *key) const { return Find(key)->second; }
    std::vector<std::pair<std::string, std::string>>::const_iterator Find(const char *key) const {
        for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
            if (it->first == key)
                return it;
        }
        return m_fields.end();
    }
    void Set(const char *key, const std::string &value) { m_fields.emplace_back(key, value); }

    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

class Events : public IGameEventManager2 {
  public:
    std::vector<std::string> fired;
    int live = 0; // created and not yet fired or freed

    bool AddListener(IGameEventListener2 *, const char *, bool) override { return true; }
    bool FindListener(IGameEventListener2 *, const char *) override { return false; }
    void RemoveListener(IGameEventListener2 *) override {}
    IGameEvent *CreateEvent(const char *name, bool) override {
        ++live;
        return new RecordedEvent(name);
    }
    bool FireEvent(IGameEvent *event, bool) override {
        fired.push_back(static_cast<RecordedEvent *>(event)->Text());
        FreeEvent(event);
        return true;
    }
    void FreeEvent(IGameEvent *event) override {
        --live;
        delete event;
    }
};

constexpr int kSlots = 4;

struct Client {
    bool connected = false;
    std::string name;
    int userid = -1;
    bool bot = false;
};

edict_t g_edicts[kSlots + 1]; // 0 is the world
Client g_clients[kSlots + 1];
std::vector<std::string> g_command;
std::vector<std::string> g_transcript;

int IndexOf(const edict_t *e) {
    return (e && e >= g_edicts && e <= g_edicts + kSlots) ? (int)(e - g_edicts) : -1;
}

class Engine : public IVEngineServer {
  public:
    int PrecacheModel(const char *, bool) override { return 0; }
    bool IsModelPrecached(const char *) const override { return false; }
    int GetPlayerUserId(const edict_t *e) override {
        int i = IndexOf(e);
        return (i > 0 && g_clients[i].connected) ? g_clients[i].userid : -1;
    }
    const char *GetPlayerNetworkIDString(const edict_t *e) override {
        int i = IndexOf(e);
        if (i <= 0 || !g_clients[i].connected)
            return nullptr;
        m_steamid = g_clients[i].bot ? "BOT" : "STEAM_0:0:" + std::to_string(g_clients[i].userid);
        return m_steamid.c_str();
    }
    int IndexOfEdict(const edict_t *e) override { return IndexOf(e); }
    edict_t *PEntityOfEntIndex(int i) override { return (i >= 0 && i <= kSlots) ? &g_edicts[i] : nullptr; }
    edict_t *CreateEdict(int) override { return nullptr; }
    void RemoveEdict(edict_t *) override {}
    void ServerCommand(const char *) override {}
    void ServerExecute() override {}
    bf_write *UserMessageBegin(IRecipientFilter *, int) override { return nullptr; }
    void MessageEnd() override {}
    int Cmd_Argc() override { return (int)g_command.size(); }
    const char *Cmd_Argv(int i) override { return (i >= 0 && i < Cmd_Argc()) ? g_command[i].c_str() : ""; }
    const char *Cmd_Args() override { return ""; }
    void GetGameDir(char *buffer, int length) override { snprintf(buffer, length, "/nowhere"); }
    void ClientPrintf(edict_t *, const char *) override {}
    bool IsDedicatedServer() override { return true; }

  private:
    std::string m_steamid;
};

class SimEngine : public ISimEngine {
  public:
    void Transcript(const char *line) override { g_transcript.push_back(line); }
    const char *GetClientName(const edict_t *e) override {
        int i = IndexOf(e);
        return (i > 0 && g_clients[i].connected) ? g_clients[i].name.c_str() : nullptr;
    }
    bool IsFakeClient(const edict_t *e) override {
        int i = IndexOf(e);
        return i > 0 && g_clients[i].bot;
    }
};

class Cvar : public ICvar {
  public:
    void RegisterConCommandBase(ConCommandBase *) override {}
    void UnregisterConCommandBase(ConCommandBase *) override {}
    ConVar *FindVar(const char *) override { return nullptr; }
    ConCommandBase *FindCommandBase(const char *) override { return nullptr; }
};

Engine g_engine;
Events g_events;
SimEngine g_sim;
Cvar g_cvar;
CGlobalVars g_globals;

void *EngineFactory(const char *name, int *) {
    if (strcmp(name, INTERFACEVERSION_VENGINESERVER) == 0)
        return &g_engine;
    if (strcmp(name, INTERFACEVERSION_GAMEEVENTSMANAGER2) == 0)
        return &g_events;
    if (strcmp(name, SIMENGINE_INTERFACE_VERSION) == 0)
        return &g_sim;
    if (strcmp(name, VENGINE_CVAR_INTERFACE_VERSION) == 0)
        return &g_cvar;
    return nullptr;
}

// The library as the build stages it: <build>/server/cstrike/bin, next to this test's executable.
std::string GameLibraryPath() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string();
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/server/cstrike/bin/server_i486.so";
}

// ---- the fixture: the library loaded and initialised once, players joining per test ----

class GameLibrary : public testing::Test {
  protected:
    static void *library;
    static CreateInterfaceFn factory;
    static IServerGameDLL *dll;
    static IServerGameClients *clients;
    static IPlayerInfoManager *playerinfo;
    static ISimGame *game;

    static void SetUpTestSuite() {
        library = dlopen(GameLibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        factory = reinterpret_cast<CreateInterfaceFn>(dlsym(library, "CreateInterface"));
        ASSERT_NE(factory, nullptr);
        dll = static_cast<IServerGameDLL *>(factory(INTERFACEVERSION_SERVERGAMEDLL, nullptr));
        clients = static_cast<IServerGameClients *>(factory(INTERFACEVERSION_SERVERGAMECLIENTS, nullptr));
        playerinfo = static_cast<IPlayerInfoManager *>(factory(INTERFACEVERSION_PLAYERINFOMANAGER, nullptr));
        game = static_cast<ISimGame *>(factory(SIMGAME_INTERFACE_VERSION, nullptr));
        ASSERT_TRUE(dll && clients && playerinfo && game);
        g_globals.maxClients = kSlots;
        ASSERT_TRUE(dll->DLLInit(EngineFactory, nullptr, nullptr, &g_globals));
    }

    static void TearDownTestSuite() {
        if (dll)
            dll->DLLShutdown();
        if (library)
            dlclose(library);
        library = nullptr;
        dll = nullptr;
    }

    void TearDown() override {
        for (int i = 1; i <= kSlots; ++i) {
            if (g_clients[i].connected)
                Disconnect(&g_edicts[i]);
        }
        g_events.fired.clear();
        g_transcript.clear();
        EXPECT_EQ(g_events.live, 0) << "an event was created and never fired or freed";
    }

    edict_t *Connect(int slot, const char *name, int userid, bool bot = false) {
        g_clients[slot] = Client{true, name, userid, bot};
        edict_t *e = &g_edicts[slot];
        EXPECT_TRUE(clients->ClientConnect(e, name, "127.0.0.1", nullptr, 0));
        clients->ClientPutInServer(e, name);
        clients->ClientActive(e, false);
        return e;
    }

    void Disconnect(edict_t *e) {
        clients->ClientDisconnect(e);
        g_clients[IndexOf(e)].connected = false;
    }

    static std::string State(edict_t *e) {
        char text[1024];
        game->DescribeState(e, text, sizeof text);
        return text;
    }

    static unsigned char *Entity(edict_t *e) {
        return reinterpret_cast<unsigned char *>(e->GetUnknown()->GetBaseEntity());
    }

    // Resolves "Class/member/member..." the way the plug-in does.
    static int FindNetProp(const char *path) {
        std::vector<std::string> parts;
        std::string rest = path;
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1))
            parts.push_back(rest.substr(0, slash));
        parts.push_back(rest);
        for (ServerClass *c = dll->GetAllServerClasses(); c; c = c->m_pNext) {
            if (parts[0] != c->GetName())
                continue;
            SendTable *table = c->m_pTable;
            for (size_t i = 1; i < parts.size() && table; ++i) {
                SendProp *found = nullptr;
                for (int p = 0; p < table->GetNumProps(); ++p) {
                    if (parts[i] == table->GetProp(p)->GetName())
                        found = table->GetProp(p);
                }
                if (!found)
                    break;
                if (i + 1 == parts.size())
                    return found->GetOffset();
                table = found->GetDataTable();
            }
        }
        return -1;
    }

    template <typename T> static T ReadAt(edict_t *e, int offset) {
        T value;
        memcpy(&value, Entity(e) + offset, sizeof value);
        return value;
    }
};

void *GameLibrary::library = nullptr;
CreateInterfaceFn GameLibrary::factory = nullptr;
IServerGameDLL *GameLibrary::dll = nullptr;
IServerGameClients *GameLibrary::clients = nullptr;
IPlayerInfoManager *GameLibrary::playerinfo = nullptr;
ISimGame *GameLibrary::game = nullptr;

const char *const kNewPlayerState =
    "health=100 armor=0 alive=0 team=NONE onground=0 rendermode=0 color=255,255,255,255 movetype=2 "
    "speed=1.00 burning=0.0 origin=0.0,0.0,0.0 velocity=0.0,0.0,0.0 weapons=- "
    "ammo=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

// ---- tests ----

TEST_F(GameLibrary, FactoryAnswersExactlyItsNames) {
    const char *offered[] = {"ServerGameDLL006",       "ServerGameClients003", "ServerGameEnts001",
                             "PlayerInfoManager002",   "IEffects001",          "BotManager001",
                             SIMGAME_INTERFACE_VERSION};
    for (const char *name : offered) {
        int rc = -1;
        EXPECT_NE(factory(name, &rc), nullptr) << name;
        EXPECT_EQ(rc, IFACE_OK) << name;
    }
    for (const char *name :
         {"ServerGameDLL005", "ServerGameDLL", "servergamedll006", "VEngineServer021", ""}) {
        int rc = -1;
        EXPECT_EQ(factory(name, &rc), nullptr) << name;
        EXPECT_EQ(rc, IFACE_FAILED) << name;
    }
}

TEST_F(GameLibrary, SendTablesNameTheBytesTheEntityKeeps) {
    edict_t *bob = Connect(1, "bob", 2);
    game->SetHealth(bob, 77);
    game->SetArmor(bob, 33);
    game->SetOrigin(bob, Vector(1.5f, -2.0f, 3.0f));
    game->SetVelocity(bob, Vector(4.0f, 5.0f, -6.0f));

    EXPECT_EQ(FindNetProp("CBasePlayer/m_iHealth"), FindNetProp("CCSPlayer/baseclass/m_iHealth"));
    EXPECT_EQ(FindNetProp("CBaseEntity/m_nRenderMode"),
              FindNetProp("CCSPlayer/baseclass/baseclass/m_nRenderMode"));
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_iHealth")), 77);
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CCSPlayer/m_ArmorValue")), 33);
    EXPECT_EQ(ReadAt<Vector>(bob, 680), Vector(1.5f, -2.0f, 3.0f));
    EXPECT_EQ(ReadAt<Vector>(bob, 692), Vector(4.0f, 5.0f, -6.0f));
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_fFlags")) & 1, 0);
    game->Spawn(bob);
    EXPECT_EQ(ReadAt<int>(bob, FindNetProp("CBasePlayer/m_fFlags")) & 1, 1) << "on the ground after a spawn";

    // What the plug-in writes at the published offsets is what the game then has.
    unsigned char *entity = Entity(bob);
    entity[FindNetProp("CBaseEntity/m_nRenderMode")] = 1;
    const unsigned char rgba[4] = {0, 10, 255, 175};
    memcpy(entity + FindNetProp("CBaseEntity/m_clrRender"), rgba, 4);
    int health = 250;
    memcpy(entity + FindNetProp("CBasePlayer/m_iHealth"), &health, sizeof health);
    EXPECT_NE(State(bob).find("health=250 "), std::string::npos) << State(bob);
    EXPECT_NE(State(bob).find(" rendermode=1 color=0,10,255,175 "), std::string::npos) << State(bob);
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob)->GetHealth(), 250);

    EXPECT_EQ(FindNetProp("CBasePlayer/m_ihealth"), -1);
    EXPECT_EQ(FindNetProp("CBasePlayer"), -1);
}

TEST_F(GameLibrary, NewPlayerThenSpawnOnEachTeam) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    edict_t *sam = Connect(3, "sam", 4);
    EXPECT_EQ(State(bob), kNewPlayerState);
    EXPECT_TRUE(playerinfo->GetPlayerInfo(bob)->IsDead());

    game->ChangeTeam(bob, 2);
    game->ChangeTeam(tom, 3);
    game->SetVelocity(bob, Vector(10, 0, 5));
    game->Spawn(bob);
    game->Spawn(tom);
    game->Spawn(sam);
    EXPECT_EQ(State(bob), "health=100 armor=0 alive=1 team=T onground=1 rendermode=0 color=255,255,255,255 "
                          "movetype=2 speed=1.00 burning=0.0 origin=0.0,0.0,0.0 velocity=0.0,0.0,0.0 "
                          "weapons=weapon_knife,weapon_glock ammo=0,0,0,0,0,40,0,0,0,0,0,0,0,0,0");
    EXPECT_NE(State(tom).find(" weapons=weapon_knife,weapon_usp ammo=0,0,0,0,0,0,0,24,"), std::string::npos);
    EXPECT_NE(State(sam).find(" weapons=weapon_knife ammo="), std::string::npos) << "no team, no pistol";
    std::vector<std::string> expected = {
        "player_team userid=2 team=2 oldteam=0 disconnect=0",
        "player_team userid=3 team=3 oldteam=0 disconnect=0",
        "item_pickup userid=2 item=knife",
        "item_pickup userid=2 item=glock",
        "player_spawn userid=2",
        "item_pickup userid=3 item=knife",
        "item_pickup userid=3 item=usp",
        "player_spawn userid=3",
        "item_pickup userid=4 item=knife",
        "player_spawn userid=4",
    };
    EXPECT_EQ(g_events.fired, expected);

    // A survivor keeps what he carries: nothing is given twice, his deagle is not swapped.
    g_events.fired.clear();
    game->Pickup(bob, "deagle");
    game->SetArmor(bob, 50);
    game->Spawn(bob);
    EXPECT_NE(State(bob).find("armor=50 "), std::string::npos);
    EXPECT_NE(State(bob).find(" weapons=weapon_knife,weapon_deagle ammo=14,"), std::string::npos)
        << State(bob);
    expected = {"item_pickup userid=2 item=deagle", "player_spawn userid=2"};
    EXPECT_EQ(g_events.fired, expected);
}

TEST_F(GameLibrary, HurtAndKill) {
    edict_t *bob = Connect(1, "bob", 2);
    edict_t *tom = Connect(2, "tom", 3);
    game->ChangeTeam(bob, 2);
    game->ChangeTeam(tom, 3);
    game->Spawn(tom);
    game->SetArmor(tom, 20);
    g_events.fired.clear();

    game->Hurt(bob, tom, 30, 25, "weapon_glock");
    game->Hurt(nullptr, tom, 80, 0, "world");
    EXPECT_NE(State(tom).find("health=0 armor=0 alive=1 "), std::string::npos)
        << "health 0 alone does not kill";
    game->Kill(bob, tom, "glock", true);
    EXPECT_NE(State(tom).find("health=0 armor=0 alive=0 "), std::string::npos);
    EXPECT_NE(State(tom).find(" weapons=- ammo=0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), std::string::npos);
    game->Kill(nullptr, bob, "world", false);
    std::vector<std::string> expected = {
        "player_hurt userid=3 attacker=2 weapon=glock health=70 armor=0 dmg_health=30 dmg_armor=25 "
        "hitgroup=0",
        "player_hurt userid=3 attacker=0 weapon=world health=0 armor=0 dmg_health=80 dmg_armor=0 hitgroup=0",
        "player_death userid=3 attacker=2 weapon=glock headshot=1",
        "player_death userid=2 attacker=0 weapon=world headshot=0",
    };
    EXPECT_EQ(g_events.fired, expected);
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob)->GetFragCount(), 1);
    EXPECT_EQ(playerinfo->GetPlayerInfo(tom)->GetDeathCount(), 1);
}

TEST_F(GameLibrary, JumpTakesOffAtTheNextFrameOnly) {
    edict_t *bob = Connect(1, "bob", 2);
    game->Spawn(bob);
    game->SetVelocity(bob, Vector(100, 0, 0));
    game->Jump(bob);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos) << "still on the ground until the frame";
    dll->GameFrame(true);
    dll->GameFrame(true);
    EXPECT_NE(State(bob).find(" onground=0 "), std::string::npos);
    EXPECT_NE(State(bob).find(" velocity=100.0,0.0,268.0 "), std::string::npos) << State(bob);
    game->Land(bob);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos);
    EXPECT_NE(State(bob).find(" velocity=100.0,0.0,0.0 "), std::string::npos);

    // A landing before the frame cancels the jump.
    game->Jump(bob);
    game->Land(bob);
    dll->GameFrame(true);
    EXPECT_NE(State(bob).find(" onground=1 "), std::string::npos);
    std::vector<std::string> expected = {"player_jump userid=2", "player_footstep userid=2",
                                         "player_jump userid=2", "player_footstep userid=2"};
    g_events.fired.erase(g_events.fired.begin(), g_events.fired.begin() + 2); // the spawn's events
    EXPECT_EQ(g_events.fired, expected);
}

TEST_F(GameLibrary, PickupAndDetonate) {
    edict_t *bob = Connect(1, "bob", 2);
    game->Pickup(bob, "ak47");
    game->Pickup(bob, "weapon_m4a1"); // takes the rifle's place
    game->Pickup(bob, "defuser");
    game->Pickup(bob, "nvgs");
    game->Pickup(bob, "flashbang");
    game->Pickup(bob, "flashbang");
    game->Pickup(bob, "hegrenade");
    EXPECT_NE(State(bob).find(" weapons=weapon_m4a1,item_defuser,item_nvgs,weapon_flashbang,weapon_hegrenade "
                              "ammo=0,0,0,0,0,0,0,0,0,0,1,2,0,0,0"),
              std::string::npos)
        << State(bob);

    game->SetOrigin(bob, Vector(1, 2, 3));
    EXPECT_TRUE(game->Detonate(bob, "flashbang"));
    EXPECT_TRUE(game->Detonate(bob, "hegrenade"));
    EXPECT_FALSE(game->Detonate(bob, "molotov"));
    EXPECT_NE(State(bob).find(" weapons=weapon_m4a1,item_defuser,item_nvgs,weapon_flashbang "
                              "ammo=0,0,0,0,0,0,0,0,0,0,0,1,0,0,0"),
              std::string::npos)
        << "one flashbang left";
    std::vector<std::string> tail(g_events.fired.end() - 2, g_events.fired.end());
    std::vector<std::string> expected = {"flashbang_detonate userid=2 x=1.0 y=2.0 z=3.0",
                                         "hegrenade_detonate userid=2 x=1.0 y=2.0 z=3.0"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(g_events.fired[2], "item_pickup userid=2 item=defuser");
}

TEST_F(GameLibrary, PlayersExistFromPutInServerToDisconnect) {
    edict_t *bob = &g_edicts[1];
    g_clients[1] = Client{true, "bob", 2, false};
    EXPECT_TRUE(clients->ClientConnect(bob, "bob", "127.0.0.1", nullptr, 0));
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob), nullptr) << "connecting, not yet in the game";
    clients->ClientPutInServer(bob, "bob");
    IPlayerInfo *info = playerinfo->GetPlayerInfo(bob);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetName(), "bob");
    EXPECT_EQ(info->GetUserID(), 2);
    EXPECT_STREQ(info->GetNetworkIDString(), "STEAM_0:0:2");
    EXPECT_EQ(bob->GetNetworkable()->GetEdict(), bob);

    // A new map puts him in again: a fresh entity, unassigned.
    game->ChangeTeam(bob, 3);
    game->Spawn(bob);
    clients->ClientPutInServer(bob, "bob");
    EXPECT_EQ(State(bob), kNewPlayerState);

    Disconnect(bob);
    EXPECT_EQ(bob->GetUnknown(), nullptr);
    EXPECT_EQ(bob->GetNetworkable(), nullptr);
    EXPECT_EQ(playerinfo->GetPlayerInfo(bob), nullptr);
    EXPECT_EQ(playerinfo->GetPlayerInfo(&g_edicts[0]), nullptr) << "the world is no player";
}

TEST_F(GameLibrary, UnhandledClientCommandReachesTheTranscript) {
    edict_t *bob = Connect(1, "bob", 2);
    g_command = {"buy", "ak47", "line\nbreak\\"};
    clients->ClientCommand(bob);
    ASSERT_EQ(g_transcript.size(), 1u);
    EXPECT_EQ(g_transcript[0], "[game bob] buy ak47 line\\nbreak\\\\");
}

TEST_F(GameLibrary, UserMessageNames) {
    struct Case {
        int id;
        const char *name; // null: unknown
    } cases[] = {{5, "TextMsg"}, {10, "ShowMenu"}, {13, "VGUIMenu"}, {22, "HintText"},
                 {0, nullptr},   {28, nullptr},    {-1, nullptr}};
    for (const Case &c : cases) {
        char name[256] = "untouched";
        int size = 0;
        EXPECT_EQ(dll->GetUserMessageInfo(c.id, name, sizeof name, size), c.name != nullptr) << c.id;
        if (c.name) {
            EXPECT_STREQ(name, c.name) << c.id;
        }
    }
}

} // namespace
