// The player registry: one record per connected player, in the slot table of the current map, and
// the core that stores the records in the player database.
#pragma once

#include <cstdint>
#include <functional>

#include "havlok_changes.h"
#include "havlok_held_changes.h"
#include "havlok_lists.h"
#include "items/rpgi.h"

class CRPG_TextDB;
class CRPG_Storage;
class CRPG_NetworkStorage;
class CRPG_Setting;
struct network_row;
struct spool_save;
struct sale_in_play;
enum class StoredLookup;

// The plug-in's own team numbers (the game's events number teams differently).
enum cssteam_t {
    TEAM_CT = 0,
    TEAM_T = 1,
    TEAM_NONE = 2 // unassigned or spectator
};

class CRPG_Player : public CRPG_PlayerClass<CRPG_Player> {
  public:
    // index and userid come from CRPG_PlayerClass.
    uint32_t level = 1;
    uint32_t exp = 0;
    uint32_t credits = 0;
    struct {
        item_type *item; // the catalogue entry; set at creation, never changed
        uint32_t level;  // owned level, 0 = not owned
    } items[ITEM_COUNT];
    int32_t player_id = -1; // row in "players"; -1 while there is none
    int32_t items_id = -1;  // row in "items"; -1 while there is none
    cssteam_t team = TEAM_NONE;
    uint8_t isdead = 1;          // until the first spawn
    CRPG_TextDB *lang = nullptr; // the player's language; owned by the language list
    uint8_t lang_changed = 0;    // chosen by the player or restored: only then is it stored
    // The values when loaded or last saved, and what changed since: how the record meets a stored
    // row that moved on meanwhile.
    record_values base;
    CRPG_Changes changes;
    // With the network database: the player's row is on its way (buying and selling wait for it).
    bool row_pending = false;
    // The rank last answered for him (0 before the first answer); the page that shows it asks again.
    unsigned known_rank = 0;
    bool rank_asked = false; // a fresh rank is on its way

    CRPG_Player();

    // The slot table, the same array as the template's node table; player_count slots.
    static CRPG_Player **&players;
    static int player_count;

    static void Init();
    static void ShutDown();
    static CRPG_Player *AddPlayer(edict_t *e);
    bool DelPlayer();

    // A level of upgrade i given or taken for nothing, bought at its price or sold at its sale price.
    bool GiveItem(unsigned i);
    bool TakeItem(unsigned i);
    bool BuyItem(unsigned i);
    bool SellItem(unsigned i);
    void ResetStats();
    // Takes away the top level of upgrade i, refunding its full price.
    bool RefundLevel(unsigned i);
    // Takes away every level of upgrade i, refunding the full price of each.
    void RefundItem(unsigned i);
    void ChooseLanguage(CRPG_TextDB *language);

    record_values Values() const;

    // Saves at most one slot per call; called every frame.
    static void AutoSave();
    // False when a save was tried and failed. With the network database false when no save can be
    // kept at all (the spool cannot be used); done learns whether the saves reached the spool.
    static bool SaveAll(std::function<void(bool in_spool)> done = nullptr);
    // Around a reload of the languages: each record's language file name is taken before the
    // languages are released, and the record bound again to that file's new language (the
    // built-in one when the file is gone) after they were loaded. lang_changed stays.
    static void RememberLanguages();
    static void RebindLanguages();

    void LoadData();
    void InsertPlayer();
    // False when a write was tried and failed; true when saved or when the rules save nothing.
    // leaving: the record goes away after it (departure, map end, a slot taken over).
    bool SaveData(bool leaving = false);
    // With the network database: these records in one batch, acknowledged once it is in the spool.
    static void SaveToNetwork(CRPG_Player *const *records, size_t count, bool leaving,
                              std::function<void(bool in_spool)> acknowledged = nullptr);
    // His stored row is gone (deleted by the administrator): what he has now is all there is, and a
    // save already on its way no longer speaks for him.
    void Rebase();
    // The record whose serial this is, if it is still there.
    static CRPG_Player *BySerial(uint64_t serial);
    uint64_t Serial() const { return serial; }
    // Players whose record has no row yet (the database could not be read at their join, or the
    // plug-in was off) are matched to their stored rows, their changes applied, and saved.
    static void MatchUnstored();
    // The part in play of the sale of upgrade i by everybody: every connected player refunded his
    // levels of it, and the rows of those with one written at once, so that the sale is in his row
    // whatever happens before his next save.
    static sale_in_play SellConnected(unsigned i);
    // What no save could keep when its record went away, until the player's next record saves it.
    static CRPG_HeldChanges held;
    // At the unload: what is held is written where a save can be made; who is lost is named.
    static void SaveHeld();
    static void NameLostHeld();

