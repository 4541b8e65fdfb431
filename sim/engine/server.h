// The simulated dedicated server: the engine's services, the game library it loads, and the
// plug-in host, put together as on a real server. The script front end drives it through the
// operations below; every call into the game's hooked callbacks is an ordinary virtual call, which
// the hook manager has made run the plug-ins' hooks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call_profile.h"
#include "client_table.h"
#include "console.h"
#include "convar.h"
#include "cvar_registry.h"
#include "edict_table.h"
#include "engine_server.h"
#include "file_service.h"
#include "game_bridge.h"
#include "game_events.h"
#include "host/hook_manager.h"
#include "host/plugin_host.h"
#include "interface_rules.h"
#include "plugin_helpers.h"
#include "simgame.h"
#include "sound_system.h"
#include "transcript.h"
#include "user_messages.h"
#include "vstdlib_console.h"

// Which plug-ins the server loads: those the host's entries name (<game dir>/addons/metamod/*.vdf),
// the one file of --plugin, or none (a program that links the plug-in in itself).
enum class PluginSource { Entries, File, None };

struct ServerOptions {
    std::string root;                             // absolute; the working directory
    PluginSource plugins = PluginSource::Entries; // which plug-ins Start loads
    std::string plugin;                           // absolute; the file of PluginSource::File
    std::string gamelib;                          // absolute; empty: <root>/cstrike/bin/server_i486.so
    int maxplayers = 32;
    int tickrate = 66;
    bool show_chunks = false; // a transcript line for each radio-menu chunk
    InterfaceRules rules;
    FILE *transcript = stdout; // where the transcript goes (a benchmark sends it elsewhere)
    bool profile = false;      // time the calls into the plug-in, printed at shutdown
    HostHooks *hooks = nullptr; // the hook manager the plug-ins get; null: the server's own
    EngineConsole console;      // the console library's; none: the server keeps its own console chain
};

// One field of a game event fired by the script.
struct EventField {
    std::string key;
    bool is_int = false;
    int int_value = 0;
    std::string text;
};

class Server : public IPluginEnvironment {
  public:
    explicit Server(const ServerOptions &options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Loads and initialises the game library, then the plug-ins, in order. False (with the reason)
    // when the game library cannot run; a plug-in that fails to load is only reported.
    bool Start(std::string &why);
    // Ends the map and unloads the plug-ins, the last loaded first, as a server shutting down
    // does; then the game. Last, with --profile, the times of the calls into the plug-ins.
    void Shutdown();

    Transcript &transcript() { return m_transcript; }
    ClientTable &clients() { return m_clients; }
    Console &console() { return m_console; }
    // The plug-ins in load order. One whose load failed stays, for `load` to try again; an entry
    // that names no usable library is not among them.
    const std::vector<std::unique_ptr<PluginHost>> &plugins() { return m_plugins; }
    // The server's own hook manager (the one the plug-ins get unless the options name another).
    HookManager &hooks() { return m_hooks; }
    // Null when the game library offers no simulation interface.
    ISimGame *game() { return m_game; }
    edict_t *EdictOf(const Client &client) { return m_edicts.At(client.slot); }
    const std::string &GameDir() const { return m_game_dir; }

    bool MapRunning() const { return m_map_running; }
    // Ends a running map, then starts the named one; connected players take part in it.
    void StartMap(const std::string &name);
    void EndMap();
    void RunFrames(long count);
    // The same frames at the tick rate against the wall clock, as a real server runs them: frame N
    // is due N ticks after the call and the server sleeps until then. A frame that overran makes
    // the next start at once, and the ones after it keep the tick from there: no burst of the
    // frames that were missed.
    void RunFramesInRealTime(long count);
    // Frames until that much game time has passed.
    long FramesFor(double seconds) const;

    // A client joins: ClientConnect, ClientPutInServer, ClientActive. Null when the server is full
    // (`refused` false) or the game refused the connection (`refused` true, reported on the console).
    Client *Connect(const std::string &name, const std::string &steamid, bool fake, bool &refused);
    void Disconnect(int slot);
    // A console command from the client (words[0] the command).
    void ClientCommand(const Client &client, const std::vector<std::string> &words);
    void FireEvent(const std::string &name, const std::vector<EventField> &fields);

    // IPluginEnvironment
    CreateInterfaceFn PluginEngineFactory() override { return &PluginEngineFactoryFn; }
    CreateInterfaceFn PluginServerFactory() override { return &PluginServerFactoryFn; }
    CGlobalVars *Globals() override { return &m_globals; }
    ICvar *EngineCvar() override { return m_registry.Interface(); }
    void UnlinkConCommandBase(ConCommandBase *base) override { m_registry.Unlink(base); }
    void ReclaimObjects(const ModuleImage &module, const std::string &owner) override;

  private:
    // Factories are plain functions; they reach the one running server.
    static void *EngineFactoryFn(const char *name, int *return_code);
    static void *PluginEngineFactoryFn(const char *name, int *return_code);
    static void *PluginServerFactoryFn(const char *name, int *return_code);
    static void CheatsChanged(ConVar *var, const char *old_value);
    static Server *s_running;

    void *EngineInterface(const char *name);
    // The host's part of Start: which plug-ins there are, each loaded as it is found.
    void LoadPlugins();
    void AddPlugin(const std::string &file);
    // Whether the object belongs to a loaded plug-in (its virtual table lives in the library).
    bool PluginOwns(const void *object) const;
    void PutInServer(const Client &client);
    void AdvanceTick();

    ServerOptions m_options;
    std::string m_game_dir;
    Transcript m_transcript;
    CallProfile m_profile;
    EdictTable m_edicts;
    ClientTable m_clients;
    CvarRegistry m_registry;
    Console m_console;
    UserMessages m_messages;
    EngineServer m_engine;
    GameEventManager m_events;
    SoundSystem m_sound;
    FileService m_files;
    PluginHelpers m_helpers;
    GameBridge m_bridge;
    HookManager m_hooks;
    HostHooks &m_host_hooks; // m_hooks or the options' manager
    CGlobalVars m_globals;
    ConVar m_sv_cheats;
    PluginId m_next_plugin_id = 1;
    // After the hook manager: they unload the plug-ins first.
    std::vector<std::unique_ptr<PluginHost>> m_plugins;

    void *m_game_library = nullptr;
    CreateInterfaceFn m_game_factory = nullptr;
    IServerGameDLL *m_gamedll = nullptr;
    IServerGameClients *m_gameclients = nullptr;
    ISimGame *m_game = nullptr;
    bool m_game_initialised = false;

    bool m_map_running = false;
    std::string m_map;
    long m_ticks = 0;
};
