/*
 * Keeps a set of precached sample names and turns each playable sound into one transcript line.
 * EmitSound checks the sample against that set, marks the slots of its connected recipients in
 * m_listed, then walks the slots to build the line. A sample that was not precached gives a
 * console message instead.
 */
#include "sound_system.h"

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "client_table.h"
#include "irecipientfilter.h"
#include "text_escape.h"
#include "transcript.h"

SoundSystem::SoundSystem(Transcript &transcript, ClientTable &clients)
    : m_transcript(transcript), m_clients(clients) {}

// A null or empty name is refused; adding a name twice leaves one entry and still returns true.
bool SoundSystem::PrecacheSound(const char *sample, bool) {
    if (!sample || !*sample)
        return false;
    m_precached.insert(sample);
    return true;
}

bool SoundSystem::IsSoundPrecached(const char *sample) { return sample && m_precached.count(sample) != 0; }

void SoundSystem::EmitSound(IRecipientFilter &filter, int entity_index, int, const char *sample, float volume,
                            float, int, int, const Vector *origin, const Vector *,
                            CUtlVector<Vector, CUtlMemory<Vector>> *, bool, float, int) {
    if (!sample || !*sample) {
        m_transcript.Console("EmitSound: no sample given\n");
        return;
    }
    if (!IsSoundPrecached(sample)) {
        m_transcript.ConsolePrintf("EmitSound: %s is not precached; not played\n",
                                   EscapeText(sample).c_str());
        return;
    }
    // Each connected recipient once, in slot order.
    std::vector<char> &listed = m_listed;
    // Slots count from 1, so 32 clients need 33 flags. Assigning also wipes the marks left by the
    // previous sound.
    listed.assign((size_t)m_clients.MaxClients() + 1, 0);
    bool any = false;
    int count = filter.GetRecipientCount();
    for (int i = 0; i < count; ++i) {
        int index = filter.GetRecipientIndex(i);
        if (m_clients.BySlot(index)) {
            // A recipient the filter lists twice sets the same flag again, so the line names him
            // once.
            listed[(size_t)index] = 1;
            any = true;
        } else
            m_transcript.ConsolePrintf("EmitSound: recipient %d is no connected player\n", index);
    }
    if (!any)
        return;

    std::string line;
    line.reserve(64 + (size_t)count * 16 + strlen(sample));
    line += "[sound ";
    bool first = true;
    for (int slot = 1; slot <= m_clients.MaxClients(); ++slot) {
        if (!listed[(size_t)slot])
            continue;
        if (!first)
            line += ',';
        first = false;
        line += m_clients.BySlot(slot)->escaped_name;
    }
    char vol[32];
    snprintf(vol, sizeof vol, "%.2f", (double)volume);
    line += "] ";
    AppendEscapedText(line, sample, strlen(sample));
    line += " vol=";
    line += vol;
    if (origin) {
        // The position itself is not printed: a given origin only makes the line name the emitting
        // player, if the entity index is a connected one.
        if (const Client *source = m_clients.BySlot(entity_index)) {
            line += " from=";
            line += source->escaped_name;
        }
    }
    m_transcript.Line(line);
}
