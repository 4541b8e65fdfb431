#include "plugin_helpers.h"

#include <string>

#include "client_table.h"
#include "edict_table.h"
#include "text_escape.h"
#include "transcript.h"

void PluginHelpers::ClientCommand(edict_t *e, const char *command) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    if (!client) {
        m_transcript.Console("ClientCommand: the entity is no connected player; command dropped\n");
        return;
    }
    std::string text = command ? command : "";
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    m_transcript.Line("[clientcmd " + EscapeText(client->name) + "] " + EscapeText(text));
}
