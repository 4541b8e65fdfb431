/*
 * Runs a simulated game server around a real game library and its plug-ins. Start loads the
 * library, exchanges interfaces with it through name-based factories, initialises it and then
 * loads the plug-ins; Shutdown undoes this in reverse. Between the two, maps, frames, player
 * connections and client commands reach the game through CallHooked, which gives the hooks their
 * part in the call. The engine side shares one set of clients, edicts, globals and console, and
 * the console is drained after steps that may leave work in it. Start must have succeeded before a
 * map, a frame or a player is asked for, since those calls use the game interfaces unchecked.
 */
#include "server.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <thread>

#include "frame_schedule.h"
#include "host/plugin_entries.h"
#include "opaque_services.h"
#include "text_escape.h"

using namespace SourceHook;

// The factories and the cvar callback are plain functions without a context argument, so they find
// the server through this pointer. The server built last holds it.
Server *Server::s_running = nullptr;

// The hooks come from the options when the caller supplies them, otherwise from the server's own
// m_hooks; m_host_hooks hides the difference from the rest of the code.
Server::Server(const ServerOptions &options)
    : m_options(options), m_game_dir(options.root + "/cstrike"), m_transcript(options.transcript),
      m_edicts(options.maxplayers), m_clients(options.maxplayers),
      m_registry(m_transcript, options.console.cvar, options.console.head),
      m_console(m_registry, m_transcript, m_game_dir), m_messages(m_transcript, m_clients),
      m_engine(m_edicts, m_clients, m_console, m_messages, m_transcript, m_game_dir),
      m_sound(m_transcript, m_clients), m_files(m_game_dir),
      m_helpers(m_transcript, m_clients, m_edicts, m_engine, m_registry),
      m_bridge(m_transcript, m_clients, m_edicts), m_host_hooks(options.hooks ? *options.hooks : m_hooks),
      m_globals(false),
      m_sv_cheats("sv_cheats", "0", FCVAR_NOTIFY, "Allow cheats on server", &Server::CheatsChanged) {
    s_running = this;
    m_transcript.CaptureTier0();
    m_registry.RegisterConCommandBase(&m_sv_cheats);
    m_messages.SetShowChunks(options.show_chunks);
    if (options.profile) {
        m_host_hooks.SetProfile(&m_profile);
        // Captures this, so the console and the event manager can ask at any later time whether an
        // object lies in a plug-in, including plug-ins added after this point.
        auto plugin_owns = [this](const void *object) { return PluginOwns(object); };
        m_console.SetProfile(&m_profile, plugin_owns);
        m_events.SetProfile(&m_profile, plugin_owns);
    }

    m_globals.maxClients = options.maxplayers;
    m_globals.interval_per_tick = 1.0f / (float)options.tickrate;
    // The clock starts at one second, the same base AdvanceTick counts from, so tick 0 and the
    // first frame fit together.
    m_globals.curtime = 1.0f;
    m_globals.realtime = 1.0f;
}

Server::~Server() {
    // Comes first because the game and the plug-ins still use the registry and s_running while
    // they shut down.
    Shutdown();
    // The variable is a member of this object, so it must leave the registry before its storage
    // goes.
    m_registry.Unlink(&m_sv_cheats);
    if (s_running == this)
        s_running = nullptr;
}

// Matches the exact version string. Each result is cast to its interface before it becomes void *,
// because the caller casts it straight back to that type and a class with several bases can have a
// different address for each.
void *Server::EngineInterface(const char *name) {
    if (!name)
        return nullptr;
    if (strcmp(name, INTERFACEVERSION_VENGINESERVER) == 0)
        return static_cast<IVEngineServer *>(&m_engine);
    if (strcmp(name, INTERFACEVERSION_GAMEEVENTSMANAGER2) == 0)
        return static_cast<IGameEventManager2 *>(&m_events);
    if (strcmp(name, IENGINESOUND_SERVER_INTERFACE_VERSION) == 0)
        return static_cast<IEngineSound *>(&m_sound);
    if (strcmp(name, VENGINE_CVAR_INTERFACE_VERSION) == 0)
        return m_registry.Interface();
    if (strcmp(name, FILESYSTEM_INTERFACE_VERSION) == 0)
        return static_cast<IFileSystem *>(&m_files);
    if (strcmp(name, INTERFACEVERSION_ISERVERPLUGINHELPERS) == 0)
        return static_cast<IServerPluginHelpers *>(&m_helpers);
    if (strcmp(name, SIMENGINE_INTERFACE_VERSION) == 0)
        return static_cast<ISimEngine *>(&m_bridge);
    return OpaqueService(name);
}

