#include "havlok.h"

#include <memory>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_menu.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "storage/network_storage.h"
#include "storage/sqlite_storage.h"

// A second name for the node table of CRPG_PlayerClass, so the assignment in Init sets that table
// as well.
CRPG_Player **&CRPG_Player::players = CRPG_PlayerClass<CRPG_Player>::nodes;
int CRPG_Player::player_count = 0;

CRPG_HeldChanges CRPG_Player::held;

// Owns the storage. `network` is either null or the same object under its own type, so only
// `storage` is deleted.
CRPG_Storage *CRPG::storage = nullptr;
CRPG_NetworkStorage *CRPG::network = nullptr;

using Settings = CRPG_GlobalSettings;

// The stored language of a record that has not chosen one.
static const char kNoLanguage[] = " ";

// Lowers each upgrade to its maximum and pays back the purchase price of every level taken, from
// the top down. With a maximum of 5 and a level of 7, the costs of levels 7 and 6 are added to the
// credits and level 5 remains. Works on plain values, so no upgrade callback is told.
void RefundAboveMaximum(record_values &values) {
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        while (values.items[i] > CRPG::item_types[i].maxlevel) {
            values.credits = add_count(values.credits, CRPGI::GetItemCost(i, values.items[i]));
            --values.items[i];
        }
    }
}

// ---- the table --------------------------------------------------------------------------------

CRPG_Player::CRPG_Player() {
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        items[i].item = &CRPG::item_types[i];
        items[i].level = 0;
    }
}

void CRPG_Player::Init() {
    player_count = s_globals ? s_globals->maxClients : 0;
    if (player_count < 0)
        player_count = 0;
    // The trailing parentheses set every slot to null, which the loops over the table take for an
    // empty slot.
    players = new CRPG_Player *[(size_t)player_count]();
}

void CRPG_Player::ShutDown() {
    if (!players) {
        free_nodes(0); // only the warning
        return;
    }
    // Has to come before free_nodes, which gives up the records.
    if (Settings::enable && Settings::save_data) {
        if (CRPG::network) {
            // One batch for the whole map: one transaction on the network database.
            SaveToNetwork(players, (size_t)player_count, true);
        } else {
            for (int slot = player_count - 1; slot >= 0; --slot) {
                if (players[slot])
                    players[slot]->SaveData(true);
            }
        }
    }
    // The same players pick their teams again on the next map and are counted then.
    for (int slot = 0; slot < player_count; ++slot) {
        if (players[slot])
            players[slot]->leave_team();
    }
    free_nodes((unsigned)player_count);
}

CRPG_Player *CRPG_Player::AddPlayer(edict_t *e) {
    // A record still in the slot (its client's departure was never seen) leaves its team and is
    // saved by its row keys before it goes: the slot's name and SteamID are the newcomer's now.
    int slot = e && s_engine ? s_engine->IndexOfEdict(e) : 0;
    if (players && slot >= 1 && slot <= player_count && players[slot - 1]) {
        CRPG_Player *old = players[slot - 1];
        old->leave_team();
        if (CRPG::network && Settings::enable && Settings::save_data) {
            SaveToNetwork(&old, 1, true);
        } else if (Settings::enable && Settings::save_data && old->player_id >= 0 && CRPG::storage) {
            char who[64];
            CRPG_Utils::snprintf(who, sizeof who, "the player left in slot %d", slot);
            old->write_rows(who, true);
        }
    }
    CRPG_Player *player = new_node(e);
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok", __LINE__);
        return nullptr;
    }
    static uint64_t last_serial = 0;
    player->serial = ++last_serial;
    const char *name = player->name();
    const char *steamid = player->steamid();
    CRPG_Utils::DebugMsg(1, "New Player: %s Index: %d UserID: %d SteamID: %s", name ? name : "",
                         (int)player->index, (int)player->userid, steamid ? steamid : "");

    player->lang = FiletoTextDB(Settings::default_lang);
    if (!player->lang)
        player->lang = CRPG_TextDB::deflang;
    player->credits = held_count(Settings::credits_start);

    player->LoadData();
    // Before his first spawn: the upgrades have nothing to be told yet.
    record_values loaded = player->Values();
    RefundAboveMaximum(loaded);
    player->credits = loaded.credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        player->items[i].level = loaded.items[i];
    player->take_base();
    player->take_held();

    // A mass sale that has not reached his row yet sells him here, as it sold those who played
    // when it started, and his row takes the sale at once: the walk leaves it to his saves.
    if (player->sell_at_join())
        player->SaveData();
    return player;
}

