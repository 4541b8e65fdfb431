// Game events: named records of typed fields the game fires and listeners receive.
#pragma once

#include "interface.h"

class bf_read;
class bf_write;

#define INTERFACEVERSION_GAMEEVENTSMANAGER2 "GAMEEVENTSMANAGER002"

class IGameEvent {
  public:
    virtual ~IGameEvent() {}
    virtual const char *GetName() const = 0;
    virtual bool IsReliable() const { return true; }
    virtual bool IsLocal() const { return false; }
    virtual bool IsEmpty(const char *key = nullptr) = 0;
    virtual bool GetBool(const char *key = nullptr, bool default_value = false) = 0;
    virtual int GetInt(const char *key = nullptr, int default_value = 0) = 0;
    virtual float GetFloat(const char *key = nullptr, float default_value = 0.0f) = 0;
    virtual const char *GetString(const char *key = nullptr, const char *default_value = "") = 0;
    virtual void SetBool(const char *key, bool value) = 0;
    virtual void SetInt(const char *key, int value) = 0;
    virtual void SetFloat(const char *key, float value) = 0;
    virtual void SetString(const char *key, const char *value) = 0;
};

class IGameEventListener2 {
  public:
    virtual ~IGameEventListener2() {}
    // The manager frees the event after delivery, so a listener copies what it needs, strings
    // included, and does not keep the pointer.
    virtual void FireGameEvent(IGameEvent *event) = 0;
};

// Slots that nothing here calls have a body, so that an implementation need not provide them.
class IGameEventManager2 : public IBaseInterface {
  public:
    virtual ~IGameEventManager2() {}
    virtual int LoadEventsFromFile(const char *) { return 0; }
    virtual void Reset() {}
    virtual bool AddListener(IGameEventListener2 *listener, const char *name, bool server_side) = 0;
    virtual bool FindListener(IGameEventListener2 *listener, const char *name) = 0;
    virtual void RemoveListener(IGameEventListener2 *listener) = 0;
    virtual IGameEvent *CreateEvent(const char *name, bool force = false) = 0;
    // Delivers the event to its listeners and frees it.
    virtual bool FireEvent(IGameEvent *event, bool dont_broadcast = false) = 0;
    virtual bool FireEventClientSide(IGameEvent *) { return false; }
    virtual IGameEvent *DuplicateEvent(IGameEvent *) { return nullptr; }
    virtual void FreeEvent(IGameEvent *event) = 0;
};
