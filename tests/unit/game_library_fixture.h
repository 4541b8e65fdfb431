// A small engine of our own around the simulator's game library, which is loaded as the engine
// loads it (dlopen of the built server_i486.so) and driven through its factory: player slots, an
// edict table for the entities the game makes, and a record of the events, transcript lines and
// console output the game produces.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../sim/common/simgame.h"
#include "dbg.h"
#include "dt_send.h"
#include "eiface.h"
#include "icvar.h"
#include "igameevents.h"
#include "iplayerinfo.h"
#include "server_class.h"

namespace gamelib {

// ---- the engine around the game ----

class RecordedEvent : public IGameEvent {
  public:
    explicit RecordedEvent(const char *name) : m_name(name) {}
    const char *GetName() const override { return m_name.c_str(); }
    // The key is ignored: the answer is about the event as a whole.
    bool IsEmpty(const char *) override { return m_fields.empty(); }
    // Every value is kept as text, and a bool is true only when that text is "1". The numeric
    // getters parse the text on each call, so the field has to hold a number.
    bool GetBool(const char *key, bool d) override { return Has(key) ? Field(key) == "1" : d; }
    int GetInt(const char *key, int d) override { return Has(key) ? std::stoi(Field(key)) : d; }
    float GetFloat(const char *key, float d) override { return Has(key) ? std::stof(Field(key)) : d; }
    // The pointer leads into the stored field and is good only until the next Set call, which may
    // move the fields.
    const char *GetString(const char *key, const char *d) override {
        return Has(key) ? Field(key).c_str() : d;
    }
    void SetBool(const char *key, bool v) override { Set(key, v ? "1" : "0"); }
    void SetInt(const char *key, int v) override { Set(key, std::to_string(v)); }
    // Rounded to one decimal, so 0.26 is stored as "0.3" and GetFloat returns 0.3.
    void SetFloat(const char *key, float v) override {
        char text[32];
        snprintf(text, sizeof text, "%.1f", v);
        Set(key, text);
    }
    // v must not be null, since a std::string is made from it.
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
    // Does not check for a missing key; call it only after Has.
    const std::string &Field(const char *key) const { return Find(key)->second; }
    std::vector<std::pair<std::string, std::string>>::const_iterator Find(const char *key) const {
        for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
            if (it->first == key)
                return it;
        }
        return m_fields.end();
    }
    // Appends without looking for the key, which keeps the order of the calls for Text. If a key
    // is set twice, both entries appear there and the getters return the first.
    void Set(const char *key, const std::string &value) { m_fields.emplace_back(key, value); }

    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

class Events : public IGameEventManager2 {
  public:
    std::vector<std::string> fired;
    // TearDown expects this to be back at zero, which catches an event that was created and then
    // dropped.
    int live = 0; // created and not yet fired or freed

