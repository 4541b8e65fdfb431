#include "sound_system.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "client_table.h"
#include "irecipientfilter.h"
#include "text_escape.h"
#include "transcript.h"

SoundSystem::SoundSystem(Transcript &transcript, ClientTable &clients)
    : m_transcript(transcript), m_clients(clients) {}

bool SoundSystem::PrecacheSound(const char *sample, bool, bool) {
    if (!sample || !*sample)
        return false;
    m_precached.insert(sample);
    return true;
}

bool SoundSystem::IsSoundPrecached(const char *sample) { return sample && m_precached.count(sample) != 0; }

void SoundSystem::EmitSound(IRecipientFilter &filter, int entity_index, int, const char *sample, float volume,
                            float, int, int, const Vector *origin, const Vector *, const void *, bool, float,
                            int) {
    if (!sample || !*sample) {
        m_transcript.Console("EmitSound: no sample given\n");
        return;
    }
    if (!IsSoundPrecached(sample)) {
        m_transcript.ConsolePrintf("EmitSound: %s is not precached; not played\n",
                                   EscapeText(sample).c_str());
        return;
    }
    std::vector<int> slots;
    int count = filter.GetRecipientCount();
    for (int i = 0; i < count; ++i) {
        int index = filter.GetRecipientIndex(i);
        if (m_clients.BySlot(index))
            slots.push_back(index);
        else
            m_transcript.ConsolePrintf("EmitSound: recipient %d is no connected player\n", index);
    }
    if (slots.empty())
        return;
    std::sort(slots.begin(), slots.end());
    slots.erase(std::unique(slots.begin(), slots.end()), slots.end());

    std::string line = "[sound ";
    for (size_t i = 0; i < slots.size(); ++i) {
        if (i > 0)
            line += ',';
        line += EscapeText(m_clients.BySlot(slots[i])->name);
    }
    char vol[32];
    snprintf(vol, sizeof vol, "%.2f", (double)volume);
    line += "] " + EscapeText(sample) + " vol=" + vol;
    if (origin) {
        if (const Client *source = m_clients.BySlot(entity_index))
            line += " from=" + EscapeText(source->name);
    }
    m_transcript.Line(line);
}