// Handed to the game library as its engine, physics and file system factory alike, so one lookup
// answers all three. The return code is optional and follows the pointer: null means IFACE_FAILED.
void *Server::EngineFactoryFn(const char *name, int *return_code) {
    void *iface = s_running ? s_running->EngineInterface(name) : nullptr;
    if (return_code)
        *return_code = iface ? IFACE_OK : IFACE_FAILED;
    return iface;
}

void *Server::PluginEngineFactoryFn(const char *name, int *return_code) {
    if (!s_running) {
        if (return_code)
            *return_code = IFACE_FAILED;
        return nullptr;
    }
    // A plug-in's request passes through the configured rules with the real factory beside it,
    // while the game library calls EngineFactoryFn directly and is untouched by them.
    return s_running->m_options.rules.Lookup(&EngineFactoryFn, name, return_code);
}

void *Server::PluginServerFactoryFn(const char *name, int *return_code) {
    if (!s_running) {
        if (return_code)
            *return_code = IFACE_FAILED;
        return nullptr;
    }
    return s_running->m_options.rules.Lookup(s_running->m_game_factory, name, return_code);
}

// The comparison is of text, not of numbers: setting "0" over "0" prints nothing, but "1.0" over
// "1" counts as a change.
void Server::CheatsChanged(ConVar *var, const char *old_value) {
    // A change of a notify variable is announced, as the real server tells its players.
    if (s_running && var->IsBitSet(FCVAR_NOTIFY) && strcmp(old_value, var->GetString()) != 0)
        s_running->m_transcript.ConsolePrintf("Server cvar \"%s\" changed to %s\n", var->GetName(),
                                              var->GetString());
}

// A false return leaves in place whatever was already loaded; Shutdown releases it, and skips the
// game's own shutdown because m_game_initialised is still false.
bool Server::Start(std::string &why) {
    std::string file = m_options.gamelib.empty() ? m_game_dir + "/bin/server_i486.so" : m_options.gamelib;
    // RTLD_NOW makes an unresolved symbol fail here with a message instead of at its first call,
    // and RTLD_LOCAL keeps the game's symbols out of the lookups of libraries loaded later.
    m_game_library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_game_library) {
        const char *error = dlerror();
        why = "cannot load the game library: " + std::string(error ? error : file);
        return false;
    }
    m_game_factory = reinterpret_cast<CreateInterfaceFn>(dlsym(m_game_library, "CreateInterface"));
    if (!m_game_factory) {
        why = "the game library " + file + " exports no CreateInterface";
        return false;
    }
    m_gamedll = static_cast<IServerGameDLL *>(m_game_factory(INTERFACEVERSION_SERVERGAMEDLL, nullptr));
    m_gameclients =
        static_cast<IServerGameClients *>(m_game_factory(INTERFACEVERSION_SERVERGAMECLIENTS, nullptr));
    // Optional, unlike the two interfaces above: a library without it still starts, so every use
    // of m_game in this file must allow for null.
    m_game = static_cast<ISimGame *>(m_game_factory(SIMGAME_INTERFACE_VERSION, nullptr));
    if (!m_gamedll || !m_gameclients) {
        why = "the game library " + file + " offers no " +
              (m_gamedll ? INTERFACEVERSION_SERVERGAMECLIENTS : INTERFACEVERSION_SERVERGAMEDLL);
        return false;
    }
    // Must precede DLLInit and the plug-ins, so that the tables are ready before anything can ask
    // for a hook.
    if (!m_host_hooks.PrepareGame(m_gamedll, m_gameclients)) {
        why = "the game library's virtual tables cannot be patched for the hooks";
        return false;
    }
    m_messages.SetGame(m_gamedll);
    m_helpers.SetGame(m_game);
    if (!m_gamedll->DLLInit(&EngineFactoryFn, &EngineFactoryFn, &EngineFactoryFn, &m_globals)) {
        why = "the game library failed to initialise";
        return false;
    }
    // Set only once DLLInit has succeeded, since it is what entitles Shutdown to call DLLShutdown.
    m_game_initialised = true;
    m_console.Drain();
    LoadPlugins();
    return true;
}

