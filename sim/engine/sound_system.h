// The engine's sound service: a precache table, and every emitted sound as one transcript line
// naming its recipients.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "IEngineSound.h"

class ClientTable;
class Transcript;

class SoundSystem : public IEngineSound {
  public:
    SoundSystem(Transcript &transcript, ClientTable &clients);
    SoundSystem(const SoundSystem &) = delete;
    SoundSystem &operator=(const SoundSystem &) = delete;

    bool PrecacheSound(const char *sample, bool preload = false) override;
    bool IsSoundPrecached(const char *sample) override;
    void EmitSound(IRecipientFilter &filter, int entity_index, int channel, const char *sample, float volume,
                   float attenuation, int flags = 0, int pitch = 100, const Vector *origin = nullptr,
                   const Vector *direction = nullptr,
                   CUtlVector<Vector, CUtlMemory<Vector>> *origins = nullptr, bool update_positions = true,
                   float sound_time = 0.0f, int speaker_entity = -1) override;

    // A new map starts with an empty table, as on a real server.
    void ClearPrecache() { m_precached.clear(); }

  private:
    Transcript &m_transcript;
    ClientTable &m_clients;
    std::set<std::string, std::less<>> m_precached;
    std::vector<char> m_listed; // scratch: which slots a sound goes to // looked up by C text without a copy
};
