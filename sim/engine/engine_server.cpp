/*
 * Answers calls from game libraries and plug-ins by passing them to the tables, console, message
 * and transcript objects given at construction. Player queries turn the edict into its index and
 * look that up as a slot in the client table, since a player's edict index is the slot number. The
 * state kept here is the game directory and the list of precached models.
 */
#include "engine_server.h"

#include <cstdio>

#include "client_table.h"
#include "console.h"
#include "edict_table.h"
#include "text_escape.h"
#include "transcript.h"
#include "user_messages.h"

EngineServer::EngineServer(EdictTable &edicts, ClientTable &clients, Console &console, UserMessages &messages,
                           Transcript &transcript, std::string game_dir)
    : m_edicts(edicts), m_clients(clients), m_console(console), m_messages(messages),
      m_transcript(transcript), m_game_dir(std::move(game_dir)) {}

// Indices start at 1 because 0 means no model. A repeated name gets its first index back: "a",
// "b", "a" return 1, 2, 1.
int EngineServer::PrecacheModel(const char *name, bool) {
    if (!name || !*name)
        return 0;
    for (size_t i = 0; i < m_models.size(); ++i) {
        if (m_models[i] == name)
            return (int)i + 1;
    }
    m_models.push_back(name);
    return (int)m_models.size();
}

bool EngineServer::IsModelPrecached(const char *name) const {
    if (!name)
        return false;
    for (const std::string &model : m_models) {
        if (model == name)
            return true;
    }
    return false;
}

int EngineServer::GetPlayerUserId(const edict_t *e) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    return client ? client->userid : -1;
}

const char *EngineServer::GetPlayerNetworkIDString(const edict_t *e) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    // The text belongs to the client's record, so the pointer is good only while that record and
    // its SteamID stay unchanged.
    return client ? client->steamid.c_str() : nullptr;
}

int EngineServer::IndexOfEdict(const edict_t *e) { return m_edicts.IndexOf(e); }

// Goes through InUse, so a free edict gives null just as an index out of range does.
edict_t *EngineServer::PEntityOfEntIndex(int index) { return m_edicts.InUse(index); }

edict_t *EngineServer::CreateEdict(int force_index) {
    edict_t *e = m_edicts.Create(force_index);
    if (!e)
        m_transcript.Console("CreateEdict: no free edict left\n");
    return e;
}

void EngineServer::RemoveEdict(edict_t *e) { m_edicts.Release(e); }

void EngineServer::ServerCommand(const char *text) { m_console.ServerCommand(text); }

void EngineServer::ServerExecute() { m_console.Drain(); }

bf_write *EngineServer::UserMessageBegin(IRecipientFilter *filter, int msg_type) {
    return m_messages.Begin(filter, msg_type);
}

void EngineServer::MessageEnd() { m_messages.End(); }

int EngineServer::Cmd_Argc() { return m_console.Argc(); }

// The engine hands out its own buffer as writable text; nothing here writes to it.
char *EngineServer::Cmd_Argv(int i) { return const_cast<char *>(m_console.Argv(i)); }

const char *EngineServer::Cmd_Args() { return m_console.Args(); }

void EngineServer::GetGameDir(char *buffer, int length) {
    // snprintf cuts a long path to length - 1 characters and still ends it with a null byte.
    if (buffer && length > 0)
        snprintf(buffer, (size_t)length, "%s", m_game_dir.c_str());
}

void EngineServer::ClientPrintf(edict_t *e, const char *text) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    std::string line = text ? text : "";
    // Drops one trailing newline so that the usual "text\n" makes a single clean entry; a second
    // one stays and goes through EscapeText.
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    // The client's own console: shown as a console line addressed to that player.
    m_transcript.Line("[console] to " + (client ? EscapeText(client->name) : std::string("?")) + ": " +
                      EscapeText(line));
}
