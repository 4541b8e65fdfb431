// Large-file interfaces even in the 32-bit build: without them readdir and stat fail on file
// systems with 64-bit inode numbers. Must come before any system header.
#define _FILE_OFFSET_BITS 64

#include "havlok_misc.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "havlok_platform.h"

#include "MRecipientFilter.h"
#include "bitbuf.h"
#include "havlok_hacks.h"
#include "convar.h"
#include "dbg.h"
#include "havlok.h"
#include "havlok_console.h"
#include "havlok_textdb.h"
#include "memalloc.h"
#include "strtools.h"

// ---- the timer queue ---------------------------------------------------------------------------

float CRPG_Timer::nextrun_tm = 0.0f;

// A callback that runs the queue again must not start a second walk over the same timers.
static bool timers_running = false;

void CRPG_Timer::Init() {
    nextrun_tm = 0.0f;
    ll_init();
}

CRPG_Timer *CRPG_Timer::AddTimerWords(float interval, unsigned repeat, timer_func func, int argc,
                                      const intptr_t *words, int word_count) {
    if (!func) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): func == NULL", "havlok_misc", __LINE__);
        return nullptr;
    }
    if (argc != word_count) {
        CRPG_Utils::DebugMsg("Warning (%s:%d): argc != number of arguments", "havlok_misc", __LINE__);
        return nullptr;
    }

    CRPG_Timer *timer = new CRPG_Timer;
    timer->interval = interval;
    timer->nexttime = s_globals->curtime + interval;
    // An empty queue is told by the list, not by nextrun_tm: 0.0 is a valid run time.
    if (!ll_first || nextrun_tm > timer->nexttime)
        nextrun_tm = timer->nexttime;
    timer->repeat = repeat;
    timer->runs = 0;
    timer->func = func;
    if (argc > 0) {
        timer->args = new intptr_t[(size_t)argc];
        std::copy(words, words + argc, timer->args);
    }
    timer->argc = argc;

    timer->ll_add();
    ll_sort(comp_times);
    return timer;
}

void CRPG_Timer::DelTimer() {
    if (deleted)
        return;
    ll_del();
    if (in_run) {
        deleted = true; // RunEvents frees it once its walk is over
        return;
    }
    delete this;
}

void CRPG_Timer::RunEvents() {
    float now = s_globals->curtime;
    if (nextrun_tm > now || timers_running)
        return;
    if (!ll_first) {
        nextrun_tm = 0.0f;
        return;
    }

    // The due timers are taken before any runs, so callbacks may add and delete timers freely:
    // new ones wait for a later frame, deleted ones are skipped and freed after the walk.
    timers_running = true;
    std::vector<CRPG_Timer *> due;
    for (CRPG_Timer *timer = ll_first; timer && timer->nexttime <= now; timer = timer->ll_next) {
        timer->in_run = true;
        due.push_back(timer);
    }

    for (CRPG_Timer *timer : due) {
        if (timer->deleted)
            continue;
        timer->func(timer->args, timer->argc);
        if (timer->deleted)
            continue;
        if (timer->repeat == 0) {
            timer->nexttime += timer->interval;
        } else if (++timer->runs < timer->repeat) {
            timer->nexttime += timer->interval;
        } else {
            timer->DelTimer();
        }
    }

    for (CRPG_Timer *timer : due) {
        if (timer->deleted)
            delete timer;
        else
            timer->in_run = false;
    }
    timers_running = false;

    if (!ll_first) {
        nextrun_tm = 0.0f;
    } else {
        ll_sort(comp_times);
        nextrun_tm = ll_first->nexttime;
    }
}

void CRPG_Timer::FreeMemory() {
    while (ll_first)
        ll_first->DelTimer();
}

bool CRPG_Timer::comp_times(CRPG_Timer *a, CRPG_Timer *b) { return a->nexttime < b->nexttime; }

// ---- messages to players -----------------------------------------------------------------------

int32_t CRPG_Utils::textmsg = -1;
int32_t CRPG_Utils::hinttext = -1;
int32_t CRPG_Utils::vguimenu = -1;
FILE *CRPG_Utils::dlog_fptr = nullptr;
ConVar *CRPG_Utils::cheats_cvar = nullptr;
bool CRPG_Utils::cheats_looked_up = false;
bool CRPG_Utils::cheats_were_on = false;

