#include "havlok_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "havlok_bot.h"
#include "havlok_console.h"
#include "havlok_counts.h"
#include "havlok_misc.h"
#include "havlok_textdb.h"
#include "storage/network_storage.h"
#include "storage/player_storage.h"

int32_t CRPG_TeamBalance::teamt_count = 0;
int32_t CRPG_TeamBalance::teamct_count = 0;

using Settings = CRPG_GlobalSettings;

// Language key ids of the texts the rules send.
static constexpr unsigned KEY_NEWLVL_MSG1 = 13;
static constexpr unsigned KEY_NEWLVL_MSG2 = 14;
static constexpr unsigned KEY_NEWBIELVL_MSG1 = 15;
static constexpr unsigned KEY_NEWBIELVL_MSG2 = 16;
static constexpr unsigned KEY_EXPHINT_MSG1 = 17;
static constexpr unsigned KEY_RPGRANK_MSG1 = 18;

// An award computed from the float settings, already rounded, as a 64-bit integer cut to its low
// 32 bits. A negative value awards nothing rather than wrapping to billions; beyond the 64-bit
// range (or NaN) it is 0, as the processor's conversion gives there.
static unsigned award(double rounded) {
    if (!(rounded > 0.0) || rounded >= 9223372036854775808.0)
        return 0;
    return (unsigned)(uint64_t)(int64_t)rounded;
}

static const char *name_of(const CRPG_Player *player) {
    const char *name = player->name();
    return name ? name : "";
}

static cssteam_t other_team(cssteam_t team) { return team == TEAM_CT ? TEAM_T : TEAM_CT; }

// ---- quota and levels ---------------------------------------------------------------------------

level_rules level_rules::Current() {
    return level_rules{Settings::exp_start, Settings::exp_inc, Settings::exp_max, Settings::credits_inc};
}

unsigned CRPG_StatsManager::LvltoExp(unsigned level) { return LvltoExp(level, level_rules::Current()); }

unsigned CRPG_StatsManager::LvltoExp(unsigned level, const level_rules &rules) {
    // Computed wide: a wrapped product would make the quota of a huge level tiny again.
    uint64_t quota = rules.exp_start;
    if (level >= 2)
        quota += (uint64_t)level * rules.exp_inc;
    return (unsigned)std::min<uint64_t>(quota, rules.exp_max);
}

// The quota as the count uses it: 0 would never fill up.
static uint64_t counted_quota(unsigned level, const level_rules &rules) {
    unsigned quota = CRPG_StatsManager::LvltoExp(level, rules);
    return quota ? quota : 1;
}

unsigned CRPG_StatsManager::calc_lvl_inc(unsigned level, unsigned exp) {
    return calc_lvl_inc(level, exp, level_rules::Current());
}

// The count stops at the highest level: no amount of experience raises a level beyond it.
unsigned CRPG_StatsManager::calc_lvl_inc(unsigned level, unsigned exp, const level_rules &rules) {
    uint64_t left = exp;
    uint64_t levels = 0; // never above exp: every level takes at least one point
    uint32_t at = level;
    for (;;) {
        if (at >= kHighestCount)
            return (unsigned)levels;
        uint64_t room = kHighestCount - at; // levels still to be had
        uint64_t quota = counted_quota(at, rules);
        // From here to the highest level the quota stays the same: take whole quotas at once, as
        // many as the level-by-level count would.
        if (at >= 2 && (rules.exp_inc == 0 || LvltoExp(at, rules) == rules.exp_max)) {
            uint64_t whole = left > quota ? (left - 1) / quota : 0;
            if (whole >= room)
                return (unsigned)(levels + room);
            left -= whole * quota;
            return (unsigned)(levels + whole + (left == quota ? 1 : 0));
        }
        if (left <= quota)
            return (unsigned)(levels + (left == quota ? 1 : 0));
        left -= quota;
        ++levels;
        ++at;
    }
}

