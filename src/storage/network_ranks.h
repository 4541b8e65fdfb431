// The network-wide rank and top ten, asked on the network thread: the same counts the embedded
// file gives (a higher level, or the same level and more experience), over every server's players.
#pragma once

#include <string>

#include "storage/player_storage.h"

class CRPG_MariaDBConnection;

class CRPG_NetworkRanks {
  public:
    // Stored players above level and exp; -1 with the error when it could not be counted.
    static long CountAbove(CRPG_MariaDBConnection &db, uint32_t level, uint32_t exp, std::string &error);
    static long CountStored(CRPG_MariaDBConnection &db, std::string &error);
    // Both counts in one statement, for a far database: false with the error.
    static bool CountAboveAndStored(CRPG_MariaDBConnection &db, uint32_t level, uint32_t exp, long &above,
                                    long &stored, std::string &error);
    // The ten highest levels, highest first (ties by more experience); how many, or -1.
    static int TopTen(CRPG_MariaDBConnection &db, stored_top top[10], std::string &error);

    // Forgets the ids of batches applied before the cutoff (unix time), a slice at a time so that
    // no statement holds the table long; how many, or -1. Each server's newest batch is kept in its
    // registration first.
    static long ForgetAppliedBefore(CRPG_MariaDBConnection &db, long long cutoff, std::string &error);
};