// The first message id from 1 to 29 that the game library names so; -1 when none does.
static int32_t find_user_message(const char *wanted) {
    for (int id = 1; id <= 29; ++id) {
        char name[256] = "";
        int size = 0;
        if (s_gamedll->GetUserMessageInfo(id, name, (int)sizeof name, size)) {
            name[sizeof name - 1] = '\0';
            if (strcmp(name, wanted) == 0)
                return id;
        }
    }
    return -1;
}

void CRPG_Utils::Init() {
    textmsg = find_user_message("TextMsg");
    hinttext = find_user_message("HintText");
    vguimenu = find_user_message("VGUIMenu");
}

void CRPG_Utils::ShutDown() {
    if (dlog_fptr) {
        fclose(dlog_fptr);
        dlog_fptr = nullptr;
    }
    // The next load looks the cheat variable up again.
    cheats_cvar = nullptr;
    cheats_looked_up = false;
    cheats_were_on = false;
}

bool CRPG_Utils::IsValidEdict(edict_t *e) { return e && s_engine->GetPlayerUserId(e) >= 0; }

bool CRPG_Utils::IsValidIndex(int index) {
    if (index < 0 || index > s_globals->maxClients)
        return false;
    return IsValidEdict(s_engine->PEntityOfEntIndex(index));
}

// Where TextMsg prints.
static const int HUD_PRINTTALK = 3;
// Fills the filter for a message to index: everybody for 0, that player for 1 to maxClients.
// False for any other index: the message goes nowhere.
static bool pick_recipients(MRecipientFilter &filter, int index) {
    if (index < 0 || index > s_globals->maxClients)
        return false;
    if (index == 0)
        filter.AddAllPlayers();
    else
        filter.AddRecipient(index);
    return true;
}

// A user message whose body is one byte and a text.
static void send_byte_and_text(MRecipientFilter &filter, int msg_id, int byte, const char *text) {
    if (!filter.GetRecipientCount())
        return;
    bf_write *body = s_engine->UserMessageBegin(&filter, msg_id);
    if (!body)
        return;
    body->WriteByte(byte);
    body->WriteString(text);
    s_engine->MessageEnd();
}

// A chat line: the text cut to 1022 characters, then the newline.
static void format_chat_line(char (&line)[1024], const char *format, va_list args) {
    int len = V_vsnprintf(line, (int)sizeof line - 1, format, args);
    line[len] = '\n';
    line[len + 1] = '\0';
}

static void send_chat_line(int index, const char *format, va_list args) {
    MRecipientFilter filter;
    filter.AddRecipient(index);
    char line[1024];
    va_list copy;
    va_copy(copy, args);
    format_chat_line(line, format, copy);
    va_end(copy);
    send_byte_and_text(filter, CRPG_Utils::textmsg, HUD_PRINTTALK, line);
}

// The text of a key in the player's language, or null.
static const char *key_text(CRPG_Player *player, unsigned key) {
    txtkey_t *k = player->lang ? player->lang->IDtoKey(key) : nullptr;
    return k ? k->text : nullptr;
}

void CRPG_Utils::ChatAreaMsg(int index, const char *format, ...) {
    MRecipientFilter filter;
    if (!pick_recipients(filter, index))
        return;
    char line[1024];
    va_list args;
    va_start(args, format);
    format_chat_line(line, format, args);
    va_end(args);
    send_byte_and_text(filter, textmsg, HUD_PRINTTALK, line);
}

void CRPG_Utils::ChatAreaMsg(int index, unsigned key, ...) {
    va_list args;
    va_start(args, key);
    if (index == 0) {
        for (int slot = CRPG_Player::players ? CRPG_Player::player_count - 1 : -1; slot >= 0; --slot) {
            CRPG_Player *player = CRPG_Player::players[slot];
            if (!player)
                continue;
            const char *text = key_text(player, key);
            if (!text) {
                DebugMsg("Warning (%s:%d): key == NULL", "havlok_misc", __LINE__);
                break;
            }
            send_chat_line(player->index, text, args);
        }
    } else {
        CRPG_Player *player = CRPG_Player::IndextoHandle(index);
        const char *text = player ? key_text(player, key) : nullptr;
        if (!player)
            DebugMsg("Warning (%s:%d): player == NULL", "havlok_misc", __LINE__);
        else if (!text)
            DebugMsg("Warning (%s:%d): key == NULL", "havlok_misc", __LINE__);
        else
            send_chat_line(index, text, args);
    }
    va_end(args);
}

