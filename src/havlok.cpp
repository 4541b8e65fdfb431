#include "havlok.h"

CRPG_Player **&CRPG_Player::players = CRPG_PlayerClass<CRPG_Player>::nodes;
int CRPG_Player::player_count = 0;