float CRPG_StatsManager::team_ratio(cssteam_t team) {
    int32_t size, other;
    if (team == TEAM_CT) {
        size = CRPG_TeamBalance::teamct_count;
        other = CRPG_TeamBalance::teamt_count;
    } else if (team == TEAM_T) {
        size = CRPG_TeamBalance::teamt_count;
        other = CRPG_TeamBalance::teamct_count;
    } else {
        return 0.0f;
    }
    if (other <= 0 || size <= 0)
        return 0.0f;
    return (float)size / (float)other;
}

// ---- experience and new levels --------------------------------------------------------------------

static void show_exp_hint(CRPG_Player *player, unsigned long amount, unsigned quota) {
    txtkey_t *key = player->lang ? player->lang->IDtoKey(KEY_EXPHINT_MSG1) : nullptr;
    if (!key || !key->text) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): key == NULL", "havlok_stats", __LINE__);
        return;
    }
    // Language texts are checked to take exactly these arguments.
    CRPG_Utils::HintTextMsg(player->index, key->text, (long)amount, (long)player->exp, (long)quota);
}

void CRPG_StatsManager::add_exp(CRPG_Player *player, unsigned long amount, bool hide) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok_stats", __LINE__);
        return;
    }
    if (player->isfake() && !Settings::bot_enable)
        return;
    // Nothing beyond the highest count is ever held, so nothing beyond it is gained either: the hint
    // shows the same amount in every build.
    amount = held_count(amount);
    unsigned quota = LvltoExp(player->level);
    player->exp = add_count(player->exp, amount);
    // At the highest level there is no level left to reach: the quota stays filled, the
    // experience stops at it and no further credits come.
    if (player->level >= kHighestCount && player->exp > quota)
        player->exp = quota;
    if (Settings::exp_notice && !hide)
        show_exp_hint(player, amount, quota);
    player->changes.Earned((uint32_t)amount);
    unsigned lvl_inc = LevelsGained(player->level, player->exp);
    if (lvl_inc)
        player_new_lvl(player, lvl_inc);
}

unsigned CRPG_StatsManager::LevelsGained(unsigned level, unsigned exp) {
    return LevelsGained(level, exp, level_rules::Current());
}

unsigned CRPG_StatsManager::LevelsGained(unsigned level, unsigned exp, const level_rules &rules) {
    // A quota of 0 counts as 1 here as in the count, so 0 points never ask for a level-up.
    if (level >= kHighestCount || exp < counted_quota(level, rules))
        return 0;
    unsigned lvl_inc = calc_lvl_inc(level, exp, rules);
    return lvl_inc > kHighestCount - level ? kHighestCount - level : lvl_inc;
}

void CRPG_StatsManager::player_new_lvl(CRPG_Player *player, unsigned lvl_inc) {
    if (!lvl_inc) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): !lvl_inc", "havlok_stats", __LINE__);
        return;
    }
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok_stats", __LINE__);
        return;
    }
    const char *name = name_of(player);
    bool bot = player->isfake();
    if (bot && Settings::bot_maxlevel && (uint64_t)player->level + lvl_inc > Settings::bot_maxlevel) {
        CRPG_Utils::DebugMsg("Bot %s has surpassed the maximum level of %d, resetting its stats", name,
                             (int)Settings::bot_maxlevel);
        player->ResetStats();
        return;
    }

    // A rise stops at the highest level; only the levels gained pay credits, themselves held to
    // the highest count.
    if (player->level >= kHighestCount)
        return;
    if (lvl_inc > kHighestCount - player->level)
        lvl_inc = kHighestCount - player->level;
    unsigned old_level = player->level;
    player->level += lvl_inc;
    uint32_t old_credits = player->credits;
    player->credits = add_count(player->credits, (uint64_t)lvl_inc * Settings::credits_inc);
    player->changes.LevelUpCredits(player->credits - old_credits);
    player->exp = 0; // what lay beyond the quota is gone
    CRPG_Utils::DebugMsg(1, "%s is now level %d (%d level increase(s))", name, (int)player->level, (int)lvl_inc);
    if (Settings::announce_newlvl)
        CRPG_Utils::ChatAreaMsg(0, KEY_NEWLVL_MSG1, name, (int)player->level);
    // Bots spend their credits on their own; they get no sound and no texts.
    if (bot) {
        CRPG_Bot::PickUpgrade(player);
        return;
    }

    CRPG_Utils::EmitSound(player->index, "buttons/blip2.wav", 0.7f, nullptr);
    if (old_level <= 1) {
        CRPG_Utils::ChatAreaMsg(player->index, KEY_NEWBIELVL_MSG1);
        CRPG_Utils::ChatAreaMsg(player->index, KEY_NEWBIELVL_MSG2);
    } else {
        CRPG_Utils::ChatAreaMsg(player->index, KEY_NEWLVL_MSG2, (long)player->credits);
    }
}