void CRPG_Utils::HintTextMsg(int index, const char *format, ...) {
    MRecipientFilter filter;
    if (!pick_recipients(filter, index))
        return;
    char text[1023];
    va_list args;
    va_start(args, format);
    V_vsnprintf(text, (int)sizeof text, format, args);
    va_end(args);
    send_byte_and_text(filter, hinttext, -1, text);
}

// The game's radio menu goes by its number, not by a name the game library lists.
static const int RADIO_MENU_MESSAGE = 10;

void CRPG_Utils::RadioMenuMsg(int index, unsigned keys, bool more, const char *text) {
    MRecipientFilter filter;
    filter.AddRecipient(index);
    bf_write *body = s_engine->UserMessageBegin(&filter, RADIO_MENU_MESSAGE);
    if (!body)
        return;
    body->WriteShort((int)(keys & 0xffffu));
    body->WriteChar(-1); // shown until a key is pressed
    body->WriteByte(more ? 1 : 0);
    body->WriteString(text ? text : "");
    s_engine->MessageEnd();
}

// The panel's type as the client reads it.
static const char *motd_type_text(motd_type type) {
    switch (type) {
    case MOTD_INDEX:
        return "1";
    case MOTD_URL:
        return "2";
    case MOTD_FILE:
        return "3";
    case MOTD_TEXT:
    default:
        return "0";
    }
}

void CRPG_Utils::ShowMOTD(int index, const char *title, const char *msg, motd_type type, const char *cmd) {
    MRecipientFilter filter;
    if (index >= 0 && index <= s_globals->maxClients)
        filter.AddRecipient(index);
    else
        filter.AddAllPlayers();
    if (!filter.GetRecipientCount())
        return;

    bf_write *body = s_engine->UserMessageBegin(&filter, vguimenu);
    if (!body)
        return;
    body->WriteString("info");
    body->WriteByte(1); // show the panel
    body->WriteByte(cmd ? 4 : 3);
    body->WriteString("title");
    body->WriteString(title);
    body->WriteString("type");
    body->WriteString(motd_type_text(type));
    body->WriteString("msg");
    body->WriteString(msg);
    if (cmd) {
        body->WriteString("cmd");
        body->WriteString(cmd);
    }
    s_engine->MessageEnd();
}

void CRPG_Utils::EmitSound(int index, const char *sample, float volume, CRPG_Player *origin) {
    if (!s_esounds || !sample)
        return;
    MRecipientFilter filter;
    if (pick_recipients(filter, index))
        EmitSound(filter, index, sample, volume, origin);
}

void CRPG_Utils::EmitSound(MRecipientFilter &filter, int index, const char *sample, float volume,
                           CRPG_Player *origin) {
    if (!s_esounds || !sample || !filter.GetRecipientCount())
        return;
    if (!s_esounds->IsSoundPrecached(sample))
        s_esounds->PrecacheSound(sample, true);

    // A player who is gone has no position: the sound is then heard everywhere.
    CBaseEntity *entity = origin ? origin->cbp() : nullptr;
    if (entity) {
        Vector position = ReadEntityVector(entity, ENTITY_ABSORIGIN_OFFSET);
        s_esounds->EmitSound(filter, origin->index, CHAN_AUTO, sample, volume, 0.8f, 0, 100, &position,
                             nullptr, nullptr, true, 0.0f, origin->index);
    } else {
        s_esounds->EmitSound(filter, index, CHAN_AUTO, sample, volume, 0.0f, 0, 100, nullptr, nullptr,
                             nullptr, true, 0.0f, -1);
    }
}

// ---- console and log ---------------------------------------------------------------------------

// Both debug forms: the console line, and in the main form the log line too.
static void debug_line(bool to_log, const char *format, va_list args) {
    if (!CRPG_GlobalSettings::debug_mode)
        return;
    char text[1023];
    V_vsnprintf(text, (int)sizeof text, format, args);
    if (to_log) {
        if (!CRPG_Utils::dlog_fptr)
            CRPG_Utils::dlog_fptr = fopen("havlok.log", "a");
        if (CRPG_Utils::dlog_fptr)
            fprintf(CRPG_Utils::dlog_fptr, "# %s\n", text);
    }
    Msg("HAVLOK Plugin: %s\n", text);
}