// Setting TEAM_NONE at the end keeps a second call from counting the player out of his team twice.
void CRPG_Player::leave_team() {
    if (team == TEAM_T)
        --CRPG_TeamBalance::teamt_count;
    else if (team == TEAM_CT)
        --CRPG_TeamBalance::teamct_count;
    team = TEAM_NONE;
}

bool CRPG_Player::DelPlayer() {
    leave_team();
    // A failed save does not hold up the removal. The record must not be touched after del_node.
    SaveData(true);
    return del_node(this);
}

// ---- lookups ----------------------------------------------------------------------------------

CRPG_Player *UserIDtoRPGPlayer(int userid) {
    // Without a table the loop starts at -1 and does not run, so the result is null.
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->userid == userid)
            return player;
    }
    return nullptr;
}

CRPG_Player *SteamIDtoRPGPlayer(const char *steamid) {
    if (!steamid)
        return nullptr;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        const char *current = player ? player->steamid() : nullptr;
        if (current && strcmp(current, steamid) == 0)
            return player;
    }
    return nullptr;
}

CRPG_Player *NametoRPGPlayer(const char *name) {
    if (!name)
        return nullptr;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        const char *current = player ? player->name() : nullptr;
        // The comparison is exact, including case. Of two players with the same name, the one in
        // the higher slot is returned.
        if (current && strcmp(current, name) == 0)
            return player;
    }
    return nullptr;
}

// ---- upgrade levels and credits ---------------------------------------------------------------

static bool valid_item(unsigned i, int line) {
    if (i < ITEM_COUNT)
        return true;
    // The line is the caller's own, so the warning shows which method was given the bad index.
    CRPG_Utils::DebugMsg("Warning (%s:%d): item_index >= ITEM_COUNT", "havlok", line);
    return false;
}

// Raises the level first, so that the callback sees the new one, and lowers it again if the
// callback refuses or there is none. Credits and `changes` are left to the callers, which differ
// in what they charge.
bool CRPG_Player::give_level(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level >= items[i].item->maxlevel)
        return false;
    ++items[i].level;
    if (items[i].item->buy_callback && items[i].item->buy_callback(this))
        return true;
    --items[i].level;
    return false;
}

// The mirror of give_level: the sell callback sees the lowered level, and a refusal or a missing
// callback restores it.
bool CRPG_Player::take_level(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    if (items[i].level == 0)
        return false;
    --items[i].level;
    if (items[i].item->sell_callback && items[i].item->sell_callback(this))
        return true;
    ++items[i].level;
    return false;
}

bool CRPG_Player::GiveItem(unsigned i) {
    if (!give_level(i))
        return false;
    // Noted with a price of 0, because no credits were paid.
    changes.Bought(i, 0);
    return true;
}

bool CRPG_Player::TakeItem(unsigned i) {
    if (!take_level(i))
        return false;
    changes.Sold(i, 0);
    return true;
}

bool CRPG_Player::BuyItem(unsigned i) {
    // His credits and levels are not known before his row has arrived.
    if (row_pending || !valid_item(i, __LINE__))
        return false;
    if (items[i].level >= items[i].item->maxlevel)
        return false;
    // The price is that of the level to be reached: a player at level 2 pays the cost of level 3.
    unsigned price = CRPGI::GetItemCost(i, items[i].level + 1);
    if (credits < price)
        return false;
    const char *player_name = name();
    CRPG_Utils::DebugMsg(1, "%s bought item %s Lvl %d", player_name ? player_name : "", items[i].item->name,
                         (int)(items[i].level + 1));
    if (!give_level(i))
        return false;
    // Charged only after the upgrade has accepted the level, so a refused purchase costs nothing.
    credits = sub_count(credits, price);
    changes.Bought(i, price);
    return true;
}

