// The interface objects the game library's factory hands out, one per file.
#pragma once

#include "eiface.h"
#include "iplayerinfo.h"
#include "simgame.h"

IServerGameDLL *GetServerGameDLL();
IServerGameClients *GetServerGameClients();
IServerGameEnts *GetServerGameEnts();
IPlayerInfoManager *GetPlayerInfoManager();
ISimGame *GetSimGame();
