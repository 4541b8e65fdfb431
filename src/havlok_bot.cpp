#include "havlok_bot.h"

#include "havlok.h"

void CRPG_Bot::PickUpgrade(CRPG_Player *player) {
    if (!player || player->credits == 0)
        return;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (CRPG::item_types[i].enable && player->credits >= CRPGI::GetItemCost(i, player->items[i].level + 1))
            player->BuyItem(i); // refuses an upgrade at its maximum level
    }
}