bool CRPG_Player::SellItem(unsigned i) {
    if (row_pending || !valid_item(i, __LINE__))
        return false;
    if (items[i].level == 0)
        return false;
    // Kept before take_level lowers it, because the sale price goes by the level given up: selling
    // from level 3 pays the sale price of level 3.
    unsigned sold = items[i].level;
    const char *player_name = name();
    CRPG_Utils::DebugMsg(1, "%s sold item %s Lvl %d", player_name ? player_name : "", items[i].item->name,
                         (int)sold);
    if (!take_level(i))
        return false;
    uint32_t before = credits;
    credits = add_count(credits, CRPGI::GetItemSale(i, sold));
    // Notes the actual difference in credits rather than the price, so that the note agrees with
    // what add_count made of the sum.
    changes.Sold(i, credits - before);
    return true;
}

void CRPG_Player::ResetStats() {
    // Nothing he did before is to come back at his next join either.
    if (name() && steamid())
        held.DropFor(key());
    CRPG_AdminChange reset(this);
    const char *player_name = name();
    CRPG_Utils::DebugMsg("Stats have been reset for player: %s", player_name ? player_name : "");
    for (unsigned i = ITEM_COUNT; i-- > 0;) {
        items[i].level = 0;
        if (items[i].item->sell_callback)
            items[i].item->sell_callback(this);
    }
    level = 1;
    exp = 0;
    credits = 0;
}

// Takes one level like SellItem, but pays back its purchase cost instead of the sale price and
// does not wait for a pending row.
bool CRPG_Player::RefundLevel(unsigned i) {
    if (!valid_item(i, __LINE__))
        return false;
    uint32_t sold = items[i].level;
    if (!take_level(i))
        return false;
    uint32_t before = credits;
    credits = add_count(credits, CRPGI::GetItemCost(i, sold));
    changes.Sold(i, credits - before);
    return true;
}

void CRPG_Player::RefundItem(unsigned i) {
    // A refusal by the upgrade ends the loop, which would otherwise repeat forever. From level 3
    // the costs of levels 3, 2 and 1 are paid back in turn.
    while (valid_item(i, __LINE__) && items[i].level > 0 && RefundLevel(i)) {
    }
}

void CRPG_Player::ChooseLanguage(CRPG_TextDB *language) {
    lang = language;
    // Without this flag, InsertPlayer and write_rows pass null instead of a language file.
    lang_changed = 1;
    changes.LanguageChosen();
}

record_values CRPG_Player::Values() const {
    record_values values;
    values.level = level;
    values.exp = exp;
    values.credits = credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        values.items[i] = items[i].level;
    return values;
}

// Brackets a group of changes: notes are suspended while the object lives, and its destructor
// records the difference between the values before and after as one set. A null player makes both
// ends do nothing.
CRPG_AdminChange::CRPG_AdminChange(CRPG_Player *player) : m_player(player) {
    if (m_player) {
        m_before = m_player->Values();
        m_player->changes.Suspend();
    }
}

CRPG_AdminChange::~CRPG_AdminChange() {
    if (m_player) {
        m_player->changes.Resume();
        m_player->changes.CountSet(m_before, m_player->Values());
    }
}

// ---- the automatic save -----------------------------------------------------------------------

// The schedule outlives every map: a map change neither restarts nor skips a pass.
namespace {
// `index` is the slot to be saved next, counting down; -1 means that the pass is finished.
// `nextrun` is in the server's curtime.
struct AutoSaveState {
    bool started = false;
    float nextrun = 0.0f;
    int32_t index = -1;
};
AutoSaveState autosave;
} // namespace

