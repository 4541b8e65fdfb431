// The engine's sound service.
#pragma once

#include "mathlib.h"

class IRecipientFilter;
template <class T> class CUtlMemory;
template <class T, class A> class CUtlVector;

enum soundlevel_t : int;

#define IENGINESOUND_SERVER_INTERFACE_VERSION "IEngineSoundServer003"

#define CHAN_AUTO 0

class IEngineSound {
  public:
    virtual bool PrecacheSound(const char *sample, bool preload = false) = 0;
    virtual bool IsSoundPrecached(const char *sample) = 0;
    virtual void PrefetchSound(const char *) {}
    virtual float GetSoundDuration(const char *) { return 0.0f; }
    // origins: an optional list of further positions; the plug-in always passes null.
    virtual void EmitSound(IRecipientFilter &filter, int entity_index, int channel, const char *sample,
                           float volume, float attenuation, int flags = 0, int pitch = 100,
                           const Vector *origin = nullptr, const Vector *direction = nullptr,
                           CUtlVector<Vector, CUtlMemory<Vector>> *origins = nullptr,
                           bool update_positions = true, float sound_time = 0.0f,
                           int speaker_entity = -1) = 0;
};