void Server::AddPlugin(const std::string &file) {
    // The host joins the list before it loads, so PluginOwns can already consider it during the
    // load. It stays there when the load fails, which is why other code asks Loaded() first.
    m_plugins.push_back(std::make_unique<PluginHost>(*this, m_host_hooks, file, m_next_plugin_id));
    if (m_options.profile)
        m_plugins.back()->SetProfile(&m_profile);
    m_plugins.back()->Load(false);
    m_console.Drain();
}

void Server::LoadPlugins() {
    if (m_options.plugins == PluginSource::None)
        return;
    if (m_options.plugins == PluginSource::File) {
        m_transcript.ConsolePrintf("Plug-in from --plugin: loading %s\n",
                                   EscapeText(m_options.plugin).c_str());
        AddPlugin(m_options.plugin);
    } else {
        std::vector<PluginEntry> entries = ReadPluginEntries(m_game_dir);
        if (entries.empty()) {
            m_transcript.ConsolePrintf(
                "No plug-in entry in addons/metamod/: the server runs without a plug-in\n");
            return;
        }
        for (const PluginEntry &entry : entries) {
            std::string vdf = EscapeText(entry.vdf);
            if (entry.duplicate)
                m_transcript.ConsolePrintf("Warning: plug-in entry %s %s; refused\n", vdf.c_str(),
                                           EscapeText(entry.problem).c_str());
            else if (!entry.problem.empty())
                m_transcript.ConsolePrintf("Error: plug-in entry %s %s; skipped\n", vdf.c_str(),
                                           EscapeText(entry.problem).c_str());
            // The problem text alone decides the skip, so a duplicate entry has to carry one too.
            if (!entry.problem.empty())
                continue;
            m_transcript.ConsolePrintf("Plug-in entry %s: loading %s\n", vdf.c_str(),
                                       EscapeText(entry.file).c_str());
            AddPlugin(entry.library);
        }
    }
    // One loaded plug-in is enough to leave out the closing message; failed hosts are in the list
    // as well.
    for (const std::unique_ptr<PluginHost> &plugin : m_plugins) {
        if (plugin->Loaded())
            return;
    }
    m_transcript.ConsolePrintf("No plug-in loaded: the server runs without one\n");
}

// A host with an empty image has no address range to compare with and is passed over.
bool Server::PluginOwns(const void *object) const {
    for (const std::unique_ptr<PluginHost> &plugin : m_plugins) {
        if (!plugin->Image().Empty() && plugin->Image().OwnsObject(object))
            return true;
    }
    return false;
}

void Server::Shutdown() {
    if (m_game_initialised) {
        // The map ends while the plug-ins are still loaded, so their LevelShutdown hooks run.
        EndMap();
        m_console.Drain();
    }
    // Last loaded goes first, so a plug-in that built on an earlier one is gone before it.
    for (auto plugin = m_plugins.rbegin(); plugin != m_plugins.rend(); ++plugin) {
        if ((*plugin)->Loaded()) {
            (*plugin)->Unload(true);
            m_console.Drain();
        }
    }
    if (m_game_initialised) {
        m_gamedll->DLLShutdown();
        m_game_initialised = false;
        m_console.Drain();
    }
    // The patched tables lie inside the game library, so the hooks must let go of them before
    // dlclose unmaps it. The pointers below are cleared for the same reason, and the nulls make a
    // second Shutdown harmless.
    m_host_hooks.ReleaseGame();
    m_gamedll = nullptr;
    m_gameclients = nullptr;
    m_game = nullptr;
    m_game_factory = nullptr;
    m_messages.SetGame(nullptr);
    m_helpers.SetGame(nullptr);
    if (m_game_library) {
        dlclose(m_game_library);
        m_game_library = nullptr;
    }
    m_transcript.FinishConsole();
    // Printed once: a later Shutdown (the destructor's) has nothing new to add.
    m_profile.Print(m_transcript);
    m_profile.Clear();
    m_transcript.Flush();
}