// ---- the events ---------------------------------------------------------------------------------

void CRPG_StatsManager::PlayerDamage(CRPG_Player *attacker, CRPG_Player *victim, const char *weapon,
                                     int dmg_health, int dmg_armor) {
    if (!Settings::enable || !attacker || !victim || attacker->team == victim->team)
        return;
    int64_t total = (int64_t)dmg_health + dmg_armor;
    float multiplier = Settings::exp_damage;
    if (CRPG_Utils::istrcmp(weapon, "knife") && Settings::exp_knifedmg > Settings::exp_damage)
        multiplier = Settings::exp_knifedmg;
    add_exp(attacker, award(std::ceil((double)total * (double)multiplier)), true);
}

void CRPG_StatsManager::PlayerKill(int attacker_userid, int victim_userid, bool headshot) {
    if (!Settings::enable || attacker_userid <= 0 || victim_userid <= 0 || attacker_userid == victim_userid)
        return;
    CRPG_Player *a_player = UserIDtoRPGPlayer(attacker_userid);
    CRPG_Player *v_player = UserIDtoRPGPlayer(victim_userid);
    if (a_player == nullptr || v_player == nullptr) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): (a_player == NULL || v_player == NULL)", "havlok_stats", __LINE__);
        return;
    }
    if (a_player->team == v_player->team)
        return;
    unsigned amount = award(std::trunc((double)v_player->level * (double)Settings::exp_kill));
    if (headshot)
        amount = award(std::trunc((double)amount + (double)Settings::exp_headshot));
    add_exp(a_player, amount, false);
}

void CRPG_StatsManager::objective_award(int userid, float multiplier) {
    CRPG_Player *player = UserIDtoRPGPlayer(userid);
    if (!Settings::enable)
        return;
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok_stats", __LINE__);
        return;
    }
    if (player->team == TEAM_NONE)
        return;
    float ratio = team_ratio(other_team(player->team)); // 0 when the player's own team is empty
    double amount = (double)LvltoExp(player->level) * (double)multiplier * (double)ratio;
    add_exp(player, award(std::ceil(amount)), false);
}

void CRPG_StatsManager::BombPlanted(int userid) { objective_award(userid, Settings::exp_bombplanted); }
void CRPG_StatsManager::BombDefused(int userid) { objective_award(userid, Settings::exp_bombdefused); }
void CRPG_StatsManager::BombExploded(int userid) { objective_award(userid, Settings::exp_bombexploded); }
void CRPG_StatsManager::HostageRescued(int userid) { objective_award(userid, Settings::exp_hostage); }
void CRPG_StatsManager::VipEscaped(int userid) { objective_award(userid, Settings::exp_vipescaped); }

// Only these ways of ending a round are won by an objective.
static bool objective_reason(int reason) {
    switch (reason) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 11:
    case 12:
    case 13:
        return true;
    default:
        return false;
    }
}

void CRPG_StatsManager::WinningTeam(int winner, int reason) {
    if (!Settings::enable || !objective_reason(reason))
        return;
    cssteam_t team;
    if (winner == 2)
        team = TEAM_T;
    else if (winner == 3)
        team = TEAM_CT;
    else
        return;
    // The losers over the winners; 0 when the winners are none.
    float ratio = team_ratio(other_team(team));
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (!player || player->team != team)
            continue;
        double amount = (double)LvltoExp(player->level) * (double)Settings::exp_teamwin * (double)ratio;
        add_exp(player, award(std::ceil(amount)), false);
    }
}

// ---- ranking ------------------------------------------------------------------------------------

static void rank_line(CRPG_Player *player, int target, unsigned rank);

