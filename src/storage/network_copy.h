// A server's embedded player file copied into the network database, for moving a server that has
// kept its players alone onto the network: a slice of local players at a time, on the network
// thread. A player the network holds already keeps the row with more progress, so copying the same
// file again, or the files of several servers, changes nothing that is not behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "items/rpgi.h"

class CRPG_MariaDBConnection;
struct sqlite3;

// Counts over the whole copy: each slice adds its own.
struct network_copy_progress {
    long read = 0;     // local players read
    long copied = 0;   // absent from the network: copied whole
    long replaced = 0; // more progress than the network's row: its values and upgrades replace them
    long kept = 0;     // no more progress than the network's row: left as it is
    bool done = false; // the file is walked
};

class CRPG_NetworkCopy {
  public:
    CRPG_NetworkCopy() = default;
    ~CRPG_NetworkCopy();
    CRPG_NetworkCopy(const CRPG_NetworkCopy &) = delete;
    CRPG_NetworkCopy &operator=(const CRPG_NetworkCopy &) = delete;

    // Opens the file read-only (it is never created) and counts its players; the walk starts at
    // the first of them.
    bool Open(const std::string &sqlite_path, std::string &error);
    long Total() const { return m_total; }

    // The next local players (up to limit, in player_id order), each matched by the network's rule,
    // in one transaction. A deadlock or a lock wait, or another server adding one of them at the
    // same moment, rolls the slice back and runs it once more. On failure nothing of the slice was
    // written and the next call does it again.
    bool Slice(CRPG_MariaDBConnection &db, bool steamid_save, size_t limit, network_copy_progress &progress,
               std::string &error);

  private:
    void close();

    sqlite3 *m_file = nullptr;
    std::string m_select;
    long m_total = 0;
    long long m_after_id = INT64_MIN;
};
