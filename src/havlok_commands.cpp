#include "havlok_commands.h"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "havlok_platform.h"

#include "convar.h"
#include "havlok.h"
#include "havlok_bot.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_misc.h"
#include "havlok_stats.h"
#include "havlok_textdb.h"
#include "storage/network_storage.h"
#include "storage/player_storage.h"
#include "strtools.h"

using Settings = CRPG_GlobalSettings;
using Utils = CRPG_Utils;

// The language key of the new-level announcement.
static constexpr unsigned KEY_NEWLVL_MSG1 = 13;

static const char kPrefix[] = "rpg_";
static const size_t kPrefixLength = sizeof kPrefix - 1;

CRPG_Commands::CRPG_Commands(const char *name, const char *desc, unsigned minargs, const char *args,
                             cmd_func func)
    : minargs(minargs), func(func) {
    V_snprintf(this->name, (int)sizeof this->name, "%s", name ? name : "");
    V_snprintf(this->desc, (int)sizeof this->desc, "%s", desc ? desc : "");
    V_snprintf(this->args, (int)sizeof this->args, "%s", args ? args : "");
    ll_add();
}

CRPG_Commands::~CRPG_Commands() { ll_del(); }

static void print_usage(const CRPG_Commands *cmd) {
    Utils::ConsoleMsg("%s%s %s", nullptr, kPrefix, cmd->name, cmd->args);
}

void CRPG_Commands::ExecCmd() {
    if (!s_engine)
        return;
    const char *typed = s_engine->Cmd_Argv(0);
    // Only the "rpg_" commands come here: the prefix is skipped, not compared.
    const char *wanted = strlen(typed) >= kPrefixLength ? typed + kPrefixLength : "";
    int argc = s_engine->Cmd_Argc() - 1;
    if (argc < 0)
        argc = 0;
    std::vector<const char *> argv((size_t)argc + 1, nullptr);
    for (int i = 0; i < argc; ++i)
        argv[(size_t)i] = s_engine->Cmd_Argv(i + 1);

    CRPG_Commands *cmd = ll_first;
    while (cmd && !Utils::istrcmp(cmd->name, wanted))
        cmd = cmd->ll_next;
    if (!cmd) {
        Utils::DebugMsg("Command not found: %s", typed);
        return;
    }
    // The usage line says everything: the command is not run, so it cannot fail either.
    if ((unsigned)argc < cmd->minargs) {
        print_usage(cmd);
        return;
    }
    if (!cmd->func(argc, argv.data(), s_engine->Cmd_Args(), typed))
        Utils::DebugMsg("Command \"%s\" failed", typed);
}

// ---- what the commands share ------------------------------------------------------------------

static const char *name_of(CRPG_Player *player) {
    const char *name = player->name();
    return name ? name : "";
}

// The record of the connected player the text names (user id, SteamID or name), or null once the
// administrator has been told.
static CRPG_Player *find_player(const char *text, const char *cmdname) {
    int index = Utils::FindPlayer(text);
    CRPG_Player *player = Utils::IsValidIndex(index) ? CRPG_Player::IndextoHandle(index) : nullptr;
    if (!player)
        Utils::ConsoleMsg("Couldn't find player: %s", cmdname, text);
    return player;
}

// The catalogue index of the upgrade the text names, short names before display names, in any
// letter case; -1 once the administrator has been told.
static int find_upgrade(const char *text, const char *cmdname) {
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (Utils::istrcmp(CRPG::item_types[i].shortname, text))
            return (int)i;
    }
    for (unsigned i = 0; i < ITEM_COUNT; ++i) {
        if (Utils::istrcmp(CRPG::item_types[i].name, text))
            return (int)i;
    }
    Utils::ConsoleMsg("Couldn't find specified Upgrade: %s", cmdname, text);
    return -1;
}

// A numeric argument counts by its size: "-7" is 7; the lowest number, whose size is beyond the
// highest, counts as the highest.
static uint32_t number_arg(const char *text) {
    int32_t n = Utils::atoi32(text);
    if (n == INT32_MIN)
        return kHighestCount;
    return (uint32_t)(n < 0 ? -n : n);
}

