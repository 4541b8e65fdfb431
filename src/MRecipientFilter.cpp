/*
 * Keeps a list of player indexes that can be read by position, filled singly or from the table of
 * player records. AddRecipient checks for an index already listed, whereas AddTeam appends without
 * looking, so combining it with other additions can list a player twice.
 */
#include "MRecipientFilter.h"

#include <algorithm>

#include "havlok.h"

int MRecipientFilter::GetRecipientIndex(int slot) const {
    if (slot < 0 || slot >= GetRecipientCount())
        return -1;
    return recipients[(size_t)slot];
}

void MRecipientFilter::AddRecipient(int index) {
    if (std::find(recipients.begin(), recipients.end(), index) == recipients.end())
        recipients.push_back(index);
}

void MRecipientFilter::RemoveRecipient(int index) {
    // Removes every occurrence of the index; one that is not listed changes nothing.
    recipients.erase(std::remove(recipients.begin(), recipients.end(), index), recipients.end());
}

void MRecipientFilter::RemoveAllRecipients() { recipients.clear(); }

// Bots get no messages; a player without player information is taken for a human.
static bool is_human(const CRPG_Player *player) {
    IPlayerInfo *info = player->info();
    return !info || !info->IsFakeClient();
}

void MRecipientFilter::AddAllPlayers() {
    // Clears before looking at the table, so without one the list ends up empty, while AddTeam
    // leaves it unchanged.
    RemoveAllRecipients();
    if (!CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && is_human(player))
            recipients.push_back(player->index); // one record per slot: no index twice
    }
}

void MRecipientFilter::AddTeam(int team) {
    if (!CRPG_Player::players)
        return;
    for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->team == team && is_human(player))
            recipients.push_back(player->index);
    }
}
