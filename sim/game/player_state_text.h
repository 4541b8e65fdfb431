// A player's state as the transcript's [state] line shows it.
#pragma once

class CBasePlayer;

// The text after "[state NAME] ": health=H armor=A alive=0|1 team=... onground=0|1 rendermode=M
// color=R,G,B,A movetype=M speed=F burning=S origin=X,Y,Z velocity=X,Y,Z weapons=W ammo=N,...,N
void DescribePlayerState(const CBasePlayer &player, char *buffer, int size);
