/*
 * Keeps event fields as text and delivers events to the listeners registered under their name. A
 * caller creates an event, sets its fields and hands it to FireEvent, which calls the listeners
 * and then deletes it; an event that is not fired is given to FreeEvent instead. The typed getters
 * convert the text on each read, so a field may be written as one type and read as another.
 */
#include "game_events.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "call_profile.h"

// The pointer leads into the field list and holds only until the next Set, which may replace the
// text or move the list.
const std::string *GameEvent::Find(const char *key) const {
    if (!key)
        return nullptr;
    for (const auto &field : m_fields) {
        if (strcasecmp(field.first.c_str(), key) == 0)
            return &field.second;
    }
    return nullptr;
}

// Keeps at most one field per name, whatever its case: setting "UserId" after "userid" replaces
// the value but keeps the first spelling and position.
void GameEvent::Set(const char *key, std::string value) {
    if (!key)
        return;
    for (auto &field : m_fields) {
        if (strcasecmp(field.first.c_str(), key) == 0) {
            field.second = std::move(value);
            return;
        }
    }
    m_fields.emplace_back(key, std::move(value));
}

// With a key this asks whether the field is missing; a field set to empty text still counts as
// present.
bool GameEvent::IsEmpty(const char *key) { return key ? Find(key) == nullptr : m_fields.empty(); }

bool GameEvent::GetBool(const char *key, bool default_value) {
    const std::string *value = Find(key);
    // The default serves only a missing field. Text that does not start with a number reads as 0,
    // so a field holding "true" gives false.
    return value ? atoi(value->c_str()) != 0 : default_value;
}

int GameEvent::GetInt(const char *key, int default_value) {
    const std::string *value = Find(key);
    return value ? atoi(value->c_str()) : default_value;
}

float GameEvent::GetFloat(const char *key, float default_value) {
    const std::string *value = Find(key);
    return value ? (float)atof(value->c_str()) : default_value;
}

const char *GameEvent::GetString(const char *key, const char *default_value) {
    const std::string *value = Find(key);
    return value ? value->c_str() : default_value;
}

void GameEvent::SetBool(const char *key, bool value) { Set(key, value ? "1" : "0"); }

void GameEvent::SetInt(const char *key, int value) { Set(key, std::to_string(value)); }

void GameEvent::SetFloat(const char *key, float value) {
    char text[64];
    // Six significant digits survive: 1234.567 is stored as "1234.57".
    snprintf(text, sizeof text, "%g", (double)value);
    Set(key, text);
}

void GameEvent::SetString(const char *key, const char *value) { Set(key, value ? value : ""); }

bool GameEventManager::AddListener(IGameEventListener2 *listener, const char *name, bool) {
    if (!listener || !name || !*name)
        return false;
    std::vector<IGameEventListener2 *> &list = m_listeners[name];
    // Registering twice for one name is no error, but the listener is still called once per event.
    if (std::find(list.begin(), list.end(), listener) == list.end())
        list.push_back(listener);
    return true;
}

bool GameEventManager::FindListener(IGameEventListener2 *listener, const char *name) {
    if (!name)
        return false;
    auto found = m_listeners.find(name);
    return found != m_listeners.end() &&
           std::find(found->second.begin(), found->second.end(), listener) != found->second.end();
}

void GameEventManager::RemoveListener(IGameEventListener2 *listener) {
    for (auto &entry : m_listeners) {
        std::vector<IGameEventListener2 *> &list = entry.second;
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    }
}

IGameEvent *GameEventManager::CreateEvent(const char *name, bool) {
    if (!name || !*name)
        return nullptr;
    return new GameEvent(name);
}

bool GameEventManager::FireEvent(IGameEvent *event, bool) {
    if (!event)
        return false;
    // A copy, since the name is needed for every listener's check and timer label while listeners
    // have the event in hand.
    std::string name = event->GetName();
    auto found = m_listeners.find(name);
    if (found != m_listeners.end()) {
        // A listener may come or go while the event is delivered: each one on the list at the start
        // gets it if it is still registered when its turn comes.
        std::vector<IGameEventListener2 *> listeners = found->second;
        for (IGameEventListener2 *listener : listeners) {
            if (!FindListener(listener, name.c_str()))
                continue;
            // An empty std::function throws when called, so it is tested before the call; without
            // a profile no ownership question is asked.
            bool timed = m_profile && m_plugin_owns && m_plugin_owns(listener);
            ScopedCallTimer timer(timed ? m_profile : nullptr, "event:", name.c_str());
            listener->FireGameEvent(event);
        }
    }
    // The event is gone after this, whether or not it had listeners, so the caller must neither
    // use nor free it again.
    FreeEvent(event);
    return true;
}

void GameEventManager::FreeEvent(IGameEvent *event) { delete event; }

std::vector<IGameEventListener2 *> GameEventManager::Listeners() const {
    std::vector<IGameEventListener2 *> all;
    for (const auto &entry : m_listeners) {
        for (IGameEventListener2 *listener : entry.second) {
            if (std::find(all.begin(), all.end(), listener) == all.end())
                all.push_back(listener);
        }
    }
    return all;
}
