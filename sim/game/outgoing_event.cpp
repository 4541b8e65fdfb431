/*
 * Owns one engine event from its creation until Fire hands it over or the destructor frees it.
 * Each setter returns the object, so callers create, fill and fire a temporary in one statement.
 */
#include "outgoing_event.h"

#include "game_services.h"

COutgoingEvent::COutgoingEvent(const char *name)
    : m_event(CGameServices::events ? CGameServices::events->CreateEvent(name) : nullptr) {}

COutgoingEvent::~COutgoingEvent() {
    // A held event means the manager existed at creation; it must still be connected here.
    if (m_event)
        CGameServices::events->FreeEvent(m_event);
}

COutgoingEvent &COutgoingEvent::SetInt(const char *key, int value) {
    if (m_event)
        m_event->SetInt(key, value);
    return *this;
}

COutgoingEvent &COutgoingEvent::SetBool(const char *key, bool value) {
    if (m_event)
        m_event->SetBool(key, value);
    return *this;
}

COutgoingEvent &COutgoingEvent::SetFloat(const char *key, float value) {
    if (m_event)
        m_event->SetFloat(key, value);
    return *this;
}

COutgoingEvent &COutgoingEvent::SetString(const char *key, const char *value) {
    if (m_event)
        m_event->SetString(key, value);
    return *this;
}

void COutgoingEvent::Fire() {
    if (!m_event)
        return;
    IGameEvent *event = m_event;
    // Cleared before firing, so neither the destructor nor a second Fire touches the event again.
    m_event = nullptr; // the manager frees it
    CGameServices::events->FireEvent(event);
}
