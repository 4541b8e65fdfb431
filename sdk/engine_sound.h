// The engine's sound service.
#pragma once

#include "mathlib.h"

class IRecipientFilter;

#define IENGINESOUND_SERVER_INTERFACE_VERSION "IEngineSoundServer003"

// CHAN_AUTO is passed as EmitSound's channel argument.
#define CHAN_AUTO 0
// Negative, so it cannot be mistaken for a player index, which starts at 1.
#define SOUND_FROM_PLAYER (-2)

// The order of the virtual methods is part of the binary contract with the engine: moving or
// inserting one makes calls land in the wrong slot.
class IEngineSound {
  public:
    virtual bool PrecacheSound(const char *sample, bool preload = false, bool is_ui_sound = false) = 0;
    virtual bool IsSoundPrecached(const char *sample) = 0;
    // origins: an optional list of further positions; the plug-in always passes null.
    virtual void EmitSound(IRecipientFilter &filter, int entity_index, int channel, const char *sample,
                           float volume, float attenuation, int flags = 0, int pitch = 100,
                           const Vector *origin = nullptr, const Vector *direction = nullptr,
                           const void *origins = nullptr, bool update_positions = true, float sound_time = 0.0f,
                           int speaker_entity = -1) = 0;

  protected:
    // Protected and not virtual, so code holding this pointer cannot delete the engine's object.
    ~IEngineSound() {}
};