// Spreads a pass over many calls, so that one call saves at most one player. Once nextrun is
// reached, each call handles one slot from the top down, and the call that finds the index at -1
// schedules the next pass. With 32 slots, 32 calls walk the table and the 33rd sets the time.
void CRPG_Player::AutoSave() {
    if (!s_globals)
        return;
    float now = s_globals->curtime;
    if (!autosave.started) {
        // The first call only sets the schedule, so the first pass begins one interval later.
        autosave.started = true;
        autosave.index = player_count - 1;
        autosave.nextrun = now + (float)Settings::save_interval;
    }
    if (autosave.nextrun > now)
        return;
    if (!Settings::enable || !Settings::save_data || Settings::save_interval == 0 || !players) {
        // While saving is impossible, the settings are looked at again after 60 seconds, and the
        // next pass starts from the top slot.
        autosave.nextrun = now + 60.0f;
        autosave.index = player_count - 1;
        return;
    }
    if (autosave.index >= 0) {
        // The index survives a map change and may lie beyond a table that has become smaller.
        if (autosave.index < player_count && players[autosave.index])
            players[autosave.index]->SaveData();
        --autosave.index;
        return;
    }
    autosave.index = player_count - 1;
    autosave.nextrun = now + (float)Settings::save_interval;
}

bool CRPG_Player::SaveAll(std::function<void(bool in_spool)> done) {
    if (!Settings::enable || !Settings::save_data || !players) {
        if (done)
            done(true);
        return true;
    }
    if (CRPG::network) {
        // Done once the saves are in the spool and the database was asked whether it answers now,
        // so that what is said of the saves is what holds for them, not what held before.
        struct waiting {
            int left = 2;
            bool in_spool = false;
        };
        auto state = std::make_shared<waiting>();
        auto finish = [state, done] {
            if (--state->left == 0 && done)
                done(state->in_spool);
        };
        SaveToNetwork(players, (size_t)player_count, false, [state, finish](bool in_spool) {
            state->in_spool = in_spool;
            finish();
        });
        CRPG::network->CheckReach(finish);
        return CRPG::network->Pipeline().SpoolError().empty();
    }
    bool saved = true;
    for (int slot = player_count - 1; slot >= 0; --slot) {
        if (players[slot] && !players[slot]->SaveData())
            saved = false;
    }
    if (done)
        done(saved);
    return saved;
}

// ---- languages --------------------------------------------------------------------------------

// The languages' file names per slot, taken before the languages are released: the records'
// pointers are stale afterwards. Empty for the built-in language.
namespace {
// `taken` tells a slot that held a player at that moment from one that was empty.
struct RememberedLanguage {
    bool taken = false;
    std::string file;
};
RememberedLanguage *remembered = nullptr;
int remembered_count = 0;
} // namespace

void CRPG_Player::RememberLanguages() {
    // Drops the names of an earlier call that no RebindLanguages has used up.
    delete[] remembered;
    remembered = nullptr;
    remembered_count = 0;
    if (!players || player_count <= 0)
        return;
    remembered_count = player_count;
    remembered = new RememberedLanguage[(size_t)player_count];
    for (int slot = player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = players[slot];
        if (!player)
            continue;
        remembered[slot].taken = true;
        if (player->lang && player->lang->file)
            remembered[slot].file = player->lang->file;
    }
}

void CRPG_Player::RebindLanguages() {
    if (players) {
        for (int slot = player_count - 1; slot >= 0; --slot) {
            CRPG_Player *player = players[slot];
            if (!player)
                continue;
            CRPG_TextDB *found = nullptr;
            // A slot filled since the names were taken, or a file that is no longer among the
            // languages, falls back to the built-in language. The range check covers a table that
            // has grown in between.
            if (slot < remembered_count && remembered[slot].taken && !remembered[slot].file.empty())
                found = FiletoTextDB(remembered[slot].file.c_str());
            player->lang = found ? found : CRPG_TextDB::deflang;
        }
    }
    delete[] remembered;
    remembered = nullptr;
    remembered_count = 0;
}

// ---- storage ----------------------------------------------------------------------------------

const char *CRPG_Player::lang_file() const { return lang && lang->file ? lang->file : kNoLanguage; }

bool CRPG_Player::is_unsaved_bot() const {
    // A player whose SteamID is not available does not count as a bot here.
    const char *id = steamid();
    return !Settings::bot_enable && id && CRPG_Utils::istrcmp(id, "BOT");
}

