// The game library's client callbacks: players joining, leaving, and their console commands.
#include "base_player.h"
#include "game_interfaces.h"
#include "game_services.h"
#include "text_builder.h"

namespace {

class CServerGameClients : public IServerGameClients {
  public:
    bool ClientConnect(edict_t *, const char *, const char *, char *, int) override { return true; }
    void ClientActive(edict_t *, bool) override {}
    // The player's entity stays until the engine frees his edict, after this call and its hooks.
    void ClientDisconnect(edict_t *) override {}
    // On a new map a connected player is put in again: he gets a fresh entity, as on a real
    // server where the map change removed the old one.
    void ClientPutInServer(edict_t *e, const char *player_name) override {
        if (!e)
            return;
        delete CBaseEntity::FromEdict(e);
        new CBasePlayer(e, player_name);
    }
    // Reached only by commands no plug-in consumed.
    void ClientCommand(edict_t *e) override {
        IVEngineServer *engine = CGameServices::engine;
        ISimEngine *sim = CGameServices::sim;
        if (!engine || !sim)
            return;
        CBasePlayer *player = CBasePlayer::FromEdict(e);
        const char *name = player ? player->GetPlayerName() : sim->GetClientName(e);
        char line[2048];
        CTextBuilder text(line, sizeof line);
        text.Append("[game ");
        text.AppendEscaped(name ? name : "");
        text.Append("]");
        for (int i = 0; i < engine->Cmd_Argc(); ++i) {
            text.Append(" ");
            const char *word = engine->Cmd_Argv(i);
            text.AppendEscaped(word ? word : "");
        }
        sim->Transcript(line);
    }
    void SetCommandClient(int index) override { m_commandClient = index; }
    void ClientSettingsChanged(edict_t *) override {}
    void ClientEarPosition(edict_t *e, Vector *ear_origin) override {
        CBaseEntity *entity = CBaseEntity::FromEdict(e);
        if (!ear_origin)
            return;
        *ear_origin = entity ? entity->GetAbsOrigin() : Vector(0, 0, 0);
        ear_origin->z += kViewHeight;
    }

  private:
    static constexpr float kViewHeight = 64.0f; // a standing player's eyes above his feet
    int m_commandClient = -1; // the client whose command is being run, as the engine last said
};

CServerGameClients g_ServerGameClients;

} // namespace

IServerGameClients *GetServerGameClients() { return &g_ServerGameClients; }
