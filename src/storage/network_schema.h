// The tables of the network database that several game servers share: the players and their
// upgrades as the embedded file keeps them, plus a match key per player with a unique index (so two
// servers cannot each add the same player), the batches applied (so a batch replayed after a crash
// is applied once), the servers registered, and the settings fixed for the whole network.
#pragma once

#include <string>

class CRPG_MariaDBConnection;

class CRPG_NetworkSchema {
  public:
    // Creates whatever is missing; any number of servers may do so at once. steamid_save is the
    // matching rule this server would use: the network keeps the one of the server that made the
    // schema, and stored_steamid_save is that. Tables an earlier release made are brought up to
    // this one's, and notice then says so (for the console); tables of a later release are refused.
    // False with the reason in error.
    static bool Ensure(CRPG_MariaDBConnection &db, bool steamid_save, bool &stored_steamid_save,
                       std::string &error, std::string *notice = nullptr);

    // The key a player is matched by, as the embedded file matches him: his SteamID alone when the
    // network saves by SteamID and his is a real one, otherwise his name and SteamID.
    static std::string MatchKey(bool steamid_save, const char *name, const char *steamid);
};