// The network's answer about player's rank, kept in his record; then told, if he is still there.
static void ask_network_rank(CRPG_Player *player, std::function<void(CRPG_Player *)> told) {
    // A page shown again and again asks once until the answer is there.
    if (!told && player->rank_asked)
        return;
    player->rank_asked = true;
    uint64_t serial = player->Serial();
    CRPG::network->AskRank(player->level, player->exp, [serial, told](bool ok, long above, long) {
        CRPG_Player *asked = CRPG_Player::BySerial(serial);
        if (!asked)
            return;
        asked->rank_asked = false;
        if (ok)
            asked->known_rank = (unsigned)above + 1;
        if (told)
            told(asked);
    });
}

static constexpr int kTopCount = 10;

// A rank counted against other answers than the count (an index out of step with a file another
// program changed, until the next map; an older answer of the network) never names a place beyond it.
static unsigned within_count(unsigned rank, unsigned count) { return count > 0 && rank > count ? count : rank; }

unsigned CRPG_RankManager::GetPlayerRank(CRPG_Player *player) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok_stats", __LINE__);
        return 0;
    }
    if (CRPG::network) {
        // The page shows the last answer known and the next showing has a fresh one.
        ask_network_rank(player, nullptr);
        return within_count(player->known_rank, GetRankCount());
    }
    long better = CRPG::storage ? CRPG::storage->CountAbove(player->level, player->exp) : -1;
    if (better < 0)
        return 0;
    return within_count((unsigned)better + 1, GetRankCount());
}

unsigned CRPG_RankManager::GetRankCount() {
    // A failed count is no stored player, not minus one of the unsaved ones.
    long count = CRPG::storage ? CRPG::storage->CountStored() : -1; // the network's last answer
    if (count < 0)
        count = 0;
    for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
        CRPG_Player *player = CRPG_Player::players[slot];
        if (player && player->player_id < 0)
            ++count;
    }
    return (unsigned)count;
}

void CRPG_RankManager::GetTop10Players(ranklist ***ranks) {
    *ranks = nullptr;
    if (!CRPG::storage)
        return;
    stored_top top[kTopCount];
    if (CRPG::storage->TopTen(top) < kTopCount)
        return;
    ranklist **list = new (std::nothrow) ranklist *[kTopCount]();
    for (int i = 0; list && i < kTopCount; ++i) {
        ranklist *entry = new (std::nothrow) ranklist();
        if (!entry) {
            FreeRanksList(list);
            list = nullptr;
            break;
        }
        memcpy(entry->name, top[i].name, sizeof entry->name);
        entry->level = top[i].level;
        entry->exp = top[i].exp;
        entry->credits = top[i].credits;
        list[i] = entry;
    }
    if (!list)
        CRPG_Utils::DebugMsg("Warning (%s:%d): *ranks == NULL", "havlok_stats", __LINE__);
    *ranks = list;
}

void CRPG_RankManager::FreeRanksList(ranklist **ranks) {
    if (!ranks)
        return;
    for (int i = 0; i < kTopCount; ++i)
        delete ranks[i];
    delete[] ranks;
}

void CRPG_RankManager::ChatAreaRank(CRPG_Player *player, int target) {
    if (!player) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): player == NULL", "havlok_stats", __LINE__);
        return;
    }
    // Index 0 would reach everybody; a line meant for one client never does.
    if (target == 0) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): target == 0", "havlok_stats", __LINE__);
        return;
    }
    if (CRPG::network) {
        // Told when the network has answered, with the numbers of that moment.
        ask_network_rank(player, [target](CRPG_Player *asked) { rank_line(asked, target, asked->known_rank); });
        return;
    }
    rank_line(player, target, GetPlayerRank(player));
}

static void rank_line(CRPG_Player *player, int target, unsigned rank) {
    unsigned quota = CRPG_StatsManager::LvltoExp(player->level);
    unsigned count = CRPG_RankManager::GetRankCount();
    CRPG_Utils::ChatAreaMsg(target == -1 ? 0 : target, KEY_RPGRANK_MSG1, name_of(player), (long)player->level,
                            (long)within_count(rank, count), (long)count, (long)player->exp, (long)quota, (long)player->credits);
}
