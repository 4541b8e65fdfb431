// The database file deleted or replaced by rename while open (an administrator's restore, a cleanup
// script): the connection would go on writing into the unlinked file and the session's saves would
// be lost with it. Before each write the path is looked at; once it names another file, that file
// is opened and the connected players are saved into it.

// Large-file interfaces in the 32-bit build too: without them stat fails on a file system with
// 64-bit inode numbers, and a replaced file would go unnoticed. Must come before any system header.
#define _FILE_OFFSET_BITS 64

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <sqlite3.h>
#include <sys/stat.h>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_database.h"
#include "havlok_misc.h"
#include "havlok_textdb.h"
#include "storage/sqlite_storage.h"

using Settings = CRPG_GlobalSettings;

void CRPG_SQLiteStorage::remember_file() {
    struct stat file;
    m_file_known = m_db && stat(m_db->path, &file) == 0;
    if (m_file_known) {
        m_file_dev = (unsigned long long)file.st_dev;
        m_file_ino = (unsigned long long)file.st_ino;
    }
}

// While the old file is open its inode cannot be reused, so another device or inode at the path is
// another file. A path that cannot be looked at for another reason than its absence is left alone.
bool CRPG_SQLiteStorage::reopen_if_replaced() {
    if (m_reopening || !m_file_known || !m_db || m_db->status != 0 || !m_db->conn)
        return false;
    struct stat file;
    if (stat(m_db->path, &file) == 0) {
        if ((unsigned long long)file.st_dev == m_file_dev && (unsigned long long)file.st_ino == m_file_ino)
            return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return reopen();
}

// The log and shared memory at the path are the old file's: SQLite would replay that log onto the
// file now there and bring the old rows back. They are kept, under another name, for the
// administrator.
bool CRPG_SQLiteStorage::move_log_aside() {
    long long now = (long long)time(nullptr);
    for (const char *suffix : {"-wal", "-shm"}) {
        char from[600], to[640];
        CRPG_Utils::snprintf(from, sizeof from, "%s%s", m_db->path, suffix);
        struct stat file;
        if (stat(from, &file) != 0)
            continue;
        CRPG_Utils::snprintf(to, sizeof to, "%s.stale-%lld", from, now);
        // A second replacement within the same second keeps the first one's files too.
        for (int n = 1; stat(to, &file) == 0 && n < 1000; ++n)
            CRPG_Utils::snprintf(to, sizeof to, "%s.stale-%lld-%d", from, now, n);
        if (rename(from, to) != 0) {
            CRPG_Utils::ConsoleMsg("Could not move %s aside (%s): the database stays on the old file", "Error", from,
                                   strerror(errno));
            return false;
        }
        CRPG_Utils::ConsoleMsg("%s moved aside to %s", "Notice", from, to);
    }
    return true;
}

bool CRPG_SQLiteStorage::reopen() {
    CRPG_Utils::ConsoleMsg("The database file %s was deleted or replaced while open: the file now there is "
                           "opened and the connected players are saved into it",
                           "Warning", m_db->path);
    // The old connection keeps its log: closing it must neither delete nor empty the files now under
    // their new names, nor delete one that is by then the new file's.
    int persist = 1;
    sqlite3_file_control(m_db->conn, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    m_db->Query("PRAGMA journal_size_limit=-1");
    if (!move_log_aside())
        return false; // the next write tries again
    CRPG_Utils::ConsoleMsg("Reopening the database %s", "Notice", m_db->path);
    auto start = std::chrono::steady_clock::now();

    // Walks of the old file mean nothing in the new one: a sale says how far it came, the upkeep
    // starts over at the next map.
    stop_sales("the replacement of the database file");
    m_prune.active = false;
    m_orphans.active = false;
    m_orphans_walked = false;
    m_checkpoint_due = false;
    m_log_pages = 0;

    m_reopening = true;
    Open();
    if (m_db->status == 0 && m_db->conn)
        rematch_connected();
    m_reopening = false;
    CRPG_Utils::ConsoleMsg("Database reopened in %.0f ms", "Notice", milliseconds_since(start));
    return true;
}

// Every connected player is matched in the new file as a joining player is, and his live values
// are written there: into the row found, or into new rows. The keys his record held were the old
// file's. A record without a row is left to its next save, which looks him up as at his join.
void CRPG_SQLiteStorage::rematch_connected() {
    bool write = Settings::enable && Settings::save_data;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (!player || player->player_id < 0)
            continue;
        const char *name = player->name();
        const char *steamid = player->steamid();
        if (!name || !steamid) {
            player->player_id = -1;
            player->items_id = -1;
            continue;
        }
        const char *language =
            player->lang_changed ? (player->lang && player->lang->file ? player->lang->file : " ") : nullptr;
        uint32_t levels[ITEM_COUNT];
        for (unsigned i = 0; i < ITEM_COUNT; ++i)
            levels[i] = player->items[i].level;

        stored_player row;
        StoredLookup found =
            FindPlayer(name, steamid, Settings::steamid_save && CRPG_Utils::steamid_check(steamid), row);
        player->player_id = -1;
        player->items_id = -1;
        if (found == StoredLookup::Failed) {
            CRPG_Utils::ConsoleMsg("Unable to load player data for %s", "Error", name);
            continue;
        }
        if (found == StoredLookup::Found) {
            player->player_id = row.player_id;
            player->items_id = row.items_id;
            if (!write)
                continue;
            if (!SavePlayer(player->player_id, player->level, player->exp, player->credits, language))
                CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", name);
            uint32_t stored[ITEM_COUNT];
            if (player->items_id >= 0 && LoadItems(player->items_id, stored) == StoredLookup::Missing)
                player->items_id = -1;
        } else {
            if (!write)
                continue;
            if (!InsertPlayer(name, steamid, player->level, player->exp, player->credits, language,
                              player->player_id)) {
                player->player_id = -1;
                CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", name);
                continue;
            }
        }
        if (player->items_id < 0)
            InsertItems(player->player_id, player->items_id);
        if (player->items_id < 0 || !SaveItems(player->items_id, levels))
            CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", name);
    }
}