void CRPG_Player::item_levels(uint32_t levels[ITEM_COUNT]) const {
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        levels[i] = items[i].level;
}

void CRPG_Player::LoadData() {
    if (!Settings::enable || is_unsaved_bot())
        return;
    if (CRPG::network) {
        // The row arrives later on this path, so the starting values stand until then, and
        // row_pending holds back buying and selling.
        network_lookup();
        return;
    }
    const char *player_name = name();
    const char *id = steamid();
    if (!player_name)
        player_name = "";
    if (!id)
        id = "";

    stored_player row;
    StoredLookup found = StoredLookup::Failed;
    if (CRPG::storage)
        found = CRPG::storage->FindPlayer(player_name, id,
                                          Settings::steamid_save && CRPG_Utils::steamid_check(id), row);
    // Kept apart from Missing: after a failure the row may well exist, so nothing is inserted.
    // While player_id is negative, SaveData looks the player up again.
    if (found == StoredLookup::Failed) {
        CRPG_Utils::ConsoleMsg("Unable to load player data for %s", "Error", player_name);
        return;
    }
    if (found == StoredLookup::Missing) {
        InsertPlayer();
        return;
    }

    player_id = row.player_id;
    items_id = row.items_id;
    level = row.level;
    exp = row.exp;
    credits = row.credits;
    restore_language(row.language);
    // Needs items_id from above, and on failure sets both ids back to -1, so it has to follow
    // their assignment.
    load_items();
}

// A stored " " or "0" means that no language was chosen and leaves the current one. A known file
// is taken over and marked as chosen. An unknown one selects the built-in language without setting
// lang_changed, so that this fallback does not itself count as a choice to be saved.
void CRPG_Player::restore_language(const char *stored) {
    if (strcmp(stored, kNoLanguage) == 0 || strcmp(stored, "0") == 0)
        return;
    if (CRPG_TextDB *stored_lang = FiletoTextDB(stored)) {
        lang = stored_lang;
        lang_changed = 1;
    } else {
        lang = CRPG_TextDB::deflang;
    }
}

void CRPG_Player::load_items() {
    const char *player_name = name();
    if (!player_name)
        player_name = "";
    // Read into a local array first, so the record's levels change only when the row was found.
    uint32_t levels[ITEM_COUNT];
    StoredLookup found = CRPG::storage->LoadItems(items_id, levels);
    if (found == StoredLookup::Failed) {
        CRPG_Utils::ConsoleMsg("Unable to load item data for %s", "Error", player_name);
        // Saving now would write upgrade levels of 0 over the stored ones: the record counts as not
        // loaded, so that the next save tries the load again first.
        player_id = -1;
        items_id = -1;
        return;
    }
    if (found == StoredLookup::Missing) {
        // The player keeps his row; only the missing upgrade row is made and linked, so that the
        // next connect finds the same pair again instead of adding one more.
        insert_items_row();
        return;
    }
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        items[i].level = levels[i];
}

void CRPG_Player::InsertPlayer() {
    if (!Settings::enable || !Settings::save_data || !CRPG::storage)
        return;
    const char *player_name = name();
    const char *id = steamid();
    // Without the engine's player information the row would belong to nobody.
    if (!player_name || !id)
        return;
    // On success player_id receives the id of the new row, which insert_items_row needs.
    if (!CRPG::storage->InsertPlayer(player_name, id, level, exp, credits, lang_changed ? lang_file() : nullptr,
                                     player_id))
        return; // the next save tries again, with both rows
    insert_items_row();
}

void CRPG_Player::insert_items_row() {
    if (!Settings::enable || !Settings::save_data || !CRPG::storage || player_id < 0)
        return;
    // The result shows in items_id: if it is still negative afterwards, write_rows knows that
    // there is no upgrade row and tries again.
    CRPG::storage->InsertItems(player_id, items_id);
}