// The level set anew with the experience started afresh. A rise pays credits for every level gained
// (a bot spends them at once); a fall takes nothing away. Announced as a level reached in play.
static void change_level(CRPG_Player *player, uint32_t new_level, const char *cmdname) {
    uint32_t old_level = player->level;
    {
        CRPG_AdminChange change(player);
        player->exp = 0;
        player->level = new_level;
        if (new_level > old_level)
            player->credits =
                add_count(player->credits, (uint64_t)(new_level - old_level) * Settings::credits_inc);
    }
    // A bot's purchases are his own, not the administrator's.
    if (new_level > old_level && player->isfake())
        CRPG_Bot::PickUpgrade(player);
    Utils::ConsoleMsg("%s has been set to Level %d (previously Level %d)", cmdname, name_of(player),
                      (int)new_level, (int)old_level);
    if (Settings::announce_newlvl)
        Utils::ChatAreaMsg(0, KEY_NEWLVL_MSG1, name_of(player), (int)player->level);
}

static void report_exp(CRPG_Player *player, uint32_t old_level, uint32_t old_exp, const char *cmdname) {
    Utils::ConsoleMsg(
        "%s is now Level %d and has %d/%d Experience (previously Level %d with %d/%d Experience)", cmdname,
        name_of(player), (int)player->level, (int)player->exp,
        (int)CRPG_StatsManager::LvltoExp(player->level), (int)old_level, (int)old_exp,
        (int)CRPG_StatsManager::LvltoExp(old_level));
}

static void report_credits(CRPG_Player *player, uint32_t old_credits, const char *cmdname) {
    Utils::ConsoleMsg("%s now has %ld Credits (previously had %ld Credits)", cmdname, name_of(player),
                      (long)player->credits, (long)old_credits);
}

// ---- the commands -----------------------------------------------------------------------------

static int cmdfunc_help(int argc, const char **argv, const char *, const char *cmdname) {
    if (argc == 0) {
        Utils::ConsoleMsg("%s", "Commands", "");
        for (CRPG_Commands *cmd = CRPG_Commands::ll_first; cmd; cmd = cmd->ll_next)
            Utils::ConsoleMsg("%s%s - %s", nullptr, kPrefix, cmd->name, cmd->desc);
        return 1;
    }
    // A full command name, its prefix skipped without comparing it.
    const char *wanted = argv[0];
    if (strlen(wanted) > kPrefixLength) {
        for (CRPG_Commands *cmd = CRPG_Commands::ll_first; cmd; cmd = cmd->ll_next) {
            if (Utils::istrcmp(cmd->name, wanted + kPrefixLength)) {
                print_usage(cmd);
                Utils::ConsoleMsg("- %s", nullptr, cmd->desc);
                return 1;
            }
        }
    }
    Utils::ConsoleMsg("Command '%s' not found", cmdname, wanted);
    return 1;
}

// The player's name is the tag of a line that becomes a console command: ConsoleMsg keeps it from
// ending the line's quotes.
static int cmdfunc_player(int, const char **argv, const char *, const char *cmdname) {
    CRPG_Player *player = find_player(argv[0], cmdname);
    if (!player)
        return 1;
    const char *steamid = player->steamid();
    const char *language = player->lang && player->lang->name ? player->lang->name : "";
    Utils::ConsoleMsg("----------", nullptr);
    Utils::ConsoleMsg("%s", name_of(player), "");
    Utils::ConsoleMsg("Index: %ld, UserID: %ld, SteamID: %s, Database ID: %ld:%ld", "Info",
                      (long)player->index, (long)player->userid, steamid ? steamid : "",
                      (long)player->player_id, (long)player->items_id);
    Utils::ConsoleMsg("Level: %ld, Experience: %ld/%ld, Credits: %ld, Rank: %ld/%ld", "Stats",
                      (long)player->level, (long)player->exp,
                      (long)CRPG_StatsManager::LvltoExp(player->level), (long)player->credits,
                      (long)CRPG_RankManager::GetPlayerRank(player), (long)CRPG_RankManager::GetRankCount());
    if (player->lang_changed)
        Utils::ConsoleMsg("Language: %s", "Settings", language);
    else
        Utils::ConsoleMsg("Language: %s (Default)", "Settings", language);
    Utils::ConsoleMsg("%s", "Upgrades", "");
    for (unsigned i = 0; i < ITEM_COUNT; ++i)
        Utils::ConsoleMsg("%s Level %ld", "-", CRPG::item_types[i].name, (long)player->items[i].level);
    Utils::ConsoleMsg("----------", nullptr);
    return 1;
}

