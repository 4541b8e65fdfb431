// What the engine tells the simulated game library beyond the platform's interfaces.
#pragma once

#include "simgame.h"

class ClientTable;
class EdictTable;
class Transcript;

class GameBridge : public ISimEngine {
  public:
    // ISimEngine names its method Transcript, hence ::Transcript for the class here.
    GameBridge(::Transcript &transcript, ClientTable &clients, EdictTable &edicts)
        : m_transcript(transcript), m_clients(clients), m_edicts(edicts) {}

    void Transcript(const char *line) override;
    const char *GetClientName(const edict_t *e) override;
    bool IsFakeClient(const edict_t *e) override;

  private:
    ::Transcript &m_transcript;
    ClientTable &m_clients;
    EdictTable &m_edicts;
};
