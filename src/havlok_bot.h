// Bots cannot use the menus, so they spend their credits here.
#pragma once

class CRPG_Player;

class CRPG_Bot {
  public:
    // One pass over the catalogue: at most one level of each enabled upgrade the credits cover,
    // early upgrades first.
    static void PickUpgrade(CRPG_Player *player);
};