static int cmdfunc_resetstats(int, const char **argv, const char *, const char *cmdname) {
    if (CRPG_Player *player = find_player(argv[0], cmdname)) {
        player->ResetStats();
        Utils::ConsoleMsg("%s's stats have been permanently reset", cmdname, name_of(player));
    }
    return 1;
}

static int cmdfunc_resetexp(int, const char **argv, const char *, const char *cmdname) {
    if (CRPG_Player *player = find_player(argv[0], cmdname)) {
        CRPG_AdminChange change(player);
        player->exp = 0;
        Utils::ConsoleMsg("%s's Experience has been reset", cmdname, name_of(player));
    }
    return 1;
}

static int cmdfunc_setlvl(int, const char **argv, const char *, const char *cmdname) {
    uint32_t level = number_arg(argv[1]);
    if (level == 0) {
        Utils::ConsoleMsg("The level must be greater than 0", cmdname);
        return 1;
    }
    if (CRPG_Player *player = find_player(argv[0], cmdname))
        change_level(player, level, cmdname);
    return 1;
}

// The bot level limit of play does not apply to a level the administrator gives.
static int cmdfunc_addlvl(int, const char **argv, const char *, const char *cmdname) {
    uint32_t levels = number_arg(argv[1]);
    if (levels == 0) {
        Utils::ConsoleMsg("No Levels added", cmdname);
        return 1;
    }
    if (CRPG_Player *player = find_player(argv[0], cmdname))
        change_level(player, add_count(player->level, levels), cmdname);
    return 1;
}

// Reaching the quota levels up as in play and leaves no experience.
static int cmdfunc_setexp(int, const char **argv, const char *, const char *cmdname) {
    uint32_t amount = number_arg(argv[1]);
    CRPG_Player *player = find_player(argv[0], cmdname);
    if (!player)
        return 1;
    uint32_t old_level = player->level, old_exp = player->exp;
    {
        CRPG_AdminChange change(player);
        if (amount > player->exp)
            CRPG_StatsManager::add_exp(player, amount - player->exp, false);
        else
            player->exp = amount;
    }
    report_exp(player, old_level, old_exp, cmdname);
    return 1;
}

static int cmdfunc_addexp(int, const char **argv, const char *, const char *cmdname) {
    uint32_t amount = number_arg(argv[1]);
    if (amount == 0) {
        Utils::ConsoleMsg("No Experience added", cmdname);
        return 1;
    }
    CRPG_Player *player = find_player(argv[0], cmdname);
    if (!player)
        return 1;
    uint32_t old_level = player->level, old_exp = player->exp;
    {
        CRPG_AdminChange change(player);
        CRPG_StatsManager::add_exp(player, amount, false);
    }
    report_exp(player, old_level, old_exp, cmdname);
    return 1;
}

static int cmdfunc_setcredits(int, const char **argv, const char *, const char *cmdname) {
    uint32_t amount = number_arg(argv[1]);
    if (CRPG_Player *player = find_player(argv[0], cmdname)) {
        uint32_t old_credits = player->credits;
        {
            CRPG_AdminChange change(player);
            player->credits = amount;
        }
        report_credits(player, old_credits, cmdname);
    }
    return 1;
}

static int cmdfunc_addcredits(int, const char **argv, const char *, const char *cmdname) {
    uint32_t amount = number_arg(argv[1]);
    if (CRPG_Player *player = find_player(argv[0], cmdname)) {
        uint32_t old_credits = player->credits;
        {
            CRPG_AdminChange change(player);
            player->credits = add_count(player->credits, amount);
        }
        report_credits(player, old_credits, cmdname);
    }
    return 1;
}

