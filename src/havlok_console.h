// Settings: console variables "havlok_*", each bound to a plain typed value that the rest of the
// plug-in reads directly, never through the console. Also the debug console commands
// "havlok_debug_*", which need nothing declared here.
#pragma once

#include <cstdint>

#include "havlok_lists.h"

class ConVar;

// How a variable's text is read and written into its target.
enum var_type : int32_t {
    VAR_STRING = 0, // at most 255 characters
    VAR_FLOAT = 1,  // 32-bit float
    VAR_UFLOAT = 2, // the float's absolute value
    VAR_INT = 3,    // 32-bit integer: the float truncated toward zero
    VAR_UINT = 4,   // the integer's absolute value, unsigned
    VAR_BOOL = 5,   // one byte: the integer is not zero
};

class CRPG_Setting;

// Called after each set of the variable, with its new and its previous text.
typedef void (*setting_callback)(CRPG_Setting *setting, const char *new_value, const char *old_value);

class CRPG_Setting : public CRPG_StaticLinkedList<CRPG_Setting> {
  public:
    static constexpr uint32_t HAS_CALLBACK = 1;
    static constexpr uint32_t HAS_TARGET = 2;

    var_type type;
    char value[256]; // the last reading: text, or a 32-bit number or one byte at the start
    uint32_t flags;
    ConVar *cvar; // owned by the record; the engine's console only points at it
    char name[64];
    char desc[512];
    char defval[256];
    void *target;
    setting_callback callback;

    // Empties the list and creates every setting, each default converted into its target.
    static void Init();

    // A record with its console variable, appended to the list; nothing read, nothing attached.
    static CRPG_Setting *new_setting(const char *name, const char *defval, const char *desc, var_type type);
    static CRPG_Setting *CreateVar(const char *name, const char *defval, const char *desc, var_type type);
    static CRPG_Setting *CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                   void *target);
    static CRPG_Setting *CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                   setting_callback callback);
    static CRPG_Setting *CreateVar(const char *name, const char *defval, const char *desc, var_type type,
                                   void *target, setting_callback callback);

    // Reads the variable into value, then writes value into the target when one is attached.
    void setval_for_type();
    // value, or null for an unknown type.
    void *getval_for_type();

    // The change callback of every setting variable.
    static void SettingChange(ConVar *var, const char *old_value);

    // Releases every record and its variable. The engine's console must no longer know them.
    static void FreeMemory();

  private:
    // The record's first reading, and the change notification run once as for a set.
    static CRPG_Setting *attach(CRPG_Setting *setting, void *target, setting_callback callback);
};

// The targets of the general settings. All start zero-filled; Init converts the defaults into them.
class CRPG_GlobalSettings {
  public:
    static bool enable;
    static bool bot_enable;
    static bool debug_mode;
    static bool save_data;
    static bool steamid_save;
    static bool announce_newlvl;
    static bool exp_notice;

    static uint32_t save_interval;
    static uint32_t player_expire;
    static uint32_t bot_maxlevel;
    static uint32_t icestab_lmtdmg;
    static uint32_t exp_max;
    static uint32_t exp_start;
    static uint32_t exp_inc;
    static uint32_t credits_inc;
    static uint32_t credits_start;

    static float exp_damage;
    static float exp_knifedmg;
    static float exp_kill;
    static float exp_headshot;
    static float exp_teamwin;
    static float exp_bombplanted;
    static float exp_bombdefused;
    static float exp_bombexploded;
    static float exp_hostage;
    static float exp_vipescaped;
    static float sale_percent;

    static char default_lang[256];
    static char denial_restrict[1024]; // at most 255 characters are ever filled

    // Creates the settings in their listing order.
    static void InitSettings();
};
