// The engine's server interface as game libraries and plug-ins see it.
#pragma once

#include <string>
#include <vector>

#include "eiface.h"

class ClientTable;
class Console;
class EdictTable;
class Transcript;
class UserMessages;

// The engine's parts are held by reference and not owned, so each must outlive this object.
// Copying is off: a copy would share those parts but keep its own model table, and the two could
// give different indices for one name.
class EngineServer : public IVEngineServer {
  public:
    EngineServer(EdictTable &edicts, ClientTable &clients, Console &console, UserMessages &messages,
                 Transcript &transcript, std::string game_dir);
    EngineServer(const EngineServer &) = delete;
    EngineServer &operator=(const EngineServer &) = delete;

    // The preload flag is accepted for the interface's sake and has no effect on the result.
    int PrecacheModel(const char *name, bool preload = false) override;
    bool IsModelPrecached(const char *name) const override;
    int GetPlayerUserId(const edict_t *e) override;
    const char *GetPlayerNetworkIDString(const edict_t *e) override;
    int IndexOfEdict(const edict_t *e) override;
    edict_t *PEntityOfEntIndex(int index) override;
    // The default of -1 never passes as a forced index, so a call without an argument takes the
    // lowest free edict above the player slots.
    edict_t *CreateEdict(int force_index = -1) override;
    void RemoveEdict(edict_t *e) override;
    void ServerCommand(const char *text) override;
    void ServerExecute() override;
    bf_write *UserMessageBegin(IRecipientFilter *filter, int msg_type) override;
    void MessageEnd() override;
    int Cmd_Argc() override;
    char *Cmd_Argv(int i) override;
    const char *Cmd_Args() override;
    void GetGameDir(char *buffer, int length) override;
    void ClientPrintf(edict_t *e, const char *text) override;
    bool IsDedicatedServer() override { return true; }

    // A new map starts with an empty model table, as on a real server.
    void ClearModelPrecache() { m_models.clear(); }

  private:
    EdictTable &m_edicts;
    ClientTable &m_clients;
    Console &m_console;
    UserMessages &m_messages;
    Transcript &m_transcript;
    std::string m_game_dir;
    std::vector<std::string> m_models; // model index i + 1 at i
};