// The player and the upgrade an upgrade command's first two arguments name, and the level he owns.
struct upgrade_target {
    CRPG_Player *player;
    unsigned item;
    uint32_t old_level;
};

// False once the administrator has been told which of the two was not found.
static bool find_target(const char **argv, const char *cmdname, upgrade_target &target) {
    target.player = find_player(argv[0], cmdname);
    if (!target.player)
        return false;
    int i = find_upgrade(argv[1], cmdname);
    if (i < 0)
        return false;
    target.item = (unsigned)i;
    target.old_level = target.player->items[i].level;
    return true;
}

static bool at_maximum(const upgrade_target &target, const char *cmdname) {
    if (target.old_level < CRPG::item_types[target.item].maxlevel)
        return false;
    Utils::ConsoleMsg("%s has the maximum Level for %s (Level %d)", cmdname, name_of(target.player),
                      CRPG::item_types[target.item].name, (int)CRPG::item_types[target.item].maxlevel);
    return true;
}

static bool not_owned(const upgrade_target &target, const char *cmdname) {
    if (target.old_level > 0)
        return false;
    Utils::ConsoleMsg("%s doesn't have %s", cmdname, name_of(target.player),
                      CRPG::item_types[target.item].name);
    return true;
}

// An upgrade that refused the change fails the command without a message of its own.
static int report_change(const upgrade_target &target, bool changed, const char *cmdname) {
    if (!changed)
        return 0;
    Utils::ConsoleMsg("%s now has %s Level %d (previously Level %d)", cmdname, name_of(target.player),
                      CRPG::item_types[target.item].name, (int)target.player->items[target.item].level,
                      (int)target.old_level);
    return 1;
}

// Credits are untouched either way; the upgrade is told once, whichever way the level moved.
static int cmdfunc_setupgradelvl(int, const char **argv, const char *, const char *cmdname) {
    upgrade_target target;
    if (!find_target(argv, cmdname, target))
        return 1;
    const item_type &item = CRPG::item_types[target.item];
    uint32_t level = Utils::istrcmp(argv[2], "max") ? item.maxlevel : number_arg(argv[2]);
    CRPG_AdminChange change(target.player);
    target.player->items[target.item].level = level > item.maxlevel ? item.maxlevel : level;
    if (item.sell_callback)
        item.sell_callback(target.player);
    return report_change(target, true, cmdname);
}

static int cmdfunc_giveupgrade(int, const char **argv, const char *, const char *cmdname) {
    upgrade_target target;
    if (!find_target(argv, cmdname, target) || at_maximum(target, cmdname))
        return 1;
    return report_change(target, target.player->GiveItem(target.item), cmdname);
}

// Disabled upgrades stay as they are.
static int cmdfunc_giveall(int, const char **argv, const char *, const char *cmdname) {
    CRPG_Player *player = find_player(argv[0], cmdname);
    if (!player)
        return 1;
    CRPG_AdminChange change(player);
    for (unsigned i = ITEM_COUNT; i-- > 0;) {
        const item_type &item = CRPG::item_types[i];
        if (!item.enable)
            continue;
        player->items[i].level = item.maxlevel;
        if (item.buy_callback)
            item.buy_callback(player);
    }
    Utils::ConsoleMsg("%s now has all Upgrades", cmdname, name_of(player));
    return 1;
}

static int cmdfunc_takeupgrade(int, const char **argv, const char *, const char *cmdname) {
    upgrade_target target;
    if (!find_target(argv, cmdname, target) || not_owned(target, cmdname))
        return 1;
    return report_change(target, target.player->TakeItem(target.item), cmdname);
}

static int cmdfunc_buyupgrade(int, const char **argv, const char *, const char *cmdname) {
    upgrade_target target;
    if (!find_target(argv, cmdname, target) || at_maximum(target, cmdname))
        return 1;
    unsigned price = CRPGI::GetItemCost(target.item, target.old_level + 1);
    if (target.player->credits < price) {
        Utils::ConsoleMsg("%s doesn't have enough credits to purchase %s (%d/%d)", cmdname,
                          name_of(target.player), CRPG::item_types[target.item].name,
                          (int)target.player->credits, (int)price);
        return 1;
    }
    return report_change(target, target.player->BuyItem(target.item), cmdname);
}

