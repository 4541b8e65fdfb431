// Services for server plug-ins: a console command run on a player's behalf.
#pragma once

#include "iserverplugin.h"

class ClientTable;
class EdictTable;
class Transcript;

class PluginHelpers : public IServerPluginHelpers {
  public:
    PluginHelpers(Transcript &transcript, ClientTable &clients, EdictTable &edicts)
        : m_transcript(transcript), m_clients(clients), m_edicts(edicts) {}

    void ClientCommand(edict_t *e, const char *command) override;

  private:
    Transcript &m_transcript;
    ClientTable &m_clients;
    EdictTable &m_edicts;
};
