// The embedded file as the status command shows it.
// Large-file interfaces in the 32-bit build too: a file past 2 GiB still has a size.
#define _FILE_OFFSET_BITS 64

#include <cstdio>

#include <sys/stat.h>

#include "havlok.h"
#include "havlok_database.h"
#include "storage/sqlite_storage.h"
#include "storage/walk_progress.h"

void CRPG_SQLiteStorage::Status(storage_status &status) {
    status.network = false;
    if (!m_db)
        return;
    status.path = m_db->path;
    struct stat file;
    if (stat(m_db->path, &file) == 0)
        status.file_size = (long long)file.st_size;
    status.stored = CountStored();
    status.last_error = m_db->last_error;
    status.last_error_at = m_db->last_error_at;
    if (m_sale.active) {
        char line[160];
        snprintf(line, sizeof line, "selling the Upgrade '%s': %d%% of the stored players walked, %ld sold",
                 CRPG::item_types[m_sale.item].name, WalkedTenths(m_sale.at_id, m_sale.first_id, m_sale.last_id) * 10,
                 m_sale.sold);
        status.work.push_back(line);
    }
    if (m_prune.active)
        status.work.push_back("pruning the expired players");
    if (m_orphans.active)
        status.work.push_back("removing upgrade rows nobody refers to");
}