// The full price of the level comes back, not the menu's sale price.
static int cmdfunc_sellupgrade(int, const char **argv, const char *, const char *cmdname) {
    upgrade_target target;
    if (!find_target(argv, cmdname, target) || not_owned(target, cmdname))
        return 1;
    return report_change(target, target.player->RefundLevel(target.item), cmdname);
}

static int cmdfunc_sellall(int, const char **argv, const char *, const char *cmdname) {
    CRPG_Player *player = find_player(argv[0], cmdname);
    if (!player)
        return 1;
    for (unsigned i = ITEM_COUNT; i-- > 0;)
        player->RefundItem(i);
    Utils::ConsoleMsg("%s has sold all Upgrades and has %ld Credits", cmdname, name_of(player),
                      (long)player->credits);
    return 1;
}

// The first stored player whose column holds the value; the value is data, quotes and all.
static StoredLookup select_stored_player(const char *column, const char *value, stored_ref &ref) {
    return CRPG::storage->FindStored(column, value, ref);
}

// A connected player deleted from the database starts afresh in memory as well.
static void reset_connected(CRPG_Player *player) {
    if (!player)
        return;
    player->ResetStats();
    // The network's row goes: his next save makes a new one of what he has now.
    if (CRPG::network)
        player->Rebase();
}

// On the network database the same search runs on its thread, and the lines come with its answer.
static int delplayer_on_network(const char *wanted, const char *cmdname) {
    std::vector<std::pair<std::string, std::string>> tries;
    if (Utils::steamid_check(wanted)) {
        reset_connected(SteamIDtoRPGPlayer(wanted));
        tries.push_back({"steamid", wanted});
    } else if (Utils::atoi32(wanted) != 0) {
        tries.push_back({"player_id", wanted});
    }
    // The name is tried when the others find nobody; a connected player of that name starts
    // afresh then, which the answer cannot do any more, so it is done now, as a search by name
    // first would find him.
    if (tries.empty())
        reset_connected(NametoRPGPlayer(wanted));
    tries.push_back({"name", wanted});
    std::string command = cmdname;
    CRPG::network->DeleteStored(tries, !Settings::save_data,
                                [command](StoredLookup found, const stored_ref &ref, const std::string &) {
                                    const char *name = command.c_str();
                                    if (found == StoredLookup::Failed) {
                                        Utils::ConsoleMsg("An error occured while attempting to execute query", name);
                                        return;
                                    }
                                    if (found == StoredLookup::Missing) {
                                        Utils::ConsoleMsg("Unable to find the specified player in the database", name);
                                        return;
                                    }
                                    if (!Settings::save_data) {
                                        Utils::ConsoleMsg("Notice: havlok_save_data is set to '0', command had no effect",
                                                          name);
                                        Utils::ConsoleMsg("Notice: Ignore the proceeding message", name);
                                    }
                                    CRPG_Player::held.Drop(ref.name);
                                    Utils::ConsoleMsg("Player '%s' has been deleted from the database", name, ref.name);
                                });
    return 1;
}

static int cmdfunc_db_delplayer(int, const char **argv, const char *, const char *cmdname) {
    const char *wanted = argv[0];
    // What a departure left unsaved would bring him back at his next join.
    CRPG_Player::held.Drop(wanted);
    if (CRPG::network)
        return delplayer_on_network(wanted, cmdname);
    stored_ref ref;
    StoredLookup found = CRPG::storage ? StoredLookup::Missing : StoredLookup::Failed;
    if (CRPG::storage && Utils::steamid_check(wanted)) {
        reset_connected(SteamIDtoRPGPlayer(wanted));
        found = select_stored_player("steamid", wanted, ref);
    } else if (CRPG::storage && Utils::atoi32(wanted) != 0) {
        found = select_stored_player("player_id", wanted, ref);
    }
    if (found == StoredLookup::Missing) {
        reset_connected(NametoRPGPlayer(wanted));
        found = select_stored_player("name", wanted, ref);
        if (found == StoredLookup::Missing) {
            Utils::ConsoleMsg("Unable to find the specified player in the database", cmdname);
            return 1;
        }
    }
    if (found == StoredLookup::Failed) {
        Utils::ConsoleMsg("An error occured while attempting to execute query", cmdname);
        return 0;
    }

    CRPG_Player::held.Drop(ref.name);
    if (Settings::save_data) {
        CRPG::storage->DeleteStored(ref);
    } else {
        Utils::ConsoleMsg("Notice: havlok_save_data is set to '0', command had no effect", cmdname);
        Utils::ConsoleMsg("Notice: Ignore the proceeding message", cmdname);
    }
    Utils::ConsoleMsg("Player '%s' has been deleted from the database", cmdname, ref.name);
    return 1;
}

