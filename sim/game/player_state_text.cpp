/*
 * Writes a player's state into the caller's buffer as one line of key=value fields in a fixed
 * order, changing nothing in the player.
 */
#include "player_state_text.h"

#include "base_player.h"
#include "simgame.h"
#include "text_builder.h"

void DescribePlayerState(const CBasePlayer &player, char *buffer, int size) {
    CTextBuilder text(buffer, size);
    unsigned char rgba[4];
    player.GetRenderColor(rgba);
    text.Appendf(
        "health=%d armor=%d alive=%d team=%s onground=%d rendermode=%d color=%d,%d,%d,%d movetype=%d",
        player.GetHealth(), player.GetArmor(), player.IsAlive() ? 1 : 0, SimTeamText(player.GetTeam()),
        player.IsOnGround() ? 1 : 0, player.GetRenderMode(), (int)rgba[0], (int)rgba[1], (int)rgba[2],
        (int)rgba[3], player.GetMoveType());
    text.Append(" speed=");
    text.AppendDecimal(player.GetSpeedFactor(), 2);
    text.Append(" burning=");
    text.AppendDecimal(player.GetBurnTime(), 1);
    text.Append(" origin=");
    text.AppendVector(player.GetAbsOrigin());
    text.Append(" velocity=");
    text.AppendVector(player.GetAbsVelocity());

    const CInventory &inventory = player.Inventory();
    text.Append(" weapons=");
    // The dash keeps the field from being empty when nothing is carried.
    if (inventory.Count() == 0)
        text.Append("-");
    for (int i = 0; i < inventory.Count(); ++i) {
        if (i > 0)
            text.Append(",");
        // Escaped because an item name need not come from the weapon table: Pickup also stores
        // names the game does not know.
        text.AppendEscaped(inventory.Item(i));
    }
    text.Append(" ammo=");
    // Every type is written, zeros included, so the position gives the type: 24 rounds of type 7
    // alone appear as seven zeros, 24 and seven more zeros.
    for (int type = 0; type < AMMO_TYPE_COUNT; ++type) {
        if (type > 0)
            text.Append(",");
        text.Appendf("%d", inventory.GetAmmo(type));
    }
}
