// Services for server plug-ins: a console command run on a player's behalf. It is written to the
// transcript as "[clientcmd NAME] TEXT"; the game's own commands among it that need cheats ("give",
// "ent_fire") run at once, as the server runs what a client typed, or are refused while sv_cheats is
// 0: then the line ends in " [refused]" and the player's console gets the server's refusal. Any
// other command only makes the line.
#pragma once

#include "iserverplugin.h"

class ClientTable;
class EdictTable;
class ICvar;
class ISimGame;
class IVEngineServer;
class Transcript;

class PluginHelpers : public IServerPluginHelpers {
  public:
    PluginHelpers(Transcript &transcript, ClientTable &clients, EdictTable &edicts, IVEngineServer &engine,
                  ICvar &cvars)
        : m_transcript(transcript), m_clients(clients), m_edicts(edicts), m_engine(engine), m_cvars(cvars) {}

    // The game that runs its commands; null: none does.
    void SetGame(ISimGame *game) { m_game = game; }

    void ClientCommand(edict_t *e, const char *command) override;

  private:
    bool CheatsAllowed();

    Transcript &m_transcript;
    ClientTable &m_clients;
    EdictTable &m_edicts;
    IVEngineServer &m_engine;
    ICvar &m_cvars;
    ISimGame *m_game = nullptr;
};