// Connected players are sold in play at once, their rows with them; the stored players are walked
// over the next frames, a slice each, so the server never waits for the whole table. The walk
// reports its progress and its end on the console. With saving off the walk only counts, and it
// holds up no sale.
static int cmdfunc_db_mass_sell(int, const char **argv, const char *, const char *cmdname) {
    int i = find_upgrade(argv[0], cmdname);
    if (i < 0)
        return 1;
    const item_type &item = CRPG::item_types[i];
    if (!CRPG::storage) {
        Utils::ConsoleMsg("Nobody has the Upgrade '%s' purchased at any level", cmdname, item.name);
        return 1;
    }
    if (Settings::save_data && CRPG::storage->MassSaleRunning(cmdname))
        return 1;
    sale_in_play in_play = CRPG_Player::SellConnected((unsigned)i);
    if (!Settings::save_data)
        Utils::ConsoleMsg("Notice: havlok_save_data is set to '0', command had no effect", cmdname);
    CRPG::storage->StartMassSale((unsigned)i, cmdname, in_play);
    return 1;
}

// Where the saves handed to the network backend are once the spool answered, and why when it is not
// the network database.
static std::string network_save_report(bool in_spool) {
    const CRPG_NetworkPipeline &pipeline = CRPG::network->Pipeline();
    if (!in_spool) {
        if (pipeline.SpoolError().empty())
            return "Saving failed for at least one player (see the errors above)";
        return "No player data could be kept: the spool " + pipeline.SpoolPath() + " cannot be used (" +
               pipeline.SpoolError() + ")";
    }
    if (pipeline.Reachable() == 1)
        return "All player data has been saved to the database";
    if (pipeline.Reachable() < 0)
        return "All player data is kept in the spool: the network database has not been reached yet";
    return "All player data is kept in the spool: the network database cannot be reached (" + pipeline.LastError() +
           ")";
}

// Success is said only when it is true; with saving off the usual line stands, as nothing was to
// be written.
static int cmdfunc_db_write(int, const char **, const char *, const char *cmdname) {
    // With the network database a save is done when it is in the spool; the line says where then.
    if (CRPG::network && Settings::enable && Settings::save_data && CRPG_Player::players) {
        std::string command = cmdname;
        CRPG_Player::SaveAll(
            [command](bool in_spool) { Utils::ConsoleMsg("%s", command.c_str(), network_save_report(in_spool).c_str()); });
        return 1;
    }
    if (Settings::enable && Settings::save_data) {
        if (!CRPG::RetryDatabase() || CRPG::storage->CountStored() < 0) {
            Utils::ConsoleMsg("No database could be read: the players were not saved", cmdname);
            return 0;
        }
        if (!CRPG_Player::SaveAll()) {
            Utils::ConsoleMsg("Saving failed for at least one player (see the errors above)", cmdname);
            return 0;
        }
    }
    Utils::ConsoleMsg("All player data has been saved to the database", cmdname);
    return 1;
}

