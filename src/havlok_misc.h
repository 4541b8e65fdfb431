// The timer queue and the utilities every part uses to talk to players, the console and the log.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "havlok_engine.h"
#include "havlok_lists.h"

class CRPG_Player;
class ConVar;
class MRecipientFilter;

// A timer callback gets the timer's argument words and their count.
typedef void (*timer_func)(intptr_t *args, int argc);

// Timers run from GameFrame, in the order of their next run time (game time, seconds).
class CRPG_Timer : public CRPG_StaticLinkedList<CRPG_Timer> {
  public:
    float interval = 0.0f;
    float nexttime = 0.0f;
    uint32_t repeat = 0; // runs until the timer ends; 0 is forever
    uint32_t runs = 0;
    timer_func func = nullptr;
    intptr_t *args = nullptr; // owned; null without arguments
    int32_t argc = 0;

    // The earliest next run time of all timers, 0.0 when there is none.
    static float nextrun_tm;

    static void Init();

    // Schedules func to run interval seconds from now, then every interval seconds, repeat times
    // (0: forever). The argc arguments that follow travel as machine words, so each must be a
    // pointer or an integer of at most 32 bits; a count that differs from them adds nothing (null).
    template <class... Args>
    static CRPG_Timer *AddTimer(float interval, unsigned repeat, timer_func func, int argc, Args... values) {
        static_assert(
            ((std::is_pointer<Args>::value || (std::is_integral<Args>::value && sizeof(Args) <= 4)) && ...),
            "timer arguments are pointers or integers of at most 32 bits");
        const intptr_t words[] = {to_word(values)..., 0};
        return AddTimerWords(interval, repeat, func, argc, words, (int)sizeof...(Args));
    }

    // Removes and frees the timer; nextrun_tm stays as it was.
    void DelTimer();
    static void RunEvents();
    static void FreeMemory();
    static bool comp_times(CRPG_Timer *a, CRPG_Timer *b);

    ~CRPG_Timer() { delete[] args; }

  private:
    static CRPG_Timer *AddTimerWords(float interval, unsigned repeat, timer_func func, int argc,
                                     const intptr_t *words, int word_count);

    template <class A> static intptr_t to_word(A value) {
        if constexpr (std::is_pointer<A>::value)
            return reinterpret_cast<intptr_t>(value);
        else
            return static_cast<intptr_t>(value);
    }

    // Set while RunEvents holds the timer among the due ones of the current frame: it is then
    // freed only once the run is over.
    bool in_run = false;
    bool deleted = false;
};

// Kinds of message-of-the-day panel content.
enum motd_type {
    MOTD_TEXT = 1,  // the message is text
    MOTD_INDEX = 2, // an index into the game's string tables
    MOTD_URL = 3,   // a web address
    MOTD_FILE = 4   // a file
};

// One directory entry, as traverse_dir reports it.
struct file_info {
    char name[260];
    char ext[260]; // after the last dot of a file's name; empty for directories
    char path[260];
    int32_t is_dir;
};

// Message operations take a player index: 0 is every player, 1 to maxClients that player, anything
// else nobody (ShowMOTD differs, see there).
class CRPG_Utils {
  public:
    static int32_t textmsg;
    static int32_t hinttext;
    static int32_t vguimenu;
    static FILE *dlog_fptr;

    static void Init();
    static void ShutDown();

    static bool IsValidEdict(edict_t *e);
    static bool IsValidIndex(int index);

    static void ChatAreaMsg(int index, const char *format, ...) HAVLOK_PRINTF(2, 3);
    // The text of a language key, in each receiver's own language, used as the format.
    static void ChatAreaMsg(int index, unsigned key, ...);
    static void HintTextMsg(int index, const char *format, ...) HAVLOK_PRINTF(2, 3);
    // One chunk of a radio menu to one player: keys is the valid-key mask, more tells the client
    // that the next chunk continues the text.
    static void RadioMenuMsg(int index, unsigned keys, bool more, const char *text);
    // An index from 0 to maxClients is the only recipient; any other index sends to every human.
    static void ShowMOTD(int index, const char *title, const char *msg, motd_type type, const char *cmd);
    // From the origin player's position when given (and still valid), else heard everywhere.
    static void EmitSound(int index, const char *sample, float volume, CRPG_Player *origin);
    // The same to recipients already chosen (for many sounds in a row); index as given above.
    static void EmitSound(MRecipientFilter &filter, int index, const char *sample, float volume, CRPG_Player *origin);

    // Debug lines, only in debug mode: to the console and the log file "havlok.log".
    static void DebugMsg(const char *format, ...) HAVLOK_PRINTF(1, 2);
    // To the console only; the level is not used.
    static void DebugMsg(int level, const char *format, ...) HAVLOK_PRINTF(2, 3);
    // "HAVLOK <type>: <text>" on the server console, whatever the debug setting.
    static void ConsoleMsg(const char *format, const char *type, ...) HAVLOK_PRINTF(1, 3);

    // A user id (a leading non-zero number), else a SteamID or a name; -1 when nobody matches.
    static int FindPlayer(const char *text);
    static edict_t *UserIDtoEdict(int userid);

    static bool istrcmp(const char *a, const char *b);
    // Compares n bytes backwards, from a and b down.
    static bool memrcmp(const char *a, const char *b, size_t n);
    static unsigned atoul(const char *text);
    // A decimal number from the start of text (blanks and a sign allowed), read wide and held to
    // the 32-bit range, so that every build reads the same value; 0 without digits.
    static int32_t atoi32(const char *text);
    static bool steamid_check(const char *text);
    // Formats through a temporary buffer, so the destination may be among the arguments.
    static int snprintf(char *buffer, size_t size, const char *format, ...) HAVLOK_PRINTF(3, 4);

    // Switches "sv_cheats" around an action that needs it; keep leaves it on if it was on before.
    static void SetCheats(bool on, bool keep);

    // Entry n of the directory dir (which ends with a separator): 1 found, 2 no such entry, 0 error;
    // with 0 the entry's name is filled in when the folder was read and only that entry failed.
    static int traverse_dir(file_info &info, const char *dir, unsigned n);

  private:
    static ConVar *cheats_cvar;
    static bool cheats_looked_up;
    static bool cheats_were_on;
};
