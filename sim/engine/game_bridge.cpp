#include "game_bridge.h"

#include <cstring>

#include <string>

#include "client_table.h"
#include "edict_table.h"
#include "text_escape.h"
#include "transcript.h"

void GameBridge::Transcript(const char *line) {
    if (!line)
        return;
    // The game escapes what it writes; a raw control byte that slips through still must not
    // break the line apart.
    std::string text;
    for (const char *run = line; *run;) {
        const char *control = run;
        while (*control && (unsigned char)*control >= 0x20)
            ++control;
        text.append(run, (size_t)(control - run));
        if (!*control)
            break;
        AppendEscapedText(text, control, 1);
        run = control + 1;
    }
    m_transcript.Line(text);
}

const char *GameBridge::GetClientName(const edict_t *e) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    return client ? client->name.c_str() : nullptr;
}

bool GameBridge::IsFakeClient(const edict_t *e) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    return client && client->fake;
}
