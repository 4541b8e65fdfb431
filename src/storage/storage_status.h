// What the administrator's status command shows of the storage: a plain snapshot, taken on the game
// thread and printed by the command; storage prints nothing of it itself.
#pragma once

#include <string>
#include <vector>

// A save the database refused for what it holds, kept aside until the next start.
struct storage_set_aside {
    std::string player;
    std::string reason;
    long long since = 0; // unix time
};

struct storage_status {
    bool network = false;

    // ---- the embedded file ----
    std::string path;
    long long file_size = -1; // bytes; -1 when it cannot be looked at
    long stored = -1;         // stored players; -1 when unknown

    // ---- the network database (never the password) ----
    std::string host, database, user;
    unsigned port = 0;
    // -1 not tried yet, 0 cannot be reached, 1 reachable; since when (unix time, 0 unknown).
    int reachable = -1;
    long long reachable_since = 0;
    std::string spool_path;
    size_t waiting_batches = 0;
    long long oldest_waiting = 0; // unix time of the oldest batch waiting; 0 for none
    bool steamid_save = true;     // the matching rule in force
    std::vector<storage_set_aside> set_aside;

    // ---- both ----
    std::string last_error;
    long long last_error_at = 0;  // unix time; 0 for none
    std::vector<std::string> work; // sliced work, sales or copies running, each with its progress
};