// A unix time as the console shows it.
static std::string local_time(long long when) {
    char text[32] = "?";
    time_t at = (time_t)when;
    struct tm parts;
    if (localtime_r(&at, &parts))
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

static void print_network_status(const storage_status &status, const char *cmdname) {
    Utils::ConsoleMsg("Players are kept in the network database %s at %s:%u as %s", cmdname,
                      status.database.c_str(), status.host.c_str(), status.port, status.user.c_str());
    if (status.reachable < 0)
        Utils::ConsoleMsg("Reachable: not tried yet", cmdname);
    else
        Utils::ConsoleMsg("Reachable: %s since %s", cmdname, status.reachable ? "yes" : "no",
                          local_time(status.reachable_since).c_str());
    long long now = (long long)time(nullptr);
    if (status.waiting_batches)
        Utils::ConsoleMsg("Spool %s: %lu batches of saves waiting, the oldest for %lld s", cmdname,
                          status.spool_path.c_str(), (unsigned long)status.waiting_batches,
                          status.oldest_waiting ? now - status.oldest_waiting : 0LL);
    else
        Utils::ConsoleMsg("Spool %s: no saves waiting", cmdname, status.spool_path.c_str());
    Utils::ConsoleMsg("Players are matched %s", cmdname,
                      status.steamid_save ? "by SteamID" : "by name and SteamID");
    if (status.set_aside.empty())
        Utils::ConsoleMsg("Saves set aside: none", cmdname);
    for (const storage_set_aside &save : status.set_aside)
        Utils::ConsoleMsg("Save set aside: %s (%s) since %s", cmdname, save.player.c_str(), save.reason.c_str(),
                          local_time(save.since).c_str());
}

static void print_file_status(const storage_status &status, const char *cmdname) {
    Utils::ConsoleMsg("Players are kept in the file %s", cmdname, status.path.c_str());
    if (status.file_size < 0)
        Utils::ConsoleMsg("Size: the file cannot be looked at", cmdname);
    else
        Utils::ConsoleMsg("Size: %lld bytes", cmdname, status.file_size);
    if (status.stored < 0)
        Utils::ConsoleMsg("Stored players: unknown", cmdname);
    else
        Utils::ConsoleMsg("Stored players: %ld", cmdname, status.stored);
}

// Where the players' progress is kept and what waits: storage hands back the snapshot, this prints it.
static int cmdfunc_db_status(int, const char **, const char *, const char *cmdname) {
    if (!CRPG::storage) {
        Utils::ConsoleMsg("No database is in use", cmdname);
        return 1;
    }
    storage_status status;
    CRPG::storage->Status(status);
    if (status.network)
        print_network_status(status, cmdname);
    else
        print_file_status(status, cmdname);
    if (status.work.empty())
        Utils::ConsoleMsg("Running: nothing", cmdname);
    for (const std::string &work : status.work)
        Utils::ConsoleMsg("Running: %s", cmdname, work.c_str());
    if (status.last_error.empty())
        Utils::ConsoleMsg("Last error: none", cmdname);
    else
        Utils::ConsoleMsg("Last error: %s (at %s)", cmdname, status.last_error.c_str(),
                          local_time(status.last_error_at).c_str());
    return 1;
}

// Moving a server onto the network: its own file goes into the network database, on the network's
// thread, a slice at a time; run again it changes nothing more.
static int cmdfunc_db_copy_to_network(int, const char **, const char *, const char *cmdname) {
    if (!CRPG::network) {
        Utils::ConsoleMsg("The players are kept in this server's own file: there is no network database to copy "
                          "into (see cfg/havlok/database.txt)",
                          cmdname);
        return 1;
    }
    if (CRPG::network->CopyRunning(cmdname))
        return 1;
    char game_dir[512] = ".";
    if (s_engine)
        s_engine->GetGameDir(game_dir, (int)sizeof game_dir);
    game_dir[sizeof game_dir - 1] = '\0';
    CRPG::network->StartCopy(std::string(game_dir) + "/cfg/havlok/havlok.db", cmdname);
    return 1;
}

// The listing is for reading: the shipped havlok.cfg is the form the console executes.
static int cmdfunc_cvarlist(int argc, const char **argv, const char *, const char *) {
    bool defaults = argc > 0 && number_arg(argv[0]) == 1;
    for (CRPG_Setting *setting = CRPG_Setting::ll_first; setting; setting = setting->ll_next) {
        const char *value = setting->defval;
        if (!defaults)
            value = setting->cvar->IsBitSet(FCVAR_NEVER_AS_STRING) ? "FCVAR_NEVER_AS_STRING"
                                                                   : setting->cvar->GetString();
        Utils::ConsoleMsg("%s '%s' //%s", nullptr, setting->name, value, setting->desc);
    }
    return 1;
}

// The languages belong to the running map: between maps there are none to reload, and any loaded
// then would outlive the plug-in.
static int cmdfunc_reloadlangs(int, const char **, const char *, const char *cmdname) {
    if (!CRPG_TextDB::deflang) {
        Utils::ConsoleMsg("No map is running: the languages are loaded when the next one starts", cmdname);
        return 1;
    }
    CRPG_TextDB::LoadLanguages();
    Utils::ConsoleMsg("All languages have been reloaded", cmdname);
    return 1;
}

// ---- the records and their console commands, in the order of the help listing ---------------

#define RPG_COMMAND(cmd, min_args, arg_help, description)                                                    \
    static CRPG_Commands cmd_##cmd(#cmd, description, min_args, arg_help, cmdfunc_##cmd);                    \
    static ConCommand concmd_##cmd("rpg_" #cmd, CRPG_Commands::ExecCmd, cmd_##cmd.desc, 0)

#define PLAYER_ARG "<player name | userid | steamid>"

RPG_COMMAND(help, 0, "[command name]", "List of HAVLOK commands and help for specific commands");
RPG_COMMAND(player, 1, PLAYER_ARG, "Get info about a certain player");
RPG_COMMAND(resetstats, 1, PLAYER_ARG,
            "Reset a player's Level, Credits, Experience, and Upgrades (this cannot be undone!)");
RPG_COMMAND(resetexp, 1, PLAYER_ARG, "Reset a player's Experience");
RPG_COMMAND(setlvl, 2, PLAYER_ARG " <new level>", "Set a player's Level");
RPG_COMMAND(addlvl, 2, PLAYER_ARG " <levels>", "Add Level(s) to a player's current Level");
RPG_COMMAND(setexp, 2, PLAYER_ARG " <new exp>", "Set a player's Experience");
RPG_COMMAND(addexp, 2, PLAYER_ARG " <new exp>", "Give a player Experience");
RPG_COMMAND(setcredits, 2, PLAYER_ARG " <new credits>", "Set a player's Credits");
RPG_COMMAND(addcredits, 2, PLAYER_ARG " <new credits>", "Add to player's Credits");
RPG_COMMAND(setupgradelvl, 3, PLAYER_ARG " <upgrade> <level>", "Set a player's Upgrade Level");
RPG_COMMAND(giveupgrade, 2, PLAYER_ARG " <upgrade>", "Give a player an Upgrade (increment)");
RPG_COMMAND(giveall, 1, PLAYER_ARG, "Give a player all the Upgrades available");
RPG_COMMAND(takeupgrade, 2, PLAYER_ARG " <upgrade>", "Take an Upgrade from a player (decrement)");
RPG_COMMAND(buyupgrade, 2, PLAYER_ARG " <upgrade>", "Force a player to buy an Upgrade");
RPG_COMMAND(sellupgrade, 2, PLAYER_ARG " <upgrade>", "Force a player to sell an Upgrade (full refund)");
RPG_COMMAND(sellall, 1, PLAYER_ARG, "Force a player to sell all their Upgrades (full refund)");
RPG_COMMAND(db_delplayer, 1, "<full name | player db id | steamid>",
            "Delete a player entry from both tables in the database (this cannot be undone!)");
RPG_COMMAND(db_mass_sell, 1, "<upgrade>",
            "Force everyone in the database (and playing) to sell a specific upgrade");
RPG_COMMAND(db_write, 0, "", "Write current player data to the database");
RPG_COMMAND(db_status, 0, "", "Show where the players' progress is kept and what waits");
RPG_COMMAND(db_copy_to_network, 0, "",
            "Copy this server's database file into the network database (the row with more progress stays)");
RPG_COMMAND(cvarlist, 0, "[use default values (1 or 0)]", "Build a list of HAVLOK's CVARs for a config file");
RPG_COMMAND(reloadlangs, 0, "", "Reload all languages for HAVLOK");
