// The engine's sound service.
#pragma once

#include "engine_generation.h"
#include "mathlib.h"

class IRecipientFilter;
#if HAVLOK_ENGINE_CSS
#include "utlvector.h"
#else
// EmitSound takes only a pointer to the vector, so these declarations are enough here.
template <class T> class CUtlMemory;
template <class T, class A> class CUtlVector;
#endif

enum soundlevel_t : int;

#define IENGINESOUND_SERVER_INTERFACE_VERSION "IEngineSoundServer003"

#define CHAN_AUTO 0

// Calls go through the virtual table, so the order and signatures of these methods must match the
// engine library that implements them. Adding, removing or moving one shifts the slots of those
// after it.
class IEngineSound {
  public:
#if HAVLOK_ENGINE_CSS
    // The third parameter exists only in this branch, but its default lets a call with one or two
    // arguments compile under both.
    virtual bool PrecacheSound(const char *sample, bool preload = false, bool is_ui_sound = false) = 0;
#else
    virtual bool PrecacheSound(const char *sample, bool preload = false) = 0;
#endif
    virtual bool IsSoundPrecached(const char *sample) = 0;
    // Has a body, so an implementation may leave it out.
    virtual void PrefetchSound(const char *) {}
    virtual float GetSoundDuration(const char *) { return 0.0f; }
    // origins: an optional list of further positions; the plug-in always passes null.
    virtual void EmitSound(IRecipientFilter &filter, int entity_index, int channel, const char *sample,
                           float volume, float attenuation, int flags = 0, int pitch = 100,
#if HAVLOK_ENGINE_CSS
                           int special_dsp = 0,
#endif
                           const Vector *origin = nullptr, const Vector *direction = nullptr,
                           CUtlVector<Vector, CUtlMemory<Vector>> *origins = nullptr,
                           bool update_positions = true, float sound_time = 0.0f,
                           int speaker_entity = -1) = 0;
};