bool CRPG_Player::SaveData(bool leaving) {
    if (!Settings::enable || !Settings::save_data || is_unsaved_bot())
        return true;
    if (CRPG::network) {
        CRPG_Player *self = this;
        SaveToNetwork(&self, 1, leaving);
        return true;
    }
    const char *player_name = name();
    if (!player_name)
        player_name = "";
    // A record without a row may still have one stored: his load failed, or he joined while the
    // plug-in was off. Inserting would add a second row that his stored one hides at every later
    // connect, so he is looked up as at his join and what he did since goes onto what is stored.
    if (player_id < 0) {
        // Without the engine's player information there is nobody to look up.
        bool matched = name() && steamid() && match_stored();
        if (player_id < 0)
            CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", player_name);
        if (player_id < 0 || !matched) {
            if (leaving)
                hold_unsaved();
            return false;
        }
        return true;
    }
    if (!write_rows(player_name, true)) {
        if (leaving)
            hold_unsaved();
        return false;
    }
    take_base();
    return true;
}

spool_player_key CRPG_Player::key() const {
    if (CRPG::network)
        return CRPG::network->KeyOf(name(), steamid());
    spool_player_key key;
    key.name = name() ? name() : "";
    key.steamid = steamid() ? steamid() : "";
    key.by_steamid = Settings::steamid_save && CRPG_Utils::steamid_check(key.steamid.c_str());
    return key;
}

void CRPG_Player::hold_unsaved() {
    if (name() && steamid())
        held.Hold(unsaved());
}

void CRPG_Player::set_values(const record_values &values) {
    level = values.level;
    exp = values.exp;
    credits = values.credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        items[i].level = values.items[i];
}

void CRPG_Player::take_held() {
    if (!Settings::enable || is_unsaved_bot() || !name() || !steamid())
        return;
    std::vector<spool_save> saves = held.Take(key());
    if (saves.empty())
        return;
    // Each save onto what the one before it left, its changes after theirs: the record then holds
    // them as one, on the row he loaded (saved at once) or, with his row still to come, on the
    // first one's base.
    bool loaded = !CRPG::network && player_id >= 0;
    const spool_save &first = saves.front();
    record_values values = loaded ? first.changes.Apply(first.base, first.live, base) : first.live;
    CRPG_Changes all = first.changes;
    for (size_t n = 1; n < saves.size(); ++n) {
        values = saves[n].changes.Apply(saves[n].base, saves[n].live, values);
        CRPG_Changes later = saves[n].changes;
        later.FollowOn(all);
        all = later;
    }
    restore_language(saves.back().language.c_str());
    set_values(values);
    changes = all;
    if (loaded) {
        SaveData();
        return;
    }
    base = saves.front().base;
}

// An embedded row written from held changes as his record would have written it.
static bool write_held(const spool_save &save) {
    CRPG_Storage *storage = CRPG::storage;
    if (!storage || !storage->Ready())
        return false;
    const char *language = save.language == kNoLanguage ? nullptr : save.language.c_str();
    stored_player row;
    StoredLookup found =
        storage->FindPlayer(save.key.name.c_str(), save.key.steamid.c_str(), save.key.by_steamid, row);
    if (found == StoredLookup::Failed)
        return false;
    record_values values = save.live;
    if (found == StoredLookup::Found) {
        record_values stored;
        stored.level = row.level;
        stored.exp = row.exp;
        stored.credits = row.credits;
        if (row.items_id >= 0 && storage->LoadItems(row.items_id, stored.items) == StoredLookup::Failed)
            return false;
        RefundAboveMaximum(stored);
        values = save.changes.Apply(save.base, save.live, stored);
        if (!storage->SavePlayer(row.player_id, values.level, values.exp, values.credits, language))
            return false;
    } else if (!storage->InsertPlayer(save.key.name.c_str(), save.key.steamid.c_str(), values.level, values.exp,
                                      values.credits, language, row.player_id)) {
        return false;
    }
    int32_t items_id = found == StoredLookup::Found ? row.items_id : -1;
    if (items_id < 0 && !storage->InsertItems(row.player_id, items_id))
        return false;
    return storage->SaveItems(items_id, values.items);
}

static void held_lost(const std::string &name) {
    CRPG_Utils::ConsoleMsg("The unsaved progress of %s is lost: no save of it could be made", "Error", name.c_str());
}