// Starts with EndMap, so changing maps needs no separate call; with no map running that does
// nothing.
void Server::StartMap(const std::string &name) {
    EndMap();
    m_sound.ClearPrecache();
    m_engine.ClearModelPrecache();
    std::vector<Client *> players = m_clients.Connected();
    if (m_game) {
        for (Client *client : players)
            m_game->ResetTeam(EdictOf(*client));
    }
    // Saved before m_map is overwritten. EndMap keeps the name, so after map A has ended, starting
    // B still reports A as the old level; on the first start the name is empty and LevelInit gets
    // null.
    std::string previous = m_map;
    m_map = name;
    // As a real server does at every map start: where administrators exec their plug-ins' files.
    std::error_code missing;
    // The error_code form returns false for a missing file instead of throwing.
    if (std::filesystem::is_regular_file(m_game_dir + "/cfg/server.cfg", missing)) {
        m_console.Execute("exec server.cfg");
    }
    bool ready = CallHooked(m_host_hooks, "LevelInit", [&] {
        return m_gamedll->LevelInit(m_map.c_str(), "", previous.empty() ? nullptr : previous.c_str(), nullptr,
                                    false, false);
    });
    // A failure is only reported: the map still counts as running, is activated, and gets its
    // LevelShutdown later.
    if (!ready)
        m_transcript.ConsolePrintf("LevelInit of %s reported a failure\n", EscapeText(m_map).c_str());
    m_map_running = true;
    CallHooked(m_host_hooks, "ServerActivate",
               [&] { m_gamedll->ServerActivate(m_edicts.Base(), m_edicts.Count(), m_globals.maxClients); });
    // The players of the last map come back to this one, with the same user ids.
    for (Client *client : m_clients.Connected()) {
        // The list is fetched again because the config file or a hook may have changed who is
        // connected. These players never disconnected, so ClientConnect is not repeated.
        PutInServer(*client);
        CallHooked(m_host_hooks, "ClientActive", [&] { m_gameclients->ClientActive(EdictOf(*client), false); });
    }
}

void Server::EndMap() {
    if (!m_map_running)
        return;
    // Cleared before the call, so an EndMap reached from inside a LevelShutdown hook returns at
    // once instead of shutting the level down twice.
    m_map_running = false;
    CallHooked(m_host_hooks, "LevelShutdown", [&] { m_gamedll->LevelShutdown(); });
}

void Server::AdvanceTick() {
    ++m_ticks;
    // From the tick count rather than summed, so that no rounding piles up over a long run.
    double interval = 1.0 / m_options.tickrate;
    m_globals.tickcount = (int)m_ticks;
    m_globals.framecount = (int)m_ticks;
    // At 100 ticks a second, tick 250 gives 1.0 + 250 * 0.01 = 3.5 seconds.
    m_globals.curtime = (float)(1.0 + (double)m_ticks * interval);
    m_globals.realtime = m_globals.curtime;
    m_globals.frametime = (float)interval;
    m_globals.absoluteframetime = (float)interval;
}

// Time moves before GameFrame, so the game sees the new tick, and the console is drained before
// the next one. Frames also run without a map, with the simulating flag false; a count of zero or
// less does nothing.
void Server::RunFrames(long count) {
    for (long i = 0; i < count; ++i) {
        AdvanceTick();
        CallHooked(m_host_hooks, "GameFrame", [&] { m_gamedll->GameFrame(m_map_running); });
        m_console.Drain();
    }
}

void Server::RunFramesInRealTime(long count) {
    FrameSchedule schedule(FrameSchedule::Clock::now(), m_options.tickrate);
    for (long i = 0; i < count; ++i) {
        FrameSchedule::Clock::time_point now = FrameSchedule::Clock::now();
        FrameSchedule::Clock::time_point start = schedule.Next(now);
        // A frame whose start has already come runs without sleeping.
        if (start > now)
            std::this_thread::sleep_until(start);
        RunFrames(1);
    }
}

long Server::FramesFor(double seconds) const {
    // Rounds up so a wait is never cut short: 0.015 s at 100 ticks is 1.5, hence 2 frames. The
    // small subtraction absorbs floating-point error: 0.07 * 100 comes out slightly above 7 and
    // would otherwise become 8.
    double frames = std::ceil(seconds * m_options.tickrate - 1e-9);
    // Written as a negation so that NaN, for which every comparison is false, also gives 0 along
    // with zero and negative times.
    if (!(frames > 0))
        return 0;
    // Converting a double beyond the range of long is undefined, so huge waits are clamped first.
    return frames >= (double)LONG_MAX ? LONG_MAX : (long)frames;
}

void Server::PutInServer(const Client &client) {
    CallHooked(m_host_hooks, "ClientPutInServer",
               [&] { m_gameclients->ClientPutInServer(EdictOf(client), client.name.c_str()); });
}