void CRPG_Utils::DebugMsg(const char *format, ...) {
    va_list args;
    va_start(args, format);
    debug_line(true, format, args);
    va_end(args);
}

void CRPG_Utils::DebugMsg(int, const char *format, ...) {
    va_list args;
    va_start(args, format);
    debug_line(false, format, args);
    va_end(args);
}

// The line becomes an echo command: nothing in it may end the quotes or start another command.
// Quotes become single quotes, line breaks and other control bytes spaces.
static void clean_console_text(char *text) {
    for (unsigned char *p = reinterpret_cast<unsigned char *>(text); *p; ++p) {
        if (*p == '"')
            *p = '\'';
        else if (*p < 0x20 || *p == 0x7f)
            *p = ' ';
    }
}

void CRPG_Utils::ConsoleMsg(const char *format, const char *type, ...) {
    char text[1023];
    va_list args;
    va_start(args, type);
    V_vsnprintf(text, (int)sizeof text, format, args);
    va_end(args);

    // echo "HAVLOK <type>: <text>", cut so that the closing quote and the newline always fit.
    static const char echo[] = "echo \"";
    const int start = (int)sizeof echo - 1;
    char line[1023];
    memcpy(line, echo, (size_t)start);
    int len = start + V_snprintf(line + start, (int)sizeof line - start - 2, "HAVLOK %s: %s",
                                 type ? type : "Plugin", text);
    clean_console_text(line + start);

    // Without the engine there is no console to hand the command to.
    if (!s_engine) {
        Msg("%s\n", line + start);
        return;
    }
    line[len++] = '"';
    line[len++] = '\n';
    line[len] = '\0';
    s_engine->ServerCommand(line);
}

// ---- finding players ---------------------------------------------------------------------------

static int lower(char c) { return tolower((unsigned char)c); }

// True when the characters of text appear in name in their order, ignoring case.
static bool is_scattered_in(const char *text, const char *name) {
    if (!text || !*text || !name)
        return false;
    for (; *name; ++name) {
        if (lower(*name) == lower(*text) && !*++text)
            return true;
    }
    return false;
}

// The player information of an occupied slot, or null.
static IPlayerInfo *slot_player_info(int index, edict_t **edict) {
    edict_t *e = s_engine->PEntityOfEntIndex(index);
    if (!e || e->IsFree())
        return nullptr;
    if (edict)
        *edict = e;
    return s_playerinfomanager->GetPlayerInfo(e);
}

int CRPG_Utils::FindPlayer(const char *text) {
    if (!text)
        return -1;
    long userid = strtol(text, nullptr, 10);
    for (int index = 1; index <= s_globals->maxClients; ++index) {
        IPlayerInfo *info = slot_player_info(index, nullptr);
        if (!info)
            continue;
        if (userid != 0) {
            if (info->GetUserID() == userid)
                return index;
        } else if (istrcmp(text, info->GetNetworkIDString()) || is_scattered_in(text, info->GetName())) {
            return index;
        }
    }
    return -1;
}

edict_t *CRPG_Utils::UserIDtoEdict(int userid) {
    for (int index = 1; index <= s_globals->maxClients; ++index) {
        edict_t *e = nullptr;
        IPlayerInfo *info = slot_player_info(index, &e);
        if (info && info->GetUserID() == userid)
            return e;
    }
    ConsoleMsg("UserIDtoEdict failed", "Warning");
    return nullptr;
}

// ---- text functions ----------------------------------------------------------------------------

bool CRPG_Utils::istrcmp(const char *a, const char *b) {
    if (!a || !b || !*a || !*b)
        return false;
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b))
            return false;
    }
    return !*a && !*b;
}

bool CRPG_Utils::memrcmp(const char *a, const char *b, size_t n) {
    if (n && (!a || !b))
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (*(a - i) != *(b - i))
            return false;
    }
    return true;
}

unsigned CRPG_Utils::atoul(const char *text) {
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '+' || *text == '-')
        ++text;
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + (uint32_t)(*text - '0');
    return value;
}