  private:
    // Tells this record apart from any later one in the same slot, for answers that come later.
    uint64_t serial = 0;
    // With the network database: whether the row was asked for, the batch of the last save handed
    // over, what it carried, and a save asked for while the row was on its way.
    bool looked_up = false;
    bool save_wanted = false;
    bool awaiting_ack = false;
    uint64_t last_save = 0;
    record_values sent;
    CRPG_Changes in_flight; // handed over, not yet in the spool
    record_values base_before_flight;
    void network_lookup();
    void network_row_arrived(StoredLookup found, const network_row &row);
    void network_saved(const network_row &row);
    void network_acknowledged(uint64_t batch, bool in_spool);
    // His key by the matching rule in force, and what a save of him carries.
    spool_player_key key() const;
    spool_save unsaved() const;
    // A departing record whose save failed leaves its changes held.
    void hold_unsaved();
    // At his join: what was held for him, onto the row he loaded, or in place of the start values
    // while he has none yet (his row found later meets it by the change rule).
    void take_held();
    void set_values(const record_values &values);
    // A save refused after he was back (the spool answers later): its changes go in front of his.
    void take_up_refused(const spool_save &save);
    static CRPG_Player *connected_as(const spool_player_key &key);
    // A level moved without counting it.
    bool give_level(unsigned i);
    bool take_level(unsigned i);
    // The values when loaded or saved become the base; nothing has changed since.
    void take_base();
    // The stored row found for a record that has none: the changes since the base applied to it and
    // taken up, and saved when saving is on; false when nothing could be read or written.
    bool match_stored();
    void adopt(const record_values &values);
    // The language a row names, when it names one that is loaded.
    void restore_language(const char *stored);
    // Takes the player off his team's counter.
    void leave_team();
    // Language file name as stored: the file name, or the single space for the built-in language.
    const char *lang_file() const;
    void load_items();
    // Makes the player's row in "items" and links it to his row in "players".
    void insert_items_row();
    void item_levels(uint32_t levels[ITEM_COUNT]) const;
    // Writes the record into its rows (the players row too when players_row); who names it in the
    // error lines.
    bool write_rows(const char *who, bool players_row);
    bool is_unsaved_bot() const;
    // A record that has just taken up its row while a sale runs that has not reached the row: sold
    // in play; true when he held the upgrade (his row is then to be written).
    bool sell_at_join();
};

// An administrator's change to a record (or a reset of its stats), counted as the change it made
// once it is done.
class CRPG_AdminChange {
  public:
    explicit CRPG_AdminChange(CRPG_Player *player);
    ~CRPG_AdminChange();
    CRPG_AdminChange(const CRPG_AdminChange &) = delete;
    CRPG_AdminChange &operator=(const CRPG_AdminChange &) = delete;

  private:
    CRPG_Player *m_player;
    record_values m_before;
};

// Levels above a lowered maximum are refunded at the prices of the levels taken away.
void RefundAboveMaximum(record_values &values);

CRPG_Player *UserIDtoRPGPlayer(int userid);
CRPG_Player *SteamIDtoRPGPlayer(const char *steamid);
CRPG_Player *NametoRPGPlayer(const char *name);

class CRPG {
  public:
    // The stored players; every read and write of them goes through it.
    static CRPG_Storage *storage;
    // The same storage when it is the network database, else null.
    static CRPG_NetworkStorage *network;
    static item_type item_types[ITEM_COUNT]; // defined with the catalogue
    static void init_item_types();

    static void Init();
    static void ShutDown();
    static void init_database();
    // A database that could not be set up is tried again (at each map change and "rpg_db_write");
    // once it is in place every connected player is matched and saved. False while there is none.
    static bool RetryDatabase();
    static void DatabaseMaid();
    // The settings the storage can only take once the administrator's configuration has run.
    static void TakeSettings();
    // Change callback of havlok_enable: switching off saves everybody once.
    static void CVAREnable(CRPG_Setting *setting, const char *new_value, const char *old_value);
};
