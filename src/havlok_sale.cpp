// The records' part of the sale of one upgrade by everybody: the connected players are sold in
// play, and their rows take the sale at once (by the embedded file's write, or by a save handed to
// the network), so that neither a crash nor saving switched off before their next save leaves a
// row with the upgrade and without the refund. The walk of the stored players leaves those rows
// alone, and the sale is counted once: in the row, and as the record's base.
#include <vector>

#include "havlok.h"
#include "havlok_console.h"
#include "storage/player_storage.h"

using Settings = CRPG_GlobalSettings;

sale_in_play CRPG_Player::SellConnected(unsigned i) {
    sale_in_play in_play;
    if (!players || i >= ITEM_COUNT)
        return in_play;
    std::vector<CRPG_Player *> to_network;
    for (int slot = player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = players[slot];
        if (!player)
            continue;
        bool held = player->items[i].level > 0;
        if (held) {
            player->RefundItem(i);
            ++in_play.sold;
        }
        // Without a row yet the walk sells his row, and his record meets it when it comes.
        if (player->player_id < 0)
            continue;
        in_play.player_ids.push_back(player->player_id);
        if (player->items_id >= 0)
            in_play.items_ids.push_back(player->items_id);
        bool stored = player->base.items[i] > 0;
        if (stored)
            ++in_play.stored_owners;
        if (!Settings::save_data || !(held || stored) || player->is_unsaved_bot() || !player->name())
            continue;
        if (CRPG::network)
            to_network.push_back(player);
        else if (player->write_rows(player->name(), true))
            player->take_base();
    }
    // One batch: one transaction on the network database.
    if (!to_network.empty())
        SaveToNetwork(to_network.data(), to_network.size(), false);
    return in_play;
}

bool CRPG_Player::sell_at_join() {
    if (!CRPG::storage || items_id < 0)
        return false;
    uint32_t levels[ITEM_COUNT];
    item_levels(levels);
    int sold = CRPG::storage->SaleAtJoin(items_id, levels);
    if (sold < 0 || levels[sold] == 0)
        return false;
    RefundItem((unsigned)sold);
    return true;
}