int32_t CRPG_Utils::atoi32(const char *text) {
    if (!text)
        return 0;
    // strtoll saturates at its own range, far beyond 32 bits.
    long long value = strtoll(text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

bool CRPG_Utils::steamid_check(const char *text) {
    if (!text || strlen(text) <= 9 || strncmp(text, "STEAM_", 6) != 0)
        return false;
    int colons = 0;
    for (const char *p = text + 6;; ++p) {
        if (!*p)
            return colons == 2;
        if (*p == ':') {
            if (++colons == 3)
                return true;
        } else if (*p < '0' || *p > '9') {
            return false;
        }
    }
}

int CRPG_Utils::snprintf(char *buffer, size_t size, const char *format, ...) {
    if (!buffer) {
        DebugMsg("Warning (%s:%d): buf == NULL", "havlok_misc", __LINE__);
        return 0;
    }
    if (!size)
        return 0;
    char *temp = static_cast<char *>(g_pMemAlloc->Alloc(size));
    if (!temp) {
        DebugMsg("Warning (%s:%d): temp_buf == NULL", "havlok_misc", __LINE__);
        return 0;
    }
    memset(temp, 0, size);
    va_list args;
    va_start(args, format);
    int len = V_vsnprintf(temp, size > INT_MAX ? INT_MAX : (int)size, format, args);
    va_end(args);
    if (len > 0) {
        memcpy(buffer, temp, (size_t)len);
        buffer[len] = '\0';
    }
    g_pMemAlloc->Free(temp);
    return len;
}

// ---- the cheat variable ------------------------------------------------------------------------

// The console objects offer no way to clear a flag, and keep their flags private, in both the
// SDK's declaration and ours. An explicit instantiation may name a private member (access is not
// checked there), so one instantiated with the flags hands out a pointer to them.
static int ConCommandBase::*flags_member();
template <int ConCommandBase::*member> struct FlagsMember {
    friend int ConCommandBase::*flags_member() { return member; }
};
template struct FlagsMember<&ConCommandBase::m_nFlags>;

static void clear_flag(ConCommandBase *base, int flag) { base->*flags_member() &= ~flag; }

void CRPG_Utils::SetCheats(bool on, bool keep) {
    if (!cheats_looked_up) {
        cheats_looked_up = true;
        cheats_cvar = s_cvar ? s_cvar->FindVar("sv_cheats") : nullptr;
    }
    if (!cheats_cvar) {
        DebugMsg("Warning (%s:%d): cheats_cvar == NULL", "havlok_misc", __LINE__);
        return;
    }
    // The notify flag would announce every switch to the players; it is never given back.
    if (on) {
        cheats_were_on = cheats_cvar->GetBool();
        clear_flag(cheats_cvar, FCVAR_NOTIFY);
        cheats_cvar->SetValue(1);
    } else if (keep && cheats_were_on) {
        clear_flag(cheats_cvar, FCVAR_NOTIFY);
    } else {
        cheats_cvar->SetValue(0);
        cheats_were_on = false;
        clear_flag(cheats_cvar, FCVAR_NOTIFY);
    }
}

// ---- directories -------------------------------------------------------------------------------

int CRPG_Utils::traverse_dir(file_info &info, const char *dir, unsigned n) {
    info.name[0] = '\0';
    info.ext[0] = '\0';
    info.path[0] = '\0';
    info.is_dir = 0;
    if (!dir)
        return 0;
    DIR *d = opendir(dir);
    if (!d)
        return 0;

    struct dirent *entry = readdir(d);
    for (unsigned skipped = 0; entry && skipped < n; ++skipped)
        entry = readdir(d);
    if (!entry) {
        closedir(d);
        return 2;
    }

    // The name comes first, so that a caller can say which entry failed: its path cut short (a name
    // too long for the buffer, path left empty) or nothing there to stat (a dangling link).
    V_snprintf(info.name, (int)sizeof info.name, "%s", entry->d_name);
    if (strlen(dir) + strlen(entry->d_name) >= sizeof info.path) {
        closedir(d);
        return 0;
    }
    V_snprintf(info.path, (int)sizeof info.path, "%s%s", dir, entry->d_name);
    struct stat status;
    if (stat(info.path, &status) != 0) {
        closedir(d);
        return 0;
    }
    info.is_dir = S_ISDIR(status.st_mode) ? 1 : 0;
    if (!info.is_dir) {
        const char *dot = strrchr(info.name, '.');
        if (dot)
            V_snprintf(info.ext, (int)sizeof info.ext, "%s", dot + 1);
    }
    closedir(d);
    return 1;
}