void CRPG_Player::SaveHeld() {
    std::vector<spool_save> all = held.TakeAll();
    if (all.empty())
        return;
    if (!CRPG::network) {
        for (const spool_save &save : all) {
            if (!write_held(save))
                held_lost(save.key.name);
        }
        return;
    }
    std::vector<std::string> names;
    for (const spool_save &save : all)
        names.push_back(save.key.name);
    CRPG::network->Save(
        std::move(all),
        [names](bool in_spool) {
            for (size_t n = 0; !in_spool && n < names.size(); ++n)
                held_lost(names[n]);
        },
        nullptr);
}

void CRPG_Player::NameLostHeld() {
    for (const spool_save &save : held.TakeAll())
        held_lost(save.key.name);
}

void CRPG_Player::MatchUnstored() {
    if (!Settings::enable || !players)
        return;
    if (CRPG::network) {
        // Those who joined while the plug-in was off have not asked for their rows yet.
        for (int slot = player_count - 1; slot >= 0; --slot) {
            CRPG_Player *player = players[slot];
            if (player && !player->looked_up && !player->is_unsaved_bot())
                player->network_lookup();
        }
        return;
    }
    for (int slot = player_count - 1; slot >= 0; --slot) {
        CRPG_Player *player = players[slot];
        // A record with a row needs no matching, and one without a name or SteamID cannot be
        // looked up.
        if (!player || player->player_id >= 0 || player->is_unsaved_bot() || !player->name() || !player->steamid())
            continue;
        player->match_stored();
        // With saving switched off, a player without a stored row rightly stays without one, so
        // that case is not reported.
        if (player->player_id < 0 && Settings::save_data)
            CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", player->name());
    }
}

void CRPG_Player::take_base() {
    // Both steps belong together: `changes` tells what happened after `base`, so moving only one
    // of them would count changes twice or lose them.
    base = Values();
    changes.Clear();
}

// The upgrades told once each, whichever way their level moved, as an administrator's change does.
void CRPG_Player::adopt(const record_values &values) {
    level = values.level;
    exp = values.exp;
    credits = values.credits;
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        uint32_t old_level = items[i].level;
        if (values.items[i] == old_level)
            continue;
        // Set before the callback, so that it sees the final level; its answer is ignored. A move
        // from 2 to 5 calls the buy callback once, and one from 5 to 2 calls the sell callback
        // once.
        items[i].level = values.items[i];
        bool (*notify)(CRPG_Player *) =
            values.items[i] > old_level ? items[i].item->buy_callback : items[i].item->sell_callback;
        if (notify)
            notify(this);
    }
}

bool CRPG_Player::match_stored() {
    const char *player_name = name();
    const char *id = steamid();
    if (!CRPG::storage || !player_name || !id)
        return false;
    stored_player row;
    StoredLookup found =
        CRPG::storage->FindPlayer(player_name, id, Settings::steamid_save && CRPG_Utils::steamid_check(id), row);
    if (found == StoredLookup::Failed) {
        CRPG_Utils::ConsoleMsg("Unable to load player data for %s", "Error", player_name);
        return false;
    }
    if (found == StoredLookup::Missing) {
        if (!Settings::save_data)
            return true;
        InsertPlayer();
        // The new upgrade row holds zeros: the levels he has go in now.
        if (player_id < 0 || !write_rows(player_name, false))
            return false;
        take_base();
        return true;
    }

    record_values stored;
    stored.level = row.level;
    stored.exp = row.exp;
    stored.credits = row.credits;
    bool items_stored = true;
    if (row.items_id >= 0) {
        StoredLookup items_found = CRPG::storage->LoadItems(row.items_id, stored.items);
        if (items_found == StoredLookup::Failed) {
            CRPG_Utils::ConsoleMsg("Unable to load item data for %s", "Error", player_name);
            return false;
        }
        items_stored = items_found == StoredLookup::Found;
    } else {
        items_stored = false;
    }
    RefundAboveMaximum(stored);
    adopt(changes.Apply(base, Values(), stored));
    if (!changes.language_chosen())
        restore_language(row.language);
    // Until the write succeeds the row as read stays the base, so that a departure that cannot be
    // saved holds these changes against it.
    base = stored;
    player_id = row.player_id;
    items_id = items_stored ? row.items_id : -1;
    // Matched while a sale runs that has not reached his row: sold here, the write taking it there.
    sell_at_join();
    if (!Settings::save_data)
        return true;
    if (!write_rows(player_name, true))
        return false;
    take_base();
    return true;
}