    // Listeners are accepted but never called; tests look at fired instead.
    bool AddListener(IGameEventListener2 *, const char *, bool) override { return true; }
    bool FindListener(IGameEventListener2 *, const char *) override { return false; }
    void RemoveListener(IGameEventListener2 *) override {}
    // The game owns the event until it hands it to FireEvent or FreeEvent, and either of them
    // deletes it.
    IGameEvent *CreateEvent(const char *name, bool) override {
        ++live;
        return new RecordedEvent(name);
    }
    bool FireEvent(IGameEvent *event, bool) override {
        // The text has to be taken before the event is deleted. The cast holds because CreateEvent
        // makes nothing but RecordedEvent objects.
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
// One for the world and four for the players leave seven, numbers 5 to 11.
constexpr int kEdicts = 12; // the rest for the entities the game makes

struct Client {
    bool connected = false;
    std::string name;
    int userid = -1;
    bool bot = false;
};

inline edict_t g_edicts[kEdicts]; // 0 is the world, 1 to kSlots the players
// One more than there are slots, so that a slot number is the index; entry 0 is not used.
inline Client g_clients[kSlots + 1];
// The words of the current command, as Cmd_Argc and Cmd_Argv report them.
inline std::vector<std::string> g_command;
inline std::vector<std::string> g_transcript;
inline std::string g_console; // Msg output of the game

// Gives -1 for null and for a pointer outside the table, which IsClient then turns down, so
// callers need no check of their own.
inline int IndexOf(const edict_t *e) {
    return (e && e >= g_edicts && e < g_edicts + kEdicts) ? (int)(e - g_edicts) : -1;
}

// Index 0, the world, is never a client.
inline bool IsClient(int i) { return i > 0 && i <= kSlots && g_clients[i].connected; }

// Edicts the game took for its own entities and has not given back.
inline int GameEdictsInUse() {
    // Starts behind the player slots: their edicts are not marked free when a player leaves and
    // would distort the count.
    int count = 0;
    for (int i = kSlots + 1; i < kEdicts; ++i)
        count += g_edicts[i].IsFree() ? 0 : 1;
    return count;
}

class Engine : public IVEngineServer {
  public:
    int PrecacheModel(const char *, bool) override { return 0; }
    bool IsModelPrecached(const char *) const override { return false; }
    int GetPlayerUserId(const edict_t *e) override {
        int i = IndexOf(e);
        return IsClient(i) ? g_clients[i].userid : -1;
    }
    const char *GetPlayerNetworkIDString(const edict_t *e) override {
        int i = IndexOf(e);
        if (!IsClient(i))
            return nullptr;
        m_steamid = g_clients[i].bot ? "BOT" : "STEAM_0:0:" + std::to_string(g_clients[i].userid);
        return m_steamid.c_str();
    }
    int IndexOfEdict(const edict_t *e) override { return IndexOf(e); }
    edict_t *PEntityOfEntIndex(int i) override { return (i >= 0 && i < kEdicts) ? &g_edicts[i] : nullptr; }
    edict_t *CreateEdict(int) override {
        for (int i = kSlots + 1; i < kEdicts; ++i) {
            if (g_edicts[i].IsFree()) {
                g_edicts[i].m_fStateFlags = 0;
                return &g_edicts[i];
            }
        }
        return nullptr;
    }
    void RemoveEdict(edict_t *e) override {
        int i = IndexOf(e);
        ASSERT_GT(i, kSlots) << "the game gave back an edict it did not create";
        ASSERT_FALSE(e->IsFree()) << "edict " << i << " given back twice";
        *e = edict_t{};
        e->SetFree();
    }
    void ServerCommand(const char *) override {}
    void ServerExecute() override {}
    bf_write *UserMessageBegin(IRecipientFilter *, int) override { return nullptr; }
    void MessageEnd() override {}
    int Cmd_Argc() override { return (int)g_command.size(); }
    char *Cmd_Argv(int i) override {
        return const_cast<char *>((i >= 0 && i < Cmd_Argc()) ? g_command[i].c_str() : "");
    }
    const char *Cmd_Args() override { return ""; }
    void GetGameDir(char *buffer, int length) override { snprintf(buffer, length, "/nowhere"); }
    void ClientPrintf(edict_t *, const char *) override {}
    bool IsDedicatedServer() override { return true; }

  private:
    std::string m_steamid;
};

class SimEngine : public ISimEngine {
  public:
    // Keeps a copy of the line, in the order the game wrote them.
    void Transcript(const char *line) override { g_transcript.push_back(line); }
    const char *GetClientName(const edict_t *e) override {
        int i = IndexOf(e);
        return IsClient(i) ? g_clients[i].name.c_str() : nullptr;
    }
    bool IsFakeClient(const edict_t *e) override {
        int i = IndexOf(e);
        return IsClient(i) && g_clients[i].bot;
    }
};

class Cvar : public CBaseAppSystem<ICvar> {
  public:
    void RegisterConCommandBase(ConCommandBase *) override {}
    ConVar *FindVar(const char *) override { return nullptr; }
    ConCommandBase *GetCommands() override { return nullptr; }
};

inline Engine g_engine;
inline Events g_events;
inline SimEngine g_sim;
inline Cvar g_cvar;
inline CGlobalVars g_globals{false};

// Hands out addresses of the global objects above, which the game must not delete. A name it does
// not know gives null.
inline void *EngineFactory(const char *name, int *) {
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

// A file of the build, which holds this test's executable.
inline std::string BuildPath(const std::string &rel) {
    char exe[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    // Going by the executable makes the path independent of the working directory.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string();
    return dir.substr(0, dir.rfind('/')) + "/" + rel;
}

// The library as the build stages it.
inline std::string GameLibraryPath() { return BuildPath("server/cstrike/bin/server_i486.so"); }

// ---- the fixture: the library loaded and initialised once, players joining per test ----

class GameLibrary : public testing::Test {
  protected:
    // Static, because the library is loaded once for the whole suite. What the game remembers
    // between two tests therefore has to be undone in TearDown.
    static inline void *library = nullptr;
    static inline CreateInterfaceFn factory = nullptr;
    static inline IServerGameDLL *dll = nullptr;
    static inline IServerGameClients *clients = nullptr;
    static inline IPlayerInfoManager *playerinfo = nullptr;
    static inline ISimGame *game = nullptr;

    static void SetUpTestSuite() {
        for (int i = kSlots + 1; i < kEdicts; ++i)
            g_edicts[i].m_fStateFlags = FL_EDICT_FREE;
        SpewOutputFunc([](SpewType_t, const char *text) {
            g_console += text;
            return SPEW_CONTINUE;
        });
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
        g_globals.interval_per_tick = 1.0f / 66;
        ASSERT_TRUE(dll->DLLInit(EngineFactory, nullptr, nullptr, &g_globals));
    }

    static void TearDownTestSuite() {
        if (dll)
            dll->DLLShutdown();
        if (library)
            dlclose(library);
        library = nullptr;
        dll = nullptr;
        SpewOutputFunc(nullptr);
    }

    // The map ends and everybody leaves: the game gives back every edict it took.
    void TearDown() override {
        // The count is taken right after the map ends and before anybody is disconnected, so it
        // shows what LevelShutdown itself gives back.
        dll->LevelShutdown();
        EXPECT_EQ(GameEdictsInUse(), 0) << "the map's entities outlived it";
        for (int i = 1; i <= kSlots; ++i) {
            if (g_clients[i].connected)
                Disconnect(&g_edicts[i]);
        }
        // The records are cleared after the disconnects, so that nothing said about leaving
        // players reaches the next test.
        g_events.fired.clear();
        g_transcript.clear();
        g_console.clear();
        EXPECT_EQ(g_events.live, 0) << "an event was created and never fired or freed";
    }

    edict_t *Connect(int slot, const char *name, int userid, bool bot = false) {
        // The client is entered first, so that the engine can answer with his name and userid
        // during the three calls that follow. Slot and userid are separate numbers: Connect(1,
        // "bob", 2) puts userid 2 into slot 1.
        g_clients[slot] = Client{true, name, userid, bot};
        edict_t *e = &g_edicts[slot];
        EXPECT_TRUE(clients->ClientConnect(e, name, "127.0.0.1", nullptr, 0));
        clients->ClientPutInServer(e, name);
        clients->ClientActive(e, false);
        return e;
    }

    // As the engine does it: the game's ClientDisconnect, then the edict and the client are freed.
    void Disconnect(edict_t *e) {
        // He stays marked as connected during both calls, so the game can still ask for his name
        // and userid while he leaves.
        clients->ClientDisconnect(e);
        game->ReleasePlayer(e);
        g_clients[IndexOf(e)].connected = false;
    }

    static std::string State(edict_t *e) {
        char text[1024];
        game->DescribeState(e, text, sizeof text);
        return text;
    }

    static unsigned char *Entity(edict_t *e) { return reinterpret_cast<unsigned char *>(EntityOf(e)); }
    // The edict must have an entity; neither step is checked for null.
    static CBaseEntity *EntityOf(edict_t *e) { return e->GetUnknown()->GetBaseEntity(); }

    // Runs the game count frames on, so Frames(66) is one second.
    static void Frames(int count) {
        for (int i = 0; i < count; ++i)
            dll->GameFrame(true);
    }

    // Resolves "Class/member/member..." the way the plug-in does.
    static int FindNetProp(const char *path) {
        std::vector<std::string> parts;
        std::string rest = path;
        // Cuts at each slash and leaves the last part in rest, so "A/b/c" becomes A, b and c.
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1))
            parts.push_back(rest.substr(0, slash));
        parts.push_back(rest);
        for (ServerClass *c = dll->GetAllServerClasses(); c; c = c->m_pNext) {
            if (parts[0] != c->GetName())
                continue;
            SendTable *table = c->m_pTable;
            for (size_t i = 1; i < parts.size() && table; ++i) {
                SendProp *found = nullptr;
                // Runs to the end of the table, so the last property of that name wins if there
                // are several.
                for (int p = 0; p < table->GetNumProps(); ++p) {
                    if (parts[i] == table->GetProp(p)->GetName())
                        found = table->GetProp(p);
                }
                // Gives up on this class only; the search goes on with the next, and -1 is the
                // answer when none is left. A path that names just a class also ends there.
                if (!found)
                    break;
                // This is the offset within the table that holds the last property; those of the
                // tables on the way are not added.
                if (i + 1 == parts.size())
                    return found->GetOffset();
                table = found->GetDataTable();
            }
        }
        return -1;
    }

    template <typename T> static T ReadAt(edict_t *e, int offset) {
        return ReadEntity<T>(EntityOf(e), offset);
    }
    // offset counts bytes from the start of the entity. Copying the bytes works for any alignment,
    // but T must be a type that can be copied that way, and the offset has to lie inside the
    // entity.
    template <typename T> static T ReadEntity(const CBaseEntity *entity, int offset) {
        T value;
        memcpy(&value, reinterpret_cast<const unsigned char *>(entity) + offset, sizeof value);
        return value;
    }
};

} // namespace gamelib
