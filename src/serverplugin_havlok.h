// The plug-in object the host loads: start-up and shut-down, and the server callbacks it hooks.
#pragma once

#include <string>

#include <cstddef>

#include "havlok_engine.h"

#define HAVLOK_VERSION "1.0.5 Linux"

class CPluginHAVLOK : public ISmmPlugin, public IGameEventListener2 {
  public:
    // ISmmPlugin, in its slot order.
    int GetApiVersion() override;
    bool Load(PluginId id, ISmmAPI *ismm, char *error, size_t maxlen, bool late) override;
    bool Unload(char *error, size_t maxlen) override;
    bool Pause(char *error, size_t maxlen) override;
    bool Unpause(char *error, size_t maxlen) override;
    const char *GetAuthor() override;
    const char *GetName() override;
    const char *GetDescription() override;
    const char *GetURL() override; // the help site, from the file variable URL_HelpSite
    const char *GetLicense() override;
    const char *GetVersion() override;
    const char *GetDate() override;
    const char *GetLogTag() override;
    void AllPluginsLoaded() override;

    // IGameEventListener2.
    void FireGameEvent(IGameEvent *event) override;

    // The hooked callbacks of IServerGameDLL.
    bool LevelInit(const char *map_name, const char *map_entities, const char *old_level,
                   const char *landmark_name, bool load_game, bool background);
    void ServerActivate(edict_t *edict_list, int edict_count, int client_max);
    void GameFrame(bool simulating);
    void LevelShutdown();

    // The hooked callbacks of IServerGameClients.
    bool ClientConnect(edict_t *e, const char *name, const char *address, char *reject,
                       int max_reject_length);
    void ClientActive(edict_t *e, bool load_game);
    void ClientPutInServer(edict_t *e, const char *player_name);
    void SetCommandClient(int index);
    void ClientSettingsChanged(edict_t *e);
    void ClientDisconnect(edict_t *e);
    void ClientCommand(edict_t *e);

    // Asks the factory for the interface, and then for any other three-digit version of it,
    // lowest first. `taken`, when given, receives the name the interface was found under.
    static void *InterfaceSearch(CreateInterfaceFn factory, const char *name, std::string *taken = nullptr);
    // How much of an interface name the numbered search keeps: the name without its three-digit
    // version number, or the whole name when it ends in none.
    static size_t VersionStemLength(const char *name);

  private:
    void SetHooks(bool install);
    void EndMap();

    // True while no map is active: until the first map activation, and after each map end.
    bool level_closed = true;
};

extern CPluginHAVLOK g_HAVLOKPlugin;

// The host's entry into the library: the plug-in object for "ISmmPlugin", null for anything else.
DLL_EXPORT __attribute__((visibility("default"))) void *CreateInterface(const char *name, int *return_code);

// Model indices of the sprites precached at map activation.
extern int beamring_sprite;
extern int redtrail_sprite;
