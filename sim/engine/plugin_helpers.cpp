/*
 * Handles a player's command in two passes: the first splits the text and collects the commands
 * the game calls cheats, the second runs or refuses them. The transcript line is written in
 * between, so it stands before anything a cheat causes, and a single reading of sv_cheats decides
 * for the whole text.
 */
#include "plugin_helpers.h"

#include <string>
#include <vector>

#include "client_table.h"
#include "console_parse.h"
#include "convar.h"
#include "edict_table.h"
#include "eiface.h"
#include "icvar.h"
#include "simgame.h"
#include "text_escape.h"
#include "transcript.h"

void PluginHelpers::ClientCommand(edict_t *e, const char *command) {
    const Client *client = m_clients.BySlot(m_edicts.IndexOf(e));
    if (!client) {
        m_transcript.Console("ClientCommand: the entity is no connected player; command dropped\n");
        return;
    }
    std::string text = command ? command : "";
    std::vector<ConsoleCommand> cheats;
    for (const std::string &part : SplitConsoleCommands(text)) {
        ConsoleCommand words = TokenizeConsoleCommand(part);
        // With no game set nothing is collected, which is why the loop below can use m_game
        // without a test.
        if (!words.argv.empty() && m_game && m_game->IsCheatCommand(words.argv[0].c_str()))
            cheats.push_back(words);
    }
    bool refused = !cheats.empty() && !CheatsAllowed();

    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    m_transcript.Line("[clientcmd " + EscapeText(client->name) + "] " + EscapeText(text) +
                      (refused ? " [refused]" : ""));
    for (const ConsoleCommand &cheat : cheats) {
        if (refused) {
            std::string refusal = "Can't use cheat command " + cheat.argv[0] +
                                  " in multiplayer, unless the server has sv_cheats set to 1.\n";
            m_engine.ClientPrintf(e, refusal.c_str());
            continue;
        }
        // These pointers lead into the strings of `cheat` and are good for this call only.
        std::vector<const char *> argv;
        for (const std::string &word : cheat.argv)
            argv.push_back(word.c_str());
        m_game->RunCheatCommand(e, (int)argv.size(), argv.data());
    }
}

bool PluginHelpers::CheatsAllowed() {
    // A missing sv_cheats counts as 0.
    ConVar *cheats = m_cvars.FindVar("sv_cheats");
    return cheats && cheats->GetInt() != 0;
}
