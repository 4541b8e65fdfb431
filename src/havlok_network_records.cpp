// The records with the network database: a joining player plays at once while his row is fetched,
// and what he earns meanwhile goes onto the row when it arrives; his saves carry what changed
// since his base and meet whatever the network holds by the time they are applied, and the record
// takes up the row that results. Nothing here waits: the answers come at the start of a frame.
#include <string>
#include <vector>

#include "havlok.h"
#include "havlok_console.h"
#include "havlok_misc.h"
#include "storage/network_storage.h"

using Settings = CRPG_GlobalSettings;

CRPG_Player *CRPG_Player::BySerial(uint64_t serial) {
    for (int slot = players ? player_count - 1 : -1; slot >= 0; --slot) {
        if (players[slot] && players[slot]->serial == serial)
            return players[slot];
    }
    return nullptr;
}

void CRPG_Player::network_lookup() {
    const char *player_name = name();
    const char *id = steamid();
    // Without the engine's player information there is nobody to look up.
    if (!CRPG::network || !player_name || !id)
        return;
    looked_up = true;
    row_pending = true;
    uint64_t me = serial;
    CRPG::network->Lookup(CRPG::network->KeyOf(player_name, id),
                          [me](StoredLookup found, const network_row &row, bool) {
                              if (CRPG_Player *player = BySerial(me))
                                  player->network_row_arrived(found, row);
                          });
}

// His base was the fresh record he started with; from here on it is the row (capped to this
// server's maximum levels before it becomes the base, so the network keeps his higher levels).
void CRPG_Player::network_row_arrived(StoredLookup found, const network_row &row) {
    row_pending = false;
    if (found == StoredLookup::Found) {
        record_values stored = row.values;
        RefundAboveMaximum(stored);
        adopt(changes.Apply(base, Values(), stored));
        base = stored;
        if (!changes.language_chosen())
            restore_language(row.language.c_str());
        player_id = row.player_id;
        items_id = row.items_id;
    }
    // Missing or unreadable: his saves make or meet the row; what he changed is counted either way.
    if (save_wanted) {
        save_wanted = false;
        SaveData();
    }
}

CRPG_Player *CRPG_Player::connected_as(const spool_player_key &key) {
    for (int slot = players ? player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = players[slot];
        if (player && player->name() && player->steamid() && CRPG_HeldChanges::Belongs(key, player->key()))
            return player;
    }
    return nullptr;
}

void CRPG_Player::take_up_refused(const spool_save &save) {
    set_values(save.changes.Apply(save.base, save.live, Values()));
    changes.FollowOn(save.changes);
    if (!changes.language_chosen())
        restore_language(save.language.c_str());
}

void CRPG_Player::Rebase() {
    take_base();
    last_save = 0;
    player_id = -1;
    items_id = -1;
}

spool_save CRPG_Player::unsaved() const {
    spool_save save;
    save.key = key();
    save.language = lang_changed ? lang_file() : " ";
    save.base = base;
    save.live = Values();
    save.changes = changes;
    return save;
}

void CRPG_Player::SaveToNetwork(CRPG_Player *const *records, size_t count, bool leaving,
                                std::function<void(bool)> acknowledged) {
    static uint64_t last_batch = 0;
    uint64_t batch = ++last_batch;
    std::vector<spool_save> saves;
    std::vector<uint64_t> serials; // 0 for a record that goes away
    std::vector<std::string> names;
    // Kept for a refusal: a record gone by then (departed, or at the map change) leaves them held.
    std::vector<spool_save> copies;
    for (size_t n = 0; CRPG::network && n < count; ++n) {
        CRPG_Player *record = records[n];
        if (!record || record->is_unsaved_bot() || !record->name() || !record->steamid())
            continue;
        if (!record->looked_up && !leaving)
            continue; // joined while the plug-in was off: saved once his row was asked for
        // The row on its way: saving now would take up a result older than the row; the save
        // follows its arrival. Leaving, the record goes, and his changes go as they are.
        // So too while his last save is not in the spool yet: were it lost, its changes go back
        // in front of his others, which one save at a time keeps whole.
        if ((record->row_pending || record->awaiting_ack) && !leaving) {
            record->save_wanted = true;
            continue;
        }
        if (!leaving && record->changes.Empty() && record->Values() == record->base)
            continue; // nothing to tell the network
        saves.push_back(record->unsaved());
        copies.push_back(saves.back());
        names.push_back(record->name());
        if (leaving) {
            serials.push_back(0);
            continue;
        }
        serials.push_back(record->serial);
        record->last_save = batch;
        record->sent = record->Values();
        record->base_before_flight = record->base;
        record->in_flight = record->changes;
        record->awaiting_ack = true;
        record->take_base();
    }
    if (saves.empty()) {
        if (acknowledged)
            acknowledged(true);
        return;
    }
    CRPG::network->Save(
        std::move(saves),
        [serials, batch, acknowledged, copies](bool in_spool) {
            for (size_t n = 0; n < serials.size(); ++n) {
                if (CRPG_Player *record = serials[n] ? BySerial(serials[n]) : nullptr) {
                    record->network_acknowledged(batch, in_spool);
                    continue;
                }
                const spool_save &refused = copies[n];
                if (in_spool || (refused.changes.Empty() && refused.live == refused.base))
                    continue;
                if (CRPG_Player *back = connected_as(refused.key))
                    back->take_up_refused(refused);
                else
                    held.Hold(refused);
            }
            if (acknowledged)
                acknowledged(in_spool);
        },
        [serials, batch, names](const std::vector<network_row> &rows) {
            for (size_t n = 0; n < rows.size() && n < serials.size(); ++n) {
                if (rows[n].credits_short)
                    CRPG_Utils::ConsoleMsg("%s spent the same credits on two servers while one could not reach "
                                           "the network database: his credits were held at 0",
                                           "Warning", names[n].c_str());
                CRPG_Player *record = serials[n] ? BySerial(serials[n]) : nullptr;
                // Only the newest save's result holds everything the record handed over.
                if (record && record->last_save == batch)
                    record->network_saved(rows[n]);
            }
        });
}

// A save that could not be written to the spool never left: its changes go back in front of
// those made since, and the base is the one they counted from.
void CRPG_Player::network_acknowledged(uint64_t batch, bool in_spool) {
    if (last_save != batch)
        return;
    awaiting_ack = false;
    if (!in_spool) {
        changes.FollowOn(in_flight);
        base = base_before_flight;
        last_save = 0;
        CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", name() ? name() : "");
    }
    in_flight.Clear();
    if (save_wanted && in_spool) {
        save_wanted = false;
        SaveData();
    }
}

// The row after the save: what changed since the save goes onto it, and it becomes the base.
void CRPG_Player::network_saved(const network_row &row) {
    record_values stored = row.values;
    RefundAboveMaximum(stored);
    adopt(changes.Apply(sent, Values(), stored));
    base = stored;
    player_id = row.player_id;
    items_id = row.items_id;
}
