/*
 * Tests the plug-in object g_HAVLOKPlugin in two layers: first the lookups and identity answers
 * that need no server, then whole load, map and unload cycles against fake host interfaces. Load
 * asks FakeHost for its factories, and both answer from g_interfaces, so a test adds or erases map
 * entries before Load to choose what the plug-in finds. The fake hook manager and event manager
 * record what is installed and removed but call nothing back, so the tests call LevelInit,
 * ServerActivate, GameFrame and the rest directly. The plug-in and its interface pointers are
 * globals shared by the tests, which is why each loaded cycle has to end in an Unload before the
 * fakes are destroyed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../sim/engine/alloc_counter.h"
#include "fixture_engine.h"
#include "havlok_build_id.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "inert_host_api.h"
#include "serverplugin_havlok.h"
#include "temp_dir.h"

namespace {

using fixture::EngineFixture;

// ---- InterfaceSearch ----

std::set<std::string> g_offered;
// The factory is a plain function pointer with no place for state, so what it offers and what it
// was asked live in globals, which a test has to reset before each search.
std::vector<std::string> g_asked;

// Logs every request before answering. The address of g_offered is just a convenient non-null
// value; the tests check the result against null and never use it as an interface.
void *offering_factory(const char *name, int *) {
    g_asked.push_back(name);
    return g_offered.count(name) ? (void *)&g_offered : nullptr;
}

// The search asks for the exact name first, then replaces a three-digit ending with 000, 001 and
// so on up to 999. A name without such an ending gets the digits appended. It stops at the first
// name that is offered.
TEST(InterfaceSearch, ExactNameThenEveryVersionLowestFirst) {
    struct Case {
        std::set<std::string> offered;
        const char *name;
        bool found;
        std::string last_asked;
        // The number of requests includes the exact name. With 022 and 023 offered and 021 wanted,
        // the search asks for 021, then for 000 to 022, which is 1 + 23 requests, and never
        // reaches 023. A search that finds nothing costs 1 + 1000.
        size_t asked;
    } cases[] = {
        {{"VEngineServer021"}, "VEngineServer021", true, "VEngineServer021", 1},
        {{"VEngineServer022", "VEngineServer023"}, "VEngineServer021", true, "VEngineServer022", 1 + 23},
        {{"VEngineServer000"}, "VEngineServer021", true, "VEngineServer000", 2},
        {{"Thing000"}, "Thing", true, "Thing000", 2}, // no version: the numbers follow the whole name
        {{"Ab12000"}, "Ab12", true, "Ab12000", 2},    // two digits are not a version
        {{}, "Missing001", false, "Missing999", 1 + 1000},
        {{"X"}, "123", false, "123999", 1001}, // three characters only: kept whole
    };
    for (const Case &c : cases) {
        g_offered = c.offered;
        g_asked.clear();
        // Read after g_asked is cleared and compared after the search, so whatever the counter
        // tracks must be back at the same level whether the name was found or not.
        long live = AllocationCounter::Installed().Live();
        // The marker shows that a failed search leaves the caller's string alone instead of
        // emptying it or storing the last name tried.
        std::string taken = "untouched";
        void *found = CPluginHAVLOK::InterfaceSearch(offering_factory, c.name, &taken);
        EXPECT_EQ(found != nullptr, c.found) << c.name;
        // The name it was found under: the one asked last.
        EXPECT_EQ(taken, c.found ? c.last_asked : "untouched") << c.name;
        EXPECT_EQ(g_asked.size(), c.asked) << c.name;
        EXPECT_EQ(g_asked.back(), c.last_asked) << c.name;
        EXPECT_EQ(AllocationCounter::Installed().Live(), live) << c.name;
    }
    // A null name must give null rather than be read as a string. The call also leaves out the
    // third argument, so a caller need not ask for the name found.
    EXPECT_EQ(CPluginHAVLOK::InterfaceSearch(offering_factory, nullptr), nullptr);
}

TEST(CreateInterface, AnswersOnlyTheExactPluginName) {
    // The cast matters because the plug-in class is also an IGameEventListener2: a base's address
    // may differ from the object's, and the host will use the returned untyped pointer as an
    // ISmmPlugin.
    EXPECT_EQ(CreateInterface("ISmmPlugin", nullptr), static_cast<ISmmPlugin *>(&g_HAVLOKPlugin));
    int code = 42;
    // A longer name, another case, a shorter name and an empty one: a prefix match or a comparison
    // that ignores case would let one of the first three through.
    for (const char *name : {"ISmmPlugin2", "ismmplugin", "ISmmPlugi", ""})
        EXPECT_EQ(CreateInterface(name, &code), nullptr) << name;
    EXPECT_EQ(CreateInterface(nullptr, nullptr), nullptr);
    // Still 42 after four refused names, so a refusal is reported by the null result alone and the
    // return code is not written.
    EXPECT_EQ(code, 42);
}

TEST(Identity, Answers) {
    EXPECT_STREQ(g_HAVLOKPlugin.GetName(), "HAVLOK");
    EXPECT_STREQ(g_HAVLOKPlugin.GetVersion(), "1.0.5 Linux");
    EXPECT_STREQ(g_HAVLOKPlugin.GetDescription(), "HAVLOK v1.0.5 Linux");
    EXPECT_STREQ(g_HAVLOKPlugin.GetAuthor(), "HAVLOK Team");
    EXPECT_STREQ(g_HAVLOKPlugin.GetLogTag(), "HAVLOK");
    // The compiler's date of the build, as "Mmm dd yyyy"; not compared with this file's own, which a
    // build across midnight compiles a day later.
    const std::string date = g_HAVLOKPlugin.GetDate();
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The bounds check lets the lambda be asked about any index, even when the date is shorter
    // than expected.
    auto digit = [&](size_t i) { return i < date.size() && date[i] >= '0' && date[i] <= '9'; };
    // Every month starts at a multiple of three in the joined string. A find alone would also
    // accept "anF", at position 1, which the remainder test rejects.
    const size_t month = months.find(date.substr(0, 3));
    // The length is tested first, so the direct indexing after it stays in range. A day below ten
    // has a space at index 4 instead of a digit.
    EXPECT_TRUE(date.size() == 11 && month != std::string::npos && month % 3 == 0 && date[3] == ' ' &&
                (date[4] == ' ' || digit(4)) && digit(5) && date[6] == ' ' && digit(7) && digit(8) && digit(9) &&
                digit(10))
        << date;
    EXPECT_EQ(g_HAVLOKPlugin.GetApiVersion(), 9);
    EXPECT_TRUE(g_HAVLOKPlugin.Pause(nullptr, 0));
    EXPECT_TRUE(g_HAVLOKPlugin.Unpause(nullptr, 0));
}

// ---- the plug-in under a fake host ----

struct Hook {
    void *iface;
    int slot;
    std::string name;
    bool post;
    // Used to compare whole lists of hooks. The name is held as a std::string, so it is compared
    // by its text and not by the address of the literal.
    bool operator==(const Hook &o) const {
        return iface == o.iface && slot == o.slot && name == o.name && post == o.post;
    }
};

// Stands in for SourceHook by keeping a record. Entry i of added and entry i of handlers belong
// together, so neither list is ever shortened: a removal clears the handler and copies the hook to
// removed. That keeps the indexes aligned and leaves the full install order for the tests to
// compare. The manager owns the handlers it was given.
class FakeHookManager : public SourceHook::ISourceHook {
  public:
    std::vector<Hook> added;
    std::vector<Hook> removed;
    std::vector<SourceHook::ISHDelegate *> handlers;
    META_RES status = MRES_IGNORED;
    // Needed beside status because MRES_IGNORED is also the starting value: without the flag, a
    // handler that never set a result would look the same as one that set MRES_IGNORED.
    bool status_set = false;

    // Frees the handlers that were never removed. Those already freed by RemoveHook are null here,
    // so none is deleted twice.
    ~FakeHookManager() {
        for (SourceHook::ISHDelegate *handler : handlers) {
            if (handler)
                handler->DeleteThis();
        }
    }
    bool AddHook(SourceHook::Plugin, void *iface, int slot, const char *name, SourceHook::ISHDelegate *handler,
                 bool post) override {
        added.push_back({iface, slot, name, post});
        handlers.push_back(handler);
        return true;
    }
    // The handler passed in may be a different object from the stored one, so they are matched
    // with IsEqual. The stored one is deleted and the caller's is left to the caller. A null entry
    // is one already removed; skipping it makes a second removal of the same hook return false.
    bool RemoveHook(SourceHook::Plugin, void *iface, int slot, SourceHook::ISHDelegate *handler,
                    bool post) override {
        for (size_t i = 0; i < added.size(); ++i) {
            const Hook &hook = added[i];
            if (hook.iface == iface && hook.slot == slot && hook.post == post && handlers[i] &&
                handlers[i]->IsEqual(handler)) {
                handlers[i]->DeleteThis();
                handlers[i] = nullptr;
                removed.push_back(hook);
                return true;
            }
        }
        return false;
    }
    void SetRes(META_RES res) override {
        status = res;
        status_set = true;
    }
    META_RES GetStatus() override { return status; }
};

class FakeEvents : public IGameEventManager2 {
  public:
    std::vector<std::string> listening;
    int removals = 0;
    bool AddListener(IGameEventListener2 *listener, const char *name, bool server_side) override {
        EXPECT_EQ(listener, static_cast<IGameEventListener2 *>(&g_HAVLOKPlugin));
        EXPECT_TRUE(server_side);
        listening.push_back(name);
        return true;
    }
    bool FindListener(IGameEventListener2 *, const char *) override { return false; }
    // Counts the call even when nothing is listening, which lets a test see a repeated removal
    // that the empty list alone would not show.
    void RemoveListener(IGameEventListener2 *) override {
        listening.clear();
        ++removals;
    }
    IGameEvent *CreateEvent(const char *, bool) override { return nullptr; }
    bool FireEvent(IGameEvent *, bool) override { return false; }
    void FreeEvent(IGameEvent *) override {}
};

// The object matters as the target the client hooks are installed on. Its methods do nothing
// because the tests call the plug-in's own handlers.
class FakeClients : public IServerGameClients {
  public:
    bool ClientConnect(edict_t *, const char *, const char *, char *, int) override { return true; }
    void ClientActive(edict_t *, bool) override {}
    void ClientDisconnect(edict_t *) override {}
    void ClientPutInServer(edict_t *, const char *) override {}
    void ClientCommand(edict_t *) override {}
    void SetCommandClient(int) override {}
    void ClientSettingsChanged(edict_t *) override {}
    void ClientEarPosition(edict_t *, Vector *) override {}
};

// What the fake factories answer, by interface name.
std::map<std::string, void *> g_interfaces;

// Serves as both the engine and the server factory, so one map decides every lookup. An unknown
// name gives null, which sends the plug-in on to the numbered versions.
void *fake_factory(const char *name, int *) {
    auto found = g_interfaces.find(name);
    return found == g_interfaces.end() ? nullptr : found->second;
}

class FakeHost : public InertHostApi {
  public:
    FakeHookManager hooks;
    CGlobalVars *globals = nullptr;
    CreateInterfaceFn engineFactory(bool) override { return fake_factory; }
    CreateInterfaceFn serverFactory(bool) override { return fake_factory; }
    CGlobalVars *pGlobals() override { return globals; }
    void *MetaFactory(const char *name, int *, PluginId *) override {
        return std::string(name) == "ISourceHook" ? &hooks : nullptr;
    }
};

// Builds a complete set of interfaces for each test and takes the plug-in down afterwards. The
// loaded flag follows the last Load or Unload made through the helpers, so tests should use those
// and not call the plug-in's Load and Unload themselves.
class Lifecycle : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        host.globals = &server.globals;
        // Static, so its address stays valid for as long as the plug-in may hold it. It is never a
        // real interface: a code path that called a method through one of these pointers would
        // crash.
        static char opaque; // interfaces the plug-in only holds
        // The map stores untyped pointers, so each cast must name the exact interface the plug-in
        // will read back. The server object implements several of them, and each base may sit at
        // its own address.
        g_interfaces = {
            {"VEngineServer021", static_cast<IVEngineServer *>(&server)},
            {"VFileSystem017", static_cast<IFileSystem *>(&server)},
            {"PlayerInfoManager002", static_cast<IPlayerInfoManager *>(&server)},
            {"GAMEEVENTSMANAGER002", static_cast<IGameEventManager2 *>(&events)},
            {"ISERVERPLUGINHELPERS001", &opaque},
            {"EngineTraceServer003", &opaque},
            {"VEngineRandom001", &opaque},
            {"ServerGameDLL006", static_cast<IServerGameDLL *>(&server)},
            {"ServerGameClients003", static_cast<IServerGameClients *>(&clients)},
            {"ServerGameEnts001", &opaque},
            {"IEffects001", &opaque},
            {"VModelInfoServer001", &opaque},
            {"SpatialPartition001", &opaque},
            {"VoiceServer001", &opaque},
            {"VEngineCache001", &opaque},
            {"StaticPropMgrServer002", &opaque},
            {"VSoundEmitter002", &opaque},
            {"BotManager001", &opaque},
            {"VEngineServerStringTable001", &opaque},
            // no "IEngineSoundServer003" and no "VEngineCvar003"
        };
    }
    // The plug-in is unloaded first, while the host, events and clients it points to still exist.
    // The globals are then cleared so that the next test does not start with pointers into this
    // fixture, and the base fixture goes last.
    void TearDown() override {
        if (loaded)
            g_HAVLOKPlugin.Unload(nullptr, 0);
        g_SHPtr = nullptr;
        s_gameeventmanager = nullptr;
        s_serverclients = nullptr;
        EngineFixture::TearDown();
    }
    bool Load() {
        // The 7 is an arbitrary plug-in id that must turn up again in g_PLID. A failed load leaves
        // loaded false, so TearDown does not unload a plug-in that never started.
        loaded = g_HAVLOKPlugin.Load(7, &host, nullptr, 0, false);
        return loaded;
    }
    bool Unload() {
        // Cleared before the call so that TearDown does not unload a second time.
        loaded = false;
        return g_HAVLOKPlugin.Unload(nullptr, 0);
    }
    // The order is that of a real map start: LevelInit registers the event listeners, and
    // ServerActivate follows once the map is up.
    void StartMap() {
        g_HAVLOKPlugin.LevelInit("de_dust2", "", "", "", false, false);
        g_HAVLOKPlugin.ServerActivate(nullptr, 0, fixture::kMaxClients);
    }

    FakeHost host;
    FakeEvents events;
    FakeClients clients;
    bool loaded = false;
};

// VtableIndex takes the slot from the member pointer, so the list follows the interface
// declarations instead of fixed numbers. The last field is true for a hook that runs after the
// game's own function. The order counts, since the vectors are compared element by element.
const std::vector<Hook> expected_hooks(void *dll, void *clients) {
    using namespace SourceHook;
    return {
        {dll, VtableIndex(&IServerGameDLL::LevelInit), "IServerGameDLL::LevelInit", true},
        {dll, VtableIndex(&IServerGameDLL::ServerActivate), "IServerGameDLL::ServerActivate", true},
        {dll, VtableIndex(&IServerGameDLL::GameFrame), "IServerGameDLL::GameFrame", true},
        {dll, VtableIndex(&IServerGameDLL::LevelShutdown), "IServerGameDLL::LevelShutdown", false},
        {clients, VtableIndex(&IServerGameClients::ClientConnect), "IServerGameClients::ClientConnect", false},
        {clients, VtableIndex(&IServerGameClients::ClientActive), "IServerGameClients::ClientActive", false},
        {clients, VtableIndex(&IServerGameClients::ClientPutInServer), "IServerGameClients::ClientPutInServer", true},
        {clients, VtableIndex(&IServerGameClients::SetCommandClient), "IServerGameClients::SetCommandClient", true},
        {clients, VtableIndex(&IServerGameClients::ClientSettingsChanged), "IServerGameClients::ClientSettingsChanged", true},
        {clients, VtableIndex(&IServerGameClients::ClientDisconnect), "IServerGameClients::ClientDisconnect", true},
        {clients, VtableIndex(&IServerGameClients::ClientCommand), "IServerGameClients::ClientCommand", false},
    };
}

TEST_F(Lifecycle, LoadFindsTheInterfacesAndInstallsTheElevenHooks) {
    ASSERT_TRUE(Load());
    EXPECT_EQ(s_engine, static_cast<IVEngineServer *>(&server));
    EXPECT_EQ(s_serverclients, &clients);
    EXPECT_EQ(s_globals, &server.globals);
    EXPECT_EQ(g_SMAPI, &host);
    EXPECT_EQ(g_PLAPI, static_cast<ISmmPlugin *>(&g_HAVLOKPlugin));
    EXPECT_EQ(g_PLID, 7);
    // A null here beside a successful load shows that the sound interface is optional; the list
    // below expects a warning for it.
    EXPECT_EQ(s_esounds, nullptr);
    // The whole list is compared, so an extra message, a lost one or a change of order during the
    // load fails the test.
    EXPECT_EQ(server.commands,
              (std::vector<std::string>{
                  // Which build loaded, on a line of its own.
                  std::string("echo \"HAVLOK Version: " HAVLOK_VERSION ", build ") + HAVLOK_BUILD_ID + "\"\n",
                  "echo \"HAVLOK Warning: Unable to find an interface for s_esounds, ignoring\"\n",
                  "echo \"HAVLOK Warning: Unable to find an interface for s_cvar, ignoring\"\n",
                  "echo \"HAVLOK Warning: No file variable database located at "
                  "'/nonexistent/cstrike/cfg/havlok/filevars.txt', using default values\"\n",
                  // The fixture's game directory does not exist, so neither can the files or the database.
                  "echo \"HAVLOK Warning: Could not write '/nonexistent/cstrike/cfg/havlok/filevars.txt': No such "
                  "file or directory\"\n",
                  "echo \"HAVLOK Database Error: Failed to open database 'havlok.db'\"\n",
                  "echo \"HAVLOK Warning: The database /nonexistent/cstrike/cfg/havlok/havlok.db could not be set "
                  "up: it is tried again at every map change and at rpg_db_write, and the players are saved once "
                  "it is\"\n",
                  // Once the settings exist.
                  "echo \"HAVLOK Warning: Could not write '/nonexistent/cstrike/cfg/havlok.cfg': No such file or "
                  "directory\"\n"}));
    EXPECT_EQ(host.hooks.added, expected_hooks(static_cast<IServerGameDLL *>(&server), &clients));
    EXPECT_TRUE(MathLib_IsInitialized());
}

// A file that cannot be opened reads as an empty string, so callers that compare two files must
// first check that they are not empty. Binary mode keeps the comparison byte for byte.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A server on which the archive was unpacked has neither file: the first load writes both exactly
// as the build does, in time for the first map's server.cfg; the next load reads them and writes
// nothing, and never changes one an administrator has edited.
TEST_F(Lifecycle, TheFirstLoadWritesTheSettingsAndFileVariablesAndLaterOnesLeaveThemAlone) {
    // A local of the test body, so it is destroyed before TearDown runs; the test therefore has to
    // unload the plug-in itself at its end.
    fixture::TempDir game;
    game.Mkdir("cstrike/cfg/havlok"); // the engine's file system makes it; the fixture's does not
    // Must be set before Load, which derives the paths of both files from it.
    server.game_dir = game.path() + "/cstrike";
    const std::string settings = server.game_dir + "/cfg/havlok.cfg";
    const std::string file_vars = server.game_dir + "/cfg/havlok/filevars.txt";

    ASSERT_TRUE(Load());
    auto said = [&](const std::string &text) {
        for (const std::string &command : server.commands) {
            if (command.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(said("HAVLOK Warning: No file variable database located at '" + file_vars + "'"));
    EXPECT_TRUE(said("HAVLOK Notice: Wrote '" + file_vars + "'"));
    EXPECT_TRUE(said("HAVLOK Notice: No settings file at '" + settings + "'"));
    // Without these two checks, an unreadable generated file and an unwritten one would both read
    // as empty and compare equal.
    ASSERT_FALSE(read_file(HAVLOK_GENERATED_CFG).empty());
    ASSERT_FALSE(read_file(HAVLOK_GENERATED_FILEVARS).empty());
    EXPECT_EQ(read_file(settings), read_file(HAVLOK_GENERATED_CFG));
    EXPECT_EQ(read_file(file_vars), read_file(HAVLOK_GENERATED_FILEVARS));

    ASSERT_TRUE(Unload());
    const std::string edited_settings = "havlok_exp_kill \"99\"\n";
    const std::string edited_file_vars = read_file(file_vars) + "// mine\n";
    game.Write("cstrike/cfg/havlok.cfg", edited_settings);
    game.Write("cstrike/cfg/havlok/filevars.txt", edited_file_vars);
    // Drops the first load's messages, which name both files, so that the checks below see what
    // the second load said.
    server.commands.clear();
    ASSERT_TRUE(Load());
    EXPECT_FALSE(said("filevars.txt"));
    EXPECT_FALSE(said("havlok.cfg"));
    EXPECT_EQ(read_file(settings), edited_settings);
    EXPECT_EQ(read_file(file_vars), edited_file_vars);
    EXPECT_TRUE(Unload()); // while its folder is still there
}

TEST_F(Lifecycle, AnotherVersionOfAnInterfaceIsFoundToo) {
    // The entry is copied before the old name is erased. The search then fails on 021 and goes
    // from 000 up to 022, where it finds the same server object.
    g_interfaces["VEngineServer022"] = g_interfaces["VEngineServer021"];
    g_interfaces.erase("VEngineServer021");
    ASSERT_TRUE(Load());
    EXPECT_EQ(s_engine, static_cast<IVEngineServer *>(&server));
}

// Two mandatory interfaces are taken away in turn. Without the engine there is nothing to run an
// echo command, so that message is looked for with ConsoleHas; once the engine is back, the
// failure for the game interface arrives among the server's commands. In both cases no hook may
// have been installed.
TEST_F(Lifecycle, WithoutAMandatoryInterfaceNothingStarts) {
    g_interfaces.erase("VEngineServer021");
    EXPECT_FALSE(Load());
    EXPECT_TRUE(ConsoleHas("HAVLOK Error: Failed to load an interface for s_engine\n"));
    EXPECT_TRUE(host.hooks.added.empty());

    g_interfaces["VEngineServer021"] = static_cast<IVEngineServer *>(&server);
    g_interfaces.erase("ServerGameDLL006");
    EXPECT_FALSE(Load());
    // Stops the test before end()[-2] could reach in front of a list with fewer than two entries.
    ASSERT_GE(server.commands.size(), 2u);
    EXPECT_EQ(server.commands.end()[-2],
              "echo \"HAVLOK Error: Failed to load an interface for s_gamedll\"\n");
    EXPECT_EQ(server.commands.back(), "echo \"HAVLOK Error: Looked for ServerGameDLL006, then for "
                                      "ServerGameDLL000 to ServerGameDLL999\"\n");
    EXPECT_TRUE(host.hooks.added.empty());
}

TEST_F(Lifecycle, MapStartListensToTheEighteenEvents) {
    ASSERT_TRUE(Load());
    // Reset so that the flag checked below can only come from this LevelInit call.
    host.hooks.status_set = false;
    EXPECT_TRUE(g_HAVLOKPlugin.LevelInit("de_dust2", "", "", "", false, false));
    EXPECT_TRUE(host.hooks.status_set);
    EXPECT_EQ(host.hooks.status, MRES_IGNORED);
    EXPECT_EQ(events.listening,
              (std::vector<std::string>{"player_footstep", "player_hurt", "player_jump", "item_pickup",
                                        "hegrenade_detonate", "flashbang_detonate", "smokegrenade_detonate",
                                        "player_spawn", "player_death", "player_say", "round_start",
                                        "round_end", "bomb_planted", "bomb_defused", "bomb_exploded",
                                        "hostage_rescued", "vip_escaped", "player_team"}));
}

TEST_F(Lifecycle, MapActivationWithoutSoundsWarnsAndPrecachesTheSprites) {
    ASSERT_TRUE(Load());
    // Load has already issued its own warnings; clearing them makes the indexes below count from
    // the map start.
    server.commands.clear();
    StartMap();
    ASSERT_EQ(server.commands.size(), 11u);
    // rfind with position 0 can match nowhere but at the start, so this is a test for a prefix. It
    // leaves out the part of the message that depends on the path or the system.
    EXPECT_EQ(server.commands[0].rfind("echo \"HAVLOK Warning: No engine sound", 0), 0u);
    // The fixture's game directory has no language folder and no game library, and its game no
    // server classes.
    EXPECT_EQ(server.commands[1].rfind("echo \"HAVLOK Warning: Error when loading languages from: ", 0), 0u);
    EXPECT_EQ(server.commands[2].rfind("echo \"HAVLOK Error: dlopen() failed with error: '", 0), 0u);
    // Commands 3 to 8 are six lines, one for each network property not found; the first and the
    // last are checked by name.
    EXPECT_EQ(server.commands[3], "echo \"HAVLOK Error: Unable to find m_iHealth network property\"\n");
    EXPECT_EQ(server.commands[8], "echo \"HAVLOK Error: Unable to find m_fFlags network property\"\n");
    // The database that could not be made at the load is tried again at every map start.
    EXPECT_EQ(server.commands[9], "echo \"HAVLOK Database Error: Failed to open database 'havlok.db'\"\n");
    EXPECT_EQ(server.commands[10].rfind("echo \"HAVLOK Warning: The database ", 0), 0u);
    EXPECT_EQ(server.precached_models,
              (std::vector<std::string>{"sprites/lgtning.vmt", "sprites/combineball_trail_red_1.vmt"}));
    // The indexes follow the order of precaching, so swapping the two precache calls would swap
    // these values as well.
    EXPECT_EQ(beamring_sprite, 1);
    EXPECT_EQ(redtrail_sprite, 2);
}

TEST_F(Lifecycle, PlayersAreGreetedOnlyWhileAMapIsActive) {
    ASSERT_TRUE(Load());
    int alice = server.Connect("Alice", "STEAM_0:0:2", 2);
    g_HAVLOKPlugin.ClientActive(&server.edicts[alice], false); // loaded mid-map: no table yet
    EXPECT_TRUE(server.messages.empty());

    StartMap();
    g_HAVLOKPlugin.ClientActive(&server.edicts[alice], false);
    ASSERT_EQ(server.messages.size(), 2u);
    EXPECT_EQ(server.messages[0].recipients, (std::vector<int>{alice}));
    // A hex escape takes in every hex digit after it. The text here goes on with T, h and a
    // bracket, so each escape ends where it should; text starting with a digit or a letter from a
    // to f would need the literal split.
    EXPECT_EQ(server.messages[0].text_after_byte(),
              "\x01This server is running HAVLOK v1.0.5 Linux (\x04http://havlok.example.org/\x01).\n");
    // The second line is in the player's language.
    EXPECT_EQ(server.messages[1].recipients, (std::vector<int>{alice}));
    EXPECT_EQ(server.messages[1].text_after_byte(), "Type \"rpgmenu\" to bring up your options.\n");

    CRPG_GlobalSettings::enable = false;
    g_HAVLOKPlugin.ClientActive(&server.edicts[alice], false);
    // Restored at once because the setting is global and would otherwise stay off for later tests.
    // The count below remains 2, so the disabled plug-in sent nothing.
    CRPG_GlobalSettings::enable = true;
    EXPECT_EQ(server.messages.size(), 2u);
}

// The timer takes a plain function, so the count is a global and each test that reads it sets it
// to zero first.
int g_timer_runs = 0;
void count_run(intptr_t *, int) { ++g_timer_runs; }

TEST_F(Lifecycle, FramesRunTheTimersFromLoadOn) {
    ASSERT_TRUE(Load());
    g_timer_runs = 0;
    CRPG_Timer::AddTimer(0.5f, 0, count_run, 0);
    // Moves the clock well past the 0.5 interval. One frame must run the timer a single time, not
    // once for each interval that fits into the elapsed time.
    server.globals.curtime = 2.0f;
    g_HAVLOKPlugin.GameFrame(true); // before any map
    EXPECT_EQ(g_timer_runs, 1);
}

TEST_F(Lifecycle, MapEndAndUnloadReleaseOnceAndLeaveNothingBehind) {
    ASSERT_TRUE(Load());
    StartMap();
    g_HAVLOKPlugin.LevelShutdown();
    g_HAVLOKPlugin.LevelShutdown(); // a second map end only removes the listener again
    EXPECT_EQ(events.removals, 2);

    StartMap();
    // Left pending on purpose, so that the unload has a timer to release when ll_count is checked.
    CRPG_Timer::AddTimer(1.0f, 0, count_run, 0);
    // Proves that the map start registered listeners; otherwise the empty list after the unload
    // would show nothing.
    ASSERT_FALSE(events.listening.empty());
    EXPECT_TRUE(Unload()); // during a map
    EXPECT_TRUE(events.listening.empty());
    EXPECT_EQ(CRPG_Timer::ll_count, 0u);
    // Equal lists mean that every installed hook was removed exactly once, and in the order of
    // installation.
    EXPECT_EQ(host.hooks.removed, host.hooks.added);
    EXPECT_EQ(CRPG_Utils::dlog_fptr, nullptr); // the debug log is closed
    // Puts an open file back in place of the closed log before the plug-in is used again.
    CRPG_Utils::dlog_fptr = tmpfile();

    int alice = server.Connect("Alice", "STEAM_0:0:2", 2);
    EXPECT_TRUE(Load()); // a second load in the same process starts like the first
    // No map has started since the second load, so a greeting here would mean that the map state
    // of the first load had survived the unload.
    g_HAVLOKPlugin.ClientActive(&server.edicts[alice], false);
    EXPECT_TRUE(server.messages.empty());
}

} // namespace
