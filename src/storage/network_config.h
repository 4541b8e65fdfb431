// cfg/havlok/database.txt: which database keeps the players. Without the file (or with "driver"
// "sqlite") it is the embedded SQLite file; with "mysql" a network database that several game
// servers share. A file that says something we cannot follow makes the result Invalid rather than
// falling back to SQLite: a server that quietly kept its players apart would split them off the
// network.
#pragma once

#include <string>

enum class DatabaseChoice { SQLite, MySQL, Invalid };
enum class DatabaseTLS { Off, Required };

struct CRPG_NetworkConfig {
    DatabaseChoice choice = DatabaseChoice::SQLite;
    std::string host;
    unsigned port = 3306;
    std::string database;
    std::string user;
    std::string password; // never printed: Describe masks it
    // Required verifies the server's certificate chain (against ca, or the system's store) and its
    // host name.
    DatabaseTLS tls = DatabaseTLS::Required;
    std::string ca;      // as written; empty: the system's certificates
    std::string ca_path; // where that is: below the game directory unless written absolute
    bool maid = false;   // this server runs the pruning of expired players for the network

    // Reads <game_dir>/cfg/havlok/database.txt: regular files of at most 1 MiB only, never
    // blocking. Each problem is a console line naming it (Error: the result is Invalid; Warning:
    // an unknown key, a file others may read, a choice that weakens the connection).
    static CRPG_NetworkConfig Load(const char *game_dir);
    // The same in the engine's game directory.
    static CRPG_NetworkConfig Load();

    // One line for the console, the password masked.
    std::string Describe() const;

    // A loopback name or address, or a socket path: no network between here and the database.
    static bool LocalHost(const std::string &host);
};
