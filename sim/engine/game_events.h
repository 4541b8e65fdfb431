// Game events: named records of typed fields. Listeners register per event name and receive the
// events of that name in the order they registered.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "igameevents.h"

class CallProfile;

class GameEvent : public IGameEvent {
  public:
    explicit GameEvent(const char *name) : m_name(name) {}

    const char *GetName() const override { return m_name.c_str(); }
    bool IsEmpty(const char *key = nullptr) override;
    bool GetBool(const char *key = nullptr, bool default_value = false) override;
    int GetInt(const char *key = nullptr, int default_value = 0) override;
    float GetFloat(const char *key = nullptr, float default_value = 0.0f) override;
    const char *GetString(const char *key = nullptr, const char *default_value = "") override;
    void SetBool(const char *key, bool value) override;
    void SetInt(const char *key, int value) override;
    void SetFloat(const char *key, float value) override;
    void SetString(const char *key, const char *value) override;

  private:
    // Field names ignore case, as the real event system's do; every value is kept as text.
    const std::string *Find(const char *key) const;
    void Set(const char *key, std::string value);

    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

class GameEventManager : public IGameEventManager2 {
  public:
    GameEventManager() = default;
    GameEventManager(const GameEventManager &) = delete;
    GameEventManager &operator=(const GameEventManager &) = delete;

    bool AddListener(IGameEventListener2 *listener, const char *name, bool server_side) override;
    bool FindListener(IGameEventListener2 *listener, const char *name) override;
    void RemoveListener(IGameEventListener2 *listener) override;
    IGameEvent *CreateEvent(const char *name, bool force = false) override;
    bool FireEvent(IGameEvent *event, bool dont_broadcast = false) override;
    void FreeEvent(IGameEvent *event) override;

    // Times the plug-ins' listeners (those `plugin_owns`) as "event:NAME"; null: nothing.
    void SetProfile(CallProfile *profile, std::function<bool(const void *object)> plugin_owns) {
        m_profile = profile;
        m_plugin_owns = std::move(plugin_owns);
    }

    // Every listener registered for at least one event, once each.
    std::vector<IGameEventListener2 *> Listeners() const;

  private:
    std::map<std::string, std::vector<IGameEventListener2 *>> m_listeners;
    CallProfile *m_profile = nullptr;
    std::function<bool(const void *object)> m_plugin_owns;
};