// Null has two meanings, told apart by refused: false when the client list gave no client, true
// when the game or a hook turned the player away.
Client *Server::Connect(const std::string &name, const std::string &steamid, bool fake, bool &refused) {
    refused = false;
    Client *client = m_clients.Connect(name, steamid, fake);
    if (!client)
        return nullptr;
    edict_t *e = m_edicts.ClaimPlayer(client->slot);
    char reject[128] = "";
    const char *address = fake ? "none" : "127.0.0.1:27005";
    bool allowed = CallHooked(m_host_hooks, "ClientConnect", [&] {
        return m_gameclients->ClientConnect(e, client->name.c_str(), address, reject, (int)sizeof reject);
    });
    if (!allowed) {
        // The buffer was filled by the game or a hook, so its end is forced before it is read as a
        // string.
        reject[sizeof reject - 1] = '\0';
        m_transcript.ConsolePrintf("%s was refused: %s\n", EscapeText(client->name).c_str(),
                                   EscapeText(reject).c_str());
        // The message above uses the client's name, so the client is dropped only after it is
        // printed. The game never accepted this player, so it gets no ClientDisconnect.
        m_clients.Disconnect(client->slot);
        m_edicts.Release(e);
        refused = true;
        return nullptr;
    }
    PutInServer(*client);
    CallHooked(m_host_hooks, "ClientSettingsChanged", [&] { m_gameclients->ClientSettingsChanged(e); });
    CallHooked(m_host_hooks, "ClientActive", [&] { m_gameclients->ClientActive(e, false); });
    return client;
}

void Server::Disconnect(int slot) {
    // The slot is also the edict's index. A slot without a client or an edict is ignored.
    edict_t *e = m_edicts.At(slot);
    if (!m_clients.BySlot(slot) || !e)
        return;
    CallHooked(m_host_hooks, "ClientDisconnect", [&] { m_gameclients->ClientDisconnect(e); });
    // Only now, with every hook done, does the player go: the game's entity, then the engine's
    // client and edict, as the real engine frees them.
    if (m_game)
        m_game->ReleasePlayer(e);
    m_messages.ForgetClient(slot);
    m_clients.Disconnect(slot);
    m_edicts.Release(e);
}

void Server::ClientCommand(const Client &client, const std::vector<std::string> &words) {
    ConsoleCommand command;
    command.argv = words;
    // Joins the words after the command with single blanks: say, hello, there gives "hello there".
    // Quotes are not put back, so only argv still shows where a word containing blanks begins and
    // ends.
    for (size_t i = 1; i < words.size(); ++i)
        command.args += (i > 1 ? " " : "") + words[i];
    edict_t *e = EdictOf(client);
    // The game reads the arguments from the engine rather than from the call, so they must be in
    // place for both calls below.
    Console::ArgsScope scope(m_console, command);
    // Slots count from 1 but the game expects an index from 0, so slot 1 is passed as 0. This has
    // to precede ClientCommand, so that the game knows whose command it is.
    CallHooked(m_host_hooks, "SetCommandClient", [&] { m_gameclients->SetCommandClient(client.slot - 1); });
    CallHooked(m_host_hooks, "ClientCommand", [&] { m_gameclients->ClientCommand(e); });
}

void Server::FireEvent(const std::string &name, const std::vector<EventField> &fields) {
    // The true forces creation even when nobody listens; null then means the event is not known,
    // and nothing is fired.
    IGameEvent *event = m_events.CreateEvent(name.c_str(), true);
    if (!event)
        return;
    for (const EventField &field : fields) {
        if (field.is_int)
            event->SetInt(field.key.c_str(), field.int_value);
        else
            event->SetString(field.key.c_str(), field.text.c_str());
    }
    // Firing hands the event over to the manager, so it must not be used or freed here afterwards.
    m_events.FireEvent(event);
}

// Removes what a module still has registered with the engine: first its console entries, then its
// event listeners. Left behind, they would point into memory that is gone once the module is
// unmapped.
void Server::ReclaimObjects(const ModuleImage &module, const std::string &owner) {
    m_registry.ReclaimModule(module, owner);
    for (IGameEventListener2 *listener : m_events.Listeners()) {
        if (!module.OwnsObject(listener))
            continue;
        m_transcript.ConsolePrintf("%s left a game-event listener registered; removed\n", owner.c_str());
        m_events.RemoveListener(listener);
    }
}
