// One game event being filled in and fired through the engine's event manager. When nobody
// listens to the event the manager creates none, and the setters and Fire do nothing.
#pragma once

class IGameEvent;

class COutgoingEvent {
  public:
    explicit COutgoingEvent(const char *name);
    // Frees the event if it was never fired.
    ~COutgoingEvent();

    COutgoingEvent(const COutgoingEvent &) = delete;
    COutgoingEvent &operator=(const COutgoingEvent &) = delete;

    COutgoingEvent &SetInt(const char *key, int value);
    COutgoingEvent &SetBool(const char *key, bool value);
    COutgoingEvent &SetFloat(const char *key, float value);
    COutgoingEvent &SetString(const char *key, const char *value);
    void Fire();

  private:
    IGameEvent *m_event;
};