// Writes by row ids alone, without the name or SteamID, which lets AddPlayer use it for a player
// who has already gone; `who` serves only the messages. The storage must exist and player_id must
// be valid. A failure with the player row does not keep the upgrades from being written, but makes
// the result false.
bool CRPG_Player::write_rows(const char *who, bool players_row) {
    bool saved = true;
    if (players_row &&
        !CRPG::storage->SavePlayer(player_id, level, exp, credits, lang_changed ? lang_file() : nullptr)) {
        CRPG_Utils::ConsoleMsg("Failed to save player data for %s", "Error", who);
        saved = false;
    }
    // A player whose upgrade row could not be made before gets it now.
    if (items_id < 0)
        insert_items_row();
    if (items_id < 0) {
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", who);
        return false;
    }
    uint32_t levels[ITEM_COUNT];
    item_levels(levels);
    if (!CRPG::storage->SaveItems(items_id, levels)) {
        CRPG_Utils::ConsoleMsg("Failed to save item data for %s", "Error", who);
        saved = false;
    }
    return saved;
}

// ---- the core ---------------------------------------------------------------------------------

void CRPG::Init() {
    init_item_types();
    init_database();
}

void CRPG::ShutDown() {
    CRPG_Player::SaveHeld();
    if (network)
        network->Close(); // the batch of what was held is acknowledged or refused by then
    CRPG_Player::NameLostHeld();
    delete storage;
    storage = nullptr;
    network = nullptr;
}

// cfg/havlok/database.txt chooses; without it the embedded file, as always.
void CRPG::init_database() {
    delete storage;
    storage = nullptr;
    network = nullptr;
    CRPG_NetworkConfig config = CRPG_NetworkConfig::Load();
    if (config.choice == DatabaseChoice::SQLite) {
        CRPG_SQLiteStorage *sqlite = new CRPG_SQLiteStorage();
        // Assigned before Open, whose outcome is not looked at here: if the database is not ready,
        // RetryDatabase still has an object to set up again.
        storage = sqlite;
        sqlite->Open();
        return;
    }
    network = new CRPG_NetworkStorage(config);
    storage = network;
    network->Open();
}

bool CRPG::RetryDatabase() {
    if (!storage)
        return false;
    if (storage->Ready())
        return true;
    // Players may have joined while the storage was not ready. Once it can be set up, they are
    // matched with their rows; a storage that was ready already returned above without this.
    if (!storage->SetUpAgain())
        return false;
    CRPG_Player::MatchUnstored();
    return true;
}

// The pruning itself runs in slices over the next frames (Frame of the storage).
void CRPG::DatabaseMaid() {
    RetryDatabase();
    // Called even when the retry did not succeed.
    if (storage)
        storage->MapStart();
}

void CRPG::TakeSettings() {
    if (network)
        network->TakeMatchingRule();
}

// Switching on matches the players who joined while it was off; switching off saves everybody once.
void CRPG::CVAREnable(CRPG_Setting *, const char *, const char *) {
    // The setting already holds its new value when this runs.
    if (Settings::enable) {
        CRPG_Player::MatchUnstored();
        return;
    }
    CRPG_Menu::CloseAllMenus();
    if (Settings::save_data && CRPG_Player::players) {
        // SaveData does nothing while the plug-in is off, so the setting is turned on for the
        // length of the loop and put back afterwards.
        Settings::enable = true;
        for (int slot = CRPG_Player::player_count - 1; slot >= 0; --slot) {
            if (CRPG_Player::players[slot])
                CRPG_Player::players[slot]->SaveData();
        }
        Settings::enable = false;
    }
    CRPG_Utils::ConsoleMsg("HAVLOK data has been saved", "havlok_enable");
}
